#include "platform/graphics/PngCodec.h"

#include "platform/graphics/Orientation.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include <png.h>

namespace platform::graphics {

namespace {

uint32_t BigEndian32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// The orientation from an eXIf chunk before the picture data; the walk reads only
// the chunk headers and skips their contents.
int ReadOrientation(FILE* f) {
    constexpr int kMaxChunks = 1000;
    constexpr uint32_t kMaxExif = 1 << 20;
    for (int i = 0; i < kMaxChunks; ++i) {
        unsigned char head[8];
        if (std::fread(head, 1, sizeof head, f) != sizeof head)
            return 1;
        const uint32_t length = BigEndian32(head);
        if (length > 0x7FFFFFFF)
            return 1;
        if (std::memcmp(head + 4, "IDAT", 4) == 0 || std::memcmp(head + 4, "IEND", 4) == 0)
            return 1;
        if (std::memcmp(head + 4, "eXIf", 4) == 0) {
            if (length > kMaxExif)
                return 1;
            std::vector<uint8_t> data(length);
            if (std::fread(data.data(), 1, length, f) != length)
                return 1;
            return ExifOrientationOf(data.data(), data.size());
        }
        if (std::fseek(f, static_cast<long>(length) + 4, SEEK_CUR) != 0)  // content and CRC
            return 1;
    }
    return 1;
}

}  // namespace

// The IHDR chunk always comes first: signature (8), length and type (8), then
// width, height, bit depth and colour type; its CRC follows.
bool ReadPngHeader(const std::string& file, PictureHeader& header) {
    header = {};
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f)
        return false;
    unsigned char buf[33];
    const size_t n = std::fread(buf, 1, sizeof buf, f);
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (n < sizeof buf || std::memcmp(buf, kSignature, 8) != 0 || std::memcmp(buf + 12, "IHDR", 4) != 0 ||
        BigEndian32(buf + 8) != 13) {
        std::fclose(f);
        return false;
    }
    const int orientation = ReadOrientation(f);
    std::fclose(f);
    const uint32_t w = BigEndian32(buf + 16), h = BigEndian32(buf + 20);
    if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF)
        return false;
    const int bitDepth = buf[24];
    int channels = 0;
    switch (buf[25]) {
    case 0: channels = 1; break;  // grey
    case 2: channels = 3; break;  // RGB
    case 3: channels = 1; break;  // palette
    case 4: channels = 2; break;  // grey and alpha
    case 6: channels = 4; break;  // RGBA
    default: return false;
    }
    header.Orientation = orientation;
    header.Width = static_cast<int>(SwapsSides(orientation) ? h : w);
    header.Height = static_cast<int>(SwapsSides(orientation) ? w : h);
    header.BitDepth = NormalisedBitDepth(channels * bitDepth);
    return true;
}

QImage DecodePng(const std::string& file, PictureHeader* header) {
    DecodeScope scope;
    PictureHeader own;
    if (!ReadPngHeader(file, own)) {
        if (header)
            *header = {};
        return {};
    }
    if (header)
        *header = own;
    // The bitmap, and a second one while it is turned upright; nothing is read
    // from the picture data of a file that declares more.
    const int bytesPerPixel = own.Orientation == 1 ? 3 : 6;
    if (!ReserveDecodeMemory(own.Width, own.Height, bytesPerPixel))
        return {};
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str()))
        return {};
    if (!ReserveDecodeMemory(image.width, image.height, bytesPerPixel)) {
        png_image_free(&image);
        return {};
    }
    image.format = PNG_FORMAT_RGB;
    QImage result(static_cast<int>(image.width), static_cast<int>(image.height), QImage::Format_RGB888);
    if (result.isNull()) {
        png_image_free(&image);
        return {};
    }
    png_color white{255, 255, 255};
    // The row stride counts components, which for 8-bit RGB are bytes.
    if (!png_image_finish_read(&image, &white, result.bits(), static_cast<png_int_32>(result.bytesPerLine()), nullptr)) {
        png_image_free(&image);
        return {};
    }
    png_image_free(&image);
    return ToUpright(result, own.Orientation);
}

}  // namespace platform::graphics
