#pragma once
// The one conversion between UTF-8 and the Windows-1252 byte encoding. Files and
// keys of the original system hold Windows-1252 bytes; inside we keep UTF-8.
#include <string>
#include <string_view>

namespace platform {

// UTF-8 to Windows-1252. A character the code page lacks becomes `replacement`;
// a byte that is no valid UTF-8 is taken as a Windows-1252 byte as it stands.
std::string Utf8ToWindows1252(std::string_view text, char replacement = '?');

// Windows-1252 to UTF-8. The five bytes the code page leaves undefined
// (81, 8D, 8F, 90, 9D) map to the control characters of the same number.
std::string Windows1252ToUtf8(std::string_view bytes);

// ISO-8859-1 to UTF-8: every byte is the character of the same number.
std::string Latin1ToUtf8(std::string_view bytes);

}  // namespace platform
