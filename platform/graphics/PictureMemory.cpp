/*
 * Allocates pictures with large pages advised for their pixels, and deep-copies a picture into
 * such an allocation: the rows first, then the metadata a raw byte copy leaves behind.
 */
#include "platform/graphics/PictureMemory.h"

#include "platform/base/LargeMemory.h"

#include <QColorSpace>

#include <algorithm>
#include <cstring>

namespace platform::graphics {

QImage NewPicture(int width, int height, QImage::Format format) {
    QImage picture(width, height, format);
    if (!picture.isNull())
        AdviseLargePages(picture.bits(), static_cast<size_t>(picture.sizeInBytes()));
    return picture;
}

QImage CopyPicture(const QImage& picture) {
    if (picture.isNull())
        return {};
    QImage copy = NewPicture(picture.width(), picture.height(), picture.format());
    if (copy.isNull())
        return {};
    // Strides can differ when the source wraps outside memory: a 5-pixel RGB888 row packed in 15
    // bytes meets 16 here, so 15 are copied.
    const size_t row = static_cast<size_t>(std::min(picture.bytesPerLine(), copy.bytesPerLine()));
    for (int y = 0; y < picture.height(); ++y)
        std::memcpy(copy.scanLine(y), picture.constScanLine(y), row);
    // Rows of indexed formats hold only palette indices, which mean nothing without this table.
    copy.setColorTable(picture.colorTable());
    copy.setDotsPerMeterX(picture.dotsPerMeterX());
    copy.setDotsPerMeterY(picture.dotsPerMeterY());
    copy.setOffset(picture.offset());
    for (const QString& key : picture.textKeys())
        copy.setText(key, picture.text(key));
    copy.setColorSpace(picture.colorSpace());
    copy.setDevicePixelRatio(picture.devicePixelRatio());
    return copy;
}

}  // namespace platform::graphics
