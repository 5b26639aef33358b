// The book preview: spread captions, the paging buttons, the fit and centring
// of a spread with its frame, spine and binding.
#include "photobook/screens/PBPreview.h"

#include "photobook/PhotoBookData.h"
#include "tests/photobook/editor/BookEditorSupport.h"
#include "ui/XVButton.h"
#include "ui/XVImage.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QTest>

using namespace booktest;

namespace {

class PreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        PhotoBookData() = {};
        editor = std::make_unique<TPhotoBookBase>(host);
    }
    // A book of n page definitions (pages 2n - 4 + ...).
    void MakeBookOfDefs(int defs, double width = 400, double height = 200) {
        editor->Book = std::make_unique<TPhotoBookDef>();
        for (int i = 0; i < defs; ++i) {
            auto page = std::make_unique<TPageDef>(editor->Book.get());
            SetRect(*page, width / 2, height / 2, width, height);
            editor->Book->AddPage(std::move(page), -1);
        }
    }
    RecordingHost host;
    std::unique_ptr<TPhotoBookBase> editor;
};

TEST_F(PreviewTest, TenPageDefinitionsAreCaptionedCoverPagePairsAndTheLastPage) {
    MakeBookOfDefs(10);
    TPBPreviewBase preview(nullptr);
    preview.SetPhotoBook(editor.get());
    const std::vector<std::string> expected = {"Umschlag",      "Seite 1",       "Seiten 2 + 3", "Seiten 4 + 5",
                                               "Seiten 6 + 7",  "Seiten 8 + 9",  "Seiten 10 + 11",
                                               "Seiten 12 + 13", "Seiten 14 + 15", "Seite 16"};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(preview.GetSpreadCaption(i), expected[size_t(i)]) << i;
}

TEST_F(PreviewTest, ArrowsAreDisabledAtTheEndsWhileTheStepsWrap) {
    MakeBookOfDefs(4);
    TFramePBPreview frame;
    frame.Preview().SetPhotoBook(editor.get());
    frame.Preview().SetSpread(0);
    EXPECT_FALSE(frame.PreviousButton->isEnabled());
    EXPECT_TRUE(frame.NextButton->isEnabled());
    EXPECT_EQ(frame.Label1->Caption(), "Umschlag");
    frame.NextButtonClick();
    frame.NextButtonClick();
    EXPECT_EQ(frame.Preview().Spread(), 2);
    EXPECT_TRUE(frame.PreviousButton->isEnabled());
    EXPECT_TRUE(frame.NextButton->isEnabled());
    EXPECT_EQ(frame.Label1->Caption(), "Seiten 2 + 3");
    frame.NextButtonClick();
    EXPECT_EQ(frame.Preview().Spread(), 3);
    EXPECT_FALSE(frame.NextButton->isEnabled());
    EXPECT_EQ(frame.Label1->Caption(), "Seite 4");
    // The routines themselves go round.
    frame.Preview().NextSpread();
    EXPECT_EQ(frame.Preview().Spread(), 0);
    frame.Preview().PreviousSpread();
    EXPECT_EQ(frame.Preview().Spread(), 3);
    // The caption stays centred in its panel.
    const int middle = frame.Label1->x() + frame.Label1->width() / 2;
    EXPECT_NEAR(middle, frame.Label1->parentWidget()->width() / 2, 1);
    frame.BackButton->Click();
    EXPECT_TRUE(frame.isHidden());
}

TEST_F(PreviewTest, WideAndTallSpreadsFitTheAreaAndAreCentred) {
    struct Case {
        double width, height;  // the spread in millimetres
        int areaW, areaH;
        QSize bitmap;
        QPoint at;  // where the bitmap lands in the area
    };
    // No frame pictures: the frame corners are 0 wide here.
    const std::vector<Case> cases = {
        {400, 100, 400, 400, QSize(400, 100), QPoint(0, 150)},  // wide in a tall box: the width limits
        {100, 400, 400, 400, QSize(100, 400), QPoint(150, 0)},  // tall in a square box: the height limits
        {300, 200, 600, 300, QSize(450, 300), QPoint(75, 0)},
    };
    for (const Case& c : cases) {
        MakeBookOfDefs(2, c.width, c.height);
        ASSERT_EQ(editor->PageFrameWidth(), 0);
        TPBPreviewBase preview(nullptr);
        preview.SetPhotoBook(editor.get());
        preview.SetSpread(0);
        QImage area(c.areaW, c.areaH, QImage::Format_RGB32);
        area.fill(Qt::black);
        {
            QPainter canvas(&area);
            preview.RenderSpread(&canvas, c.areaW, c.areaH);
        }
        EXPECT_TRUE(preview.Rendered());
        EXPECT_EQ(preview.Bitmap().size(), c.bitmap) << c.width << "x" << c.height;
        // The page is white where the bitmap lies, the rest of the area untouched.
        EXPECT_EQ(area.pixelColor(c.at + QPoint(5, 5)), QColor(Qt::white));
        const QPoint before = c.at.x() > 0 ? QPoint(c.at.x() - 1, c.areaH / 2) : QPoint(c.areaW / 2, c.at.y() - 1);
        if (c.at != QPoint(0, 0)) { EXPECT_EQ(area.pixelColor(before), QColor(Qt::black)); }
        // The spine in the middle of the content.
        const QPoint spine(c.at.x() + c.bitmap.width() / 2, c.at.y() + c.bitmap.height() / 2);
        EXPECT_EQ(area.pixelColor(spine), QColor(Qt::black));
        EXPECT_EQ(area.pixelColor(spine + QPoint(1, 0)), QColor(0x80, 0x80, 0x80));
    }
}

TEST_F(PreviewTest, NothingIsRenderedWithoutABookOrOutsideIt) {
    TPBPreviewBase preview(nullptr);
    preview.RenderSpread(nullptr, 300, 200);
    EXPECT_FALSE(preview.Rendered());
    preview.SetPhotoBook(editor.get());
    MakeBookOfDefs(2);
    preview.SetSpread(5);
    preview.RenderSpread(nullptr, 300, 200);
    EXPECT_FALSE(preview.Rendered());
    preview.SetSpread(1);
    preview.RenderSpread(nullptr, 0, 200);
    EXPECT_FALSE(preview.Rendered()) << "no room";
}

TEST_F(PreviewTest, APictureThatArrivesLaterRepaintsThePaintBox) {
    TFramePBPreview frame;
    frame.resize(600, 400);
    // The engine asks for pictures without waiting and repaints the paint box.
    EXPECT_EQ(frame.Preview().Engine().RepaintControl(), frame.PaintBox1);
}

}  // namespace
