// The picture preview: a big JPEG decoded at the size shown, a picture only the
// imaging interface reads (a TIFF: the direct reader has no TIFF support here),
// an unreadable file, and the first place at the bottom right of the screen.
#include "app/screens/PicPreview.h"

#include "pictures/ImageUtils.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImageReader>
#include <QScreen>

#include <cstdint>
#include <fstream>

namespace {

// A baseline TIFF: uncompressed 8-bit RGB in one strip.
void WriteTiff(const std::string& file, uint16_t width, uint16_t height, uint8_t r, uint8_t g, uint8_t b) {
    std::string out;
    auto u16 = [&](uint16_t v) { out += char(v & 0xFF), out += char(v >> 8); };
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out += char((v >> (8 * i)) & 0xFF);
    };
    const uint32_t pixels = uint32_t(width) * height * 3;
    const uint16_t entries = 10;
    const uint32_t ifd = 8, bits = ifd + 2 + entries * 12 + 4, strip = bits + 6;
    out += "II";
    u16(42);
    u32(ifd);
    u16(entries);
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        u16(tag), u16(type), u32(count);
        if (type == 3 && count == 1)
            u16(uint16_t(value)), u16(0);
        else
            u32(value);
    };
    entry(256, 3, 1, width);
    entry(257, 3, 1, height);
    entry(258, 3, 3, bits);
    entry(259, 3, 1, 1);
    entry(262, 3, 1, 2);
    entry(273, 4, 1, strip);
    entry(277, 3, 1, 3);
    entry(278, 3, 1, height);
    entry(279, 4, 1, pixels);
    entry(284, 3, 1, 1);
    u32(0);
    u16(8), u16(8), u16(8);
    for (uint32_t i = 0; i < pixels / 3; ++i)
        out += char(r), out += char(g), out += char(b);
    std::ofstream(file, std::ios::binary) << out;
}

std::string InSandbox(const char* name) { return (testsupport::SandboxFolder() / name).string(); }

TEST(PicPreview, ABigJpegIsDecodedAtTheSizeShown) {
    const std::string file = InSandbox("big.jpg");
    QImage big(2400, 1600, QImage::Format_RGB32);
    big.fill(QColor(0, 128, 255));
    ASSERT_TRUE(big.save(QString::fromStdString(file), "JPEG", 90));
    const QImage shown = TPicPreview::LoadPreviewPicture(file, QSize(800, 600));
    EXPECT_EQ(shown.size(), QSize(800, 533));
    const QImage small = TPicPreview::LoadPreviewPicture(file, QSize(4000, 4000));
    EXPECT_EQ(small.size(), QSize(2400, 1600)) << "never enlarged";
}

// The preview reads a picture as every other view does: a GIF whose screen is far
// larger than its one picture shows that picture, and a 16-bit BMP keeps its white.
TEST(PicPreview, APictureIsTheOneTheOtherViewsShow) {
    const std::string gif = InSandbox("screen.gif");
    // A logical screen of 5000 x 5000 around a red picture of one pixel (43 bytes, as ImageMagick writes it).
    testsupport::WriteFile(gif, std::string("GIF89a\x88\x13\x88\x13\xf0\x00\x00\xff\x00\x00\x00\x00\x00"
                                            "\x21\xf9\x04\x00\x00\x00\x00\x00\x2c\x00\x00\x00\x00\x01\x00"
                                            "\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
                                            43));
    const QImage one = TPicPreview::LoadPreviewPicture(gif, QSize(800, 600));
    ASSERT_EQ(one.size(), QSize(1, 1));
    EXPECT_EQ(one.pixelColor(0, 0), QColor(Qt::red));

    // 2 x 1 pixels of 5-6-5 bits, white and black, bottom-up, with their bit fields.
    std::string bmp("BM\x46\x00\x00\x00\x00\x00\x00\x00\x42\x00\x00\x00\x28\x00\x00\x00\x02\x00\x00\x00"
                    "\x01\x00\x00\x00\x01\x00\x10\x00\x03\x00\x00\x00\x04\x00\x00\x00\x13\x0b\x00\x00"
                    "\x13\x0b\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xf8\x00\x00\xe0\x07\x00\x00"
                    "\x1f\x00\x00\x00\xff\xff\x00\x00",
                    70);
    const std::string file = InSandbox("rgb565.bmp");
    testsupport::WriteFile(file, bmp);
    const QImage pixels = TPicPreview::LoadPreviewPicture(file, QSize(800, 600));
    ASSERT_EQ(pixels.size(), QSize(2, 1));
    EXPECT_EQ(pixels.pixelColor(0, 0), QColor(255, 255, 255));
    EXPECT_EQ(pixels.pixelColor(1, 0), QColor(0, 0, 0));
}

TEST(PicPreview, APictureOnlyTheImagingInterfaceReadsIsShownOnWhite) {
    const std::string file = InSandbox("scan.tif");
    WriteTiff(file, 40, 30, 200, 20, 10);
    ASSERT_TRUE(QImageReader(QString::fromStdString(file)).read().isNull()) << "the direct reader must fail here";
    try {
        GetImageUtils();
    } catch (const std::exception&) {
        GTEST_SKIP() << "no imaging interface in this program";
    }
    TPicPreview preview;
    preview.ShowPicture(file);
    ASSERT_FALSE(preview.Picture().isNull());
    EXPECT_EQ(preview.Picture().size(), QSize(40, 30));
    EXPECT_EQ(preview.Picture().pixelColor(5, 5), QColor(200, 20, 10));
    EXPECT_TRUE(preview.isVisible());
}

TEST(PicPreview, AnUnreadableFileShowsAnEmptyPreviewAtTheBottomRight) {
    const std::string file = InSandbox("broken.jpg");
    testsupport::WriteFile(file, "no picture at all");
    TPicPreview preview;
    EXPECT_TRUE(preview.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(preview.windowFlags().testFlag(Qt::Tool));
    preview.ShowPicture(file);
    EXPECT_TRUE(preview.Picture().isNull());
    EXPECT_TRUE(preview.isVisible());
    EXPECT_EQ(preview.FileName(), file);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(preview.frameGeometry().right(), area.right());
    EXPECT_EQ(preview.frameGeometry().bottom(), area.bottom());
    // Shown again while up: it stays where it is.
    preview.move(area.topLeft() + QPoint(10, 10));
    const QPoint place = preview.pos();
    preview.ShowPicture(file);
    EXPECT_EQ(preview.pos(), place);
}

}  // namespace
