#include "platform/graphics/BmpCodec.h"

#include "platform/files/Files.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <cstdio>
#include <cstdlib>

namespace platform::graphics {

namespace {

uint32_t Little32(const unsigned char* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint16_t Little16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

// File header (14 bytes), then the info header: its size tells the old core form
// (12 bytes, 16-bit sides) from the later ones (32-bit sides, negative height = top-down).
bool ReadBmpHeader(const std::string& file, PictureHeader& header) {
    header = {};
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f)
        return false;
    unsigned char buf[30];
    const size_t n = std::fread(buf, 1, sizeof buf, f);
    std::fclose(f);
    if (n < 26 || buf[0] != 'B' || buf[1] != 'M')
        return false;
    const uint32_t infoSize = Little32(buf + 14);
    int64_t w = 0, h = 0;
    int bits = 0;
    if (infoSize == 12) {
        w = Little16(buf + 18);
        h = Little16(buf + 20);
        bits = Little16(buf + 24);
    } else if (infoSize >= 40 && n >= 30) {
        w = static_cast<int32_t>(Little32(buf + 18));
        h = std::llabs(static_cast<int32_t>(Little32(buf + 22)));
        bits = Little16(buf + 28);
    } else {
        return false;
    }
    if (w <= 0 || h <= 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF)
        return false;
    header.Width = static_cast<int>(w);
    header.Height = static_cast<int>(h);
    header.BitDepth = NormalisedBitDepth(bits);
    return true;
}

QImage DecodeBmp(const std::string& file, PictureHeader* header) {
    PictureHeader own;
    const bool ok = ReadBmpHeader(file, own);
    if (header)
        *header = own;
    // The reader's bitmap (up to 4 bytes a pixel) and the 24-bit copy.
    if (!ok || !FitsDecodeBudget(own.Width, own.Height, 4 + 3))
        return {};
    QImageReader reader(QString::fromStdString(file), "bmp");
    QImage image = reader.read();
    if (image.isNull())
        return {};
    return image.convertToFormat(QImage::Format_RGB888);
}

bool SaveBmp(const QImage& image, const std::string& file) {
    if (image.isNull())
        return false;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "bmp");
    if (!writer.write(image.convertToFormat(QImage::Format_RGB888)))
        return false;
    try {
        files::WriteFileAtomically(file, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace platform::graphics
