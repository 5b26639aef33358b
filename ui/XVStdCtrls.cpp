/*
 * Puts a named style's font on standard Qt controls and copies their content for Clone. A new
 * style name or a change of the enabled state leads to ApplyWrappedStyle, which looks the style up
 * again and sets the font and text colours of the current slot. The CopyContent specialisations
 * carry over what is particular to one kind of control.
 */
#include "ui/XVStdCtrls.h"

void TXVWrappedStyle::SetStyleName(const std::string& style) {
    if (style == style_)
        return;
    style_ = style;
    ApplyWrappedStyle();
}

std::shared_ptr<TFontStyle> TXVWrappedStyle::SlotFont() const {
    return style2_ ? style2_->FontStyle(fontSlot_) : nullptr;
}

void TXVWrappedStyle::ApplyWrappedStyle() {
    // The cast gives null for a style of another class; SlotFont then gives null too, and font and
    // palette stay as they are.
    style2_ = std::dynamic_pointer_cast<TTwoFontStyle>(GetStyleDataFromReload(StyleClass(), style_));
    // Without a font for the slot the control keeps its font.
    if (!style_.empty())
        if (auto font = SlotFont()) {
            Self()->setFont(font->Font.ToQFont());
            QPalette pal = Self()->palette();
            pal.setColor(QPalette::Text, platform::graphics::ColorFromValue(uint32_t(font->Font.Color)));
            pal.setColor(QPalette::WindowText, platform::graphics::ColorFromValue(uint32_t(font->Font.Color)));
            Self()->setPalette(pal);
        }
    Self()->update();
}

void TXVWrappedStyle::EnabledChanged() {
    // The slot must be chosen before the style is applied, since SlotFont reads it.
    fontSlot_ = Self()->isEnabled() ? 0 : 1;
    ApplyWrappedStyle();
}

template <>
void TXVComboBox::CopyContent(const TXVComboBox& from, TXVComboBox& to) {
    for (int i = 0; i < from.count(); ++i)
        to.addItem(from.itemText(i));
    to.setEditable(from.isEditable());
    // Set after the items exist, because adding the first item can itself change the current
    // index.
    to.setCurrentIndex(from.currentIndex());
}

template <>
void TXVCheckBox::CopyContent(const TXVCheckBox& from, TXVCheckBox& to) {
    to.setText(from.text());
    to.setChecked(from.isChecked());
}

template <>
void TXVRadioButton::CopyContent(const TXVRadioButton& from, TXVRadioButton& to) {
    to.setText(from.text());
    to.setChecked(from.isChecked());
}

template <>
void TXVEdit::CopyContent(const TXVEdit& from, TXVEdit& to) {
    to.setText(from.text());
    to.setReadOnly(from.isReadOnly());
    to.setMaxLength(from.maxLength());
    to.setEchoMode(from.echoMode());
}

template <>
void TXVMemo::CopyContent(const TXVMemo& from, TXVMemo& to) {
    to.setPlainText(from.toPlainText());
    to.setReadOnly(from.isReadOnly());
    to.setLineWrapMode(from.lineWrapMode());
}
