#pragma once
// Reading and writing single UTF-8 sequences.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The length of the well-formed UTF-8 sequence at text[i] and its character in
// c; 0 for a byte that begins none (overlong forms and surrogates included).
size_t DecodeUtf8(std::string_view text, size_t i, char32_t& c);

// Appends the UTF-8 sequence of c.
void AppendUtf8(std::string& out, char32_t c);

}  // namespace platform
