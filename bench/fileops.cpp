// Copy and move speed of the file operations against cp and mv on the same
// files in the same run: 300 pictures of 3 MB copied on disk (goal: at least
// 0.9 of cp's rate), and moved from /dev/shm to disk (goal: at least 0.7 of
// mv's rate; ours flushes each copy to disk and compares it before the source
// goes, mv does neither; the run also shows mv followed by a sync of its
// files). Run: build/bench/bench_fileops [files] [MB per file]
#include "core/FileOperations.h"
#include "platform/process/Process.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
namespace shell = platform::shell;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point begin) { return std::chrono::duration<double>(Clock::now() - begin).count(); }

std::vector<fs::path> WritePictures(const fs::path& folder, int count, size_t size) {
    fs::create_directories(folder);
    std::mt19937_64 random(42);
    std::string data(size, '\0');
    std::vector<fs::path> files;
    for (int i = 0; i < count; ++i) {
        for (size_t j = 0; j + 8 <= data.size(); j += 8) {
            const uint64_t v = random();
            std::memcpy(&data[j], &v, 8);
        }
        files.push_back(folder / ("IMG_" + std::to_string(1000 + i) + ".JPG"));
        std::ofstream(files.back(), std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    }
    return files;
}

double Ours(shell::FileOperationKind kind, const std::vector<fs::path>& files, const fs::path& target) {
    fs::create_directories(target);
    shell::FileOperation op;
    op.Kind = kind;
    for (const fs::path& file : files)
        op.Sources.push_back(file.string());
    op.TargetFolder = target.string();
    const auto begin = Clock::now();
    const shell::FileOperationResult result = RunFileOperation(op);
    const double seconds = Seconds(begin);
    if (!result.Succeeded())
        std::fprintf(stderr, "our operation failed: %zu failures\n", result.Failures.size());
    return seconds;
}

double Peer(const char* program, const std::vector<fs::path>& files, const fs::path& target) {
    fs::create_directories(target);
    std::vector<std::string> args{"--"};
    for (const fs::path& file : files)
        args.push_back(file.string());
    args.push_back(target.string());
    const auto begin = Clock::now();
    const int code = platform::process::WaitForProgram(platform::process::StartProgram(program, args));
    const double seconds = Seconds(begin);
    if (code != 0)
        std::fprintf(stderr, "%s ended with %d\n", program, code);
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 300;
    const int megabytes = argc > 2 ? std::atoi(argv[2]) : 3;
    const size_t size = static_cast<size_t>(megabytes) << 20;
    const double totalMb = double(count) * megabytes;

    char diskPattern[] = "/tmp/albaro-bench-XXXXXX";
    const fs::path disk = ::mkdtemp(diskPattern);
    char shmPattern[] = "/dev/shm/albaro-bench-XXXXXX";
    const fs::path shm = ::mkdtemp(shmPattern);

    // Copy on disk; the sources are in the page cache for both.
    const std::vector<fs::path> pictures = WritePictures(disk / "src", count, size);
    double ourCopy = 1e9, cpCopy = 1e9;
    for (int round = 0; round < 3; ++round) {
        ourCopy = std::min(ourCopy, Ours(shell::FileOperationKind::Copy, pictures, disk / "ours"));
        cpCopy = std::min(cpCopy, Peer("/bin/cp", pictures, disk / "cp"));
        fs::remove_all(disk / "ours");
        fs::remove_all(disk / "cp");
    }

    // Move from tmpfs to disk; the sources are made again before each move.
    // "mv + sync" also waits until mv's files are on the disk, as ours does.
    double ourMove = 1e9, mvMove = 1e9, mvSynced = 1e9;
    for (int round = 0; round < 3; ++round) {
        ourMove = std::min(ourMove, Ours(shell::FileOperationKind::Move, WritePictures(shm / "a", count, size), disk / "ours"));
        mvMove = std::min(mvMove, Peer("/bin/mv", WritePictures(shm / "b", count, size), disk / "mv"));
        fs::remove_all(disk / "mv");
        const std::vector<fs::path> again = WritePictures(shm / "b", count, size);
        ::sync();
        const auto begin = Clock::now();
        Peer("/bin/mv", again, disk / "mv");
        platform::process::WaitForProgram(platform::process::StartProgram("/bin/sync", {"-f", (disk / "mv").string()}));
        mvSynced = std::min(mvSynced, Seconds(begin));
        fs::remove_all(disk / "ours");
        fs::remove_all(disk / "mv");
    }

    std::printf("%d pictures of %d MB (best of 3)\n", count, megabytes);
    std::printf("  copy on disk     ours %8.1f MB/s   cp %8.1f MB/s   ratio %5.2f (goal >= 0.90)\n", totalMb / ourCopy,
                totalMb / cpCopy, cpCopy / ourCopy);
    std::printf("  move shm -> disk ours %8.1f MB/s   mv %8.1f MB/s   ratio %5.2f (goal >= 0.70)\n", totalMb / ourMove,
                totalMb / mvMove, mvMove / ourMove);
    std::printf("  move shm -> disk ours %8.1f MB/s   mv + sync %5.1f MB/s   ratio %5.2f\n", totalMb / ourMove,
                totalMb / mvSynced, mvSynced / ourMove);
    fs::remove_all(disk);
    fs::remove_all(shm);
    return 0;
}
