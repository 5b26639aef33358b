// Integer plane geometry of the crop frame.
#include "pictures/VectorUtils.h"

#include <gtest/gtest.h>

#include <cmath>

// Screen y grows downwards, so a point above has a negative y, yet the turn towards it counts as
// positive. VecRotate has to turn the same way: (10, 0) by a quarter turn lands on (0, -10).
TEST(VectorUtils, DirectionsAreCounterClockwiseOnScreen) {
    EXPECT_DOUBLE_EQ(VecDirection(QPoint(0, 0), QPoint(10, 0)), 0);
    EXPECT_DOUBLE_EQ(VecDirection(QPoint(0, 0), QPoint(0, -10)), M_PI / 2);  // up on the screen
    EXPECT_DOUBLE_EQ(VecDirection(QPoint(0, 0), QPoint(-10, 0)), M_PI);
    // Equal points have no direction, and 0 is the agreed answer.
    EXPECT_DOUBLE_EQ(VecDirection(QPoint(5, 5), QPoint(5, 5)), 0);
    EXPECT_EQ(VecRotate(QPoint(10, 0), M_PI / 2), QPoint(0, -10));
}

TEST(VectorUtils, AngleAboutIsNormalisedAboveSix) {
    // Directions of about -3.1 and 3.1: a raw difference of about 6.2.
    const QPoint p(0, 0), a(-1000, 42), b(-1000, -42);
    EXPECT_NEAR(VecAngleAbout(p, a, b, false), 6.199, 0.001);
    // The raw 6.199 lies above 6, so a full turn comes off: 6.199 - 6.283 = -0.084.
    EXPECT_NEAR(VecAngleAbout(p, a, b, true), -0.084, 0.001);
    EXPECT_NEAR(VecAngleAbout(p, b, a, true), -6.199, 0.001);  // only the upper side is folded
}

TEST(VectorUtils, MidpointsAndProjectionsRoundHalvesToEven) {
    // Halves go to the even neighbour: 2.5 and 1.5 both become 2.
    EXPECT_EQ(VecMid(QPoint(0, 0), QPoint(5, 3)), QPoint(2, 2));
    EXPECT_EQ(VecMid(QPoint(1, 1), QPoint(4, 8)), QPoint(3, 5));  // 1 + Round(1.5), 1 + Round(3.5)
    EXPECT_EQ(VecProject(QPoint(0, 0), QPoint(10, 0), QPoint(3, 7)), QPoint(3, 0));
    // The dot products give 100 / 200 = 0.5 of the way along (10, 10). The line after it has no
    // length, and its start point comes back.
    EXPECT_EQ(VecProject(QPoint(0, 0), QPoint(10, 10), QPoint(10, 0)), QPoint(5, 5));
    EXPECT_EQ(VecProject(QPoint(4, 4), QPoint(4, 4), QPoint(9, 9)), QPoint(4, 4));
    EXPECT_EQ(VecPerpendicular(QPoint(0, 0), QPoint(10, 0), 5), QPoint(0, 5));
    // The result is measured from the first point, so swapping the ends moves the foot to (10, 0)
    // and flips the side.
    EXPECT_EQ(VecPerpendicular(QPoint(10, 0), QPoint(0, 0), 5), QPoint(10, -5));
    EXPECT_EQ(VecPerpendicular(QPoint(2, 3), QPoint(2, 3), 5), QPoint(2, 3));
}

TEST(VectorUtils, AnglesBetweenLines) {
    EXPECT_DOUBLE_EQ(VecAngle(QPoint(1, 0), QPoint(0, 1)), M_PI / 2);
    EXPECT_DOUBLE_EQ(VecAngle(QPoint(1, 0), QPoint(-7, 0)), 0);  // the same line
    EXPECT_NEAR(VecAngle(QPoint(1, 0), QPoint(1, 1)), M_PI / 4, 1e-12);
    EXPECT_DOUBLE_EQ(VecAngle(QPoint(0, 0), QPoint(1, 1)), 0);
    EXPECT_DOUBLE_EQ(VecAngle(QPoint(3, 3), QPoint(6, 6)), 0);
}

TEST(VectorUtils, QuadrantsScalingAndExtending) {
    EXPECT_TRUE(VecSameQuadrant(QPoint(1, 2), QPoint(3, 4)));
    EXPECT_FALSE(VecSameQuadrant(QPoint(1, 2), QPoint(-1, 2)));
    EXPECT_FALSE(VecSameQuadrant(QPoint(1, -2), QPoint(1, 2)));
    EXPECT_TRUE(VecSameQuadrant(QPoint(0, 2), QPoint(-1, 2)));
    EXPECT_EQ(VecScaleToAxis(QPoint(10, -5), 0, 4), QPoint(4, -2));
    // Axis 1 brings y to 2 with the factor 2 / -5 = -0.4, which also turns x from 10 into -4.
    EXPECT_EQ(VecScaleToAxis(QPoint(10, -5), 1, 2), QPoint(-4, 2));
    EXPECT_EQ(VecScaleToAxis(QPoint(0, 5), 0, 3), QPoint(3, 0));
    EXPECT_EQ(VecExtend(QPoint(3, 4), 5), QPoint(6, 8));
    // Half of the length 5 is left: (1.5, 2), with x rounded to 2.
    EXPECT_EQ(VecExtend(QPoint(3, 4), -2.5), QPoint(2, 2));
    EXPECT_EQ(VecExtend(QPoint(3, 4), -5), QPoint(3, 4));  // no length left
    EXPECT_EQ(VecExtend(QPoint(0, 0), 5), QPoint(0, 0));
}

TEST(VectorUtils, PointsInOnAndOutsideATurnedRectangle) {
    // A rectangle turned by 45 degrees: c1 is the corner between c0 and c2.
    const QPoint c0(10, 0), c1(0, 10), c2(20, 30);
    // The fourth corner is c0 + c2 - c1 = (30, 20). Corners and edges count as inside: (5, 5) is
    // the middle of the edge from c0 to c1.
    struct Case {
        QPoint q;
        bool inside;
    };
    const Case cases[] = {
        {{15, 15}, true},  {{10, 0}, true},  {{5, 5}, true},   {{25, 25}, true}, {{20, 30}, true},
        {{0, 0}, false},   {{31, 21}, false}, {{3, 3}, false}, {{-2, 10}, false}, {{22, 33}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PointInRectangle(c0, c1, c2, c.q), c.inside) << c.q.x() << "," << c.q.y();
}

TEST(VectorUtils, ConesOpenBothWaysAlongTheirLine) {
    const QPoint p(0, 0), a(10, 10);
    // The axis runs at 45 degrees and (10, 2) at about 11, so it is about 34 off: within the 45 to
    // each side of a 90 degree cone, outside the 15 of a 30 degree one.
    EXPECT_TRUE(PointInCone(p, a, QPoint(10, 2), 90));
    EXPECT_FALSE(PointInCone(p, a, QPoint(10, -1), 90));
    EXPECT_TRUE(PointInCone(p, a, QPoint(-10, -9), 90));
    EXPECT_FALSE(PointInCone(p, a, QPoint(10, 2), 30));
}
