#pragma once
// "Text einfügen": the text to burn into the picture and its font (face, size,
// bold, italic, underline, colour) with a preview. The names and sizes are
// chosen from lists or typed; typing selects the first entry that begins with
// the typed text.
#include "platform/graphics/Color.h"

#include <QDialog>
#include <QFont>

#include <optional>
#include <string>

class QLabel;
class QListWidgetItem;
class TXVButton;
class TXVListBox;
class TXVPanel;
class QLineEdit;
class QPlainTextEdit;

// A font with its colour, as the editor offers it again.
struct TEditorFont {
    QFont Font;  // the face, the size in points, the styles
    platform::graphics::TColor Color = platform::graphics::clBlack;
};

class TEditPictureTextDialog : public QDialog {
public:
    // font: the font of the last text, none the first time.
    explicit TEditPictureTextDialog(QWidget* parent = nullptr, const std::optional<TEditorFont>& font = std::nullopt);

    std::string Text() const;
    void SetText(const std::string& text);
    // The preview's font and colour.
    TEditorFont PreviewFont() const { return preview_; }
    platform::graphics::TColor Color() const { return color_; }
    void SetColor(platform::graphics::TColor color);

    TXVPanel* BackgroundPanel;
    QPlainTextEdit* TextMemo;
    TXVListBox* FontNameListBox;
    QLineEdit* FontNameEdit;
    TXVListBox* FontSizeListBox;
    QLineEdit* FontSizeEdit;
    TXVButton* BoldBtn;
    TXVButton* ItalicBtn;
    TXVButton* UnderlineBtn;
    TXVButton* TextColorButton;
    QLabel* FontPreviewPanel;
    TXVButton* OKButton;
    TXVButton* CancelButton;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void UpdatePreview();
    void SelectByPrefix(TXVListBox* list, const QString& typed);
    void SelectExact(TXVListBox* list, QLineEdit* edit, const QString& text);
    void PickColor();
    void TextChanged();

    TEditorFont preview_;
    platform::graphics::TColor color_ = platform::graphics::clBlack;
    bool filling_ = false;
};
