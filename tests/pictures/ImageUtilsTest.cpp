/*
 * Checks picture loading, saving, measuring, dating and side-ratio classification through the
 * instance that GetImageUtils returns and through static helpers of TImageUtils. The tests write
 * small pictures or hand-made bytes into a sandbox, pass them to the utilities and compare sizes,
 * colours, dates or refusals. Solid colours act as markers that show which source a decoded pixel
 * came from. The ratio settings are static and outlive a single test, so the ratio tests set them
 * before classifying and end by putting narrow tolerances back.
 */
#include "pictures/ImageUtils.h"
#include "pictures/ImageUtilsImpl.h"
#include "core/AppSettings.h"
#include "core/SysUtils.h"
#include "pictures/PictureDates.h"
#include "platform/graphics/JpegCodec.h"
#include "tests/common/TestSupport.h"
#include "tests/pictures/PictureFixtures.h"

#include <gtest/gtest.h>

#include <QImageWriter>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace gfx = platform::graphics;
namespace fs = std::filesystem;

using platform::graphics::clNone;
using platform::graphics::clWhite;
using platform::graphics::TColor;

namespace {

// Pure primaries lie far apart, so a colour still identifies its source after lossy JPEG coding.
const TColor kRed = gfx::MakeColor(255, 0, 0);
const TColor kGreen = gfx::MakeColor(0, 255, 0);
const TColor kBlue = gfx::MakeColor(0, 0, 255);
const TColor kGrey = gfx::MakeColor(128, 128, 128);

using testsupport::InSandbox;

// A JPEG whose frame header claims 65000 x 65000 pixels on a few hundred bytes.
std::string WriteBombJpeg(const std::string& path) {
    std::string data = gfx::EncodeJpeg(fixtures::Solid(16, 16, kGrey), 50);
    // The search starts after the two-byte start marker, and the bound keeps data[i + 8] inside
    // the string. After the marker FF C0 come two length bytes and one precision byte, so the
    // height sits at i + 5 and i + 6 and the width at i + 7 and i + 8. Each becomes FD E8, which
    // is 253 * 256 + 232 = 65000.
    for (size_t i = 2; i + 9 < data.size(); ++i) {
        if (static_cast<unsigned char>(data[i]) == 0xFF && static_cast<unsigned char>(data[i + 1]) == 0xC0) {
            data[i + 5] = data[i + 7] = static_cast<char>(0xFD);
            data[i + 6] = data[i + 8] = static_cast<char>(0xE8);
            break;
        }
    }
    testsupport::WriteFile(path, data);
    return path;
}

}  // namespace

TEST(ImageUtilsRegistration, TheImplementationIsRegisteredOnceAndReachable) {
    TImageUtils* utils = GetImageUtils();
    ASSERT_NE(utils, nullptr);
    EXPECT_EQ(utils, GetImageUtilsGDIPlus());
    TImageUtilsGDIPlus another;
    try {
        // The call has to throw, as FAIL runs only if it returns. The check after the catch makes
        // sure the refused object did not replace the registered one.
        SetImageUtils(&another);
        FAIL() << "a second registration was accepted";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "ImageUtils initialized twice.");
    }
    EXPECT_EQ(GetImageUtils(), utils);
}

TEST(ImageUtilsRegistration, TheBaseClassRefusesEveryOperationButThePictureDate) {
    TImageUtils base;
    int w, h, b;
    try {
        base.GetPictureInfo("x.jpg", w, h, b);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "ImageUtils call not implmenented.");
    }
    EXPECT_THROW(base.LoadBitmap("x.jpg"), Exception);
    EXPECT_THROW(base.RotateBitmap(QImage(), clWhite, 10), Exception);
}

// The date taken, else the file's time: also when the date taken is present but
// unreadable (0), which would otherwise date the picture to 1899.
TEST(ImageUtilsDates, PictureDateFallsBackToTheFileTimeForMissingAndUnreadableDates) {
    // Only the EXIF lookup is replaced, so the inherited GetPictureDate still makes the choice
    // between the two dates. The file holds just "x", so a date can come only from the answer or
    // from the file system.
    struct FixedExif : TImageUtils {
        TDateTime answer;
        TDateTime GetEXIFDate(const std::string&, bool) override { return answer; }
    };
    const std::string file = InSandbox("p.jpg");
    testsupport::WriteFile(file, "x");
    const TDateTime fileTime = FileModificationDateTime(file);
    // Day 40000 falls in 2009, so the file's time cannot be confused with the EXIF answer 39000.5,
    // which is noon on a day in 2006.
    ASSERT_GT(fileTime, 40000);
    FixedExif utils;
    utils.answer = 39000.5;
    EXPECT_EQ(utils.GetPictureDate(file), 39000.5);
    // -1 stands for a date that is missing, 0 for one that is present but unreadable.
    utils.answer = -1;
    EXPECT_EQ(utils.GetPictureDate(file), fileTime);
    utils.answer = 0;
    EXPECT_EQ(utils.GetPictureDate(file), fileTime);
}

TEST(ImageUtilsDates, ExifDateTextsParseByPosition) {
    const TDateTime expected = EncodeDateTimeValue(2006, 7, 15, 13, 5, 9);
    // Pins the encoder to a value worked out by hand, so the parser is not compared with an
    // unchecked result: day 38913 plus 47109 / 86400 of a day.
    EXPECT_NEAR(expected, 38913 + (13 * 3600 + 5 * 60 + 9) / 86400.0, 1e-9);
    EXPECT_EQ(TImageUtils::ParseEXIFDateTime("2006:07:15 13:05:09"), expected);
    EXPECT_EQ(TImageUtils::ParseEXIFDateTime("2006-07-15T13:05:09"), expected);  // separators are not checked
    // These fail in different ways: empty, plain text, month 13, 30 February, blanks between the
    // separators, hour 24 and no time part. Each must give 0, the value that makes GetPictureDate
    // fall back to the file's time.
    for (const char* bad : {"", "garbled", "2006:13:15 13:05:09", "2006:02:30 10:00:00", "    :  :     :  :  ",
                            "2006:07:15 24:00:00", "2006:07:15"})
        EXPECT_EQ(TImageUtils::ParseEXIFDateTime(bad), 0) << bad;
}

TEST(ImageUtilsFileTypes, TheTypeComesFromTheExtensionInAnyCase) {
    // In the last entry the dot belongs to the folder name, so it must not be taken for the file's
    // extension.
    const std::pair<const char*, uint8_t> cases[] = {
        {"a.bmp", ftBMP},     {"a.JPG", ftJPEG},   {"b/a.Jpeg", ftJPEG}, {"a.png", ftPNG},
        {"a.tif", ftTIFF},    {"a.tiff", ftTIFF},  {"a.JP2", ftJPEG2000}, {"a.zip", ftOther},
        {"noextension", ftOther}, {"folder.jpg/file", ftOther}};
    for (const auto& [name, type] : cases)
        EXPECT_EQ(TImageUtils::GetFileType(name), type) << name;
}

TEST(ImageUtilsRatios, SideRatiosAreClassifiedAgainstThePrintFormats) {
    // The ratio is the short side over the long one, whatever the orientation, rounded to three
    // decimals: 2000 / 3000 gives 0.667. A zero side gives 0.
    EXPECT_FLOAT_EQ(TImageUtils::GetImageRatio(3000, 2000), 0.667f);
    EXPECT_FLOAT_EQ(TImageUtils::GetImageRatio(1200, 1600), 0.75f);
    EXPECT_EQ(TImageUtils::GetImageRatio(0, 100), 0);
    struct Case {
        int mode, width, height, expected;
    };
    // Ratios within tolerance give 0 (near 0.75) or 1 (near 0.666). The mode decides the rest:
    // 1000 x 700 is 0.7, outside both ranges, and gives 4 in mode 0, 3 in mode 1 and 1 in mode 2.
    // For 0.73, which is closer to 0.75, modes 1 and 2 give 2 and 0.
    const Case cases[] = {
        {0, 3000, 2000, 1}, {0, 1600, 1200, 0}, {0, 1000, 700, 4}, {1, 1000, 700, 3},
        {2, 1000, 700, 1},  {1, 1000, 730, 2},  {2, 1000, 730, 0}, {0, 0, 500, 4},
    };
    for (const Case& c : cases) {
        TImageUtils::SetImageRatioSettings(c.mode, 0.75f, 0.004f, 0.666f, 0.006f);
        EXPECT_EQ(TImageUtils::GetImageRatioFormat(c.width, c.height), c.expected)
            << "mode " << c.mode << " " << c.width << "x" << c.height;
    }
    // One tolerance value widens both classes.
    TImageUtils::SetImageRatioSettings(0, 0.75f, 0.01f, 0.666f, 0.01f);
    // 0.742 is 0.008 away from 0.75 and 0.675 is 0.009 away from 0.666, so both match at 0.01 but
    // would miss at the narrower 0.004 and 0.006.
    EXPECT_EQ(TImageUtils::GetImageRatioFormat(1000, 742), 0);
    EXPECT_EQ(TImageUtils::GetImageRatioFormat(1000, 675), 1);
    TImageUtils::SetImageRatioSettings(0, 0.75f, 0.004f, 0.666f, 0.006f);
}

TEST(ImageUtilsRatios, TheSettingsListSetsBothTolerancesThroughOneKey) {
    TAppSettings settings;
    settings.SetValue("image_ratio_34_tolerance", "0.01");
    settings.SetValue("image_ratio_format_mode", "1");
    TImageUtils::SetImageRatioSettingsFrom(settings);
    EXPECT_EQ(TImageUtils::GetImageRatioFormat(1000, 742), 0);
    EXPECT_EQ(TImageUtils::GetImageRatioFormat(1000, 675), 1);
    EXPECT_EQ(TImageUtils::GetImageRatioFormat(1000, 700), 3);
    // An empty list has to bring back the defaults instead of keeping earlier values. The answer 4
    // proves both resets: a tolerance still at 0.01 would give 0, and a mode still at 1 would not
    // give 4.
    TImageUtils::SetImageRatioSettingsFrom(TAppSettings{});
    EXPECT_EQ(TImageUtils::GetImageRatioFormat(1000, 742), 4);
}

// Boxes up to 120 pixels come from the embedded (red) thumbnail, larger ones from
// the (blue) picture itself; the size is fitted and never enlarged.
TEST(ImageUtilsLoading, ScaledLoadsFitTheBoxAndUseTheEmbeddedThumbnailForSmallBoxes) {
    const std::string camera = fixtures::WriteCameraJpeg(InSandbox("camera.jpg"));
    const std::string tiny = fixtures::WriteJpeg(InSandbox("tiny.jpg"), fixtures::Solid(50, 40, kGreen));
    struct Case {
        std::string file;
        int maxWidth, maxHeight, width, height;
        TColor color;
    };
    // For 90 x 1000 the width is the limit: 90 * 3000 / 4000 = 67.5, rounded to 68. It still comes
    // from the thumbnail although the box is 1000 high. A limit of -1 means no limit and gives the
    // full size.
    const Case cases[] = {
        {camera, 100, 100, 100, 75, kRed},   {camera, 800, 800, 800, 600, kBlue},
        {camera, 90, 1000, 90, 68, kRed},    {camera, -1, -1, 4000, 3000, kBlue},
        {tiny, 100, 100, 50, 40, kGreen},    {tiny, 25, 25, 25, 20, kGreen},
    };
    TImageUtils* utils = GetImageUtils();
    for (const Case& c : cases) {
        int imgWidth = 0, imgHeight = 0;
        const QImage image = utils->LoadScaledBitmap(c.file, c.maxWidth, c.maxHeight, imgWidth, imgHeight);
        ASSERT_FALSE(image.isNull()) << c.maxWidth;
        EXPECT_EQ(image.format(), QImage::Format_RGB888);
        EXPECT_EQ(image.width(), c.width) << c.maxWidth << "x" << c.maxHeight;
        EXPECT_EQ(image.height(), c.height) << c.maxWidth << "x" << c.maxHeight;
        EXPECT_TRUE(fixtures::IsNear(image, image.width() / 2, image.height() / 2, c.color)) << c.maxWidth;
        // The output parameters report the size of the stored picture, even when the pixels came
        // from the thumbnail or were scaled down.
        EXPECT_EQ(imgWidth, c.file == camera ? 4000 : 50);
        EXPECT_EQ(imgHeight, c.file == camera ? 3000 : 40);
    }
}

TEST(ImageUtilsLoading, UnreadableFilesGiveNothing) {
    TImageUtils* utils = GetImageUtils();
    const std::string broken = InSandbox("broken.jpg");
    // Starts with genuine JPEG marker bytes, so the signature looks right but the text after it
    // cannot be decoded.
    testsupport::WriteFile(broken, std::string("\xFF\xD8\xFF\xE0 not really a picture", 25));
    for (const std::string& file : {InSandbox("missing.jpg"), broken}) {
        // Starting from 7 shows that a failed GetPictureInfo clears its outputs instead of leaving
        // them as they were.
        int w = 7, h = 7, bits = 7;
        EXPECT_TRUE(utils->LoadScaledBitmap(file, 100, 100, w, h).isNull());
        EXPECT_TRUE(utils->LoadThumbnail(file, 100, 100, clNone, nullptr, nullptr).isNull());
        EXPECT_TRUE(utils->LoadBitmap(file).isNull());
        EXPECT_FALSE(utils->GetPictureInfo(file, w, h, bits));
        EXPECT_EQ(w + h + bits, 0);
    }
}

// A header that declares gigapixels is refused before anything is allocated for it.
TEST(ImageUtilsLoading, AnEnormousDeclaredPictureIsRefused) {
    const std::string bomb = WriteBombJpeg(InSandbox("bomb.jpg"));
    ASSERT_LT(fs::file_size(bomb), 2000u);
    TImageUtils* utils = GetImageUtils();
    int w = 0, h = 0, bits = 0;
    EXPECT_FALSE(utils->GetPictureInfo(bomb, w, h, bits));
    // The unlimited and the small box are both tried, since small boxes may take the route through
    // an embedded thumbnail.
    EXPECT_TRUE(utils->LoadScaledBitmap(bomb, -1, -1, w, h).isNull());
    EXPECT_TRUE(utils->LoadScaledBitmap(bomb, 100, 100, w, h).isNull());
    EXPECT_TRUE(utils->LoadThumbnail(bomb, 160, 160, clNone, nullptr, nullptr).isNull());
    EXPECT_TRUE(utils->LoadBitmap(bomb).isNull());

    // The same for a PNG whose header claims 100000 x 100000 pixels.
    const std::string png = InSandbox("bomb.png");
    // The explicit length of 33 is needed because the data contains zero bytes, which would
    // otherwise end the string early. It covers the 8-byte signature and the 25-byte header chunk;
    // 00 01 86 A0 is 100000.
    testsupport::WriteFile(png, std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\x01\x86\xa0\0\x01\x86\xa0\x08\x02\0\0\0"
                                            "\0\0\0\0", 33));
    EXPECT_FALSE(utils->GetPictureInfo(png, w, h, bits));
    EXPECT_TRUE(utils->LoadBitmap(png).isNull());
    EXPECT_TRUE(utils->LoadThumbnail(png, 160, 160, clNone, nullptr, nullptr).isNull());
}

TEST(ImageUtilsSaving, JpegsAreWrittenWithTheAskedQualityAndSize) {
    TImageUtils* utils = GetImageUtils();
    const QImage picture = fixtures::Solid(300, 200, kGrey);
    const std::string file = InSandbox("out.jpg");
    for (int quality : {30, 73, 90}) {
        ASSERT_TRUE(utils->SaveAsJPEG(picture, file, quality));
        EXPECT_EQ(gfx::EstimateJpegQuality(file), quality);
    }
    // The target size is taken literally: a 3:2 picture becomes 150 x 50 without keeping its
    // proportions.
    ASSERT_TRUE(utils->SaveAsJPEG(picture, file, 80, 150, 50));
    int w, h, bits;
    ASSERT_TRUE(utils->GetPictureInfo(file, w, h, bits));
    EXPECT_EQ(w, 150);
    EXPECT_EQ(h, 50);
    EXPECT_EQ(bits, 24);

    TImageUtilsGDIPlus* impl = GetImageUtilsGDIPlus();
    ASSERT_TRUE(impl->SaveGPByExtension(picture, InSandbox("e.jpeg")));
    // No quality is passed here, so 95 is the default for saving by extension. An unknown
    // extension returns false and must not leave a file behind.
    EXPECT_EQ(gfx::EstimateJpegQuality(InSandbox("e.jpeg")), 95);
    EXPECT_FALSE(impl->SaveGPByExtension(picture, InSandbox("e.txt")));
    EXPECT_FALSE(fs::exists(InSandbox("e.txt")));
    ASSERT_TRUE(impl->SaveGPByExtension(picture, InSandbox("e.bmp")));
    ASSERT_TRUE(utils->GetPictureInfo(InSandbox("e.bmp"), w, h, bits));
    EXPECT_EQ(bits, 24);
    EXPECT_EQ(utils->LoadBitmap(InSandbox("e.bmp")).size(), picture.size());
}

TEST(ImageUtilsInfo, BitDepthsFollowTheStoredLayout) {
    TImageUtils* utils = GetImageUtils();
    // Index 1 is blue and index 0 is red, so a decoder that ignored the stored indexes would show
    // the wrong colour. The reported depth is that of the stored palette layout, 8 bits, not the
    // 24 of a true-colour picture.
    QImage palette(40, 30, QImage::Format_Indexed8);
    palette.setColorTable({qRgb(255, 0, 0), qRgb(0, 0, 255)});
    palette.fill(1);
    const std::string png = InSandbox("palette.png");
    ASSERT_TRUE(QImageWriter(QString::fromStdString(png), "png").write(palette));
    int w, h, bits;
    ASSERT_TRUE(utils->GetPictureInfo(png, w, h, bits));
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 30);
    EXPECT_EQ(bits, 8);
    const QImage decoded = utils->LoadBitmap(png);
    ASSERT_EQ(decoded.size(), QSize(40, 30));
    EXPECT_TRUE(fixtures::IsNear(decoded, 5, 5, kBlue, 0));
}
