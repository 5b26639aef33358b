// How the picture editor looks with the sample design: each of its three pages
// on a photo (a placed text on the text page, a turned 3:2 frame on the crop
// page), the busy gauge while the colour run works, and the four small dialogs.
// With ALBARO_SCREENSHOT set to a folder, every picture is saved there.
#include "pictures/editor/EditPictureDialog.h"

#include "pictures/editor/EditPictureTextDialog.h"
#include "pictures/editor/EditorHost.h"
#include "pictures/editor/EffectDialogs.h"
#include "pictures/editor/ZoomImage.h"
#include "tests/common/TestSupport.h"
#include "tests/pictures/PictureFixtures.h"
#include "tests/pictures/editor/EditorTestSupport.h"
#include "tests/ui/UiWidgetSupport.h"
#include "ui/XVButton.h"
#include "ui/XVCtrls.h"
#include "ui/XVStdCtrls.h"
#include "ui/XVTable.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QScrollBar>

#include <cstdlib>
#include <filesystem>
#include <set>

namespace fs = std::filesystem;
namespace gfx = platform::graphics;

namespace {

// The tests build an editor with Editor(), work its buttons, take a picture with Shot() and then
// judge it by visible widgets and by counted colours. No picture is compared with a stored one, so
// small differences in fonts or drawing do not fail a test.
class EditorDialogScreenshots : public SkinnedWidgetTest {
protected:
    void SetUp() override {
        SkinnedWidgetTest::SetUp();
        const auto data = testsupport::SourceFolder() / "data";
        UseProgramFolder(data, data);
        ResourceManager().LoadDesign();
        PictureEditorHost() = {};
        // A dialog that the editor opens through the host is answered with OK at once and is not
        // shown. Buttons that ask first therefore carry on with the values their dialog starts
        // with, and no test waits for a user.
        PictureEditorHost().ShowModal = [](QDialog*) { return EditorResultOK; };
    }
    void TearDown() override {
        PictureEditorHost() = {};
        SkinnedWidgetTest::TearDown();
    }

    // Writes a sample photo of the given size into the sandbox and opens it in a visible editor,
    // which the caller owns. The window is shown before the picture is loaded, and the pages are
    // allowed before one is chosen. Every call uses the same file name, so a later photo replaces
    // the earlier one.
    std::unique_ptr<TEditPictureDialog_2> Editor(int w, int h) {
        const fs::path file = testsupport::SandboxFolder() / "Urlaub.jpg";
        fixtures::WriteJpeg(file.string(), editortest::SamplePhoto(w, h), 92);
        auto dialog = std::make_unique<TEditPictureDialog_2>();
        dialog->show();
        QApplication::processEvents();
        dialog->LoadPicture(file.string(), file.string());
        dialog->SetAllowedPages(EditorPagesAll);
        dialog->SetPage(1);
        Settle();
        return dialog;
    }
    // Handling one event can post others, such as a layout change that asks for a repaint, so a
    // single round may leave the window half drawn.
    static void Settle() {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }
    // Lets the window settle and draws it into an image without needing a screen. The image is
    // returned in any case; a file is written only when the variable names a folder, which is
    // created if it is not there.
    static QImage Shot(QWidget& window, const char* name) {
        Settle();
        const QImage image = window.grab().toImage();
        if (const char* folder = std::getenv("ALBARO_SCREENSHOT")) {
            fs::create_directories(folder);
            image.save(QString::fromStdString((fs::path(folder) / name).string()));
        }
        return image;
    }
    // The shot holds the widget's look: enough different colours, and the
    // widget's own area is not one plain fill.
    static size_t Colours(const QImage& image, const QRect& area) {
        // Reads every third pixel across and down and keeps each colour once. An area of 300 by
        // 200 gives 100 times 67, or 6700 samples, and a plain fill gives a count of 1. The bottom
        // and right edges of a QRect belong to it, hence the <= in both loops.
        std::set<QRgb> colours;
        for (int y = area.top(); y <= area.bottom(); y += 3)
            for (int x = area.left(); x <= area.right(); x += 3)
                colours.insert(image.pixel(x, y));
        return colours.size();
    }
    // The window must be a parent of the widget, at any depth, for mapTo to work. The result
    // counts from the window's top left corner, as the pixels of a shot do.
    static QRect In(QWidget* widget, QWidget* window) {
        return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
    }
};

TEST_F(EditorDialogScreenshots, EffectsPageWithAPhoto) {
    auto dialog = Editor(1500, 1000);
    dialog->BrightnessPlusButton->Click();
    // The click only starts the effect. Without waiting, the shot could show the old picture, and
    // the step back button could still be off.
    ASSERT_TRUE(editortest::WaitIdle(*dialog->ZoomImage));
    const QImage shot = Shot(*dialog, "editor-effects.png");
    EXPECT_TRUE(dialog->EffectPageLeft->isVisible());
    EXPECT_TRUE(dialog->StepBackButton->isEnabled());
    EXPECT_GT(Colours(shot, In(dialog->ZoomImage, dialog.get())), 50u);
    EXPECT_GT(Colours(shot, In(dialog->LeftPanel, dialog.get())), 4u);
}

TEST_F(EditorDialogScreenshots, TextPageWithAPlacedText) {
    auto dialog = Editor(1500, 1000);
    dialog->ImageEffectTextInsertButton->Click();
    Settle();
    TZoomImage& canvas = *dialog->ZoomImage;
    const QRect layer = canvas.GetLayer()->rect();
    // The rectangle is set as parts of the layer, so it fits whatever size the layout gives. A
    // layer of 600 by 480 gets the corners (60, 40) and (420, 160).
    canvas.GetSelection()->Calc().SetFromTwoPoints(
        {QPoint(layer.width() / 10, layer.height() / 12), QPoint(layer.width() * 7 / 10, layer.height() / 3)});
    canvas.GetSelection()->SetHasSelection(true);
    canvas.SetText("Ferien am See", QFont("Liberation Sans"), gfx::MakeColor(255, 240, 60), 28);
    // The text was put on the canvas directly and not through the dialog's own steps, so the
    // pending mark is set by hand. UpdateActions then works out the buttons anew, which turns on
    // the one that finishes the text.
    dialog->TextPending = true;
    dialog->UpdateActions();
    const QImage shot = Shot(*dialog, "editor-text.png");
    EXPECT_TRUE(dialog->TextInsertPageLeft->isVisible());
    EXPECT_TRUE(dialog->TextInsertDoneButton->isEnabled());
    // The yellow text shows over the sky of the placed rectangle.
    const QRect text(canvas.GetLayer()->mapTo(dialog.get(), canvas.GetSelection()->Calc().AxisRect().topLeft()),
                     canvas.GetSelection()->Calc().AxisRect().size());
    int yellow = 0;
    for (int y = text.top(); y < text.bottom(); ++y)
        for (int x = text.left(); x < text.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            // The comparison adds 1 or 0. The text colour (255, 240, 60) passes all three limits,
            // while white or pale blue fails on its blue part. Letter edges blended with the sky
            // may drop out, so the test asks for more than 200 hits and not an exact number.
            yellow += c.red() > 200 && c.green() > 200 && c.blue() < 120;
        }
    EXPECT_GT(yellow, 200);
}

TEST_F(EditorDialogScreenshots, CropPageWithATurnedFrame) {
    auto dialog = Editor(1500, 1000);
    dialog->ImageEffectCutButton->Click();
    Settle();
    dialog->MinusButton->Click();
    dialog->MinusButton->Click();
    dialog->XVButton10->Click();  // 15 degrees
    const QImage shot = Shot(*dialog, "editor-crop.png");
    EXPECT_TRUE(dialog->CropPageLeft->isVisible());
    // The crop page does without the slider panel, so it has to be gone while the frame is
    // visible.
    EXPECT_FALSE(dialog->SliderPanel->isVisible());
    EXPECT_TRUE(dialog->ZoomImage->GetSelection()->isVisible());
    EXPECT_GT(Colours(shot, In(dialog->ZoomImage, dialog.get())), 50u);
}

TEST_F(EditorDialogScreenshots, TheGaugeWhileTheColourRunWorks) {
    // Twelve million pixels, eight times the photo of the other tests, keep the run going long
    // enough to catch it midway.
    auto dialog = Editor(4000, 3000);
    dialog->ColorRunButton->Click();
    ASSERT_TRUE(dialog->Busy);
    QElapsedTimer timer;
    timer.start();
    // The loop ends when the run is over, when the gauge reaches 20 or after a minute. Short turns
    // of the event loop keep the window alive and let the progress be read often. The check after
    // it tells a run that finished too early from one that was caught.
    while (dialog->Busy && dialog->TOGauge->Progress() < 20 && timer.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_TRUE(dialog->Busy) << "the colour run ended before the gauge could be taken";
    const QImage shot = Shot(*dialog, "editor-gauge.png");
    EXPECT_TRUE(dialog->TOGauge->isVisible());
    // Shot() handles more events before it draws, so the gauge may have moved past 20 by now.
    EXPECT_GE(dialog->TOGauge->Progress(), 20);
    EXPECT_FALSE(dialog->SliderPanel->isVisible());  // the gauge stands in its place
    EXPECT_FALSE(dialog->OKButton->isEnabled());
    EXPECT_GT(Colours(shot, In(dialog->TOGauge, dialog.get())), 2u);
    // While a run is going, Cancel stops the run and leaves the editor open. The stopped run must
    // leave no undo step behind, and the slider panel comes back in the gauge's place.
    dialog->CancelButton->Click();
    ASSERT_TRUE(editortest::WaitIdle(*dialog->ZoomImage));
    EXPECT_EQ(dialog->ZoomImage->UndoCount(), 0);
    EXPECT_TRUE(dialog->SliderPanel->isVisible());
}

TEST_F(EditorDialogScreenshots, TheFourSmallDialogs) {
    TEditorFont font;
    font.Font = QFont("Liberation Serif", 24);
    font.Font.setBold(true);
    font.Color = gfx::MakeColor(180, 30, 30);
    TEditPictureTextDialog text(nullptr, font);
    text.SetText("Ferien am See");
    text.show();
    const QImage textShot = Shot(text, "editor-text-dialog.png");
    EXPECT_TRUE(text.OKButton->isEnabled());
    // The preview panel must show more than its ground and one text colour; the blended edges of
    // the letters supply the others.
    EXPECT_GT(Colours(textShot, In(text.FontPreviewPanel, &text)), 3u);

    TColorizeDialog colorize;
    colorize.show();
    colorize.ScrollBar1->setValue(30);
    colorize.ScrollBar2->setValue(200);
    const QImage colorizeShot = Shot(colorize, "editor-colorize.png");
    const QRect swatch = In(colorize.Panel1, &colorize);
    // The middle of the panel is read to stay clear of its border. A hue of 30 out of 255 is about
    // 42 degrees on the colour circle, where red is the strongest part and blue the weakest.
    const QColor middle = colorizeShot.pixelColor(swatch.center());
    EXPECT_GT(middle.red(), middle.blue());  // hue 30 of 255: orange

    TColorRunDialog run;
    run.show();
    const QImage runShot = Shot(run, "editor-colour-run.png");
    EXPECT_EQ(run.ComboBox1->currentText().toStdString(), "normal");
    // These dialogs are mostly plain areas, so the limit is far lower than the 50 asked of a
    // photo. It still fails for a window that was not drawn.
    EXPECT_GT(Colours(runShot, run.rect()), 4u);

    TMosaicDialog mosaic;
    mosaic.show();
    // The choice is changed after the dialog is shown, so the picture holds an entry picked later
    // and not the one it opened with.
    mosaic.ComboBox1->setCurrentIndex(2);
    const QImage mosaicShot = Shot(mosaic, "editor-mosaic.png");
    EXPECT_GT(Colours(mosaicShot, mosaic.rect()), 4u);
}

}  // namespace
