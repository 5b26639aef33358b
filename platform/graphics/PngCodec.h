#pragma once
// PNG through libpng: every colour type and depth decodes to 24-bit RGB (alpha over
// white), row by row, so that a huge picture can be scaled while it is read.
#include "platform/graphics/PictureFile.h"

namespace platform::graphics {

class RowSink;

// False as well for a file too short for the picture data its header declares,
// even at deflate's best ratio.
bool ReadPngHeader(const std::string& file, PictureHeader& header);
QImage DecodePng(const std::string& file, PictureHeader* header = nullptr);
// The rows into the sink; its picture, or null.
QImage ReadPngRows(const std::string& file, RowSink& sink, PictureHeader* header = nullptr);

}  // namespace platform::graphics
