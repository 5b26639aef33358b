#pragma once
// Which picture files the cart and the open photo book use, and how. The
// database collects nothing itself: it asks the open photo book and the cart
// to report every picture use (message 1215) and keeps the answers until a
// picture of theirs changes. The lists are a cache of what those live objects
// report: they are never stored, and any change drops them. Main thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

constexpr unsigned WM_CollectFileUsage = 1215;

struct TFileUsageEntry {
    std::string Owner;   // "Photobook", or the cart item's id text
    int32_t Page = -1;   // the book page holding the picture; -1 for cart items
    std::string Detail;  // the product or format of the use
    int32_t Count = 0;
};

// Usage entries of one file, without duplicates (same Page and Detail).
class TFileUsageList {
public:
    int IndexOf(const TFileUsageEntry& entry) const;
    bool Contains(const TFileUsageEntry& entry) const { return IndexOf(entry) >= 0; }
    void Add(const TFileUsageEntry& entry);
    void Clear() { entries_.clear(); }
    bool HasOwner(const std::string& name) const;
    const TFileUsageEntry* Get(int index) const;
    int Count() const { return static_cast<int>(entries_.size()); }
    TFileUsageEntry& At(int index) { return entries_.at(static_cast<size_t>(index)); }

private:
    std::vector<TFileUsageEntry> entries_;
};

class TFileUsageDB {
public:
    // The object that answers message 1215 by calling AddUsage for each use.
    using TCollector = std::function<void(TFileUsageDB& db)>;

    // A new source, or none, drops what was collected.
    void SetCart(TCollector cart);
    void SetPhotoBook(TCollector book);
    void ClearPhotoBook();
    // One use more of the file: its line is found by name alone (the owner
    // filter plays no part), so a file never has two lines.
    void AddUsage(const std::string& fileName, const TFileUsageEntry& entry);
    // The file's line, collecting first when nothing is collected; -1 when the
    // file has no usage or, with OwnerFilter set, none of that owner. File names
    // are compared exactly.
    int FindFile(const std::string& fileName);
    const TFileUsageList* GetList(int index) const;
    const std::string* GetFileName(int index) const;
    int Count() const { return static_cast<int>(lines_.size()); }
    // Drops the collected lists (the next lookup collects anew) and repaints the views.
    void Invalidate();
    void AddView(std::function<void()> repaint) { views_.push_back(std::move(repaint)); }
    void ClearViews() { views_.clear(); }

    // When not empty, FindFile finds a file only when one of its entries has this owner.
    std::string OwnerFilter;

private:
    void Collect();
    int LineOf(const std::string& fileName) const;
    void Drop();
    struct TLine {
        std::string FileName;
        TFileUsageList List;
    };
    std::vector<TLine> lines_;
    std::unordered_map<std::string, size_t> index_;  // file name -> its line
    bool collected_ = false;
    bool collecting_ = false;
    bool droppedWhileCollecting_ = false;
    std::vector<std::function<void()>> views_;
    TCollector cart_;
    TCollector photoBook_;
};

TFileUsageDB& GetFileUsageDB();
