// Draws the skin pictures of the sample data folder (data/Resources). Built and
// run by scripts/make-skin; the pictures are committed, so the build needs none of this.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

// Paints buttons, icons, panels, sliders, gauges and wizard art from coordinates and colours
// written in the code, and saves them below one folder. main has to set root first, since Save
// puts it in front of the relative ids that the drawing functions pass. For a control with states,
// a loop over Looks paints one image per state and ends the file name with the state's id. Some
// colours are repeated in several functions so that separate pictures match each other, and such
// colours have to change together.
QString root;

// The id is a path relative to root, such as Icons/CartUp.png; its subfolder is created on first
// use. A failed write is only reported on stderr, so the remaining pictures are still drawn.
void Save(const QImage& image, const QString& id) {
    const QString path = root + "/" + id;
    QDir().mkpath(QFileInfo(path).path());
    // The extension decides the format, and whatever is neither .jpg nor .bmp becomes a PNG.
    // Quality 90 goes to JPEG alone; -1 leaves the writer at its default.
    const char* format = id.endsWith(".jpg") ? "JPEG" : id.endsWith(".bmp") ? "BMP" : "PNG";
    if (!image.save(path, format, id.endsWith(".jpg") ? 90 : -1))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

// A new QImage holds uninitialised pixels, so without the fill the areas left unpainted would show
// random data.
QImage Transparent(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

// One state's look. The id is both the end of the file name and the text that the drawing code
// compares with, as in "Focus" or "Dis", so renaming one changes the files and also switches off
// the special cases for that state.
struct StateLook {
    const char* id;
    QColor top, bottom, outline;
    int focusRing;  // width of a light ring, 0 none
};

// The six picture states of a button: Up, Focus, High, Press, Down, Dis.
const StateLook Looks[] = {
    {"Up", QColor(0x5B, 0x8D, 0xC9), QColor(0x2F, 0x5F, 0x9E), QColor(0x1E, 0x40, 0x6E), 0},
    {"Focus", QColor(0x5B, 0x8D, 0xC9), QColor(0x2F, 0x5F, 0x9E), QColor(0xF2, 0xB1, 0x34), 2},
    {"High", QColor(0x7D, 0xAA, 0xE0), QColor(0x41, 0x74, 0xB5), QColor(0x1E, 0x40, 0x6E), 0},
    {"Press", QColor(0x24, 0x4E, 0x85), QColor(0x3B, 0x6C, 0xAB), QColor(0x14, 0x2E, 0x52), 0},
    {"Down", QColor(0x1C, 0x3F, 0x6E), QColor(0x2A, 0x55, 0x8C), QColor(0x10, 0x26, 0x45), 0},
    {"Dis", QColor(0xC4, 0xC8, 0xCE), QColor(0xA6, 0xAB, 0xB3), QColor(0x8A, 0x8F, 0x96), 0},
};

// Warm: the same set in orange (red and blue swapped), for a button that asks to be pressed next.
void ButtonSet(const QString& prefix, int w, int h, qreal radius, bool warm = false) {
    // Swapping red and blue turns the Up state's top colour 5B 8D C9 into C9 8D 5B. The result is
    // opaque, as alpha is not carried over.
    auto tone = [warm](QColor c) { return warm ? QColor(c.blue(), c.green(), c.red()) : c; };
    // Six files per call: the prefix Buttons/Btn gives Buttons/BtnUp.png, Buttons/BtnFocus.png and
    // so on.
    for (const StateLook& look : Looks) {
        QImage image = Transparent(w, h);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient fill(0, 0, 0, h);
        fill.setColorAt(0, tone(look.top));
        fill.setColorAt(1, tone(look.bottom));
        // The one pixel inset leaves room for the outline, which is centred on the shape's edge:
        // the 2 pixel focus ring covers 0 to 2 and is not cut off at the image border.
        const QRectF body(1, 1, w - 2, h - 2);
        // The focus colour is left out of the swap, because F2 B1 34 would turn into the blue 34
        // B1 F2; the ring stays orange in both sets. A ring width of 0 means a plain 1 pixel
        // outline.
        p.setPen(QPen(QString(look.id) == "Focus" ? look.outline : tone(look.outline), look.focusRing ? look.focusRing : 1));
        p.setBrush(fill);
        p.drawRoundedRect(body, radius, radius);
        // A soft highlight on the upper half.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 40));
        // For a height of 30 the highlight runs from y = 3 to y = 15, the middle of the button.
        // Its radius is 2 smaller than the body's to follow the corner from inside, so radius
        // should be above 2.
        p.drawRoundedRect(QRectF(3, 3, w - 6, h / 2.0 - 3), radius - 2, radius - 2);
        Save(image, prefix + look.id + ".png");
    }
}

// Simple glyphs for the individual pictures of tool buttons.
using Glyph = std::function<void(QPainter&)>;

// The glyph is called once per state with a fresh painter, so nothing it changes there reaches the
// next picture. It draws on a 24 by 24 grid whatever the size is, and inherits the pen and the
// empty brush set here.
void IconSet(const QString& name, const Glyph& glyph, int size = 24) {
    // One stroke colour per entry of Looks, in the same order. A state added there needs a colour
    // here too, or the index runs past the end.
    const QColor colours[] = {QColor(0x25, 0x3B, 0x57), QColor(0x25, 0x3B, 0x57), QColor(0x0E, 0x5F, 0xB8),
                              QColor(0x0A, 0x2A, 0x50), QColor(0xFF, 0xFF, 0xFF), QColor(0x9A, 0x9F, 0xA6)};
    int i = 0;
    for (const StateLook& look : Looks) {
        QImage image = Transparent(size, size);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 24.0, size / 24.0);
        // The pen width is scaled together with the glyph, so small icons start from a wider one:
        // at size 12 the factor is 0.5 and 3.5 becomes 1.75 pixels, close to the 2 pixels of a 24
        // pixel icon.
        p.setPen(QPen(colours[i], size < 24 ? 3.5 : 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        glyph(p);
        Save(image, "Icons/" + name + look.id + ".png");
        ++i;
    }
}

// The lambdas set no colours of their own; they rely on the pen that IconSet chose for the state.
// Coordinates are grid units, with the centre at 12, 12.
void Icons() {
    IconSet("Browse", [](QPainter& p) {
        p.drawRect(QRectF(3, 5, 18, 14));
        p.drawLine(QPointF(5, 17), QPointF(10, 11));
        p.drawLine(QPointF(10, 11), QPointF(14, 15));
        p.drawLine(QPointF(14, 15), QPointF(16, 13));
        p.drawLine(QPointF(16, 13), QPointF(19, 17));
        p.drawEllipse(QPointF(16, 9), 1.5, 1.5);
    });
    IconSet("Cart", [](QPainter& p) {
        QPainterPath path;
        path.moveTo(2, 4);
        path.lineTo(6, 4);
        path.lineTo(8, 15);
        path.lineTo(19, 15);
        path.lineTo(21, 7);
        path.lineTo(7, 7);
        // The path is left open and IconSet sets no brush, so this strokes handle and basket as
        // one line without filling the space between.
        p.drawPath(path);
        p.drawEllipse(QPointF(9, 19), 1.8, 1.8);
        p.drawEllipse(QPointF(18, 19), 1.8, 1.8);
    });
    IconSet("Photobook", [](QPainter& p) {
        p.drawRect(QRectF(4, 3, 16, 18));
        p.drawLine(QPointF(8, 3), QPointF(8, 21));
        p.drawRect(QRectF(11, 7, 6, 5));
    });
    IconSet("Settings", [](QPainter& p) {
        p.drawEllipse(QPointF(12, 12), 3.5, 3.5);
        // Eight teeth, 45 degrees apart, each from radius 6 to radius 9 around the hub. For k = 2
        // the tooth that points down is turned to the left and runs from (6, 12) to (3, 12).
        for (int k = 0; k < 8; ++k) {
            // Without save and restore the translations and rotations would add up, and the second
            // tooth would already land away from the centre.
            p.save();
            p.translate(12, 12);
            p.rotate(45 * k);
            p.drawLine(QPointF(0, 6), QPointF(0, 9));
            p.restore();
        }
    });
    IconSet("Help", [](QPainter& p) {
        p.drawEllipse(QPointF(12, 12), 9, 9);
        QPainterPath q;
        q.moveTo(9, 9.5);
        // The first curve is the bow of the question mark, the second leads from its right end
        // down to the stem at y = 14.5.
        q.cubicTo(9, 6, 15, 6, 15, 9.5);
        q.cubicTo(15, 12, 12, 12, 12, 14.5);
        p.drawPath(q);
        // The pen's round cap turns this single point into a dot as wide as the stroke.
        p.drawPoint(QPointF(12, 17.5));
    });
    IconSet("Back", [](QPainter& p) {
        p.drawLine(QPointF(15, 5), QPointF(8, 12));
        p.drawLine(QPointF(8, 12), QPointF(15, 19));
    });
    IconSet("Next", [](QPainter& p) {
        p.drawLine(QPointF(9, 5), QPointF(16, 12));
        p.drawLine(QPointF(16, 12), QPointF(9, 19));
    });
}

// The organising screen's tool buttons, its keyword rows and the slide show's strip.
void OrganizingIcons() {
    // The first nine sets have the default 24 pixels, the two IconOrganizing sets only 12; both
    // kinds use the same grid coordinates.
    IconSet("Delete", [](QPainter& p) {
        p.drawLine(QPointF(6, 7), QPointF(18, 7));
        p.drawRect(QRectF(8, 7, 8, 13));
        p.drawLine(QPointF(10, 4), QPointF(14, 4));
    });
    IconSet("Cut", [](QPainter& p) {
        p.drawEllipse(QPointF(8, 17), 3, 3);
        p.drawEllipse(QPointF(16, 17), 3, 3);
        p.drawLine(QPointF(10, 15), QPointF(17, 4));
        p.drawLine(QPointF(14, 15), QPointF(7, 4));
    });
    IconSet("Copy", [](QPainter& p) {
        p.drawRect(QRectF(4, 4, 11, 13));
        p.drawRect(QRectF(9, 8, 11, 13));
    });
    IconSet("Paste", [](QPainter& p) {
        p.drawRect(QRectF(5, 5, 14, 16));
        p.drawRect(QRectF(9, 3, 6, 4));
        p.drawLine(QPointF(8, 12), QPointF(16, 12));
        p.drawLine(QPointF(8, 16), QPointF(14, 16));
    });
    // The same strokes as Back, and ArrowRight below has those of Next. They are saved under their
    // own names, so a change to one pair does not reach the other.
    IconSet("ArrowLeft", [](QPainter& p) {
        p.drawLine(QPointF(15, 5), QPointF(8, 12));
        p.drawLine(QPointF(8, 12), QPointF(15, 19));
    });
    IconSet("ArrowRight", [](QPainter& p) {
        p.drawLine(QPointF(9, 5), QPointF(16, 12));
        p.drawLine(QPointF(16, 12), QPointF(9, 19));
    });
    IconSet("AutoPlay", [](QPainter& p) {
        QPainterPath play;
        play.moveTo(8, 5);
        play.lineTo(19, 12);
        play.lineTo(8, 19);
        // Closing the path draws the triangle's third side, which would otherwise be missing from
        // the outline.
        play.closeSubpath();
        p.drawPath(play);
    });
    IconSet("Minus", [](QPainter& p) { p.drawLine(QPointF(6, 12), QPointF(18, 12)); });
    IconSet("Plus", [](QPainter& p) {
        p.drawLine(QPointF(6, 12), QPointF(18, 12));
        p.drawLine(QPointF(12, 6), QPointF(12, 18));
    });
    // At size 12 the bars from 4 to 20 cover pixels 2 to 10, which leaves a margin for the thicker
    // stroke and its round ends.
    IconSet("IconOrganizingAdd", [](QPainter& p) {
        p.drawLine(QPointF(4, 12), QPointF(20, 12));
        p.drawLine(QPointF(12, 4), QPointF(12, 20));
    }, 12);
    IconSet("IconOrganizingDelete", [](QPainter& p) {
        p.drawLine(QPointF(5, 5), QPointF(19, 19));
        p.drawLine(QPointF(19, 5), QPointF(5, 19));
    }, 12);
}

// The photo-book editor's control column and its picture-quality scale.
void PhotoBookIcons() {
    IconSet("ArrowUp", [](QPainter& p) {
        p.drawLine(QPointF(5, 15), QPointF(12, 8));
        p.drawLine(QPointF(12, 8), QPointF(19, 15));
    });
    IconSet("ArrowDown", [](QPainter& p) {
        p.drawLine(QPointF(5, 9), QPointF(12, 16));
        p.drawLine(QPointF(12, 16), QPointF(19, 9));
    });
    IconSet("Lock", [](QPainter& p) {
        p.drawRoundedRect(QRectF(6, 11, 12, 9), 1.5, 1.5);
        // Qt counts arc angles in sixteenths of a degree, so 180 * 16 is the upper half of the
        // ellipse. The box spans y = 4 to 16, which puts the ends of the shackle at y = 10; their
        // round caps reach the body's top edge at 11.
        p.drawArc(QRectF(8, 4, 8, 12), 0, 180 * 16);
    });
    // Quality/0.png (worst) to Quality/4.png (best): a row of five bars, as many lit.
    const QColor lit[] = {QColor(0xC8, 0x3C, 0x32), QColor(0xE0, 0x8A, 0x2E), QColor(0xE6, 0xC2, 0x2E),
                          QColor(0x8C, 0xBE, 0x3C), QColor(0x3D, 0xAA, 0x32)};
    // Level -1 stands for the disabled picture: no bar lit and a paler outline. Level 0 still
    // lights one bar, level 4 all five.
    for (int level = -1; level <= 4; ++level) {
        QImage image = Transparent(64, 18);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        for (int bar = 0; bar < 5; ++bar) {
            // The bars grow upwards from a common base: bar 0 starts at y = 13 with height 4, bar
            // 4 at y = 3 with height 14, and both end at 17. The last one ends at x = 61, inside
            // the 64 pixels.
            const QRectF r(1 + bar * 12.5, 13 - bar * 2.5, 10, 4 + bar * 2.5);
            const bool on = level >= 0 && bar <= level;
            p.setPen(QPen(level < 0 ? QColor(0xA6, 0xAB, 0xB3) : QColor(0x60, 0x60, 0x60), 1));
            // All lit bars take the colour of the level, not one each: level 2 shows three yellow
            // bars. As on is false for level -1, lit is never read with a negative index.
            p.setBrush(on ? lit[level] : QColor(0xE6, 0xE6, 0xE6));
            p.drawRoundedRect(r, 1.5, 1.5);
        }
        Save(image, level < 0 ? QString("Quality/Disabled.png") : QString("Quality/%1.png").arg(level));
    }
}

// Uses little of Looks beyond the ids: the box has its own colours, and just the disabled state
// takes the outline from the table.
void CheckBoxes() {
    // An exclusive button: the down state shows the tick.
    for (const StateLook& look : Looks) {
        QImage image = Transparent(20, 20);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        const bool disabled = QString(look.id) == "Dis";
        // The focused box differs from Up by the thicker line alone, 2 instead of 1.2; it does not
        // get the orange ring of the buttons.
        p.setPen(QPen(disabled ? look.outline : QColor(0x2F, 0x5F, 0x9E), look.focusRing ? 2 : 1.2));
        p.setBrush(QString(look.id) == "High" ? QColor(0xE8, 0xF0, 0xFA) : QColor(Qt::white));
        p.drawRoundedRect(QRectF(1.5, 1.5, 17, 17), 3, 3);
        // Press already shows the tick, so its picture is the same as that of Down.
        if (QString(look.id) == "Down" || QString(look.id) == "Press") {
            p.setPen(QPen(QColor(0x1C, 0x3F, 0x6E), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawLine(QPointF(5, 10), QPointF(8.5, 14));
            p.drawLine(QPointF(8.5, 14), QPointF(15, 6));
        }
        Save(image, QString("Buttons/Check") + look.id + ".png");
    }
}

void Panels() {
    // A quiet paper texture for the client area, tiled.
    QImage paper(128, 128, QImage::Format_RGB32);
    // The constant seed makes the generator deliver the same sequence on each run, so drawing the
    // skin again does not change the grain.
    QRandomGenerator random(20261215);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            // bounded(9) yields 0 to 8, so n lies between -4 and 4. One n serves all three
            // channels, which varies the brightness but hardly the tint; the largest value is F4 +
            // 4 = F8, so no channel overflows.
            const int n = int(random.bounded(9)) - 4;
            paper.setPixel(x, y, qRgb(0xEE + n, 0xF1 + n, 0xF4 + n));
        }
    Save(paper, "Panels/Paper.jpg");

    QImage bar(64, 56, QImage::Format_ARGB32);
    {
        // The inner block destroys the painter, and so ends the painting, before the image is
        // converted and saved. The blocks further down are there for the same reason.
        QPainter p(&bar);
        QLinearGradient g(0, 0, 0, 56);
        g.setColorAt(0, QColor(0x26, 0x36, 0x4A));
        g.setColorAt(1, QColor(0x15, 0x20, 0x2E));
        p.fillRect(bar.rect(), g);
        p.setPen(QColor(0x3E, 0x55, 0x72));
        // A lighter line along the top row sets the bar off from what lies above it. Both end
        // points are included, hence 63 for a width of 64.
        p.drawLine(0, 0, 63, 0);
    }
    Save(bar.convertToFormat(QImage::Format_RGB32), "Panels/ButtonBar.png");

    // A white box with rounded corners: 12 pixel fixed edges around a stretched middle.
    // Only the corners are transparent, as the edges are tiled without alpha.
    QImage box = Transparent(48, 48);
    {
        QPainter p(&box);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QColor(0xC9, 0xD2, 0xDC));
        p.setBrush(Qt::white);
        // A 1 pixel line is centred on its path, so starting at 0.5 makes it fill the outermost
        // pixel row exactly instead of blurring over two. The radius of 8 keeps the curve within
        // the 12 pixel edge that is not stretched.
        p.drawRoundedRect(QRectF(0.5, 0.5, 47, 47), 8, 8);
    }
    Save(box, "Panels/Box.png");

    QImage header(32, 40, QImage::Format_RGB32);
    {
        QPainter p(&header);
        QLinearGradient g(0, 0, 0, 40);
        g.setColorAt(0, QColor(0xFA, 0xFB, 0xFD));
        g.setColorAt(1, QColor(0xD9, 0xE1, 0xEA));
        p.fillRect(header.rect(), g);
        p.setPen(QColor(0xB4, 0xC0, 0xCE));
        // Row 39 is the last of the 40 rows, so the header carries its dividing line at the
        // bottom.
        p.drawLine(0, 39, 31, 39);
    }
    Save(header.convertToFormat(QImage::Format_RGB888), "Panels/Header.bmp");

    QImage splitter(6, 6, QImage::Format_RGB32);
    splitter.fill(QColor(0xC9, 0xD2, 0xDC));
    // Two darker pixels on the diagonal, at the centre of the 6 pixel tile, give a fine grip
    // pattern when the tile is repeated.
    splitter.setPixel(2, 2, qRgb(0x8A, 0x99, 0xAB));
    splitter.setPixel(3, 3, qRgb(0x8A, 0x99, 0xAB));
    Save(splitter, "Panels/Splitter.png");
}

// The slider: a groove on the paper colour (horizontal and vertical), fixed
// rounded ends around a stretched middle, and a round knob in the six states.
void Sliders() {
    // The middle tone of Panels/Paper.jpg, where n is 0. The track images have no alpha, so if the
    // paper's colour changes without this one, a box shows around the groove.
    const QColor paper(0xEE, 0xF1, 0xF4);
    auto track = [&](int w, int h, const QString& id) {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(paper);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // The direction follows from the size alone; a square image would count as vertical.
        const bool horizontal = w > h;
        // The groove is 6 pixels thick and centred across the track: for 32 by 24 it covers y = 9
        // to 15, for 24 by 32 the same range in x.
        const QRectF groove = horizontal ? QRectF(1.5, h / 2.0 - 3, w - 3, 6) : QRectF(w / 2.0 - 3, 1.5, 6, h - 3);
        // The gradient runs across the groove, not along it, from dark to light, so the track
        // looks sunken. It also stays even when the middle is stretched lengthwise.
        QLinearGradient g(groove.topLeft(), horizontal ? groove.bottomLeft() : groove.topRight());
        g.setColorAt(0, QColor(0xA6, 0xB2, 0xC0));
        g.setColorAt(1, QColor(0xD9, 0xE1, 0xEA));
        p.setPen(QColor(0x8A, 0x99, 0xAB));
        p.setBrush(g);
        p.drawRoundedRect(groove, 3, 3);
        Save(image, id);
    };
    track(32, 24, "Panels/SliderTrack.png");
    track(24, 32, "Panels/SliderTrackV.png");

    for (const StateLook& look : Looks) {
        QImage image = Transparent(18, 18);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient fill(0, 0, 0, 18);
        fill.setColorAt(0, look.top);
        fill.setColorAt(1, look.bottom);
        // The knob takes fill, outline and focus ring from Looks just as the blue buttons do, so a
        // new colour in the table reaches both.
        p.setPen(QPen(look.outline, look.focusRing ? look.focusRing : 1));
        p.setBrush(fill);
        p.drawEllipse(QRectF(1, 1, 16, 16));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 60));
        // A flat, half transparent ellipse near the top serves as the gloss, drawn without an
        // outline so that no edge shows.
        p.drawEllipse(QRectF(5, 3, 8, 5));
        Save(image, QString("Buttons/Knob") + look.id + ".png");
    }
}

void Gauges() {
    // Both pictures have the same size and the same rounded shape, so the filled one covers the
    // empty one exactly when laid over it. Keep the two rectangles below alike.
    QImage back = Transparent(100, 16);
    QImage fore = Transparent(100, 16);
    {
        QPainter p(&back);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QColor(0xA6, 0xB2, 0xC0));
        p.setBrush(QColor(0xE4, 0xE9, 0xEF));
        p.drawRoundedRect(QRectF(0.5, 0.5, 99, 15), 7, 7);
    }
    {
        QPainter p(&fore);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, 0, 16);
        g.setColorAt(0, QColor(0x7B, 0xC8, 0x6C));
        g.setColorAt(1, QColor(0x3D, 0x8E, 0x34));
        p.setPen(QColor(0x2E, 0x6E, 0x27));
        p.setBrush(g);
        p.drawRoundedRect(QRectF(0.5, 0.5, 99, 15), 7, 7);
    }
    Save(back, "Progress/GaugeBack.png");
    Save(fore, "Progress/GaugeFore.png");

    // The photo book's page gauge: one pixel column per fill, shaded from top to
    // bottom: added (green), not yet added (light green), surplus (red), the rest (grey).
    QImage gauge(4, 24, QImage::Format_RGB32);
    {
        // The index is the x position in the picture, so the order matters to whoever reads a
        // column. The legend in WizardPictures repeats these four colours in another order; change
        // both together.
        const QColor fills[4] = {QColor(0x32, 0xAA, 0x3D), QColor(0xA8, 0xDC, 0x9C), QColor(0xD9, 0x4A, 0x38),
                                 QColor(0xE4, 0xE9, 0xEF)};
        // The factor falls from 125 in the top row to 79 in the bottom row. Above 100 lighter()
        // brightens, below 100 it darkens, so the colour as written appears near the middle, at y
        // = 12 or 13.
        for (int x = 0; x < 4; ++x)
            for (int y = 0; y < 24; ++y)
                gauge.setPixelColor(x, y, fills[x].lighter(125 - y * 2));
    }
    Save(gauge.convertToFormat(QImage::Format_RGB888), "Misc/PhotobookGauge.bmp");
}

// The prints screen: the order rows' small buttons and warnings, the info button.
void PrintsIcons() {
    // In the order of Looks, like the colours in IconSet, but here Down is as dark as Press
    // instead of white, and the disabled grey is lighter.
    const QColor arrow[] = {QColor(0x25, 0x3B, 0x57), QColor(0x25, 0x3B, 0x57), QColor(0x0E, 0x5F, 0xB8),
                            QColor(0x0A, 0x2A, 0x50), QColor(0x0A, 0x2A, 0x50), QColor(0xB0, 0xB4, 0xBA)};
    // The first pass writes the Decrease set, the second the Increase set. The colour index starts
    // again at 0 in each pass.
    for (int up = 0; up < 2; ++up) {
        int i = 0;
        for (const StateLook& look : Looks) {
            QImage image = Transparent(15, 8);
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(arrow[i++]);
            // A filled triangle without an outline, its tip at x = 7.5, the middle of the 15 pixel
            // width.
            QPainterPath path;
            if (up) {
                path.moveTo(2, 7);
                path.lineTo(7.5, 1);
                path.lineTo(13, 7);
            } else {
                path.moveTo(2, 1);
                path.lineTo(7.5, 7);
                path.lineTo(13, 1);
            }
            path.closeSubpath();
            p.drawPath(path);
            Save(image, QString("Icons/") + (up ? "Increase" : "Decrease") + look.id + ".png");
        }
    }
    // At size 20 the grid is scaled by 20 / 24, and the wider pen of 3.5 ends up at about 2.9
    // pixels.
    IconSet("PrintAdd", [](QPainter& p) {
        p.drawRect(QRectF(3, 5, 12, 15));
        p.drawLine(QPointF(17, 3), QPointF(17, 11));
        p.drawLine(QPointF(13, 7), QPointF(21, 7));
    }, 20);
    IconSet("PrintDelete", [](QPainter& p) {
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
    }, 20);
    // The warnings: a yellow sign with a crop mark or an exclamation mark.
    auto warning = [](const QString& name, QColor fill, const std::function<void(QPainter&)>& mark) {
        // Unlike the glyphs of IconSet, the sign and its mark are drawn in real pixels of the 20
        // by 20 image, with no scaling. A mark has to fit into the triangle, which is narrow at
        // the top.
        for (const StateLook& look : Looks) {
            QImage image = Transparent(20, 20);
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            const bool off = QString(look.id) == "Dis";
            QPainterPath sign;
            sign.moveTo(10, 1.5);
            sign.lineTo(19, 18.5);
            sign.lineTo(1, 18.5);
            sign.closeSubpath();
            p.setPen(QPen(QColor(0x60, 0x40, 0x10), 1));
            // Only Dis and High change the fill; the other four states give the same picture. The
            // sign's outline and the mark keep their colours even when disabled.
            p.setBrush(off ? QColor(0xC8, 0xC8, 0xC8) : QString(look.id) == "High" ? fill.lighter(115) : fill);
            p.drawPath(sign);
            p.setPen(QPen(QColor(0x30, 0x20, 0x10), 1.8, Qt::SolidLine, Qt::RoundCap));
            // The sign's brush is still set here, so a closed shape in a mark, such as the
            // rectangle of ImageDamaged, is filled with the sign's own colour.
            mark(p);
            Save(image, "Icons/" + name + look.id + ".png");
        }
    };
    warning("ImageNeedsCut", QColor(0xF6, 0xD3, 0x3C), [](QPainter& p) {
        p.drawLine(QPointF(7, 8), QPointF(7, 15));
        p.drawLine(QPointF(7, 15), QPointF(14, 15));
        p.drawLine(QPointF(10, 11), QPointF(13, 11));
        p.drawLine(QPointF(13, 11), QPointF(13, 13));
    });
    warning("PoorQuality", QColor(0xF6, 0xD3, 0x3C), [](QPainter& p) {
        p.drawLine(QPointF(10, 7), QPointF(10, 12.5));
        p.drawPoint(QPointF(10, 15.5));
    });
    // Has the same mark as PoorQuality; the red fill alone tells the two apart.
    warning("PoorQuality2", QColor(0xE8, 0x5A, 0x3A), [](QPainter& p) {
        p.drawLine(QPointF(10, 7), QPointF(10, 12.5));
        p.drawPoint(QPointF(10, 15.5));
    });
    // A damaged picture file: a red sign with a torn edge.
    warning("ImageDamaged", QColor(0xE8, 0x5A, 0x3A), [](QPainter& p) {
        p.drawRect(QRectF(6.5, 8.5, 7, 7));
        p.drawLine(QPointF(6.5, 12), QPointF(9, 10.5));
        p.drawLine(QPointF(9, 10.5), QPointF(10.5, 13));
        p.drawLine(QPointF(10.5, 13), QPointF(13.5, 11));
    });
    IconSet("Info", [](QPainter& p) {
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawLine(QPointF(12, 11), QPointF(12, 17));
        p.drawPoint(QPointF(12, 7.5));
    }, 22);
}


// The small photo-book wizard: the speech bubble's frame and connectors, the
// wizard figure, the intro picture, the gauge legend, the quality hint, the
// header icon and the orange button of the next step.
const QColor BubbleFill(0xFF, 0xFB, 0xEA), BubbleLine(0xD9, 0xC3, 0x8A);

// A photo: sky, sun and a hill in a white frame.
void DrawPhoto(QPainter& p, const QRectF& r, QColor hill, qreal angle = 0) {
    // Keeps the caller's transformation, pen and brush, which restore brings back at the end, so
    // photos can be placed between other shapes.
    p.save();
    // With the origin at the photo's centre the rotation turns it in place; the frame below is
    // therefore laid out around 0, 0.
    p.translate(r.center());
    p.rotate(angle);
    const QRectF frame(-r.width() / 2, -r.height() / 2, r.width(), r.height());
    p.setPen(QPen(QColor(0xA6, 0xAB, 0xB3), 1));
    p.setBrush(Qt::white);
    p.drawRect(frame);
    // The white border is 4 units wide on each side, so r has to be larger than 8 in both
    // directions. A photo of 76 by 56 leaves 68 by 48 for the scene.
    const QRectF in = frame.adjusted(4, 4, -4, -4);
    QLinearGradient sky(in.topLeft(), in.bottomLeft());
    sky.setColorAt(0, QColor(0x3C, 0x78, 0xC8));
    sky.setColorAt(1, QColor(0xC8, 0xDC, 0xF0));
    p.setPen(Qt::NoPen);
    p.setBrush(sky);
    p.drawRect(in);
    p.setBrush(QColor(0xFF, 0xD2, 0x50));
    // The sun sits a quarter in from the right and from the top, with a tenth of the scene's
    // height as its radius: 4.8 for a height of 48.
    p.drawEllipse(QPointF(in.right() - in.width() * 0.25, in.top() + in.height() * 0.25), in.height() * 0.1,
                  in.height() * 0.1);
    QPainterPath path(QPointF(in.left(), in.bottom()));
    path.lineTo(in.left(), in.top() + in.height() * 0.7);
    // The curve does not reach its control point at 0.35 of the height. Halfway along it is at
    // 0.25 * 0.7 + 0.5 * 0.35 + 0.25 * 0.65, about 0.51, so the hill rises to roughly the middle
    // of the scene.
    path.quadTo(QPointF(in.center().x(), in.top() + in.height() * 0.35), QPointF(in.right(), in.top() + in.height() * 0.65));
    path.lineTo(in.right(), in.bottom());
    path.closeSubpath();
    p.setBrush(hill);
    p.drawPath(path);
    p.restore();
}

// Draws a five-pointed star around c. It leaves its own pen and brush in the painter, so callers
// have to set theirs again before the next shape.
void DrawStar(QPainter& p, QPointF c, qreal outer, QColor colour) {
    QPainterPath star;
    for (int k = 0; k < 10; ++k) {
        // Even corners are tips, odd ones the notches between them: an outer radius of 5 gives
        // 2.25 for the notches.
        const qreal r = k % 2 ? outer * 0.45 : outer;
        // The corners are 36 degrees apart, starting at 90 degrees. As y grows downwards in the
        // image, the sine is subtracted below, which makes the first tip point up.
        const qreal a = M_PI / 2 + k * M_PI / 5;
        const QPointF pt(c.x() + r * std::cos(a), c.y() - r * std::sin(a));
        if (k == 0) star.moveTo(pt); else star.lineTo(pt);
    }
    star.closeSubpath();
    p.setPen(QPen(colour.darker(140), 0.8));
    p.setBrush(colour);
    p.drawPath(star);
}

// Needs nothing from the other drawing functions' output, which is why main can run it alone. Each
// picture has its own image and painter.
void WizardPictures() {
    // The bubble's frame: 12 pixel fixed edges around a stretched middle.
    QImage border = Transparent(48, 48);
    {
        QPainter p(&border);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(BubbleLine, 1.2));
        p.setBrush(BubbleFill);
        // The radius of 10 stays below the 12 pixels of the fixed edge, so the rounding is not
        // distorted when the middle is stretched.
        p.drawRoundedRect(QRectF(0.5, 0.5, 47, 47), 10, 10);
    }
    Save(border, "PBWizard/Border.png");

    // The connectors: a tip at the left, joined to the bubble at the right edge.
    auto connector = [](const QString& id, qreal tipY, qreal topY, qreal bottomY) {
        QImage image = Transparent(16, 24);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path(QPointF(16, topY));
        path.lineTo(0.8, tipY);
        path.lineTo(16, bottomY);
        p.setPen(Qt::NoPen);
        p.setBrush(BubbleFill);
        p.drawPath(path);
        // The fill is drawn first without a pen, then just the two slanted sides are stroked.
        // Outlining the whole path would put a line along the right edge, where the tip has to run
        // into the bubble without a seam.
        p.setPen(QPen(BubbleLine, 1.2));
        p.drawLine(QPointF(16, topY), QPointF(0.8, tipY));
        p.drawLine(QPointF(0.8, tipY), QPointF(16, bottomY));
        Save(image, "PBWizard/" + id);
    };
    // The three tips differ in height within the 24 pixels: in the middle at 12, near the top at 3
    // and near the bottom at 20.
    connector("Bubble_intro.png", 12, 4, 20);
    connector("Bubble_background.png", 3, 6, 20);
    connector("Bubble_layout.png", 20, 4, 18);

    // The wizard: a figure in a blue robe and a pointed hat with stars, its wand raised.
    QImage wizard = Transparent(96, 150);
    {
        // Later shapes cover earlier ones, so the order of drawing counts: robe, beard, face, hat,
        // then arm and wand. Drawn after the face, the beard would hide its lower half.
        QPainter p(&wizard);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath robe(QPointF(30, 62));
        robe.quadTo(QPointF(20, 110), QPointF(10, 146));
        robe.lineTo(78, 146);
        robe.quadTo(QPointF(68, 110), QPointF(58, 62));
        robe.closeSubpath();
        QLinearGradient blue(0, 60, 0, 146);
        blue.setColorAt(0, QColor(0x4A, 0x7C, 0xC0));
        blue.setColorAt(1, QColor(0x24, 0x4E, 0x85));
        p.setPen(QPen(QColor(0x14, 0x2E, 0x52), 1.2));
        p.setBrush(blue);
        p.drawPath(robe);
        DrawStar(p, QPointF(36, 112), 5, QColor(0xF2, 0xC4, 0x3C));
        DrawStar(p, QPointF(54, 92), 4, QColor(0xF2, 0xC4, 0x3C));
        // The beard and the face.
        QPainterPath beard(QPointF(32, 56));
        // The curve goes only half the way to its control point, so the beard ends at y = 77, not
        // 98. The face, which reaches down to 60, covers its straight upper edge.
        beard.quadTo(QPointF(44, 98), QPointF(56, 56));
        beard.closeSubpath();
        p.setPen(QPen(QColor(0xB4, 0xB4, 0xB4), 1));
        p.setBrush(QColor(0xF4, 0xF4, 0xF4));
        p.drawPath(beard);
        p.setPen(QPen(QColor(0xB0, 0x80, 0x60), 1));
        p.setBrush(QColor(0xF6, 0xD2, 0xB4));
        p.drawEllipse(QPointF(44, 50), 11, 10);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x30, 0x30, 0x40));
        p.drawEllipse(QPointF(40, 48), 1.6, 1.6);
        p.drawEllipse(QPointF(48, 48), 1.6, 1.6);
        p.setPen(QPen(QColor(0x90, 0x50, 0x40), 1.2, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // From 200 degrees over 140 degrees, counted anticlockwise, the arc passes through 270,
        // the lowest point, and so becomes a smile.
        p.drawArc(QRectF(40, 50, 8, 5), 200 * 16, 140 * 16);
        // The hat.
        QPainterPath hat(QPointF(26, 42));
        hat.lineTo(62, 42);
        hat.quadTo(QPointF(54, 30), QPointF(50, 4));
        // This curve ends at the starting point, so the outline is complete without closing the
        // path.
        hat.quadTo(QPointF(38, 24), QPointF(26, 42));
        p.setPen(QPen(QColor(0x14, 0x2E, 0x52), 1.2));
        // The gradient is fixed to y = 60 to 146 of the image. The hat lies above that range and
        // so gets the lighter blue throughout, while the arm, painted with the same brush, begins
        // to darken.
        p.setBrush(blue);
        p.drawPath(hat);
        p.setBrush(QColor(0x2A, 0x55, 0x8C));
        // The brim is wider than the hat, 22 to 66 against 26 to 62, and hides its lower edge at y
        // = 42.
        p.drawRoundedRect(QRectF(22, 39, 44, 6), 3, 3);
        DrawStar(p, QPointF(46, 26), 4, QColor(0xF2, 0xC4, 0x3C));
        // The arm and the wand with its star.
        p.setPen(QPen(QColor(0x14, 0x2E, 0x52), 1.2));
        p.setBrush(blue);
        QPainterPath arm(QPointF(56, 70));
        arm.lineTo(76, 58);
        arm.lineTo(80, 64);
        arm.lineTo(60, 80);
        arm.closeSubpath();
        p.drawPath(arm);
        p.setPen(QPen(QColor(0x5A, 0x3A, 0x20), 2.4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(78, 61), QPointF(86, 30));
        DrawStar(p, QPointF(87, 24), 7, QColor(0xFF, 0xD8, 0x40));
    }
    Save(wizard, "PBWizard/Wizard.png");

    // The gauge's legend in two columns: empty and filled pages, then the current folder's and
    // surplus pages (the form puts a label beside each swatch).
    QImage legend = Transparent(160, 26);
    {
        // Antialiasing stays off here, so the swatches at whole coordinates keep sharp edges.
        QPainter p(&legend);
        const QColor fills[4] = {QColor(0xE4, 0xE9, 0xEF), QColor(0x32, 0xAA, 0x3D), QColor(0xA8, 0xDC, 0x9C),
                                 QColor(0xD9, 0x4A, 0x38)};
        for (int i = 0; i < 4; ++i) {
            p.setPen(QColor(0x8A, 0x99, 0xAB));
            p.setBrush(fills[i]);
            // i / 2 selects the column and i % 2 the row: i = 1 lands at (0, 14), i = 2 at (108,
            // 0). With its outline a swatch takes 12 pixels, so the lower row ends exactly at the
            // image height of 26.
            p.drawRect(QRect(108 * (i / 2), 14 * (i % 2), 11, 11));
        }
    }
    Save(legend, "PBWizard/Legend.png");

    // The editor's quality display at its middle level: five bars, three lit.
    QImage quality = Transparent(96, 24);
    {
        QPainter p(&quality);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor lit[] = {QColor(0xC8, 0x3C, 0x32), QColor(0xE0, 0x8A, 0x2E), QColor(0xE6, 0xC2, 0x2E)};
        for (int bar = 0; bar < 5; ++bar) {
            // Built like the bars in PhotoBookIcons but larger: bar 0 starts at y = 18 and bar 4
            // at y = 4, and both end at 23.
            const QRectF r(2 + bar * 19, 18 - bar * 3.5, 15, 5 + bar * 3.5);
            p.setPen(QPen(QColor(0x60, 0x60, 0x60), 1));
            p.setBrush(bar <= 2 ? lit[2] : QColor(0xE6, 0xE6, 0xE6));
            p.drawRoundedRect(r, 2, 2);
        }
    }
    Save(quality, "PBWizard/quality.png");

    // The intro page: an open photo book with a loose photo in front of it.
    QImage intro = Transparent(210, 330);
    {
        QPainter p(&intro);
        p.setRenderHint(QPainter::Antialiasing);
        // The cover behind the pages.
        p.setPen(QPen(QColor(0x14, 0x2E, 0x52), 1.2));
        p.setBrush(QColor(0x2F, 0x5F, 0x9E));
        p.drawRoundedRect(QRectF(6, 60, 198, 150), 5, 5);
        // The two pages with a crease in the middle.
        for (int side = 0; side < 2; ++side) {
            // The pages cover x = 12 to 104 and 106 to 198, which leaves a gap of 2 around the
            // middle of the cover at 105.
            const QRectF page(12 + side * 94, 66, 92, 138);
            QLinearGradient shade(page.topLeft(), page.topRight());
            // The grey end of the gradient is on the right for the left page and on the left for
            // the right one, so both darken towards the crease.
            shade.setColorAt(side ? 0 : 1, QColor(0xE0, 0xE2, 0xE6));
            shade.setColorAt(side ? 1 : 0, Qt::white);
            p.setPen(QPen(QColor(0xA6, 0xAB, 0xB3), 1));
            p.setBrush(shade);
            p.drawRect(page);
        }
        DrawPhoto(p, QRectF(20, 76, 76, 56), QColor(0x3D, 0x8E, 0x34));
        DrawPhoto(p, QRectF(20, 140, 76, 56), QColor(0x8C, 0x6A, 0x3C));
        DrawPhoto(p, QRectF(114, 76, 76, 120), QColor(0x2E, 0x7A, 0x6E));
        // A loose photo and the wand's stars.
        DrawPhoto(p, QRectF(40, 222, 120, 86), QColor(0x5A, 0x9A, 0x3A), -8);
        DrawStar(p, QPointF(176, 40), 12, QColor(0xFF, 0xD8, 0x40));
        DrawStar(p, QPointF(150, 20), 7, QColor(0xF2, 0xC4, 0x3C));
        DrawStar(p, QPointF(190, 250), 8, QColor(0xF2, 0xC4, 0x3C));
    }
    Save(intro, "Images/PBWizardIntroPage.png");

    // The header's icon: a photo book and a star.
    QImage icon = Transparent(32, 32);
    {
        QPainter p(&icon);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0x14, 0x2E, 0x52), 1.2));
        p.setBrush(QColor(0x2F, 0x5F, 0x9E));
        p.drawRoundedRect(QRectF(3, 8, 22, 21), 2, 2);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(7, 11, 15, 11));
        // At 15 by 11 the border of 4 leaves a scene of just 7 by 3 pixels; a smaller rectangle
        // would soon leave none.
        DrawPhoto(p, QRectF(7, 11, 15, 11), QColor(0x3D, 0x8E, 0x34));
        DrawStar(p, QPointF(25, 8), 6, QColor(0xFF, 0xD8, 0x40));
    }
    Save(icon, "Dialog/PhotobookWizard_PageX.png");

    // Same size and radius as the Buttons/Btn set, so the two differ in colour only. It is made
    // here so that a run for the wizard alone includes it.
    ButtonSet("Buttons/Emph", 96, 30, 6, true);
}

}  // namespace

// Takes the target folder and, if wanted, the word wizard; other arguments end with the usage text
// and code 2. Code 0 says that the drawing ran through, while failed writes show up on stderr
// only.
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2 && !(argc == 3 && QString(argv[2]) == "wizard")) {
        std::fprintf(stderr, "usage: MakeSkin <Resources folder> [wizard]\n");
        return 2;
    }
    // Has to come before the first drawing call, as Save builds its paths from it.
    root = QString::fromLocal8Bit(argv[1]);
    // Only the wizard's pictures (the others stay as committed).
    if (argc == 3) {
        WizardPictures();
        return 0;
    }
    // The calls do not depend on each other, so their order is free. The prefixes must differ,
    // though, because sets with the same prefix would overwrite each other's files.
    ButtonSet("Buttons/Btn", 96, 30, 6);
    ButtonSet("Buttons/Nav", 120, 44, 4);
    ButtonSet("Buttons/Tool", 36, 36, 6);
    CheckBoxes();
    Icons();
    OrganizingIcons();
    PhotoBookIcons();
    Panels();
    Gauges();
    Sliders();
    PrintsIcons();
    WizardPictures();
    return 0;
}
