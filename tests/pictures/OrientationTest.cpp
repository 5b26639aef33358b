// Pictures stored turned or mirrored (EXIF orientation 1-8) are shown upright by
// every load, as the reference tool vipsthumbnail shows them.
#include "pictures/ImageUtils.h"
#include "pictures/ImageUtilsImpl.h"
#include "platform/exif/Exif.h"
#include "platform/graphics/JpegCodec.h"
#include "platform/graphics/Orientation.h"
#include "tests/common/TestSupport.h"
#include "tests/pictures/PictureFixtures.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QTransform>
#include <filesystem>

namespace gfx = platform::graphics;
namespace exif = platform::exif;
namespace fs = std::filesystem;

namespace {

using testsupport::InSandbox;

std::string Fixture(const std::string& name) {
    return (testsupport::FixturesFolder() / "orientation" / name).string();
}

// The fixtures' upright picture: a 32 x 48 portrait in four quarters.
const gfx::TColor kTopLeft = gfx::MakeColor(255, 0, 0), kTopRight = gfx::MakeColor(0, 255, 0),
                  kBottomLeft = gfx::MakeColor(0, 0, 255), kBottomRight = gfx::MakeColor(255, 255, 255);

QImage Quarters(int width, int height, gfx::TColor tl, gfx::TColor tr, gfx::TColor bl, gfx::TColor br) {
    QImage image(width, height, QImage::Format_RGB888);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height / 2, gfx::ToQColor(tl));
    painter.fillRect(width / 2, 0, width - width / 2, height / 2, gfx::ToQColor(tr));
    painter.fillRect(0, height / 2, width / 2, height - height / 2, gfx::ToQColor(bl));
    painter.fillRect(width / 2, height / 2, width - width / 2, height - height / 2, gfx::ToQColor(br));
    return image;
}

::testing::AssertionResult ShowsQuarters(const QImage& image, QSize size, gfx::TColor tl, gfx::TColor tr,
                                         gfx::TColor bl, gfx::TColor br) {
    if (image.size() != size)
        return ::testing::AssertionFailure() << "size " << image.width() << " x " << image.height();
    const int w = image.width(), h = image.height();
    const struct {
        int x, y;
        gfx::TColor color;
        const char* where;
    } probes[] = {{w / 4, h / 4, tl, "top left"},
                  {3 * w / 4, h / 4, tr, "top right"},
                  {w / 4, 3 * h / 4, bl, "bottom left"},
                  {3 * w / 4, 3 * h / 4, br, "bottom right"}};
    for (const auto& p : probes)
        if (!fixtures::IsNear(image, p.x, p.y, p.color, 40))
            return ::testing::AssertionFailure()
                   << p.where << " is " << std::hex << fixtures::PixelAt(image, p.x, p.y) << ", not " << p.color;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult Upright(const QImage& image, QSize size) {
    return ShowsQuarters(image, size, kTopLeft, kTopRight, kBottomLeft, kBottomRight);
}

// What vipsthumbnail makes of the file for a box.
QImage ReferenceThumbnail(const std::string& file, int width, int height) {
    const std::string out = InSandbox("reference.png");
    int rc = -1;
    fixtures::RunTool({"vipsthumbnail", file, "-s", std::to_string(width) + "x" + std::to_string(height), "-o", out},
                      &rc);
    if (rc != 0)
        return {};
    return QImage(QString::fromStdString(out));
}

// The same for several files at once (one start of the tool): "<stem>-ref.png" beside each.
bool MakeReferenceThumbnails(const std::vector<std::string>& files, int width, int height) {
    std::vector<std::string> args = {"vipsthumbnail"};
    args.insert(args.end(), files.begin(), files.end());
    args.insert(args.end(), {"-s", std::to_string(width) + "x" + std::to_string(height), "-o", "%s-ref.png"});
    int rc = -1;
    fixtures::RunTool(args, &rc);
    return rc == 0;
}

// The first APP1 segment of a JPEG, marker and length included.
std::string FirstApp1Segment(const std::string& jpeg) {
    for (size_t pos = 2; pos + 4 <= jpeg.size();) {
        const size_t length = (size_t(uint8_t(jpeg[pos + 2])) << 8) | uint8_t(jpeg[pos + 3]);
        if (uint8_t(jpeg[pos + 1]) == 0xE1)
            return jpeg.substr(pos, 2 + length);
        pos += 2 + length;
    }
    return {};
}

// An EXIF block with the orientation and, when asked, a thumbnail of noise (some kilobytes).
std::string ExifSegmentWith(int orientation, bool largeThumbnail) {
    QImage picture(40, 20, QImage::Format_RGB888);
    picture.fill(Qt::gray);
    const std::string file = fixtures::WriteJpeg(InSandbox("exif-source.jpg"), picture);
    exif::ExifFields fields;
    fields.Orientation = orientation;
    if (largeThumbnail) {
        QImage thumbnail(160, 120, QImage::Format_RGB888);
        uint32_t seed = 7;
        for (int y = 0; y < thumbnail.height(); ++y)
            for (int x = 0; x < thumbnail.width() * 3; ++x)
                thumbnail.scanLine(y)[x] = static_cast<uchar>((seed = seed * 1103515245u + 12345u) >> 24);
        fields.ThumbnailJpeg = gfx::EncodeJpeg(thumbnail, 95);
    }
    exif::WriteExifFields(file, fields);
    return FirstApp1Segment(testsupport::ReadFile(file));
}

// An APP1 segment that is no EXIF block (an XMP packet) of about the given size.
std::string XmpSegmentOf(size_t size) {
    std::string payload = std::string("http://ns.adobe.com/xap/1.0/") + '\0' + std::string(size, ' ');
    const size_t length = payload.size() + 2;
    return std::string{'\xFF', '\xE1', char(length >> 8), char(length & 0xFF)} + payload;
}

const char* const kFixtures[] = {"o1.jpg", "o2.jpg", "o3.jpg", "o4.jpg", "o5.jpg",
                                 "o6.jpg", "o7.jpg", "o8.jpg", "o6.tif", "o6.png"};

}  // namespace

TEST(PictureOrientation, EveryLoadShowsTheEightOrientationsUpright) {
    TImageUtils* utils = GetImageUtils();
    TImageUtilsGDIPlus* impl = GetImageUtilsGDIPlus();
    // Copies under names of their own, for the reference thumbnails beside them.
    std::vector<std::string> files;
    for (const char* name : kFixtures) {
        std::string stem = name;
        stem[stem.find('.')] = '-';
        files.push_back(InSandbox(stem + fs::path(name).extension().string()));
        fs::copy_file(Fixture(name), files.back());
    }
    ASSERT_TRUE(MakeReferenceThumbnails(files, 32, 48)) << "vipsthumbnail failed";
    for (const std::string& file : files) {
        SCOPED_TRACE(fs::path(file).filename().string());
        int w = 0, h = 0, bits = 0;
        ASSERT_TRUE(utils->GetPictureInfo(file, w, h, bits));
        EXPECT_EQ(QSize(w, h), QSize(32, 48));  // the portrait is portrait
        EXPECT_EQ(TImageUtils::GetImageRatioFormat(w, h), TImageUtils::GetImageRatioFormat(2000, 3000));

        EXPECT_TRUE(Upright(utils->LoadBitmap(file), QSize(32, 48)));  // the editor and the render engine
        EXPECT_TRUE(Upright(impl->LoadGPBitmap(file), QSize(32, 48)));
        EXPECT_TRUE(Upright(utils->LoadScaledBitmap(file, -1, -1, w, h), QSize(32, 48)));
        EXPECT_EQ(QSize(w, h), QSize(32, 48));
        EXPECT_TRUE(Upright(utils->LoadScaledBitmap(file, 16, 16, w, h), QSize(11, 16)));
        EXPECT_TRUE(Upright(utils->LoadScaledBitmap(file, 200, 20, w, h), QSize(13, 20)));
        EXPECT_TRUE(Upright(impl->LoadGPForBox(file, 16, 24, &w, &h), QSize(16, 24)));  // thumbnails
        EXPECT_TRUE(Upright(impl->LoadGPForBox(file, 300, 300, nullptr, nullptr), QSize(32, 48)));
        w = h = 0;
        EXPECT_TRUE(Upright(utils->LoadThumbnail(file, 16, 24, gfx::clNone, &w, &h), QSize(16, 24)));
        EXPECT_EQ(QSize(w, h), QSize(32, 48));

        const QImage reference(QString::fromStdString(fs::path(file).replace_extension().string() + "-ref.png"));
        EXPECT_TRUE(Upright(reference, QSize(32, 48)));
        EXPECT_LT(fixtures::MeanChannelError(utils->LoadScaledBitmap(file, 32, 48, w, h), reference), 4.0);
    }
}

// A camera stores its embedded thumbnail the way it stores the picture; a small
// box served from it is upright too, and the reduced decode reduces by the upright box.
TEST(PictureOrientation, TheEmbeddedThumbnailAndTheReducedDecodeAreTurnedToo) {
    TImageUtils* utils = GetImageUtils();
    const gfx::TColor yellow = gfx::MakeColor(255, 255, 0), cyan = gfx::MakeColor(0, 255, 255),
                      magenta = gfx::MakeColor(255, 0, 255), black = gfx::MakeColor(0, 0, 0);
    // Upright 600 x 900; stored as a phone does, a landscape a quarter turn anticlockwise.
    const QTransform anticlockwise = QTransform().rotate(-90);
    const QImage stored = Quarters(600, 900, kTopLeft, kTopRight, kBottomLeft, kBottomRight).transformed(anticlockwise);
    const QImage storedThumb = Quarters(80, 120, yellow, cyan, magenta, black).transformed(anticlockwise);
    ASSERT_EQ(stored.size(), QSize(900, 600));
    const std::string file = fixtures::WriteJpeg(InSandbox("phone.jpg"), stored);
    exif::ExifFields fields;
    fields.Orientation = 6;
    fields.ThumbnailJpeg = gfx::EncodeJpeg(storedThumb, 95);
    exif::WriteExifFields(file, fields);

    int w = 0, h = 0, bits = 0;
    ASSERT_TRUE(utils->GetPictureInfo(file, w, h, bits));
    EXPECT_EQ(QSize(w, h), QSize(600, 900));
    // From the embedded thumbnail.
    EXPECT_TRUE(ShowsQuarters(utils->LoadScaledBitmap(file, 60, 90, w, h), QSize(60, 90), yellow, cyan, magenta,
                              black));
    EXPECT_TRUE(ShowsQuarters(GetImageUtilsGDIPlus()->LoadGPForBox(file, 40, 60, nullptr, nullptr), QSize(40, 60),
                              yellow, cyan, magenta, black));
    // From the picture, reduced in the decoder.
    EXPECT_TRUE(Upright(utils->LoadScaledBitmap(file, 150, 225, w, h), QSize(150, 225)));
    EXPECT_TRUE(Upright(utils->LoadThumbnail(file, 300, 300, gfx::clNone, nullptr, nullptr), QSize(200, 300)));
}

// A picture the program encodes anew has its pixels turned and the tag reset;
// the original stays as it was.
TEST(PictureOrientation, AnEditedCopyIsTurnedAndTaggedUpright) {
    const std::string source = InSandbox("phone.jpg");
    fs::copy_file(Fixture("o6.jpg"), source);
    const std::string before = testsupport::ReadFile(source);
    TImageUtilsGDIPlus* impl = GetImageUtilsGDIPlus();

    const std::string edited = InSandbox("edited.jpg");
    ASSERT_TRUE(impl->SaveGPByExtension(impl->LoadGPBitmap(source), edited, source));
    exif::PictureMetadata meta;
    ASSERT_TRUE(exif::ReadMetadata(edited, meta));
    EXPECT_EQ(meta.Orientation, 1);
    int w = 0, h = 0, bits = 0;
    ASSERT_TRUE(GetImageUtils()->GetPictureInfo(edited, w, h, bits));
    EXPECT_EQ(QSize(w, h), QSize(32, 48));
    EXPECT_TRUE(Upright(QImage(QString::fromStdString(edited)), QSize(32, 48)));  // a reader that ignores the tag
    EXPECT_TRUE(Upright(ReferenceThumbnail(edited, 32, 48), QSize(32, 48)));
    EXPECT_EQ(testsupport::ReadFile(source), before);
}

// The orientation is the first EXIF block's, wherever it lies: behind other APP1 segments, across
// the file reader's buffer, with a second block after it; a picture read from its file, from its
// head in memory, and decoded, all see the same.
TEST(PictureOrientation, TheFirstExifBlockGivesTheOrientationWhereverItLies) {
    QImage stored(60, 40, QImage::Format_RGB888);  // stored landscape: portrait when turned
    stored.fill(Qt::darkGreen);
    const std::string plain = gfx::EncodeJpeg(stored, 90);
    ASSERT_GT(plain.size(), 4u);
    const struct {
        const char* what;
        std::string segments;  // between the start marker and the rest of the file
        int orientation;
    } cases[] = {
        {"no EXIF block", "", 1},
        {"a small block", ExifSegmentWith(6, false), 6},
        {"a block with a thumbnail", ExifSegmentWith(8, true), 8},
        {"behind an XMP packet across the buffer", XmpSegmentOf(4000) + ExifSegmentWith(5, true), 5},
        {"only the first of two blocks", ExifSegmentWith(6, true) + ExifSegmentWith(3, false), 6},
        {"a block without orientation", ExifSegmentWith(0, true), 1},
        {"an XMP packet alone", XmpSegmentOf(9000), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = plain.substr(0, 2) + c.segments + plain.substr(2);
        const std::string file = InSandbox("segments.jpg");
        testsupport::WriteFile(file, bytes);
        const QSize upright = gfx::SwapsSides(c.orientation) ? QSize(40, 60) : QSize(60, 40);

        gfx::PictureHeader fromFile, fromMemory, decoded;
        ASSERT_TRUE(gfx::ReadJpegHeader(file, fromFile));
        EXPECT_EQ(fromFile.Orientation, c.orientation);
        EXPECT_EQ(QSize(fromFile.Width, fromFile.Height), upright);
        ASSERT_TRUE(gfx::ReadJpegHeaderData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), fromMemory));
        EXPECT_EQ(fromMemory.Orientation, c.orientation);
        const QImage picture = gfx::DecodeJpeg(file, 0, 0, &decoded);
        EXPECT_EQ(decoded.Orientation, c.orientation);
        EXPECT_EQ(picture.size(), upright);
    }
}
