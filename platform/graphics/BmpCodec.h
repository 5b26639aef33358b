#pragma once
// BMP: our own header reader (size and bit count before any decoding); pixels through QImage.
#include "platform/graphics/PictureFile.h"

namespace platform::graphics {

bool ReadBmpHeader(const std::string& file, PictureHeader& header);
QImage DecodeBmp(const std::string& file, PictureHeader* header = nullptr);

}  // namespace platform::graphics
