// Pictures whose headers declare more than their files can hold: every reader
// (BMP, TIFF, PNG, JPEG, GIF, JPEG 2000, and the formats Qt reads for us) compares
// the declared picture with the bytes that must hold it, at its format's best
// compression, and refuses the file before it allocates or reads a row. Real
// pictures at those best ratios still come. Kinds that can truly hold a huge
// picture in a few bytes (run-length coded BMPs, arithmetic-coded JPEGs) pass, and
// cost what the decode budget allows.
#include "core/SysUtils.h"
#include "pictures/ImageUtils.h"
#include "pictures/ImageUtilsImpl.h"
#include "pictures/Jpeg2000.h"
#include "pictures/imageserver/BitmapCache.h"
#include "platform/graphics/JpegCodec.h"
#include "platform/graphics/PictureFile.h"
#include "platform/process/Process.h"
#include "tests/common/ProcessMemory.h"
#include "tests/common/TestSupport.h"
#include "tests/pictures/PictureFixtures.h"
#include "tools/j2kconv/Jp2Codec.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageWriter>
#include <QtCore/QByteArray>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <tiffio.h>

namespace gfx = platform::graphics;
namespace fs = std::filesystem;

namespace {

using testsupport::StatusBytes;

using testsupport::InSandbox;

std::string Little32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string Little16(uint16_t v) { return {char(v), char(v >> 8)}; }
std::string HeaderBig32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
std::string Big16(uint16_t v) { return {char(v >> 8), char(v)}; }

// ---- BMP

// File header and a 40-byte info header.
std::string BmpHeader(uint32_t width, int32_t height, uint16_t bits, uint32_t compression, uint32_t colours,
                      uint32_t fileSize) {
    const uint32_t palette = bits <= 8 ? (colours ? colours : (1u << bits)) * 4 : 0;
    return "BM" + Little32(fileSize) + Little32(0) + Little32(54 + palette) + Little32(40) + Little32(width) +
           Little32(uint32_t(height)) + Little16(1) + Little16(bits) + Little32(compression) + Little32(0) +
           Little32(2835) + Little32(2835) + Little32(colours) + Little32(0) + std::string(palette, '\x40');
}

std::string Bmp(uint32_t width, int32_t height, uint16_t bits, uint32_t compression, uint32_t colours,
                size_t totalBytes) {
    std::string bytes = BmpHeader(width, height, bits, compression, colours, uint32_t(totalBytes));
    bytes.resize(std::max(totalBytes, bytes.size()), '\x11');
    return bytes;
}

// The old core header of 12 bytes (16-bit sides).
std::string CoreBmp(uint16_t width, uint16_t height, size_t totalBytes) {
    std::string bytes = "BM" + Little32(uint32_t(totalBytes)) + Little32(0) + Little32(26) + Little32(12) +
                        Little16(width) + Little16(height) + Little16(1) + Little16(24);
    bytes.resize(totalBytes, '\x22');
    return bytes;
}

// ---- PNG

uint32_t Crc32(const std::string& data) {
    uint32_t crc = 0xFFFFFFFF;
    for (unsigned char c : data) {
        crc ^= c;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

std::string Chunk(const std::string& type, const std::string& data) {
    return HeaderBig32(uint32_t(data.size())) + type + data + HeaderBig32(Crc32(type + data));
}

// A PNG whose header declares width x height and whose data holds only the first rows.
std::string Png(uint32_t width, uint32_t height, uint8_t depth, uint8_t colourType, int rowsHeld) {
    const int channels = colourType == 2 ? 3 : colourType == 6 ? 4 : colourType == 4 ? 2 : 1;
    const size_t rowBytes = (size_t(width) * channels * depth + 7) / 8 + 1;
    const QByteArray raw(qsizetype(rowBytes * size_t(rowsHeld)), '\0');
    const QByteArray packed = qCompress(raw, 9).mid(4);  // a zlib stream, without Qt's length in front
    return "\x89PNG\r\n\x1a\n" +
           Chunk("IHDR", HeaderBig32(width) + HeaderBig32(height) + char(depth) + char(colourType) + std::string(3, '\0')) +
           Chunk("IDAT", packed.toStdString()) + Chunk("IEND", "");
}

// A small PNG with a chunk before its data that claims more bytes than the file has
// (libpng takes the memory for some chunks, eXIf among them, before it reads them).
std::string PngWithLongChunk(const std::string& type, uint32_t length) {
    return "\x89PNG\r\n\x1a\n" + Chunk("IHDR", HeaderBig32(16) + HeaderBig32(12) + char(8) + char(2) + std::string(3, '\0')) +
           HeaderBig32(length) + type + "MM" + std::string(1, '\0') + "*" + std::string(40, '\0');
}

// ---- JPEG

std::string HeaderEncoded(const QImage& image, const char* format, bool progressive = false) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return bytes.toStdString();
}

// A small real JPEG whose frame header is made to declare width x height.
std::string HeaderJpeg(uint16_t width, uint16_t height, bool progressive) {
    std::string bytes = HeaderEncoded(fixtures::Solid(64, 48, gfx::MakeColor(200, 120, 40)), "JPG", progressive);
    const size_t sof = bytes.find(progressive ? "\xFF\xC2" : "\xFF\xC0");
    if (sof == std::string::npos)
        return {};
    bytes.replace(sof + 5, 4, Big16(height) + Big16(width));
    return bytes;
}

// An arithmetic-coded JPEG (cjpeg's) of a small white picture whose frame header is made to
// declare width x height: its data ends long before the declared picture, which libjpeg
// fills with grey.
std::string ArithmeticJpeg(uint16_t width, uint16_t height, bool progressive) {
    const std::string ppm = InSandbox("white.ppm");
    fixtures::Solid(64, 48, gfx::MakeColor(255, 255, 255)).save(QString::fromStdString(ppm), "PPM");
    const std::string jpg = InSandbox("arith-source.jpg");
    std::vector<std::string> args = {"/usr/bin/cjpeg", "-arithmetic"};
    if (progressive)
        args.push_back("-progressive");
    args.insert(args.end(), {"-outfile", jpg, ppm});
    int rc = -1;
    fixtures::RunTool(args, &rc);
    std::string bytes = testsupport::ReadFile(jpg);
    const size_t sof = bytes.find(progressive ? "\xFF\xCA" : "\xFF\xC9");
    if (rc != 0 || sof == std::string::npos)
        return {};
    bytes.replace(sof + 5, 4, Big16(height) + Big16(width));
    return bytes;
}

// ---- GIF, PPM, XPM

// A GIF of one logical screen and one picture, the picture's data a single code block.
std::string Gif(uint16_t screenWidth, uint16_t screenHeight, uint16_t width, uint16_t height) {
    return std::string("GIF89a") + Little16(screenWidth) + Little16(screenHeight) + std::string("\x80\x00\x00", 3) +
           std::string("\x00\x00\x00\xFF\xFF\xFF", 6) + "," + Little16(0) + Little16(0) + Little16(width) +
           Little16(height) + std::string("\x00\x02\x02\x44\x01\x00;", 7);
}

std::string Ppm(int width, int height, size_t totalBytes) {
    std::string bytes = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    bytes.resize(totalBytes, '\x7F');
    return bytes;
}

std::string Xpm(int width, int height) {
    return "/* XPM */\nstatic char *x[] = {\n\"" + std::to_string(width) + " " + std::to_string(height) +
           " 1 1\",\n\". c #FF0000\",\n\"....\"\n};\n";
}

// ---- TIFF

// A TIFF that declares width x height and holds one strip's worth of data, or none.
std::string Tiff(const std::string& path, uint32_t width, uint32_t height, uint16_t bits, uint16_t samples,
                 uint16_t compression, size_t dataBytes) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
    const std::string data(dataBytes, '\x5A');
    TIFFWriteRawStrip(tif, 0, const_cast<char*>(data.data()), tmsize_t(data.size()));
    TIFFClose(tif);
    return testsupport::ReadFile(path);
}

// ---- JPEG 2000

std::string MainHeader(uint32_t width, uint32_t height, uint32_t tile) {
    return fixtures::Jpeg2000Codestream(width, height, tile, false);
}
std::string FirstTile() { return fixtures::Jpeg2000Codestream(1, 1, 1).substr(MainHeader(1, 1, 1).size()); }

std::string HeaderBox(const std::string& type, const std::string& content) {
    return HeaderBig32(uint32_t(8 + content.size())) + type + content;
}
std::string Jp2(uint32_t boxWidth, uint32_t boxHeight, const std::string& codestream) {
    const std::string ihdr = HeaderBox("ihdr", HeaderBig32(boxHeight) + HeaderBig32(boxWidth) + Big16(3) + std::string("\x07\x07\x00\x00", 4));
    const std::string jp2 = HeaderBox("jP  ", "\x0D\x0A\x87\x0A") + HeaderBox("ftyp", "jp2 " + HeaderBig32(0) + "jp2 ") +
                            HeaderBox("jp2h", ihdr + HeaderBox("colr", std::string("\x01\x00\x00\x00\x00\x00\x10", 7)));
    return codestream.empty() ? jp2 : jp2 + HeaderBox("jp2c", codestream);
}

// ---- measuring

bool ResetPeakResidentMemory() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.close();
    return bool(clear);
}

// The converter run on its own: its exit code.
int RunConverter(const std::string& in, const std::string& out) {
    int rc = -1;
    fixtures::RunTool({JP2ConverterFile().string(), "-i", in, "-o", out, "-q", "90"}, &rc);
    return rc;
}

struct Case {
    const char* name;
    std::string bytes;
    const char* extension;
};

}  // namespace

class LyingHeaders : public ::testing::Test {
protected:
    void SetUp() override { SetJP2ConverterFolder(platform::process::ProgramFolder().parent_path() / "bin"); }
    void TearDown() override { SetJP2ConverterFolder({}); }
};

// Each refused by the picture information and by every load at once: not a row
// read, nothing taken from the decode budget, the process no larger; the report
// log tells why.
TEST_F(LyingHeaders, AreRefusedBeforeAnythingIsAllocatedForThem) {
    const std::vector<Case> cases = {
        {"BMP of 4 x 7,995,395 pixels in 67 bytes", Bmp(4, 7995395, 24, 0, 0, 67), "bmp"},
        {"BMP of 4000 x 4000 with a palette, 1200 bytes", Bmp(4000, 4000, 8, 0, 0, 1200), "bmp"},
        {"top-down BMP of 9000 x 9000, 32 bits, 500 bytes", Bmp(9000, -9000, 32, 0, 0, 500), "bmp"},
        {"BMP of the old core form, 8000 x 8000 in 100 bytes", CoreBmp(8000, 8000, 100), "bmp"},
        {"PNG of 12000 x 12000, RGB, three rows held", Png(12000, 12000, 8, 2, 3), "png"},
        {"PNG of 60000 x 4000, 1 bit, ten rows held", Png(60000, 4000, 1, 0, 10), "png"},
        {"PNG of 8000 x 8000, 16-bit RGBA, a row held", Png(8000, 8000, 16, 6, 1), "png"},
        {"PNG of 16 x 12 with an eXIf chunk of 117 MB in 98 bytes", PngWithLongChunk("eXIf", 117440516), "png"},
        {"PNG of 16 x 12 with a text chunk of 2 GB in 98 bytes", PngWithLongChunk("zTXt", 0x7FFFFFFF), "png"},
        {"uncompressed TIFF of 20000 x 10000, 300 bytes of data",
         Tiff(InSandbox("t1.tif"), 20000, 10000, 8, 3, COMPRESSION_NONE, 300), "tif"},
        {"deflated TIFF of 12000 x 12000, 50000 bytes of data",
         Tiff(InSandbox("t2.tif"), 12000, 12000, 8, 3, COMPRESSION_ADOBE_DEFLATE, 50000), "tif"},
        {"PackBits TIFF of 5000 x 5000 grey, 1000 bytes of data",
         Tiff(InSandbox("t3.tif"), 5000, 5000, 8, 1, COMPRESSION_PACKBITS, 1000), "tif"},
        {"fax-coded TIFF of 2000 x 100000 rows, 4000 bytes of data",
         Tiff(InSandbox("t4.tif"), 2000, 100000, 1, 1, COMPRESSION_CCITTFAX4, 4000), "tif"},
        {"JPEG of 15000 x 15000 in a few hundred bytes", HeaderJpeg(15000, 15000, false), "jpg"},
        {"progressive JPEG of 12000 x 9000", HeaderJpeg(12000, 9000, true), "jpg"},
        {"GIF of 12000 x 12000 in a few dozen bytes", Gif(12000, 12000, 12000, 12000), "gif"},
        {"GIF whose picture is larger than its screen, 9000 x 9000", Gif(10, 10, 9000, 9000), "gif"},
        {"PPM of 8000 x 8000 in 100 bytes", Ppm(8000, 8000, 100), "ppm"},
        {"XPM of 10000 x 10000 in a few bytes", Xpm(10000, 10000), "xpm"},
        {"bare codestream of 8000 x 8000 in 15625 tiles, 140 bytes", MainHeader(8000, 8000, 64) + FirstTile(), "jp2"},
        {"JP2 whose header box declares 15000 x 15000, without a codestream", Jp2(15000, 15000, ""), "jp2"},
        {"JP2 of 15000 x 15000 in 225 tiles, one held",
         Jp2(15000, 15000, MainHeader(15000, 15000, 1000) + FirstTile()), "jp2"},
        {"JP2 whose header box and codestream differ",
         Jp2(100, 100, MainHeader(15000, 15000, 15000) + FirstTile()), "jp2"},
        {"codestream breaking off in its main header", MainHeader(4000, 3000, 4000), "jp2"},
    };
    TImageUtils* utils = GetImageUtils();
    TPreloadFSBMCache cache(160, nullptr, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        const std::string file = InSandbox(std::string("lying.") + c.extension);
        testsupport::WriteFile(file, c.bytes);
        const bool jp2 = std::string(c.extension) == "jp2";
        ASSERT_TRUE(ResetPeakResidentMemory()) << "the peak resident memory cannot be reset here";
        const int64_t before = StatusBytes("VmRSS");
        const int64_t rows = gfx::DecodedRows();
        gfx::ResetDecodeMemoryPeak();

        int w = -1, h = -1, bits = -1;
        EXPECT_FALSE(utils->GetPictureInfo(file, w, h, bits));
        EXPECT_EQ(QSize(w, h), QSize(0, 0));
        EXPECT_FALSE(gfx::LastDecodeRefusal().empty());
        if (jp2) {
            // Loaders read a JPEG 2000 file through the converter, which refuses it itself:
            // its decoding here in this process, and the program with its error.
            EXPECT_TRUE(DecodeJpeg2000(file).isNull());
            EXPECT_NE(RunConverter(file, InSandbox("out.jpg")), 0);
            EXPECT_FALSE(fs::exists(InSandbox("out.jpg")));
            EXPECT_THROW(utils->LoadScaledBitmap(file, 160, 160, w, h), Exception);
        } else {
            EXPECT_TRUE(utils->LoadScaledBitmap(file, 160, 160, w, h).isNull());
            EXPECT_TRUE(utils->LoadThumbnail(file, 96, 96, gfx::clNone, nullptr, nullptr).isNull());
            EXPECT_TRUE(utils->LoadThumbnail(file, 300, 300, gfx::clNone, nullptr, nullptr).isNull());
            EXPECT_TRUE(utils->LoadBitmap(file).isNull());
            EXPECT_TRUE(gfx::DecodePicture(file).isNull());
            EXPECT_TRUE(gfx::DecodePictureFitted(file, 160, 160).isNull());
            EXPECT_TRUE(cache.GetBitmap(file).isNull());
            EXPECT_TRUE(cache.HasFailed(file));
            cache.Remove(file);
        }
        EXPECT_EQ(gfx::DecodedRows(), rows) << "rows were read";
        EXPECT_EQ(gfx::DecodeMemoryPeak(), 0) << "memory was taken for the declared picture";
        const int64_t grown = StatusBytes("VmHWM") - before;
        EXPECT_LT(grown, int64_t(16) << 20) << "the process grew by " << (grown >> 20) << " MB";
    }
}

// At the best ratios real pictures reach (a blank page, a picture of one colour),
// each format's files still pass and give their thumbnails.
TEST_F(LyingHeaders, RealPicturesAtTheirFormatsBestRatiosStillCome) {
    struct Real {
        const char* name;
        std::vector<std::string> options;  // ImageMagick's
        std::string output;                // the file, with ImageMagick's format in front where it matters
        QSize size;
    };
    const std::vector<Real> pictures = {
        {"blank page, fax-coded", {"-size", "5100x7000", "xc:white", "-compress", "Group4"}, "page.tif", {5100, 7000}},
        {"blank page, LZW", {"-size", "5000x4000", "xc:white", "-compress", "LZW"}, "lzw.tif", {5000, 4000}},
        {"one colour, deflated", {"-size", "6000x4000", "xc:#336699", "-compress", "Zip"}, "zip.tif", {6000, 4000}},
        {"grey, progressive JPEG",
         {"-size", "4000x4000", "xc:gray50", "-colorspace", "Gray", "-interlace", "JPEG", "-quality", "5"}, "p.jpg",
         {4000, 4000}},
        {"blank, run-length coded BMP", {"-size", "4000x3000", "xc:white", "-type", "Palette", "-compress", "RLE"},
         "BMP3:rle.bmp", {4000, 3000}},
    };
    TImageUtils* utils = GetImageUtils();
    for (const Real& p : pictures) {
        SCOPED_TRACE(p.name);
        const size_t colon = p.output.find(':');
        const std::string file = InSandbox(p.output.substr(colon == std::string::npos ? 0 : colon + 1));
        std::vector<std::string> args = {"/usr/bin/convert"};
        args.insert(args.end(), p.options.begin(), p.options.end());
        args.push_back(colon == std::string::npos ? file : p.output.substr(0, colon + 1) + file);
        int rc = -1;
        fixtures::RunTool(args, &rc);
        ASSERT_EQ(rc, 0) << "ImageMagick's convert failed";
        int w = 0, h = 0, bits = 0;
        EXPECT_TRUE(utils->GetPictureInfo(file, w, h, bits)) << gfx::LastDecodeRefusal();
        EXPECT_EQ(QSize(w, h), p.size);
        EXPECT_FALSE(utils->LoadScaledBitmap(file, 96, 96, w, h).isNull());
    }
    // 15000 x 15000 black pixels at 1 bit in 27 KB, right at deflate's limit.
    const std::string mono = (testsupport::FixturesFolder() / "bombs" / "declares-15000x15000.png").string();
    int w = 0, h = 0, bits = 0;
    EXPECT_TRUE(utils->GetPictureInfo(mono, w, h, bits));
    // A JPEG 2000 file of one colour: its packets are empty, a few hundred bytes for any size.
    const std::string jp2 = InSandbox("blank.jp2");
    utils->SaveAsJPEG2000(fixtures::Solid(3000, 2000, gfx::MakeColor(250, 250, 250)), jp2, 0);
    EXPECT_TRUE(utils->GetPictureInfo(jp2, w, h, bits));
    EXPECT_EQ(QSize(w, h), QSize(3000, 2000));
    EXPECT_FALSE(utils->LoadScaledBitmap(jp2, 96, 96, w, h).isNull());
}

// Some kinds can truly hold a huge picture in a few bytes: a run-length coded BMP
// ends its picture with one code, arithmetic coding makes a long run of one colour
// cost next to nothing. Their headers pass and what reading them costs is what the
// decode budget allows: a thumbnail costs a thumbnail, a whole load that passes
// the budget is refused before anything is allocated for it, and what libjpeg
// holds for a picture of several scans counts as well.
TEST_F(LyingHeaders, HugePicturesInAFewValidBytesCostWhatTheBudgetAllows) {
    struct Huge {
        const char* name;
        std::string bytes;
        const char* extension;
        QSize size;
        bool thumbnail;  // whether a thumbnail comes (a file cut off gives none)
    };
    const std::vector<Huge> cases = {
        {"run-length coded BMP of 20000 x 12000 that ends its picture at once",
         BmpHeader(20000, 12000, 8, 1, 2, 54 + 8 + 2) + std::string("\x00\x01", 2), "bmp", {20000, 12000}, true},
        {"run-length coded BMP of 20000 x 12000 cut off after 300 bytes", Bmp(20000, 12000, 8, 1, 2, 300), "bmp",
         {20000, 12000}, false},
        {"arithmetic-coded JPEG of 15000 x 15000 in a few hundred bytes", ArithmeticJpeg(15000, 15000, false), "jpg",
         {15000, 15000}, true},
        {"progressive arithmetic-coded JPEG of 10000 x 10000, its coefficients past the budget",
         ArithmeticJpeg(10000, 10000, true), "jpg", {10000, 10000}, false},
    };
    // Small enough that the last case's coefficients (some 290 MB) cannot pass.
    gfx::SetDecodeByteCap(int64_t(128) << 20);
    TImageUtils* utils = GetImageUtils();
    for (const Huge& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        const std::string file = InSandbox(std::string("huge.") + c.extension);
        testsupport::WriteFile(file, c.bytes);
        ASSERT_TRUE(ResetPeakResidentMemory()) << "the peak resident memory cannot be reset here";
        const int64_t before = StatusBytes("VmHWM");

        int w = 0, h = 0, bits = 0;
        EXPECT_TRUE(utils->GetPictureInfo(file, w, h, bits)) << gfx::LastDecodeRefusal();
        EXPECT_EQ(QSize(w, h), c.size);
        gfx::ResetDecodeMemoryPeak();
        const QImage thumb = utils->LoadScaledBitmap(file, 160, 160, w, h);
        EXPECT_EQ(thumb.isNull(), !c.thumbnail);
        EXPECT_LT(gfx::DecodeMemoryPeak(), int64_t(24) << 20) << "the thumbnail took more than a thumbnail";
        if (!c.thumbnail) {
            EXPECT_TRUE(utils->LoadThumbnail(file, 300, 300, gfx::clNone, nullptr, nullptr).isNull());
        }
        // The whole picture passes the budget: refused before a row is read or a byte taken.
        gfx::ResetDecodeMemoryPeak();
        const int64_t rows = gfx::DecodedRows();
        EXPECT_TRUE(utils->LoadBitmap(file).isNull());
        EXPECT_EQ(gfx::DecodedRows(), rows);
        EXPECT_EQ(gfx::DecodeMemoryPeak(), 0);
        const int64_t grown = StatusBytes("VmHWM") - before;
        EXPECT_LT(grown, int64_t(48) << 20) << "the process grew by " << (grown >> 20) << " MB";
    }
    gfx::SetDecodeByteCap(0);
}
