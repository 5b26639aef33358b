#pragma once
// Writes one line to a log file and keeps the file below its size cap.
#include <cstdint>
#include <mutex>
#include <string>

class TLogger {
public:
    TLogger(const std::string& fileName, int32_t maxSize) : FileName(fileName), MaxSize(maxSize) {}
    // Appends Text and a line end under the log lock, then trims the file.
    void Write(const std::string& text);

    std::string FileName;
    int32_t MaxSize;
};

// The one lock around every write and trim of every log file.
std::mutex& LogLock();
