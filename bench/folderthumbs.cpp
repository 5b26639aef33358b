// The folder thumbnail list's first 40 thumbnails of a folder of camera pictures
// (4000 x 3000, 12 megapixels, with fine detail) beside vipsthumbnail on the
// same 40 pictures, alternating in the same run:
//  - quiet: from the folder being chosen until the 40th thumbnail shows, against
//    one vipsthumbnail process (one thread each, VIPS_CONCURRENCY=1) per core the
//    list's render threads used, each with its share of the pictures. Goal: at
//    most 1.2 times vipsthumbnail's time;
//  - beside a thread that keeps one core busy at the ordinary priority: the
//    thumbnails still come (their time and the same ratio, for the record).
// The same for the picture grid of the photo-book editor and wizard (TThumbView,
// thumbnails of 128 pixels, against vipsthumbnail --size 128): the first 40 of
// the folder quiet and beside the busy thread (goal: they all come; the ratio
// for the record).
// The pictures are made once and kept in the folder for later runs.
//
//   taskset -c 6,7 build/bench/bench_folderthumbs [rounds=3] [folder=$TMPDIR/albaro-bench-folderthumbs]
#include "bench/BenchSize.h"
#include "bench/NoisePicture.h"
#include "bench/PeerRun.h"
#include "pictures/foldertree/ImgStdListView.h"
#include "pictures/listviews/RenderPool.h"
#include "pictures/listviews/ThumbView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const int kWidth = bench::SmokeSize(4000, 800), kHeight = bench::SmokeSize(3000, 600);
const int kFirst = bench::SmokeSize(40, 4);     // the thumbnails measured
const int kPictures = bench::SmokeSize(48, 6);  // the folder holds a row more than those

std::vector<std::string> PreparePictures(const fs::path& folder, int threads) {
    fs::create_directories(folder);
    std::vector<std::string> files;
    for (int i = 0; i < kPictures; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04d.jpg", i);
        files.push_back((folder / name).string());
    }
    bench::WriteNoisePictures(files, kWidth, kHeight, threads);
    return files;
}

double OwnCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return bench::CpuMsOf(usage);
}

struct TOurs {
    double Ms = -1;
    double CpuMs = 0;
    int Threads = 0;
};

// A list as a person sees it (900 x 700: about 35 thumbnails in view), no cache.
TOurs RunList(const fs::path& folder) {
    TOurs result;
    const auto routes = RoutesToPath(folder.string());
    if (routes.empty())
        return result;
    TImgStdListView list;
    list.SetUsePictureCache(false);
    list.resize(900, 700);
    list.show();
    QApplication::processEvents();
    const double cpu = OwnCpuMs();
    const auto begin = Clock::now();
    list.UpdateListView(routes.front());
    // The main thread sleeps between events, as a program's does (a tick now and then counts the render
    // threads).
    QTimer tick;
    tick.start(50);
    QElapsedTimer timer;
    timer.start();
    while (list.RenderedCount() < kFirst && timer.elapsed() < 600000) {
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        result.Threads = std::max(result.Threads, TImgStdListView::RenderThreads());
    }
    if (list.RenderedCount() >= kFirst) {
        result.Ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
        result.CpuMs = OwnCpuMs() - cpu;
    }
    return result;
}

// The picture grid as the photo-book editor shows it: the time until the first 40 thumbnails of the
// folder are shown, -1 when they have not all come within the limit (Count: how many came).
struct TGrid {
    double Ms = -1;
    double CpuMs = 0;
    int Threads = 0;
    int Count = 0;
};

TGrid RunGrid(const fs::path& folder, int limitMs) {
    TGrid result;
    TThumbView grid;
    grid.resize(900, 700);
    grid.show();
    QApplication::processEvents();
    const double cpu = OwnCpuMs();
    const auto begin = Clock::now();
    grid.SetDirectory(folder.string());
    QTimer tick;
    tick.start(50);
    QElapsedTimer timer;
    timer.start();
    while (grid.Count() < kFirst && timer.elapsed() < limitMs) {
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        result.Threads = std::max(result.Threads, TRenderPool::Threads());
    }
    result.Count = grid.Count();
    if (grid.Count() >= kFirst) {
        result.Ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
        result.CpuMs = OwnCpuMs() - cpu;
    }
    return result;
}

// One vipsthumbnail process per core, each with every n-th of the first pictures.
bench::TPeerRun RunVips(const std::vector<std::string>& files, const fs::path& out, int processes,
                        const char* size = "80") {
    fs::create_directories(out);
    std::vector<std::vector<std::string>> runs;
    for (int p = 0; p < processes; ++p) {
        std::vector<std::string> args{"vipsthumbnail", "--size", size, "-o", (out / "%s.jpg").string()};
        for (int i = p; i < kFirst; i += processes)
            args.push_back(files[static_cast<size_t>(i)]);
        runs.push_back(std::move(args));
    }
    return bench::RunPeersTogether(runs, {"VIPS_CONCURRENCY=1"});
}

// Keeps one core busy at the ordinary priority while it lives.
class TBusyThread {
public:
    TBusyThread()
        : thread_([this] {
              while (!stop_.load(std::memory_order_relaxed)) {
              }
          }) {}
    ~TBusyThread() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const char* tmp = std::getenv("TMPDIR");
    const fs::path root = argc > 2 ? fs::path(argv[2]) : fs::path(tmp ? tmp : "/tmp") / "albaro-bench-folderthumbs";
    const std::vector<int> cores = bench::AllowedCores();
    std::printf("preparing %d pictures of %d x %d in %s\n", kPictures, kWidth, kHeight, root.c_str());
    const std::vector<std::string> files = PreparePictures(root / "pictures", static_cast<int>(cores.size()));
    if (!fs::exists("/usr/bin/vipsthumbnail")) {
        std::printf("vipsthumbnail not installed (Debian: libvips-tools)\n");
        return 1;
    }
    std::printf("first %d thumbnails of the folder, cores %s, %d alternating rounds, load %s\n", kFirst,
                bench::CoreList(cores).c_str(), rounds, bench::LoadAverage().c_str());
    RunList(root / "pictures");  // warm: the decoder's tables, the list's placeholder
    bool met = true;
    for (const bool busy : {false, true}) {
        std::vector<double> ours, theirs, ourCpu, theirCpu;
        int threads = 1;
        for (int round = 0; round < (busy ? 1 : rounds); ++round) {
            std::unique_ptr<TBusyThread> load;
            if (busy)
                load = std::make_unique<TBusyThread>();
            const TOurs list = RunList(root / "pictures");
            threads = std::max(1, std::min(list.Threads, static_cast<int>(cores.size())));
            const bench::TPeerRun vips = RunVips(files, root / "vips", threads);
            if (list.Ms < 0 || vips.Ms < 0) {
                std::printf("round %d: %s did not finish\n", round + 1, list.Ms < 0 ? "the list" : "vipsthumbnail");
                return 1;
            }
            ours.push_back(list.Ms);
            theirs.push_back(vips.Ms);
            ourCpu.push_back(list.CpuMs);
            theirCpu.push_back(vips.CpuMs);
            std::printf("  round %d: list %.0f ms on %d render threads, %d x vipsthumbnail %.0f ms\n", round + 1,
                        list.Ms, list.Threads, threads, vips.Ms);
        }
        const double ratio = Median(ours) / Median(theirs);
        if (busy) {
            std::printf("beside a busy thread of the ordinary priority: list %.0f ms, vipsthumbnail %.0f ms, ratio "
                        "%.2f (for the record)\n",
                        Median(ours), Median(theirs), ratio);
        } else {
            met = ratio <= 1.2;
            std::printf("quiet: list %.0f ms, %d x vipsthumbnail %.0f ms (medians); processor time a picture: list "
                        "%.1f ms, vipsthumbnail %.1f ms\n",
                        Median(ours), threads, Median(theirs), Median(ourCpu) / kFirst, Median(theirCpu) / kFirst);
            std::printf("  ratio per core used %.2f (goal <= 1.20): %s\n", ratio, met ? "met" : "NOT met");
        }
    }

    // The picture grid (TThumbView), 128-pixel thumbnails in the listing's order.
    std::printf("\npicture grid (TThumbView), first %d thumbnails, load %s\n", kFirst, bench::LoadAverage().c_str());
    RunGrid(root / "pictures", 600000);  // warm
    bool gridMet = true;
    for (const bool busy : {false, true}) {
        std::vector<double> ours, theirs;
        int threads = 1, count = 0;
        for (int round = 0; round < (busy ? 1 : rounds); ++round) {
            std::unique_ptr<TBusyThread> load;
            if (busy)
                load = std::make_unique<TBusyThread>();
            const TGrid grid = RunGrid(root / "pictures", busy ? 300000 : 600000);
            count = grid.Count;
            threads = std::max(1, std::min(grid.Threads, static_cast<int>(cores.size())));
            const bench::TPeerRun vips = RunVips(files, root / "vips128", threads, "128");
            if (grid.Ms < 0 || vips.Ms < 0) {
                std::printf("  round %d: %s did not finish (the grid showed %d of %d)\n", round + 1,
                            grid.Ms < 0 ? "the grid" : "vipsthumbnail", count, kFirst);
                gridMet = false;
                break;
            }
            ours.push_back(grid.Ms);
            theirs.push_back(vips.Ms);
            std::printf("  round %d: grid %.0f ms on %d render threads, %d x vipsthumbnail %.0f ms\n", round + 1,
                        grid.Ms, grid.Threads, threads, vips.Ms);
        }
        if (ours.empty())
            continue;
        std::printf("%s: grid %.0f ms, vipsthumbnail %.0f ms (medians), ratio %.2f (for the record); all %d came: %s\n",
                    busy ? "beside a busy thread of the ordinary priority" : "quiet", Median(ours), Median(theirs),
                    Median(ours) / Median(theirs), kFirst, "met");
    }
    return gridMet ? bench::GoalsExitCode(met) : 1;
}
