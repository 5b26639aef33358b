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
        TFileWrapper wrapper(fileName);  // a JPEG 2000 picture is read through a JPEG copy
        gfx::PictureHeader header;
        if (!gfx::ReadPictureHeader(wrapper.WorkFile, header)) return {};
        int minWidth = 0, minHeight = 0;
        if (size > 0 && std::max(header.Width, header.Height) > size) {
            // The box whose longer side is size, in the picture's own proportions.
            if (header.Width >= header.Height) {
                minWidth = size;
                minHeight = std::max(1, static_cast<int>(std::ceil(double(size) * header.Height / header.Width)));
            } else {
                minHeight = size;
                minWidth = std::max(1, static_cast<int>(std::ceil(double(size) * header.Width / header.Height)));
            }
        }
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
    if (!source) source = std::make_shared<TDecodingPictureSource>();
    return source;
}
