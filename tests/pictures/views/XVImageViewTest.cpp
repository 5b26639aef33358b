/*
 * Checks a picture grid widget: its start state, the look it takes from a design text, and how
 * wheel events move its vertical scroll bar. The fixture makes a server for each test, and the
 * tests get a 400 x 300 view bound to it from View(). The style tests load a design first and then
 * call SetStyle, which looks the name up in what was loaded. The wheel test needs a view that is
 * shown, filled and painted before its bar has anything to scroll.
 */
#include "pictures/views/XVImageView.h"

#include "pictures/imageserver/ImageServer.h"
#include "tests/pictures/views/ViewTestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/XVDesign.h"
#include "ui/XVStyles.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWheelEvent>

namespace {

class XVImageViewTest : public StyleRegistryTest {
protected:
    void SetUp() override {
        StyleRegistryTest::SetUp();
        TImageServerOptions options;
        // The tests fill the view by hand, so one worker is enough and no folder has to be
        // watched.
        options.PreloadWorkers = 1;
        options.WatchFolders = false;
        server_ = TImageServer::Create(options);
    }
    void TearDown() override {
        // Reverse order of the set-up: the view goes before the server it was given, and both
        // before the base fixture winds up.
        view_.reset();
        server_.reset();
        StyleRegistryTest::TearDown();
    }
    // The fixture owns the view. A second call destroys the first one, so a reference from an
    // earlier call must not be used after it.
    TXVImageView& View() {
        view_ = std::make_unique<TXVImageView>(nullptr, server_);
        view_->resize(400, 300);
        return *view_;
    }
    // Adds the root element, so that a test writes only its styles; the result tells whether the
    // text was loaded.
    bool Load(const std::string& body) { return LoadDesignText("<design>" + body + "</design>", "Design.dat", "test"); }

    std::shared_ptr<TImageServer> server_;
    std::unique_ptr<TXVImageView> view_;
};

TEST_F(XVImageViewTest, StartsWithoutABorderAndTakesTheFocus) {
    TXVImageView& view = View();
    EXPECT_EQ(view.BorderStyle(), TImageViewBorder::None);
    EXPECT_EQ(view.focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(view.XVStyleClass(), std::string("imageview"));
    EXPECT_EQ(view.AppliedStyle(), nullptr);
    // The form file names its style through the styled-control interface.
    IXVStyledControl& styled = view;
    styled.SetXVStyleName("Whatever");
    EXPECT_EQ(styled.XVStyleName(), "Whatever");
}

TEST_F(XVImageViewTest, AStyleSetsTheGridsLook) {
    ASSERT_TRUE(Load(R"(<font style="small" name="DejaVu Sans" height="-9" bold="true"/>
        <imageview style="Photobook" font="small" image_arrangement="0" image_size="100" smooth_scrolling="false"
                   frame_enabled="false" show_hint="false" show_captions="true" shadow_enable="true"
                   shadow_blur="2.5" selection_frame_width="4" image_spacing_x="11" image_spacing_y="13"
                   image_columns_count="5" frame_width="2" shadow_offset_x="3" shadow_offset_y="6"
                   focus_frame_width="2" selection_frame_color="$00112233" frame_color="$00445566"
                   focus_frame_color="$00778899" focus_frame_pen_style="dash" bg_color="$00F4F1EE"
                   shadow_color="$00A09890"/>
        <imageview style="Rows" image_arrangement="1"/><imageview style="Free" image_arrangement="2"/>)"));
    TXVImageView& view = View();
    view.SetStyle("Photobook");
    ASSERT_NE(view.AppliedStyle(), nullptr);
    EXPECT_EQ(view.Arrangement(), 2);  // the design's 0: columns fitted to the width
    EXPECT_EQ(view.ImageWidth(), 100);
    // One image_size gives both the width and the default row height.
    EXPECT_EQ(view.DefaultRowHeight(), 100);
    EXPECT_FALSE(view.VertScrollBar().Smooth());
    EXPECT_FALSE(view.HorzScrollBar().Tracking());
    EXPECT_FALSE(view.FrameEnabled());
    EXPECT_FALSE(view.ShowHint());
    EXPECT_TRUE(view.ShowCaptions());
    EXPECT_TRUE(view.ShadowEnabled());
    EXPECT_DOUBLE_EQ(view.ShadowBlur(), 2.5);
    EXPECT_EQ(view.SelectionFrameWidth(), 4);
    EXPECT_EQ(view.SpacingX(), 11);
    EXPECT_EQ(view.SpacingY(), 13);
    EXPECT_EQ(view.ColumnCount(), 5);
    EXPECT_EQ(view.FrameWidth(), 2);
    EXPECT_FLOAT_EQ(view.ShadowOffsetX(), 3);
    EXPECT_FLOAT_EQ(view.ShadowOffsetY(), 6);
    EXPECT_EQ(view.FocusFrameWidth(), 2);
    // The digits are expected in the order the design writes them: $00112233 gives 0x112233.
    EXPECT_EQ(view.SelectionFrameColor(), 0x112233);
    EXPECT_EQ(view.FrameColor(), 0x445566);
    EXPECT_EQ(view.FocusFrameColor(), 0x778899);
    EXPECT_EQ(view.FocusFramePenStyle(), TFramePenStyle::Dash);
    EXPECT_EQ(view.Color(), 0xF4F1EE);
    EXPECT_EQ(view.ShadowColor(), 0xA09890);
    EXPECT_EQ(view.font().family(), "DejaVu Sans");
    EXPECT_TRUE(view.font().bold());

    // The design counts arrangements the other way round than the view: 0 gives 2, 1 gives 1 and 2
    // gives 0.
    view.SetStyle("Rows");
    EXPECT_EQ(view.Arrangement(), 1);
    view.SetStyle("Free");
    EXPECT_EQ(view.Arrangement(), 0);
    // Neither Rows nor Free mentions smooth_scrolling, so the false from Photobook must not
    // survive the change of style.
    EXPECT_TRUE(view.VertScrollBar().Smooth());  // the class default
}

TEST_F(XVImageViewTest, AMissingStyleTakesTheDefaultAndAnEmptyNameKeepsTheLook) {
    ASSERT_TRUE(Load(R"(<imageview style="" image_size="64" show_captions="true"/>)"));
    TXVImageView& view = View();
    // The design has no entry of this name, yet the size and the captions of its one entry arrive.
    view.SetStyle("Missing");
    EXPECT_EQ(view.ImageWidth(), 64);
    EXPECT_TRUE(view.ShowCaptions());
    // Both values now differ from the design's true and 64, so the checks below would show it if
    // the next SetStyle applied the entry again.
    view.SetShowCaptions(false);
    view.SetImageSize(90);
    view.SetStyle("");
    EXPECT_FALSE(view.ShowCaptions());
    EXPECT_EQ(view.ImageWidth(), 90);
}

TEST_F(XVImageViewTest, OneWheelNotchScrollsTwentyPositions) {
    TXVImageView& view = View();
    auto list = viewtest::MakeList(60);
    view.show();
    view.LoadImages(list.get());
    viewtest::PaintNow(view);
    ASSERT_TRUE(view.VertScrollBar().Shown());
    // Starting at 100 leaves room for the 20 positions of a notch, so no step is cut off at the
    // bar's start.
    view.VertScrollBar().SetPosition(100);
    // Sends a vertical angle delta and returns whether the view took the event. Qt counts 120 for
    // a usual notch, so 20 positions a notch means 6 units for each position.
    auto wheel = [&](int delta) {
        QWheelEvent event(QPointF(50, 50), view.mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &event);
        return event.isAccepted();
    };
    EXPECT_TRUE(wheel(120));
    EXPECT_EQ(view.VertScrollBar().Position(), 80);
    EXPECT_TRUE(wheel(-120));
    EXPECT_EQ(view.VertScrollBar().Position(), 100);
    // Small touchpad deltas add up: eight of 15 make one notch, both ways.
    for (int i = 0; i < 8; ++i) wheel(15);
    // Each 15 is two positions with 3 units over. Dropping the rest every time would move 8 * 2 =
    // 16 positions instead of 20.
    EXPECT_EQ(view.VertScrollBar().Position(), 80);
    for (int i = 0; i < 8; ++i) wheel(-15);
    EXPECT_EQ(view.VertScrollBar().Position(), 100);
    // The deltas so far add up to whole notches, so no remainder is carried into this step.
    EXPECT_TRUE(wheel(7));  // one sixth, one left over
    EXPECT_EQ(view.VertScrollBar().Position(), 99);
    wheel(5);  // the rest and these make the next sixth
    EXPECT_EQ(view.VertScrollBar().Position(), 98);
    // A sideways wheel is taken too and moves nothing.
    QWheelEvent side(QPointF(50, 50), view.mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(120, 0), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &side);
    EXPECT_TRUE(side.isAccepted());
    EXPECT_EQ(view.VertScrollBar().Position(), 98);
}

}  // namespace
