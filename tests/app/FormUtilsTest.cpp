/*
 * Checks the geometry, parent-chain and cloning helpers on small widget trees built afresh in each
 * test. The contents tests place children at chosen rectangles through Child, take their bounds
 * and compare exact positions after a shift or a centring. Hidden children matter there: they are
 * left out of the bounds, yet they move along with the others. The parent and clone tests build
 * their widgets directly and compare pointers and properties.
 */
#include "app/FormUtils.h"
#include "core/SysUtils.h"
#include "ui/XVCtrls.h"
#include "ui/XVImage.h"

#include <gtest/gtest.h>

#include <QFrame>
#include <QWidget>

namespace {
// The parent owns the returned widget, so no test deletes it. The panels are never shown: a child
// made with visible true is then not hidden, although isVisible() still answers false for it.
QWidget* Child(QWidget* parent, QRect r, bool visible = true) {
    auto* w = new QWidget(parent);
    w->setGeometry(r);
    w->setVisible(visible);
    return w;
}
}  // namespace

TEST(FormUtilsContents, BoundsOfTheVisibleChildrenWithTheMargins) {
    QWidget panel;
    panel.resize(300, 200);
    EXPECT_EQ(GetContentsBounds(&panel, 7, 9), (TBoundsRect{0, 0, 0, 0})) << "no children: no margins";
    Child(&panel, QRect(20, 30, 40, 10));
    Child(&panel, QRect(50, 15, 10, 60));
    // If this hidden child counted, the bounds would grow to 0,0 - 500,500.
    Child(&panel, QRect(0, 0, 500, 500), false);
    EXPECT_EQ(GetContentsBounds(&panel, 0, 0), (TBoundsRect{20, 15, 60, 75}));
    // Left is 20 - 5 = 15 and top 15 - 6 = 9. Right (50 + 10) and bottom (15 + 60) are exclusive
    // edges and take no margin.
    EXPECT_EQ(GetContentsBounds(&panel, 5, 6), (TBoundsRect{15, 9, 60, 75})) << "only left and top move";
}

TEST(FormUtilsContents, ShiftMovesEveryChildToTheCornerOrTheMiddle) {
    // Bounds 20,15 - 80,85 (60 x 70) in a panel of 301 x 200: centred, the left
    // edge goes to (301 - 60) div 2 = 120 and the top to (200 - 70) div 2 = 65.
    struct TCase {
        bool h, v;
        // Positions expected for the children that start at (20,30) and (0,0). With both flags the
        // offset is 120 - 20 = 100 across and 65 - 15 = 50 down, which gives (120,80) and
        // (100,50).
        QPoint first, hidden;
    } cases[] = {{false, false, {0, 15}, {-20, -15}},
                 {true, false, {120, 15}, {100, -15}},
                 {false, true, {0, 80}, {-20, 50}},
                 {true, true, {120, 80}, {100, 50}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.h << c.v);
        QWidget panel;
        panel.resize(301, 200);
        QWidget* a = Child(&panel, QRect(20, 30, 40, 10));
        Child(&panel, QRect(50, 15, 30, 70));
        QWidget* hidden = Child(&panel, QRect(0, 0, 5, 5), false);
        ShiftPanelContents(&panel, GetContentsBounds(&panel, 0, 0), c.h, c.v);
        EXPECT_EQ(a->pos(), c.first);
        EXPECT_EQ(hidden->pos(), c.hidden) << "hidden children move too";
    }
}

TEST(FormUtilsContents, CentringAPanelWhoseChildrenAreAllHidden) {
    QWidget panel;
    panel.resize(301, 201);
    QWidget* hidden = Child(&panel, QRect(10, 10, 5, 5), false);
    CenterPanelContents(&panel, 11, 21);
    // The bounds are (-11,-21)-(0,0): each child moves by ((W - 11) div 2 + 11, (H - 21) div 2 + 21).
    EXPECT_EQ(hidden->pos(), QPoint(10 + (301 - 11) / 2 + 11, 10 + (201 - 21) / 2 + 21));
}

TEST(FormUtilsParents, TheTopIsTheEndOfTheParentChainAndAClassIsFoundFromTheControlUp) {
    QWidget top;
    auto* frame = new QFrame(&top);
    auto* middle = new QWidget(frame);
    auto* inner = new QFrame(middle);
    auto* leaf = new QWidget(inner);
    EXPECT_EQ(GetTopParent(leaf), &top);
    EXPECT_EQ(GetTopParent(&top), &top);
    EXPECT_EQ(GetTopParent(nullptr), nullptr);
    // The control itself when it is of the class, else its nearest parent that is.
    EXPECT_EQ(FindParentOfClass<QFrame>(inner), inner);
    EXPECT_EQ(FindParentOfClass<QFrame>(leaf), inner);
    EXPECT_EQ(FindParentOfClass<QFrame>(middle), frame);
    EXPECT_EQ(FindParentOfClass<QFrame>(&top), nullptr);
    EXPECT_EQ(FindParentOfClass<QFrame>(nullptr), nullptr);
    // A window in between does not end the chain.
    QWidget window;
    // Qt::Dialog makes this a window of its own that still has a parent, so window() would stop
    // here while the parent chain goes on.
    auto* dialog = new QWidget(&window, Qt::Dialog);
    EXPECT_EQ(GetTopParent(new QWidget(dialog)), &window);
}

TEST(FormUtilsClone, ACopyHasTheControlsClassPropertiesAndTagUnderItsNewParent) {
    QWidget from, to;
    auto* label = new TXVLabel(&from);
    label->setObjectName("PriceLabel");
    label->SetCaption("12,50 €");
    label->setGeometry(4, 6, 80, 20);
    label->setProperty("Tag", 7);
    QWidget* copy = CloneComponent(label, &to);
    auto* copied = dynamic_cast<TXVLabel*>(copy);
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copy->parentWidget(), &to);
    EXPECT_EQ(copied->Caption(), "12,50 €");
    EXPECT_EQ(copy->pos(), label->pos()) << "its size follows its caption, as the original's does";
    EXPECT_EQ(copy->property("Tag").toInt(), 7);
    EXPECT_EQ(copy->objectName(), "PriceLabel");
    QWidget plain;
    EXPECT_THROW(CloneComponent(&plain, &to), Exception);
}
