// Decompression bombs: a full decode whose bitmap would pass the memory cap is
// refused before anything is allocated for it; JPEG still gives thumbnails of big
// pictures through its reduced decode.
#include "pictures/ImageUtils.h"
#include "pictures/ImageUtilsImpl.h"
#include "platform/graphics/PictureFile.h"
#include "tests/common/TestSupport.h"
#include "tests/pictures/PictureFixtures.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace gfx = platform::graphics;

namespace {

const bool gCapReset = testsupport::AddStateReset([] { gfx::SetDecodeByteCap(0); });

std::string InSandbox(const std::string& name) { return (testsupport::SandboxFolder() / name).string(); }

// The peak resident memory of this process so far, in bytes.
int64_t PeakMemory() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return int64_t(usage.ru_maxrss) * 1024;
}

}  // namespace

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
