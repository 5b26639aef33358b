#pragma once
// TIFF through libtiff: the first page, any layout (8 or 16 bits, palette, strips or
// tiles) as 24-bit RGB, read in bands of its strips or tiles so that a huge picture
// can be scaled while it is read.
#include "platform/graphics/PictureFile.h"

namespace platform::graphics {

class RowSink;

// False as well for a file too short for the picture data its header declares at
// the best ratio of its compression.
bool ReadTiffHeader(const std::string& file, PictureHeader& header);
QImage DecodeTiff(const std::string& file, PictureHeader* header = nullptr);
// The rows into the sink; its picture, or null.
QImage ReadTiffRows(const std::string& file, RowSink& sink, PictureHeader* header = nullptr);

}  // namespace platform::graphics
