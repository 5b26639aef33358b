#pragma once
// Fonts and text drawing for pictures: the editor's burnt-in text and the
// render engine's labels map a face, its style bits and a size the same way,
// so that drawing and measuring agree.
#include "core/StringList.h"
#include "platform/graphics/Color.h"

#include <QFont>
#include <QImage>
#include <QRect>
#include <QTextOption>
#include <cstdint>
#include <optional>
#include <string>

class QPainter;

// Style bits of a font: bold 1, italic 2, underline 4, strike-out 8.
uint8_t FontStyleBits(const QFont& font);

// A font of the face and style with an em size of `size` pixels. The size
// stays fractional: the font's point size is `size` for a 72-dpi device, and
// DrawTextGP scales its painter to the device it draws on.
QFont CreateGPFont(const std::string& name, uint8_t style, float size);
QFont CreateGPFont(const QFont& font, float size);

// The installed font families in the font database's order; empty without a
// GUI application.
void ListInstalledFonts(TStringList& list);

// Opaque ARGB from a class-library colour.
uint32_t ColorToARGB(platform::graphics::TColor color);

// The layout when none is given: from the top left, lines broken at words (or
// inside a word too long for a line), nothing drawn outside the rectangle.
QTextOption DefaultTextFormat();

// Draws the text antialiased in the rectangle (Left, Top, Right - Left,
// Bottom - Top); nothing outside it is touched. False when nothing could be drawn.
bool DrawTextGP(QPainter& graphics, const std::string& text, const QFont& font, float size, const QRect& rect,
                platform::graphics::TColor color, const std::optional<QTextOption>& format = std::nullopt);
// The same on a picture through a painter of its own.
bool DrawTextOnGP(QImage& gp, const std::string& text, const QFont& font, float size, const QRect& rect,
                  platform::graphics::TColor color, const std::optional<QTextOption>& format = std::nullopt);
