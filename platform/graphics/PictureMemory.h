#pragma once
// Pictures of their own memory, backed by large pages where they are large
// (platform/base/LargeMemory.h): decoders, effects and turns write every byte of
// a fresh picture, and the first touch of a 12-megapixel bitmap in small pages
// can cost more than the work done in it.
#include <QImage>

namespace platform::graphics {

// A picture of the size and format, its pixels not yet written (null when there is no memory).
QImage NewPicture(int width, int height, QImage::Format format);

// A deep copy of a picture into a NewPicture (null for a null picture or without memory).
QImage CopyPicture(const QImage& picture);

}  // namespace platform::graphics
