// The application object's print-quality rating: a picture's pixel size against
// a print size in levels, 0 the best. The definition model rates every picture
// field with it (installed at start-up), the screens their selected pictures.
#include "app/Application.h"

#include "photobook/QualityCheck.h"

#include <algorithm>
#include <cmath>

int32_t TUVOApp::GetPictureQuality(int64_t printWidth, int64_t printHeight, double scale, int32_t pictureWidth,
                                   int32_t pictureHeight, int32_t levels) {
    const TAppSettings::TQualityFactor factor =
        Settings ? Settings->GetQualityFactor() : TAppSettings::TQualityFactor{};
    const int32_t p = QualityPercent(printWidth, printHeight, pictureWidth, pictureHeight,
                                     static_cast<float>(scale * factor.Factor));
    int32_t level = 0;
    if (factor.Scale == 1) {
        level = p >= 100 ? 0 : p > 50 ? 1 : p > 25 ? 2 : p > 12 ? 3 : 4;
    } else if (factor.Scale == 2) {
        // Never 0; 45 and 20 belong to the better level.
        level = p > 70 ? 1 : p >= 45 ? 2 : p >= 20 ? 3 : 4;
    } else {
        // In extended precision, as the rating always was: 5 levels and 60 % give 2.999..., so level 3.
        const long double g = static_cast<double>(p) / 100.0;
        level = levels - static_cast<int32_t>(std::trunc(static_cast<long double>(levels) * g));
    }
    return std::clamp(level, 0, std::max(levels - 1, 0));
}
