#include "ui/XVCtrls.h"

#include "tests/ui/UiWidgetSupport.h"

#include <gtest/gtest.h>

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>

namespace {

using PanelTest = SkinnedWidgetTest;

TEST(PanelGridTest, StopsForNarrowPanelsAndPictures) {
    struct Case {
        const char* name;
        int pw, w, left, right, cw;
        std::array<int, 6> sx, dx;
    };
    const Case cases[] = {
        // Plenty of room: a centre motif of 10 in the middle of both.
        {"room", 40, 100, 5, 5, 10, {0, 5, 15, 25, 35, 40}, {0, 5, 45, 55, 95, 100}},
        // A panel narrower than the borders and the centre: the motif shrinks to W - L - R.
        {"narrow panel", 40, 16, 5, 5, 10, {0, 5, 17, 23, 35, 40}, {0, 5, 5, 11, 11, 16}},
        // Narrower still: no motif.
        {"no motif", 40, 8, 5, 5, 10, {0, 5, 35, 35, 35, 40}, {0, 5, 5, 5, 5, 8}},
        // A picture narrower than its edges: the edges are cut and the fills are empty.
        {"narrow picture", 6, 50, 5, 5, 0, {0, 5, 5, 5, 5, 6}, {0, 5, 45, 45, 45, 50}},
        // Halves round to even: (30 - 5) / 2 = 12.5 gives 12.
        {"half", 40, 40, 5, 5, 5, {0, 5, 17, 22, 35, 40}, {0, 5, 17, 22, 35, 40}},
    };
    for (const Case& c : cases) {
        const auto g = TXVPanel::ComputeGrid(c.pw, 10, c.w, 10, c.left, c.right, 2, 2, c.cw);
        EXPECT_EQ(g.sx, c.sx) << c.name;
        EXPECT_EQ(g.dx, c.dx) << c.name;
        EXPECT_EQ(g.sy, (std::array<int, 4>{0, 2, 8, 10})) << c.name;
    }
    EXPECT_EQ(TXVPanel::ComputeGrid(4, 3, 4, 3, 0, 0, 2, 2, 0).sy, (std::array<int, 4>{0, 2, 2, 3}));
}

// A 4 x 2 picture whose pixels all differ.
QImage Pattern() {
    QImage image(4, 2, QImage::Format_RGB32);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            image.setPixel(x, y, qRgb(40 * x + 10, 100 * y + 20, 7));
    return image;
}

TEST_F(PanelTest, TiledBackgroundPixels) {
    PutPicture("Panels/Tile.png", Pattern());
    Design(R"(<panel style="lt" back_image_id="Panels\Tile.png" fill_style="image" back_painting="fillcolor"
                     color="$000000FF" fill_mode_x="TileLeftTop" fill_mode_y="TileLeftTop"/>
              <panel style="rb" master="lt" fill_mode_x="TileRightBottom" fill_mode_y="TileRightBottom"/>
              <panel style="off" master="lt" color="$000000FF"/>)");
    for (const std::string style : {"lt", "rb"}) {
        TXVPanel panel;
        panel.SetStyle(style);
        panel.SetFillCenter(true);
        panel.resize(10, 5);
        const QImage shot = panel.grab().toImage();
        const QImage pattern = Pattern();
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 10; ++x) {
                // Left-top tiles start at 0; right-bottom tiles end at the far edges.
                const int px = style == "lt" ? x % 4 : (x + 2) % 4;
                const int py = style == "lt" ? y % 2 : (y + 1) % 2;
                ASSERT_EQ(shot.pixelColor(x, y), pattern.pixelColor(px, py)) << style << " " << x << "," << y;
            }
    }
    // Without FillCenter the middle shows the panel's own colour.
    TXVPanel panel;
    panel.SetStyle("off");
    panel.resize(10, 5);
    EXPECT_EQ(panel.grab().toImage().pixelColor(5, 2), QColor(255, 0, 0));
}

TEST_F(PanelTest, CornersWithAlphaOverTheFill) {
    // 6 x 6: a 2-pixel frame of half-transparent blue around a green middle.
    QImage image(6, 6, QImage::Format_ARGB32);
    image.fill(qRgba(0, 0, 255, 128));
    for (int y = 2; y < 4; ++y)
        for (int x = 2; x < 4; ++x)
            image.setPixel(x, y, qRgba(0, 255, 0, 255));
    PutPicture("Panels/Frame.png", image);
    Design(R"(<panel style="f" back_image_id="Panels/Frame.png" fill_style="image" color="$00FFFFFF"
                     border_left="2" border_top="2" border_right="2" border_bottom="2"/>)");
    TXVPanel panel;
    panel.SetStyle("f");
    panel.SetFillCenter(true);
    panel.resize(20, 12);
    ASSERT_TRUE(panel.Transparent());
    const QImage shot = panel.grab().toImage();
    // Corners blended over white: (0*128 + 127*255 + 255) >> 8 = 127 for red and green, blue 255.
    EXPECT_EQ(shot.pixelColor(0, 0), QColor(127, 127, 255));
    EXPECT_EQ(shot.pixelColor(19, 11), QColor(127, 127, 255));
    // Edges are tiled from the opaque bitmap; the middle is stretched green.
    EXPECT_EQ(shot.pixelColor(10, 0), QColor(0, 0, 255));
    EXPECT_EQ(shot.pixelColor(10, 6), QColor(0, 255, 0));
    // Children are placed inside the client borders, which follow the borders.
    auto* child = new TXVPanel(&panel);
    SetAlign(child, TAlign::alClient);
    EXPECT_EQ(child->geometry(), QRect(2, 2, 16, 8));
}

TEST_F(PanelTest, AlphaParentTakesThePixelsOfABufferingParentOnly) {
    Design(R"(<panel style="red" color="$000000FF" back_painting="fillcolor"/>
              <panel style="unbuffered" master="red" buffer_method="none"/>
              <panel style="child" back_painting="alphaparent" buffer_method="none"/>)");
    for (const std::string parentStyle : {"red", "unbuffered"}) {
        TXVPanel parent;
        parent.SetStyle(parentStyle);
        parent.resize(20, 20);
        auto* child = new TXVPanel(&parent);
        child->SetStyle("child");
        child->setGeometry(5, 5, 4, 4);
        TMemCanvas canvas(4, 4);
        canvas.Fill(0x00FF00);
        {
            QPainter p(&canvas.Image());
            TXVCanvas c{p, &canvas};
            child->PaintBackground(c);
        }
        const QColor expected = parentStyle == "red" ? QColor(255, 0, 0) : QColor(0, 255, 0);
        EXPECT_EQ(canvas.Image().pixelColor(2, 2), expected) << parentStyle;
    }
}

TEST_F(PanelTest, APanelLargerThanTheScreensKeepsNoBufferAndStillGivesItsChildrenTheirBackground) {
    Design(R"(<panel style="red" color="$000000FF" back_painting="fillcolor"/>
              <panel style="child" back_painting="alphaparent"/>)");
    const int64_t most = TXVControl::MaxBufferPixels(nullptr);
    TXVPanel parent;
    parent.SetStyle("red");
    // Taller than all the screens together, as a long page in a scroll box is.
    const int side = int(most / 100) + 100;
    parent.resize(100, side);
    auto* child = new TXVPanel(&parent);
    child->SetStyle("child");
    child->setGeometry(40, side - 60, 30, 30);
    parent.UpdateBuffer();
    ASSERT_NE(parent.Buffer(), nullptr);
    EXPECT_LE(int64_t(parent.Buffer()->Width()) * parent.Buffer()->Height(), most);
    // The child, far down, still shows the parent's colour; so does the parent where it is painted.
    QImage shown(30, 30, QImage::Format_RGB32);
    shown.fill(Qt::green);
    child->render(&shown);
    EXPECT_EQ(shown.pixelColor(15, 15), QColor(255, 0, 0));
    QImage part(20, 20, QImage::Format_RGB32);
    part.fill(Qt::green);
    parent.render(&part, QPoint(), QRegion(0, side - 20, 20, 20));
    EXPECT_EQ(part.pixelColor(10, 10), QColor(255, 0, 0));
    // Made smaller, it buffers again (a hidden control hears of its size when it is shown).
    parent.resize(100, 100);
    parent.InvalidateBuffers(StaleSize);
    parent.UpdateBuffer();
    EXPECT_EQ(parent.Buffer()->Width(), 120);
    EXPECT_EQ(parent.Buffer()->Height(), 120);
}

// A paint device that counts the pictures drawn on it and shows nothing.
class TCountingEngine : public QPaintEngine {
public:
    TCountingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override { ++Pictures; }
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override { ++Pictures; }
    Type type() const override { return QPaintEngine::User; }
    int Pictures = 0;
};

class TCountingDevice : public QPaintDevice {
public:
    QPaintEngine* paintEngine() const override { return &Engine; }
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth: case PdmHeight: return 40;
        case PdmDepth: return 32;
        case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        default: return 0;
        }
    }
    mutable TCountingEngine Engine;
};

TEST_F(PanelTest, ATiledBackgroundDrawsOnlyTheTilesThePaintShows) {
    QImage tile(2, 2, QImage::Format_RGB32);
    tile.fill(Qt::blue);
    PutPicture("Pics/Tile.png", tile);
    Design(R"(<panel style="tiled" fill_style="image" back_image_id="Pics/Tile.png"
                     fill_mode_x="TileLeftTop" fill_mode_y="TileRightBottom"/>)");
    TXVPanel panel;
    panel.SetStyle("tiled");
    panel.SetFillCenter(true);
    // A long page: 50 x 10000 tiles, of which a paint of 40 x 40 pixels shows at most 21 x 21.
    panel.resize(100, 20000);
    TCountingDevice device;
    {
        QPainter p(&device);
        p.translate(0, -12345);
        p.setClipRect(QRect(31, 12345, 40, 40));
        TXVCanvas canvas{p, nullptr};
        panel.PaintBackground(canvas);
    }
    EXPECT_GT(device.Engine.Pictures, 0);
    EXPECT_LE(device.Engine.Pictures, 21 * 21);
    // Painted whole, the tiles cover the panel as before: every pixel blue.
    panel.resize(9, 7);
    QImage whole(9, 7, QImage::Format_RGB32);
    whole.fill(Qt::red);
    {
        QPainter p(&whole);
        TXVCanvas canvas{p, nullptr};
        panel.PaintBackground(canvas);
    }
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x)
            ASSERT_EQ(whole.pixelColor(x, y), QColor(Qt::blue)) << x << "," << y;
}

TEST_F(PanelTest, StyleChangeReachesNestedControlsThroughPlainWidgets) {
    Design(R"(<panel style="a" color="1"/><panel style="b" color="2"/>)");
    TXVPanel outer;
    outer.resize(40, 40);
    auto* plain = new QWidget(&outer);
    auto* inner = new TXVPanel(plain);
    outer.UpdateBuffer();
    inner->UpdateBuffer();
    ASSERT_EQ(inner->StaleFlags(), 0u);
    outer.SetStyle("b");
    EXPECT_NE(inner->StaleFlags() & StaleBackground, 0u);
    EXPECT_EQ(outer.Color(), 2);
}

TEST_F(PanelTest, ActivePageShowsOnePanelChild) {
    TXVPanel panel;
    auto* a = new TXVPage(&panel);
    auto* b = new TXVPage(&panel);
    auto* plain = new TXVPanel(&panel);
    TXVPanel other;
    auto* foreign = new TXVPage(&other);
    panel.show();
    panel.SetActivePage(b);
    EXPECT_EQ(panel.ActivePage(), b);
    EXPECT_FALSE(a->isVisible());
    EXPECT_TRUE(b->isVisible());
    EXPECT_FALSE(plain->isVisible());
    panel.SetActivePage(foreign);
    EXPECT_EQ(panel.ActivePage(), b);
    panel.SetActivePage(nullptr);
    EXPECT_TRUE(a->isVisible());
    EXPECT_TRUE(b->isVisible());
    EXPECT_TRUE(plain->isVisible());
    // Showing a page makes it the active one.
    panel.SetActivePage(b);
    a->show();
    EXPECT_EQ(panel.ActivePage(), a);
    EXPECT_FALSE(b->isVisible());
}

TEST_F(PanelTest, APageShownLaterFillsItsPanelLikeTheFirst) {
    // Pages docked to the whole panel: the hidden one must take the panel's size once it is shown,
    // also while the panel itself is not on screen yet.
    TXVPanel panel;
    panel.resize(300, 200);
    EnableAlignment(&panel);
    auto* first = new TXVPage(&panel);
    auto* second = new TXVPage(&panel);
    for (TXVPage* page : {first, second})
        SetAlign(page, TAlign::alClient);
    panel.SetActivePage(first);
    EXPECT_EQ(first->geometry(), panel.rect());
    panel.SetActivePage(second);
    EXPECT_EQ(second->geometry(), panel.rect());
    panel.show();
    panel.resize(320, 240);
    panel.SetActivePage(first);
    EXPECT_EQ(first->geometry(), panel.rect());
}

TEST(PropertyRectTest, ClampsAndTellsTheOwner) {
    struct Owner : TBorderedXVControl {
        void ApplyStyle() override {}
        void BorderChange(TPropertyRect* sender, bool done) override {
            calls.push_back(done);
            TBorderedXVControl::BorderChange(sender, done);
        }
        std::vector<bool> calls;
    } owner;
    owner.Borders.SetLeft(-4);
    EXPECT_EQ(owner.Borders.Left(), 0);
    EXPECT_TRUE(owner.calls.empty());
    owner.Borders.SetTop(3);
    EXPECT_EQ(owner.calls, (std::vector<bool>{false, true}));
    owner.Borders.SetRect(1, 2, 3, 4);
    EXPECT_EQ(owner.calls.size(), 2u);
    EXPECT_EQ(owner.Borders.Bottom(), 4);
}

TEST(AlignmentTest, DockedAndAnchoredChildren) {
    QWidget parent;
    parent.resize(100, 80);
    EnableAlignment(&parent);
    auto* top = new QWidget(&parent);
    top->resize(10, 20);
    SetAlign(top, TAlign::alTop);
    auto* left = new QWidget(&parent);
    left->resize(15, 10);
    SetAlign(left, TAlign::alLeft);
    auto* client = new QWidget(&parent);
    SetAlign(client, TAlign::alClient);
    auto* anchored = new QWidget(&parent);
    SetControlBounds(anchored, QRect(70, 50, 20, 20));
    SetAnchors(anchored, {false, false, true, true});
    auto* stretched = new QWidget(&parent);
    SetControlBounds(stretched, QRect(10, 60, 80, 10));
    SetAnchors(stretched, {true, true, true, false});
    SetConstraints(stretched, {0, 0, 100, 0});

    EXPECT_EQ(top->geometry(), QRect(0, 0, 100, 20));
    EXPECT_EQ(left->geometry(), QRect(0, 20, 15, 60));
    EXPECT_EQ(client->geometry(), QRect(15, 20, 85, 60));

    parent.show();  // a hidden widget hears of its size only when it is shown
    parent.resize(140, 100);
    EXPECT_EQ(top->geometry(), QRect(0, 0, 140, 20));
    EXPECT_EQ(client->geometry(), QRect(15, 20, 125, 80));
    EXPECT_EQ(anchored->geometry(), QRect(110, 70, 20, 20));
    EXPECT_EQ(stretched->geometry(), QRect(10, 60, 100, 10));  // bounded by its maximum width
}

TEST(AlignmentTest, AContainerWithOtherChildrenStillFollowsItsSize) {
    QWidget parent;
    parent.resize(100, 80);
    new QObject(&parent);  // a component put on the form before its alignment is enabled
    EnableAlignment(&parent);
    auto* top = new QWidget(&parent);
    top->resize(10, 20);
    SetAlign(top, TAlign::alTop);
    parent.show();
    parent.resize(140, 100);
    EXPECT_EQ(top->geometry(), QRect(0, 0, 140, 20));
}

}  // namespace
