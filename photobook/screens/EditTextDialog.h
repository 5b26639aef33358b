#pragma once
// The text dialog of the photo-book editor: the text of a text field with its
// font, size, style, colour and alignment. The fonts and sizes offered come from
// the book's font list, which also says which styles each font allows.
#include "core/Alignment.h"
#include "photobook/DefTypes.h"

#include <QDialog>
#include <QLabel>

#include <cstdint>
#include <functional>
#include <string>

class QColorDialog;
class TFontAttrList;
class TLabelDef;
class TXVButton;
class TXVLabel;
class TXVListBox;
class TXVPanel;
class QLineEdit;
class QPlainTextEdit;

// A text field's font as the dialog takes and gives it.
struct TEditTextFont {
    std::string Name = "Arial";
    int32_t Size = 12;  // points
    TColor Color = 0;
    uint8_t Style = 0;  // TDefFont's style bits
    bool operator==(const TEditTextFont&) const = default;
};

class TEditTextDialog : public QDialog {
public:
    // alignment: 0 left, 1 right, 2 centre; fonts is not owned (may be null).
    TEditTextDialog(QWidget* owner, const std::string& text, const TEditTextFont& font, int alignment,
                    const TFontAttrList* fonts);
    ~TEditTextDialog() override;

    // The result: the preview's font and alignment and the memo's text.
    const TEditTextFont& PreviewFont() const { return previewFont_; }
    TAlignment PreviewAlignment() const { return previewAlignment_; }
    std::string Text() const;
    // The longest text the memo takes (in characters).
    int MaxLength() const { return maxLength_; }

    void FillFontNames();
    void FillFontSizes();
    void UpdatePreview();
    void FontNameListBoxClick();
    void FontSizeListBoxClick();
    void BoldBtnClick();
    void TextColorButtonClick();
    void TextMemoChange();

    // Runs the colour dialog; false when it was cancelled (replaceable for tests).
    std::function<bool(TColor& color)> ChooseColor;
    TColor DialogColor() const { return colorDialogColor_; }

    TXVPanel* BackgroundPanel = nullptr;
    TXVButton* HeaderButton = nullptr;
    TXVLabel* FontNameLabel = nullptr;
    QLineEdit* FontNameEdit = nullptr;
    TXVListBox* FontNameListBox = nullptr;
    TXVLabel* FontSizeLabel = nullptr;
    QLineEdit* FontSizeEdit = nullptr;
    TXVListBox* FontSizeListBox = nullptr;
    TXVButton* BoldBtn = nullptr;
    TXVButton* ItalicBtn = nullptr;
    TXVButton* UnderlineBtn = nullptr;
    TXVButton* LeftAlBtn = nullptr;
    TXVButton* CenterAlBtn = nullptr;
    TXVButton* RightAlBtn = nullptr;
    TXVButton* TextColorButton = nullptr;
    TXVLabel* PreviewLabel = nullptr;
    QLabel* FontPreviewPanel = nullptr;
    TXVLabel* TextLabel = nullptr;
    QPlainTextEdit* TextMemo = nullptr;
    TXVButton* OKButton = nullptr;
    TXVButton* CancelButton = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ShowPreview();
    void LimitText(int position, int added);

    std::string initialText_;
    const TFontAttrList* fonts_ = nullptr;
    TEditTextFont previewFont_;
    TAlignment previewAlignment_ = taLeftJustify;
    TColor colorDialogColor_ = 0;
    int maxLength_ = 3800;
    bool limiting_ = false;
};

// Edits a text field with the dialog: its text (one line per paragraph), font and alignment
// go in; on OK the dialog's font, alignment and text go back into the field. run shows the
// dialog and gives its result (exec when empty). True when the field took the result.
bool EditLabelWithDialog(QWidget* owner, TLabelDef& label, const TFontAttrList* fonts,
                         const std::function<int(QDialog& dialog)>& run = {});
