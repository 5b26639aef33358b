#pragma once
// Which picture files the cart and the open photo book use, and how. The
// database collects nothing itself: it asks the open photo book, or else the
// cart, to report every picture use (message 1215) and keeps the answers.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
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

    void SetCart(TCollector cart) { cart_ = std::move(cart); }
    void SetPhotoBook(TCollector book) { photoBook_ = std::move(book); }
    void ClearPhotoBook() { photoBook_ = nullptr; }
    void AddUsage(const std::string& fileName, const TFileUsageEntry& entry);
    // File names are compared exactly; -1 when the file has no usage.
    int FindFile(const std::string& fileName);
    const TFileUsageList* GetList(int index) const;
    // Drops the collected lists and repaints the views; nothing without views.
    void Invalidate();
    void AddView(std::function<void()> repaint) { views_.push_back(std::move(repaint)); }
    void ClearViews() { views_.clear(); }

    std::string OwnerFilter;

private:
    void Collect();
    struct TLine {
        std::string FileName;
        TFileUsageList List;
    };
    std::unique_ptr<std::vector<TLine>> internalList_ = std::make_unique<std::vector<TLine>>();
    bool collected_ = false;
    std::vector<std::function<void()>> views_;
    TCollector cart_;
    TCollector photoBook_;
};

TFileUsageDB& GetFileUsageDB();
