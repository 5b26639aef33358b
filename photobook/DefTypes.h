#pragma once
// Small value types and helpers of the product definition model: points and
// rectangles in millimetres, colours, rounding as the model rounds.
#include <cmath>
#include <cstdint>
#include <span>
#include <string>

// The class library's colour value: red in the low byte, blue in the high byte;
// values with the top byte 0x80 name a system colour. (The same alias as the
// graphics layer's; the named colours live there.)
using TColor = int32_t;

struct TDoublePoint {
    double x = 0;
    double y = 0;
    bool operator==(const TDoublePoint&) const = default;
};

struct TDoubleRect {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    bool operator==(const TDoubleRect&) const = default;
};

struct TIntPoint {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const TIntPoint&) const = default;
};

// Rounds to the nearest integer, ties to even (the processor's default mode).
inline double RoundHalfEven(double x) { return std::nearbyint(x); }
// Values beyond the 64-bit range (from a damaged file) give its ends, not a number gives 0.
inline int64_t Round(double x) {
    if (!(x == x)) return 0;
    if (x >= 9223372036854775807.0) return INT64_MAX;
    if (x <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(std::nearbyint(x));
}
// Rounds to a power of ten: digits -2 gives hundredths, 2 hundreds; ties to even.
double RoundTo(double value, int digits);

// True when x lies strictly between -0.000001 and 0.000001.
bool IsZero(double x);
double PointLength(TIntPoint p);
TIntPoint SumPoints(std::span<const TIntPoint> points);
TIntPoint ScalePoint(TIntPoint p, double factor);
TDoublePoint MakeDoublePoint(double x, double y);
TDoublePoint AddDoublePoints(TDoublePoint a, TDoublePoint b);
TDoublePoint ScaleDoublePoint(TDoublePoint p, double factor);
TIntPoint FloorPoint(TDoublePoint p);
TIntPoint RoundPoint(TDoublePoint p);
// r := a narrowed by b; false (and r zeroed) when the result is empty.
bool IntersectDoubleRects(TDoubleRect& r, const TDoubleRect& a, const TDoubleRect& b);
// Touching rectangles do not overlap.
bool DoubleRectsOverlap(const TDoubleRect& a, const TDoubleRect& b);

// A colour with system colours resolved to their RGB value.
TColor ColorToRGB(TColor color);
// Six upper-case hex digits in the order red, green, blue.
std::string ColorToHexRGB(TColor color);
// Six upper-case hex digits in the colour value's own order blue, green, red.
std::string LabelColorToText(TColor color);
// Degrees as the order side counts them: clockwise, in [0, 360).
double RadToOrderDegrees(int digits, double angle);
