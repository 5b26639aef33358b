// The pictures a lab receives are in sRGB: a picture in the colours of its embedded
// profile, in any of the formats that carry one, is read in the colours it shows.
#include "pictures/ImageUtils.h"
#include "pictures/Jpeg2000.h"
#include "pictures/PrintColours.h"
#include "pictures/imageserver/BitmapCache.h"
#include "platform/process/Process.h"
#include "tests/common/ColourProfiles.h"
#include "tests/common/TestSupport.h"
#include "tests/pictures/PictureFixtures.h"

#include <gtest/gtest.h>

#include <openjpeg.h>

#include <QImage>
#include <algorithm>
#include <cstring>
#include <memory>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using colourtest::Rgb;
using testsupport::InSandbox;

// The colour of the picture's middle.
Rgb MiddleOf(const QImage& picture) {
    const QColor c = picture.pixelColor(picture.width() / 2, picture.height() / 2);
    return {c.red(), c.green(), c.blue()};
}

std::string RgbText(const Rgb& c) {
    return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
}

bool WithinSrgbUnits(const Rgb& a, const Rgb& b, int units) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(a[i] - b[i]) > units)
            return false;
    return true;
}

std::string MadeBy(const std::vector<std::string>& arguments, const std::string& file) {
    int rc = -1;
    fixtures::RunTool(arguments, &rc);
    EXPECT_EQ(rc, 0) << arguments.front() << " for " << file;
    return file;
}

// A JPEG's profile put into markers of a third of it each (more for a large one), as writers split one
// too large for one marker; a piece can be left out or written twice.
std::string WithSplitProfile(const std::string& plainJpeg, const std::string& profile, const std::string& file,
                             size_t missing = 0, size_t twice = 0) {
    const std::string data = testsupport::ReadFile(plainJpeg);
    const size_t count = std::max<size_t>(3, (profile.size() + 59999) / 60000);
    const size_t piece = (profile.size() + count - 1) / count;
    std::string markers;
    for (size_t number = 1; number <= count; ++number) {
        if (number == missing)
            continue;
        const std::string body =
            std::string("ICC_PROFILE\0", 12) + char(number) + char(count) + profile.substr((number - 1) * piece, piece);
        const std::string marker =
            std::string("\xFF\xE2", 2) + char((body.size() + 2) >> 8) + char((body.size() + 2) & 0xFF) + body;
        markers += number == twice ? marker + marker : marker;
    }
    testsupport::WriteFile(file, data.substr(0, 2) + markers + data.substr(2));
    return file;
}

uint32_t Big32At(const std::string& data, size_t at) {
    return uint32_t(uint8_t(data[at])) << 24 | uint32_t(uint8_t(data[at + 1])) << 16 |
           uint32_t(uint8_t(data[at + 2])) << 8 | uint8_t(data[at + 3]);
}
std::string Big32Of(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// A JP2 file of one colour whose colour box holds the profile. The codec's library codes the
// picture; its colour box, which names sRGB, is then replaced by one that holds the profile
// (the library's encoder takes no profile).
std::string Jp2WithProfile(const std::string& file, const Rgb& colour, const std::string& profile) {
    opj_image_cmptparm_t parts[3] = {};
    for (auto& p : parts) {
        p.dx = p.dy = 1;
        p.w = p.h = 32;
        p.prec = 8;
    }
    opj_image_t* image = opj_image_create(3, parts, OPJ_CLRSPC_SRGB);
    image->x1 = image->y1 = 32;
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 32 * 32; ++i)
            image->comps[c].data[i] = colour[size_t(c)];
    opj_cparameters_t params;
    opj_set_default_encoder_parameters(&params);
    params.tcp_numlayers = 1;
    params.cp_disto_alloc = 1;
    params.numresolution = 3;
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_JP2);
    opj_stream_t* stream = nullptr;
    bool ok = opj_setup_encoder(codec, &params, image);
    if (ok) {
        stream = opj_stream_create_default_file_stream(file.c_str(), OPJ_FALSE);
        ok = stream && opj_start_compress(codec, image, stream) && opj_encode(codec, stream) &&
             opj_end_compress(codec, stream);
    }
    if (stream)
        opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    EXPECT_TRUE(ok) << file;
    // The header box's colour box: method 2, a restricted profile.
    std::string data = testsupport::ReadFile(file);
    const size_t header = data.find("jp2h") - 4, colr = data.find("colr") - 4;
    EXPECT_LT(header, colr);
    const std::string box = Big32Of(uint32_t(8 + 3 + profile.size())) + "colr" + std::string("\2\0\0", 3) + profile;
    const uint32_t oldBox = Big32At(data, colr), oldHeader = Big32At(data, header);
    data.replace(colr, oldBox, box);
    data.replace(header, 4, Big32Of(uint32_t(oldHeader - oldBox + box.size())));
    testsupport::WriteFile(file, data);
    return file;
}

class PrintColours : public ::testing::Test {
protected:
    void SetUp() override {
        SetJP2ConverterFolder(platform::process::ProgramFolder().parent_path() / "bin");
        srgb = InSandbox("srgb.icc");
        wide = InSandbox("wide.icc");
        colourtest::WriteProfileFile(srgb, colourtest::SrgbProfile());
        colourtest::WriteProfileFile(wide, wideProfile);
    }
    void TearDown() override { SetJP2ConverterFolder({}); }

    // A picture of the green in sRGB, turned by ImageMagick into the wide-gamut profile it then carries.
    std::string WideByImageMagick(const std::string& name, const std::vector<std::string>& options = {}) {
        std::vector<std::string> arguments = {"/usr/bin/convert", "-size", "32x32", "xc:rgb(0,161,107)",
                                              "-profile", srgb, "-profile", wide, "-depth", "8"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back(InSandbox(name));
        return MadeBy(arguments, InSandbox(name));
    }

    const Rgb green = {0, 161, 107};
    const std::string wideProfile = colourtest::WideRgbProfile();
    std::string srgb, wide;
};

}  // namespace

TEST_F(PrintColours, PicturesWithAProfileAreReadInTheColoursTheyShowInEveryFormatThatCarriesOne) {
    const Rgb wideGreen = colourtest::FromSrgb(wideProfile, green);
    ASSERT_FALSE(WithinSrgbUnits(wideGreen, green, 3)) << "the wide-gamut numbers differ: " << RgbText(wideGreen);

    const std::string greyProfile = colourtest::GreyProfile(1.0);
    colourtest::WriteProfileFile(InSandbox("grey.icc"), greyProfile);
    const std::string inkProfile = colourtest::InkCmykProfile();
    colourtest::WriteProfileFile(InSandbox("ink.icc"), inkProfile);
    const std::array<double, 3> ink = colourtest::InkToSrgb(51 / 255.0, 25 / 255.0, 153 / 255.0, 13 / 255.0);
    const Rgb inked = {int(std::lround(ink[0] * 255)), int(std::lround(ink[1] * 255)), int(std::lround(ink[2] * 255))};

    // What a picture in the wide-gamut profile shows: its numbers as stored (a JPEG's a unit or
    // two off the green's) through the profile. Near a channel's zero a unit of them is several of sRGB.
    const Rgb throughItsProfile = {-1, -1, -1};
    const auto copyOfJp2 = std::make_unique<TFileWrapper>(Jp2WithProfile(InSandbox("copied.jp2"), wideGreen, wideProfile));
    struct Case {
        const char* name;
        std::string file;
        Rgb expected;  // in sRGB
    };
    const Case cases[] = {
        {"JPEG", WideByImageMagick("wide.jpg", {"-quality", "95"}), throughItsProfile},
        {"JPEG, its profile in three markers",
         WithSplitProfile(WideByImageMagick("bare.jpg", {"-quality", "95", "-strip"}), wideProfile,
                          InSandbox("split.jpg")),
         throughItsProfile},
        {"PNG", WideByImageMagick("wide.png"), green},
        {"TIFF", WideByImageMagick("wide.tif"), green},
        {"JPEG 2000", Jp2WithProfile(InSandbox("wide.jp2"), wideGreen, wideProfile), green},
        // What a print of a JPEG 2000 picture holds: the converter's JPEG copy, which keeps the profile.
        {"the JPEG copy of a JPEG 2000 picture", copyOfJp2->WorkFile, throughItsProfile},
        // Linear grey: 40 % of the light is 170 in sRGB, where the plain number is 102.
        {"grey JPEG", MadeBy({"/usr/bin/convert", "-size", "32x32", "xc:gray(102)", "-colorspace", "Gray", "-profile",
                            InSandbox("grey.icc"), "-quality", "95", InSandbox("grey.jpg")},
                           InSandbox("grey.jpg")),
         {170, 170, 170}},
        {"CMYK JPEG", MadeBy({"/usr/bin/convert", "-size", "32x32", "xc:cmyk(51,25,153,13)", "-profile",
                            InSandbox("ink.icc"), "-quality", "95", InSandbox("ink.jpg")},
                           InSandbox("ink.jpg")),
         inked},
        {"JPEG without a profile", fixtures::WriteJpeg(InSandbox("plain.jpg"), fixtures::Solid(32, 32, platform::graphics::MakeColor(0, 161, 107))),
         green},
    };
    TImageUtils* utils = GetImageUtils();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rgb expected = c.expected;
        if (expected == throughItsProfile) {
            expected = colourtest::ToSrgb(wideProfile, MiddleOf(utils->LoadBitmap(c.file)));
            EXPECT_TRUE(WithinSrgbUnits(expected, green, 16)) << RgbText(expected);
        }
        const QImage picture = LoadBitmapInSRGB(*utils, c.file);
        ASSERT_EQ(picture.size(), QSize(32, 32));
        EXPECT_TRUE(WithinSrgbUnits(MiddleOf(picture), expected, 3))
            << RgbText(MiddleOf(picture)) << " where the picture shows " << RgbText(expected);
    }
}

// The editor's own loads keep the numbers as they are: its saves carry the profile along.
TEST_F(PrintColours, TheWholeLoadKeepsThePicturesOwnNumbers) {
    const QImage picture = GetImageUtils()->LoadBitmap(WideByImageMagick("wide.jpg", {"-quality", "95"}));
    EXPECT_TRUE(WithinSrgbUnits(MiddleOf(picture), colourtest::FromSrgb(wideProfile, green), 3)) << RgbText(MiddleOf(picture));
}

// A CMYK picture has no numbers of its own on a screen: every load shows it in the colours its
// profile gives its inks, the ones the lab receives, and so does whatever is saved from them.
TEST_F(PrintColours, EveryLoadShowsACmykPictureInTheColoursItsProfileGivesIt) {
    const std::string inkProfile = colourtest::InkCmykProfile();
    colourtest::WriteProfileFile(InSandbox("ink.icc"), inkProfile);
    const std::array<double, 3> ink = colourtest::InkToSrgb(51 / 255.0, 25 / 255.0, 153 / 255.0, 13 / 255.0);
    const Rgb inked = {int(std::lround(ink[0] * 255)), int(std::lround(ink[1] * 255)), int(std::lround(ink[2] * 255))};
    // vips turns the teal by its own printer's profile and embeds it; its reading of the file
    // goes back through it as the lab's does (perceptual, the black point compensated).
    const std::string vipsTeal = InSandbox("teal.jpg");
    MadeBy({"/usr/bin/convert", "-size", "64x48", "xc:rgb(0,128,128)", InSandbox("teal.png")}, vipsTeal);
    MadeBy({"/usr/bin/vips", "colourspace", InSandbox("teal.png"), vipsTeal + "[Q=95]", "cmyk"}, vipsTeal);
    int rc = -1;
    const std::string ppm = fixtures::RunTool({"/usr/bin/vips", "icc_transform", vipsTeal, ".ppm", "srgb", "--embedded",
                                               "--intent", "perceptual", "--black-point-compensation"},
                                              &rc);
    ASSERT_EQ(rc, 0);
    QImage vipsReads;
    vipsReads.loadFromData(reinterpret_cast<const uchar*>(ppm.data()), int(ppm.size()), "PPM");
    ASSERT_EQ(vipsReads.size(), QSize(64, 48));

    struct Case {
        const char* name;
        std::string file;
        Rgb expected;  // in sRGB
    };
    const Case cases[] = {
        {"ImageMagick's, in inks that differ from the plain formula",
         MadeBy({"/usr/bin/convert", "-size", "64x48", "xc:cmyk(51,25,153,13)", "-profile", InSandbox("ink.icc"),
                 "-quality", "95", InSandbox("ink.jpg")},
                InSandbox("ink.jpg")),
         inked},
        {"vips's teal", vipsTeal, MiddleOf(vipsReads)},
    };
    TImageUtils* utils = GetImageUtils();
    // Without a whole profile a CMYK picture is taken by the plain formula, as one without any.
    const std::string bare = MadeBy({"/usr/bin/convert", InSandbox("ink.jpg"), "-strip", InSandbox("bare.jpg")},
                                    InSandbox("bare.jpg"));
    const Rgb plain = MiddleOf(utils->LoadBitmap(bare));
    ASSERT_FALSE(WithinSrgbUnits(plain, inked, 3)) << "the inks are told from the plain formula";
    const Case broken[] = {
        {"its profile in three markers", WithSplitProfile(bare, inkProfile, InSandbox("split.jpg")), inked},
        {"the middle piece of its profile missing",
         WithSplitProfile(bare, inkProfile, InSandbox("gap.jpg"), 2), plain},
        {"a piece of its profile twice", WithSplitProfile(bare, inkProfile, InSandbox("twice.jpg"), 0, 2),
         plain},
    };
    for (const Case& c : broken) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(WithinSrgbUnits(MiddleOf(utils->LoadBitmap(c.file)), c.expected, 3))
            << RgbText(MiddleOf(utils->LoadBitmap(c.file)));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto expectShown = [&](const QImage& shown, const char* load) {
            ASSERT_FALSE(shown.isNull()) << load;
            EXPECT_TRUE(WithinSrgbUnits(MiddleOf(shown), c.expected, 3))
                << load << ": " << RgbText(MiddleOf(shown)) << " where the picture shows " << RgbText(c.expected);
        };
        expectShown(utils->LoadBitmap(c.file), "the whole load (the editor's)");
        int w = 0, h = 0;
        expectShown(utils->LoadScaledBitmap(c.file, 32, 32, w, h), "the preview");
        expectShown(utils->LoadThumbnail(c.file, 16, 16, platform::graphics::clNone, &w, &h), "a thumbnail");
        TPreloadFSBMCache cache(48, nullptr, 1);
        expectShown(cache.GetBitmap(c.file), "the grid's thumbnail");
        expectShown(LoadBitmapInSRGB(*utils, c.file), "the lab's");
    }
}
