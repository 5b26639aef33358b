#include "core/FileUsageDB.h"

int TFileUsageList::IndexOf(const TFileUsageEntry& entry) const {
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].Page == entry.Page && entries_[i].Detail == entry.Detail) return static_cast<int>(i);
    return -1;
}

void TFileUsageList::Add(const TFileUsageEntry& entry) {
    if (!Contains(entry)) entries_.push_back(entry);
}

bool TFileUsageList::HasOwner(const std::string& name) const {
    for (const auto& e : entries_)
        if (e.Owner == name) return true;
    return false;
}

const TFileUsageEntry* TFileUsageList::Get(int index) const {
    if (index < 0 || index >= Count()) return nullptr;
    return &entries_[static_cast<size_t>(index)];
}

void TFileUsageDB::Collect() {
    if (collected_) return;
    collected_ = true;
    if (photoBook_)
        photoBook_(*this);
    else if (cart_)
        cart_(*this);
}

int TFileUsageDB::FindFile(const std::string& fileName) {
    if (!internalList_) {
        internalList_ = std::make_unique<std::vector<TLine>>();
        collected_ = false;
    }
    Collect();
    for (size_t i = 0; i < internalList_->size(); ++i) {
        const TLine& line = (*internalList_)[i];
        if (line.FileName == fileName && (OwnerFilter.empty() || line.List.HasOwner(OwnerFilter)))
            return static_cast<int>(i);
    }
    return -1;
}

void TFileUsageDB::AddUsage(const std::string& fileName, const TFileUsageEntry& entry) {
    int i = FindFile(fileName);
    if (i < 0) {
        TLine line{fileName, {}};
        line.List.Add(entry);
        internalList_->push_back(std::move(line));
        return;
    }
    TFileUsageList& list = (*internalList_)[static_cast<size_t>(i)].List;
    int j = list.IndexOf(entry);
    if (j >= 0)
        list.At(j).Count += entry.Count;
    else
        list.Add(entry);
}

const TFileUsageList* TFileUsageDB::GetList(int index) const {
    if (!internalList_ || index < 0 || index >= static_cast<int>(internalList_->size())) return nullptr;
    return &(*internalList_)[static_cast<size_t>(index)].List;
}

void TFileUsageDB::Invalidate() {
    if (views_.empty()) return;
    internalList_.reset();
    collected_ = false;
    for (auto& repaint : views_) repaint();
}

TFileUsageDB& GetFileUsageDB() {
    static TFileUsageDB db;
    return db;
}
