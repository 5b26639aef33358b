#pragma once
// A snapshot of free memory, and the low-memory check that guards adding
// pictures to an order.
#include "core/UVOErrors.h"

#include <cstdint>
#include <mutex>
#include <string>

class TWindowsMemoryInfo {
public:
    // Reads the memory status of the system ("/proc/meminfo"), or of the file given.
    explicit TWindowsMemoryInfo(std::string source = "/proc/meminfo");

    void Refresh();
    // Unit 0 bytes, 1 kilobytes, 2 megabytes, 3 gigabytes.
    uint64_t GetAvailPhys(int32_t unit) const;
    uint64_t GetAvailPageFile(int32_t unit) const;
    // The machine's whole physical memory, in the same units (64-bit: above 4 GB
    // a 32-bit reading would wrap to almost nothing).
    uint64_t GetTotalPhys(int32_t unit) const;

    void SetSource(std::string source);  // tests

private:
    mutable std::mutex lock_;
    std::string source_;
    uint64_t availPhys_ = 0;      // bytes
    uint64_t availPageFile_ = 0;  // bytes of free swap
    uint64_t totalPhys_ = 0;      // bytes
};

// The process-wide snapshot, read once at first use.
TWindowsMemoryInfo& GetWindowsMemoryInfo();

// Refreshes the snapshot; with less than 100 MB of free memory and swap
// together it shows error (unless its code is 0) and returns 1, else 0.
int32_t CheckLowMemory(const TUVOError& error);
