// Thumbnail composition, crops and rotation: where the picture lands in the result.
#include "pictures/ImageUtils.h"
#include "pictures/ImageUtilsImpl.h"
#include "tests/common/TestSupport.h"
#include "tests/pictures/PictureFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QRgb>
#include <QTransform>

namespace gfx = platform::graphics;
using platform::graphics::TColor;

namespace {

// Red and green make up the test pictures, blue the frames and grey the background. Each part of a
// result can so be told by its colour alone.
const TColor kRed = gfx::MakeColor(255, 0, 0);
const TColor kGreen = gfx::MakeColor(0, 255, 0);
const TColor kBlue = gfx::MakeColor(0, 0, 255);
const TColor kGrey = gfx::MakeColor(128, 128, 128);

using testsupport::InSandbox;

// Red, with the columns [from, to) green.
QImage GreenColumns(int width, int height, int from, int to) {
    QImage image = fixtures::Solid(width, height, kRed);
    // The painter is a temporary and ends with this statement, so nothing is painting on the image
    // any more when it is returned. The width to - from leaves column "to" itself red.
    QPainter(&image).fillRect(from, 0, to - from, height, Qt::green);
    return image;
}

// Red, with the rows [from, to) green.
QImage GreenRows(int width, int height, int from, int to) {
    QImage image = fixtures::Solid(width, height, kRed);
    QPainter(&image).fillRect(0, from, width, to - from, Qt::green);
    return image;
}

}  // namespace

// A 400 x 100 picture whose middle 100 columns are green, in a 100 x 100 box.
TEST(ThumbnailComposition, FillModesCoverOrFitTheBoxAndPaintTheRestInTheBackground) {
    const std::string file = fixtures::WriteJpeg(InSandbox("wide.jpg"), GreenColumns(400, 100, 150, 250), 95);
    TImageUtils* utils = GetImageUtils();
    int w = 0, h = 0;
    // To cover the box the picture keeps its scale, as its height is already 100, and loses 150
    // columns on each side. What remains is columns 150 to 249, the green ones, so the samples
    // near both edges must be green too.
    const QImage cover = utils->LoadThumbnail(file, 100, 100, gfx::clNone, &w, &h, kGrey, 0, 0, false, 0, gfx::clNone, true,
                                              false);
    ASSERT_EQ(cover.size(), QSize(100, 100));
    // The sizes handed back are those of the file's picture, not of the thumbnail.
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 100);
    for (int x : {8, 50, 92})
        EXPECT_TRUE(fixtures::IsNear(cover, x, 50, kGreen, 30)) << x;

    // Here the whole picture must fit, so it shrinks to a quarter, 100 x 25, in the middle of the
    // box. Its green part is then about 25 columns wide and x = 5 is red. The two null pointers
    // show that the picture's size need not be asked for.
    const QImage inside = utils->LoadThumbnail(file, 100, 100, gfx::clNone, nullptr, nullptr, kGrey, 0, 0, false, 0,
                                               kBlue, true, true);
    ASSERT_EQ(inside.size(), QSize(100, 100));
    EXPECT_TRUE(fixtures::IsNear(inside, 50, 50, kGreen, 30));
    EXPECT_TRUE(fixtures::IsNear(inside, 5, 50, kRed, 30));
    // Above and below the picture: the background, never stale memory.
    EXPECT_TRUE(fixtures::IsNear(inside, 50, 10, kGrey, 0));
    // Background and outline are painted straight into the result and never go through JPEG or
    // scaling, so they are compared with no tolerance.
    EXPECT_TRUE(fixtures::IsNear(inside, 50, 90, kGrey, 0));
    // The box outline in the border colour.
    EXPECT_TRUE(fixtures::IsNear(inside, 0, 0, kBlue, 0));
    EXPECT_TRUE(fixtures::IsNear(inside, 99, 50, kBlue, 0));
}

TEST(ThumbnailComposition, FittedThumbnailsAreCutToThePictureWithoutABackground) {
    const std::string wide = fixtures::WriteJpeg(InSandbox("wide.jpg"), fixtures::Solid(400, 100, kGreen), 95);
    const std::string small = fixtures::WriteJpeg(InSandbox("small.jpg"), fixtures::Solid(50, 40, kGreen), 95);
    TImageUtils* utils = GetImageUtils();
    // One call and what it should give. A backgroundAt of -1 marks a case without any frame or
    // background to look at.
    struct Case {
        std::string file;
        TColor frame, back;
        QSize size;
        QPoint pictureAt, backgroundAt;
        TColor background;
    };
    const Case cases[] = {
        {wide, gfx::clNone, gfx::clNone, {100, 25}, {50, 12}, {-1, -1}, 0},
        {wide, kBlue, gfx::clNone, {100, 27}, {50, 13}, {0, 0}, kBlue},     // one frame pixel on each side
        {wide, gfx::clNone, kGrey, {100, 100}, {50, 50}, {50, 10}, kGrey},  // picture centred in the box
    };
    for (const Case& c : cases) {
        // Without a background the result is cut to the picture: 400 x 100 becomes 100 x 25, or 27
        // rows with a frame row above and below. With one it keeps the full box.
        const QImage thumb = utils->LoadThumbnail(c.file, 100, 100, c.frame, nullptr, nullptr, c.back);
        ASSERT_EQ(thumb.size(), c.size) << c.file << " frame " << c.frame;
        EXPECT_TRUE(fixtures::IsNear(thumb, c.pictureAt.x(), c.pictureAt.y(), kGreen, 20));
        if (c.backgroundAt.x() >= 0) {
            EXPECT_TRUE(fixtures::IsNear(thumb, c.backgroundAt.x(), c.backgroundAt.y(), c.background, 0))
                << c.file << " " << std::hex << fixtures::PixelAt(thumb, c.backgroundAt.x(), c.backgroundAt.y());
        }
    }
    // Beyond the small boxes that come from thumbnails, a smaller picture stays unscaled, on white.
    const QImage unscaled = utils->LoadThumbnail(small, 200, 200, gfx::clNone, nullptr, nullptr, kGrey);
    // The 50 x 40 picture sits in the middle, from x = (200 - 50) / 2 = 75. So x = 70 is still
    // white and x = 76 already green. The grey passed in does not show.
    ASSERT_EQ(unscaled.size(), QSize(200, 200));
    EXPECT_TRUE(fixtures::IsNear(unscaled, 100, 100, kGreen, 20));
    EXPECT_TRUE(fixtures::IsNear(unscaled, 70, 100, gfx::clWhite, 0));
    EXPECT_TRUE(fixtures::IsNear(unscaled, 76, 100, kGreen, 20));
    // A box without width gives a null image, not an error.
    EXPECT_TRUE(utils->LoadThumbnail(wide, 0, 100, gfx::clNone, nullptr, nullptr).isNull());
}

TEST(ThumbnailComposition, RatioCropsTakeTheCentredPartOfTheSource) {
    // 3:2 from 300 x 100 is the middle 150 x 100; from 200 x 200 the middle 200 x 133.
    QImage dest(150, 100, QImage::Format_RGB888);
    // Black occurs in none of the sources, so a part of the destination left unpainted would show
    // in the checks.
    dest.fill(Qt::black);
    // A height of 100 at 3:2 needs 150 columns, from (300 - 150) / 2 = 75 up to 225, which are
    // just the green ones. A crop shifted to either side would bring red to x = 1 or x = 148.
    TImageUtils::CropAndFitInto(GreenColumns(300, 100, 75, 225), dest, 0, 3, 2, false, false, gfx::clNone);
    for (QPoint p : {QPoint(1, 50), QPoint(75, 50), QPoint(148, 50), QPoint(75, 1), QPoint(75, 98)})
        EXPECT_TRUE(fixtures::IsNear(dest, p.x(), p.y(), kGreen, 30)) << p.x() << "," << p.y();

    dest.fill(Qt::black);
    // The same downwards: a width of 200 needs 133 rows, starting at (200 - 133) / 2 = 33.
    TImageUtils::CropAndFitInto(GreenRows(200, 200, 33, 167), dest, 0, 3, 2, false, false, gfx::clNone);
    for (QPoint p : {QPoint(75, 1), QPoint(75, 50), QPoint(75, 98)})
        EXPECT_TRUE(fixtures::IsNear(dest, p.x(), p.y(), kGreen, 30)) << p.x() << "," << p.y();

    // A turned ratio follows the picture's orientation unless it is kept.
    QImage exact(100, 100, QImage::Format_RGB888);
    // The picture is upright, so 3:2 is taken as 2:3 and nothing is cut off. Fitted into 100 x 100
    // it is 67 x 100, and the destination itself is resized to that.
    TImageUtils::CropAndFitInto(fixtures::Solid(200, 300, kGreen), exact, 0, 3, 2, true, false, gfx::clNone);
    EXPECT_EQ(exact.size(), QSize(67, 100));
    // The destination is still 67 x 100 from the call before, and that is now the box. With the
    // ratio kept, the crop is 200 x 133, and at a width of 67 it is 45 high.
    TImageUtils::CropAndFitInto(fixtures::Solid(200, 300, kGreen), exact, 0, 3, 2, true, true, gfx::clNone);
    EXPECT_EQ(exact.size(), QSize(67, 45));
}

TEST(ThumbnailComposition, ABorderFramesThePictureInItsColour) {
    // The picture fits as 100 x 50, from row 25 to row 74. The border runs round the picture and
    // not round the box, so row 10 stays grey while the left end of row 50 is blue.
    const QImage thumb = TImageUtils::ComposeThumbnail(fixtures::Solid(200, 100, kGreen), 100, 100, gfx::clNone, kGrey, 0,
                                                       0, false, 10, kBlue, false);
    ASSERT_EQ(thumb.size(), QSize(100, 100));
    EXPECT_TRUE(fixtures::IsNear(thumb, 50, 10, kGrey, 0));
    EXPECT_TRUE(fixtures::IsNear(thumb, 2, 50, kBlue, 20));
    EXPECT_TRUE(fixtures::IsNear(thumb, 50, 50, kGreen, 20));
    // As with loading, a side of 0 gives a null image.
    EXPECT_TRUE(TImageUtils::ComposeThumbnail(fixtures::Solid(10, 10, kGreen), 0, 10, gfx::clNone, kGrey, 0, 0, false, 0,
                                              gfx::clNone, false)
                    .isNull());
}

TEST(PictureGeometry, RotationTurnsThePictureOntoACanvasThatHoldsIt) {
    // Red left half, green right half.
    QImage picture = GreenColumns(300, 200, 150, 300);
    TImageUtilsGDIPlus* utils = GetImageUtilsGDIPlus();
    // A quarter turn swaps the sides. The colours of the two halves then tell a right turn from a
    // left one, which the size alone cannot.
    const QImage quarter = utils->RotateBitmap(picture, kGrey, 90);
    ASSERT_EQ(quarter.size(), QSize(200, 300));
    EXPECT_TRUE(fixtures::IsNear(quarter, 100, 20, kRed));  // clockwise: the left side goes up
    EXPECT_TRUE(fixtures::IsNear(quarter, 100, 280, kGreen));
    const QImage back = utils->RotateBitmap(picture, kGrey, -90);
    ASSERT_EQ(back.size(), QSize(200, 300));
    EXPECT_TRUE(fixtures::IsNear(back, 100, 280, kRed));

    const QImage diagonal = utils->RotateBitmap(fixtures::Solid(300, 300, kGreen), kGrey, 45);
    // The diagonal of the square: 300 x 1.4142 = 424.26, rounded to 424. The corners of this
    // canvas lie outside the turned picture and keep the background exactly.
    ASSERT_EQ(diagonal.size(), QSize(424, 424));
    EXPECT_TRUE(fixtures::IsNear(diagonal, 2, 2, kGrey, 0));
    EXPECT_TRUE(fixtures::IsNear(diagonal, 212, 212, kGreen, 0));
    const QImage odd = utils->RotateBitmap(picture, kGrey, 45);
    // (300 + 200) x 0.7071 = 353.55, rounded to 354; at 45 degrees both sides of the canvas come
    // out equal.
    EXPECT_EQ(odd.size(), QSize(354, 354));
}

namespace {

// The turn as Qt's painter makes it: the picture drawn turned, smoothly, onto a 32-bit canvas of the
// bounding size, its centre at the canvas's rounded middle, then converted back to 24 bits.
QImage PaintedTurn(const QImage& picture, QColor back, double angle) {
    const double a = angle * M_PI / 180.0;
    // The absolute values make the bounding size hold in all four quadrants, where sine or cosine
    // may be negative.
    const float c = std::fabs(float(std::cos(a))), s = std::fabs(float(std::sin(a)));
    const float nw = picture.width() * c + picture.height() * s;
    const float nh = picture.height() * c + picture.width() * s;
    // Sizes and the middle rounded halves to even, as the program rounds.
    QImage canvas(std::max(1, int(std::nearbyint(nw))), std::max(1, int(std::nearbyint(nh))), QImage::Format_RGB32);
    canvas.fill(back);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Moves the origin to the middle, so that the turn goes round the picture's centre. For a
    // canvas 199 wide the middle is 99.5, which rounds to the even 100.
    painter.translate(std::nearbyint(nw / 2), std::nearbyint(nh / 2));
    // Brings negative angles into the range up to 360, for example -30 to 330.
    painter.rotate(angle < 0 ? angle + 360 : angle);
    // Half sizes are kept as fractions: a width of 301 starts at -150.5, so the picture's true
    // centre lies on the origin.
    painter.drawImage(QPointF(-picture.width() / 2.0, -picture.height() / 2.0), picture);
    // Painting must be over before the canvas is read for the conversion.
    painter.end();
    return canvas.convertToFormat(QImage::Format_RGB888);
}

// Noise in the middle levels (never the background's magenta), with hard steps.
QImage MiddleNoise(int width, int height) {
    QImage image(width, height, QImage::Format_RGB888);
    // A fixed seed gives the same noise on each run, so a failure can be repeated.
    uint32_t state = 12345;
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < width * 3; ++x) {
            // Unsigned arithmetic wraps at 32 bits by definition, and the generator relies on it.
            // Its high bits vary best, hence the shift by 24 below.
            state = state * 1664525 + 1013904223;
            // x counts bytes, so x / 3 is the pixel's column. The steps form a chequerboard with
            // fields 9 pixels wide and 7 high.
            const int step = ((x / 3 / 9) ^ (y / 7)) & 1 ? 150 : 0;
            // Gives 30 to 69 on the dark fields and 180 to 219 on the bright ones. No channel
            // reaches 0 or 255, so a magenta pixel in a result is known to be background.
            row[x] = static_cast<uchar>(30 + step + (state >> 24) % 40);
        }
    }
    return image;
}

}  // namespace

TEST(PictureGeometry, TheTurnGivesThePaintersPictureWithinRounding) {
    // Odd and even sides, pictures of a pixel or a row, angles of every quadrant.
    const std::vector<QSize> sizes = {{301, 199}, {64, 48}, {7, 5}, {3, 1}, {1, 1}, {120, 333}};
    const std::vector<double> angles = {0, 15, -30, 45, 7.5, 90, -90, 180, 359, 123.4, -3};
    // The same magenta twice, once for Qt's painter and once for the program. The two must agree,
    // or the test for background below would fail on one side.
    const QColor magenta(255, 0, 255);
    const TColor back = gfx::MakeColor(255, 0, 255);
    for (const QSize& size : sizes)
        for (const double angle : angles) {
            const std::string label = std::to_string(size.width()) + "x" + std::to_string(size.height()) + " by " +
                                      std::to_string(angle);
            const QImage picture = MiddleNoise(size.width(), size.height());
            const QImage painted = PaintedTurn(picture, magenta, angle);
            const QImage turned = TImageUtilsGDIPlus::RotateGP(picture, back, angle);
            // Must stop the test, since the loops below use the coordinates of one image to read
            // the other.
            ASSERT_EQ(turned.size(), painted.size()) << label;
            ASSERT_EQ(turned.format(), QImage::Format_RGB888) << label;
            auto isBack = [&](const QImage& image, int x, int y) { return image.pixel(x, y) == magenta.rgb(); };
            // worst and total gather colour differences over the pixels that lie inside the
            // picture in both images, counted by inside. edgeOnly counts the pixels that are
            // background in just one of them.
            int worst = 0, edgeOnly = 0, inside = 0;
            double total = 0;
            for (int y = 0; y < turned.height(); ++y)
                for (int x = 0; x < turned.width(); ++x) {
                    const bool ours = isBack(turned, x, y), theirs = isBack(painted, x, y);
                    if (ours != theirs) {
                        // Only along the picture's edge may a pixel come out on the other side of it.
                        bool nearEdge = false;
                        for (int dy = -1; dy <= 1 && !nearEdge; ++dy)
                            for (int dx = -1; dx <= 1 && !nearEdge; ++dx) {
                                const int nx = x + dx, ny = y + dy;
                                // The edge of the canvas counts as an edge of the picture too, as
                                // there is no neighbour to look at beyond it. Otherwise one of the
                                // eight neighbours in the painter's image has to lie on the other
                                // side.
                                nearEdge = nx < 0 || ny < 0 || nx >= turned.width() || ny >= turned.height() ||
                                           isBack(painted, nx, ny) != theirs;
                            }
                        EXPECT_TRUE(nearEdge) << label << " at " << x << "," << y;
                        // Not compared by colour, as one of the two is plain background, but their
                        // number is limited below: for 301 x 199 unturned to 500 / 16 = 31, for
                        // the smallest canvases to 2.
                        ++edgeOnly;
                        continue;
                    }
                    if (ours)
                        continue;
                    ++inside;
                    const QRgb a = turned.pixel(x, y), b = painted.pixel(x, y);
                    // The channel that differs most decides, so an error in one colour is not
                    // averaged away.
                    const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                            std::abs(qBlue(a) - qBlue(b))});
                    worst = std::max(worst, d);
                    total += d;
                }
            // The painter weighs the four pixels more coarsely; not turned at all it moves them.
            EXPECT_LE(worst, angle == 0 ? 0 : 4) << label;
            // Guards the division, should no pixel be inside in both images.
            if (inside > 0) {
                EXPECT_LE(total / inside, 2.0) << label;
            }
            // Centres right on the edge fall on the same side but for a few pixels of the smallest.
            EXPECT_LE(edgeOnly, std::max(2, (turned.width() + turned.height()) / 16)) << label;
        }
}

TEST(PictureGeometry, QuadrilateralCropsComeOutUpright) {
    TImageUtilsGDIPlus* utils = GetImageUtilsGDIPlus();
    // Axis-parallel: a green square given in a view twice the picture's size.
    QImage picture = fixtures::Solid(300, 200, kRed);
    QPainter(&picture).fillRect(100, 50, 100, 100, Qt::green);
    // The corners refer to a view of 600 x 400 while the picture is 300 x 200, so they are halved:
    // (200, 100) becomes (100, 50), the corner of the green square. The result has the picture's
    // scale, 100 x 100.
    const QImage square = utils->CropQuadrilateral(
        picture, {QPoint(200, 100), QPoint(400, 100), QPoint(400, 300), QPoint(200, 300)}, 600, 400);
    ASSERT_EQ(square.size(), QSize(100, 100));
    for (QPoint p : {QPoint(1, 1), QPoint(50, 50), QPoint(98, 98)})
        EXPECT_TRUE(fixtures::IsNear(square, p.x(), p.y(), kGreen, 0)) << p.x() << "," << p.y();

    // A 160 x 100 rectangle turned by 30 degrees.
    QImage turned = fixtures::Solid(400, 400, kRed);
    // Points are turned first and then moved, so the rectangle given round the origin ends up
    // turned about the middle of the picture.
    const QTransform t = QTransform().translate(200, 200).rotate(30);
    {
        // The inner block ends the painter before the picture is handed to the crop.
        QPainter p(&turned);
        p.setRenderHint(QPainter::Antialiasing);
        p.setTransform(t);
        p.fillRect(QRectF(-80, -50, 160, 100), Qt::green);
    }
    std::vector<QPoint> corners;
    // The same corners as the painted rectangle, in order round it and put through the same
    // transform. They are rounded to whole pixels, so the size below is checked with a margin of
    // 4.
    for (QPointF c : {QPointF(-80, -50), QPointF(80, -50), QPointF(80, 50), QPointF(-80, 50)})
        corners.push_back(t.map(c).toPoint());
    const QImage upright = utils->CropQuadrilateral(turned, corners, 400, 400);
    ASSERT_FALSE(upright.isNull());
    EXPECT_NEAR(upright.width(), 160, 4);
    EXPECT_NEAR(upright.height(), 100, 4);
    // Stays 6 pixels off the sides, where the smoothed edge and the rounded corners may mix in
    // red.
    for (int y = 6; y < upright.height() - 6; y += 8)
        for (int x = 6; x < upright.width() - 6; x += 8)
            ASSERT_TRUE(fixtures::IsNear(upright, x, y, kGreen, 40)) << x << "," << y;

    // Three points make no quadrilateral, and the result is a null image.
    EXPECT_TRUE(utils->CropQuadrilateral(turned, {QPoint(0, 0), QPoint(1, 1), QPoint(2, 2)}, 400, 400).isNull());
}

TEST(PictureGeometry, BitmapsAreCopiedCroppedAndStretched) {
    QImage picture = GreenColumns(40, 20, 20, 40);
    // Columns 20 to 39 are exactly the green half, so a crop starting one column early would show
    // red at (0, 0).
    TImageUtils::CropBitmapInPlace(picture, 20, 0, 20, 10);
    ASSERT_EQ(picture.size(), QSize(20, 10));
    EXPECT_TRUE(fixtures::IsNear(picture, 0, 0, kGreen, 0));
    TImageUtils::StretchBitmapInPlace(picture, 60, 30);
    ASSERT_EQ(picture.size(), QSize(60, 30));
    EXPECT_TRUE(fixtures::IsNear(picture, 0, 0, kGreen, 0));  // a flat colour stays exact
    QImage bitmap;
    TImageUtils::InitBitmap(bitmap, 30, 20, QImage::Format_RGB888);
    EXPECT_EQ(bitmap.size(), QSize(30, 20));
    // Even with an invalid format asked for, the bitmap ends up in a usable one, 24-bit RGB.
    TImageUtils::InitBitmap(bitmap, 5, 6, QImage::Format_Invalid);
    EXPECT_EQ(bitmap.format(), QImage::Format_RGB888);
    TImageUtils::FillBitmap(bitmap, kGrey);
    // Drawn after the fill, which would otherwise cover it. The check at (2, 2) shows that the
    // frame is less than three pixels thick.
    TImageUtils::DrawFrame(bitmap, kBlue);
    EXPECT_TRUE(fixtures::IsNear(bitmap, 0, 0, kBlue, 0));
    EXPECT_TRUE(fixtures::IsNear(bitmap, 2, 2, kGrey, 0));
    QImage dest = fixtures::Solid(10, 10, kRed);
    // The 5 x 5 source is stretched over the whole destination: (5, 5), checked next, would lie
    // outside it at its own size. At 50 per cent red and blue each come to 127.5, and the
    // tolerance takes up the rounding.
    ASSERT_TRUE(TImageUtils::AlphaBlendBitmap(fixtures::Solid(5, 5, kBlue), dest, 50));
    EXPECT_TRUE(fixtures::IsNear(dest, 5, 5, gfx::MakeColor(128, 0, 127), 3));
}
