// The background id of a book print and the text of a label as the order documents carry them.
#include "ordering/xtci/XTCIRoutines.h"

#include "core/UVOErrors.h"
#include "photobook/ProductDef.h"
#include "tests/common/TestSupport.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

TEST(XTCIBackgroundId, NumberOfThePictureAndItsPosition) {
    struct Case {
        std::string file;
        double centre;  // of the background, in the print's frame; the print is 100 mm wide
        std::string id;
    };
    const std::vector<Case> table{
        {"/data/Images/Backgrounds/Blue/4711.jpg", 75, "5711"},   // more than 20 right
        {"/data/Images/Backgrounds/Blue/4711.jpg", 25, "7711"},   // more than 20 left
        {"/data/Images/Backgrounds/Blue/4711.jpg", 70, "5711"},   // 20 right counts as right
        {"/data/Images/Backgrounds/Blue/4711.jpg", 30, "7711"},
        {"/data/Images/Backgrounds/Blue/4711.jpg", 69.5, "6711"},  // less than 20 either way: the middle
        {"/data/Images/Backgrounds/Blue/4711.jpg", 30.5, "6711"},
        {"/data/Images/Backgrounds/Blue/sky.png", 50, "2000"},    // not a number
    };
    for (const auto& c : table) {
        TPrintDef print(nullptr);
        print.ClientHSize = 100;
        print.ClientHCenter = 300;  // where the print sits on its page does not count
        print.Photo->FileName = c.file;
        print.Photo->HasFile = true;
        print.Photo->ClientHCenter = c.centre;
        EXPECT_EQ(GetBackgroundId(print), c.id) << c.file << " " << c.centre;
    }
    TPrintDef empty(nullptr);
    EXPECT_EQ(GetBackgroundId(empty), "");
}

TEST(XTCILabelText, DoublesBackslashesTrimsAndJoinsLines) {
    TLabelDef label(nullptr);
    label.Lines = {"  Summer 2026 ", "C:\\Photos\\", "last"};
    EXPECT_EQ(GetLabelText(label), "Summer 2026\\nC:\\\\Photos\\\\\\nlast");
    label.Lines.clear();
    EXPECT_EQ(GetLabelText(label), "");
}

TEST(XTCICalcPicture, RendersTheAreaAndReportsItsWork) {
    QImage image(400, 300, QImage::Format_RGB888);
    image.fill(Qt::green);
    const std::string source = (testsupport::TempFolder() / "picture.png").string();
    ASSERT_TRUE(image.save(QString::fromStdString(source)));
    TPictureDef area(nullptr);
    area.ClientHCenter = 50;
    area.ClientVCenter = 40;
    area.ClientHSize = 100;
    area.ClientVSize = 75;
    area.Photo->SetPhoto({source, source, false, "", paExact});

    const std::string target = (testsupport::TempFolder() / "File_1.jpg").string();
    double counter = 0;
    std::vector<float> reported;
    // The first pass only totals the work; nothing is written.
    auto scratch = CalcPicture(area, target, false, 2, -2, false, counter, 0, [&](float f) { reported.push_back(f); });
    EXPECT_TRUE(scratch.Extracted);
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_TRUE(reported.empty());
    const double total = counter;
    EXPECT_NEAR(total, 400 * 300 * 0.000002 + 0.1, 1e-9);

    counter = 0;
    auto done = CalcPicture(area, target, false, 2, -2, true, counter, total, [&](float f) { reported.push_back(f); });
    EXPECT_TRUE(done.Extracted);
    EXPECT_DOUBLE_EQ(done.Width, 100);
    EXPECT_EQ(QImage(QString::fromStdString(target)).width(), 200);
    EXPECT_EQ(reported, std::vector<float>{1.0f});

    // A target the order folder cannot take fails with the rendering's place.
    try {
        CalcPicture(area, (testsupport::TempFolder() / "gone" / "File_2.jpg").string(), false, 2, -2, true, counter,
                    total);
        FAIL() << "a file that cannot be written";
    } catch (const EUVOException& e) {
        EXPECT_EQ(e.Error.Location, "XTCI.CalcPicture");
    }

    // A picture that has gone leaves nothing to render: width 0.
    area.Photo->FileName = (testsupport::TempFolder() / "missing.jpg").string();
    auto nothing = CalcPicture(area, target, false, 2, -2, true, counter, total);
    EXPECT_FALSE(nothing.Extracted);
    EXPECT_EQ(nothing.Width, 0);
}

}  // namespace
