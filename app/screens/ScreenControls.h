#pragma once
// Making the skinned controls of a screen: labels, edits, lists, buttons and
// panels named and placed in one call, the masked password edit, and the
// header and footer of the program's small dialogs (settings, user data,
// forgotten password). The core screens and every subsystem's screens use them.
#include "ui/XVStdCtrls.h"

#include <QRect>

#include <string>

class QComboBox;
class QLineEdit;
class QSize;
class QWidget;
class TXVButton;
class TXVLabel;
class TXVPanel;

namespace screens {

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
// Shown within its screen (the screen itself may be hidden).
bool IsShownIn(const QWidget* control, const QWidget* screen);
// Selects the item with exactly this text; false (nothing changed) when there is none.
bool SelectText(QComboBox* combo, const std::string& text);

// Shows "*" for every character typed.
void MaskAsPassword(QLineEdit* edit);

// A small dialog's title: a disabled button with the information picture at the top left.
TXVButton* MakeDialogHeader(QWidget* panel, const std::string& caption);
// A small dialog's footer on a panel of this size: Help at the bottom left, Cancel
// and OK at the bottom right, each kept at its corner when the panel grows.
struct TDialogCaptions {
    std::string Help, Cancel, OK;
};
void MakeDialogButtons(QWidget* panel, const QSize& size, const TDialogCaptions& captions, TXVButton*& help,
                       TXVButton*& cancel, TXVButton*& ok);

}  // namespace screens
