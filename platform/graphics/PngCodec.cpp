#include "platform/graphics/PngCodec.h"

#include <cstdio>
#include <cstring>

#include <png.h>

namespace platform::graphics {

namespace {

uint32_t BigEndian32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

}  // namespace

// The IHDR chunk always comes first: signature (8), length and type (8), then
// width, height, bit depth and colour type.
bool ReadPngHeader(const std::string& file, PictureHeader& header) {
    header = {};
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f)
        return false;
    unsigned char buf[26];
    const size_t n = std::fread(buf, 1, sizeof buf, f);
    std::fclose(f);
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (n < sizeof buf || std::memcmp(buf, kSignature, 8) != 0 || std::memcmp(buf + 12, "IHDR", 4) != 0)
        return false;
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
    header.Width = static_cast<int>(w);
    header.Height = static_cast<int>(h);
    header.BitDepth = NormalisedBitDepth(channels * bitDepth);
    return true;
}

QImage DecodePng(const std::string& file, PictureHeader* header) {
    PictureHeader own;
    if (!ReadPngHeader(file, own)) {
        if (header)
            *header = {};
        return {};
    }
    if (header)
        *header = own;
    if (!IsAcceptableSize(own.Width, own.Height))
        return {};
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str()))
        return {};
    if (!IsAcceptableSize(image.width, image.height)) {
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
    return result;
}

}  // namespace platform::graphics
