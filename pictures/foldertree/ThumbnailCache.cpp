/*
 * Keeps rendered thumbnails in a list ordered by last use, with a map from file path to list
 * position, so that lookups and evictions need no search of the list. Find and Store move an entry
 * to the front, and eviction takes from the back. A path in the map has exactly one list entry, so
 * a change has to touch both containers. The capacity is settled by the first Store, not by the
 * constructor.
 */
#include "pictures/foldertree/ThumbnailCache.h"

#include "core/MemoryCheck.h"

#include <algorithm>

namespace {

constexpr int kMinimumFixedSize = 40;
constexpr int kAutomaticLimit = 5000;

uint64_t SystemFreeMemory() {
    auto& info = GetWindowsMemoryInfo();
    info.Refresh();
    return info.GetAvailPhys(2);
}

}  // namespace

TThumbnailCache::TThumbnailCache(TFreeMemoryQuery freeMemory)
    : freeMemory_(freeMemory ? std::move(freeMemory) : TFreeMemoryQuery(SystemFreeMemory)) {}

int TThumbnailCache::FreeMemoryStep(uint64_t freeMegabytes) {
    if (freeMegabytes < 32)
        return 0;
    if (freeMegabytes < 64)
        return 200;
    if (freeMegabytes < 128)
        return 400;
    if (freeMegabytes < 192)
        return 600;
    return 1000;
}

void TThumbnailCache::SetCacheSize(int value) {
    if (value <= 0)
        return;
    cacheSize_ = std::max(value, kMinimumFixedSize);
    UsePictureCache = true;
    if (created_) {
        capacity_ = cacheSize_;
        while (Count() > capacity_) {
            // The map goes first, because the path it is looked up by lives in the list entry.
            entries_.erase(order_.back().Key.Path);
            order_.pop_back();
        }
    }
}

const TCachedThumbnail* TThumbnailCache::Find(const TThumbnailKey& key) {
    if (!UsePictureCache || capacity_ <= 0)
        return nullptr;
    auto found = entries_.find(key.Path);
    if (found == entries_.end())
        return nullptr;
    const TThumbnailKey& stored = found->second->Key;
    if (stored.Size != key.Size || stored.FileTime != key.FileTime)
        return nullptr;
    order_.splice(order_.begin(), order_, found->second);
    return &found->second->Value;
}

void TThumbnailCache::Store(const TThumbnailKey& key, const QImage& thumbnail, const std::string& caption) {
    if (!UsePictureCache)
        return;
    if (!created_) {
        created_ = true;
        // Decided once: with less than 32 MB free the capacity stays 0 and nothing is kept until
        // SetCacheSize gives a fixed one.
        capacity_ = cacheSize_ > 0 ? cacheSize_ : FreeMemoryStep(freeMemory_());
    }
    if (capacity_ <= 0)
        return;
    auto found = entries_.find(key.Path);
    if (found != entries_.end()) {
        found->second->Key = key;
        found->second->Value = {thumbnail.copy(), caption};
        order_.splice(order_.begin(), order_, found->second);
        return;
    }
    order_.push_front({key, {thumbnail.copy(), caption}});
    entries_.emplace(key.Path, order_.begin());
    if (Count() < capacity_)
        return;
    // Only an automatic capacity grows: 4800 may still become 5800, and then the limit of 5000
    // stops it.
    if (cacheSize_ < 1 && capacity_ < kAutomaticLimit) {
        const int step = FreeMemoryStep(freeMemory_());
        if (step > 0) {
            capacity_ += step;
            return;
        }
    }
    // The least recently used quarter goes.
    const int evict = Count() / 4 + 1;
    // A fixed capacity of 40 gets here with its 40th entry and drops 40 / 4 + 1 = 11, keeping 29.
    for (int i = 0; i < evict && !order_.empty(); ++i) {
        entries_.erase(order_.back().Key.Path);
        order_.pop_back();
    }
}

void TThumbnailCache::Remove(const std::string& path) {
    auto found = entries_.find(path);
    if (found == entries_.end())
        return;
    order_.erase(found->second);
    entries_.erase(found);
}

void TThumbnailCache::Clear() {
    entries_.clear();
    order_.clear();
}
