/*
 * Checks the blur, sharpen, brightness and rotation filters against results found another way:
 * plain reference code, a formula, known pixel positions, or a second run on one core. A test
 * builds a TPicture of seeded noise, copies it so that the reference, the separate output and the
 * in-place output start from equal bytes, and hands the filters buffers that point into those
 * copies. Compare then gives the largest level difference, the number of differing bytes and
 * whether the row padding survived. Sizes and strides are chosen so that edge clamping, padding
 * and splitting into bands come into play.
 */
#include "platform/filters/Filters.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using platform::filters::RgbBuffer;

namespace {

// The blur as the filters first computed it, written plainly: a float kernel over
// 2 half + 1 taps, every tap clamped to the picture, a float copy of the whole
// picture between the passes. The faster blur must give the same levels within one.
uint8_t ReferenceClamp(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// Works in two passes, rows into `middle` and then columns into `out`. The first pass has read the
// whole input before anything is written, so `in` and `out` may be the same picture. sigma must be
// above zero, because the kernel divides by it.
void ReferenceBlur(const RgbBuffer& in, const RgbBuffer& out, double sigma) {
    // The kernel reaches three sigma to each side: sigma 0.25 gives half 1 and 3 taps, sigma 6.5
    // gives ceil(19.5) = 20 and 41 taps.
    const int half = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
    std::vector<float> k(2 * half + 1);
    double sum = 0;
    for (int i = -half; i <= half; ++i) {
        const double v = std::exp(-(i * i) / (2 * sigma * sigma));
        k[i + half] = static_cast<float>(v);
        sum += v;
    }
    // Dividing by the sum makes the weights add up to one, so a flat area keeps its level.
    for (float& v : k)
        v = static_cast<float>(v / sum);
    const int w = in.Width, h = in.Height;
    // Rows here are packed, w * 3 floats without padding, so they are indexed by w and not by
    // Stride. The values stay unrounded, which leaves a single rounding at the very end.
    std::vector<float> middle(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                float s = 0;
                // The pixel index is clamped before it is multiplied by 3, so a tap past the edge
                // repeats the edge pixel in the same channel: at x = 0, i = -2 reads pixel 0,
                // channel c.
                for (int i = -half; i <= half; ++i)
                    s += k[i + half] * in.Pixels[static_cast<size_t>(y) * in.Stride + std::clamp(x + i, 0, w - 1) * 3 + c];
                middle[(static_cast<size_t>(y) * w + x) * 3 + c] = s;
            }
    // In this pass x counts bytes, not pixels: the value one row up or down at the same x belongs
    // to the same channel.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 3; ++x) {
            float s = 0;
            for (int i = -half; i <= half; ++i)
                s += k[i + half] * middle[static_cast<size_t>(std::clamp(y + i, 0, h - 1)) * w * 3 + x];
            out.Pixels[static_cast<size_t>(y) * out.Stride + x] = ReferenceClamp(s);
        }
}

// Unsharp mask: adds `amount` percent of the difference between a level and its blurred level.
// With level 200, blurred 180 and amount 50 the result is 200 + 0.5 * 20 = 210. The blur goes into
// a buffer of its own, so the input levels are still there for the difference.
void ReferenceSharpen(const RgbBuffer& in, const RgbBuffer& out, int amount) {
    std::vector<uint8_t> soft(static_cast<size_t>(in.Width) * 3 * in.Height);
    ReferenceBlur(in, {soft.data(), in.Width, in.Height, in.Width * 3}, 1.0);
    const double k = amount / 100.0;
    for (int y = 0; y < in.Height; ++y)
        for (int x = 0; x < in.Width * 3; ++x) {
            const int s = in.Pixels[static_cast<size_t>(y) * in.Stride + x];
            out.Pixels[static_cast<size_t>(y) * out.Stride + x] =
                ReferenceClamp(s + k * (s - soft[static_cast<size_t>(y) * in.Width * 3 + x]));
        }
}

// A picture with noise, hard edges and the full range of levels; rows padded
// beyond their pixels by `padding` bytes that no filter may touch.
struct TPicture {
    // Width and Height count pixels, Stride counts bytes from one row to the next.
    int Width, Height, Stride;
    std::vector<uint8_t> Bytes;
    // Bytes is sized from Stride, so Stride must stay declared before it: members are initialised
    // in the order of declaration. Everything starts as 0xA5 and just the pixels are overwritten,
    // which leaves the padding as a marker for Compare. Equal arguments give equal pictures, since
    // the generator's sequence depends on the seed alone.
    TPicture(int width, int height, int padding, unsigned seed)
        : Width(width), Height(height), Stride(width * 3 + padding), Bytes(static_cast<size_t>(Stride) * height, 0xA5) {
        std::minstd_rand random(seed);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width * 3; ++x) {
                // A checkerboard of tiles 7 pixels wide and 5 rows high: pixel 7 of row 0 gives 1
                // ^ 0 = 1 and so 200, pixel 0 gives 30. The noise adds -55 to 55, so after
                // clamping dark tiles span 0 to 85 and light ones 145 to 255.
                const int edge = ((x / 3 / 7) ^ (y / 5)) & 1 ? 200 : 30;
                Bytes[static_cast<size_t>(y) * Stride + x] =
                    static_cast<uint8_t>(std::clamp(edge + static_cast<int>(random() % 111) - 55, 0, 255));
            }
        if (width > 2 && height > 2) {  // pure black and white beside each other
            Bytes[0] = 0;
            Bytes[3] = 255;
            Bytes[static_cast<size_t>(Stride) + 0] = 255;
        }
    }
    // The buffer points into Bytes, so the picture must outlive it.
    RgbBuffer Buffer() { return {Bytes.data(), Width, Height, Stride}; }
};

// Max is the largest difference in levels, Differing counts bytes rather than pixels, and
// PaddingKept speaks of the second picture given to Compare.
struct TDifference {
    int Max = 0;
    size_t Differing = 0;
    bool PaddingKept = true;
};

// The filter's result belongs in `b`, since its padding is the one examined. The loops run over
// the size and stride of `a`, so `b` must have at least as many rows and bytes per row; each
// picture is indexed by its own stride.
TDifference Compare(const TPicture& a, const TPicture& b) {
    TDifference d;
    for (int y = 0; y < a.Height; ++y) {
        for (int x = 0; x < a.Width * 3; ++x) {
            const int diff = std::abs(int(a.Bytes[static_cast<size_t>(y) * a.Stride + x]) -
                                      int(b.Bytes[static_cast<size_t>(y) * b.Stride + x]));
            d.Max = std::max(d.Max, diff);
            d.Differing += diff != 0;
        }
        for (int x = a.Width * 3; x < a.Stride; ++x)
            d.PaddingKept = d.PaddingKept && b.Bytes[static_cast<size_t>(y) * b.Stride + x] == 0xA5;
    }
    return d;
}

struct TSize {
    int Width, Height, Padding;
};

// Tiny pictures (narrower and lower than the kernel), odd strides, and pictures
// tall enough to be split into bands of rows.
const std::vector<TSize> kSizes = {{1, 1, 0}, {2, 3, 1}, {7, 5, 3}, {101, 67, 1}, {64, 300, 0}, {333, 517, 2}};

}  // namespace

TEST(FilterBlur, GivesTheLevelsOfThePlainBlurInAndOutOfPlace) {
    for (const TSize& size : kSizes)
        for (const double radius : {0.5, 2.0, 4.0, 5.0, 13.0}) {
            const std::string label =
                std::to_string(size.Width) + "x" + std::to_string(size.Height) + " radius " + std::to_string(radius);
            TPicture source(size.Width, size.Height, size.Padding, 3);
            // The copies bring the 0xA5 padding along, so a result that writes past its pixels
            // shows up in PaddingKept.
            TPicture expected = source, separate = source, inPlace = source;
            // The filter's radius is twice the sigma of the reference: radius 13 means sigma 6.5
            // and 41 taps, far wider than the smallest pictures.
            ReferenceBlur(source.Buffer(), expected.Buffer(), radius / 2);
            ASSERT_TRUE(platform::filters::GaussianBlur(source.Buffer(), separate.Buffer(), radius)) << label;
            ASSERT_TRUE(platform::filters::GaussianBlur(inPlace.Buffer(), inPlace.Buffer(), radius)) << label;
            for (const TPicture* result : {&separate, &inPlace}) {
                const TDifference d = Compare(expected, *result);
                EXPECT_LE(d.Max, 1) << label;
                // The integer division leaves no room in small pictures: 1 x 1 has 3 bytes and
                // allows 0 differing ones, while 333 x 517 has 1001 * 517 = 517517 bytes and
                // allows 517.
                EXPECT_LE(d.Differing, expected.Bytes.size() / 1000) << label;
                EXPECT_TRUE(d.PaddingKept) << label;
            }
            // Against the reference a level may be one off, but the two runs of the filter itself
            // must agree exactly.
            EXPECT_EQ(Compare(separate, inPlace).Max, 0) << label;
        }
}

TEST(FilterSharpen, GivesTheLevelsOfThePlainUnsharpMaskInAndOutOfPlace) {
    for (const TSize& size : kSizes)
        for (const int amount : {0, 50, 100, 250}) {
            const std::string label =
                std::to_string(size.Width) + "x" + std::to_string(size.Height) + " amount " + std::to_string(amount);
            TPicture source(size.Width, size.Height, size.Padding, 9);
            TPicture expected = source, separate = source, inPlace = source;
            ReferenceSharpen(source.Buffer(), expected.Buffer(), amount);
            ASSERT_TRUE(platform::filters::Sharpen(source.Buffer(), separate.Buffer(), amount)) << label;
            ASSERT_TRUE(platform::filters::Sharpen(inPlace.Buffer(), inPlace.Buffer(), amount)) << label;
            // A blurred level one off (a sum right at a half, added up in another order)
            // comes back scaled by the amount.
            const int tolerance = std::max(1, (amount + 99) / 100);
            for (const TPicture* result : {&separate, &inPlace}) {
                const TDifference d = Compare(expected, *result);
                // Amount 250 gives a tolerance of (250 + 99) / 100 = 3, as one blurred level moves
                // the result by 2.5; amounts up to 100 give 1.
                EXPECT_LE(d.Max, tolerance) << label;
                EXPECT_LE(d.Differing, expected.Bytes.size() / 1000) << label;
                EXPECT_TRUE(d.PaddingKept) << label;
            }
            // With amount 0 the difference is multiplied by zero, so the picture must come back
            // unchanged, without tolerance.
            if (amount == 0) {
                EXPECT_EQ(Compare(source, separate).Max, 0) << label;
            }
        }
}

TEST(FilterBlur, RefusesEmptyAndMismatchedBuffers) {
    TPicture a(10, 10, 0, 1), b(10, 9, 0, 1);
    // The heights differ by one row, 10 against 9.
    EXPECT_FALSE(platform::filters::GaussianBlur(a.Buffer(), b.Buffer(), 4));
    EXPECT_FALSE(platform::filters::GaussianBlur(a.Buffer(), a.Buffer(), 0));
    EXPECT_FALSE(platform::filters::GaussianBlur({}, a.Buffer(), 4));
    EXPECT_FALSE(platform::filters::Sharpen(a.Buffer(), b.Buffer(), 50));
    // Size and stride are right for a 10 pixel row here, so the null pixel pointer is what has to
    // be noticed.
    EXPECT_FALSE(platform::filters::Sharpen(a.Buffer(), {nullptr, 10, 10, 30}, 50));
}

namespace {

// Runs a call with this thread (and the threads it starts) pinned to its first core: one band.
template <typename Call>
void OnOneCore(Call call) {
    cpu_set_t before, one;
    sched_getaffinity(0, sizeof before, &before);
    CPU_ZERO(&one);
    // Takes the first core this thread is already allowed to use. Core 0 may be outside that set,
    // and pinning to a forbidden core fails.
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &before)) {
            CPU_SET(c, &one);
            break;
        }
    sched_setaffinity(0, sizeof one, &one);
    call();
    // Gives the thread its former set of cores back, or the tests after this one would run on a
    // single core too.
    sched_setaffinity(0, sizeof before, &before);
}

}  // namespace

TEST(FilterBrightnessContrast, GivesTheSameLevelsIntoAnotherPictureAsInPlace) {
    for (const TSize& size : kSizes)
        for (const auto& [brightness, contrast] : {std::pair{0.1, 0.0}, {-0.3, 0.2}, {0.0, -0.5}, {1.0, 1.0}}) {
            const std::string label = std::to_string(size.Width) + "x" + std::to_string(size.Height) + " " +
                                      std::to_string(brightness) + "/" + std::to_string(contrast);
            TPicture source(size.Width, size.Height, size.Padding, 5);
            TPicture inPlace = source, separate = source;
            ASSERT_TRUE(platform::filters::AdjustBrightnessContrast(inPlace.Buffer(), brightness, contrast)) << label;
            ASSERT_TRUE(platform::filters::AdjustBrightnessContrast(source.Buffer(), separate.Buffer(), brightness,
                                                                    contrast))
                << label;
            const TDifference d = Compare(inPlace, separate);
            EXPECT_EQ(d.Max, 0) << label;
            EXPECT_TRUE(d.PaddingKept) << label;
            // The levels follow the straight line about the middle grey.
            const double factor = contrast >= 0 ? 1.0 / std::max(1e-3, 1.0 - contrast) : 1.0 + contrast;
            // Read after both calls, so it relies on the two-buffer form leaving its source alone.
            const int v = source.Bytes[0];
            // Black with contrast -0.5 and brightness 0 has factor 0.5: (-0.5 * 0.5 + 0.5) * 255 =
            // 63.75, which rounds to 64. At contrast 1 the lower bound of 1e-3 holds the factor at
            // 1000 instead of dividing by zero.
            EXPECT_EQ(inPlace.Bytes[0], ReferenceClamp(((v / 255.0 - 0.5) * factor + 0.5 + brightness) * 255.0))
                << label;
        }
    TPicture a(4, 4, 0, 1), b(4, 3, 0, 1);
    EXPECT_FALSE(platform::filters::AdjustBrightnessContrast(a.Buffer(), b.Buffer(), 0.1, 0.1));
}

TEST(FilterRotate, AQuarterTurnMovesEveryPixelExactly) {
    for (const TSize& size : {TSize{6, 4, 0}, TSize{7, 5, 2}, TSize{1, 1, 1}, TSize{64, 300, 0}}) {
        TPicture source(size.Width, size.Height, size.Padding, 2);
        // Clockwise onto the canvas of the other sides, the picture's centre at its middle.
        TPicture turned(size.Height, size.Width, 1, 0);
        platform::filters::Rotation r;
        r.Angle = 90;
        r.CanvasWidth = size.Height;
        r.CanvasHeight = size.Width;
        // Dividing by 2.0 keeps the half of an odd side: a canvas 5 wide has its centre at 2.5,
        // where integer division would give 2.
        r.CentreX = size.Height / 2.0;
        r.CentreY = size.Width / 2.0;
        ASSERT_TRUE(platform::filters::RotateBilinear(source.Buffer(), turned.Buffer(), r));
        // Canvas pixel (x, y) comes from source column y, row Height - 1 - x. For the 6 x 4
        // picture the canvas is 4 x 6: its top left pixel is the source's bottom left (0, 3), its
        // top right one the source's (0, 0).
        for (int y = 0; y < turned.Height; ++y)
            for (int x = 0; x < turned.Width; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(turned.Bytes[static_cast<size_t>(y) * turned.Stride + x * 3 + c],
                              source.Bytes[static_cast<size_t>(size.Height - 1 - x) * source.Stride + y * 3 + c])
                        << size.Width << "x" << size.Height << " at " << x << "," << y;
        for (int y = 0; y < turned.Height; ++y)
            EXPECT_EQ(turned.Bytes[static_cast<size_t>(y) * turned.Stride + turned.Width * 3], 0xA5);
    }
}

TEST(FilterRotate, BandsAndRegionsGiveTheWholeCanvasToTheByte) {
    // Tall enough for bands of rows; odd sides; a region that reaches beyond the canvas.
    TPicture source(333, 517, 2, 4);
    const std::vector<uint8_t> original = source.Bytes;
    for (const double angle : {15.0, -37.5, 45.0, 200.0}) {
        platform::filters::Rotation r;
        r.Angle = angle;
        // Half the diagonal of 333 x 517 is about 307, less than the 310 from the centre to the
        // nearer sides, so the turned picture fits at each angle.
        r.CanvasWidth = 620;
        r.CanvasHeight = 640;
        r.CentreX = 310;
        r.CentreY = 320;
        r.Background[0] = 255;
        r.Background[1] = 0;
        r.Background[2] = 255;
        TPicture banded(620, 640, 3, 0), single(620, 640, 3, 0);
        ASSERT_TRUE(platform::filters::RotateBilinear(source.Buffer(), banded.Buffer(), r));
        // A failing ASSERT_TRUE returns from the lambda alone, so OnOneCore still restores the
        // cores.
        OnOneCore([&] { ASSERT_TRUE(platform::filters::RotateBilinear(source.Buffer(), single.Buffer(), r)); });
        const TDifference d = Compare(single, banded);
        EXPECT_EQ(d.Max, 0) << angle;
        EXPECT_TRUE(d.PaddingKept) << angle;
        EXPECT_EQ(source.Bytes, original) << angle;
        // The corners lie outside the turned picture; its middle inside.
        EXPECT_EQ(banded.Bytes[0], 255);
        EXPECT_EQ(banded.Bytes[1], 0);
        EXPECT_EQ(banded.Bytes[2], 255);
        // The background has green 0, so a green level above 0 at the centre must come from the
        // picture.
        EXPECT_NE(banded.Bytes[static_cast<size_t>(320) * banded.Stride + 310 * 3 + 1], 0);

        // A region from (-20, 600) on, 100 x 70: what lies on the canvas is the canvas, the rest background.
        TPicture part(100, 70, 1, 0);
        // Only Left and Top change. Canvas size and centre stay those of the whole canvas, so the
        // region is a window onto the same turned picture.
        platform::filters::Rotation shifted = r;
        shifted.Left = -20;
        shifted.Top = 600;
        ASSERT_TRUE(platform::filters::RotateBilinear(source.Buffer(), part.Buffer(), shifted));
        for (int y = 0; y < part.Height; ++y)
            for (int x = 0; x < part.Width; ++x) {
                const int cx = x - 20, cy = y + 600;
                // cy starts at 600 and needs no lower check. The first 20 columns, and the rows
                // from y = 40 on, lie off the canvas.
                const bool onCanvas = cx >= 0 && cx < 620 && cy < 640;
                for (int c = 0; c < 3; ++c) {
                    const uint8_t got = part.Bytes[static_cast<size_t>(y) * part.Stride + x * 3 + c];
                    const uint8_t want = onCanvas ? banded.Bytes[static_cast<size_t>(cy) * banded.Stride + cx * 3 + c]
                                                  : r.Background[c];
                    ASSERT_EQ(got, want) << angle << " at " << x << "," << y;
                }
            }
    }
    TPicture out(10, 10, 0, 0);
    platform::filters::Rotation r;
    EXPECT_FALSE(platform::filters::RotateBilinear(out.Buffer(), out.Buffer(), r));
    EXPECT_FALSE(platform::filters::RotateBilinear({}, out.Buffer(), r));
    // NaN answers false to every ordered comparison, so a simple range check could let it through.
    r.Angle = std::nan("");
    EXPECT_FALSE(platform::filters::RotateBilinear(source.Buffer(), out.Buffer(), r));
}
