// JPEG 2000 pictures as other programs and cameras make them: one of a palette, and
// pictures of the sizes today's cameras take (36 and 61 megapixels) coded by the
// reference encoder, each read with the size its maker gives, shown as a thumbnail
// and a preview in the maker's colours, opened whole by the editor and saved again.
#include "pictures/ImageUtils.h"
#include "pictures/ImageUtilsImpl.h"
#include "pictures/Jpeg2000.h"
#include "platform/graphics/PictureFile.h"
#include "platform/graphics/Resample.h"
#include "platform/process/Process.h"
#include "tests/common/TestSupport.h"
#include "tests/pictures/PictureFixtures.h"

#include <gtest/gtest.h>

#include <openjpeg.h>

#include <QImage>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace gfx = platform::graphics;
namespace fs = std::filesystem;
using testsupport::InSandbox;

struct TSpot {
    double X, Y;  // as fractions of the picture's sides
    gfx::TColor Colour;
};

// Three columns, red, green and blue, crossed by a white band: large plain areas, which
// the reference encoder codes in seconds even at a camera's size.
const std::vector<TSpot> kColumnSpots = {{1.0 / 6, 0.25, gfx::MakeColor(200, 40, 40)},
                                         {0.5, 0.25, gfx::MakeColor(40, 180, 60)},
                                         {5.0 / 6, 0.75, gfx::MakeColor(30, 60, 200)},
                                         {0.5, 0.5, gfx::MakeColor(250, 250, 250)}};

std::string ColumnsJp2(const std::string& name, int width, int height) {
    const std::string ppm = InSandbox(name + ".ppm");
    {
        std::ofstream out(ppm, std::ios::binary);
        out << "P6\n" << width << ' ' << height << "\n255\n";
        std::string row, band(size_t(width) * 3, char(250));
        for (int x = 0; x < width; ++x) {
            const gfx::TColor c = kColumnSpots[size_t(std::min(2, x * 3 / width))].Colour;
            row += {char(gfx::RedOf(c)), char(gfx::GreenOf(c)), char(gfx::BlueOf(c))};
        }
        for (int y = 0; y < height; ++y)
            out << (std::abs(y - height / 2) < height / 20 ? band : row);
    }
    const std::string jp2 = InSandbox(name + ".jp2");
    int rc = -1;
    fixtures::RunTool({"opj_compress", "-i", ppm, "-o", jp2}, &rc);
    fs::remove(ppm);
    EXPECT_EQ(rc, 0) << "opj_compress " << name;
    return jp2;
}

std::string CamBig32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
std::string CamBig16(uint16_t v) { return {char(v >> 8), char(v)}; }
std::string Jp2Box(const std::string& type, const std::string& content) {
    return CamBig32(uint32_t(8 + content.size())) + type + content;
}

// Four colours in a palette, in horizontal stripes of their indices.
const gfx::TColor kPalette[4] = {gfx::MakeColor(220, 30, 40), gfx::MakeColor(30, 200, 70),
                                 gfx::MakeColor(20, 40, 210), gfx::MakeColor(240, 230, 40)};

// The reference encoder writes no palette: the indices are coded as one component with its
// library, and the JP2 boxes around them, the palette and its mapping among them, are
// written here.
std::string PaletteJp2(const std::string& name, int width, int height) {
    opj_image_cmptparm_t part{};
    part.dx = part.dy = 1;
    part.w = OPJ_UINT32(width);
    part.h = OPJ_UINT32(height);
    part.prec = 8;
    opj_image_t* image = opj_image_create(1, &part, OPJ_CLRSPC_GRAY);
    image->x1 = OPJ_UINT32(width);
    image->y1 = OPJ_UINT32(height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image->comps[0].data[y * width + x] = y * 4 / height;
    opj_cparameters_t params;
    opj_set_default_encoder_parameters(&params);
    params.tcp_numlayers = 1;
    params.cp_disto_alloc = 1;
    params.tcp_rates[0] = 0;  // lossless: an index must stay what it is
    params.numresolution = 3;
    const std::string codestreamFile = InSandbox(name + ".j2k");
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
    opj_stream_t* stream = nullptr;
    bool ok = opj_setup_encoder(codec, &params, image);
    if (ok) {
        stream = opj_stream_create_default_file_stream(codestreamFile.c_str(), OPJ_FALSE);
        ok = stream && opj_start_compress(codec, image, stream) && opj_encode(codec, stream) &&
             opj_end_compress(codec, stream);
    }
    if (stream)
        opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    EXPECT_TRUE(ok) << "the palette's indices were not coded";

    std::string palette = CamBig16(4) + char(3) + std::string("\7\7\7", 3);
    for (gfx::TColor c : kPalette)
        palette += {char(gfx::RedOf(c)), char(gfx::GreenOf(c)), char(gfx::BlueOf(c))};
    std::string mapping;
    for (char column = 0; column < 3; ++column)
        mapping += CamBig16(0) + char(1) + column;  // component 0 through palette column
    const std::string header =
        Jp2Box("ihdr", CamBig32(uint32_t(height)) + CamBig32(uint32_t(width)) + CamBig16(1) + std::string("\7\7\0\0", 4)) +
        Jp2Box("colr", std::string("\1\0\0", 3) + CamBig32(16)) + Jp2Box("pclr", palette) + Jp2Box("cmap", mapping);
    const std::string file = InSandbox(name + ".jp2");
    testsupport::WriteFile(file, Jp2Box("jP  ", "\x0D\x0A\x87\x0A") + Jp2Box("ftyp", "jp2 " + CamBig32(0) + "jp2 ") +
                                     Jp2Box("jp2h", header) + Jp2Box("jp2c", testsupport::ReadFile(codestreamFile)));
    return file;
}

std::vector<TSpot> PaletteSpots() {
    std::vector<TSpot> spots;
    for (int i = 0; i < 4; ++i)
        spots.push_back({0.5, (i + 0.5) / 4, kPalette[i]});
    return spots;
}

// The picture's size as the reference tools' dump gives it.
QSize DumpedSize(const std::string& file) {
    const std::string dump = fixtures::RunTool({"opj_dump", "-i", file});
    unsigned x1 = 0, y1 = 0;
    const size_t at = dump.find("x1=");
    if (at != std::string::npos)
        std::sscanf(dump.c_str() + at, "x1=%u, y1=%u", &x1, &y1);
    return QSize(int(x1), int(y1));
}

// The reference decoder's picture leaving out levels resolution levels.
QImage ReferencePicture(const std::string& file, int levels) {
    const std::string out = InSandbox(fs::path(file).stem().string() + "-reference.ppm");
    int rc = -1;
    fixtures::RunTool({"opj_decompress", "-i", file, "-o", out, "-r", std::to_string(levels)}, &rc);
    EXPECT_EQ(rc, 0) << "opj_decompress " << file;
    return QImage(QString::fromStdString(out));
}

void ExpectSpots(const QImage& picture, const std::vector<TSpot>& spots, const std::string& what) {
    ASSERT_FALSE(picture.isNull()) << what;
    for (const TSpot& spot : spots) {
        const int x = int(spot.X * (picture.width() - 1)), y = int(spot.Y * (picture.height() - 1));
        EXPECT_TRUE(fixtures::IsNear(picture, x, y, spot.Colour, 12))
            << what << " at " << x << "," << y << ": " << std::hex << fixtures::PixelAt(picture, x, y) << " for "
            << spot.Colour;
    }
}

class CameraJP2 : public ::testing::Test {
protected:
    void SetUp() override {
        SetJP2ConverterFolder(platform::process::ProgramFolder().parent_path() / "bin");
        ASSERT_TRUE(fs::exists(JP2ConverterFile())) << JP2ConverterFile();
    }
    void TearDown() override { SetJP2ConverterFolder({}); }
};

}  // namespace

TEST_F(CameraJP2, APaletteAndTodaysCameraSizesAreReadWithTheirSizeShownAndPreviewedInTheirColours) {
    struct Case {
        const char* name;
        std::string file;
        QSize size;
        std::vector<TSpot> spots;
        int thumbSide, previewSide;  // the boxes, square
        double meanError;            // of the preview against the reference decoder's picture
    };
    const Case cases[] = {
        {"a palette", PaletteJp2("palette", 64, 48), QSize(64, 48), PaletteSpots(), 32, 40, 6},  // sharp colour edges in few pixels
        {"36 megapixels", ColumnsJp2("camera36", 7360, 4912), QSize(7360, 4912), kColumnSpots, 160, 1200, 3},
        {"61 megapixels", ColumnsJp2("camera61", 9504, 6336), QSize(9504, 6336), kColumnSpots, 160, 1200, 3},
    };
    TImageUtils* utils = GetImageUtils();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(DumpedSize(c.file), c.size) << "as the reference tool reads it";
        int w = 0, h = 0, bits = 0;
        ASSERT_TRUE(utils->GetPictureInfo(c.file, w, h, bits));
        EXPECT_EQ(QSize(w, h), c.size);
        EXPECT_EQ(bits, 8);

        // The thumbnail, fitted into its box, tells the picture's own size.
        int iw = 0, ih = 0;
        const QImage thumb = utils->LoadThumbnail(c.file, c.thumbSide, c.thumbSide, gfx::clNone, &iw, &ih);
        EXPECT_EQ(thumb.size(),
                  TImageUtilsGDIPlus::ResizeGPTarget(c.size.width(), c.size.height(), c.thumbSide, c.thumbSide, true));
        EXPECT_EQ(QSize(iw, ih), c.size);
        ExpectSpots(thumb, c.spots, "the thumbnail");

        // The preview is the reference decoder's picture at a reduced resolution, scaled alike.
        const QImage preview = utils->LoadScaledBitmap(c.file, c.previewSide, c.previewSide, iw, ih);
        EXPECT_EQ(QSize(iw, ih), c.size);
        ASSERT_FALSE(preview.isNull());
        EXPECT_EQ(std::max(preview.width(), preview.height()), std::min(c.previewSide, c.size.width()));
        ExpectSpots(preview, c.spots, "the preview");
        const int levels = c.size.width() > 4000 ? 2 : 0;
        const QImage reference =
            gfx::ResampleRGB(ReferencePicture(c.file, levels).convertToFormat(QImage::Format_RGB888),
                             preview.width(), preview.height());
        EXPECT_LT(fixtures::MeanChannelError(preview, reference), c.meanError);
    }
}

// A thumbnail's copy holds only the resolution levels its box needs: a few hundred
// pixels of a camera's picture, where the whole one is tens of millions.
TEST_F(CameraJP2, AThumbnailsCopyLeavesOutTheResolutionLevelsItsBoxDoesNotNeed) {
    const std::string file = ColumnsJp2("camera36", 7360, 4912);
    struct Case {
        QSize box;
        int reduction;  // of the six levels the reference encoder writes, five can go
        QSize copy;
    };
    const Case cases[] = {
        {QSize(160, 107), 5, QSize(230, 154)},
        {QSize(800, 534), 3, QSize(920, 614)},
        {QSize(2000, 2000), 1, QSize(3680, 2456)},
        {QSize(0, 0), 0, QSize(7360, 4912)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box.width());
        TFileWrapper copy(file, c.box.width(), c.box.height());
        EXPECT_EQ(copy.Reduction, c.reduction);
        gfx::PictureHeader header;
        ASSERT_TRUE(gfx::ReadPictureHeader(copy.WorkFile, header)) << copy.WorkFile;
        EXPECT_EQ(QSize(header.Width, header.Height), c.copy);
    }
    // A picture that is smaller than the box is not reduced at all.
    const std::string small = PaletteJp2("small", 64, 48);
    TFileWrapper copy(small, 100, 100);
    EXPECT_EQ(copy.Reduction, 0);
}

// The editor opens a camera's JPEG 2000 picture whole and saves it as JPEG 2000 again.
TEST_F(CameraJP2, TheEditorOpensA61MegapixelPictureWholeAndSavesItAsJpeg2000) {
    const std::string file = ColumnsJp2("camera61", 9504, 6336);
    TImageUtilsGDIPlus* utils = GetImageUtilsGDIPlus();
    QImage picture = utils->LoadGPBitmap(file);
    ASSERT_EQ(picture.size(), QSize(9504, 6336));
    ExpectSpots(picture, kColumnSpots, "the editor's picture");
    const std::string saved = InSandbox("saved.jp2");
    ASSERT_TRUE(utils->SaveGPByExtension(picture, saved));
    picture = QImage();
    int w = 0, h = 0, bits = 0;
    ASSERT_TRUE(utils->GetPictureInfo(saved, w, h, bits));
    EXPECT_EQ(QSize(w, h), QSize(9504, 6336));
    EXPECT_EQ(DumpedSize(saved), QSize(9504, 6336));
    int iw = 0, ih = 0;
    ExpectSpots(utils->LoadScaledBitmap(saved, 1000, 1000, iw, ih), kColumnSpots, "the saved picture");
    ExpectSpots(ReferencePicture(saved, 3), kColumnSpots, "the saved picture as the reference decoder reads it");
}
