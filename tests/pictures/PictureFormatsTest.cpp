// Formats beside JPEG, and the editor's filters.
#include "pictures/ImageUtils.h"
#include "pictures/ImageUtilsImpl.h"
#include "tests/common/TestSupport.h"
#include "tests/pictures/PictureFixtures.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <tiffio.h>

namespace gfx = platform::graphics;

namespace {

using testsupport::InSandbox;

double MeanGreen(const QImage& image) {
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += gfx::GreenOf(fixtures::PixelAt(image, x, y));
    return sum / (image.width() * image.height());
}

}  // namespace

TEST(PictureFormats, TiffsOfEightAndSixteenBitsDecode) {
    TImageUtils* utils = GetImageUtils();
    struct Case {
        int bits, depth;
    };
    for (const Case c : {Case{8, 24}, Case{16, 0}}) {
        const std::string file = fixtures::WriteTiff(InSandbox("p.tif"), 64, 48, c.bits, 200, 100, 50);
        int w, h, bits;
        ASSERT_TRUE(utils->GetPictureInfo(file, w, h, bits)) << c.bits;
        EXPECT_EQ(w, 64);
        EXPECT_EQ(h, 48);
        EXPECT_EQ(bits, c.depth) << c.bits;  // 48 bits per pixel is outside the usual set
        const QImage image = utils->LoadScaledBitmap(file, 32, 32, w, h);
        ASSERT_EQ(image.size(), QSize(32, 24));
        EXPECT_TRUE(fixtures::IsNear(image, 10, 10, gfx::MakeColor(200, 100, 50), 2)) << c.bits;
    }
}

TEST(PictureFilters, EachFilterChangesThePictureAsItsNameSays) {
    TImageUtilsGDIPlus* utils = GetImageUtilsGDIPlus();
    const QImage grey = fixtures::Solid(40, 30, gfx::MakeColor(128, 128, 128));
    const QImage brighter = utils->BrightnessContrastGP(grey, 0.1, 0);
    ASSERT_EQ(brighter.size(), grey.size());
    EXPECT_NEAR(MeanGreen(brighter), 153.5, 1.5);
    EXPECT_NEAR(MeanGreen(utils->BrightnessContrastGP(grey, -0.1, 0)), 102.5, 1.5);

    // Black and white stripes: more contrast keeps them apart, blur pulls them together.
    QImage stripes = fixtures::Solid(40, 30, gfx::MakeColor(64, 64, 64));
    QPainter(&stripes).fillRect(20, 0, 20, 30, QColor(192, 192, 192));
    const QImage contrast = utils->BrightnessContrastGP(stripes, 0, 0.5);
    EXPECT_LT(gfx::GreenOf(fixtures::PixelAt(contrast, 5, 5)), 10);
    EXPECT_GT(gfx::GreenOf(fixtures::PixelAt(contrast, 35, 5)), 245);
    const QImage blurred = utils->BlurGP(stripes, 5.0);
    const int left = gfx::GreenOf(fixtures::PixelAt(blurred, 18, 15));
    const int right = gfx::GreenOf(fixtures::PixelAt(blurred, 21, 15));
    EXPECT_GT(left, 64 + 20);
    EXPECT_LT(right, 192 - 20);
    const QImage sharp = utils->SharpenGP(stripes, 50);
    EXPECT_LT(gfx::GreenOf(fixtures::PixelAt(sharp, 19, 15)), 64);   // the dark side of the edge gets darker
    EXPECT_GT(gfx::GreenOf(fixtures::PixelAt(sharp, 20, 15)), 192);  // the light side lighter
    EXPECT_EQ(fixtures::PixelAt(sharp, 5, 15), fixtures::PixelAt(stripes, 5, 15));  // flat areas stay

    // Red eye: only inside the rectangle, only the red pupil.
    QImage eyes = fixtures::Solid(40, 30, gfx::MakeColor(210, 40, 40));
    QPainter(&eyes).fillRect(0, 0, 5, 30, QColor(100, 140, 160));
    const QImage fixed = utils->RedEyeGP(eyes, QRect(0, 0, 20, 30), 50, 50);
    EXPECT_LT(gfx::RedOf(fixtures::PixelAt(fixed, 10, 10)), 80);
    EXPECT_EQ(fixtures::PixelAt(fixed, 30, 10), fixtures::PixelAt(eyes, 30, 10));
    EXPECT_EQ(fixtures::PixelAt(fixed, 2, 10), fixtures::PixelAt(eyes, 2, 10));

    EXPECT_TRUE(utils->BlurGP(QImage(), 5).isNull());
    EXPECT_TRUE(utils->RedEyeGP(grey, QRect(50, 50, 10, 10), 50, 50).isNull());
}

TEST(PictureFilters, BlurAndSharpenWorkInPlaceOnlyOnAPictureHandedOver) {
    QImage stripes = fixtures::Solid(40, 30, gfx::MakeColor(64, 64, 64));
    QPainter(&stripes).fillRect(20, 0, 20, 30, QColor(192, 192, 192));
    const QImage kept = stripes.copy();
    // Still held here: the result is a picture of its own, the original stays.
    const QImage beside = TImageUtilsGDIPlus::BlurGP(stripes, 5.0);
    EXPECT_EQ(stripes, kept);
    EXPECT_NE(beside.constBits(), stripes.constBits());
    // Handed over: the same pixels, in the same memory.
    for (const bool sharpen : {false, true}) {
        QImage handed = kept.copy();
        const uchar* memory = handed.constBits();
        const QImage expected =
            sharpen ? TImageUtilsGDIPlus::SharpenGP(kept, 50) : TImageUtilsGDIPlus::BlurGP(kept, 5.0);
        const QImage result = sharpen ? TImageUtilsGDIPlus::SharpenGP(std::move(handed), 50)
                                      : TImageUtilsGDIPlus::BlurGP(std::move(handed), 5.0);
        EXPECT_EQ(result.constBits(), memory) << sharpen;
        EXPECT_EQ(result, expected) << sharpen;
    }
    // Another format is converted first; the picture handed in stays as it was.
    const QImage argb = kept.convertToFormat(QImage::Format_ARGB32);
    const QImage converted = TImageUtilsGDIPlus::BlurGP(argb, 5.0);
    EXPECT_EQ(converted.format(), QImage::Format_RGB888);
    EXPECT_EQ(converted, beside);
    EXPECT_EQ(argb.convertToFormat(QImage::Format_RGB888), kept);
}
