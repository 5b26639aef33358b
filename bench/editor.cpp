// The picture editor's canvas on a camera-sized picture (4000 x 3000, 12
// megapixels): every editing step from its call until the canvas reports it
// done (the undo state it pushes included), the undo of it, the memory one undo
// state takes, and loading, turning and saving beside vips (JPEG, quality 95)
// and the OpenJPEG tools (JPEG 2000, rate 90 = ratio 5:1).
//
//   bench_editor [runs=3] [folder=$TMPDIR/albaro-bench-editor]
//
// Every time is the best of the runs. Goals: undo at most 5 ms, at most 36 MB
// of resident memory per undo state, rotate-and-save and the JPEG 2000
// conversions at most 1.2 times the other programs.
#include "pictures/ImageUtilsImpl.h"
#include "pictures/Jpeg2000.h"
#include "pictures/editor/ZoomImage.h"
#include "platform/graphics/JpegCodec.h"
#include "platform/process/Process.h"

#include "bench/BenchSize.h"
#include "bench/NoisePicture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>

#include <malloc.h>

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

namespace {

const int kWidth = bench::SmokeSize(4000, 800), kHeight = bench::SmokeSize(3000, 600);

QImage MakePicture() { return bench::SquaresPicture(kWidth, kHeight); }

double Ms(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// The contenders run in turn, round after round, so that a machine that is busy
// for a while slows them alike; each keeps its best time.
std::vector<double> BestInTurn(int runs, const std::vector<std::function<void()>>& works) {
    std::vector<double> best(works.size(), 1e30);
    for (int i = 0; i < runs; ++i)
        for (size_t w = 0; w < works.size(); ++w) {
            const auto start = Clock::now();
            works[w]();
            best[w] = std::min(best[w], Ms(start));
        }
    return best;
}

bool WaitIdle(const TZoomImage& canvas) {
    QElapsedTimer timer;
    timer.start();
    while (canvas.Busy() && timer.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return !canvas.Busy();
}

// Resident memory of this process in bytes, after the canvas's release worker
// and the allocator gave back what they could.
int64_t ResidentBytes() {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    malloc_trim(0);
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoll(line.substr(6)) * 1024;
    return 0;
}

bool Run(const std::string& program, const std::vector<std::string>& args) {
    return platform::process::WaitForProgram(platform::process::StartProgram(program, args)) == 0;
}

// A tool of our own command line, its output thrown away.
void Quietly(const std::string& command) {
    if (std::system((command + " > /dev/null 2>&1").c_str()) != 0)
        std::fprintf(stderr, "failed: %s\n", command.c_str());
}

const char* Verdict(bool ok) { return ok ? "ok" : "MISSED"; }

struct Step {
    std::string name;
    std::function<void(TZoomImage&)> prepare;  // selection or text the step needs
    std::function<bool(TZoomImage&)> run;
};

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    platform::process::SetCommandLine(argc, argv);
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const char* tmp = std::getenv("TMPDIR");
    const fs::path folder = argc > 2 ? fs::path(argv[2]) : fs::path(tmp ? tmp : "/tmp") / "albaro-bench-editor";
    fs::create_directories(folder);
    const std::string input = (folder / "photo.jpg").string();
    if (!fs::exists(input))
        platform::graphics::SaveJpeg(MakePicture(), input, 90);
    std::printf("picture %d x %d, %u cores, best of %d runs\n\n", kWidth, kHeight,
                std::max(1u, std::thread::hardware_concurrency()), runs);

    TZoomImage canvas;
    canvas.resize(1000, 700);
    canvas.show();
    QApplication::processEvents();
    canvas.SetUndoLevels(20);
    auto start = Clock::now();
    if (!canvas.LoadFromFile(input)) {
        std::fprintf(stderr, "the picture does not load\n");
        return 1;
    }
    std::printf("load %.1f ms\n\n", Ms(start));
    const QImage original = canvas.Picture();

    const std::vector<Step> steps = {
        {"brightness +0.1", {}, [](TZoomImage& c) { return c.AdjustBrightnessContrast(0.1, 0); }},
        {"contrast +0.1", {}, [](TZoomImage& c) { return c.AdjustBrightnessContrast(0, 0.1); }},
        {"sharpen 50", {}, [](TZoomImage& c) { return c.Sharpen(50); }},
        {"blur 5", {}, [](TZoomImage& c) { return c.Blur(5.0); }},
        {"auto contrast", {}, [](TZoomImage& c) { return c.AutoContrast(); }},
        {"red eye",
         [](TZoomImage& c) {
             c.SetSelectionKind(2);
             c.GetSelection()->Calc().SetFromTwoPoints({QPoint(300, 200), QPoint(420, 300)});
             c.GetSelection()->SetHasSelection(true);
         },
         [](TZoomImage& c) { return c.RemoveRedEye(); }},
        {"rotate 90", {}, [](TZoomImage& c) { return c.Rotate(0); }},
        {"rotate 180", {}, [](TZoomImage& c) { return c.Rotate(1); }},
        {"negative", {}, [](TZoomImage& c) { return c.Negative(); }},
        {"black and white", {}, [](TZoomImage& c) { return c.Grayscale(); }},
        {"colorize", {}, [](TZoomImage& c) { return c.Colorize(30, 160); }},
        {"colour run 5", {}, [](TZoomImage& c) { return c.ColorRun(5); }},
        {"mosaic 15", {}, [](TZoomImage& c) { return c.Mosaic(15); }},
        {"crop",
         [](TZoomImage& c) {
             c.SetSelectionKind(0);
             c.GetSelection()->Reset();
             c.GetSelection()->Grow(-60);
             c.GetSelection()->RotateBy(15);
         },
         [](TZoomImage& c) { return c.CropToSelection(); }},
        {"burn text",
         [](TZoomImage& c) {
             c.SetSelectionKind(3);
             c.GetSelection()->Calc().SetFromTwoPoints({QPoint(100, 100), QPoint(700, 300)});
             c.GetSelection()->SetHasSelection(true);
             c.SetText("Sommer am See", QFont("Liberation Sans"), platform::graphics::MakeColor(255, 255, 0), 36);
         },
         [](TZoomImage& c) { return c.BurnText(); }},
    };

    std::printf("%-18s %10s %10s %8s\n", "step (ms)", "step", "undo", "goal");
    double worstUndo = 0;
    for (const Step& s : steps) {
        double best = 1e30, bestUndo = 1e30;
        for (int i = 0; i < runs; ++i) {
            if (s.prepare)
                s.prepare(canvas);
            const int before = canvas.UndoCount();
            start = Clock::now();
            if (!s.run(canvas) || !WaitIdle(canvas) || canvas.UndoCount() != before + 1) {
                std::fprintf(stderr, "%s did not run\n", s.name.c_str());
                break;
            }
            best = std::min(best, Ms(start));
            start = Clock::now();
            canvas.Undo();
            bestUndo = std::min(bestUndo, Ms(start));
            QApplication::processEvents();  // the repaint belongs to neither
        }
        worstUndo = std::max(worstUndo, bestUndo);
        std::printf("%-18s %10.1f %10.2f %8.0f %s\n", s.name.c_str(), best, bestUndo, 5.0, Verdict(bestUndo <= 5.0));
    }
    if (canvas.Picture() != original)
        std::printf("after every undo the picture differs from the original\n");

    // Memory: five steps push five states of the picture before them.
    canvas.SetSelectionKind(2);
    const int64_t rssBefore = ResidentBytes();
    const int states = 5;
    for (int i = 0; i < states; ++i) {
        canvas.AdjustBrightnessContrast(i % 2 ? -0.05 : 0.05, 0);
        WaitIdle(canvas);
    }
    const int64_t rssAfter = ResidentBytes();
    const double perState = double(rssAfter - rssBefore) / states / (1024.0 * 1024.0);
    std::printf("\nresident memory per undo state %.1f MB (%d states, picture %.1f MB), goal 36: %s\n", perState,
                canvas.UndoCount(), double(original.sizeInBytes()) / (1024.0 * 1024.0), Verdict(perState <= 36.0));
    while (canvas.UndoCount() > 0)
        canvas.Undo();

    // Turning and saving at quality 95, beside vips on the same JPEG.
    const std::string rotated = (folder / "rotated.jpg").string(), copied = (folder / "copied.jpg").string();
    const bool haveVips = fs::exists("/usr/bin/vips");
    auto row = [](const char* name, double ours, double other) {
        if (other > 0)
            std::printf("%-28s %10.1f %10.1f %8.2f %s (goal 1.20)\n", name, ours, other, ours / other,
                        Verdict(ours <= 1.2 * other));
        else
            std::printf("%-28s %10.1f %10s\n", name, ours, "-");
    };
    std::vector<std::function<void()>> jpeg = {
        [&] {
            canvas.LoadFromFile(input);
            canvas.Rotate(0);
            WaitIdle(canvas);
            canvas.SaveToFile(rotated, true);
        },
        [&] {
            canvas.LoadFromFile(input);
            canvas.SaveToFile(copied, true);
        }};
    if (haveVips) {
        jpeg.push_back([&] { Run("/usr/bin/vips", {"rot", input, rotated + "[Q=95]", "d90"}); });
        jpeg.push_back([&] { Run("/usr/bin/vips", {"copy", input, copied + "[Q=95]"}); });
    }
    const std::vector<double> jpegMs = BestInTurn(runs, jpeg);
    std::printf("\n%-28s %10s %10s %8s\n", "load, save (ms)", "albaro", "vips", "ratio");
    row("load, rotate, save / rot", jpegMs[0], haveVips ? jpegMs[2] : 0);
    row("load, save / copy", jpegMs[1], haveVips ? jpegMs[3] : 0);

    // JPEG 2000 through the converter beside the OpenJPEG tools: encoding from
    // the same BMP at 5:1, decoding the same file.
    const std::string bmp = (folder / "photo.bmp").string(), jp2 = (folder / "photo.jp2").string();
    const std::string ourJp2 = (folder / "ours.jp2").string(), decoded = (folder / "decoded.jpg").string();
    const std::string otherJp2 = (folder / "other.jp2").string(), otherDecoded = (folder / "other.ppm").string();
    canvas.LoadFromFile(input);
    canvas.SaveToFile(bmp, true);
    // The converter is built beside the program, in bin/.
    const fs::path converterFolder = platform::process::ProgramFolder().parent_path() / "bin";
    SetJP2ConverterFolder(converterFolder);
    const fs::path converter = converterFolder / "vav_iz2";
    if (!fs::exists(converter)) {
        std::printf("\nno converter at %s (build the target vav_iz2)\n", converter.string().c_str());
        return 0;
    }
    const bool haveOpj = fs::exists("/usr/bin/opj_compress") && fs::exists("/usr/bin/opj_decompress");
    const std::string program = converter.string();
    Run(program, {"-i", bmp, "-o", jp2, "-r", "90"});  // the file every decoder reads
    // The tools with the converter's coding (9/7 wavelet, colour transform, 5:1),
    // on every core as the converter runs, and on one core as they start.
    const std::string encode = "/usr/bin/opj_compress -i '" + bmp + "' -o '" + otherJp2 + "' -r 5 -I -mct 1";
    const std::string decode = "/usr/bin/opj_decompress -quiet -i '" + jp2 + "' -o '" + otherDecoded + "'";
    std::vector<std::function<void()>> j2k = {
        [&] { Run(program, {"-i", bmp, "-o", ourJp2, "-r", "90"}); },
        [&] { Run(program, {"-i", jp2, "-o", decoded, "-q", "90"}); },
        // The editor's own way: the picture written as BMP, then the converter;
        // loading: the converter's JPEG copy, then its decode.
        [&] { canvas.SaveToFile(ourJp2, true); },
        [&] { canvas.LoadFromFile(jp2); }};
    if (haveOpj) {
        j2k.push_back([&] { Quietly(encode + " -threads ALL_CPUS"); });
        j2k.push_back([&] { Quietly(decode + " -threads ALL_CPUS"); });
        j2k.push_back([&] { Quietly(encode); });
        j2k.push_back([&] { Quietly(decode); });
    }
    const std::vector<double> j2kMs = BestInTurn(runs, j2k);
    auto other = [&](size_t i) { return haveOpj ? j2kMs[i] : 0.0; };
    std::printf("\n%-28s %10s %10s %8s\n", "JPEG 2000 (ms)", "albaro", "opj", "ratio");
    row("encode / opj, all cores", j2kMs[0], other(4));
    row("decode / opj, all cores", j2kMs[1], other(5));
    row("encode / opj, one core", j2kMs[0], other(6));
    row("decode / opj, one core", j2kMs[1], other(7));
    row("editor save .jp2 / encode", j2kMs[2], other(4));
    row("editor load .jp2 / decode", j2kMs[3], other(5));
    if (!haveVips)
        std::printf("vips not installed (Debian: libvips-tools)\n");
    if (!haveOpj)
        std::printf("OpenJPEG tools not installed (Debian: libopenjp2-tools)\n");
    return 0;
}
