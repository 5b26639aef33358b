/*
 * Holds a 24-bit RGB picture in a QImage, lends out a painter and raw row pointers on the same
 * pixels, and blends pictures with alpha onto it. SetSize is the one place that replaces the
 * pixels, and it drops the painter first. The painter is made on demand and lives until
 * FreeHandle, a real size change or destruction. The blend works on plain images; the canvas
 * overload passes its own image on.
 */
#include "platform/graphics/MemCanvas.h"

#include "platform/base/Error.h"

#include <algorithm>

namespace platform::graphics {

MemCanvas::MemCanvas(int width, int height) { SetSize(width, height); }

MemCanvas::~MemCanvas() { FreeHandle(); }

void MemCanvas::SetSize(int width, int height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    // A canvas with a zero side has a null image by design, so a null image forces a new
    // allocation only when both sides are positive.
    if (width == width_ && height == height_ && (width == 0 || height == 0 || !image_.isNull()))
        return;
    // The painter must end before the image it paints on is replaced.
    FreeHandle();
    image_ = QImage();
    width_ = width;
    height_ = height;
    // Rounds 24 bits a pixel up to whole 32-bit words: width 5 gives 120 bits, 4 words, 16 bytes
    // for 15 bytes of colour.
    stride_ = ((width * 24 + 31) / 32) * 4;
    if (width == 0 || height == 0)
        return;
    QImage image(width, height, QImage::Format_RGB888);
    if (image.isNull() || image.bytesPerLine() != stride_) {
        // Leaves a consistent empty canvas behind the exception, so a later call with the same
        // size tries again.
        width_ = height_ = stride_ = 0;
        throw Error("Zu wenig Arbeitsspeicher");
    }
    image_ = std::move(image);
}

uint8_t* MemCanvas::ScanLine(int y) {
    // Any painting still open is in the pixels already (raster engine); the
    // painter is kept, as the pixel pointers stay the same.
    return image_.isNull() ? nullptr : image_.scanLine(y);
}

QPainter& MemCanvas::Painter() {
    if (!painter_) {
        painter_ = std::make_unique<QPainter>();
        // On an empty canvas the caller gets a painter that is not active.
        if (!image_.isNull())
            painter_->begin(&image_);
    }
    return *painter_;
}

void MemCanvas::FreeHandle() {
    if (painter_) {
        if (painter_->isActive())
            painter_->end();
        painter_.reset();
    }
}

QImage& MemCanvas::Image() { return image_; }

void MemCanvas::Fill(uint32_t color) {
    if (!image_.isNull())
        image_.fill(ColorFromValue(color));
}

QColor ColorFromValue(uint32_t color) {
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

uint32_t ValueFromColor(const QColor& color) {
    return uint32_t(color.red()) | (uint32_t(color.green()) << 8) | (uint32_t(color.blue()) << 16);
}

void BlendAlpha(const QImage& source, QImage& target, const QRect& dest, int srcX, int srcY) {
    if (source.isNull() || target.isNull() || !source.hasAlphaChannel() ||
        target.format() != QImage::Format_RGB888)
        return;
    // ARGB32 holds colours not multiplied by alpha, as the formula below expects; premultiplied
    // sources are converted here.
    const QImage src = source.format() == QImage::Format_ARGB32
                           ? source
                           : source.convertToFormat(QImage::Format_ARGB32);
    int dx = dest.left(), dy = dest.top();
    int w = dest.width(), h = dest.height();
    // Neither side may start at a negative coordinate: a cut on one side moves the other.
    if (dx < 0) { srcX -= dx; w += dx; dx = 0; }
    // For example, top -3 with height 10 and srcY 0 becomes top 0, height 7, srcY 3.
    if (dy < 0) { srcY -= dy; h += dy; dy = 0; }
    if (srcX < 0) { dx -= srcX; w += srcX; srcX = 0; }
    if (srcY < 0) { dy -= srcY; h += srcY; srcY = 0; }
    w = std::min({w, src.width() - srcX, target.width() - dx});
    h = std::min({h, src.height() - srcY, target.height() - dy});
    if (w <= 0 || h <= 0)
        return;
    for (int row = 0; row < h; ++row) {
        const auto* s = reinterpret_cast<const QRgb*>(src.constScanLine(srcY + row)) + srcX;
        uint8_t* d = target.scanLine(dy + row) + 3 * dx;
        for (int x = 0; x < w; ++x, ++s, d += 3) {
            const unsigned a = qAlpha(*s);
            const unsigned na = 255 - a;
            // Adding 255 makes the shift exact at both ends: alpha 255 gives the source byte,
            // alpha 0 keeps the target byte. With alpha 128, source 200 over 100 gives 38555 >> 8
            // = 150.
            d[0] = uint8_t((qRed(*s) * a + na * d[0] + 255) >> 8);
            d[1] = uint8_t((qGreen(*s) * a + na * d[1] + 255) >> 8);
            d[2] = uint8_t((qBlue(*s) * a + na * d[2] + 255) >> 8);
        }
    }
}

void BlendAlpha(const QImage& source, MemCanvas& target, const QRect& dest, int srcX, int srcY) {
    if (target.Width() == 0 || target.Height() == 0)
        return;
    BlendAlpha(source, target.Image(), dest, srcX, srcY);
}

}  // namespace platform::graphics
