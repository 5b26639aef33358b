// A window built from the sample design's panels and buttons, taken with grab().
// With ALBARO_SCREENSHOT set, the picture is saved there to be looked at.
#include "ui/XVButton.h"
#include "ui/XVCtrls.h"
#include "ui/XVSlider.h"

#include "tests/ui/UiWidgetSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using SampleDesignTest = SkinnedWidgetTest;

// Builds the widget tree by hand, paints it once and then samples single pixels, so each
// coordinate below follows from the geometry set here. The window lives on the stack and owns its
// children through Qt's parent links, which is why nothing is deleted.
TEST_F(SampleDesignTest, WindowWithPanelsAndButtons) {
    const auto data = testsupport::SourceFolder() / "data";
    // The second argument matters: without it the resolver would answer data/Data instead of the
    // data folder itself.
    UseProgramFolder(data, data);
    ResourceManager().LoadDesign();
    // Ends the test here if the design brought in too few styles, before the pixel checks can fail
    // for that reason.
    ASSERT_GT(StyleCount(), 16);

    TXVPanel window;
    window.SetStyle("main");
    window.SetFillCenter(true);
    window.resize(640, 400);

    auto* bar = new TXVPanel(&window);
    bar->SetStyle("buttonbar");
    bar->SetFillCenter(true);
    bar->resize(640, 56);
    // Aligned panels stack in order: the bar takes y 0 to 55, and the header aligned after it
    // takes y 56 to 95.
    SetAlign(bar, TAlign::alTop);
    const std::pair<const char*, const char*> navs[] = {{"Browse", "Pictures"}, {"Photobook", "Photo book"},
                                                        {"Cart", "Cart"}};
    int x = 8;
    std::vector<TXVButton*> navButtons;
    for (const auto& [icon, caption] : navs) {
        auto* b = new TXVButton(bar);
        b->SetStyle("nav");
        b->SetIndivImageID(icon);
        b->SetCaption(caption);
        // One shared non-zero group ties the three buttons together, so at most one of them is
        // meant to be down.
        b->SetTabGroup(1);
        b->move(x, 6);
        // The width is read after style, picture and caption are set, since these can resize the
        // button; 6 pixels stay free between neighbours.
        x += b->width() + 6;
        navButtons.push_back(b);
    }
    navButtons[0]->SetDown(true);

    auto* header = new TXVPanel(&window);
    header->SetStyle("header");
    header->SetFillCenter(true);
    header->resize(640, 40);
    SetAlign(header, TAlign::alTop);

    auto* box = new TXVPanel(&window);
    box->SetStyle("box");
    box->SetFillCenter(true);
    // Children of the box are placed relative to this corner, so a pixel of the window is 40 and
    // 130 plus the child's own position.
    box->setGeometry(40, 130, 360, 200);
    auto* ok = new TXVButton(box);
    ok->SetStyle("ok");
    ok->SetCaption("OK");
    ok->move(140, 150);
    auto* cancel = new TXVButton(box);
    cancel->SetStyle("default");
    cancel->SetCaption("Cancel");
    cancel->move(250, 150);
    cancel->setEnabled(false);
    auto* check = new TXVButton(box);
    check->SetStyle("check");
    check->SetIndivImageID("Check");
    check->SetCaption("Keep my pictures in the cart");
    check->move(20, 30);
    check->SetDown(true);
    auto* tool = new TXVButton(&window);
    tool->SetStyle("tool");
    tool->SetIndivImageID("Settings");
    tool->SetCaption("Settings");
    tool->move(590, 110);

    window.show();
    QApplication::processEvents();
    const QImage shot = window.grab().toImage();
    // getenv gives null when the variable is unset, and the test then only checks. QImage picks
    // the file format from the path's extension.
    if (const char* path = std::getenv("ALBARO_SCREENSHOT"))
        shot.save(path);

    // An assertion, because the samples below are only meaningful in a picture of exactly this
    // size.
    ASSERT_EQ(shot.size(), QSize(640, 400));
    EXPECT_LT(shot.pixelColor(600, 30).red(), 80);            // the dark button bar
    EXPECT_GT(shot.pixelColor(300, 75).lightness(), 200);     // the light header
    EXPECT_EQ(shot.pixelColor(200, 230), QColor(Qt::white));  // inside the box
    // Window pixel (185, 300): box corner plus button position plus (5, 20) inside the button,
    // near its left edge.
    const QColor okFace = shot.pixelColor(40 + 140 + 5, 130 + 150 + 20);
    EXPECT_GT(okFace.blue(), okFace.red());                   // the blue button face
    EXPECT_EQ(tool->toolTip(), "Settings");                   // the tool button's caption is its hint
    EXPECT_GE(navButtons[0]->Model().VisualState, 4);  // down (and focused, as the first in the tab order)
    // 8 is the disabled state, which wins over all others.
    EXPECT_EQ(cancel->Model().VisualState, 8);
}

// Saved beside the main screenshot: "<name>-<suffix>.png".
void SaveShot(const QImage& shot, const std::string& suffix) {
    const char* path = std::getenv("ALBARO_SCREENSHOT");
    if (!path)
        return;
    std::string file = path;
    const auto dot = file.rfind('.');
    // The suffix goes in front of the last dot: "out.png" with "sliders" becomes
    // "out-sliders.png". Without a dot it is added at the end.
    file.insert(dot == std::string::npos ? file.size() : dot, "-" + suffix);
    shot.save(QString::fromStdString(file));
}

TEST_F(SampleDesignTest, WindowWithAHorizontalAndAVerticalSlider) {
    const auto data = testsupport::SourceFolder() / "data";
    UseProgramFolder(data, data);
    ResourceManager().LoadDesign();

    TXVPanel window;
    window.SetStyle("main");
    window.SetFillCenter(true);
    window.resize(360, 260);
    auto* horizontal = new TXVSlider(&window);
    horizontal->SetStyle("slider");
    // 240 long with a fixed end of 6 on either side leaves 228 for the knob's travel.
    horizontal->setGeometry(30, 40, 240, 24);
    horizontal->SetButtonStyle("slider_knob");
    horizontal->SetPosition(30);
    auto* vertical = new TXVSlider(&window);
    vertical->SetStyle("slider_vertical");
    vertical->setGeometry(300, 30, 24, 200);
    vertical->SetButtonStyle("slider_knob");
    vertical->SetPosition(70);

    window.show();
    QApplication::processEvents();
    const QImage shot = window.grab().toImage();
    SaveShot(shot, "sliders");

    EXPECT_EQ(horizontal->Knob()->size(), QSize(18, 18));
    // The track leaves out the fixed ends: 30 % of 228 - 18, centred on the 24 high track.
    EXPECT_EQ(horizontal->Knob()->pos(), QPoint(6 + 63, 3));
    EXPECT_EQ(vertical->Knob()->pos(), QPoint(3, 6 + 119));  // 70 % of 188 - 18 from the top
    // Window pixel (108, 54): slider corner, knob position (69, 3), then (9, 11) inside the 18 x
    // 18 knob.
    const QColor knob = shot.pixelColor(30 + 69 + 9, 40 + 3 + 11);
    EXPECT_GT(knob.blue(), knob.red() + 40);  // the blue knob
    // x 230 is well right of the knob, which ends at 30 + 69 + 18 = 117, and y 52 is the middle of
    // the 24 high track.
    const QColor groove = shot.pixelColor(30 + 200, 40 + 12);
    EXPECT_LT(groove.lightness(), 215);  // the groove, darker than the paper
    const QColor beside = shot.pixelColor(30 + 200, 40 + 2);
    EXPECT_GT(beside.lightness(), 225);  // the paper around it
    // The same point inside the knob for the vertical slider, whose knob starts 6 + 119 = 125
    // below its top.
    const QColor vknob = shot.pixelColor(300 + 3 + 9, 30 + 125 + 11);
    EXPECT_GT(vknob.blue(), vknob.red() + 40);
}

}  // namespace
