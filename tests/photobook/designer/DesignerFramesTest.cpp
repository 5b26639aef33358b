// The overlay frames: the handle map of the edit frame at known pixels, the
// sizing cursors turned with the element, margins and corner marks, and the
// drags of bands and handles with their keys and the model's reduced movement.
#include "tests/photobook/designer/DesignerTestSupport.h"

#include <cmath>

namespace {

using namespace designertest;

// A 200 x 100 mm collage page at 2 px per mm; the element is 50 x 30 mm, that
// is 100 x 60 pixels, centred at (100, 50) mm of the only print.
struct DesignerFrames : TDesignerFixture {
    void SetUp() override {
        TDesignerFixture::SetUp();
        designer->PictureArea_CanSelect = true;
        designer->LabelArea_CanSelect = true;
        book.page->Collage = true;
        print = book.AddPrint(0, 200);
        def = TPageBuilder::AddPicture(print, 100, 50, 50, 30);
    }
    // Selects the element; its edit frame.
    TEditFrame* EditFrame() {
        Picture(0, 0)->Select(true);
        auto* frame = dynamic_cast<TEditFrame*>(Picture(0, 0)->Frame());
        EXPECT_NE(frame, nullptr);
        return frame;
    }
    // A print pixel given relative to the element's top-left corner in the frame.
    QPoint InPrint(TEditFrame* frame, QPoint rel) const {
        return frame->BoundsRect().topLeft() + QPoint(frame->Margin(), frame->Margin()) + rel;
    }
    // Hovers a handle, then presses and drags it by steps of (dx, dy) pixels.
    void DragAt(TEditFrame* frame, QPoint rel, QPoint by, Qt::KeyboardModifiers keys = Qt::NoModifier, int steps = 2) {
        const QPoint start = InPrint(frame, rel);
        Hover(Print(), start);
        Press(Print(), start, keys);
        for (int i = 1; i <= steps; ++i) MoveHeld(Print(), start + by * i / steps, keys);
        Release(Print(), start + by, keys);
    }
    TPrintDef* print = nullptr;
    TPictureDef* def = nullptr;
};

TEST_F(DesignerFrames, TheHandleMapOfA100By60Element) {
    // Frame_Width 8: bands and handle squares 8 pixels wide outside the element,
    // whose corners are (0, 0), (100, 0), (100, 60), (0, 60) relative to C0.
    struct Case {
        QPoint rel;  // relative to the element's top-left corner
        int code;
    };
    const Case plain[] = {
        {{-14, -14}, hcOutside},     {{30, 20}, hcElement},     {{50, 30}, hcElement},
        {{-4, 10}, hcBodyLeft},      {{104, 10}, hcBodyRight},  {{30, -4}, hcBodyTop},
        {{30, 64}, hcBodyBottom},    {{-4, -4}, hcTopLeft},     {{104, -4}, hcTopRight},
        {{-4, 64}, hcBottomLeft},    {{104, 64}, hcBottomRight}, {{-4, 30}, hcLeft},
        {{104, 30}, hcRight},        {{50, -4}, hcTop},         {{50, 64}, hcBottom},
        {{50, -14}, hcOutside},      // above the top handle: no rotation handle here
        {{-17, 0}, hcNone},          // off the map (the margin is 16)
        {{117, 0}, hcNone},
    };
    Show();
    TEditFrame* frame = EditFrame();
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->Margin(), 16);
    EXPECT_EQ(frame->BoundsRect(), Picture(0, 0)->BoundsRect().adjusted(-16, -16, 16, 16));
    for (const Case& c : plain) {
        SCOPED_TRACE(testing::Message() << c.rel.x() << ", " << c.rel.y());
        const QPoint p = c.rel + QPoint(16, 16);
        EXPECT_EQ(frame->GetHitCode(p.x(), p.y()), c.code);
    }
    EXPECT_TRUE(frame->MapsValid());

    // A rotatable element: a margin of 50 and the rotation handle 20 pixels above the top handle.
    designer->PictureArea_CanRotate = true;
    designer->SetSelected(nullptr);
    frame = EditFrame();
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->Margin(), 50);
    const Case rotatable[] = {
        {{50, -24}, hcRotate}, {{50, -4}, hcTop}, {{-4, 30}, hcLeft}, {{50, -40}, hcOutside}, {{30, 20}, hcElement},
    };
    for (const Case& c : rotatable) {
        SCOPED_TRACE(testing::Message() << c.rel.x() << ", " << c.rel.y());
        const QPoint p = c.rel + QPoint(50, 50);
        EXPECT_EQ(frame->GetHitCode(p.x(), p.y()), c.code);
    }
}

TEST_F(DesignerFrames, TheFrameTakesTheMouseOnlyOnItsBandsAndHandles) {
    Show();
    PutPhoto(*def, MakeJpeg("a.jpg", 100, 60, Qt::red));
    def->Photo->Zoom({25, 15}, paFree, 2);
    TEditFrame* frame = EditFrame();
    ASSERT_NE(frame, nullptr);
    TPictureArea* area = Picture(0, 0);
    EXPECT_EQ(Print()->GraphicChildAt(InPrint(frame, {104, 10})), frame);
    EXPECT_EQ(Print()->GraphicChildAt(InPrint(frame, {30, 20})), area);
    EXPECT_EQ(Print()->GraphicChildAt(InPrint(frame, {-14, -14})), nullptr);
    // A drag inside the element pans the photo and leaves the element where it is.
    const double cx = def->Photo->ClientHCenter;
    DragAt(frame, {30, 20}, {6, 0});
    EXPECT_NEAR(def->Photo->ClientHCenter - cx, 3, 1e-9);
    EXPECT_DOUBLE_EQ(def->ClientHCenter, 100);
}

TEST_F(DesignerFrames, SizingCursorsTurnWithTheElement) {
    struct Case {
        double base, angle;
        TCursor cursor;
    };
    const Case cases[] = {
        {0, 0, crSize0},
        {M_PI / 4, 0, crSize45},
        {M_PI / 2, 0, crSize90},
        {3 * M_PI / 4, 0, crSize135},
        {0, M_PI / 8, crSize22},
        {0, 3 * M_PI / 8, crSize67},
        {0, 5 * M_PI / 8, crSize112},
        {0, 7 * M_PI / 8, crSize157},
        {0, M_PI / 2, crSize90},
        {M_PI / 2, M_PI / 2, crSize0},      // k = 8 wraps to 0
        {3 * M_PI / 4, M_PI / 2, crSize45},  // k = 10 wraps to 2
        {0, -M_PI / 8, crSize157},           // a negative remainder gets 8 added
        {M_PI / 4, -M_PI / 2, crSize135},    // k = -2: 6
        {0, 0.1, crSize0},                   // rounded to the nearest eighth of a half turn
        {0, 0.3, crSize22},
    };
    Show();
    TEditFrame* frame = EditFrame();
    ASSERT_NE(frame, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.base << " + " << c.angle);
        def->SetAngle(c.angle);
        EXPECT_EQ(frame->CursorForAngle(c.base), c.cursor);
    }
}

TEST_F(DesignerFrames, TheHandleUnderTheMouseSetsTheCursor) {
    designer->PictureArea_CanRotate = true;
    Show();
    TEditFrame* frame = EditFrame();
    ASSERT_NE(frame, nullptr);
    struct Case {
        QPoint rel;
        int code;
        TCursor cursor;
    };
    const Case cases[] = {
        {{104, 10}, hcBodyRight, crMoveElement}, {{30, -4}, hcBodyTop, crMoveElement},
        {{-4, -4}, hcTopLeft, crSize135},       {{104, -4}, hcTopRight, crSize45},
        {{-4, 30}, hcLeft, crSize0},            {{50, 64}, hcBottom, crSize90},
        {{50, -24}, hcRotate, crRotateElement}, {{30, 20}, hcElement, crDefault},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Hover(Print(), InPrint(frame, c.rel));
        if (c.code >= hcBodyLeft) {
            EXPECT_EQ(frame->Handle(), c.code);
            EXPECT_EQ(frame->Cursor(), c.cursor);
            EXPECT_EQ(Print()->cursor(), ScreenCursor(c.cursor));
        } else {
            EXPECT_EQ(Print()->GraphicChildAt(InPrint(frame, c.rel)), Picture(0, 0));
        }
    }
    // Turned a quarter, the left and right edge handles take the vertical double arrow.
    def->SetAngle(M_PI / 2);
    frame->GetHitCode(0, 0);  // rebuilds the map for the new geometry
    for (int code : {hcLeft, hcRight}) {
        SCOPED_TRACE(code);
        QPoint found(-1, -1);
        const QImage& map = frame->HandleMap();
        for (int y = 0; y < map.height() && found.x() < 0; ++y)
            for (int x = 0; x < map.width(); ++x)
                if (qRed(map.pixel(x, y)) == code) {
                    found = QPoint(x, y);
                    break;
                }
        ASSERT_GE(found.x(), 0);
        // Well inside the square, not on its rim.
        QPoint centre = found;
        while (qRed(map.pixel(centre.x(), centre.y() + 1)) == code && centre.y() - found.y() < 4) centre.ry()++;
        Hover(Print(), frame->BoundsRect().topLeft() + centre);
        EXPECT_EQ(frame->Handle(), code);
        EXPECT_EQ(frame->Cursor(), crSize90);
    }
}

TEST_F(DesignerFrames, MarginsAndCornerMarks) {
    designer->Frame_Width = 30;
    designer->PictureArea_CanRotate = true;
    TPictureDef* small = TPageBuilder::AddPicture(print, 30, 30, 5, 20);  // 10 px wide
    Show();
    // Rotatable: at least 50, or twice the frame width when that is more.
    EXPECT_EQ(EditFrame()->Margin(), 60);
    designer->Frame_Width = 20;
    designer->SetSelected(nullptr);
    EXPECT_EQ(EditFrame()->Margin(), 50);
    designer->PictureArea_CanRotate = false;
    designer->SetSelected(nullptr);
    EXPECT_EQ(EditFrame()->Margin(), 40);
    // Off the collage: the selection frame, whose marks are at most half the element.
    book.page->Collage = false;
    designer->Frame_Width = 8;
    Picture(0, 1)->Select(true);
    auto* select = dynamic_cast<TSelectFrame*>(Picture(0, 1)->Frame());
    ASSERT_NE(select, nullptr);
    EXPECT_EQ(select->Margin(), 0);
    EXPECT_EQ(select->MarkLength(), 5);
    EXPECT_EQ(select->BoundsRect(), Picture(0, 1)->BoundsRect());
    Picture(0, 0)->Select(true);
    select = dynamic_cast<TSelectFrame*>(Picture(0, 0)->Frame());
    ASSERT_NE(select, nullptr);
    EXPECT_EQ(select->MarkLength(), 8);
    (void)small;
}

TEST_F(DesignerFrames, OutlinesOnRoundedEdgesAreDrawnWhole) {
    // 50.1 x 30.1 mm at 2 px per mm: a box of 100 x 60 pixels whose right and
    // bottom edges round to the pixel just past it.
    book.page->Collage = false;
    designer->Frame_BorderColor = 0xFF0000;
    SetRect(*def, 100, 50, 50.1, 30.1);
    Show();
    TPictureArea* area = Picture(0, 0);
    ASSERT_EQ(area->Width(), 100);
    for (const char* how : {"hovered", "selected"}) {
        SCOPED_TRACE(how);
        designer->SetSelected(nullptr);
        designer->SetHovered(nullptr);
        if (std::string(how) == "hovered")
            area->Hover(true);
        else
            area->Select(true);
        const QImage shot = Grab();
        const QRect box = area->BoundsRect();
        EXPECT_EQ(PixelAt(shot, 0, QPoint(box.left() + 100, box.top() + 30)), Rgb(0xFF0000)) << "right edge";
        EXPECT_EQ(PixelAt(shot, 0, QPoint(box.left() + 50, box.top() + 60)), Rgb(0xFF0000)) << "bottom edge";
        EXPECT_EQ(PixelAt(shot, 0, QPoint(box.left(), box.top() + 30)), Rgb(0xFF0000)) << "left edge";
    }
    // Moving the element repaints the pixel past its box too.
    designer->SetSelected(nullptr);
    area->Hover(true);
    Grab();
    const QRect before = area->BoundsRect();
    def->SetClientHCenter(90);
    area->Hover(false);
    const QImage shot = Grab();
    EXPECT_NE(PixelAt(shot, 0, QPoint(before.left() + 100, before.top() + 30)), Rgb(0xFF0000));
}

TEST_F(DesignerFrames, BandsMoveWithTheirKeysAndHandlesIgnoreThem) {
    struct Case {
        const char* name;
        QPoint rel;
        Qt::KeyboardModifiers keys;
        double cx, cy, w, h;  // the element afterwards (mm)
    };
    const Case cases[] = {
        {"right band", {104, 10}, Qt::NoModifier, 105, 53, 50, 30},
        {"right band with Shift: only vertically", {104, 10}, Qt::ShiftModifier, 100, 53, 50, 30},
        {"right band with Ctrl: only horizontally", {104, 10}, Qt::ControlModifier, 105, 50, 50, 30},
        {"top band with Shift and Ctrl: not at all", {30, -4}, Qt::ShiftModifier | Qt::ControlModifier, 100, 50, 50,
         30},
        {"right handle", {104, 30}, Qt::NoModifier, 102.5, 50, 55, 30},
        {"right handle with Shift", {104, 30}, Qt::ShiftModifier, 102.5, 50, 55, 30},
        {"bottom handle with Ctrl", {50, 64}, Qt::ControlModifier, 100, 51.5, 50, 33},
    };
    Show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetRect(*def, 100, 50, 50, 30);
        designer->SetSelected(nullptr);
        TEditFrame* frame = EditFrame();
        ASSERT_NE(frame, nullptr);
        DragAt(frame, c.rel, {10, 6}, c.keys);
        EXPECT_NEAR(def->ClientHCenter, c.cx, 1e-9);
        EXPECT_NEAR(def->ClientVCenter, c.cy, 1e-9);
        EXPECT_NEAR(def->ClientHSize, c.w, 1e-9);
        EXPECT_NEAR(def->ClientVSize, c.h, 1e-9);
        // The frame follows the element.
        EXPECT_EQ(frame->BoundsRect(), Picture(0, 0)->BoundsRect().adjusted(-16, -16, 16, 16));
    }
}

TEST_F(DesignerFrames, TheRotationHandleTurnsTheElementTowardsTheMouse) {
    designer->PictureArea_CanRotate = true;
    Show();
    TEditFrame* frame = EditFrame();
    ASSERT_NE(frame, nullptr);
    // From above the centre to its right: a quarter turn clockwise.
    const QPoint start = InPrint(frame, {50, -24});
    Hover(Print(), start);
    Press(Print(), start);
    MoveHeld(Print(), At(0, 100, 50) + QPoint(80, 0));
    Release(Print(), At(0, 100, 50) + QPoint(80, 0));
    EXPECT_NEAR(def->GetAngle(), -M_PI / 2, 1e-6);
    // The frame grew with the turned box and rebuilt its map at the next look.
    EXPECT_EQ(frame->BoundsRect(), Picture(0, 0)->BoundsRect().adjusted(-50, -50, 50, 50));
    EXPECT_EQ(frame->GetHitCode(frame->Margin() + 30, frame->Margin() + 50), hcElement);
}

TEST_F(DesignerFrames, TheMouseKeepsItsGripWhenTheModelTakesLess) {
    // The element may leave the print by 30 % of its smaller side at most:
    // its centre stops at 200 + 9 mm.
    SetPBPreventOverlapp(true);
    Show();
    TEditFrame* frame = EditFrame();
    ASSERT_NE(frame, nullptr);
    const QPoint start = InPrint(frame, {104, 10});
    Hover(Print(), start);
    Press(Print(), start);
    MoveHeld(Print(), start + QPoint(300, 0));  // 150 mm asked, 109 taken
    EXPECT_NEAR(def->ClientHCenter, 209, 1e-6);
    // Back by 10 px: the mouse is still beyond where the element stopped.
    MoveHeld(Print(), start + QPoint(290, 0));
    EXPECT_NEAR(def->ClientHCenter, 209, 1e-6);
    // Back past the grip point: the element follows at once.
    MoveHeld(Print(), start + QPoint(208, 0));
    EXPECT_NEAR(def->ClientHCenter, 204, 1e-6);
    Release(Print(), start + QPoint(208, 0));

    // A handle stops at the model's smallest size and the mouse keeps its grip there too.
    SetRect(*def, 100, 50, 50, 30);
    designer->SetSelected(nullptr);
    frame = EditFrame();
    const QPoint handle = InPrint(frame, {104, 30});
    Hover(Print(), handle);
    Press(Print(), handle);
    MoveHeld(Print(), handle - QPoint(400, 0));
    const double smallest = def->ClientHSize;
    EXPECT_GT(smallest, 0);
    EXPECT_LT(smallest, 50);
    MoveHeld(Print(), handle - QPoint(390, 0));
    EXPECT_DOUBLE_EQ(def->ClientHSize, smallest);
    Release(Print(), handle - QPoint(390, 0));
}

TEST_F(DesignerFrames, AHandleDragDrawsDraftsUntilTheRelease) {
    Show();
    PutPhoto(*def, MakeJpeg("a.jpg", 400, 240, Qt::red));
    TEditFrame* frame = EditFrame();
    ASSERT_NE(frame, nullptr);
    TRenderEngine& engine = Picture(0, 0)->Engine();
    const QPoint start = InPrint(frame, {104, 64});
    Hover(Print(), start);
    Press(Print(), start);
    EXPECT_TRUE(frame->Dragging());
    EXPECT_TRUE(engine.Draft());
    MoveHeld(Print(), start + QPoint(10, 6));
    Grab();
    EXPECT_FALSE(engine.CacheValid());  // drafts are not kept
    Release(Print(), start + QPoint(10, 6));
    EXPECT_FALSE(frame->Dragging());
    EXPECT_FALSE(engine.Draft());
    Grab();  // the full picture, kept
    EXPECT_TRUE(engine.CacheValid());
    // A frame freed in the middle of a drag ends the draft too (the element is 110 x 66 now).
    Hover(Print(), InPrint(frame, {114, 70}));
    Press(Print(), InPrint(frame, {114, 70}));
    ASSERT_TRUE(engine.Draft());
    designer->SetSelected(nullptr);
    EXPECT_EQ(Picture(0, 0)->Frame(), nullptr);
    EXPECT_FALSE(engine.Draft());
    Release(Print(), At(0, 100, 50));
}

TEST_F(DesignerFrames, TheEditFrameShowsBandHandlesAndOutline) {
    designer->Frame_Color = 0x00FF00;        // green hatch
    designer->Frame_CornerColor = 0x0000FF;  // red dots
    designer->Frame_BorderColor = 0xFF0000;  // blue outline
    designer->PageArea_Color = 0xFFFFFF;
    designer->PrintArea_Color = 0xFFFFFF;
    Show();
    TEditFrame* frame = EditFrame();
    ASSERT_NE(frame, nullptr);
    const QImage shot = Grab();
    auto at = [&](QPoint rel) { return PixelAt(shot, 0, InPrint(frame, rel)); };
    EXPECT_EQ(at({50, 0}), Rgb(0xFF0000)) << "outline";
    EXPECT_EQ(at({-4, -4}), Rgb(0x0000FF)) << "corner dot";
    EXPECT_EQ(at({50, -4}), Rgb(0x0000FF)) << "top handle dot";
    // The band shows the hatch: frame-coloured pixels where the pattern is set, the print elsewhere.
    // The pattern is tiled from the frame's top-left corner: rows $88 and $22 by turns.
    int hatch = 0;
    for (int x = 20; x < 40; ++x)
        for (int y = -7; y < -1; ++y) {
            SCOPED_TRACE(testing::Message() << x << ", " << y);
            const int fx = frame->Margin() + x, fy = frame->Margin() + y;
            const int row = fy % 8 % 2 == 0 ? 0x88 : 0x22;
            const bool set = (row >> (7 - fx % 8)) & 1;
            EXPECT_EQ(at({x, y}), set ? Rgb(0x00FF00) : qRgb(255, 255, 255));
            hatch += set;
        }
    EXPECT_GT(hatch, 0);
    // Outside the band the page shows through.
    EXPECT_EQ(at({-14, 30}), qRgb(255, 255, 255));
    // The pattern itself: rows $88 and $22 by turns.
    const QImage& pattern = frame->Pattern();
    ASSERT_EQ(pattern.size(), QSize(8, 8));
    for (int y = 0; y < 8; ++y) EXPECT_EQ(pattern.constScanLine(y)[0], y % 2 == 0 ? 0x88 : 0x22);
}

}  // namespace
