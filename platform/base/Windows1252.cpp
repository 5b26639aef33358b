/*
 * Converts whole strings between UTF-8 and two single-byte encodings, one character at a time,
 * through DecodeUtf8 and AppendUtf8. Both Windows-1252 directions share one table, searched by
 * value when encoding and indexed by byte when decoding, so they cannot drift apart.
 */
#include "platform/base/Windows1252.h"

#include "platform/base/Utf8.h"

#include <cstdint>

namespace platform {
namespace {

// Characters of the bytes 80 to 9F; the rest of the code page equals ISO-8859-1.
constexpr char32_t High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

std::string Utf8ToWindows1252(std::string_view text, char replacement) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char32_t c = 0;
        size_t len = DecodeUtf8(text, i, c);
        if (len == 0) {
            // Stepping a single byte lets decoding resume at the next well-formed sequence.
            out += text[i++];
            continue;
        }
        i += len;
        // U+0080 to U+009F must go through the table: U+0081 is found there as itself, but U+0085
        // is not and becomes the replacement.
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out += static_cast<char>(c);
            continue;
        }
        char mapped = replacement;
        for (int k = 0; k < 32; ++k)
            if (High[k] == c) {
                // The euro sign 20AC is at index 0 and gives byte 80.
                mapped = static_cast<char>(0x80 + k);
                break;
            }
        out += mapped;
    }
    return out;
}

std::string Windows1252ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (char ch : bytes) {
        auto b = static_cast<uint8_t>(ch);
        AppendUtf8(out, b >= 0x80 && b < 0xA0 ? High[b - 0x80] : char32_t(b));
    }
    return out;
}

std::string Latin1ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (char ch : bytes)
        AppendUtf8(out, static_cast<uint8_t>(ch));
    return out;
}

}  // namespace platform
