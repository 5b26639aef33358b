#pragma once
// Text of the label fields: UTF-8 in memory, filtered and broken into lines by
// characters (code points), never inside a UTF-8 sequence.
#include <functional>
#include <string>
#include <string_view>

std::u32string Utf8ToChars(std::string_view text);
std::string CharsToUtf8(std::u32string_view chars);
// The number of characters (code points) of a UTF-8 text.
size_t CharCount(std::string_view text);
// The first `count` characters of a UTF-8 text.
std::string LeftChars(std::string_view text, size_t count);

// The Windows-1252 code of a character, or -1 when that code page has none.
int CharToCp1252(char32_t c);

// Trims characters up to the blank (control characters and blanks) at both ends.
std::u32string TrimChars(std::u32string_view text);

// Keeps the characters whose Windows-1252 codes are 32 to 126 and 160 to 255;
// codes 128 to 159 (the euro sign, typographic quotes, the dashes, ...) only
// when the Windows-1252 switch is on. With the switch on, a printable character
// beyond the code page stays too when canDraw says the label's font draws it.
// The text is composed first (a letter and its combining accent become one
// character). The characters that break a line (line feed, vertical tab, form
// feed, carriage return, next line, line and paragraph separator) and the tab
// become blanks; everything else (the other control characters above all) is dropped.
std::string FilterLabelText(std::string_view text);
std::u32string FilterLabelChars(std::u32string_view text, const std::function<bool(char32_t)>& canDraw = {});

// Where a line of `text` ends when `n` characters fit: before the last blank
// or hyphen at or just after the fitting part; n itself when there is none.
size_t FindWordBreak(std::u32string_view text, size_t n);
