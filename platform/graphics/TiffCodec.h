#pragma once
// TIFF through libtiff: the first page, any layout (8 or 16 bits, palette, strips or tiles) as 24-bit RGB.
#include "platform/graphics/PictureFile.h"

namespace platform::graphics {

bool ReadTiffHeader(const std::string& file, PictureHeader& header);
QImage DecodeTiff(const std::string& file, PictureHeader* header = nullptr);

}  // namespace platform::graphics
