#pragma once
// The blurred drop shadow of the thumbnail grid. One shadow picture per cell
// size: a rectangle of the shadow colour with a 10-pixel margin of the view's
// colour, blurred. Blurring is dear, so the last blurred shadow is stretched
// while the cell width changes only a little, and wide cells get a shadow put
// together from a blurred 100 x 100 sample.
#include <QImage>

#include <cstdint>
#include <unordered_map>
#include <vector>

// The weights of the blur for offsets -j..j (2j + 1 of them, summing to 1):
// Gaussian with the radius as standard deviation, cut where both tails
// together stay below half a level of 255.
std::vector<double> BlurKernel(double radius);

// Blurs a 24-bit bitmap (QImage::Format_RGB888) in place: rows, then columns;
// the edge pixel repeats beyond the edge. Any other format raises Exception
// with the text "Error".
void BlurBitmap(QImage& bitmap, double radius);

// What a rebuild did with the blurred shadow.
enum class TShadowRebuild : uint8_t { None, Plain, Blurred, Composed, Stretched };

class TGridShadow {
public:
    // The shadow picture for cells of this size, in the view's colour and the
    // shadow colour (both 0x00BBGGRR), blurred with the radius (0: not blurred).
    // force: blur anew even when the size changed only a little.
    TShadowRebuild Rebuild(int32_t columnWidth, int32_t rowHeight, int32_t color, int32_t shadowColor,
                           double blur, bool force);
    void Clear();

    const QImage& ShadowPicture() const { return shadowPicture_; }
    const QImage& BlurredShadow() const { return blurredShadow_; }
    bool Empty() const { return shadowPicture_.isNull(); }

    // The part of the shadow that lies behind a picture of w x h, cut from the
    // shadow picture's four quarters and trimmed by (sx, sy) on the left and top
    // and one pixel on the right and bottom; RGB32, ready to copy. Cached per size
    // until the next rebuild.
    const QImage& Work(int32_t w, int32_t h, int32_t sx, int32_t sy);

private:
    void ComposeLarge(double blur, int32_t color, int32_t shadowColor);

    QImage shadowPicture_;
    QImage blurredShadow_;
    int32_t shadowColor_ = 0;
    std::unordered_map<uint64_t, QImage> work_;
};
