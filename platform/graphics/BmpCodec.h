#pragma once
// BMP: our own header reader (size and bit count before any decoding), our own
// row reader for the common uncompressed kinds (24 and 32 bits, 8-bit palettes),
// QImage for the rest (run-length coded, bit fields, 1, 4 and 16 bits).
#include "platform/graphics/PictureFile.h"

namespace platform::graphics {

class RowSink;

// False as well for a file too short for the rows its header declares (an
// uncompressed one must hold them all; a run-length coded one a run of 255 pixels
// in two bytes at best).
bool ReadBmpHeader(const std::string& file, PictureHeader& header);
QImage DecodeBmp(const std::string& file, PictureHeader* header = nullptr);
// The rows of a file of the common kinds into the sink: true with its picture (or
// null) in result; false, touching nothing, for a kind left to DecodeBmpOtherKinds.
bool ReadBmpRows(const std::string& file, RowSink& sink, PictureHeader* header, QImage& result);
// The other kinds, whole, through QImage; extraBytes for what the caller holds beside it.
QImage DecodeBmpOtherKinds(const std::string& file, PictureHeader* header = nullptr, int64_t extraBytes = 0);

}  // namespace platform::graphics
