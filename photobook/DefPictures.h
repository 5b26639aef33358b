#pragma once
// What the definition model asks of the imaging service, in one place.
#include <cstdint>
#include <string>

// Pixel size of a picture file without decoding it; false when unreadable.
bool DefGetPictureInfo(const std::string& fileName, int32_t& width, int32_t& height);
// The side-ratio class of a picture size (0 = 3:4, 1 = 2:3, ...).
int DefGetImageRatioFormat(int32_t width, int32_t height);
