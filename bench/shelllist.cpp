// The shell list view on a big folder and the thumbnail list's worker, each
// beside a reference program run in the same process with an argument vector:
// - a folder of 100,000 files shows its first screen within 1.5 times the
//   time of "ls -1 DIR" (goal), and dragging the scroll bar to the end reads
//   details for the shown rows only;
// - TThumbView renders thumbnails per core no slower than
//   "vipsthumbnail --size 128" on the same pictures (goal; one worker is one core,
//   vips is held to one thread).
// Run: build/bench/bench_shelllist [files] [pictures]
// On a display, build/bench/bench_shelllist --screens DIR writes the screenshots
// of the combo box dropped down over the list view in report style, a
// thumbnail list in one centred column with one item bordered, and an option list.
#include "pictures/listviews/ThumbView.h"
#include "pictures/shelltree/ShellComboBox.h"
#include "pictures/shelltree/ShellListView.h"

#include <QApplication>
#include <QImage>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Runs a program with an argument vector, its output thrown away; the time it took.
double Run(const std::vector<std::string>& args) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const auto begin = Clock::now();
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::perror(argv[0]);
        std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double ms = Ms(Clock::now() - begin);
    posix_spawn_file_actions_destroy(&actions);
    return ms;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct TListRun {
    double firstScreenMs = 0;
    int detailsAtFirstScreen = 0;
    int detailsAfterScroll = 0;
    int rows = 0;
};

TListRun ShowInList(const fs::path& dir) {
    TCustomShellListView list;
    list.resize(600, 800);
    const auto begin = Clock::now();
    list.SetRoot(dir.string());
    list.show();
    QApplication::processEvents();
    list.viewport()->repaint();
    TListRun run;
    run.firstScreenMs = Ms(Clock::now() - begin);
    run.rows = list.Count();
    run.detailsAtFirstScreen = list.Model()->DetailsReadCount();
    // The scroll bar's thumb dragged to the end in ten steps: only the rows shown on the way are read.
    QScrollBar* bar = list.verticalScrollBar();
    for (int step = 1; step <= 10; ++step) {
        bar->setValue(bar->maximum() * step / 10);
        list.viewport()->repaint();
    }
    QApplication::processEvents();
    run.detailsAfterScroll = list.Model()->DetailsReadCount();
    return run;
}

double ThumbPass(const fs::path& dir, int pictures) {
    TThumbView view;
    view.resize(600, 800);
    view.show();
    const auto begin = Clock::now();
    view.SetDirectory(dir.string());
    while (view.Count() < pictures || view.ThumbGen()->Working())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return Ms(Clock::now() - begin);
}

void Settle(int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

void SaveScreen(const fs::path& file) {
    QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(file.string()));
    std::printf("wrote %s\n", file.c_str());
}

int Screens(const fs::path& outDir) {
    const fs::path base = fs::temp_directory_path() / ("albaro-shelllist-screens-" + std::to_string(::getpid()));
    const fs::path photos = base / "Bilder";
    fs::create_directories(photos / "Urlaub");
    fs::create_directories(photos / "Familie");
    const QColor colours[] = {QColor(200, 60, 40), QColor(40, 120, 200), QColor(60, 170, 80), QColor(220, 180, 40)};
    for (int i = 0; i < 4; ++i) {
        QImage image(i % 2 ? 600 : 900, i % 2 ? 900 : 600, QImage::Format_RGB888);
        image.fill(colours[i]);
        image.save(QString::fromStdString((photos / ("Bild " + std::to_string(i + 1) + ".jpg")).string()), "JPG", 90);
    }
    for (const char* name : {"Notizen.txt", "Liste.pdf"}) {
        FILE* f = std::fopen((photos / name).c_str(), "w");
        if (f) std::fclose(f);
    }
    fs::create_directories(outDir);

    {  // The combo box dropped down over the list view in report style.
        QWidget window;
        window.setWindowTitle("Ordner");
        auto* layout = new QVBoxLayout(&window);
        auto* combo = new TCustomShellComboBox(&window);
        auto* list = new TCustomShellListView(&window);
        layout->addWidget(combo);
        layout->addWidget(list);
        combo->SetShellListView(list);
        window.setGeometry(40, 40, 640, 480);
        window.show();
        list->SetRoot(photos.string());
        Settle(300);
        combo->showPopup();
        Settle(300);
        SaveScreen(outDir / "shell-combo-list.png");
        combo->hidePopup();
    }
    {  // One centred column, one item with the selection border.
        TThumbView view;
        view.setWindowTitle("Hintergründe");
        view.SetThumbWidth(96);
        view.SetThumbHeight(96);
        view.SetThumbArrangement(true);
        view.SetUseSelectionBorder(true);
        view.SetSelectionBorderColor(0x0000C0);
        view.HasFileNameCaption = false;
        view.setGeometry(40, 40, 220, 520);
        view.show();
        view.SetDirectory(photos.string());
        while (view.Count() < 4 || view.ThumbGen()->Working()) QApplication::processEvents(QEventLoop::AllEvents, 10);
        view.Item(1)->OverlayIndex = 1;
        view.viewport()->update();
        Settle(200);
        SaveScreen(outDir / "thumbview-column.png");
    }
    {  // An option list.
        TOptionListView view;
        view.setWindowTitle("Optionen");
        view.SetThumbWidth(72);
        view.SetThumbHeight(72);
        view.SetArrangement(TIconArrangement::iaTop);
        view.SetCentered(true);
        view.setGeometry(40, 40, 420, 260);
        view.show();
        const char* names[] = {"Matt", "Glänzend", "Seidenmatt", "Leinen"};
        for (int i = 0; i < 4; ++i) {
            QImage image(72, 72, QImage::Format_RGB888);
            image.fill(colours[i]);
            view.AddOption(names[i], image, static_cast<uintptr_t>(i + 1));
        }
        view.SetItemSelected(view.Item(2), true);
        Settle(200);
        SaveScreen(outDir / "optionlist.png");
    }
    std::error_code ec;
    fs::remove_all(base, ec);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == "--screens") {
        QApplication app(argc, argv);
        return Screens(argv[2]);
    }
    const int files = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int pictures = argc > 2 ? std::atoi(argv[2]) : 60;
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const fs::path base = fs::temp_directory_path() / ("albaro-bench-shelllist-" + std::to_string(::getpid()));
    const fs::path big = base / "Gross";
    const fs::path photos = base / "Bilder";
    const fs::path out = base / "vips";
    const fs::path home = base / "home";
    for (const fs::path& p : {big, photos, out, home}) fs::create_directories(p);
    setenv("ALBARO_HOME", home.c_str(), 1);  // nothing of the real user's folders

    std::printf("making %d files in %s ...\n", files, big.c_str());
    for (int i = 0; i < files; ++i) {
        const std::string name = (big / ("IMG_" + std::to_string(100000 + i) + ".JPG")).string();
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) ::close(fd);
    }
    QApplication app(argc, argv);

    std::vector<double> lsTimes, listTimes;
    TListRun last;
    for (int round = 0; round < 5; ++round) {
        lsTimes.push_back(Run({"ls", "-1", big.string()}));
        last = ShowInList(big);
        listTimes.push_back(last.firstScreenMs);
    }
    const double ls = Median(lsTimes), list = Median(listTimes);
    // Eleven screens were shown: the rows read must stay near those, not the folder's size.
    const bool listOk = list <= 1.5 * ls && last.detailsAfterScroll <= 11 * std::max(1, last.detailsAtFirstScreen);
    std::printf("list: ls -1 %.1f ms, first screen %.1f ms (%.2fx, goal <= 1.5x); %d rows, details read %d at the "
                "first screen, %d after scrolling to the end\n",
                ls, list, list / ls, last.rows, last.detailsAtFirstScreen, last.detailsAfterScroll);

    std::printf("making %d pictures of 3000 x 2000 ...\n", pictures);
    QImage picture(3000, 2000, QImage::Format_RGB888);
    for (int y = 0; y < picture.height(); ++y) {
        uchar* line = picture.scanLine(y);
        for (int x = 0; x < picture.width() * 3; ++x) line[x] = static_cast<uchar>((x * 7 + y * 3) & 0xFF);
    }
    std::vector<std::string> names;
    for (int i = 0; i < pictures; ++i) {
        const std::string name = (photos / ("P" + std::to_string(1000 + i) + ".jpg")).string();
        picture.save(QString::fromStdString(name), "JPG", 90);
        names.push_back(name);
    }
    setenv("VIPS_CONCURRENCY", "1", 1);
    std::vector<std::string> vips = {"vipsthumbnail", "--size", "128", "-o", (out / "%s.jpg").string()};
    vips.insert(vips.end(), names.begin(), names.end());
    std::vector<double> vipsTimes, thumbTimes;
    for (int round = 0; round < 3; ++round) {
        vipsTimes.push_back(Run(vips));
        thumbTimes.push_back(ThumbPass(photos, pictures));
    }
    const double v = Median(vipsTimes) / pictures, t = Median(thumbTimes) / pictures;
    const bool thumbOk = t <= v;
    std::printf("thumbnails: vipsthumbnail --size 128 (one thread) %.1f ms a picture, TThumbView %.1f ms a picture "
                "(%.2fx, goal <= 1x)\n",
                v, t, t / v);

    std::error_code ec;
    fs::remove_all(base, ec);
    std::printf("%s\n", listOk && thumbOk ? "GOALS MET" : "GOALS MISSED");
    return 0;
}
