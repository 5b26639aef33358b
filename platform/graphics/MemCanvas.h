#pragma once
// The 24-bit memory canvas every skinned control paints its background into,
// and the per-pixel alpha blend of skin pictures onto it.
#include <QImage>
#include <QPainter>
#include <QRect>

#include <cstdint>
#include <memory>

namespace platform::graphics {

// A top-down 24-bit canvas. Pixels are three bytes each in the order red,
// green, blue (QImage::Format_RGB888); rows are Stride() bytes apart.
class MemCanvas {
public:
    MemCanvas() = default;
    MemCanvas(int width, int height);
    ~MemCanvas();
    MemCanvas(const MemCanvas&) = delete;
    MemCanvas& operator=(const MemCanvas&) = delete;

    // Nothing when the size is the current one; negative sizes become 0.
    // The content of a resized canvas is undefined. Throws platform::Error
    // with "Zu wenig Arbeitsspeicher" when the pixels cannot be allocated.
    void SetSize(int width, int height);

    int Width() const { return width_; }
    int Height() const { return height_; }
    // Bytes per row: every row is padded to a multiple of four bytes.
    int Stride() const { return stride_; }

    // Pointers into the pixels; drawing through Painter() is finished first.
    uint8_t* ScanLine(int y);
    uint8_t* PixelPtr(int x, int y) { return ScanLine(y) + 3 * x; }

    // A painter on the canvas, opened on first use and kept until FreeHandle().
    QPainter& Painter();
    void FreeHandle();
    bool HandleAllocated() const { return painter_ != nullptr; }

    // The pixels as an image (shares the canvas memory; valid until SetSize).
    QImage& Image();
    const QImage& Image() const { return image_; }

    // Fills the whole canvas with one colour given as 0x00BBGGRR.
    void Fill(uint32_t color);

private:
    QImage image_;
    std::unique_ptr<QPainter> painter_;
    int width_ = 0;
    int height_ = 0;
    int stride_ = 0;
};

// Blends a picture with an alpha channel onto the canvas: every colour byte d
// becomes (s*a + (255-a)*d + 255) >> 8. dest gives the target position and size,
// (srcX, srcY) the first source pixel. The region is clipped on every side of
// both the source and the canvas. Nothing happens for a picture without alpha.
void BlendAlpha(const QImage& source, MemCanvas& target, const QRect& dest, int srcX, int srcY);

// The same blend onto any raw RGB888 image.
void BlendAlpha(const QImage& source, QImage& target, const QRect& dest, int srcX, int srcY);

// Converts a colour 0x00BBGGRR to a QColor and back.
QColor ColorFromValue(uint32_t color);
uint32_t ValueFromColor(const QColor& color);

}  // namespace platform::graphics
