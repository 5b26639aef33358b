// The text dialog: fonts and sizes from the book's font list, the styles a font
// allows, the alignment, the OK rule and the text limit.
#include "photobook/screens/EditTextDialog.h"

#include "photobook/PhotoBookFiles.h"
#include "photobook/ProductDef.h"
#include "photobook/editor/FontAttr.h"
#include "tests/common/EventWaits.h"
#include "tests/common/TestSupport.h"
#include "tests/photobook/DefTestSupport.h"
#include "ui/XVButton.h"
#include "ui/XVTable.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <filesystem>

namespace {

// Arial comes first on purpose: index 0 is what the dialog falls back to for an unknown font. The
// two fonts share no size, so changing the font always forces a new size, and the second one
// forbids bold and underline but leaves italic allowed.
TFontAttrList Fonts() {
    TFontAttrList list;
    auto arial = std::make_unique<TFontAttr>();
    arial->Name = "Arial";
    for (int size : {10, 12, 14}) arial->AddSize(size);
    list.Add(std::move(arial));
    auto script = std::make_unique<TFontAttr>();
    script->Name = "Liberation Serif";
    script->CanBold = false;
    script->CanUnderline = false;
    for (int size : {16, 20}) script->AddSize(size);
    list.Add(std::move(script));
    return list;
}

// The colour's low byte is red, so the default 0x0000FF is pure red, not blue.
TEditTextFont Font(const std::string& name, int size, uint8_t style = 0, TColor color = 0x0000FF) {
    TEditTextFont font;
    font.Name = name;
    font.Size = size;
    font.Style = style;
    font.Color = color;
    return font;
}

TEST(EditTextDialog, ShowsTheLabelsFontSizeStylesAndAlignment) {
    const TFontAttrList fonts = Fonts();
    // The alignment is passed as a number: 2 is centred here, and the test with the empty font
    // list shows 1 to be right-aligned.
    TEditTextDialog dialog(nullptr, "Hallo\nWelt", Font("Arial", 12, TDefFont::fsItalic), 2, &fonts);
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Vantogo");
    EXPECT_EQ(dialog.size(), QSize(657, 408));
    EXPECT_EQ(dialog.FontNameListBox->count(), 2);
    EXPECT_EQ(dialog.FontNameEdit->text().toStdString(), "Arial");
    EXPECT_EQ(dialog.FontSizeEdit->text().toStdString(), "12");
    EXPECT_TRUE(dialog.ItalicBtn->Down());
    EXPECT_FALSE(dialog.BoldBtn->Down());
    EXPECT_TRUE(dialog.CenterAlBtn->Down());
    EXPECT_EQ(dialog.PreviewFont(), Font("Arial", 12, TDefFont::fsItalic));
    EXPECT_EQ(dialog.PreviewAlignment(), taCenter);
    EXPECT_EQ(dialog.FontPreviewPanel->text().toStdString(), "AaBbYyZz");
    EXPECT_TRUE(dialog.FontPreviewPanel->font().italic());
    EXPECT_EQ(dialog.Text(), "Hallo\nWelt");
    EXPECT_TRUE(dialog.OKButton->isEnabled());

    // A click on another size, the bold button and the right alignment.
    QTest::mouseClick(dialog.FontSizeListBox->viewport(), Qt::LeftButton, {},
                      dialog.FontSizeListBox->visualItemRect(dialog.FontSizeListBox->item(2)).center());
    // SetDown only changes the button's state; the handler call after it is what carries the state
    // into the preview.
    dialog.BoldBtn->SetDown(true);
    dialog.BoldBtnClick();
    // The alignment buttons go through the same handler as the styles, so BoldBtnClick is called
    // again for the right alignment.
    dialog.RightAlBtn->SetDown(true);
    dialog.BoldBtnClick();
    // 14 comes from the click on the third size, bold from the button, and italic is still down
    // from the opening font.
    EXPECT_EQ(dialog.PreviewFont(), Font("Arial", 14, TDefFont::fsBold | TDefFont::fsItalic));
    EXPECT_EQ(dialog.PreviewAlignment(), taRightJustify);
    EXPECT_FALSE(dialog.CenterAlBtn->Down()) << "one alignment at a time";
}

// The button state and the resulting style are kept apart: a forbidden style is masked out of the
// result while its button stays down. That is how the style can return when an allowing font is
// chosen.
TEST(EditTextDialog, AStyleTheFontDoesNotAllowIsDisabledAndDropped) {
    const TFontAttrList fonts = Fonts();
    TEditTextDialog dialog(nullptr, "Text", Font("Liberation Serif", 16, TDefFont::fsBold | TDefFont::fsUnderline), 0,
                           &fonts);
    EXPECT_FALSE(dialog.BoldBtn->isEnabled());
    EXPECT_FALSE(dialog.UnderlineBtn->isEnabled());
    EXPECT_TRUE(dialog.ItalicBtn->isEnabled());
    EXPECT_TRUE(dialog.BoldBtn->Down()) << "the button stays down";
    EXPECT_EQ(dialog.PreviewFont().Style, 0) << "but the result is not bold";
    EXPECT_FALSE(dialog.FontPreviewPanel->font().bold());
    // Back to a font that allows it: bold again.
    QTest::mouseClick(dialog.FontNameListBox->viewport(), Qt::LeftButton, {},
                      dialog.FontNameListBox->visualItemRect(dialog.FontNameListBox->item(0)).center());
    EXPECT_TRUE(dialog.BoldBtn->isEnabled());
    // Both styles come back without another click, because the buttons had stayed down under the
    // other font.
    EXPECT_EQ(dialog.PreviewFont().Style, TDefFont::fsBold | TDefFont::fsUnderline);
    EXPECT_EQ(dialog.PreviewFont().Size, 10) << "16 is no size of Arial here: the first";
}

TEST(EditTextDialog, ASizeNotOfferedAndAFontNotListedSelectTheFirst) {
    const TFontAttrList fonts = Fonts();
    struct Case {
        TEditTextFont font;
        std::string name, size;
    };
    // Arial has no 11, so its first size, 10, is taken. Comic is not listed, so the font becomes
    // Arial, and 20 is no size of Arial, which again gives 10. The last case is offered in full
    // and must pass unchanged.
    const std::vector<Case> cases = {
        {Font("Arial", 11), "Arial", "10"},
        {Font("Comic", 20), "Arial", "10"},
        {Font("Liberation Serif", 20), "Liberation Serif", "20"},
    };
    for (const Case& c : cases) {
        TEditTextDialog dialog(nullptr, "", c.font, 0, &fonts);
        EXPECT_EQ(dialog.FontNameEdit->text().toStdString(), c.name) << c.font.Name;
        EXPECT_EQ(dialog.FontSizeEdit->text().toStdString(), c.size) << c.font.Name;
        // The size shown in the edit field and the size in the result have to agree after a
        // fallback.
        EXPECT_EQ(dialog.PreviewFont().Size, std::stoi(c.size));
    }
}

// What counts is the text at opening. A dialog opened empty blocks OK whenever the memo is empty;
// one opened with text allows an empty memo, which is how a text is deleted.
TEST(EditTextDialog, ANewTextNeedsTextWhileAnExistingOneMayBeDeleted) {
    const TFontAttrList fonts = Fonts();
    TEditTextDialog fresh(nullptr, "", Font("Arial", 12), 0, &fonts);
    EXPECT_FALSE(fresh.OKButton->isEnabled());
    QTest::keyClicks(fresh.TextMemo, "Hi");
    EXPECT_TRUE(fresh.OKButton->isEnabled());
    fresh.TextMemo->clear();
    // Having held text in between does not turn a new text into an existing one.
    EXPECT_FALSE(fresh.OKButton->isEnabled());

    TEditTextDialog existing(nullptr, "Alt", Font("Arial", 12), 0, &fonts);
    existing.TextMemo->selectAll();
    QTest::keyClick(existing.TextMemo, Qt::Key_Delete);
    EXPECT_TRUE(existing.TextMemo->toPlainText().isEmpty());
    EXPECT_TRUE(existing.OKButton->isEnabled());
}

TEST(EditTextDialog, TheMemoRefusesTextBeyondTheLongestLabelText) {
    const TFontAttrList fonts = Fonts();
    TEditTextDialog dialog(nullptr, "", Font("Arial", 12), 0, &fonts);
    // An assertion, since the lengths below are all worked out from 3800.
    ASSERT_EQ(dialog.MaxLength(), 3800);
    // One character short of the limit: of the two typed keys "b" still fits and "c" is refused,
    // so the text ends in "ab".
    dialog.TextMemo->setPlainText(QString(3799, 'a'));
    // setPlainText leaves the cursor at the start, so it has to be moved before typing appends.
    dialog.TextMemo->moveCursor(QTextCursor::End);
    QTest::keyClicks(dialog.TextMemo, "bc");
    EXPECT_EQ(dialog.TextMemo->toPlainText().size(), 3800);
    EXPECT_TRUE(dialog.TextMemo->toPlainText().endsWith("ab"));
    // A paste is cut to what still fits; text already there stays.
    dialog.TextMemo->setPlainText(QString(3790, 'a'));
    // textCursor returns a copy; the new position takes effect only once it is set back on the
    // memo.
    QTextCursor cursor = dialog.TextMemo->textCursor();
    cursor.setPosition(10);
    dialog.TextMemo->setTextCursor(cursor);
    dialog.TextMemo->insertPlainText(QString(20, 'x'));
    const QString text = dialog.TextMemo->toPlainText();
    EXPECT_EQ(text.size(), 3800);
    // 3790 characters leave room for 10 of the 20 pasted. They stand at position 10 and are
    // followed at once by the old text, so the paste was cut and not the end of the memo.
    EXPECT_EQ(text.mid(10, 11), QString(10, 'x') + "a");
}

TEST(EditTextDialog, AnEmptyFontListKeepsTheLabelsFontAndTheButtonsChangeNothing) {
    const TFontAttrList empty;
    // Size 13 is in none of the test fonts; with no list to check against, the label's font is
    // taken as it is.
    TEditTextDialog dialog(nullptr, "Text", Font("Arial", 13, TDefFont::fsItalic), 1, &empty);
    EXPECT_EQ(dialog.FontNameListBox->count(), 0);
    EXPECT_EQ(dialog.FontSizeListBox->count(), 0);
    dialog.BoldBtn->SetDown(true);
    dialog.BoldBtnClick();
    dialog.LeftAlBtn->SetDown(true);
    dialog.BoldBtnClick();
    // This choice would give green if it were taken over; the unchanged font below shows that it
    // is not.
    dialog.ChooseColor = [](TColor& color) {
        color = 0x00FF00;
        return true;
    };
    dialog.TextColorButtonClick();
    EXPECT_EQ(dialog.PreviewFont(), Font("Arial", 13, TDefFont::fsItalic));
    EXPECT_EQ(dialog.PreviewAlignment(), taRightJustify);
}

TEST(EditTextDialog, TheColourDialogSetsTheColourAndACancelKeepsIt) {
    const TFontAttrList fonts = Fonts();
    TEditTextDialog dialog(nullptr, "Text", Font("Arial", 12), 0, &fonts);
    // ChooseColor takes the place of the colour dialog, so no window opens. Returning false means
    // cancelled.
    dialog.ChooseColor = [](TColor&) { return false; };
    dialog.TextColorButtonClick();
    EXPECT_EQ(dialog.PreviewFont().Color, 0x0000FF);
    // Returning true accepts the colour written into the reference.
    dialog.ChooseColor = [](TColor& color) {
        color = 0x123456;
        return true;
    };
    dialog.TextColorButtonClick();
    EXPECT_EQ(dialog.PreviewFont().Color, 0x123456);
    // 0x123456 reads as blue 0x12, green 0x34, red 0x56, so the parts appear in reverse order in
    // QColor.
    EXPECT_EQ(dialog.FontPreviewPanel->palette().color(QPalette::WindowText), QColor(0x56, 0x34, 0x12));
}

// The characters of the code page the book texts use, typed into the text dialog of
// a text field, stand on the page and come back from the saved and reopened book.
TEST(EditTextDialog, TypedCharactersSurviveThePageTheSaveAndTheReopen) {
    // The setting is global; its former value is noted here for the last line of the test.
    const bool saved = PBEnableCp1252Charset;
    PBEnableCp1252Charset = true;  // as the sample data has it
    TFontAttrList fonts;
    auto sans = std::make_unique<TFontAttr>();
    sans->Name = "Liberation Sans";
    sans->AddSize(12);
    fonts.Add(std::move(sans));
    struct Case {
        const char* name;
        const char* typed;
    };
    const Case cases[] = {
        {"en dash", "Urlaub 2026 – Sommer"},
        {"typographic quotes", "„Sommer“ ‚am‘ “See” ‘x’"},
        {"guillemets", "»Herbst« ‹Wald›"},
        {"euro sign", "5 € für alles"},
        {"umlauts and sharp s", "Grüße aus Köln: ÄÖÜäöüß"},
        {"dashes, ellipsis and signs", "Ja — nein … • ™ ‰ †"},
    };
    const std::filesystem::path folder = testsupport::SandboxFolder();
    // Numbers the files, Typed0.pbf to Typed5.pbf, so each case reads back its own book.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new book for each case, so no text from the case before can satisfy the checks. The
        // label is a reference into it.
        TPhotoBookDef book;
        TLabelDef& label = AddTextPage(book);
        // Typed as a person types, then OK.
        const bool accepted = EditLabelWithDialog(nullptr, label, &fonts, [&](QDialog& box) {
            // The callback runs in place of the modal loop and gets only a QDialog; the unchecked
            // cast relies on EditLabelWithDialog having made a TEditTextDialog.
            auto& dialog = static_cast<TEditTextDialog&>(box);
            // Key by key with its text, as a keyboard layout delivers characters beyond ASCII.
            for (const QChar ch : QString::fromUtf8(c.typed)) {
                // The character travels in the event's text, as the key code is unknown. One QChar
                // per event is enough because none of these characters needs a surrogate pair.
                QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
                // sendEvent delivers before it returns, so the event may live on the stack and the
                // keys arrive in order.
                QApplication::sendEvent(dialog.TextMemo, &press);
                QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
                QApplication::sendEvent(dialog.TextMemo, &release);
            }
            dialog.OKButton->Click();
            // The result set by the OK click is handed back as if the dialog had been run; it
            // decides whether the label takes the text.
            return dialog.result();
        });
        ASSERT_TRUE(accepted);
        // Paragraphs hold the text as entered, Lines the text as broken for the page. Each sample
        // is short enough to stay on one line, so both must equal it.
        EXPECT_EQ(label.Paragraphs.Items(), std::vector<std::string>{c.typed}) << "in the field";
        EXPECT_EQ(label.Lines, std::vector<std::string>{c.typed}) << "on the page";

        const std::string file = (folder / ("Typed" + std::to_string(n++) + ".pbf")).string();
        SavePhotoBookDef(&book, file);
        std::unique_ptr<TPhotoBookDef> read = LoadPhotoBookDef(file);
        ASSERT_TRUE(read);
        const TLabelDef& back = *read->Pages[0]->Prints[0]->Labels[0];
        // Checked on the loaded book, a separate object, so an equal text must have passed through
        // the file.
        EXPECT_EQ(back.Paragraphs.Items(), std::vector<std::string>{c.typed}) << "in the reopened book";
        EXPECT_EQ(back.Lines, std::vector<std::string>{c.typed}) << "on the reopened page";
    }
    PBEnableCp1252Charset = saved;
}

}  // namespace

TEST(EditTextDialog, ReturnInTheTextBreaksTheLineAndElsewhereItIsOk) {
    const TFontAttrList fonts = Fonts();
    TEditTextDialog dialog(nullptr, "", Font("Arial", 12), 0, &fonts);
    dialog.show();
    dialog.activateWindow();
    dialog.TextMemo->setFocus();
    // Focus arrives through the event loop, so the test waits for it before sending keys.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return QApplication::focusWidget() == dialog.TextMemo; }));
    QTest::keyClicks(dialog.TextMemo, "Erste Zeile");
    QTest::keyClick(dialog.TextMemo, Qt::Key_Return);
    QTest::keyClicks(dialog.TextMemo, "Zweite Zeile");
    // Enter on the keypad is a key of its own and must break the line just as Return does.
    QTest::keyClick(dialog.TextMemo, Qt::Key_Enter);
    QTest::keyClicks(dialog.TextMemo, "Dritte");
    EXPECT_EQ(dialog.Text(), "Erste Zeile\nZweite Zeile\nDritte");
    EXPECT_TRUE(dialog.isVisible()) << "the dialog stays open";
    // The result is checked as well as the visibility, so a Return that reached the OK button
    // would be noticed.
    EXPECT_NE(dialog.result(), int(QDialog::Accepted));
    // Out of the text, Return is OK.
    dialog.FontNameListBox->setFocus();
    // The focus has to have left the memo before Return is pressed, since the key's meaning
    // depends on where it lands.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return QApplication::focusWidget() == dialog.FontNameListBox; }));
    QTest::keyClick(dialog.FontNameListBox, Qt::Key_Return);
    // Waits with the event loop running, so an acceptance that comes only after the key press
    // returns is also seen.
    EXPECT_TRUE(testsupport::PumpUntil([&] { return dialog.result() == int(QDialog::Accepted); }));
}
