// The BMP codec on real files: what it writes is a plain 24-bit bottom-up file
// that reads back pixel for pixel, top-down files keep their row order, and
// other kinds (32 bits) still read through the general reader.
#include "platform/graphics/PictureFile.h"

#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
namespace gfx = platform::graphics;

namespace {

// Every pixel a colour of its own; 7 wide, so that each row is padded.
QImage Pattern(int w = 7, int h = 5) {
    QImage image(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelColor(x, y, QColor(30 * x + 10, 40 * y + 5, (x * 7 + y * 13) % 256));
    return image;
}

std::string InSandbox(const char* name) { return (testsupport::SandboxFolder() / name).string(); }

void Put32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s[at + i] = char((v >> (8 * i)) & 0xFF);
}

TEST(BmpCodec, AWrittenPictureIsAPlainBottomUpFileThatReadsBackExactly) {
    const QImage picture = Pattern();
    const std::string file = InSandbox("a.bmp");
    ASSERT_TRUE(gfx::SaveBmp(picture, file));
    const std::string bytes = testsupport::ReadFile(file);
    ASSERT_EQ(bytes.size(), 54u + 24u * 5u);  // rows of 21 bytes padded to 24
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    EXPECT_EQ(uint8_t(bytes[28]), 24);
    // The first row in the file is the picture's last, blue first.
    const QColor bottomLeft = picture.pixelColor(0, 4);
    EXPECT_EQ(uint8_t(bytes[54]), bottomLeft.blue());
    EXPECT_EQ(uint8_t(bytes[56]), bottomLeft.red());

    gfx::PictureHeader header;
    ASSERT_TRUE(gfx::ReadPictureHeader(file, header));
    const QImage back = gfx::DecodePicture(file);
    EXPECT_EQ(header.Width, 7);
    EXPECT_EQ(header.Height, 5);
    EXPECT_EQ(header.BitDepth, 24);
    ASSERT_EQ(back.format(), QImage::Format_RGB888);
    EXPECT_EQ(back, picture);
    // Other formats are written as 24 bits too.
    ASSERT_TRUE(gfx::SaveBmp(picture.convertToFormat(QImage::Format_ARGB32), file));
    EXPECT_EQ(gfx::DecodePicture(file), picture);
}

TEST(BmpCodec, ATopDownFileKeepsItsRowOrder) {
    const QImage picture = Pattern();
    const std::string file = InSandbox("b.bmp");
    ASSERT_TRUE(gfx::SaveBmp(picture, file));
    std::string bytes = testsupport::ReadFile(file);
    // The same rows the other way round, with a negative height.
    std::string flipped = bytes.substr(0, 54);
    for (int row = 4; row >= 0; --row)
        flipped += bytes.substr(54 + size_t(row) * 24, 24);
    Put32(flipped, 22, uint32_t(-5));
    std::ofstream(file, std::ios::binary) << flipped;
    EXPECT_EQ(gfx::DecodePicture(file), picture);
}

TEST(BmpCodec, OtherKindsStillReadAndACutFileDoesNotPassAsWhole) {
    const QImage picture = Pattern(9, 6);
    const std::string file = InSandbox("c.bmp");
    ASSERT_TRUE(picture.convertToFormat(QImage::Format_ARGB32).save(QString::fromStdString(file), "BMP"));
    EXPECT_EQ(gfx::DecodePicture(file), picture);

    ASSERT_TRUE(gfx::SaveBmp(picture, file));
    const std::string bytes = testsupport::ReadFile(file);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() - 40);
    EXPECT_NE(gfx::DecodePicture(file), picture);
}

}  // namespace
