/*
 * Runs the text dialog for one text field, from its present values to the accepted ones. A click
 * in the font list refills the size list, the chosen size goes to its edit, and the chain ends in
 * UpdatePreview, which reads the controls back into previewFont_ and previewAlignment_;
 * ShowPreview then displays them. Those two fields and the memo's text form the result. The
 * constructor sets font, styles and alignment before it fills the lists, because filling them
 * already runs that chain. EditLabelWithDialog copies the field into the dialog and writes back
 * only after OK.
 */
#include "photobook/screens/EditTextDialog.h"

#include "core/ResStrings.h"
#include "core/UVOErrors.h"
#include "photobook/ProductDef.h"
#include "photobook/editor/FontAttr.h"
#include "pictures/editor/EditorControls.h"
#include "ui/XVButton.h"
#include "ui/XVForms.h"
#include "ui/XVImage.h"
#include "ui/XVLayout.h"
#include "ui/XVStdCtrls.h"
#include "ui/XVTable.h"

#include <QColorDialog>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <sstream>
#include <stdexcept>

using namespace editorforms;

namespace {

constexpr int kClientWidth = 657, kClientHeight = 408;

// TColor keeps red in the lowest byte: 0xC08040 becomes red 0x40, green 0x80 and blue 0xC0. Bits
// above the third byte are dropped.
QColor ToQColor(TColor color) { return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF); }
// The inverse of ToQColor for the three colour bytes; alpha is not carried over.
TColor FromQColor(const QColor& color) {
    return TColor(color.red()) | (TColor(color.green()) << 8) | (TColor(color.blue()) << 16);
}

// Counts code points, not UTF-16 units: a letter followed by an emoji stored as a surrogate pair
// gives 2, where text.size() gives 3. maxLength_ is measured in this count, but cursor positions
// are in UTF-16 units.
int CharLength(const QString& text) { return static_cast<int>(text.toUcs4().size()); }

// Bold, italic and underline each get a group of their own with allowAllUp, while the three
// alignments share group 4 without it: a text may have no style but has one alignment.
TXVButton* StyleButton(QWidget* parent, const char* name, const std::string& caption, QPoint pos, int group,
                       bool allowAllUp) {
    TXVButton* button = Button(parent, name, caption, "edit_toggle", pos, 36);
    SetControlBounds(button, QRect(pos, QSize(36, 36)));
    button->SetTabGroup(group);
    button->SetAllowAllUp(allowAllUp);
    return button;
}

}  // namespace

TEditTextDialog::TEditTextDialog(QWidget* owner, const std::string& text, const TEditTextFont& font, int alignment,
                                 const TFontAttrList* fonts)
    : QDialog(owner) {
    // 1. The form with the text.
    setObjectName("EditTextDialog");
    SetFormClassName(this, "TEditTextDialog");
    setWindowTitle("Vantogo");
    setFixedSize(kClientWidth, kClientHeight);
    EnableAlignment(this);
    BackgroundPanel = Panel(this, "BackgroundPanel", "main", QRect(0, 0, kClientWidth, kClientHeight));
    SetAlign(BackgroundPanel, TAlign::alClient);

    HeaderButton = Button(this, "HeaderButton", ResString(414301, "Text einfügen"), "HeaderDesc", QPoint(10, 8), 300);
    HeaderButton->setEnabled(false);

    FontNameLabel = Label(this, "FontNameLabel", ResString(414302, "Schriftart:"), QRect(10, 48, 200, 18));
    auto* nameEdit = new TXVEdit(this);
    nameEdit->setObjectName("FontNameEdit");
    nameEdit->setReadOnly(true);
    SetControlBounds(nameEdit, QRect(10, 68, 200, 24));
    FontNameEdit = nameEdit;
    FontNameListBox = new TXVListBox(this);
    FontNameListBox->setObjectName("FontNameListBox");
    SetControlBounds(FontNameListBox, QRect(10, 94, 200, 140));

    FontSizeLabel = Label(this, "FontSizeLabel", ResString(414303, "Schriftgröße:"), QRect(220, 48, 90, 18));
    auto* sizeEdit = new TXVEdit(this);
    sizeEdit->setObjectName("FontSizeEdit");
    sizeEdit->setReadOnly(true);
    SetControlBounds(sizeEdit, QRect(220, 68, 70, 24));
    FontSizeEdit = sizeEdit;
    FontSizeListBox = new TXVListBox(this);
    FontSizeListBox->setObjectName("FontSizeListBox");
    SetControlBounds(FontSizeListBox, QRect(220, 94, 70, 140));

    BoldBtn = StyleButton(this, "BoldBtn", "F", QPoint(302, 68), 1, true);
    ItalicBtn = StyleButton(this, "ItalicBtn", "K", QPoint(340, 68), 2, true);
    UnderlineBtn = StyleButton(this, "UnderlineBtn", "U", QPoint(378, 68), 3, true);
    LeftAlBtn = StyleButton(this, "LeftAlBtn", "|<", QPoint(302, 110), 4, false);
    CenterAlBtn = StyleButton(this, "CenterAlBtn", "><", QPoint(340, 110), 4, false);
    RightAlBtn = StyleButton(this, "RightAlBtn", ">|", QPoint(378, 110), 4, false);
    SetControlHint(BoldBtn, ResString(414304, "Fett"));
    SetControlHint(ItalicBtn, ResString(414305, "Kursiv"));
    SetControlHint(UnderlineBtn, ResString(414306, "Unterstrichen"));
    SetControlHint(LeftAlBtn, ResString(414307, "Linksbündig"));
    SetControlHint(CenterAlBtn, ResString(414308, "Zentriert"));
    SetControlHint(RightAlBtn, ResString(414309, "Rechtsbündig"));
    // The six buttons can share one handler because UpdatePreview reads their states afresh and
    // need not know which one was pressed.
    for (TXVButton* button : {BoldBtn, ItalicBtn, UnderlineBtn, LeftAlBtn, CenterAlBtn, RightAlBtn})
        button->OnClick = [this](TXVButton*) { BoldBtnClick(); };
    TextColorButton = Button(this, "TextColorButton", ResString(414310, "Textfarbe"), "standard", QPoint(302, 156), 112);
    TextColorButton->OnClick = [this](TXVButton*) { TextColorButtonClick(); };

    PreviewLabel = Label(this, "PreviewLabel", ResString(414311, "Vorschau:"), QRect(428, 48, 219, 18));
    FontPreviewPanel = new QLabel(this);
    FontPreviewPanel->setObjectName("FontPreviewPanel");
    FontPreviewPanel->setText("AaBbYyZz");
    FontPreviewPanel->setAutoFillBackground(true);
    FontPreviewPanel->setFrameShape(QFrame::StyledPanel);
    FontPreviewPanel->setMargin(6);
    SetControlBounds(FontPreviewPanel, QRect(428, 68, 219, 166));

    TextLabel = Label(this, "TextLabel", ResString(414312, "Ihr Text:"), QRect(10, 244, 300, 18));
    auto* memo = new TXVMemo(this);
    memo->setObjectName("TextMemo");
    QFont memoFont("Arial");
    memoFont.setPixelSize(12);
    memo->setFont(memoFont);
    SetControlBounds(memo, QRect(10, 264, 637, 96));
    TextMemo = memo;

    OKButton = Button(this, "OKButton", ResString(414313, "OK"), "ok", QPoint(kClientWidth - 212, 368), 96);
    OKButton->ModalResult = QDialog::Accepted;
    OKButton->SetDefault(true);
    OKButton->setEnabled(false);
    CancelButton =
        Button(this, "CancelButton", ResString(414314, "Abbrechen"), "ok", QPoint(kClientWidth - 106, 368), 96);
    // The dialog's answer for Cancel is 2: a modal result of 0 would not close it.
    CancelButton->ModalResult = 2;
    CancelButton->SetCancel(true);

    // Kept unchanged for TextMemoChange, which must know whether the field had text at the start.
    initialText_ = text;
    // Set before the document's signals are connected further down, so LimitText does not run
    // here: a starting text above the limit stays whole, and only later insertions are cut.
    TextMemo->setPlainText(QString::fromStdString(text));

    // 2. The label's font, styles and alignment.
    previewFont_ = font;
    // UpdatePreview takes the colour from here and not from previewFont_. Without this line the
    // first refresh would replace the given colour with 0, which is black.
    colorDialogColor_ = font.Color;
    // The buttons must be set before FillFontNames, whose chain ends in UpdatePreview: that
    // rebuilds style and alignment from the buttons and would lose the values passed in.
    BoldBtn->SetDown(font.Style & TDefFont::fsBold);
    ItalicBtn->SetDown(font.Style & TDefFont::fsItalic);
    UnderlineBtn->SetDown(font.Style & TDefFont::fsUnderline);
    if (alignment == 1)
        RightAlBtn->SetDown(true);
    else if (alignment == 2)
        CenterAlBtn->SetDown(true);
    else
        LeftAlBtn->SetDown(true);
    previewAlignment_ = alignment == 1 ? taRightJustify : alignment == 2 ? taCenter : taLeftJustify;

    // 3. The book's fonts.
    fonts_ = fonts;
    // With a null or empty font list nothing is selected, both edits stay empty and previewFont_
    // keeps the font passed in.
    FillFontNames();
    UpdatePreview();
    ShowPreview();

    // 4. The form configuration (place and size).
    TFormConfig::ApplyFormConfig(this, 1);
    CentreOnOwner(this, owner);

    // 5. The labels' longest text.
    maxLength_ = PBMaxTextLength > 0 ? PBMaxTextLength : 3800;

    // itemClicked comes from clicks and not from setCurrentRow; rows chosen by code reach the same
    // handlers through the direct calls in FillFontNames and FillFontSizes.
    QObject::connect(FontNameListBox, &QListWidget::itemClicked, this, [this] { FontNameListBoxClick(); });
    QObject::connect(FontSizeListBox, &QListWidget::itemClicked, this, [this] { FontSizeListBoxClick(); });
    // contentsChange tells where text was inserted and how much, which textChanged does not.
    // LimitText needs both to cut the new part instead of the end of the whole text.
    QObject::connect(TextMemo->document(), &QTextDocument::contentsChange, this,
                     [this](int position, int, int added) { LimitText(position, added); });
    QObject::connect(TextMemo, &QPlainTextEdit::textChanged, this, [this] { TextMemoChange(); });
    // The text shown at the start counts as a change.
    TextMemoChange();

    // Writes color only after OK with a valid choice, so the caller's value survives a cancel.
    ChooseColor = [this](TColor& color) {
        QColorDialog box(ToQColor(color), this);
        box.setOption(QColorDialog::DontUseNativeDialog, true);
        box.resize(box.sizeHint());
        CentreOnOwner(&box, this);
        if (box.exec() != QDialog::Accepted || !box.selectedColor().isValid()) return false;
        color = FromQColor(box.selectedColor());
        return true;
    };
}

TEditTextDialog::~TEditTextDialog() = default;

// Paragraphs are separated by newlines and the string is UTF-8; EditLabelWithDialog splits it
// again at those newlines.
std::string TEditTextDialog::Text() const { return TextMemo->toPlainText().toStdString(); }

// Rows are added in the order of fonts_, and FillFontSizes relies on that when it uses the row as
// the font's index. If the book lacks previewFont_.Name, row 0 is selected and its name replaces
// the old one in the preview.
void TEditTextDialog::FillFontNames() {
    FontNameListBox->clear();
    if (fonts_)
        for (int i = 0; i < fonts_->Count(); ++i)
            FontNameListBox->addItem(QString::fromStdString(fonts_->GetItem(i)->Name));
    if (FontNameListBox->count() > 0) {
        int row = 0;
        for (int i = 0; i < FontNameListBox->count(); ++i)
            if (FontNameListBox->item(i)->text().toStdString() == previewFont_.Name) {
                row = i;
                break;
            }
        FontNameListBox->setCurrentRow(row);
    }
    // Called by hand because setCurrentRow raises no itemClicked. With an empty list it returns at
    // once.
    FontNameListBoxClick();
}

void TEditTextDialog::FontNameListBoxClick() {
    if (!FontNameListBox->currentItem() || FontNameListBox->currentRow() < 0) return;
    FontNameEdit->setText(FontNameListBox->currentItem()->text());
    // Comes after the name edit is set, since filling the sizes leads to UpdatePreview, which
    // reads the name from that edit.
    FillFontSizes();
}

// Keeps the size across a change of font where the new font offers it: with size 12, a font with
// 10, 12 and 14 selects row 1, while one with 14 and 18 falls back to row 0. UpdatePreview then
// stores 14, so going back to the first font selects 14, not 12.
void TEditTextDialog::FillFontSizes() {
    FontSizeListBox->clear();
    if (!FontNameListBox->currentItem() || FontNameListBox->currentRow() < 0 || !fonts_) return;
    const TFontAttr* font = fonts_->GetItem(FontNameListBox->currentRow());
    for (int i = 0; i < font->Count(); ++i) FontSizeListBox->addItem(QString::number(font->GetSize(i)));
    if (FontSizeListBox->count() > 0) {
        int row = 0;
        for (int i = 0; i < FontSizeListBox->count(); ++i)
            if (FontSizeListBox->item(i)->text() == QString::number(previewFont_.Size)) {
                row = i;
                break;
            }
        FontSizeListBox->setCurrentRow(row);
    }
    // The buttons are enabled before the call below, because UpdatePreview counts a style only if
    // its button is enabled. A pressed bold button thus has no effect for a font that cannot be
    // bold.
    BoldBtn->setEnabled(font->CanBold);
    ItalicBtn->setEnabled(font->CanItalic);
    UnderlineBtn->setEnabled(font->CanUnderline);
    FontSizeListBoxClick();
}

void TEditTextDialog::FontSizeListBoxClick() {
    if (!FontSizeListBox->currentItem() || FontSizeListBox->currentRow() < 0) return;
    FontSizeEdit->setText(FontSizeListBox->currentItem()->text());
    UpdatePreview();
}

void TEditTextDialog::UpdatePreview() {
    // A failing step leaves the rest of the preview as it was.
    try {
        // A font takes no empty name.
        const std::string name = FontNameEdit->text().toStdString();
        if (!name.empty()) previewFont_.Name = name;
        bool ok = false;
        const int size = FontSizeEdit->text().trimmed().toInt(&ok);
        // Leaves the block early: a name already taken stays, while size, colour, style and
        // alignment keep their former values. ShowPreview runs in either case.
        if (!ok) throw std::invalid_argument("not a size");
        previewFont_.Size = size;
        previewFont_.Color = colorDialogColor_;
        // Built from zero, so that a style whose button was released disappears from the result.
        uint8_t style = 0;
        if (BoldBtn->isEnabled() && BoldBtn->Down()) style |= TDefFont::fsBold;
        if (ItalicBtn->isEnabled() && ItalicBtn->Down()) style |= TDefFont::fsItalic;
        if (UnderlineBtn->isEnabled() && UnderlineBtn->Down()) style |= TDefFont::fsUnderline;
        previewFont_.Style = style;
        // Left is the fallback when neither of the other two is down, so its button needs no test.
        previewAlignment_ = RightAlBtn->Down() ? taRightJustify : CenterAlBtn->Down() ? taCenter : taLeftJustify;
    } catch (const std::exception&) {
    }
    ShowPreview();
}

// Only reads previewFont_ and previewAlignment_, so it can be repeated without changing the
// result.
void TEditTextDialog::ShowPreview() {
    QFont font(QString::fromStdString(previewFont_.Name));
    // QFont needs a point size above 0. The 12 is for display only: a size of 0 stays 0 in
    // previewFont_ and is returned that way.
    font.setPointSize(previewFont_.Size > 0 ? previewFont_.Size : 12);
    font.setBold(previewFont_.Style & TDefFont::fsBold);
    font.setItalic(previewFont_.Style & TDefFont::fsItalic);
    font.setUnderline(previewFont_.Style & TDefFont::fsUnderline);
    FontPreviewPanel->setFont(font);
    QPalette palette = FontPreviewPanel->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, ToQColor(previewFont_.Color));
    FontPreviewPanel->setPalette(palette);
    const Qt::Alignment horizontal = previewAlignment_ == taRightJustify ? Qt::AlignRight
                                     : previewAlignment_ == taCenter     ? Qt::AlignHCenter
                                                                         : Qt::AlignLeft;
    FontPreviewPanel->setAlignment(horizontal | Qt::AlignVCenter);
}

void TEditTextDialog::BoldBtnClick() { UpdatePreview(); }

void TEditTextDialog::TextColorButtonClick() {
    TColor color = colorDialogColor_;
    // Works on a copy, so a cancelled choice, or an empty ChooseColor, leaves the stored colour
    // alone.
    if (ChooseColor && ChooseColor(color)) colorDialogColor_ = color;
    UpdatePreview();
}

void TEditTextDialog::TextMemoChange() {
    // An empty text can be confirmed only if the field had text at the start: a field can be
    // cleared, but one that was empty needs some text before OK is enabled.
    OKButton->setEnabled(!TextMemo->toPlainText().isEmpty() || !initialText_.empty());
}

// What goes beyond the longest text is taken back from the end of the insertion,
// as an edit control with a text limit refuses the keys and cuts a paste.
void TEditTextDialog::LimitText(int position, int added) {
    // The removal below raises contentsChange again before it returns, and limiting_ ends that
    // nested call. Pure deletions arrive with added 0 and need no check.
    if (limiting_ || added <= 0) return;
    const QString text = TextMemo->toPlainText();
    const int excess = CharLength(text) - maxLength_;
    if (excess <= 0) return;
    limiting_ = true;
    QTextCursor cursor(TextMemo->document());
    // added can include the document's closing paragraph mark, which toPlainText leaves out, so
    // the end is held within the text.
    const int end = std::min(position + added, static_cast<int>(text.size()));
    // Step back over whole characters (a pair of UTF-16 units is one).
    int start = end;
    // With a limit of 10 and 9 characters present, pasting abcd at position 3 gives 13 characters:
    // excess is 3, end is 7, start moves back to 4 and only the a stays. start does not go below
    // position, so older text is untouched even if it was already too long.
    for (int removed = 0; removed < excess && start > position; ++removed) {
        --start;
        // excess counts characters while start counts UTF-16 units, so a surrogate pair moves
        // start by two for one removal. Cutting between its halves would leave a broken character.
        if (start > position && text[start].isLowSurrogate() && text[start - 1].isHighSurrogate()) --start;
    }
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    limiting_ = false;
}

void TEditTextDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Done at show time so that typing goes straight into the text, whichever control is first in
    // the tab order.
    TextMemo->setFocus();
}

// The label is only read until the dialog is accepted; any other result returns before the first
// write to it.
bool EditLabelWithDialog(QWidget* owner, TLabelDef& label, const TFontAttrList* fonts,
                         const std::function<int(QDialog& dialog)>& run) {
    TEditTextFont font;
    font.Name = label.Font.GetName();
    font.Size = label.Font.GetSize();
    font.Color = label.Font.GetColor();
    font.Style = label.Font.GetStyle();
    std::string text;
    // The newline goes between paragraphs, not after the last one. A label without paragraphs
    // gives an empty text, so OK starts disabled.
    for (int i = 0; i < label.Paragraphs.Count(); ++i) text += (i ? "\n" : "") + label.Paragraphs[i];
    // The dialog reads 1 as right, 2 as centre and other numbers as left, so the values of
    // TAlignment have to match this.
    TEditTextDialog dialog(owner, text, font, static_cast<int>(label.GetAlignment()), fonts);
    const int result = run ? run(dialog) : dialog.exec();
    // Cancel gives 2, so the test must be for Accepted and not for a nonzero result.
    if (result != QDialog::Accepted) return false;
    TDefFont chosen;
    chosen.SetName(dialog.PreviewFont().Name);
    chosen.SetSize(dialog.PreviewFont().Size);
    chosen.SetColor(dialog.PreviewFont().Color);
    chosen.SetStyle(dialog.PreviewFont().Style);
    label.Font.Assign(chosen);
    label.SetAlignment(dialog.PreviewAlignment());
    std::vector<std::string> lines;
    std::stringstream stream(dialog.Text());
    // An empty line between two others becomes an empty paragraph. An empty text yields no lines
    // and leaves the field without paragraphs, and a newline at the very end adds no further one.
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    label.Paragraphs.SetItems(std::move(lines));
    return true;
}
