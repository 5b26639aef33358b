#include "platform/graphics/BmpCodec.h"

#include "platform/files/Files.h"

#include <QImageReader>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

namespace {

// The common form written by this system and most programs: an info header of
// 40 bytes or more, one plane of 24 bits, no compression. Read straight into
// the 24-bit picture; anything else goes to the general reader.
QImage DecodePlainBmp(const std::string& file, int width, int height) {
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f)
        return {};
    QImage image;
    unsigned char head[54];
    if (std::fread(head, 1, sizeof head, f) == sizeof head && Little32(head + 14) >= 40 &&
        Little16(head + 26) == 1 && Little16(head + 28) == 24 && Little32(head + 30) == 0) {
        const uint32_t offset = Little32(head + 10);
        const bool topDown = static_cast<int32_t>(Little32(head + 22)) < 0;
        const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
        if (offset >= sizeof head && std::fseek(f, long(offset), SEEK_SET) == 0)
            image = QImage(width, height, QImage::Format_RGB888);
        std::vector<unsigned char> row(stride);
        for (int y = 0; !image.isNull() && y < height; ++y) {
            if (std::fread(row.data(), 1, stride, f) != stride) {
                image = QImage();
                break;
            }
            uchar* out = image.scanLine(topDown ? y : height - 1 - y);
            for (int x = 0; x < width; ++x) {
                out[3 * x] = row[3 * x + 2];
                out[3 * x + 1] = row[3 * x + 1];
                out[3 * x + 2] = row[3 * x];
            }
        }
    }
    std::fclose(f);
    return image;
}

void PutLittle32(std::string& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

QImage DecodeBmp(const std::string& file, PictureHeader* header) {
    DecodeScope scope;
    PictureHeader own;
    const bool ok = ReadBmpHeader(file, own);
    if (header)
        *header = own;
    // The reader's bitmap (up to 4 bytes a pixel) and the 24-bit copy.
    if (!ok || !ReserveDecodeMemory(own.Width, own.Height, 4 + 3))
        return {};
    if (QImage plain = DecodePlainBmp(file, own.Width, own.Height); !plain.isNull())
        return plain;
    QImageReader reader(QString::fromStdString(file), "bmp");
    QImage image = reader.read();
    if (image.isNull())
        return {};
    return image.convertToFormat(QImage::Format_RGB888);
}

// A 24-bit bottom-up BMP written in one piece: with the 40-byte info header, or
// with a colour profile the 124-byte one that embeds it after the pixels.
bool SaveBmp(const QImage& image, const std::string& file, const std::string& iccProfile) {
    if (image.isNull())
        return false;
    const QImage rgb = image.format() == QImage::Format_RGB888 ? image : image.convertToFormat(QImage::Format_RGB888);
    if (rgb.isNull())
        return false;
    const int w = rgb.width(), h = rgb.height();
    const size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
    const size_t info = iccProfile.empty() ? 40 : 124;
    const size_t offset = 14 + info;
    const size_t pixels = stride * size_t(h), total = offset + pixels + iccProfile.size();
    if (total > 0xFFFFFFFFu)
        return false;
    std::string bytes(total, '\0');
    bytes[0] = 'B';
    bytes[1] = 'M';
    PutLittle32(bytes, 2, uint32_t(total));
    PutLittle32(bytes, 10, uint32_t(offset));
    PutLittle32(bytes, 14, uint32_t(info));
    PutLittle32(bytes, 18, uint32_t(w));
    PutLittle32(bytes, 22, uint32_t(h));
    bytes[26] = 1;   // planes
    bytes[28] = 24;  // bits a pixel; compression 0
    PutLittle32(bytes, 34, uint32_t(pixels));
    PutLittle32(bytes, 38, 2835);  // 72 dpi
    PutLittle32(bytes, 42, 2835);
    if (!iccProfile.empty()) {
        PutLittle32(bytes, 14 + 56, 0x4D424544);  // "MBED": the profile is embedded
        PutLittle32(bytes, 14 + 108, 4);          // rendering intent: pictures (perceptual)
        PutLittle32(bytes, 14 + 112, uint32_t(info + pixels));  // counted from the info header
        PutLittle32(bytes, 14 + 116, uint32_t(iccProfile.size()));
        bytes.replace(offset + pixels, iccProfile.size(), iccProfile);
    }
    for (int y = 0; y < h; ++y) {
        const uchar* in = rgb.constScanLine(h - 1 - y);
        char* out = bytes.data() + offset + size_t(y) * stride;
        for (int x = 0; x < w; ++x) {
            out[3 * x] = static_cast<char>(in[3 * x + 2]);
            out[3 * x + 1] = static_cast<char>(in[3 * x + 1]);
            out[3 * x + 2] = static_cast<char>(in[3 * x]);
        }
    }
    try {
        files::WriteFileAtomically(file, bytes);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace platform::graphics
