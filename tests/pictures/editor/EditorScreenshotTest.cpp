// How the editor's pieces look: the crop frame turned over a photo, and a
// contact sheet of the photo after each effect. With ALBARO_SCREENSHOT set to a
// folder, both pictures are saved there to be looked at.
#include "pictures/ImageUtilsImpl.h"
#include "pictures/editor/AreaSelect.h"
#include "pictures/effects/GDIPlusUtils.h"
#include "tests/pictures/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

namespace {

using Gp = TImageUtilsGDIPlus;
namespace gfx = platform::graphics;

using editortest::SamplePhoto;

// The picture layer: the photo stretched over the control.
class PhotoLayer : public QWidget {
public:
    PhotoLayer(QWidget* parent, QImage photo) : QWidget(parent), photo_(std::move(photo)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Stretching 900 x 600 into 600 x 400 keeps the 3:2 shape, so the photo is scaled but not
        // distorted.
        p.drawImage(rect(), photo_);
    }

private:
    QImage photo_;
};

// Does nothing unless the variable is set, so an ordinary run of the tests writes no pictures.
// Missing parent folders are created first, because QImage::save does not create them.
void Save(const QImage& image, const char* name) {
    if (const char* folder = std::getenv("ALBARO_SCREENSHOT")) {
        std::filesystem::create_directories(folder);
        image.save(QString::fromStdString((std::filesystem::path(folder) / name).string()));
    }
}

// Adds up the differences of the three channels and leaves alpha out: 0 for equal colours, 765
// between black and white.
int Distance(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

}  // namespace

TEST(EditorScreenshots, CropFrameTurnedOverAPhoto) {
    const QImage photo = SamplePhoto(900, 600);
    QWidget window;
    window.resize(600, 400);
    // The window owns both children and deletes them. The frame is created after the layer, so it
    // is stacked above it and paints over the photo.
    auto* layer = new PhotoLayer(&window, photo);
    layer->setGeometry(0, 0, 600, 400);
    auto* frame = new TAreaSelect(&window);
    frame->setGeometry(0, 0, 600, 400);
    window.show();
    frame->SetMode(0);
    frame->RotateBy(15);
    const auto& corners = frame->Calc().Corners;
    // A QRect 601 wide covers 0 to 600, so a corner lying exactly on the right or bottom border
    // still counts as inside.
    for (const QPoint& c : corners)
        ASSERT_TRUE(QRect(0, 0, 601, 401).contains(c));

    // The window's grab holds the photo and the frame, the layer's grab the photo alone, since the
    // frame is its sibling and not its child. Both get the same format so that their pixels can be
    // compared directly.
    const QImage shot = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage plain = layer->grab().toImage().convertToFormat(QImage::Format_RGB32);
    Save(shot, "crop_frame_15.png");
    // The middle of each edge shows the photo inverted, the frame's inside the photo itself.
    for (int i = 0; i < 4; ++i) {
        // The modulo closes the outline: edge 3 runs from corner 3 back to corner 0.
        const QPoint mid = (corners[i] + corners[(i + 1) % 4]) / 2;
        bool inverted = false;
        // On a turned edge the rounded middle can lie a pixel beside the drawn line, so one
        // inverted pixel among the nine around it is enough.
        for (int dx = -1; dx <= 1 && !inverted; ++dx)
            for (int dy = -1; dy <= 1 && !inverted; ++dy) {
                const QPoint q = mid + QPoint(dx, dy);
                const QColor under = plain.pixelColor(q), seen = shot.pixelColor(q);
                // Under (40, 90, 170) the line should show (215, 165, 85); the three channels
                // together may be off by up to 5.
                inverted = Distance(seen, QColor(255 - under.red(), 255 - under.green(), 255 - under.blue())) < 6;
            }
        EXPECT_TRUE(inverted) << "edge " << i;
    }
    const QPoint centre = frame->Calc().Centre;
    EXPECT_EQ(shot.pixelColor(centre), plain.pixelColor(centre));
    // A handle circle: five pixels right of corner 0 lies on it.
    const QPoint onCircle = corners[0] + QPoint(5, 0);
    EXPECT_NE(shot.pixelColor(onCircle), plain.pixelColor(onCircle));
}

TEST(EditorScreenshots, ContactSheetOfTheEffects) {
    const QImage photo = SamplePhoto(360, 240);
    struct Tile {
        const char* name;
        // Changes the picture in place and returns false when the effect failed.
        std::function<bool(QImage&)> apply;
    };
    const Tile tiles[] = {
        {"Original", [](QImage&) { return true; }},
        {"Negativ", [](QImage& p) { return Gp::InvertGP(p); }},
        {"Schwarzweiß", [](QImage& p) { return Gp::GrayscaleGP(p); }},
        {"Einfärben", [](QImage& p) { return Gp::ColorizeGP(p, 25, 150); }},
        {"Farblauf", [](QImage& p) { return Gp::MedianFilterGP(p, 5); }},
        {"Mosaik", [](QImage& p) { return Gp::MosaicGP(p, 4); }},
        {"Autokontrast", [](QImage& p) { return Gp::AutoContrastGP(p); }},
        {"Text", [](QImage& p) {
             return DrawTextOnGP(p, "Grüße vom See", CreateGPFont("Arial", 1, 0), 30.5f, QRect(20, 20, 320, 120),
                                 gfx::MakeColor(255, 255, 255));
         }},
    };
    // Four columns give a width of 4 * 370 + 10 = 1490, the two rows a height of 2 * 274 + 10 =
    // 558. The row count is fixed at 2, so a ninth tile would fall below the sheet.
    const int columns = 4, pad = 10, label = 24;
    QImage sheet(columns * (photo.width() + pad) + pad, 2 * (photo.height() + label + pad) + pad,
                 QImage::Format_RGB888);
    sheet.fill(QColor(235, 235, 235));
    QPainter painter(&sheet);
    int index = 0;
    for (const Tile& t : tiles) {
        // Each effect starts from a fresh copy, so effects do not pile up and the photo stays
        // intact for the comparison.
        QImage picture = photo.copy();
        ASSERT_TRUE(t.apply(picture)) << t.name;
        // Tile 0 is the untouched photo and would fail this check.
        if (index > 0) {
            EXPECT_NE(picture, photo) << t.name;
        }
        // Tile 5 lands in column 1 of row 1: x = 10 + 370 = 380, y = 10 + 274 = 284.
        const int x = pad + (index % columns) * (photo.width() + pad);
        const int y = pad + (index / columns) * (photo.height() + label + pad);
        painter.drawImage(x, y, picture);
        DrawTextGP(painter, t.name, QFont("Arial"), 15, QRect(x, y + photo.height() + 3, photo.width(), label),
                   gfx::clBlack);
        ++index;
    }
    // The painter must let go of the sheet before it is saved, so that all drawing has reached the
    // image.
    painter.end();
    Save(sheet, "effects_sheet.png");
}
