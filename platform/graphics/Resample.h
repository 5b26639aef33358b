#pragma once
// Scaling of 24-bit pictures with a separable Lanczos filter (three lobes),
// widened when reducing so that every source pixel contributes.
#include <QImage>
#include <QRect>

namespace platform::graphics {

// A new Format_RGB888 picture of exactly width x height; null for a null source or a side below 1.
QImage ResampleRGB(const QImage& source, int width, int height);

// The part `region` of ResampleRGB(source, width, height), computed alone: the
// same pixels as cutting them from the whole result, for a fraction of the work
// when only that part is shown. Null when the region lies outside the result.
QImage ResampleRGBRegion(const QImage& source, int width, int height, const QRect& region);

}  // namespace platform::graphics
