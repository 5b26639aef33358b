#pragma once
// Small pictures made by the tests themselves.
#include "platform/graphics/Color.h"

#include <QImage>

#include <sched.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fixtures {

using platform::graphics::TColor;

// A picture of one colour.
QImage Solid(int width, int height, TColor color);

// Writes a JPEG (quality 90); returns its path.
std::string WriteJpeg(const std::string& path, const QImage& image, int quality = 90);

// A camera-like 4000 x 3000 JPEG: blue, with an EXIF block (make, model, dates) and a
// red 160 x 120 embedded thumbnail, so that a result tells where it came from.
std::string WriteCameraJpeg(const std::string& path);

// An RGB TIFF of 8 or 16 bits per sample in one colour; returns its path.
std::string WriteTiff(const std::string& path, int width, int height, int bits, uint8_t r, uint8_t g, uint8_t b);

// A JPEG 2000 codestream's main header (SIZ, COD, QCD) for width x height in tiles
// of tile x tile, followed (withTile) by one empty tile-part and the end marker.
std::string Jpeg2000Codestream(uint32_t width, uint32_t height, uint32_t tile, bool withTile = true,
                               uint16_t components = 3);

// The colour at (x, y) as a TColor.
TColor PixelAt(const QImage& image, int x, int y);

// True when every channel of the pixel is within tolerance of the colour.
bool IsNear(const QImage& image, int x, int y, TColor color, int tolerance = 12);

// Runs an outside program (the reference tools: vipsthumbnail, opj_decompress,
// exiftool) with an argument vector and returns what it wrote to its standard
// output; exitCode (when given) receives its exit code. Throws when it cannot start.
std::string RunTool(const std::vector<std::string>& arguments, int* exitCode = nullptr);

// The mean difference of all channels of two pictures of the same size (255 when
// the sizes differ or one is null).
double MeanChannelError(const QImage& a, const QImage& b);

// Writes count JPEGs "IMG_0000.jpg", "IMG_0001.jpg", ... of gradients under fine noise (real work
// for the decoder) into the folder, which is made when missing.
void WriteNoisyPictures(const std::filesystem::path& folder, int count, int width, int height);

// Keeps one core busy at the ordinary priority while it lives.
class TBusyThread {
public:
    TBusyThread();
    ~TBusyThread();

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Pins this thread, and the threads it starts meanwhile, to its first core.
class TOneCore {
public:
    TOneCore();
    ~TOneCore();

private:
    cpu_set_t before_{};
};

}  // namespace fixtures
