/*
 * Decodes pictures straight from their files, reduced to a requested size, and keeps the one
 * source that all callers share. Both request methods end in GetBitmapSync, which answers any
 * failure with a null image. The shared source sits behind a mutex and is handed out as a
 * shared_ptr, so replacing it does not destroy one that a caller still holds.
 */
#include "photobook/PictureSource.h"

#include "pictures/ImageUtils.h"
#include "platform/graphics/PictureFile.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace gfx = platform::graphics;

QImage TDecodingPictureSource::GetBitmapSync(const std::string& fileName, int32_t size) {
    if (fileName.empty()) return {};
    try {
        int minWidth = 0, minHeight = 0;
        // The box whose longer side is size, in the picture's own proportions.
        const auto boxFor = [&](int width, int height) {
            // The minimum sizes stay 0 when no size is asked for or the picture already fits, so
            // nothing is enlarged.
            if (size <= 0 || std::max(width, height) <= size)
                return;
            if (width >= height) {
                minWidth = size;
                // For 4000 x 3000 and a size of 1000 this gives 1000 x 750. Rounding up keeps the
                // box covered, and the lower limit of 1 saves very thin pictures from a zero side.
                minHeight = std::max(1, static_cast<int>(std::ceil(double(size) * height / width)));
            } else {
                minHeight = size;
                minWidth = std::max(1, static_cast<int>(std::ceil(double(size) * width / height)));
            }
        };
        // A JPEG 2000 picture is read through a JPEG copy, which need only cover the box.
        const bool jp2 = TImageUtils::GetFileType(fileName) == ftJPEG2000;
        if (int w = 0, h = 0, bits = 0; jp2 && size > 0 && GetImageUtils()->GetPictureInfo(fileName, w, h, bits))
            boxFor(w, h);
        TFileWrapper wrapper(fileName, minWidth, minHeight);
        gfx::PictureHeader header;
        if (!gfx::ReadPictureHeader(wrapper.WorkFile, header)) return {};
        // Skipped if the box is already known from the JPEG 2000 picture, as the header read here
        // may describe a reduced copy.
        if (minWidth == 0) boxFor(header.Width, header.Height);
        QImage image = gfx::DecodePicture(wrapper.WorkFile, minWidth, minHeight);
        if (!image.isNull() && image.format() != QImage::Format_RGB888)
            image = image.convertToFormat(QImage::Format_RGB888);
        return image;
    } catch (const std::exception&) {
        return {};  // an unreadable picture is a missing picture
    }
}

QImage TDecodingPictureSource::GetBitmapOrNotify(const std::string& fileName, int32_t size, bool,
                                                 const TPictureRequest&) {
    return GetBitmapSync(fileName, size);
}

namespace {
std::mutex sourceLock;
std::shared_ptr<TPictureSource>& Installed() {
    static std::shared_ptr<TPictureSource> source;
    return source;
}
}  // namespace

void SetPictureSource(std::shared_ptr<TPictureSource> source) {
    std::lock_guard lock(sourceLock);
    Installed() = std::move(source);
}

std::shared_ptr<TPictureSource> GetPictureSource() {
    std::lock_guard lock(sourceLock);
    std::shared_ptr<TPictureSource>& source = Installed();
    // Created under the lock, so that threads arriving together get the same source.
    if (!source) source = std::make_shared<TDecodingPictureSource>();
    return source;
}
