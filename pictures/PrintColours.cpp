#include "pictures/PrintColours.h"

#include "pictures/ImageUtils.h"
#include "platform/colour/Colour.h"
#include "platform/exif/Exif.h"
#include "platform/graphics/BmpCodec.h"
#include "platform/graphics/JpegCodec.h"
#include "platform/graphics/PictureFile.h"

#include <algorithm>
#include <cmath>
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

// The picture's own profile and what it describes.
struct TPictureProfile {
    std::string Profile;
    colour::TProfilePixels Pixels = colour::TProfilePixels::None;
};

TPictureProfile ProfileOf(const std::string& fileName) {
    TPictureProfile own;
    own.Profile = platform::exif::ReadEmbeddedProfile(fileName);
    // A bitmap's profile (as the editor's copies and other programs embed it in a version 5 header).
    if (own.Profile.empty() && gfx::DetectPictureFormat(fileName) == gfx::PictureFormat::Bmp)
        own.Profile = gfx::ReadBmpProfile(fileName);
    if (!own.Profile.empty())
        own.Pixels = colour::ProfilePixels(own.Profile);
    return own;
}

// The decoded picture's RGB or grey numbers turned through the profile into sRGB. A CMYK
// picture is decoded in sRGB already, through its profile.
QImage InSrgb(QImage picture, const TPictureProfile& own) {
    if (picture.isNull() || (own.Pixels != colour::TProfilePixels::Rgb && own.Pixels != colour::TProfilePixels::Grey))
        return picture;
    if (picture.format() != QImage::Format_RGB888)
        picture = picture.convertToFormat(QImage::Format_RGB888);
    if (own.Pixels == colour::TProfilePixels::Grey && !IsGrey(picture))
        return picture;
    const std::shared_ptr<const colour::TToSrgb> toSrgb = colour::SharedToSrgb(
        own.Profile, own.Pixels == colour::TProfilePixels::Rgb ? colour::TRowPixels::Rgb : colour::TRowPixels::GreyAsRgb);
    if (!toSrgb)
        return picture;
    for (int y = 0; y < picture.height(); ++y)
        toSrgb->Convert(picture.scanLine(y), picture.scanLine(y), picture.width());
    return picture;
}

}  // namespace

QImage LoadBitmapInSRGB(TImageUtils& utils, const std::string& fileName) {
    const TPictureProfile own = ProfileOf(fileName);
    return InSrgb(utils.LoadBitmap(fileName), own);
}

QImage LoadPrintPartInSRGB(TImageUtils&, const std::string& fileName, int pictureWidth, int pictureHeight,
                           const QRect& part, const QSize& size) {
    if (pictureWidth < 1 || pictureHeight < 1 || part.isEmpty() || size.isEmpty())
        return {};
    const TPictureProfile own = ProfileOf(fileName);
    // The whole picture at the scale of the part, and where the part lies in it.
    int scaledW = pictureWidth, scaledH = pictureHeight;
    QRect region = part;
    if (size != part.size()) {
        const double sx = double(size.width()) / part.width(), sy = double(size.height()) / part.height();
        scaledW = std::max(size.width(), int(std::lround(pictureWidth * sx)));
        scaledH = std::max(size.height(), int(std::lround(pictureHeight * sy)));
        const int left = std::clamp(int(std::lround(part.left() * sx)), 0, scaledW - size.width());
        const int top = std::clamp(int(std::lround(part.top() * sy)), 0, scaledH - size.height());
        region = QRect(left, top, size.width(), size.height());
    }
    gfx::DecodeScope scope;
    const gfx::ExactJpegScope exact;
    TFileWrapper wrapper(fileName, scaledW, scaledH);
    return InSrgb(gfx::DecodePictureFitted(wrapper.WorkFile, scaledW, scaledH, nullptr, region), own);
}
