// Writes the sample pictures (landscapes drawn here, as JPEG) and a photo book
// of the A4 product laid out from them into <folder>/Samples.
#include "photobook/PhotoBookFiles.h"
#include "photobook/ProductDef.h"
#include "platform/graphics/JpegCodec.h"

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// SunX and SunY are fractions of the picture's width and height, measured from the top left. Waves
// counts half periods of the hill sine across the width: 3 gives one and a half full waves. Name
// also becomes the file name.
struct TScene {
    const char* Name;
    QColor SkyTop, SkyBottom, Sun, Far, Near;
    double SunX, SunY;
    int Waves;
};

// A sky, a sun and two rows of hills: smooth enough for small files, varied enough to tell apart.
QImage Draw(const TScene& scene, int width, int height) {
    // A new QImage holds undefined pixels, so the sky has to fill the whole rectangle before
    // anything else is painted.
    QImage image(width, height, QImage::Format_RGB888);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0, scene.SkyTop);
    sky.setColorAt(1, scene.SkyBottom);
    p.fillRect(image.rect(), sky);
    // Both radii come from the height, which keeps the sun round in a picture that is not square:
    // 108 pixels at a height of 900.
    QRadialGradient sun(scene.SunX * width, scene.SunY * height, height * 0.12);
    sun.setColorAt(0, scene.Sun);
    sun.setColorAt(0.7, scene.Sun);
    // The rim has the sun's own colour at alpha 0, so the disc is solid up to 0.7 of its radius
    // and then fades into the sky.
    sun.setColorAt(1, QColor(scene.Sun.red(), scene.Sun.green(), scene.Sun.blue(), 0));
    p.setPen(Qt::NoPen);
    p.setBrush(sun);
    p.drawEllipse(QPointF(scene.SunX * width, scene.SunY * height), height * 0.12, height * 0.12);
    // The far row is painted first, so the near one covers its lower part.
    for (int row = 0; row < 2; ++row) {
        QPainterPath hills;
        // y grows downwards. At a height of 900 the far row swings around 558 by 72 (486 to 630),
        // the near one around 702 by 54 (648 to 756).
        const double base = height * (row == 0 ? 0.62 : 0.78);
        const double amplitude = height * (row == 0 ? 0.08 : 0.06);
        hills.moveTo(0, height);
        // Points lie 8 pixels apart; a width divisible by 8, such as 1200, puts the last one
        // exactly on the right edge. The 1.7 added for the near row shifts its crests against the
        // far ones.
        for (int x = 0; x <= width; x += 8)
            hills.lineTo(x, base - amplitude * std::sin(double(x) / width * scene.Waves * 3.14159 + row * 1.7));
        hills.lineTo(width, height);
        hills.closeSubpath();
        p.setBrush(row == 0 ? scene.Far : scene.Near);
        p.drawPath(hills);
    }
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_samples <data folder>\n");
        return 2;
    }
    // Qt picks its platform plugin while the application object is constructed, so this must come
    // first; offscreen lets the tool run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const fs::path data(argv[1]);
    const fs::path samples = data / "Samples";
    fs::create_directories(samples);
    const std::vector<TScene> scenes = {
        {"Morgen", QColor(120, 170, 230), QColor(250, 220, 180), QColor(255, 240, 170), QColor(90, 140, 90),
         QColor(50, 100, 60), 0.25, 0.30, 3},
        {"Mittag", QColor(40, 110, 210), QColor(170, 210, 250), QColor(255, 255, 220), QColor(110, 160, 80),
         QColor(70, 130, 50), 0.60, 0.18, 2},
        {"Abend", QColor(80, 50, 120), QColor(250, 140, 80), QColor(255, 200, 120), QColor(90, 60, 90),
         QColor(50, 30, 60), 0.70, 0.45, 4},
        {"Nacht", QColor(10, 15, 50), QColor(40, 60, 110), QColor(235, 235, 250), QColor(30, 40, 60),
         QColor(15, 20, 35), 0.80, 0.22, 5},
        {"Winter", QColor(170, 190, 215), QColor(235, 240, 245), QColor(255, 255, 255), QColor(215, 225, 235),
         QColor(245, 248, 252), 0.35, 0.28, 3},
        {"Herbst", QColor(150, 170, 190), QColor(240, 210, 160), QColor(255, 230, 160), QColor(170, 100, 40),
         QColor(120, 60, 30), 0.50, 0.35, 6},
    };
    std::vector<std::string> pictures;
    for (const TScene& scene : scenes) {
        const fs::path file = samples / (std::string(scene.Name) + ".jpg");
        if (!platform::graphics::SaveJpeg(Draw(scene, 1200, 900), file.string(), 85)) {
            std::fprintf(stderr, "cannot write %s\n", file.c_str());
            return 1;
        }
        pictures.push_back(file.string());
    }

    std::unique_ptr<TPhotoBookDef> book =
        LoadPhotoBookDef((data / "Products" / "Books" / "A4" / "Default.pbd").string());
    if (!book) {
        std::fprintf(stderr, "cannot read the A4 book template\n");
        return 1;
    }
    // Runs on across pages and prints, so the pictures repeat in scene order: with six of them,
    // the seventh place gets the first again. The list cannot be empty here, as a failed write has
    // already ended the program.
    size_t next = 0;
    for (int page = 0; page < book->Pages.Count(); ++page)
        for (int print = 0; print < book->Pages[page]->Prints.Count(); ++print)
            for (int picture = 0; picture < book->Pages[page]->Prints[print]->Pictures.Count(); ++picture) {
                const std::string& file = pictures[next++ % pictures.size()];
                book->Pages[page]->Prints[print]->Pictures[picture]->Photo->SetPhoto(
                    {file, file, false, "", paInsideDefault});
            }
    const fs::path bookFile = samples / "Fotobuch.pbf";
    SavePhotoBookDef(book.get(), bookFile.string(), {}, -1, -1, false, false);
    std::printf("%zu pictures, %d pages: %s\n", pictures.size(), book->GetPageCount(), bookFile.c_str());
    return 0;
}
