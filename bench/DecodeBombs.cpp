// Decompression bombs: a thumbnail of a small PNG with 15000 x 15000 pixels (675
// MB as a bitmap) comes scaled while its rows are read, without the bitmap (before
// the memory cap it cost 2.4 s and 685 MB; with the cap alone it was refused); a
// header that declares more than its file can hold is refused at once. Beside it,
// for scale, a thumbnail of a real 4000 x 3000 JPEG through its reduced decode.
// And eight PNGs of 12000 x 12000 (432 MB each) thumbnailed by eight threads at
// once: each takes the memory of its thumbnail and a few rows, so they decode side
// by side (before the shared budget: about 2.7 GB; with it, one at a time).
//
//   bench_DecodeBombs [--benchmark_filter=...]
//
// The counter "peak_MB" is the process's peak resident memory after the runs.
#include "pictures/ImageUtils.h"
#include "platform/files/Files.h"
#include "platform/graphics/JpegCodec.h"

#include "bench/PeakMemory.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <filesystem>
#include <atomic>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path Folder() {
    static const fs::path folder = [] {
        fs::path f = platform::files::PrivateTempRoot() / "bench-decodebombs";
        fs::create_directories(f);
        return f;
    }();
    return folder;
}

// 1 bit per pixel, all black: Qt writes it as a PNG of a few tens of kilobytes.
const std::string& BombPng() {
    static const std::string file = [] {
        const std::string f = (Folder() / "declares-15000x15000.png").string();
        if (!fs::exists(f)) {
            QImage mono(15000, 15000, QImage::Format_Mono);
            mono.fill(0);
            mono.save(QString::fromStdString(f), "PNG");
        }
        return f;
    }();
    return file;
}

const std::string& LargePng() {
    static const std::string file = [] {
        const std::string f = (Folder() / "12000x12000.png").string();
        if (!fs::exists(f)) {
            QImage mono(12000, 12000, QImage::Format_Mono);
            mono.fill(1);
            mono.save(QString::fromStdString(f), "PNG");
        }
        return f;
    }();
    return file;
}

const std::string& CameraJpeg() {
    static const std::string file = [] {
        const std::string f = (Folder() / "camera.jpg").string();
        if (!fs::exists(f)) {
            QImage picture(4000, 3000, QImage::Format_RGB888);
            for (int y = 0; y < picture.height(); ++y) {
                uchar* row = picture.scanLine(y);
                for (int x = 0; x < picture.width() * 3; ++x)
                    row[x] = static_cast<uchar>((x * 7 + y * 3) & 0xFF);
            }
            platform::graphics::SaveJpeg(picture, f, 90);
        }
        return f;
    }();
    return file;
}

void BM_ThumbnailOfHugePngOfFewBytes(benchmark::State& state) {
    const std::string& file = BombPng();
    TImageUtils* utils = GetImageUtils();
    for (auto _ : state) {
        const QImage thumb = utils->LoadThumbnail(file, 96, 96, platform::graphics::clNone, nullptr, nullptr);
        if (thumb.isNull())
            state.SkipWithError("no thumbnail came");
        benchmark::DoNotOptimize(thumb);
    }
    state.counters["peak_MB"] = PeakMegabytes();
}
BENCHMARK(BM_ThumbnailOfHugePngOfFewBytes)->Unit(benchmark::kMillisecond);

// The same header over a file cut after its first kilobytes: refused before a row is read.
const std::string& LyingPng() {
    static const std::string file = [] {
        const std::string f = (Folder() / "cut-15000x15000.png").string();
        if (!fs::exists(f)) {
            const std::string whole = platform::files::ReadWholeFile(BombPng());
            platform::files::WriteFileAtomically(f, whole.substr(0, 2000));
        }
        return f;
    }();
    return file;
}

void BM_ThumbnailOfLyingPng(benchmark::State& state) {
    const std::string& file = LyingPng();
    TImageUtils* utils = GetImageUtils();
    for (auto _ : state) {
        const QImage thumb = utils->LoadThumbnail(file, 96, 96, platform::graphics::clNone, nullptr, nullptr);
        if (!thumb.isNull())
            state.SkipWithError("the declared picture was decoded");
        benchmark::DoNotOptimize(thumb);
    }
    state.counters["peak_MB"] = PeakMegabytes();
}
BENCHMARK(BM_ThumbnailOfLyingPng)->Unit(benchmark::kMillisecond);

void BM_ThumbnailOfCameraJpeg(benchmark::State& state) {
    const std::string& file = CameraJpeg();
    TImageUtils* utils = GetImageUtils();
    for (auto _ : state)
        benchmark::DoNotOptimize(utils->LoadThumbnail(file, 96, 96, platform::graphics::clNone, nullptr, nullptr));
    state.counters["peak_MB"] = PeakMegabytes();
}
BENCHMARK(BM_ThumbnailOfCameraJpeg)->Unit(benchmark::kMillisecond);

void BM_EightLargePngsOnEightThreads(benchmark::State& state) {
    const std::string& file = LargePng();
    TImageUtils* utils = GetImageUtils();
    std::atomic<int> missing{0};
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&] {
                if (utils->LoadThumbnail(file, 160, 160, platform::graphics::clNone, nullptr, nullptr).isNull())
                    ++missing;
                utils->EndThreadUse();
            });
        for (auto& thread : threads)
            thread.join();
    }
    if (missing > 0)
        state.SkipWithError("a picture did not come");
    state.counters["peak_MB"] = PeakMegabytes();
}
BENCHMARK(BM_EightLargePngsOnEightThreads)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
