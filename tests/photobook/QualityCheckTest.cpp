// The print-quality percentage of a picture for a print format.
#include "photobook/QualityCheck.h"

#include <gtest/gtest.h>

TEST(QualityCheckTest, PercentOfTheRequiredResolutionWhicheverWayRound) {
    struct Case {
        int64_t width, height;
        int32_t pictureWidth, pictureHeight;
        float dotsPerMM;
        int32_t percent;
    } cases[] = {
        {100, 150, 3000, 2000, 10, 100},  // twice the need, limited
        {100, 150, 800, 1200, 10, 80},
        {100, 150, 1200, 800, 10, 80},    // turned: the longer sides compared
        {100, 150, 1200, 600, 10, 60},
        {100, 150, 1050, 700, 10, 69},    // 0.7 as a float is just below: 69.99... truncates
        {100, 150, 1000, 1500, 10, 100},  // exactly enough
        {100, 0, 1000, 1500, 10, 0},      // a side of no pixels
        {100, 150, 1000, 1500, 0.001f, 0},
        {100, 150, 0, 0, 10, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QualityPercent(c.width, c.height, c.pictureWidth, c.pictureHeight, c.dotsPerMM), c.percent)
            << c.pictureWidth << " x " << c.pictureHeight;
}
