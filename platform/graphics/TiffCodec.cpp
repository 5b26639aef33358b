#include "platform/graphics/TiffCodec.h"

#include "platform/graphics/Orientation.h"
#include "platform/graphics/RowDecode.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

#include <tiffio.h>
#include <unistd.h>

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

// A regular file only, opened by us; the library closes the descriptor with the file.
// Read, not mapped: a huge picture's pages would otherwise all stay with the process
// while its rows are scaled, as if it were decoded whole.
TiffPtr OpenTiff(const std::string& file, int64_t& fileBytes) {
    SilenceLibrary();
    const int fd = OpenPictureDescriptor(file, &fileBytes);
    if (fd < 0)
        return nullptr;
    TIFF* tif = TIFFFdOpen(fd, file.c_str(), "rm");
    if (!tif)
        ::close(fd);
    return TiffPtr(tif);
}

// How far a compression packs picture data at best, for the check of a header
// against its file. Fax codes need at least a bit a row whatever the width.
struct TBestRatio {
    double Ratio;
    bool PerRow;
};
TBestRatio BestRatioOf(uint16_t compression) {
    switch (compression) {
    case COMPRESSION_NONE: return {1, false};
    case COMPRESSION_CCITTRLE: case COMPRESSION_CCITTFAX3: case COMPRESSION_CCITTFAX4: case COMPRESSION_CCITTRLEW:
        return {8, true};
    case COMPRESSION_LZW: return {1400, false};  // 12-bit codes, the table full of ever longer runs
    case COMPRESSION_ADOBE_DEFLATE: case COMPRESSION_DEFLATE: return {1040, false};
    case COMPRESSION_PACKBITS: return {64, false};  // 128 bytes in 2
    case COMPRESSION_OJPEG: case COMPRESSION_JPEG: return {0, false};  // by pixels, see below
    default: return {65536, false};
    }
}

// JPEG data takes at least a bit for each 8 x 8 block of its first component.
constexpr double kJpegBestPixelsPerByte = 512;

// header gets the upright sides; stored (when given) the sides as stored.
bool HeaderOf(TIFF* tif, const std::string& file, int64_t fileBytes, PictureHeader& header, QSize* stored = nullptr) {
    uint32_t w = 0, h = 0;
    uint16_t bits = 1, samples = 1, orientation = ORIENTATION_TOPLEFT, compression = COMPRESSION_NONE;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h))
        return false;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF || bits == 0 || samples == 0)
        return false;
    // The header against the bytes that must hold its picture data.
    const TBestRatio best = BestRatioOf(compression);
    const double storedBytes = std::ceil(double(w) * bits * samples / 8) * h;
    if (best.PerRow ? !CanHold(file, fileBytes, w, h, h, best.Ratio)
        : best.Ratio == 0 ? !CanHold(file, fileBytes, w, h, double(w) * h, kJpegBestPixelsPerByte)
                          : !CanHold(file, fileBytes, w, h, storedBytes, best.Ratio))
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

// A band of rows read at once: the strips' or tiles' own height, several of them
// for narrow pictures; a strip too tall for that means the whole picture at once.
constexpr int64_t kBandBytes = int64_t(512) << 10;
constexpr int64_t kMaxBandBytes = int64_t(32) << 20;

int BandRowsOf(TIFF* tif, int width, int height) {
    uint32_t unit = 0;
    if (TIFFIsTiled(tif))
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &unit);
    else
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &unit);
    const int64_t rowBytes = int64_t(width) * 4;
    if (unit == 0 || unit >= uint32_t(height) || int64_t(unit) * rowBytes > kMaxBandBytes)
        return height;
    const int64_t units = std::max<int64_t>(1, kBandBytes / (rowBytes * unit));
    return static_cast<int>(std::min<int64_t>(height, units * unit));
}

struct RgbaImage {
    TIFFRGBAImage image{};
    bool begun = false;
    ~RgbaImage() {
        if (begun)
            TIFFRGBAImageEnd(&image);
    }
};

}  // namespace

bool ReadTiffHeader(const std::string& file, PictureHeader& header) {
    header = {};
    int64_t fileBytes = 0;
    TiffPtr tif = OpenTiff(file, fileBytes);
    if (!tif || !HeaderOf(tif.get(), file, fileBytes, header)) {
        header = {};
        return false;
    }
    return true;
}

QImage ReadTiffRows(const std::string& file, RowSink& sink, PictureHeader* header) {
    DecodeScope scope;
    if (header)
        *header = {};
    int64_t fileBytes = 0;
    TiffPtr tif = OpenTiff(file, fileBytes);
    PictureHeader own;
    QSize stored;
    if (!tif || !HeaderOf(tif.get(), file, fileBytes, own, &stored))
        return {};
    if (header)
        *header = own;
    const int w = stored.width(), h = stored.height();
    char message[1024] = {};
    RgbaImage rgba;
    if (!TIFFRGBAImageOK(tif.get(), message) || !TIFFRGBAImageBegin(&rgba.image, tif.get(), 0, message))
        return {};
    rgba.begun = true;
    // Asked for in the file's own orientation, the library hands the rows over as
    // stored (nothing flipped); they are turned upright at the end.
    rgba.image.req_orientation = static_cast<uint16_t>(own.Orientation);
    const int band = BandRowsOf(tif.get(), w, h);
    // The band's 32-bit raster, and the strip or tile the library decodes into.
    const int64_t libraryBytes = TIFFIsTiled(tif.get()) ? TIFFTileSize64(tif.get()) : TIFFStripSize64(tif.get());
    if (!sink.Begin(w, h, own.Orientation, int64_t(w) * band * 4 + std::max<int64_t>(0, libraryBytes)))
        return {};
    RunDecodeHook(file);
    std::vector<uint32_t> raster;
    try {
        raster.resize(size_t(w) * size_t(band));
    } catch (const std::bad_alloc&) {
        return {};
    }
    for (int top = 0; top < h; top += band) {
        const int rows = std::min(band, h - top);
        rgba.image.row_offset = top;
        rgba.image.col_offset = 0;
        if (!TIFFRGBAImageGet(&rgba.image, raster.data(), static_cast<uint32_t>(w), static_cast<uint32_t>(rows)))
            return {};
        CountDecodedRows(rows);
        for (int r = 0; r < rows; ++r) {
            uint8_t* dst = sink.Row(top + r);
            const uint32_t* src = raster.data() + size_t(r) * w;
            for (int x = 0; x < w; ++x) {
                const uint32_t p = src[x];
                // Alpha over white; the raster holds premultiplied values.
                const unsigned a = TIFFGetA(p);
                dst[3 * x] = static_cast<uint8_t>(TIFFGetR(p) + 255 - a);
                dst[3 * x + 1] = static_cast<uint8_t>(TIFFGetG(p) + 255 - a);
                dst[3 * x + 2] = static_cast<uint8_t>(TIFFGetB(p) + 255 - a);
            }
            if (!sink.RowDone(top + r))
                return {};
        }
    }
    return sink.Finish();
}

QImage DecodeTiff(const std::string& file, PictureHeader* header) {
    FullSink sink;
    return ReadTiffRows(file, sink, header);
}

}  // namespace platform::graphics
