#include "pictures/imageserver/Keywords.h"

#include "pictures/ImageUtils.h"

#include <QString>

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool SameKeyword(const std::string& a, const std::string& b) {
    if (a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0)
        return true;
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

class TFileHandle {
public:
    explicit TFileHandle(int fd) : fd_(fd) {}
    ~TFileHandle() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

bool ReadAt(int fd, uint8_t* buffer, size_t count, off_t offset) {
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd, buffer + done, count - done, offset + static_cast<off_t>(done));
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool MayHoldIptc(const std::string& fileName) {
    const uint8_t type = TImageUtils::GetFileType(fileName);
    if (type == ftBMP)
        return false;
    TFileHandle file(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0)
        return false;
    uint8_t head[4];
    if (!ReadAt(file.Get(), head, 2, 0))
        return false;
    if (head[0] != 0xFF || head[1] != 0xD8)
        return true;  // not a JPEG inside: the reader decides
    off_t pos = 2;
    for (;;) {
        uint8_t byte;
        if (!ReadAt(file.Get(), &byte, 1, pos) || byte != 0xFF)
            return false;
        // Fill bytes may come before the marker code.
        do {
            ++pos;
            if (!ReadAt(file.Get(), &byte, 1, pos))
                return false;
        } while (byte == 0xFF);
        const uint8_t marker = byte;
        ++pos;
        if (marker == 0xD9 || marker == 0xDA)
            return false;  // end of picture, or the picture data begins
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;  // markers without a length
        uint8_t length[2];
        if (!ReadAt(file.Get(), length, 2, pos))
            return false;
        const int size = (length[0] << 8) | length[1];
        if (size < 2)
            return false;
        if (marker == 0xED && size >= 2 + 14) {
            char signature[14];
            if (ReadAt(file.Get(), reinterpret_cast<uint8_t*>(signature), sizeof signature, pos + 2) &&
                std::memcmp(signature, "Photoshop 3.0", 14) == 0)
                return true;
        }
        pos += size;
    }
}

const TStringList* TKeywords::CurrentLocked() const {
    if (edited_)
        return &*edited_;
    if (fileKeywords_)
        return &*fileKeywords_;
    return nullptr;
}

TStringList& TKeywords::EditableLocked() {
    if (!edited_)
        edited_ = fileKeywords_.value_or(TStringList{});
    return *edited_;
}

int32_t TKeywords::IndexOfLocked(const std::string& keyword) const {
    const TStringList* list = CurrentLocked();
    if (!list)
        return -1;
    for (int32_t i = 0; i < list->Count(); ++i)
        if (SameKeyword((*list)[i], keyword))
            return i;
    return -1;
}

int32_t TKeywords::Count() const {
    std::lock_guard guard(lock_);
    const TStringList* list = CurrentLocked();
    return list ? list->Count() : 0;
}

std::string TKeywords::GetKeyword(int32_t index) const {
    std::lock_guard guard(lock_);
    const TStringList* list = CurrentLocked();
    if (!list || index < 0 || index >= list->Count())
        return {};
    return (*list)[index];
}

TStringList TKeywords::GetKeywords() const {
    std::lock_guard guard(lock_);
    const TStringList* list = CurrentLocked();
    return list ? *list : TStringList{};
}

bool TKeywords::Contains(const std::string& keyword) const {
    std::lock_guard guard(lock_);
    return IndexOfLocked(keyword) >= 0;
}

bool TKeywords::IsModified() const {
    std::lock_guard guard(lock_);
    return edited_.has_value();
}

void TKeywords::DiscardChanges() {
    std::lock_guard guard(lock_);
    edited_.reset();
    ++changes_;
}

void TKeywords::Load(const std::string& fileName) {
    std::optional<TStringList> read;
    try {
        if (MayHoldIptc(fileName))
            read = TImageUtils::ReadKeywords(fileName);
    } catch (...) {
        read.reset();  // unreadable keywords are no keywords
    }
    std::lock_guard guard(lock_);
    fileKeywords_ = std::move(read);
    edited_.reset();
    ++changes_;
}

void TKeywords::Save(const std::string& fileName) {
    TStringList toWrite;
    uint64_t version;
    {
        std::lock_guard guard(lock_);
        if (!edited_)
            return;
        toWrite = *edited_;
        version = changes_;
    }
    // The file is written without the lock: readers need not wait for the disk.
    TImageUtils::WriteKeywords(fileName, toWrite);
    std::lock_guard guard(lock_);
    if (toWrite.Empty())
        fileKeywords_.reset();
    else
        fileKeywords_ = toWrite;
    // Changes made while the file was written stay pending.
    if (changes_ == version)
        edited_.reset();
}

bool TKeywords::AddKeyword(const std::string& keyword) {
    if (keyword.empty())
        return false;
    std::lock_guard guard(lock_);
    if (IndexOfLocked(keyword) >= 0)
        return false;
    EditableLocked().Add(keyword);
    ++changes_;
    return true;
}

bool TKeywords::RemoveKeyword(const std::string& keyword) {
    std::lock_guard guard(lock_);
    const int32_t index = IndexOfLocked(keyword);
    if (index < 0)
        return false;
    EditableLocked().Delete(index);
    ++changes_;
    return true;
}
