#include "pictures/effects/GDIPlusUtils.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPaintDevice>
#include <QPainter>
#include <QString>

#include <algorithm>

namespace gfx = platform::graphics;

namespace {

// Text is laid out at a hundred times its size under a painter scaled down by
// as much, so that glyph positions follow the font's design metrics and not
// the pixel grid of small sizes (the label measurer works the same way).
constexpr double kDetail = 100;
// The layout font's em, in device pixels, never passes this: the font engine's
// line metrics overflow near 18,000 pixels and lay the lines out above their
// rectangle. Larger text is laid out at this em and scaled up.
constexpr double kMaxLayoutEm = 4096;

}  // namespace

uint8_t FontStyleBits(const QFont& font) {
    return static_cast<uint8_t>((font.bold() ? 1 : 0) | (font.italic() ? 2 : 0) | (font.underline() ? 4 : 0) |
                                (font.strikeOut() ? 8 : 0));
}

QFont CreateGPFont(const std::string& name, uint8_t style, float size) {
    QFont f(QString::fromStdString(name));
    if (size > 0)
        f.setPointSizeF(size);
    f.setBold(style & 1);
    f.setItalic(style & 2);
    f.setUnderline(style & 4);
    f.setStrikeOut(style & 8);
    return f;
}

QFont CreateGPFont(const QFont& font, float size) {
    return CreateGPFont(font.family().toStdString(), FontStyleBits(font), size);
}

void ListInstalledFonts(TStringList& list) {
    list.Clear();
    if (!QGuiApplication::instance())
        return;
    for (const QString& family : QFontDatabase::families())
        list.Add(family.toStdString());
}

uint32_t ColorToARGB(gfx::TColor color) {
    return 0xFF000000u | (uint32_t(gfx::RedOf(color)) << 16) | (uint32_t(gfx::GreenOf(color)) << 8) |
           uint32_t(gfx::BlueOf(color));
}

QTextOption DefaultTextFormat() {
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

bool DrawTextGP(QPainter& graphics, const std::string& text, const QFont& font, float size, const QRect& rect,
                gfx::TColor color, const std::optional<QTextOption>& format) {
    if (!graphics.isActive() || size <= 0 || rect.width() <= 0 || rect.height() <= 0 || color == gfx::clNone)
        return false;
    if (text.empty())
        return true;
    // The em in pixels, not in points: points grow with the device's resolution.
    const int dpi = graphics.device() ? graphics.device()->logicalDpiY() : 72;
    const double em = std::min(double(size) * kDetail, kMaxLayoutEm);
    const double scale = size / em;
    QFont f = CreateGPFont(font, static_cast<float>(em * 72.0 / (dpi > 0 ? dpi : 72)));
    f.setHintingPreference(QFont::PreferNoHinting);
    graphics.save();
    graphics.setRenderHint(QPainter::Antialiasing, true);
    graphics.setRenderHint(QPainter::TextAntialiasing, true);
    graphics.setClipRect(rect, Qt::IntersectClip);
    graphics.translate(rect.left(), rect.top());
    graphics.scale(scale, scale);
    graphics.setFont(f);
    graphics.setPen(QColor::fromRgba(ColorToARGB(color)));
    graphics.drawText(QRectF(0, 0, rect.width() / scale, rect.height() / scale), QString::fromStdString(text),
                      format ? *format : DefaultTextFormat());
    graphics.restore();
    return true;
}

bool DrawTextOnGP(QImage& gp, const std::string& text, const QFont& font, float size, const QRect& rect,
                  gfx::TColor color, const std::optional<QTextOption>& format) {
    if (gp.isNull())
        return false;
    QPainter painter(&gp);
    if (!painter.isActive())
        return false;
    const bool ok = DrawTextGP(painter, text, font, size, rect, color, format);
    painter.end();
    return ok;
}
