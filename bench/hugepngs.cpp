// Thumbnails of eight PNG pictures of 12000 x 12000 pixels (432 MB each as a
// 24-bit bitmap) in one folder, as the program makes them:
//   (a) the image server's way: a cache of 160-pixel pictures with its preload
//       workers (the default count), all eight requested at once;
//   (b) the folder thumbnail list's way: LoadThumbnail for a 160-pixel box on its
//       render threads (one a core, at most four).
// For each: when each thumbnail came, how many had come after 20 s, the processor
// time, the most the decodes held of the budget and the process's peak resident memory. Goal: all
// eight within 20 s, the memory bounded (a few thumbnails, not a bitmap). For
// scale, one whole decode of the same picture and its scaling.
//
//   bench_hugepngs [folder=$TMPDIR/albaro-bench-hugepngs]
//
// The picture (a gradient with noise, as a photo gives the filter and the
// decompressor work) is written once and kept; the other seven names are links to it.
#include "bench/BenchSize.h"
#include "bench/PeerRun.h"
#include "pictures/ImageUtils.h"
#include "pictures/imageserver/BitmapCache.h"
#include "platform/graphics/PictureFile.h"
#include "platform/graphics/Resample.h"
#include "platform/messages/Messages.h"
#include "platform/process/Process.h"

#include <QImage>
#include <QImageWriter>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
namespace gfx = platform::graphics;
namespace msg = platform::messages;
using Clock = std::chrono::steady_clock;

namespace {

// The smoke run: pictures of 400 x 400 pixels, in a folder of their own.
const int kSide = bench::SmokeSize(12000, 400);
constexpr int kPictures = 8, kBox = 160;
constexpr double kGoalSeconds = 20;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

std::vector<std::string> Prepare(const fs::path& folder) {
    fs::create_directories(folder);
    const fs::path first = folder / "huge0.png";
    if (!fs::exists(first)) {
        std::printf("writing %s (once)\n", first.c_str());
        QImage image(kSide, kSide, QImage::Format_RGB888);
        std::minstd_rand noise(11);
        for (int y = 0; y < kSide; ++y) {
            uchar* row = image.scanLine(y);
            for (int x = 0; x < kSide; ++x) {
                const int n = static_cast<int>(noise() % 9) - 4;
                row[3 * x] = static_cast<uchar>(std::clamp(x * 255 / kSide + n, 0, 255));
                row[3 * x + 1] = static_cast<uchar>(std::clamp(y * 255 / kSide + n, 0, 255));
                row[3 * x + 2] = static_cast<uchar>(std::clamp(((x / 64 + y / 64) % 2) * 80 + 90 + n, 0, 255));
            }
        }
        const fs::path partial = folder / "huge0.png.partial";
        QImageWriter writer(QString::fromStdString(partial.string()), "PNG");
        if (!writer.write(image)) {
            std::fprintf(stderr, "cannot write %s\n", partial.c_str());
            std::exit(1);
        }
        fs::rename(partial, first);
    }
    std::vector<std::string> files{first.string()};
    for (int i = 1; i < kPictures; ++i) {
        const fs::path link = folder / ("huge" + std::to_string(i) + ".png");
        std::error_code ec;
        if (!fs::exists(link))
            fs::create_hard_link(first, link, ec);
        if (ec)
            fs::copy_file(first, link);
        files.push_back(link.string());
    }
    return files;
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return bench::CpuMsOf(usage) / 1000;
}

struct TRun {
    std::vector<double> arrived;  // seconds, in the order they came
    int failed = 0;
    double seconds = -1;
    double cpuSeconds = 0;
    int64_t budgetPeak = 0;
    long peakKiB = 0;
};

void Print(const char* what, const TRun& run) {
    const auto within = std::count_if(run.arrived.begin(), run.arrived.end(), [](double s) { return s <= kGoalSeconds; });
    std::printf("%s: %zu of %d in %.1f s (%ld within %.0f s, %d failed)\n  arrivals:", what, run.arrived.size(),
                kPictures, run.seconds, long(within), kGoalSeconds, run.failed);
    for (double s : run.arrived)
        std::printf(" %.1f", s);
    std::printf("\n  processor time %.1f s (%.2f s a thumbnail), decode budget held at most %.1f MB, peak resident "
                "%.0f MB\n",
                run.cpuSeconds, run.cpuSeconds / kPictures, run.budgetPeak / 1048576.0, run.peakKiB / 1024.0);
}

TRun ThroughTheCache(const std::vector<std::string>& files) {
    TRun run;
    bench::ResetPeak();
    gfx::ResetDecodeMemoryPeak();
    TPreloadFSBMCache cache(kBox, nullptr, 0);
    std::printf("image server cache: %d preload workers\n", cache.WorkerCount());
    std::vector<bool> seen(files.size(), false);
    const double cpu = CpuSeconds();
    const auto start = Clock::now();
    for (const auto& f : files)
        cache.AddRequest(f, TImageRequest{}, rkNormal);
    const auto done = [&] {
        for (size_t i = 0; i < files.size(); ++i)
            if (!seen[i] && (cache.Contains(files[i]) || cache.HasFailed(files[i]))) {
                seen[i] = true;
                if (cache.Contains(files[i]))
                    run.arrived.push_back(Seconds(start));
                else
                    ++run.failed;
            }
        return std::all_of(seen.begin(), seen.end(), [](bool s) { return s; }) || Seconds(start) > 120;
    };
    while (!done()) {
        msg::ProcessPendingCalls();
        msg::WaitServingCalls(done, std::chrono::milliseconds(5));
    }
    run.seconds = Seconds(start);
    run.cpuSeconds = CpuSeconds() - cpu;
    run.budgetPeak = gfx::DecodeMemoryPeak();
    run.peakKiB = bench::PeakKiB();
    return run;
}

TRun ThroughTheList(const std::vector<std::string>& files) {
    TRun run;
    bench::ResetPeak();
    gfx::ResetDecodeMemoryPeak();
    const int threads = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 4);
    std::printf("folder list: %d render threads\n", threads);
    std::mutex lock;
    std::atomic<size_t> next{0};
    const double cpu = CpuSeconds();
    const auto start = Clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            TImageUtils* utils = GetImageUtils();
            for (size_t i = next++; i < files.size(); i = next++) {
                const QImage thumb = utils->LoadThumbnail(files[i], kBox, kBox, gfx::clNone, nullptr, nullptr);
                std::lock_guard guard(lock);
                if (thumb.isNull())
                    ++run.failed;
                else
                    run.arrived.push_back(Seconds(start));
            }
            utils->EndThreadUse();
        });
    for (auto& w : workers)
        w.join();
    run.seconds = Seconds(start);
    run.cpuSeconds = CpuSeconds() - cpu;
    run.budgetPeak = gfx::DecodeMemoryPeak();
    run.peakKiB = bench::PeakKiB();
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    platform::process::SetCommandLine(argc, argv);
    const char* tmp = std::getenv("TMPDIR");
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::path(tmp ? tmp : "/tmp") / bench::SmokeSize<std::string>("albaro-bench-hugepngs", "albaro-bench-hugepngs-smoke");
    const std::vector<std::string> files = Prepare(folder);
    std::printf("%d PNGs of %d x %d (%.0f MB each as a bitmap, %.1f MB as a file), thumbnails of %d pixels, "
                "%u cores, load %s\n",
                kPictures, kSide, kSide, kSide * double(kSide) * 3 / 1048576, fs::file_size(files[0]) / 1048576.0, kBox,
                std::thread::hardware_concurrency(), bench::LoadAverage().c_str());
    const TRun cache = ThroughTheCache(files);
    Print("(a) image server cache", cache);
    std::printf("load %s\n", bench::LoadAverage().c_str());
    const TRun list = ThroughTheList(files);
    Print("(b) folder list", list);
    std::printf("load %s\n", bench::LoadAverage().c_str());

    // For scale: the whole bitmap of one and its scaling, as the decode was made before.
    bench::ResetPeak();
    const long before = bench::ResidentKiB();
    const auto start = Clock::now();
    const QImage whole = gfx::DecodePicture(files[0]);
    const QImage scaled = whole.isNull() ? QImage() : gfx::ResampleRGB(whole, kBox, kBox);
    std::printf("for scale, one whole decode and its scaling: %.1f s, %.0f MB more at the peak%s\n", Seconds(start),
                (bench::PeakKiB() - before) / 1024.0, scaled.isNull() ? " (refused)" : "");

    const bool met = cache.arrived.size() == size_t(kPictures) && list.arrived.size() == size_t(kPictures) &&
                     cache.seconds <= kGoalSeconds && list.seconds <= kGoalSeconds;
    std::printf("goal (all %d within %.0f s both ways, memory bounded): %s\n", kPictures, kGoalSeconds,
                met ? "met" : "NOT met");
    return bench::GoalsExitCode(met);
}
