// The page-count gauge: its coordinates, its fills, the layout rules of numbers
// and texts, the styled gauge, and a picture of the gauge (saved to the folder in
// ALBARO_SCREENSHOT when set).
#include "photobook/PhotobookGauge.h"
#include "photobook/XVPhotobookGauge.h"

#include "tests/common/TestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/XVDesign.h"
#include "ui/XVResource.h"
#include "ui/XVStyles.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// With the case 50 on 0..100 from 10 to 410, the step is (400 - 2 + 1) / 100 = 3.99 pixels, 50
// steps are 199.5, cut to 199, and the left edge makes 209. The last cases have exactly one pixel
// per page: (73 - 2 + 1) / 72 = 1.
TEST(PhotobookGaugeGeometry, ValueXAndBarRect) {
    struct Case {
        int v, minValue, maxValue, border, left, right, x;
    };
    // (right - left - 2 border + 1) / (max - min) x (v - min), truncated, plus left.
    for (const Case& c : {Case{0, 0, 100, 1, 10, 410, 10}, Case{100, 0, 100, 1, 10, 410, 409},
                          Case{50, 0, 100, 1, 10, 410, 209}, Case{33, 0, 100, 2, 5, 105, 37},
                          Case{24, 24, 96, 1, 0, 73, 0}, Case{25, 24, 96, 1, 0, 73, 1},
                          Case{26, 24, 96, 1, 0, 73, 2}})
        EXPECT_EQ(TPhotobookGauge::ValueX(c.v, c.minValue, c.maxValue, c.border, c.left, c.right), c.x)
            << c.v << " on " << c.minValue << ".." << c.maxValue;

    struct BarCase {
        int width, minTextWidth, textHeight, pictureHeight, border;
        bool prices;
        QRect bar;
    };
    // The bar is as high as the picture plus a border above and below: 24 + 2 = 26 and 10 + 6 =
    // 16. It keeps equal margins left and right: 500 - 2 x 9 = 482 and 300 - 2 x 7 = 286. Without
    // prices the top is the border plus 4, giving 5 and 7.
    for (const BarCase& c : {BarCase{500, 14, 13, 24, 1, true, QRect(9, 26, 482, 26)},
                             BarCase{500, 14, 13, 24, 1, false, QRect(9, 5, 482, 26)},
                             BarCase{300, 7, 15, 10, 3, true, QRect(7, 30, 286, 16)},
                             BarCase{300, 7, 15, 10, 3, false, QRect(7, 7, 286, 16)}})
        EXPECT_EQ(TPhotobookGauge::BarRect(c.width, c.minTextWidth, c.textHeight, c.pictureHeight, c.border,
                                           c.prices),
                  c.bar);
}

// Each part is a column of the picture strip with its start and end. Positions beyond the maximum
// are cut there and the overhang goes to column 2, so the parts join without gaps from the minimum
// to the maximum of the scale.
TEST(PhotobookGaugeGeometry, BarParts) {
    using P = TGaugeBarPart;
    struct Case {
        int maxPosition, position1, position2;
        std::vector<P> parts;
    };
    // The last case shows which empty parts are kept: with all three positions at 74, column 1
    // appears with no width, while column 2 is left out because nothing passes the maximum.
    for (const Case& c : {
             // Within the book's maximum: added, not yet added, the rest.
             Case{74, 30, 40, {P{0, 0, 30}, P{1, 30, 40}, P{3, 40, 100}}},
             // The choice passes the maximum: the overhang is surplus.
             Case{74, 30, 80, {P{0, 0, 30}, P{1, 30, 74}, P{2, 74, 80}, P{3, 80, 100}}},
             // Already added beyond the maximum: no not-yet-added part at all.
             Case{74, 80, 90, {P{0, 0, 74}, P{2, 74, 90}, P{3, 90, 100}}},
             Case{74, 74, 74, {P{0, 0, 74}, P{1, 74, 74}, P{3, 74, 100}}},
         })
        EXPECT_EQ(TPhotobookGauge::BarParts(0, 100, c.maxPosition, c.position1, c.position2), c.parts)
            << c.maxPosition << " " << c.position1 << " " << c.position2;
}

// The fixture points the shared resource manager at the data folder of the source tree, so gauges
// made in the tests load real texts and pictures. Its set-up goes after that of the base class and
// its clean-up before it.
class PhotobookGaugeTest : public StyleRegistryTest {
protected:
    void SetUp() override {
        StyleRegistryTest::SetUp();
        data_ = testsupport::SourceFolder() / "data";
        auto& manager = ResourceManager();
        // Warnings from the manager are swallowed, so they do not show in the test output.
        manager.SetWarningHandler([](const std::string&) {});
        manager.SetProgramFolder(data_.string());
        // The resolver captures this fixture, so the manager must not call it once the fixture is
        // gone. TearDown resets the manager while the fixture still exists.
        manager.SetDataFolderResolver([this](const std::string&) { return data_.string() + "/"; });
        manager.ResourceFile = "Resources";
        manager.SetLanguageExt("");
        // The folders are updated last, once the program folder, the resolver, the resource file
        // and the language are in place.
        manager.UpdateFolders();
    }
    void TearDown() override {
        ResourceManager().Reset();
        StyleRegistryTest::TearDown();
    }
    // A gauge over 0..100 for a book of 26..74 pages.
    static void Configure(TPhotobookGauge& g, std::initializer_list<std::pair<int, double>> marks) {
        QFont font("DejaVu Sans");
        // A size in pixels does not depend on the screen's resolution. The layout drops labels by
        // their measured width, so the font size affects the expected texts.
        font.setPixelSize(11);
        g.SetGaugeFont(font);
        g.resize(500, 80);
        g.SetMinValue(0);
        g.SetMaxValue(100);
        g.SetMinPosition(26);
        g.SetMaxPosition(74);
        g.SetPosition1(30);
        g.SetPosition2(40);
        for (auto [position, price] : marks)
            g.AddPriceMark(position, price);
    }
    // Paint fills a record of the ticks, texts and braces it drew, and the tests check that record
    // instead of searching the pixels. The image itself is handed out on request.
    static TGaugeDrawing Draw(TPhotobookGauge& g, QImage* shot = nullptr) {
        QImage image(g.size(), QImage::Format_RGB32);
        // A new QImage holds undefined pixels until it is filled.
        image.fill(Qt::white);
        TGaugeDrawing drawing;
        {
            // The painter lives in its own block so that painting has ended before the image is
            // copied out or destroyed.
            QPainter p(&image);
            g.Paint(p, &drawing);
        }
        if (shot)
            *shot = image;
        return drawing;
    }
    // The texts keep their drawing order, so comparing the lists also checks the order of the
    // labels.
    static std::vector<std::string> TextsAbove(const TGaugeDrawing& d, bool above) {
        std::vector<std::string> texts;
        for (const auto& t : d.Texts)
            if (t.Above == above)
                texts.push_back(t.Value);
        return texts;
    }

    fs::path data_;
};

// The defaults count without any style applied. Value ticks are off by default, which is why tests
// that count ticks turn them on first.
TEST_F(PhotobookGaugeTest, DefaultsAndLegendFromTheResources) {
    TPhotobookGauge g;
    EXPECT_TRUE(g.ShowPriceLabels());
    EXPECT_TRUE(g.ShowValueLabels());
    EXPECT_FALSE(g.ShowValueTicks());
    EXPECT_TRUE(g.ShowLegendText());
    EXPECT_EQ(g.ValueLabelMode(), TValueLabelMode::lmAccordingToPriceMarks);
    EXPECT_EQ(g.BorderColor(), 0x754410);
    EXPECT_EQ(g.MinLabelColor(), 0x3DAA32);
    EXPECT_EQ(g.BorderWidth(), 1);
    EXPECT_EQ(g.LegendTexts(), (std::vector<std::string>{"hinzugefügt", "noch nicht hinzugefügt", "überzählig"}));
    ASSERT_NE(g.GaugePicture(), nullptr);
    EXPECT_EQ(g.GaugePicture()->ID, "Misc/PhotobookGauge.bmp");
    // The picture is one reference of the manager's while the gauge lives.
    EXPECT_EQ(g.GaugePicture()->RefCount, 1);
}

// A price stands between its mark and the next one, so three marks give two prices with two
// braces, and "Min." and "Max." stand at the ends. The price of the last mark, 0 here, is not
// shown.
TEST_F(PhotobookGaugeTest, LayoutRulesOfTicksNumbersAndPrices) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, double>> marks;
        bool priceLabels;
        std::vector<std::string> above, below;
        size_t braces;
        std::vector<bool> lowerThick;  // per lower tick
    };
    // Prices are written with the user's decimal separator, so the expected texts are built with
    // it and hold in any locale. 24.5 is written without a trailing zero.
    const std::string sep(1, UserDecimalSeparator());
    const Case cases[] = {
        {"three steps", {{26, 19.95}, {50, 24.5}, {74, 0}}, true,
         {"Min.", "19" + sep + "95", "24" + sep + "5", "Max."}, {"26", "50", "74"}, 2, {true, true, true}},
        // 27 lies 4 pixels right of 26: its number is left out, its tick thin;
        // its price has no room after "Min." and goes with its brace.
        {"crowded", {{26, 19.95}, {27, 21}, {74, 0}}, true, {"Min.", "21", "Max."}, {"26", "74"}, 1,
         {true, false, true}},
        // Without prices: nothing above the bar, the bar near the top.
        {"no prices", {{26, 19.95}, {50, 24.5}, {74, 0}}, false, {}, {"26", "50", "74"}, 0, {true, true, true}},
    };
    for (const Case& c : cases) {
        TPhotobookGauge g;
        // Configure takes an initializer list, which cannot be made from the case's vector, so the
        // marks are added one by one afterwards.
        Configure(g, {});
        for (auto [position, price] : c.marks)
            g.AddPriceMark(position, price);
        g.SetShowValueTicks(true);
        // With the legend off, the texts below the bar are compared with page numbers alone.
        g.SetShowLegendText(false);
        g.SetShowPriceLabels(c.priceLabels);
        const TGaugeDrawing d = Draw(g);
        EXPECT_EQ(TextsAbove(d, true), c.above) << c.name;
        EXPECT_EQ(TextsAbove(d, false), c.below) << c.name;
        EXPECT_EQ(d.Braces.size(), c.braces) << c.name;
        std::vector<bool> lowerThick, upper;
        for (const auto& t : d.Ticks)
            (t.Above ? upper : lowerThick).push_back(t.Thick);
        EXPECT_EQ(lowerThick, c.lowerThick) << c.name;
        // Dropping a crowded price does not drop its tick: the second case still has three upper
        // ticks for three marks, with one brace.
        EXPECT_EQ(upper.size(), c.priceLabels ? c.marks.size() : 0u) << c.name;
        if (!c.priceLabels) {
            EXPECT_EQ(g.Bar().top(), g.BorderWidth() + 4) << c.name;
        }
        // Texts above never come closer than 6 pixels.
        const auto& texts = d.Texts;
        // Neighbours in drawing order are compared. For a text at x 100 that is 20 wide, the next
        // must start beyond 125, so at 126 or later, leaving the six pixels 120 to 125 free.
        for (size_t i = 1; i < texts.size(); ++i) {
            if (texts[i].Above && texts[i - 1].Above) {
                EXPECT_GT(texts[i].Rect.left(), texts[i - 1].Rect.x() + texts[i - 1].Rect.width() + 5) << c.name;
            }
        }
    }
}

// Ticks start at the minimum and stop before the maximum: an interval of 30 gives 0, 30, 60 and
// 90, and an interval of 10 gives ten ticks, 0 to 90, without 100. An interval of 0 or less gives
// none. A scale from 50 to 50 has no width to divide by and is not drawn, nor are its texts.
TEST_F(PhotobookGaugeTest, FixedIntervalTicksAndScalesWithoutWidthEnd) {
    struct Case {
        int minValue, maxValue, interval;
        size_t lowerTicks;
        bool scale;
    };
    for (const Case& c : {Case{0, 100, 10, 10, true}, Case{0, 100, 0, 0, true}, Case{0, 100, -5, 0, true},
                          Case{50, 50, 10, 0, false}, Case{0, 100, 30, 4, true}}) {
        TPhotobookGauge g;
        Configure(g, {{26, 10}, {74, 0}});
        g.SetMinValue(c.minValue);
        g.SetMaxValue(c.maxValue);
        g.SetValueLabelMode(TValueLabelMode::lmFixedInterval);
        g.SetTickInterval(c.interval);
        g.SetShowValueTicks(true);
        const TGaugeDrawing d = Draw(g);
        EXPECT_EQ(size_t(std::count_if(d.Ticks.begin(), d.Ticks.end(), [](const auto& t) { return !t.Above; })),
                  c.lowerTicks)
            << c.minValue << ".." << c.maxValue << " every " << c.interval;
        EXPECT_EQ(d.Scale, c.scale);
        if (!c.scale) {
            EXPECT_TRUE(d.Texts.empty());
        }
    }
}

TEST_F(PhotobookGaugeTest, TheBarShowsTheStripsColumns) {
    TPhotobookGauge g;
    Configure(g, {});
    g.SetPosition1(30);
    g.SetPosition2(80);  // beyond the maximum of 74: surplus
    QImage shot;
    Draw(g, &shot);
    const QImage& strip = g.GaugePicture()->GetBitmap(clNone);
    const QRect bar = g.Bar();
    // The sample row skips the border of one pixel and takes the middle of the strip.
    const int y = bar.y() + 1 + strip.height() / 2;
    // The right edge is passed as x plus width, because QRect::right() is one pixel less.
    auto x = [&](int v) { return TPhotobookGauge::ValueX(v, 0, 100, 1, bar.x(), bar.x() + bar.width()); };
    // The samples lie well inside their parts: 0 to 30, 30 to 74, 74 to 80 and 80 to 100. The
    // surplus part is the narrowest, and 77 is its middle.
    for (auto [v, column] : {std::pair{15, 0}, std::pair{50, 1}, std::pair{77, 2}, std::pair{90, 3}})
        EXPECT_EQ(shot.pixelColor(x(v), y), strip.pixelColor(column, strip.height() / 2)) << v;
}

// Backslashes in the design's picture names become forward slashes in the picture's ID. The Wizard
// style sets every value checked below except show_value_labels, which it leaves out.
TEST_F(PhotobookGaugeTest, TheStyledGaugeTakesItsStyleAndPicture) {
    ASSERT_TRUE(LoadDesignText(R"(<design>
        <photobook_gauge style="" gauge_image_id="Misc\CVC.png"/>
        <photobook_gauge style="Wizard" gauge_image_id="Misc\PhotobookGauge.bmp" show_price_labels="false"
            show_value_ticks="true" tick_interval="5" value_label_mode="fixed_interval" border_width="2"
            border_color="$00112233" label_color="$00445566" min_label_color="$00778899"/></design>)",
                               "Design.dat", "test"));
    TXVPhotobookGauge g;
    EXPECT_EQ(std::string(g.XVStyleClass()), "photobook_gauge");
    // This differs from the default of true, so the checks below can tell whether a style keeps
    // the value or resets it.
    g.SetShowValueLabels(false);
    // An empty name keeps the gauge's settings but takes the default style's picture.
    g.ApplyStyle();
    EXPECT_FALSE(g.ShowValueLabels());
    EXPECT_TRUE(g.ShowPriceLabels());
    ASSERT_NE(g.GaugePicture(), nullptr);
    EXPECT_EQ(g.GaugePicture()->ID, "Misc/CVC.png");

    IXVStyledControl& styled = g;
    // Setting a name applies the style at once; ApplyStyle is not called again.
    styled.SetXVStyleName("Wizard");
    EXPECT_EQ(styled.XVStyleName(), "Wizard");
    EXPECT_FALSE(g.ShowPriceLabels());
    // The style does not mention value labels, so the false set earlier goes back to the default
    // of true. A named style replaces the gauge's settings, while the empty name leaves them
    // alone.
    EXPECT_TRUE(g.ShowValueLabels());
    EXPECT_TRUE(g.ShowValueTicks());
    EXPECT_EQ(g.TickInterval(), 5);
    EXPECT_EQ(g.ValueLabelMode(), TValueLabelMode::lmFixedInterval);
    EXPECT_EQ(g.BorderWidth(), 2);
    EXPECT_EQ(g.BorderColor(), 0x112233);
    EXPECT_EQ(g.LabelColor(), 0x445566);
    EXPECT_EQ(g.MinLabelColor(), 0x778899);
    ASSERT_NE(g.GaugePicture(), nullptr);
    EXPECT_EQ(g.GaugePicture()->ID, "Misc/PhotobookGauge.bmp");
    EXPECT_EQ(g.GaugePicture()->RefCount, 1);  // the replaced picture was given back
}

TEST_F(PhotobookGaugeTest, Screenshot) {
    TPhotobookGauge g;
    Configure(g, {{26, 19.95}, {50, 24.95}, {74, 0}});
    QImage shot;
    const TGaugeDrawing d = Draw(g, &shot);
    // Everything drawn lies inside the 500 x 80 control.
    for (const auto& t : d.Texts)
        EXPECT_TRUE(QRect(0, 0, 500, 80).contains(t.Rect)) << t.Value;
    // getenv returns null when the variable is not set, and then the test leaves no file behind.
    if (const char* folder = std::getenv("ALBARO_SCREENSHOT")) {
        fs::create_directories(folder);
        shot.save(QString::fromStdString((fs::path(folder) / "photobook-gauge.png").string()));
    }
}

}  // namespace
