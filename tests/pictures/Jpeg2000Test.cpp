// JPEG 2000: the header walk, the converter program and the JPEG copies loaders read.
#include "core/FileUtils.h"
#include "core/SysUtils.h"
#include "pictures/ImageUtils.h"
#include "pictures/ImageUtilsImpl.h"
#include "pictures/Jpeg2000.h"
#include "platform/process/Process.h"
#include "tests/common/TestSupport.h"
#include "tests/pictures/PictureFixtures.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace gfx = platform::graphics;
namespace fs = std::filesystem;

namespace {

const gfx::TColor kJp2Red = gfx::MakeColor(255, 0, 0);
const gfx::TColor kJp2Blue = gfx::MakeColor(0, 0, 255);

using testsupport::InSandbox;

std::string J2kBig32(uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}
std::string J2kBox(const std::string& type, const std::string& content) {
    return J2kBig32(uint32_t(8 + content.size())) + type + content;
}
std::string ImageHeader(uint32_t width, uint32_t height, uint8_t bitsMinusOne) {
    return J2kBox("ihdr", J2kBig32(height) + J2kBig32(width) + std::string("\0\3", 2) + char(bitsMinusOne) +
                           std::string("\7\0\0", 3));
}
const std::string kSignature = J2kBox("jP  ", "\x0D\x0A\x87\x0A");
const std::string kFileType = J2kBox("ftyp", "jp2 " + J2kBig32(0) + "jp2 ");

// The converter built beside the tests.
class JP2Test : public ::testing::Test {
protected:
    void SetUp() override {
        SetJP2ConverterFolder(platform::process::ProgramFolder().parent_path() / "bin");
        ASSERT_TRUE(fs::exists(JP2ConverterFile())) << JP2ConverterFile();
    }
    void TearDown() override { SetJP2ConverterFolder({}); }

    // A stand-in converter that notes its arguments and writes nothing.
    fs::path UseSilentConverter() {
        const fs::path folder = testsupport::SandboxFolder() / "silent";
        fs::create_directories(folder);
        testsupport::WriteFile(folder / "vav_iz2", "#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/args.txt\"\n");
        fs::permissions(folder / "vav_iz2", fs::perms::owner_all);
        SetJP2ConverterFolder(folder);
        return folder / "args.txt";
    }

    std::string MakeJP2(const std::string& name, gfx::TColor color, int width = 120, int height = 80) {
        const std::string file = InSandbox(name);
        fs::create_directories(fs::path(file).parent_path());
        GetImageUtils()->SaveAsJPEG2000(fixtures::Solid(width, height, color), file, 0);
        return file;
    }
};

}  // namespace

// The box walk gives the image header box's size and depth; the picture
// information gives them only when the codestream is there as well (the loaders
// need it), and agrees with it.
TEST(JP2Header, TheImageHeaderBoxGivesSizeAndDepth) {
    struct Case {
        const char* name;
        std::string data;
        bool ok;    // for the box walk
        bool info;  // for the picture information
    };
    const std::string header = J2kBox("jp2h", ImageHeader(640, 480, 7) + J2kBox("colr", "\1\0\0\0\0\0\x10"));
    const std::string skipped = J2kBig32(1) + "skip" + std::string("\0\0\0\0\0\0\0\x15", 8) + "12345";
    const std::string codestream = fixtures::Jpeg2000Codestream(640, 480, 640);
    const Case cases[] = {
        {"plain", kSignature + kFileType + header + J2kBox("jp2c", codestream), true, true},
        {"extended length", kSignature + skipped + header + J2kBox("jp2c", codestream), true, true},
        {"no codestream in its box", kSignature + kFileType + header + J2kBox("jp2c", "data"), true, false},
        {"no codestream box", kSignature + skipped + header, true, false},
        {"a codestream of another size", kSignature + kFileType + header +
             J2kBox("jp2c", fixtures::Jpeg2000Codestream(6400, 4800, 6400)), true, false},
        {"no header box", kSignature + kFileType + J2kBox("jp2c", codestream), false, false},
        {"zero length spans the rest", kSignature + J2kBig32(0) + "xml " + header, false, false},
        {"short length", kSignature + J2kBig32(4) + "bad!" + header, false, false},
        {"overrunning box", kSignature + J2kBig32(4000) + "jp2h" + "xx", false, false},
        {"a JPEG", "\xFF\xD8\xFF\xE0 rest of a JPEG", false, false},
    };
    for (const Case& c : cases) {
        const std::string file = InSandbox("case.jp2");
        testsupport::WriteFile(file, c.data);
        int w = -1, h = -1, bits = -1;
        EXPECT_EQ(GetJP2Info(file, w, h, bits), c.ok) << c.name;
        EXPECT_EQ(w, c.ok ? 640 : 0) << c.name;
        EXPECT_EQ(h, c.ok ? 480 : 0) << c.name;
        if (c.ok) {
            EXPECT_EQ(bits, 8) << c.name;
        }
        int iw, ih, ibits;
        EXPECT_EQ(GetImageUtils()->GetPictureInfo(file, iw, ih, ibits), c.info) << c.name;
        if (c.info) {
            EXPECT_EQ(QSize(iw, ih), QSize(640, 480)) << c.name;
            EXPECT_EQ(ibits, 8) << c.name;
        }
    }
    int w, h, bits;
    EXPECT_THROW(GetJP2Info(InSandbox("missing.jp2"), w, h, bits), std::exception);
    EXPECT_FALSE(GetImageUtils()->GetPictureInfo(InSandbox("missing.jp2"), w, h, bits));
}

// A bare codestream under a .jp2 name is read by the converter; the picture
// information takes its size from the codestream's main header, as the reference
// tool's dump shows it, so the listing and the loaders agree that it is a picture.
TEST_F(JP2Test, ABareCodestreamNamedJp2IsAPictureForTheInformationAsForTheLoaders) {
    const std::string source = (testsupport::FixturesFolder() / "jpeg2000" / "ycc420.j2k").string();
    const std::string dump = fixtures::RunTool({"opj_dump", "-i", source});
    ASSERT_NE(dump.find("x1=64, y1=48"), std::string::npos) << dump;
    const std::string file = InSandbox("bare.jp2");
    fs::copy_file(source, file);
    TImageUtils* utils = GetImageUtils();
    int w = 0, h = 0, bits = 0;
    EXPECT_FALSE(GetJP2Info(file, w, h, bits));  // no boxes to walk
    ASSERT_TRUE(utils->GetPictureInfo(file, w, h, bits));
    EXPECT_EQ(QSize(w, h), QSize(64, 48));
    EXPECT_EQ(bits, 8);
    int iw = 0, ih = 0;
    EXPECT_EQ(utils->LoadScaledBitmap(file, -1, -1, iw, ih).size(), QSize(64, 48));
    EXPECT_EQ(QSize(iw, ih), QSize(64, 48));
    EXPECT_EQ(utils->LoadThumbnail(file, 32, 32, gfx::clNone, &iw, &ih).size(), QSize(32, 24));
    // One the converter cannot read is no picture for either.
    const std::string cut = InSandbox("cut.jp2");
    testsupport::WriteFile(cut, testsupport::ReadFile(source).substr(0, 60));
    EXPECT_FALSE(utils->GetPictureInfo(cut, w, h, bits));
    EXPECT_THROW(utils->LoadScaledBitmap(cut, -1, -1, iw, ih), Exception);
}

TEST_F(JP2Test, PicturesRoundTripThroughTheConverter) {
    const std::string file = MakeJP2("red.jp2", kJp2Red);
    TImageUtils* utils = GetImageUtils();
    int w, h, bits;
    ASSERT_TRUE(utils->GetPictureInfo(file, w, h, bits));
    EXPECT_EQ(w, 120);
    EXPECT_EQ(h, 80);
    EXPECT_EQ(bits, 8);
    int iw, ih;
    const QImage loaded = utils->LoadScaledBitmap(file, -1, -1, iw, ih);
    ASSERT_EQ(loaded.size(), QSize(120, 80));
    EXPECT_TRUE(fixtures::IsNear(loaded, 60, 40, kJp2Red, 16));
    const QImage thumb = utils->LoadThumbnail(file, 60, 60, gfx::clNone, &iw, &ih);
    EXPECT_EQ(thumb.size(), QSize(60, 40));
    EXPECT_EQ(iw, 120);

    const std::string jpeg = InSandbox("converted.jpg");
    utils->ConvertJP2ToJPEG(file, jpeg, 90);
    ASSERT_TRUE(utils->GetPictureInfo(jpeg, w, h, bits));
    EXPECT_EQ(w, 120);
    // The editor's save as .jp2.
    ASSERT_TRUE(GetImageUtilsGDIPlus()->SaveGPByExtension(fixtures::Solid(30, 20, kJp2Blue), InSandbox("e.jp2")));
    ASSERT_TRUE(utils->GetPictureInfo(InSandbox("e.jp2"), w, h, bits));
    EXPECT_EQ(w, 30);
}

// Files coded as luma and chroma (sYCC by their colour space, or known by their
// subsampled chroma in a bare codestream) come out in the colours the reference
// decoder gives, like a plain RGB file.
TEST_F(JP2Test, LumaAndChromaCodedFilesDecodeToTheReferenceDecodersColours) {
    TImageUtils* utils = GetImageUtils();
    for (const char* name : {"sycc420.jp2", "ycc420.j2k", "rgb.jp2"}) {
        SCOPED_TRACE(name);
        const std::string file = (testsupport::FixturesFolder() / "jpeg2000" / name).string();
        const std::string reference = InSandbox(std::string(name) + ".png");
        int rc = -1;
        fixtures::RunTool({"opj_decompress", "-i", file, "-o", reference}, &rc);
        ASSERT_EQ(rc, 0) << "opj_decompress failed";
        const std::string jpeg = InSandbox(std::string(name) + ".jpg");
        utils->ConvertJP2ToJPEG(file, jpeg, 100);
        const QImage ours = utils->LoadBitmap(jpeg), theirs(QString::fromStdString(reference));
        ASSERT_EQ(ours.size(), QSize(64, 48));
        EXPECT_LT(fixtures::MeanChannelError(ours, theirs), 2.5);
    }
}

// Copies are named after the source's path, size and time; they live as long as
// someone reads them, and only a copy made here is removed afterwards.
TEST_F(JP2Test, JpegCopiesAreUniquePerSourceAndKeptWhileInUse) {
    const std::string red = MakeJP2("a/photo.jp2", kJp2Red);
    const std::string blue = MakeJP2("b/photo.jp2", kJp2Blue);
    std::string redCopy;
    {
        TFileWrapper first(red);
        EXPECT_TRUE(first.IsTemporary);
        redCopy = first.WorkFile;
        EXPECT_EQ(fs::path(redCopy).parent_path(), fs::path(GetTempFolder()).parent_path());
        TFileWrapper other(blue);
        EXPECT_NE(other.WorkFile, redCopy);
        int w, h, bits;
        EXPECT_TRUE(GetImageUtils()->GetPictureInfo(other.WorkFile, w, h, bits));
        {
            TFileWrapper second(red);
            EXPECT_EQ(second.WorkFile, redCopy);
            EXPECT_FALSE(second.IsTemporary);
        }
        EXPECT_TRUE(fs::exists(redCopy));  // the first one still reads it
    }
    EXPECT_FALSE(fs::exists(redCopy));

    // A copy left by an earlier run is reused and left in place.
    { TFileWrapper made(red); fs::copy_file(made.WorkFile, made.WorkFile + ".keep"); }
    fs::rename(redCopy + ".keep", redCopy);
    {
        TFileWrapper reused(red);
        EXPECT_FALSE(reused.IsTemporary);
        EXPECT_EQ(reused.WorkFile, redCopy);
    }
    EXPECT_TRUE(fs::exists(redCopy));

    // A changed picture gets a new copy (it bears a later time, whatever the file system's grain).
    const auto written = fs::last_write_time(red);
    MakeJP2("a/photo.jp2", kJp2Blue, 100, 80);
    fs::last_write_time(red, written + std::chrono::seconds(2));
    TFileWrapper changed(red);
    EXPECT_NE(changed.WorkFile, redCopy);
    int iw, ih;
    EXPECT_TRUE(fixtures::IsNear(GetImageUtils()->LoadScaledBitmap(red, 50, 50, iw, ih), 10, 10, kJp2Blue, 16));
}

TEST_F(JP2Test, AMissingConverterIsReportedBeforeAnythingStarts) {
    const std::string file = MakeJP2("p.jp2", kJp2Red);
    SetJP2ConverterFolder(testsupport::SandboxFolder() / "nowhere");
    int w, h;
    try {
        GetImageUtils()->LoadScaledBitmap(file, 100, 100, w, h);
        FAIL() << "no converter, but no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "JPG2000 Konvertierer nicht gefunden");
    }
    EXPECT_THROW(GetImageUtils()->SaveAsJPEG2000(fixtures::Solid(10, 10, kJp2Red), InSandbox("n.jp2"), 0), Exception);
    EXPECT_FALSE(fs::exists(InSandbox("n.jp2")));
}

TEST_F(JP2Test, AConverterThatWritesNothingLeavesNoFileBehind) {
    const fs::path args = UseSilentConverter();
    const std::string out = InSandbox("out.jp2");
    try {
        GetImageUtils()->SaveAsJPEG2000(fixtures::Solid(1600, 1250, kJp2Red), out, 0);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "JPG2000 Konvertierungsfehler");
    }
    EXPECT_FALSE(fs::exists(out));
    EXPECT_THROW(GetImageUtils()->SaveAsJPEG2000(fixtures::Solid(1601, 1250, kJp2Red), out, 0), Exception);
    EXPECT_THROW(GetImageUtils()->SaveAsJPEG2000(fixtures::Solid(10, 10, kJp2Red), out, 7), Exception);
    // Rate by size: up to 2,000,000 pixels 2, above 3; a rate given is passed on.
    const std::string calls = testsupport::ReadFile(args);
    const std::vector<std::string> expected = {"-r 2\n", "-r 3\n", "-r 7\n"};
    size_t at = 0;
    for (const std::string& rate : expected) {
        at = calls.find(rate, at);
        EXPECT_NE(at, std::string::npos) << rate << " in " << calls;
    }
    // No temporary BMP stays behind.
    for (const auto& entry : fs::directory_iterator(GetTempFolder()))
        EXPECT_EQ(entry.path().filename().string().rfind("~PJ2Cnv", 0), std::string::npos) << entry.path();
}

TEST_F(JP2Test, AConverterThatHangsIsStoppedAtItsLimitLeavingNothing) {
    // It writes part of its output, then never ends.
    const fs::path folder = testsupport::SandboxFolder() / "stuck";
    fs::create_directories(folder);
    testsupport::WriteFile(folder / "vav_iz2",
                           "#!/bin/sh\nwhile [ $# -gt 0 ]; do [ \"$1\" = -o ] && out=\"$2\"; shift; done\n"
                           "echo $$ > \"$(dirname \"$0\")/pid\"\n"
                           "printf 'partial' > \"$out\"\nexec sleep 600\n");
    fs::permissions(folder / "vav_iz2", fs::perms::owner_all);
    SetJP2ConverterFolder(folder);
    // Half a second, and a tenth more per million pixels.
    SetJP2ConverterTimeLimit(std::chrono::milliseconds(500), std::chrono::milliseconds(100));
    struct Reset {
        ~Reset() { SetJP2ConverterTimeLimit(std::chrono::seconds(30), std::chrono::seconds(5)); }
    } reset;

    const std::string out = InSandbox("hang.jp2");
    const auto start = std::chrono::steady_clock::now();
    std::string message;
    // Conversions belong on a worker; the wait never runs an event loop.
    std::thread worker([&] {
        try {
            GetImageUtils()->SaveAsJPEG2000(fixtures::Solid(2000, 1000, kJp2Red), out, 0);
        } catch (const Exception& e) {
            message = e.Message;
        }
    });
    worker.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(message, "JPG2000 Konvertierungsfehler");
    EXPECT_GE(seconds, 0.5);
    // Stopped, not waited for: the converter is gone, long before its sleep would end.
    const pid_t converter = std::atoi(testsupport::ReadFile(folder / "pid").c_str());
    ASSERT_GT(converter, 0);
    EXPECT_TRUE(::kill(converter, 0) == -1 && errno == ESRCH) << "the converter still runs";
    EXPECT_FALSE(fs::exists(out));
    for (const auto& entry : fs::directory_iterator(testsupport::SandboxFolder()))
        EXPECT_EQ(entry.path().filename().string().find("hang"), std::string::npos) << entry.path();

    // Decoding stops the same way and leaves no JPEG.
    const std::string jpeg = InSandbox("hang.jpg");
    testsupport::WriteFile(InSandbox("in.jp2"), kSignature + kFileType + J2kBox("jp2h", ImageHeader(1000, 1000, 7)));
    EXPECT_THROW(ConvertJP2ToJPEGFile(InSandbox("in.jp2"), jpeg, 90), Exception);
    EXPECT_FALSE(fs::exists(jpeg));
}
