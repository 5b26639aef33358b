#pragma once
// String routines: splitting and tokens, the Boolean reading of setting texts,
// byte sizes, URL hosts, address lines, and the two ciphers for stored data.
// Texts are UTF-8; keys are turned into Windows-1252 bytes before they are used,
// so a key gives the same stream as in the files the system has always written.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

using TStringArray = std::vector<std::string>;

// Repeating-key XOR. Mode 0: byte i ^= Key[i mod L]. Mode 1 also XORs
// (i mod 256), (L mod 256) and (Count mod 256). Both are their own inverse.
// An empty key leaves the buffer as it is and writes a report line.
void XorScrambleBuffer(std::string_view key, void* buffer, size_t count, int mode);
std::string XorScrambleString(std::string_view key, std::string_view text, int mode);

// DES in CFB-8 mode: key = the first 8 bytes of SHA-1(key bytes), IV = the DES
// encryption of 8 zero bytes. Only mode 1 ciphers; any other mode leaves the data.
void DESEncryptBuffer(std::string_view key, void* buffer, size_t count, int mode);
void DESDecryptBuffer(std::string_view key, void* buffer, size_t count, int mode);
std::string DESEncryptString(std::string_view key, std::string_view text, int mode);
std::string DESDecryptString(std::string_view key, std::string_view text, int mode);

// The parts between occurrences of separator; at least one part.
TStringArray SplitString(std::string_view text, std::string_view separator);
std::string JoinStrings(const std::vector<std::string>& strings, std::string_view separator);
std::string JoinStrings(std::initializer_list<std::string_view> strings, std::string_view separator);
// Fills "%d" and "%s" in order with the values. A text from a language pack is never used as
// a format of its own: other "%" sequences and surplus placeholders stay as they are.
std::string FillPlaceholders(std::string text, std::initializer_list<std::string> values);
// The index-th part (from 0) between one-character separators; the whole text
// when it holds no separator; "" past the last part.
std::string GetToken(std::string_view text, char sep, int index);

// Names in the order a person reads them, whatever the user's locale: letters without
// regard to case, an umlaut or accented Latin letter with its base letter ("ß" as "ss"),
// runs of digits by their value ("2" before "10", numbers before letters); names still
// equal then go by their bytes. NameSortKey gives a key whose byte order is that order
// (but for the last step), for sorting many names with one key each.
std::string NameSortKey(std::string_view name);
int CompareNamesAsRead(std::string_view a, std::string_view b);

// "true", "yes" or "1" in any case.
bool IsTrueText(std::string_view text);

// A byte count as number and unit ("1,50 kB"); the decimal separator is the
// user's unless one is given.
std::string FormatByteSize(int64_t size);
std::string FormatByteSize(int64_t size, char decimalSeparator);
// The decimal separator of the user's locale.
char UserDecimalSeparator();

// The host of a URL, with a port or user part when it has one.
std::string ExtractURLHost(std::string_view url);
// Cuts s before the first occurrence of sub, when it holds one.
void CutAtSubstring(std::string_view sub, std::string& s);

// The street and the house number of one address line.
std::string ExtractStreetName(std::string_view text);
std::string ExtractHouseNumber(std::string_view text);

// The text from startMarker to endMarker (markers kept when inclusive); to the
// end of the text when endMarker does not follow.
std::string ExtractBetween(std::string_view text, std::string_view startMarker, std::string_view endMarker,
                           bool inclusive);

// File names in definition files. Their XML holds only UTF-8 text, but a name on
// disk may be any bytes ("Br\xfccke.jpg" from an old card). FileNameToText turns
// each byte that cannot stand in the XML as it is (no part of a UTF-8 sequence,
// a control character, or a part of a character of U+F700..U+F7FF) into the
// character U+F700 + byte; FileNameFromText undoes exactly that. Every other
// name stays as it is.
std::string FileNameToText(std::string_view name);
std::string FileNameFromText(std::string_view text);
// The name as UTF-8, each byte that is no part of a UTF-8 sequence read as
// Windows-1252 ("Br\xfccke.jpg" gives "Brücke.jpg"): the name for a new copy.
std::string FileNameAsUtf8(std::string_view name);

// Small helpers the units share.
// The number of characters of a UTF-8 text (bytes that begin a character).
size_t Utf8Length(std::string_view text);
std::string LowerCase(std::string_view text);  // ASCII letters only
std::string UpperCase(std::string_view text);
bool SameText(std::string_view a, std::string_view b);  // ASCII case-insensitive
std::string Trim(std::string_view text);       // blanks and control characters at both ends
std::string TrimRight(std::string_view text);
bool StartsText(std::string_view prefix, std::string_view text);  // ignoring case
// "&", "<" and ">" as HTML entities: a name put into the HTML text of a box shows as it stands.
std::string EscapeHtmlText(std::string_view text);

// Number and Boolean texts as the class library reads them. Integers: blanks
// before, a sign, decimal digits or "$"/"0x" hexadecimal, 32 bits. Floats: blanks
// around, a sign, digits with the given decimal separator, an exponent.
// Booleans: "true"/"false" in any case, or a number (non-zero is true).
bool TryStrToInt(std::string_view text, int32_t& value);
bool TryStrToInt64(std::string_view text, int64_t& value);
int32_t StrToInt(std::string_view text);  // EConvertError when no integer
int32_t StrToIntDef(std::string_view text, int32_t def);
bool TryStrToFloat(std::string_view text, double& value, char decimalSeparator = '.');
double StrToFloat(std::string_view text, char decimalSeparator = '.');  // EConvertError
double StrToFloatDef(std::string_view text, double def, char decimalSeparator = '.');
bool TryStrToBool(std::string_view text, bool& value);
bool StrToBool(std::string_view text);  // EConvertError
bool StrToBoolDef(std::string_view text, bool def);
