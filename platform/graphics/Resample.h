#pragma once
// Scaling of 24-bit pictures with a separable Lanczos filter (three lobes),
// widened when reducing so that every source pixel contributes.
#include <QImage>

namespace platform::graphics {

// A new Format_RGB888 picture of exactly width x height; null for a null source or a side below 1.
QImage ResampleRGB(const QImage& source, int width, int height);

}  // namespace platform::graphics
