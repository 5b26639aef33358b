// Hue, saturation and lightness conversions of TImageUtils.
#include "pictures/ImageUtils.h"

#include <gtest/gtest.h>

#include <cmath>

namespace gfx = platform::graphics;

// Lightness, saturation and hue are passed in that order, the reverse of what RGBToHSL hands back.
// At full saturation and lightness 0.25 the strongest channel is 2 x 0.25 = 0.5, so 127.5 becomes
// 128. At 0.75 the weakest is 2 x 0.75 - 1 = 0.5, again 128.
TEST(ColorConversions, HSLToColorGivesThePrimaries) {
    struct Case {
        double l, s, h;
        gfx::TColor expected;
    };
    const Case cases[] = {
        {0.5, 1, 0, gfx::MakeColor(255, 0, 0)},
        {0.5, 1, 1.0 / 3, gfx::MakeColor(0, 255, 0)},
        {0.5, 1, 2.0 / 3, gfx::MakeColor(0, 0, 255)},
        {0.5, 1, 1, gfx::MakeColor(255, 0, 0)},  // hue wraps round
        {1, 1, 0.3, gfx::MakeColor(255, 255, 255)},
        {0, 1, 0.3, gfx::MakeColor(0, 0, 0)},
        {0.5, 0, 0.7, gfx::MakeColor(128, 128, 128)},  // Round(127.5) to even
        {0.25, 1, 0, gfx::MakeColor(128, 0, 0)},
        {0.75, 1, 0.5, gfx::MakeColor(128, 255, 255)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TImageUtils::HSLToColor(c.l, c.s, c.h), c.expected) << c.l << " " << c.s << " " << c.h;
}

TEST(ColorConversions, RGBToHSLOfWhiteGreyAndColours) {
    double h, s, l;
    // White has equal channels, so the range that hue and saturation are divided by is zero; both
    // must come out as 0.
    TImageUtils::RGBToHSL(255, 255, 255, h, s, l);
    EXPECT_DOUBLE_EQ(l, 1);
    EXPECT_DOUBLE_EQ(h, 0);
    EXPECT_DOUBLE_EQ(s, 0);
    TImageUtils::RGBToHSL(0, 0, 255, h, s, l);
    EXPECT_NEAR(h, 2.0 / 3, 1e-12);
    EXPECT_DOUBLE_EQ(s, 1);
    EXPECT_DOUBLE_EQ(l, 0.5);
    TImageUtils::RGBToHSL(255, 0, 128, h, s, l);  // magenta side: negative raw hue wraps
    // The raw hue is (0 - 128) / 255 / 6, about -0.084, and one turn added makes it about 0.916.
    EXPECT_GT(h, 0.8);
    EXPECT_LT(h, 1);
    TImageUtils::RGBToHSL(200, 220, 240, h, s, l);  // light: saturation from 2 - max - min
    // Here that is 40 / 70, about 0.571.
    EXPECT_NEAR(s, (40 / 255.0) / (2 - 240 / 255.0 - 200 / 255.0), 1e-12);
}

TEST(ColorConversions, BytesRoundTripCloselyAndGreysExactly) {
    for (int v = 0; v < 256; v += 5) {
        uint8_t h, s, l, r, g, b;
        TImageUtils::RGBToHSLBytes(uint8_t(v), uint8_t(v), uint8_t(v), h, s, l);
        EXPECT_EQ(l, v);
        EXPECT_EQ(s, 0);
        TImageUtils::HSLBytesToRGB(h, s, l, r, g, b);
        EXPECT_EQ(r, v);
        EXPECT_EQ(g, v);
        EXPECT_EQ(b, v);
    }
    // One step of a hue byte moves a fully saturated channel by about 6 levels, so rounding the
    // hue alone can cost 3. The tolerance of 4 leaves room for that.
    const int colours[][3] = {{255, 0, 0}, {12, 200, 99}, {250, 128, 3}, {40, 40, 90}};
    for (const auto& c : colours) {
        uint8_t h, s, l, r, g, b;
        TImageUtils::RGBToHSLBytes(uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2]), h, s, l);
        TImageUtils::HSLBytesToRGB(h, s, l, r, g, b);
        EXPECT_NEAR(r, c[0], 4);
        EXPECT_NEAR(g, c[1], 4);
        EXPECT_NEAR(b, c[2], 4);
    }
}

TEST(ColorConversions, HueToChannelFollowsItsFourPieces) {
    // p 0, q 1: a rising ramp, a plateau, a falling ramp, then p.
    EXPECT_EQ(TImageUtils::HueToChannel(0, 1, 1.0 / 12), 128);  // 0.5 x 255 = 127.5, to even
    EXPECT_EQ(TImageUtils::HueToChannel(0, 1, 0.3), 255);
    EXPECT_EQ(TImageUtils::HueToChannel(0, 1, 0.6), 102);       // (2/3 - 0.6) x 6 = 0.4
    EXPECT_EQ(TImageUtils::HueToChannel(0, 1, 0.9), 0);
    EXPECT_EQ(TImageUtils::HueToChannel(0, 1, -0.7), 255);      // wraps to 0.3
    EXPECT_EQ(TImageUtils::HueToChannel(0, 1, 1.3), 255);
    // With p and q outside 0 to 1 the plateau gives 2 and the last piece -0.5, which must end at
    // the byte limits instead of wrapping.
    EXPECT_EQ(TImageUtils::HueToChannel(-0.5, 2, 0.3), 255);    // clamped
    EXPECT_EQ(TImageUtils::HueToChannel(-0.5, 2, 0.9), 0);
}
