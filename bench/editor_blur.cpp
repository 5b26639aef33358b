// The editor's blur and sharpen on a camera-sized picture (4000 x 3000, 12
// megapixels) beside vips gaussblur and vips sharpen, end to end (decode, filter,
// encode at quality 90) on the same JPEG, alternating in the same run: on one
// core (the first this process may use; vips with one thread) and on every core
// it may use. Goals: at most 1.2 times vips' time on one core, and a peak of
// resident memory (beyond what the program held before decoding) of at most
// twice the picture's own bitmap.
//
//   taskset -c 2,3 build/bench/bench_editor_blur [runs=5] [folder=$TMPDIR/albaro-bench-blur]
#include "bench/NoisePicture.h"
#include "bench/PeerRun.h"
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
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Gp = TImageUtilsGDIPlus;

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

QImage MakePicture() { return bench::SquaresPicture(kWidth, kHeight); }

double Ms(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

struct TFilter {
    std::string Name;
    std::function<QImage(QImage)> Apply;
    std::vector<std::string> Vips;  // the vips operation and its arguments after the two files
};

// Decode, filter, encode, as the editor does it for a file.
void OursEndToEnd(const std::string& in, const std::string& out, const TFilter& filter) {
    QImage picture = platform::graphics::DecodeJpeg(in);
    if (picture.format() != QImage::Format_RGB888)
        picture = picture.convertToFormat(QImage::Format_RGB888);
    picture = filter.Apply(std::move(picture));
    if (picture.isNull())
        std::fprintf(stderr, "%s failed\n", filter.Name.c_str());
    const std::string data = platform::graphics::EncodeJpeg(picture, 90);
    std::ofstream(out, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
}

const char* Verdict(bool ok) { return ok ? "ok" : "MISSED"; }

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const char* tmp = std::getenv("TMPDIR");
    const fs::path folder = argc > 2 ? fs::path(argv[2]) : fs::path(tmp ? tmp : "/tmp") / "albaro-bench-blur";
    fs::create_directories(folder);
    const std::string input = (folder / "photo.jpg").string(), output = (folder / "out.jpg").string();
    if (!fs::exists(input))
        platform::graphics::SaveJpeg(MakePicture(), input, 90);
    const std::vector<int> cores = bench::AllowedCores();
    const double bitmapMb = kWidth * 3.0 * kHeight / (1024 * 1024);
    std::printf("picture %d x %d (bitmap %.1f MB), cores %s, best of %d alternating runs, load %s\n\n", kWidth,
                kHeight, bitmapMb, bench::CoreList(cores).c_str(), runs, bench::LoadAverage().c_str());
    if (!fs::exists("/usr/bin/vips")) {
        std::printf("vips not installed (Debian: libvips-tools)\n");
        return 0;
    }

    // The editor's blur dialog at radius 4 is a Gaussian of sigma 2; its sharpen
    // is an unsharp mask over a Gaussian of sigma 1.
    const std::vector<TFilter> filters = {
        {"blur 4", [](QImage p) { return Gp::BlurGP(std::move(p), 4.0); }, {"gaussblur", "2"}},
        {"sharpen 50", [](QImage p) { return Gp::SharpenGP(std::move(p), 50); }, {"sharpen", "--sigma", "1"}},
    };
    std::printf("%-12s %-10s %10s %10s %8s\n", "end to end", "cores", "albaro ms", "vips ms", "ratio");
    bool ok = true;
    for (const TFilter& f : filters) {
        std::vector<std::string> vips{"vips", f.Vips[0], input, output + "[Q=90]"};
        vips.insert(vips.end(), f.Vips.begin() + 1, f.Vips.end());
        for (const bool oneCore : {true, false}) {
            const std::vector<int> used = oneCore ? std::vector<int>{cores.front()} : cores;
            bench::PinTo(used);
            const std::vector<std::string> env =
                oneCore ? std::vector<std::string>{"VIPS_CONCURRENCY=1"} : std::vector<std::string>{};
            double ours = 1e30, theirs = 1e30;
            for (int i = 0; i < runs; ++i) {
                const auto start = Clock::now();
                OursEndToEnd(input, output, f);
                ours = std::min(ours, Ms(start));
                const bench::TPeerRun peer = bench::RunPeer(vips, env);
                if (peer.Ms < 0)
                    std::fprintf(stderr, "vips %s failed\n", f.Vips[0].c_str());
                else
                    theirs = std::min(theirs, peer.Ms);
            }
            const double ratio = ours / theirs;
            if (oneCore)
                ok = ok && ratio <= 1.2;
            std::printf("%-12s %-10s %10.1f %10.1f %8.2f %s\n", f.Name.c_str(), bench::CoreList(used).c_str(), ours,
                        theirs, ratio, oneCore ? (ratio <= 1.2 ? "ok (goal 1.20)" : "MISSED (goal 1.20)") : "");
        }
        bench::PinTo(cores);
    }

    // The filter alone, on a picture in memory.
    const QImage original = platform::graphics::DecodeJpeg(input).convertToFormat(QImage::Format_RGB888);
    std::printf("\n%-12s %-10s %10s\n", "in memory", "cores", "ms");
    for (const TFilter& f : filters)
        for (const bool oneCore : {true, false}) {
            const std::vector<int> used = oneCore ? std::vector<int>{cores.front()} : cores;
            bench::PinTo(used);
            double best = 1e30;
            for (int i = 0; i < runs; ++i) {
                QImage work = original.copy();
                const auto start = Clock::now();
                work = f.Apply(std::move(work));
                best = std::min(best, Ms(start));
            }
            std::printf("%-12s %-10s %10.1f\n", f.Name.c_str(), bench::CoreList(used).c_str(), best);
        }
    bench::PinTo(cores);

    // Peak memory of one end-to-end run beside vips' whole process.
    std::printf("\n%-12s %14s %14s %10s\n", "peak memory", "albaro MB", "vips MB", "goal MB");
    for (const TFilter& f : filters) {
        const long before = bench::ResidentKiB();
        bench::ResetPeak();
        OursEndToEnd(input, output, f);
        const double ours = (bench::PeakKiB() - before) / 1024.0;
        std::vector<std::string> vips{"vips", f.Vips[0], input, output + "[Q=90]"};
        vips.insert(vips.end(), f.Vips.begin() + 1, f.Vips.end());
        const double theirs = bench::RunPeer(vips).PeakKiB / 1024.0;
        const bool met = ours <= 2 * bitmapMb;
        ok = ok && met;
        std::printf("%-12s %14.1f %14.1f %10.1f %s\n", f.Name.c_str(), ours, theirs, 2 * bitmapMb, Verdict(met));
    }
    std::printf("\n(albaro: peak beyond the resident memory before decoding; vips: its whole process)\n");
    return ok ? 0 : 1;
}
