#pragma once
// Developer switches from "Debug.cfg" in the program folder, and the report entries.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

struct TDebugSwitches {
    bool DebugMode = false;
    bool ReadAppDirIni = false;
    bool EnableReportMsg = true;
    bool EnableReportLog = true;
    bool EnableProtocolLog = false;
    bool DisableEncrypting = false;
    bool SaveInProgrammDir = false;
    int32_t MaxReportLogSize = 1000000000;
    int32_t MaxProtocolLogSize = 1000000000;
};

// Reads "Debug.cfg" from the program folder; ReadDebugConfigFrom reads it from another folder.
void ReadDebugConfig();
void ReadDebugConfigFrom(const std::filesystem::path& folder);

TDebugSwitches GetDebugSwitches();
void SetDebugSwitches(const TDebugSwitches& switches);  // start-up and tests

bool IsDebugMode();
bool IsReadAppDirIni();
bool IsEncryptingDisabled();

// The common report entry: a non-empty category switches the report off.
void WriteReport(const std::string& text, const std::string& category = {});
void ReportInt(int64_t n);
void ReportInts(const std::string& text, std::initializer_list<int64_t> values);
void ReportFromThread(int32_t threadId, const std::string& msg);

// Appends to "Protocol.log" when the switch is on; secret values are masked first.
void WriteProtocolLog(const std::string& text);

// The common writer of both logs: into the log folder, with the date prefix when asked.
void WriteLogLine(const std::string& fileName, const std::string& text, int32_t maxSize, bool withDate);

// "_UVO" in the private temporary root, or the program folder with "SaveInProgrammDir".
std::filesystem::path GetLogFolder();

// The values of these elements (and attributes) never reach "Protocol.log".
// Names compare ignoring case; the ordering units register theirs.
void RegisterSecretProtocolElement(const std::string& name);
std::string MaskProtocolSecrets(std::string_view text);

// Where debugger output goes (standard error unless replaced).
using TDebugOutputSink = std::function<void(const std::string& line)>;
void SetDebugOutputSink(TDebugOutputSink sink);

// A point where a test holds the program to end it there (a kill at a chosen
// moment): with ALBARO_TEST_PAUSE set to "<point>:<milliseconds>", the calling
// thread reports "test pause at <point>" and waits that long. Nothing otherwise.
void PauseAtTestPoint(std::string_view point);

// The next report starts a run again with the "First app log" marker.
void ResetFirstReport();
