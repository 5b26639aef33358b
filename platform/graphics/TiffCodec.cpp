#include "platform/graphics/TiffCodec.h"

#include "platform/colour/Colour.h"
#include "platform/graphics/Orientation.h"
#include "platform/graphics/RowDecode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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

// ---- CMYK pictures

// A picture of printing inks (cyan, magenta, yellow, black; 8 or 16 bits, interleaved
// or in planes, in strips or tiles) is read by us rather than by the library's RGBA
// reader, which takes no 16-bit inks and knows no profile: the inks go through the
// file's CMYK profile where it has one, through the plain formula otherwise.
struct TInks {
    int Bits = 8;
    int Samples = 4;    // per pixel, 4 and any extra ones
    int Alpha = -1;     // the extra sample that is opacity, if any
    bool Planes = false;
    std::shared_ptr<const platform::colour::TToSrgb> ToSrgb;  // null: the plain formula
};

bool IsInks(TIFF* tif, TInks& inks) {
    uint16_t photometric = 0, bits = 1, samples = 1, format = SAMPLEFORMAT_UINT, inkSet = INKSET_CMYK, planar = 1;
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) || photometric != PHOTOMETRIC_SEPARATED)
        return false;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkSet);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    if ((bits != 8 && bits != 16) || samples < 4 || samples > 16 || format != SAMPLEFORMAT_UINT ||
        inkSet != INKSET_CMYK)
        return false;
    inks.Bits = bits;
    inks.Samples = samples;
    inks.Planes = planar == PLANARCONFIG_SEPARATE;
    uint16_t extras = 0;
    uint16_t* kinds = nullptr;
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extras, &kinds) && kinds)
        for (uint16_t i = 0; i < extras && 4 + i < samples; ++i)
            if (kinds[i] == EXTRASAMPLE_ASSOCALPHA || kinds[i] == EXTRASAMPLE_UNASSALPHA) {
                inks.Alpha = 4 + i;
                break;
            }
    uint32_t size = 0;
    void* data = nullptr;
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &size, &data) && data && size > 0)
        inks.ToSrgb = platform::colour::SharedToSrgb(std::string(static_cast<const char*>(data), size),
                                                     platform::colour::TRowPixels::Cmyk);
    return true;
}

// Rows of the inks through their strips or tiles: a band of whole strips or of one row of
// tiles at a time, each plane's samples of the band in a buffer of its own.
QImage ReadInkRows(TIFF* tif, const TInks& inks, int w, int h, int orientation, RowSink& sink,
                   const std::string& file) {
    const bool tiled = TIFFIsTiled(tif);
    uint32_t unitW = uint32_t(w), unitH = 0;
    if (tiled) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &unitW);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &unitH);
    } else {
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &unitH);
    }
    if (unitW == 0 || unitH == 0)
        return {};
    const int band = static_cast<int>(std::min<uint32_t>(unitH, uint32_t(h)));
    const int planes = inks.Planes ? inks.Samples : 1;
    const int perPixel = inks.Planes ? 1 : inks.Samples;  // samples a pixel in a plane's buffer
    const int bytes = inks.Bits / 8;
    const int64_t unitBytes = tiled ? TIFFTileSize64(tif) : TIFFStripSize64(tif);
    const int64_t unitNeeds = int64_t(unitW) * (tiled ? unitH : uint32_t(band)) * perPixel * bytes;
    if (unitBytes <= 0 || unitBytes < unitNeeds)
        return {};
    const int64_t planeBytes = int64_t(w) * band * perPixel * bytes;
    const int64_t ownBytes = planeBytes * planes + (tiled ? unitBytes : 0) + int64_t(w) * 4;
    if (!sink.Begin(w, h, orientation, ownBytes))
        return {};
    RunDecodeHook(file);
    std::vector<std::vector<uint8_t>> bands(static_cast<size_t>(planes));
    std::vector<uint8_t> unit, cmyk(size_t(w) * 4);
    try {
        for (auto& b : bands)
            b.resize(size_t(std::max(planeBytes, tiled ? int64_t(0) : unitBytes)));
        if (tiled)
            unit.resize(size_t(unitBytes));
    } catch (const std::bad_alloc&) {
        return {};
    }
    const uint32_t unitsAcross = tiled ? (uint32_t(w) + unitW - 1) / unitW : 1;
    for (int top = 0; top < h; top += band) {
        const int rows = std::min(band, h - top);
        for (int p = 0; p < planes; ++p) {
            if (!tiled) {
                const uint32_t strip = TIFFComputeStrip(tif, uint32_t(top), uint16_t(p));
                if (TIFFReadEncodedStrip(tif, strip, bands[size_t(p)].data(), tmsize_t(bands[size_t(p)].size())) < 0)
                    return {};
                continue;
            }
            for (uint32_t across = 0; across < unitsAcross; ++across) {
                const uint32_t left = across * unitW;
                const uint32_t tile = TIFFComputeTile(tif, left, uint32_t(top), 0, uint16_t(p));
                if (TIFFReadEncodedTile(tif, tile, unit.data(), tmsize_t(unit.size())) < 0)
                    return {};
                const size_t pixelBytes = size_t(perPixel) * bytes;
                const size_t part = std::min<size_t>(unitW, size_t(w) - left) * pixelBytes;
                for (int r = 0; r < rows; ++r)
                    std::memcpy(bands[size_t(p)].data() + (size_t(r) * w + left) * pixelBytes,
                                unit.data() + size_t(r) * unitW * pixelBytes, part);
            }
        }
        CountDecodedRows(rows);
        for (int r = 0; r < rows; ++r) {
            // The sample of pixel x, channel c, in 8 bits (16-bit samples come in the machine's order).
            const auto sample = [&](int x, int c) -> unsigned {
                const size_t at = inks.Planes ? size_t(r) * w + x : (size_t(r) * w + x) * inks.Samples + c;
                const std::vector<uint8_t>& from = bands[size_t(inks.Planes ? c : 0)];
                if (bytes == 1)
                    return from[at];
                uint16_t v;
                std::memcpy(&v, from.data() + 2 * at, 2);
                return (unsigned(v) * 255 + 32767) / 65535;
            };
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 4; ++c)
                    cmyk[size_t(x) * 4 + c] = static_cast<uint8_t>(sample(x, c));
            uint8_t* dst = sink.Row(top + r);
            if (inks.ToSrgb) {
                inks.ToSrgb->Convert(cmyk.data(), dst, w);
            } else {
                for (int x = 0; x < w; ++x) {
                    const unsigned k = 255 - cmyk[size_t(x) * 4 + 3];
                    for (int c = 0; c < 3; ++c)
                        dst[3 * x + c] = static_cast<uint8_t>(k * (255 - cmyk[size_t(x) * 4 + c]) / 255);
                }
            }
            if (inks.Alpha >= 0)
                for (int x = 0; x < w; ++x) {
                    const unsigned a = sample(x, inks.Alpha);
                    for (int c = 0; c < 3; ++c)
                        dst[3 * x + c] = static_cast<uint8_t>((dst[3 * x + c] * a + 255 * (255 - a) + 127) / 255);
                }
            if (!sink.RowDone(top + r))
                return {};
        }
    }
    return sink.Finish();
}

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
    TInks inks;
    if (IsInks(tif.get(), inks))
        return ReadInkRows(tif.get(), inks, w, h, own.Orientation, sink, file);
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
