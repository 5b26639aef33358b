/*
 * Supplies the program's temporary folder and shortens a log file that has outgrown its cap,
 * writing its newest lines with CRLF ends to a sibling file. Platform file errors and failed
 * copies reach the caller as EInOutError.
 */
#include "core/FileUtils2.h"

#include "core/SysUtils.h"
#include "platform/base/Error.h"
#include "platform/files/Files.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

std::string GetTempFolder() {
    try {
        return platform::files::PrivateTempRoot().string() + "/";
    } catch (const platform::FileError& e) {
        throw EInOutError(e.what());
    }
}

void TrimLogFile(const std::string& fileName, int32_t maxSize) {
    std::error_code ec;
    // A missing file counts as -1, so any cap from zero up returns below.
    const int64_t size = fs::exists(fileName, ec) ? static_cast<int64_t>(fs::file_size(fileName, ec)) : -1;
    if (ec || static_cast<int64_t>(maxSize) >= size)
        return;
    // The bytes to drop from the front: with a cap of 1000 and a size of 1200 this is 1200 - 750 =
    // 450, leaving at most about 750.
    const int64_t limit = size - static_cast<int64_t>(maxSize / 4) * 3;
    const std::string rewritten = fileName + ".rewritten";
    bool failed = false;
    {
        std::ifstream in(fileName, std::ios::binary);
        std::ofstream out(rewritten, std::ios::binary | std::ios::trunc);
        if (!in || !out) {
            failed = true;
        } else {
            std::string line;
            int64_t skipped = 0;
            while (skipped < limit && std::getline(in, line)) {
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                // The 2 stands for the CR and LF taken off the line.
                skipped += static_cast<int64_t>(line.size()) + 2;
            }
            while (std::getline(in, line)) {
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                out << line << "\r\n";
            }
            // Flushing first lets a late write error show in the stream's state.
            out.flush();
            failed = !out;
        }
    }
    // Whatever happened, the copy takes the log's place, as the log would
    // otherwise grow past its cap for good.
    fs::remove(fileName, ec);
    fs::rename(rewritten, fileName, ec);
    if (failed)
        throw EInOutError("Cannot trim the log file \"" + fileName + "\"");
}
