// Fonts and text drawn into pictures.
#include "pictures/effects/GDIPlusUtils.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>

namespace gfx = platform::graphics;

namespace {

// A new QImage holds undefined pixels, so the fill is what makes Ink's test against white
// meaningful. The three-byte format is the one Ink steps through.
QImage White(int w, int h) {
    QImage img(w, h, QImage::Format_RGB888);
    img.fill(Qt::white);
    return img;
}

// The bounding box of every pixel that is not white; empty when there is none.
QRect Ink(const QImage& img) {
    // A null rectangle united with another gives the other, so the first inked pixel sets the box
    // and later ones only widen it.
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const uint8_t* p = img.constScanLine(y) + 3 * x;
            if (p[0] != 255 || p[1] != 255 || p[2] != 255)
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

}  // namespace

TEST(GDIPlusUtils, ColoursBecomeOpaqueARGB) {
    // Red lands in the highest colour byte and blue in the lowest, below an alpha of FF.
    EXPECT_EQ(ColorToARGB(gfx::MakeColor(1, 2, 3)), 0xFF010203u);
    EXPECT_EQ(ColorToARGB(gfx::clBlack), 0xFF000000u);
    EXPECT_EQ(ColorToARGB(gfx::clWhite), 0xFFFFFFFFu);
}

TEST(GDIPlusUtils, FontsTakeFaceStyleBitsAndAFractionalSize) {
    // The style bits are 1 bold, 2 italic, 4 underline and 8 strike-out, so 1 | 4 asks for bold
    // and underline only.
    const QFont f = CreateGPFont("Arial", 1 | 4, 12.5f);
    EXPECT_EQ(f.family(), "Arial");
    EXPECT_TRUE(f.bold());
    EXPECT_FALSE(f.italic());
    EXPECT_TRUE(f.underline());
    EXPECT_FALSE(f.strikeOut());
    EXPECT_DOUBLE_EQ(f.pointSizeF(), 12.5);
    QFont chosen("Arial");
    chosen.setItalic(true);
    chosen.setStrikeOut(true);
    EXPECT_EQ(FontStyleBits(chosen), 2 | 8);
    // This overload takes the style from the font itself and only the size from the argument.
    const QFont g = CreateGPFont(chosen, 30);
    EXPECT_TRUE(g.italic());
    EXPECT_TRUE(g.strikeOut());
    EXPECT_FALSE(g.bold());
    // "Arial" is served by a metric-compatible face.
    EXPECT_FALSE(QFontInfo(g).family().isEmpty());
}

TEST(GDIPlusUtils, InstalledFontsAreListed) {
    TStringList list;
    // An entry put in beforehand shows that the list is replaced, not added to.
    list.Add("stale");
    ListInstalledFonts(list);
    ASSERT_GT(list.Count(), 0);
    EXPECT_EQ(list.IndexOf("stale"), -1);
    // The test needs a Liberation family installed on the machine and fails without one.
    bool liberation = false;
    for (const std::string& name : list.Lines())
        liberation |= name.starts_with("Liberation");
    EXPECT_TRUE(liberation);
}

TEST(GDIPlusUtils, TextInkLiesInsideItsRectangle) {
    struct Case {
        std::string text;
        float size;
        QRect rect;
    };
    const Case cases[] = {
        {"Hallo Welt", 20, {30, 20, 150, 40}},
        {"Ein langer Text, der umbrochen werden muss und nicht passt", 18, {10, 10, 120, 50}},
        {"Unbreakablewordthatisfartoolong", 24, {40, 40, 60, 30}},
        {"gjpqy", 30, {5, 5, 100, 25}},  // descenders cut at the bottom edge
    };
    for (const Case& c : cases) {
        // Each case gets a new picture, larger than its rectangle, so that ink spilling over an
        // edge is seen and no ink of an earlier case counts.
        QImage img = White(220, 120);
        ASSERT_TRUE(DrawTextOnGP(img, c.text, QFont("Arial"), c.size, c.rect, gfx::clBlack)) << c.text;
        const QRect ink = Ink(img);
        ASSERT_FALSE(ink.isEmpty()) << c.text;
        EXPECT_TRUE(c.rect.contains(ink)) << c.text;
    }
}

TEST(GDIPlusUtils, TextScalesWithItsFractionalSize) {
    // Capital height and line length follow the size linearly, not the pixel grid.
    const std::string text = "HHHHHHHHHHHHHHHHHHHH";
    QRect inks[3];
    const float sizes[3] = {10, 10.5f, 20};
    for (int i = 0; i < 3; ++i) {
        QImage img = White(400, 60);
        ASSERT_TRUE(DrawTextOnGP(img, text, QFont("Arial"), sizes[i], QRect(0, 0, 400, 60), gfx::clBlack));
        inks[i] = Ink(img);
    }
    // Twenty capitals are about 144 pixels wide at size 10, so half a size more adds about 7.
    // Rounding 10.5 to a whole size would give a ratio near 1.0 or 1.1, both outside the
    // tolerance.
    EXPECT_NEAR(inks[1].width() / double(inks[0].width()), 1.05, 0.02);
    EXPECT_NEAR(inks[2].width() / double(inks[0].width()), 2.0, 0.03);
    // A capital is about 0.72 of the em high.
    EXPECT_NEAR(inks[2].height(), 0.72 * 20, 2);
}

TEST(GDIPlusUtils, TextOfAnySizeIsDrawnAtThatSizeWhateverThePicturesResolution) {
    // From a label's size to a title across a camera's picture, and beyond what
    // a font engine lays out in one piece; on pictures marked 96 and 300 dpi.
    const float sizes[] = {8, 41, 60, 158, 400, 1500, 6000};
    const int dotsPerMeter[] = {3780, 11811};
    QFont probe("Arial");
    // Measured at 1000 pixels, the metrics divide into fractions of the em that can be scaled to
    // each size below. A small probe would carry its rounding into the large sizes.
    probe.setPixelSize(1000);
    const double capPerEm = QFontMetricsF(probe).capHeight() / 1000;
    const double ascentPerEm = QFontMetricsF(probe).ascent() / 1000;
    for (int dpm : dotsPerMeter)
        for (float size : sizes) {
            SCOPED_TRACE(testing::Message() << size << " px at " << dpm << " dots per metre");
            // The picture grows with the letter: size 400 gives 340 x 500. The 10 pixels left free
            // on each side show any ink outside the rectangle.
            const int w = int(size * 0.8f) + 20, h = int(size * 1.2f) + 20;
            QImage img = White(w, h);
            // The size is meant in pixels, so the resolution must not matter. Text sized in points
            // would come out about three times larger at 300 dpi than at 96.
            img.setDotsPerMeterX(dpm);
            img.setDotsPerMeterY(dpm);
            const QRect rect(10, 10, w - 20, h - 20);
            ASSERT_TRUE(DrawTextOnGP(img, "H", QFont("Arial"), size, rect, gfx::clBlack));
            const QRect ink = Ink(img);
            // A failed size is recorded and skipped, so the remaining sizes and resolutions still
            // run.
            if (ink.isEmpty()) {
                ADD_FAILURE() << "nothing drawn";
                continue;
            }
            EXPECT_TRUE(rect.contains(ink));
            const double cap = capPerEm * size;
            // Small text is allowed 1.5 pixels for antialiased edges; above a capital height of 75
            // pixels the 2 percent takes over.
            EXPECT_NEAR(ink.height(), cap, std::max(1.5, 0.02 * cap));
            // The capital stands on the first line's base line, below the font's ascent.
            EXPECT_NEAR(ink.bottom() + 1 - rect.top(), ascentPerEm * size, std::max(1.5, 0.02 * size));
        }
}

TEST(GDIPlusUtils, TextIsDrawnInItsColourAntialiased) {
    QImage img = White(120, 60);
    ASSERT_TRUE(DrawTextOnGP(img, "Rot", QFont("Arial"), 36, QRect(0, 0, 120, 60), gfx::MakeColor(255, 0, 0)));
    int pure = 0, blended = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            // White and pure red both have a full red channel, so any mix of them keeps 255 there.
            // Only green and blue fall with coverage: 0 inside a stroke, something between on its
            // edge.
            const uint8_t* p = img.constScanLine(y) + 3 * x;
            EXPECT_EQ(p[0], 255);  // red stays full wherever text goes
            if (p[1] == 0 && p[2] == 0)
                ++pure;
            else if (p[1] < 255)
                ++blended;
        }
    EXPECT_GT(pure, 50);
    EXPECT_GT(blended, 20);
}

TEST(GDIPlusUtils, DrawingOnAPainterKeepsItsState) {
    QImage img = White(100, 50);
    QPainter painter(&img);
    // Green differs from the black of the text, so a pen left behind by the drawing would show.
    painter.setPen(Qt::green);
    const QTransform before = painter.transform();
    ASSERT_TRUE(DrawTextGP(painter, "x", QFont("Arial"), 12, QRect(0, 0, 50, 50), gfx::clBlack));
    EXPECT_EQ(painter.transform(), before);
    EXPECT_EQ(painter.pen().color(), QColor(Qt::green));
    // Any clip set to keep the text in its rectangle has to be gone again, or the caller's later
    // drawing would be cut off.
    EXPECT_FALSE(painter.hasClipping());
    painter.end();
}

TEST(GDIPlusUtils, NothingToDrawOnIsRefused) {
    QImage empty;
    EXPECT_FALSE(DrawTextOnGP(empty, "x", QFont("Arial"), 12, QRect(0, 0, 10, 10), gfx::clBlack));
    QImage img = White(20, 20);
    EXPECT_FALSE(DrawTextOnGP(img, "x", QFont("Arial"), 12, QRect(0, 0, 0, 10), gfx::clBlack));
    EXPECT_FALSE(DrawTextOnGP(img, "x", QFont("Arial"), 0, QRect(0, 0, 10, 10), gfx::clBlack));
    // The refused calls must also leave no ink behind, not just return false.
    EXPECT_TRUE(Ink(img).isEmpty());
}
