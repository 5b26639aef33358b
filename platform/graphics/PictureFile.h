#pragma once
// Picture files of every supported format: the header without decoding, and a
// 24-bit decode, optionally reduced while decoding where the format allows it.
#include <QImage>
#include <cstdint>
#include <string>

namespace platform::graphics {

struct PictureHeader {
    int Width = 0;
    int Height = 0;
    int BitDepth = 0;  // bits per pixel as stored: 1, 4, 8, 16, 24 or 32; 0 for any other layout
};

// A header that declares more pixels than this is refused before anything is
// allocated for it: a few bytes of a broken or hostile file must not claim gigabytes.
constexpr int64_t kMaxPicturePixels = 250'000'000;

inline bool IsAcceptableSize(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width * height <= kMaxPicturePixels;
}

// Bits per pixel in the form callers know it; layouts outside the usual set give 0.
int NormalisedBitDepth(int bitsPerPixel);

enum class PictureFormat { Unknown, Bmp, Jpeg, Png, Tiff, Other };

// By content, not by the name: a renamed file still decodes.
PictureFormat DetectPictureFormat(const std::string& file);

// False (header zeroed) when the file is missing, unknown, broken or too large.
bool ReadPictureHeader(const std::string& file, PictureHeader& header);

// The whole picture as Format_RGB888. With minWidth and minHeight above 0 a JPEG
// is reduced in the decoder to the smallest size that still covers that box; other
// formats come at full size. A null image when the file cannot be decoded or its
// header is refused; header (when given) receives the file's own size.
QImage DecodePicture(const std::string& file, int minWidth = 0, int minHeight = 0,
                     PictureHeader* header = nullptr);

// Writes a 24-bit BMP through the atomic replacement; false on failure.
bool SaveBmp(const QImage& image, const std::string& file);

}  // namespace platform::graphics
