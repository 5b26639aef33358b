/*
 * Appends a line to a log file and then trims that file, both under one process-wide lock, so no
 * other Write lands between the two.
 */
#include "core/Logger.h"

#include "core/FileUtils.h"
#include "core/SysUtils.h"
#include "platform/base/Error.h"
#include "platform/files/Files.h"

std::mutex& LogLock() {
    static std::mutex lock;
    return lock;
}

void TLogger::Write(const std::string& text) {
    std::lock_guard lock(LogLock());
    try {
        platform::files::AppendToFile(FileName, text + "\r\n");
    } catch (const platform::FileError& e) {
        throw EInOutError(e.what());
    }
    TrimLogFile(FileName, MaxSize);
}
