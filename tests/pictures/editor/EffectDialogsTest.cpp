// The parameter dialogs of colorize, colour run and mosaic.
#include "pictures/editor/EffectDialogs.h"

#include "pictures/ImageUtils.h"
#include "tests/ui/UiWidgetSupport.h"
#include "ui/XVButton.h"
#include "ui/XVImage.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QScrollBar>

namespace gfx = platform::graphics;

namespace {

class EffectDialogsTest : public SkinnedWidgetTest {
protected:
    void SetUp() override {
        // The order matters: the base fixture comes first, then the program folder is pointed at
        // the source tree's data, and the design is loaded last, after that folder is set.
        SkinnedWidgetTest::SetUp();
        const auto data = testsupport::SourceFolder() / "data";
        UseProgramFolder(data, data);
        ResourceManager().LoadDesign();
    }
};

TEST_F(EffectDialogsTest, ColorizeStartsInTheMiddleAndShowsEachChange) {
    TColorizeDialog dialog;
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Bild einfärben");
    EXPECT_EQ(dialog.Hue(), 128);
    EXPECT_EQ(dialog.Saturation(), 128);
    EXPECT_EQ(dialog.Label6->Caption(), "128");
    EXPECT_EQ(dialog.Label7->Caption(), "128");
    dialog.ScrollBar1->setValue(20);
    dialog.ScrollBar2->setValue(255);
    EXPECT_EQ(dialog.Label6->Caption(), "20");
    EXPECT_EQ(dialog.Label7->Caption(), "255");
    uint8_t r = 0, g = 0, b = 0;
    // The expected swatch is computed from the two slider values with the third component held at
    // 128, so the sliders set hue and saturation alone.
    TImageUtils::HSLBytesToRGB(20, 255, 128, r, g, b);
    EXPECT_EQ(dialog.SwatchColor(), gfx::MakeColor(r, g, b));
    EXPECT_EQ(dialog.Panel1->palette().color(QPalette::Window), QColor(r, g, b));
    EXPECT_GT(r, b);  // a warm hue
    dialog.OKButton->Click();
    EXPECT_EQ(dialog.result(), EditorResultOK);
    // The first dialog already carries its OK result, so Cancel is tried on a new one.
    TColorizeDialog other;
    other.CancelButton->Click();
    EXPECT_EQ(other.result(), EditorResultNo);
}

TEST_F(EffectDialogsTest, TheColourRunsRadiusFollowsTheChoice) {
    TColorRunDialog dialog;
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Verlaufende Farben");
    ASSERT_EQ(dialog.ComboBox1->count(), 3);
    EXPECT_EQ(dialog.ComboBox1->currentText().toStdString(), "normal");
    EXPECT_EQ(dialog.Radius, 5);
    const int radii[] = {3, 5, 7};
    // Each index differs from the one before, so every call is a real change of the choice and the
    // radius has to follow in both directions.
    for (int i : {0, 2, 1}) {
        dialog.ComboBox1->setCurrentIndex(i);
        EXPECT_EQ(dialog.Radius, radii[i]);
    }
    dialog.CancelButton->Click();
    EXPECT_EQ(dialog.result(), EditorResultNo);
}

TEST_F(EffectDialogsTest, MosaicTilesGrowWithTheLongerSide) {
    struct Case {
        int choice, longSide, half;
    };
    // The values follow longSide * 10, 15 or 20 / 4000, rounded, with 2 as the least. For 600 that
    // is 1.5, 2.25 and 3; for 100 with choice 1 it is 0.375, raised to 2. Without a choice (-1)
    // the result is 3 even at 4000, where the presets give 10 or more.
    const Case cases[] = {
        {0, 4000, 10}, {1, 4000, 15}, {2, 4000, 20},  // camera pictures
        {0, 600, 2},   {1, 600, 2},   {2, 600, 3},    // 1.5 and 2.25 round to 2, never below 2
        {-1, 4000, 3}, {1, 100, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TMosaicDialog::TileHalf(c.choice, c.longSide), c.half) << c.choice << " " << c.longSide;
    TMosaicDialog dialog;
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Mosaik-Effekt");
    // This overload takes the choice from the dialog's own box; 15 shows that it opens on choice
    // 1.
    EXPECT_EQ(dialog.TileHalf(4000), 15);  // "normal" preset
    EXPECT_EQ(dialog.Edit1->text(), "10");
    EXPECT_TRUE(dialog.Edit2->isHidden());
    dialog.ComboBox1->setCurrentIndex(2);
    // Same as the table's case of choice 2 at 600: 600 * 20 / 4000 = 3.
    EXPECT_EQ(dialog.TileHalf(600), 3);
    dialog.OKButton->Click();
    EXPECT_EQ(dialog.result(), EditorResultOK);
}

}  // namespace
