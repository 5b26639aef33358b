// An order folder written as an ISO image by the disc recorder (libburn's file
// drive, libisofs' Joliet and Rock Ridge layout) beside xorriso -as mkisofs of
// the same folder, alternating in the same run: on a quiet machine and with two
// processes that keep the same cores busy beside both. Goal: within 1.2 times
// xorriso's time in both.
// Run: taskset -c 2,3 build/bench/bench_discimage [files] [MB per file] [rounds]
//      (default 100 x 5 MB, 5 rounds)
#include "bench/PeerRun.h"
#include "ordering/disc/DiscRecorder.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    const int fileCount = argc > 1 ? std::atoi(argv[1]) : 100;
    const int megabytes = argc > 2 ? std::atoi(argv[2]) : 5;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    const size_t fileSize = static_cast<size_t>(megabytes) * 1024 * 1024;
    int qtArgc = 1;
    QCoreApplication app(qtArgc, argv);

    char pattern[] = "/tmp/albaro-bench-XXXXXX";
    const fs::path folder = ::mkdtemp(pattern);
    const fs::path order = folder / "order";
    fs::create_directories(order);
    std::mt19937_64 random(7);
    std::string data(fileSize, '\0');
    for (int i = 0; i < fileCount; ++i) {
        for (size_t j = 0; j + 8 <= data.size(); j += 8) {
            const uint64_t v = random();
            std::memcpy(&data[j], &v, 8);
        }
        std::ofstream(order / ("File_" + std::to_string(i + 1) + ".jpg"), std::ios::binary)
            .write(data.data(), static_cast<std::streamsize>(data.size()));
    }
    std::ofstream(order / "order.txt", std::ios::binary) << "[Order]\r\n";
    std::system(("sync; cat " + order.string() + "/* > /dev/null").c_str());  // both runs read from the cache

    const fs::path ours = folder / "ours.iso";
    const fs::path theirs = folder / "xorriso.iso";
    auto runOurs = [&] {
        TDiscRecorder recorder(platform::disc::CreateLibBurnBurner({}, false));
        SetISOSaveDialogHandler([&](const TISOSaveDialog&) { return ours.string(); });
        int status = 99;
        recorder.OnStatus = [&](const std::string&, int code) { status = code; };
        for (const auto& entry : fs::directory_iterator(order))
            recorder.AddFile(entry.path().string(), "/40815_7001/" + entry.path().filename().string());
        const auto begin = std::chrono::steady_clock::now();
        recorder.WriteDisc(false, false, "Photo Order");
        while (status == 99) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        if (status != 0)
            std::fprintf(stderr, "our write ended with %d\n", status);
        return seconds;
    };
    auto runXorriso = [&] {
        const std::string command = "xorriso -as mkisofs -quiet -J -V 'Photo Order' -o '" + theirs.string() +
                                    "' -graft-points /40815_7001/='" + order.string() + "' > /dev/null 2>&1";
        const auto begin = std::chrono::steady_clock::now();
        const int rc = std::system(command.c_str());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        if (rc != 0)
            std::fprintf(stderr, "xorriso failed (%d)\n", rc);
        return seconds;
    };
    // Processes that only compute, one per core this benchmark may use, at the
    // ordinary priority: the machine is busy beside both writers.
    auto startBusy = [] {
        std::vector<pid_t> busy;
        for (size_t i = 0; i < bench::AllowedCores().size(); ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                volatile uint64_t spin = 0;
                for (;;)
                    spin = spin + 1;
            }
            if (pid > 0)
                busy.push_back(pid);
        }
        return busy;
    };
    auto stopBusy = [](const std::vector<pid_t>& busy) {
        for (pid_t pid : busy) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    };
    const double totalMb = static_cast<double>(fileSize) * fileCount / (1024.0 * 1024.0);
    std::printf("ISO image of %d files, %.0f MB, cores %s, best of %d alternating rounds, load %s\n", fileCount,
                totalMb, bench::CoreList(bench::AllowedCores()).c_str(), rounds, bench::LoadAverage().c_str());
    bool met = true;
    for (const bool busy : {false, true}) {
        const std::vector<pid_t> spinners = busy ? startBusy() : std::vector<pid_t>{};
        double best = 1e9, bestX = 1e9;
        for (int round = 0; round < rounds; ++round) {
            bestX = std::min(bestX, runXorriso());
            fs::remove(theirs);
            best = std::min(best, runOurs());
            fs::remove(ours);
        }
        stopBusy(spinners);
        const double ratio = best / bestX;
        met = met && ratio <= 1.2;
        std::printf("%s\n", busy ? "with a busy process on every core beside it:" : "quiet:");
        std::printf("  disc recorder (libburn file drive): %.3f s  %.1f MB/s\n", best, totalMb / best);
        std::printf("  xorriso -as mkisofs -J            : %.3f s  %.1f MB/s\n", bestX, totalMb / bestX);
        std::printf("  ratio %.2f (goal <= 1.20): %s\n", ratio, ratio <= 1.2 ? "met" : "NOT met");
    }
    fs::remove_all(folder);
    return met ? 0 : 1;
}
