/*
 * Keeps one process-wide set of debug switches and sends diagnostic lines to a debugger sink, to
 * log files, or to both. ReadDebugConfig fills the switches from Debug.cfg; WriteReport and
 * WriteProtocolLog then work on a copy of them. Reports pass through ReportLine, protocol text
 * through MaskProtocolSecrets, and both reach the disk through WriteLogLine. The switches, the
 * sink and the secret names have a mutex each. A secret name has to be registered before text that
 * contains it is logged, because masking knows just the names present at that moment.
 */
#include "core/DebugUtils.h"

#include "core/FileUtils.h"
#include "core/Logger.h"
#include "platform/files/Files.h"
#include "platform/process/Process.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Written at start-up, read by every thread afterwards.
std::mutex switchesMutex;
TDebugSwitches switches;
// True until the next uncategorised report has put out the start marker; ResetFirstReport sets it
// again.
std::atomic<bool> firstReport{true};

std::mutex sinkMutex;
TDebugOutputSink debugSink;

std::mutex secretsMutex;
// Lower-cased names without duplicates, as MaskProtocolSecrets searches them in a lower-cased copy
// of the text.
std::vector<std::string> secretNames;

std::string Trim(std::string s) {
    // The parameter is unsigned char because isspace is undefined for negative values, which bytes
    // above 127 become where char is signed.
    auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
    s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
    return s;
}

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Accepts an optional sign, then decimal digits, or hex digits after "$" or "0x": "-$10" gives -16
// and "0x1F" gives 31. The whole text must be used up, so "5k" fails. On failure value keeps what
// it had.
bool ParseInt(const std::string& text, int64_t& value) {
    if (text.empty())
        return false;
    const char* first = text.data();
    const char* last = first + text.size();
    int base = 10;
    bool negative = false;
    if (*first == '-' || *first == '+') {
        negative = *first == '-';
        ++first;
    }
    if (first < last && *first == '$') {
        base = 16;
        ++first;
    } else if (last - first > 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X')) {
        base = 16;
        first += 2;
    }
    // A lone "-" or "$" ends here, with no digit left to read.
    if (first == last)
        return false;
    uint64_t v = 0;
    auto [ptr, ec] = std::from_chars(first, last, v, base);
    if (ec != std::errc() || ptr != last)
        return false;
    value = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    return true;
}

// "True"/"False" in any case, or a number (0 is false); anything else gives the default.
bool StrToBoolDef(const std::string& text, bool def) {
    std::string lower = Lower(text);
    if (lower == "true")
        return true;
    if (lower == "false")
        return false;
    int64_t n = 0;
    return ParseInt(text, n) ? n != 0 : def;
}

int32_t StrToIntDef(const std::string& text, int32_t def) {
    int64_t n = 0;
    // The range is tested before the cast, so "3000000000" gives def and not a wrapped number.
    if (!ParseInt(text, n) || n < INT32_MIN || n > INT32_MAX)
        return def;
    return static_cast<int32_t>(n);
}

std::string NowText() {
    std::time_t t = std::time(nullptr);
    std::tm tm {};
    // localtime_r fills the caller's tm, where localtime would share one static buffer between
    // threads that log at the same time.
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%d.%m.%Y %H:%M:%S", &tm);
    return buf;
}

void DebugOutput(const std::string& line) {
    TDebugOutputSink sink;
    {
        // The sink is copied under the lock and called after it is released, so a sink may itself
        // report or replace the sink without blocking on sinkMutex.
        std::lock_guard lock(sinkMutex);
        sink = debugSink;
    }
    if (sink)
        sink(line);
    else
        std::cerr << line << '\n';
}

// With EnableReportMsg on, the line goes to the debugger output, and to Reports.log as well if
// EnableReportLog is on. With EnableReportMsg off, the line goes to Reports.log whatever
// EnableReportLog says.
void ReportLine(const std::string& text, const TDebugSwitches& sw) {
    const std::string line = "Thread: " + std::to_string(platform::process::CurrentThreadId()) + "  " + text;
    if (sw.EnableReportMsg)
        DebugOutput(line);
    if (!sw.EnableReportMsg || sw.EnableReportLog)
        WriteLogLine("Reports.log", line, sw.MaxReportLogSize, true);
}

}  // namespace

void ReadDebugConfig() { ReadDebugConfigFrom(platform::process::ProgramFolder()); }

void ReadDebugConfigFrom(const fs::path& folder) {
    // Held for the whole read, so other threads see the old set or the new one, not a mixture.
    // Nothing below may call GetDebugSwitches or WriteReport: the mutex is not recursive and the
    // thread would wait for itself.
    std::lock_guard lock(switchesMutex);
    try {
        std::map<std::string, std::string> values;  // first occurrence of a name wins
        const fs::path file = folder / "Debug.cfg";
        if (fs::exists(file)) {
            std::ifstream in(file, std::ios::binary);
            if (!in)
                throw std::runtime_error("Debug.cfg cannot be read");
            std::string line;
            while (std::getline(in, line)) {
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                auto eq = line.find('=');
                if (eq == std::string::npos)
                    continue;
                // The name is lower-cased but not trimmed, so "DebugMode =1" is stored with a
                // space at the end of its name and is not found. Spaces around the value do no
                // harm, as value() trims them.
                values.emplace(Lower(line.substr(0, eq)), line.substr(eq + 1));
            }
            if (in.bad())
                throw std::runtime_error("Debug.cfg cannot be read");
        }
        auto value = [&](const char* key) {
            auto it = values.find(Lower(key));
            return it == values.end() ? std::string() : Trim(it->second);
        };
        // Filling a copy keeps switches whole if something throws on the way. A missing file or
        // name turns the booleans off, even the two that start as true, while the two sizes keep
        // their current values.
        TDebugSwitches s = switches;
        s.DebugMode = StrToBoolDef(value("DebugMode"), false);
        s.ReadAppDirIni = StrToBoolDef(value("ReadAppDirIni"), false);
        s.EnableReportMsg = StrToBoolDef(value("EnableReportMsg"), false);
        s.EnableReportLog = StrToBoolDef(value("EnableReportLog"), false);
        s.EnableProtocolLog = StrToBoolDef(value("EnableProtocolLog"), false);
        s.DisableEncrypting = StrToBoolDef(value("DisableEncrypting"), false);
        s.MaxReportLogSize = StrToIntDef(value("MaxReportLogSize"), s.MaxReportLogSize);
        s.MaxProtocolLogSize = StrToIntDef(value("MaxProtocolLogSize"), s.MaxProtocolLogSize);
        s.SaveInProgrammDir = StrToBoolDef(value("SaveInProgrammDir"), false);
        switches = s;
    } catch (...) {
        switches.DebugMode = switches.ReadAppDirIni = switches.EnableReportMsg = false;
        switches.EnableReportLog = switches.EnableProtocolLog = switches.DisableEncrypting = false;
        switches.SaveInProgrammDir = false;
    }
}

TDebugSwitches GetDebugSwitches() {
    std::lock_guard lock(switchesMutex);
    return switches;
}

void SetDebugSwitches(const TDebugSwitches& s) {
    std::lock_guard lock(switchesMutex);
    switches = s;
}

bool IsDebugMode() { return GetDebugSwitches().DebugMode; }
bool IsReadAppDirIni() { return GetDebugSwitches().ReadAppDirIni; }
bool IsEncryptingDisabled() { return GetDebugSwitches().DisableEncrypting; }

void WriteReport(const std::string& text, const std::string& category) {
    if (!category.empty())
        return;  // categorised reports are switched off
    const TDebugSwitches sw = GetDebugSwitches();
    // The exchange lets one thread alone see true, so simultaneous first reports produce a single
    // marker.
    if (firstReport.exchange(false))
        ReportLine("First app log ----------------------------", sw);
    ReportLine(text, sw);
}

void ReportInt(int64_t n) { WriteReport(std::to_string(n)); }

void ReportInts(const std::string& text, std::initializer_list<int64_t> values) {
    std::string line = text;
    for (int64_t v : values)
        line += " " + std::to_string(v);
    WriteReport(line);
}

void ReportFromThread(int32_t threadId, const std::string& msg) {
    WriteReport("Thread ID: " + std::to_string(threadId) + " is reporting: " + msg);
}

void WriteProtocolLog(const std::string& text) {
    const TDebugSwitches sw = GetDebugSwitches();
    if (sw.EnableProtocolLog)
        WriteLogLine("Protocol.log", MaskProtocolSecrets(text), sw.MaxProtocolLogSize, true);
}

fs::path GetLogFolder() {
    if (GetDebugSwitches().SaveInProgrammDir)
        return platform::process::ProgramFolder();
    return fs::path(GetTempFolder()) / "_UVO";
}

void WriteLogLine(const std::string& fileName, const std::string& text, int32_t maxSize, bool withDate) {
    fs::path folder;
    try {
        folder = GetLogFolder();
        // Just the folder under the temporary root is created here, with access for its owner
        // only; the program folder is used as it is.
        if (!GetDebugSwitches().SaveInProgrammDir)
            platform::files::MakeFolderNoFollow(folder, 0700);
    } catch (const std::exception&) {
        return;  // no log folder: the line is dropped
    }
    const std::string line = withDate ? "[" + NowText() + "]: " + text : text;
    TLogger logger((folder / fileName).string(), maxSize);
    logger.Write(line);
}

void RegisterSecretProtocolElement(const std::string& name) {
    std::lock_guard lock(secretsMutex);
    std::string lower = Lower(name);
    if (std::find(secretNames.begin(), secretNames.end(), lower) == secretNames.end())
        secretNames.push_back(lower);
}

std::string MaskProtocolSecrets(std::string_view text) {
    std::vector<std::string> names;
    {
        std::lock_guard lock(secretsMutex);
        names = secretNames;
    }
    if (names.empty())
        return std::string(text);
    // Lower works byte by byte, so a position found in lower is the same position in text.
    const std::string lower = Lower(std::string(text));
    auto isNameChar = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == ':';
    };
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    // Tries the names at the current position. A hit copies the part before the value, adds "***"
    // and moves i to the closing tag or quote, which the next rounds copy as ordinary text. With
    // "pin" registered, Pin="1234" becomes Pin="***".
    while (i < text.size()) {
        bool masked = false;
        for (const auto& name : names) {
            // <name ...>value</name>: the element's content goes.
            if (text[i] == '<' && lower.compare(i + 1, name.size(), name) == 0 &&
                i + 1 + name.size() < text.size() && !isNameChar(text[i + 1 + name.size()])) {
                // The character after the name has been checked by now, so "pin" does not hit an
                // element called "pincode".
                size_t tagEnd = text.find('>', i);
                if (tagEnd == std::string_view::npos)
                    break;
                // There is no content to replace. Leaving the name loop copies this one character,
                // and the tag's attributes are still examined at later positions.
                if (text[tagEnd - 1] == '/')
                    break;  // empty element
                size_t close = lower.find("</" + name, tagEnd);
                // Without a closing tag the rest of the text counts as content and is replaced.
                if (close == std::string::npos)
                    close = text.size();
                out.append(text.substr(i, tagEnd + 1 - i));
                out += "***";
                i = close;
                masked = true;
                break;
            }
            // name="value" or name='value': the attribute's value goes.
            if ((i == 0 || !isNameChar(text[i - 1])) && lower.compare(i, name.size(), name) == 0) {
                size_t j = i + name.size();
                while (j < text.size() && text[j] == ' ')
                    ++j;
                if (j < text.size() && text[j] == '=') {
                    ++j;
                    while (j < text.size() && text[j] == ' ')
                        ++j;
                    if (j < text.size() && (text[j] == '"' || text[j] == '\'')) {
                        size_t end = text.find(text[j], j + 1);
                        // A value without its closing quote is likewise replaced up to the end of
                        // the text.
                        if (end == std::string_view::npos)
                            end = text.size();
                        out.append(text.substr(i, j + 1 - i));
                        out += "***";
                        i = end;
                        masked = true;
                        break;
                    }
                }
            }
        }
        if (!masked)
            out += text[i++];
    }
    return out;
}

void SetDebugOutputSink(TDebugOutputSink sink) {
    std::lock_guard lock(sinkMutex);
    debugSink = std::move(sink);
}

void ResetFirstReport() { firstReport = true; }

void PauseAtTestPoint(std::string_view point) {
    const char* value = std::getenv("ALBARO_TEST_PAUSE");
    if (!value)
        return;
    const std::string_view setting(value);
    // The last colon separates the time, so a point's name may contain colons: "save:2:500" means
    // point "save:2" and 500 ms.
    const size_t colon = setting.rfind(':');
    if (colon == std::string_view::npos || setting.substr(0, colon) != point)
        return;
    const std::string_view digits = setting.substr(colon + 1);
    int64_t ms = 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), ms);
    if (result.ec != std::errc() || ms <= 0)
        return;
    WriteReport("test pause at " + std::string(point) + " for " + std::to_string(ms) + " ms");
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
