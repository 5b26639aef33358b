#pragma once
// The standard controls with our styling around them: each names a style of
// its own class and takes the font for its state (enabled or disabled) from it.
// They paint without a background of their own, so check boxes and radio
// buttons show the skin behind them.
#include "ui/XVCtrls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>

#include <memory>
#include <string>

// The part every wrapped control shares.
class TXVWrappedStyle {
public:
    virtual ~TXVWrappedStyle() = default;
    void SetStyleName(const std::string& style);
    const std::string& StyleName() const { return style_; }
    // The font of the slot (0 enabled, 1 disabled), when the style has one.
    std::shared_ptr<TFontStyle> SlotFont() const;
    int FontSlot() const { return fontSlot_; }

protected:
    virtual const char* StyleClass() const = 0;
    virtual QWidget* Self() = 0;
    void ApplyWrappedStyle();
    void EnabledChanged();

    std::string style_;
    std::shared_ptr<TTwoFontStyle> style2_;
    int fontSlot_ = 0;
};

template <class Base, const char* ClassName>
class TXVWrapped : public Base, public TXVWrappedStyle, public IXVClonable {
public:
    explicit TXVWrapped(QWidget* parent = nullptr) : Base(parent) { ApplyWrappedStyle(); }
    void SetStyle(const std::string& style) { SetStyleName(style); }
    const std::string& Style() const { return style_; }
    void ApplyStyle() { ApplyWrappedStyle(); }

    QWidget* Clone(QWidget* parent) const override {
        auto* copy = new TXVWrapped(parent);
        CopyContent(*this, *copy);
        copy->SetStyle(style_);
        CopyCommonProperties(this, copy);
        return copy;
    }

protected:
    const char* StyleClass() const override { return ClassName; }
    QWidget* Self() override { return this; }
    void changeEvent(QEvent* event) override {
        Base::changeEvent(event);
        if (event->type() == QEvent::EnabledChange)
            EnabledChanged();
    }

private:
    static void CopyContent(const TXVWrapped& from, TXVWrapped& to);
};

using TXVComboBox = TXVWrapped<QComboBox, ComboBoxClassName>;
using TXVCheckBox = TXVWrapped<QCheckBox, CheckBoxClassName>;
using TXVRadioButton = TXVWrapped<QRadioButton, RadioButtonClassName>;
using TXVEdit = TXVWrapped<QLineEdit, EditClassName>;
using TXVMemo = TXVWrapped<QPlainTextEdit, MemoClassName>;
