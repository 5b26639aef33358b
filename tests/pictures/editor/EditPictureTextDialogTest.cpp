// The text dialog driven offscreen: its start state, the font given, the
// preview, type-ahead in the lists and the OK button that needs a text.
#include "pictures/editor/EditPictureTextDialog.h"

#include "pictures/editor/EditorHost.h"
#include "tests/ui/UiWidgetSupport.h"
#include "ui/XVButton.h"
#include "ui/XVTable.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

namespace gfx = platform::graphics;

namespace {

// Each test starts and ends with an empty editor host, because PictureEditorHost() hands out one
// object that every test here shares. A handler set in one test would otherwise still answer in
// the next.
class EditPictureTextDialogTest : public SkinnedWidgetTest {
protected:
    void SetUp() override {
        SkinnedWidgetTest::SetUp();
        const auto data = testsupport::SourceFolder() / "data";
        UseProgramFolder(data, data);
        ResourceManager().LoadDesign();
        PictureEditorHost() = {};
    }
    void TearDown() override {
        // The colour test stores a lambda that holds its local counter by reference. Clearing the
        // host here drops that lambda, so it cannot be called once the counter is gone.
        PictureEditorHost() = {};
        SkinnedWidgetTest::TearDown();
    }
    // With no current row this gives an empty string, so a missing selection fails the comparison
    // instead of reading through a null item.
    static QString Selected(const TXVListBox* list) {
        return list->currentItem() ? list->currentItem()->text() : QString();
    }
};

TEST_F(EditPictureTextDialogTest, ItStartsWithArialTwelveBlackAndNoText) {
    TEditPictureTextDialog dialog;
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Text einfügen");
    EXPECT_EQ(dialog.FontNameEdit->text(), "Arial");
    EXPECT_EQ(dialog.FontSizeEdit->text(), "12");
    // The row must agree with the size in the edit box: row 0 is 8, row 4 is 12 and row 16, the
    // last of the 17, is 72.
    EXPECT_EQ(dialog.FontSizeListBox->currentRow(), 4);
    EXPECT_EQ(dialog.FontSizeListBox->count(), 17);
    EXPECT_EQ(dialog.FontSizeListBox->item(16)->text(), "72");
    EXPECT_GT(dialog.FontNameListBox->count(), 0);
    EXPECT_EQ(dialog.Text(), "");
    EXPECT_EQ(dialog.Color(), gfx::clBlack);
    EXPECT_FALSE(dialog.OKButton->isEnabled());
    EXPECT_EQ(dialog.FontPreviewPanel->text(), "AaBbYyZz");
    EXPECT_EQ(dialog.PreviewFont().Font.family(), "Arial");
    EXPECT_DOUBLE_EQ(dialog.PreviewFont().Font.pointSizeF(), 12);
    // The button follows the text in both directions, so the text is filled and then emptied
    // again.
    dialog.SetText("Hallo");
    EXPECT_TRUE(dialog.OKButton->isEnabled());
    dialog.SetText("");
    EXPECT_FALSE(dialog.OKButton->isEnabled());
    // Focus is settled only once the window is shown and its events have run, so this check comes
    // last.
    dialog.show();
    QApplication::processEvents();
    EXPECT_TRUE(dialog.TextMemo->hasFocus() || QApplication::focusWidget() == dialog.TextMemo);
}

TEST_F(EditPictureTextDialogTest, AGivenFontIsSelectedWithItsSizeStylesAndColour) {
    // The families depend on the machine, so a first dialog is opened just to read one from its
    // list. Taking the last of at least two entries means that a list left on its first row cannot
    // pass.
    TEditPictureTextDialog probe;
    ASSERT_GT(probe.FontNameListBox->count(), 1);
    const QString family = probe.FontNameListBox->item(probe.FontNameListBox->count() - 1)->text();
    TEditorFont font;
    font.Font = QFont(family);
    // Size 36 differs from the default 12, and bold stays off while italic and underline are on,
    // so a button that followed the wrong style would show.
    font.Font.setPointSizeF(36);
    font.Font.setItalic(true);
    font.Font.setUnderline(true);
    font.Color = gfx::MakeColor(0, 128, 0);
    TEditPictureTextDialog dialog(nullptr, font);
    EXPECT_EQ(Selected(dialog.FontNameListBox), family);
    EXPECT_EQ(dialog.FontNameEdit->text(), family);
    EXPECT_EQ(Selected(dialog.FontSizeListBox), "36");
    EXPECT_EQ(dialog.FontSizeEdit->text(), "36");
    EXPECT_FALSE(dialog.BoldBtn->Down());
    EXPECT_TRUE(dialog.ItalicBtn->Down());
    EXPECT_TRUE(dialog.UnderlineBtn->Down());
    EXPECT_EQ(dialog.Color(), font.Color);
    const TEditorFont preview = dialog.PreviewFont();
    EXPECT_EQ(preview.Font.family(), family);
    EXPECT_DOUBLE_EQ(preview.Font.pointSizeF(), 36);
    EXPECT_TRUE(preview.Font.italic());
    EXPECT_EQ(preview.Color, font.Color);
}

TEST_F(EditPictureTextDialogTest, TypingSelectsTheFirstEntryThatBeginsWithIt) {
    TEditPictureTextDialog dialog;
    dialog.show();
    QApplication::processEvents();
    // The box holds 12 at the start and typed keys are added to it, so it is emptied first. Then
    // "2" finds 20 as the first match, and the "8" after it makes "28", which moves the selection
    // on.
    dialog.FontSizeEdit->clear();
    QTest::keyClicks(dialog.FontSizeEdit, "2");
    EXPECT_EQ(Selected(dialog.FontSizeListBox), "20");
    QTest::keyClicks(dialog.FontSizeEdit, "8");
    EXPECT_EQ(Selected(dialog.FontSizeListBox), "28");
    EXPECT_DOUBLE_EQ(dialog.PreviewFont().Font.pointSizeF(), 28);
    // Names without regard to case.
    const QString first = dialog.FontNameListBox->item(0)->text();
    dialog.FontNameEdit->clear();
    QTest::keyClicks(dialog.FontNameEdit, first.left(3).toLower());
    EXPECT_EQ(Selected(dialog.FontNameListBox).left(3).toLower(), first.left(3).toLower());
    // A click on an entry copies it into the box.
    QListWidgetItem* item = dialog.FontSizeListBox->item(0);
    // Emitting the signal runs the click handler without a mouse and does not itself move the
    // current row, so only the edit box and the preview are checked.
    emit dialog.FontSizeListBox->itemClicked(item);
    EXPECT_EQ(dialog.FontSizeEdit->text(), "8");
    EXPECT_DOUBLE_EQ(dialog.PreviewFont().Font.pointSizeF(), 8);
}

TEST_F(EditPictureTextDialogTest, ThePreviewShowsWhiteOnBlackAndKeepsItsRestForASizeThatIsNoNumber) {
    TEditPictureTextDialog dialog;
    // White text on the usual white panel could not be seen, so the panel turns black for it. The
    // blue set next must bring the white ground back.
    dialog.SetColor(gfx::clWhite);
    EXPECT_EQ(dialog.FontPreviewPanel->palette().color(QPalette::Window), QColor(Qt::black));
    dialog.SetColor(gfx::MakeColor(0, 0, 255));
    EXPECT_EQ(dialog.FontPreviewPanel->palette().color(QPalette::Window), QColor(Qt::white));
    EXPECT_EQ(dialog.FontPreviewPanel->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    // SetDown puts the button into its state and Click then runs the handler that reads it, so the
    // state has to be set first.
    dialog.BoldBtn->SetDown(true);
    dialog.BoldBtn->Click();
    EXPECT_TRUE(dialog.PreviewFont().Font.bold());
    // A size that cannot be read as a number stops the whole update, not just the size: the
    // preview stays bold although the button is now up, and it keeps 12 points.
    dialog.FontSizeEdit->setText("zwölf");
    dialog.BoldBtn->SetDown(false);
    dialog.BoldBtn->Click();
    EXPECT_TRUE(dialog.PreviewFont().Font.bold());  // not taken over
    EXPECT_DOUBLE_EQ(dialog.PreviewFont().Font.pointSizeF(), 12);
}

TEST_F(EditPictureTextDialogTest, TheColourButtonAsksThroughTheColourDialog) {
    TEditPictureTextDialog dialog;
    int asked = 0;
    // The host's handler stands in for the modal loop, which would wait for a user. It picks a
    // colour in the dialog it is given and reports acceptance, and the counter shows that one
    // click asks once.
    PictureEditorHost().ShowModal = [&](QDialog* d) {
        auto* colours = dynamic_cast<QColorDialog*>(d);
        EXPECT_NE(colours, nullptr);
        ++asked;
        colours->setCurrentColor(QColor(200, 10, 30));
        return int(QDialog::Accepted);
    };
    dialog.TextColorButton->Click();
    EXPECT_EQ(asked, 1);
    // The chosen colour has to reach both the dialog's own value and the font of the preview.
    EXPECT_EQ(dialog.Color(), gfx::MakeColor(200, 10, 30));
    EXPECT_EQ(dialog.PreviewFont().Color, gfx::MakeColor(200, 10, 30));
}

}  // namespace
