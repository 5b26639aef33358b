#include "pictures/PrintColours.h"

#include "pictures/ImageUtils.h"
#include "platform/colour/Colour.h"
#include "platform/exif/Exif.h"
#include "platform/graphics/JpegCodec.h"

#include <memory>

namespace colour = platform::colour;
namespace gfx = platform::graphics;

namespace {

// A picture whose profile says grey while its pixels are coloured is not what the profile describes.
bool IsGrey(const QImage& picture) {
    for (int y = 0; y < picture.height(); ++y) {
        const uchar* row = picture.constScanLine(y);
        for (int x = 0; x < picture.width(); ++x, row += 3)
            if (row[0] != row[1] || row[1] != row[2])
                return false;
    }
    return true;
}

}  // namespace

QImage LoadBitmapInSRGB(TImageUtils& utils, const std::string& fileName) {
    const std::string profile = platform::exif::ReadEmbeddedProfile(fileName);
    const colour::TProfilePixels pixels = profile.empty() ? colour::TProfilePixels::None : colour::ProfilePixels(profile);
    if (pixels == colour::TProfilePixels::Cmyk) {
        // CMYK rows are turned as they are decoded, by the transform for the file's kind of CMYK.
        const colour::TToSrgb plain(profile, colour::TRowPixels::Cmyk);
        if (!plain.Valid())
            return utils.LoadBitmap(fileName);
        std::unique_ptr<colour::TToSrgb> inverted;
        gfx::CmykRowsScope rows([&](const uint8_t* cmyk, bool isInverted, uint8_t* rgb, int count) {
            if (isInverted && !inverted)
                inverted = std::make_unique<colour::TToSrgb>(profile, colour::TRowPixels::CmykInverted);
            (isInverted ? *inverted : plain).Convert(cmyk, rgb, count);
        });
        return utils.LoadBitmap(fileName);
    }
    QImage picture = utils.LoadBitmap(fileName);
    if (picture.isNull() || (pixels != colour::TProfilePixels::Rgb && pixels != colour::TProfilePixels::Grey))
        return picture;
    if (picture.format() != QImage::Format_RGB888)
        picture = picture.convertToFormat(QImage::Format_RGB888);
    if (pixels == colour::TProfilePixels::Grey && !IsGrey(picture))
        return picture;
    const colour::TToSrgb toSrgb(profile, pixels == colour::TProfilePixels::Rgb ? colour::TRowPixels::Rgb
                                                                                 : colour::TRowPixels::GreyAsRgb);
    if (!toSrgb.Valid())
        return picture;
    for (int y = 0; y < picture.height(); ++y)
        toSrgb.Convert(picture.scanLine(y), picture.scanLine(y), picture.width());
    return picture;
}
