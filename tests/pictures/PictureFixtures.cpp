#include "tests/pictures/PictureFixtures.h"

#include "platform/exif/Exif.h"
#include "platform/graphics/JpegCodec.h"

#include <cstdlib>
#include <stdexcept>

namespace gfx = platform::graphics;

namespace fixtures {

QImage Solid(int width, int height, TColor color) {
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(gfx::ToQColor(color));
    return image;
}

std::string WriteJpeg(const std::string& path, const QImage& image, int quality) {
    if (!gfx::SaveJpeg(image, path, quality))
        throw std::runtime_error("cannot write " + path);
    return path;
}

std::string WriteCameraJpeg(const std::string& path) {
    WriteJpeg(path, Solid(4000, 3000, gfx::MakeColor(0, 0, 255)), 75);
    platform::exif::ExifFields fields;
    fields.Make = "Albaro Optics";
    fields.Model = "Test Camera 1";
    fields.DateTime = "2007:08:01 10:00:00";
    fields.DateTimeOriginal = "2006:07:15 13:05:09";
    fields.ThumbnailJpeg = gfx::EncodeJpeg(Solid(160, 120, gfx::MakeColor(255, 0, 0)), 90);
    platform::exif::WriteExifFields(path, fields);
    return path;
}

TColor PixelAt(const QImage& image, int x, int y) {
    const QColor c = image.pixelColor(x, y);
    return gfx::MakeColor(static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()),
                          static_cast<uint8_t>(c.blue()));
}

bool IsNear(const QImage& image, int x, int y, TColor color, int tolerance) {
    const TColor p = PixelAt(image, x, y);
    return std::abs(gfx::RedOf(p) - gfx::RedOf(color)) <= tolerance &&
           std::abs(gfx::GreenOf(p) - gfx::GreenOf(color)) <= tolerance &&
           std::abs(gfx::BlueOf(p) - gfx::BlueOf(color)) <= tolerance;
}

}  // namespace fixtures
