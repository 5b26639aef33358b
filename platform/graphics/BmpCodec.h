#pragma once
// BMP: our own header reader (size and bit count before any decoding) and our own
// row reader for every kind the format has in use: 1, 4 and 8 bits with a palette,
// 16 bits (5-5-5 or bit fields), 24 bits, 32 bits (plain or bit fields), and the
// run-length coded 4- and 8-bit kinds with their end-of-line, delta and
// end-of-picture codes.
#include "platform/graphics/PictureFile.h"

namespace platform::graphics {

class RowSink;

// False as well for a file too short for the rows its header declares: an
// uncompressed one must hold them all. A run-length coded one may end its picture
// early with a single code, so it is only asked for that code; what it costs is
// bounded by the decode budget as it is read.
bool ReadBmpHeader(const std::string& file, PictureHeader& header);
QImage DecodeBmp(const std::string& file, PictureHeader* header = nullptr);
// The colour profile a version 5 header embeds ("MBED": its bytes after the pixels);
// empty for a file without one, or whose profile lies outside the file.
std::string ReadBmpProfile(const std::string& file);
// The rows into the sink; its picture, or null.
QImage ReadBmpRows(const std::string& file, RowSink& sink, PictureHeader* header = nullptr);

}  // namespace platform::graphics
