// PNG, TIFF and BMP pictures scaled while their rows are read: the thumbnail is
// the one the whole decode and the scaling give (the same pixels, upright, in the
// same colours), and a huge picture costs the result and a few rows, not its bitmap.
#include "pictures/ImageUtils.h"
#include "pictures/ImageUtilsImpl.h"
#include "pictures/imageserver/BitmapCache.h"
#include "platform/graphics/BmpCodec.h"
#include "platform/graphics/PictureFile.h"
#include "platform/graphics/Resample.h"
#include "tests/common/ProcessMemory.h"
#include "tests/common/TestSupport.h"
#include "tests/pictures/ImageServerSupport.h"
#include "tests/pictures/PictureFixtures.h"

#include <gtest/gtest.h>

#include <QImageWriter>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <tiffio.h>

namespace gfx = platform::graphics;
namespace fs = std::filesystem;

namespace {

using testsupport::StatusBytes;

const bool gCapReset = testsupport::AddStateReset([] { gfx::SetDecodeByteCap(0); });

using testsupport::InSandbox;

// Noise over a gradient: what a photo gives the scaling filter, with no two rows alike.
QImage Photo(int width, int height, unsigned seed = 3) {
    QImage image(width, height, QImage::Format_RGB888);
    std::minstd_rand random(seed);
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const int n = int(random() % 64) - 32;
            row[3 * x] = uchar(std::clamp(x * 255 / width + n, 0, 255));
            row[3 * x + 1] = uchar(std::clamp(y * 255 / height + n, 0, 255));
            row[3 * x + 2] = uchar(std::clamp(128 + n * 2, 0, 255));
        }
    }
    return image;
}

int MaxDifference(const QImage& a, const QImage& b) {
    if (a.isNull() || b.isNull() || a.size() != b.size())
        return 256;
    const QImage x = a.convertToFormat(QImage::Format_RGB888), y = b.convertToFormat(QImage::Format_RGB888);
    int most = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int i = 0; i < x.width() * 3; ++i)
            most = std::max(most, std::abs(int(x.constScanLine(row)[i]) - int(y.constScanLine(row)[i])));
    return most;
}

double Psnr(const QImage& a, const QImage& b) {
    const double error = fixtures::MeanChannelError(a, b);
    if (error >= 255)
        return 0;
    double sum = 0;
    const QImage x = a.convertToFormat(QImage::Format_RGB888), y = b.convertToFormat(QImage::Format_RGB888);
    for (int row = 0; row < x.height(); ++row)
        for (int i = 0; i < x.width() * 3; ++i) {
            const double d = double(x.constScanLine(row)[i]) - y.constScanLine(row)[i];
            sum += d * d;
        }
    const double mse = sum / (double(x.width()) * x.height() * 3);
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// A TIFF of the picture: strips of rowsPerStrip rows, or tiles of tile x tile pixels.
std::string WriteTiffOf(const std::string& path, const QImage& rgb, uint16_t compression, int rowsPerStrip,
                        int tile = 0, uint16_t orientation = ORIENTATION_TOPLEFT) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, rgb.width());
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, rgb.height());
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
    if (tile > 0) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, tile);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, tile);
        std::vector<uint8_t> buffer(size_t(tile) * tile * 3);
        for (int ty = 0; ty < rgb.height(); ty += tile)
            for (int tx = 0; tx < rgb.width(); tx += tile) {
                std::fill(buffer.begin(), buffer.end(), 0);
                for (int y = ty; y < std::min(rgb.height(), ty + tile); ++y)
                    std::memcpy(&buffer[size_t(y - ty) * tile * 3], rgb.constScanLine(y) + size_t(tx) * 3,
                                size_t(std::min(tile, rgb.width() - tx)) * 3);
                TIFFWriteTile(tif, buffer.data(), uint32_t(tx), uint32_t(ty), 0, 0);
            }
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
        for (int y = 0; y < rgb.height(); ++y)
            TIFFWriteScanline(tif, const_cast<uchar*>(rgb.constScanLine(y)), uint32_t(y), 0);
    }
    TIFFClose(tif);
    return path;
}

std::string Put32(std::string bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((v >> (8 * i)) & 0xFF);
    return bytes;
}

// A 32-bit BMP with the plain 40-byte info header (the fourth byte unused), top-down.
std::string WriteBmp32(const std::string& path, const QImage& rgb) {
    const int w = rgb.width(), h = rgb.height();
    std::string bytes(54 + size_t(w) * h * 4, '\0');
    bytes[0] = 'B';
    bytes[1] = 'M';
    bytes = Put32(bytes, 2, uint32_t(bytes.size()));
    bytes = Put32(bytes, 10, 54);
    bytes = Put32(bytes, 14, 40);
    bytes = Put32(bytes, 18, uint32_t(w));
    bytes = Put32(bytes, 22, uint32_t(-h));
    bytes[26] = 1;
    bytes[28] = 32;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uchar* p = rgb.constScanLine(y) + 3 * x;
            char* out = bytes.data() + 54 + (size_t(y) * w + x) * 4;
            out[0] = char(p[2]);
            out[1] = char(p[1]);
            out[2] = char(p[0]);
            out[3] = char(0x5A);
        }
    testsupport::WriteFile(path, bytes);
    return path;
}

std::string WriteQt(const std::string& path, const QImage& image, const char* format) {
    QImageWriter writer(QString::fromStdString(path), format);
    if (!writer.write(image))
        throw std::runtime_error("cannot write " + path);
    return path;
}

bool ResetPeakResidentMemory() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.close();
    return bool(clear);
}

}  // namespace

// Every kind of file the rows are streamed from, at a reduction and at sizes the
// filter meets its edges with: the pixels of the whole decode scaled, and the whole
// decode the picture itself wherever the file keeps it exactly.
TEST(ScaledDecode, GivesThePixelsOfTheWholeDecodeScaled) {
    const QImage photo = Photo(301, 203);
    QImage alpha = photo.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < alpha.height(); ++y)
        for (int x = 0; x < alpha.width(); ++x) {
            const QRgb p = alpha.pixel(x, y);
            alpha.setPixel(x, y, qRgba(qRed(p), qGreen(p), qBlue(p), (x * 5 + y) % 256));
        }
    // Rows written bottom-up, then named top-down: the same picture, the other way up.
    ASSERT_TRUE(gfx::SaveBmp(photo.mirrored(false, true), InSandbox("flip.bmp")));
    testsupport::WriteFile(InSandbox("topdown.bmp"),
                           Put32(testsupport::ReadFile(InSandbox("flip.bmp")), 22, uint32_t(-photo.height())));
    struct Case {
        const char* name;
        std::string file;
        bool exact;  // the whole decode is the photo itself
    };
    std::vector<Case> cases = {
        {"PNG, RGB", WriteQt(InSandbox("rgb.png"), photo, "PNG"), true},
        {"PNG, 16 bits", WriteQt(InSandbox("rgb16.png"), photo.convertToFormat(QImage::Format_RGBX64), "PNG"), true},
        {"PNG, alpha", WriteQt(InSandbox("alpha.png"), alpha, "PNG"), false},
        {"PNG, grey", WriteQt(InSandbox("grey.png"), photo.convertToFormat(QImage::Format_Grayscale8), "PNG"), false},
        {"PNG, palette", WriteQt(InSandbox("palette.png"), photo.convertToFormat(QImage::Format_Indexed8), "PNG"),
         false},
        {"TIFF, strips", WriteTiffOf(InSandbox("strips.tif"), photo, COMPRESSION_ADOBE_DEFLATE, 7), true},
        {"TIFF, one strip", WriteTiffOf(InSandbox("onestrip.tif"), photo, COMPRESSION_LZW, photo.height()), true},
        {"TIFF, tiles", WriteTiffOf(InSandbox("tiles.tif"), photo, COMPRESSION_NONE, 0, 64), true},
        {"BMP, 24 bits", gfx::SaveBmp(photo, InSandbox("b24.bmp")) ? InSandbox("b24.bmp") : "", true},
        {"BMP, top-down", InSandbox("topdown.bmp"), true},
        {"BMP, 32 bits", WriteBmp32(InSandbox("b32.bmp"), photo), true},
        {"BMP, palette", WriteQt(InSandbox("b8.bmp"), photo.convertToFormat(QImage::Format_Indexed8), "BMP"), false},
    };
    int rc = -1;
    fixtures::RunTool({"/usr/bin/convert", InSandbox("rgb.png"), "-interlace", "PNG", InSandbox("interlaced.png")}, &rc);
    ASSERT_EQ(rc, 0) << "ImageMagick's convert failed";
    cases.push_back({"PNG, interlaced", InSandbox("interlaced.png"), true});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage whole = gfx::DecodePicture(c.file);
        ASSERT_EQ(whole.size(), photo.size());
        if (c.exact) {
            EXPECT_EQ(MaxDifference(whole, photo), 0);
        }
        for (const QSize size : {QSize(160, 108), QSize(7, 300), QSize(301, 20), QSize(1, 1)}) {
            const QImage fitted = gfx::DecodePictureFitted(c.file, size.width(), size.height());
            EXPECT_EQ(fitted, gfx::ResampleRGB(whole, size.width(), size.height()))
                << size.width() << " x " << size.height();
        }
    }
}

// A picture stored turned is scaled as stored and turned afterwards: upright, and
// within the rounding of the whole decode scaled (the two passes of the filter meet
// the pixels in the other order, and a mirrored one puts the filter's rounding on
// the other neighbour).
TEST(ScaledDecode, TurnedPicturesComeUpright) {
    const QImage photo = Photo(240, 160);
    for (const uint16_t orientation : {3, 6, 8}) {
        SCOPED_TRACE(orientation);
        const std::string file = WriteTiffOf(InSandbox("o" + std::to_string(orientation) + ".tif"), photo,
                                             COMPRESSION_ADOBE_DEFLATE, 16, 0, orientation);
        const QImage whole = gfx::DecodePicture(file);
        ASSERT_FALSE(whole.isNull());
        const QSize size = whole.width() > whole.height() ? QSize(150, 100) : QSize(100, 150);
        const QImage fitted = gfx::DecodePictureFitted(file, size.width(), size.height());
        const QImage reference = gfx::ResampleRGB(whole, size.width(), size.height());
        EXPECT_LE(MaxDifference(fitted, reference), 6);
        EXPECT_GT(Psnr(fitted, reference), 45.0);
        std::printf("orientation %d: PSNR %.1f dB, max difference %d\n", orientation, Psnr(fitted, reference),
                    MaxDifference(fitted, reference));
    }
    const std::string o6png = (testsupport::FixturesFolder() / "orientation" / "o6.png").string();
    const QImage whole = gfx::DecodePicture(o6png);
    EXPECT_LE(MaxDifference(gfx::DecodePictureFitted(o6png, 16, 24), gfx::ResampleRGB(whole, 16, 24)), 6);
}

// The loaders on a PNG against the same picture in a format that is decoded whole
// (PPM, through the general reader): the same thumbnails, in the boxes of the
// image server's caches and of the grids, in fill mode both ways and with a border.
TEST(ScaledDecode, LoadersGiveTheThumbnailsOfTheWholeDecode) {
    TImageUtils* utils = GetImageUtils();
    const QImage photo = Photo(1203, 802, 9);
    const std::string png = WriteQt(InSandbox("photo.png"), photo, "PNG");
    const std::string ppm = WriteQt(InSandbox("photo.ppm"), photo, "PPM");
    ASSERT_EQ(gfx::DetectPictureFormat(ppm), gfx::PictureFormat::Other);
    int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
    for (const int box : {96, 384}) {
        SCOPED_TRACE(box);
        const QImage a = utils->LoadScaledBitmap(png, box, box, w1, h1);
        const QImage b = utils->LoadScaledBitmap(ppm, box, box, w2, h2);
        ASSERT_FALSE(a.isNull());
        EXPECT_EQ(a, b);
        EXPECT_EQ(QSize(w1, h1), QSize(1203, 802));
    }
    struct Box {
        int w, h;
        bool fill, inside;
        int border;
    };
    for (const Box& box : {Box{80, 80, false, false, 0}, Box{300, 200, false, false, 0}, Box{250, 250, true, true, 0},
                           Box{250, 250, true, false, 0}, Box{400, 300, false, false, 6}}) {
        SCOPED_TRACE(testing::Message() << box.w << " x " << box.h << (box.fill ? " fill" : "")
                                        << (box.inside ? " inside" : "") << " border " << box.border);
        const auto thumb = [&](const std::string& file) {
            return utils->LoadThumbnail(file, box.w, box.h, gfx::clNone, &w1, &h1, gfx::clWhite, 3, 2, false,
                                        box.border, gfx::MakeColor(10, 20, 30), box.fill, box.inside);
        };
        const QImage a = thumb(png), b = thumb(ppm);
        ASSERT_FALSE(a.isNull());
        EXPECT_EQ(MaxDifference(a, b), 0);
        EXPECT_EQ(QSize(w1, h1), QSize(1203, 802));
    }
}

// Pictures whose bitmaps would pass the cap give thumbnails in the memory of the
// result and a few rows; their whole decode is still refused.
TEST(ScaledDecode, HugePicturesGiveThumbnailsWithinASmallBudget) {
    TImageUtils* utils = GetImageUtils();
    const QImage photo = Photo(5000, 3400, 5);  // 51 MB as a bitmap
    const std::vector<std::string> files = {
        WriteQt(InSandbox("huge.png"), photo, "PNG"),
        WriteTiffOf(InSandbox("huge.tif"), photo, COMPRESSION_ADOBE_DEFLATE, 16),
        gfx::SaveBmp(photo, InSandbox("huge.bmp")) ? InSandbox("huge.bmp") : "",
    };
    const QImage reference = gfx::ResampleRGB(photo, 160, 109);
    gfx::SetDecodeByteCap(8 << 20);
    ASSERT_TRUE(ResetPeakResidentMemory()) << "the peak resident memory cannot be reset here";
    gfx::ResetDecodeMemoryPeak();
    const int64_t before = StatusBytes("VmRSS");
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        int w = 0, h = 0;
        const QImage thumb = utils->LoadScaledBitmap(file, 160, 160, w, h);
        EXPECT_EQ(MaxDifference(thumb, reference), 0);
        EXPECT_EQ(QSize(w, h), photo.size());
        EXPECT_EQ(utils->LoadThumbnail(file, 300, 300, gfx::clNone, nullptr, nullptr).size(), QSize(300, 204));
        EXPECT_TRUE(utils->LoadBitmap(file).isNull()) << "the whole bitmap passes the cap";
    }
    EXPECT_LT(gfx::DecodeMemoryPeak(), int64_t(4) << 20);
    EXPECT_EQ(gfx::DecodeMemoryInUse(), 0);
    const int64_t grown = StatusBytes("VmHWM") - before;
    if (!testsupport::UnderAddressSanitizer()) {  // its quarantine keeps what was freed
        EXPECT_LT(grown, int64_t(24) << 20) << "peak grew by " << (grown >> 20) << " MB";
    }
}

// A long strip filling a box is scaled to cover it and cut to it: only the part
// that shows is made (in the memory of the box, however long the strip), with the
// pixels of the whole scaled picture cut at its middle; read whole or row by row,
// stored upright or turned.
TEST(ScaledDecode, AStripFillingABoxCostsTheBoxNotTheWholeScaledStrip) {
    TImageUtils* utils = GetImageUtils();
    const QImage tall = Photo(40, 6000, 11), wide = Photo(6000, 40, 12);
    struct Case {
        const char* name;
        std::string file;
        // A turned picture is scaled as stored, then turned: the filter's two passes meet
        // its pixels in the other order, and a strip enlarged six times shows their rounding.
        int tolerance;
    };
    const std::vector<Case> cases = {
        {"tall PNG", WriteQt(InSandbox("tall.png"), tall, "PNG"), 0},
        {"wide PNG", WriteQt(InSandbox("wide.png"), wide, "PNG"), 0},
        {"tall TIFF", WriteTiffOf(InSandbox("tall.tif"), tall, COMPRESSION_ADOBE_DEFLATE, 64), 0},
        {"wide TIFF, stored turned", WriteTiffOf(InSandbox("wide6.tif"), tall, COMPRESSION_LZW, 64, 0, 6), 12},
        {"tall TIFF, stored upside down", WriteTiffOf(InSandbox("tall3.tif"), tall, COMPRESSION_LZW, 64, 0, 3), 12},
        {"wide BMP", gfx::SaveBmp(wide, InSandbox("wide.bmp")) ? InSandbox("wide.bmp") : "", 0},
        {"tall PPM, decoded whole", WriteQt(InSandbox("tall.ppm"), tall, "PPM"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole decode, upright: what the thumbnail is cut from.
        const QImage p = gfx::DecodePicture(c.file).convertToFormat(QImage::Format_RGB888);
        ASSERT_EQ(std::min(p.width(), p.height()), 40);
        const QSize covering = p.width() < p.height() ? QSize(250, 250 * p.height() / p.width())
                                                      : QSize(250 * p.width() / p.height(), 250);
        const QRect middle((covering.width() - 250) / 2, (covering.height() - 250) / 2, 250, 250);
        const QImage reference = gfx::ResampleRGB(p, covering.width(), covering.height()).copy(middle);
        // The same file scaled whole as it is read (past the cap set for the box alone), then cut.
        gfx::SetDecodeByteCap(0);
        const QImage cut = gfx::DecodePictureFitted(c.file, covering.width(), covering.height()).copy(middle);
        gfx::SetDecodeByteCap(8 << 20);  // the whole scaled strip (28 MB) would pass it
        ASSERT_TRUE(ResetPeakResidentMemory()) << "the peak resident memory cannot be reset here";
        gfx::ResetDecodeMemoryPeak();
        const int64_t before = StatusBytes("VmRSS");
        int w = 0, h = 0;
        const QImage thumb = utils->LoadThumbnail(c.file, 250, 250, gfx::clNone, &w, &h, gfx::clWhite, 0, 0, false,
                                                  0, gfx::clNone, true, false);
        const int64_t grown = StatusBytes("VmHWM") - before;
        ASSERT_EQ(thumb.size(), QSize(250, 250));
        EXPECT_EQ(QSize(w, h), p.size());
        EXPECT_EQ(MaxDifference(thumb, cut), 0);
        EXPECT_LE(MaxDifference(thumb, reference), c.tolerance);
        EXPECT_LT(gfx::DecodeMemoryPeak(), int64_t(4) << 20);
        EXPECT_LT(grown, int64_t(16) << 20) << "peak grew by " << (grown >> 20) << " MB";
    }
}
