// The editor dialog driven offscreen on real pictures: page set and page
// buttons, zoom controls, tools, the busy gauge with Cancel, and the three ways
// of saving. Modal windows go through the editor's host, which the tests answer.
#include "pictures/editor/EditPictureDialog.h"

#include "core/FileUtils.h"
#include "core/UVOErrors.h"
#include "pictures/Jpeg2000.h"
#include "pictures/editor/EditorHost.h"
#include "pictures/editor/EffectDialogs.h"
#include "pictures/editor/ZoomImage.h"
#include "platform/graphics/PictureFile.h"
#include "platform/process/Process.h"
#include "tests/common/TestSupport.h"
#include "tests/pictures/PictureFixtures.h"
#include "tests/pictures/editor/EditorTestSupport.h"
#include "tests/ui/UiWidgetSupport.h"
#include "ui/XVButton.h"
#include "ui/XVCtrls.h"
#include "ui/XVForms.h"
#include "ui/XVImage.h"
#include "ui/XVSlider.h"
#include "ui/XVStdCtrls.h"
#include "ui/XVTable.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QRadioButton>
#include <QScrollBar>

#include <filesystem>
#include <functional>
#include <optional>

namespace fs = std::filesystem;
namespace gfx = platform::graphics;
using editortest::SamplePhoto;

namespace {

// Drives the editor without a person. Modal dialogs come to `answer`, which acts on them and
// returns their result, and error messages are collected in `errors`. The tests work on real files
// in the sandbox folder.
class EditPictureDialogTest : public SkinnedWidgetTest {
protected:
    // The program folder must be set before LoadDesign, which reads the skin from it. The editor's
    // host is emptied first, so that no handler of an earlier test remains.
    void SetUp() override {
        SkinnedWidgetTest::SetUp();
        const auto data = testsupport::SourceFolder() / "data";
        UseProgramFolder(data, data);
        ResourceManager().LoadDesign();
        PictureEditorHost() = {};
        // The dialog is not run in a loop of its own. The answer acts on it directly and returns
        // at once, and a test without an answer gets 0, as from a dialog that was closed.
        PictureEditorHost().ShowModal = [this](QDialog* dialog) {
            ++modals;
            return answer ? answer(dialog) : 0;
        };
        SetErrorDialogWindow(1);
        // Takes the place of the message window: the text is kept for the test and nothing waits
        // for a click.
        SetErrorDialogSender([this](platform::WindowHandle, int32_t, const TErrorMsgParams& params) {
            errors.push_back(params.Text);
            return 1;
        });
    }
    // The host and the error sender are global and hold lambdas that point to this fixture, so
    // they have to go before it is destroyed.
    void TearDown() override {
        PictureEditorHost() = {};
        SetErrorDialogWindow(0);
        SetErrorDialogSender(nullptr);
        SkinnedWidgetTest::TearDown();
    }

    // Creates the folder if needed and returns the path. The default size of 300 x 200 has the 3:2
    // ratio of the crop frame.
    std::string Photo(const fs::path& file, int w = 300, int h = 200) {
        fs::create_directories(file.parent_path());
        fixtures::WriteJpeg(file.string(), SamplePhoto(w, h), 92);
        return file.string();
    }
    // The dialog is shown and laid out before the picture is loaded, so the canvas has its real
    // size by then. A failed load is not checked here, because the tests with broken files come
    // through this way too.
    std::unique_ptr<TEditPictureDialog_2> Editor(const std::string& file, const std::string& original = {},
                                                 TEditPictureSettings settings = {}) {
        auto dialog = std::make_unique<TEditPictureDialog_2>(nullptr, settings);
        dialog->show();
        QApplication::processEvents();
        dialog->LoadPicture(file, original);
        dialog->SetPage(1);
        QApplication::processEvents();
        return dialog;
    }
    // Handles events until the canvas has finished its step. The result has to be checked, or a
    // step that never ends would go unnoticed.
    static bool Wait(TEditPictureDialog_2& dialog) { return editortest::WaitIdle(*dialog.ZoomImage); }
    // One step through its button, waited for.
    static void Click(TEditPictureDialog_2& dialog, TXVButton* button) {
        // The check comes first because a click on a disabled button starts nothing and the wait
        // would then succeed at once. In gtest an ASSERT leaves this helper but not the test that
        // called it.
        ASSERT_TRUE(button->isEnabled()) << button->objectName().toStdString();
        button->Click();
        ASSERT_TRUE(Wait(dialog));
    }

    // Stays empty until a test sets it; an empty one makes ShowModal return 0.
    std::function<int(QDialog*)> answer;
    int modals = 0;
    std::vector<std::string> errors;
};

TEST_F(EditPictureDialogTest, TheStartPageMustBeInThePageSet) {
    struct Case {
        uint8_t pages;
        int start;
        bool opens;
    };
    // The set has one bit for each page, 2 for page 1, 4 for page 2 and 8 for page 3, and 16
    // stands for all three. 6 is 2 + 4, so page 3 is refused; a start of 8 is no page, even with
    // 16.
    const Case cases[] = {
        {6, 3, false}, {6, 1, true},  {6, 2, true},  {16, 1, true}, {16, 2, true}, {16, 3, true},
        {8, 3, true},  {8, 1, false}, {2, 1, true},  {2, 2, false}, {4, 2, true},  {16, 8, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EditorPageAllowed(c.pages, c.start), c.opens) << int(c.pages) << " start " << c.start;
}

TEST_F(EditPictureDialogTest, PageButtonsOfPagesLeftOutAreHiddenAndTheRestMoveLeft) {
    TEditPictureDialog_2 probe;
    // The places are read from an untouched dialog, as they depend on the skin and cannot be
    // written down as numbers.
    const int e = probe.ImageEffectPageButton->x(), t = probe.ImageEffectTextInsertButton->x(),
              c = probe.ImageEffectCutButton->x();
    ASSERT_LT(e, t);
    ASSERT_LT(t, c);
    struct Case {
        uint8_t pages;
        bool effects, text, crop;
        int textX, cropX;
    };
    // The sets are sums of the page bits: 12 is text and crop, so text takes the first place and
    // crop follows at the old distance c - t. 10 is effects and crop, so crop takes the place of
    // the text button.
    const Case cases[] = {
        {16, true, true, true, t, c},
        {6, true, true, false, t, c},   // the crop button is the last: nothing moves
        {8, false, false, true, t, e},  // the crop button takes the first place
        {12, false, true, true, e, e + (c - t)},
        {10, true, false, true, t, t},
    };
    for (const Case& k : cases) {
        // Each case takes a new dialog, so the moves of one set do not add to those of the one
        // before.
        TEditPictureDialog_2 dialog;
        dialog.SetAllowedPages(k.pages);
        // The dialog is never shown, so isVisible would be false for each button; isHidden tells
        // whether the button itself was hidden.
        EXPECT_EQ(!dialog.ImageEffectPageButton->isHidden(), k.effects) << int(k.pages);
        EXPECT_EQ(!dialog.ImageEffectTextInsertButton->isHidden(), k.text) << int(k.pages);
        EXPECT_EQ(!dialog.ImageEffectCutButton->isHidden(), k.crop) << int(k.pages);
        // The place of a hidden text button is not checked; the textX in the row of set 8 is just
        // a filler.
        if (k.text) {
            EXPECT_EQ(dialog.ImageEffectTextInsertButton->x(), k.textX) << int(k.pages);
        }
        EXPECT_EQ(dialog.ImageEffectCutButton->x(), k.cropX) << int(k.pages);
        EXPECT_EQ(dialog.ImageEffectPageButton->x(), e);
    }
}

TEST_F(EditPictureDialogTest, EachPageSetsItsSelectionAndItsZoomControlsByTheSetting) {
    const std::string file = Photo(testsupport::SandboxFolder() / "a.jpg");
    for (bool slider : {true, false}) {
        auto dialog = Editor(file, {}, TEditPictureSettings{slider});
        struct Case {
            int page;
            uint8_t kind;
            TXVPanel* left;
            bool zoom;
        };
        // The order is 2, 3, 1 because Editor leaves the dialog on page 1, so each step here is a
        // real change of page.
        const Case cases[] = {{2, 3, dialog->TextInsertPageLeft, true},
                              {3, 0, dialog->CropPageLeft, false},
                              {1, 2, dialog->EffectPageLeft, true}};
        for (const Case& c : cases) {
            dialog->SetPage(c.page);
            EXPECT_EQ(dialog->GetPage(), c.page);
            EXPECT_EQ(dialog->ZoomImage->GetSelectionKind(), c.kind);
            EXPECT_TRUE(c.left->isVisible());
            // The slider and the plus and minus buttons exclude each other: the setting chooses
            // between them, and the crop page shows neither. Pages 1 and 2 have buttons of their
            // own, hence the test of the page below.
            EXPECT_EQ(dialog->SliderPanel->isVisible(), c.zoom && slider) << c.page;
            EXPECT_EQ(dialog->ZoomPlusButton->isVisibleTo(dialog.get()), c.zoom && !slider && c.page == 1);
            EXPECT_EQ(dialog->ZoomMinusButton2->isVisibleTo(dialog.get()), c.zoom && !slider && c.page == 2);
            EXPECT_EQ(dialog->ZoomLabel->isVisibleTo(dialog.get()), c.zoom && !slider && c.page == 1);
            EXPECT_TRUE(dialog->ImageEffectPageButton->Down() == (c.page == 1));
            EXPECT_TRUE(dialog->ImageEffectCutButton->Down() == (c.page == 3));
        }
        // The crop frame keeps its 3:2 ratio; the free rectangles do not.
        dialog->SetPage(3);
        EXPECT_TRUE(dialog->ZoomImage->GetSelection()->Calc().KeepRatio);
        // The crop page has its frame from the start, while on the other pages one has to be
        // drawn.
        EXPECT_TRUE(dialog->ZoomImage->GetSelection()->GetHasSelection());
        dialog->SetPage(2);
        EXPECT_FALSE(dialog->ZoomImage->GetSelection()->Calc().KeepRatio);
    }
}

TEST_F(EditPictureDialogTest, APageButtonResetsTheZoomAndZoomControlsDriveTheCanvas) {
    auto dialog = Editor(Photo(testsupport::SandboxFolder() / "a.jpg"), {}, TEditPictureSettings{false});
    dialog->ZoomPlusButton->Click();
    dialog->ZoomPlusButton->Click();
    EXPECT_EQ(dialog->ZoomImage->GetZoomLevel(), 2);
    dialog->ZoomMinusButton->Click();
    EXPECT_EQ(dialog->ZoomImage->GetZoomLevel(), 1);
    // The slider is hidden under this setting but still drives the same zoom level as the buttons.
    dialog->ZoomSlider->SetPosition(7);
    EXPECT_EQ(dialog->ZoomImage->GetZoomLevel(), 7);
    dialog->ImageEffectCutButton->Click();
    EXPECT_EQ(dialog->GetPage(), 3);
    // The button of the crop page takes both the canvas and the slider back from 7 to 0, so the
    // two cannot disagree.
    EXPECT_EQ(dialog->ZoomImage->GetZoomLevel(), 0);
    EXPECT_EQ(dialog->ZoomSlider->Position(), 0);
}

TEST_F(EditPictureDialogTest, ToolsRunTheirStepsAndStepBackUndoesThem) {
    auto dialog = Editor(Photo(testsupport::SandboxFolder() / "a.jpg"));
    const QImage original = dialog->ZoomImage->Picture();
    // Without a step there is nothing to save and nothing to undo.
    EXPECT_FALSE(dialog->OKButton->isEnabled());
    EXPECT_FALSE(dialog->StepBackButton->isEnabled());
    EXPECT_FALSE(dialog->RedEyeButton->isEnabled());  // no region drawn
    Click(*dialog, dialog->BrightnessPlusButton);
    Click(*dialog, dialog->RotateLeftButton);
    // A quarter turn swaps the sides of 300 x 200.
    EXPECT_EQ(dialog->ZoomImage->Picture().size(), QSize(200, 300));
    EXPECT_EQ(dialog->ZoomImage->UndoCount(), 2);
    EXPECT_TRUE(dialog->OKButton->isEnabled());
    EXPECT_TRUE(dialog->StepBackButton->isEnabled());
    dialog->StepBackButton->Click();
    dialog->StepBackButton->Click();
    // Undo brings back the exact pixels, not a picture turned and darkened again.
    EXPECT_EQ(dialog->ZoomImage->Picture(), original);
    EXPECT_FALSE(dialog->StepBackButton->isEnabled());

    // A region drawn on the effects page enables the red-eye tool.
    dialog->ZoomImage->GetSelection()->Calc().SetFromTwoPoints({QPoint(30, 30), QPoint(90, 80)});
    // Calc holds the geometry alone; SetHasSelection tells the control that there is a selection,
    // and the tool button follows that.
    dialog->ZoomImage->GetSelection()->SetHasSelection(true);
    EXPECT_TRUE(dialog->RedEyeButton->isEnabled());
    Click(*dialog, dialog->RedEyeButton);
    EXPECT_FALSE(dialog->RedEyeButton->isEnabled());  // the region goes with the step

    // The crop page's buttons move, grow and turn the frame; cut cuts it out.
    dialog->SetPage(3);
    // This is a reference to the live frame, so the checks below see what each button did. `full`
    // and `small` are copies to compare with.
    TCalcRect& calc = dialog->ZoomImage->GetSelection()->Calc();
    const auto full = calc.Corners;
    // The frame starts at its largest, so it is made smaller first; otherwise it would have no
    // room to move right.
    dialog->MinusButton->Click();
    EXPECT_NE(calc.Corners, full);
    const auto small = calc.Corners;
    dialog->RightButton->Click();
    EXPECT_EQ(calc.Corners[0].x(), small[0].x() + 10);
    dialog->XVButton10->Click();
    // Corners 0 and 3 span the top edge, which lies on one row as long as the frame is unturned.
    EXPECT_NE(calc.Corners[0].y(), calc.Corners[3].y());  // turned
    dialog->ResetAreaButton->Click();
    EXPECT_EQ(calc.Corners, full);
    // Reset made the frame full again, and cutting that out would leave the width as it is, so it
    // shrinks once more before the cut.
    dialog->MinusButton->Click();
    Click(*dialog, dialog->CutSelectionButton);
    EXPECT_LT(dialog->ZoomImage->Picture().width(), 300);
}

TEST_F(EditPictureDialogTest, WhileAStepRunsOnlyCancelWorksAndTheSecondCancelCloses) {
    // The picture is large so that the step is still running while the checks below are made.
    auto dialog = Editor(Photo(testsupport::SandboxFolder() / "big.jpg", 2000, 1500));
    const QImage original = dialog->ZoomImage->Picture();
    answer = [](QDialog* d) {
        auto* run = dynamic_cast<TColorRunDialog*>(d);
        if (!run)
            return 0;
        // The dialog starts with a radius of 5 and takes the new one as soon as the entry changes,
        // before OK.
        EXPECT_EQ(run->Radius, 5);
        run->ComboBox1->setCurrentIndex(2);  // "stark"
        EXPECT_EQ(run->Radius, 7);
        run->OKButton->Click();
        return run->result();
    };
    dialog->ColorRunButton->Click();
    // No events have been handled since the click, so Busy must have been set by the click itself.
    ASSERT_TRUE(dialog->Busy);
    EXPECT_TRUE(dialog->TOGauge->isVisible());
    EXPECT_TRUE(dialog->TOGaugeLabel->isVisible());
    for (QWidget* w : std::initializer_list<QWidget*>{dialog->OKButton, dialog->StepBackButton, dialog->LeftPanel,
                                                     dialog->RightPanel, dialog->TitlePanel, dialog->ZoomSlider,
                                                     dialog->HelpButton, dialog->XVRadioButton2})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_TRUE(dialog->CancelButton->isEnabled());
    // Nothing else starts meanwhile, not even the text burn.
    dialog->SharpnessPlusButton->Click();
    // The first Cancel stops the step and leaves the dialog open: the result stays 0 until the
    // dialog closes.
    dialog->CancelButton->Click();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), 0);
    ASSERT_TRUE(Wait(*dialog));
    EXPECT_FALSE(dialog->Busy);
    EXPECT_FALSE(dialog->TOGauge->isVisible());
    // A cancelled step leaves the very same pixels and no entry to undo. The count of 0 also shows
    // that the click on sharpness started nothing.
    EXPECT_EQ(dialog->ZoomImage->Picture(), original);
    EXPECT_EQ(dialog->ZoomImage->UndoCount(), 0);
    EXPECT_TRUE(dialog->RightPanel->isEnabled());
    // With no step running, the same button closes the dialog with result 2.
    dialog->CancelButton->Click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), 2);
}

TEST_F(EditPictureDialogTest, TheGaugeFollowsTheStepsProgress) {
    auto dialog = Editor(Photo(testsupport::SandboxFolder() / "big.jpg", 1600, 1200));
    std::vector<int> seen;
    // OK without touching the dialog runs the effect with the values it opens with.
    answer = [](QDialog* d) { return EditorResultOK; };
    dialog->ColorRunButton->Click();
    ASSERT_TRUE(dialog->Busy);
    QElapsedTimer timer;
    timer.start();
    // The limit of 30 seconds turns a step that never ends into a failed test instead of one that
    // hangs.
    while (dialog->Busy && timer.elapsed() < 30000) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        // The step may have ended while the events were handled, and the gauge then no longer
        // shows its progress.
        if (dialog->Busy)
            seen.push_back(dialog->TOGauge->Progress());
    }
    ASSERT_FALSE(dialog->Busy);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // A gauge that stayed at 0 would be in order too, so it must also have moved.
    EXPECT_GT(seen.back(), 0);
    EXPECT_EQ(dialog->ZoomImage->UndoCount(), 1);
}

TEST_F(EditPictureDialogTest, ParameterDialogsRunTheirEffectOnlyOnOK) {
    auto dialog = Editor(Photo(testsupport::SandboxFolder() / "a.jpg"));
    int result = EditorResultNo;
    // `result` is captured by reference, so the same answer says No in the first round and OK in
    // the second.
    answer = [&](QDialog* d) {
        // The values are set in both rounds; in the first they must have no effect, because the
        // dialog is not confirmed.
        if (auto* colorize = dynamic_cast<TColorizeDialog*>(d)) {
            colorize->ScrollBar1->setValue(30);
            colorize->ScrollBar2->setValue(220);
        }
        return result;
    };
    for (TXVButton* b : {dialog->ColorizeButton, dialog->ColorRunButton, dialog->MosaicButton})
        Click(*dialog, b);
    // Each dialog did open, so the undo count of 0 comes from the answer and not from a button
    // that did nothing.
    EXPECT_EQ(modals, 3);
    EXPECT_EQ(dialog->ZoomImage->UndoCount(), 0);
    result = EditorResultOK;
    for (TXVButton* b : {dialog->ColorizeButton, dialog->ColorRunButton, dialog->MosaicButton})
        Click(*dialog, b);
    EXPECT_EQ(dialog->ZoomImage->UndoCount(), 3);
}

TEST_F(EditPictureDialogTest, TheTextDialogPlacesTheTextAndShowsTheLastTextAgain) {
    auto dialog = Editor(Photo(testsupport::SandboxFolder() / "a.jpg"));
    dialog->ImageEffectTextInsertButton->Click();
    ASSERT_EQ(dialog->GetPage(), 2);
    EXPECT_FALSE(dialog->TextInsertButton->isEnabled());  // no text rectangle yet
    TAreaSelect* selection = dialog->ZoomImage->GetSelection();
    selection->Calc().SetFromTwoPoints({QPoint(20, 20), QPoint(200, 90)});
    selection->SetHasSelection(true);
    EXPECT_TRUE(dialog->TextInsertButton->isEnabled());
    // The rectangle allows a text to be entered; burning it in has to wait until one is placed.
    EXPECT_FALSE(dialog->TextInsertDoneButton->isEnabled());

    answer = [](QDialog* d) {
        auto* text = dynamic_cast<TEditPictureTextDialog*>(d);
        // An EXPECT, because gtest's ASSERT works in functions without a return value and this
        // lambda returns the result.
        EXPECT_NE(text, nullptr);
        EXPECT_EQ(text->Text(), "");
        text->SetText("Sommer");
        text->BoldBtn->SetDown(true);
        text->BoldBtn->Click();
        text->FontSizeEdit->setText("20");
        text->SetColor(gfx::MakeColor(255, 0, 0));
        text->OKButton->Click();
        return text->result();
    };
    dialog->TextInsertButton->Click();
    // The text now lies over the picture but is not part of it yet: it stays pending until it is
    // burned in, and its words and font are kept for the next time.
    EXPECT_TRUE(dialog->TextPending);
    EXPECT_EQ(dialog->LastText, "Sommer");
    ASSERT_TRUE(dialog->LastFont);
    EXPECT_TRUE(dialog->LastFont->Font.bold());
    EXPECT_EQ(dialog->LastFont->Color, gfx::MakeColor(255, 0, 0));
    EXPECT_TRUE(dialog->ZoomImage->HasText());
    EXPECT_TRUE(dialog->TextInsertDoneButton->isEnabled());

    // The second time the dialog offers the same text and font; a cancel changes nothing.
    answer = [](QDialog* d) {
        auto* text = dynamic_cast<TEditPictureTextDialog*>(d);
        EXPECT_EQ(text->Text(), "Sommer");
        EXPECT_TRUE(text->BoldBtn->Down());
        EXPECT_FALSE(text->ItalicBtn->Down());
        EXPECT_EQ(text->FontSizeEdit->text(), "20");
        EXPECT_EQ(text->Color(), gfx::MakeColor(255, 0, 0));
        text->CancelButton->Click();
        return text->result();
    };
    dialog->TextInsertButton->Click();
    EXPECT_TRUE(dialog->TextPending);

    // QImage shares its data and separates on a write, so this copy keeps the pixels from before
    // the burn.
    const QImage before = dialog->ZoomImage->Picture();
    Click(*dialog, dialog->TextInsertDoneButton);
    EXPECT_FALSE(dialog->TextPending);
    EXPECT_FALSE(dialog->ZoomImage->HasText());
    EXPECT_NE(dialog->ZoomImage->Picture(), before);
    // Placing and cancelling the text left no entry to undo; the burn alone counts as a step.
    EXPECT_EQ(dialog->ZoomImage->UndoCount(), 1);
    EXPECT_FALSE(dialog->TextInsertButton->isEnabled());  // the rectangle went with the step

    // "Text löschen" drops a placed text, and so does a change of page.
    selection->Calc().SetFromTwoPoints({QPoint(20, 20), QPoint(200, 90)});
    selection->SetHasSelection(true);
    dialog->TextInsertButton->Click();  // the last answer: cancel
    // The cancelled dialog placed nothing, so the text is put on the canvas directly to have
    // something to drop.
    dialog->ZoomImage->SetText("x", QFont(), gfx::clBlack, 12);
    dialog->TextInsertCancelButton->Click();
    EXPECT_FALSE(dialog->ZoomImage->HasText());
}

TEST_F(EditPictureDialogTest, AsACopyProposesTheFirstFreeNewNameAndATypeChangeChangesItsExtension) {
    const fs::path folder = testsupport::SandboxFolder() / "pictures";
    const std::string file = Photo(folder / "IMG_1.jpg");
    // The first name is taken, so the editor has to go on to 2. The content is read again at the
    // end to show that the file was not overwritten.
    testsupport::WriteFile(folder / "Neu_1_IMG_1.jpg", "taken");
    auto dialog = Editor(file);
    // OK is enabled only after a step, so the save tests begin with one.
    Click(*dialog, dialog->NegativeButton);
    dialog->XVRadioButton2->setChecked(true);

    std::string proposed, afterTypeChange;
    answer = [&](QDialog* d) {
        auto* save = dynamic_cast<QFileDialog*>(d);
        EXPECT_EQ(save, dialog->SaveDialog());
        EXPECT_EQ(save->windowTitle().toStdString(), "Speichern unter...");
        EXPECT_EQ(save->nameFilters().size(), 3);
        EXPECT_EQ(save->directory().absolutePath().toStdString(), folder.string());
        proposed = save->selectedFiles().value(0).toStdString();
        // This is the object name Qt gives the type list of its own file dialog, the one drawn
        // without the system's.
        auto* types = save->findChild<QComboBox*>("fileTypeCombo");
        EXPECT_NE(types, nullptr);
        if (types) {
            // setCurrentIndex alone does not send `activated`, which Qt reserves for a choice by
            // the user, so the test sends it itself.
            types->setCurrentIndex(2);
            emit types->activated(2);
        }
        afterTypeChange = save->selectedFiles().value(0).toStdString();
        return int(QDialog::Rejected);
    };
    dialog->OKButton->Click();
    EXPECT_EQ(proposed, (folder / "Neu_2_IMG_1.jpg").string());
    EXPECT_EQ(afterTypeChange, (folder / "Neu_2_IMG_1.jp2").string());
    // Cancelled: nothing saved, the editor stays open.
    EXPECT_FALSE(dialog->Busy);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->SavedFile.empty());

    // This time the type is left alone. The file is saved as .jpg, so the change to .jp2 in the
    // cancelled dialog was not carried over.
    answer = [&](QDialog* d) {
        auto* save = dynamic_cast<QFileDialog*>(d);
        return save ? int(QDialog::Accepted) : 0;
    };
    dialog->OKButton->Click();
    ASSERT_TRUE(Wait(*dialog));
    EXPECT_EQ(dialog->result(), 1);
    EXPECT_EQ(dialog->SavedFile, (folder / "Neu_2_IMG_1.jpg").string());
    EXPECT_TRUE(dialog->TemporaryFile.empty());
    const QImage saved = gfx::DecodePicture(dialog->SavedFile);
    // JPEG loses a little, so the saved file is compared with the canvas by its mean error and not
    // pixel by pixel.
    EXPECT_LT(fixtures::MeanChannelError(saved, dialog->ZoomImage->Picture()), 3.0);
    EXPECT_EQ(testsupport::ReadFile(folder / "Neu_1_IMG_1.jpg"), "taken");
}

TEST_F(EditPictureDialogTest, NewNamesRunFromOneToOneHundredAndOne) {
    const fs::path folder = testsupport::SandboxFolder();
    EXPECT_EQ(TEditPictureDialog_2::ProposedCopyName(folder.string(), "p.jpg"), "Neu_1_p.jpg");
    // With 1 to 100 taken the proposal must be 101, so the search goes one past the hundred.
    for (int n = 1; n <= 100; ++n)
        testsupport::WriteFile(folder / ("Neu_" + std::to_string(n) + "_p.jpg"), "x");
    EXPECT_EQ(TEditPictureDialog_2::ProposedCopyName(folder.string(), "p.jpg"), "Neu_101_p.jpg");
    const auto filters = TEditPictureDialog_2::SaveFilters();
    ASSERT_EQ(filters.size(), 3u);
    EXPECT_EQ(filters[0], "JPG-Grafikdatei (*.jpg)");
    // The extension is taken from the text of the filter, so the texts must keep naming it.
    EXPECT_EQ(TEditPictureDialog_2::FilterExtension(filters[1]), "jpeg");
    EXPECT_EQ(TEditPictureDialog_2::FilterExtension(filters[2]), "jp2");
}

TEST_F(EditPictureDialogTest, AsACopyInJpeg2000GoesThroughTheConverter) {
    // The converter is a program of its own, looked for in the bin folder beside the one the tests
    // run from.
    SetJP2ConverterFolder(platform::process::ProgramFolder().parent_path() / "bin");
    const fs::path folder = testsupport::SandboxFolder() / "pictures";
    const std::string file = Photo(folder / "IMG_7.jpg", 240, 160);
    auto dialog = Editor(file);
    Click(*dialog, dialog->XVButton4);
    dialog->XVRadioButton2->setChecked(true);
    answer = [&](QDialog* d) {
        auto* save = dynamic_cast<QFileDialog*>(d);
        auto* types = save->findChild<QComboBox*>("fileTypeCombo");
        // The third type is .jp2, and the name in the dialog follows it, so accepting is enough to
        // save in that format.
        types->setCurrentIndex(2);
        emit types->activated(2);
        return int(QDialog::Accepted);
    };
    dialog->OKButton->Click();
    ASSERT_TRUE(Wait(*dialog));
    // The folder is a global setting. It is cleared before the result is asserted, as a failed
    // ASSERT ends the test there.
    SetJP2ConverterFolder({});
    ASSERT_EQ(dialog->result(), 1) << (errors.empty() ? "" : errors.back());
    EXPECT_EQ(dialog->SavedFile, (folder / "Neu_1_IMG_7.jp2").string());
    int w = 0, h = 0, bits = 0;
    // The size is read back from the written file, so this shows a real JPEG 2000 picture with its
    // sides kept.
    ASSERT_TRUE(GetJP2Info(dialog->SavedFile, w, h, bits));
    EXPECT_EQ(w, 240);
    EXPECT_EQ(h, 160);
}

// A CMYK picture whose profile vips embedded, made brighter and saved as a copy: the copy holds
// the colours the picture shows (as vips reads it back through its profile), made brighter the way
// the same picture in sRGB is, not its inks taken for light.
TEST_F(EditPictureDialogTest, ACopyOfACmykPictureKeepsTheColoursItsProfileGivesIt) {
    const fs::path folder = testsupport::SandboxFolder() / "pictures";
    fs::create_directories(folder);
    const std::string cmyk = (folder / "teal.jpg").string(), source = (folder / "teal.png").string();
    int rc = -1;
    // A flat colour leaves no edges to blur, so one pixel in the middle can stand for the picture.
    fixtures::RunTool({"/usr/bin/convert", "-size", "120x80", "xc:rgb(0,128,128)", source}, &rc);
    ASSERT_EQ(rc, 0);
    fixtures::RunTool({"/usr/bin/vips", "colourspace", source, cmyk + "[Q=95]", "cmyk"}, &rc);
    ASSERT_EQ(rc, 0);
    // The colour the embedded profile gives is measured with vips rather than assumed. The picture
    // comes back as PPM data on standard output and is read from memory.
    const std::string ppm = fixtures::RunTool({"/usr/bin/vips", "icc_transform", cmyk, ".ppm", "srgb", "--embedded",
                                               "--intent", "perceptual", "--black-point-compensation"},
                                              &rc);
    ASSERT_EQ(rc, 0);
    QImage shown;
    shown.loadFromData(reinterpret_cast<const uchar*>(ppm.data()), int(ppm.size()), "PPM");
    ASSERT_EQ(shown.size(), QSize(120, 80));
    const QColor teal = shown.pixelColor(60, 40);
    // The twin holds the measured colour as plain sRGB. If the editor shows the CMYK picture
    // through its profile, the same step must give both the same result.
    const std::string twin = fixtures::WriteJpeg((folder / "twin.jpg").string(),
                                                 fixtures::Solid(120, 80, gfx::MakeColor(teal.red(), teal.green(), teal.blue())), 95);

    // "Helligkeit +", "Als Kopie", OK: what a person does.
    const auto brighterCopy = [&](const std::string& file) {
        auto dialog = Editor(file);
        EXPECT_TRUE(dialog->BrightnessPlusButton->isEnabled());
        dialog->BrightnessPlusButton->Click();
        EXPECT_TRUE(Wait(*dialog));
        dialog->XVRadioButton2->setChecked(true);
        // Accepts the proposed name. Both copies are the first of their picture, so they differ by
        // the name of the source.
        answer = [](QDialog* d) { return dynamic_cast<QFileDialog*>(d) ? int(QDialog::Accepted) : 0; };
        dialog->OKButton->Click();
        EXPECT_TRUE(Wait(*dialog));
        EXPECT_EQ(dialog->result(), 1) << (errors.empty() ? "" : errors.back());
        return dialog->SavedFile;
    };
    const std::string copy = brighterCopy(cmyk), twinCopy = brighterCopy(twin);
    EXPECT_EQ(copy, (folder / "Neu_1_teal.jpg").string());
    const QImage saved = gfx::DecodePicture(copy), expected = gfx::DecodePicture(twinCopy);
    ASSERT_EQ(saved.size(), QSize(120, 80));
    ASSERT_EQ(expected.size(), QSize(120, 80));
    // If the step did nothing the two copies would agree as well, so the change itself has to be
    // shown first.
    EXPECT_NE(expected.pixelColor(60, 40), teal) << "the step made nothing brighter";
    const QColor got = saved.pixelColor(60, 40), want = expected.pixelColor(60, 40);
    // Both copies went through JPEG again and one through a colour conversion, so a few levels of
    // difference are allowed.
    EXPECT_LE(std::abs(got.red() - want.red()), 4);
    EXPECT_LE(std::abs(got.green() - want.green()), 4);
    EXPECT_LE(std::abs(got.blue() - want.blue()), 4);
    EXPECT_LT(fixtures::MeanChannelError(saved, expected), 3.0)
        << got.red() << "," << got.green() << "," << got.blue() << " where the sRGB twin's copy is " << want.red()
        << "," << want.green() << "," << want.blue();
}

TEST_F(EditPictureDialogTest, TemporaryForTheOrderWritesACopyInTheTemporaryFolder) {
    const std::string file = Photo(testsupport::SandboxFolder() / "a.jpg");
    const std::string before = testsupport::ReadFile(file);
    auto dialog = Editor(file);
    Click(*dialog, dialog->ContrastPlusButton);
    // Mode 1, the temporary copy, is what the editor starts with; no radio button is touched here.
    ASSERT_EQ(dialog->SaveMode(), 1);
    dialog->OKButton->Click();
    ASSERT_TRUE(Wait(*dialog));
    EXPECT_EQ(dialog->result(), 1);
    // The result goes into TemporaryFile and SavedFile stays empty, which is how a caller tells
    // the two ways of saving apart.
    EXPECT_TRUE(dialog->SavedFile.empty());
    ASSERT_FALSE(dialog->TemporaryFile.empty());
    EXPECT_EQ(fs::path(dialog->TemporaryFile).extension(), ".jpg");
    // equivalent compares the folders themselves, so a different spelling of the same path does
    // not matter.
    EXPECT_TRUE(fs::equivalent(fs::path(dialog->TemporaryFile).parent_path(), GetTempFolder()))
        << dialog->TemporaryFile;
    EXPECT_EQ(gfx::DecodePicture(dialog->TemporaryFile).size(), QSize(300, 200));
    EXPECT_EQ(testsupport::ReadFile(file), before);
}

TEST_F(EditPictureDialogTest, OverwritingFromATemporaryCopyWritesTheOriginal) {
    const std::string original = Photo(testsupport::SandboxFolder() / "orig.jpg");
    // The editor opens a copy in the temporary folder but is told which file it came from, and
    // overwriting has to go to that one.
    const std::string copy = Photo(testsupport::TempFolder() / "edited.jpg");
    const std::string copyBytes = testsupport::ReadFile(copy);
    auto dialog = Editor(copy, original);
    EXPECT_EQ(dialog->CurrentFile, copy);
    EXPECT_EQ(dialog->OriginalFile, original);
    Click(*dialog, dialog->NegativeButton);
    dialog->XVRadioButton3->setChecked(true);
    dialog->OKButton->Click();
    ASSERT_TRUE(Wait(*dialog));
    EXPECT_EQ(dialog->result(), 1);
    EXPECT_EQ(dialog->SavedFile, original);
    // The temporary copy was just the source of the edit and must keep its bytes.
    EXPECT_EQ(testsupport::ReadFile(copy), copyBytes);
    const QImage written = gfx::DecodePicture(original);
    EXPECT_LT(fixtures::MeanChannelError(written, dialog->ZoomImage->Picture()), 3.0);
}

TEST_F(EditPictureDialogTest, AFailedSaveKeepsTheEditorOpenAndSaysWhy) {
    const std::string file = Photo(testsupport::SandboxFolder() / "a.jpg");
    const fs::path notAFolder = testsupport::SandboxFolder() / "plain";
    // A plain file stands where the target's folder should be, so the write must fail whatever
    // rights the test runs with. The picture itself loads from another path.
    testsupport::WriteFile(notAFolder, "a file");
    auto dialog = Editor(file, (notAFolder / "a.jpg").string());
    Click(*dialog, dialog->NegativeButton);
    dialog->XVRadioButton3->setChecked(true);
    dialog->OKButton->Click();
    ASSERT_TRUE(Wait(*dialog));
    // 0 means that the dialog was not closed: the edit is still there and OK is enabled for
    // another try.
    EXPECT_EQ(dialog->result(), 0);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->SavedFile.empty());
    ASSERT_EQ(errors.size(), 1u);
    // rfind from position 0 compares just the beginning. That first line has 42 characters with
    // its line break, so a size above 45 shows that a reason follows.
    EXPECT_EQ(errors[0].rfind("Das Bild konnte nicht gespeichert werden.\n", 0), 0u) << errors[0];
    EXPECT_GT(errors[0].size(), 45u);  // and the reason
    EXPECT_EQ(testsupport::ReadFile(notAFolder), "a file");
    EXPECT_TRUE(dialog->OKButton->isEnabled());
}

TEST_F(EditPictureDialogTest, AViewPictureHasNoTemporaryCopyAndHelpOpensTopicFour) {
    auto dialog = Editor(Photo(testsupport::SandboxFolder() / "a.jpg"));
    dialog->SetForViewPicture();
    EXPECT_FALSE(dialog->XVRadioButton1->isEnabled());
    // The temporary copy was the chosen way and is now off, so the choice moves on to mode 2, the
    // copy.
    EXPECT_EQ(dialog->SaveMode(), 2);
    Click(*dialog, dialog->NegativeButton);
    // A step enables the save controls again, and this one must not come back with them.
    EXPECT_FALSE(dialog->XVRadioButton1->isEnabled());  // stays off after a step
    int helps = 0;
    PictureEditorHost().ShowHelp = [&] { ++helps; };
    dialog->HelpButton->Click();
    EXPECT_EQ(helps, 1);
}

TEST_F(EditPictureDialogTest, APictureThatCannotBeOpenedLeavesOKOff) {
    const fs::path broken = testsupport::SandboxFolder() / "broken.jpg";
    testsupport::WriteFile(broken, "no picture");
    auto dialog = Editor(broken.string());
    EXPECT_FALSE(dialog->ZoomImage->HasPicture());
    EXPECT_EQ(GetLastErrorRecord().Code, 400);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Das Bild broken.jpg konnte nicht geöffnet werden. "
                         "Die Datei ist beschädigt oder enthält kein lesbares Bild.");
    // Without a picture a tool has nothing to work on, so the click must not start a step.
    dialog->SharpnessPlusButton->Click();
    EXPECT_FALSE(dialog->Busy);
    EXPECT_FALSE(dialog->OKButton->isEnabled());
    // No step is running, so the first Cancel closes the dialog at once.
    dialog->CancelButton->Click();
    EXPECT_EQ(dialog->result(), 2);
}

// The message names the picture and says why it could not be opened.
TEST_F(EditPictureDialogTest, TheMessageOfAPictureThatCannotBeOpenedNamesItAndWhy) {
    const fs::path folder = testsupport::SandboxFolder() / "Bilder";
    // The bytes of a good JPEG serve to build the case that is cut off.
    const std::string whole = testsupport::ReadFile(Photo(folder / "whole.jpg", 600, 400));
    struct Case {
        const char* name;
        std::optional<std::string> content;  // none: the file is not there
        const char* reason;
    };
    const char* damaged = "Die Datei ist beschädigt oder enthält kein lesbares Bild.";
    // The garbage begins with the two bytes that open each JPEG, so a look at the signature alone
    // would take it for a picture. The last case ends just before the marker FF DA, where the
    // image data starts.
    const std::vector<Case> cases = {
        {"gone.jpg", std::nullopt, "Die Datei ist nicht mehr vorhanden."},
        {"empty.jpg", "", "Die Datei ist leer."},
        {"garbage.jpg", "\xFF\xD8 no picture at all", damaged},
        {"cut.jpg", whole.substr(0, whole.find("\xFF\xDA")), damaged},  // the header without its rows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder / c.name;
        if (c.content)
            testsupport::WriteFile(file, *c.content);
        // The messages add up in the fixture, and each case expects exactly one.
        errors.clear();
        auto dialog = Editor(file.string());
        EXPECT_FALSE(dialog->ZoomImage->HasPicture());
        EXPECT_EQ(GetLastErrorRecord().Code, 400);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0], std::string("Das Bild ") + c.name + " konnte nicht geöffnet werden. " + c.reason);
        EXPECT_FALSE(dialog->OKButton->isEnabled());
    }
}

}  // namespace

namespace {

// The dialogs the editor opens come up over it, and every button of its pages lies
// whole inside the editor, whatever width the skin gives it.
TEST_F(EditPictureDialogTest, TheTextDialogOpensOverTheEditorAndEveryPageButtonIsWhole) {
    // The sample installation's form entries, as the program reads them: sizes, no places.
    ReadFormsConfigText(R"(<FormConfig><form name="TEditPictureTextDialog" width="560" height="430"/></FormConfig>)");
    // The form entries are global. The destructor clears them even when an ASSERT ends the test
    // early, and as the guard is declared before the dialog, it runs after the dialog is gone.
    struct TForget {
        ~TForget() { ClearFormConfigs(); }
    } forget;
    auto dialog = Editor(Photo(testsupport::SandboxFolder() / "a.jpg"));
    dialog->move(0, 0);
    // At its minimum size the editor has the least room, so a button that fits here is not cut off
    // by a narrow window.
    dialog->resize(dialog->minimumSize());
    QApplication::processEvents();
    for (int page = 1; page <= 3; ++page) {
        dialog->SetPage(page);
        QApplication::processEvents();
        const QRect inside = dialog->rect();
        for (TXVButton* button : dialog->findChildren<TXVButton*>())
            if (button->isVisible()) {
                // The buttons sit in panels, so their place is translated into the dialog's
                // coordinates before the two are compared. Those hidden on the current page are
                // skipped.
                const QRect bounds(button->mapTo(dialog.get(), QPoint(0, 0)), button->size());
                EXPECT_TRUE(inside.contains(bounds)) << "page " << page << ": " << button->objectName().toStdString();
            }
    }
    dialog->ImageEffectTextInsertButton->Click();
    TAreaSelect* selection = dialog->ZoomImage->GetSelection();
    selection->Calc().SetFromTwoPoints({QPoint(20, 20), QPoint(200, 90)});
    selection->SetHasSelection(true);
    QPoint centre;
    answer = [&](QDialog* d) {
        d->show();
        QApplication::processEvents();
        centre = d->frameGeometry().center();
        return 0;
    };
    dialog->TextInsertButton->Click();
    const QPoint over = dialog->frameGeometry().center();
    // The two distances added may reach 4 pixels, which leaves room for halves lost when the
    // centres are worked out.
    EXPECT_LE((centre - over).manhattanLength(), 4) << "the text dialog's centre " << centre.x() << "," << centre.y()
                                                   << " stands away from the editor's " << over.x() << "," << over.y();
}

}  // namespace
