/*
 * Caches which files the photo book and the cart use. A lookup through FindFile runs Collect,
 * which has both sources call AddUsage; Drop empties the cache so the next lookup asks them again.
 * Lines are removed only all together, so a line's index stays valid until then. GetList and
 * GetFileName do not collect, so FindFile comes first.
 */
#include "core/FileUsageDB.h"

int TFileUsageList::IndexOf(const TFileUsageEntry& entry) const {
    // Owner is not compared: uses by different owners with equal Page and Detail share one entry.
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

void TFileUsageDB::SetCart(TCollector cart) {
    cart_ = std::move(cart);
    Drop();
}

void TFileUsageDB::SetPhotoBook(TCollector book) {
    photoBook_ = std::move(book);
    Drop();
}

void TFileUsageDB::ClearPhotoBook() {
    photoBook_ = nullptr;
    Drop();
}

void TFileUsageDB::Drop() {
    if (collecting_) {
        // A source changed a picture while it reported: collect again next time.
        droppedWhileCollecting_ = true;
        return;
    }
    lines_.clear();
    index_.clear();
    collected_ = false;
}

void TFileUsageDB::Collect() {
    // The second test stops the recursion, as the sources call AddUsage, which calls Collect
    // again.
    if (collected_ || collecting_) return;
    lines_.clear();
    index_.clear();
    collecting_ = true;
    droppedWhileCollecting_ = false;
    // The open book and the cart: a picture may be on a book page and in the cart at once.
    struct TDone {
        // A destructor resets the flags, so collecting_ does not stay set when a source throws.
        TFileUsageDB& db;
        ~TDone() {
            db.collecting_ = false;
            db.collected_ = !db.droppedWhileCollecting_;
        }
    } done{*this};
    if (photoBook_) photoBook_(*this);
    if (cart_) cart_(*this);
}

int TFileUsageDB::LineOf(const std::string& fileName) const {
    const auto it = index_.find(fileName);
    return it == index_.end() ? -1 : static_cast<int>(it->second);
}

int TFileUsageDB::FindFile(const std::string& fileName) {
    Collect();
    const int line = LineOf(fileName);
    if (line < 0) return -1;
    if (!OwnerFilter.empty() && !lines_[static_cast<size_t>(line)].List.HasOwner(OwnerFilter)) return -1;
    return line;
}

void TFileUsageDB::AddUsage(const std::string& fileName, const TFileUsageEntry& entry) {
    // A use reported outside a collection joins what the next lookup collects anyway.
    Collect();
    const int i = LineOf(fileName);
    if (i < 0) {
        // The current size is the index the line gets from push_back below.
        index_.emplace(fileName, lines_.size());
        TLine line{fileName, {}};
        line.List.Add(entry);
        lines_.push_back(std::move(line));
        return;
    }
    TFileUsageList& list = lines_[static_cast<size_t>(i)].List;
    const int j = list.IndexOf(entry);
    // Counts add up: uses of 2 and 3 become one entry of 5, which keeps the first owner.
    if (j >= 0)
        list.At(j).Count += entry.Count;
    else
        list.Add(entry);
}

const TFileUsageList* TFileUsageDB::GetList(int index) const {
    if (index < 0 || index >= Count()) return nullptr;
    return &lines_[static_cast<size_t>(index)].List;
}

const std::string* TFileUsageDB::GetFileName(int index) const {
    if (index < 0 || index >= Count()) return nullptr;
    return &lines_[static_cast<size_t>(index)].FileName;
}

void TFileUsageDB::Invalidate() {
    Drop();
    // Dropping comes first, so a view that looks files up while repainting gets fresh lists. A
    // repaint must not add or clear views, since that would invalidate this loop.
    for (auto& repaint : views_) repaint();
}

TFileUsageDB& GetFileUsageDB() {
    static TFileUsageDB db;
    return db;
}
