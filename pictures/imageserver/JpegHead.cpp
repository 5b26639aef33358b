#include "pictures/imageserver/JpegHead.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Enough for the segments of most cameras' files (the EXIF block with its thumbnail) in one read.
constexpr size_t kFirstRead = 16 * 1024;

}  // namespace

class TJpegHeadReader {
public:
    // Fills the head from an open file (fd below 0: one that could not be opened), and closes it.
    static void Read(int fd, TJpegHead& head);

private:
    TJpegHeadReader(int fd, TJpegHead& head) : fd_(fd), head_(head) {}
    ~TJpegHeadReader() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // The bytes [0, end) are in; false when the file is shorter.
    bool Need(size_t end) {
        while (head_.size_ < end && !ended_) {
            const size_t want = std::max({end, head_.size_ * 2, kFirstRead});
            if (want > head_.capacity_) {
                std::unique_ptr<uint8_t[]> larger(new uint8_t[want]);
                if (head_.size_ > 0)
                    std::memcpy(larger.get(), head_.bytes_.get(), head_.size_);
                head_.bytes_ = std::move(larger);
                head_.capacity_ = want;
            }
            const ssize_t n =
                ::pread(fd_, head_.bytes_.get() + head_.size_, want - head_.size_, static_cast<off_t>(head_.size_));
            if (n <= 0)
                ended_ = true;
            else
                head_.size_ += static_cast<size_t>(n);
        }
        return head_.size_ >= end;
    }
    uint8_t At(size_t pos) const { return head_.bytes_[pos]; }
    void Keep(size_t size) { head_.size_ = std::min(head_.size_, size); }

    int fd_;
    TJpegHead& head_;
    bool ended_ = false;
};

void TJpegHeadReader::Read(int fd, TJpegHead& head) {
    head.Opened = head.Jpeg = head.Complete = head.Iptc = false;
    head.size_ = 0;
    head.FileBytes = -1;
    head.Regular = false;
    head.ModifiedSeconds = head.ModifiedNanoseconds = 0;
    if (fd < 0)
        return;
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        head.FileBytes = static_cast<int64_t>(st.st_size);
        head.Regular = S_ISREG(st.st_mode);
        head.ModifiedSeconds = static_cast<int64_t>(st.st_mtim.tv_sec);
        head.ModifiedNanoseconds = static_cast<int64_t>(st.st_mtim.tv_nsec);
    }
    head.Opened = true;
    TJpegHeadReader file(fd, head);
    if (!file.Need(2)) {
        head.Opened = false;  // too short to tell: as a file that cannot be read
        return;
    }
    if (file.At(0) != 0xFF || file.At(1) != 0xD8)
        return;  // no JPEG inside: the keywords' reader decides
    head.Jpeg = true;
    size_t pos = 2;
    for (;;) {
        if (!file.Need(pos + 1) || file.At(pos) != 0xFF)
            return;  // broken: no keywords, no size from here
        // Fill bytes may come before the marker code.
        do {
            ++pos;
            if (!file.Need(pos + 1))
                return;
        } while (file.At(pos) == 0xFF);
        const uint8_t marker = file.At(pos);
        ++pos;
        if (marker == 0xD9)
            return;  // the end before any picture data
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;  // markers without a length
        if (!file.Need(pos + 2))
            return;
        const size_t size = (static_cast<size_t>(file.At(pos)) << 8) | file.At(pos + 1);
        if (size < 2)
            return;
        if (marker == 0xDA) {
            // The picture data begins after this segment: all a header reader looks at is in.
            head.Complete = file.Need(pos + size);
            if (head.Complete)
                file.Keep(pos + size);
            return;
        }
        if (marker == 0xED && size >= 2 + 14 && !head.Iptc && file.Need(pos + 2 + 14) &&
            std::memcmp(head.Bytes() + pos + 2, "Photoshop 3.0", 14) == 0)
            head.Iptc = true;
        pos += size;
    }
}

TJpegHead ReadJpegHead(const std::string& fileName) {
    TJpegHead head;
    TJpegHeadReader::Read(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC), head);
    return head;
}

void ReadJpegHead(int folderFd, const char* name, TJpegHead& head) {
    TJpegHeadReader::Read(::openat(folderFd, name, O_RDONLY | O_CLOEXEC), head);
}
