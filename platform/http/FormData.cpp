#include "platform/http/Http.h"

#include "platform/base/Error.h"
#include "platform/base/Utf8.h"
#include "platform/base/Windows1252.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <random>

namespace platform::http {

size_t StringBody::Read(char* buffer, size_t size) {
    const size_t n = std::min(size, data_.size() - pos_);
    std::memcpy(buffer, data_.data() + pos_, n);
    pos_ += n;
    return n;
}

namespace {

std::string RandomHex(size_t bytes) {
    static const char digits[] = "0123456789abcdef";
    std::random_device rd;
    std::string out;
    for (size_t i = 0; i < bytes; ++i) {
        const unsigned v = rd() & 0xFF;
        out += digits[v >> 4];
        out += digits[v & 0xF];
    }
    return out;
}

// A field name or file name inside a part header, escaped as browsers escape
// them: the quote and the line breaks become %22, %0D and %0A, everything else
// (a backslash too) goes as it is, so the name can neither end early nor start a
// header of its own.
std::string QuotedName(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '"') {
            out += "%22";
        } else if (c == '\r') {
            out += "%0D";
        } else if (c == '\n') {
            out += "%0A";
        } else {
            out += c;
        }
    }
    return out;
}

// A header value of our own (the content type): a line break would start a
// header of its own.
std::string HeaderValue(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\r' || c == '\n' ? ' ' : c;
    return out;
}

std::string ClosingDelimiter(const std::string& boundary) { return "--" + boundary + "--\r\n"; }

bool IsUtf8(const std::string& text) {
    char32_t c = 0;
    for (size_t i = 0; i < text.size();) {
        const size_t n = DecodeUtf8(text, i, c);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

bool IsAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The value of an extended parameter (RFC 5987): "UTF-8''" and the name with every
// byte but the letters, digits and a few marks percent-encoded.
std::string ExtendedValue(const std::string& utf8) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "UTF-8''";
    for (char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) || std::strchr("!#$&+-.^_`|~", c) != nullptr) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

}  // namespace

FormData::FormData() : boundary_("--------" + RandomHex(16)) {}

FormData::~FormData() {
    for (auto& s : segments_) {
        if (s.Fd >= 0) ::close(s.Fd);
    }
}

void FormData::AddField(const std::string& name, const std::string& value) {
    Segment s;
    s.Text = "--" + boundary_ + "\r\nContent-Disposition: form-data; name=\"" + QuotedName(name) + "\"\r\n\r\n" +
             value + "\r\n";
    s.Length = static_cast<int64_t>(s.Text.size());
    segments_.push_back(std::move(s));
}

void FormData::AddFile(const std::string& fieldName, const std::string& fileName, const std::string& contentType,
                       const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw FileError("Cannot open the file " + path.string() + ": " + std::strerror(errno));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw FileError("Not a readable file: " + path.string());
    }
    // A name in UTF-8, as browsers send it; bytes of an older code page (a file name
    // on a disk written elsewhere) are read as Windows-1252. A name beyond ASCII also
    // goes in the extended form, which the parsers that ignore raw bytes read.
    const std::string name = IsUtf8(fileName) ? fileName : Windows1252ToUtf8(fileName);
    std::string disposition = "form-data; name=\"" + QuotedName(fieldName) + "\"; filename=\"" + QuotedName(name) + "\"";
    if (!IsAscii(name)) disposition += "; filename*=" + ExtendedValue(name);
    Segment head;
    head.Text = "--" + boundary_ + "\r\nContent-Disposition: " + disposition + "\r\nContent-Type: " +
                HeaderValue(contentType) + "\r\n\r\n";
    head.Length = static_cast<int64_t>(head.Text.size());
    segments_.push_back(std::move(head));
    Segment file;
    file.Fd = fd;
    file.Length = st.st_size;
    segments_.push_back(std::move(file));
    Segment tail;
    tail.Text = "\r\n";
    tail.Length = 2;
    segments_.push_back(std::move(tail));
}

std::string FormData::ContentType() const { return "multipart/form-data; boundary=" + boundary_; }

int64_t FormData::Size() const {
    int64_t total = static_cast<int64_t>(ClosingDelimiter(boundary_).size());
    for (const auto& s : segments_) total += s.Length;
    return total;
}

void FormData::Rewind() {
    index_ = 0;
    offset_ = 0;
}

size_t FormData::Read(char* buffer, size_t size) {
    size_t done = 0;
    while (done < size && index_ <= segments_.size()) {
        if (index_ == segments_.size()) {
            const std::string closing = ClosingDelimiter(boundary_);
            const size_t n = std::min(size - done, closing.size() - static_cast<size_t>(offset_));
            std::memcpy(buffer + done, closing.data() + offset_, n);
            done += n;
            offset_ += static_cast<int64_t>(n);
            if (offset_ == static_cast<int64_t>(closing.size())) {
                ++index_;
                offset_ = 0;
            }
            continue;
        }
        const Segment& s = segments_[index_];
        const size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(size - done), s.Length - offset_));
        if (want > 0) {
            if (s.Fd < 0) {
                std::memcpy(buffer + done, s.Text.data() + offset_, want);
                done += want;
                offset_ += static_cast<int64_t>(want);
            } else {
                const ssize_t n = ::pread(s.Fd, buffer + done, want, offset_);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    // The length is already announced: a file that shrank cannot be sent.
                    throw FileError(n == 0 ? "The file became shorter while it was sent"
                                           : std::string("Reading the file failed: ") + std::strerror(errno));
                }
                done += static_cast<size_t>(n);
                offset_ += n;
            }
        }
        if (offset_ >= s.Length) {
            ++index_;
            offset_ = 0;
        }
    }
    return done;
}

}  // namespace platform::http
