#pragma once
// JPEG through libjpeg-turbo: header-only reads, reduction in the DCT domain
// (1/8 to 8/8) while decoding, and encoding with a given quality.
#include "platform/graphics/PictureFile.h"

#include <QImage>
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::graphics {

// False as well for a file too short for the pixels its header declares, even at
// the best the coding can do (a bit for each block of 8 x 8 pixels).
bool ReadJpegHeader(const std::string& file, PictureHeader& header);
// The same from the file's bytes in memory (what comes up to the picture data is enough).
bool ReadJpegHeaderData(const uint8_t* data, size_t size, PictureHeader& header, int64_t fileBytes = -1);

// Format_RGB888; with a box, the smallest DCT scaling whose output still covers
// minWidth x minHeight. Null when the data cannot be decoded or is too large.
// A CMYK picture comes in sRGB: through its embedded CMYK profile, or without one
// by the plain formula (1 - c)(1 - k).
// extraBytes: what the caller holds beside the picture (for the decode budget).
QImage DecodeJpeg(const std::string& file, int minWidth = 0, int minHeight = 0,
                  PictureHeader* header = nullptr, int64_t extraBytes = 0);
QImage DecodeJpegData(const uint8_t* data, size_t size, int minWidth = 0, int minHeight = 0,
                      PictureHeader* header = nullptr);

// A JPEG reduced in its decoder is decoded with the fast transform and plain colour
// upsampling (previews and thumbnails, smoothed by the scaling after it anyway). While
// this lives, the decodes of its thread use the exact transform and smooth upsampling
// instead: the fast ones move a print's colours by a few units where a channel is steep.
class ExactJpegScope {
public:
    ExactJpegScope();
    ~ExactJpegScope();
    ExactJpegScope(const ExactJpegScope&) = delete;
    ExactJpegScope& operator=(const ExactJpegScope&) = delete;

private:
    bool outer_;
};

// The encoded file in memory (baseline, 4:2:0); empty on failure. quality 1..100.
std::string EncodeJpeg(const QImage& image, int quality);

// EncodeJpeg written through the atomic replacement; false on failure.
bool SaveJpeg(const QImage& image, const std::string& file, int quality);

// The quality setting a file was most likely written with, from its luminance
// table against the standard one; -1 when the file cannot be read.
int EstimateJpegQuality(const std::string& file);

}  // namespace platform::graphics
