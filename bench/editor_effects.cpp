// The picture editor's effects on a camera-sized picture (4000 x 3000, 12
// megapixels): each effect in memory, and as whole processes beside vips on the
// same JPEG (noise over gradients): each side decodes, applies the effect and
// writes a JPEG in a process of its own, in turn, the order swapped every round;
// printed are processor and wall time (minimum and median) of both, the ratios,
// the peaks of resident memory and the PSNR of our output against vips'.
//
//   free rotate 15 degrees      vips rotate (bilinear, white background, pixel centres at +0.5
//                               as ours: vips puts them on the whole numbers, half a pixel off)
//   brightness/contrast +0.1    vips linear (the same straight line) --uchar
//   decode + encode (q 95)      vips copy
//   rotate 90 (q 95)            vips rot d90
//   black and white             vips recomb (the editor's weights into each channel)
//   median r3, r5, r7           vips rank of the same window
// Goals: processor time at most vips' (the medians at most 1.5 times), and for
// the free rotate and brightness/contrast a peak of at most 1.5 times vips'.
//
//   taskset -c 2,3 bench_editor_effects [runs=5] [folder=$TMPDIR/albaro-bench-effects]
//
// In memory every time is the best of the runs.
#include "bench/BenchSize.h"
#include "bench/NoisePicture.h"
#include "bench/PeerCompare.h"
#include "pictures/ImageUtilsImpl.h"
#include "platform/graphics/JpegCodec.h"

#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Gp = TImageUtilsGDIPlus;

namespace {

const int kWidth = bench::SmokeSize(4000, 800), kHeight = bench::SmokeSize(3000, 600);
// The mosaic dialog's "normal" for this size: max(2, Round(4000 / 800 x 3)).
const int kMosaicHalf = bench::SmokeSize(15, 3);

// Gradients with fine noise: the median and the JPEG coder get real work.
QImage MakePicture() {
    QImage image(kWidth, kHeight, QImage::Format_RGB888);
    std::minstd_rand noise(7);
    for (int y = 0; y < kHeight; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < kWidth; ++x) {
            const int n = static_cast<int>(noise() % 32);
            row[3 * x] = static_cast<uchar>(std::min(255, 40 + x * 180 / kWidth + n));
            row[3 * x + 1] = static_cast<uchar>(std::min(255, 30 + y * 190 / kHeight + n));
            row[3 * x + 2] = static_cast<uchar>(std::min(255, (((x / 50) ^ (y / 50)) & 1) * 120 + 60 + n));
        }
    }
    return image;
}

double BestMs(int runs, const std::function<void()>& prepare, const std::function<void()>& work) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        if (prepare)
            prepare();
        const auto start = Clock::now();
        work();
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return best;
}

struct Effect {
    std::string name;
    std::function<bool(QImage&)> apply;
};

// Our side, in a process of its own: "--run EFFECT VALUE in out quality". Decode, effect, encode,
// written plainly (as vips writes).
int RunOurs(int argc, char** argv) {
    if (argc != 7)
        return 2;
    const std::string what = argv[2];
    const double value = std::atof(argv[3]);
    QImage picture = platform::graphics::DecodeJpeg(argv[4]);
    if (picture.isNull())
        return 1;
    bool ok = true;
    if (what == "rotate")
        picture = Gp::RotateGP(picture, platform::graphics::clWhite, value);
    else if (what == "brightness-contrast")
        picture = Gp::BrightnessContrastGP(std::move(picture), value, value);
    else if (what == "rot90")
        picture = picture.transformed(QTransform().rotate(90));  // as the editor turns
    else if (what == "grey")
        ok = Gp::GrayscaleGP(picture);
    else if (what == "median")
        ok = Gp::MedianFilterGP(picture, static_cast<int>(value));
    else if (what != "copy")
        return 2;
    const std::string data = platform::graphics::EncodeJpeg(picture, std::atoi(argv[6]));
    std::ofstream out(argv[5], std::ios::binary);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    return ok && !picture.isNull() && !data.empty() && out ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--run")
        return RunOurs(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const char* tmp = std::getenv("TMPDIR");
    const fs::path folder = argc > 2 ? fs::path(argv[2]) : fs::path(tmp ? tmp : "/tmp") / "albaro-bench-effects";
    fs::create_directories(folder);
    const std::string input = (folder / "photo.jpg").string(), output = (folder / "out.jpg").string();
    const QImage original = MakePicture();
    if (!fs::exists(input))
        platform::graphics::SaveJpeg(original, input, 90);
    std::printf("picture %d x %d, %u cores, best of %d runs\n\n", kWidth, kHeight,
                std::max(1u, std::thread::hardware_concurrency()), runs);

    const std::vector<Effect> effects = {
        {"invert", [](QImage& p) { return Gp::InvertGP(p); }},
        {"black and white", [](QImage& p) { return Gp::GrayscaleGP(p); }},
        {"colorize", [](QImage& p) { return Gp::ColorizeGP(p, 30, 160); }},
        {"mosaic", [](QImage& p) { return Gp::MosaicGP(p, kMosaicHalf); }},
        {"auto contrast", [](QImage& p) { return Gp::AutoContrastGP(p); }},
        {"median r3", [](QImage& p) { return Gp::MedianFilterGP(p, 3); }},
        {"median r5", [](QImage& p) { return Gp::MedianFilterGP(p, 5); }},
        {"median r7", [](QImage& p) { return Gp::MedianFilterGP(p, 7); }},
    };
    const std::vector<std::pair<std::string, double>> goals = {
        {"invert", 60}, {"black and white", 60}, {"colorize", 60}, {"auto contrast", 300}, {"mosaic", 100}};

    std::printf("%-18s %10s %8s\n", "in memory", "ms", "goal");
    for (const Effect& e : effects) {
        QImage work;
        const double ms = BestMs(runs, [&] { work = original.copy(); }, [&] { e.apply(work); });
        const auto goal = std::find_if(goals.begin(), goals.end(), [&](const auto& g) { return g.first == e.name; });
        if (goal != goals.end())
            std::printf("%-18s %10.1f %8.0f %s\n", e.name.c_str(), ms, goal->second, ms <= goal->second ? "ok" : "MISSED");
        else
            std::printf("%-18s %10.1f\n", e.name.c_str(), ms);
    }

    if (!fs::exists("/usr/bin/vips")) {
        std::printf("vips not installed (Debian: libvips-tools)\n");
        return 0;
    }
    // The same picture for both sides: noise over gradients, as a camera's.
    const std::string noise = (folder / "noise.jpg").string(), ours = (folder / "ours.jpg").string(),
                      theirs = (folder / "vips.jpg").string();
    if (!fs::exists(noise))
        platform::graphics::SaveJpeg(bench::NoisePicture(kWidth, kHeight, 5), noise, 90);
    const std::string self = bench::OwnProgram();
    const std::string vout90 = bench::VipsJpeg(theirs, 90), vout95 = bench::VipsJpeg(theirs, 95);
    // Black and white as the editor makes it: each of the three channels 0.299 red + 0.587 green +
    // 0.114 blue (a 3 x 3 matrix for vips recomb).
    const std::string greyMatrix = (folder / "grey.mat").string();
    std::ofstream(greyMatrix) << "3 3\n0.299 0.587 0.114\n0.299 0.587 0.114\n0.299 0.587 0.114\n";
    struct Row {
        std::string name;
        std::vector<std::string> ours, vips;
        double cpuGoal, memoryGoal;
    };
    // Brightness and contrast 0.1: levels v go to 1/0.9 v + 255 (0.1 + 0.5 - 0.5/0.9).
    const double a = 1 / 0.9, b = 255 * (0.6 - 0.5 / 0.9);
    const std::vector<Row> rows = {
        {"free rotate 15", {"rotate", "15", "90"}, {"rotate", noise, vout90, "15", "--background", "255 255 255", "--idx", "0.5", "--idy", "0.5"}, 1.0, 1.5},
        {"brightness/contrast", {"brightness-contrast", "0.1", "90"},
         {"linear", noise, vout90, std::to_string(a), std::to_string(b), "--uchar"}, 1.0, 1.5},
        {"decode + encode", {"copy", "0", "95"}, {"copy", noise, vout95}, 1.0, 0},
        {"rotate 90", {"rot90", "0", "95"}, {"rot", noise, vout95, "d90"}, 1.0, 0},
        {"black and white", {"grey", "0", "90"}, {"recomb", noise, vout90, greyMatrix}, 1.0, 0},
        {"median r3", {"median", "3", "90"}, {"rank", noise, vout90, "7", "7", "24"}, 1.5, 0},
        {"median r5", {"median", "5", "90"}, {"rank", noise, vout90, "11", "11", "60"}, 1.5, 0},
        {"median r7", {"median", "7", "90"}, {"rank", noise, vout90, "15", "15", "112"}, 1.5, 0},
    };
    std::printf("\nwhole processes, cores %s, %d rounds, load %s\n", bench::CoreList(bench::AllowedCores()).c_str(),
                runs, bench::LoadAverage().c_str());
    bench::PrintComparisonHeader("vips");
    bool met = true;
    for (const Row& r : rows) {
        std::vector<std::string> ourArgs{self, "--run", r.ours[0], r.ours[1], noise, ours, r.ours[2]};
        std::vector<std::string> vipsArgs{"vips"};
        vipsArgs.insert(vipsArgs.end(), r.vips.begin(), r.vips.end());
        const bench::TComparison c = bench::CompareProcesses(ourArgs, vipsArgs, ours, theirs, runs);
        met = bench::PrintComparison(r.name, c, r.cpuGoal, r.memoryGoal) && met;
    }
    std::printf("\n(cpu: user and system time of the whole process; peak: its largest resident set; PSNR: our output "
                "against vips'; load after: %s)\n",
                bench::LoadAverage().c_str());
    return bench::GoalsExitCode(met);
}

