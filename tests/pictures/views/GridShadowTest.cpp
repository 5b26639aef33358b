/*
 * Checks the drop shadow drawn behind grid pictures, from the blur kernel through the blur of a
 * bitmap to the finished shadow picture and the piece cut from it for one picture. The kernel is
 * compared with a separate calculation in this file, the pictures by single pixels at chosen
 * spots. TGridShadow remembers its last build, so the order of the Rebuild calls within a test
 * decides the results.
 */
#include "pictures/views/GridShadow.h"

#include "core/SysUtils.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <cmath>
#include <numeric>

namespace {

// The kernel half-width by the rule, computed here on its own: the outermost
// offset whose weights (with everything beyond) reach 1/510 of the total.
int ExpectedHalfWidth(double r) {
    // For the radii tested here, up to 6, the weight beyond 100 is too small to matter, so this
    // finite sum can stand for the whole curve.
    double total = 0;
    for (int x = -100; x <= 100; ++x)
        total += std::exp(-(x / r) * (x / r) / 2);
    double tail = 0;
    for (int j = 100; j > 1; --j) {
        // Doubled because the offsets j and -j carry the same weight. The sum runs from the
        // outside inwards and stops at the first j that reaches the limit: 4 for radius 1 is still
        // too light, 3 is enough.
        tail += 2 * std::exp(-(j / r) * (j / r) / 2) / total;
        if (tail >= 1.0 / 510)
            return j;
    }
    return 1;
}

TEST(GridShadow, KernelFollowsTheHalfLevelRule) {
    // Entry 0 only fills the place so that the radius can be the index; the loop starts at 1.
    const int known[] = {0, 3, 6, 9, 12, 15, 19};  // radius 1..6
    for (int r = 1; r <= 6; ++r) {
        const std::vector<double> k = BlurKernel(r);
        EXPECT_EQ(static_cast<int>(k.size()), 2 * ExpectedHalfWidth(r) + 1) << r;
        EXPECT_EQ(static_cast<int>(k.size()) / 2, known[r]) << r;
        EXPECT_NEAR(std::accumulate(k.begin(), k.end(), 0.0), 1.0, 1e-12);
        EXPECT_DOUBLE_EQ(k.front(), k.back());
        EXPECT_GT(k[k.size() / 2], k[k.size() / 2 + 1]);
    }
    EXPECT_EQ(BlurKernel(0.1).size(), 3u);  // at least offset 1 stays
}

TEST(GridShadow, BlurKeepsAConstantAndSoftensAnEdge) {
    QImage flat(40, 30, QImage::Format_RGB888);
    flat.fill(QColor(12, 130, 250));
    BlurBitmap(flat, 4);
    // The samples include the first row and column, where part of the kernel hangs over the
    // border; a blur that lost that weight would darken them.
    for (int y = 0; y < 30; y += 7)
        for (int x = 0; x < 40; x += 9)
            EXPECT_EQ(flat.pixelColor(x, y), QColor(12, 130, 250)) << x << "," << y;

    QImage edge(40, 10, QImage::Format_RGB888);
    edge.fill(Qt::black);
    // The temporary painter ends with this statement, so the drawing is complete before the blur
    // reads the image.
    QPainter(&edge).fillRect(20, 0, 20, 10, Qt::white);
    BlurBitmap(edge, 2);
    EXPECT_EQ(edge.pixelColor(0, 5), QColor(Qt::black));
    EXPECT_EQ(edge.pixelColor(39, 5), QColor(Qt::white));
    // These two pixels lie on either side of the edge. With radius 2 the dark one takes about 40
    // percent of white, some 102, and the light one the remaining 153.
    const int left = edge.pixelColor(19, 5).red(), right = edge.pixelColor(20, 5).red();
    EXPECT_GT(left, 40);
    EXPECT_LT(right, 215);
    EXPECT_EQ(left + right, 255);  // symmetric about the edge
}

TEST(GridShadow, BlurRefusesOtherFormats) {
    QImage image(8, 8, QImage::Format_RGB32);
    try {
        BlurBitmap(image, 2);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "Error");
    }
}

TEST(GridShadow, RebuildBlursAnewOnlyForLargerChanges) {
    TGridShadow shadow;
    struct Step {
        int32_t width;
        bool force;
        TShadowRebuild expected;
    };
    // Picture widths are the column width + 20.
    const Step steps[] = {
        {150, false, TShadowRebuild::Blurred},   {154, false, TShadowRebuild::Stretched},
        {155, false, TShadowRebuild::Blurred},   {156, true, TShadowRebuild::Blurred},
        {250, false, TShadowRebuild::Composed},  {269, false, TShadowRebuild::Stretched},
        {235, false, TShadowRebuild::Stretched}, {270, false, TShadowRebuild::Composed},
        {271, true, TShadowRebuild::Composed},
    };
    // Widths are measured against the last real build, not the last request: 155 is only 1 more
    // than 154 but 5 more than the 150 that was blurred. For composed shadows the limit is 20, so
    // 269 and 235 are stretched from 250 and 270 is built again.
    for (const Step& s : steps) {
        EXPECT_EQ(shadow.Rebuild(s.width, 128, 0xFFFFFF, 0x404040, 3, s.force), s.expected) << s.width;
        EXPECT_EQ(shadow.ShadowPicture().width(), s.width + 20);
        EXPECT_EQ(shadow.ShadowPicture().height(), 148);
    }
    EXPECT_EQ(shadow.Rebuild(150, 128, 0xFFFFFF, 0x404040, 0, false), TShadowRebuild::Plain);
}

TEST(GridShadow, LargeShadowHasBlurredEdgesAndASolidCore) {
    TGridShadow shadow;
    shadow.Rebuild(400, 300, 0xFFFFFF, 0x000000, 3, true);
    const QImage& p = shadow.ShadowPicture();
    ASSERT_EQ(p.size(), QSize(420, 320));
    EXPECT_EQ(p.pixelColor(210, 160), QColor(Qt::black));  // core
    EXPECT_EQ(p.pixelColor(0, 0), QColor(Qt::white));      // corner beyond the blur
    // Along the top edge every tile matches the sample's edge profile.
    for (int x : {30, 80, 130, 399})
        EXPECT_EQ(p.pixelColor(x, 10), p.pixelColor(45, 10)) << x;
    // Row 10 is the first row of the core, since the margin is 10. The probes keep clear of the
    // corners by more than the 9 pixels the blur reaches.
    const int mid = p.pixelColor(45, 10).red();
    EXPECT_GT(mid, 60);
    EXPECT_LT(mid, 200);
    // The same on the left edge, downwards.
    for (int y : {30, 150, 299})
        EXPECT_EQ(p.pixelColor(10, y), p.pixelColor(10, 45)) << y;
}

TEST(GridShadow, WorkIsCutFromTheQuarters) {
    TGridShadow shadow;
    shadow.Rebuild(128, 128, 0xFFFFFF, 0x000000, 2, true);
    // A landscape picture of 128 x 96, offset (3, 3): sx = sy = 7.
    const QImage& work = shadow.Work(128, 96, 7, 7);
    ASSERT_EQ(work.size(), QSize(148 - 8, 116 - 8));
    // The core starts 3 pixels in (10 - 7) and is solid in the middle.
    EXPECT_EQ(work.pixelColor(70, 55), QColor(Qt::black));
    // The piece starts at (7, 7) of the shadow picture, so its pixel (0, 55) must be the one at
    // (7, 62) there.
    EXPECT_EQ(work.pixelColor(0, 55).red(), shadow.ShadowPicture().pixelColor(7, 62).red());
    EXPECT_EQ(&shadow.Work(128, 96, 7, 7), &work);  // cached
}

}  // namespace
