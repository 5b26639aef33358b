// The editor's blur and sharpen as whole processes beside libvips on the same
// camera-sized JPEG (4000 x 3000, 12 megapixels, fine noise over gradients):
// each side decodes, filters and writes a JPEG of quality 90 in a process of
// its own, in turn, the order swapped every round. Printed: processor and wall
// time (minimum and median of the rounds) of both, their ratios, the peaks of
// resident memory, and the PSNR of our output against the peer's.
//
//  - blur of sigma 1, 2, 4, 8 (the editor's radius is twice the sigma) against
//    vips gaussblur over the same taps (weights down to exp(-4.5): min-ampl 0.011);
//  - sharpen 50 (an unsharp mask over a Gaussian of sigma 1) against the same
//    unsharp mask built from libvips operations (vips_unsharp_mask beside this
//    program: gaussblur, subtract, linear, add, cast).
// Goal: processor time at most the peer's.
//
//   taskset -c 2,3 build/bench/bench_editor_blur [rounds=5] [folder=$TMPDIR/albaro-bench-blur]
#include "bench/BenchSize.h"
#include "bench/NoisePicture.h"
#include "bench/PeerCompare.h"
#include "pictures/ImageUtilsImpl.h"
#include "platform/graphics/JpegCodec.h"

#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Gp = TImageUtilsGDIPlus;

namespace {

const int kWidth = bench::SmokeSize(4000, 800), kHeight = bench::SmokeSize(3000, 600);

// Our side, in a process of its own: "--run blur SIGMA in out" or "--run sharpen AMOUNT in out".
// Decode, filter, encode, as the editor does it for a file, written plainly (as the peer writes).
int RunOurs(int argc, char** argv) {
    if (argc != 6)
        return 2;
    const std::string what = argv[2];
    const double value = std::atof(argv[3]);
    QImage picture = platform::graphics::DecodeJpeg(argv[4]);
    if (picture.isNull())
        return 1;
    if (what == "blur")
        picture = Gp::BlurGP(std::move(picture), 2 * value);
    else if (what == "sharpen")
        picture = Gp::SharpenGP(std::move(picture), static_cast<int>(value));
    else
        return 2;
    const std::string data = platform::graphics::EncodeJpeg(picture, 90);
    std::ofstream out(argv[5], std::ios::binary);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    return !picture.isNull() && !data.empty() && out ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--run")
        return RunOurs(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const char* tmp = std::getenv("TMPDIR");
    const fs::path folder = argc > 2 ? fs::path(argv[2]) : fs::path(tmp ? tmp : "/tmp") / "albaro-bench-blur";
    fs::create_directories(folder);
    const std::string input = (folder / "noise.jpg").string();
    const std::string ours = (folder / "ours.jpg").string(), theirs = (folder / "peer.jpg").string();
    if (!fs::exists(input))
        platform::graphics::SaveJpeg(bench::NoisePicture(kWidth, kHeight, 3), input, 90);
    const std::string self = bench::OwnProgram();
    const std::string unsharp = (fs::path(self).parent_path() / "vips_unsharp_mask").string();
    std::printf("blur and sharpen, whole processes, picture %d x %d (noise over gradients), cores %s, %d rounds, "
                "load %s\n\n",
                kWidth, kHeight, bench::CoreList(bench::AllowedCores()).c_str(), rounds, bench::LoadAverage().c_str());
    if (!fs::exists("/usr/bin/vips")) {
        std::printf("vips not installed (Debian: libvips-tools)\n");
        return 0;
    }
    bench::PrintComparisonHeader("vips");
    bool met = true;
    const std::string vipsOut = bench::VipsJpeg(theirs, 90);
    for (const char* sigma : {"1", "2", "4", "8"}) {
        const bench::TComparison c = bench::CompareProcesses(
            {self, "--run", "blur", sigma, input, ours},
            {"vips", "gaussblur", input, vipsOut, sigma, "--min-ampl", "0.011"}, ours, theirs, rounds);
        met = bench::PrintComparison(std::string("blur sigma ") + sigma, c, 1.0) && met;
    }
    // For the record: vips' own default cuts the Gaussian where it falls below a fifth of its peak
    // (about half the taps), a coarser blur than the editor's.
    for (const char* sigma : {"2", "8"}) {
        const bench::TComparison c =
            bench::CompareProcesses({self, "--run", "blur", sigma, input, ours},
                                    {"vips", "gaussblur", input, vipsOut, sigma}, ours, theirs, rounds);
        bench::PrintComparison(std::string("  (vips cut at 0.2) ") + sigma, c, 99, 0, 0);
    }
    if (fs::exists(unsharp)) {
        const bench::TComparison c = bench::CompareProcesses({self, "--run", "sharpen", "50", input, ours},
                                                             {unsharp, input, theirs, "50"}, ours, theirs, rounds);
        met = bench::PrintComparison("sharpen 50 / unsharp", c, 1.0) && met;
    } else {
        std::printf("no %s (built with libvips' headers: libvips-dev)\n", unsharp.c_str());
    }
    std::printf("\n(cpu: user and system time of the whole process; peak: its largest resident set; PSNR: our output "
                "against the peer's; load after: %s)\n",
                bench::LoadAverage().c_str());
    return bench::GoalsExitCode(met);
}
