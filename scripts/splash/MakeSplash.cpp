// Draws the splash picture of the sample data folder (data/Resources/Misc/splash.png).
// Built and run by scripts/make-splash; the picture is committed, so the build needs none of this.
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: MakeSplash <resource folder>\n");
        return 2;
    }
    const int w = 406, h = 226;
    QImage image(w, h, QImage::Format_RGB888);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, w, h);
    sky.setColorAt(0, QColor(0x1E, 0x40, 0x6E));
    sky.setColorAt(1, QColor(0x5B, 0x8D, 0xC9));
    p.fillRect(image.rect(), sky);

    // Three tilted prints, as if laid on a table.
    const struct {
        qreal x, y, angle;
        QColor photo;
    } prints[] = {{250, 40, -8, QColor(0xF2, 0xB1, 0x34)},
                  {300, 60, 6, QColor(0x7D, 0xAA, 0xE0)},
                  {270, 95, -2, QColor(0x9E, 0xC8, 0x6A)}};
    for (const auto& print : prints) {
        p.save();
        p.translate(print.x + 45, print.y + 35);
        p.rotate(print.angle);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 70));
        p.drawRect(QRectF(-43, -31, 90, 70));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(-45, -35, 90, 70));
        p.setBrush(print.photo);
        p.drawRect(QRectF(-39, -29, 78, 52));
        p.restore();
    }

    QFont title("Liberation Sans");
    title.setPixelSize(40);
    title.setBold(true);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRect(22, 40, 230, 50), Qt::AlignLeft | Qt::AlignVCenter, "Vantogo");
    QFont subtitle("Liberation Sans");
    subtitle.setPixelSize(14);
    p.setFont(subtitle);
    p.setPen(QColor(0xE0, 0xE8, 0xF4));
    p.drawText(QRect(24, 92, 230, 24), Qt::AlignLeft | Qt::AlignVCenter, "Fotos, Fotobücher, Bestellungen");

    // The band behind the step texts (the step label sits at 14, 193 in white).
    p.fillRect(QRect(0, 184, w, h - 184), QColor(0x10, 0x26, 0x45));
    p.end();

    const QString path = QString::fromLocal8Bit(argv[1]) + "/Misc/splash.png";
    QDir().mkpath(QFileInfo(path).path());
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    return 0;
}
