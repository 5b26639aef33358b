#include "platform/filters/Filters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include <sched.h>

namespace platform::filters {

namespace {

bool IsUsable(const RgbBuffer& b) {
    return b.Pixels && b.Width > 0 && b.Height > 0 && b.Stride >= b.Width * 3;
}

uint8_t Clamp(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// The weights of a Gaussian from the centre outwards (weight[0] the centre),
// normalised over the whole window of 2 half + 1 taps.
std::vector<float> GaussianKernel(double sigma, int half) {
    std::vector<double> w(half + 1);
    double sum = 0;
    for (int i = 0; i <= half; ++i) {
        w[i] = std::exp(-(i * i) / (2 * sigma * sigma));
        sum += i == 0 ? w[i] : 2 * w[i];
    }
    std::vector<float> k(half + 1);
    for (int i = 0; i <= half; ++i)
        k[i] = static_cast<float>(w[i] / sum);
    return k;
}

// The processors this thread may run on (a process pinned to two cores gets two).
int UsableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

// Values along a row are worked on in pieces that stay in the first-level cache.
constexpr int kPiece = 1024;

// Eight floats, worked on together (two halves on processors without the wide unit).
typedef float TFloat8 __attribute__((vector_size(32)));

// The symmetric kernel over len values: out[x] = k[0] c[x] + the sum over i of
// k[i] (before_i[x] + after_i[x]), where before_i and after_i are the values i taps
// away. Eight values at a time go through every tap in registers. Built for the
// wider vector unit too, chosen when the program starts.
__attribute__((target_clones("avx2", "default"))) void Weigh(float* __restrict out, const float* centre,
                                                             const float* const* before, const float* const* after,
                                                             const float* k, int half, int len) {
    int x = 0;
    for (; x + 8 <= len; x += 8) {
        TFloat8 sum, b, a;
        std::memcpy(&sum, centre + x, sizeof sum);
        sum *= k[0];
        for (int i = 1; i <= half; ++i) {
            std::memcpy(&b, before[i] + x, sizeof b);
            std::memcpy(&a, after[i] + x, sizeof a);
            sum += k[i] * (b + a);
        }
        std::memcpy(out + x, &sum, sizeof sum);
    }
    for (; x < len; ++x) {
        float sum = k[0] * centre[x];
        for (int i = 1; i <= half; ++i)
            sum += k[i] * (before[i][x] + after[i][x]);
        out[x] = sum;
    }
}

// A separable Gaussian over rows: horizontally blurred rows are kept in a ring of
// 2 half + 1 rows (edges repeat the border pixel both ways), so that the whole
// blur needs a few rows of working memory, not a copy of the picture. Each
// output row is handed to the sink as floats; the sink may overwrite the input
// row of the same number (rows below it are still read later, rows above no more).
class TRowBlur {
public:
    TRowBlur(const RgbBuffer& in, const std::vector<float>& kernel)
        : in_(in), k_(kernel), half_(static_cast<int>(kernel.size()) - 1), n_(in.Width * 3),
          pad_(static_cast<size_t>(in.Width + 2 * half_) * 3), ring_(static_cast<size_t>(2 * half_ + 1) * n_),
          rows_(2 * half_ + 1), before_(half_ + 1), after_(half_ + 1), sum_(n_) {}

    // Rows [y0, y1) of the output; row(r) gives input row r (any r of the picture).
    template <typename Row, typename Sink>
    void Run(int y0, int y1, Row row, Sink sink) {
        const int h = in_.Height, window = 2 * half_ + 1;
        int next = std::max(0, y0 - half_);
        for (int y = y0; y < y1; ++y) {
            for (const int last = std::min(h - 1, y + half_); next <= last; ++next)
                Horizontal(row(next), &ring_[static_cast<size_t>(next % window) * n_]);
            for (int i = -half_; i <= half_; ++i)
                rows_[i + half_] = &ring_[static_cast<size_t>(std::clamp(y + i, 0, h - 1) % window) * n_];
            Vertical();
            sink(y, sum_.data());
        }
    }

private:
    void Horizontal(const uint8_t* src, float* dst) {
        const int w = in_.Width, h = half_;
        float* pad = pad_.data();
        for (int i = 0; i < h; ++i)
            for (int c = 0; c < 3; ++c) {
                pad[i * 3 + c] = src[c];
                pad[(h + w + i) * 3 + c] = src[(w - 1) * 3 + c];
            }
        float* mid = pad + h * 3;
        for (int x = 0; x < n_; ++x)
            mid[x] = src[x];
        for (int x0 = 0; x0 < n_; x0 += kPiece) {
            const float* centre = mid + x0;
            for (int i = 1; i <= h; ++i) {
                before_[i] = centre - 3 * i;
                after_[i] = centre + 3 * i;
            }
            Weigh(dst + x0, centre, before_.data(), after_.data(), k_.data(), h, std::min(kPiece, n_ - x0));
        }
    }

    void Vertical() {
        const int h = half_;
        for (int x0 = 0; x0 < n_; x0 += kPiece) {
            for (int i = 1; i <= h; ++i) {
                before_[i] = rows_[h - i] + x0;
                after_[i] = rows_[h + i] + x0;
            }
            Weigh(sum_.data() + x0, rows_[h] + x0, before_.data(), after_.data(), k_.data(), h,
                  std::min(kPiece, n_ - x0));
        }
    }

    const RgbBuffer& in_;
    const std::vector<float>& k_;
    const int half_;
    const int n_;
    std::vector<float> pad_;
    std::vector<float> ring_;
    std::vector<const float*> rows_;
    std::vector<const float*> before_, after_;
    std::vector<float> sum_;
};

// Runs a row blur of the whole picture in bands of rows, one thread each. When
// the output is the input, the rows a band reads beyond its own (which their own
// band overwrites) are copied before any band starts.
template <typename Sink>
void BlurRows(const RgbBuffer& in, const RgbBuffer& out, double sigma, Sink sink) {
    const int half = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
    const std::vector<float> k = GaussianKernel(sigma, half);
    const int h = in.Height;
    const int bands = std::clamp(std::min(UsableProcessors(), 8), 1, std::max(1, h / 64));
    const bool inPlace = in.Pixels == out.Pixels;
    const size_t rowBytes = static_cast<size_t>(in.Width) * 3;
    struct TBand {
        int Y0 = 0, Y1 = 0;
        int HaloTop = 0;                 // first row of the copies above the band
        int HaloBottom = 0;              // one past the last row of the copies below it
        std::vector<uint8_t> Above, Below;
    };
    std::vector<TBand> list(bands);
    for (int b = 0; b < bands; ++b) {
        TBand& band = list[b];
        band.Y0 = static_cast<int>(static_cast<int64_t>(h) * b / bands);
        band.Y1 = static_cast<int>(static_cast<int64_t>(h) * (b + 1) / bands);
        band.HaloTop = std::max(0, band.Y0 - half);
        band.HaloBottom = std::min(h, band.Y1 + half);
        if (inPlace && bands > 1) {
            band.Above.resize(static_cast<size_t>(band.Y0 - band.HaloTop) * rowBytes);
            for (int r = band.HaloTop; r < band.Y0; ++r)
                std::memcpy(&band.Above[(r - band.HaloTop) * rowBytes], in.Pixels + static_cast<size_t>(r) * in.Stride,
                            rowBytes);
            band.Below.resize(static_cast<size_t>(band.HaloBottom - band.Y1) * rowBytes);
            for (int r = band.Y1; r < band.HaloBottom; ++r)
                std::memcpy(&band.Below[(r - band.Y1) * rowBytes], in.Pixels + static_cast<size_t>(r) * in.Stride,
                            rowBytes);
        }
    }
    auto runBand = [&](TBand& band) {
        TRowBlur blur(in, k);
        blur.Run(
            band.Y0, band.Y1,
            [&](int r) -> const uint8_t* {
                if (r < band.Y0 && !band.Above.empty())
                    return &band.Above[(r - band.HaloTop) * rowBytes];
                if (r >= band.Y1 && !band.Below.empty())
                    return &band.Below[(r - band.Y1) * rowBytes];
                return in.Pixels + static_cast<size_t>(r) * in.Stride;
            },
            sink);
    };
    std::vector<std::thread> threads;
    threads.reserve(bands - 1);
    for (int b = 1; b < bands; ++b)
        threads.emplace_back(runBand, std::ref(list[b]));
    runBand(list[0]);
    for (std::thread& t : threads)
        t.join();
}

// Rounds a non-negative sum to the nearest level (halves up), as Clamp does.
inline uint8_t Level(float v) { return static_cast<uint8_t>(std::min(255, static_cast<int>(v + 0.5f))); }

// Separable blur; edges repeat the border pixel.
void Blur(const RgbBuffer& in, const RgbBuffer& out, double sigma) {
    const int n = in.Width * 3;
    BlurRows(in, out, sigma, [&](int y, const float* sum) {
        uint8_t* __restrict dst = out.Pixels + static_cast<size_t>(y) * out.Stride;
        for (int x = 0; x < n; ++x)
            dst[x] = Level(sum[x]);
    });
}

}  // namespace

bool AdjustBrightnessContrast(const RgbBuffer& image, double brightness, double contrast) {
    return AdjustBrightnessContrast(image, image, brightness, contrast);
}

bool AdjustBrightnessContrast(const RgbBuffer& input, const RgbBuffer& output, double brightness, double contrast) {
    if (!IsUsable(input) || !IsUsable(output) || input.Width != output.Width || input.Height != output.Height)
        return false;
    brightness = std::clamp(brightness, -1.0, 1.0);
    contrast = std::clamp(contrast, -1.0, 1.0);
    // Contrast spreads the levels about the middle grey: -1 flattens, 1 is a hard step.
    const double factor = contrast >= 0 ? 1.0 / std::max(1e-3, 1.0 - contrast) : 1.0 + contrast;
    uint8_t table[256];
    for (int v = 0; v < 256; ++v)
        table[v] = Clamp(((v / 255.0 - 0.5) * factor + 0.5 + brightness) * 255.0);
    const int n = input.Width * 3;
    for (int y = 0; y < input.Height; ++y) {
        const uint8_t* src = input.Pixels + static_cast<size_t>(y) * input.Stride;
        uint8_t* dst = output.Pixels + static_cast<size_t>(y) * output.Stride;
        for (int x = 0; x < n; ++x)
            dst[x] = table[src[x]];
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
    // The difference to the blurred level (rounded as a blurred picture would be) is
    // scaled by the amount; levels round halves up, anything below 0 is black.
    const float k = static_cast<float>(amount / 100.0);
    const int n = input.Width * 3;
    BlurRows(input, output, 1.0, [&](int y, const float* sum) {
        const uint8_t* src = input.Pixels + static_cast<size_t>(y) * input.Stride;
        uint8_t* dst = output.Pixels + static_cast<size_t>(y) * output.Stride;
        for (int x = 0; x < n; ++x) {
            const float s = src[x];
            const float v = s + k * (s - static_cast<float>(Level(sum[x])));
            dst[x] = v <= 0 ? 0 : Level(v);
        }
    });
    return true;
}

namespace {

// The cosine and sine of an angle in degrees; exact for quarter turns.
void CosSin(double degrees, double& c, double& s) {
    const double turns = degrees / 90.0;
    if (turns == std::floor(turns) && std::fabs(turns) < 1e9) {
        const int quarter = static_cast<int>(std::fmod(turns, 4.0) + 4) % 4;
        constexpr double kCos[4] = {1, 0, -1, 0}, kSin[4] = {0, 1, 0, -1};
        c = kCos[quarter];
        s = kSin[quarter];
        return;
    }
    const double a = degrees * M_PI / 180.0;
    c = std::cos(a);
    s = std::sin(a);
}

// Rows [y0, y1) of a rotation. Positions are carried in 32.32 fixed point along a row and rounded to
// 1/256 of a pixel for the weights, so that a quarter turn meets the pixels exactly.
void RotateRows(const RgbBuffer& in, const RgbBuffer& out, const Rotation& r, int y0, int y1) {
    double c = 1, s = 0;
    CosSin(r.Angle, c, s);
    const int w = in.Width, h = in.Height, n = out.Width;
    constexpr double kOne = 4294967296.0;  // 2^32
    const int64_t stepX = std::llround(c * kOne), stepY = std::llround(-s * kOne);
    // A canvas pixel belongs to the picture when its centre lies inside it. A centre right on the
    // picture's edge counts as inside when the edge is a right or lower one on the canvas: the test
    // is made a hair above and to the left of the centre.
    constexpr double kHair = 1.0 / 65536, kHairY = kHair / 1024;
    const int64_t hairX = std::llround((-kHair * c - kHairY * s) * kOne);
    const int64_t hairY = std::llround((kHair * s - kHairY * c) * kOne);
    // Inside: the centre's position in the picture in [0, w) x [0, h), its sample position half a
    // pixel lower.
    const int64_t lowX = std::llround(-0.5 * kOne), highX = std::llround((w - 0.5) * kOne);
    const int64_t lowY = std::llround(-0.5 * kOne), highY = std::llround((h - 0.5) * kOne);
    const uint8_t b0 = r.Background[0], b1 = r.Background[1], b2 = r.Background[2];
    const size_t stride = static_cast<size_t>(in.Stride);
    for (int y = y0; y < y1; ++y) {
        uint8_t* dst = out.Pixels + static_cast<size_t>(y) * out.Stride;
        const int canvasY = r.Top + y;
        int from = n, to = n;  // the columns inside the canvas
        if (canvasY >= 0 && canvasY < r.CanvasHeight) {
            from = std::clamp(-r.Left, 0, n);
            to = std::clamp(r.CanvasWidth - r.Left, from, n);
        }
        const double dy = canvasY + 0.5 - r.CentreY;
        const double dx = r.Left + from + 0.5 - r.CentreX;
        // The sample position of the first column inside the canvas.
        int64_t ax = std::llround((dx * c + dy * s + w / 2.0 - 0.5) * kOne);
        int64_t ay = std::llround((-dx * s + dy * c + h / 2.0 - 0.5) * kOne);
        int x = 0;
        for (; x < from; ++x, dst += 3) {
            dst[0] = b0;
            dst[1] = b1;
            dst[2] = b2;
        }
        for (; x < to; ++x, dst += 3, ax += stepX, ay += stepY) {
            const int64_t tx = ax + hairX, ty = ay + hairY;
            if (tx < lowX || tx >= highX || ty < lowY || ty >= highY) {
                dst[0] = b0;
                dst[1] = b1;
                dst[2] = b2;
                continue;
            }
            const int64_t u = (ax + (int64_t{1} << 23)) >> 24;
            const int64_t v = (ay + (int64_t{1} << 23)) >> 24;
            const int ix = static_cast<int>(u >> 8), iy = static_cast<int>(v >> 8);
            const uint32_t fx = static_cast<uint32_t>(u & 255), fy = static_cast<uint32_t>(v & 255);
            // At the picture's edges the border pixels stand in for those beyond.
            const int x0 = std::clamp(ix, 0, w - 1), x1 = std::clamp(ix + 1, 0, w - 1);
            const int yy0 = std::clamp(iy, 0, h - 1), yy1 = std::clamp(iy + 1, 0, h - 1);
            const uint8_t* top = in.Pixels + static_cast<size_t>(yy0) * stride;
            const uint8_t* bottom = in.Pixels + static_cast<size_t>(yy1) * stride;
            const uint8_t* p00 = top + x0 * 3;
            const uint8_t* p01 = top + x1 * 3;
            const uint8_t* p10 = bottom + x0 * 3;
            const uint8_t* p11 = bottom + x1 * 3;
            const uint32_t gx = 256 - fx, gy = 256 - fy;
            for (int k = 0; k < 3; ++k) {
                const uint32_t upper = p00[k] * gx + p01[k] * fx;
                const uint32_t lower = p10[k] * gx + p11[k] * fx;
                dst[k] = static_cast<uint8_t>((upper * gy + lower * fy + 32768) >> 16);
            }
        }
        for (; x < n; ++x, dst += 3) {
            dst[0] = b0;
            dst[1] = b1;
            dst[2] = b2;
        }
    }
}

}  // namespace

bool RotateBilinear(const RgbBuffer& input, const RgbBuffer& output, const Rotation& rotation) {
    if (!IsUsable(input) || !IsUsable(output) || input.Pixels == output.Pixels || !std::isfinite(rotation.Angle))
        return false;
    const int h = output.Height;
    const int bands = std::clamp(std::min(UsableProcessors(), 8), 1, std::max(1, h / 64));
    std::vector<std::thread> threads;
    threads.reserve(bands - 1);
    for (int b = 1; b < bands; ++b)
        threads.emplace_back(RotateRows, std::cref(input), std::cref(output), std::cref(rotation),
                             static_cast<int>(static_cast<int64_t>(h) * b / bands),
                             static_cast<int>(static_cast<int64_t>(h) * (b + 1) / bands));
    RotateRows(input, output, rotation, 0, static_cast<int>(static_cast<int64_t>(h) / bands));
    for (std::thread& t : threads)
        t.join();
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
