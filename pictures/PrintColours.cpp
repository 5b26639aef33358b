#include "pictures/PrintColours.h"

#include "pictures/ImageUtils.h"
#include "platform/colour/Colour.h"
#include "platform/exif/Exif.h"

namespace colour = platform::colour;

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
    // A CMYK picture is decoded in sRGB already, through its profile.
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
