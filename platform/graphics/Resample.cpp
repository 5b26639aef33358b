#include "platform/graphics/Resample.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace platform::graphics {

namespace {

constexpr int kFixedBits = 14;
constexpr double kLobes = 3.0;

double Sinc(double x) {
    if (x == 0.0)
        return 1.0;
    x *= M_PI;
    return std::sin(x) / x;
}

double Lanczos(double x) {
    x = std::fabs(x);
    return x < kLobes ? Sinc(x) * Sinc(x / kLobes) : 0.0;
}

// For each output position: the first source index and the fixed-point weights.
struct Contributions {
    int taps = 0;
    std::vector<int> first;
    std::vector<int16_t> weights;  // taps per output position
};

Contributions MakeContributions(int srcSize, int dstSize) {
    Contributions c;
    const double scale = static_cast<double>(srcSize) / dstSize;
    const double stretch = std::max(scale, 1.0);
    const double support = kLobes * stretch;
    c.taps = std::min(srcSize, static_cast<int>(std::ceil(support)) * 2 + 1);
    c.first.resize(dstSize);
    c.weights.assign(static_cast<size_t>(dstSize) * c.taps, 0);
    std::vector<double> w(c.taps);
    for (int i = 0; i < dstSize; ++i) {
        const double centre = (i + 0.5) * scale - 0.5;
        int start = static_cast<int>(std::floor(centre - support)) + 1;
        start = std::clamp(start, 0, srcSize - c.taps);
        double sum = 0;
        for (int t = 0; t < c.taps; ++t) {
            w[t] = Lanczos((start + t - centre) / stretch);
            sum += w[t];
        }
        if (sum == 0) {
            // Cannot happen for a sane filter, but never divide by it.
            w.assign(c.taps, 0.0);
            w[std::clamp(static_cast<int>(std::lround(centre)) - start, 0, c.taps - 1)] = 1.0;
            sum = 1.0;
        }
        // Fixed point with the rounding error put on the largest weight, so the weights sum to exactly one.
        int total = 0, largest = 0;
        int16_t* out = &c.weights[static_cast<size_t>(i) * c.taps];
        for (int t = 0; t < c.taps; ++t) {
            out[t] = static_cast<int16_t>(std::lround(w[t] / sum * (1 << kFixedBits)));
            total += out[t];
            if (out[t] > out[largest])
                largest = t;
        }
        out[largest] = static_cast<int16_t>(out[largest] + (1 << kFixedBits) - total);
        c.first[i] = start;
    }
    return c;
}

inline uint8_t ClampToByte(int32_t v) {
    v = (v + (1 << (kFixedBits - 1))) >> kFixedBits;
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

}  // namespace

QImage ResampleRGB(const QImage& source, int width, int height) {
    if (source.isNull() || width < 1 || height < 1)
        return {};
    if (source.width() == width && source.height() == height)
        return source.format() == QImage::Format_RGB888 ? source.copy() : source.convertToFormat(QImage::Format_RGB888);
    return ResampleRGBRegion(source, width, height, QRect(0, 0, width, height));
}

QImage ResampleRGBRegion(const QImage& sourceIn, int width, int height, const QRect& regionIn) {
    if (sourceIn.isNull() || width < 1 || height < 1)
        return {};
    const QRect region = regionIn.intersected(QRect(0, 0, width, height));
    if (region.isEmpty())
        return {};
    const QImage source = sourceIn.format() == QImage::Format_RGB888 ? sourceIn
                                                                      : sourceIn.convertToFormat(QImage::Format_RGB888);
    const int sw = source.width(), sh = source.height();
    if (sw == width && sh == height)
        return source.copy(region);

    const Contributions horizontal = MakeContributions(sw, width);
    const Contributions vertical = MakeContributions(sh, height);
    const int x0 = region.left(), outWidth = region.width();
    const int y0 = region.top(), outHeight = region.height();
    // The source rows that the region's rows draw on.
    const int firstRow = vertical.first[y0];
    const int lastRow = std::min(sh - 1, vertical.first[y0 + outHeight - 1] + vertical.taps - 1);

    // Horizontal pass over those source rows into a narrow intermediate.
    const size_t rowBytes = static_cast<size_t>(outWidth) * 3;
    std::vector<uint8_t> middle(rowBytes * static_cast<size_t>(lastRow - firstRow + 1));
    for (int y = firstRow; y <= lastRow; ++y) {
        const uint8_t* src = source.constScanLine(y);
        uint8_t* dst = &middle[static_cast<size_t>(y - firstRow) * rowBytes];
        for (int x = 0; x < outWidth; ++x) {
            const int16_t* w = &horizontal.weights[static_cast<size_t>(x0 + x) * horizontal.taps];
            const uint8_t* p = src + horizontal.first[x0 + x] * 3;
            int32_t r = 0, g = 0, b = 0;
            for (int t = 0; t < horizontal.taps; ++t, p += 3) {
                r += w[t] * p[0];
                g += w[t] * p[1];
                b += w[t] * p[2];
            }
            dst[3 * x] = ClampToByte(r);
            dst[3 * x + 1] = ClampToByte(g);
            dst[3 * x + 2] = ClampToByte(b);
        }
    }

    // Vertical pass, row by row of the result, accumulating whole rows for cache-friendly access.
    QImage result(outWidth, outHeight, QImage::Format_RGB888);
    if (result.isNull())
        return {};
    std::vector<int32_t> accumulator(rowBytes);
    for (int y = 0; y < outHeight; ++y) {
        std::fill(accumulator.begin(), accumulator.end(), 0);
        const int16_t* w = &vertical.weights[static_cast<size_t>(y0 + y) * vertical.taps];
        for (int t = 0; t < vertical.taps; ++t) {
            const int32_t weight = w[t];
            if (weight == 0)
                continue;
            const uint8_t* src = &middle[static_cast<size_t>(vertical.first[y0 + y] + t - firstRow) * rowBytes];
            for (size_t i = 0; i < rowBytes; ++i)
                accumulator[i] += weight * src[i];
        }
        uint8_t* dst = result.scanLine(y);
        for (size_t i = 0; i < rowBytes; ++i)
            dst[i] = ClampToByte(accumulator[i]);
    }
    return result;
}

}  // namespace platform::graphics
