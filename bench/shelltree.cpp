// Expanding a big folder in the shell folder tree, against find on the same
// folder in the same run: a folder of 100,000 files and 200 subfolders lists
// its children within 1.5 times the time of
// "find DIR -mindepth 1 -maxdepth 1 -type d" (goal), and the main thread never
// stalls longer than 50 ms meanwhile, with warm caches and, where the machine
// lets us drop them, cold ones. Run: build/bench/bench_shelltree [files] [folders]
#include "bench/BenchSize.h"
#include "bench/StallMeter.h"
#include "pictures/shelltree/ShellTreeView.h"

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// find with an argument vector, its output thrown away.
double RunFind(const fs::path& dir) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const std::string d = dir.string();
    const char* argv[] = {"find", d.c_str(), "-mindepth", "1", "-maxdepth", "1", "-type", "d", nullptr};
    pid_t pid = 0;
    const auto begin = Clock::now();
    if (posix_spawnp(&pid, "find", &actions, nullptr, const_cast<char* const*>(argv), environ) != 0) {
        std::perror("find");
        std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double ms = Ms(Clock::now() - begin);
    posix_spawn_file_actions_destroy(&actions);
    return ms;
}

// Drops the kernel's caches of names and inodes; false where that is not allowed.
bool DropCaches() {
    ::sync();
    std::ofstream out("/proc/sys/vm/drop_caches");
    if (!out)
        return false;
    out << "2\n";
    out.flush();
    return static_cast<bool>(out);
}

struct TRun {
    double listMs = 0;
    double stallMs = 0;
    int children = 0;
};

// The tree rooted at the folder above dir, dir's node expanded as a click on its expander does.
TRun ExpandInTree(const fs::path& dir, TStallMeter& meter) {
    TModCustomShellTreeView tree;
    tree.SetRoot(dir.parent_path().string());
    tree.resize(300, 600);
    tree.show();
    QApplication::processEvents();
    TShellTreeNode* node = nullptr;
    for (int i = 0; i < tree.TopNode()->Count(); ++i)
        if (tree.TopNode()->Item(i)->Text() == dir.filename().string())
            node = tree.TopNode()->Item(i);
    if (!node) {
        std::fprintf(stderr, "no node for %s\n", dir.c_str());
        std::exit(1);
    }
    const uint64_t id = 0;
    (void)id;
    meter.Reset();
    const auto begin = Clock::now();
    tree.expand(tree.IndexOf(node));
    while (!node->Filled())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    TRun run;
    run.listMs = Ms(Clock::now() - begin);
    run.children = node->Count();
    // The background probes of the new children run on; the main thread must stay free meanwhile too.
    while (tree.Busy())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    QApplication::processEvents();
    run.stallMs = meter.Max();
    return run;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int files = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int folders = argc > 2 ? std::atoi(argv[2]) : 200;
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const fs::path base = fs::temp_directory_path() / ("albaro-bench-shelltree-" + std::to_string(::getpid()));
    const fs::path dir = base / "Gross";
    const fs::path home = base / "home";
    fs::create_directories(dir);
    fs::create_directories(home);
    setenv("ALBARO_HOME", home.c_str(), 1);  // nothing of the real user's folders
    std::printf("making %d files and %d folders in %s ...\n", files, folders, dir.c_str());
    for (int i = 0; i < files; ++i) {
        const std::string name = (dir / ("IMG_" + std::to_string(100000 + i) + ".JPG")).string();
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0)
            ::close(fd);
    }
    for (int i = 0; i < folders; ++i)
        fs::create_directories(dir / ("Ordner " + std::to_string(i)) / (i % 2 ? "Unter" : ""));

    QApplication app(argc, argv);
    TStallMeter meter;
    std::vector<double> finds, lists, stalls;
    for (int round = 0; round < 5; ++round) {
        finds.push_back(RunFind(dir));
        TRun run = ExpandInTree(dir, meter);
        lists.push_back(run.listMs);
        stalls.push_back(run.stallMs);
        if (run.children != folders)
            std::printf("  the tree listed %d folders, not %d\n", run.children, folders);
    }
    const double find = Median(finds), list = Median(lists), stall = *std::max_element(stalls.begin(), stalls.end());
    bool ok = list <= 1.5 * find && stall <= 50;
    std::printf("warm: find %.1f ms, tree %.1f ms (%.2fx, goal <= 1.5x), longest main-thread stall %.1f ms (goal <= 50)\n",
                find, list, list / find, stall);

    if (DropCaches()) {
        const double coldFind = RunFind(dir);
        DropCaches();
        TRun cold = ExpandInTree(dir, meter);
        std::printf("cold: find %.1f ms, tree %.1f ms (%.2fx), longest main-thread stall %.1f ms\n", coldFind,
                    cold.listMs, cold.listMs / coldFind, cold.stallMs);
        ok = ok && cold.listMs <= 1.5 * coldFind && cold.stallMs <= 50;
    } else {
        std::printf("cold: the kernel's caches cannot be dropped here; not measured\n");
    }
    std::error_code ec;
    fs::remove_all(base, ec);
    std::printf("%s\n", ok ? "GOALS MET" : "GOALS MISSED");
    return bench::GoalsExitCode(ok);
}
