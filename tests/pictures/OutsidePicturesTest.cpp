// Valid but unusual pictures as other programs write them (ImageMagick, vips,
// cjpeg, exiftool), and a few written by hand where no tool writes the kind: each
// is read with the size its maker gives it, its thumbnails come (the grid's cache
// among them), and its pixels are the maker's within a small tolerance, the
// maker's pixels being what an outside decoder makes of the same file.
//
// One picture a case in OutsidePictureCases() below: a new kind is one more entry.
#include "pictures/ImageUtils.h"
#include "pictures/Jpeg2000.h"
#include "pictures/imageserver/BitmapCache.h"
#include "platform/graphics/PictureFile.h"
#include "platform/graphics/Resample.h"
#include "platform/process/Process.h"
#include "tests/common/TestSupport.h"
#include "tests/pictures/PictureFixtures.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace gfx = platform::graphics;

namespace {

using testsupport::InSandbox;

constexpr const char* kMagick = "/usr/bin/convert";

// Runs a tool, "{}" in an argument standing for the file; fails the test when it does.
void Tool(std::vector<std::string> arguments, const std::string& file) {
    for (auto& a : arguments)
        for (size_t at; (at = a.find("{}")) != std::string::npos;)
            a.replace(at, 2, file);
    int rc = -1;
    fixtures::RunTool(arguments, &rc);
    ASSERT_EQ(rc, 0) << arguments.front() << " failed";
}

// The scene most cases show: a gradient with a pure white and a pure black part.
std::vector<std::string> Scene(int width = 320, int height = 240) {
    const std::string w = std::to_string(width), h = std::to_string(height);
    return {"-size", w + "x" + h, "gradient:#e04010-#1040d0", "-fill", "white", "-draw",
            "rectangle " + std::to_string(width / 16) + "," + std::to_string(height / 12) + " " +
                std::to_string(width * 3 / 8) + "," + std::to_string(height * 5 / 12),
            "-fill", "black", "-draw",
            "circle " + std::to_string(width * 11 / 16) + "," + std::to_string(height * 2 / 3) + " " +
                std::to_string(width * 25 / 32) + "," + std::to_string(height * 19 / 24)};
}

// ImageMagick making a file: its options, then the output (with a format in front where it matters).
std::function<void(const std::string&)> Magick(std::vector<std::string> options, const std::string& format = "") {
    return [=](const std::string& file) {
        std::vector<std::string> args = {kMagick};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(format.empty() ? file : format + ":" + file);
        Tool(args, file);
    };
}

// The scene as a PPM beside the file, for tools that take one.
std::string ScenePpm(const std::string& file, int width = 320, int height = 240) {
    const std::string ppm = file + ".source.ppm";
    std::vector<std::string> args = {kMagick};
    const auto scene = Scene(width, height);
    args.insert(args.end(), scene.begin(), scene.end());
    args.push_back(ppm);
    Tool(args, ppm);
    return ppm;
}

std::vector<std::string> Plus(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The picture with an opacity running from a tenth at the top to whole at the bottom.
std::vector<std::string> Translucent(const std::vector<std::string>& picture) {
    return Plus(Plus(picture, {"(", "-size", "320x240", "gradient:gray(10%)-white", ")"}),
                {"-alpha", "off", "-compose", "CopyOpacity", "-composite"});
}

// ---- bitmaps written by hand

void Put16(std::string& s, uint16_t v) { s += char(v & 0xFF), s += char(v >> 8); }
void Put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s += char((v >> (8 * i)) & 0xFF);
}

// File header and a 40-byte info header, then extra (masks, palette), then the pixel data.
std::string Bitmap(int width, int height, int bits, uint32_t compression, uint32_t colours, const std::string& extra,
                   const std::string& data) {
    std::string bmp = "BM";
    const uint32_t offset = 14 + 40 + uint32_t(extra.size());
    Put32(bmp, offset + uint32_t(data.size()));
    Put32(bmp, 0);
    Put32(bmp, offset);
    Put32(bmp, 40);
    Put32(bmp, uint32_t(width));
    Put32(bmp, uint32_t(height));
    Put16(bmp, 1);
    Put16(bmp, uint16_t(bits));
    Put32(bmp, compression);
    Put32(bmp, uint32_t(data.size()));
    Put32(bmp, 2835);
    Put32(bmp, 2835);
    Put32(bmp, colours);
    Put32(bmp, 0);
    return bmp + extra + data;
}

// The scene's pixels (as ImageMagick draws them) in 16 bits a pixel, 5-6-5 or 5-5-5, with their bit fields.
void Write16BitBmp(const std::string& file, bool green6) {
    const std::string ppm = ScenePpm(file);
    QImage scene;
    ASSERT_TRUE(scene.load(QString::fromStdString(ppm), "PPM"));
    scene = scene.convertToFormat(QImage::Format_RGB888);
    const int w = scene.width(), h = scene.height();
    std::string masks;
    Put32(masks, green6 ? 0xF800 : 0x7C00);
    Put32(masks, green6 ? 0x07E0 : 0x03E0);
    Put32(masks, 0x001F);
    std::string data;
    for (int y = h - 1; y >= 0; --y) {
        const uchar* p = scene.constScanLine(y);
        for (int x = 0; x < w; ++x, p += 3)
            Put16(data, green6 ? uint16_t((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | p[2] >> 3)
                               : uint16_t((p[0] >> 3) << 10 | (p[1] >> 3) << 5 | p[2] >> 3));
        if (w % 2)
            Put16(data, 0);
    }
    testsupport::WriteFile(file, Bitmap(w, h, 16, 3, 0, masks, data));
}

std::string Palette(const std::vector<uint32_t>& rgb) {
    std::string out;
    for (uint32_t c : rgb)
        Put32(out, c);  // blue, green, red, unused: the 0x00RRGGBB value little-endian
    return out;
}

// A run-length coded 8-bit picture of 4000 x 3000 that codes a few rows and leaves
// the rest with delta, end-of-line and end-of-picture codes: a picture of a few
// dozen bytes that is far smaller than its rows. (Two bytes after the end, as
// ImageMagick's reader wants them to be there.)
void WriteSparseRle8(const std::string& file) {
    std::string d;
    const auto bytes = [&d](std::initializer_list<int> v) {
        for (int b : v)
            d += char(b);
    };
    bytes({255, 1, 255, 1, 0, 4, 2, 3, 2, 3, 200, 2});  // bottom row: runs of red, 4 literals, a run of green
    bytes({0, 0});                                       // end of line
    bytes({0, 2, 250, 200});                             // 250 right, 200 rows up
    bytes({100, 3, 0, 3, 1, 2, 3, 0});                   // a run of blue, 3 literals (padded)
    for (int i = 0; i < 10; ++i)
        bytes({0, 2, 255, 255});                         // up by 2550 rows, 2550 right
    bytes({0, 0, 0, 2, 10, 40, 255, 4, 255, 4});         // a new row, then white near the top
    bytes({0, 1, 0, 0});                                 // end of picture
    testsupport::WriteFile(file, Bitmap(4000, 3000, 8, 1, 5,
                                        Palette({0x202020, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}), d));
    // What it shows, upright: what no code reaches in the first colour. (ImageMagick refuses
    // so sparse a file, so the maker tells its pixels itself.)
    QImage expected(4000, 3000, QImage::Format_RGB888);
    expected.fill(QColor(0x20, 0x20, 0x20));
    const auto paint = [&expected](int x0, int x1, int y, QColor colour) {
        for (int x = x0; x <= x1; ++x)
            expected.setPixelColor(x, y, colour);
    };
    paint(0, 509, 2999, Qt::red);
    paint(510, 510, 2999, Qt::green), paint(511, 511, 2999, Qt::blue);
    paint(512, 512, 2999, Qt::green), paint(513, 513, 2999, Qt::blue);
    paint(514, 713, 2999, Qt::green);
    paint(250, 349, 2798, Qt::blue);
    paint(350, 350, 2798, Qt::red), paint(351, 351, 2798, Qt::green), paint(352, 352, 2798, Qt::blue);
    paint(10, 519, 207, Qt::white);
    ASSERT_TRUE(expected.save(QString::fromStdString(file + ".expected.ppm"), "PPM"));
}

// A run-length coded 4-bit picture with runs of two colours taking turns, odd
// literal runs, a delta across rows and an end of line.
void WriteRle4(const std::string& file) {
    std::string d;
    const auto bytes = [&d](std::initializer_list<int> v) {
        for (int b : v)
            d += char(b);
    };
    for (int row = 0; row < 6; ++row) {
        bytes({7, 0x12, 0, 5, 0x34, 0x51, 0x20, 0});  // 7 taking turns, 5 literals in 3 bytes, padded
        bytes({20, 0x33, 0, 0});
    }
    bytes({0, 2, 9, 20});                 // 9 right, 20 rows up
    bytes({31, 0x44, 12, 0x05, 0, 0});
    bytes({64, 0x11});                    // a whole row
    bytes({0, 1, 0, 0});
    testsupport::WriteFile(file, Bitmap(64, 48, 4, 2, 6,
                                        Palette({0xFFFFFF, 0xD02020, 0x20A020, 0x2020D0, 0xF0C000, 0x101010}), d));
}

// ---- the cases

struct TOutsidePicture {
    const char* Label;  // the test's name (and what a failure prints)
    const char* File;   // its name in the sandbox (the extension the lists want)
    std::function<void(const std::string& file)> Make;
    QSize Size;         // upright, as its maker gives it
    // The outside decoder: writes the maker's pixels as PPM to its output ("{}" is the file); for a
    // picture written by hand, the maker's own PPM of what it shows.
    std::vector<std::string> Reference;
    double MeanTolerance;  // the mean difference of all channels allowed
    int MaxTolerance;      // the largest difference of a channel allowed
};

void PrintTo(const TOutsidePicture& c, std::ostream* out) { *out << c.Label; }

// ImageMagick's reading of the first picture of a file, what a page offset puts around it left out, over white.
std::vector<std::string> MagickReads() {
    return {kMagick, "{}[0]", "+repage", "-background", "white", "-flatten", "-depth", "8", "ppm:-"};
}
std::vector<std::string> MagickReadsUpright() {
    return {kMagick, "{}[0]", "-auto-orient", "+repage", "-background", "white", "-flatten", "-depth", "8", "ppm:-"};
}
std::vector<std::string> DjpegReads() { return {"/usr/bin/djpeg", "-pnm", "{}"}; }

std::vector<TOutsidePicture> OutsidePictureCases() {
    return {
        {"ProgressiveJpeg", "progressive.jpg", Magick(Plus(Scene(), {"-interlace", "JPEG", "-quality", "85"})),
         {320, 240}, DjpegReads(), 0.5, 6},
        {"CmykJpeg", "cmyk.jpg", Magick(Plus(Scene(), {"-colorspace", "CMYK", "-quality", "92"})), {320, 240},
         MagickReads(), 1.5, 12},
        // vips embeds the CMYK profile it turned the colours by; its reading goes back through it
        // as a lab's does (perceptual, the black point compensated).
        {"CmykJpegWithItsProfile", "cmykprofile.jpg",
         [](const std::string& file) {
             Tool(Plus({kMagick}, Plus(Scene(), {"{}.source.png"})), file);
             Tool({"/usr/bin/vips", "colourspace", "{}.source.png", "{}[Q=92]", "cmyk"}, file);
         },
         {320, 240},
         {"/usr/bin/vips", "icc_transform", "{}", ".ppm", "srgb", "--embedded", "--intent", "perceptual",
          "--black-point-compensation"},
         1.5, 12},
        {"ArithmeticJpegOfANearlyWhitePicture", "white.jpg",
         [](const std::string& file) {
             Tool({kMagick, "-size", "4000x3000", "xc:white", "-fill", "#f0f0f0", "-draw", "point 1999,1499",
                   file + ".source.ppm"},
                  file);
             Tool({"/usr/bin/cjpeg", "-arithmetic", "-outfile", "{}", "{}.source.ppm"}, file);
         },
         {4000, 3000}, DjpegReads(), 0.1, 4},
        {"ArithmeticProgressiveJpeg", "arith.jpg",
         [](const std::string& file) {
             Tool({"/usr/bin/cjpeg", "-arithmetic", "-progressive", "-quality", "90", "-outfile", "{}",
                   ScenePpm(file)},
                  file);
         },
         {320, 240}, DjpegReads(), 0.5, 6},
        {"JpegTurnedByItsOrientation", "turned.jpg",
         [](const std::string& file) {
             Magick(Plus(Scene(400, 300), {"-quality", "92"}))(file);
             Tool({"/usr/bin/exiftool", "-q", "-overwrite_original", "-n", "-Orientation=6", "{}"}, file);
         },
         {300, 400}, MagickReadsUpright(), 0.5, 6},
        {"Png16BitWithAlpha", "alpha16.png",
         Magick(Plus(Plus(Scene(), {"-depth", "16", "(", "-size", "320x240", "xc:white", "-fill", "black", "-draw",
                                    "rectangle 0,0 159,239", ")"}),
                     {"-alpha", "off", "-compose", "CopyOpacity", "-composite"}),
                "PNG64"),
         {320, 240}, MagickReads(), 0.6, 2},
        // Every step of transparency, laid over white as the stored values say.
        {"PngWithSemiTransparentColours", "translucent.png", Magick(Translucent(Scene()), "PNG32"), {320, 240},
         MagickReads(), 0.6, 2},
        {"Png16BitWithSemiTransparentColours", "translucent16.png",
         Magick(Plus(Translucent(Scene()), {"-depth", "16"}), "PNG64"), {320, 240}, MagickReads(), 0.6, 2},
        {"GreyPngWithSemiTransparency", "translucentgrey.png",
         Magick(Translucent(Plus(Scene(), {"-colorspace", "Gray"})), "PNG"), {320, 240}, MagickReads(), 0.6, 2},
        {"PalettePng", "palette.png", Magick(Plus(Scene(), {"-colors", "16"}), "PNG8"), {320, 240}, MagickReads(),
         0.1, 1},
        {"MultiPageTiffOf16Bits", "pages.tif",
         Magick(Plus(Plus(Scene(), {"(", "-size", "200x150", "xc:gold", ")"}), {"-depth", "16", "-compress", "LZW"})),
         {320, 240}, MagickReads(), 0.5, 1},
        {"PyramidTiffOfJpegTiles", "pyramid.tif",
         [](const std::string& file) {
             Tool({"/usr/bin/vips", "tiffsave", ScenePpm(file, 1000, 700), "{}", "--compression", "jpeg", "--Q", "90",
                   "--tile", "--pyramid"},
                  file);
         },
         {1000, 700}, MagickReads(), 1.0, 12},
        {"RunLengthBmpByImageMagick", "rle8.bmp", Magick(Plus(Scene(), {"-colors", "64", "-compress", "RLE"}), "BMP3"),
         {320, 240}, MagickReads(), 0.1, 1},
        {"RunLengthBmpWithDeltasEndingEarly", "sparse.bmp", WriteSparseRle8, {4000, 3000},
         {"/bin/cat", "{}.expected.ppm"}, 0, 0},
        {"RunLengthBmpOfFourBits", "rle4.bmp", WriteRle4, {64, 48}, MagickReads(), 0.1, 1},
        {"Rgb565Bmp", "rgb565.bmp", [](const std::string& f) { Write16BitBmp(f, true); }, {320, 240}, MagickReads(),
         0.1, 1},
        {"Rgb555Bmp", "rgb555.bmp", [](const std::string& f) { Write16BitBmp(f, false); }, {320, 240}, MagickReads(),
         0.1, 1},
        {"GifWithAScreenLargerThanItsPicture", "framed.gif",
         Magick({"-size", "40x30", "gradient:red-yellow", "-page", "400x300+50+60"}), {40, 30}, MagickReads(), 0.1, 1},
        {"GifOfOnePixelOnAHugeScreen", "screen.gif", Magick({"-size", "1x1", "xc:red", "-page", "5000x5000+0+0"}),
         {1, 1}, MagickReads(), 0.1, 1},
        {"AnimatedGif", "animated.gif",
         Magick({"-delay", "20", "-size", "120x90", "gradient:navy-skyblue", "xc:gold", "xc:green", "-loop", "0"}),
         {120, 90}, MagickReads(), 0.1, 1},
        {"InterlacedGif", "interlaced.gif", Magick(Plus(Scene(), {"-interlace", "GIF"})), {320, 240}, MagickReads(),
         0.1, 1},
        {"GifWithTransparency", "transparent.gif",
         Magick({"-size", "64x48", "xc:none", "-fill", "#3060c0", "-draw", "rectangle 8,8 40,30"}), {64, 48},
         MagickReads(), 0.1, 1},
        {"PpmOf16Bits", "picture.ppm", Magick(Plus(Scene(), {"-depth", "16"})), {320, 240}, MagickReads(), 0.5, 1},
        {"Icon", "picture.ico", Magick(Plus(Scene(), {"-resize", "64x48!"})), {64, 48}, MagickReads(), 0.1, 1},
        {"Svg", "drawing.svg",
         [](const std::string& file) {
             testsupport::WriteFile(file, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"240\" height=\"160\">"
                                          "<rect width=\"240\" height=\"160\" fill=\"#3366cc\"/>"
                                          "<rect x=\"40\" y=\"40\" width=\"80\" height=\"60\" fill=\"#ffffff\"/>"
                                          "<rect x=\"160\" y=\"80\" width=\"48\" height=\"48\" fill=\"#000000\"/></svg>");
         },
         {240, 160}, {"/usr/bin/vips", "flatten", "{}", ".ppm", "--background", "255"}, 0.5, 2},
        {"Xpm", "picture.xpm", Magick(Plus(Scene(96, 72), {"-colors", "32"})), {96, 72}, MagickReads(), 0.5, 1},
    };
}

// The largest difference of a channel between two pictures of the same size (255 when they differ in size).
int MaxChannelError(const QImage& a, const QImage& b) {
    if (a.isNull() || b.isNull() || a.size() != b.size())
        return 255;
    const QImage x = a.convertToFormat(QImage::Format_RGB888), y = b.convertToFormat(QImage::Format_RGB888);
    int most = 0;
    for (int row = 0; row < x.height(); ++row) {
        const uchar* p = x.constScanLine(row);
        const uchar* q = y.constScanLine(row);
        for (int i = 0; i < x.width() * 3; ++i)
            most = std::max(most, std::abs(int(p[i]) - int(q[i])));
    }
    return most;
}

QImage ReferencePixels(const TOutsidePicture& c, const std::string& file) {
    std::vector<std::string> args = c.Reference;
    for (auto& a : args)
        for (size_t at; (at = a.find("{}")) != std::string::npos;)
            a.replace(at, 2, file);
    int rc = -1;
    const std::string ppm = fixtures::RunTool(args, &rc);
    if (rc != 0)
        return {};
    QImage image;
    image.loadFromData(reinterpret_cast<const uchar*>(ppm.data()), int(ppm.size()), "PPM");
    return image.convertToFormat(QImage::Format_RGB888);
}

}  // namespace

class OutsidePictures : public ::testing::TestWithParam<TOutsidePicture> {
protected:
    // JPEG 2000 files are read through the converter beside the tests.
    void SetUp() override { SetJP2ConverterFolder(platform::process::ProgramFolder().parent_path() / "bin"); }
    void TearDown() override { SetJP2ConverterFolder({}); }
};

TEST_P(OutsidePictures, ReadWithTheirMakersSizeAndPixels) {
    const TOutsidePicture& c = GetParam();
    const std::string file = InSandbox(c.File);
    c.Make(file);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(fs::exists(file));
    const QImage reference = ReferencePixels(c, file);
    ASSERT_EQ(reference.size(), c.Size) << "the outside decoder reads it otherwise";

    TImageUtils* utils = GetImageUtils();
    int w = 0, h = 0, bits = 0;
    EXPECT_TRUE(utils->GetPictureInfo(file, w, h, bits)) << gfx::LastDecodeRefusal();
    EXPECT_EQ(QSize(w, h), c.Size) << "the picture information";

    const QImage whole = utils->LoadBitmap(file);
    ASSERT_EQ(whole.size(), c.Size) << "the whole load";
    EXPECT_LE(fixtures::MeanChannelError(whole, reference), c.MeanTolerance);
    EXPECT_LE(MaxChannelError(whole, reference), c.MaxTolerance);

    // Scaled for a box, the way previews and thumbnails are made: the same picture.
    int iw = 0, ih = 0;
    const QImage scaled = utils->LoadScaledBitmap(file, 160, 160, iw, ih);
    EXPECT_EQ(QSize(iw, ih), c.Size) << "the scaled load's picture size";
    ASSERT_FALSE(scaled.isNull()) << "no scaled picture";
    EXPECT_TRUE(scaled.width() == 160 || scaled.height() == 160 || scaled.size() == c.Size) << scaled.width() << " x "
                                                                                            << scaled.height();
    EXPECT_LE(fixtures::MeanChannelError(scaled, gfx::ResampleRGB(reference, scaled.width(), scaled.height())),
              c.MeanTolerance + 4);

    int tw = 0, th = 0;
    EXPECT_FALSE(utils->LoadThumbnail(file, 96, 96, gfx::clNone, &tw, &th).isNull()) << "no small thumbnail";
    EXPECT_EQ(QSize(tw, th), c.Size) << "the thumbnail's picture size";
    EXPECT_FALSE(utils->LoadThumbnail(file, 300, 200, gfx::clNone, &tw, &th, gfx::clWhite, 0, 0, false, 0, gfx::clNone,
                                      true, true)
                     .isNull())
        << "no thumbnail filling its box";
    TPreloadFSBMCache cache(160, nullptr, 1);
    EXPECT_FALSE(cache.GetBitmap(file).isNull()) << "the grid's cache has no thumbnail";
    EXPECT_FALSE(cache.HasFailed(file));
    EXPECT_EQ(gfx::DecodeMemoryInUse(), 0) << "a decode kept its share of the budget";
}

INSTANTIATE_TEST_SUITE_P(Kinds, OutsidePictures, ::testing::ValuesIn(OutsidePictureCases()),
                         [](const ::testing::TestParamInfo<TOutsidePicture>& info) { return std::string(info.param.Label); });

// A picture read through Qt's readers (icons, XPM) and the GIF reader is laid over white
// where it is see-through: a pixel that is fully transparent is pure white in every
// channel, whatever colour the file stores under it, and an opaque pixel keeps its colour.
TEST(OutsidePicturesOverWhite, AFullyTransparentPixelIsWhiteInEveryChannel) {
    struct Case {
        const char* label;
        const char* file;
    };
    for (const Case& c : {Case{"GIF", "see-through.gif"}, Case{"ICO", "see-through.ico"},
                          Case{"XPM", "see-through.xpm"}}) {
        SCOPED_TRACE(c.label);
        const std::string file = InSandbox(c.file);
        // Opaque dark blue in the top left quarter; the rest transparent over a stored red.
        Magick({"-size", "8x6", "xc:#ff0000", "-alpha", "set", "-channel", "A", "-evaluate", "set", "0", "+channel",
                "-fill", "#204080", "-draw", "rectangle 0,0 3,2"})(file);
        ASSERT_FALSE(HasFatalFailure());
        const QImage picture = gfx::DecodePicture(file, 0, 0, nullptr);
        ASSERT_EQ(picture.size(), QSize(8, 6)) << gfx::LastDecodeRefusal();
        const QImage whole = GetImageUtils()->LoadBitmap(file);
        ASSERT_EQ(whole.size(), QSize(8, 6));
        for (const QImage& read : {picture, whole}) {
            for (int y = 0; y < 6; ++y)
                for (int x = 0; x < 8; ++x) {
                    SCOPED_TRACE(::testing::Message() << "pixel " << x << "," << y);
                    const QRgb p = read.pixel(x, y);
                    const bool opaque = x <= 3 && y <= 2;
                    EXPECT_EQ(qRed(p), opaque ? 0x20 : 255);
                    EXPECT_EQ(qGreen(p), opaque ? 0x40 : 255);
                    EXPECT_EQ(qBlue(p), opaque ? 0x80 : 255);
                    if (HasFailure())
                        return;
                }
        }
    }
}
