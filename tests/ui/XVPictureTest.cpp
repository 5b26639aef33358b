/*
 * Checks 24-bit canvases, alpha blending and picture loading by comparing pixel bytes with numbers
 * worked out beforehand. Images are built in memory, encoded to a string and loaded through
 * TXVPicture, whose Graphic is then cast to the PNG class and drawn onto a TMemCanvas. Clipping
 * and rounding are tested one level lower, by calling BlendAlpha directly on images and canvases.
 * Test data is made on the spot, so no picture files are needed.
 */
#include "ui/XVPicture.h"

#include "tests/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Pixel bytes of a 24-bit canvas (red, green, blue).
std::array<int, 3> Pixel(TMemCanvas& canvas, int x, int y) {
    const uint8_t* p = canvas.PixelPtr(x, y);
    return {p[0], p[1], p[2]};
}

// A 10x10 PNG with alpha: every pixel red 200, green 100, blue 0, with the given alpha.
std::string AlphaPng(int alpha, int width = 10, int height = 10) {
    // ARGB32 keeps colour and alpha apart. A premultiplied format would scale the colours down,
    // and at alpha 0 the 200 and 100 would be lost before the PNG is written.
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(qRgba(200, 100, 0, alpha));
    return EncodeImage(image, "PNG");
}

TEST(MemCanvasTest, SizeAndStride) {
    TMemCanvas canvas(5, 3);
    EXPECT_EQ(canvas.Width(), 5);
    EXPECT_EQ(canvas.Height(), 3);
    // Rows run from the top down at stride distance: row 2 starts at 2 * 16 = 32, and pixel (4, 1)
    // lies at 16 + 4 * 3 = 28 bytes.
    EXPECT_EQ(canvas.Stride(), 16);  // 15 bytes padded to four
    uint8_t* first = canvas.PixelPtr(0, 0);
    EXPECT_EQ(canvas.ScanLine(2), first + 32);
    EXPECT_EQ(canvas.PixelPtr(4, 1), first + 16 + 12);

    // The same size again keeps the very same pixels.
    canvas.SetSize(5, 3);
    EXPECT_EQ(canvas.PixelPtr(0, 0), first);

    // A negative width counts as 0 while the height is kept. The stride becomes 0, so such a
    // canvas has no pixel to ask for.
    canvas.SetSize(-1, 10);
    EXPECT_EQ(canvas.Width(), 0);
    EXPECT_EQ(canvas.Height(), 10);
    EXPECT_EQ(canvas.Stride(), 0);
}

TEST(MemCanvasTest, PainterDrawsIntoThePixels) {
    TMemCanvas canvas(4, 4);
    canvas.Fill(0x0000FF);  // red in the class library's colour order
    EXPECT_EQ(Pixel(canvas, 3, 3), (std::array<int, 3>{255, 0, 0}));
    // The rectangle covers columns and rows 1 and 2, so (1, 1) turns blue and the corner (0, 0)
    // keeps the red of the fill.
    canvas.Painter().fillRect(QRect(1, 1, 2, 2), QColor(0, 0, 255));
    EXPECT_EQ(Pixel(canvas, 1, 1), (std::array<int, 3>{0, 0, 255}));
    EXPECT_EQ(Pixel(canvas, 0, 0), (std::array<int, 3>{255, 0, 0}));
    canvas.FreeHandle();
    EXPECT_FALSE(canvas.HandleAllocated());
}

TEST(AlphaBlendTest, FormulaAtFullHalfAndNoAlpha) {
    struct Case {
        int alpha;
        std::array<int, 3> expected;  // onto a target of 10, 20, 30
    };
    const Case cases[] = {
        {255, {200, 100, 0}},
        {0, {10, 20, 30}},
        // (200*128 + 127*10 + 255) >> 8 = 105, (100*128 + 127*20 + 255) >> 8 = 60, (127*30 + 255) >> 8 = 15
        {128, {105, 60, 15}},
    };
    // The alpha 255 case must report partial transparency too: what counts is that the PNG carries
    // an alpha channel, not that some pixel lets the target show through.
    for (const Case& c : cases) {
        TXVPicture picture;
        picture.LoadFromData(AlphaPng(c.alpha));
        // The cast yields null if the loader chose another graphic class; the assert then ends the
        // test before the pointer is used.
        auto* png = dynamic_cast<const TPNGObjectEx*>(picture.Graphic());
        ASSERT_NE(png, nullptr);
        ASSERT_TRUE(png->HasPartialTransparency());
        TMemCanvas canvas(10, 10);
        // Red sits in the lowest byte, so this fills with red 10, green 20, blue 30.
        canvas.Fill(10 | (20 << 8) | (30 << 16));
        png->DrawAlphaToCanvas(canvas, QRect(0, 0, 10, 10), 0, 0);
        EXPECT_EQ(Pixel(canvas, 5, 5), c.expected) << "alpha " << c.alpha;
        // Both outer corners are checked besides the middle, so a blend that misses the first or
        // last row or column shows up.
        EXPECT_EQ(Pixel(canvas, 0, 0), c.expected) << "alpha " << c.alpha;
        EXPECT_EQ(Pixel(canvas, 9, 9), c.expected) << "alpha " << c.alpha;
    }
}

// The 255 added before the shift makes both ends exact. At alpha 0 a target byte d gives (255 * d
// + 255) >> 8, which is d for 0 to 255; without the addend, 200 would give 51000 >> 8 = 199 and
// fade a little with each blend.
TEST(AlphaBlendTest, EveryByteKeptAtAlphaZeroAndCopiedAtFull) {
    for (int d = 0; d < 256; ++d) {
        QImage source(1, 1, QImage::Format_ARGB32);
        QImage target(1, 1, QImage::Format_RGB888);
        target.fill(QColor(d, d, d));
        source.fill(qRgba(d, 255 - d, 0, 0));
        platform::graphics::BlendAlpha(source, target, QRect(0, 0, 1, 1), 0, 0);
        ASSERT_EQ(target.constScanLine(0)[0], d);
        // No whole d equals 255 - d, so the green byte proves that the source replaced the grey
        // target.
        source.fill(qRgba(d, 255 - d, 0, 255));
        platform::graphics::BlendAlpha(source, target, QRect(0, 0, 1, 1), 0, 0);
        ASSERT_EQ(target.constScanLine(0)[0], d);
        ASSERT_EQ(target.constScanLine(0)[1], 255 - d);
    }
}

// A source whose pixels tell where they came from: red = x, green = y, opaque.
QImage CoordinateSource(int width, int height) {
    // Coordinates are stored in one byte each, so width and height may not exceed 256 or pixels
    // could no longer be told apart.
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgba(x, y, 0, 255));
    return image;
}

TEST(AlphaBlendTest, ClippedOnEverySide) {
    const QImage source = CoordinateSource(10, 10);
    {
        // Starting at (-5, -5) draws from source offset (5, 5) at (0, 0).
        TMemCanvas canvas(20, 20);
        canvas.Fill(0xFFFFFF);
        // The rectangle spans -5 to 4 on both axes. Source (9, 9) therefore ends up at (4, 4), and
        // (5, 5) is the first pixel left white.
        platform::graphics::BlendAlpha(source, canvas, QRect(-5, -5, 10, 10), 0, 0);
        EXPECT_EQ(Pixel(canvas, 0, 0), (std::array<int, 3>{5, 5, 0}));
        EXPECT_EQ(Pixel(canvas, 4, 4), (std::array<int, 3>{9, 9, 0}));
        EXPECT_EQ(Pixel(canvas, 5, 5), (std::array<int, 3>{255, 255, 255}));
    }
    {
        // Reaching past the right and bottom edges writes only what fits: the
        // bytes after the canvas (guarded by a larger image around it) stay.
        QImage outer(8, 9, QImage::Format_RGB888);
        outer.fill(Qt::white);
        // This image is a 6 x 6 window onto the memory of outer and owns nothing, so outer must
        // outlive it. Passing outer's row length makes both agree on where a row starts.
        QImage target(outer.bits(), 6, 6, outer.bytesPerLine(), QImage::Format_RGB888);
        // Drawing starts at (3, 3) and the target ends at 5, so source columns and rows 0 to 2
        // fit. That puts source (2, 2) at (5, 5).
        platform::graphics::BlendAlpha(source, target, QRect(3, 3, 10, 10), 0, 0);
        EXPECT_EQ(outer.pixelColor(5, 5), QColor(2, 2, 0));
        EXPECT_EQ(outer.pixelColor(3, 3), QColor(0, 0, 0));
        EXPECT_EQ(outer.pixelColor(6, 5), QColor(Qt::white));  // just right of the target
        EXPECT_EQ(outer.pixelColor(5, 6), QColor(Qt::white));  // the row below it
    }
    {
        // A source offset past the picture draws nothing.
        TMemCanvas canvas(4, 4);
        canvas.Fill(0xFFFFFF);
        // Offset 10 is one past the last source column, 9, so no column is left to draw.
        platform::graphics::BlendAlpha(source, canvas, QRect(0, 0, 4, 4), 10, 0);
        EXPECT_EQ(Pixel(canvas, 0, 0), (std::array<int, 3>{255, 255, 255}));
    }
}

TEST(XVPictureTest, GraphicChosenByTheFirstBytes) {
    QImage opaque(3, 2, QImage::Format_RGB32);
    opaque.fill(Qt::green);
    struct Case {
        std::string name;
        std::string data;
        TGraphicKind kind;
        bool empty;
    };
    // The kind follows from the leading bytes even when decoding fails: four JPEG signature bytes
    // give an empty JPEG graphic, while unknown or absent data falls back to an empty bitmap.
    const std::vector<Case> cases = {
        {"jpeg", EncodeImage(opaque, "JPEG"), TGraphicKind::Jpeg, false},
        {"png", EncodeImage(opaque, "PNG"), TGraphicKind::Png, false},
        {"bmp", EncodeImage(opaque, "BMP"), TGraphicKind::Bitmap, false},
        {"jpeg signature only", std::string("\xFF\xD8\xFF\xE0", 4), TGraphicKind::Jpeg, true},
        {"other bytes", "not a picture at all", TGraphicKind::Bitmap, true},
        {"nothing", "", TGraphicKind::Bitmap, true},
    };
    for (const Case& c : cases) {
        TXVPicture picture;
        int changes = 0;
        picture.OnChange = [&] { ++changes; };
        std::istringstream stream(c.data);
        picture.LoadFromStream(stream);
        ASSERT_NE(picture.Graphic(), nullptr) << c.name;
        EXPECT_EQ(picture.Graphic()->Kind, c.kind) << c.name;
        EXPECT_EQ(picture.Empty(), c.empty) << c.name;
        // Loading notifies exactly once, also when the data is empty or cannot be decoded.
        EXPECT_EQ(changes, 1) << c.name;
        if (!c.empty) {
            EXPECT_EQ(picture.Width(), 3) << c.name;
        }
    }
}

TEST(XVPictureTest, OpaquePngIsCopiedNotBlended) {
    QImage opaque(4, 4, QImage::Format_RGB32);
    opaque.fill(QColor(1, 2, 3));
    TXVPicture picture;
    picture.LoadFromData(EncodeImage(opaque, "PNG"));
    auto* png = dynamic_cast<const TPNGObjectEx*>(picture.Graphic());
    ASSERT_NE(png, nullptr);
    // RGB32 has no alpha, so the PNG is written without that channel. DrawAlphaToCanvas must still
    // draw it, as a plain copy into columns and rows 2 to 5.
    EXPECT_FALSE(png->HasPartialTransparency());
    TMemCanvas canvas(6, 6);
    canvas.Fill(0xFFFFFF);
    png->DrawAlphaToCanvas(canvas, QRect(2, 2, 4, 4), 0, 0);
    canvas.FreeHandle();
    EXPECT_EQ(Pixel(canvas, 3, 3), (std::array<int, 3>{1, 2, 3}));
    EXPECT_EQ(Pixel(canvas, 1, 1), (std::array<int, 3>{255, 255, 255}));
}

}  // namespace
