#pragma once
// GIF: our own reader of the first picture of a file (the one a still shows), at
// that picture's own size: the logical screen around it is not part of it, so a
// few bytes that declare a huge screen cost nothing. Transparent pixels are white.
#include "platform/graphics/PictureFile.h"

namespace platform::graphics {

class RowSink;

// False as well for a file too short for the first picture's pixels at the best
// ratio of its LZW coding.
bool ReadGifHeader(const std::string& file, PictureHeader& header);
QImage DecodeGif(const std::string& file, PictureHeader* header = nullptr);
// The rows into the sink; its picture, or null.
QImage ReadGifRows(const std::string& file, RowSink& sink, PictureHeader* header = nullptr);

}  // namespace platform::graphics
