/*
 * Keeps an ordered selection of grid items that it does not own. A vector holds the order and a
 * hash set answers membership, so both have to change together in each edit. Adding and deleting
 * flip the items' Selected flags and go through Changed, which calls OnChange at once outside a
 * bracket and only marks a pending change inside one. The end of the outermost bracket then
 * compares file names and decides whether the owner hears of it.
 */
#include "pictures/views/ImageInfo.h"

#include "pictures/imageserver/AbstractImage.h"

#include <algorithm>
#include <unordered_set>

namespace {
// FileName returns a reference, so an item without a picture needs an empty string that outlives
// the call.
const std::string noName;
}

const std::string& TImageInfo::FileName() const { return Image ? Image->FileName : noName; }

bool TImageInfo::Landscape() const { return Image && Image->Width > Image->Height; }

// ------------------------------------------------------------------ selection list

TImageInfoSelectedList::TImageInfoSelectedList(bool trackSelection) : trackSelection_(trackSelection) {}

TImageInfoSelectedList::~TImageInfoSelectedList() {
    // No notice while the list goes.
    OnChange = nullptr;
}

int32_t TImageInfoSelectedList::IndexOf(TImageInfo* item) const {
    // The hash lookup spares the linear search for items that are not listed; past it, find cannot
    // fail.
    if (!members_.count(item))
        return -1;
    const auto it = std::find(items_.begin(), items_.end(), item);
    return static_cast<int32_t>(it - items_.begin());
}

int32_t TImageInfoSelectedList::Add(TImageInfo* item) {
    if (members_.count(item))
        return IndexOf(item);
    items_.push_back(item);
    members_.insert(item);
    // An item whose flag is set already is listed without a notice.
    if (trackSelection_ && item && !item->Selected) {
        item->Selected = true;
        Changed();
    }
    return Count() - 1;
}

int32_t TImageInfoSelectedList::Remove(TImageInfo* item) {
    if (!item)
        return -1;
    const int32_t index = IndexOf(item);
    if (index < 0)
        return -1;
    Delete(index);
    return index;
}

void TImageInfoSelectedList::Delete(int32_t index) {
    if (index < 0 || index >= Count())
        return;
    TImageInfo* item = items_[static_cast<size_t>(index)];
    // Later items move down by one, so indexes taken before a deletion no longer fit.
    items_.erase(items_.begin() + index);
    members_.erase(item);
    if (trackSelection_ && item && item->Selected) {
        item->Selected = false;
        Changed();
    }
}

void TImageInfoSelectedList::Clear() {
    BeginUpdate();
    // From the last to the first: no item moves up.
    while (!items_.empty())
        Delete(Count() - 1);
    members_.clear();
    EndUpdate();
}

void TImageInfoSelectedList::Reset() {
    // updateCount_ is left alone: brackets that are open still need their EndUpdate.
    items_.clear();
    members_.clear();
    namesAtUpdate_.clear();
    changePending_ = false;
}

void TImageInfoSelectedList::BeginUpdate() {
    if (trackSelection_ && updateCount_ == 0) {
        namesAtUpdate_.clear();
        namesAtUpdate_.reserve(items_.size());
        for (const TImageInfo* item : items_)
            namesAtUpdate_.push_back(item ? item->FileName() : std::string());
    }
    ++updateCount_;
}

void TImageInfoSelectedList::EndUpdate() {
    if (updateCount_ <= 0)
        return;
    --updateCount_;
    if (!trackSelection_ || updateCount_ > 0)
        return;
    const bool pending = changePending_;
    changePending_ = false;
    if (pending && SelectionDiffers())
        Changed();
}

void TImageInfoSelectedList::Changed() {
    changePending_ = updateCount_ > 0;
    if (updateCount_ <= 0 && OnChange)
        OnChange(this);
}

bool TImageInfoSelectedList::SelectionDiffers() const {
    // Order does not count. With equal sizes and distinct names one direction is enough: old {a,
    // b} against new {b, c} already misses a.
    if (items_.size() != namesAtUpdate_.size())
        return true;
    // One hash set of the current names: linear in the selection, where
    // comparing every pair would take seconds for large selections.
    std::unordered_set<std::string_view> current;
    current.reserve(items_.size());
    for (const TImageInfo* item : items_)
        current.insert(item ? std::string_view(item->FileName()) : std::string_view());
    for (const std::string& name : namesAtUpdate_)
        if (!current.count(name))
            return true;
    return false;
}
