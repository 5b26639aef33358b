/*
 * Checks the button in two layers: first the plain model, which turns input flags into a visual
 * state and a press into an action, then real widgets driven by sent events. The fixture gives
 * each state its own colour, so a test can read from a painted pixel which state was drawn. Clicks
 * are counted through a handler that Make attaches. Clicks by mouse or space bar are posted, so a
 * test must run the event loop before it reads the counter, while those from Escape, Return and
 * accelerators are counted at once.
 */
#include "ui/XVButton.h"

#include "ui/XVConsts.h"
#include "tests/ui/UiWidgetSupport.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>

namespace {

// Rows give mouse state, key state, focused, down, enabled and the expected result. Up, focused,
// hot and pressed give 0 to 3, and a button that is down adds 4, so mouse state 2 on a down button
// gives 3 + 4 = 7. Mouse state 3, held but dragged off, shows as hot. Disabled gives 8 whatever
// else is set.
TEST(ButtonModelTest, VisualStates) {
    struct Case {
        int mouse, key;
        bool focused, down, enabled;
        int expected;
    };
    const Case cases[] = {
        {0, 0, false, false, true, 0}, {0, 0, true, false, true, 1},  {1, 0, true, false, true, 2},
        {3, 0, false, false, true, 2}, {2, 0, false, false, true, 3}, {0, 1, false, false, true, 3},
        {0, 0, false, true, true, 4},  {0, 0, true, true, true, 5},   {1, 0, false, true, true, 6},
        {2, 0, false, true, true, 7},  {2, 0, true, true, false, 8},  {0, 0, false, true, false, 8},
    };
    for (const Case& c : cases) {
        TXVButtonModel m;
        m.MouseState = c.mouse;
        m.KeyState = c.key;
        m.Focused = c.focused;
        m.Down = c.down;
        m.Enabled = c.enabled;
        // The inputs are streamed without separators, so a failing row shows up as five digits in
        // the table's order.
        EXPECT_EQ(m.ComputeVisualState(), c.expected) << c.mouse << c.key << c.focused << c.down << c.enabled;
    }
}

// HandlePress reports what to do instead of doing it: SetDown is the new down state, or empty when
// it stays as it is, and PostClick tells whether a click follows.
TEST(ButtonModelTest, PressesByGroupAndMode) {
    struct Case {
        const char* name;
        bool exclusive;
        int group;
        bool down, allowAllUp, pressing;
        std::optional<bool> setDown;
        bool post;
    };
    // A plain button clicks on release, an exclusive one on each press, even when it has to stay
    // down. A grouped button clicks when pressed while up; once down, it comes up again only with
    // AllowAllUp, and then on release. Exclusive goes before the group: the release row with group
    // 3 does nothing, although a merely grouped button with the same flags would come up.
    const Case cases[] = {
        {"plain press", false, 0, false, false, true, std::nullopt, false},
        {"plain release", false, 0, false, false, false, std::nullopt, true},
        {"exclusive up press", true, 0, false, false, true, true, true},
        {"exclusive down press", true, 0, true, false, true, std::nullopt, true},
        {"exclusive down press all up", true, 0, true, true, true, false, true},
        {"exclusive release", true, 3, true, true, false, std::nullopt, false},
        {"group up press", false, 5, false, false, true, true, true},
        {"group down press", false, 5, true, false, true, std::nullopt, false},
        {"group down release", false, 5, true, false, false, std::nullopt, false},
        {"group down release all up", false, 5, true, true, false, false, true},
    };
    for (const Case& c : cases) {
        TXVButtonModel m;
        m.Exclusive = c.exclusive;
        m.TabGroup = c.group;
        m.Down = c.down;
        m.AllowAllUp = c.allowAllUp;
        const auto r = m.HandlePress(c.pressing);
        EXPECT_EQ(r.SetDown, c.setDown) << c.name;
        EXPECT_EQ(r.PostClick, c.post) << c.name;
    }
}

// Hit tests look up the unstretched picture, so a position in the control has to be mapped back.
// The edges keep their size and only the middle is scaled, which is why 3, inside the left edge of
// 5, stays 3.
TEST(ButtonModelTest, HitMappingThroughTheFixedEdges) {
    // Picture 30 wide with edges 5 and 5, control 90 wide.
    EXPECT_EQ(TXVButtonModel::MapToPicture(3, 5, 5, 30, 90), 3);
    // The middle is 80 wide in the control and 20 in the picture: 5 + (45 - 5) * 20 / 80 = 15.
    EXPECT_EQ(TXVButtonModel::MapToPicture(45, 5, 5, 30, 90), 15);
    // The right edge is measured from the right: 88 lies 2 before the control's end, and so does
    // 28 in the picture.
    EXPECT_EQ(TXVButtonModel::MapToPicture(88, 5, 5, 30, 90), 28);
}

class ButtonTest : public SkinnedWidgetTest {
protected:
    // The base SetUp has to come first, as it sets the folder that PutPicture writes to.
    void SetUp() override {
        SkinnedWidgetTest::SetUp();
        // 20 x 20 state pictures: the left half opaque in the state's own colour, the right half clear.
        const std::vector<std::pair<std::string, QColor>> states = {
            {"Up", Qt::darkBlue}, {"Focus", Qt::darkCyan}, {"High", Qt::blue}, {"Press", Qt::darkRed},
            {"Down", Qt::darkGreen}, {"Dis", Qt::gray}};
        for (const auto& [id, colour] : states) {
            QImage image(20, 20, QImage::Format_ARGB32);
            // A new QImage has undefined pixels, so the right half must be cleared explicitly for
            // the hit tests to find it transparent.
            image.fill(Qt::transparent);
            for (int y = 0; y < 20; ++y)
                for (int x = 0; x < 10; ++x)
                    image.setPixelColor(x, y, colour);
            PutPicture("B/T" + id + ".png", image);
        }
        // The mask's %s stands for the state part of the file names written above, such as "Up" or
        // "Dis". Styles with master="t" build on the first button style and change only what they
        // name.
        Design(R"(<font style="f" name="DejaVu Sans" size="9"/>
                  <button style="t" image_id_mask="B\T%s.png" font="f"/>
                  <button style="x" master="t" exclusive="true"/>
                  <button style="hint" master="t" use_caption="AsHint"/>
                  <button style="dyn" font="f" dyn_resize_direction="left" border_left="4" border_right="4"/>
                  <button style="spacing" master="t" inner_spacing="6" use_caption="ignore"/>
                  <button style="repeat" master="t" auto_updown="100"/>)");
    }

    // The parent owns the button. The handler keeps the bare pointer to the counter, so the
    // counter must live for as long as clicks can arrive.
    TXVButton* Make(QWidget* parent, const std::string& style, int* clicks) {
        auto* b = new TXVButton(parent);
        b->SetStyle(style);
        b->OnClick = [clicks](TXVButton*) { ++*clicks; };
        return b;
    }
    // Types a key where the keyboard input goes: the focused widget, else the window.
    static void Type(QWidget* window, int key, Qt::KeyboardModifiers modifiers, const QString& text) {
        // The target is chosen once, before the press, so the release reaches the same widget even
        // if the press moves the focus.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
        QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
        QApplication::sendEvent(target, &release);
    }
    // Runs a real event loop instead of sleeping, so timers fire and posted events are delivered
    // during the wait.
    static void Wait(int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Moves first so that the button is hot before the press. The point (5, 10) lies in the opaque
    // left half; at x 10 or more the picture is clear and would not be hit.
    void Click(TXVButton* b) {
        MoveTo(b, {5, 10});
        Press(b, {5, 10});
        Release(b, {5, 10});
        QApplication::processEvents();
    }
};

TEST_F(ButtonTest, MouseStatesFollowTheOpaquePixels) {
    QWidget window;
    int clicks = 0;
    TXVButton* b = Make(&window, "t", &clicks);
    EXPECT_EQ(b->size(), QSize(20, 20));  // sized from its picture
    // HitTest gives the opacity of the picture at that point, 255 in the coloured half and 0 in
    // the clear half.
    EXPECT_EQ(b->HitTest(5, 10), 255);
    EXPECT_EQ(b->HitTest(15, 10), 0);
    EXPECT_EQ(b->Model().VisualState, 0);

    MoveTo(b, {15, 10});
    EXPECT_EQ(b->Model().MouseState, 0);  // over a clear pixel: not hot
    MoveTo(b, {5, 10});
    EXPECT_EQ(b->Model().VisualState, 2);
    // Pixel (3, 3) is in the coloured half, so it shows which state picture was painted.
    EXPECT_EQ(b->grab().toImage().pixelColor(3, 3), QColor(Qt::blue));

    Press(b, {5, 10});
    EXPECT_EQ(b->Model().VisualState, 3);
    EXPECT_EQ(b->grab().toImage().pixelColor(3, 3), QColor(Qt::darkRed));
    MoveTo(b, {15, 10}, Qt::LeftButton);  // dragged off: pressed, not over it
    // State 3 remembers that the button is still held, so moving back returns to 2 and the release
    // then clicks.
    EXPECT_EQ(b->Model().MouseState, 3);
    MoveTo(b, {5, 10}, Qt::LeftButton);
    EXPECT_EQ(b->Model().MouseState, 2);
    Release(b, {5, 10});
    EXPECT_EQ(clicks, 0);  // the click is posted
    QApplication::processEvents();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(b->Model().VisualState, 2);

    // Released off the button: no click.
    Press(b, {5, 10});
    MoveTo(b, {15, 10}, Qt::LeftButton);
    Release(b, {15, 10});
    QApplication::processEvents();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(b->Model().MouseState, 0);

    b->SetAllowAllUp(true);
    b->SetDown(true);
    b->setEnabled(false);
    // The button is also down here, which alone would give 4 or more; disabled takes precedence.
    EXPECT_EQ(b->Model().VisualState, 8);
    EXPECT_EQ(b->grab().toImage().pixelColor(3, 3), QColor(Qt::gray));
}

TEST_F(ButtonTest, GroupedButtonsKeepOneDown) {
    QWidget window;
    int clicks = 0;
    std::vector<TXVButton*> group;
    for (int i = 0; i < 3; ++i) {
        // The buttons may lie on top of each other, since events are sent to a chosen widget and
        // not found by position.
        group.push_back(Make(&window, "t", &clicks));
        group.back()->SetTabGroup(5);
    }
    TXVButton* other = Make(&window, "t", &clicks);
    other->SetTabGroup(6);
    // Already down in group 6, so it would show if a press in group 5 reached beyond its own
    // group.
    other->SetDown(true);

    Click(group[0]);
    EXPECT_TRUE(group[0]->Down());
    EXPECT_EQ(clicks, 1);
    Click(group[1]);
    EXPECT_TRUE(group[1]->Down());
    EXPECT_FALSE(group[0]->Down());
    EXPECT_FALSE(group[2]->Down());
    EXPECT_TRUE(other->Down());  // another group
    EXPECT_EQ(clicks, 2);
    // Pressed again while down: stays down, no click.
    Click(group[1]);
    EXPECT_TRUE(group[1]->Down());
    EXPECT_EQ(clicks, 2);
}

TEST_F(ButtonTest, ExclusiveButtonsToggleOnPress) {
    QWidget window;
    int clicks = 0;
    TXVButton* b = Make(&window, "x", &clicks);
    b->SetAllowAllUp(true);
    Click(b);
    EXPECT_TRUE(b->Down());
    Click(b);
    EXPECT_FALSE(b->Down());
    EXPECT_EQ(clicks, 2);
    // The button is up at this point. The third click puts it down and the fourth leaves it down,
    // yet both count, which makes 4.
    b->SetAllowAllUp(false);
    Click(b);
    Click(b);
    EXPECT_TRUE(b->Down());  // down by the mouse, never up again
    EXPECT_EQ(clicks, 4);
}

TEST_F(ButtonTest, KeyboardSpaceEscapeAndEnter) {
    QWidget window;
    int clicks = 0, cancels = 0, defaults = 0;
    TXVButton* b = Make(&window, "t", &clicks);
    // Space holds the button as the mouse does: the press only shows state 3, and the click is
    // posted on release.
    Key(b, QEvent::KeyPress, Qt::Key_Space);
    EXPECT_EQ(b->Model().VisualState, 3);
    Key(b, QEvent::KeyRelease, Qt::Key_Space);
    QApplication::processEvents();
    EXPECT_EQ(clicks, 1);

    TXVButton* cancel = Make(&window, "t", &cancels);
    cancel->SetCancel(true);
    TXVButton* ok = Make(&window, "t", &defaults);
    ok->SetDefault(true);
    window.show();
    // Sent to the window, not to a button: the window's buttons have to be found through their
    // cancel and default flags. Neither key may touch the plain button, whose count stays 1.
    Key(&window, QEvent::KeyPress, Qt::Key_Escape);
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(defaults, 0);
    Key(&window, QEvent::KeyPress, Qt::Key_Return);
    EXPECT_EQ(defaults, 1);
    EXPECT_EQ(clicks, 1);
}

TEST_F(ButtonTest, AcceleratorsClickTheButtonOfTheirWindow) {
    QWidget window;
    window.resize(400, 100);
    int ok = 0, cancel = 0, hidden = 0, disabled = 0, elsewhere = 0, amp = 0;
    TXVButton* okButton = Make(&window, "t", &ok);
    okButton->SetCaption("&OK");
    // The marked letter need not be the first: here it is the second "b".
    Make(&window, "t", &cancel)->SetCaption("Ab&brechen");
    TXVButton* hiddenButton = Make(&window, "t", &hidden);
    hiddenButton->SetCaption("&Hidden");
    hiddenButton->hide();
    TXVButton* disabledButton = Make(&window, "t", &disabled);
    disabledButton->SetCaption("&Disabled");
    disabledButton->setEnabled(false);
    Make(&window, "t", &amp)->SetCaption("Fotos && Bilder");
    auto* edit = new QLineEdit(&window);
    QWidget other;
    Make(&other, "t", &elsewhere)->SetCaption("&Other");
    other.show();
    window.show();
    // Qt reports a focus widget only within the active window, and a second window has just been
    // shown.
    QApplication::setActiveWindow(&window);
    okButton->setFocus();
    QApplication::processEvents();
    // Type sends to the focus widget, so without this focus the keys below would test something
    // else.
    ASSERT_EQ(QApplication::focusWidget(), okButton);

    // A button takes no characters: the letter alone is enough, in any case.
    Type(&window, Qt::Key_B, Qt::NoModifier, "b");
    EXPECT_EQ(cancel, 1);
    Type(&window, Qt::Key_O, Qt::AltModifier, "o");
    EXPECT_EQ(ok, 1);
    // Hidden and disabled buttons, a literal "&" and other windows' buttons do not answer.
    Type(&window, Qt::Key_H, Qt::AltModifier, "h");
    Type(&window, Qt::Key_D, Qt::AltModifier, "d");
    Type(&window, Qt::Key_Ampersand, Qt::AltModifier, "&");
    Type(&window, Qt::Key_O, Qt::AltModifier, "");  // Alt without text: the key's letter
    EXPECT_EQ(ok, 2);
    // Control is no accelerator key: the count stays at the 2 reached with Alt.
    Type(&window, Qt::Key_O, Qt::ControlModifier, "o");
    EXPECT_EQ(ok, 2);
    // A sum of zero means that each of the four is zero, since the counters only go up. The
    // "&Other" button was tempted twice by Alt+O.
    EXPECT_EQ(hidden + disabled + amp + elsewhere, 0);

    // In an edit the letter is text; with Alt it is the accelerator.
    edit->setFocus();
    QApplication::processEvents();
    Type(&window, Qt::Key_B, Qt::NoModifier, "b");
    EXPECT_EQ(edit->text(), "b");
    EXPECT_EQ(cancel, 1);
    // Shift makes the text an upper case "B", which still has to match the lower case letter in
    // the caption.
    Type(&window, Qt::Key_B, Qt::AltModifier | Qt::ShiftModifier, "B");
    EXPECT_EQ(cancel, 2);
    EXPECT_EQ(edit->text(), "b");
}

TEST_F(ButtonTest, AcceleratorLetterIsUnderlined) {
    // Unstyled buttons of one size draw the caption centred in their rectangle.
    auto paint = [](const std::string& caption) {
        TXVButton b;
        b.resize(80, 24);
        QPalette palette = b.palette();
        palette.setColor(QPalette::ButtonText, Qt::white);
        b.setPalette(palette);
        b.SetCaption(caption);
        return b.grab().toImage();
    };
    const QImage plain = paint("OK");
    const QImage marked = paint("&OK");
    ASSERT_EQ(plain.size(), marked.size());
    // Starts with an empty range: if no pixel differs, bottom stays -1 and the assertion below
    // fails instead of passing a meaningless difference.
    int top = plain.height(), bottom = -1;
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x)
            if (plain.pixel(x, y) != marked.pixel(x, y)) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    // The same text, and one thin line under it: no "&" drawn.
    ASSERT_GE(bottom, 0);
    // Inclusive rows, so a difference of 1 allows a line two pixels thick. A drawn "&" or shifted
    // text would spread over more rows.
    EXPECT_LE(bottom - top, 1);
    EXPECT_NE(paint("&&OK"), plain);  // shows "&OK"
}

TEST_F(ButtonTest, LeaveTimerEndsHotAndHeldStates) {
    QWidget window;
    window.setGeometry(0, 0, 200, 100);
    int clicks = 0;
    TXVButton* b = Make(&window, "repeat", &clicks);
    b->move(10, 10);
    window.show();
    QApplication::processEvents();
    // Sent mouse events do not move the real cursor, and the button has to stay hot after the
    // waits below with no further event. So the cursor itself is put over the same point that the
    // events use.
    QCursor::setPos(b->mapToGlobal(QPoint(5, 10)));
    QApplication::processEvents();
    MoveTo(b, {5, 10});
    ASSERT_EQ(b->Model().MouseState, 1);
    Wait(300);
    EXPECT_EQ(b->Model().MouseState, 1);  // still under the cursor

    // Held: the click repeats until the cursor has left the button.
    Press(b, {5, 10});
    // Timing varies between machines, so only a lower limit is checked: at least one repeat before
    // any release.
    Wait(700);
    EXPECT_GE(clicks, 1);
    // Only the cursor moves, and no event is sent by hand. The point (150, 80) is inside the
    // window but clear of the button, which starts at (10, 10) and is 20 x 20.
    QCursor::setPos(window.mapToGlobal(QPoint(150, 80)));
    Wait(300);
    EXPECT_EQ(b->Model().MouseState, 0);
    // The count so far is arbitrary, so it is kept and compared after another wait to show that
    // the repeats have ended.
    const int repeated = clicks;
    Wait(300);
    EXPECT_EQ(clicks, repeated);
    // In the button's coordinates this is (140, 70), outside it, so the late release must not add
    // a click.
    Release(b, b->mapFromGlobal(window.mapToGlobal(QPoint(150, 80))));
    QApplication::processEvents();
    EXPECT_EQ(clicks, repeated);
}

TEST_F(ButtonTest, CaptionsHintsAndLayout) {
    QWidget window;
    int clicks = 0;
    TXVButton* hint = Make(&window, "hint", &clicks);
    hint->SetCaption("Browse");
    // With use_caption="AsHint" the caption becomes the tool tip and takes no room in the layout.
    EXPECT_EQ(hint->toolTip(), "Browse");
    EXPECT_TRUE(hint->Layout().CaptionRect.isEmpty());

    // Growing to the left keeps the right edge remembered with the style, and the bottom edge.
    auto* dyn = new TXVButton(&window);
    dyn->setGeometry(200, 40, 80, 24);
    dyn->SetCaption("Short");
    // The style comes after the geometry, so the right edge it remembers is 200 + 80 = 280.
    dyn->SetStyle("dyn");
    const int right = 280;
    // Read only after the style is set, because the style may have changed the height.
    const int bottom = dyn->y() + dyn->height();
    dyn->SetCaption("A much longer caption");
    EXPECT_GT(dyn->width(), 80);
    // Uses x plus width, as QRect::right() would be one less.
    EXPECT_EQ(dyn->x() + dyn->width(), right);
    EXPECT_EQ(dyn->y() + dyn->height(), bottom);

    // A layout never writes into the style that all buttons of the style share.
    TXVButton* spaced = Make(&window, "spacing", &clicks);
    spaced->SetCaption("Anything");
    // use_caption="ignore" drops the spacing in this button's layout, while the style itself keeps
    // its 6.
    EXPECT_EQ(spaced->Layout().InnerSpacing, 0);
    EXPECT_EQ(spaced->ButtonStyle()->InnerSpacing, 6);
    TXVButton* wide = Make(&window, "t", &clicks);
    wide->SetCaption("Wider than the picture");
    // The caption makes the button wider than its 20 pixel picture, so the layout works out its
    // own border for stretching; the shared style keeps 0.
    EXPECT_EQ(wide->Layout().BgBorders[3], 9);  // 20 / 2 - 1 for this button
    EXPECT_EQ(wide->ButtonStyle()->BgBorders[3], 0);
    EXPECT_GT(wide->width(), 20);
}

TEST_F(ButtonTest, ClonesKeepStyleCaptionAndPlace) {
    QWidget window;
    int clicks = 0;
    TXVButton* b = Make(&window, "x", &clicks);
    b->SetCaption("Copy me");
    b->setObjectName("Original");
    b->SetTabGroup(2);
    b->move(7, 9);
    // CloneControl does not return the button type, so the cast checks that the copy is a real
    // TXVButton and not just some control.
    auto* copy = dynamic_cast<TXVButton*>(CloneControl(b, &window));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->StyleName(), "x");
    EXPECT_EQ(copy->Caption(), "Copy me");
    EXPECT_EQ(copy->TabGroup(), 2);
    EXPECT_EQ(copy->geometry(), b->geometry());
    EXPECT_EQ(copy->objectName(), "Original");
    // The copy carries the handler with its pointer to the same counter, so its click is counted
    // in the original's variable.
    Click(copy);
    EXPECT_EQ(clicks, 1);  // the same click handler
}

TEST_F(ButtonTest, ReloadedDesignReachesTheButtons) {
    QWidget window;
    int clicks = 0;
    TXVButton* b = Make(&window, "t", &clicks);
    auto before = b->ButtonStyle();
    std::weak_ptr<TButtonStyle> old = before;
    // The test's own reference has to go, otherwise it would keep the old style alive and the weak
    // pointer could never expire.
    before.reset();
    ClearAllStyles();
    Design(R"(<button style="t" image_id_mask="B\T%s.png" color="255"/>)");
    // Clearing and loading only change the registry; the broadcast is what makes existing buttons
    // fetch the new style and let go of the old one.
    ResourceManager().BroadcastDesignChanged();
    EXPECT_NE(b->ButtonStyle(), nullptr);
    EXPECT_EQ(b->ButtonStyle()->Color, 255);
    EXPECT_TRUE(old.expired());  // the replaced style is freed
}

}  // namespace

// A click that takes the button's screen away (a page that ends while its question is
// open) still has what its handler holds until the handler ends.
TEST_F(ButtonTest, AHandlerThatFreesItsOwnScreenKeepsWhatItHoldsUntilItEnds) {
    // On the heap and without an owner, because the click handler deletes it.
    auto* screen = new QWidget;
    screen->resize(100, 40);
    screen->show();
    int clicks = 0;
    TXVButton* b = Make(screen, "t", &clicks);
    b->setGeometry(0, 0, 40, 20);
    std::string told;
    const std::string name(64, 'x');  // held by the handler, not in the small buffer
    // "name" is copied into the handler, and the handler belongs to the button that goes away with
    // the screen. "told" is taken by reference and lives outside, so it can be checked afterwards.
    b->OnClick = [screen, name, &told](TXVButton*) {
        delete screen;
        // Reads the handler's own copy after the button has been destroyed; this works only if the
        // running handler is kept alive until it returns.
        told = name;
    };
    // The posted click runs in Click's processEvents, its last step, so nothing uses the button
    // after the handler has deleted it.
    Click(b);
    EXPECT_EQ(told, name);
}
