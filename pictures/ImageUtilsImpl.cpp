#include "pictures/ImageUtilsImpl.h"

#include "core/DebugUtils.h"
#include "core/FileUtils.h"
#include "core/ResStrings.h"
#include "core/SysUtils.h"
#include "pictures/Jpeg2000.h"
#include "pictures/VectorUtils.h"
#include "platform/exif/Exif.h"
#include "platform/files/Files.h"
#include "platform/filters/Filters.h"
#include "platform/graphics/Jp2Header.h"
#include "platform/graphics/JpegCodec.h"
#include "platform/graphics/PictureMemory.h"
#include "platform/graphics/Orientation.h"
#include "platform/graphics/PictureFile.h"
#include "platform/graphics/Resample.h"

#include <QPainter>
#include <QTransform>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <unistd.h>

using platform::graphics::clNone;
using platform::graphics::clWhite;
using platform::graphics::TColor;

namespace gfx = platform::graphics;
namespace fs = std::filesystem;

namespace {

// "Round": to the nearest integer, halves to even.
int Round(double x) { return static_cast<int>(std::nearbyint(x)); }

// Boxes up to this size on their larger side are served from the file's embedded
// thumbnail when it has the picture's side ratio and is large enough.
constexpr int kSmallBox = 120;

bool SameSideRatio(int w1, int h1, int w2, int h2) {
    if (w1 <= 0 || h1 <= 0 || w2 <= 0 || h2 <= 0)
        return false;
    const double r1 = double(w1) / h1, r2 = double(w2) / h2;
    return std::fabs(r1 / r2 - 1.0) < 0.02;
}

// The embedded thumbnail decoded and turned like the picture (a camera stores it
// the way it stores the picture), when it fits the picture and covers width x height.
QImage EmbeddedThumbnail(const std::string& file, const gfx::PictureHeader& picture, int width, int height) {
    if (gfx::DetectPictureFormat(file) != gfx::PictureFormat::Jpeg)
        return {};
    const std::string data = platform::exif::ReadExifThumbnail(file);
    if (data.empty())
        return {};
    QImage thumb = gfx::ToUpright(
        gfx::DecodeJpegData(reinterpret_cast<const uint8_t*>(data.data()), data.size()), picture.Orientation);
    if (thumb.isNull() || !SameSideRatio(thumb.width(), thumb.height(), picture.Width, picture.Height) ||
        thumb.width() < width || thumb.height() < height)
        return {};
    return thumb;
}

// The picture (upright sides in picture) decoded no smaller than width x height,
// or at full size when it is smaller.
QImage DecodeCovering(const std::string& file, const gfx::PictureHeader& picture, int width, int height,
                      bool allowThumbnail) {
    if (allowThumbnail && std::max(width, height) <= kSmallBox) {
        QImage thumb = EmbeddedThumbnail(file, picture, width, height);
        if (!thumb.isNull())
            return thumb;
    }
    return gfx::DecodePicture(file, std::min(width, picture.Width), std::min(height, picture.Height));
}

// The picture (upright sides in picture) scaled to exactly width x height: from the
// embedded thumbnail for a small box when it serves, otherwise decoded for that size
// (a PNG, TIFF or BMP scaled while it is read, never held whole).
QImage DecodeFitted(const std::string& file, const gfx::PictureHeader& picture, int width, int height) {
    if (std::max(width, height) <= kSmallBox) {
        QImage thumb = EmbeddedThumbnail(file, picture, width, height);
        if (!thumb.isNull())
            return thumb.size() == QSize(width, height) ? thumb : gfx::ResampleRGB(thumb, width, height);
    }
    return gfx::DecodePictureFitted(file, width, height);
}

// A header refused for declaring more than its file can hold goes to the report log.
void ReportRefusal() {
    const std::string reason = gfx::LastDecodeRefusal();
    if (!reason.empty())
        WriteReport("picture refused: " + reason);
}

// Formats whose decoder cannot reduce: a picture of them for a box is scaled while it is read.
bool ScalesWhileReading(const std::string& file) {
    const gfx::PictureFormat format = gfx::DetectPictureFormat(file);
    return format == gfx::PictureFormat::Png || format == gfx::PictureFormat::Tiff ||
           format == gfx::PictureFormat::Bmp || format == gfx::PictureFormat::Gif;
}

QImage AsRGB(const QImage& image) {
    return image.format() == QImage::Format_RGB888 ? image : image.convertToFormat(QImage::Format_RGB888);
}

void FillBackground(QImage& image, TColor color) {
    image.fill(gfx::ToQColor(color == clNone ? clWhite : color));
}

// A filter that writes a picture of its own: in place when the caller handed over
// the only reference to a 24-bit picture, otherwise into a new one beside it.
template <typename Filter>
QImage RunFilterIntoCopy(QImage gp, Filter filter) {
    if (gp.isNull())
        return {};
    QImage input = AsRGB(gp);
    gp = QImage();
    const bool inPlace = input.isDetached();
    QImage output = inPlace ? QImage() : gfx::NewPicture(input.width(), input.height(), QImage::Format_RGB888);
    if (!inPlace && output.isNull())
        return {};
    QImage& target = inPlace ? input : output;
    const platform::filters::RgbBuffer out{target.bits(), target.width(), target.height(),
                                           static_cast<int>(target.bytesPerLine())};
    const platform::filters::RgbBuffer in{const_cast<uchar*>(input.constBits()), input.width(), input.height(),
                                          static_cast<int>(input.bytesPerLine())};
    if (!filter(in, out))
        return {};
    return target;
}

template <typename Filter>
QImage RunFilterInPlace(const QImage& gp, Filter filter) {
    if (gp.isNull())
        return {};
    QImage image = AsRGB(gp).copy();
    const platform::filters::RgbBuffer buf{image.bits(), image.width(), image.height(),
                                           static_cast<int>(image.bytesPerLine())};
    if (!filter(buf))
        return {};
    return image;
}

std::string LowerExtension(const std::string& fileName) {
    std::string ext = fs::path(fileName).extension().string();
    if (!ext.empty() && ext[0] == '.')
        ext.erase(0, 1);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// A temporary file, removed when it goes out of scope.
class TempFile {
public:
    explicit TempFile(std::string path) : path_(std::move(path)) {}
    ~TempFile() {
        std::error_code ec;
        fs::remove(path_, ec);
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

}  // namespace

// ---------------------------------------------------------------- registration

namespace {
TImageUtilsGDIPlus gImplementation;
struct Registration {
    Registration() { SetImageUtils(&gImplementation); }
} gRegistration;
}  // namespace

// Referenced by the link options of the pictures library, so that this unit (and
// with it the registration above) is always part of the program.
extern "C" {
int albaro_imaging_implementation = 1;
}

TImageUtilsGDIPlus* GetImageUtilsGDIPlus() { return &gImplementation; }

// ---------------------------------------------------------------- loading

namespace {
bool ReadInfo(const std::string& fileName, gfx::PictureHeader& header);

// The result's size: the picture fitted into the box, never enlarged.
QSize FittedSize(int width, int height, int maxWidth, int maxHeight) {
    int w, h;
    const double q = double(width) / height;
    if (double(maxWidth) / maxHeight >= q) {
        h = std::min(maxHeight, height);
        w = Round(h * q);
    } else {
        w = std::min(maxWidth, width);
        h = Round(w / q);
    }
    return QSize(std::max(w, 1), std::max(h, 1));
}

// A JPEG 2000 picture's own size, read before its copy is made: the copy then need
// only cover what the loader makes of it. False for any other picture.
bool ReadJpeg2000Size(const std::string& fileName, gfx::PictureHeader& source) {
    return TImageUtils::GetFileType(fileName) == ftJPEG2000 && ReadInfo(fileName, source);
}

// What covers a box of width x height, whether the picture will fit inside it or cover it.
QSize CoveringSize(const gfx::PictureHeader& picture, int width, int height) {
    const int w = picture.Width, h = picture.Height;
    const double s = std::min(1.0, std::max(double(width) / w, double(height) / h));
    return QSize(std::max(1, int(std::ceil(w * s))), std::max(1, int(std::ceil(h * s))));
}
}  // namespace

QImage TImageUtilsGDIPlus::LoadScaledBitmap(const std::string& fileName, int maxWidth, int maxHeight, int& imgWidth,
                                            int& imgHeight) {
    imgWidth = imgHeight = 0;
    const bool natural = maxWidth == -1 || maxHeight == -1;
    gfx::PictureHeader source;
    const bool reducible = !natural && maxWidth > 0 && maxHeight > 0 && ReadJpeg2000Size(fileName, source);
    const QSize box = reducible ? FittedSize(source.Width, source.Height, maxWidth, maxHeight) : QSize();
    TFileWrapper wrapper(fileName, box.width(), box.height());
    // The decode's share of the memory budget lasts until the picture is scaled.
    gfx::DecodeScope scope;
    try {
        gfx::PictureHeader header;
        if (!gfx::ReadPictureHeader(wrapper.WorkFile, header)) {
            ReportRefusal();
            return {};
        }
        if (reducible) {
            // A reduced copy is smaller than the picture it stands for.
            header.Width = source.Width;
            header.Height = source.Height;
        }
        imgWidth = header.Width;
        imgHeight = header.Height;
        if (natural)
            return AsRGB(gfx::DecodePicture(wrapper.WorkFile));
        if (maxWidth <= 0 || maxHeight <= 0)
            return {};
        const QSize size = FittedSize(header.Width, header.Height, maxWidth, maxHeight);
        return DecodeFitted(wrapper.WorkFile, header, size.width(), size.height());
    } catch (const std::exception&) {
        return {};
    }
}

namespace {

// Sides (upright), depth and orientation without decoding; false on any failure.
bool ReadInfo(const std::string& fileName, gfx::PictureHeader& header) {
    header = {};
    try {
        if (TImageUtils::GetFileType(fileName) == ftJPEG2000) {
            // The box walk gives a JP2 file's size; a bare codestream under the name (which the
            // converter reads as well) gives it from its main header. Either way the codestream
            // must hold what it declares, as the converter requires before it decodes.
            gfx::Jpeg2000Header j2k;
            if (!gfx::ReadJpeg2000Header(fileName, j2k)) {
                ReportRefusal();
                return false;
            }
            int w = 0, h = 0, bits = 0;
            if (j2k.Codestream) {
                w = int(std::min<int64_t>(j2k.Width, INT32_MAX));
                h = int(std::min<int64_t>(j2k.Height, INT32_MAX));
                bits = j2k.BitDepth;
            } else if (!GetJP2Info(fileName, w, h, bits)) {
                return false;
            }
            if (!gfx::IsAcceptableSize(w, h))
                return false;
            header.Width = w;
            header.Height = h;
            header.BitDepth = bits;
            return true;
        }
        if (!gfx::ReadPictureHeader(fileName, header)) {
            ReportRefusal();
            return false;
        }
        return true;
    } catch (const std::exception&) {
        header = {};
        return false;
    }
}

}  // namespace

bool TImageUtilsGDIPlus::GetPictureInfo(const std::string& fileName, int& width, int& height, int& bitDepth) {
    gfx::PictureHeader header;
    const bool ok = ReadInfo(fileName, header);
    width = header.Width;
    height = header.Height;
    bitDepth = header.BitDepth;
    return ok;
}

QImage TImageUtilsGDIPlus::LoadGPForBox(const std::string& fileName, int boxWidth, int boxHeight, int* imgWidth,
                                        int* imgHeight) {
    std::error_code ec;
    if (!fs::exists(fileName, ec))
        return {};
    gfx::DecodeScope scope;
    gfx::PictureHeader header;
    if (!ReadInfo(fileName, header) || boxWidth <= 0 || boxHeight <= 0)
        return {};
    const int w = header.Width, h = header.Height;
    if (imgWidth)
        *imgWidth = w;
    if (imgHeight)
        *imgHeight = h;
    if (std::max(boxWidth, boxHeight) <= kSmallBox) {
        const double s = std::min(double(boxWidth) / w, double(boxHeight) / h);
        return DecodeFitted(fileName, header, std::max(1, Round(w * s)), std::max(1, Round(h * s)));
    }
    // Reduced only as far as the box still needs, whether the picture will fit
    // inside it or cover it: in the decoder (JPEG), or while the rows are read.
    const double s = std::min(1.0, std::max(double(boxWidth) / w, double(boxHeight) / h));
    const int cw = std::max(1, int(std::ceil(w * s))), ch = std::max(1, int(std::ceil(h * s)));
    if ((cw < w || ch < h) && ScalesWhileReading(fileName))
        return gfx::DecodePictureFitted(fileName, cw, ch);
    return AsRGB(DecodeCovering(fileName, header, cw, ch, false));
}

QImage TImageUtilsGDIPlus::LoadThumbnail(const std::string& fileName, int width, int height, TColor frameColor,
                                         int* imgWidth, int* imgHeight, TColor backColor, int ratioX, int ratioY,
                                         bool keepOrientation, int borderWidth, TColor borderColor, bool fillBox,
                                         bool fitInside) {
    gfx::PictureHeader source;
    const bool reducible = width > 0 && height > 0 && ReadJpeg2000Size(fileName, source);
    const QSize cover = reducible ? CoveringSize(source, width, height) : QSize();
    TFileWrapper wrapper(fileName, cover.width(), cover.height());
    if (width <= 0 || height <= 0)
        return {};
    gfx::DecodeScope scope;
    try {
        // The size the composition below gives a picture of pw x ph; empty when it keeps its own.
        const auto targetFor = [&](int pw, int ph) -> QSize {
            if (fillBox) {
                const bool narrower = int64_t(height) * pw < int64_t(width) * ph;
                return fitInside == narrower ? QSize(std::max(1, int(int64_t(height) * pw / ph)), height)
                                             : QSize(width, std::max(1, int(int64_t(width) * ph / pw)));
            }
            if (pw >= width || ph >= height)
                return ResizeGPTarget(pw, ph, width, height, true);
            return {};
        };
        // Filling the box, a picture scaled to cover it is cut to it: only the part
        // that shows is made. A long strip would otherwise be scaled whole, many
        // times the box (a 16 x 8000 picture covering 250 x 250 is 250 x 125000).
        const auto shownPart = [&](const QSize& t) {
            if (!fillBox)
                return QRect();
            return QRect(-((width - t.width()) / 2), -((height - t.height()) / 2), width, height)
                .intersected(QRect(QPoint(0, 0), t));
        };
        QImage picture;
        QSize target;
        if (std::max(width, height) > kSmallBox && ScalesWhileReading(wrapper.WorkFile)) {
            // Scaled while it is read, straight to the size the box gives it: a huge
            // picture costs the result and a few rows, not its whole bitmap.
            gfx::PictureHeader header;
            if (!ReadInfo(wrapper.WorkFile, header))
                return {};
            if (imgWidth)
                *imgWidth = header.Width;
            if (imgHeight)
                *imgHeight = header.Height;
            target = targetFor(header.Width, header.Height);
            picture = target.isEmpty() ? AsRGB(gfx::DecodePicture(wrapper.WorkFile))
                                       : gfx::DecodePictureFitted(wrapper.WorkFile, target.width(), target.height(),
                                                                  nullptr, shownPart(target));
        } else {
            picture = LoadGPForBox(wrapper.WorkFile, width, height, imgWidth, imgHeight);
            if (!picture.isNull()) {
                // A reduced copy's sides are rounded: the picture's own give the composition its size.
                target = reducible && wrapper.Reduction > 0 ? targetFor(source.Width, source.Height)
                                                            : targetFor(picture.width(), picture.height());
                if (!target.isEmpty())
                    picture = fillBox ? gfx::ResampleRGBRegion(picture, target.width(), target.height(),
                                                               shownPart(target))
                                      : ResizeGP(picture, target.width(), target.height(), false);
            }
        }
        if (picture.isNull())
            return {};
        if (reducible && wrapper.Reduction > 0) {
            // A reduced copy is smaller than the picture it stands for.
            if (imgWidth)
                *imgWidth = source.Width;
            if (imgHeight)
                *imgHeight = source.Height;
        }
        if (fillBox) {
            QImage result(width, height, QImage::Format_RGB888);
            // What the picture does not reach shows the background, never stale memory.
            FillBackground(result, backColor);
            DrawGPOnBitmap(picture, result, std::max(0, (width - target.width()) / 2),
                           std::max(0, (height - target.height()) / 2), 0);
            DrawFrame(result, borderColor);
            return result;
        }
        return ComposeThumbnail(picture, width, height, frameColor, backColor, ratioX, ratioY, keepOrientation,
                                borderWidth, borderColor, target.isEmpty());
    } catch (const std::exception&) {
        return {};
    }
}

QImage TImageUtilsGDIPlus::LoadGPBitmap(const std::string& fileName) {
    TFileWrapper wrapper(fileName);
    return gfx::DecodePicture(wrapper.WorkFile);
}

QImage TImageUtilsGDIPlus::LoadBitmap(const std::string& fileName) { return LoadGPBitmap(fileName); }

// ---------------------------------------------------------------- scaling

QSize TImageUtilsGDIPlus::ResizeGPTarget(int pictureWidth, int pictureHeight, int width, int height, bool keepAspect) {
    int w = width, h = height;
    if (keepAspect && !(pictureWidth == 1 && pictureHeight == 1)) {
        if (float(pictureHeight) / pictureWidth >= float(height) / width) {
            w = int(int64_t(height) * pictureWidth / pictureHeight);
            h = height;
        } else {
            w = width;
            h = int(int64_t(width) * pictureHeight / pictureWidth);
        }
    }
    return QSize(std::max(1, w), std::max(1, h));
}

QImage TImageUtilsGDIPlus::ResizeGP(const QImage& gp, int width, int height, bool keepAspect) {
    if (gp.isNull())
        return {};
    const QSize target = ResizeGPTarget(gp.width(), gp.height(), width, height, keepAspect);
    return ScaleGP(gp, target.width(), target.height(), 0);
}

QImage TImageUtilsGDIPlus::ScaleGP(const QImage& gp, int width, int height, int) {
    return gfx::ResampleRGB(gp, width, height);
}

void TImageUtilsGDIPlus::DrawGPOnBitmap(const QImage& gp, QImage& bitmap, int x, int y, int) {
    if (gp.isNull() || bitmap.isNull())
        return;
    QPainter painter(&bitmap);
    painter.drawImage(x, y, gp);
}

// ---------------------------------------------------------------- saving

bool TImageUtilsGDIPlus::SaveGPAsJPEG(const QImage& gp, const std::string& fileName, int quality, int width,
                                      int height, const std::string& metadataSource) {
    if (gp.isNull())
        return false;
    const QImage picture = width < 1 || height < 1 ? gp : ScaleGP(gp, width, height, 1);
    std::string data = gfx::EncodeJpeg(picture, quality);
    if (data.empty())
        return false;
    if (!metadataSource.empty())
        data = platform::exif::WithMetadataOf(metadataSource, data, picture.width(), picture.height());
    try {
        platform::files::WriteFileAtomically(fileName, data);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TImageUtilsGDIPlus::SaveGPAsBMP(const QImage& gp, const std::string& fileName, int width, int height,
                                     const std::string& metadataSource) {
    if (gp.isNull())
        return false;
    // A BMP carries no EXIF or XMP; the colour profile it can embed.
    const std::string profile = metadataSource.empty() ? std::string() : platform::exif::ReadIccProfile(metadataSource);
    return gfx::SaveBmp(width < 1 || height < 1 ? gp : ScaleGP(gp, width, height, 1), fileName, profile);
}

void TImageUtilsGDIPlus::SaveGPAsJPEG2000(const QImage& gp, const std::string& fileName, int rate,
                                          const std::string& metadataSource) {
    const TempFile bmp(GetTempFileNameFromMask("~PJ2Cnv*.bmp"));
    if (!gfx::SaveBmp(gp, bmp.Path()))
        throw Exception(ResString(311402, "JPG2000 Konvertierungsfehler"));
    if (rate < 1)
        rate = int64_t(gp.width()) * gp.height() <= 2'000'000 ? 2 : 3;
    if (metadataSource.empty()) {
        ConvertBMPToJP2(bmp.Path(), fileName, rate);
        return;
    }
    // The converter labels its output sRGB; the source's profile and metadata go
    // in before the file takes its name.
    const TempFile converted(GetTempFileNameFromMask("~PJ2Out*.jp2"));
    ConvertBMPToJP2(bmp.Path(), converted.Path(), rate);
    const std::string data = platform::exif::WithMetadataOf(
        metadataSource, platform::files::ReadWholeFile(converted.Path()), gp.width(), gp.height());
    platform::files::WriteFileAtomically(fileName, data);
}

bool TImageUtilsGDIPlus::SaveGPByExtension(const QImage& gp, const std::string& fileName,
                                           const std::string& metadataSource) {
    const std::string ext = LowerExtension(fileName);
    if (ext == "jpg" || ext == "jpeg")
        return SaveGPAsJPEG(gp, fileName, 95, 0, 0, metadataSource);
    if (ext == "jp2") {
        SaveGPAsJPEG2000(gp, fileName, 90, metadataSource);
        return true;
    }
    if (ext == "bmp")
        return SaveGPAsBMP(gp, fileName, 0, 0, metadataSource);
    return false;
}

bool TImageUtilsGDIPlus::SaveAsJPEG(const QImage& bitmap, const std::string& fileName, int quality, int width,
                                    int height) {
    return SaveGPAsJPEG(bitmap, fileName, quality, width, height);
}

void TImageUtilsGDIPlus::SaveAsJPEG2000(const QImage& bitmap, const std::string& fileName, int rate) {
    SaveGPAsJPEG2000(bitmap, fileName, rate);
}

// ---------------------------------------------------------------- geometry

namespace {

// The canvas a picture turned by an angle lands on: large enough to hold it, the picture's centre at
// the canvas's middle pixel corner.
struct TTurnedCanvas {
    int Width = 0, Height = 0;
    int CentreX = 0, CentreY = 0;
};

TTurnedCanvas TurnedCanvas(const QImage& gp, double angle) {
    const double a = angle * M_PI / 180.0;
    const float c = std::fabs(float(std::cos(a))), s = std::fabs(float(std::sin(a)));
    const float nw = gp.width() * c + gp.height() * s;
    const float nh = gp.height() * c + gp.width() * s;
    return {std::max(1, Round(nw)), std::max(1, Round(nh)), Round(nw / 2), Round(nh / 2)};
}

// The part region of the turned picture's canvas (bilinear; outside the picture the background,
// beyond the canvas too), written straight into a 24-bit picture of the region's size: neither the
// whole canvas nor a 32-bit copy of it is made.
QImage TurnedRegion(const QImage& gp, TColor backColor, double angle, const TTurnedCanvas& canvas, const QRect& region) {
    const QImage input = AsRGB(gp);
    QImage result = gfx::NewPicture(region.width(), region.height(), QImage::Format_RGB888);
    if (input.isNull() || result.isNull())
        return {};
    const QColor back = gfx::ToQColor(backColor == clNone ? clWhite : backColor);
    platform::filters::Rotation rotation;
    rotation.Angle = angle;
    rotation.CanvasWidth = canvas.Width;
    rotation.CanvasHeight = canvas.Height;
    rotation.CentreX = canvas.CentreX;
    rotation.CentreY = canvas.CentreY;
    if (angle == 0 || angle == -360) {
        // Not turned at all, the picture is moved by whole pixels, a half away from the middle: no
        // resampling blurs an upright cut.
        rotation.CentreX = input.width() / 2.0 + std::round(canvas.CentreX - input.width() / 2.0);
        rotation.CentreY = input.height() / 2.0 + std::round(canvas.CentreY - input.height() / 2.0);
    }
    rotation.Left = region.left();
    rotation.Top = region.top();
    rotation.Background[0] = static_cast<uint8_t>(back.red());
    rotation.Background[1] = static_cast<uint8_t>(back.green());
    rotation.Background[2] = static_cast<uint8_t>(back.blue());
    const platform::filters::RgbBuffer in{const_cast<uchar*>(input.constBits()), input.width(), input.height(),
                                          static_cast<int>(input.bytesPerLine())};
    const platform::filters::RgbBuffer out{result.bits(), result.width(), result.height(),
                                           static_cast<int>(result.bytesPerLine())};
    if (!platform::filters::RotateBilinear(in, out, rotation))
        return {};
    return result;
}

}  // namespace

QImage TImageUtilsGDIPlus::RotateGP(const QImage& gp, TColor backColor, double angle) {
    if (gp.isNull())
        return {};
    const TTurnedCanvas canvas = TurnedCanvas(gp, angle);
    return TurnedRegion(gp, backColor, angle, canvas, QRect(0, 0, canvas.Width, canvas.Height));
}

QImage TImageUtilsGDIPlus::RotateBitmap(const QImage& bitmap, TColor backColor, double angle) {
    return RotateGP(bitmap, backColor, angle);
}

QImage TImageUtilsGDIPlus::CropQuadrilateralGP(const QImage& gp, const std::vector<QPoint>& corners, int areaWidth,
                                               int areaHeight) {
    if (corners.size() != 4 || gp.isNull() || areaWidth <= 0 || areaHeight <= 0)
        return {};
    const int W = gp.width(), H = gp.height();
    QPoint p[4];
    for (int k = 0; k < 4; ++k)
        p[k] = QPoint(Round(double(W) * corners[k].x() / areaWidth), Round(double(H) * corners[k].y() / areaHeight));
    int i = 0;
    for (int k = 1; k < 4; ++k)
        if (p[k].y() < p[i].y())
            i = k;
    const int j = (i + 1) % 4;
    // The angle between the edge i-j and the horizontal through corner i, folded to at most 45 degrees.
    double e = 0;
    if (p[i] != p[j]) {
        e = VecAngleAbout(p[i], p[j], QPoint(p[j].x(), p[i].y()), true);
        const auto sign = [](double v) { return v < 0 ? -1.0 : (v > 0 ? 1.0 : 0.0); };
        if (std::fabs(e) > M_PI / 2)
            e = -sign(e) * (2 * M_PI - std::fabs(e));
        if (std::fabs(e) > M_PI / 4)
            e = -sign(e) * (M_PI / 2 - std::fabs(e));
    }
    const QPoint centre(Round(W / 2.0), Round(H / 2.0));
    const QPoint v0 = VecRotate(VecSub(centre, p[0]), e);
    const QPoint v2 = VecRotate(VecSub(centre, p[2]), e);
    const double angle = -Round(e * 180 / M_PI);
    const TTurnedCanvas canvas = TurnedCanvas(gp, angle);
    const QPoint turnedCentre(Round(canvas.Width / 2.0), Round(canvas.Height / 2.0));
    const QPoint a = turnedCentre + v0, b = turnedCentre + v2;
    const int left = std::min(a.x(), b.x()), top = std::min(a.y(), b.y());
    const int w = std::abs(a.x() - b.x()), h = std::abs(a.y() - b.y());
    if (w < 1 || h < 1)
        return {};
    // Only the cut of the turned picture is made; parts outside it come out white, like its background.
    return TurnedRegion(gp, clWhite, angle, canvas, QRect(left, top, w, h));
}

QImage TImageUtilsGDIPlus::CropQuadrilateral(const QImage& bitmap, const std::vector<QPoint>& corners, int areaWidth,
                                             int areaHeight) {
    return CropQuadrilateralGP(bitmap, corners, areaWidth, areaHeight);
}

// ---------------------------------------------------------------- dates

TDateTime TImageUtilsGDIPlus::GetEXIFDate(const std::string& fileName, bool useDateTaken) {
    platform::exif::PictureMetadata meta;
    if (!platform::exif::ReadMetadata(fileName, meta))
        return -1;
    TDateTime result = -1;
    if (useDateTaken && meta.DateTimeOriginal)
        result = ParseEXIFDateTime(*meta.DateTimeOriginal);
    if (result == -1 && meta.DateTime)
        result = ParseEXIFDateTime(*meta.DateTime);
    return result;
}

// ---------------------------------------------------------------- filters

QImage TImageUtilsGDIPlus::RedEyeGP(const QImage& gp, const QRect& rect, int param1, int param2) {
    return RunFilterInPlace(gp, [&](const platform::filters::RgbBuffer& b) {
        return platform::filters::ApplyRedEye(b, rect.left(), rect.top(), rect.left() + rect.width(),
                                              rect.top() + rect.height(), param1, param2);
    });
}

QImage TImageUtilsGDIPlus::BlurGP(QImage gp, double radius) {
    return RunFilterIntoCopy(std::move(gp), [&](const platform::filters::RgbBuffer& in, const platform::filters::RgbBuffer& out) {
        return platform::filters::GaussianBlur(in, out, radius);
    });
}

QImage TImageUtilsGDIPlus::SharpenGP(QImage gp, int amount) {
    return RunFilterIntoCopy(std::move(gp), [&](const platform::filters::RgbBuffer& in, const platform::filters::RgbBuffer& out) {
        return platform::filters::Sharpen(in, out, amount);
    });
}

QImage TImageUtilsGDIPlus::BrightnessContrastGP(QImage gp, double brightness, double contrast) {
    return RunFilterIntoCopy(std::move(gp), [&](const platform::filters::RgbBuffer& in, const platform::filters::RgbBuffer& out) {
        return platform::filters::AdjustBrightnessContrast(in, out, brightness, contrast);
    });
}
