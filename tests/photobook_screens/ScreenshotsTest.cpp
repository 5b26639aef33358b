// Pictures of the photo-book screen on the sample A4 book: spread 2 + 3 with
// the pictures tab, the cover with its colours, the preview of 4 + 5 and the
// text dialog on a font without bold. Saved when ALBARO_SCREENSHOT names a
// folder (run under a real display for the skin's fonts).
#include "photobook/screens/FramePhotoBook.h"

#include "photobook/designer/ProductDesigner.h"
#include "photobook/editor/PageThumbView.h"
#include "photobook/render/LayoutView.h"
#include "photobook/screens/EditTextDialog.h"
#include "photobook/screens/PBPreview.h"
#include "pictures/foldertree/UVOShellTreeView.h"
#include "pictures/views/XVImageView.h"
#include "tests/common/TestSupport.h"
#include "tests/photobook_screens/ScreenSupport.h"
#include "ui/XVButton.h"
#include "ui/XVCtrls.h"
#include "ui/XVImage.h"
#include "ui/XVTable.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace fs = std::filesystem;
using pbscreen::ScreenFixture;

namespace {

// The widget is grabbed even when no folder is set, so painting is exercised in every run; only
// the file depends on the variable.
void Save(QWidget& widget, const char* name) {
    const QImage shot = widget.grab().toImage();
    if (const char* folder = std::getenv("ALBARO_SCREENSHOT")) {
        fs::create_directories(folder);
        shot.save(QString::fromStdString((fs::path(folder) / name).string()));
    }
}

using pbscreen::SpinUntil;

// The fixture member comes first, so the application exists before the screen is made and is still
// there when the screen is destroyed. SetUp fills the book's picture fields, GoTo picks a spread,
// and each test checks a few states before it saves its picture.
class ScreenshotsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come after the fixture's constructor, which empties the book data, and before
        // FrameEnter, after which the editor is expected to hold a book.
        ScreenFixture::NewBook("books.a4");
        screen = std::make_unique<TFramePhotoBook>();
        screen->resize(1280, 800);
        screen->show();
        screen->FrameEnter();
        ASSERT_TRUE(screen->Editor()->Book);
        // The bundled pictures on the first spreads.
        samples = (fixture.ProgramFolder / "Data" / "Images" / "Samples").string();
        const std::vector<std::string> files = {samples + "/See.jpg", samples + "/Abendrot.jpg",
                                                samples + "/Hochformat.jpg"};
        // Counts on across prints and pages, so the three files take turns: fields 0, 1 and 2 get
        // See, Abendrot and Hochformat, and field 3 gets See again. The cover, index 0, is left
        // out.
        int n = 0;
        for (int page = 1; page <= 3; ++page)
            for (const auto& print : screen->Editor()->Book->Pages[page]->Prints)
                for (const auto& field : print->Pictures) {
                    const std::string& file = files[size_t(n++ % 3)];
                    field->Photo->SetPhoto({file, file, false, "", paOutsideDefault});
                }
    }
    // Takes the index of a page definition, not a printed page number: 0 is the cover, 2 the
    // spread 2 + 3 and 3 the spread 4 + 5. The select handler is called directly, so the change
    // does not hang on the view reporting it.
    void GoTo(int page) {
        screen->Editor()->PageThumbView->SetSelectedIndex(page);
        screen->Editor()->PageThumbViewSelect(page);
        ScreenFixture::Spin(300);
    }
    ScreenFixture fixture;
    std::unique_ptr<TFramePhotoBook> screen;
    std::string samples;
};

TEST_F(ScreenshotsTest, TheSpreadWithThePicturesTabTreeGridStripAndQuality) {
    GoTo(2);
    screen->PicturesTabButton->Click();
    // An exception from the tree does not fail the test, because the grid gets its folder
    // separately below and the checks rest on that.
    try {
        screen->TreeView->SetRoot(fs::path(samples).parent_path().string());
        screen->TreeView->SetPath(samples);
    } catch (const std::exception&) {
    }
    screen->ThumbImageView->SetFolder(samples);
    // The folder fills while events run, hence the wait; the count must be exactly 3.
    ASSERT_TRUE(SpinUntil([&] { return screen->ThumbImageView->Items().Count() == 3; }));
    // The first picture of the spread selected: its quality shows.
    auto* area = dynamic_cast<TPictureArea*>(
        screen->ProductDesigner->FindArea(screen->Editor()->Book->Pages[2]->Prints[0]->Pictures[0]));
    // Null when no area is found for the field or when it is not a picture area. The field comes
    // from Pages[2], the spread that GoTo(2) has opened.
    ASSERT_TRUE(area);
    area->Select(true);
    ScreenFixture::Spin(1500);
    // Any other resource shows that the selection has reached the quality display.
    EXPECT_NE(screen->QualityResource(), "Quality/Disabled.png");
    EXPECT_EQ(screen->ContentBox->ActivePage(), screen->PicturePage);
    Save(*screen, "photobook-spread.png");
}

TEST_F(ScreenshotsTest, TheCoverWithItsColoursOpen) {
    GoTo(0);
    screen->CoverBkgndTabButton->Click();
    EXPECT_EQ(screen->ContentBox->ActivePage(), screen->CoverBkgndPage);
    // The colours may arrive after the click, so the test waits for the first one before the
    // picture is taken.
    ASSERT_TRUE(SpinUntil([&] { return screen->CoverBkgndView->Count() > 0; }));
    ScreenFixture::Spin(1500);
    EXPECT_EQ(screen->CoverBkgndTabButton->Caption(), "Farben");
    Save(*screen, "photobook-cover-colours.png");
}

TEST_F(ScreenshotsTest, ThePreviewOfFourAndFiveWithBothArrows) {
    GoTo(3);
    screen->PreviewButton->Click();
    TFramePBPreview* preview = screen->PreviewFrame();
    ASSERT_TRUE(preview);
    ScreenFixture::Spin(1500);
    EXPECT_EQ(preview->Label1->Caption(), "Seiten 4 + 5");
    EXPECT_TRUE(preview->PreviousButton->isEnabled());
    EXPECT_TRUE(preview->NextButton->isEnabled());
    // The frame round the spread is drawn (darker than the white page).
    const QImage shot = preview->PaintBox1->grab().toImage();
    const QImage& bitmap = preview->Preview().Bitmap();
    // The bitmap lies centred in the paint box: 600 pixels in a box of 800 start at (800 - 600) /
    // 2 = 100.
    const QPoint at((preview->PaintBox1->width() - bitmap.width()) / 2,
                    (preview->PaintBox1->height() - bitmap.height()) / 2);
    // Looks 3 pixels inside the left edge at half height. White has lightness 255, so a value
    // below 200 means the frame was painted there.
    EXPECT_LT(shot.pixelColor(at + QPoint(3, bitmap.height() / 2)).lightness(), 200);
    Save(*screen, "photobook-preview.png");
}

TEST_F(ScreenshotsTest, TheTextDialogOnAFontWithoutBold) {
    TEditTextFont font;
    font.Name = "DejaVu Sans Mono";
    font.Size = 14;
    // Bold is requested here, yet the preview font is expected to come out with style 0 and the
    // button to be disabled.
    font.Style = TDefFont::fsBold;
    // The dialog gets a pointer to the editor's fonts, so the screen has to outlive it; as a local
    // it is gone before the fixture's members are.
    TEditTextDialog dialog(nullptr, "Sommer am See\n2026", font, 2, &screen->Editor()->Fonts);
    dialog.show();
    ScreenFixture::Spin(300);
    EXPECT_EQ(dialog.FontNameEdit->text().toStdString(), "DejaVu Sans Mono");
    EXPECT_FALSE(dialog.BoldBtn->isEnabled());
    EXPECT_EQ(dialog.PreviewFont().Style, 0);
    Save(dialog, "photobook-text-dialog.png");
}

}  // namespace
