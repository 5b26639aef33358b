#include "photobook/LabelText.h"

#include "photobook/ProductDef.h"

#include <QString>

std::u32string Utf8ToChars(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        auto b = static_cast<unsigned char>(text[i]);
        int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        bool ok = len > 0 && i + len <= text.size();
        for (int k = 1; ok && k < len; ++k) {
            auto cb = static_cast<unsigned char>(text[i + k]);
            if ((cb & 0xC0) != 0x80) ok = false;
            c = (c << 6) | (cb & 0x3F);
        }
        if (!ok) {
            out.push_back(0xFFFD);  // a broken sequence stands for one unknown character
            ++i;
            continue;
        }
        out.push_back(c);
        i += static_cast<size_t>(len);
    }
    return out;
}

std::string CharsToUtf8(std::u32string_view chars) {
    std::string out;
    out.reserve(chars.size());
    for (char32_t c : chars) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

size_t CharCount(std::string_view text) {
    size_t n = 0;
    for (char ch : text)
        if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++n;
    return n;
}

std::string LeftChars(std::string_view text, size_t count) {
    size_t n = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (n == count) return std::string(text.substr(0, i));
            ++n;
        }
    }
    return std::string(text);
}

int CharToCp1252(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
    // The printable characters that Windows-1252 puts at 128 to 159.
    static const char32_t high[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    for (int i = 0; i < 32; ++i)
        if (high[i] != 0 && high[i] == c) return 128 + i;
    return -1;
}

std::u32string TrimChars(std::u32string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && text[b] <= U' ') ++b;
    while (e > b && text[e - 1] <= U' ') --e;
    return std::u32string(text.substr(b, e - b));
}

namespace {

// A tab parts two words like the characters that end a line.
bool BreaksLine(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// A letter and its accent typed or pasted as two characters become the one
// character the code page has, so that the filter keeps the accent.
std::u32string Composed(std::u32string_view text) {
    bool plain = true;
    for (char32_t c : text)
        if (c >= 0x300) plain = false;
    if (plain) return std::u32string(text);
    const QList<uint> chars =
        QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size())).normalized(QString::NormalizationForm_C).toUcs4();
    return std::u32string(chars.begin(), chars.end());
}

}  // namespace

std::u32string FilterLabelChars(std::u32string_view text, const std::function<bool(char32_t)>& canDraw) {
    std::u32string out;
    out.reserve(text.size());
    for (char32_t c : Composed(text)) {
        // A character that breaks a line inside a paragraph parts two words, as the
        // book file's writer keeps it: the laid-out line reads as the stored text.
        if (BreaksLine(c)) {
            out.push_back(U' ');
            continue;
        }
        int code = CharToCp1252(c);
        if ((code >= 32 && code <= 126) || (code >= 160 && code <= 255) ||
            (code >= 128 && code <= 159 && PBEnableCp1252Charset))
            out.push_back(c);
        else if (code < 0 && c > 0x9F && c <= 0x10FFFF && PBEnableCp1252Charset && canDraw && canDraw(c))
            out.push_back(c);  // beyond the code page, in the font
    }
    return out;
}

std::string FilterLabelText(std::string_view text) { return CharsToUtf8(FilterLabelChars(Utf8ToChars(text))); }

size_t FindWordBreak(std::u32string_view text, size_t n) {
    if (n >= text.size()) return text.size();
    // 1-based positions n + 1 down to 2; the line ends before the blank or hyphen.
    for (size_t p = n + 1; p >= 2; --p) {
        char32_t c = text[p - 1];
        if (c == U' ' || c == U'-') return p - 1;
    }
    return n;
}
