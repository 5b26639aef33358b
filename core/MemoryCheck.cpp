/*
 * Parses "name: number" lines in the style of /proc/meminfo into a snapshot held in bytes and
 * judges from it whether memory runs low. Refresh replaces the figures under the object's lock,
 * and the getters scale them to a unit under the same lock. CheckLowMemory does both on the one
 * shared instance.
 */
#include "core/MemoryCheck.h"

#include <fstream>
#include <sstream>

namespace {

// An unknown unit counts as bytes.
uint64_t Divisor(int32_t unit) {
    switch (unit) {
    case 1: return 1024;
    case 2: return 1048576;
    case 3: return 1073741824;
    default: return 1;
    }
}

}  // namespace

TWindowsMemoryInfo::TWindowsMemoryInfo(std::string source) : source_(std::move(source)) { Refresh(); }

// The inner block gives up the lock before Refresh takes it again; std::mutex is not recursive.
void TWindowsMemoryInfo::SetSource(std::string source) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        source_ = std::move(source);
    }
    Refresh();
}

// The figures start at 0, so a source that cannot be opened reads as no memory at all.
void TWindowsMemoryInfo::Refresh() {
    std::lock_guard<std::mutex> guard(lock_);
    std::ifstream in(source_);
    uint64_t available = 0, free = 0, buffers = 0, cached = 0, swapFree = 0, total = 0;
    bool haveAvailable = false;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string name;
        uint64_t kb = 0;
        // Skips lines without a number in second place; a trailing "kB" is not read.
        if (!(fields >> name >> kb))
            continue;
        if (name == "MemAvailable:") {
            available = kb;
            haveAvailable = true;
        } else if (name == "MemFree:") {
            free = kb;
        } else if (name == "Buffers:") {
            buffers = kb;
        } else if (name == "Cached:") {
            cached = kb;
        } else if (name == "SwapFree:") {
            swapFree = kb;
        } else if (name == "MemTotal:") {
            total = kb;
        }
    }
    // Older kernels do not estimate what is available.
    availPhys_ = (haveAvailable ? available : free + buffers + cached) * 1024;
    availPageFile_ = swapFree * 1024;
    totalPhys_ = total * 1024;
}

uint64_t TWindowsMemoryInfo::GetAvailPhys(int32_t unit) const {
    std::lock_guard<std::mutex> guard(lock_);
    return availPhys_ / Divisor(unit);
}

uint64_t TWindowsMemoryInfo::GetAvailPageFile(int32_t unit) const {
    std::lock_guard<std::mutex> guard(lock_);
    return availPageFile_ / Divisor(unit);
}

uint64_t TWindowsMemoryInfo::GetTotalPhys(int32_t unit) const {
    std::lock_guard<std::mutex> guard(lock_);
    return totalPhys_ / Divisor(unit);
}

TWindowsMemoryInfo& GetWindowsMemoryInfo() {
    static TWindowsMemoryInfo info;
    return info;
}

int32_t CheckLowMemory(const TUVOError& error) {
    TWindowsMemoryInfo& info = GetWindowsMemoryInfo();
    info.Refresh();
    // Each part is rounded down first: 60.9 MB and 39.9 MB count as 60 + 39 = 99, which is low.
    if (info.GetAvailPhys(2) + info.GetAvailPageFile(2) >= 100)
        return 0;
    if (error.Code != 0)
        ShowError(error);
    return 1;
}
