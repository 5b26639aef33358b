#pragma once
// Measures label text in millimetres. The program uses the QtGui measurer;
// tests install the fixed-advance one so that line breaks do not depend on fonts.
#include <QFont>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct TMeasureFont {
    std::string Name;   // face name
    uint8_t Style = 0;  // bits 1 bold, 2 italic, 4 underline, 8 strikeout
    double EmSize = 0;  // the font's em size in millimetres
};

class TTextMeasurer {
public:
    virtual ~TTextMeasurer() = default;
    // How many characters (code points) of the UTF-8 text fit on one line of
    // the given width, from the start of the text.
    virtual size_t FitCharacters(std::string_view text, const TMeasureFont& font, double width) = 0;
    // Whether the font has a glyph of its own for the character (code point).
    virtual bool CanDraw(char32_t /*c*/, const TMeasureFont& /*font*/) { return true; }
};

// Every character advances by Advance x the em size; handy for exact tests.
class TFixedAdvanceMeasurer : public TTextMeasurer {
public:
    explicit TFixedAdvanceMeasurer(double advance = 0.5) : Advance(advance) {}
    size_t FitCharacters(std::string_view text, const TMeasureFont& font, double width) override;
    double Advance;
};

// Glyph metrics of the system's fonts through QtGui (needs a QGuiApplication).
class TQtTextMeasurer : public TTextMeasurer {
public:
    size_t FitCharacters(std::string_view text, const TMeasureFont& font, double width) override;
    bool CanDraw(char32_t c, const TMeasureFont& font) override;
};

// The measurer the labels use: the one set, else the QtGui measurer when a
// QGuiApplication runs, else a fixed-advance one.
TTextMeasurer& GetTextMeasurer();
// Takes over the measurer; nullptr goes back to the default choice.
void SetTextMeasurer(std::unique_ptr<TTextMeasurer> measurer);

// The QtGui measurer measures with this font: the face and style of font at
// kMeasureUnitsPerMm device units per millimetre of em size on a 72 dpi device
// (point size = units). The renderer draws with the same font, scaled down, so
// that drawn lines break where the measured ones do.
constexpr double kMeasureUnitsPerMm = 100;
QFont MakeMeasureFont(const TMeasureFont& font);
