// An order folder written as an ISO image file by the disc recorder (libisofs' Joliet
// and Rock Ridge layout, written by the recorder's own thread) against
// xorriso -as mkisofs -R -J (the same layout) of the same folder. Both run as whole processes on the same photos (noise over gradients in
// JPEG, as a camera's), alternating, on a quiet machine and with a process that keeps
// every core of the benchmark busy beside them. The images are read back (bsdtar for
// ours, xorriso for its own) and every file compared with the order's. Prints min and
// median of wall and processor time of both and their ratios.
// Goal: at most xorriso's time quiet (wall and processor), within 1.2 times its wall
// time beside the busy processes.
// Run: taskset -c 2,3 build/bench/bench_discimage [pictures] [rounds]
//      (default 100 pictures of about 4.8 MB, a 478 MB order; 7 rounds)
// The recorder's side alone: bench_discimage --write FOLDER IMAGE
#include "bench/BenchSize.h"
#include "bench/NoisePicture.h"
#include "bench/PeerRun.h"
#include "ordering/disc/DiscRecorder.h"

#include <QCoreApplication>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* DiscFolder = "40815_7001";

// The recorder writes the folder's files into the image, as a CD order does.
int WriteImage(int argc, char** argv, const fs::path& folder, const fs::path& image) {
    QCoreApplication app(argc, argv);
    TDiscRecorder recorder(platform::disc::CreateLibBurnBurner({}, false));
    SetISOSaveDialogHandler([&](const TISOSaveDialog&) { return image.string(); });
    int status = 99;
    recorder.OnStatus = [&](const std::string&, int code) {
        status = code;
        app.quit();
    };
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files)
        recorder.AddFile(file.string(), "/" + std::string(DiscFolder) + "/" + file.filename().string());
    recorder.WriteDisc(false, false, "Photo Order");
    if (status == 99)
        app.exec();
    if (status != 0)
        std::fprintf(stderr, "the recorder's write ended with %d\n", status);
    return status == 0 ? 0 : 1;
}

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whether the image read back by the command (extracting into the folder given last)
// holds exactly the order's files with their bytes.
bool HoldsTheOrder(const std::string& extract, const fs::path& order, const fs::path& scratch) {
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    if (std::system((extract + " '" + scratch.string() + "' > /dev/null 2>&1").c_str()) != 0)
        return false;
    const fs::path back = scratch / DiscFolder;
    size_t count = 0;
    bool same = true;
    for (const auto& entry : fs::directory_iterator(back)) {
        ++count;
        const fs::path original = order / entry.path().filename();
        same = same && fs::exists(original) && ReadAll(entry.path()) == ReadAll(original);
    }
    const auto expected = static_cast<size_t>(std::distance(fs::directory_iterator(order), fs::directory_iterator()));
    fs::remove_all(scratch);
    return same && count == expected;
}

struct Figures {
    std::vector<double> Wall, Cpu;  // ms
};

double Min(std::vector<double> v) { return *std::min_element(v.begin(), v.end()); }
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--write")
        return WriteImage(argc, argv, argv[2], argv[3]);
    const int pictures = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;

    char pattern[] = "/tmp/albaro-bench-XXXXXX";
    const fs::path folder = ::mkdtemp(pattern);
    const fs::path order = folder / "order";
    fs::create_directories(order);
    std::vector<std::string> files;
    for (int i = 0; i < pictures; ++i)
        files.push_back((order / ("File_" + std::to_string(i + 1) + ".jpg")).string());
    // 3264 x 2448 (8 MP) of this noise comes to about 4.8 MB in quality 90.
    bench::WriteNoisePictures(files, 3264, 2448, static_cast<int>(bench::AllowedCores().size()));
    std::ofstream(order / "order.txt", std::ios::binary) << "[Order]\r\nOrderNumber=7001\r\n";
    std::system(("sync; cat '" + order.string() + "'/* > /dev/null").c_str());  // both read from the cache
    uintmax_t bytes = 0;
    for (const auto& entry : fs::directory_iterator(order))
        bytes += entry.file_size();
    const double megabytes = static_cast<double>(bytes) / (1024.0 * 1024.0);

    const fs::path ours = folder / "ours.iso";
    const fs::path theirs = folder / "xorriso.iso";
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::vector<std::string> oursRun = {self, "--write", order.string(), ours.string()};
    const std::vector<std::string> theirsRun = {"xorriso", "-as", "mkisofs", "-quiet", "-R", "-J", "-V", "Photo Order",
                                                "-o", theirs.string(), "-graft-points",
                                                "/" + std::string(DiscFolder) + "/=" + order.string()};
    // Processes that only compute, one per core this benchmark may use, at the ordinary priority.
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

    std::printf("ISO image of %d pictures and the order text, %.0f MB, cores %s, %d alternating rounds, load %s\n",
                pictures, megabytes, bench::CoreList(bench::AllowedCores()).c_str(), rounds,
                bench::LoadAverage().c_str());
    bool agree = true;
    bool met = true;
    for (const bool busy : {false, true}) {
        const std::vector<pid_t> spinners = busy ? startBusy() : std::vector<pid_t>{};
        Figures recorder, xorriso;
        bool failed = false;
        for (int round = 0; round < rounds && !failed; ++round) {
            const auto x = bench::RunPeer(theirsRun);
            const auto r = bench::RunPeer(oursRun);
            failed = x.Ms < 0 || r.Ms < 0;
            if (round == 0 && !busy && !failed) {
                agree = HoldsTheOrder("bsdtar -xf '" + ours.string() + "' -C", order, folder / "back") &&
                        HoldsTheOrder("xorriso -osirrox on -indev '" + theirs.string() + "' -extract /", order,
                                      folder / "back");
            }
            fs::remove(ours);
            fs::remove(theirs);
            xorriso.Wall.push_back(x.Ms);
            xorriso.Cpu.push_back(x.CpuMs);
            recorder.Wall.push_back(r.Ms);
            recorder.Cpu.push_back(r.CpuMs);
        }
        stopBusy(spinners);
        if (failed) {
            std::printf("a write failed\n");
            met = false;
            continue;
        }
        const double wallRatio = Median(recorder.Wall) / Median(xorriso.Wall);
        const double cpuRatio = Median(recorder.Cpu) / Median(xorriso.Cpu);
        const double wallGoal = busy ? 1.2 : 1.0;
        const bool wallMet = wallRatio <= wallGoal;
        const bool cpuMet = busy || cpuRatio <= 1.0;
        met = met && wallMet && cpuMet;
        std::printf("%s (load %s)\n", busy ? "with a busy process on every core beside it" : "quiet",
                    bench::LoadAverage().c_str());
        std::printf("  %-36s wall min %7.0f ms median %7.0f ms   cpu min %7.0f ms median %7.0f ms\n",
                    "disc recorder (libisofs image file):", Min(recorder.Wall), Median(recorder.Wall),
                    Min(recorder.Cpu), Median(recorder.Cpu));
        std::printf("  %-36s wall min %7.0f ms median %7.0f ms   cpu min %7.0f ms median %7.0f ms\n",
                    "xorriso -as mkisofs -R -J:", Min(xorriso.Wall), Median(xorriso.Wall), Min(xorriso.Cpu),
                    Median(xorriso.Cpu));
        std::printf("  ratio of medians: wall %.2f (goal <= %.2f) %s, cpu %.2f%s; of minima: wall %.2f, cpu %.2f\n",
                    wallRatio, wallGoal, wallMet ? "met" : "NOT met", cpuRatio,
                    busy ? "" : (cpuMet ? " (goal <= 1.00) met" : " (goal <= 1.00) NOT met"),
                    Min(recorder.Wall) / Min(xorriso.Wall), Min(recorder.Cpu) / Min(xorriso.Cpu));
    }
    std::printf("the images hold the same files with the same bytes: %s\n", agree ? "yes" : "NO");

    // What each side spends before and after any writing (loading its libraries, starting
    // up): an image of the order text alone, quiet, best of the rounds.
    const fs::path small = folder / "small";
    fs::create_directories(small);
    fs::copy_file(order / "order.txt", small / "order.txt");
    std::vector<std::string> oursSmall = oursRun, theirsSmall = theirsRun;
    oursSmall[2] = small.string();
    theirsSmall.back() = "/" + std::string(DiscFolder) + "/=" + small.string();
    Figures fixedOurs, fixedTheirs;
    for (int round = 0; round < rounds; ++round) {
        const auto x = bench::RunPeer(theirsSmall);
        const auto r = bench::RunPeer(oursSmall);
        fixedTheirs.Cpu.push_back(x.CpuMs);
        fixedOurs.Cpu.push_back(r.CpuMs);
        fs::remove(ours);
        fs::remove(theirs);
    }
    std::printf("start-up alone (an image of the order text): cpu min %.0f ms ours, %.0f ms xorriso\n",
                Min(fixedOurs.Cpu), Min(fixedTheirs.Cpu));
    fs::remove_all(folder);
    return agree ? bench::GoalsExitCode(met) : 1;
}
