/*
 * Does the plain arithmetic of the definition model on points, rectangles, colours and angles,
 * with no state kept between calls. Scaled and rounded points go through Round, so ties go to the
 * even number. Both hex texts first resolve system colours through ColorToRGB and differ only in
 * the order of the bytes.
 */
#include "photobook/DefTypes.h"

#include <cstdio>
#include <numbers>

// With digits -2 the factor is 0.01: 1.234 becomes 123.4, then 123, then 1.23.
double RoundTo(double value, int digits) {
    double factor = std::pow(10.0, digits);
    return std::nearbyint(value / factor) * factor;
}

bool IsZero(double x) {
    long double v = x;
    return v > -0.000001L && v < 0.000001L;
}

double PointLength(TIntPoint p) {
    // Widened before multiplying, so large coordinates do not overflow 32 bits.
    return std::sqrt(static_cast<double>(p.x) * p.x + static_cast<double>(p.y) * p.y);
}

TIntPoint SumPoints(std::span<const TIntPoint> points) {
    TIntPoint r;
    for (const auto& p : points) {
        r.x += p.x;
        r.y += p.y;
    }
    return r;
}

TIntPoint ScalePoint(TIntPoint p, double factor) {
    return {static_cast<int32_t>(Round(factor * p.x)), static_cast<int32_t>(Round(factor * p.y))};
}

TDoublePoint MakeDoublePoint(double x, double y) { return {x, y}; }
TDoublePoint AddDoublePoints(TDoublePoint a, TDoublePoint b) { return {a.x + b.x, a.y + b.y}; }
TDoublePoint ScaleDoublePoint(TDoublePoint p, double factor) { return {p.x * factor, p.y * factor}; }

TIntPoint FloorPoint(TDoublePoint p) {
    return {static_cast<int32_t>(std::floor(p.x)), static_cast<int32_t>(std::floor(p.y))};
}

TIntPoint RoundPoint(TDoublePoint p) {
    return {static_cast<int32_t>(Round(p.x)), static_cast<int32_t>(Round(p.y))};
}

bool IntersectDoubleRects(TDoubleRect& r, const TDoubleRect& a, const TDoubleRect& b) {
    // r may be the same object as a, but not as b, which this assignment would overwrite.
    r = a;
    if (b.left > r.left) r.left = b.left;
    if (b.top > r.top) r.top = b.top;
    if (b.right < r.right) r.right = b.right;
    if (b.bottom < r.bottom) r.bottom = b.bottom;
    // The negated form makes a not-a-number side taken from a count as empty too.
    if (!(r.right > r.left && r.bottom > r.top)) {
        r = TDoubleRect{};
        return false;
    }
    return true;
}

bool DoubleRectsOverlap(const TDoubleRect& a, const TDoubleRect& b) {
    return a.left < b.right && a.right > b.left && a.top < b.bottom && a.bottom > b.top;
}

TColor ColorToRGB(TColor color) {
    auto value = static_cast<uint32_t>(color);
    if ((value & 0xFF000000u) != 0x80000000u) return static_cast<TColor>(value & 0x00FFFFFFu);
    // System colours as a standard desktop shows them (BGR order of the colour value).
    static const uint32_t system[] = {
        0xC8C8C8, 0xA56E3A, 0xD1B499, 0xDBCDBF, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000,
        0x000000, 0x000000, 0xB4B4B4, 0xFCF7F4, 0xABABAB, 0xFF9933, 0xFFFFFF, 0xF0F0F0,
        0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000,
        0xE1FFFF, 0x000000, 0xCC6600, 0xEAD1B9, 0xF2E4D7, 0xFF9933, 0xF0F0F0};
    uint32_t index = value & 0xFF;
    // 0x80000005 has index 5 and gives 0xFFFFFF; an index of 31 or more falls through to black.
    if (index < sizeof(system) / sizeof(system[0])) return static_cast<TColor>(system[index]);
    return 0;
}

std::string ColorToHexRGB(TColor color) {
    auto c = static_cast<uint32_t>(ColorToRGB(color));
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02X%02X%02X", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    return buf;
}

std::string LabelColorToText(TColor color) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%06X", static_cast<uint32_t>(ColorToRGB(color)) & 0xFFFFFFu);
    return buf;
}

double RadToOrderDegrees(int digits, double angle) {
    // Rounding comes before the wrap: with digits 0, an angle of -359.7 degrees becomes 360 and
    // then 0. An angle of pi/2 becomes -90, then 270.
    double a = RoundTo(-angle * 180 / std::numbers::pi, digits);
    return a - std::floor(a / 360) * 360;
}
