// The program's start: from the loader's start until the main window is shown
// (mapped on the display: the first top-level window of the normal kind, as
// large as a main window, after the splash), over several starts; each start's
// program is ended before the next begins. Goal: below 0.5 s (median).
// The program runs in a desktop session of its own (its own runtime folder), so that
// the program of another session on the machine does not stop it as a second start.
//
// Needs a display and the program folder as scripts/run lays it out (build/bin
// with Data and Resources), e.g.
//   xvfb-run -a -s '-screen 0 1280x1024x24' taskset -c 2,3 build/bench/bench_startup [starts=5] [folder=build/bin]
#include "bench/BenchSize.h"
#include "bench/PeerRun.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The window's kind is the normal one (or none is named), and it is as large as a main window.
bool IsMainWindow(Display* display, Window window) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.override_redirect ||
        attributes.width < 640 || attributes.height < 400)
        return false;
    const Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    const Atom normal = XInternAtom(display, "_NET_WM_WINDOW_TYPE_NORMAL", False);
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, type, 0, 16, False, XA_ATOM, &actual, &format, &count, &after, &data) !=
            Success ||
        !data)
        return true;
    bool isNormal = false;
    for (unsigned long i = 0; i < count; ++i)
        isNormal = isNormal || reinterpret_cast<Atom*>(data)[i] == normal;
    XFree(data);
    return isNormal;
}

// The children of a process (its threads' children).
std::vector<pid_t> ChildrenOf(pid_t pid) {
    std::vector<pid_t> children;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "children");
        for (pid_t child = 0; in >> child;)
            children.push_back(child);
    }
    return children;
}

// Ends the program of a start: the loader's child, the device check program it started for this run
// (marked by the run's id in its environment), then the loader.
void EndStart(pid_t loader, const fs::path& folder, const std::string& runId) {
    for (pid_t child : ChildrenOf(loader))
        ::kill(child, SIGKILL);
    std::error_code ec;
    for (const auto& process : fs::directory_iterator("/proc", ec)) {
        const std::string name = process.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        if (fs::read_symlink(process.path() / "exe", ec) != folder / "dd")
            continue;
        std::ifstream environ(process.path() / "environ");
        std::string entry;
        bool ours = false;
        while (std::getline(environ, entry, '\0'))
            ours = ours || entry == "ALBARO_RUN_ID=" + runId;
        if (ours)
            ::kill(std::stoi(name), SIGKILL);
    }
    int status = 0;
    ::waitpid(loader, &status, 0);
}

// The processor time (user and system) of a process and its threads so far, in milliseconds.
double CpuMsOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; fields >> field && i <= 15; ++i)
        if (i == 14 || i == 15)
            ticks += std::stod(field);
    return ticks * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

struct TStart {
    double Ms = -1;     // from the loader's start to the main window's; -1 when none came within a minute
    double CpuMs = 0;   // the program's processor time until then (the loader's own not counted)
};

TStart OneStart(Display* display, const fs::path& folder, const fs::path& runtime, const std::string& runId) {
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, True);
    const auto begin = Clock::now();
    const pid_t loader = bench::StartPeer({(folder / "Loader").string()},
                                          {"ALBARO_RUN_ID=" + runId, "XDG_RUNTIME_DIR=" + runtime.string()});
    TStart start;
    if (loader == 0)
        return start;
    while (start.Ms < 0 && Clock::now() - begin < std::chrono::minutes(1)) {
        if (!XPending(display)) {
            pollfd fd{ConnectionNumber(display), POLLIN, 0};
            ::poll(&fd, 1, 100);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify && IsMainWindow(display, event.xmap.window)) {
            start.Ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
            for (pid_t program : ChildrenOf(loader))
                start.CpuMs += CpuMsOf(program);
        }
    }
    EndStart(loader, folder, runId);
    return start;
}

}  // namespace

int main(int argc, char** argv) {
    const int starts = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const fs::path folder =
        argc > 2 ? fs::path(argv[2]) : fs::path(bench::OwnProgram()).parent_path().parent_path() / "bin";
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::printf("no display: run under xvfb-run -a -s '-screen 0 1280x1024x24'\n");
        return 1;
    }
    if (!fs::exists(folder / "Loader") || !fs::exists(folder / "Data")) {
        std::printf("no program folder at %s (scripts/run lays it out)\n", folder.c_str());
        return 1;
    }
    char runtimePattern[] = "/tmp/albaro-bench-runtime-XXXXXX";
    if (!::mkdtemp(runtimePattern)) {
        std::printf("no runtime folder: %s\n", std::strerror(errno));
        return 1;
    }
    const fs::path runtime = runtimePattern;
    std::printf("start to main window, %d starts of %s, cores %s, load %s\n", starts, (folder / "Loader").c_str(),
                bench::CoreList(bench::AllowedCores()).c_str(), bench::LoadAverage().c_str());
    OneStart(display, folder, runtime, "bench-startup-warm-" + std::to_string(::getpid()));  // files into the page cache
    std::vector<double> times, cpu;
    for (int i = 0; i < starts; ++i) {
        const TStart start = OneStart(display, folder, runtime,
                                      "bench-startup-" + std::to_string(::getpid()) + "-" + std::to_string(i));
        if (start.Ms < 0) {
            std::printf("  start %d: no main window within a minute\n", i + 1);
            continue;
        }
        std::printf("  start %d: %.0f ms, the program's processor time %.0f ms\n", i + 1, start.Ms, start.CpuMs);
        times.push_back(start.Ms);
        cpu.push_back(start.CpuMs);
    }
    XCloseDisplay(display);
    std::error_code ec;
    fs::remove_all(runtime, ec);
    if (times.empty())
        return 1;
    const double median = bench::Median(times);
    const bool met = median < 500 && static_cast<int>(times.size()) == starts;
    std::printf("wall min %.0f ms, median %.0f ms (goal below 500 ms): %s; processor time min %.0f ms, median %.0f ms; "
                "load after %s\n",
                bench::Min(times), median, met ? "met" : "MISSED", bench::Min(cpu), bench::Median(cpu),
                bench::LoadAverage().c_str());
    return bench::GoalsExitCode(met);
}
