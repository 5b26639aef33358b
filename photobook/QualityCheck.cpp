/*
 * Rates a picture by the weaker of two ratios, long side to long side and short to short, after
 * turning the print's millimetres into whole dots.
 */
#include "photobook/QualityCheck.h"

#include <algorithm>
#include <cmath>

int32_t QualityPercent(int64_t width, int64_t height, int32_t pictureWidth, int32_t pictureHeight, float dotsPerMM) {
    const double dpm = static_cast<double>(dotsPerMM);
    const double rw = std::nearbyint(static_cast<double>(width) * dpm);
    const double rh = std::nearbyint(static_cast<double>(height) * dpm);
    if (rw == 0 || rh == 0) return 0;
    const double r1 = std::max(pictureWidth, pictureHeight) / std::max(rw, rh);
    const double r2 = std::min(pictureWidth, pictureHeight) / std::min(rw, rh);
    // The float step shows in the result: 0.7 is held as 0.69999999 and truncates to 69.
    const float q = static_cast<float>(std::min(r1, r2));
    const double percent = std::trunc(static_cast<double>(q) * 100);
    return static_cast<int32_t>(std::clamp(percent, 0.0, 100.0));
}
