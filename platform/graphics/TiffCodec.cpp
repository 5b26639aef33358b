#include "platform/graphics/TiffCodec.h"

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

bool HeaderOf(TIFF* tif, PictureHeader& header) {
    uint32_t w = 0, h = 0;
    uint16_t bits = 1, samples = 1;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h))
        return false;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF)
        return false;
    header.Width = static_cast<int>(w);
    header.Height = static_cast<int>(h);
    header.BitDepth = NormalisedBitDepth(bits * samples);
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
    if (header)
        *header = {};
    SilenceLibrary();
    TiffPtr tif(TIFFOpen(file.c_str(), "r"));
    PictureHeader own;
    if (!tif || !HeaderOf(tif.get(), own))
        return {};
    if (header)
        *header = own;
    if (!IsAcceptableSize(own.Width, own.Height))
        return {};
    const size_t count = static_cast<size_t>(own.Width) * static_cast<size_t>(own.Height);
    std::vector<uint32_t> raster;
    try {
        raster.resize(count);
    } catch (const std::bad_alloc&) {
        return {};
    }
    if (!TIFFReadRGBAImageOriented(tif.get(), static_cast<uint32_t>(own.Width), static_cast<uint32_t>(own.Height),
                                   raster.data(), ORIENTATION_TOPLEFT, 0))
        return {};
    QImage result(own.Width, own.Height, QImage::Format_RGB888);
    if (result.isNull())
        return {};
    for (int y = 0; y < own.Height; ++y) {
        const uint32_t* src = raster.data() + static_cast<size_t>(y) * own.Width;
        uchar* dst = result.scanLine(y);
        for (int x = 0; x < own.Width; ++x) {
            const uint32_t p = src[x];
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
