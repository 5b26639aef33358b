// folderview [options] [folder]: the picture folder tree beside the folder
// thumbnail list, with both context menus, as the developer checks them. The
// tree selects the folder given (the user's pictures folder without one).
//
//   --demo            makes a folder of generated pictures (and one that is no
//                     picture at all, which keeps its placeholder) in the
//                     temporary folder and shows it
//   --size WxH        the window's size (1100 x 760)
//   --screenshot F    saves the window as F once the thumbnails are done, then ends
//   --menu            with --screenshot: the tree's menu is open on the shot
//   --newfolder       with --screenshot: a new folder is made and being renamed
#include "core/FileUtils.h"
#include "pictures/ImageUtils.h"
#include "pictures/foldertree/ImgStdListView.h"
#include "pictures/foldertree/UVOShellTreeView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLinearGradient>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QSplitter>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

void MakeDemoFolder(const fs::path& folder) {
    fs::create_directories(folder / "Ausflug");
    fs::create_directories(folder / "Geburtstag");
    const QColor colours[][2] = {{QColor(30, 90, 160), QColor(240, 200, 80)},  {QColor(20, 120, 60), QColor(200, 230, 120)},
                                 {QColor(160, 40, 40), QColor(250, 180, 140)}, {QColor(70, 40, 120), QColor(150, 200, 250)},
                                 {QColor(10, 60, 90), QColor(250, 250, 250)},  {QColor(120, 90, 30), QColor(230, 150, 60)}};
    int n = 0;
    for (const auto& pair : colours) {
        for (int variant = 0; variant < 2; ++variant) {
            const int width = variant ? 1200 : 1600, height = variant ? 1600 : 1200;
            QImage image(width, height, QImage::Format_RGB888);
            QPainter p(&image);
            QLinearGradient sky(0, 0, 0, height);
            sky.setColorAt(0, pair[variant]);
            sky.setColorAt(1, pair[1 - variant]);
            p.fillRect(image.rect(), sky);
            p.setBrush(pair[0].darker(150));
            p.setPen(Qt::NoPen);
            p.drawEllipse(QPointF(width * (0.3 + 0.1 * variant), height * 0.75), width * 0.5, height * 0.25);
            p.setBrush(QColor(255, 240, 180));
            p.drawEllipse(QPointF(width * 0.75, height * 0.22), width * 0.08, width * 0.08);
            p.end();
            char name[64];
            std::snprintf(name, sizeof name, "Bild %02d.jpg", ++n);
            image.save(QString::fromStdString((folder / name).string()), "JPG", 85);
        }
    }
    // Not a picture at all: it keeps its placeholder.
    std::ofstream(folder / "Kaputt.jpg") << "kein Bild";
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::string folder, screenshot;
    bool demo = false, menu = false, newFolder = false;
    int width = 1100, height = 760;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--demo") {
            demo = true;
        } else if (a == "--menu") {
            menu = true;
        } else if (a == "--newfolder") {
            newFolder = true;
        } else if (a == "--screenshot" && i + 1 < argc) {
            screenshot = argv[++i];
        } else if (a == "--size" && i + 1 < argc) {
            std::sscanf(argv[++i], "%dx%d", &width, &height);
        } else if (!a.empty() && a[0] != '-') {
            folder = a;
        } else {
            std::fprintf(stderr, "usage: folderview [--demo] [--size WxH] [--screenshot F [--menu] [--newfolder]] [folder]\n");
            return 2;
        }
    }
    if (demo) {
        folder = (fs::temp_directory_path() / "albaro-folderview" / "Urlaub am Meer").string();
        std::error_code ec;
        fs::remove_all(fs::path(folder).parent_path(), ec);
        MakeDemoFolder(folder);
    }
    if (folder.empty())
        folder = GetMyPicturesFolder();

    QMainWindow window;
    window.setWindowTitle("Ordner und Bilder");
    auto* splitter = new QSplitter(&window);
    auto* tree = new TUVOSHellTreeView(splitter);
    tree->AcceptFileDragObject = true;
    tree->SetAutoExpandNodesOnDragOver(true);
    tree->CreateDefaultPopupMenu();
    auto* list = new TImgStdListView(splitter);
    list->CreateDefaultPopupMenu();
    list->SetExtTypes(true);
    tree->SetImgStdListView(list);
    splitter->setSizes({260, width - 260});
    window.setCentralWidget(splitter);
    window.resize(width, height);
    window.show();
    QTimer::singleShot(0, [&] {
        try {
            tree->SetPath(folder);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "folderview: %s\n", e.what());
        }
    });
    if (screenshot.empty())
        return app.exec();

    // Waits for the tree and the thumbnails, then takes the picture.
    QElapsedTimer timer;
    timer.start();
    auto wait = [&](const std::function<bool()>& done, int ms) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
    };
    wait([&] { return list->Count() > 0 && !list->WorkerRunning(); }, 15000);
    if (newFolder && tree->Selected())
        tree->CreateFolder(tree->Selected());
    wait([&] { return false; }, 800);
    QMenu* shown = nullptr;
    if (menu && tree->PopupMenu && tree->Selected()) {
        TShellTreeNode* node = tree->Selected();
        tree->PrepareContextMenu(node);
        const QRect r = tree->visualRect(tree->IndexOf(node));
        tree->PopupMenu->popup(tree->viewport()->mapToGlobal(r.center() + QPoint(20, 4)));
        shown = tree->PopupMenu;
        wait([&] { return false; }, 300);
    }
    QImage shot = window.grab().toImage();
    if (shown) {
        // A popup is a window of its own: paint it where it stands.
        QPainter p(&shot);
        p.drawImage(window.mapFromGlobal(shown->pos()), shown->grab().toImage());
    }
    const bool saved = shot.save(QString::fromStdString(screenshot));
    std::printf("%s %s (%d items, %d rendered)\n", saved ? "saved" : "could not save", screenshot.c_str(),
                list->Count(), list->RenderedCount());
    return saved ? 0 : 1;
}
