/*
 * Checks how a slider turns its position into a knob place and a knob drag back into a position.
 * Most tests use a knob of 20 x 20 on a slider 200 long, which leaves 180 pixels of travel for the
 * range 0 to 100. Positions are set directly or by mouse events sent to the native window, and the
 * OnChange handler records what was reported in changes. Tests that drag must call Show first,
 * since the native window is needed to receive the events.
 */
#include "ui/XVSlider.h"

#include "tests/ui/UiWidgetSupport.h"

#include <gtest/gtest.h>

#include <QWindow>

#include <set>

namespace {

// A mouse event delivered to the window, as the window system delivers it: Qt
// finds the widget under the point and keeps a pressed widget as the target
// of the moves and the release.
void WindowMouse(QWidget* top, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
    // The handle is null until the widget has a native window. The assert leaves this helper
    // alone, so the calling test goes on after a failure.
    QWindow* window = top->windowHandle();
    ASSERT_NE(window, nullptr);
    // The point is relative to the window, so it serves as both local and window position; the
    // global one is derived from it.
    QMouseEvent event(type, QPointF(pos), QPointF(pos), QPointF(top->mapToGlobal(pos)), button, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(window, &event);
}

class SliderTest : public SkinnedWidgetTest {
protected:
    // The knob style must be defined before MakeSlider applies it. The window is large enough for
    // drags that end well outside the slider.
    void SetUp() override {
        SkinnedWidgetTest::SetUp();
        Design(R"(<button style="knob" minimum_width="20" minimum_height="20"/>)");
        window.resize(400, 400);
    }

    // A slider on the window with a 20 x 20 knob, range 0..100.
    TXVSlider* MakeSlider(int width, int height) {
        // The window owns the slider, so tests do not delete it.
        auto* slider = new TXVSlider(&window);
        slider->setGeometry(10, 10, width, height);
        slider->SetButtonStyle("knob");
        slider->OnChange = [this](TCustomXVSlider* sender) { changes.push_back(sender->Position()); };
        return slider;
    }
    void Show() {
        window.show();
        QApplication::processEvents();
    }
    // Drags the knob by its point (5, 5) to the given knob place (slider coordinates).
    void Drag(TXVSlider* slider, QPoint from, std::vector<QPoint> to, bool release = true) {
        // Places are top left corners of the knob in slider coordinates; adding the slider's
        // position and the grip gives the window point of the mouse. The list must not be empty
        // when the drag is released, because its last entry is the release point.
        const QPoint origin = slider->pos();
        const QPoint grip(5, 5);
        // A move without a button comes first, so the knob has the mouse over it before it is
        // pressed, as with a real mouse.
        WindowMouse(&window, QEvent::MouseMove, origin + from + grip, Qt::NoButton, Qt::NoButton);
        WindowMouse(&window, QEvent::MouseButtonPress, origin + from + grip, Qt::LeftButton, Qt::LeftButton);
        for (const QPoint& p : to)
            WindowMouse(&window, QEvent::MouseMove, origin + p + grip, Qt::NoButton, Qt::LeftButton);
        if (release)
            WindowMouse(&window, QEvent::MouseButtonRelease, origin + to.back() + grip, Qt::LeftButton,
                        Qt::NoButton);
    }

    TXVPanel window;
    std::vector<int> changes;
};

TEST_F(SliderTest, PositionPlacesTheKnobAlongAHorizontalTrack) {
    auto* slider = MakeSlider(200, 30);
    EXPECT_EQ(slider->Knob()->size(), QSize(20, 20));
    EXPECT_FALSE(slider->IsVertical());
    struct Case {
        int position, left;
    };
    // Left is 180 * position / 100, so 25 gives 45. Values outside the range are clamped first: -5
    // lands at 0 and 300 at 180. Across the track the knob is centred, (30 - 20) / 2 = 5.
    for (const Case c : {Case{0, 0}, Case{50, 90}, Case{100, 180}, Case{25, 45}, Case{-5, 0}, Case{300, 180}}) {
        slider->SetPosition(c.position);
        EXPECT_EQ(slider->Knob()->x(), c.left) << c.position;
        EXPECT_EQ(slider->Knob()->y(), 5) << c.position;
    }
    EXPECT_EQ(slider->Position(), 100);
}

TEST_F(SliderTest, AVerticalSliderHasMinAtTheTop) {
    auto* slider = MakeSlider(30, 200);
    // Taller than wide makes it vertical; the same 180 pixels of travel now run along y.
    EXPECT_TRUE(slider->IsVertical());
    EXPECT_EQ(slider->Knob()->pos(), QPoint(5, 0));
    slider->SetPosition(50);
    EXPECT_EQ(slider->Knob()->pos(), QPoint(5, 90));
    slider->SetPosition(100);
    EXPECT_EQ(slider->Knob()->pos(), QPoint(5, 180));
}

TEST_F(SliderTest, DraggingTheKnobSetsThePosition) {
    auto* slider = MakeSlider(200, 30);
    Show();
    Drag(slider, QPoint(0, 5), {QPoint(20, 5), QPoint(45, 5)}, false);
    EXPECT_EQ(slider->Position(), 25);
    EXPECT_EQ(slider->Knob()->x(), 45);
    EXPECT_TRUE(slider->Knob()->Dragging());
    // Each move reports at once: 20 / 180 * 100 = 11.1 becomes 11, and 45 / 180 * 100 is exactly
    // 25.
    EXPECT_EQ(changes, (std::vector<int>{11, 25}));
    WindowMouse(&window, QEvent::MouseButtonRelease, slider->pos() + QPoint(50, 10), Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(slider->Knob()->Dragging());
    EXPECT_EQ(slider->Knob()->x(), 45);
}

TEST_F(SliderTest, DraggingPastTheEndStopsAtMax) {
    auto* slider = MakeSlider(200, 30);
    Show();
    // Far beyond the slider, down and to the right: the knob stays on the track.
    Drag(slider, QPoint(0, 5), {QPoint(150, 5), QPoint(360, 90)}, false);
    EXPECT_EQ(slider->Position(), 100);
    // The mouse went to 90 below the track, but y stays 5, as the knob moves along one axis.
    EXPECT_EQ(slider->Knob()->pos(), QPoint(180, 5));
    // Pressed-looking while dragged, though the mouse is far from it.
    EXPECT_EQ(slider->Knob()->Model().VisualState, 3);
    WindowMouse(&window, QEvent::MouseButtonRelease, slider->pos() + QPoint(365, 95), Qt::LeftButton, Qt::NoButton);
    EXPECT_NE(slider->Knob()->Model().VisualState, 3);
    // And back past the start.
    Drag(slider, QPoint(180, 5), {QPoint(-100, 5)});
    EXPECT_EQ(slider->Position(), 0);
    EXPECT_EQ(slider->Knob()->x(), 0);
}

TEST_F(SliderTest, TheKnobSnapsToThePositionsPlaceOnRelease) {
    auto* slider = MakeSlider(200, 30);
    slider->SetMax(4);  // 45 pixels per step
    Show();
    Drag(slider, QPoint(0, 5), {QPoint(60, 5)}, false);
    // The position is rounded while the knob stays under the mouse at 60. Releasing places it
    // where position 1 belongs, 180 / 4 = 45.
    EXPECT_EQ(slider->Position(), 1);  // 60 / 180 x 4 = 1.33
    EXPECT_EQ(slider->Knob()->x(), 60);
    WindowMouse(&window, QEvent::MouseButtonRelease, slider->pos() + QPoint(65, 10), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(slider->Knob()->x(), 45);
}

TEST_F(SliderTest, DraggingAVerticalKnob) {
    auto* slider = MakeSlider(30, 200);
    Show();
    Drag(slider, QPoint(5, 0), {QPoint(5, 135)});
    // 135 / 180 * 100 is exactly 75, so the release does not shift the knob.
    EXPECT_EQ(slider->Position(), 75);
    EXPECT_EQ(slider->Knob()->pos(), QPoint(5, 135));
}

TEST_F(SliderTest, RangeChanges) {
    auto* slider = MakeSlider(200, 30);
    // A maximum below the minimum drags the minimum and the position down with it, and this is
    // reported as one change.
    slider->SetMax(-10);
    EXPECT_EQ(slider->Min(), -10);
    EXPECT_EQ(slider->Max(), -10);
    EXPECT_EQ(slider->Position(), -10);
    EXPECT_EQ(changes, (std::vector<int>{-10}));
    // With Max equal to Min the knob sits at the start.
    EXPECT_EQ(slider->Knob()->x(), 0);

    changes.clear();
    // Min now exceeds Max, which is pushed up to 0 before the next call widens the range to 100.
    slider->SetMin(0);
    slider->SetMax(100);
    slider->SetPosition(50);
    changes.clear();
    slider->SetMax(200);
    EXPECT_EQ(slider->Position(), 50);
    // 180 * 50 / 200 = 45: the knob moves though the position does not, so nothing is reported.
    EXPECT_EQ(slider->Knob()->x(), 45);  // placed for the new range
    EXPECT_TRUE(changes.empty());
    // The position 50 falls below the new minimum, so it is raised to 60 and reported.
    slider->SetMin(60);
    EXPECT_EQ(slider->Position(), 60);
    EXPECT_EQ(changes, (std::vector<int>{60}));
    slider->SetMin(300);
    EXPECT_EQ(slider->Max(), 300);
    EXPECT_EQ(slider->Position(), 300);
    EXPECT_EQ(slider->Knob()->x(), 0);
}

TEST_F(SliderTest, SettingThePositionItHasFiresNothing) {
    auto* slider = MakeSlider(200, 30);
    slider->SetPosition(30);
    slider->SetPosition(30);
    // From 30 this clamps to 0 and reports 0. The following SetPosition(0) finds the value in
    // place and stays silent.
    slider->SetPosition(-1);
    slider->SetPosition(0);
    EXPECT_EQ(changes, (std::vector<int>{30, 0}));
}

TEST_F(SliderTest, AKnobLargerThanItsTrackStaysAtItsStart) {
    auto* slider = MakeSlider(200, 30);
    slider->resize(12, 8);  // horizontal, 8 less room than the knob
    // Travel would be 12 - 20 = -8 and centring would give y = -6. Both are held at 0, so the knob
    // does not leave the slider at the top left.
    slider->SetPosition(80);
    EXPECT_EQ(slider->Knob()->pos(), QPoint(0, 0));
}

TEST_F(SliderTest, TheTrackLeavesOutThePanelsClientBorders) {
    Design(R"(<panel style="track" client_border_left="10" client_border_right="10" client_border_top="4"
                     client_border_bottom="4"/>)");
    auto* slider = MakeSlider(220, 30);
    slider->SetStyle("track");
    slider->SetPosition(50);
    // The borders leave 220 - 20 = 200 by 30 - 8 = 22. Half of the 180 travel is 90, and centring
    // adds (22 - 20) / 2 = 1 to the top border.
    EXPECT_EQ(slider->TrackRect(), QRect(10, 4, 200, 22));
    EXPECT_EQ(slider->Knob()->pos(), QPoint(10 + 90, 4 + 1));
    // Qt holds back resize events for hidden widgets, so the slider has to be visible for the
    // resize to move the knob. The track is then 400 long, and half of 380 is 190.
    Show();
    slider->resize(420, 30);  // a resize places the knob again
    EXPECT_EQ(slider->Knob()->x(), 10 + 190);
}

TEST_F(SliderTest, KnobsAreNamedApartAndSizedByTheirStyle) {
    TXVSlider a, b;
    const std::string nameA = a.Knob()->objectName().toStdString(), nameB = b.Knob()->objectName().toStdString();
    EXPECT_NE(nameA, nameB);
    for (const std::string& name : {nameA, nameB}) {
        // Ensures that something follows the prefix; the search for a non-digit below would also
        // pass on a bare "Btn".
        ASSERT_GT(name.size(), 3u);
        EXPECT_EQ(name.substr(0, 3), "Btn");
        EXPECT_EQ(name.find_first_not_of("0123456789", 3), std::string::npos) << name;
    }
    EXPECT_EQ(a.Knob()->size(), QSize(30, 30));
    EXPECT_EQ(a.Knob()->parentWidget(), &a);
    a.SetButtonStyle("knob");
    EXPECT_EQ(a.ButtonStyle(), "knob");
    EXPECT_EQ(a.Knob()->size(), QSize(20, 20));
    // Clearing the style brings back the 30 x 30 size of an unstyled knob at once.
    a.SetButtonStyle("");
    EXPECT_EQ(a.Knob()->size(), QSize(30, 30));
}

TEST_F(SliderTest, AnUnstyledKnobCanBeDragged) {
    auto* slider = new TXVSlider(&window);
    // An unstyled knob is 30 wide, which leaves 200 pixels of travel, so a drag to 100 means
    // position 50.
    slider->setGeometry(0, 0, 230, 30);
    Show();
    Drag(slider, QPoint(0, 0), {QPoint(100, 0)});
    EXPECT_EQ(slider->Position(), 50);
}

}  // namespace
