#pragma once
// The EXIF orientation tag (1-8): how a camera stored the pixels against the
// upright picture. 1 is upright; 2-4 are mirrored or turned half round; 5-8 have
// rows and columns swapped (a phone held upright). Every decoder hands out the
// upright picture and the upright sides.
#include <QImage>
#include <cstddef>
#include <cstdint>

namespace platform::graphics {

// The orientation in a TIFF structure (the EXIF block of a JPEG, with or without
// its "Exif\0\0" prefix, or a PNG's eXIf chunk): the first directory's tag 274.
// 1 when the tag is missing, out of range or the structure is broken.
int ExifOrientationOf(const uint8_t* data, size_t size);

// True for 5-8, where the upright picture's width is the stored height.
inline bool SwapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

// Where the upright picture's pixel (x, y) lies in the stored pixels of
// storedWidth x storedHeight.
inline void StoredPixelOf(int orientation, int x, int y, int storedWidth, int storedHeight, int& sx, int& sy) {
    const int w = storedWidth, h = storedHeight;
    sx = x;
    sy = y;
    switch (orientation) {
    case 2: sx = w - 1 - x; break;                  // mirrored left to right
    case 3: sx = w - 1 - x; sy = h - 1 - y; break;  // turned half round
    case 4: sy = h - 1 - y; break;                  // mirrored top to bottom
    case 5: sx = y; sy = x; break;                  // mirrored along the main diagonal
    case 6: sx = y; sy = h - 1 - x; break;          // stored a quarter turn anticlockwise
    case 7: sx = w - 1 - y; sy = h - 1 - x; break;  // mirrored along the other diagonal
    case 8: sx = w - 1 - y; sy = x; break;          // stored a quarter turn clockwise
    default: break;
    }
}

// The stored pixels turned upright; the picture itself for 1 or an unknown value.
QImage ToUpright(const QImage& stored, int orientation);

}  // namespace platform::graphics
