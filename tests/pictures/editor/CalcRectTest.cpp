// The geometry of the editor's selection frame.
#include "pictures/editor/CalcRect.h"
#include "pictures/VectorUtils.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Corners = std::array<QPoint, 4>;

// Sets the bounds and no frame; a test adds one with Reset or SetFromTwoPoints.
TCalcRect Area(int w, int h) {
    TCalcRect c;
    c.SetBounds(QPoint(0, 0), QPoint(w, h));
    return c;
}

// The two points become corners 0 and 2. They must lie within the area, because SetFromTwoPoints
// ignores points beyond it and the result would then hold no such frame.
TCalcRect Frame(int w, int h, QPoint topLeft, QPoint bottomRight) {
    TCalcRect c = Area(w, h);
    c.SetFromTwoPoints({topLeft, bottomRight});
    return c;
}

// Direction of the edge from corner 3 to corner 0 in degrees, 0 to 360 (180 unturned).
double EdgeDirection(const TCalcRect& c) {
    double d = VecDirection(c.Corners[3], c.Corners[0]) * 180 / M_PI;
    return d < 0 ? d + 360 : d;
}

// FirstOutside gives the index of a corner that lies outside, and a negative number when there is
// none.
bool AllInside(const TCalcRect& c) { return c.FirstOutside(c.Corners) < 0; }

// In an unturned frame corners 0 and 1 span the height, and corners 0 and 3 the width.
double Edge(const TCalcRect& c, int a, int b) { return VecLength(VecSub(c.Corners[a], c.Corners[b])); }

std::string Show(const Corners& c) {
    std::string s;
    for (const QPoint& p : c)
        s += "(" + std::to_string(p.x()) + ", " + std::to_string(p.y()) + ") ";
    return s;
}

}  // namespace

TEST(CalcRect, ResetGivesTheLargestCentredFrame) {
    struct Case {
        int w, h;
        Corners expected;
    };
    // Corners run top left, bottom left, bottom right, top right. Fractions are cut off, not
    // rounded: in 400 x 300 the full width gives a height of 266.67 and leaves 16.67 above, so the
    // rows are 16 and 283.
    const Case cases[] = {
        {600, 300, {QPoint(75, 0), QPoint(75, 300), QPoint(525, 300), QPoint(525, 0)}},
        {300, 600, {QPoint(0, 75), QPoint(0, 525), QPoint(300, 525), QPoint(300, 75)}},
        {450, 300, {QPoint(0, 0), QPoint(0, 300), QPoint(450, 300), QPoint(450, 0)}},
        {400, 300, {QPoint(0, 16), QPoint(0, 283), QPoint(400, 283), QPoint(400, 16)}},  // 4:3: full width
        {300, 400, {QPoint(16, 0), QPoint(16, 400), QPoint(283, 400), QPoint(283, 0)}},  // 3:4: full height
        {500, 500, {QPoint(83, 0), QPoint(83, 500), QPoint(416, 500), QPoint(416, 0)}},  // square: portrait
    };
    for (const Case& c : cases) {
        TCalcRect r = Area(c.w, c.h);
        r.Reset();
        EXPECT_EQ(r.Corners, c.expected) << c.w << " x " << c.h << ": " << Show(r.Corners);
        EXPECT_EQ(r.Centre, VecMid(c.expected[0], c.expected[2]));
        // SideLength is the left edge as measured between the whole-pixel corners: 283 - 16 = 267
        // in the 400 x 300 case, not 266.67. In a portrait frame it is therefore the long side.
        EXPECT_DOUBLE_EQ(r.SideLength, Edge(r, 0, 1));
    }
    // Without bounds there is nothing to fit the frame into, so Reset leaves the corners at zero.
    TCalcRect empty;
    empty.Reset();
    EXPECT_EQ(empty.Corners, Corners{});
}

TEST(CalcRect, ResetFollowsAFixedOrientation) {
    TCalcRect landscape = Area(300, 600);
    // Left to itself this tall area gets a portrait frame of 300 x 450, as in the test above.
    // Orientation 0 forces landscape and 1 portrait, even where that frame is smaller.
    landscape.Orientation = 0;
    landscape.Reset();
    EXPECT_EQ(landscape.Corners[0], QPoint(0, 200));  // full width, 300 x 200
    EXPECT_EQ(landscape.Corners[2], QPoint(300, 400));
    TCalcRect portrait = Area(600, 300);
    portrait.Orientation = 1;
    portrait.Reset();
    EXPECT_EQ(portrait.Corners[0], QPoint(200, 0));  // full height, 200 x 300
    EXPECT_EQ(portrait.Corners[2], QPoint(400, 300));
}

TEST(CalcRect, HitTestFindsHandlesAndTheInside) {
    TCalcRect r = Frame(800, 600, QPoint(250, 200), QPoint(550, 400));
    EXPECT_EQ(r.HitTest(553, 396), 1);  // within 5 of corner 2
    EXPECT_EQ(r.ActiveCorner, 2);
    // 4 pixels off corner 1 on both axes still hits its handle, while 5 off on both axes, tried
    // below, does not.
    EXPECT_EQ(r.HitTest(246, 404), 1);
    EXPECT_EQ(r.ActiveCorner, 1);
    EXPECT_EQ(r.HitTest(300, 250), 2);
    // A hit on the inside keeps the pointer as Anchor, the point from which MoveBy measures the
    // next movement.
    EXPECT_EQ(r.Anchor, QPoint(300, 250));
    EXPECT_EQ(r.HitTest(245, 250), 0);  // 5 to the left of the edge
    EXPECT_EQ(r.HitTest(555, 395), 0);  // 5 from the corner is outside the handle
    // The two misses in between must not shift the anchor.
    EXPECT_EQ(r.Anchor, QPoint(300, 250));
}

TEST(CalcRect, DiagonalDragResizesAboutTheCentreKeepingTheRatio) {
    TCalcRect r = Frame(800, 600, QPoint(250, 200), QPoint(550, 400));
    // DragMode 2 is a resize that is already under way; 0 leaves it to the first movement whether
    // the frame is resized or turned.
    r.DragMode = 2;
    r.ActiveCorner = 0;
    // 15 left and 10 up lies exactly on the 3:2 diagonal. The opposite corner goes out by the same
    // amount, which makes 330 x 220 about the old centre.
    ASSERT_TRUE(r.MoveActiveCorner(QPoint(235, 190)));
    EXPECT_EQ(r.Corners, (Corners{QPoint(235, 190), QPoint(235, 410), QPoint(565, 410), QPoint(565, 190)}))
        << Show(r.Corners);
    EXPECT_EQ(r.Centre, QPoint(400, 300));
    EXPECT_EQ(r.DragMode, 2);
    // And inwards again.
    ASSERT_TRUE(r.MoveActiveCorner(QPoint(280, 220)));
    EXPECT_NEAR(Edge(r, 0, 3) / Edge(r, 0, 1), 1.5, 0.02);
    EXPECT_NEAR(r.Centre.x(), 400, 1);
    EXPECT_NEAR(r.Centre.y(), 300, 1);
    // The pointer is now 120 and 80 from the centre, which gives about 240 x 160, smaller than the
    // 300 x 200 of the start.
    EXPECT_LT(Edge(r, 0, 3), 300);
}

TEST(CalcRect, SidewaysDragTurnsTheFrame) {
    TCalcRect r = Frame(800, 600, QPoint(250, 200), QPoint(550, 400));
    // In mode 0 the direction decides. The movement (-10, 15) is square to the diagonal (150,
    // 100), as -1500 + 1500 = 0, so it has to become a turn.
    r.DragMode = 0;
    r.ActiveCorner = 0;
    // Down and to the left of corner 0, across the diagonal: a counter-clockwise turn.
    ASSERT_TRUE(r.MoveActiveCorner(QPoint(240, 215)));
    EXPECT_GT(EdgeDirection(r), 181);
    // A turn keeps the lengths; the tolerance covers the rounding of each corner to whole pixels.
    EXPECT_NEAR(Edge(r, 0, 1), 200, 1);
    EXPECT_NEAR(Edge(r, 0, 3), 300, 1.5);
    EXPECT_NEAR(r.Centre.x(), 400, 1);
    EXPECT_NEAR(r.Centre.y(), 300, 1);
    // The turned frame's corner 0 lies on the ray from the centre through the pointer.
    EXPECT_NEAR(VecDirection(r.Centre, r.Corners[0]), VecDirection(r.Centre, QPoint(240, 215)), 0.01);
}

TEST(CalcRect, DragsThatLeaveThePictureAreRefused) {
    // The frame touches the left edge, so growing to the left or turning takes a corner out of the
    // area.
    TCalcRect r = Frame(800, 600, QPoint(0, 200), QPoint(300, 400));
    const Corners before = r.Corners;
    r.DragMode = 1;
    EXPECT_FALSE(r.MoveCorner(0, QPoint(-15, 190)));
    // A refused drag must leave the corners as they were, with none of them moved part of the way.
    EXPECT_EQ(r.Corners, before);
    r.DragMode = 0;
    r.ActiveCorner = 0;
    EXPECT_FALSE(r.MoveActiveCorner(QPoint(10, 230)));  // turning would swing a corner past x 0
    EXPECT_EQ(r.Corners, before);
    // Corners count from 0 to 3; an index beyond either end is refused before it could reach the
    // array.
    EXPECT_FALSE(r.MoveCorner(4, QPoint(10, 10)));
    EXPECT_FALSE(r.MoveCorner(-1, QPoint(10, 10)));
}

TEST(CalcRect, ResizingBelowTwentyPixelsIsRefused) {
    // The height is exactly the minimum of 20, so any shrinking has to fail.
    TCalcRect r = Frame(800, 600, QPoint(100, 100), QPoint(130, 120));  // 30 x 20
    const Corners before = r.Corners;
    r.DragMode = 1;
    EXPECT_FALSE(r.MoveCorner(0, QPoint(103, 102)));  // 18 high
    EXPECT_EQ(r.Corners, before);
    // Grow keeps the same minimum as the corner drags.
    EXPECT_FALSE(r.Grow(-2));
    EXPECT_EQ(r.Corners, before);

    TCalcRect free = Frame(800, 600, QPoint(100, 100), QPoint(140, 130));
    // With the ratio free, width and height are tested each by itself against the opposite corner
    // (140, 130): 140 - 125 = 15, and 130 - 115 = 15.
    free.KeepRatio = false;
    free.DragMode = 1;
    EXPECT_FALSE(free.MoveCorner(0, QPoint(125, 100)));  // 15 wide
    EXPECT_FALSE(free.MoveCorner(0, QPoint(100, 115)));  // 15 high
    ASSERT_TRUE(free.MoveCorner(0, QPoint(90, 105)));    // free sides
    EXPECT_EQ(free.Corners, (Corners{QPoint(90, 105), QPoint(90, 130), QPoint(140, 130), QPoint(140, 105)}));
}

TEST(CalcRect, GrowEnlargesAndShrinksAboutTheCentre) {
    TCalcRect r = Frame(800, 600, QPoint(250, 200), QPoint(550, 400));
    ASSERT_TRUE(r.Grow(10));
    // Each corner moves 10 pixels along the diagonal. Of these 10 * 3 / sqrt(13), about 8.3, are
    // horizontal, and both ends move, so the width becomes about 316.6.
    EXPECT_NEAR(Edge(r, 0, 3), 300 + 2 * 10 * 3 / std::sqrt(13.0), 1.5);
    EXPECT_NEAR(Edge(r, 0, 3) / Edge(r, 0, 1), 1.5, 0.01);
    EXPECT_NEAR(r.Centre.x(), 400, 1);
    EXPECT_NEAR(r.Centre.y(), 300, 1);
    ASSERT_TRUE(r.Grow(-10));
    EXPECT_NEAR(Edge(r, 0, 3), 300, 1.5);
    // Against the bottom edge only the upper corner moves.
    TCalcRect low = Frame(800, 600, QPoint(250, 400), QPoint(550, 600));
    ASSERT_TRUE(low.Grow(10));
    // Corner 2 is already at the bottom of the area and stays, so the frame grows to the upper
    // left and its centre moves.
    EXPECT_EQ(low.Corners[2], QPoint(550, 600));
    EXPECT_LT(low.Corners[0].x(), 250);
}

TEST(CalcRect, RotateTurnsCounterClockwiseBySteps) {
    // The frame stands in the middle of a large area, so it can turn freely and has no need to
    // shrink.
    TCalcRect r = Frame(1000, 1000, QPoint(350, 400), QPoint(650, 600));
    r.RotateStep(15, true);
    EXPECT_NEAR(EdgeDirection(r), 195, 0.3);
    EXPECT_NEAR(Edge(r, 0, 1), 200, 1);
    EXPECT_NEAR(Edge(r, 0, 3), 300, 1);
    r.RotateStep(15, true);
    EXPECT_NEAR(EdgeDirection(r), 210, 0.3);
    // The two steps back go from 210 over 195 to 180; the third passes through the unturned
    // position to 165.
    r.RotateStep(-15, true);
    r.RotateStep(-15, true);
    EXPECT_NEAR(EdgeDirection(r), 180, 0.3);
    r.RotateStep(-15, true);
    EXPECT_NEAR(EdgeDirection(r), 165, 0.3);
    EXPECT_NEAR(r.Centre.x(), 500, 1);
    EXPECT_NEAR(r.Centre.y(), 500, 1);
    const Corners before = r.Corners;
    // A step of 0 must not snap or round anything: the corners stay exactly equal.
    r.RotateStep(0, true);
    EXPECT_EQ(r.Corners, before);
}

TEST(CalcRect, RotateSnapsToTheNextWholeStep) {
    struct Case {
        double start, step, expected;
    };
    // The turn ends on the next multiple of the step in its direction: 217 goes to 225 or 210, not
    // to 232 or 202. A frame within half a degree of a multiple counts as standing on it, so 194.8
    // goes to 210 and not to 195, and 224.5 to 240.
    const Case cases[] = {
        {217, 15, 225},  {217, -15, 210},  {224.5, 15, 240}, {210.5, -15, 195},
        {195.3, 15, 210}, {194.8, 15, 210}, {200, 15, 210},   {200, -15, 195},
    };
    for (const Case& c : cases) {
        // The frame is large because corners are whole pixels: one pixel across a width of 600 is
        // about a tenth of a degree, fine enough for the tolerances below.
        TCalcRect r = Frame(2000, 2000, QPoint(700, 800), QPoint(1300, 1200));
        // RotateCorners takes radians, counted from the unturned 180: a start of 217 is a turn by
        // 37 degrees. It works on the corners handed to it, so Centre is brought up to date
        // afterwards.
        r.RotateCorners(r.Corners, (c.start - 180) * M_PI / 180);
        r.UpdateCentre();
        ASSERT_NEAR(EdgeDirection(r), c.start, 0.1) << c.start;
        r.RotateStep(c.step, true);
        EXPECT_NEAR(EdgeDirection(r), c.expected, 0.15) << c.start << " by " << c.step;
    }
}

TEST(CalcRect, RotatingAFullFrameShrinksItUntilItFits) {
    TCalcRect r = Area(450, 300);
    r.Reset();
    ASSERT_EQ(r.Corners[2], QPoint(450, 300));
    r.RotateStep(15, true);
    EXPECT_TRUE(AllInside(r)) << Show(r.Corners);
    EXPECT_NEAR(EdgeDirection(r), 195, 0.5);
    // Turned by 15 degrees, a frame of height h and width 1.5 h takes up 0.966 h + 0.259 * 1.5 h,
    // about 1.35 h, in height. To fit into 300 the height must come down to about 221 and the
    // width to about 332.
    EXPECT_LT(Edge(r, 0, 3), 450 * 0.85);
    EXPECT_NEAR(Edge(r, 0, 3) / Edge(r, 0, 1), 1.5, 0.03);
    EXPECT_NEAR(r.Centre.x(), 225, 3);
    EXPECT_NEAR(r.Centre.y(), 150, 3);
    // Turning back fits again without shrinking further.
    const double width = Edge(r, 0, 3);
    // The frame keeps its smaller size when it turns back: it does not grow to the 450 it had
    // before.
    r.RotateStep(-15, true);
    EXPECT_NEAR(EdgeDirection(r), 180, 0.5);
    EXPECT_NEAR(Edge(r, 0, 3), width, 1.5);
}

TEST(CalcRect, RotatingAFrameThatCannotShrinkChangesNothing) {
    TCalcRect r = Area(30, 20);
    r.Reset();  // 30 x 20: the minimum height already
    const Corners before = r.Corners;
    // The turn would need a smaller frame, which the minimum height forbids, so the corners stay
    // untouched instead of turning part of the way.
    r.RotateStep(15, true);
    EXPECT_EQ(r.Corners, before);
}

TEST(CalcRect, ShiftGoesAsFarAsTheAreaAllows) {
    TCalcRect r = Frame(600, 300, QPoint(200, 100), QPoint(596, 200));
    r.Shift(1, 10);  // 4 pixels of room on the right
    EXPECT_EQ(r.Corners[0], QPoint(204, 100));
    EXPECT_EQ(r.Corners[2], QPoint(600, 200));
    // With no room left the shift does nothing and the frame does not change its size.
    r.Shift(1, 10);
    EXPECT_EQ(r.Corners[2], QPoint(600, 200));
    // 150 up is asked for and 100 are there, so the frame stops at the top.
    r.Shift(2, -150);
    EXPECT_EQ(r.Corners[0], QPoint(204, 0));
    r.Shift(2, 30);
    EXPECT_EQ(r.Corners[0], QPoint(204, 30));
    // Centre has to follow each shift, because turning and resizing work from it.
    EXPECT_EQ(r.Centre, VecMid(r.Corners[0], r.Corners[2]));
    r.Shift(1, -1000);
    EXPECT_EQ(r.Corners[0], QPoint(0, 30));
    // A turned frame stops at its outermost corner.
    TCalcRect t = Frame(1000, 1000, QPoint(350, 400), QPoint(650, 600));
    t.RotateStep(15, true);
    t.Shift(1, 1000);
    EXPECT_TRUE(AllInside(t));
    // The frame must come right up to the edge: the rightmost of the four turned corners lies at
    // 1000, not just somewhere inside.
    EXPECT_EQ(std::max({t.Corners[0].x(), t.Corners[1].x(), t.Corners[2].x(), t.Corners[3].x()}), 1000);
}

TEST(CalcRect, ShiftEndsWhenACornerCannotComeInside) {
    TCalcRect r = Frame(600, 300, QPoint(200, 100), QPoint(400, 200));
    r.Corners[1].setY(301);  // outside across the other axis
    const Corners before = r.Corners;
    // However short the horizontal step is made, corner 1 stays at y 301, below the area. Shift
    // has to give up and leave the frame where it was.
    r.Shift(1, 10);
    EXPECT_EQ(r.Corners, before);
}

TEST(CalcRect, MovingAgainstAnEdgeKeepsTheDirection) {
    TCalcRect r = Frame(600, 300, QPoint(200, 100), QPoint(590, 200));
    ASSERT_EQ(r.HitTest(300, 150), 2);
    r.MoveBy(QPoint(330, 165));  // 30 right and 15 down; 10 of room on the right
    // The room of 10 is a third of the 30 wanted, so the way down is cut to a third too: 5 instead
    // of 15.
    EXPECT_EQ(r.Corners[0], QPoint(210, 105));
    EXPECT_EQ(r.Corners[2], QPoint(600, 205));
    // The anchor goes with the pointer even where the frame could not follow, so the next movement
    // is measured from here.
    EXPECT_EQ(r.Anchor, QPoint(330, 165));
    r.MoveBy(QPoint(360, 150));  // at the edge: no room left, so no movement at all
    EXPECT_EQ(r.Corners[0], QPoint(210, 105));
    r.MoveBy(QPoint(300, 120));  // away from the edge moves freely
    // From the last pointer (360, 150) it is 60 left and 30 up, and the corner goes from (210,
    // 105) to (150, 75).
    EXPECT_EQ(r.Corners[0], QPoint(150, 75));
}

TEST(CalcRect, NewAreaScalesTheFrameAndItStillTurnsAboutItsCentre) {
    TCalcRect r = Frame(600, 400, QPoint(150, 100), QPoint(450, 300));
    // Both sides of the area double, and so do the corners, the centre and SideLength.
    r.SetBounds(QPoint(0, 0), QPoint(1200, 800));
    EXPECT_EQ(r.Corners, (Corners{QPoint(300, 200), QPoint(300, 600), QPoint(900, 600), QPoint(900, 200)}));
    EXPECT_EQ(r.Centre, QPoint(600, 400));
    EXPECT_DOUBLE_EQ(r.SideLength, 400);
    EXPECT_EQ(r.BoundsWidth, 1200);
    // Turning after the scaling shows that the centre was scaled too; about the old one at (300,
    // 200) the frame would swing away.
    r.RotateStep(15, true);
    EXPECT_NEAR(r.Centre.x(), 600, 1);
    EXPECT_NEAR(r.Centre.y(), 400, 1);
    EXPECT_NEAR(Edge(r, 0, 1), 400, 1);
    EXPECT_NEAR(EdgeDirection(r), 195, 0.3);
    // An area of nothing (a control laid out to zero) keeps the frame.
    const Corners before = r.Corners;
    r.SetBounds(QPoint(0, 0), QPoint(0, 0));
    EXPECT_EQ(r.Corners, before);
    // The bounds keep their last real size as well, not a width of zero.
    EXPECT_EQ(r.BoundsWidth, 1200);
}

TEST(CalcRect, TwoPointsSpanAFrameInsideTheArea) {
    TCalcRect r = Area(400, 300);
    r.SetFromTwoPoints({QPoint(300, 250), QPoint(100, 50)});
    // The first point becomes corner 0 and the second corner 2, without sorting: here corner 0 is
    // the bottom right one. AxisRect puts them in order.
    EXPECT_EQ(r.Corners, (Corners{QPoint(300, 250), QPoint(300, 50), QPoint(100, 50), QPoint(100, 250)}));
    EXPECT_EQ(r.AxisRect(), QRect(100, 50, 200, 200));
    r.SetFromTwoPoints({QPoint(10, 10), QPoint(401, 20)});  // beyond the area: kept as it was
    EXPECT_EQ(r.Corners[0], QPoint(300, 250));
    r.SetFromTwoPoints({QPoint(10, 20), QPoint(60, 70)});
    EXPECT_EQ(r.AxisRect(), QRect(10, 20, 50, 50));
    // An empty list holds no two points, so the frame stays as it was.
    r.SetFromTwoPoints({});
    EXPECT_EQ(r.AxisRect(), QRect(10, 20, 50, 50));
}
