// Hue, saturation and lightness conversions of TImageUtils, used by the
// colorize and automatic contrast effects and the colorize dialog's swatch.
#include "pictures/ImageUtils.h"
#include "pictures/effects/EffectMath.h"

#include <algorithm>

namespace gfx = platform::graphics;

namespace {
int Round(double x) { return EffectRound(x); }
uint8_t Clamped(int v) { return EffectClamp(v); }
}  // namespace

// Hue is measured in turns and wrapped only once, so t must lie within -1 to 2. The channel climbs
// from p to q over the first sixth, holds q until one half, falls back by two thirds and then
// stays at p.
uint8_t TImageUtils::HueToChannel(double p, double q, double t) {
    if (t < 0)
        t += 1;
    if (t > 1)
        t -= 1;
    double value;
    if (6 * t < 1)
        value = p + (q - p) * 6 * t;
    else if (2 * t < 1)
        value = q;
    else if (3 * t < 2)
        value = p + (q - p) * (2.0 / 3.0 - t) * 6;
    else
        value = p;
    return Clamped(Round(value * 255));
}

gfx::TColor TImageUtils::HSLToColor(double lightness, double saturation, double hue) {
    if (saturation == 0) {
        const uint8_t v = Clamped(Round(lightness * 255));
        return gfx::MakeColor(v, v, v);
    }
    // q and p are the highest and lowest channel values, with lightness as their mean: lightness
    // 0.5 and saturation 1 give q = 1 and p = 0.
    const double q = lightness > 0.5 ? lightness + saturation - lightness * saturation : lightness * (1 + saturation);
    const double p = 2 * lightness - q;
    return gfx::MakeColor(HueToChannel(p, q, hue + 1.0 / 3.0), HueToChannel(p, q, hue),
                          HueToChannel(p, q, hue - 1.0 / 3.0));
}

void TImageUtils::RGBToHSL(uint8_t r8, uint8_t g8, uint8_t b8, double& hue, double& saturation, double& lightness) {
    const double r = r8 / 255.0, g = g8 / 255.0, b = b8 / 255.0;
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    lightness = (mx + mn) / 2;
    // Greys leave here because d would be zero below, as would the saturation divisor for black or
    // white.
    if (mx == mn) {
        hue = saturation = 0;
        return;
    }
    const double d = mx - mn;
    saturation = lightness >= 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
    if (mx == r)
        hue = (g - b) / d;
    else if (mx == g)
        hue = (b - r) / d + 2;
    else
        hue = (r - g) / d + 4;
    // Sixths become turns. Magenta (255, 0, 255) yields -1, then -1/6, which wraps to 5/6.
    hue /= 6;
    if (hue < 0)
        hue += 1;
}

// Dividing by 255 makes hue bytes 0 and 255 the same red.
void TImageUtils::HSLBytesToRGB(uint8_t hue, uint8_t saturation, uint8_t lightness, uint8_t& r, uint8_t& g,
                                uint8_t& b) {
    const gfx::TColor c = HSLToColor(lightness / 255.0, saturation / 255.0, hue / 255.0);
    r = gfx::RedOf(c);
    g = gfx::GreenOf(c);
    b = gfx::BlueOf(c);
}

void TImageUtils::RGBToHSLBytes(uint8_t r, uint8_t g, uint8_t b, uint8_t& hue, uint8_t& saturation,
                                uint8_t& lightness) {
    double h, s, l;
    RGBToHSL(r, g, b, h, s, l);
    // Pure green has hue 1/3 and is stored as 85; rounding to bytes makes the round trip inexact.
    hue = Clamped(Round(h * 255));
    saturation = Clamped(Round(s * 255));
    lightness = Clamped(Round(l * 255));
}
