#pragma once
// The head of a JPEG file: its marker segments up to the picture data, read in
// a few large reads instead of a read for every byte looked at. The image
// server's scan takes a picture's size and whether it holds keywords from it,
// opening each file once.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct TJpegHead {
    bool Opened = false;    // the file could be opened and holds two bytes at least
    bool Jpeg = false;      // it begins with a JPEG's start marker
    bool Complete = false;  // every segment up to the picture data (its SOS segment included) is in Bytes
    bool Iptc = false;      // an APP13 segment of Photoshop's with the keywords' block came on the way
    int64_t FileBytes = -1;  // the whole file's length, which tells whether it can hold the pixels declared
    bool Regular = false;    // the file opened is a regular one (a link is taken as the file it points to)
    int64_t ModifiedSeconds = 0, ModifiedNanoseconds = 0;  // its last write, since 1970 UTC

    // The file from its start, at least through the last segment looked at (through the SOS segment
    // when complete).
    const uint8_t* Bytes() const { return bytes_.get(); }
    size_t Size() const { return size_; }

    // Whether the keywords must be read from the file: as for any file that is no JPEG inside, or for
    // a JPEG with an APP13 segment of Photoshop's before its picture data; not for a JPEG without
    // one, a broken one or one that cannot be read.
    bool MayHoldIptc() const { return Opened && (!Jpeg || Iptc); }

private:
    friend class TJpegHeadReader;
    std::unique_ptr<uint8_t[]> bytes_;  // kept from one read to the next of the same head
    size_t capacity_ = 0;
    size_t size_ = 0;
};

// Reads the head of a file (nothing of it when it cannot be opened). The head given is filled anew;
// its memory is used again. With a folder descriptor the name is taken below that folder.
TJpegHead ReadJpegHead(const std::string& fileName);
void ReadJpegHead(int folderFd, const char* name, TJpegHead& head);
