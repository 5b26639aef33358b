#pragma once
// The folder thumbnail list's cache: rendered thumbnails with their captions,
// so that a folder shown again comes up without rendering. Its capacity comes
// from the free physical memory when the first thumbnail is stored (or from a
// fixed CacheSize) and grows in the same steps while memory allows.
//
// Entries are keyed by the file's full path, and only taken back while its size
// and modification time are unchanged: a camera's names repeat from card to
// card, so a name alone says nothing. When full, the least recently used quarter
// goes; the bookkeeping never outgrows the entries.
#include <QImage>

#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <unordered_map>

struct TThumbnailKey {
    std::string Path;  // full path
    int64_t Size = 0;
    int64_t FileTime = 0;
};

struct TCachedThumbnail {
    QImage Thumbnail;
    std::string Caption;  // "name (WxH)"
};

class TThumbnailCache {
public:
    // Available physical memory in megabytes.
    using TFreeMemoryQuery = std::function<uint64_t()>;
    explicit TThumbnailCache(TFreeMemoryQuery freeMemory = {});

    // The capacity for an amount of free memory: < 32 MB none, then 200, 400, 600, 1000.
    static int FreeMemoryStep(uint64_t freeMegabytes);

    bool UsePictureCache = true;
    // Above 0: a fixed capacity of at least 40 (and the cache switched on); other values are ignored.
    void SetCacheSize(int value);
    int CacheSize() const { return cacheSize_; }

    // 0 until the first thumbnail is stored, and for a cache switched off for want of memory.
    int Capacity() const { return capacity_; }
    int Count() const { return static_cast<int>(entries_.size()); }

    // The thumbnail stored for this file when its size and time still match; marks it used.
    const TCachedThumbnail* Find(const TThumbnailKey& key);
    void Store(const TThumbnailKey& key, const QImage& thumbnail, const std::string& caption);
    // A file renamed or deleted: its entry goes.
    void Remove(const std::string& path);
    void Clear();

private:
    struct Entry {
        TThumbnailKey Key;
        TCachedThumbnail Value;
    };
    using Order = std::list<Entry>;  // most recently used first

    TFreeMemoryQuery freeMemory_;
    int cacheSize_ = 0;
    bool created_ = false;
    int capacity_ = 0;
    Order order_;
    std::unordered_map<std::string, Order::iterator> entries_;
};
