// The update request's inventory (every file of the data and language folders
// with its MD5; the silent update builds it before every login) against md5sum
// of the same files in the same run. Goal: within 1.2 times md5sum's time.
// Run: build/bench/bench_UpdateInventory [files] [KB per file]
#include "ordering/update/OnlineUpdate.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point begin) { return std::chrono::duration<double>(Clock::now() - begin).count(); }

// A data folder and a language folder of files in sub folders, as an installation has them.
void MakeFolders(const fs::path& base, int count, size_t size) {
    std::mt19937_64 random(7);
    std::string data(size, '\0');
    for (int i = 0; i < count; ++i) {
        for (size_t j = 0; j + 8 <= data.size(); j += 8) {
            const uint64_t v = random();
            std::memcpy(&data[j], &v, 8);
        }
        const fs::path folder = base / (i % 5 == 0 ? "Data.de" : "Data") / ("Group" + std::to_string(i % 17)) /
                                ("Sub" + std::to_string(i % 3));
        fs::create_directories(folder);
        std::ofstream(folder / ("file" + std::to_string(i) + ".dat"), std::ios::binary)
            .write(data.data(), static_cast<std::streamsize>(data.size() - (i % 1000)));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 3000;
    const size_t size = (argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 64) * 1024;
    const fs::path base = fs::temp_directory_path() / ("albaro-bench-inventory-" + std::to_string(::getpid()));
    MakeFolders(base, count, size);
    TUpdateSettings settings;
    settings.UpdateUrl = "https://127.0.0.1:1/update/";
    TUpdateApplication updater(settings, (base / "").string(), (base / "Data.de" / "").string(),
                               (base / "Data" / "").string());
    const std::string md5sum = "cd '" + base.string() + "' && find Data Data.de -type f -print0 | xargs -0 md5sum > /dev/null";
    // Both read from the page cache: one pass of each before the timed ones.
    std::string text;
    updater.BuildRequest(false, text);
    if (std::system(md5sum.c_str()) != 0) std::fprintf(stderr, "md5sum failed\n");
    double ours = 1e9, theirs = 1e9;
    for (int round = 0; round < 3; ++round) {
        auto begin = Clock::now();
        updater.BuildRequest(false, text);
        ours = std::min(ours, Seconds(begin));
        begin = Clock::now();
        if (std::system(md5sum.c_str()) != 0) std::fprintf(stderr, "md5sum failed\n");
        theirs = std::min(theirs, Seconds(begin));
    }
    std::printf("inventory of %d files of %zu KB: ours %.3f s, md5sum %.3f s, ratio %.2f (goal at most 1.20), request %zu bytes\n",
                count, size / 1024, ours, theirs, ours / theirs, text.size());
    std::error_code ec;
    fs::remove_all(base, ec);
    return 0;
}
