// The editor's own effects on small generated pictures.
#include "core/DebugUtils.h"
#include "pictures/ImageUtilsImpl.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <vector>

namespace {

using Gp = TImageUtilsGDIPlus;

QImage Filled(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    QImage img(w, h, QImage::Format_RGB888);
    img.fill(QColor(r, g, b));
    return img;
}

// Random content, so that every pixel differs from its neighbours.
QImage Noise(int w, int h, unsigned seed) {
    QImage img(w, h, QImage::Format_RGB888);
    // The same seed gives the same picture again, which lets a test rebuild its original without
    // having kept a copy.
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y) {
        // Each row is fetched anew because Qt pads rows to a multiple of four bytes; one running
        // pointer would drift into the padding.
        uint8_t* p = img.scanLine(y);
        for (int i = 0; i < 3 * w; ++i)
            p[i] = static_cast<uint8_t>(rng());
    }
    return img;
}

std::array<uint8_t, 3> Px(const QImage& img, int x, int y) {
    const uint8_t* p = img.constScanLine(y) + 3 * x;
    return {p[0], p[1], p[2]};
}

void SetPx(QImage& img, int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    // Asking for a writable row detaches an image that shares its pixels, so copies made by
    // assignment keep their old content.
    uint8_t* p = img.scanLine(y) + 3 * x;
    p[0] = r;
    p[1] = g;
    p[2] = b;
}

bool SamePixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return false;
    // Only the three bytes of each pixel are compared, row by row. The padding after them is
    // undefined and could differ between equal pictures. Both images must be in the three-byte
    // format.
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), size_t(3) * a.width()) != 0)
            return false;
    return true;
}

// The median of each channel over the square, edge pixels standing in beyond the edges.
QImage BruteMedian(const QImage& src, int radius) {
    QImage out(src.size(), QImage::Format_RGB888);
    const int w = src.width(), h = src.height(), n = 2 * radius + 1;
    std::vector<uint8_t> values;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                values.clear();
                for (int dy = -radius; dy <= radius; ++dy)
                    for (int dx = -radius; dx <= radius; ++dx) {
                        // At x = 0 and radius 1 the columns -1, 0 and 1 become 0, 0 and 1, so an
                        // edge pixel is counted once for every position beyond it.
                        const int sx = std::clamp(x + dx, 0, w - 1), sy = std::clamp(y + dy, 0, h - 1);
                        values.push_back(src.constScanLine(sy)[3 * sx + c]);
                    }
                std::sort(values.begin(), values.end());
                // The window side is odd, so the count is odd too and has a true middle: radius 1
                // gives 9 values, and index 4 has four on either side.
                out.scanLine(y)[3 * x + c] = values[size_t(n * n / 2)];
            }
    return out;
}

// Both pictures must have the same size, as the loops follow the first one only.
int CountChangedPixels(const QImage& a, const QImage& b) {
    int changed = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            changed += Px(a, x, y) != Px(b, x, y);
    return changed;
}

}  // namespace

TEST(PictureEffects, InvertTwiceRestoresThePicture) {
    // Widths 1, 7 and 101 have padded rows, while 640 gives 1920 bytes and none. The first and
    // last pixels are checked singly because inverting twice would also restore a picture that was
    // never changed.
    for (int w : {1, 7, 101, 640}) {
        const QImage original = Noise(w, 33, w);
        QImage img = original.copy();
        ASSERT_TRUE(Gp::InvertGP(img));
        EXPECT_EQ(Px(img, 0, 0)[0], 255 - Px(original, 0, 0)[0]);
        EXPECT_EQ(Px(img, w - 1, 32)[2], 255 - Px(original, w - 1, 32)[2]);
        ASSERT_TRUE(Gp::InvertGP(img));
        EXPECT_TRUE(SamePixels(img, original)) << "width " << w;
    }
}

TEST(PictureEffects, InvertLeavesSharedCopiesAlone) {
    const QImage original = Noise(20, 20, 1);
    QImage img = original;  // shares the pixels until written
    ASSERT_TRUE(Gp::InvertGP(img));
    EXPECT_FALSE(SamePixels(img, original));
    // The comparison is with a picture generated anew. One made by assignment would share the
    // original's pixels and change along with them.
    EXPECT_TRUE(SamePixels(original, Noise(20, 20, 1)));
}

TEST(PictureEffects, GrayscaleWeighsTheChannels) {
    struct Case {
        uint8_t r, g, b, grey;
    };
    // The weights are 0.299, 0.587 and 0.114. For (10, 20, 30) they give 2.99 + 11.74 + 3.42 =
    // 18.15, so 18; for (200, 100, 50) they give 124.2, so 124.
    const Case cases[] = {
        {255, 0, 0, 76},  {0, 0, 255, 29}, {0, 255, 0, 150}, {255, 255, 255, 255},
        {0, 0, 0, 0},     {10, 20, 30, 18}, {200, 100, 50, 124},
    };
    for (const Case& c : cases) {
        QImage img = Filled(3, 2, c.r, c.g, c.b);
        ASSERT_TRUE(Gp::GrayscaleGP(img));
        const auto p = Px(img, 2, 1);
        EXPECT_EQ(p[0], c.grey) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        EXPECT_EQ(p[1], c.grey);
        EXPECT_EQ(p[2], c.grey);
    }
}

TEST(PictureEffects, ColorizeWithoutSaturationFollowsTheGreyValue) {
    QImage img(256, 1, QImage::Format_RGB888);
    for (int x = 0; x < 256; ++x)
        SetPx(img, x, 0, uint8_t(x), uint8_t(255 - x), uint8_t(x / 2));
    QImage expected = img.copy();
    ASSERT_TRUE(Gp::GrayscaleGP(expected));
    // With no saturation every hue gives three equal channels, so the hue of 40 must leave no
    // trace and the result is plain greyscale.
    ASSERT_TRUE(Gp::ColorizeGP(img, 40, 0));
    EXPECT_TRUE(SamePixels(img, expected));
}

TEST(PictureEffects, ColorizeKeepsWhiteAndBlackAndTintsTheMiddle) {
    for (int hue : {0, 85, 170, 255}) {
        QImage img(3, 1, QImage::Format_RGB888);
        SetPx(img, 0, 0, 255, 255, 255);
        SetPx(img, 1, 0, 0, 0, 0);
        SetPx(img, 2, 0, 128, 128, 128);
        // The grey value serves as the lightness. At 255 and 0 there is no room for colour, so
        // white and black survive any hue.
        ASSERT_TRUE(Gp::ColorizeGP(img, uint8_t(hue), 200));
        EXPECT_EQ(Px(img, 0, 0), (std::array<uint8_t, 3>{255, 255, 255})) << hue;
        EXPECT_EQ(Px(img, 1, 0), (std::array<uint8_t, 3>{0, 0, 0})) << hue;
        uint8_t r, g, b;
        // A pixel of 128 in all channels has the grey value 128, so the byte conversion with that
        // lightness gives the exact colour to expect.
        TImageUtils::HSLBytesToRGB(uint8_t(hue), 200, 128, r, g, b);
        EXPECT_EQ(Px(img, 2, 0), (std::array<uint8_t, 3>{r, g, b})) << hue;
    }
    QImage red = Filled(1, 1, 128, 128, 128);
    ASSERT_TRUE(Gp::ColorizeGP(red, 0, 255));
    const auto p = Px(red, 0, 0);
    // A lightness of 128 is just above the middle, so full saturation gives about (255, 1, 1). The
    // bounds are loose enough for rounding.
    EXPECT_GT(p[0], 200);
    EXPECT_LT(p[1], 10);
    EXPECT_LT(p[2], 10);
}

TEST(PictureEffects, MosaicAveragesEachTileOverItsRealPixels) {
    // 7 x 7 with Half 2: tiles of 5; a full tile and 2-wide and 2-high ones at the edges.
    QImage img(7, 7, QImage::Format_RGB888);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x)
            SetPx(img, x, y, uint8_t(10 * x + y), uint8_t(5 * y), uint8_t(x == 6 && y == 6 ? 201 : 100));
    // The effect works in place, so the averages have to be taken from a copy made before it runs.
    const QImage src = img.copy();
    ASSERT_TRUE(Gp::MosaicGP(img, 2));
    struct Tile {
        int left, top, width, height;
    };
    for (const Tile& t : {Tile{0, 0, 5, 5}, Tile{5, 0, 2, 5}, Tile{0, 5, 5, 2}, Tile{5, 5, 2, 2}}) {
        std::array<int, 3> sum{};
        for (int y = t.top; y < t.top + t.height; ++y)
            for (int x = t.left; x < t.left + t.width; ++x)
                for (int c = 0; c < 3; ++c)
                    sum[c] += Px(src, x, y)[c];
        // Edge tiles are divided by the pixels they really hold, 10 or 4 here. Dividing by the
        // full 25 would darken them.
        const int count = t.width * t.height;
        // Integer division drops the remainder, as the effect does. In the first tile red averages
        // 10 x 2 + 2 = 22 and green 5 x 2 = 10.
        const std::array<uint8_t, 3> average{uint8_t(sum[0] / count), uint8_t(sum[1] / count),
                                             uint8_t(sum[2] / count)};
        for (int y = t.top; y < t.top + t.height; ++y)
            for (int x = t.left; x < t.left + t.width; ++x)
                EXPECT_EQ(Px(img, x, y), average) << "tile at " << t.left << "," << t.top;
    }
    // The corner tile: (100 + 100 + 100 + 201) div 4 rounds down to 125.
    EXPECT_EQ(Px(img, 6, 6)[2], 125);
}

TEST(PictureEffects, AutoContrastLeavesAFullRangePictureAlone) {
    // 200 x 100 = 20,000 pixels: the clip count is 1, and both ends hold more.
    QImage img(200, 100, QImage::Format_RGB888);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            SetPx(img, x, y, uint8_t(x * 255 / 199), uint8_t(y), uint8_t(x * 255 / 199));
    // Levels 0 and 255 in more than the clip count.
    for (int x = 0; x < 4; ++x) {
        // Four black and four white pixels outnumber the clip count of 1, so clipping cannot move
        // either end inwards. The range found is the full 0 to 255, and there is nothing to
        // stretch.
        SetPx(img, x, 0, 0, 0, 0);
        SetPx(img, 199 - x, 99, 255, 255, 255);
    }
    const QImage before = img.copy();
    ASSERT_TRUE(Gp::AutoContrastGP(img));
    EXPECT_TRUE(SamePixels(img, before));
}

TEST(PictureEffects, AutoContrastStretchesANarrowRange) {
    QImage img(151, 100, QImage::Format_RGB888);  // grey levels 50 to 200, clip count 1
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 151; ++x)
            SetPx(img, x, y, uint8_t(50 + x), uint8_t(50 + x), uint8_t(50 + x));
    // Each level fills a column of 100 pixels, so clipping keeps 50 and 200 as the ends. A level v
    // stretches to (v - 50) x 255 / 150: 50 goes to 0, 125 to 127.5 and so 128, and 200 to 255.
    // The delta in the expectations below is that target minus v.
    ASSERT_TRUE(Gp::AutoContrastGP(img));
    // Lightness scales by (1 + delta / 255): darker at the dark end, lighter at the bright end.
    EXPECT_EQ(Px(img, 0, 0)[0], 40);       // Round((1 - 50/255) x 50)
    EXPECT_EQ(Px(img, 150, 99)[0], 243);   // Round((1 + 55/255) x 200)
    EXPECT_EQ(Px(img, 75, 5)[1], 126);     // 125 stretches to 128: Round((1 + 3/255) x 125)
    const auto p = Px(img, 10, 3);
    EXPECT_EQ(p[0], p[1]);                 // grey stays grey
    EXPECT_EQ(p[1], p[2]);
}

TEST(PictureEffects, AutoContrastKeepsAFlatPicture) {
    // With a single level both ends of the range coincide and a stretch would have zero width to
    // divide by. The picture has to come back unchanged, at black and white as well as between.
    for (uint8_t level : {0, 90, 255}) {
        QImage img = Filled(120, 100, level, level, level);  // 12,000 pixels, clip count 1
        const QImage before = img.copy();
        ASSERT_TRUE(Gp::AutoContrastGP(img));
        EXPECT_TRUE(SamePixels(img, before)) << int(level);
    }
}

TEST(PictureEffects, RowsWithPaddingShowNoShift) {
    // 101 pixels: 303 bytes a row, padded to 304.
    QImage img(101, 9, QImage::Format_RGB888);
    // Without padding the test would prove nothing, so it stops here if Qt lays the rows out
    // tightly.
    ASSERT_NE(img.bytesPerLine(), 303);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 101; ++x)
            SetPx(img, x, y, x == 0 ? 255 : 0, uint8_t(x), uint8_t(20 * y));
    QImage inv = img.copy(), grey = img.copy(), mosaic = img.copy(), median = img.copy();
    ASSERT_TRUE(Gp::InvertGP(inv));
    ASSERT_TRUE(Gp::GrayscaleGP(grey));
    // Half 0 means tiles of one pixel, and median radius 0 a window of one pixel. Both must
    // reproduce the picture, so a difference can only come from how rows are addressed.
    ASSERT_TRUE(Gp::MosaicGP(mosaic, 0));
    ASSERT_TRUE(Gp::MedianFilterGP(median, 0));
    for (int y = 0; y < 9; ++y) {
        EXPECT_EQ(Px(inv, 0, y), (std::array<uint8_t, 3>{0, 255, uint8_t(255 - 20 * y)}));
        EXPECT_EQ(Px(inv, 100, y), (std::array<uint8_t, 3>{255, 155, uint8_t(255 - 20 * y)}));
        // The first column has no green, so red adds a constant 76.245. In the last row blue adds
        // 18.24, and 94.485 rounds to 94.
        EXPECT_EQ(Px(grey, 0, y)[0], uint8_t(std::nearbyint(0.114 * 20 * y + 0.299 * 255)));
        EXPECT_EQ(Px(grey, 100, y)[0], uint8_t(std::nearbyint(0.114 * 20 * y + 0.587 * 100)));
    }
    EXPECT_TRUE(SamePixels(mosaic, img));
    EXPECT_TRUE(SamePixels(median, img));
}

TEST(PictureEffects, MedianMatchesABruteForceReference) {
    for (int radius = 1; radius <= 3; ++radius)
        for (const QSize size : {QSize(1, 1), QSize(5, 3), QSize(23, 17), QSize(101, 4)}) {
            const QImage src = Noise(size.width(), size.height(), unsigned(radius * 1000 + size.width()));
            QImage img = src.copy();
            ASSERT_TRUE(Gp::MedianFilterGP(img, radius));
            EXPECT_TRUE(SamePixels(img, BruteMedian(src, radius)))
                << "radius " << radius << ", " << size.width() << " x " << size.height();
        }
}

TEST(PictureEffects, MedianOfALargePictureIsSplitWithoutSeams) {
    // Large enough to run on several threads: the bands must meet exactly.
    const QImage src = Noise(300, 257, 7);
    QImage img = src.copy();
    ASSERT_TRUE(Gp::MedianFilterGP(img, 2));
    EXPECT_TRUE(SamePixels(img, BruteMedian(src, 2)));
}

TEST(PictureEffects, MedianTakesTheEdgePixelsBeyondTheEdges) {
    // Black left column, white right column: wrapping into the neighbouring
    // rows or taking white above and below would swap their colours.
    QImage img(2, 6, QImage::Format_RGB888);
    for (int y = 0; y < 6; ++y) {
        SetPx(img, 0, y, 0, 0, 0);
        SetPx(img, 1, y, 255, 255, 255);
    }
    // In the left column the window holds six black values, three of them repeated from the edge,
    // and three white, so the median stays black. The right column is the mirror case.
    ASSERT_TRUE(Gp::MedianFilterGP(img, 1));
    for (int y = 0; y < 6; ++y) {
        EXPECT_EQ(Px(img, 0, y), (std::array<uint8_t, 3>{0, 0, 0})) << y;
        EXPECT_EQ(Px(img, 1, y), (std::array<uint8_t, 3>{255, 255, 255})) << y;
    }
}

namespace {
struct ProgressLog {
    std::vector<int> percents;
    bool cancelAtFirst = false;
};
// The effect hands the owner pointer back untouched, so the log must outlive the call. It has no
// lock: reports have to arrive one at a time, even when several threads work on the picture.
void RecordProgress(void* owner, TEffectProgress& progress) {
    auto* log = static_cast<ProgressLog*>(owner);
    // The percentage is stored before the cancel flag is set, so a cancelled run still leaves its
    // one report in the log.
    log->percents.push_back(progress.Percent);
    if (log->cancelAtFirst)
        progress.Cancel = true;
}
}  // namespace

TEST(PictureEffects, LongEffectsReportProgressInHundredths) {
    for (int effect = 0; effect < 2; ++effect) {
        QImage img = Noise(200, 150, 3);
        ProgressLog log;
        // Effect 0 is the median, effect 1 the automatic contrast; both take the same callback and
        // owner.
        const bool done = effect == 0 ? Gp::MedianFilterGP(img, 1, RecordProgress, &log)
                                      : Gp::AutoContrastGP(img, RecordProgress, &log);
        ASSERT_TRUE(done);
        // A report per row of 200 pixels (each at least one step of 300 pixels).
        ASSERT_FALSE(log.percents.empty());
        // Sorted allows equal neighbours, so a percentage may be reported twice but never fall.
        EXPECT_TRUE(std::is_sorted(log.percents.begin(), log.percents.end()));
        EXPECT_EQ(log.percents.back(), 100) << effect;
        EXPECT_GE(log.percents.front(), 1);
    }
}

TEST(PictureEffects, CancelAtTheFirstProgressCallStopsTheEffect) {
    for (int effect = 0; effect < 2; ++effect) {
        // Big enough to be split over threads; each stops after its current row.
        QImage img = Noise(400, 400, 11);
        const QImage before = img.copy();
        ProgressLog log;
        log.cancelAtFirst = true;
        const bool done = effect == 0 ? Gp::MedianFilterGP(img, 2, RecordProgress, &log)
                                      : Gp::AutoContrastGP(img, RecordProgress, &log);
        EXPECT_FALSE(done) << effect;
        // Exactly one report may arrive: threads still finishing their row after the cancel must
        // not report again.
        EXPECT_EQ(log.percents.size(), 1u) << effect;
        // A quarter of the picture is 100 full rows, far more than one row for each of a moderate
        // number of threads, yet far less than a run that ignored the cancel.
        EXPECT_LT(CountChangedPixels(img, before), 400 * 400 / 4) << effect;
    }
}

TEST(PictureEffects, EmptyOrForeignPicturesAreRefusedUntouched) {
    QImage empty;
    EXPECT_FALSE(Gp::InvertGP(empty));
    EXPECT_FALSE(Gp::GrayscaleGP(empty));
    EXPECT_FALSE(Gp::ColorizeGP(empty, 1, 2));
    EXPECT_FALSE(Gp::MedianFilterGP(empty, 3));
    EXPECT_FALSE(Gp::MosaicGP(empty, 2));
    EXPECT_FALSE(Gp::AutoContrastGP(empty));
    EXPECT_TRUE(empty.isNull());

    // This format has four bytes a pixel, so stepping by three would mix colour and alpha. The
    // format is checked at the end as well, since a silent conversion would also count as touching
    // the picture.
    QImage argb(8, 8, QImage::Format_ARGB32);
    argb.fill(qRgba(10, 20, 30, 255));
    const QImage before = argb.copy();
    EXPECT_FALSE(Gp::InvertGP(argb));
    EXPECT_FALSE(Gp::GrayscaleGP(argb));
    EXPECT_FALSE(Gp::ColorizeGP(argb, 1, 2));
    EXPECT_FALSE(Gp::MedianFilterGP(argb, 1));
    EXPECT_FALSE(Gp::MosaicGP(argb, 1));
    EXPECT_FALSE(Gp::AutoContrastGP(argb));
    EXPECT_EQ(argb, before);
    EXPECT_EQ(argb.format(), QImage::Format_ARGB32);
}

TEST(PictureEffects, ColourRunAndMosaicWriteTheirReportLines) {
    ReadDebugConfigFrom(testsupport::SandboxFolder());
    QImage img = Noise(10, 10, 5);
    ASSERT_TRUE(Gp::MedianFilterGP(img, 1));
    ASSERT_TRUE(Gp::MosaicGP(img, 1));
    const std::string log = testsupport::ReadFile(GetLogFolder() / "Reports.log");
    const size_t start = log.find("MedianCut start"), end = log.find("MedianCut end");
    const size_t mosaic = log.find("MosaicEffect start"), finished = log.find("MosaicEffect finished");
    // The positions are checked before they are compared, because npos is the largest value and a
    // missing end line would pass as coming later.
    ASSERT_NE(start, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LT(start, end);
    // A row of 10 pixels takes 30 bytes, padded to 32, so ten rows cover the bytes 0 to 319.
    EXPECT_NE(log.find("MedianCut source 0 319 32"), std::string::npos);
    ASSERT_NE(mosaic, std::string::npos);
    EXPECT_LT(end, mosaic);
    EXPECT_LT(mosaic, finished);
}
