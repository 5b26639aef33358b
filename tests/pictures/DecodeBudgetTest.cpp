// The decode budget: a full decode whose bitmap would pass the memory cap is
// refused before anything is allocated for it; thumbnails of big pictures still
// come (JPEG through its reduced decode, PNG, TIFF and BMP scaled while read); a
// decode that waits for room waits until it gets it or its request goes.
#include "pictures/ImageUtils.h"
#include "pictures/ImageUtilsImpl.h"
#include "pictures/imageserver/BitmapCache.h"
#include "platform/graphics/PictureFile.h"
#include "tests/common/ProcessMemory.h"
#include "tests/common/TestSupport.h"
#include "tests/pictures/ImageServerSupport.h"
#include "tests/pictures/PictureFixtures.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/resource.h>

namespace gfx = platform::graphics;

namespace {

using testsupport::StatusBytes;

const bool gCapReset = testsupport::AddStateReset([] {
    gfx::SetDecodeByteCap(0);
    gfx::SetDecodeHookForTests({});
});

using testsupport::InSandbox;

// The peak resident memory of this process so far, in bytes.
int64_t PeakMemory() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return int64_t(usage.ru_maxrss) * 1024;
}

// Sets the peak resident memory back to what the process holds now.
bool ResetPeakResidentMemory() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.close();
    return bool(clear);
}

}  // namespace

// Eight small PNGs of 12000 x 12000 pixels (432 MB each as a 24-bit bitmap)
// asked of eight preload workers at once. Scaled while their rows are read, they
// decode side by side, each in the memory of its thumbnail and a few rows.
TEST(DecodeBudget, WorkersDecodingHugePicturesAtOnceShareOneBudget) {
    std::vector<std::string> files;
    {
        QImage mono(12000, 12000, QImage::Format_Mono);
        mono.fill(1);
        files.push_back(InSandbox("huge0.png"));
        ASSERT_TRUE(mono.save(QString::fromStdString(files[0]), "PNG"));
    }
    for (int i = 1; i < 8; ++i) {
        files.push_back(InSandbox("huge" + std::to_string(i) + ".png"));
        std::filesystem::copy_file(files[0], files.back());
    }
    int w = 0, h = 0, bits = 0;
    ASSERT_TRUE(GetImageUtils()->GetPictureInfo(files[0], w, h, bits));
    ASSERT_EQ(w, 12000);

    ASSERT_TRUE(ResetPeakResidentMemory()) << "the peak resident memory cannot be reset here";
    gfx::ResetDecodeMemoryPeak();
    const int64_t before = StatusBytes("VmRSS");
    {
        TPreloadFSBMCache cache(160, nullptr, 8);
        for (const auto& file : files)
            cache.AddRequest(file, TImageRequest{}, rkNormal);
        const auto settled = [&] {
            int count = 0;
            for (const auto& file : files)
                count += cache.Contains(file) || cache.HasFailed(file);
            return count;
        };
        const auto done = [&] { return settled() == int(files.size()); };
        // Every row a worker reads is a step: the wait ends only when the work stands still.
        const auto progress = [&] { return gfx::DecodedRows() + settled(); };
        ASSERT_TRUE(imageserver_test::PumpWhileProgressing(done, progress, std::chrono::minutes(1)))
            << settled() << " of " << files.size() << " pictures settled, no row read for the shared bound";
        for (const auto& file : files) {
            EXPECT_TRUE(cache.Contains(file)) << file;
            EXPECT_EQ(cache.GetBitmap(file).size(), QSize(160, 160)) << file;
        }
    }
    const int64_t grown = StatusBytes("VmHWM") - before;
    EXPECT_EQ(gfx::DecodeMemoryInUse(), 0);
    // Eight thumbnails and their rows in work, not one bitmap of 432 MB.
    EXPECT_LT(gfx::DecodeMemoryPeak(), int64_t(16) << 20);
    if (!testsupport::UnderAddressSanitizer()) {  // its quarantine keeps what was freed
        EXPECT_LT(grown, int64_t(96) << 20) << "peak grew by " << (grown >> 20) << " MB";
    }
}

// A picture larger than the whole budget is refused at once, also while others
// hold their shares; one that fits waits for them.
TEST(DecodeBudget, ADecodeWaitsForTheOthersShareAndOneOverTheCapIsRefused) {
    gfx::SetDecodeByteCap(10 << 20);
    std::atomic<bool> holding{false}, release{false};
    std::thread other([&] {
        gfx::DecodeScope scope;
        EXPECT_TRUE(gfx::ReserveDecodeMemory(1000, 1000, 6));  // 6 MB of the 10
        holding = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    while (!holding)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(gfx::DecodeMemoryInUse(), 6'000'000);
    std::atomic<bool> refused{false};
    std::thread waiter([&] {
        gfx::DecodeScope scope;
        // Larger than the cap: refused without waiting.
        EXPECT_FALSE(gfx::ReserveDecodeMemory(4000, 1000, 3));
        refused = true;
        // Fits the cap but not beside the other: comes once the other is done.
        EXPECT_TRUE(gfx::ReserveDecodeMemory(2000, 1000, 3));
        EXPECT_TRUE(release.load());
        EXPECT_EQ(gfx::DecodeMemoryInUse(), 6'000'000);
        // A nested scope uses the outer share, and gives nothing back itself.
        {
            gfx::DecodeScope inner;
            EXPECT_TRUE(gfx::ReserveDecodeMemory(1000, 1000, 3));
        }
        EXPECT_EQ(gfx::DecodeMemoryInUse(), 6'000'000);
    });
    // Someone waits for room: the one that fits, the one over the cap having been refused before.
    EXPECT_TRUE(imageserver_test::PumpUntil([] { return gfx::DecodeWaiters() == 1; }));
    EXPECT_TRUE(refused.load()) << "the decode over the cap waited";
    release = true;
    other.join();
    waiter.join();
    EXPECT_EQ(gfx::DecodeMemoryInUse(), 0);
}

// A worker that waits for room waits for as long as the others hold it, and gives
// way only when its request is cancelled: then it is told so, and the picture is
// not taken for broken. A decode larger than the whole cap is refused, which is no
// giving way.
TEST(DecodeBudget, AWorkerWaitsForRoomUntilItsRequestIsCancelled) {
    gfx::SetDecodeByteCap(10 << 20);
    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        gfx::DecodeScope scope;
        EXPECT_TRUE(gfx::ReserveDecodeMemory(2000, 1000, 3));  // 6 MB of the 10
        held = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    while (!held)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::atomic<bool> cancelled{false};
    bool granted = true, gaveWay = false;
    std::thread waiter([&] {
        const gfx::DecodeCancelScope cancel([&] { return cancelled.load(); });
        gfx::DecodeScope scope;
        granted = gfx::ReserveDecodeMemory(2000, 1000, 4);  // 8 MB: no room beside the 6
        gaveWay = gfx::DecodeGaveWay();
    });
    ASSERT_TRUE(imageserver_test::PumpUntil([] { return gfx::DecodeWaiters() == 1; }));
    imageserver_test::PumpFor(std::chrono::milliseconds(600));
    EXPECT_EQ(gfx::DecodeWaiters(), 1) << "the wait ended while its request stood";
    cancelled = true;
    gfx::WakeDecodeWaiters();
    waiter.join();
    EXPECT_FALSE(granted);
    EXPECT_TRUE(gaveWay);
    EXPECT_EQ(gfx::DecodeWaiters(), 0);

    // Without a cancel, the wait lasts until the room comes.
    bool later = false;
    std::thread patient([&] {
        gfx::DecodeScope scope;
        later = gfx::ReserveDecodeMemory(2000, 1000, 4);
    });
    ASSERT_TRUE(imageserver_test::PumpUntil([] { return gfx::DecodeWaiters() == 1; }));
    imageserver_test::PumpFor(std::chrono::milliseconds(600));
    release = true;
    holder.join();
    patient.join();
    EXPECT_TRUE(later);

    std::thread tooLarge([&] {
        gfx::DecodeScope scope;
        EXPECT_FALSE(gfx::ReserveDecodeMemory(4000, 1000, 3));
        EXPECT_FALSE(gfx::DecodeGaveWay());
    });
    tooLarge.join();
    EXPECT_EQ(gfx::DecodeMemoryInUse(), 0);
}

namespace {

// Holds the decode of the file named slow in the decoder, with its share of the
// budget taken, until released.
class TSlowDecode {
public:
    explicit TSlowDecode(std::string name) : name_(std::move(name)) {
        gfx::SetDecodeHookForTests([this](const std::string& file) {
            if (std::filesystem::path(file).filename() != name_)
                return;
            std::unique_lock held(lock_);
            holding_ = true;
            changed_.notify_all();
            changed_.wait(held, [&] { return released_; });
        });
    }
    ~TSlowDecode() {
        Release();
        gfx::SetDecodeHookForTests({});
    }
    bool Holding() {
        std::lock_guard guard(lock_);
        return holding_;
    }
    void Release() {
        std::lock_guard guard(lock_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::string name_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool holding_ = false, released_ = false;
};

}  // namespace

// A thumbnail that waits for room behind a slow decode comes as soon as the room
// comes back, however long the slow one takes.
TEST(DecodeBudget, AThumbnailWaitingBehindASlowDecodeArrivesWhenRoomComesBack) {
    using namespace imageserver_test;
    // As decoded for a box of 2000: 11.5 MB and 6.5 MB (the reduced picture and the result) of the 16.
    const std::string slow = Jpeg("slow.jpg", 1600, 1200), waiting = Jpeg("waiting.jpg", 1200, 900);
    gfx::SetDecodeByteCap(16 << 20);
    TSlowDecode slowDecode("slow.jpg");
    auto requester = std::make_shared<TRecordingRequester>();
    TPreloadFSBMCache cache(2000, nullptr, 2);
    cache.AddRequest(slow, RequestOf(requester, 1, 0), rkNormal);
    ASSERT_TRUE(PumpUntil([&] { return slowDecode.Holding(); }));
    cache.AddRequest(waiting, RequestOf(requester, 2, 0), rkNormal);
    ASSERT_TRUE(PumpUntil([] { return gfx::DecodeWaiters() == 1; }));
    // A slow machine's minute in short: the wait goes on.
    PumpFor(std::chrono::milliseconds(1500));
    EXPECT_EQ(gfx::DecodeWaiters(), 1) << "the waiting thumbnail gave up";
    EXPECT_TRUE(requester->painted.empty());
    slowDecode.Release();
    ASSERT_TRUE(PumpUntil([&] { return requester->painted.size() == 2; }));
    EXPECT_EQ(cache.Lookup(waiting).size(), QSize(1200, 900));
    EXPECT_EQ(cache.Lookup(slow).size(), QSize(1600, 1200));
    EXPECT_FALSE(cache.HasFailed(waiting));
}

// The wait ends with its request: the requester goes, or the cache stops its
// workers while a decode that hangs holds the room. The picture is not taken for
// broken and comes when asked for again.
TEST(DecodeBudget, AWaitingThumbnailGivesWayOnlyWithItsRequest) {
    using namespace imageserver_test;
    const std::string slow = Jpeg("slow.jpg", 1600, 1200), waiting = Jpeg("waiting.jpg", 1200, 900);
    gfx::SetDecodeByteCap(16 << 20);
    auto requester = std::make_shared<TRecordingRequester>();
    {
        TSlowDecode slowDecode("slow.jpg");
        TPreloadFSBMCache cache(2000, nullptr, 2);
        cache.AddRequest(slow, RequestOf(requester, 1, 0), rkNormal);
        ASSERT_TRUE(PumpUntil([&] { return slowDecode.Holding(); }));
        auto leaving = std::make_shared<TRecordingRequester>();
        cache.AddRequest(waiting, RequestOf(leaving, 2, 0), rkNormal);
        ASSERT_TRUE(PumpUntil([] { return gfx::DecodeWaiters() == 1; }));
        leaving.reset();  // the view that asked is gone
        ASSERT_TRUE(PumpUntil([] { return gfx::DecodeWaiters() == 0; }));
        EXPECT_TRUE(slowDecode.Holding());
        EXPECT_FALSE(cache.Contains(waiting));
        EXPECT_FALSE(cache.HasFailed(waiting)) << "a picture that gave way is not broken";
        slowDecode.Release();
        cache.AddRequest(waiting, RequestOf(requester, 3, 0), rkNormal);
        ASSERT_TRUE(PumpUntil([&] { return cache.Contains(waiting); }));
    }
    // A decode elsewhere that hangs with most of the budget: stopping the cache ends
    // the wait of its worker, and the stop returns.
    std::atomic<bool> hung{false}, release{false};
    std::thread hanging([&] {
        gfx::DecodeScope scope;
        EXPECT_TRUE(gfx::ReserveDecodeBytes(14 << 20));
        hung = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    ASSERT_TRUE(PumpUntil([&] { return hung.load(); }));
    {
        auto cache = std::make_unique<TPreloadFSBMCache>(2000, nullptr, 1);
        cache->AddRequest(slow, RequestOf(requester, 4, 0), rkNormal);
        ASSERT_TRUE(PumpUntil([] { return gfx::DecodeWaiters() == 1; }));
        cache.reset();
        EXPECT_EQ(gfx::DecodeWaiters(), 0);
    }
    release = true;
    hanging.join();
    EXPECT_EQ(gfx::DecodeMemoryInUse(), 0);
}

// 27 KB of PNG with 15000 x 15000 black pixels (675 MB as a 24-bit bitmap): the
// listing knows it, its thumbnails come in the memory of the thumbnail, and its
// whole decode is refused before the bitmap is allocated.
TEST(DecodeBudget, AHugePngOfFewBytesGivesThumbnailsButNoWholeBitmap) {
    TImageUtils* utils = GetImageUtils();
    const std::string bomb = (testsupport::FixturesFolder() / "bombs" / "declares-15000x15000.png").string();
    const int64_t peakBefore = PeakMemory();

    int w = 0, h = 0, bits = 0;
    EXPECT_TRUE(utils->GetPictureInfo(bomb, w, h, bits));
    EXPECT_EQ(w, 15000);
    const QImage thumb = utils->LoadThumbnail(bomb, 96, 96, gfx::clNone, nullptr, nullptr);
    ASSERT_EQ(thumb.size(), QSize(96, 96));
    EXPECT_TRUE(fixtures::IsNear(thumb, 48, 48, gfx::MakeColor(0, 0, 0), 2));
    EXPECT_EQ(utils->LoadScaledBitmap(bomb, 384, 384, w, h).size(), QSize(384, 384));
    EXPECT_EQ(w, 15000);
    EXPECT_TRUE(utils->LoadBitmap(bomb).isNull());
    EXPECT_TRUE(gfx::DecodePicture(bomb).isNull());

    EXPECT_LT(PeakMemory() - peakBefore, int64_t(64) << 20) << "the bitmap was allocated";
}

TEST(DecodeBudget, EveryFormatKeepsToTheCapAndThumbnailsStillCome) {
    TImageUtils* utils = GetImageUtils();
    const QImage picture = fixtures::Solid(1000, 800, gfx::MakeColor(0, 0, 255));  // 2.4 MB at 24 bits
    const std::string jpeg = fixtures::WriteJpeg(InSandbox("big.jpg"), picture);
    const std::string png = InSandbox("big.png"), bmp = InSandbox("big.bmp"), tiff = InSandbox("big.tif");
    ASSERT_TRUE(picture.save(QString::fromStdString(png)));
    ASSERT_TRUE(gfx::SaveBmp(picture, bmp));
    fixtures::WriteTiff(tiff, 1000, 800, 8, 0, 0, 255);

    gfx::SetDecodeByteCap(2 << 20);
    for (const std::string& file : {jpeg, png, bmp, tiff}) {
        SCOPED_TRACE(file);
        int w = 0, h = 0, bits = 0;
        EXPECT_TRUE(utils->GetPictureInfo(file, w, h, bits));
        EXPECT_TRUE(utils->LoadBitmap(file).isNull());
        EXPECT_TRUE(utils->LoadScaledBitmap(file, -1, -1, w, h).isNull());
    }
    // The JPEG decoder reduces while decoding: an eighth, 125 x 100, is well inside the cap.
    int w = 0, h = 0;
    const QImage thumb = utils->LoadScaledBitmap(jpeg, 120, 120, w, h);
    ASSERT_EQ(thumb.size(), QSize(120, 96));
    EXPECT_TRUE(fixtures::IsNear(thumb, 60, 48, gfx::MakeColor(0, 0, 255)));
    // The others scale while they read: their thumbnails come within the cap too.
    for (const std::string& file : {jpeg, png, bmp, tiff})
        EXPECT_EQ(utils->LoadThumbnail(file, 200, 200, gfx::clNone, nullptr, nullptr).size(), QSize(200, 160)) << file;

    gfx::SetDecodeByteCap(0);  // back to the default: all of them decode
    for (const std::string& file : {jpeg, png, bmp, tiff})
        EXPECT_EQ(utils->LoadBitmap(file).size(), QSize(1000, 800)) << file;
}
