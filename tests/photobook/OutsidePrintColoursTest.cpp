// Pictures with a colour profile, of 16-bit inks or with transparency, as other programs
// write them (ImageMagick, vips, tiffcp, the JPEG 2000 reference encoder) and as the
// editor writes a copy: each is read at the size its maker gives it, shows on screen what
// its maker's own reading shows, and reaches the lab's print file in sRGB, whole and
// reduced, within 3 units of the colours its maker gives it.
//
// One picture a case in Cases() below: a new kind is one more entry.
#include "photobook/ProductDef.h"
#include "pictures/ImageUtils.h"
#include "pictures/ImageUtilsImpl.h"
#include "pictures/Jpeg2000.h"
#include "platform/graphics/PictureFile.h"
#include "platform/graphics/Resample.h"
#include "platform/process/Process.h"
#include "tests/common/ColourProfiles.h"
#include "tests/common/TestSupport.h"
#include "tests/photobook/DefTestSupport.h"

#include <gtest/gtest.h>

#include <QImage>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
namespace gfx = platform::graphics;

namespace {

constexpr const char* kMagick = "/usr/bin/convert";

// A tool's standard output; exitCode gets its exit code.
std::string RunTool(const std::vector<std::string>& arguments, int* exitCode = nullptr) {
    static std::atomic<int> counter{0};
    const std::string out = (testsupport::SandboxFolder() / ("tool-" + std::to_string(++counter) + ".out")).string();
    std::vector<std::string> store = arguments;
    std::vector<char*> argv;
    for (auto& a : store)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << arguments.front() << " (scripts/bootstrap installs it)";
        if (exitCode)
            *exitCode = -1;
        return {};
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (exitCode)
        *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return testsupport::ReadFile(out);
}

// "{}" in an argument stands for the file.
std::vector<std::string> For(std::vector<std::string> arguments, const std::string& file) {
    for (auto& a : arguments)
        for (size_t at; (at = a.find("{}")) != std::string::npos;)
            a.replace(at, 2, file);
    return arguments;
}

void Tool(const std::vector<std::string>& arguments, const std::string& file) {
    int rc = -1;
    RunTool(For(arguments, file), &rc);
    ASSERT_EQ(rc, 0) << arguments.front() << " failed";
}

std::vector<std::string> Plus(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A gradient with a pure white and a pure black part.
std::vector<std::string> Scene() {
    return {"-size", "320x240", "gradient:#e04010-#1040d0", "-fill", "white", "-draw", "rectangle 20,20 120,100",
            "-fill", "black", "-draw", "circle 220,160 250,190"};
}

// The scene with an opacity running from a tenth at the top to whole at the bottom.
std::vector<std::string> Translucent(const std::vector<std::string>& picture) {
    return Plus(Plus(picture, {"(", "-size", "320x240", "gradient:gray(10%)-white", ")"}),
                {"-alpha", "off", "-compose", "CopyOpacity", "-composite"});
}

// The scene as a PNG beside the file, for the tools that start from one.
std::string ScenePng(const std::string& file, const std::vector<std::string>& scene = Scene()) {
    const std::string png = file + ".source.png";
    Tool(Plus(Plus({kMagick}, scene), {png}), png);
    return png;
}

// The sRGB and the Adobe RGB profile beside the file.
void Profiles(const std::string& file) {
    colourtest::WriteProfileFile(file + ".srgb.icc", colourtest::SrgbProfile());
    colourtest::WriteProfileFile(file + ".wide.icc", colourtest::WideRgbProfile());
}

// The scene's sRGB colours in Adobe RGB numbers, its profile with them, by ImageMagick.
void WideBmpByImageMagick(const std::string& file) {
    Profiles(file);
    Tool(Plus(Plus({kMagick}, Scene()), {"-profile", "{}.srgb.icc", "-profile", "{}.wide.icc", "BMP:{}"}), file);
}

// The editor's copy of an Adobe RGB photo: its numbers, its profile in the bitmap's header.
void WideBmpByTheEditor(const std::string& file) {
    Profiles(file);
    const std::string photo = file + ".photo.jpg";
    Tool(Plus(Plus({kMagick}, Scene()), {"-profile", "{}.srgb.icc", "-profile", "{}.wide.icc", "-quality", "98",
                                         photo}),
         file);
    TImageUtilsGDIPlus* editor = GetImageUtilsGDIPlus();
    ASSERT_TRUE(editor->SaveGPByExtension(editor->LoadGPBitmap(photo), file, photo));
}

// ImageMagick's CMYK of 16 bits without a profile, with the compression.
std::function<void(const std::string&)> InksByImageMagick(const std::string& compression) {
    return [=](const std::string& file) {
        Tool(Plus(Plus({kMagick}, Scene()), {"-colorspace", "CMYK", "-depth", "16", "-compress", compression, "{}"}),
             file);
    };
}

// Inks made first, then laid out anew by tiffcp (in planes, in tiles).
std::function<void(const std::string&)> InksByTiffcp(const std::function<void(const std::string&)>& make,
                                                     const std::vector<std::string>& layout) {
    return [=](const std::string& file) {
        make(file + ".first.tif");
        Tool(Plus(Plus({"/usr/bin/tiffcp"}, layout), {"{}.first.tif", "{}"}), file);
    };
}

// vips's CMYK through its own printer's profile, which it embeds; 8 or 16 bits.
std::function<void(const std::string&)> InksByVips(bool deep, const std::string& compression) {
    return [=](const std::string& file) {
        const std::string png = ScenePng(file);
        const std::string target = file + "[compression=" + compression + "]";
        if (!deep) {
            Tool({"/usr/bin/vips", "colourspace", png, target, "cmyk"}, file);
            return;
        }
        Tool({"/usr/bin/vips", "colourspace", png, "{}.cmyk.v", "cmyk"}, file);
        Tool({"/usr/bin/vips", "linear", "{}.cmyk.v", "{}.wide.v", "257", "0"}, file);
        Tool({"/usr/bin/vips", "cast", "{}.wide.v", target, "ushort"}, file);
    };
}

// The reference encoder's lossless JPEG 2000 of a picture with transparency.
std::function<void(const std::string&)> TranslucentJpeg2000(const std::vector<std::string>& scene,
                                                            const std::string& pngKind) {
    return [=](const std::string& file) {
        const std::string png = file + ".source.png";
        Tool(Plus(Plus({kMagick}, Translucent(scene)), {pngKind + ":" + png}), png);
        Tool({"/usr/bin/opj_compress", "-i", png, "-o", "{}"}, file);
    };
}

struct TCase {
    const char* Label;
    const char* File;
    std::function<void(const std::string& file)> Make;
    // The maker's pixels as PPM on the standard output ("{}" is the file): on screen (the
    // numbers as stored, as every RGB picture shows them) and in sRGB for the lab (empty: the same).
    std::vector<std::string> Screen, Lab;
    // The maker's pixels at half the size where its format reduces in the decoder (empty: the
    // lab's pixels scaled): a JPEG 2000 picture is decoded at its half resolution level.
    std::vector<std::string> Half = {};
};

void PrintTo(const TCase& c, std::ostream* out) { *out << c.Label; }

std::vector<std::string> MagickReads() { return {kMagick, "{}[0]", "-depth", "8", "ppm:-"}; }
std::vector<std::string> MagickReadsInSrgb() {
    return {kMagick, "{}", "-profile", "{}.srgb.icc", "-depth", "8", "ppm:-"};
}
std::vector<std::string> VipsReadsInSrgb() {
    return {"/usr/bin/vips", "icc_transform", "{}", ".ppm", "srgb", "--embedded", "--intent", "perceptual",
            "--black-point-compensation"};
}
// The reference decoder's reading (at a resolution level left out), laid over white by ImageMagick.
std::vector<std::string> OpjReadsOverWhite(int reduce = 0) {
    return {"/bin/sh", "-c",
            "/usr/bin/opj_decompress -i '{}' -o '{}.back.png' -r " + std::to_string(reduce) + " > /dev/null && " +
                std::string(kMagick) + " '{}.back.png' -background white -flatten -depth 8 ppm:-"};
}

std::vector<TCase> Cases() {
    const std::vector<std::string> grey = Plus(Scene(), {"-colorspace", "Gray"});
    return {
        {"AdobeRgbBmpByImageMagick", "wide.bmp", WideBmpByImageMagick, MagickReads(), MagickReadsInSrgb()},
        {"AdobeRgbBmpOfTheEditor", "edited.bmp", WideBmpByTheEditor, MagickReads(), MagickReadsInSrgb()},
        // Reduced in its decoder for the half-size print.
        {"AdobeRgbJpegByImageMagick", "wide.jpg",
         [](const std::string& file) {
             Profiles(file);
             Tool(Plus(Plus({kMagick}, Scene()), {"-profile", "{}.srgb.icc", "-profile", "{}.wide.icc", "-quality",
                                                  "95", "{}"}),
                  file);
         },
         MagickReads(), MagickReadsInSrgb()},
        {"CmykTiffWithItsProfile", "inks.tif", InksByVips(false, "lzw"), VipsReadsInSrgb(), {}},
        {"Cmyk16BitTiffWithItsProfile", "inks16.tif", InksByVips(true, "deflate"), VipsReadsInSrgb(), {}},
        {"Cmyk16BitTiffUncompressed", "plain16.tif", InksByImageMagick("None"), MagickReads(), {}},
        {"Cmyk16BitTiffLzw", "lzw16.tif", InksByImageMagick("LZW"), MagickReads(), {}},
        {"Cmyk16BitTiffDeflate", "zip16.tif", InksByImageMagick("Zip"), MagickReads(), {}},
        {"Cmyk16BitTiffInTiles", "tiles16.tif",
         InksByTiffcp(InksByImageMagick("None"), {"-t", "-w", "64", "-l", "64", "-c", "zip"}), MagickReads(), {}},
        // (tiffcp lays out only 8-bit samples in planes.)
        {"CmykTiffWithItsProfileInPlanes", "planes.tif",
         InksByTiffcp(InksByVips(false, "none"), {"-p", "separate", "-c", "lzw"}), VipsReadsInSrgb(), {}},
        {"Jpeg2000WithTransparency", "translucent.jp2", TranslucentJpeg2000(Scene(), "PNG32"), OpjReadsOverWhite(), {},
         OpjReadsOverWhite(1)},
        {"GreyJpeg2000WithTransparency", "translucentgrey.jp2", TranslucentJpeg2000(grey, "PNG"), OpjReadsOverWhite(),
         {}, OpjReadsOverWhite(1)},
    };
}

QImage Reference(const std::vector<std::string>& command, const std::string& file) {
    int rc = -1;
    const std::string ppm = RunTool(For(command, file), &rc);
    if (rc != 0)
        return {};
    QImage image;
    image.loadFromData(reinterpret_cast<const uchar*>(ppm.data()), int(ppm.size()), "PPM");
    return image.convertToFormat(QImage::Format_RGB888);
}

// How far the colours of two pictures of one size lie apart: the largest difference of a
// channel between the means of their 16 x 16 blocks (255 when the sizes differ). The print
// file's JPEG coding and the scaling filters move single pixels, not the colours.
int ColourDistance(const QImage& a, const QImage& b) {
    if (a.isNull() || b.isNull() || a.size() != b.size())
        return 255;
    const QImage x = a.convertToFormat(QImage::Format_RGB888), y = b.convertToFormat(QImage::Format_RGB888);
    constexpr int kBlock = 16;
    int most = 0;
    for (int by = 0; by + kBlock <= x.height(); by += kBlock)
        for (int bx = 0; bx + kBlock <= x.width(); bx += kBlock) {
            long sum[3] = {};
            for (int r = by; r < by + kBlock; ++r) {
                const uchar* p = x.constScanLine(r) + 3 * bx;
                const uchar* q = y.constScanLine(r) + 3 * bx;
                for (int i = 0; i < 3 * kBlock; ++i)
                    sum[i % 3] += int(p[i]) - int(q[i]);
            }
            for (long s : sum)
                most = std::max(most, int(std::lround(std::abs(double(s)) / (kBlock * kBlock))));
        }
    return most;
}

double MeanError(const QImage& a, const QImage& b) {
    if (a.isNull() || b.isNull() || a.size() != b.size())
        return 255;
    const QImage x = a.convertToFormat(QImage::Format_RGB888), y = b.convertToFormat(QImage::Format_RGB888);
    double sum = 0;
    for (int r = 0; r < x.height(); ++r) {
        const uchar* p = x.constScanLine(r);
        const uchar* q = y.constScanLine(r);
        for (int i = 0; i < 3 * x.width(); ++i)
            sum += std::abs(int(p[i]) - int(q[i]));
    }
    return sum / (3.0 * x.width() * x.height());
}

constexpr int kUnits = 3;

}  // namespace

class OutsidePrintColours : public ::testing::TestWithParam<TCase> {
protected:
    void SetUp() override { SetJP2ConverterFolder(platform::process::ProgramFolder().parent_path() / "bin"); }
    void TearDown() override { SetJP2ConverterFolder({}); }
};

TEST_P(OutsidePrintColours, ReadAtTheirSizeAndPrintedInTheirMakersColours) {
    const TCase& c = GetParam();
    const std::string file = (testsupport::SandboxFolder() / c.File).string();
    c.Make(file);
    if (HasFatalFailure())
        return;
    const QImage screen = Reference(c.Screen, file);
    const QImage lab = c.Lab.empty() ? screen : Reference(c.Lab, file);
    ASSERT_EQ(screen.size(), QSize(320, 240)) << "the maker reads it otherwise";
    ASSERT_EQ(lab.size(), QSize(320, 240)) << "the maker reads it otherwise";

    TImageUtils* utils = GetImageUtils();
    int w = 0, h = 0, bits = 0;
    EXPECT_TRUE(utils->GetPictureInfo(file, w, h, bits));
    EXPECT_EQ(QSize(w, h), QSize(320, 240)) << "the picture information";

    // On screen: the whole picture, the picture for a box and a thumbnail.
    const QImage whole = utils->LoadBitmap(file);
    ASSERT_EQ(whole.size(), QSize(320, 240)) << "the whole load";
    EXPECT_LE(ColourDistance(whole, screen), kUnits) << "the whole load";
    EXPECT_LE(MeanError(whole, screen), 1.5) << "the whole load";
    int iw = 0, ih = 0;
    const QImage scaled = utils->LoadScaledBitmap(file, 160, 160, iw, ih);
    ASSERT_EQ(scaled.size(), QSize(160, 120)) << "the load for a box";
    EXPECT_LE(ColourDistance(scaled, gfx::ResampleRGB(screen, 160, 120)), kUnits) << "the load for a box";
    int tw = 0, th = 0;
    EXPECT_FALSE(utils->LoadThumbnail(file, 96, 96, gfx::clNone, &tw, &th).isNull()) << "no thumbnail";
    EXPECT_EQ(QSize(tw, th), QSize(320, 240)) << "the thumbnail's picture size";

    // The lab's print file: at the picture's own size, and reduced to half of it.
    for (const int resolution : {2, 1}) {
        SCOPED_TRACE(resolution == 2 ? "the print file at the picture's size" : "the print file reduced");
        TPictureDef field(nullptr);
        SetRect(field, 80, 60, 160, 120);
        field.Photo->SetPhoto({file, file, false, "", paExact});
        const std::string target = (testsupport::SandboxFolder() / ("print-" + std::to_string(resolution) + ".jpg")).string();
        double cx = 0, cy = 0, width = 0, estimate = 0;
        float fraction = 0;
        ASSERT_TRUE(field.ExtractPictureTo(target, false, resolution, cx, cy, width, estimate, fraction, true, -2));
        const QImage print(QString::fromStdString(target));
        const QSize size(160 * resolution, 120 * resolution);
        ASSERT_EQ(print.size(), size);
        // The maker's colours in a print file of the same coding: what the file's coding moves is
        // no colour the picture has.
        const std::string coded = (testsupport::SandboxFolder() / "expected.jpg").string();
        const QImage half = c.Half.empty() || size == lab.size() ? QImage() : Reference(c.Half, file);
        ASSERT_TRUE(half.isNull() || half.size() == size) << "the maker reduces it otherwise";
        ASSERT_TRUE(utils->SaveAsJPEG(size == lab.size() ? lab
                                      : half.isNull()    ? gfx::ResampleRGB(lab, size.width(), size.height())
                                                         : half,
                                      coded, 90));
        EXPECT_LE(ColourDistance(print, QImage(QString::fromStdString(coded))), kUnits);
    }
    EXPECT_EQ(gfx::DecodeMemoryInUse(), 0) << "a decode kept its share of the budget";
}

INSTANTIATE_TEST_SUITE_P(Kinds, OutsidePrintColours, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<TCase>& info) { return std::string(info.param.Label); });
