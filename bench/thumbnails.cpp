// Thumbnails of camera-sized JPEGs: pictures per second for a 160-pixel box, on one
// core and on all cores, side by side with vipsthumbnail on the same files.
//
//   bench_thumbnails [count=200] [folder=$TMPDIR/albaro-bench-thumbnails]
//
// The pictures (4000 x 3000, 12 megapixels, with fine detail so that the decoder has
// real work) are made once and kept in the folder for later runs. Both sides write
// each thumbnail as a JPEG of quality 75.
#include "bench/NoisePicture.h"
#include "pictures/ImageUtils.h"
#include "platform/graphics/JpegCodec.h"
#include "platform/process/Process.h"

#include <QImage>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kWidth = 4000, kHeight = 3000, kBox = 160;

std::vector<std::string> PreparePictures(const fs::path& folder, int count, unsigned threads) {
    fs::create_directories(folder);
    std::vector<std::string> files;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "photo%03d.jpg", i);
        files.push_back((folder / name).string());
    }
    bench::WriteNoisePictures(files, kWidth, kHeight, static_cast<int>(threads));
    return files;
}

double OursPerSecond(const std::vector<std::string>& files, const fs::path& out, unsigned threads) {
    fs::create_directories(out);
    std::atomic<size_t> next{0};
    std::atomic<int> failures{0};
    const auto start = Clock::now();
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            TImageUtils* utils = GetImageUtils();
            for (size_t i = next++; i < files.size(); i = next++) {
                const QImage thumb =
                    utils->LoadThumbnail(files[i], kBox, kBox, platform::graphics::clNone, nullptr, nullptr);
                // Written plainly, as vipsthumbnail writes: the atomic replacement that
                // protects the user's files would measure the disk's flush, not the imaging.
                const std::string data = platform::graphics::EncodeJpeg(thumb, 75);
                std::ofstream target(out / fs::path(files[i]).filename(), std::ios::binary);
                target.write(data.data(), static_cast<std::streamsize>(data.size()));
                if (thumb.isNull() || data.empty() || !target)
                    ++failures;
            }
            utils->EndThreadUse();
        });
    for (auto& w : workers)
        w.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (failures)
        std::fprintf(stderr, "%d thumbnails failed\n", failures.load());
    return files.size() / seconds;
}

// One vipsthumbnail process per slice of the files, each on one thread.
double VipsPerSecond(const std::vector<std::string>& files, const fs::path& out, unsigned processes) {
    fs::create_directories(out);
    setenv("VIPS_CONCURRENCY", "1", 1);
    const auto start = Clock::now();
    std::vector<int> pids;
    for (unsigned p = 0; p < processes; ++p) {
        std::vector<std::string> args = {"--size", std::to_string(kBox) + "x" + std::to_string(kBox), "-o",
                                         (out / "%s.jpg[Q=75]").string()};
        for (size_t i = p; i < files.size(); i += processes)
            args.push_back(files[i]);
        pids.push_back(platform::process::StartProgram("/usr/bin/vipsthumbnail", args));
    }
    bool ok = true;
    for (int pid : pids)
        ok = platform::process::WaitForProgram(pid) == 0 && ok;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!ok)
        std::fprintf(stderr, "vipsthumbnail reported a failure\n");
    return files.size() / seconds;
}

}  // namespace

int main(int argc, char** argv) {
    platform::process::SetCommandLine(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const char* tmp = std::getenv("TMPDIR");
    const fs::path folder = argc > 2 ? fs::path(argv[2]) : fs::path(tmp ? tmp : "/tmp") / "albaro-bench-thumbnails";
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());

    std::printf("preparing %d pictures of %d x %d in %s\n", count, kWidth, kHeight, folder.string().c_str());
    const std::vector<std::string> files = PreparePictures(folder / "pictures", count, cores);
    const bool haveVips = fs::exists("/usr/bin/vipsthumbnail");

    std::printf("\n%-16s %14s %14s\n", "thumbnails/s", "1 core", std::to_string(cores).append(" cores").c_str());
    const double ours1 = OursPerSecond(files, folder / "ours", 1);
    const double oursN = OursPerSecond(files, folder / "ours", cores);
    std::printf("%-16s %14.1f %14.1f\n", "albaro", ours1, oursN);
    if (haveVips) {
        const double vips1 = VipsPerSecond(files, folder / "vips", 1);
        const double vipsN = VipsPerSecond(files, folder / "vips", cores);
        std::printf("%-16s %14.1f %14.1f\n", "vipsthumbnail", vips1, vipsN);
        std::printf("\nper core: albaro %.2fx vipsthumbnail (goal: at least 1.00x)\n", ours1 / vips1);
    } else {
        std::printf("vipsthumbnail not installed (Debian: libvips-tools)\n");
    }
    return 0;
}
