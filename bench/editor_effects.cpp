// The picture editor's effects on a camera-sized picture (4000 x 3000, 12
// megapixels): each effect in memory, and end to end (decode, effect, encode)
// side by side with vips and ImageMagick on the same JPEG.
//
//   bench_editor_effects [runs=5] [folder=$TMPDIR/albaro-bench-effects]
//
// Every time is the best of the runs. All three write JPEGs of quality 90; vips
// takes the median as the rank filter's middle element of the same window.
#include "pictures/ImageUtilsImpl.h"
#include "platform/graphics/JpegCodec.h"
#include "platform/process/Process.h"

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

constexpr int kWidth = 4000, kHeight = 3000;
// The mosaic dialog's "normal" for this size: max(2, Round(4000 / 800 x 3)).
constexpr int kMosaicHalf = 15;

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

// Decode, effect, encode, written plainly (as the other programs write).
void OursEndToEnd(const std::string& in, const std::string& out, const Effect& effect) {
    QImage picture = platform::graphics::DecodeJpeg(in);
    if (picture.format() != QImage::Format_RGB888)
        picture = picture.convertToFormat(QImage::Format_RGB888);
    if (!effect.apply(picture))
        std::fprintf(stderr, "%s failed\n", effect.name.c_str());
    const std::string data = platform::graphics::EncodeJpeg(picture, 90);
    std::ofstream target(out, std::ios::binary);
    target.write(data.data(), static_cast<std::streamsize>(data.size()));
}

bool Run(const std::string& program, const std::vector<std::string>& args) {
    return platform::process::WaitForProgram(platform::process::StartProgram(program, args)) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    platform::process::SetCommandLine(argc, argv);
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

    const bool haveVips = fs::exists("/usr/bin/vips"), haveMagick = fs::exists("/usr/bin/convert");
    struct Row {
        std::string name;
        const Effect* effect;
        std::vector<std::string> vips, magick;
    };
    const std::string vout = output + "[Q=90]";
    const std::vector<Row> rows = {
        {"invert", &effects[0], {"invert", input, vout}, {input, "-negate", "-quality", "90", output}},
        {"black and white", &effects[1], {"colourspace", input, vout, "b-w"},
         {input, "-colorspace", "Gray", "-quality", "90", output}},
        {"median r3", &effects[5], {"rank", input, vout, "7", "7", "24"},
         {input, "-statistic", "Median", "7x7", "-quality", "90", output}},
        {"median r5", &effects[6], {"rank", input, vout, "11", "11", "60"},
         {input, "-statistic", "Median", "11x11", "-quality", "90", output}},
        {"median r7", &effects[7], {"rank", input, vout, "15", "15", "112"},
         {input, "-statistic", "Median", "15x15", "-quality", "90", output}},
    };
    std::printf("\n%-18s %10s %10s %10s %10s\n", "end to end (ms)", "albaro", "vips", "convert", "albaro/vips");
    for (const Row& r : rows) {
        const double ours = BestMs(runs, {}, [&] { OursEndToEnd(input, output, *r.effect); });
        double vips = 0, magick = 0;
        if (haveVips)
            vips = BestMs(runs, {}, [&] {
                if (!Run("/usr/bin/vips", r.vips))
                    std::fprintf(stderr, "vips %s failed\n", r.vips[0].c_str());
            });
        if (haveMagick)
            magick = BestMs(std::min(runs, 2), {}, [&] {
                if (!Run("/usr/bin/convert", r.magick))
                    std::fprintf(stderr, "convert failed for %s\n", r.name.c_str());
            });
        std::printf("%-18s %10.1f %10.1f %10.1f %10.2f%s\n", r.name.c_str(), ours, vips, magick,
                    vips > 0 ? ours / vips : 0.0,
                    r.name.starts_with("median") && vips > 0 ? (ours <= 1.5 * vips ? "  ok (goal 1.50)" : "  MISSED (goal 1.50)")
                                                            : "");
    }
    if (!haveVips)
        std::printf("vips not installed (Debian: libvips-tools)\n");
    if (!haveMagick)
        std::printf("ImageMagick not installed (Debian: imagemagick)\n");
    return 0;
}
