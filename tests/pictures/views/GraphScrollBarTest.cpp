/*
 * Checks the scroll bar model against a fake owner that has a fixed extent and records the moves
 * it is asked for. The tests go from the derived range and page size, through single scroll
 * messages with their clamping, to smooth moves that run on the event loop, and end with a real
 * QScrollBar attached to the model. They call Update after SetRange or SetSmooth and before they
 * read the values derived from them.
 */
#include "pictures/views/GraphScrollBar.h"
#include "tests/common/EventWaits.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTest>

#include <vector>

namespace {

// A view of 500 pixels that records every scroll it is asked for, with the time.
class TRecordingOwner : public IGraphScrollOwner {
public:
    int32_t VisibleExtent(TScrollBarKind) const override { return extent; }
    void ScrollBy(TScrollBarKind, int32_t delta) override {
        // Summing the deltas gives the position as the owner sees it, so a test can compare it
        // with the bar's own Position().
        offset += delta;
        moves.push_back({delta, clock.elapsed()});
    }
    bool ScrollUpdating() const override { return updating; }
    struct TMove {
        int32_t Delta;
        qint64 At;
    };
    int32_t extent = 500;
    int32_t offset = 0;
    bool updating = false;
    std::vector<TMove> moves;
    QElapsedTimer clock;
};

struct TBar {
    // The bar is built on owner, so owner must stay declared before it. The clock has to run
    // before the first scroll, because ScrollBy reads its elapsed time.
    TBar(int32_t range) : bar(owner, TScrollBarKind::Vertical) {
        owner.clock.start();
        bar.SetRange(range);
        bar.Update();
    }
    TRecordingOwner owner;
    TGraphScrollBar bar;
};

TEST(GraphScrollBar, UpdateDerivesRangeAndPage) {
    TBar t(2000);
    // 2000 of content less the 500 visible leaves 1500 to scroll. A page is 450, nine tenths of
    // the extent; the line step is 8, and in smooth mode 45, a tenth of the page.
    EXPECT_EQ(t.bar.CalcRange(), 1500);
    EXPECT_EQ(t.bar.PageIncrement(), 450);
    EXPECT_EQ(t.bar.Increment(), 8);
    EXPECT_TRUE(t.bar.Shown());
    t.bar.SetSmooth(true);
    t.bar.Update();
    EXPECT_EQ(t.bar.Increment(), 45);
    TBar small(400);
    EXPECT_EQ(small.bar.CalcRange(), 0);
    EXPECT_FALSE(small.bar.Shown());
}

TEST(GraphScrollBar, MessagesMoveAndClamp) {
    struct Case {
        TScrollCode code;
        int32_t start;
        int32_t track;
        int32_t expected;
    };
    // A page message without smooth mode moves by the whole extent of 500, not by PageIncrement:
    // 100 goes to 600. Targets beyond the range stop at 0 or 1500, as 1400 + 500 does.
    const Case cases[] = {
        {TScrollCode::LineDown, 0, 0, 8},        {TScrollCode::LineUp, 4, 0, 0},
        {TScrollCode::PageDown, 100, 0, 600},    {TScrollCode::PageDown, 1400, 0, 1500},
        {TScrollCode::PageUp, 300, 0, 0},        {TScrollCode::Top, 900, 0, 0},
        {TScrollCode::Bottom, 0, 0, 1500},       {TScrollCode::ThumbPosition, 0, 1234, 1234},
        {TScrollCode::ThumbPosition, 0, 99999, 1500},
    };
    for (const Case& c : cases) {
        TBar t(2000);
        t.bar.SetPosition(c.start);
        t.bar.ScrollMessage(c.code, c.track);
        EXPECT_EQ(t.bar.Position(), c.expected) << static_cast<int>(c.code) << " from " << c.start;
        // SetPosition tells the owner of its move too, so the offset includes the start and must
        // equal the final position.
        EXPECT_EQ(t.owner.offset, c.expected);
    }
}

TEST(GraphScrollBar, ThumbTrackMovesOnlyWithTracking) {
    TBar t(2000);
    t.bar.ScrollMessage(TScrollCode::ThumbTrack, 700);
    EXPECT_EQ(t.owner.offset, 0);
    t.bar.ScrollMessage(TScrollCode::ThumbPosition, 700);
    EXPECT_EQ(t.owner.offset, 700);
    t.bar.SetTracking(true);
    t.bar.ScrollMessage(TScrollCode::ThumbTrack, 900);
    EXPECT_EQ(t.owner.offset, 900);
}

TEST(GraphScrollBar, NoMessageIsHandledWhileUpdating) {
    TBar t(2000);
    t.owner.updating = true;
    t.bar.ScrollMessage(TScrollCode::PageDown);
    EXPECT_EQ(t.owner.offset, 0);
}

TEST(GraphScrollBar, SmoothLineMovesInFourStepsAtLeastTheDelayApart) {
    TBar t(2000);
    t.bar.SetSmooth(true);
    t.bar.Update();  // Increment 45: four steps of 11, then 1
    t.bar.ScrollMessage(TScrollCode::LineDown);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !t.bar.Moving(); }, 30000));
    ASSERT_EQ(t.owner.moves.size(), 5u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(t.owner.moves[i].Delta, 11);
    EXPECT_EQ(t.owner.moves[4].Delta, 1);
    // Only a lower bound is checked: a busy machine may stretch the pauses between moves.
    for (size_t i = 1; i < t.owner.moves.size(); ++i)
        EXPECT_GE(t.owner.moves[i].At - t.owner.moves[i - 1].At, 10) << i;
    EXPECT_EQ(t.bar.Position(), 45);
}

TEST(GraphScrollBar, SmoothPageMovesInTwelveSteps) {
    TBar t(5000);
    t.bar.SetSmooth(true);
    t.bar.Update();  // PageIncrement 450: twelve steps of 37, then 6
    t.bar.ScrollMessage(TScrollCode::PageDown);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !t.bar.Moving(); }, 30000));
    ASSERT_EQ(t.owner.moves.size(), 13u);
    EXPECT_EQ(t.owner.moves[0].Delta, 37);
    EXPECT_EQ(t.owner.moves[12].Delta, 6);
    EXPECT_EQ(t.bar.Position(), 450);
}

TEST(GraphScrollBar, SmoothMoveStopsAtTheEnd) {
    TBar t(2000);
    t.bar.SetSmooth(true);
    t.bar.Update();
    t.bar.SetPosition(1480);
    // A full line step would end at 1480 + 45 = 1525, so the move has to stop after 20 pixels.
    // Clearing moves leaves offset alone, which still holds the 1480 from SetPosition.
    t.owner.moves.clear();
    t.bar.ScrollMessage(TScrollCode::LineDown);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !t.bar.Moving(); }, 30000));
    EXPECT_EQ(t.bar.Position(), 1500);
    EXPECT_EQ(t.owner.offset, 1500);
}

TEST(GraphScrollBar, ColorClearsParentColor) {
    TBar t(100);
    EXPECT_TRUE(t.bar.ParentColor());
    t.bar.SetColor(0x0000FF);
    EXPECT_FALSE(t.bar.ParentColor());
    EXPECT_EQ(t.bar.Color(), 0x0000FF);
    t.bar.SetParentColor(true);
    EXPECT_NE(t.bar.Color(), 0x0000FF);
}

// The widget: dragging the thumb of a 40,000-pixel content ends exactly where it was let go.
TEST(GraphScrollBar, ThumbOfTallContentReachesExactPositions) {
    TRecordingOwner owner;
    owner.clock.start();
    TGraphScrollBar model(owner, TScrollBarKind::Vertical);
    QScrollBar bar(Qt::Vertical);
    bar.resize(16, 500);
    bar.show();
    model.SetBar(&bar);
    model.SetRange(40000);
    model.Update();
    EXPECT_EQ(bar.maximum(), 39500);
    // Without tracking the view waits for the release.
    bar.setSliderDown(true);
    bar.setSliderPosition(38765);
    EXPECT_EQ(owner.offset, 0);
    bar.setSliderDown(false);
    EXPECT_EQ(owner.offset, 38765);
    EXPECT_EQ(model.Position(), 38765);
    // A page click on the widget goes through the model.
    bar.triggerAction(QAbstractSlider::SliderPageStepSub);
    // The widget's page step is the whole extent of 500 as well, not the 450 of PageIncrement.
    EXPECT_EQ(model.Position(), 38765 - 500);
    EXPECT_EQ(bar.value(), 38765 - 500);
}

}  // namespace
