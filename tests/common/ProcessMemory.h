#pragma once
// What this test process holds in memory, and whether the system's code under it runs with
// AddressSanitizer. The tests themselves are built without it, so they ask the running program
// rather than the compiler.
#include <cstdint>
#include <dlfcn.h>
#include <fstream>
#include <sstream>
#include <string>

namespace testsupport {

// A line of /proc/self/status ("VmHWM", "VmRSS") in bytes; -1 when it is not there.
inline int64_t StatusBytes(const std::string& name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(name + ":", 0) == 0) {
            std::istringstream in(line.substr(name.size() + 1));
            int64_t kilobytes = -1;
            in >> kilobytes;
            return kilobytes < 0 ? -1 : kilobytes * 1024;
        }
    return -1;
}

// Freed memory waits in the sanitizer's quarantine and every allocation carries its shadow: the
// process's peak resident size then says nothing of what the code itself holds.
inline bool UnderAddressSanitizer() { return dlsym(RTLD_DEFAULT, "__asan_init") != nullptr; }

}  // namespace testsupport
