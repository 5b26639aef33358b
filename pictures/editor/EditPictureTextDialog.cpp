/*
 * Collects a text together with a font and colour for it, and shows the result as a live preview.
 * Typing, list clicks, the style buttons and the colour choice all end in UpdatePreview, which
 * reads the controls back and stores the outcome in preview_, the value the caller gets from
 * PreviewFont. The lists only help to fill the two edit fields; the edits' text is what counts.
 * The filling_ flag holds UpdatePreview back while the constructor presets the controls. The text
 * itself bypasses the preview and only decides whether OK is enabled.
 */
#include "pictures/editor/EditPictureTextDialog.h"

#include "core/ResStrings.h"
#include "core/StringList.h"
#include "pictures/editor/EditorControls.h"
#include "pictures/editor/EditorHost.h"
#include "pictures/editor/EffectDialogs.h"
#include "pictures/effects/GDIPlusUtils.h"
#include "ui/XVLayout.h"
#include "ui/XVStdCtrls.h"
#include "ui/XVTable.h"

#include <QColorDialog>
#include <QLabel>
#include <QShowEvent>
#include <QTimer>

using namespace editorforms;
namespace gfx = platform::graphics;

namespace {

// Ascending order matters twice: the prefix search takes the first hit, so typing "1" selects 10,
// and the constructor selects 12 by its row number, 4. A size inserted before 12 would shift that
// default.
const int kSizes[] = {8, 9, 10, 11, 12, 13, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};

// Gives whole sizes without decimals so that they equal the list's entries: 12.0 becomes "12",
// while 10.5 stays "10.5" and matches no entry.
QString SizeText(double points) {
    const double rounded = std::nearbyint(points);
    return std::fabs(points - rounded) < 1e-6 ? QString::number(int(rounded)) : QString::number(points);
}

}  // namespace

TEditPictureTextDialog::TEditPictureTextDialog(QWidget* parent, const std::optional<TEditorFont>& font)
    : QDialog(parent) {
    setObjectName("EditPictureTextDialog");
    const std::string header = ResString(311202, "Text einfügen");
    setWindowTitle(QString::fromStdString(header));
    const QSize size(560, 430);
    resize(size);
    EnableAlignment(this);
    BackgroundPanel = Panel(this, "BackgroundPanel", "main", QRect(QPoint(0, 0), size));
    SetAlign(BackgroundPanel, TAlign::alClient);
    Label(BackgroundPanel, "HeaderLabel", header, QRect(12, 10, 536, 24), "caption");

    Label(BackgroundPanel, "TextLabel", ResString(311251, "Ihr Text:"), QRect(12, 42, 200, 18));
    auto* memo = new TXVMemo(BackgroundPanel);
    memo->setObjectName("TextMemo");
    SetControlBounds(memo, QRect(12, 62, 536, 90));
    SetAnchors(memo, {true, true, true, false});
    TextMemo = memo;

    Label(BackgroundPanel, "FontNameLabel", ResString(311252, "Schriftart:"), QRect(12, 162, 240, 18));
    auto* nameEdit = new TXVEdit(BackgroundPanel);
    nameEdit->setObjectName("FontNameEdit");
    SetControlBounds(nameEdit, QRect(12, 182, 240, 24));
    FontNameEdit = nameEdit;
    FontNameListBox = new TXVListBox(BackgroundPanel);
    FontNameListBox->setObjectName("FontNameListBox");
    SetControlBounds(FontNameListBox, QRect(12, 208, 240, 150));

    Label(BackgroundPanel, "FontSizeLabel", ResString(311253, "Schriftgrad:"), QRect(264, 162, 80, 18));
    auto* sizeEdit = new TXVEdit(BackgroundPanel);
    sizeEdit->setObjectName("FontSizeEdit");
    SetControlBounds(sizeEdit, QRect(264, 182, 70, 24));
    FontSizeEdit = sizeEdit;
    FontSizeListBox = new TXVListBox(BackgroundPanel);
    FontSizeListBox->setObjectName("FontSizeListBox");
    SetControlBounds(FontSizeListBox, QRect(264, 208, 70, 150));
    for (int s : kSizes)
        FontSizeListBox->addItem(QString::number(s));

    BoldBtn = Button(BackgroundPanel, "BoldBtn", "F", "edit_toggle", QPoint(350, 182), 36);
    ItalicBtn = Button(BackgroundPanel, "ItalicBtn", "K", "edit_toggle", QPoint(392, 182), 36);
    UnderlineBtn = Button(BackgroundPanel, "UnderlineBtn", "U", "edit_toggle", QPoint(434, 182), 36);
    for (TXVButton* b : {BoldBtn, ItalicBtn, UnderlineBtn}) {
        b->SetAllowAllUp(true);
        // The button passed in is ignored, since UpdatePreview reads the Down state of all three.
        b->OnClick = [this](TXVButton*) { UpdatePreview(); };
    }
    TextColorButton = Button(BackgroundPanel, "TextColorButton", ResString(311255, "Textfarbe"), "standard",
                             QPoint(350, 226), 120);
    TextColorButton->OnClick = [this](TXVButton*) { PickColor(); };

    Label(BackgroundPanel, "PreviewLabel", ResString(311254, "Vorschau:"), QRect(350, 270, 190, 18));
    FontPreviewPanel = new QLabel(BackgroundPanel);
    FontPreviewPanel->setObjectName("FontPreviewPanel");
    FontPreviewPanel->setText("AaBbYyZz");
    FontPreviewPanel->setAlignment(Qt::AlignCenter);
    // Needed for the preview's background: the Window colour that UpdatePreview sets is only
    // painted with auto fill on.
    FontPreviewPanel->setAutoFillBackground(true);
    FontPreviewPanel->setFrameShape(QFrame::Box);
    SetControlBounds(FontPreviewPanel, QRect(350, 290, 198, 68));

    OKButton = Button(BackgroundPanel, "OKButton", ResString(311210, "OK"), "ok", QPoint(0, 0));
    CancelButton = Button(BackgroundPanel, "CancelButton", ResString(311211, "Abbrechen"), "ok", QPoint(0, 0));
    // Both buttons were made at (0, 0) because their widths are known only afterwards. Cancel goes
    // 12 pixels from the right and bottom edges, then OK 8 pixels to the left of it.
    CancelButton->move(size.width() - 12 - CancelButton->width(), size.height() - 12 - CancelButton->height());
    OKButton->move(CancelButton->x() - 8 - OKButton->width(), CancelButton->y());
    for (TXVButton* b : {OKButton, CancelButton}) {
        // Button() passed on the bounds at (0, 0), so the final ones are set again before the
        // anchors.
        SetControlBounds(b, b->geometry());
        SetAnchors(b, {false, false, true, true});
    }
    OKButton->ModalResult = EditorResultOK;
    CancelButton->ModalResult = 2;
    CancelButton->SetCancel(true);
    // The memo is still empty here; TextChanged enables the button once there is text.
    OKButton->setEnabled(false);

    // The installed faces, "Arial" and 12 points at first.
    filling_ = true;
    TStringList families;
    ListInstalledFonts(families);
    for (int i = 0; i < families.Count(); ++i)
        FontNameListBox->addItem(QString::fromStdString(families[i]));
    // Does nothing when "Arial" is not installed, which is why the edit gets the name separately.
    SelectExact(FontNameListBox, FontNameEdit, "Arial");
    FontNameEdit->setText("Arial");
    FontSizeEdit->setText("12");
    FontSizeListBox->setCurrentRow(4);
    color_ = gfx::clBlack;
    if (font) {
        // A face that is no longer installed leaves "Arial" in place.
        SelectExact(FontNameListBox, FontNameEdit, font->Font.family());
        SelectExact(FontSizeListBox, FontSizeEdit, SizeText(font->Font.pointSizeF()));
        // The edit is set even if the list lacks the size: with 10.5 it shows "10.5" while row 4
        // stays selected.
        FontSizeEdit->setText(SizeText(font->Font.pointSizeF()));
        BoldBtn->SetDown(font->Font.bold());
        ItalicBtn->SetDown(font->Font.italic());
        UnderlineBtn->SetDown(font->Font.underline());
        color_ = font->Color;
    }
    // Must be cleared before the UpdatePreview call below, otherwise preview_ would not take over
    // the presets.
    filling_ = false;

    // textEdited reports only the user's typing, not setText, so the list clicks below don't run
    // the prefix search.
    connect(FontNameEdit, &QLineEdit::textEdited, this, [this](const QString& text) {
        SelectByPrefix(FontNameListBox, text);
        UpdatePreview();
    });
    connect(FontSizeEdit, &QLineEdit::textEdited, this, [this](const QString& text) {
        SelectByPrefix(FontSizeListBox, text);
        UpdatePreview();
    });
    // itemClicked instead of a selection signal: the row SelectByPrefix selects must not replace
    // the half-typed text in the edit.
    connect(FontNameListBox, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        FontNameEdit->setText(item->text());
        UpdatePreview();
    });
    connect(FontSizeListBox, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        FontSizeEdit->setText(item->text());
        UpdatePreview();
    });
    connect(TextMemo, &QPlainTextEdit::textChanged, this, [this] { TextChanged(); });
    UpdatePreview();
    ApplyEditorForm(this, "TEditPictureTextDialog");
}

std::string TEditPictureTextDialog::Text() const { return TextMemo->toPlainText().toStdString(); }

// Fires textChanged as typing does, so OK follows the new text.
void TEditPictureTextDialog::SetText(const std::string& text) { TextMemo->setPlainText(QString::fromStdString(text)); }

void TEditPictureTextDialog::SetColor(gfx::TColor color) {
    color_ = color;
    UpdatePreview();
}

// Blanks count as text: a single space enables OK.
void TEditPictureTextDialog::TextChanged() { OKButton->setEnabled(!TextMemo->toPlainText().isEmpty()); }

// Compares case-sensitively and sets list and edit together; without a match both stay as they
// were.
void TEditPictureTextDialog::SelectExact(TXVListBox* list, QLineEdit* edit, const QString& text) {
    int found = -1;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text() == text)
            found = i;  // the last match wins
    if (found < 0)
        return;
    list->setCurrentRow(found);
    edit->setText(list->item(found)->text());
}

void TEditPictureTextDialog::SelectByPrefix(TXVListBox* list, const QString& typed) {
    // Every entry starts with an empty string, so clearing the edit would otherwise jump to the
    // first row.
    if (typed.isEmpty())
        return;
    // Leaves the edit alone so that typing can go on. Without a match the earlier row stays
    // selected, although the preview already uses the typed text.
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->text().startsWith(typed, Qt::CaseInsensitive)) {
            list->setCurrentRow(i);
            list->scrollToItem(list->item(i));
            return;
        }
    }
}

void TEditPictureTextDialog::UpdatePreview() {
    if (filling_)
        return;
    // Starts from the last preview font, so attributes without a control here are carried along.
    QFont font = preview_.Font;
    font.setFamily(FontNameEdit->text());
    bool ok = false;
    const double points = FontSizeEdit->text().trimmed().toDouble(&ok);
    // Reached in the middle of typing too, for example with an emptied size field; the face is
    // still taken over.
    if (!ok || points <= 0) {
        preview_.Font = font;  // a size that is no number leaves the rest as it was
        FontPreviewPanel->setFont(font);
        return;
    }
    font.setPointSizeF(points);
    font.setBold(BoldBtn->Down());
    font.setItalic(ItalicBtn->Down());
    font.setUnderline(UnderlineBtn->Down());
    preview_.Font = font;
    preview_.Color = color_;
    FontPreviewPanel->setFont(font);
    QPalette pal = FontPreviewPanel->palette();
    // White text shows on black, every other colour on white.
    const bool white = color_ == gfx::clWhite;
    pal.setColor(QPalette::Window, white ? Qt::black : Qt::white);
    pal.setColor(QPalette::WindowText, gfx::ToQColor(color_));
    FontPreviewPanel->setPalette(pal);
}

// Goes through ShowEditorModal like the editor's other modal windows. Cancelling keeps the old
// colour; accepting goes through SetColor, so the preview follows.
void TEditPictureTextDialog::PickColor() {
    QColorDialog dialog(gfx::ToQColor(color_), this);
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    if (ShowEditorModal(&dialog) != QDialog::Accepted)
        return;
    const QColor c = dialog.currentColor();
    SetColor(gfx::MakeColor(uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue())));
}

void TEditPictureTextDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    TextMemo->setFocus();
}
