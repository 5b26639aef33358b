/*
 * Gives the order screens their common building blocks: resource texts, joined strings, the pair
 * of page buttons and the answers to page-switcher and error messages. A screen can hand a window
 * message to AnswerFormMessage, which reads the lParam of an error request as a pointer to
 * TErrorMsgParams through OffersChoices and ErrorRequestText and shows the text with ShowInLabel.
 * TRefilledFrame routes two events, being opened and receiving the focus, into the Refill of its
 * subclass.
 */
#include "ordering/screens/ScreenSupport.h"

#include "app/FormUtils.h"
#include "core/ResStrings.h"
#include "core/StringUtils.h"
#include "core/UVOErrors.h"
#include "ui/XVButton.h"
#include "ui/XVCtrls.h"
#include "ui/XVImage.h"
#include "ui/XVLayout.h"
#include "ui/XVStdCtrls.h"

#include <QEvent>

namespace screens {

namespace {

// Centres the content box whenever the panel it watches changes its size.
class TCentreOnResize : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
            CenterPanelContents(static_cast<QWidget*>(watched), 0, 0);
        // False passes the event on, so the panel still handles its own resize and show.
        return false;
    }
};

}  // namespace

std::string Text(int id, const char* german) { return ResString(id, german); }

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

// The panel is the filter's parent and deletes it with itself. Each call installs a further
// filter, so one call per panel is enough.
void CentreContentsOnResize(QWidget* panel) { panel->installEventFilter(new TCentreOnResize(panel)); }

void MakePageButtons(QWidget* box, const char* backName, const std::string& backCaption, TXVButton*& next,
                     TXVButton*& back) {
    next = MakeButton(box, "NextButton", Text(513318, " Weiter "), "Footer", QPoint(0, 0));
    back = MakeButton(box, backName, backCaption, "Footer", QPoint(0, 0));
    next->SetIndivImageID("OKF");
    back->SetIndivImageID("Cancel");
    // back is placed from the position of next, so next moves first, and the bounds are stored
    // only after both have moved.
    next->move(box->width() - 16 - next->width(), box->height() - 16 - next->height());
    back->move(next->x() - 10 - back->width(), next->y());
    for (TXVButton* button : {next, back}) {
        SetControlBounds(button, button->geometry());
        SetAnchors(button, {false, false, true, true});
    }
}

std::string JoinNames(const std::vector<std::string>& names) {
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        // The last name takes the "und" text and those between take the comma; a single name gets
        // neither.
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

std::optional<intptr_t> AnswerFormMessage(const TFormMessages& form, uint32_t message, uintptr_t wParam,
                                          intptr_t lParam) {
    try {
        if (message == WM_FrameActivate) {
            form.Activate(wParam);
            return 0;
        }
        // Without an ErrorLabel the request falls through to the empty result, which leaves it to
        // the frame.
        if (message == WM_ShowErrorDialog && form.ErrorLabel) {
            if (OffersChoices(lParam))
                return 0;  // the message box with its choices
            ShowInLabel(form.ErrorLabel, ErrorRequestText(lParam));
            return 1;
        }
    } catch (const std::exception& e) {
        TUVOError error;
        ExceptionToError(e, form.Place, error);
    }
    return std::nullopt;
}

}  // namespace screens

void TRefilledFrame::Open(int32_t, const std::vector<std::string>& arguments) {
    if (arguments.empty() || SameText(arguments.front(), "Open"))
        Refill();
}

void TRefilledFrame::focusInEvent(QFocusEvent* event) {
    TFrame::focusInEvent(event);
    Refill();
}
