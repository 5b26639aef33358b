#pragma once
// Scaling of 24-bit pictures with a separable Lanczos filter (three lobes),
// widened when reducing so that every source pixel contributes.
#include <QImage>
#include <QRect>

namespace platform::graphics {

// A new Format_RGB888 picture of exactly width x height; null for a null source, a side below 1 or
// when memory runs out. With threads above 1 a large result is made in as many bands of rows, each on
// a thread of its own: the same pixels, sooner, for a caller that has the cores to spare.
QImage ResampleRGB(const QImage& source, int width, int height, int threads = 1);

// The part `region` of ResampleRGB(source, width, height), computed alone: the
// same pixels as cutting them from the whole result, for a fraction of the work
// when only that part is shown. Null when the region lies outside the result.
QImage ResampleRGBRegion(const QImage& source, int width, int height, const QRect& region, int threads = 1);

}  // namespace platform::graphics
