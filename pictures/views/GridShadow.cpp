/*
 * Builds the blurred shadow picture for a cell size and cuts from it the pieces to be painted.
 * Rebuild comes first and fills shadowPicture_ by blurring it, by composing it from a small
 * blurred sample or by stretching the last blurred one. Work then fits that picture to a requested
 * size and caches each cut in work_. Rebuild and Clear empty this cache, since its cuts belong to
 * the previous picture.
 */
#include "pictures/views/GridShadow.h"

#include "core/SysUtils.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

QColor ToQColor(int32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// A bitmap of w x h in the view's colour with the inner rectangle (10, 10) to
// (w - 10, h - 10) in the shadow colour.
QImage ShadowRectangle(int32_t w, int32_t h, int32_t color, int32_t shadowColor) {
    // RGB888 is the format BlurBitmap insists on, and at least one pixel each way avoids a null
    // image.
    QImage image(std::max(1, w), std::max(1, h), QImage::Format_RGB888);
    image.fill(ToQColor(color));
    if (w > 20 && h > 20) {
        QPainter p(&image);
        p.fillRect(QRect(10, 10, w - 20, h - 20), ToQColor(shadowColor));
    }
    return image;
}

void Copy(QImage& target, int tx, int ty, const QImage& source, int sx, int sy, int w, int h) {
    // ComposeLarge passes a zero length when an edge divides evenly into tiles.
    if (w <= 0 || h <= 0)
        return;
    QPainter p(&target);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QPoint(tx, ty), source, QRect(sx, sy, w, h));
}

}  // namespace

// Gaussian weights with radius as the standard deviation, cut where the tails become negligible.
// Radius 1 keeps the offsets -3 to 3, seven weights. The result has an odd length of 3 to 201 with
// its centre in the middle, which BlurBitmap relies on to find the reach.
std::vector<double> BlurKernel(double radius) {
    constexpr int kReach = 100;
    std::vector<double> weights(2 * kReach + 1);
    double sum = 0;
    for (int x = -kReach; x <= kReach; ++x) {
        const double w = radius > 0 ? std::exp(-std::pow(x / radius, 2) / 2) : (x == 0 ? 1.0 : 0.0);
        weights[static_cast<size_t>(x + kReach)] = w;
        sum += w;
    }
    for (double& w : weights)
        w /= sum;
    // From the outside inwards: the offset whose weights make the tails reach
    // 1/510 is the outermost one kept.
    int j = kReach;
    double tail = 0;
    while (j > 1) {
        tail += weights[static_cast<size_t>(kReach + j)] + weights[static_cast<size_t>(kReach - j)];
        if (tail >= 1.0 / 510)
            break;
        --j;
    }
    std::vector<double> kept(weights.begin() + (kReach - j), weights.begin() + (kReach + j + 1));
    double keptSum = 0;
    for (double w : kept)
        keptSum += w;
    // Scaled back to a sum of 1 after the cut, so that an area of one colour keeps its colour.
    for (double& w : kept)
        w /= keptSum;
    return kept;
}

// Blurs in place, rows first and then columns; for a Gaussian the two passes equal one over the
// whole square apart from rounding, at far less cost.
void BlurBitmap(QImage& bitmap, double radius) {
    if (bitmap.format() != QImage::Format_RGB888)
        throw Exception("Error");
    const int w = bitmap.width(), h = bitmap.height();
    if (w == 0 || h == 0 || radius <= 0)
        return;
    const std::vector<double> kernel = BlurKernel(radius);
    const int j = static_cast<int>(kernel.size() / 2);
    std::vector<double> line;
    std::vector<uint8_t> out;

    // One pass along lines of length n, whose pixel i lies at base + i * step.
    auto pass = [&](int lines, int n, auto pixelAt) {
        line.resize(static_cast<size_t>(n) * 3);
        out.resize(static_cast<size_t>(n) * 3);
        for (int l = 0; l < lines; ++l) {
            // The line is copied first because each result needs the unblurred values of its
            // neighbours.
            for (int i = 0; i < n; ++i) {
                const uint8_t* px = pixelAt(l, i);
                for (int c = 0; c < 3; ++c)
                    line[static_cast<size_t>(i) * 3 + c] = px[c];
            }
            for (int i = 0; i < n; ++i) {
                double acc[3] = {0, 0, 0};
                for (int k = -j; k <= j; ++k) {
                    // Beyond the ends the edge pixel is repeated, so the borders do not darken.
                    const int at = std::clamp(i + k, 0, n - 1);
                    const double weight = kernel[static_cast<size_t>(k + j)];
                    for (int c = 0; c < 3; ++c)
                        acc[c] += weight * line[static_cast<size_t>(at) * 3 + c];
                }
                for (int c = 0; c < 3; ++c)
                    out[static_cast<size_t>(i) * 3 + c] =
                        static_cast<uint8_t>(std::clamp(std::nearbyint(acc[c]), 0.0, 255.0));
            }
            for (int i = 0; i < n; ++i) {
                uint8_t* px = const_cast<uint8_t*>(pixelAt(l, i));
                for (int c = 0; c < 3; ++c)
                    px[c] = out[static_cast<size_t>(i) * 3 + c];
            }
        }
    };
    // bits() detaches the image, so other QImage objects sharing its data stay unchanged.
    uchar* bits = bitmap.bits();
    // Qt pads scan lines to four bytes: 5 pixels take 16 bytes, not 15.
    const qsizetype stride = bitmap.bytesPerLine();
    pass(h, w, [&](int row, int i) -> const uint8_t* { return bits + row * stride + i * 3; });
    pass(w, h, [&](int col, int i) -> const uint8_t* { return bits + i * stride + col * 3; });
}

void TGridShadow::Clear() {
    // An empty blurredShadow_ has width 0, so the next Rebuild with a blur counts the full width
    // as change.
    shadowPicture_ = QImage();
    blurredShadow_ = QImage();
    work_.clear();
}

TShadowRebuild TGridShadow::Rebuild(int32_t columnWidth, int32_t rowHeight, int32_t color, int32_t shadowColor,
                                    double blur, bool force) {
    work_.clear();
    shadowColor_ = shadowColor;
    const int32_t w = std::max(1, columnWidth + 20);
    const int32_t h = std::max(1, rowHeight + 20);
    shadowPicture_ = ShadowRectangle(w, h, color, shadowColor);
    if (blur <= 0)
        return TShadowRebuild::Plain;
    // Measured against the last blurred picture, not the last stretched one, so small changes add
    // up until a new blur is due. After a blur at 120, width 123 is stretched and 125 blurred
    // again. Height, colour and blur are not compared; a caller that changes only those needs
    // force.
    const int32_t change = std::abs(w - blurredShadow_.width());
    if (w <= 200) {
        if (change >= 5 || force) {
            BlurBitmap(shadowPicture_, blur);
            blurredShadow_ = shadowPicture_.copy();
            return TShadowRebuild::Blurred;
        }
    } else if (change >= 20 || force) {
        ComposeLarge(blur, color, shadowColor);
        blurredShadow_ = shadowPicture_.copy();
        return TShadowRebuild::Composed;
    }
    shadowPicture_ = blurredShadow_.scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return TShadowRebuild::Stretched;
}

// Blurs only a 100 x 100 sample, so the cost of blurring does not grow with the cell. Corners and
// edges come from the sample; the middle keeps the solid colour that ShadowRectangle drew. Rebuild
// must already have set shadowPicture_ to the final size.
void TGridShadow::ComposeLarge(double blur, int32_t color, int32_t shadowColor) {
    QImage sample = ShadowRectangle(100, 100, color, shadowColor);
    BlurBitmap(sample, blur);
    QImage& target = shadowPicture_;
    const int w = target.width(), h = target.height();
    // Corners.
    Copy(target, 0, 0, sample, 0, 0, 20, 20);
    Copy(target, w - 20, 0, sample, 80, 0, 20, 20);
    Copy(target, 0, h - 20, sample, 0, 80, 20, 20);
    Copy(target, w - 20, h - 20, sample, 80, 80, 20, 20);
    // Edges in 50-pixel tiles from 20 on, then the piece that is left.
    const int across = std::max(0, w - 40), down = std::max(0, h - 40);
    // For a width of 210, across is 170: three tiles at 20, 70 and 120, then 20 pixels at 170,
    // ending at the right corner.
    for (int i = 0; i < across / 50; ++i) {
        Copy(target, 20 + i * 50, 0, sample, 20, 0, 50, 20);
        Copy(target, 20 + i * 50, h - 20, sample, 20, 80, 50, 20);
    }
    Copy(target, 20 + across / 50 * 50, 0, sample, 20, 0, across % 50, 20);
    Copy(target, 20 + across / 50 * 50, h - 20, sample, 20, 80, across % 50, 20);
    for (int i = 0; i < down / 50; ++i) {
        Copy(target, 0, 20 + i * 50, sample, 0, 20, 20, 50);
        Copy(target, w - 20, 20 + i * 50, sample, 80, 20, 20, 50);
    }
    Copy(target, 0, 20 + down / 50 * 50, sample, 0, 20, 20, down % 50);
    Copy(target, w - 20, 20 + down / 50 * 50, sample, 80, 20, 20, down % 50);
}

// The reference points into work_ and is valid only until the next Rebuild or Clear. Without a
// shadow picture, or for an empty size, it is a null image.
const QImage& TGridShadow::Work(int32_t w, int32_t h, int32_t sx, int32_t sy) {
    static const QImage none;
    if (shadowPicture_.isNull() || w <= 0 || h <= 0)
        return none;
    // Four 16-bit fields; the casts keep a negative offset from spilling into the others. 100, 80,
    // 10, 10 gives 0x00640050000A000A.
    const uint64_t key = (static_cast<uint64_t>(static_cast<uint16_t>(w)) << 48) |
                         (static_cast<uint64_t>(static_cast<uint16_t>(h)) << 32) |
                         (static_cast<uint64_t>(static_cast<uint16_t>(sx)) << 16) | static_cast<uint16_t>(sy);
    if (const auto it = work_.find(key); it != work_.end())
        return it->second;
    // The four quarters of the shadow picture in the four corners; a picture
    // larger than the cell keeps the solid core in between.
    const int ww = w + 20, wh = h + 20;
    QImage work(ww, wh, QImage::Format_RGB32);
    work.fill(ToQColor(shadowColor_));
    const QImage& sp = shadowPicture_;
    // The right half takes the odd pixel, so the halves meet: 121 splits into 60 and 61. If ww is
    // 221 and the picture 121 wide, the 100 columns between stay solid.
    const int left = std::min(ww / 2, sp.width() / 2), right = std::min(ww - ww / 2, sp.width() - sp.width() / 2);
    const int top = std::min(wh / 2, sp.height() / 2), bottom = std::min(wh - wh / 2, sp.height() - sp.height() / 2);
    Copy(work, 0, 0, sp, 0, 0, left, top);
    Copy(work, ww - right, 0, sp, sp.width() - right, 0, right, top);
    Copy(work, 0, wh - bottom, sp, 0, sp.height() - bottom, left, bottom);
    Copy(work, ww - right, wh - bottom, sp, sp.width() - right, sp.height() - bottom, right, bottom);
    // The cut ends one pixel before the right and bottom edges: w 100 and sx 10 give columns 10 to
    // 118. When nothing is left, the null image is cached as well.
    const int cw = ww - sx - 1, ch = wh - sy - 1;
    QImage cut = cw > 0 && ch > 0 ? work.copy(sx, sy, cw, ch) : QImage();
    return work_.emplace(key, std::move(cut)).first->second;
}
