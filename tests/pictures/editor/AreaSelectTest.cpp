// The selection frame driven with real mouse events, offscreen.
#include "pictures/editor/AreaSelect.h"
#include "pictures/VectorUtils.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>
#include <memory>

namespace {

// sendEvent runs the widget's handler before it returns, so a test can read the result on the next
// line. `button` is the one that caused the event and `buttons` those held after it: a release
// names the left button but holds none, a move names none.
void Send(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}
// With no button held, the move lets the control find what lies under the pointer; the tests read
// GetHitKind and the cursor shape right after it.
void Hover(QWidget* w, QPoint pos) { Send(w, QEvent::MouseMove, pos, Qt::NoButton, Qt::NoButton); }
void Press(QWidget* w, QPoint pos) { Send(w, QEvent::MouseButtonPress, pos, Qt::LeftButton, Qt::LeftButton); }
void Drag(QWidget* w, QPoint pos) { Send(w, QEvent::MouseMove, pos, Qt::NoButton, Qt::LeftButton); }
void ReleaseAt(QWidget* w, QPoint pos) { Send(w, QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton); }

// A mid-grey picture layer with the selection over it, as the editor lays them out.
class AreaSelectTest : public ::testing::Test {
protected:
    // The callback goes in last, so nothing that the layout or the first show might report is
    // counted and each test starts with changes at 0.
    void SetUp() override {
        host = std::make_unique<QWidget>();
        host->resize(600, 400);
        // The background must be painted in the palette's grey, because the frame is checked by
        // the colours it inverts: 100 becomes 255 - 100 = 155.
        host->setAutoFillBackground(true);
        QPalette pal = host->palette();
        pal.setColor(QPalette::Window, QColor(100, 100, 100));
        host->setPalette(pal);
        // The host owns the selection as its Qt parent and deletes it, which is why the fixture
        // holds a plain pointer.
        select = new TAreaSelect(host.get());
        select->setGeometry(0, 0, 600, 400);
        host->show();
        select->OnSelectionChanged = [this](TAreaSelect& sender) {
            ++changes;
            lastState = sender.GetHasSelection();
        };
    }
    std::unique_ptr<QWidget> host;
    TAreaSelect* select = nullptr;
    int changes = 0;
    bool lastState = false;
};

// Corner 0 is the top left one and corner 3 the top right one, so the edge of an unturned frame
// points left, at 180 degrees. A negative angle is moved up by a full circle: -165 becomes 195,
// which is a turn of 15 counter-clockwise.
double SelectionEdgeDirection(const TCalcRect& c) {
    double d = VecDirection(c.Corners[3], c.Corners[0]) * 180 / M_PI;
    return d < 0 ? d + 360 : d;
}

}  // namespace

TEST_F(AreaSelectTest, CropModeShowsAResetFrameThatFollowsTheControlSize) {
    select->SetMode(0);
    EXPECT_TRUE(select->GetHasSelection());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(select->Calc().BoundsWidth, 600);
    EXPECT_EQ(select->Calc().AxisRect(), QRect(0, 0, 600, 400));  // 3:2 fills it
    // Half of both sides keeps the area at 3:2, so the scaled frame still fills it without a band
    // at any edge.
    select->resize(300, 200);
    EXPECT_EQ(select->Calc().AxisRect(), QRect(0, 0, 300, 200));
}

TEST_F(AreaSelectTest, RegionModeClickRemovesAndDragDrawsANewRectangle) {
    // With the ratio free, both coordinates of the pointer count. The 160 x 120 rectangle expected
    // below is 4:3, which a frame held at 3:2 could not take.
    select->Calc().KeepRatio = false;
    select->SetMode(1);
    EXPECT_FALSE(select->GetHasSelection());
    // The change of mode is reported once although it leaves no selection.
    EXPECT_EQ(changes, 1);
    Hover(select, QPoint(100, 100));
    Press(select, QPoint(100, 100));
    Drag(select, QPoint(102, 103));  // still within the dead zone
    EXPECT_FALSE(select->GetHasSelection());
    // 100 right and 80 down is clearly a drag. The rectangle exists from here on, while the button
    // is still held, and the callback has already seen it.
    Drag(select, QPoint(200, 180));
    EXPECT_TRUE(select->GetHasSelection());
    EXPECT_TRUE(lastState);
    const int afterDraw = changes;
    // One report came from SetMode and at least one from the drawing; how many the moves add is
    // left open.
    EXPECT_GE(afterDraw, 2);
    Drag(select, QPoint(260, 220));
    ReleaseAt(select, QPoint(260, 220));
    EXPECT_TRUE(select->GetHasSelection());
    // The rectangle runs from the point of the press, not from where the dead zone ended: (100,
    // 100) to (260, 220) is 160 x 120.
    EXPECT_EQ(select->Calc().AxisRect(), QRect(100, 100, 160, 120));

    // A drag from inside moves the rectangle.
    Hover(select, QPoint(150, 150));
    // Kind 2 is the inside of the rectangle, 1 a corner handle and 0 neither of them.
    EXPECT_EQ(select->GetHitKind(), 2);
    EXPECT_EQ(select->cursor().shape(), Qt::PointingHandCursor);
    Press(select, QPoint(150, 150));
    Drag(select, QPoint(170, 140));
    ReleaseAt(select, QPoint(170, 140));
    // The pointer went 20 right and 10 up, so the corner goes from (100, 100) to (120, 90) and the
    // size stays.
    EXPECT_EQ(select->Calc().AxisRect(), QRect(120, 90, 160, 120));

    // A click outside it removes it.
    Hover(select, QPoint(450, 300));
    EXPECT_EQ(select->GetHitKind(), 0);
    // Press and release at one point make a click: no movement leaves the dead zone, so no new
    // rectangle takes the place of the removed one.
    Press(select, QPoint(450, 300));
    ReleaseAt(select, QPoint(450, 300));
    EXPECT_FALSE(select->GetHasSelection());
    EXPECT_FALSE(lastState);
    EXPECT_GT(changes, afterDraw);

    // And a drag from outside starts a new one.
    Hover(select, QPoint(400, 50));
    Press(select, QPoint(400, 50));
    Drag(select, QPoint(300, 150));
    ReleaseAt(select, QPoint(300, 150));
    EXPECT_TRUE(select->GetHasSelection());
    EXPECT_TRUE(lastState);
    // This drag runs left and down, from the top right corner to the bottom left one; AxisRect
    // still gives the top left corner and positive sides.
    EXPECT_EQ(select->Calc().AxisRect(), QRect(300, 50, 100, 100));
}

TEST_F(AreaSelectTest, TextModeKeepsItsRectangleOnAClick) {
    select->Calc().KeepRatio = false;  // as the editor sets it for the free rectangles
    select->SetMode(2);
    Press(select, QPoint(50, 60));
    Drag(select, QPoint(250, 160));
    ReleaseAt(select, QPoint(250, 160));
    ASSERT_TRUE(select->GetHasSelection());
    // The point lies well outside the rectangle from (50, 60) to (250, 160). In mode 1 the same
    // click would remove it.
    Hover(select, QPoint(500, 350));
    Press(select, QPoint(500, 350));
    ReleaseAt(select, QPoint(500, 350));
    EXPECT_TRUE(select->GetHasSelection());
    // A corner handle drags that corner with the opposite one fixed.
    Hover(select, QPoint(252, 158));
    EXPECT_EQ(select->GetHitKind(), 1);
    Press(select, QPoint(252, 158));
    Drag(select, QPoint(280, 200));
    ReleaseAt(select, QPoint(280, 200));
    // The corner jumps to the pointer and does not keep the 2 pixels by which the handle was
    // missed: from (50, 60) to (280, 200) is 230 x 140.
    EXPECT_EQ(select->Calc().AxisRect(), QRect(50, 60, 230, 140));
}

TEST_F(AreaSelectTest, CropCornerDragsResizeAlongTheDiagonalAndTurnSideways) {
    select->SetMode(0);
    // The frame of mode 0 fills the control, so it has to shrink first to have room for growing
    // and turning.
    select->Grow(-100);
    const QRect start = select->Calc().AxisRect();
    const QPoint corner = select->Calc().Corners[0];
    // The drags below are reckoned from corner 0 as the top left one, which holds just for an
    // unturned frame.
    ASSERT_EQ(corner, start.topLeft());
    const QPoint centre = select->Calc().Centre;

    Hover(select, corner + QPoint(1, 1));
    EXPECT_EQ(select->GetHitKind(), 1);
    EXPECT_EQ(select->cursor().shape(), Qt::PointingHandCursor);
    Press(select, corner + QPoint(1, 1));
    Drag(select, corner + QPoint(1, 2));  // dead zone: under 3 pixels from the corner
    EXPECT_EQ(select->Calc().AxisRect(), start);
    // Outwards along the diagonal: larger about the same centre, still 3:2.
    const QPoint outwards = corner - (centre - corner) / 10;
    Drag(select, outwards);
    const QRect grown = select->Calc().AxisRect();
    EXPECT_GT(grown.width(), start.width());
    // Corners lie on whole pixels, so the ratio and the centre are met within a small tolerance.
    EXPECT_NEAR(grown.width() / double(grown.height()), 1.5, 0.02);
    EXPECT_NEAR(select->Calc().Centre.x(), centre.x(), 1);
    EXPECT_NEAR(select->Calc().Centre.y(), centre.y(), 1);
    // A drag that began along the diagonal resizes and must not turn the frame at all.
    EXPECT_NEAR(SelectionEdgeDirection(select->Calc()), 180, 0.01);
    ReleaseAt(select, outwards);

    // Sideways: the frame turns and keeps its size.
    const QPoint c0 = select->Calc().Corners[0];
    Hover(select, c0);
    ASSERT_EQ(select->GetHitKind(), 1);
    Press(select, c0);
    // The diagonal of a 3:2 frame runs along (3, 2), and (-12, 18) is square to it, since -12 * 3
    // + 18 * 2 = 0. The movement has no part that would resize.
    Drag(select, c0 + QPoint(-12, 18));
    ReleaseAt(select, c0 + QPoint(-12, 18));
    EXPECT_GT(SelectionEdgeDirection(select->Calc()), 182);
    // The sides of a turned frame no longer run along the axes, so the width is measured between
    // corners 0 and 3.
    EXPECT_NEAR(VecLength(VecSub(select->Calc().Corners[0], select->Calc().Corners[3])), grown.width(), 1.5);
}

TEST_F(AreaSelectTest, CropFrameMovesWithTheMouseInsideTheControl) {
    select->SetMode(0);
    select->Grow(-100);
    const QRect start = select->Calc().AxisRect();
    Hover(select, start.center());
    EXPECT_EQ(select->GetHitKind(), 2);
    Press(select, start.center());
    // This move already brings the frame down by 10, so the next one is purely sideways and
    // stopping at the left edge costs no height.
    Drag(select, start.center() + QPoint(-20, 10));
    Drag(select, start.center() + QPoint(-1000, 10));  // held at the left edge
    ReleaseAt(select, start.center() + QPoint(-1000, 10));
    const QRect moved = select->Calc().AxisRect();
    EXPECT_EQ(moved.left(), 0);
    EXPECT_EQ(moved.size(), start.size());
    EXPECT_EQ(moved.top(), start.top() + 10);
    // Away from the moved frame the hand must give way to the arrow again.
    Hover(select, QPoint(599, 2));
    EXPECT_EQ(select->GetHitKind(), 0);
    EXPECT_EQ(select->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(AreaSelectTest, ButtonsGrowShiftAndTurnTheFrame) {
    select->SetMode(0);
    // A frame that fills the control cannot grow, so it is made smaller before Grow(10) is tried.
    select->Grow(-10);
    const QRect a = select->Calc().AxisRect();
    select->Grow(10);
    EXPECT_GT(select->Calc().AxisRect().width(), a.width());
    select->Grow(-60);
    const QRect b = select->Calc().AxisRect();
    // Axis 1 is horizontal and axis 2 vertical, with down as positive; the two calls add up to 10
    // right and 10 up.
    select->MoveBy(1, 10);
    select->MoveBy(2, -10);
    EXPECT_EQ(select->Calc().AxisRect(), b.translated(10, -10));
    select->RotateBy(15);
    EXPECT_NEAR(SelectionEdgeDirection(select->Calc()), 195, 0.3);
    select->RotateBy(-15);
    // The first step back undoes the turn from 195 to 180, the second goes past it to 165.
    select->RotateBy(-15);
    EXPECT_NEAR(SelectionEdgeDirection(select->Calc()), 165, 0.3);
    // Reset has to undo size, place and turn together, as the frame is smaller, moved and turned
    // at this point.
    select->Reset();
    EXPECT_EQ(select->Calc().AxisRect(), QRect(0, 0, 600, 400));
}

TEST_F(AreaSelectTest, FrameInvertsWhatLiesUnderIt) {
    select->SetMode(1);
    Press(select, QPoint(100, 100));
    Drag(select, QPoint(300, 200));
    ReleaseAt(select, QPoint(300, 200));
    // The host is grabbed, not the selection alone, because the frame inverts what its parent
    // painted below it.
    const QImage shot = host->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QColor inverted(155, 155, 155), grey(100, 100, 100);
    EXPECT_EQ(shot.pixelColor(200, 100), inverted);  // top edge
    EXPECT_EQ(shot.pixelColor(100, 150), inverted);  // left edge
    EXPECT_EQ(shot.pixelColor(200, 150), grey);      // inside untouched
    EXPECT_EQ(shot.pixelColor(305, 200), inverted);  // the handle circle right of corner (300, 200)
    EXPECT_EQ(shot.pixelColor(50, 50), grey);
    select->ShowSelection(false);
    const QImage hidden = host->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The same pixel of the top edge was inverted before, so this shows that hiding takes the
    // frame off the picture.
    EXPECT_EQ(hidden.pixelColor(200, 100), grey);
}
