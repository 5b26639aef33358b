#pragma once
// What the decoders of this folder share: opening a picture file, the check of a
// header against the file that has to hold it, and the sinks that take decoded
// rows (the whole picture, or the picture scaled down while the rows arrive).
#include "platform/graphics/PictureFile.h"
#include "platform/graphics/Resample.h"

#include <QImage>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace platform::graphics {

// The file opened for reading when it is a regular file (never a pipe or device,
// whose open or read could wait for ever); null otherwise. bytes gets its size.
FILE* OpenPictureFile(const std::string& file, int64_t* bytes = nullptr);
// The same as a descriptor (-1 when refused); the caller closes it.
int OpenPictureDescriptor(const std::string& file, int64_t* bytes = nullptr);
int64_t FileBytes(FILE* f);

// The bytes of a file one after the other from a point on, read in blocks.
class ByteStream {
public:
    ByteStream(int fd, int64_t at) : fd_(fd), at_(at) {}
    ByteStream(const ByteStream&) = delete;
    ByteStream& operator=(const ByteStream&) = delete;
    bool Next(uint8_t& byte) {
        if (pos_ == end_ && !Fill())
            return false;
        byte = buffer_[pos_++];
        return true;
    }
    // False when the file ends before size bytes.
    bool Read(uint8_t* out, size_t size);
    bool Skip(int64_t size);
    // Where the next byte lies in the file.
    int64_t Position() const { return at_ - int64_t(end_ - pos_); }
    static constexpr size_t kBufferBytes = 64 * 1024;

private:
    bool Fill();
    int fd_;
    int64_t at_;
    std::unique_ptr<uint8_t[]> buffer_{new uint8_t[kBufferBytes]};
    size_t pos_ = 0, end_ = 0;
};

// True when fileBytes can hold storedBytes of picture data at a compression of at
// most maxRatio : 1. Otherwise false, with the refusal recorded for the file.
bool CanHold(const std::string& file, int64_t fileBytes, int64_t width, int64_t height, double storedBytes,
             double maxRatio);
void RecordRefusal(const std::string& text);

// Counted by every decoder for each row it has read.
void CountDecodedRows(int64_t rows);

// The bytes the thread's test hook (SetDecodeHookForTests) is told about, and its call.
void RunDecodeHook(const std::string& file);

// Takes the rows of a decode, stored top to bottom (as the file stores them, not
// yet turned upright), each width x 3 bytes of R G B.
class RowSink {
public:
    virtual ~RowSink() = default;
    // Before the first row: the stored sides, the orientation tag and what the
    // decoder itself holds beside the sink (for the budget). False refuses the decode.
    virtual bool Begin(int storedWidth, int storedHeight, int orientation, int64_t decoderBytes) = 0;
    // Where stored row y goes; valid until RowDone(y).
    virtual uint8_t* Row(int y) = 0;
    // Row y is written; false stops the decode.
    virtual bool RowDone(int y) = 0;
    // The picture, upright, once every row is in; null otherwise.
    virtual QImage Finish() = 0;
};

// The whole picture (its bitmap and, for a turned one, a second while it is turned).
class FullSink : public RowSink {
public:
    bool Begin(int storedWidth, int storedHeight, int orientation, int64_t decoderBytes) override;
    uint8_t* Row(int y) override;
    bool RowDone(int y) override;
    QImage Finish() override;

private:
    QImage image_;
    int orientation_ = 1;
    int rows_ = 0;
};

// The picture scaled to width x height (upright sides) as its rows arrive: the
// result and a few rows, never the whole picture. With a region (upright, within
// width x height) only that part of the scaled picture is made and returned.
class ScaleSink : public RowSink {
public:
    ScaleSink(int width, int height, const QRect& region = QRect())
        : width_(width), height_(height), region_(region) {}
    bool Begin(int storedWidth, int storedHeight, int orientation, int64_t decoderBytes) override;
    uint8_t* Row(int y) override;
    bool RowDone(int y) override;
    QImage Finish() override;
    // What the sink holds for a picture of these sides (for the budget).
    static int64_t MemoryFor(int storedWidth, int storedHeight, int orientation, int width, int height,
                             const QRect& region = QRect());

private:
    int width_, height_;
    QRect region_;
    int orientation_ = 1;
    std::unique_ptr<RowScaler> scaler_;
    std::unique_ptr<uint8_t[]> row_;
};

}  // namespace platform::graphics
