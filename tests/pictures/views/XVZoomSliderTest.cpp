/*
 * Checks a zoom slider that drives the scale of the view bound to it. Control runs one way: a
 * changed position sets the view's scale, while a scale set on the view leaves the slider where it
 * is. Binding applies the current position at once, and the slider drops a view that is destroyed.
 */
#include "pictures/views/XVZoomSlider.h"

#include "pictures/views/ImageView.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <vector>

namespace {

TEST(XVZoomSlider, StartsAtMinus70Of170To60) {
    TXVZoomSlider slider;
    EXPECT_EQ(slider.Min(), -170);
    EXPECT_EQ(slider.Max(), 60);
    EXPECT_EQ(slider.Position(), -70);
    EXPECT_EQ(slider.ImageViewer(), nullptr);
}

TEST(XVZoomSlider, PositionsGiveTheViewsScale) {
    TImageView view;
    TXVZoomSlider slider;
    slider.SetImageViewer(&view);
    struct Case {
        int position;
        double scale;
    };
    // The pairs fit 5/3 * e^(position/100): for 60 that is 1.6667 * 1.8221 = 3.0369.
    for (const Case c : {Case{-170, 0.3045}, Case{0, 1.6667}, Case{60, 3.0369}, Case{-70, 0.8276}}) {
        slider.SetPositionNotify(c.position, true);
        EXPECT_NEAR(TXVZoomSlider::ZoomScale(c.position), c.scale, 5e-5) << c.position;
        EXPECT_NEAR(view.Scale(), c.scale, 5e-5) << c.position;
    }
    // Beyond the range the scale stays at the end's.
    slider.SetPositionNotify(500, true);
    EXPECT_EQ(slider.Position(), 60);
    EXPECT_NEAR(view.Scale(), 3.0369, 5e-5);
}

TEST(XVZoomSlider, BindingAppliesTheScaleAtOnceAndScalesSetElsewhereStay) {
    TImageView view;
    view.SetViewScale(2.0f);
    TXVZoomSlider slider;
    EXPECT_FLOAT_EQ(view.Scale(), 2.0f);  // not bound yet
    slider.SetImageViewer(&view);
    EXPECT_NEAR(view.Scale(), 0.8276, 5e-5);
    std::vector<int> changes;
    // Set after the binding, so only what follows is recorded.
    slider.OnChange = [&](TCustomXVSlider* sender) { changes.push_back(sender->Position()); };
    view.SetViewScale(1.2f);
    EXPECT_EQ(slider.Position(), -70);
    slider.SetPositionNotify(-70, true);  // no change: the view keeps its scale
    EXPECT_FLOAT_EQ(view.Scale(), 1.2f);
    EXPECT_TRUE(changes.empty());
}

TEST(XVZoomSlider, ADestroyedViewLeavesAWorkingSlider) {
    TXVZoomSlider slider;
    auto view = std::make_unique<TImageView>();
    slider.SetImageViewer(view.get());
    // Nothing unbinds the view here; the slider has to notice its end by itself.
    view.reset();
    EXPECT_EQ(slider.ImageViewer(), nullptr);
    slider.resize(230, 30);
    EXPECT_TRUE(slider.SetPositionNotify(0, true));
    EXPECT_EQ(slider.Position(), 0);
    // Position 0 lies 170 above the minimum: 170 / 230 * 200 = 147.8, rounded to 148.
    EXPECT_EQ(slider.Knob()->x(), 148);  // 170 of 230 over 200 pixels of room
}

}  // namespace
