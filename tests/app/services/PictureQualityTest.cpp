// The application object's quality levels and their installation as the
// definition model's print-quality rating.
#include "app/Application.h"
#include "photobook/ProductDef.h"
#include "tests/app/OrderData.h"
#include "tests/app/TestApp.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <QImage>

namespace {

// The rating is installed once the start-up has a catalogue and the order data.
void WriteCatalogue() {
    // One group with an id is the whole catalogue here, since neither test looks up a product.
    const auto data = testsupport::SandboxFolder() / "program" / "Data";
    testsupport::WriteFile(data / "Products.dat",
                           "<productsdef version=\"1.0\"><group id=\"prints\" edit=\"prints\"/></productsdef>");
    apptest::WriteOrderData(data);
}

}  // namespace

// Checks the level for each factor twice, through the application's method and through the
// installed PBPrintQualityRating. The catalogue has to be on disk before TTestApp is constructed,
// because the rating is expected right after that.
TEST(PictureQualityTest, LevelsByTheQualityFactorsScale) {
    WriteCatalogue();
    TTestApp app;
    ASSERT_TRUE(PBPrintQualityRating) << "installed at start-up";
    struct Case {
        const char* factor;
        // Of a 100 x 100 mm print at 10 dots per mm: percent = pixels / 10, truncated in single
        // precision (510 pixels give 50).
        int32_t pictureWidth;
        // 0 is the best level and 4 the worst. The same picture moves with the factor: 1000 pixels
        // are level 0 for "dorell", 1 for "tov" and 3 for "2". "0,5" rates 500 pixels as 0 where
        // an empty factor gives 600 pixels a 3, so the comma form does not count as empty.
        int32_t level;
    } cases[] = {
        {"dorell", 1000, 0}, {"dorell", 990, 1}, {"dorell", 515, 1}, {"dorell", 500, 2}, {"dorell", 135, 3},
        {"dorell", 120, 4},  {"tov", 1000, 1},   {"tov", 715, 1},    {"tov", 700, 2},    {"tov", 455, 2},
        {"tov", 440, 3},     {"tov", 200, 3},    {"tov", 190, 4},    {"", 1000, 0},      {"", 600, 3},
        {"", 590, 3},        {"", 400, 3},       {"", 390, 4},       {"", 0, 4},         {"2", 1000, 3},
        {"0,5", 500, 0},     {"dorell", 261, 2},  {"dorell", 250, 3},  {"1.5", 1200, 1},    {"1.5", 900, 3},
    };
    for (const Case& c : cases) {
        // The factor changes while the application runs, so the levels must follow the setting at
        // each call and not a value kept from start-up.
        app.SetSetting("quality_factor", c.factor);
        EXPECT_EQ(GetApp()->GetPictureQuality(100, 100, 10.0, c.pictureWidth, c.pictureWidth, 5), c.level)
            << "'" << c.factor << "' " << c.pictureWidth;
        EXPECT_EQ(PBPrintQualityRating(100, 100, 10.0, c.pictureWidth, c.pictureWidth, 5), c.level);
    }
}

TEST(PictureQualityTest, TheRatingDecidesAProductsPrintCheck) {
    WriteCatalogue();
    TTestApp app;
    // A 100 x 100 mm picture field: 10 dots per mm wanted.
    TPictureDef field(nullptr);
    field.ClientHCenter = 50;
    field.ClientVCenter = 50;
    field.ClientHSize = 100;
    field.ClientVSize = 100;
    struct Case {
        const char* factor;
        int pixels;
        // Levels 3 and 4 count as poor, 0 to 2 do not: 600 pixels without a factor are level 3 and
        // fail, while 460 pixels with "tov" are level 2 and pass.
        bool poor;
    } cases[] = {{"", 1000, false}, {"", 390, true}, {"", 600, true}, {"", 800, false}, {"dorell", 300, false},
                 {"dorell", 120, true}, {"tov", 190, true}, {"tov", 460, false}};
    for (const Case& c : cases) {
        app.SetSetting("quality_factor", c.factor);
        const std::string file =
            (testsupport::TempFolder() / ("q" + std::to_string(c.pixels) + ".jpg")).string();
        QImage picture(c.pixels, c.pixels, QImage::Format_RGB888);
        picture.fill(Qt::gray);
        ASSERT_TRUE(picture.save(QString::fromStdString(file), "JPG"));
        // The field gets a path and no pixel count, so the picture is saved as a real JPEG first.
        // The pixel counts differ from case to case, which gives each case a file name of its own.
        field.Photo->SetPhoto({file, file, false, "", paOutsideDefault});
        EXPECT_EQ(field.Photo->FindProblem(0) != nullptr, c.poor) << "'" << c.factor << "' " << c.pixels;
    }
}
