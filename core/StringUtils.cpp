/*
 * Gathers the program's text helpers: filling in placeholders, scrambling and ciphering buffers,
 * splitting and joining, file names whose bytes may not be UTF-8, number parsing and name
 * ordering. For int, float and bool a Try function does the parsing and reports failure, and the
 * throwing form and the form with a default build on it. Letter case is folded for ASCII letters
 * alone, except in NameSortKey, which also folds accented Latin letters. Keys for scrambling and
 * ciphering are first turned into Windows-1252 bytes.
 */
#include "core/StringUtils.h"

#include "core/DebugUtils.h"
#include "core/ResStrings.h"
#include "core/SysUtils.h"
#include "platform/base/Utf8.h"
#include "platform/base/Windows1252.h"
#include "platform/crypto/Crypto.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <clocale>
#include <cstdio>
#include <cstring>

namespace {

constexpr int ResByte = 61500;
constexpr int ResKB = 61501;
constexpr int ResMB = 61502;
// The pattern that joins number and unit; both its "%s" are filled by FillIn, number first.
constexpr int ResNumberUnit = 61503;

// The key is the first 8 of the 20 SHA-1 bytes of the text in Windows-1252. Changing the encoding
// or the hash would make data ciphered earlier unreadable.
platform::crypto::DesBlock DesKey(std::string_view key) {
    auto bytes = platform::Utf8ToWindows1252(key);
    auto digest = platform::crypto::Sha1(bytes);
    platform::crypto::DesBlock k;
    std::copy_n(digest.begin(), 8, k.begin());
    platform::crypto::Wipe(digest.data(), digest.size());
    platform::crypto::Wipe(bytes.data(), bytes.size());
    return k;
}

// Works in place and keeps the length, since CFB-8 handles one byte at a time and needs no
// padding. A mode other than 1 leaves the buffer as it is.
void DesCipher(std::string_view key, void* buffer, size_t count, int mode, bool encrypt) {
    if (mode != 1 || count == 0)
        return;
    auto k = DesKey(key);
    // The start value comes from the key alone, so decryption arrives at the same one without its
    // being stored with the data.
    auto iv = platform::crypto::DesEncryptBlock(k, platform::crypto::DesBlock{});
    auto* data = static_cast<uint8_t*>(buffer);
    if (encrypt)
        platform::crypto::DesCfb8Encrypt(k, iv, data, count);
    else
        platform::crypto::DesCfb8Decrypt(k, iv, data, count);
    platform::crypto::Wipe(k.data(), k.size());
    platform::crypto::Wipe(iv.data(), iv.size());
}

std::string FillIn(std::string format, const std::string& a, const std::string& b) {
    auto p = format.find("%s");
    if (p != std::string::npos) {
        format.replace(p, 2, a);
        // The search goes on behind the inserted text, so a "%s" inside the first value is not
        // taken for the second placeholder.
        p = format.find("%s", p + a.size());
        if (p != std::string::npos)
            format.replace(p, 2, b);
    }
    return format;
}

// Counts NUL and the control characters as blank. The unsigned cast keeps bytes from 0x80 up, as
// in UTF-8 letters, from looking negative and thus blank.
bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

}  // namespace

// Fills "%d" and "%s" from left to right, whichever comes next, with values that are already text.
// Surplus values are dropped and surplus placeholders stay in the text.
std::string FillPlaceholders(std::string text, std::initializer_list<std::string> values) {
    size_t at = 0;
    for (const std::string& value : values) {
        // npos is the largest size_t, so the minimum is the nearer hit, and npos only when both
        // searches fail.
        const size_t pos = std::min(text.find("%d", at), text.find("%s", at));
        if (pos == std::string::npos)
            break;
        text.replace(pos, 2, value);
        // Steps over the inserted value so that a "%s" or "%d" within it stays untouched.
        at = pos + value.size();
    }
    return text;
}

// XOR undoes itself, so a second call with the same key, mode and count restores the data. Mode 1
// also mixes in the byte position and both lengths; other modes use the repeated key alone.
void XorScrambleBuffer(std::string_view key, void* buffer, size_t count, int mode) {
    if (count == 0)
        return;
    if (key.empty()) {
        WriteReport("XorScrambleBuffer: empty key, data left unscrambled");
        return;
    }
    auto k = platform::Utf8ToWindows1252(key);
    const size_t len = k.size();
    auto* data = static_cast<uint8_t*>(buffer);
    if (mode == 1) {
        // With a key of 3 bytes and 10 data bytes this is 3 ^ 10 = 9, and data byte 4 is combined
        // with k[1] ^ 4 ^ 9. As count enters here, a buffer must be restored whole, not in pieces.
        const auto extra = static_cast<uint8_t>((len % 256) ^ (count % 256));
        for (size_t i = 0; i < count; ++i)
            data[i] ^= static_cast<uint8_t>(k[i % len]) ^ static_cast<uint8_t>(i % 256) ^ extra;
    } else {
        for (size_t i = 0; i < count; ++i)
            data[i] ^= static_cast<uint8_t>(k[i % len]);
    }
    platform::crypto::Wipe(k.data(), k.size());
}

// The result is as long as the text but may hold any byte, NUL included, so it must be handled by
// size.
std::string XorScrambleString(std::string_view key, std::string_view text, int mode) {
    std::string out(text);
    XorScrambleBuffer(key, out.data(), out.size(), mode);
    return out;
}

void DESEncryptBuffer(std::string_view key, void* buffer, size_t count, int mode) {
    DesCipher(key, buffer, count, mode, true);
}

void DESDecryptBuffer(std::string_view key, void* buffer, size_t count, int mode) {
    DesCipher(key, buffer, count, mode, false);
}

// The result is raw bytes of the same length as the text, not readable text; DESDecryptString
// needs the same key and mode to turn it back.
std::string DESEncryptString(std::string_view key, std::string_view text, int mode) {
    std::string out(text);
    DESEncryptBuffer(key, out.data(), out.size(), mode);
    return out;
}

std::string DESDecryptString(std::string_view key, std::string_view text, int mode) {
    std::string out(text);
    DESDecryptBuffer(key, out.data(), out.size(), mode);
    return out;
}

// Gives at least one part: "" gives one empty part, "a,,b" split at "," gives "a", "" and "b", and
// a separator at the end adds an empty part.
TStringArray SplitString(std::string_view text, std::string_view separator) {
    TStringArray parts;
    // An empty separator would be found at p again and again, and the loop below would not end.
    if (separator.empty()) {
        parts.emplace_back(text);
        return parts;
    }
    size_t p = 0;
    for (;;) {
        auto q = text.find(separator, p);
        if (q == std::string_view::npos) {
            parts.emplace_back(text.substr(p));
            return parts;
        }
        parts.emplace_back(text.substr(p, q - p));
        p = q + separator.size();
    }
}

// Undoes SplitString as long as no part contains the separator; an empty list gives "", which
// splits into one empty part.
std::string JoinStrings(const std::vector<std::string>& strings, std::string_view separator) {
    std::string out;
    for (size_t i = 0; i < strings.size(); ++i) {
        if (i)
            out += separator;
        out += strings[i];
    }
    return out;
}

std::string JoinStrings(std::initializer_list<std::string_view> strings, std::string_view separator) {
    std::string out;
    // A flag rather than a test for empty output, so that an empty first part still gets its
    // separator: "" and "a" joined with "," give ",a".
    bool first = true;
    for (auto s : strings) {
        if (!first)
            out += separator;
        out += s;
        first = false;
    }
    return out;
}

// Tokens count from 0. A text without the separator is returned whole whatever the index, while in
// "a;b" index 2 or a negative index gives "".
std::string GetToken(std::string_view text, char sep, int index) {
    if (text.find(sep) == std::string_view::npos)
        return std::string(text);
    size_t start = 0;
    for (int i = 0;; ++i) {
        auto end = text.find(sep, start);
        if (i == index)
            return std::string(text.substr(start, end == std::string_view::npos ? text.npos : end - start));
        if (end == std::string_view::npos || i > index)
            return {};
        start = end + 1;
    }
}

// The text is not trimmed, so " yes" is false. TryStrToBool follows other rules: it does not know
// "yes" but takes any number other than 0 as true.
bool IsTrueText(std::string_view text) {
    auto lower = LowerCase(text);
    return lower == "true" || lower == "yes" || lower == "1";
}

// Follows the C locale in force, which is "C" with "." until the program calls setlocale.
char UserDecimalSeparator() {
    const lconv* conv = std::localeconv();
    return conv && conv->decimal_point && conv->decimal_point[0] ? conv->decimal_point[0] : '.';
}

std::string FormatByteSize(int64_t size) {
    return FormatByteSize(size, UserDecimalSeparator());
}

// Divides by 1024 up to MB and no further, so 5 GB shows as 5120 MB. 1536 becomes 1.5 and, with
// "," as separator, gives "1,50 kB".
std::string FormatByteSize(int64_t size, char decimalSeparator) {
    double value = static_cast<double>(size);
    int unit = 0;
    while (value >= 1024 && unit < 2) {
        value /= 1024;
        ++unit;
    }
    static constexpr int UnitRes[3] = {ResByte, ResKB, ResMB};
    static constexpr const char* UnitText[3] = {"Byte", "kB", "MB"};
    // Keeps about three digits: 1.50, 15.0, 150.
    int digits = value >= 100 ? 0 : value >= 10 ? 1 : 2;
    char number[64];
    std::snprintf(number, sizeof number, "%.*f", digits, value);
    // snprintf writes the locale's own decimal character, so either one is replaced by the wanted
    // separator; "%f" writes no thousands separators that could be hit.
    for (char* c = number; *c; ++c)
        if (*c == '.' || *c == ',')
            *c = decimalSeparator;
    return FillIn(ResString(ResNumberUnit, "%s %s"), number, ResString(UnitRes[unit], UnitText[unit]));
}

// Cuts at the first "/" or "?" after the scheme. A port stays: "host:80/x" gives "host:80".
std::string ExtractURLHost(std::string_view url) {
    auto p = url.find("//");
    // Without a scheme the text is taken as starting with the host.
    std::string_view host = p == std::string_view::npos ? url : url.substr(p + 2);
    // When nothing is found, find gives npos and substr keeps the whole text.
    host = host.substr(0, host.find('/'));
    host = host.substr(0, host.find('?'));
    return std::string(host);
}

// Shortens s in place and leaves it alone when sub is absent. An empty sub is found at 0 and so
// empties s.
void CutAtSubstring(std::string_view sub, std::string& s) {
    auto p = s.find(sub);
    if (p != std::string::npos)
        s.erase(p);
}

namespace {

// With a digit anywhere in the line, the part behind the last blank is the number: "Hauptweg 12a"
// gives "Hauptweg" and "12a". "Am Markt" has no digit and stays whole as the street.
void SplitAddress(std::string_view text, std::string& street, std::string& number) {
    // A blank at the end would otherwise be the last one found, and the number would come out
    // empty.
    auto line = TrimRight(text);
    bool hasDigit = std::any_of(line.begin(), line.end(), [](char c) { return c >= '0' && c <= '9'; });
    auto blank = line.rfind(' ');
    if (hasDigit && blank != std::string::npos) {
        street = line.substr(0, blank);
        number = line.substr(blank + 1);
    } else {
        street = line;
        number.clear();
    }
}

}  // namespace

std::string ExtractStreetName(std::string_view text) {
    std::string street, number;
    SplitAddress(text, street, number);
    return street;
}

// Shares SplitAddress with ExtractStreetName, so both cut the line at the same place; "" when no
// number is found.
std::string ExtractHouseNumber(std::string_view text) {
    std::string street, number;
    SplitAddress(text, street, number);
    return number;
}

// From "x[ab]y" with "[" and "]" this takes "ab", or "[ab]" when inclusive. Without the start
// marker the result is "", without the end marker the rest of the text.
std::string ExtractBetween(std::string_view text, std::string_view startMarker, std::string_view endMarker,
                           bool inclusive) {
    auto start = text.find(startMarker);
    if (start == std::string_view::npos)
        return {};
    size_t from = inclusive ? start : start + startMarker.size();
    // Searching behind the start marker lets both markers be the same, such as two quotes.
    auto end = text.find(endMarker, start + startMarker.size());
    if (end == std::string_view::npos)
        return std::string(text.substr(from));
    size_t to = inclusive ? end + endMarker.size() : end;
    return std::string(text.substr(from, to - from));
}

namespace {

// Start of a block of 256 private-use code points, one for each byte value; FileNameToText and
// FileNameFromText must agree on it.
constexpr char32_t kFileByteBase = 0xF700;

}  // namespace

// Turns a file name of any bytes into valid UTF-8 that FileNameFromText can turn back. A byte that
// is no UTF-8 is written as a private-use character: 0xE4 becomes U+F7E4.
std::string FileNameToText(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (size_t pos = 0; pos < name.size();) {
        char32_t cp = 0;
        size_t length = platform::DecodeUtf8(name, pos, cp);
        // Characters already within the private block are escaped byte by byte as well; kept as
        // they are, FileNameFromText would take them for escaped bytes.
        const bool plain = length > 0 && (cp >= 0x20 || cp == '\t' || cp == '\n' || cp == '\r') &&
                           (cp < kFileByteBase || cp > kFileByteBase + 0xFF);
        if (plain) {
            out.append(name.substr(pos, length));
        } else {
            if (length == 0)
                length = 1;
            for (size_t i = 0; i < length; ++i)
                platform::AppendUtf8(out, kFileByteBase + static_cast<unsigned char>(name[pos + i]));
        }
        pos += length;
    }
    return out;
}

// Reverses FileNameToText: a character from the private block becomes the single byte it stands
// for, U+F7E4 becomes 0xE4, and other text is copied.
std::string FileNameFromText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        char32_t cp = 0;
        size_t length = platform::DecodeUtf8(text, pos, cp);
        if (length == 0)
            length = 1;  // a stray byte stays as it is
        else if (cp >= kFileByteBase && cp <= kFileByteBase + 0xFF) {
            out += static_cast<char>(cp - kFileByteBase);
            pos += length;
            continue;
        }
        out.append(text.substr(pos, length));
        pos += length;
    }
    return out;
}

// For showing or passing on, not for opening the file: a stray byte is read as Windows-1252, 0xE4
// as "ä", and the original byte cannot be told from the result.
std::string FileNameAsUtf8(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (size_t pos = 0; pos < name.size();) {
        char32_t cp = 0;
        const size_t length = platform::DecodeUtf8(name, pos, cp);
        if (length > 0) {
            out.append(name.substr(pos, length));
            pos += length;
        } else {
            out += platform::Windows1252ToUtf8(name.substr(pos, 1));
            ++pos;
        }
    }
    return out;
}

// Counts the bytes that are not continuation bytes (10xxxxxx), hence code points: "ä" has two
// bytes and counts 1, but a letter with a separate combining accent counts 2.
size_t Utf8Length(std::string_view text) {
    return size_t(std::count_if(text.begin(), text.end(),
                                [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Changes ASCII letters alone and ignores the locale. Bytes of multi-byte UTF-8 characters lie
// above 0x7F and pass through, so "Ä" stays "Ä".
std::string LowerCase(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return out;
}

std::string UpperCase(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    return out;
}

// Different sizes can be ruled out at once because folding ASCII letters does not change the
// length. Accented letters must match exactly.
bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

// A text of blanks alone gives "", as the second loop stops at b.
std::string Trim(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && IsBlank(text[b]))
        ++b;
    while (e > b && IsBlank(text[e - 1]))
        --e;
    return std::string(text.substr(b, e - b));
}

std::string TrimRight(std::string_view text) {
    size_t e = text.size();
    while (e > 0 && IsBlank(text[e - 1]))
        --e;
    return std::string(text.substr(0, e));
}

// The prefix comes first in the arguments. The size test must precede the comparison, as a shorter
// text would otherwise be compared by a cut-off substr; an empty prefix matches.
bool StartsText(std::string_view prefix, std::string_view text) {
    return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}


namespace {

// Sign, base and magnitude of an integer text; false when it is none.
bool ParseIntegerText(std::string_view text, bool& negative, int& base, uint64_t& magnitude) {
    // Leading spaces are skipped, but a trailing one fails at the end test below.
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    base = 10;
    // "$1F" and "0x1F" both mean 31. A lone "0" stays decimal, and a lone "$" fails because no
    // digit follows.
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= text.size())
        return false;
    // The magnitude is unsigned, so from_chars refuses a second sign ("--5") and reports more than
    // 64 bits as an error. The end test refuses trailing text such as "12a".
    auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), magnitude, base);
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

// On failure value keeps what it held. Hexadecimal must fit the signed range here, unlike in
// TryStrToInt: sixteen F digits are refused.
bool TryStrToInt64(std::string_view text, int64_t& value) {
    bool negative = false;
    int base = 10;
    uint64_t magnitude = 0;
    if (!ParseIntegerText(text, negative, base, magnitude))
        return false;
    if (negative) {
        // The lowest value has a magnitude one above the highest, 2^63. Negating in unsigned
        // arithmetic avoids the signed overflow it would cause.
        if (magnitude > uint64_t(std::numeric_limits<int64_t>::max()) + 1)
            return false;
        value = static_cast<int64_t>(0 - magnitude);
    } else {
        if (magnitude > uint64_t(std::numeric_limits<int64_t>::max()))
            return false;
        value = static_cast<int64_t>(magnitude);
    }
    return true;
}

bool TryStrToInt(std::string_view text, int32_t& value) {
    bool negative = false;
    int base = 10;
    uint64_t magnitude = 0;
    if (!ParseIntegerText(text, negative, base, magnitude))
        return false;
    if (base == 16) {
        // Hexadecimal covers all 32 bits, as colours and masks use them ("$FFFFFFFF" is -1).
        if (magnitude > 0xFFFFFFFFull)
            return false;
        auto bits = static_cast<uint32_t>(magnitude);
        // Unsigned subtraction wraps, so "-$1" gives all bits set, which is -1.
        value = static_cast<int32_t>(negative ? 0u - bits : bits);
        return true;
    }
    int64_t v = 0;
    // Decimal text must fit the signed range: "2147483647" passes, "2147483648" fails.
    if (!TryStrToInt64(text, v) || v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        return false;
    value = static_cast<int32_t>(v);
    return true;
}

int32_t StrToInt(std::string_view text) {
    int32_t v = 0;
    if (!TryStrToInt(text, v))
        throw EConvertError("'" + std::string(text) + "' ist kein gültiger Integerwert");
    return v;
}

// The default serves for every failure, a number out of range included.
int32_t StrToIntDef(std::string_view text, int32_t def) {
    int32_t v = 0;
    return TryStrToInt(text, v) ? v : def;
}

// Rewrites the number into s with "." as decimal point, then lets from_chars read it, which does
// not depend on the locale. On failure value is left alone.
bool TryStrToFloat(std::string_view text, double& value, char decimalSeparator) {
    auto t = Trim(text);
    std::string s;
    s.reserve(t.size());
    size_t i = 0;
    // A plus is dropped because from_chars does not accept one in front.
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        if (t[i] == '-')
            s += '-';
        ++i;
    }
    size_t digits = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
        s += t[i++];
        ++digits;
    }
    if (i < t.size() && t[i] == decimalSeparator) {
        s += '.';
        ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
            s += t[i++];
            ++digits;
        }
    }
    // Digits on either side of the separator will do: with ",", both ",5" and "5," pass, but ","
    // alone does not.
    if (digits == 0)
        return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        s += 'e';
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-'))
            s += t[i++];
        size_t expDigits = 0;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
            s += t[i++];
            ++expDigits;
        }
        // "1e" and "1e+" are refused here; from_chars would stop before the "e".
        if (expDigits == 0)
            return false;
    }
    // Thousands separators are not accepted: with "," as separator, "1.234,5" stops at the "." and
    // fails.
    if (i != t.size())
        return false;
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // A number beyond the range of double, such as "1e999", also ends here.
    if (ec != std::errc() || end != s.data() + s.size())
        return false;
    value = v;
    return true;
}

double StrToFloat(std::string_view text, char decimalSeparator) {
    double v = 0;
    if (!TryStrToFloat(text, v, decimalSeparator))
        throw EConvertError("'" + std::string(text) + "' ist kein gültiger Gleitkommawert");
    return v;
}

double StrToFloatDef(std::string_view text, double def, char decimalSeparator) {
    double v = 0;
    return TryStrToFloat(text, v, decimalSeparator) ? v : def;
}

// Tries the words first, in any letter case, then a number, where anything but 0 is true; other
// texts fail and leave value as it was.
bool TryStrToBool(std::string_view text, bool& value) {
    if (SameText(text, "true")) {
        value = true;
        return true;
    }
    if (SameText(text, "false")) {
        value = false;
        return true;
    }
    double number = 0;
    if (TryStrToFloat(text, number)) {
        value = number != 0;
        return true;
    }
    return false;
}

bool StrToBool(std::string_view text) {
    bool v = false;
    if (!TryStrToBool(text, v))
        throw EConvertError("'" + std::string(text) + "' ist kein gültiger Boolescher Wert");
    return v;
}

bool StrToBoolDef(std::string_view text, bool def) {
    bool v = false;
    return TryStrToBool(text, v) ? v : def;
}

namespace {

// One code point from UTF-8 at i (advanced); a byte that starts no valid sequence stands for itself.
uint32_t NextCodePoint(std::string_view text, size_t& i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char first = byte(i);
    // The leading bits give the length: 110 means two bytes, 1110 three, 11110 four; 0 marks a
    // byte that cannot start a character.
    size_t length = first < 0x80 ? 1 : (first >> 5) == 0x6 ? 2 : (first >> 4) == 0xE ? 3 : (first >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) {
        ++i;
        return first;
    }
    // The mask drops the length bits. For "ä" (C3 A4) it leaves 3, and the loop makes (3 << 6) |
    // 0x24 = 0xE4.
    uint32_t cp = length == 1 ? first : first & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            // Steps over the first byte alone, so the bytes behind it are read afresh.
            ++i;
            return first;
        }
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    i += length;
    return cp;
}

// The letters of Latin-1 and Latin Extended-A as a reader takes them: the base letter in
// lower case, "ß" as "ss", "æ" as "ae", "œ" as "oe"; nullptr for a code point kept as it is.
const char* FoldedLatin(uint32_t cp) {
    // Indexed by code point minus 0xC0, so it must keep 64 entries in order: "ü" is 0xFC, entry
    // 60, "u". The nullptr entries are the signs × and ÷.
    static const char* const latin1[] = {
        // U+00C0 .. U+00FF
        "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",
        "d", "n", "o", "o", "o", "o", "o", nullptr, "o", "u", "u", "u", "u", "y", "th", "ss",
        "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",
        "d", "n", "o", "o", "o", "o", "o", nullptr, "o", "u", "u", "u", "u", "y", "th", "y"};
    static const char* const extendedA[] = {
        // U+0100 .. U+017F
        "a", "a", "a", "a", "a", "a", "c", "c", "c", "c", "c", "c", "c", "c", "d", "d",
        "d", "d", "e", "e", "e", "e", "e", "e", "e", "e", "e", "e", "g", "g", "g", "g",
        "g", "g", "g", "g", "h", "h", "h", "h", "i", "i", "i", "i", "i", "i", "i", "i",
        "i", "i", "ij", "ij", "j", "j", "k", "k", "k", "l", "l", "l", "l", "l", "l", "l",
        "l", "l", "l", "n", "n", "n", "n", "n", "n", "n", "n", "n", "o", "o", "o", "o",
        "o", "o", "oe", "oe", "r", "r", "r", "r", "r", "r", "s", "s", "s", "s", "s", "s",
        "s", "s", "t", "t", "t", "t", "t", "t", "u", "u", "u", "u", "u", "u", "u", "u",
        "u", "u", "u", "u", "w", "w", "y", "y", "y", "z", "z", "z", "z", "z", "z", "s"};
    if (cp >= 0xC0 && cp <= 0xFF)
        return latin1[cp - 0xC0];
    if (cp >= 0x100 && cp <= 0x17F)
        return extendedA[cp - 0x100];
    return nullptr;
}

}  // namespace

// "Bild 9" ends in the bytes 1, 1, "9" and "Bild 10" in 1, 2, "10"; the smaller count puts 9
// before 10 in a plain byte comparison.
std::string NameSortKey(std::string_view name) {
    // Text runs: the folded characters; digit runs: 0x01, the count of their digits (without
    // leading zeros) and the digits, so that numbers come before text and compare by value.
    std::string key;
    key.reserve(name.size() + 8);
    size_t i = 0;
    while (i < name.size()) {
        if (name[i] >= '0' && name[i] <= '9') {
            size_t end = i;
            while (end < name.size() && name[end] >= '0' && name[end] <= '9')
                ++end;
            size_t start = i;
            // Stops before the last digit, so "000" becomes "0" with a count of 1.
            while (start + 1 < end && name[start] == '0')
                ++start;
            // The count has to fit one byte; of a longer run the first 255 digits enter the key.
            const size_t digits = std::min<size_t>(end - start, 0xFF);
            key += '\x01';
            key += static_cast<char>(digits);
            key.append(name.substr(start, digits));
            i = end;
            continue;
        }
        const uint32_t cp = NextCodePoint(name, i);
        if (cp >= 'A' && cp <= 'Z')
            key += static_cast<char>(cp - 'A' + 'a');
        else if (const char* folded = FoldedLatin(cp))
            key += folded;
        else
            platform::AppendUtf8(key, cp < 0x20 ? 0x20 : cp);  // control characters as blanks, keeping 0x01 for numbers
    }
    return key;
}

// Orders by the key first and by the raw bytes on a tie: "Bild 01" and "Bild 1" share a key, and
// the bytes put "Bild 01" first. So 0 means identical names, and a sort gives the same order each
// time.
int CompareNamesAsRead(std::string_view a, std::string_view b) {
    const int byKey = NameSortKey(a).compare(NameSortKey(b));
    if (byKey != 0)
        return byKey < 0 ? -1 : 1;
    const int byBytes = a.compare(b);
    return byBytes < 0 ? -1 : (byBytes > 0 ? 1 : 0);
}

// Escapes in one pass, so the ampersands it writes are not escaped again, but those of entities
// already in the text are. Quotes stay, so the result suits text between tags, not attribute
// values.
std::string EscapeHtmlText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}
