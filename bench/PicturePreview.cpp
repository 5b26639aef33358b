// The picture preview on a camera picture: a 24-megapixel JPEG (6000 x 4000)
// shown in a 400 x 300 preview window, beside vipsthumbnail --size 800x600 on
// the same file in the same run (goal: at most 1.5 times its time).
//
//   bench_PicturePreview [runs=15] [folder=$TMPDIR/albaro-bench-preview]
//
// The picture, with fine detail so that the decoder has real work, is made once
// and kept in the folder. Both sides are timed from the file to the picture in
// memory (vipsthumbnail also writes its small JPEG); the medians are compared.
#include "bench/BenchSize.h"
#include "app/screens/PicPreview.h"
#include "platform/graphics/JpegCodec.h"
#include "platform/process/Process.h"

#include <QApplication>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const int kWidth = bench::SmokeSize(6000, 1200), kHeight = bench::SmokeSize(4000, 800);

double Ms(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

std::string PreparePicture(const fs::path& folder) {
    fs::create_directories(folder);
    const fs::path file = folder / "camera24mp.jpg";
    if (fs::exists(file))
        return file.string();
    QImage image(kWidth, kHeight, QImage::Format_RGB888);
    std::minstd_rand noise(7);
    for (int y = 0; y < kHeight; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < kWidth; ++x) {
            const int n = static_cast<int>(noise() % 24);
            row[3 * x] = static_cast<uchar>((x * 255 / kWidth + n) & 0xFF);
            row[3 * x + 1] = static_cast<uchar>((y * 255 / kHeight + n) & 0xFF);
            row[3 * x + 2] = static_cast<uchar>(((x ^ y) >> 3) + n);
        }
    }
    if (!platform::graphics::SaveJpeg(image, file.string(), 90)) {
        std::fprintf(stderr, "cannot write %s\n", file.c_str());
        std::exit(1);
    }
    return file.string();
}

// One run of vipsthumbnail, or -1 when it is missing or fails.
double VipsRun(const std::string& file, const fs::path& out) {
    const std::vector<std::string> args = {"--size", "800x600", "-o", (out / "%s_vips.jpg").string(), file};
    const auto start = Clock::now();
    try {
        const int pid = platform::process::StartProgram("/usr/bin/vipsthumbnail", args);
        if (platform::process::WaitForProgram(pid) != 0)
            return -1;
    } catch (const std::exception&) {
        return -1;
    }
    return Ms(start);
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const char* tmp = std::getenv("TMPDIR");
    const fs::path folder = argc > 2 ? fs::path(argv[2]) : fs::path(tmp ? tmp : "/tmp") / "albaro-bench-preview";
    const std::string file = PreparePicture(folder);
    // One core each: the comparison is of the work, not of the threads.
    setenv("VIPS_CONCURRENCY", "1", 1);

    TPicPreview preview;
    preview.resize(400, 300);
    std::vector<double> ours, vips;
    QSize shown;
    for (int i = 0; i < runs; ++i) {
        // Alternating, so that both sides see the same state of the disk cache.
        const auto start = Clock::now();
        preview.ShowPicture(file);
        ours.push_back(Ms(start));
        shown = preview.Picture().size();
        const double v = VipsRun(file, folder);
        if (v >= 0)
            vips.push_back(v);
    }
    const double oursMedian = Median(ours);
    std::printf("preview of a %d x %d JPEG in a 400 x 300 window: median %.1f ms over %d runs (picture %d x %d)\n",
                kWidth, kHeight, oursMedian, runs, shown.width(), shown.height());
    if (vips.empty()) {
        std::printf("vipsthumbnail --size 800x600: not available\n");
        return 0;
    }
    const double vipsMedian = Median(vips);
    const double ratio = oursMedian / vipsMedian;
    std::printf("vipsthumbnail --size 800x600 on the same file: median %.1f ms\n", vipsMedian);
    std::printf("ratio %.2f (goal at most 1.5): %s\n", ratio, ratio <= 1.5 ? "met" : "MISSED");
    return 0;
}
