// Draws the button bar's logos of the sample data folder
// (data/Resources/Headlines/Logo1.png and Logo2.png), on transparent ground.
// Built and run by scripts/make-logos; the pictures are committed, so the build needs none of this.
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

// A small stack of two prints, the front one with a sun above hills.
void DrawEmblem(QPainter& p, const QRectF& box) {
    const qreal s = box.width() / 45.0;
    p.save();
    p.translate(box.topLeft());
    p.scale(s, s);
    p.setPen(Qt::NoPen);
    p.save();
    p.translate(24, 22);
    p.rotate(10);
    p.setBrush(QColor(0xF4, 0xF1, 0xEE));
    p.drawRoundedRect(QRectF(-16, -13, 32, 26), 2, 2);
    p.setBrush(QColor(0x7D, 0xAA, 0xE0));
    p.drawRect(QRectF(-13, -10, 26, 17));
    p.restore();
    p.save();
    p.translate(20, 24);
    p.rotate(-8);
    p.setBrush(QColor(0xFF, 0xFF, 0xFF));
    p.drawRoundedRect(QRectF(-16, -13, 32, 26), 2, 2);
    QLinearGradient sky(0, -10, 0, 7);
    sky.setColorAt(0, QColor(0x2E, 0x6C, 0xB5));
    sky.setColorAt(1, QColor(0x8F, 0xC1, 0xEE));
    p.setBrush(sky);
    p.drawRect(QRectF(-13, -10, 26, 17));
    p.setBrush(QColor(0xF2, 0xB1, 0x34));
    p.drawEllipse(QPointF(6, -5), 3.2, 3.2);
    QPainterPath hills;
    hills.moveTo(-13, 7);
    hills.lineTo(-13, 1);
    hills.quadTo(-6, -6, 1, 2);
    hills.quadTo(7, -2, 13, 3);
    hills.lineTo(13, 7);
    hills.closeSubpath();
    p.setBrush(QColor(0x6E, 0xA8, 0x4A));
    p.drawPath(hills);
    p.restore();
    p.restore();
}

bool Save(const QImage& image, const QString& file) {
    if (image.save(file))
        return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: MakeLogos <resource folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]) + "/Headlines";
    QDir().mkpath(folder);

    // Logo1: the emblem and the program's name, for the left of the bar.
    QImage wordmark(180, 45, QImage::Format_ARGB32_Premultiplied);
    wordmark.fill(Qt::transparent);
    {
        QPainter p(&wordmark);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        DrawEmblem(p, QRectF(0, 0, 45, 45));
        QFont name("Liberation Sans");
        name.setPixelSize(24);
        name.setBold(true);
        p.setFont(name);
        p.setPen(QColor(0x20, 0x15, 0x10, 160));
        p.drawText(QRectF(51, 3, 129, 30), Qt::AlignLeft | Qt::AlignVCenter, "Vantogo");
        p.setPen(QColor(0xF4, 0xF1, 0xEE));
        p.drawText(QRectF(50, 2, 129, 30), Qt::AlignLeft | Qt::AlignVCenter, "Vantogo");
        QFont claim("Liberation Sans");
        claim.setPixelSize(10);
        p.setFont(claim);
        p.setPen(QColor(0xF2, 0xB1, 0x34));
        p.drawText(QRectF(51, 30, 129, 13), Qt::AlignLeft | Qt::AlignVCenter, "Fotos online bestellen");
    }
    // Logo2: the emblem alone, for a form configuration that wants a second mark.
    QImage emblem(45, 45, QImage::Format_ARGB32_Premultiplied);
    emblem.fill(Qt::transparent);
    {
        QPainter p(&emblem);
        p.setRenderHint(QPainter::Antialiasing);
        DrawEmblem(p, QRectF(0, 0, 45, 45));
    }
    return Save(wordmark, folder + "/Logo1.png") && Save(emblem, folder + "/Logo2.png") ? 0 : 1;
}
