/*
 * Holds a picture's keywords as two optional lists, the file's and an edited copy, and answers
 * queries from the edited one when it exists. The public methods take the lock and then call the
 * Locked helpers, which rely on it being held already and never take it themselves. Loading and
 * saving do their file work outside the lock and take it only to copy or install lists. A change
 * counter links the two halves of a save.
 */
#include "pictures/imageserver/Keywords.h"

#include "pictures/ImageUtils.h"
#include "pictures/imageserver/JpegHead.h"

#include <QString>

#include <cstring>

namespace {

bool SameKeyword(const std::string& a, const std::string& b) {
    if (a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0)
        return true;
    // Reached also when the byte lengths differ or strncasecmp finds a mismatch: Qt decodes the
    // UTF-8 and folds letters such as Ä and ä.
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

}  // namespace

bool MayHoldIptc(const std::string& fileName) {
    if (TImageUtils::GetFileType(fileName) == ftBMP)
        return false;
    return ReadJpegHead(fileName).MayHoldIptc();
}

const TStringList* TKeywords::CurrentLocked() const {
    // An edited list wins even when it is empty, so removing the last keyword gives a count of 0
    // instead of bringing the file's list back.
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
    bool mayHoldIptc = false;
    try {
        mayHoldIptc = MayHoldIptc(fileName);
    } catch (...) {
        // unreadable keywords are no keywords
    }
    Load(fileName, mayHoldIptc);
}

void TKeywords::Load(const std::string& fileName, bool mayHoldIptc) {
    std::optional<TStringList> read;
    try {
        if (mayHoldIptc)
            read = TImageUtils::ReadKeywords(fileName);
    } catch (...) {
        read.reset();  // unreadable keywords are no keywords
    }
    // Locked only after the file has been read, so readers see the old lists until the new one is
    // installed whole.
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
    // The index stays valid if this call makes the copy, since the copy keeps the order of the
    // list searched.
    EditableLocked().Delete(index);
    ++changes_;
    return true;
}
