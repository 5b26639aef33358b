/*
 * Opens picture files, reads them through a buffer, and turns rows coming from a decoder into an
 * upright QImage, either whole or scaled on the way. A decoder calls Begin on a sink, fills the
 * buffer from Row, reports RowDone and finally takes Finish, with rows in order from the top. Each
 * Begin checks the size and reserves memory before it allocates pixels. The refusal text is kept
 * per thread, while the row count and the test hook are shared by the whole process.
 */
#include "platform/graphics/RowDecode.h"

#include "platform/graphics/Orientation.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::graphics {

namespace {

std::atomic<int64_t> gDecodedRows{0};
// Per thread, so decodes running side by side don't overwrite each other's reason; it must be read
// on the thread that decoded.
thread_local std::string tRefusal;

std::mutex gHookLock;
// Allocated once and never destroyed, so it stays usable while other statics are torn down at
// exit. Access it only with gHookLock held.
std::function<void(const std::string&)>& Hook() {
    static auto* hook = new std::function<void(const std::string&)>;
    return *hook;
}

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
}

}  // namespace

// The caller owns the returned descriptor. On failure the result is -1 and `bytes` is left
// untouched.
int OpenPictureDescriptor(const std::string& file, int64_t* bytes) {
    // Without waiting: the open of a pipe with no writer would block until one comes.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    // Checked on the open descriptor rather than the path, so the answer concerns the very file
    // that will be read. Directories, pipes and devices are turned away.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (bytes)
        *bytes = static_cast<int64_t>(st.st_size);
    return fd;
}

FILE* OpenPictureFile(const std::string& file, int64_t* bytes) {
    const int fd = OpenPictureDescriptor(file, bytes);
    if (fd < 0)
        return nullptr;
    // On success the FILE owns the descriptor and fclose closes it; on failure it is still ours to
    // close.
    FILE* f = ::fdopen(fd, "rb");
    if (!f)
        ::close(fd);
    return f;
}

int64_t FileBytes(FILE* f) {
    struct stat st {};
    if (!f || ::fstat(::fileno(f), &st) != 0)
        return -1;
    return static_cast<int64_t>(st.st_size);
}

// Called once the buffer is used up. pread takes its offset from at_, so the descriptor's own
// position is neither used nor moved. End of file and a read error both give false.
bool ByteStream::Fill() {
    const ssize_t n = ::pread(fd_, buffer_.get(), kBufferBytes, static_cast<off_t>(at_));
    if (n <= 0)
        return false;
    at_ += n;
    pos_ = 0;
    end_ = static_cast<size_t>(n);
    return true;
}

// A request may span several refills. On false, `out` may already be partly written and those
// bytes are consumed.
bool ByteStream::Read(uint8_t* out, size_t size) {
    while (size > 0) {
        if (pos_ == end_ && !Fill())
            return false;
        const size_t part = std::min(size, end_ - pos_);
        std::memcpy(out, buffer_.get() + pos_, part);
        pos_ += part;
        out += part;
        size -= part;
    }
    return true;
}

bool ByteStream::Skip(int64_t size) {
    if (size <= int64_t(end_ - pos_)) {
        pos_ += size_t(size);
        return true;
    }
    // Beyond the buffer nothing is read: the buffer is emptied and the next Fill starts at the new
    // offset. Skipping past the end therefore succeeds here, and the next Read of any bytes fails.
    at_ = Position() + size;
    pos_ = end_ = 0;
    return true;
}

void RecordRefusal(const std::string& text) { tRefusal = text; }

std::string LastDecodeRefusal() { return tRefusal; }

bool CanHold(const std::string& file, int64_t fileBytes, int64_t width, int64_t height, double storedBytes,
             double maxRatio) {
    // With a ratio of 10, a 100-byte file may declare up to 1000 stored bytes; 1001 is refused. An
    // unknown length (-1) is refused too.
    if (fileBytes >= 0 && storedBytes <= double(fileBytes) * maxRatio)
        return true;
    RecordRefusal(file + " declares " + std::to_string(width) + " x " + std::to_string(height) + " pixels (" +
                  Number(storedBytes) + " bytes of picture data), more than its " + std::to_string(fileBytes) +
                  " bytes can hold");
    return false;
}

void CountDecodedRows(int64_t rows) { gDecodedRows.fetch_add(rows, std::memory_order_relaxed); }

int64_t DecodedRows() { return gDecodedRows.load(); }

void SetDecodeHookForTests(std::function<void(const std::string& file)> hook) {
    std::lock_guard guard(gHookLock);
    Hook() = std::move(hook);
}

void RunDecodeHook(const std::string& file) {
    std::function<void(const std::string&)> hook;
    {
        // Copied under the lock but called after its release, so a hook may itself call
        // SetDecodeHookForTests without deadlock.
        std::lock_guard guard(gHookLock);
        hook = Hook();
    }
    if (hook)
        hook(file);
}

// ---------------------------------------------------------------- FullSink

bool FullSink::Begin(int storedWidth, int storedHeight, int orientation, int64_t decoderBytes) {
    orientation_ = orientation;
    // The bitmap, and a second one while it is turned upright.
    const int bytesPerPixel = orientation == 1 ? 3 : 6;
    // Widened to 64 bits before multiplying: 4000 x 3000 needs 36,000,000 bytes upright and
    // 72,000,000 when it must be turned.
    if (!IsAcceptableSize(storedWidth, storedHeight) ||
        !ReserveDecodeBytes(int64_t(storedWidth) * storedHeight * bytesPerPixel + decoderBytes))
        return false;
    image_ = QImage(storedWidth, storedHeight, QImage::Format_RGB888);
    return !image_.isNull();
}

uint8_t* FullSink::Row(int y) { return image_.scanLine(y); }

bool FullSink::RowDone(int y) {
    // Only the latest row number is kept, so Finish takes the picture as complete when the last
    // row reported was the bottom one.
    rows_ = y + 1;
    return true;
}

QImage FullSink::Finish() {
    if (image_.isNull() || rows_ != image_.height())
        return {};
    return ToUpright(image_, orientation_);
}

// ---------------------------------------------------------------- ScaleSink

namespace {

// The part of the stored (not yet turned) scaled picture that becomes `region` of
// the upright one; null for the whole.
QRect StoredRegion(const QRect& region, int orientation, int width, int height) {
    if (region.isNull())
        return {};
    const QRect upright = region.intersected(QRect(0, 0, width, height));
    // QRect(0, 0, 0, 0) counts as null, which would mean the whole picture; a width and height of
    // -1 is empty without being null.
    if (upright.isEmpty())
        return QRect(0, 0, 0, 0).adjusted(0, 0, -1, -1);  // empty, not null: nothing to make
    const bool swap = SwapsSides(orientation);
    const int sw = swap ? height : width, sh = swap ? width : height;
    int ax, ay, bx, by;
    StoredPixelOf(orientation, upright.left(), upright.top(), sw, sh, ax, ay);
    StoredPixelOf(orientation, upright.right(), upright.bottom(), sw, sh, bx, by);
    // Turning or mirroring can exchange the corners, so the smaller and larger coordinates are
    // sorted out again.
    return QRect(QPoint(std::min(ax, bx), std::min(ay, by)), QPoint(std::max(ax, bx), std::max(ay, by)));
}

}  // namespace

int64_t ScaleSink::MemoryFor(int storedWidth, int storedHeight, int orientation, int width, int height,
                             const QRect& region) {
    const bool swap = SwapsSides(orientation);
    // The scaler works before turning, so its target has the sides exchanged: an upright 300 x 200
    // is made as 200 x 300.
    const int sw = swap ? height : width, sh = swap ? width : height;
    const QRect part = region.isNull() ? QRect(0, 0, width, height) : region.intersected(QRect(0, 0, width, height));
    int64_t bytes = RowScaler::MemoryFor(storedWidth, storedHeight, sw, sh, StoredRegion(region, orientation, width, height)) +
                    int64_t(storedWidth) * 3;
    if (orientation != 1)
        bytes += int64_t(part.width()) * part.height() * 3;  // the result turned upright
    return bytes;
}

bool ScaleSink::Begin(int storedWidth, int storedHeight, int orientation, int64_t decoderBytes) {
    orientation_ = orientation;
    if (!IsAcceptableSize(storedWidth, storedHeight) || width_ < 1 || height_ < 1 ||
        !ReserveDecodeBytes(MemoryFor(storedWidth, storedHeight, orientation, width_, height_, region_) + decoderBytes))
        return false;
    const bool swap = SwapsSides(orientation);
    scaler_ = std::make_unique<RowScaler>(storedWidth, storedHeight, swap ? height_ : width_, swap ? width_ : height_,
                                          StoredRegion(region_, orientation, width_, height_));
    // One row buffer serves the whole picture, as Push consumes each row before the next is
    // decoded. Running out of memory here gives null, and so false, instead of an exception.
    row_.reset(new (std::nothrow) uint8_t[size_t(storedWidth) * 3]);
    return scaler_->Valid() && row_;
}

uint8_t* ScaleSink::Row(int) { return row_.get(); }

bool ScaleSink::RowDone(int) { return scaler_ && scaler_->Push(row_.get()); }

QImage ScaleSink::Finish() {
    if (!scaler_ || !scaler_->Complete())
        return {};
    return ToUpright(scaler_->Result(), orientation_);
}

}  // namespace platform::graphics
