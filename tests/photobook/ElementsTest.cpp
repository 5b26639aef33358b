// Definition elements: events, moves by handle, rotation and mapping.
#include "photobook/ProductDef.h"
#include "core/SysUtils.h"
#include "tests/photobook/DefTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {
// Tests the geometry of the definition elements: setters and their change events, dragging by
// handle, rotation and the mapping between an element's own and its rotated frame. Most tests set
// a rectangle, call MoveResize with a movement and a handle code, and compare the new rectangle
// with numbers worked out by hand. The movement is passed by reference and comes back as the part
// that was applied, so it has to be set again before each call. The fixture GraphicOnPrint adds
// what free elements lack: a print around them, which the limits on position refer to.
constexpr double kPi = std::numbers::pi;

TEST(SizeDef, SettersFireOnceAndOnlyOnAChange) {
    struct Case {
        const char* name;
        void (TSizeDef::*setter)(double);
        double TSizeDef::*field;
        int kind;
    };
    // Member pointers let one loop cover four setters. A changed centre reports kind 0 and a
    // changed size kind 1.
    const Case cases[] = {
        {"h centre", &TSizeDef::SetClientHCenter, &TSizeDef::ClientHCenter, 0},
        {"v centre", &TSizeDef::SetClientVCenter, &TSizeDef::ClientVCenter, 0},
        {"h size", &TSizeDef::SetClientHSize, &TSizeDef::ClientHSize, 1},
        {"v size", &TSizeDef::SetClientVSize, &TSizeDef::ClientVSize, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TSizeDef e(nullptr);
        EventLog log;
        // The handler holds a pointer to log, so log must stay in place while the element can
        // still fire.
        e.SetOnChange(log.Handler());
        (e.*c.setter)(0);
        // A new element starts at 0, so setting 0 is no change and stays silent.
        EXPECT_TRUE(log.Events.empty());
        (e.*c.setter)(12.5);
        ASSERT_EQ(log.Events.size(), 1u);
        EXPECT_EQ(log.Events[0].first, &e);
        EXPECT_EQ(log.Events[0].second, c.kind);
        EXPECT_EQ(e.*c.field, 12.5);
        (e.*c.setter)(12.5);
        EXPECT_EQ(log.Events.size(), 1u);
    }
}

TEST(SizeDef, ClientLeftTopAndAssign) {
    TSizeDef a(nullptr), b(nullptr);
    SetRect(a, 50, 30, 20, 10);
    a.Tag = 7;
    a.TagString = "x";
    a.FixedPos = true;
    // The centre is what is stored; the edges are derived: 50 - 20 / 2 = 40 and 30 - 10 / 2 = 25.
    EXPECT_DOUBLE_EQ(a.GetClientLeft(), 40);
    EXPECT_DOUBLE_EQ(a.GetClientTop(), 25);
    EventLog log;
    b.SetOnChange(log.Handler());
    b.Assign(a);
    EXPECT_EQ(b.ClientHSize, 20);
    EXPECT_EQ(b.Tag, 7);
    EXPECT_EQ(b.TagString, "x");
    EXPECT_TRUE(b.FixedPos);
    EXPECT_EQ(b.Owner, nullptr);
    // Copying many fields is reported as a single event of kind 0, and the target keeps its own
    // handler.
    ASSERT_EQ(log.Events.size(), 1u);
    EXPECT_EQ(log.Events[0].second, 0);
    TPhotoBookDef book;
    // A book is not a source an element can be filled from, so Assign throws instead of copying a
    // part.
    EXPECT_THROW(b.Assign(book), EConvertError);
}

TEST(Helpers, ZeroAndOverlap) {
    // The tolerance lies between 0.0000001 and 0.00001 and applies to both signs.
    EXPECT_FALSE(IsZero(0.00001));
    EXPECT_TRUE(IsZero(0.0000001));
    EXPECT_TRUE(IsZero(-0.0000001));
    // Rectangles that merely share an edge do not overlap.
    EXPECT_FALSE(DoubleRectsOverlap({0, 0, 10, 10}, {10, 0, 20, 10}));
    EXPECT_TRUE(DoubleRectsOverlap({0, 0, 10, 10}, {9.9, 0, 20, 10}));
    TDoubleRect r;
    EXPECT_FALSE(IntersectDoubleRects(r, {0, 0, 10, 10}, {20, 20, 30, 30}));
    // Without an overlap the result is set to the empty rectangle and does not keep old values.
    EXPECT_EQ(r, TDoubleRect{});
    EXPECT_TRUE(IntersectDoubleRects(r, {0, 0, 10, 10}, {5, -5, 30, 8}));
    // The larger of the left and top edges and the smaller of the right and bottom ones: 5, 0, 10,
    // 8.
    EXPECT_EQ(r, (TDoubleRect{5, 0, 10, 8}));
    EXPECT_EQ(RoundPoint({2.5, 3.5}), (TIntPoint{2, 4}));  // ties to even
    EXPECT_EQ(FloorPoint({-0.5, 1.9}), (TIntPoint{-1, 1}));
}

TEST(Helpers, OrderDegreesAndColours) {
    EXPECT_DOUBLE_EQ(RadToOrderDegrees(-2, kPi / 2), 270);   // counter-clockwise 90 is clockwise 270
    EXPECT_DOUBLE_EQ(RadToOrderDegrees(-2, -kPi / 2), 90);
    EXPECT_DOUBLE_EQ(RadToOrderDegrees(-2, 0), 0);
    EXPECT_EQ(ColorToHexRGB(0x0000FF), "FF0000");  // red lives in the low byte
    // The plain hexadecimal value, so the digits stay in the order of the number, while
    // ColorToHexRGB puts red first.
    EXPECT_EQ(LabelColorToText(0x0000FF), "0000FF");
    EXPECT_EQ(ColorToHexRGB(static_cast<TColor>(0x80000005u)), "FFFFFF");  // the window colour
}

// ---- TAreaDef.MoveResize ---------------------------------------------------

TEST(AreaDef, MoveResizeByHandle) {
    struct Case {
        int handle;
        double dx, dy;
        double cx, cy, w, h;  // expected
        double outDx, outDy;
    };
    // A 100 x 50 area centred at (100, 100).
    const Case cases[] = {
        {hcBodyLeft, 5, -3, 105, 97, 100, 50, 5, -3},
        {hcBodyBottom, -2, 4, 98, 104, 100, 50, -2, 4},
        {hcBottomRight, 10, 0, 104, 102, 108, 54, 8, 4},
        {hcTopLeft, 10, 0, 104, 102, 92, 46, 8, 4},
        {hcTopRight, 10, 0, 104, 98, 108, 54, 8, -4},
        {hcBottomLeft, 10, 0, 104, 98, 92, 46, 8, -4},
        {hcLeft, 10, 7, 105, 100, 90, 50, 10, 7},
        {hcRight, 10, 7, 105, 100, 110, 50, 10, 7},
        {hcTop, 10, 6, 100, 103, 100, 44, 10, 6},
        {hcBottom, 10, 6, 100, 103, 100, 56, 10, 6},
        {hcNone, 10, 6, 100, 100, 100, 50, 10, 6},
        {hcElement, 10, 6, 100, 100, 100, 50, 10, 6},
        {hcRotate, 10, 6, 100, 100, 100, 50, 10, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.handle);
        TAreaDef a(nullptr);
        SetRect(a, 100, 100, 100, 50);
        EventLog log;
        a.SetOnChange(log.Handler());
        // Copies, because MoveResize overwrites its arguments and the case table is constant.
        double dx = c.dx, dy = c.dy;
        a.MoveResize(dx, dy, 0, 0, c.handle);
        EXPECT_NEAR(a.ClientHCenter, c.cx, 1e-9);
        EXPECT_NEAR(a.ClientVCenter, c.cy, 1e-9);
        EXPECT_NEAR(a.ClientHSize, c.w, 1e-9);
        EXPECT_NEAR(a.ClientVSize, c.h, 1e-9);
        EXPECT_NEAR(dx, c.outDx, 1e-9);
        EXPECT_NEAR(dy, c.outDy, 1e-9);
        // Exactly one Kind 0 event, also for codes that change nothing.
        ASSERT_EQ(log.Events.size(), 1u);
        EXPECT_EQ(log.Events[0].second, 0);
    }
}

TEST(AreaDef, NoMovementFiresNothingAndPanMovesThePicture) {
    TAreaDef a(nullptr);
    SetRect(a, 50, 50, 100, 100);
    EventLog log;
    a.SetOnChange(log.Handler());
    double dx = 0, dy = 0;
    a.MoveResize(dx, dy, 0, 0, hcBodyLeft);
    EXPECT_TRUE(log.Events.empty());

    // Name and flag are set directly, so the photo counts as present without a file on disk.
    a.Photo->FileName = "/pictures/a.jpg";
    a.Photo->HasFile = true;
    SetRect(*a.Photo, 50, 50, 120, 100);
    dx = 3;
    dy = -2;
    // Panning shifts the photo inside the area, from (50, 50) to (53, 48), and leaves the area
    // where it is. The photo's events reach the area's handler with the photo as sender.
    a.MoveResize(dx, dy, 0, 0, hcPan);
    EXPECT_EQ(a.Photo->ClientHCenter, 53);
    EXPECT_EQ(a.Photo->ClientVCenter, 48);
    EXPECT_EQ(a.ClientHCenter, 50);
    // Two photo moves (Kind 0 each) and the area's own Kind 0.
    ASSERT_EQ(log.Events.size(), 3u);
    EXPECT_EQ(log.Events[0].first, a.Photo.get());
    EXPECT_EQ(log.Events[2].first, &a);
}

// ---- TGraphicDef -------------------------------------------------------------

TEST(GraphicDef, AngleIsNormalisedIntoMinusPiToPi) {
    struct Case {
        double in, out;
    };
    // The range includes -pi but not pi, so pi itself turns into -pi. Other angles move by whole
    // turns: 3 pi / 2 - 2 pi = -pi / 2.
    const Case cases[] = {{0.5, 0.5},       {kPi, -kPi},         {3 * kPi / 2, -kPi / 2}, {-kPi, -kPi},
                          {-3 * kPi, -kPi}, {5 * kPi / 2, kPi / 2}, {-kPi / 4, -kPi / 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        TGraphicDef g(nullptr);
        g.SetAngle(c.in);
        EXPECT_NEAR(g.GetAngle(), c.out, 1e-12);
        EXPECT_GE(g.GetAngle(), -kPi);
        EXPECT_LT(g.GetAngle(), kPi);
    }
    TGraphicDef g(nullptr);
    EventLog log;
    g.SetOnChange(log.Handler());
    g.SetAngle(1);
    g.SetAngle(1);
    // Adding and taking away a full turn may leave a tiny rounding error; it must not count as a
    // change, so the three calls fire one event.
    g.SetAngle(1 + 2 * kPi - 2 * kPi);
    ASSERT_EQ(log.Events.size(), 1u);
    EXPECT_EQ(log.Events[0].second, 1);
}

TEST(GraphicDef, RotatedBoundingBoxAndMappingRoundTrip) {
    TGraphicDef g(nullptr);
    SetRect(g, 60, 40, 100, 50);
    g.SetAngle(kPi / 2);
    // A quarter turn swaps the sides of the bounding box to 50 x 100. Its left edge is 60 - 50 / 2
    // = 35.
    EXPECT_NEAR(g.GetClientWidth(), 50, 1e-9);
    EXPECT_NEAR(g.GetClientHeight(), 100, 1e-9);
    EXPECT_NEAR(g.GetClientLeft(), 35, 1e-9);
    // The own top-left corner turns counter-clockwise to the bottom-left.
    TDoublePoint corner = g.MapToClient({0, 0});
    EXPECT_NEAR(corner.x, 0, 1e-9);
    EXPECT_NEAR(corner.y, 100, 1e-9);
    // Sixteen angles around the circle, each shifted by 0.1 so that none falls on an axis. The
    // points lie inside, on the border and outside, as the mapping must not depend on hitting the
    // element.
    for (int step = -8; step < 8; ++step) {
        g.SetAngle(step * kPi / 8 + 0.1);
        for (double x : {-10.0, 0.0, 33.3, 100.0})
            for (double y : {-5.0, 0.0, 25.0, 50.0}) {
                TDoublePoint back = g.MapToLocal(g.MapToClient({x, y}));
                EXPECT_NEAR(back.x, x, 1e-9);
                EXPECT_NEAR(back.y, y, 1e-9);
            }
    }
}

// A print of 200 x 200 whose own frame runs from 0 to 200, with one picture field and one label.
// The print takes over both elements, and the raw pointers stay good as long as they remain in it.
// The measurer is declared before the print and so outlives it.
class GraphicOnPrint : public ::testing::Test {
protected:
    void SetUp() override {
        // The overlap rule is a global setting. It is put in a known state here and again in
        // TearDown, because one test switches it off.
        SetPBPreventOverlapp(true);
        SetRect(print, 100, 100, 200, 200);
        auto p = std::make_unique<TPictureDef>(&print);
        SetRect(*p, 100, 100, 50, 40);
        picture = p.get();
        print.AddPicture(std::move(p), -1);
        auto l = std::make_unique<TLabelDef>(&print);
        SetRect(*l, 100, 150, 50, 20);
        label = l.get();
        print.AddLabel(std::move(l), -1);
    }
    void TearDown() override { SetPBPreventOverlapp(true); }
    FixedMeasurer measurer;
    TPrintDef print{nullptr};
    TPictureDef* picture = nullptr;
    TLabelDef* label = nullptr;
};

TEST_F(GraphicOnPrint, ResizeByHandle) {
    struct Case {
        int handle;
        double dx, dy;
        double cx, cy, w, h;
    };
    // The 50 x 40 picture field centred at (100, 100).
    const Case cases[] = {
        {hcRight, 10, 3, 105, 100, 60, 40},         // only the part along the edge's normal counts
        {hcLeft, -10, 3, 95, 100, 60, 40},
        {hcBottom, 3, 8, 100, 104, 50, 48},
        {hcTop, 3, 8, 100, 104, 50, 32},
        {hcBottomRight, 50, 40, 125, 120, 100, 80},  // corners keep the aspect ratio
        {hcTopLeft, -50, -40, 75, 80, 100, 80},
        {hcLeft, 40, 0, 115, 100, 20, 40},           // the minimum width stops the shrink
        {hcBottom, 0, -30, 100, 90, 50, 20},         // and the minimum height
        {hcBodyTop, 30, -20, 130, 80, 50, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.handle);
        // Back to the start for each case, as all of them share the one picture field.
        SetRect(*picture, 100, 100, 50, 40);
        double dx = c.dx, dy = c.dy;
        picture->MoveResize(dx, dy, 0, 0, c.handle);
        EXPECT_NEAR(picture->ClientHCenter, c.cx, 1e-9);
        EXPECT_NEAR(picture->ClientVCenter, c.cy, 1e-9);
        EXPECT_NEAR(picture->ClientHSize, c.w, 1e-9);
        EXPECT_NEAR(picture->ClientVSize, c.h, 1e-9);
    }
}

TEST_F(GraphicOnPrint, MinimumSizeOfTextFieldsAndGrowingIsFree) {
    double dx = -40, dy = 0;
    label->MoveResize(dx, dy, 0, 0, hcRight);
    // Text fields have a minimum width of 25, not the 20 of picture fields. Of the -40 asked for,
    // only -25 is applied and reported back.
    EXPECT_NEAR(label->ClientHSize, 25, 1e-9);
    EXPECT_NEAR(dx, -25, 1e-9);
    // Already below the minimum: a further shrink does nothing, growing works.
    SetRect(*label, 100, 150, 10, 3);
    dx = -1;
    dy = 0;
    label->MoveResize(dx, dy, 0, 0, hcRight);
    EXPECT_NEAR(label->ClientHSize, 10, 1e-9);
    dx = 4;
    label->MoveResize(dx, dy, 0, 0, hcRight);
    // The new width 14 is still below 25: growing is not forced up to the minimum in one jump.
    EXPECT_NEAR(label->ClientHSize, 14, 1e-9);
}

TEST_F(GraphicOnPrint, PreventOverlapKeepsTheCentreNearThePrint) {
    // Margin 0.3 x 40 = 12 mm: the centre may reach x = -12 at the left.
    double dx = -500, dy = 0;
    picture->MoveResize(dx, dy, 0, 0, hcBodyLeft);
    EXPECT_NEAR(picture->ClientHCenter, -12, 1e-5);
    // The reported movement is the shortened one: from 100 to -12 is -112.
    EXPECT_NEAR(dx, -112, 1e-5);
    dx = 0;
    dy = 1000;
    picture->MoveResize(dx, dy, 0, 0, hcBodyLeft);
    // The same margin below the print: 200 + 12 = 212.
    EXPECT_NEAR(picture->ClientVCenter, 212, 1e-5);

    SetPBPreventOverlapp(false);
    SetRect(*picture, 100, 100, 50, 40);
    dx = -500;
    dy = 0;
    picture->MoveResize(dx, dy, 0, 0, hcBodyLeft);
    // With the rule off the full movement counts: 100 - 500 = -400.
    EXPECT_EQ(picture->ClientHCenter, -400);
}

TEST_F(GraphicOnPrint, RotationHandleTurnsTowardsThePointer) {
    struct Case {
        double x, y, angle;
    };
    // Pointer positions above, right, left and below the centre (100, 100). The angle is 0 with
    // the pointer straight above and grows counter-clockwise, so a pointer on the right gives -pi
    // / 2.
    const Case cases[] = {{100, 50, 0}, {150, 100, -kPi / 2}, {50, 100, kPi / 2}, {100, 150, -kPi}};
    for (const auto& c : cases) {
        // The movement is the same each time, so the angle can come only from the pointer
        // position. It is not zero, since a zero movement could be taken as nothing to do.
        double dx = 1, dy = 0;
        picture->MoveResize(dx, dy, c.x, c.y, hcRotate);
        EXPECT_NEAR(picture->GetAngle(), c.angle, 1e-12);
    }
}

TEST_F(GraphicOnPrint, RotatedEdgeMovesAlongTheElementsAxis) {
    picture->SetAngle(kPi / 2);  // the own x axis points up on screen
    double dx = 0, dy = -10;
    // Ten up on the screen is ten along the element's own x axis, so the width grows to 60. The
    // opposite edge stays, which moves the centre up by 5 to 95.
    picture->MoveResize(dx, dy, 0, 0, hcRight);
    EXPECT_NEAR(picture->ClientHSize, 60, 1e-9);
    EXPECT_NEAR(picture->ClientVCenter, 95, 1e-9);
    EXPECT_NEAR(picture->ClientHCenter, 100, 1e-9);
}

TEST_F(GraphicOnPrint, CornerScalesThePictureInside) {
    picture->Photo->FileName = "/p.jpg";
    picture->Photo->HasFile = true;
    SetRect(*picture->Photo, 25, 20, 60, 40);
    double dx = 50, dy = 40;
    picture->MoveResize(dx, dy, 0, 0, hcBottomRight);
    // The field grows from 50 x 40 to 100 x 80, a factor of 2. The photo's size and its centre,
    // which is measured inside the field, grow by the same factor, so the visible part stays the
    // same.
    EXPECT_NEAR(picture->Photo->ClientHSize, 120, 1e-9);
    EXPECT_NEAR(picture->Photo->ClientHCenter, 50, 1e-9);
}

TEST_F(GraphicOnPrint, IntersectsPrintAndOwnerQueries) {
    EXPECT_TRUE(picture->IntersectsPrint());
    // Centred at 300 and 50 wide, the field covers 275 to 325, beyond the print's right edge at
    // 200.
    SetRect(*picture, 300, 100, 50, 40);
    EXPECT_FALSE(picture->IntersectsPrint());
    SetRect(*picture, 225, 100, 50, 40);  // touching the right edge only
    EXPECT_FALSE(picture->IntersectsPrint());
    EXPECT_EQ(picture->GetIndex(), 0);
    // Pictures and labels are counted in separate lists, so both elements have index 0.
    EXPECT_EQ(label->GetIndex(), 0);
    EXPECT_EQ(picture->GetPrintDef(), &print);
    TPictureDef loose(nullptr);
    // An element without an owner has no index and no print to intersect.
    EXPECT_EQ(loose.GetIndex(), -1);
    EXPECT_FALSE(loose.IntersectsPrint());
}

TEST_F(GraphicOnPrint, CopiesKeepTheElementsClass) {
    TPrintDef copy(nullptr);
    copy.Assign(print);
    ASSERT_EQ(copy.Pictures.Count(), 1);
    EXPECT_STREQ(copy.Pictures[0]->ClassName(), "TPictureDef");
    // The copied elements must belong to the new print; a leftover link to the source would tie
    // the copy to an object that may be gone first.
    EXPECT_EQ(copy.Pictures[0]->Owner, &copy);
    EXPECT_EQ(copy.Labels[0]->ClientVCenter, 150);
}

}  // namespace
