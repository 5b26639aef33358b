#include "platform/graphics/PictureDamage.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace platform::graphics {

namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

bool ReadAt(FILE* f, int64_t offset, unsigned char* buffer, size_t size) {
    return fseeko(f, offset, SEEK_SET) == 0 && std::fread(buffer, 1, size, f) == size;
}

// Where the first scan's entropy-coded data begins, by the segment lengths from the
// start of the file; -1 when the file ends (or breaks off) before a scan.
int64_t FirstScanData(FILE* f, int64_t size) {
    int64_t at = 2;  // after the start marker
    unsigned char head[4];
    while (at + 4 <= size) {
        if (!ReadAt(f, at, head, 2) || head[0] != 0xFF)
            return -1;
        const unsigned char marker = head[1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
            at += 2;
            continue;
        }
        if (marker == 0xD9)  // an end before any scan: no picture at all
            return -1;
        if (!ReadAt(f, at + 2, head + 2, 2))
            return -1;
        const int64_t length = (int64_t(head[2]) << 8) | head[3];
        if (length < 2)
            return -1;
        if (marker == 0xDA)
            return at + 2 + length;
        at += 2 + length;
    }
    return -1;
}

// The end marker somewhere after the scans began. The entropy-coded data never holds
// it (a data byte 0xFF is always followed by 0 or a restart marker), so any 0xFF 0xD9
// there is the end; searched from the file's end, where a whole file has it.
bool HasEndAfter(FILE* f, int64_t from, int64_t size) {
    // A whole file ends with the marker (or a little after it): a small first look.
    int64_t chunk = 4 * 1024;
    std::vector<unsigned char> buffer(64 * 1024 + 1);
    int64_t end = size;
    while (end > from) {
        const int64_t start = std::max(from, end - chunk);
        chunk = 64 * 1024;
        // One byte more, so that a marker across two chunks is found.
        const int64_t length = std::min(end + 1, size) - start;
        if (!ReadAt(f, start, buffer.data(), size_t(length)))
            return false;
        for (int64_t i = length - 2; i >= 0; --i)
            if (buffer[size_t(i)] == 0xFF && buffer[size_t(i) + 1] == 0xD9)
                return true;
        end = start;
    }
    return false;
}

bool JpegCutOff(FILE* f, int64_t size) {
    const int64_t scan = FirstScanData(f, size);
    // A file that breaks off in its headers cannot be read at all; that is not this check's.
    if (scan < 0 || scan > size)
        return false;
    return !HasEndAfter(f, scan, size);
}

bool PngCutOff(FILE* f, int64_t size) {
    // The end chunk: a zero length, "IEND" and its checksum; allow for a few bytes after it.
    constexpr int64_t kTail = 4096;
    const int64_t start = std::max<int64_t>(0, size - kTail);
    std::vector<unsigned char> tail(size_t(size - start));
    if (!ReadAt(f, start, tail.data(), tail.size()))
        return true;
    static const unsigned char iend[] = {'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    return std::search(tail.begin(), tail.end(), std::begin(iend), std::end(iend)) == tail.end();
}

bool CheckFile(const std::string& file, int64_t size) {
    FilePtr f(std::fopen(file.c_str(), "rb"));
    if (!f || size < 8)
        return false;
    unsigned char magic[8];
    if (!ReadAt(f.get(), 0, magic, sizeof magic))
        return false;
    if (magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF)
        return JpegCutOff(f.get(), size);
    if (std::memcmp(magic, "\x89PNG\r\n\x1a\n", 8) == 0)
        return PngCutOff(f.get(), size);
    return false;
}

struct Known {
    int64_t Size = 0;
    int64_t ModifiedNs = 0;
    bool Damaged = false;
};

std::mutex knownLock;
std::map<std::string, Known>& KnownFiles() {
    static std::map<std::string, Known> files;
    return files;
}

}  // namespace

bool IsDamagedPicture(const std::string& file) {
    struct stat info {};
    if (file.empty() || ::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    const int64_t size = int64_t(info.st_size);
    const int64_t modified = int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    {
        std::lock_guard lock(knownLock);
        auto it = KnownFiles().find(file);
        if (it != KnownFiles().end() && it->second.Size == size && it->second.ModifiedNs == modified)
            return it->second.Damaged;
    }
    const bool damaged = CheckFile(file, size);
    std::lock_guard lock(knownLock);
    KnownFiles()[file] = {size, modified, damaged};
    return damaged;
}

}  // namespace platform::graphics
