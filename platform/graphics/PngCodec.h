#pragma once
// PNG through libpng: every colour type and depth decodes to 24-bit RGB (alpha over white).
#include "platform/graphics/PictureFile.h"

namespace platform::graphics {

bool ReadPngHeader(const std::string& file, PictureHeader& header);
QImage DecodePng(const std::string& file, PictureHeader* header = nullptr);

}  // namespace platform::graphics
