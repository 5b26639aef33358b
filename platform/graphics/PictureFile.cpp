#include "platform/graphics/PictureFile.h"

#include "platform/graphics/BmpCodec.h"
#include "platform/graphics/JpegCodec.h"
#include "platform/graphics/PngCodec.h"
#include "platform/graphics/TiffCodec.h"

#include <QImageReader>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace platform::graphics {

namespace {
std::atomic<int64_t> gDecodeByteCap{kDefaultDecodeByteCap};
}  // namespace

int64_t DecodeByteCap() { return gDecodeByteCap.load(); }

void SetDecodeByteCap(int64_t bytes) { gDecodeByteCap.store(bytes > 0 ? bytes : kDefaultDecodeByteCap); }

bool FitsDecodeBudget(int64_t width, int64_t height, int bytesPerPixel) {
    if (width <= 0 || height <= 0 || bytesPerPixel <= 0 || !IsAcceptableSize(width, height))
        return false;
    return width * height * bytesPerPixel <= DecodeByteCap();
}

int NormalisedBitDepth(int bitsPerPixel) {
    switch (bitsPerPixel) {
    case 1: case 4: case 8: case 16: case 24: case 32:
        return bitsPerPixel;
    default:
        return 0;
    }
}

PictureFormat DetectPictureFormat(const std::string& file) {
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f)
        return PictureFormat::Unknown;
    unsigned char magic[8] = {};
    const size_t n = std::fread(magic, 1, sizeof magic, f);
    std::fclose(f);
    if (n >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF)
        return PictureFormat::Jpeg;
    if (n >= 8 && std::memcmp(magic, "\x89PNG\r\n\x1a\n", 8) == 0)
        return PictureFormat::Png;
    if (n >= 4 && (std::memcmp(magic, "II*\0", 4) == 0 || std::memcmp(magic, "MM\0*", 4) == 0))
        return PictureFormat::Tiff;
    if (n >= 2 && magic[0] == 'B' && magic[1] == 'M')
        return PictureFormat::Bmp;
    return n > 0 ? PictureFormat::Other : PictureFormat::Unknown;
}

namespace {

bool ReadOtherHeader(const std::string& file, PictureHeader& header) {
    QImageReader reader(QString::fromStdString(file));
    const QSize size = reader.size();
    if (!reader.canRead() || size.width() <= 0 || size.height() <= 0)
        return false;
    header.Width = size.width();
    header.Height = size.height();
    header.BitDepth = 0;
    switch (reader.imageFormat()) {
    case QImage::Format_Mono: case QImage::Format_MonoLSB: header.BitDepth = 1; break;
    case QImage::Format_Indexed8: case QImage::Format_Grayscale8: header.BitDepth = 8; break;
    case QImage::Format_RGB888: header.BitDepth = 24; break;
    case QImage::Format_RGB32: case QImage::Format_ARGB32: case QImage::Format_ARGB32_Premultiplied:
        header.BitDepth = 32; break;
    default: break;
    }
    return true;
}

QImage DecodeOther(const std::string& file, PictureHeader* header) {
    PictureHeader own;
    if (!ReadOtherHeader(file, own))
        return {};
    if (header)
        *header = own;
    // The reader's own bitmap (up to 8 bytes a pixel for deep formats) and our copy.
    if (!FitsDecodeBudget(own.Width, own.Height, 8 + 3))
        return {};
    QImageReader reader(QString::fromStdString(file));
    QImage image = reader.read();
    if (image.isNull())
        return {};
    if (image.hasAlphaChannel()) {
        QImage opaque(image.size(), QImage::Format_RGB888);
        opaque.fill(Qt::white);
        QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < argb.height(); ++y) {
            const QRgb* src = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
            uchar* dst = opaque.scanLine(y);
            for (int x = 0; x < argb.width(); ++x) {
                const int a = qAlpha(src[x]);
                dst[3 * x] = static_cast<uchar>((qRed(src[x]) * a + 255 * (255 - a)) / 255);
                dst[3 * x + 1] = static_cast<uchar>((qGreen(src[x]) * a + 255 * (255 - a)) / 255);
                dst[3 * x + 2] = static_cast<uchar>((qBlue(src[x]) * a + 255 * (255 - a)) / 255);
            }
        }
        return opaque;
    }
    return image.convertToFormat(QImage::Format_RGB888);
}

}  // namespace

bool ReadPictureHeader(const std::string& file, PictureHeader& header) {
    header = {};
    bool ok = false;
    switch (DetectPictureFormat(file)) {
    case PictureFormat::Jpeg: ok = ReadJpegHeader(file, header); break;
    case PictureFormat::Png: ok = ReadPngHeader(file, header); break;
    case PictureFormat::Tiff: ok = ReadTiffHeader(file, header); break;
    case PictureFormat::Bmp: ok = ReadBmpHeader(file, header); break;
    case PictureFormat::Other: ok = ReadOtherHeader(file, header); break;
    case PictureFormat::Unknown: break;
    }
    if (!ok || !IsAcceptableSize(header.Width, header.Height)) {
        header = {};
        return false;
    }
    return true;
}

QImage DecodePicture(const std::string& file, int minWidth, int minHeight, PictureHeader* header) {
    if (header)
        *header = {};
    switch (DetectPictureFormat(file)) {
    case PictureFormat::Jpeg: return DecodeJpeg(file, minWidth, minHeight, header);
    case PictureFormat::Png: return DecodePng(file, header);
    case PictureFormat::Tiff: return DecodeTiff(file, header);
    case PictureFormat::Bmp: return DecodeBmp(file, header);
    case PictureFormat::Other: return DecodeOther(file, header);
    case PictureFormat::Unknown: break;
    }
    return {};
}

}  // namespace platform::graphics
