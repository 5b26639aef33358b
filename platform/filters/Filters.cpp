#include "platform/filters/Filters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace platform::filters {

namespace {

bool IsUsable(const RgbBuffer& b) {
    return b.Pixels && b.Width > 0 && b.Height > 0 && b.Stride >= b.Width * 3;
}

uint8_t Clamp(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

std::vector<float> GaussianKernel(double sigma, int half) {
    std::vector<float> k(2 * half + 1);
    double sum = 0;
    for (int i = -half; i <= half; ++i) {
        const double v = std::exp(-(i * i) / (2 * sigma * sigma));
        k[i + half] = static_cast<float>(v);
        sum += v;
    }
    for (float& v : k)
        v = static_cast<float>(v / sum);
    return k;
}

// Separable blur; edges repeat the border pixel.
void Blur(const RgbBuffer& in, const RgbBuffer& out, double sigma) {
    const int half = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
    const std::vector<float> k = GaussianKernel(sigma, half);
    const int w = in.Width, h = in.Height;
    std::vector<float> middle(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = in.Pixels + static_cast<size_t>(y) * in.Stride;
        float* dst = &middle[static_cast<size_t>(y) * w * 3];
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                float s = 0;
                for (int i = -half; i <= half; ++i)
                    s += k[i + half] * row[std::clamp(x + i, 0, w - 1) * 3 + c];
                dst[x * 3 + c] = s;
            }
    }
    for (int y = 0; y < h; ++y) {
        uint8_t* dst = out.Pixels + static_cast<size_t>(y) * out.Stride;
        for (int x = 0; x < w * 3; ++x) {
            float s = 0;
            for (int i = -half; i <= half; ++i)
                s += k[i + half] * middle[static_cast<size_t>(std::clamp(y + i, 0, h - 1)) * w * 3 + x];
            dst[x] = Clamp(s);
        }
    }
}

}  // namespace

bool AdjustBrightnessContrast(const RgbBuffer& image, double brightness, double contrast) {
    if (!IsUsable(image))
        return false;
    brightness = std::clamp(brightness, -1.0, 1.0);
    contrast = std::clamp(contrast, -1.0, 1.0);
    // Contrast spreads the levels about the middle grey: -1 flattens, 1 is a hard step.
    const double factor = contrast >= 0 ? 1.0 / std::max(1e-3, 1.0 - contrast) : 1.0 + contrast;
    uint8_t table[256];
    for (int v = 0; v < 256; ++v)
        table[v] = Clamp(((v / 255.0 - 0.5) * factor + 0.5 + brightness) * 255.0);
    for (int y = 0; y < image.Height; ++y) {
        uint8_t* row = image.Pixels + static_cast<size_t>(y) * image.Stride;
        for (int x = 0; x < image.Width * 3; ++x)
            row[x] = table[row[x]];
    }
    return true;
}

bool GaussianBlur(const RgbBuffer& input, const RgbBuffer& output, double radius) {
    if (!IsUsable(input) || !IsUsable(output) || input.Width != output.Width || input.Height != output.Height ||
        !(radius > 0))
        return false;
    Blur(input, output, radius / 2.0);
    return true;
}

bool Sharpen(const RgbBuffer& input, const RgbBuffer& output, int amount) {
    if (!IsUsable(input) || !IsUsable(output) || input.Width != output.Width || input.Height != output.Height)
        return false;
    std::vector<uint8_t> blurred(static_cast<size_t>(input.Width) * 3 * input.Height);
    RgbBuffer soft{blurred.data(), input.Width, input.Height, input.Width * 3};
    Blur(input, soft, 1.0);
    const double k = amount / 100.0;
    for (int y = 0; y < input.Height; ++y) {
        const uint8_t* src = input.Pixels + static_cast<size_t>(y) * input.Stride;
        const uint8_t* b = soft.Pixels + static_cast<size_t>(y) * soft.Stride;
        uint8_t* dst = output.Pixels + static_cast<size_t>(y) * output.Stride;
        for (int x = 0; x < input.Width * 3; ++x)
            dst[x] = Clamp(src[x] + k * (src[x] - b[x]));
    }
    return true;
}

bool ApplyRedEye(const RgbBuffer& image, int left, int top, int right, int bottom, int sensitivity, int strength) {
    if (!IsUsable(image))
        return false;
    left = std::clamp(left, 0, image.Width);
    right = std::clamp(right, 0, image.Width);
    top = std::clamp(top, 0, image.Height);
    bottom = std::clamp(bottom, 0, image.Height);
    if (left >= right || top >= bottom)
        return false;
    // A pixel is part of a red pupil when its red stands well above the mean of the other two.
    const double threshold = 1.2 + (100 - std::clamp(sensitivity, 0, 100)) / 100.0 * 1.6;
    const double pull = std::clamp(strength, 0, 100) / 50.0;
    for (int y = top; y < bottom; ++y) {
        uint8_t* row = image.Pixels + static_cast<size_t>(y) * image.Stride;
        for (int x = left; x < right; ++x) {
            uint8_t* p = row + x * 3;
            const double others = (p[1] + p[2]) / 2.0;
            if (p[0] < 40 || p[0] < threshold * (others + 1))
                continue;
            const double s = std::min(1.0, pull);
            p[0] = Clamp(p[0] * (1 - s) + others * s);
        }
    }
    return true;
}

}  // namespace platform::filters
