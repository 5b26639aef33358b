// The visible part of a picture field cut out at print resolution.
#include "core/UVOErrors.h"
#include "photobook/ProductDef.h"
#include "platform/exif/Exif.h"
#include "tests/common/TestSupport.h"
#include "tests/photobook/DefTestSupport.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <filesystem>

namespace {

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
