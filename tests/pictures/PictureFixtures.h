#pragma once
// Small pictures made by the tests themselves.
#include "platform/graphics/Color.h"

#include <QImage>
#include <string>

namespace fixtures {

using platform::graphics::TColor;

// A picture of one colour.
QImage Solid(int width, int height, TColor color);

// Writes a JPEG (quality 90); returns its path.
std::string WriteJpeg(const std::string& path, const QImage& image, int quality = 90);

// A camera-like 4000 x 3000 JPEG: blue, with an EXIF block (make, model, dates) and a
// red 160 x 120 embedded thumbnail, so that a result tells where it came from.
std::string WriteCameraJpeg(const std::string& path);

// The colour at (x, y) as a TColor.
TColor PixelAt(const QImage& image, int x, int y);

// True when every channel of the pixel is within tolerance of the colour.
bool IsNear(const QImage& image, int x, int y, TColor color, int tolerance = 12);

}  // namespace fixtures
