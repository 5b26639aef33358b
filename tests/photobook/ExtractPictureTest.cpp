// The visible part of a picture field cut out at print resolution.
#include "core/UVOErrors.h"
#include "photobook/ProductDef.h"
#include "pictures/ImageUtils.h"
#include "pictures/Jpeg2000.h"
#include "platform/exif/Exif.h"
#include "platform/graphics/PictureFile.h"
#include "platform/process/Process.h"
#include "tests/common/ColourProfiles.h"
#include "tests/common/TestSupport.h"
#include "tests/photobook/DefTestSupport.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <filesystem>
#include <fstream>

namespace {

// Runs one of the outside tools (ImageMagick, the JPEG 2000 reference encoder) to its end.
int RunOutsideTool(const std::string& program, const std::vector<std::string>& arguments) {
    return platform::process::WaitForProgram(platform::process::StartProgram(program, arguments));
}

colourtest::Rgb ColourAt(const QImage& picture, int x, int y) {
    const QColor c = picture.pixelColor(x, y);
    return {c.red(), c.green(), c.blue()};
}

bool WithinUnits(const colourtest::Rgb& a, const colourtest::Rgb& b, int units) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(a[i] - b[i]) > units)
            return false;
    return true;
}

// 400 x 300 pixels: the left half red, the right half blue.
class ExtractPicture : public ::testing::Test {
protected:
    void SetUp() override {
        QImage image(400, 300, QImage::Format_RGB888);
        image.fill(Qt::red);
        QPainter(&image).fillRect(200, 0, 200, 300, Qt::blue);
        source = (testsupport::TempFolder() / "halves.png").string();
        ASSERT_TRUE(image.save(QString::fromStdString(source)));
        SetRect(field, 50, 40, 100, 75);
        field.Photo->SetPhoto({source, source, false, "", paExact});
        target = (testsupport::TempFolder() / "out.jpg").string();
    }
    static bool IsRed(QRgb c) { return qRed(c) > 200 && qBlue(c) < 60; }
    static bool IsBlue(QRgb c) { return qBlue(c) > 200 && qRed(c) < 60; }

    std::string source, target;
    TPictureDef field{nullptr};
    double cx = -1, cy = -1, width = -1, estimate = 0;
    float fraction = -1;
    platform::exif::PictureMetadata meta;
};

TEST_F(ExtractPicture, WritesTheWholeFieldReducedToTheResolution) {
    ASSERT_TRUE(field.ExtractPictureTo(target, false, 2, cx, cy, width, estimate, fraction, true, -2));
    QImage out(QString::fromStdString(target));
    ASSERT_FALSE(out.isNull());
    EXPECT_EQ(out.width(), 200);  // 100 mm at 2 pixels per mm
    EXPECT_EQ(out.height(), 150);
    EXPECT_TRUE(IsRed(out.pixel(20, 75)));
    EXPECT_TRUE(IsBlue(out.pixel(180, 75)));
    EXPECT_DOUBLE_EQ(width, 100);
    EXPECT_NEAR(cx, 50, 1e-9);
    EXPECT_NEAR(cy, 37.5, 1e-9);
    EXPECT_FLOAT_EQ(fraction, 0.25f);  // half the pixels each way
    EXPECT_NEAR(estimate, 400 * 300 * 0.000002 + 0.1, 1e-12);
}

TEST_F(ExtractPicture, PannedPictureGivesItsVisibleHalf) {
    // Twice the field's width, shifted so that only its right half shows.
    SetRect(*field.Photo, 0, 37.5, 200, 75);
    ASSERT_TRUE(field.ExtractPictureTo(target, false, 0, cx, cy, width, estimate, fraction, true, -2));
    EXPECT_FLOAT_EQ(fraction, 0.5f);
    EXPECT_DOUBLE_EQ(width, 100);
    QImage out(QString::fromStdString(target));
    EXPECT_EQ(out.width(), 200);
    EXPECT_EQ(out.height(), 300);
    EXPECT_TRUE(IsBlue(out.pixel(10, 150)));
    EXPECT_TRUE(IsBlue(out.pixel(190, 150)));
}

TEST_F(ExtractPicture, ComputesWithoutWritingAndRefusesEmptyFields) {
    EXPECT_TRUE(field.ExtractPictureTo(target, false, 10, cx, cy, width, estimate, fraction, false, -2));
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_FLOAT_EQ(fraction, 1.0f);  // 400 pixels over 100 mm stay below 10 per mm

    TPictureDef empty(nullptr);
    SetRect(empty, 50, 50, 100, 100);
    estimate = 0;
    EXPECT_FALSE(empty.ExtractPictureTo(target, false, 10, cx, cy, width, estimate, fraction, true, -2));
    EXPECT_EQ(width, 0);
    EXPECT_EQ(estimate, 0);
    field.ClientHSize = 0;
    EXPECT_FALSE(field.ExtractPictureTo(target, false, 10, cx, cy, width, estimate, fraction, true, -2));
    EXPECT_EQ(cx, 0);
}

TEST_F(ExtractPicture, UnwritableTargetRaisesWithThePlace) {
    std::string bad = (testsupport::TempFolder() / "missing" / "out.jpg").string();
    try {
        field.ExtractPictureTo(bad, false, 2, cx, cy, width, estimate, fraction, true, -2);
        FAIL() << "no exception";
    } catch (const EUVOException& e) {
        EXPECT_EQ(e.Error.Location, "ProductDef.TAreaDef.ExtractPictureTo");
    }
}

// A phone's portrait (stored as a landscape with orientation 6, red above white)
// goes to the lab as an upright portrait whose file needs no turning.
TEST_F(ExtractPicture, APictureStoredTurnedComesOutUpright) {
    const std::string phone =
        (testsupport::FixturesFolder() / "orientation" / "o6.jpg").string();  // 32 x 48 upright
    SetRect(field, 50, 50, 32, 48);
    field.Photo->SetPhoto({phone, phone, false, "", paExact});
    ASSERT_TRUE(field.ExtractPictureTo(target, false, 0, cx, cy, width, estimate, fraction, true, -2));
    QImage out(QString::fromStdString(target));
    ASSERT_EQ(out.size(), QSize(32, 48));
    EXPECT_TRUE(IsRed(out.pixel(8, 12)));
    EXPECT_GT(qGray(out.pixel(24, 36)), 200);  // white at the bottom right
    EXPECT_EQ(platform::exif::ReadMetadata(target, meta) ? meta.Orientation : 0, 0);  // no tag at all
}

}  // namespace

// A print file costs what the print shows, not the picture: the part the field shows is cut
// and reduced while the picture is decoded (a JPEG in its decoder, a JPEG 2000 picture by the
// converter's resolution levels, a PNG while its rows are read), so that the decodes hold a
// fraction of the whole picture's bitmap, and the print still shows its halves in place.
TEST_F(ExtractPicture, APrintFileDecodesItsPartAtThePrintsSizeOnly) {
    SetJP2ConverterFolder(platform::process::ProgramFolder().parent_path() / "bin");
    struct Restore {
        ~Restore() { SetJP2ConverterFolder({}); }
    } restore;
    // 2400 x 1800: red on the left, blue on the right.
    QImage picture(2400, 1800, QImage::Format_RGB888);
    picture.fill(Qt::red);
    QPainter(&picture).fillRect(1200, 0, 1200, 1800, Qt::blue);
    const std::string jpeg = (testsupport::TempFolder() / "big.jpg").string();
    const std::string png = (testsupport::TempFolder() / "big.png").string();
    const std::string jp2 = (testsupport::TempFolder() / "big.jp2").string();
    ASSERT_TRUE(picture.save(QString::fromStdString(jpeg), "JPEG", 92));
    ASSERT_TRUE(picture.save(QString::fromStdString(png), "PNG"));
    GetImageUtils()->SaveAsJPEG2000(picture, jp2, 0);
    const int64_t whole = int64_t(2400) * 1800 * 3;
    for (const std::string& file : {jpeg, png, jp2}) {
        SCOPED_TRACE(file);
        field.Photo->SetPhoto({file, file, false, "", paExact});
        // Twice the field's width, centred: the field shows the picture's middle half (1200 x 1800
        // pixels), made 100 pixels wide at 1 pixel a millimetre.
        SetRect(*field.Photo, 50, 37.5, 200, 75);
        platform::graphics::ResetDecodeMemoryPeak();
        ASSERT_TRUE(field.ExtractPictureTo(target, false, 1, cx, cy, width, estimate, fraction, true, -2));
        EXPECT_LT(platform::graphics::DecodeMemoryPeak(), whole / 8);
        const QImage out(QString::fromStdString(target));
        ASSERT_EQ(out.size(), QSize(100, 150));
        EXPECT_TRUE(IsRed(out.pixel(5, 75)));
        EXPECT_TRUE(IsRed(out.pixel(44, 75)));
        EXPECT_TRUE(IsBlue(out.pixel(56, 75)));
        EXPECT_TRUE(IsBlue(out.pixel(95, 75)));
    }
}

// A camera's Adobe RGB photo goes to the lab in sRGB: the lab takes a file's numbers as sRGB,
// so the numbers it gets are those of the colour the photo shows, and no profile comes along.
TEST_F(ExtractPicture, APhotoInItsOwnProfileGoesToTheLabInSrgbAsJpegAndAsJpeg2000) {
    SetJP2ConverterFolder(platform::process::ProgramFolder().parent_path() / "bin");
    const std::string srgb = (testsupport::TempFolder() / "srgb.icc").string();
    const std::string wide = (testsupport::TempFolder() / "wide.icc").string();
    const std::string wideProfile = colourtest::WideRgbProfile();
    colourtest::WriteProfileFile(srgb, colourtest::SrgbProfile());
    colourtest::WriteProfileFile(wide, wideProfile);
    const std::string photo = (testsupport::TempFolder() / "adobe.jpg").string();
    ASSERT_EQ(RunOutsideTool("/usr/bin/convert", {"-size", "400x300", "xc:rgb(0,161,107)", "-profile", srgb,
                                                  "-profile", wide, "-quality", "95", photo}),
              0);
    // What the photo shows: its numbers as stored, through its profile.
    const QImage stored(QString::fromStdString(photo));
    const colourtest::Rgb shown = colourtest::ToSrgb(wideProfile, ColourAt(stored, 200, 150));
    ASSERT_FALSE(WithinUnits(ColourAt(stored, 200, 150), shown, 3)) << "the numbers differ from the colour";
    field.Photo->SetPhoto({photo, photo, false, "", paExact});

    ASSERT_TRUE(field.ExtractPictureTo(target, false, 2, cx, cy, width, estimate, fraction, true, -2));
    const QImage out(QString::fromStdString(target));
    ASSERT_EQ(out.size(), QSize(200, 150));
    EXPECT_TRUE(WithinUnits(ColourAt(out, 100, 75), shown, 3));
    EXPECT_TRUE(platform::exif::ReadEmbeddedProfile(target).empty());

    const std::string jp2 = (testsupport::TempFolder() / "out.jp2").string();
    ASSERT_TRUE(field.ExtractPictureTo(jp2, true, 2, cx, cy, width, estimate, fraction, true, -2));
    const QImage decoded = GetImageUtils()->LoadBitmap(jp2);
    ASSERT_EQ(decoded.size(), QSize(200, 150));
    EXPECT_TRUE(WithinUnits(ColourAt(decoded, 100, 75), shown, 3));
    const QImage preview(QString::fromStdString((testsupport::TempFolder() / "out.jpg").string()));
    ASSERT_FALSE(preview.isNull());
    EXPECT_TRUE(WithinUnits(ColourAt(preview, preview.width() / 2, preview.height() / 2), shown, 3));
    SetJP2ConverterFolder({});
}

// A JPEG 2000 photo of 61 megapixels, coded in one tile by the reference encoder, goes to the
// lab whole: its decode is more than the memory cap allows at once and runs in bands of rows.
TEST_F(ExtractPicture, ACamerasJpeg2000PhotoOf61MegapixelsGoesToTheLab) {
    SetJP2ConverterFolder(platform::process::ProgramFolder().parent_path() / "bin");
    const int w = 9504, h = 6336;
    const std::string ppm = (testsupport::TempFolder() / "camera.ppm").string();
    {
        // Red on the left half, blue on the right.
        std::ofstream out(ppm, std::ios::binary);
        out << "P6\n" << w << ' ' << h << "\n255\n";
        std::string row;
        for (int x = 0; x < w; ++x)
            row += x < w / 2 ? std::string("\xDC\x1E\x28", 3) : std::string("\x1E\x32\xDC", 3);
        for (int y = 0; y < h; ++y)
            out << row;
    }
    const std::string photo = (testsupport::TempFolder() / "camera.jp2").string();
    ASSERT_EQ(RunOutsideTool("/usr/bin/opj_compress", {"-i", ppm, "-o", photo}), 0);
    std::filesystem::remove(ppm);
    SetRect(field, 50, 50, 150, 100);
    field.Photo->SetPhoto({photo, photo, false, "", paExact});
    ASSERT_TRUE(field.ExtractPictureTo(target, false, 2, cx, cy, width, estimate, fraction, true, -2));
    const QImage out(QString::fromStdString(target));
    ASSERT_EQ(out.size(), QSize(300, 200));  // 150 mm at 2 pixels a millimetre
    EXPECT_TRUE(IsRed(out.pixel(20, 100)));
    EXPECT_TRUE(IsBlue(out.pixel(280, 100)));
    EXPECT_NEAR(estimate, double(w) * h * 0.000002 + 0.1, 1e-6);
    SetJP2ConverterFolder({});
}

// A picture that cannot be decoded within the memory cap, or a JPEG 2000 picture the
// converter cannot read, is not left out of the order without a word: the error names it.
TEST_F(ExtractPicture, APhotoTooLargeForTheMemoryCapOrUnreadableForTheConverterIsNamedInTheError) {
    SetJP2ConverterFolder(platform::process::ProgramFolder().parent_path() / "bin");
    const std::string cut = (testsupport::TempFolder() / "cut.jp2").string();
    GetImageUtils()->SaveAsJPEG2000(QImage(QString::fromStdString(source)), cut, 0);
    std::filesystem::resize_file(cut, std::filesystem::file_size(cut) / 2);
    const auto expectNamed = [&](const std::string& picture) {
        SCOPED_TRACE(picture);
        field.Photo->SetPhoto({picture, picture, false, "", paExact});
        try {
            field.ExtractPictureTo(target, false, 2, cx, cy, width, estimate, fraction, true, -2);
            ADD_FAILURE() << "no error";
        } catch (const EUVOException& e) {
            EXPECT_EQ(e.Error.Location, "ProductDef.TAreaDef.ExtractPictureTo");
            EXPECT_NE(e.Error.Detail.find("Das Bild \"" + picture + "\""), std::string::npos) << e.Error.Detail;
        }
        EXPECT_FALSE(std::filesystem::exists(target));
    };
    expectNamed(cut);
    platform::graphics::SetDecodeByteCap(200 * 1024);
    struct Restore {
        ~Restore() {
            platform::graphics::SetDecodeByteCap(0);
            SetJP2ConverterFolder({});
        }
    } restore;
    expectNamed(source);
}
