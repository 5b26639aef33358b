#include "platform/graphics/TiffCodec.h"

#include "platform/graphics/Orientation.h"

#include <memory>
#include <mutex>
#include <vector>

#include <tiffio.h>

namespace platform::graphics {

namespace {

// libtiff prints warnings and errors to stderr by default; broken files are
// reported by our results instead.
void SilenceLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
}

struct TiffCloser {
    void operator()(TIFF* t) const { if (t) TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// header gets the upright sides; stored (when given) the sides as stored.
bool HeaderOf(TIFF* tif, PictureHeader& header, QSize* stored = nullptr) {
    uint32_t w = 0, h = 0;
    uint16_t bits = 1, samples = 1, orientation = ORIENTATION_TOPLEFT;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h))
        return false;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF)
        return false;
    // The tag's values are those of EXIF, which took them from TIFF.
    header.Orientation = orientation >= 1 && orientation <= 8 ? orientation : 1;
    const bool swap = SwapsSides(header.Orientation);
    header.Width = static_cast<int>(swap ? h : w);
    header.Height = static_cast<int>(swap ? w : h);
    header.BitDepth = NormalisedBitDepth(bits * samples);
    if (stored)
        *stored = QSize(static_cast<int>(w), static_cast<int>(h));
    return true;
}

}  // namespace

bool ReadTiffHeader(const std::string& file, PictureHeader& header) {
    header = {};
    SilenceLibrary();
    TiffPtr tif(TIFFOpen(file.c_str(), "r"));
    if (!tif || !HeaderOf(tif.get(), header)) {
        header = {};
        return false;
    }
    return true;
}

QImage DecodeTiff(const std::string& file, PictureHeader* header) {
    DecodeScope scope;
    if (header)
        *header = {};
    SilenceLibrary();
    TiffPtr tif(TIFFOpen(file.c_str(), "r"));
    PictureHeader own;
    QSize stored;
    if (!tif || !HeaderOf(tif.get(), own, &stored))
        return {};
    if (header)
        *header = own;
    // The library's 32-bit raster and our 24-bit copy (turned from the raster, so no third).
    if (!ReserveDecodeMemory(own.Width, own.Height, 4 + 3))
        return {};
    const int w = stored.width(), h = stored.height();
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    std::vector<uint32_t> raster;
    try {
        raster.resize(count);
    } catch (const std::bad_alloc&) {
        return {};
    }
    // Asked for in the file's own orientation, the library hands the rows and
    // columns over as stored; they are turned upright below.
    if (!TIFFReadRGBAImageOriented(tif.get(), static_cast<uint32_t>(w), static_cast<uint32_t>(h), raster.data(),
                                   own.Orientation, 0))
        return {};
    const int o = own.Orientation;
    QImage result(own.Width, own.Height, QImage::Format_RGB888);
    if (result.isNull())
        return {};
    for (int y = 0; y < result.height(); ++y) {
        uchar* dst = result.scanLine(y);
        for (int x = 0; x < result.width(); ++x) {
            int sx, sy;
            StoredPixelOf(o, x, y, w, h, sx, sy);
            const uint32_t p = raster[static_cast<size_t>(sy) * w + sx];
            // Alpha over white; the raster holds premultiplied values.
            const unsigned a = TIFFGetA(p);
            dst[3 * x] = static_cast<uchar>(TIFFGetR(p) + 255 - a);
            dst[3 * x + 1] = static_cast<uchar>(TIFFGetG(p) + 255 - a);
            dst[3 * x + 2] = static_cast<uchar>(TIFFGetB(p) + 255 - a);
        }
    }
    return result;
}

}  // namespace platform::graphics
