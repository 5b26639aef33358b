#pragma once
// Waiting for the burning library's threads, and reading images back with xorriso.
#include <QCoreApplication>
#include "tests/common/Waits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace disctest {

// Runs the event loop until done() holds; false after the timeout.
inline bool RunUntil(const std::function<bool()>& done, int timeoutMs = 60000) {
    const auto until = std::chrono::steady_clock::now() + testsupport::WaitBound(std::chrono::milliseconds(timeoutMs));
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Standard output of a shell command (its errors dropped).
inline std::string Output(const std::string& command) {
    std::string out;
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe)
        return out;
    std::array<char, 4096> buffer{};
    size_t n = 0;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        out.append(buffer.data(), n);
    pclose(pipe);
    return out;
}

// The files of an image as xorriso lists them from its Joliet tree, sorted.
inline std::vector<std::string> ImageFiles(const std::string& image) {
    std::vector<std::string> files;
    std::istringstream lines(Output("xorriso -read_fs norock -indev '" + image + "' -find / -type f"));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.size() >= 2 && line.front() == '\'' && line.back() == '\'')
            files.push_back(line.substr(1, line.size() - 2));
    }
    std::sort(files.begin(), files.end());
    return files;
}

inline std::string VolumeId(const std::string& image) {
    std::istringstream lines(Output("xorriso -indev '" + image + "' -pvd_info"));
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind("Volume Id    :", 0) == 0)
            return line.substr(line.find(':') + 2);
    return {};
}

// Copies one file out of the image; its bytes, or "" when it is not there.
inline std::string ExtractFile(const std::string& image, const std::string& discPath, const std::string& target) {
    Output("xorriso -osirrox on -indev '" + image + "' -extract '" + discPath + "' '" + target + "'");
    std::string data;
    if (FILE* f = fopen(target.c_str(), "rb")) {
        std::array<char, 4096> buffer{};
        size_t n = 0;
        while ((n = fread(buffer.data(), 1, buffer.size(), f)) > 0)
            data.append(buffer.data(), n);
        fclose(f);
    }
    return data;
}

}  // namespace disctest
