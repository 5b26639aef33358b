/*
 * Answers how much of a text fits a line width, either by plain arithmetic or with Qt's font
 * metrics, and picks which of the two the callers get. The Qt path turns the em size and the width
 * into the same device units, then searches for the longest prefix that fits. The measurers in use
 * are kept in file-wide pointers behind one mutex.
 */
#include "photobook/TextMeasurer.h"

#include "photobook/LabelText.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QString>

#include <cmath>
#include <mutex>

size_t TFixedAdvanceMeasurer::FitCharacters(std::string_view text, const TMeasureFont& font, double width) {
    size_t count = CharCount(text);
    double advance = Advance * font.EmSize;
    // Characters without an advance take no room, so the whole text fits even a width of zero.
    if (advance <= 0) return count;
    if (width <= 0) return 0;
    // A tiny allowance so that a width of exactly n advances holds n characters.
    double fit = std::floor(width / advance + 1e-9);
    // With Advance 0.5 and an em of 4 mm, a 10 mm line holds 5 characters. The comparison is made
    // in double so that a huge width is never cast to size_t.
    return fit >= static_cast<double>(count) ? count : static_cast<size_t>(fit);
}

// Fonts are measured at a hundred device units per millimetre on a 72 dpi
// device, so that small sizes keep their proportions.
QFont MakeMeasureFont(const TMeasureFont& font) {
    QFont f(QString::fromStdString(font.Name));
    f.setPointSizeF(font.EmSize * kMeasureUnitsPerMm);
    f.setBold(font.Style & 1);
    f.setItalic(font.Style & 2);
    f.setUnderline(font.Style & 4);
    f.setStrikeOut(font.Style & 8);
    return f;
}

namespace {

QPaintDevice* MeasureDevice() {
    static QImage device = [] {
        QImage img(1, 1, QImage::Format_RGB888);
        img.setDotsPerMeterX(2835);  // 72 dpi: one point is one device unit
        img.setDotsPerMeterY(2835);
        return img;
    }();
    return &device;
}

}  // namespace

bool TQtTextMeasurer::CanDraw(char32_t c, const TMeasureFont& font) {
    TMeasureFont sized = font;
    // A point size must be positive, and whether a glyph exists does not depend on the size.
    if (sized.EmSize <= 0) sized.EmSize = 1;
    return QFontMetricsF(MakeMeasureFont(sized), MeasureDevice()).inFontUcs4(static_cast<uint>(c));
}

size_t TQtTextMeasurer::FitCharacters(std::string_view text, const TMeasureFont& font, double width) {
    std::u32string chars = Utf8ToChars(text);
    if (chars.empty()) return 0;
    if (width <= 0 || font.EmSize <= 0) return 0;
    QFontMetricsF metrics(MakeMeasureFont(font), MeasureDevice());
    double limit = width * kMeasureUnitsPerMm;
    QString all = QString::fromUcs4(chars.data(), static_cast<qsizetype>(chars.size()));
    auto prefixWidth = [&](size_t n) {
        QString prefix = QString::fromUcs4(chars.data(), static_cast<qsizetype>(n));
        return metrics.horizontalAdvance(prefix);
    };
    if (metrics.horizontalAdvance(all) <= limit) return chars.size();
    size_t lo = 0, hi = chars.size();  // lo fits, hi does not
    // Halves the gap while lo fits and hi does not. With 5 characters of which 3 fit, mid runs 2,
    // 3, 4 and lo ends at 3; if not even the first fits, the answer is 0.
    while (hi - lo > 1) {
        size_t mid = (lo + hi) / 2;
        if (prefixWidth(mid) <= limit)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

namespace {
std::mutex measurerMutex;
std::unique_ptr<TTextMeasurer> installed;
std::unique_ptr<TTextMeasurer> qtMeasurer;
std::unique_ptr<TTextMeasurer> fixedMeasurer;
}  // namespace

TTextMeasurer& GetTextMeasurer() {
    std::lock_guard lock(measurerMutex);
    if (installed) return *installed;
    if (QGuiApplication::instance()) {
        if (!qtMeasurer) qtMeasurer = std::make_unique<TQtTextMeasurer>();
        return *qtMeasurer;
    }
    if (!fixedMeasurer) fixedMeasurer = std::make_unique<TFixedAdvanceMeasurer>();
    return *fixedMeasurer;
}

void SetTextMeasurer(std::unique_ptr<TTextMeasurer> measurer) {
    std::lock_guard lock(measurerMutex);
    // Destroys the measurer installed before, so references to it from GetTextMeasurer must no
    // longer be in use.
    installed = std::move(measurer);
}
