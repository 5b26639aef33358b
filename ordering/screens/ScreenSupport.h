#pragma once
// What the account and address screens share: making their skinned controls,
// the zip edit's filters, the street and house-number rule, and the error
// requests (1398) they answer in their own label.
#include "core/UVOUser.h"
#include "ui/XVStdCtrls.h"

#include <QRect>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

class QComboBox;
class QLineEdit;
class QWidget;
class TXVButton;
class TXVLabel;
class TXVPanel;
struct TErrorMsgParams;

namespace screens {

// A built-in text of the order screens, replaced by the installation's language pack.
std::string Text(int id, const char* german);

TXVLabel* MakeLabel(QWidget* parent, const char* name, const std::string& caption, const char* style,
                    const QRect& bounds, bool wordWrap = false);
TXVEdit* MakeEdit(QWidget* parent, const char* name, const QRect& bounds, int maxLength = 0,
                  const std::string& hint = {});
TXVButton* MakeButton(QWidget* parent, const char* name, const std::string& caption, const char* style,
                      const QPoint& position);
TXVCheckBox* MakeCheckBox(QWidget* parent, const char* name, const std::string& caption, const QRect& bounds);
TXVComboBox* MakeCombo(QWidget* parent, const char* name, const QRect& bounds, const std::string& hint = {});
TXVPanel* MakePanel(QWidget* parent, const char* name, const char* style, const QRect& bounds);

// The name an edit or box goes by in messages ("Vorname").
std::string Hint(const QWidget* control);
std::string TextOf(const QLineEdit* edit);
std::string TextOf(const QComboBox* combo);
// The non-empty parts with one blank between them ("10115 Berlin", a name without a salutation).
std::string JoinBlank(std::initializer_list<std::string> parts);
// Shown within its screen (the screen itself may be hidden).
bool IsShownIn(const QWidget* control, const QWidget* screen);

// Centres the panel's content box whenever the panel is shown or changes its size.
void CentreContentsOnResize(QWidget* panel);

// Shows "*" for every character typed.
void MaskAsPassword(QLineEdit* edit);
// The region's zip rules on an edit: refused keys are swallowed, pasted text is cleaned.
void InstallZipFilter(QLineEdit* edit);
// The salutations of every address form.
void FillSalutations(QComboBox* combo);
// Selects the item with exactly this text; false (nothing changed) when there is none.
bool SelectText(QComboBox* combo, const std::string& text);

// The street rule: with the house-number edit shown, the street is the street
// text without trailing blanks, a blank and the trimmed house number, and the
// parts are kept; otherwise the street text alone and no parts.
void StreetToAddress(TUVOUserAddress& address, const QLineEdit* street, const QLineEdit* houseNumber,
                     const QWidget* screen);
// The other way: with the house-number edit shown, the street name (or the whole
// street when it has none) and the house number; otherwise the whole street.
void StreetFromAddress(const TUVOUserAddress& address, QLineEdit* street, QLineEdit* houseNumber,
                       const QWidget* screen);

// "a", "a und b", "a, b und c": the resource texts ", " and " und ".
std::string JoinNames(const std::vector<std::string>& names);

// The text of an error request (1398), whose lParam points at its parameters.
std::string ErrorRequestText(intptr_t lParam);
// An error request that offers choices (Abort and Retry after a failed connection):
// a label cannot offer them, so the screen leaves such a request to the message box.
bool OffersChoices(intptr_t lParam);
// Puts the text into the label and shows it.
void ShowInLabel(TXVLabel* label, const std::string& text);

}  // namespace screens
