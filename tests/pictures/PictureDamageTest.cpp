// Damaged picture files by their structure: JPEGs and PNGs cut off anywhere in
// their picture data are damaged; whole files, files with data after their end,
// other formats and missing files are not; a file changed on disk is checked again.
#include "platform/graphics/PictureDamage.h"

#include "tests/common/TestSupport.h"
#include "tests/pictures/PictureFixtures.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
namespace gfx = platform::graphics;

namespace {

// A picture with detail, so that its data is long enough to cut anywhere.
QImage Detailed(int width, int height) {
    QImage image(width, height, QImage::Format_RGB888);
    QPainter painter(&image);
    for (int y = 0; y < height; y += 8)
        for (int x = 0; x < width; x += 8)
            painter.fillRect(x, y, 8, 8, QColor((x * 7) % 256, (y * 5) % 256, ((x + y) * 3) % 256));
    return image;
}

std::string Encoded(const QImage& image, const char* format, bool progressive = false) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (progressive)
        writer.setProgressiveScanWrite(true);
    writer.write(image);
    return bytes.toStdString();
}

std::string Write(const char* name, const std::string& bytes) {
    const std::string path = (testsupport::SandboxFolder() / name).string();
    testsupport::WriteFile(path, bytes);
    return path;
}

}  // namespace

TEST(PictureDamage, FilesCutOffInTheirPictureDataAreDamaged) {
    const std::string jpeg = Encoded(Detailed(640, 480), "JPG");
    const std::string progressive = Encoded(Detailed(640, 480), "JPG", true);
    const std::string camera = testsupport::ReadFile(fixtures::WriteCameraJpeg(
        (testsupport::SandboxFolder() / "camera.jpg").string()));
    const std::string png = Encoded(Detailed(200, 150), "PNG");
    const std::string bmp = Encoded(Detailed(60, 40), "BMP");
    ASSERT_GT(jpeg.size(), 20000u);
    struct Case {
        const char* name;
        std::string bytes;
        bool damaged;
    } cases[] = {
        {"whole.jpg", jpeg, false},
        {"half.jpg", jpeg.substr(0, jpeg.size() / 2), true},
        {"end marker gone.jpg", jpeg.substr(0, jpeg.size() - 2), true},
        {"data after the end.jpg", jpeg + std::string(100000, '\x55'), false},
        {"whole progressive.jpg", progressive, false},
        {"progressive in its second scan.jpg", progressive.substr(0, progressive.size() * 2 / 3), true},
        // The embedded thumbnail ends with an end marker of its own, before the picture's scan.
        {"camera cut.jpg", camera.substr(0, camera.size() - 1000), true},
        {"whole camera.jpg", camera, false},
        {"whole.png", png, false},
        {"cut.png", png.substr(0, png.size() * 3 / 4), true},
        {"bitmap.bmp", bmp.substr(0, bmp.size() / 2), false},
        // Cut in its headers: no picture to speak of, which the readers refuse themselves.
        {"headers only.jpg", jpeg.substr(0, 60), false},
        {"empty.jpg", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gfx::IsDamagedPicture(Write(c.name, c.bytes)), c.damaged) << c.name;
    EXPECT_FALSE(gfx::IsDamagedPicture((testsupport::SandboxFolder() / "none.jpg").string()));
}

TEST(PictureDamage, AFileChangedOnDiskIsCheckedAgain) {
    const std::string jpeg = Encoded(Detailed(320, 240), "JPG");
    const std::string path = Write("copy.jpg", jpeg.substr(0, jpeg.size() / 3));
    EXPECT_TRUE(gfx::IsDamagedPicture(path));
    // The copy is finished.
    testsupport::WriteFile(path, jpeg);
    EXPECT_FALSE(gfx::IsDamagedPicture(path));
}
