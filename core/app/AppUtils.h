#pragma once
// Small routines that many screens share, and the start guard's lock.
#include "platform/base/Types.h"

#include <cstdint>
#include <string>
#include <string_view>

// The start guard's instance lock, held until the process ends. False when
// another process of the same program file name holds it.
bool TakeStartGuardMutex(const std::string& name);
void ReleaseStartGuardMutex();

class QWidget;
class QDialog;

// The stack of modal windows: every modal window of the program is shown through it,
// so that a window that comes up later can find the one it must stay below.
void PushModalForm(QWidget* form);
void PopModalForm();
QWidget* TopModalForm();  // nullptr when the stack is empty
// True when no modal window is up; otherwise, with bringToFront, raises and enables the topmost.
bool NoModalFormUp(bool bringToFront);
bool ModalFormUp();
// Push, show modally, pop, then post 0x465 to the main window (a pending device import may run).
int ShowModalForm(QDialog* form);

// Enabled on the control (with includeSelf) and on its children; with recursive,
// a child that holds controls passes it on instead (itself only with includeSelf).
void EnableChildControls(QWidget* control, bool enabled, bool includeSelf, bool recursive);

// Opens the address with the desktop's handler; false for an empty address.
bool OpenURL(const std::string& url, platform::WindowHandle ownerWindow = 0);

// A control with this Tag survives FreeChildControls.
inline constexpr int32_t KeepTag = 654321;

// Text-field prefixes of ExpandTextFields, by kind 1, 2, 3.
inline constexpr std::string_view TextFieldPrefixes[] = {"[lang]", "[price]", "[file]"};

// Key filters of edit fields; a dropped key becomes 0.
void FilterDigitKey(char16_t& key);
void LimitKeyToLength(char16_t& key, int maxLength, int currentLength);

// "InfoWndWidth=" and "InfoWndHeight=" of an information text, each up to the
// next blank; 500 and 440 when missing or not a number.
void ParseInfoWindowSize(const std::string& text, int& width, int& height);

// A text from a data file made into one file-name part: no folder separators,
// no control characters, never "", "." or "..".
std::string SafeFileNamePart(std::string_view text);

// The user's local application data folder + the application title + "/AutoSave/",
// created with its missing parents.
void GetAutoSaveFolder(std::string& folder);
std::string GetAutoSaveFolderFor(const std::string& title);

// The text after every price shown with a currency (the setting "price_info_star").
void SetPriceInfoText(const std::string& text);
const std::string& GetPriceInfoText();

// A price as text: "" when "show_prices" is exactly "0"; two decimals with the
// locale's decimal separator; with the currency (before or after the value, or as
// HTML) followed by the price-info text.
void FormatPrice(bool withCurrency, bool html, std::string& text, float value);

// The user's documents folder with a trailing "/" (where the temporary cart file goes).
std::string DocumentsFolder();

int YearOf(int64_t unixSeconds);

// Boxes for values kept as objects of string lists.
class TStringObject {
public:
    explicit TStringObject(std::string text) : Text(std::move(text)) {}
    std::string Text;
};

class TIntegerObject {
public:
    explicit TIntegerObject(int32_t value) : Value(value) {}
    int32_t Value;
};
