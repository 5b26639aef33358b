/*
 * Exercises the thumbnail cache without any window. Small grey images go in through Store under a
 * key of path, size and time, and Find either hands back the cached entry or null. The caches
 * whose capacity depends on free memory take it from a callback, so a test changes a local
 * variable to play a machine with more or less memory. Capacity comes from that reading or from
 * SetCacheSize, and the last test fills caches far beyond it to see what is evicted.
 */
#include "pictures/foldertree/ThumbnailCache.h"

#include <gtest/gtest.h>

namespace {

QImage Thumb(int shade) {
    QImage image(8, 8, QImage::Format_RGB888);
    image.fill(QColor(shade, shade, shade));
    return image;
}

// Takes time before size, while the key itself is built as path, size, time; a test that changes
// only the time can so leave the size out.
TThumbnailKey Key(const std::string& path, int64_t time = 100, int64_t size = 5000) { return {path, size, time}; }

}  // namespace

TEST(TThumbnailCache, CapacityFollowsFreeMemoryAtTheFirstThumbnail) {
    struct Case {
        uint64_t freeMegabytes;
        int capacity;
    };
    // Each step is tested at both its edges: 31 still gives 0 and 32 gives 200, 191 gives 600 and
    // 192 gives 1000, where it stays up to 64000.
    const std::vector<Case> cases = {{0, 0},     {31, 0},    {32, 200},  {63, 200}, {64, 400},
                                     {127, 400}, {128, 600}, {191, 600}, {192, 1000}, {64000, 1000}};
    for (const auto& c : cases) {
        uint64_t memory = c.freeMegabytes;
        // Captured by reference, so the later change of memory reaches the cache.
        TThumbnailCache cache([&] { return memory; });
        EXPECT_EQ(cache.Capacity(), 0);
        cache.Store(Key("/p/a.jpg"), Thumb(1), "a.jpg (8x8)");
        EXPECT_EQ(cache.Capacity(), c.capacity) << c.freeMegabytes;
        // Decided once: more memory later does not switch a cache on that was off.
        memory = 4096;
        cache.Store(Key("/p/b.jpg"), Thumb(2), "b.jpg (8x8)");
        EXPECT_EQ(cache.Count(), c.capacity > 0 ? 2 : 0);
        EXPECT_EQ(cache.Find(Key("/p/a.jpg")) != nullptr, c.capacity > 0);
    }
}

TEST(TThumbnailCache, AFixedSizeIsAtLeastFortyAndOthersAreIgnored) {
    struct Case {
        int value, cacheSize;
    };
    for (const Case c : std::vector<Case>{{10, 40}, {40, 40}, {41, 41}, {0, 0}, {-3, 0}}) {
        // 10 lies in the step that gives capacity 0, so a capacity above 0 can only come from
        // SetCacheSize.
        TThumbnailCache cache([] { return uint64_t{10}; });
        // Starts switched off, to show that an accepted size switches the cache on and that 0 and
        // -3 leave it off.
        cache.UsePictureCache = false;
        cache.SetCacheSize(c.value);
        EXPECT_EQ(cache.CacheSize(), c.cacheSize);
        EXPECT_EQ(cache.UsePictureCache, c.cacheSize > 0);
        if (c.cacheSize > 0) {
            cache.Store(Key("/p/a.jpg"), Thumb(1), "a");
            EXPECT_EQ(cache.Capacity(), c.cacheSize);  // not the free-memory step (0 here)
        }
    }
}

TEST(TThumbnailCache, OnlyTheSameFileWithItsSizeAndTimeIsTakenBack) {
    TThumbnailCache cache([] { return uint64_t{1024}; });
    cache.Store(Key("/card1/DCIM/IMG_0001.JPG"), Thumb(10), "IMG_0001.JPG (4000x3000)");
    const TCachedThumbnail* hit = cache.Find(Key("/card1/DCIM/IMG_0001.JPG"));
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->Caption, "IMG_0001.JPG (4000x3000)");
    EXPECT_EQ(hit->Thumbnail.pixelColor(0, 0), QColor(10, 10, 10));
    EXPECT_EQ(cache.Find(Key("/card2/DCIM/IMG_0001.JPG")), nullptr);      // same name and date elsewhere
    EXPECT_EQ(cache.Find(Key("/card1/DCIM/img_0001.jpg")), nullptr);      // names compared exactly
    EXPECT_EQ(cache.Find(Key("/card1/DCIM/IMG_0001.JPG", 101)), nullptr);  // changed since
    EXPECT_EQ(cache.Find(Key("/card1/DCIM/IMG_0001.JPG", 100, 1)), nullptr);
    // A new rendering of the changed file replaces the old copy.
    cache.Store(Key("/card1/DCIM/IMG_0001.JPG", 101), Thumb(20), "IMG_0001.JPG (3000x4000)");
    EXPECT_EQ(cache.Count(), 1);
    ASSERT_NE(cache.Find(Key("/card1/DCIM/IMG_0001.JPG", 101)), nullptr);
    EXPECT_EQ(cache.Find(Key("/card1/DCIM/IMG_0001.JPG", 101))->Caption, "IMG_0001.JPG (3000x4000)");
    const std::string longName = "/p/" + std::string(300, 'x') + ".jpg";  // no 255-character limit
    cache.Store(Key(longName), Thumb(3), "long");
    EXPECT_NE(cache.Find(Key(longName)), nullptr);
    // Needs the path alone, without size or time.
    cache.Remove(longName);
    EXPECT_EQ(cache.Find(Key(longName)), nullptr);
}

TEST(TThumbnailCache, TenThousandInsertionsStayWithinCapacityAndKeepTheRecentlyUsed) {
    TThumbnailCache fixed;
    fixed.SetCacheSize(100);
    const QImage thumb = Thumb(5);
    for (int i = 0; i < 10000; ++i) {
        fixed.Store(Key("/p/" + std::to_string(i) + ".jpg"), thumb, "x");
        // With 100 places and a lookup after every 50 insertions, the first picture is always
        // among the recently used.
        if (i % 50 == 0) {
            ASSERT_NE(fixed.Find(Key("/p/0.jpg")), nullptr) << i;  // kept in use: never evicted
        }
        ASSERT_LE(fixed.Count(), 100);
    }
    EXPECT_EQ(fixed.Capacity(), 100);
    EXPECT_NE(fixed.Find(Key("/p/9999.jpg")), nullptr);
    // Stored but not looked up since, with 4999 newer pictures after it.
    EXPECT_EQ(fixed.Find(Key("/p/5000.jpg")), nullptr);

    // Automatic size grows in steps while memory allows, up to the limit, then evicts.
    uint64_t memory = 100;  // a step of 400
    TThumbnailCache automatic([&] { return memory; });
    for (int i = 0; i < 10000; ++i) {
        automatic.Store(Key("/q/" + std::to_string(i) + ".jpg"), thumb, "x");
        ASSERT_LE(automatic.Count(), automatic.Capacity());
    }
    // 12 steps make 4800, still below 5000, so a thirteenth is taken and growth ends at 5200. The
    // 10000 insertions go well beyond that.
    EXPECT_EQ(automatic.Capacity(), 5200);  // 400 steps until 5000 is passed

    // Memory running short: the cache stops growing and evicts instead.
    memory = 100;
    TThumbnailCache shrinking([&] { return memory; });
    shrinking.Store(Key("/r/first.jpg"), thumb, "x");
    // The first Store has already settled on 400. A reading that would give 0 at the start only
    // stops further growth here and does not shrink the capacity.
    memory = 10;
    for (int i = 0; i < 1000; ++i)
        shrinking.Store(Key("/r/" + std::to_string(i) + ".jpg"), thumb, "x");
    EXPECT_EQ(shrinking.Capacity(), 400);
    EXPECT_LE(shrinking.Count(), 400);
}
