/*
 * Helpers with which screens and dialogs build their controls in code. The Make functions create a
 * control under its parent, name it, and record its bounds for the layout; the dialog helpers
 * combine them into a header and a footer row. The rest reads controls, with null accepted as
 * empty or not shown, selects combo entries and masks password edits. Qt's parent owns each
 * created control, so callers do not delete them.
 */
#include "app/screens/ScreenControls.h"

#include "ui/XVButton.h"
#include "ui/XVCtrls.h"
#include "ui/XVImage.h"
#include "ui/XVLayout.h"
#include "ui/XVStdCtrls.h"

#include <QApplication>
#include <QProxyStyle>
#include <QSize>

namespace screens {

namespace {

// The password character of the masked edits.
class TStarStyle : public QProxyStyle {
public:
    // Overrides this single hint and passes all others on, so masked edits otherwise keep the
    // usual look.
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == QStyle::SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// One style serves all masked edits. It is made at the first call, which therefore needs a running
// application object to become its parent.
QStyle* StarStyle() {
    static TStarStyle* style = [] {
        auto* made = new TStarStyle();
        made->setParent(qApp);  // goes with the application
        return made;
    }();
    return style;
}

}  // namespace

TXVLabel* MakeLabel(QWidget* parent, const char* name, const std::string& caption, const char* style,
                    const QRect& bounds, bool wordWrap) {
    auto* label = new TXVLabel(parent);
    label->setObjectName(name);
    label->SetStyle(style);
    // Turned off so that the label keeps the given bounds whatever the length of its caption.
    label->SetAutoSize(false);
    label->SetWordWrap(wordWrap);
    label->SetCaption(caption);
    SetControlBounds(label, bounds);
    return label;
}

TXVEdit* MakeEdit(QWidget* parent, const char* name, const QRect& bounds, int maxLength, const std::string& hint) {
    auto* edit = new TXVEdit(parent);
    edit->setObjectName(name);
    // Zero or a negative length means no limit of its own: the edit keeps its default.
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
    // No size is passed in: the button's own size after style and caption is recorded together
    // with the position.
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

// isVisibleTo tells whether the control would show if the screen did, so the answer holds while
// the screen itself is still hidden. The screen counts as shown in itself.
bool IsShownIn(const QWidget* control, const QWidget* screen) {
    return control && (control == screen || control->isVisibleTo(screen));
}

// Needs a combo that is not null. Without an exact match the selection stays unchanged and the
// result is false; among equal entries the first is taken.
bool SelectText(QComboBox* combo, const std::string& text) {
    const int index = combo->findText(QString::fromStdString(text), Qt::MatchExactly);
    if (index < 0)
        return false;
    combo->setCurrentIndex(index);
    return true;
}

void MaskAsPassword(QLineEdit* edit) {
    edit->setEchoMode(QLineEdit::Password);
    // A widget does not take ownership of a style set on it, which is what lets the edits share
    // one.
    edit->setStyle(StarStyle());
}

TXVButton* MakeDialogHeader(QWidget* panel, const std::string& caption) {
    TXVButton* header = MakeButton(panel, "HeaderButton", caption, "HeaderDesc", QPoint(10, 9));
    header->SetIndivImageID("MsgDlgInformation");
    header->setEnabled(false);
    return header;
}

// Fills the three references with the new buttons and lines them up along the bottom edge. size
// must be the panel's design size, as the places are computed from it.
void MakeDialogButtons(QWidget* panel, const QSize& size, const TDialogCaptions& captions, TXVButton*& help,
                       TXVButton*& cancel, TXVButton*& ok) {
    help = MakeButton(panel, "HelpButton", captions.Help, "Footer", QPoint(0, 0));
    cancel = MakeButton(panel, "CancelButton", captions.Cancel, "Footer", QPoint(0, 0));
    ok = MakeButton(panel, "OKButton", captions.OK, "Footer", QPoint(0, 0));
    help->SetIndivImageID("Help");
    cancel->SetIndivImageID("Cancel");
    ok->SetIndivImageID("OKF");
    // In a 400 x 300 panel with buttons of 80 x 30, OK lands at 310, 260, Cancel at 220, 260 and
    // Help at 10, 260. OK goes first because the others take their place from it.
    ok->move(size.width() - 10 - ok->width(), size.height() - 10 - ok->height());
    cancel->move(ok->x() - 10 - cancel->width(), ok->y());
    help->move(10, ok->y());
    // Right and bottom anchors keep OK and Cancel in their corner when the panel grows; Help stays
    // at the left bottom.
    for (TXVButton* button : {ok, cancel})
        SetAnchors(button, {false, false, true, true});
    SetAnchors(help, {true, false, false, true});
    // MakeButton recorded the bounds at 0, 0, so they are recorded again now that the buttons have
    // their final places.
    for (TXVButton* button : {ok, cancel, help})
        SetControlBounds(button, button->geometry());
}

}  // namespace screens
