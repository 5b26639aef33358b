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

// Every width from one pixel on, so that each run of a row meets the end of
// the wide steps at another place: still the cut of the whole.
TEST(ResampleRegion, NarrowAndOddWidthsEqualTheCutOfTheWholeResult) {
    const QImage source = Noise(57, 23);
    for (int w = 1; w <= 45; ++w)
        for (const int h : {1, 9, 40}) {
            const QImage whole = platform::graphics::ResampleRGB(source, w, h);
            ASSERT_EQ(whole.size(), QSize(w, h));
            const QRect right(w / 3, 0, w - w / 3, h);
            EXPECT_EQ(platform::graphics::ResampleRGBRegion(source, w, h, right), whole.copy(right)) << w << "x" << h;
        }
}

// The weights of every output pixel sum to exactly one: a plain picture stays
// exactly its colour at any reduction or enlargement, in any pixel format.
TEST(Resample, APlainPictureKeepsItsColour) {
    const QColor colour(201, 7, 99);
    struct Case {
        int sw, sh, w, h;
    };
    const Case cases[] = {{1, 1, 13, 7}, {64, 48, 5, 3}, {300, 2, 31, 77}, {17, 33, 17, 200}, {640, 480, 639, 481}};
    for (const Case& c : cases)
        for (const QImage::Format format : {QImage::Format_RGB888, QImage::Format_RGB32}) {
            QImage source(c.sw, c.sh, format);
            source.fill(colour);
            const QImage result = platform::graphics::ResampleRGB(source, c.w, c.h);
            ASSERT_EQ(result.format(), QImage::Format_RGB888);
            QImage expected(c.w, c.h, QImage::Format_RGB888);
            expected.fill(colour);
            EXPECT_EQ(result, expected) << c.sw << "x" << c.sh << " to " << c.w << "x" << c.h;
        }
}

// A large result made in bands on several threads: the same pixels as made
// on one, for the whole and for a part, reduced, enlarged or one side kept.
TEST(Resample, BandsOnSeveralThreadsGiveTheSamePixels) {
    struct Case {
        int sw, sh, w, h;
    };
    const Case cases[] = {{900, 700, 613, 811}, {300, 200, 1200, 800}, {800, 600, 800, 1000}, {800, 600, 500, 600}};
    for (const Case& c : cases) {
        const QImage source = Noise(c.sw, c.sh);
        const QImage single = platform::graphics::ResampleRGB(source, c.w, c.h);
        for (const int threads : {2, 3, 16}) {
            EXPECT_EQ(platform::graphics::ResampleRGB(source, c.w, c.h, threads), single) << c.w << "x" << c.h;
            const QRect part(c.w / 5, c.h / 7, c.w / 2 + 3, c.h / 2 + 1);
            EXPECT_EQ(platform::graphics::ResampleRGBRegion(source, c.w, c.h, part, threads), single.copy(part))
                << c.w << "x" << c.h << " in " << threads;
        }
    }
}

}  // namespace

// Rows fed one by one, as a decoder reads them: the same pixels as scaling the
// whole picture, at every kind of reduction and enlargement and a side kept.
TEST(RowScaler, GivesThePixelsOfTheWholeScaling) {
    struct Case {
        int sw, sh, w, h;
    };
    const Case cases[] = {
        {400, 300, 160, 120},  // a thumbnail
        {1500, 40, 7, 3},      // a large reduction: rows the filter skips
        {9, 1200, 9, 31},      // the width kept
        {300, 17, 41, 17},     // the height kept
        {20, 15, 61, 47},      // enlarged
        {30, 30, 30, 30},      // the same size
        {1, 1, 5, 3},
        {64, 48, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " to " << c.w << "x" << c.h);
        const QImage source = Noise(c.sw, c.sh);
        platform::graphics::RowScaler scaler(c.sw, c.sh, c.w, c.h);
        ASSERT_TRUE(scaler.Valid());
        for (int y = 0; y < c.sh; ++y) {
            EXPECT_TRUE(scaler.Result().isNull());
            ASSERT_TRUE(scaler.Push(source.constScanLine(y)));
        }
        EXPECT_FALSE(scaler.Push(source.constScanLine(0)));  // every row is in
        ASSERT_TRUE(scaler.Complete());
        EXPECT_EQ(scaler.Result(), platform::graphics::ResampleRGB(source, c.w, c.h));

        // A part alone: the same pixels as cut from the whole.
        const QRect part = QRect(c.w / 5, c.h / 7, c.w / 2 + 3, c.h / 2 + 1).intersected(QRect(0, 0, c.w, c.h));
        platform::graphics::RowScaler partial(c.sw, c.sh, c.w, c.h, part);
        ASSERT_TRUE(partial.Valid());
        for (int y = 0; y < c.sh; ++y)
            ASSERT_TRUE(partial.Push(source.constScanLine(y)));
        ASSERT_TRUE(partial.Complete());
        EXPECT_EQ(partial.Result(), platform::graphics::ResampleRGB(source, c.w, c.h).copy(part)) << "the part";
    }
    EXPECT_FALSE(platform::graphics::RowScaler(0, 5, 4, 4).Valid());
    EXPECT_FALSE(platform::graphics::RowScaler(10, 10, 4, 4, QRect(5, 0, 2, 2)).Valid());  // outside the result
}

// What it holds is the result and a band of rows as tall as the filter reaches, not the source.
TEST(RowScaler, HoldsTheResultAndAFewRows) {
    const int64_t twelveThousand = platform::graphics::RowScaler::MemoryFor(12000, 12000, 160, 160);
    EXPECT_LT(twelveThousand, int64_t(2) << 20);
    EXPECT_GT(twelveThousand, int64_t(160) * 160 * 3);
    EXPECT_LT(platform::graphics::RowScaler::MemoryFor(4000, 3000, 160, 120), twelveThousand);
}
