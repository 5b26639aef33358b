// The Lanczos scaling of a part of the result: the same pixels as cutting them
// from the whole, at any reduction or enlargement and any place of the part.
#include "platform/graphics/Resample.h"

#include <gtest/gtest.h>

#include <random>

namespace {

QImage Noise(int w, int h) {
    QImage image(w, h, QImage::Format_RGB888);
    std::minstd_rand random(7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb(random() % 256, random() % 256, random() % 256));
    return image;
}

TEST(ResampleRegion, EqualsTheCutOfTheWholeResult) {
    struct Case {
        int sw, sh, w, h;
        QRect region;
    };
    const Case cases[] = {
        {64, 48, 30, 20, QRect(5, 3, 10, 9)},    // reduced
        {20, 15, 61, 47, QRect(0, 0, 61, 47)},   // enlarged, the whole
        {20, 15, 61, 47, QRect(50, 40, 30, 30)}, // cut at the result's edge
        {33, 33, 33, 20, QRect(1, 1, 31, 18)},   // one side kept
    };
    for (const Case& c : cases) {
        const QImage source = Noise(c.sw, c.sh);
        const QImage whole = platform::graphics::ResampleRGB(source, c.w, c.h);
        const QImage part = platform::graphics::ResampleRGBRegion(source, c.w, c.h, c.region);
        const QRect inside = c.region.intersected(QRect(0, 0, c.w, c.h));
        ASSERT_EQ(part.size(), inside.size());
        EXPECT_EQ(part, whole.copy(inside)) << c.w << "x" << c.h;
    }
    EXPECT_TRUE(platform::graphics::ResampleRGBRegion(Noise(8, 8), 4, 4, QRect(10, 10, 2, 2)).isNull());
}

}  // namespace
