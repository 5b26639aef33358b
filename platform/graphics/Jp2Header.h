#pragma once
// The size of a JPEG 2000 picture from its codestream's main header (SIZ), in a
// bare codestream or in the codestream box of a JP2 file, checked against the
// bytes that must hold it. The pixels themselves are the converter's business.
#include "platform/graphics/PictureFile.h"

#include <cstdint>
#include <string>

namespace platform::graphics {

struct Jpeg2000Header {
    int64_t Width = 0, Height = 0;  // of the picture area (the reference grid less its offset)
    int Components = 0;
    int BitDepth = 0;               // of the first component
    int64_t Tiles = 0;
    bool Codestream = false;        // a bare codestream, not a JP2 file
    // The JP2 file's image header box, when it has one (0 otherwise).
    int64_t BoxWidth = 0, BoxHeight = 0;
};

// True for a file that starts with a codestream's SOC and SIZ markers.
bool IsJpeg2000Codestream(const std::string& file);

// False when the file is neither a bare codestream nor a JP2 file with a codestream
// box, or when what it declares cannot be: a main header that breaks off before the
// first tile, fewer bytes after it than every tile needs for its tile-part header
// (a tile-part can be empty, but never missing), or a JP2 image header box whose
// sides differ from the codestream's. Nothing is allocated for what it declares.
bool ReadJpeg2000Header(const std::string& file, Jpeg2000Header& header);

}  // namespace platform::graphics
