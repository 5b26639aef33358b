#pragma once
// Running the program a benchmark is measured against (its peer) and pinning
// the benchmark to cores, so that both get the same processors in the same run.
//
// Run a benchmark pinned to two cores, e.g. `taskset -c 2,3 build/bench/bench_x`;
// a peer started from it inherits the pinning.

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

struct TPeerRun {
    double Ms = -1;     // wall time; -1 when the peer could not run or failed
    double CpuMs = 0;   // its processor time (user and system)
    long PeakKiB = 0;   // its peak resident memory
};

inline double CpuMsOf(const rusage& usage) {
    return usage.ru_utime.tv_sec * 1000.0 + usage.ru_utime.tv_usec / 1000.0 + usage.ru_stime.tv_sec * 1000.0 +
           usage.ru_stime.tv_usec / 1000.0;
}

// Starts a peer with an argument vector (found on the PATH) and extra environment entries, its output
// thrown away; 0 when it could not start.
inline pid_t StartPeer(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> envText(extraEnv);
    for (char** e = environ; *e; ++e)
        envText.push_back(*e);
    std::vector<char*> env;
    for (std::string& e : envText)
        env.push_back(e.data());
    env.push_back(nullptr);
    pid_t pid = 0;
    const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    return started == 0 ? pid : 0;
}

// A child started from this process by posix_spawn shares its memory until it starts the program,
// and the kernel counts this process's peak as the child's: a large benchmark would make every peer
// look as large. Started through the time program, a small process, each peak is its own; the time
// program writes it to a file (KiB). Without it the peaks are the kernel's.
inline const char* kTimeProgram = "/usr/bin/time";

inline std::string PeakFileName(size_t index) {
    return "/tmp/albaro-bench-peak-" + std::to_string(::getpid()) + "-" + std::to_string(index);
}

inline long ReadPeakFile(const std::string& file) {
    std::ifstream in(file);
    long kib = 0;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
            kib = std::stol(line);
    ::unlink(file.c_str());
    return kib;
}

// Runs peers side by side, each with its argument vector: the wall time until the last has ended,
// their processor times added up, the largest peak. Ms is -1 when one could not run or failed.
inline TPeerRun RunPeersTogether(const std::vector<std::vector<std::string>>& runs,
                                 const std::vector<std::string>& extraEnv = {}) {
    TPeerRun run;
    const bool timed = ::access(kTimeProgram, X_OK) == 0;
    std::vector<std::string> peakFiles;
    const auto begin = std::chrono::steady_clock::now();
    std::vector<pid_t> pids;
    bool ok = true;
    for (const auto& args : runs) {
        std::vector<std::string> command = args;
        if (timed) {
            peakFiles.push_back(PeakFileName(peakFiles.size()));
            command = {kTimeProgram, "-f", "%M", "-o", peakFiles.back()};
            command.insert(command.end(), args.begin(), args.end());
        }
        const pid_t pid = StartPeer(command, extraEnv);
        ok = ok && pid != 0;
        if (pid != 0)
            pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        run.CpuMs += CpuMsOf(usage);
        if (!timed)
            run.PeakKiB = std::max(run.PeakKiB, static_cast<long>(usage.ru_maxrss));
        ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    for (const std::string& file : peakFiles)
        run.PeakKiB = std::max(run.PeakKiB, ReadPeakFile(file));
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    if (ok)
        run.Ms = ms;
    return run;
}

// Runs a peer with an argument vector (found on the PATH) and extra environment
// entries, its output thrown away.
inline TPeerRun RunPeer(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {}) {
    return RunPeersTogether({args}, extraEnv);
}

// The cores this process may use, in order.
inline std::vector<int> AllowedCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cores;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &set))
                cores.push_back(c);
    return cores;
}

// Pins the calling thread (and what it starts afterwards) to these cores.
inline void PinTo(const std::vector<int>& cores) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c : cores)
        CPU_SET(c, &set);
    sched_setaffinity(0, sizeof set, &set);
}

inline std::string CoreList(const std::vector<int>& cores) {
    std::string text;
    for (int c : cores)
        text += (text.empty() ? "" : ",") + std::to_string(c);
    return text;
}

// The load averages, as uptime shows them.
inline std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    double one = 0, five = 0, fifteen = 0;
    in >> one >> five >> fifteen;
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", one, five, fifteen);
    return text;
}

// This process's resident memory now and at its peak since the last ResetPeak, in KiB.
inline long ResidentKiB(const char* field = "VmRSS:") {
    std::ifstream status("/proc/self/status");
    const std::string key = field;
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(key.size()));
    return 0;
}
inline long PeakKiB() { return ResidentKiB("VmHWM:"); }
inline void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// This program's own file, for running its side as a process of its own.
inline std::string OwnProgram() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

inline double Median(std::vector<double> values) {
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

inline double Min(const std::vector<double>& values) {
    return values.empty() ? -1 : *std::min_element(values.begin(), values.end());
}

}  // namespace bench
