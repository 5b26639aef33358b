#pragma once
// Colours as the class library stores them: 0x00BBGGRR (blue in the high byte).
// Kept in this namespace so that it meets the global TColor of ui/ and photobook/
// without a clash; values convert freely between them.
#include <QColor>
#include <cstdint>

namespace platform::graphics {

using TColor = int32_t;

// "No colour": a sentinel, never drawn.
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;

constexpr uint8_t RedOf(TColor c) { return static_cast<uint8_t>(c & 0xFF); }
constexpr uint8_t GreenOf(TColor c) { return static_cast<uint8_t>((c >> 8) & 0xFF); }
constexpr uint8_t BlueOf(TColor c) { return static_cast<uint8_t>((c >> 16) & 0xFF); }
constexpr TColor MakeColor(uint8_t r, uint8_t g, uint8_t b) { return r | (g << 8) | (b << 16); }

inline QColor ToQColor(TColor c) { return QColor(RedOf(c), GreenOf(c), BlueOf(c)); }

}  // namespace platform::graphics
