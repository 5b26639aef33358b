#include "ordering/screens/ScreenSupport.h"

#include "app/AddressRules.h"
#include "app/FormUtils.h"
#include "core/ResStrings.h"
#include "core/StringUtils.h"
#include "core/UVOErrors.h"
#include "ui/XVButton.h"
#include "ui/XVCtrls.h"
#include "ui/XVImage.h"
#include "ui/XVLayout.h"
#include "ui/XVStdCtrls.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QProxyStyle>

namespace screens {

namespace {

// The password character of the masked edits.
class TStarStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == QStyle::SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

QStyle* StarStyle() {
    static TStarStyle* style = [] {
        auto* made = new TStarStyle();
        made->setParent(qApp);  // goes with the application
        return made;
    }();
    return style;
}

// Swallows the typed characters that the zip mode refuses; shortcuts and
// editing keys pass (a paste is cleaned afterwards).
class TZipKeyFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return false;
        const QString text = key->text();
        if (text.isEmpty() || !text.at(0).isPrint())
            return false;
        for (QChar ch : text) {
            char16_t c = ch.unicode();
            FilterZipKey(c);
            if (c == 0)
                return true;
        }
        return false;
    }
};

// Centres the content box whenever the panel it watches changes its size.
class TCentreOnResize : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
            CenterPanelContents(static_cast<QWidget*>(watched), 0, 0);
        return false;
    }
};

}  // namespace

std::string Text(int id, const char* german) { return ResString(id, german); }

TXVLabel* MakeLabel(QWidget* parent, const char* name, const std::string& caption, const char* style,
                    const QRect& bounds, bool wordWrap) {
    auto* label = new TXVLabel(parent);
    label->setObjectName(name);
    label->SetStyle(style);
    label->SetAutoSize(false);
    label->SetWordWrap(wordWrap);
    label->SetCaption(caption);
    SetControlBounds(label, bounds);
    return label;
}

TXVEdit* MakeEdit(QWidget* parent, const char* name, const QRect& bounds, int maxLength, const std::string& hint) {
    auto* edit = new TXVEdit(parent);
    edit->setObjectName(name);
    if (maxLength > 0)
        edit->setMaxLength(maxLength);
    if (!hint.empty())
        SetControlHint(edit, hint);
    SetControlBounds(edit, bounds);
    return edit;
}

TXVButton* MakeButton(QWidget* parent, const char* name, const std::string& caption, const char* style,
                      const QPoint& position) {
    auto* button = new TXVButton(parent);
    button->setObjectName(name);
    button->SetStyle(style);
    button->SetCaption(caption);
    button->move(position);
    SetControlBounds(button, button->geometry());
    return button;
}

TXVCheckBox* MakeCheckBox(QWidget* parent, const char* name, const std::string& caption, const QRect& bounds) {
    auto* box = new TXVCheckBox(parent);
    box->setObjectName(name);
    box->setText(QString::fromStdString(caption));
    SetControlBounds(box, bounds);
    return box;
}

TXVComboBox* MakeCombo(QWidget* parent, const char* name, const QRect& bounds, const std::string& hint) {
    auto* combo = new TXVComboBox(parent);
    combo->setObjectName(name);
    if (!hint.empty())
        SetControlHint(combo, hint);
    SetControlBounds(combo, bounds);
    return combo;
}

TXVPanel* MakePanel(QWidget* parent, const char* name, const char* style, const QRect& bounds) {
    auto* panel = new TXVPanel(parent);
    panel->setObjectName(name);
    panel->SetStyle(style);
    SetControlBounds(panel, bounds);
    return panel;
}

std::string Hint(const QWidget* control) {
    return control ? ControlHint(control) : std::string();
}

std::string TextOf(const QLineEdit* edit) { return edit ? edit->text().toStdString() : std::string(); }

std::string TextOf(const QComboBox* combo) { return combo ? combo->currentText().toStdString() : std::string(); }

std::string JoinBlank(std::initializer_list<std::string> parts) {
    std::string text;
    for (const std::string& part : parts) {
        if (part.empty())
            continue;
        if (!text.empty())
            text += ' ';
        text += part;
    }
    return text;
}

bool IsShownIn(const QWidget* control, const QWidget* screen) {
    return control && (control == screen || control->isVisibleTo(screen));
}

void CentreContentsOnResize(QWidget* panel) { panel->installEventFilter(new TCentreOnResize(panel)); }

void MaskAsPassword(QLineEdit* edit) {
    edit->setEchoMode(QLineEdit::Password);
    edit->setStyle(StarStyle());
}

void InstallZipFilter(QLineEdit* edit) {
    edit->installEventFilter(new TZipKeyFilter(edit));
    QObject::connect(edit, &QLineEdit::textChanged, edit, [edit] { FilterZipText(edit); });
}

void FillSalutations(QComboBox* combo) {
    combo->clear();
    combo->addItem(QString::fromStdString(Text(513001, "Frau")));
    combo->addItem(QString::fromStdString(Text(513002, "Herr")));
    combo->setCurrentIndex(-1);
}

bool SelectText(QComboBox* combo, const std::string& text) {
    const int index = combo->findText(QString::fromStdString(text), Qt::MatchExactly);
    if (index < 0)
        return false;
    combo->setCurrentIndex(index);
    return true;
}

void StreetToAddress(TUVOUserAddress& address, const QLineEdit* street, const QLineEdit* houseNumber,
                     const QWidget* screen) {
    const std::string streetText = TextOf(street);
    if (IsShownIn(houseNumber, screen)) {
        address.Street = ::TrimRight(streetText) + " " + Trim(TextOf(houseNumber));
        address.StreetName = streetText;
        address.HouseNumber = TextOf(houseNumber);
    } else {
        address.Street = streetText;
        address.StreetName.clear();
        address.HouseNumber.clear();
    }
}

void StreetFromAddress(const TUVOUserAddress& address, QLineEdit* street, QLineEdit* houseNumber,
                       const QWidget* screen) {
    if (IsShownIn(houseNumber, screen)) {
        street->setText(QString::fromStdString(address.StreetName.empty() ? address.Street : address.StreetName));
        houseNumber->setText(QString::fromStdString(address.HouseNumber));
    } else {
        street->setText(QString::fromStdString(address.Street));
    }
}

std::string JoinNames(const std::vector<std::string>& names) {
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            text += i + 1 == names.size() ? Text(513003, " und ") : Text(513004, ", ");
        text += names[i];
    }
    return text;
}

std::string ErrorRequestText(intptr_t lParam) {
    const auto* params = reinterpret_cast<const TErrorMsgParams*>(lParam);
    return params ? params->Text : std::string();
}

bool OffersChoices(intptr_t lParam) {
    const auto* params = reinterpret_cast<const TErrorMsgParams*>(lParam);
    return params && params->Buttons.size() > 1;
}

void ShowInLabel(TXVLabel* label, const std::string& text) {
    label->SetCaption(text);
    label->show();
}

}  // namespace screens
