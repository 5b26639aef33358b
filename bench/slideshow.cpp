// The slide show's work, timed:
//   1. a 12-megapixel JPEG rendered to a 1920 x 1080 and a 3840 x 2160 slide by the
//      program's renderer, beside vipsthumbnail --size making the same size from the
//      same files (one thread each, files in the page cache); goal: at most 1.2 x;
//   2. a 1080p cross-fade run by the show itself (its 16 ms timer, offscreen):
//      steps per second and the process's CPU time per second of fade; goal: 50 or
//      more steps per second on under half a core;
//   3. the resident memory the show adds with five 4K slides rendered.
//
//   bench_slideshow [pictures=6] [folder=$TMPDIR/albaro-bench-slideshow]
#include "bench/BenchSize.h"
#include "bench/NoisePicture.h"
#include "pictures/ImageUtils.h"
#include "pictures/slideshow/SlideShow.h"
#include "platform/graphics/JpegCodec.h"
#include "platform/messages/Messages.h"
#include "platform/process/Process.h"
#include "tests/common/EventWaits.h"

#include <QApplication>
#include <QImage>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using testsupport::PumpUntil;

namespace {

const int kWidth = bench::SmokeSize(4000, 800), kHeight = bench::SmokeSize(3000, 600);

QImage MakePicture(unsigned seed) { return bench::NoisePicture(kWidth, kHeight, seed); }

std::vector<std::string> PreparePictures(const fs::path& folder, int count) {
    fs::create_directories(folder);
    std::vector<std::string> files;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "photo%03d.jpg", i);
        files.push_back((folder / name).string());
        if (!fs::exists(files.back()))
            platform::graphics::SaveJpeg(MakePicture(unsigned(i)), files.back(), 90);
    }
    for (const auto& f : files) {  // into the page cache for both sides
        std::ifstream in(f, std::ios::binary);
        std::vector<char> buffer(1 << 16);
        while (in.read(buffer.data(), std::streamsize(buffer.size())) || in.gcount() > 0) {
        }
    }
    return files;
}

double RunVips(const std::vector<std::string>& files, const fs::path& out, QSize size) {
    fs::create_directories(out);
    // The vips format: the pixels as they are, so that neither side pays for an encoder.
    std::vector<std::string> args = {"/usr/bin/vipsthumbnail", "--size",
                                     std::to_string(size.width()) + "x" + std::to_string(size.height()), "-o",
                                     (out / "%s.v").string()};
    args.insert(args.end(), files.begin(), files.end());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        setenv("VIPS_CONCURRENCY", "1", 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

// Plain slides of one colour for the fade and the memory run.
class TSolidRenderer : public ISlideRenderer {
public:
    QImage Render(const std::string& fileName, QSize size) override {
        QImage slide(size, QImage::Format_RGB32);
        slide.fill(QColor::fromHsv(int(std::hash<std::string>()(fileName) % 360), 160, 200));
        return slide;
    }
};

}  // namespace

int main(int argc, char** argv) {
    platform::process::SetCommandLine(argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 6;
    const char* tmp = std::getenv("TMPDIR");
    const fs::path folder = argc > 2 ? fs::path(argv[2]) : fs::path(tmp ? tmp : "/tmp") / "albaro-bench-slideshow";
    std::printf("preparing %d pictures of %d x %d in %s\n", count, kWidth, kHeight, folder.string().c_str());
    const std::vector<std::string> files = PreparePictures(folder / "pictures", count);

    // 1. Rendering beside vipsthumbnail.
    TImagingSlideRenderer renderer;
    for (const QSize size : {QSize(1920, 1080), QSize(3840, 2160)}) {
        renderer.Render(files[0], size);  // warm
        const auto start = Clock::now();
        for (const std::string& file : files) {
            const QImage slide = renderer.Render(file, size);
            if (slide.size() != size)
                std::printf("  wrong slide size for %s\n", file.c_str());
        }
        const double ours = std::chrono::duration<double>(Clock::now() - start).count();
        const double vips = RunVips(files, folder / "vips", size);
        std::printf("render %dx%d: %.1f ms per picture; vipsthumbnail %.1f ms; ratio %.2f (goal <= 1.2)\n",
                    size.width(), size.height(), ours * 1000 / count, vips * 1000 / count,
                    vips > 0 ? ours / vips : 0.0);
    }

    // 2. A 1080p fade run by the show's own timer.
    {
        TSlideShowForm show;
        show.SetRenderer(std::make_shared<TSolidRenderer>());
        show.SetRenderSize(QSize(1920, 1080));
        show.SetSlides({"a", "b"});
        // A window of the slides' size, as on a 1080p screen (the offscreen screen is smaller).
        show.setWindowState(Qt::WindowNoState);
        show.show();
        show.resize(1920, 1080 + 48);
        PumpUntil([&] { return show.RenderedCount() == 2 && show.Pending() == -1 && !show.Fading(); }, 10000);
        double steps = 0, seconds = 0, cpu = 0;
        for (int round = 0; round < 3; ++round) {
            const double cpuStart = CpuSeconds();
            const auto start = Clock::now();
            round % 2 == 0 ? show.Next() : show.Previous();
            int32_t last = 0;
            // The event loop sleeps between the timer's steps, as the program's does.
            for (int waited = 0; show.Fading() && waited < 5000; waited += 20) {
                platform::messages::WaitProcessingEvents(std::chrono::milliseconds(20));
                last = std::max(last, show.FadeSteps());
            }
            seconds += std::chrono::duration<double>(Clock::now() - start).count();
            cpu += CpuSeconds() - cpuStart;
            steps += last;
        }
        std::printf("fade 1920x1080: %.1f steps per second, %.2f cores while fading (goal >= 50 steps on < 0.5)\n",
                    steps / seconds, cpu / seconds);
    }

    // 2b. What one step costs: the copy of the old slide and the blend, without painting.
    {
        QImage from(1920, 1080, QImage::Format_RGB32), to(1920, 1080, QImage::Format_RGB32),
            out(1920, 1080, QImage::Format_RGB32);
        from.fill(Qt::darkBlue);
        to.fill(Qt::yellow);
        const int rounds = 200;
        const auto start = Clock::now();
        for (int i = 0; i < rounds; ++i) {
            std::memcpy(out.bits(), from.constBits(), size_t(from.sizeInBytes()));
            TImageUtils::AlphaBlendBitmap(to, out, i % 100);
        }
        std::printf("fade step without painting: %.2f ms\n",
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count() / rounds);
    }

    // 3. Memory with five 4K slides.
    {
        const long before = ResidentKiB();
        TSlideShowForm show;
        show.SetRenderer(std::make_shared<TSolidRenderer>());
        show.SetRenderSize(QSize(3840, 2160));
        show.FadeEnabled = false;
        show.SetSlides({"s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7"});
        show.show();
        show.ShowSlide(3);
        PumpUntil([&] { return show.RenderedCount() == 5 && show.ThreadIdle() && show.Pending() == -1; }, 20000);
        const long after = ResidentKiB();
        if (show.RenderedCount() != 5)
            std::printf("  (still rendering: pending %d, idle %d)\n", show.Pending(), int(show.ThreadIdle()));
        std::printf("memory with %d slides of 3840x2160: +%.1f MiB resident (one slide is %.1f MiB)\n",
                    show.RenderedCount(), double(after - before) / 1024, 3840.0 * 2160 * 4 / 1024 / 1024);
    }
    return 0;
}
