#pragma once
// The rules of the installation's region for the zip-code field of every
// address form: which characters it may hold ("zipmode"), how many
// ("ziplength") and which pattern a complete code must match ("regexp").
// Each rule is read anew through the region-rule lookup (the "zip" element of
// the first region in "AppRgn.dat", else the setting of the same name).
#include <cstdint>
#include <string>

class QComboBox;
class QLineEdit;

// Zip modes: 0 every character, 1 digits, 2 digits and letters A-Z, 3 as 2 with the blank.
namespace zipmode {
inline constexpr int32_t AllChars = 0, Numeric = 1, AlphaNum = 2, AlphaNumSpace = 3;
}

// "AllChars", "Numeric", "AlphaNum", "AlphaNumSpace" (any case); anything else 1.
int32_t GetZipMode();
// Whether the mode lets the character in; letters are judged in upper case, and
// backspace passes in every mode.
bool IsZipCharAllowed(int32_t mode, char16_t ch);
// Key-press filter of a zip edit: a character the current mode refuses becomes 0.
void FilterZipKey(char16_t& key);
// Change filter of a zip edit: drops every refused character (pasted text) and
// writes the text back only when it changed.
void FilterZipText(QLineEdit* edit);
// "ziplength" as a decimal number; 5 when absent or no number.
int32_t GetZipLength();
// With a "regexp" rule: whether it finds a match in the text; without one:
// whether the text is not empty. A rule that does not compile counts as none, one
// that reaches the search limit as no match; both are recorded.
bool CheckZipRegExp(const std::string& text);
// Fills the combo, inside one update, with the names of the application's
// country list in their order (each item keeps its index as its data), selects
// the first and sets the zip edit's maximum length to GetZipLength().
void FillCountryCombo(QLineEdit* zipEdit, QComboBox* countryCombo);
