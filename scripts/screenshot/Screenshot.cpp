// Saves what the X display shows as a PNG: Screenshot <file.png>.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

// Grabs the whole primary screen, which is what window id 0 stands for, and writes it to the given
// path. The exit code is 2 for wrong arguments and 1 for a missing screen, an empty grab or a
// failed save.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: Screenshot <file.png>\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        std::fprintf(stderr, "Screenshot: no screen\n");
        return 1;
    }
    const QPixmap shot = screen->grabWindow(0);
    if (shot.isNull() || !shot.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "Screenshot: cannot take or save the picture\n");
        return 1;
    }
    return 0;
}
