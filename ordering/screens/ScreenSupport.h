#pragma once
// What the order screens share: their texts, their skinned controls (made as
// every screen makes them), the dialog screens filled anew on entering, and the
// error requests (1398) they answer in their own label.
#include "app/Navigation.h"
#include "app/screens/ScreenControls.h"
#include "core/UVOUser.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

class QFocusEvent;
class QWidget;
class TXVButton;
class TXVLabel;

namespace screens {

// A built-in text of the order screens, replaced by the installation's language pack.
std::string Text(int id, const char* german);

// Centres the panel's content box whenever the panel is shown or changes its size.
void CentreContentsOnResize(QWidget* panel);
// The non-empty parts with one blank between them ("10115 Berlin", a name without a salutation).
std::string JoinBlank(std::initializer_list<std::string> parts);

// A page's two buttons at the bottom right of its content box: " Weiter " (named
// "NextButton") at the corner and the way back to its left, both kept there when
// the box grows.
void MakePageButtons(QWidget* box, const char* backName, const std::string& backCaption, TXVButton*& next,
                     TXVButton*& back);

// "a", "a und b", "a, b und c": the resource texts ", " and " und ".
std::string JoinNames(const std::vector<std::string>& names);

// The text of an error request (1398), whose lParam points at its parameters.
std::string ErrorRequestText(intptr_t lParam);
// An error request that offers choices (Abort and Retry after a failed connection):
// a label cannot offer them, so the screen leaves such a request to the message box.
bool OffersChoices(intptr_t lParam);
// Puts the text into the label and shows it.
void ShowInLabel(TXVLabel* label, const std::string& text);

// How an account screen answers the page switcher and the error requests.
struct TFormMessages {
    TXVLabel* ErrorLabel = nullptr;            // null: the screen takes no error requests
    std::function<void(uintptr_t)> Activate;  // with WM_FrameActivate's wParam
    const char* Place = "";                   // where a failure is recorded
};
// WM_FrameActivate activates; an error request goes into the label unless it offers
// choices (then the message box has it). The result of a message taken; none for any
// other, and for one whose handling failed (recorded): the frame has it then.
std::optional<intptr_t> AnswerFormMessage(const TFormMessages& form, uint32_t message, uintptr_t wParam,
                                          intptr_t lParam);

}  // namespace screens

// A screen in a dialog, filled anew each time the page switcher opens it ("Open" or
// no argument) and each time the dialog is entered once it has taken its form
// configuration; a control of the screen getting the focus fills nothing.
class TRefilledFrame : public TFrame {
public:
    using TFrame::TFrame;
    void Open(int32_t pageId, const std::vector<std::string>& arguments) override;

protected:
    virtual void Refill() = 0;
    void focusInEvent(QFocusEvent* event) override;
};
