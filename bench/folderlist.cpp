// The folder thumbnail list against the command-line tools on the same files,
// in the same run:
//  1. listing 2,000 pictures (until every item shows) within 1.5 times the time
//     of "ls -1 DIR" (goal);
//  2. thumbnails per core no slower than "vipsthumbnail --size 80" on the same
//     pictures (one worker against vips with one thread, VIPS_CONCURRENCY=1);
//  3. a folder of 100,000 files: the main thread never stalls over 50 ms while
//     the list fills and renders (a while, with scrolling), and the thumbnails
//     held stay within the cache's bounds.
// Run: build/bench/bench_folderlist [pictures] [files] [seconds]
#include "bench/BenchSize.h"
#include "bench/PeerRun.h"
#include "bench/StallMeter.h"
#include "pictures/foldertree/ImgStdListView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// This process's processor time so far (every thread), in milliseconds.
double OwnCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return bench::CpuMsOf(usage);
}

// Runs a peer with an argument vector, its output thrown away; milliseconds, or -1 when it could not run.
// cpuMs receives the peer's processor time.
double RunPeer(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {},
               double* cpuMs = nullptr) {
    const bench::TPeerRun run = bench::RunPeer(args, extraEnv);
    if (cpuMs)
        *cpuMs = run.CpuMs;
    return run.Ms;
}

bool WaitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void MakePictures(const fs::path& dir, int count) {
    fs::create_directories(dir);
    QImage image(1024, 768, QImage::Format_RGB888);
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%05d.jpg", i);
        if (fs::exists(dir / name))
            continue;
        image.fill(QColor::fromHsv((i * 37) % 360, 160, 200));
        QPainter p(&image);
        p.setBrush(QColor::fromHsv((i * 91) % 360, 200, 120));
        p.drawEllipse(100 + i % 500, 100 + i % 300, 400, 300);
        p.end();
        image.save(QString::fromStdString((dir / name).string()), "JPG", 85);
    }
}

// Many names for a few small pictures: hard links cost no room and no time to write (a new
// picture every 50,000 names, below the file systems' limit of links to one file).
void MakeManyFiles(const fs::path& dir, int count) {
    fs::create_directories(dir);
    fs::path source;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%06d.jpg", i);
        const fs::path file = dir / name;
        if (i % 50000 == 0) {
            source = file;
            if (!fs::exists(file)) {
                QImage image(320, 240, QImage::Format_RGB888);
                image.fill(QColor(40, 120 + i / 50000, 200));
                image.save(QString::fromStdString(file.string()), "JPG", 85);
            }
            continue;
        }
        std::error_code ec;
        if (!fs::exists(file, ec))
            fs::create_hard_link(source, file, ec);
    }
}

TShellIDList ListOf(const fs::path& folder) {
    auto routes = RoutesToPath(folder.string());
    return routes.empty() ? TShellIDList{} : routes.front();
}

long RssKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int pictures = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int files = argc > 2 ? std::atoi(argv[2]) : 100000;
    const int seconds = argc > 3 ? std::atoi(argv[3]) : 20;
    const fs::path root = fs::temp_directory_path() / "albaro-bench-folderlist";
    const fs::path picDir = root / "pictures", manyDir = root / "many";
    std::printf("preparing %d pictures of 1024 x 768 and %d files in %s\n", pictures, files, root.c_str());
    MakePictures(picDir, pictures);
    MakeManyFiles(manyDir, files);
    TStallMeter meter;
    bool ok = true;

    // 1. Listing.
    {
        RunPeer({"ls", "-1", picDir.string()});  // warm
        double ls = 1e9, ours = 1e9;
        for (int round = 0; round < 3; ++round) {
            ls = std::min(ls, RunPeer({"ls", "-1", picDir.string()}));
            TImgStdListView list;
            list.resize(900, 700);
            list.show();
            QApplication::processEvents();
            const auto begin = Clock::now();
            list.UpdateListView(ListOf(picDir));
            WaitFor([&] { return list.Count() == pictures; }, 60000);
            ours = std::min(ours, Ms(Clock::now() - begin));
        }
        const bool goal = ours <= 1.5 * ls;
        ok = ok && goal;
        std::printf("listing %d pictures: list %.1f ms, ls -1 %.1f ms, ratio %.2f (goal 1.5) %s\n", pictures, ours, ls,
                    ours / ls, goal ? "ok" : "MISSED");
    }

    // 2. Thumbnails per core.
    {
        const int n = std::min(pictures, 300);
        const fs::path sub = root / "thumbs";
        fs::create_directories(sub);
        std::vector<std::string> vipsArgs{"vipsthumbnail", "--size", "80", "-o", (root / "vips" / "%s.jpg").string()};
        fs::create_directories(root / "vips");
        for (int i = 0; i < n; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "IMG_%05d.jpg", i);
            std::error_code ec;
            fs::create_hard_link(picDir / name, sub / name, ec);
            vipsArgs.push_back((picDir / name).string());
        }
        // Per core: processor time, since the list's worker runs only when nothing else wants the processor.
        double vipsCpu = 0;
        const double vips = RunPeer(vipsArgs, {"VIPS_CONCURRENCY=1"}, &vipsCpu);
        TImgStdListView list;
        list.SetUsePictureCache(false);
        list.resize(900, 700);
        list.show();
        QApplication::processEvents();
        const auto begin = Clock::now();
        const double cpuBefore = OwnCpuMs();
        list.UpdateListView(ListOf(sub));
        WaitFor([&] { return list.RenderedCount() >= n; }, 300000);
        const double ours = Ms(Clock::now() - begin);
        const double oursCpu = OwnCpuMs() - cpuBefore;
        if (vips < 0) {
            std::printf("thumbnails: list %.2f ms a picture; vipsthumbnail did not run\n", oursCpu / n);
        } else {
            const bool goal = oursCpu <= vipsCpu;
            ok = ok && goal;
            std::printf("thumbnails of %d pictures, processor time a picture: list %.2f ms, vipsthumbnail %.2f ms %s "
                        "(wall %.2f and %.2f ms)\n",
                        n, oursCpu / n, vipsCpu / n, goal ? "ok" : "MISSED", ours / n, vips / n);
        }
    }

    // 3. 100,000 files: stalls and memory.
    {
        TImgStdListView list;
        list.resize(900, 700);
        list.show();
        QApplication::processEvents();
        meter.Reset();
        const auto begin = Clock::now();
        list.UpdateListView(ListOf(manyDir));
        WaitFor([&] { return list.Count() == files; }, 300000);
        const double listed = Ms(Clock::now() - begin);
        int maxShown = 0;
        QElapsedTimer timer;
        timer.start();
        int step = 0;
        while (timer.elapsed() < seconds * 1000) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            maxShown = std::max(maxShown, list.ShownThumbnailCount());
            // Scroll somewhere else now and then, as a person looking through the folder does.
            if (timer.elapsed() / 500 > step) {
                ++step;
                QScrollBar* bar = list.verticalScrollBar();
                bar->setValue(static_cast<int>((static_cast<long long>(bar->maximum()) * ((step * 7919) % 100)) / 100));
            }
        }
        const int limit = std::max(256, list.Cache().Capacity());
        const bool stallGoal = meter.Max() <= 50;
        const bool memoryGoal = maxShown <= limit && list.Cache().Count() <= std::max(list.Cache().Capacity(), 1);
        ok = ok && stallGoal && memoryGoal;
        std::printf("%d files: listed in %.0f ms, %d rendered in %d s; longest main-thread stall %.1f ms (goal 50) %s\n",
                    files, listed, list.RenderedCount(), seconds, meter.Max(), stallGoal ? "ok" : "MISSED");
        std::printf("thumbnails held at most %d (bound %d), cache %d of %d; RSS %ld MiB %s\n", maxShown, limit,
                    list.Cache().Count(), list.Cache().Capacity(), RssKiB() / 1024, memoryGoal ? "ok" : "MISSED");
    }
    return bench::GoalsExitCode(ok);
}
