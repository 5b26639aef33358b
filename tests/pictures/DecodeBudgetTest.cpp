// Decompression bombs: a full decode whose bitmap would pass the memory cap is
// refused before anything is allocated for it; JPEG still gives thumbnails of big
// pictures through its reduced decode.
#include "pictures/ImageUtils.h"
#include "pictures/ImageUtilsImpl.h"
#include "pictures/imageserver/BitmapCache.h"
#include "platform/graphics/PictureFile.h"
#include "tests/common/TestSupport.h"
#include "tests/pictures/ImageServerSupport.h"
#include "tests/pictures/PictureFixtures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/resource.h>

namespace gfx = platform::graphics;

namespace {

const bool gCapReset = testsupport::AddStateReset([] {
    gfx::SetDecodeByteCap(0);
    gfx::SetDecodeWaitLimit(std::chrono::milliseconds(0));
});

std::string InSandbox(const std::string& name) { return (testsupport::SandboxFolder() / name).string(); }

// The peak resident memory of this process so far, in bytes.
int64_t PeakMemory() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return int64_t(usage.ru_maxrss) * 1024;
}

// A line of /proc/self/status ("VmHWM", "VmRSS") in bytes; -1 when it is not there.
int64_t StatusBytes(const std::string& name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(name + ":", 0) == 0) {
            std::istringstream in(line.substr(name.size() + 1));
            int64_t kilobytes = -1;
            in >> kilobytes;
            return kilobytes < 0 ? -1 : kilobytes * 1024;
        }
    return -1;
}

// Sets the peak resident memory back to what the process holds now.
bool ResetPeakResidentMemory() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.close();
    return bool(clear);
}

}  // namespace

// Eight small PNGs that each declare 12000 x 12000 pixels (432 MB as a 24-bit
// bitmap, under the cap on its own) asked of eight preload workers at once. They
// take turns in the one budget: the process never holds much more than the cap,
// and every picture still comes.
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
    const int64_t bitmap = int64_t(12000) * 12000 * 3;
    ASSERT_LE(bitmap, gfx::DecodeByteCap());

    ASSERT_TRUE(ResetPeakResidentMemory()) << "the peak resident memory cannot be reset here";
    gfx::ResetDecodeMemoryPeak();
    const int64_t before = StatusBytes("VmRSS");
    {
        TPreloadFSBMCache cache(160, nullptr, 8);
        for (const auto& file : files)
            cache.AddRequest(file, TImageRequest{}, rkNormal);
        const auto done = [&] {
            for (const auto& file : files)
                if (!cache.Contains(file) && !cache.HasFailed(file))
                    return false;
            return true;
        };
        ASSERT_TRUE(imageserver_test::PumpUntil(done, std::chrono::minutes(5)));
        for (const auto& file : files) {
            EXPECT_TRUE(cache.Contains(file)) << file;
            EXPECT_EQ(cache.GetBitmap(file).size(), QSize(160, 160)) << file;
        }
    }
    const int64_t grown = StatusBytes("VmHWM") - before;
    EXPECT_EQ(gfx::DecodeMemoryInUse(), 0);
    EXPECT_GE(gfx::DecodeMemoryPeak(), bitmap);
    EXPECT_LE(gfx::DecodeMemoryPeak(), gfx::DecodeByteCap());
    // The cap, and room for the scaling and the workers themselves.
    EXPECT_LT(grown, gfx::DecodeByteCap() + (int64_t(96) << 20)) << "peak grew by " << (grown >> 20) << " MB";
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
    std::thread waiter([&] {
        gfx::DecodeScope scope;
        // Larger than the cap: refused without waiting.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(gfx::ReserveDecodeMemory(4000, 1000, 3));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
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
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    release = true;
    other.join();
    waiter.join();
    EXPECT_EQ(gfx::DecodeMemoryInUse(), 0);
}

// A worker behind a queue of decodes waits as long as shares keep coming back, also
// past its limit in all; it gives up once none came back for the whole limit.
TEST(DecodeBudget, AWorkerWaitsWhileSharesComeBackAndGivesUpWhenNoneDoes) {
    gfx::SetDecodeByteCap(10 << 20);
    gfx::SetDecodeWaitLimit(std::chrono::milliseconds(400));
    // Three decodes of 3 MB each hold 9 of the 10 MB; one after another ends, 250 ms apart.
    std::atomic<int> holding{0}, ended{0};
    std::atomic<bool> release{false};
    std::vector<std::thread> holders;
    for (int i = 0; i < 3; ++i)
        holders.emplace_back([&, i] {
            gfx::DecodeScope scope;
            EXPECT_TRUE(gfx::ReserveDecodeMemory(1000, 1000, 3));
            ++holding;
            while (!release || ended != i)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            ++ended;
        });
    while (holding < 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    bool waited = false, refused = false;
    std::thread waiter([&] {
        gfx::DecodeScope scope;
        // 8 MB: room only once all three are done, 750 ms on, past the 400 ms.
        const auto start = std::chrono::steady_clock::now();
        release = true;
        waited = gfx::ReserveDecodeMemory(2000, 1000, 4);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(700));
        EXPECT_EQ(ended.load(), 3);
    });
    waiter.join();
    for (auto& holder : holders)
        holder.join();
    EXPECT_TRUE(waited) << "the shares came back in time, one after another";
    // Nothing comes back while one holds 6 MB: the 8 MB decode gives up after the limit.
    std::atomic<bool> held{false}, done{false};
    std::thread holder([&] {
        gfx::DecodeScope scope;
        EXPECT_TRUE(gfx::ReserveDecodeMemory(2000, 1000, 3));
        held = true;
        while (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    while (!held)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::thread giveUp([&] {
        gfx::DecodeScope scope;
        refused = !gfx::ReserveDecodeMemory(2000, 1000, 4);
    });
    giveUp.join();
    done = true;
    holder.join();
    EXPECT_TRUE(refused) << "no share came back for the whole limit";
    EXPECT_EQ(gfx::DecodeMemoryInUse(), 0);
}

// 27 KB of PNG that declares 15000 x 15000 pixels (675 MB as a 24-bit bitmap).
TEST(DecodeBudget, APngDeclaringAHugePictureIsRefusedWithoutAllocatingIt) {
    TImageUtils* utils = GetImageUtils();
    const std::string bomb = (testsupport::FixturesFolder() / "bombs" / "declares-15000x15000.png").string();
    const int64_t peakBefore = PeakMemory();

    int w = 0, h = 0, bits = 0;
    EXPECT_TRUE(utils->GetPictureInfo(bomb, w, h, bits));  // the listing still knows it
    EXPECT_EQ(w, 15000);
    EXPECT_TRUE(utils->LoadThumbnail(bomb, 96, 96, gfx::clNone, nullptr, nullptr).isNull());
    EXPECT_TRUE(utils->LoadScaledBitmap(bomb, 384, 384, w, h).isNull());
    EXPECT_EQ(w, 15000);  // the file's own size is still reported
    EXPECT_TRUE(utils->LoadBitmap(bomb).isNull());
    EXPECT_TRUE(gfx::DecodePicture(bomb).isNull());

    EXPECT_LT(PeakMemory() - peakBefore, int64_t(64) << 20) << "the bitmap was allocated";
}

TEST(DecodeBudget, EveryFormatKeepsToTheCapAndJpegThumbnailsStillCome) {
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
    EXPECT_EQ(utils->LoadThumbnail(jpeg, 200, 200, gfx::clNone, nullptr, nullptr).size(), QSize(200, 160));
    EXPECT_TRUE(utils->LoadThumbnail(png, 200, 200, gfx::clNone, nullptr, nullptr).isNull());

    gfx::SetDecodeByteCap(0);  // back to the default: all of them decode
    for (const std::string& file : {jpeg, png, bmp, tiff})
        EXPECT_EQ(utils->LoadBitmap(file).size(), QSize(1000, 800)) << file;
}
