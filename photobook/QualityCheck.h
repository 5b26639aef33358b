#pragma once
// How well a picture's pixel size suits a print size (unit QualityCheck2).
#include <cstdint>

// The picture's resolution in percent of what the print needs, 0 to 100.
// width, height: the print's sides (mm); dotsPerMM: the resolution it needs,
// already scaled by the installation's quality factor. Orientation does not
// matter: the longer sides are compared, and the shorter.
int32_t QualityPercent(int64_t width, int64_t height, int32_t pictureWidth, int32_t pictureHeight, float dotsPerMM);
