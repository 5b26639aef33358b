/*
 * Checks that TAnchorRecall keeps chosen controls in place while their parent changes size. It
 * collects direct children of the listed classes, FixAnchors pins them to the top left, and the
 * end of its scope gives them their old anchors back. The resize therefore has to happen between
 * FixAnchors and the closing brace. Controls it did not collect follow their anchors as usual,
 * which the tests use for contrast.
 */
#include "ui/AnchorRecall.h"

#include "ui/XVButton.h"
#include "ui/XVCtrls.h"
#include "ui/XVImage.h"
#include "ui/XVStdCtrls.h"

#include "tests/ui/UiWidgetSupport.h"

#include <gtest/gtest.h>

namespace {

using AnchorRecallTest = SkinnedWidgetTest;

// Adds nothing to its base. It exists so that one control matches two entries of a class list.
class TWideButton : public TXVButton {
public:
    using TXVButton::TXVButton;
};

// The order of the flags is left, top, right, bottom.
const TAnchors kBottomLeft{true, false, false, true};
const TAnchors kBottomRight{false, false, true, true};
const TAnchors kAll{true, true, true, true};

// A form not yet shown gets its resize events only when it is shown: the layout pass runs here.
void Resize(QWidget& form, QWidget* panel, int width, int height) {
    form.resize(width, height);
    // The form goes first: it gives the client-aligned panel its new size, which the second pass
    // needs to place the panel's children.
    Realign(&form);
    Realign(panel);
}

template <class T>
T* Child(QWidget* parent, const char* name, const QRect& bounds, TAnchors anchors) {
    // The parent owns the control, so the tests do not delete what they create here.
    auto* control = new T(parent);
    control->setObjectName(name);
    SetControlBounds(control, bounds);
    SetAnchors(control, anchors);
    return control;
}

// A form of 642 x 466 whose client panel holds bottom-anchored footer controls;
// its height shrinks to 461 as the wizard's does.
TEST_F(AnchorRecallTest, BottomAnchoredControlsKeepTheirPlacesThroughTheHeightChange) {
    QWidget form;
    form.resize(642, 466);
    EnableAlignment(&form);
    auto* panel = new TXVPanel(&form);
    SetControlBounds(panel, QRect(0, 0, 642, 466));
    SetAlign(panel, TAlign::alClient);

    auto* cancel = Child<TXVButton>(panel, "CancelButton", QRect(530, 424, 100, 30), kBottomRight);
    auto* next = Child<TWideButton>(panel, "NextButton", QRect(420, 424, 100, 30), kBottomRight);
    auto* label = Child<TXVLabel>(panel, "TurnOffLabel", QRect(30, 430, 300, 16), kBottomLeft);
    auto* check = Child<TXVCheckBox>(panel, "TurnWizardOffCheckbox", QRect(10, 430, 16, 16), kBottomLeft);
    // Not one of the classes: it follows its anchors.
    auto* content = Child<TXVPanel>(panel, "ContentPanel", QRect(10, 40, 622, 370), kAll);
    auto* gauge = Child<QWidget>(panel, "Gauge", QRect(10, 414, 200, 8), kBottomLeft);

    {
        // The derived button class is listed too: each control is remembered once.
        TAnchorRecall recall(panel, {ControlClassOf<TXVButton>(), ControlClassOf<TXVCheckBox>(),
                                     ControlClassOf<TXVLabel>(), ControlClassOf<TWideButton>()});
        // Six children, four remembered: the wide button matches both button classes but counts
        // once, while the content panel and the gauge match none.
        ASSERT_EQ(recall.Count(), 4);
        // In the panel's child order.
        EXPECT_EQ(recall.Control(0), cancel);
        EXPECT_EQ(recall.Control(1), next);
        EXPECT_EQ(recall.Control(2), label);
        EXPECT_EQ(recall.Control(3), check);
        recall.FixAnchors();
        // The button was tied to the right and bottom and is now tied to the left and top, so a
        // change of the panel's size no longer moves it.
        EXPECT_EQ(GetAnchors(cancel), (TAnchors{true, true, false, false}));
        Resize(form, panel, 642, 461);
    }
    EXPECT_EQ(panel->height(), 461);
    EXPECT_EQ(cancel->geometry(), QRect(530, 424, 100, 30));
    EXPECT_EQ(next->geometry(), QRect(420, 424, 100, 30));
    EXPECT_EQ(label->geometry(), QRect(30, 430, 300, 16));
    EXPECT_EQ(check->geometry(), QRect(10, 430, 16, 16));
    // Tied to all four sides, it takes up the lost 5 pixels in its height: 370 becomes 365. The
    // gauge below, tied to the bottom, moves up from 414 to 409.
    EXPECT_EQ(content->geometry(), QRect(10, 40, 622, 365));
    EXPECT_EQ(gauge->geometry(), QRect(10, 409, 200, 8));
    // The anchors are back and hold from the new places on.
    EXPECT_EQ(GetAnchors(cancel), kBottomRight);
    EXPECT_EQ(GetAnchors(next), kBottomRight);
    EXPECT_EQ(GetAnchors(label), kBottomLeft);
    EXPECT_EQ(GetAnchors(check), kBottomLeft);
    Resize(form, panel, 652, 471);
    // Panel and button both moved by 10 pixels each way, so the gap below the button is still the
    // 7 pixels left after the shrink (461 - 424 - 30), not the original 12.
    EXPECT_EQ(cancel->geometry(), QRect(540, 434, 100, 30));
    EXPECT_EQ(label->geometry(), QRect(30, 440, 300, 16));
}

TEST_F(AnchorRecallTest, AnEmptyRecallChangesNothing) {
    QWidget form;
    form.resize(200, 100);
    EnableAlignment(&form);
    auto* panel = new TXVPanel(&form);
    SetControlBounds(panel, QRect(0, 0, 200, 100));
    SetAlign(panel, TAlign::alClient);
    auto* other = Child<TXVPanel>(panel, "Other", QRect(10, 60, 50, 30), kBottomLeft);
    // A button below another panel is no direct child.
    auto* nested = Child<TXVButton>(other, "Nested", QRect(0, 0, 40, 20), kBottomRight);
    {
        TAnchorRecall recall(panel, {ControlClassOf<TXVButton>(), ControlClassOf<TXVLabel>()});
        // The search does not descend, so the button inside "Other" is not found. With nothing
        // remembered, FixAnchors leaves both controls as they are.
        EXPECT_EQ(recall.Count(), 0);
        recall.FixAnchors();
        EXPECT_EQ(GetAnchors(other), kBottomLeft);
        EXPECT_EQ(GetAnchors(nested), kBottomRight);
        Resize(form, panel, 200, 95);
    }
    EXPECT_EQ(other->geometry(), QRect(10, 55, 50, 30));
    EXPECT_EQ(GetAnchors(other), kBottomLeft);
    EXPECT_EQ(GetAnchors(nested), kBottomRight);

    // A null parent is allowed and gives an empty list, on which FixAnchors does nothing.
    TAnchorRecall none(nullptr, {ControlClassOf<TXVButton>()});
    EXPECT_EQ(none.Count(), 0);
    none.FixAnchors();
}

TEST_F(AnchorRecallTest, AControlFreedWhileRememberedIsLeftAlone) {
    TXVPanel panel;
    panel.resize(100, 100);
    auto* button = Child<TXVButton>(&panel, "Gone", QRect(0, 60, 40, 20), kBottomLeft);
    auto* kept = Child<TXVButton>(&panel, "Kept", QRect(50, 60, 40, 20), kBottomRight);
    {
        TAnchorRecall recall(&panel, {ControlClassOf<TXVButton>()});
        recall.FixAnchors();
        // Freed while the recall still remembers it. The end of the block must notice this and
        // skip the button, because restoring its anchors would touch freed memory.
        delete button;
    }
    // The freed neighbour does not stop the restoring: the remaining button gets its anchors back.
    EXPECT_EQ(GetAnchors(kept), kBottomRight);
}

}  // namespace
