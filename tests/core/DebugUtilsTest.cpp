/*
 * Drives the report and protocol logging through real files in a sandbox folder. The tests set the
 * process-wide switches, directly or by reading a Debug.cfg, write something, and compare the log
 * files and the lines caught by the debug sink with what the switches ask for. Switches, sink and
 * first-report state outlive a test, so the fixture resets them. The trim tests call TrimLogFile
 * on logs of their own, whose sizes are reckoned to the byte.
 */
#include "core/DebugUtils.h"
#include "core/FileUtils.h"
#include "core/Logger.h"
#include "core/SysUtils.h"
#include "platform/files/Files.h"
#include "platform/process/Process.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sys/resource.h>
#include <regex>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::SandboxFolder;
using testsupport::WriteFile;

namespace {

// Splits at LF and drops one CR before it, so both line endings compare alike. A closing line end
// adds no empty last entry: "a\r\nb\r\n" gives "a" and "b", and empty text gives nothing.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        out.push_back(line);
    }
    return out;
}

class Logging : public ::testing::Test {
protected:
    void SetUp() override {
        SetDebugSwitches(TDebugSwitches{});
        // The next report is then preceded by the "First app log" line, which the line counts
        // below include.
        ResetFirstReport();
        SetDebugOutputSink([this](const std::string& line) { debugOutput.push_back(line); });
    }
    void TearDown() override {
        // The sink holds this fixture's address, so it has to go before the fixture does.
        SetDebugOutputSink(nullptr);
        SetDebugSwitches(TDebugSwitches{});
    }
    // Writes the text as Debug.cfg over that of an earlier call and reads it in. A test can thus
    // switch settings midway; what the text leaves out may keep its former value, as the caps do.
    void ReadConfig(const std::string& content) {
        fs::path folder = SandboxFolder() / "prog";
        fs::create_directories(folder);
        WriteFile(folder / "Debug.cfg", content);
        ReadDebugConfigFrom(folder);
    }
    fs::path ReportsLog() const { return GetLogFolder() / "Reports.log"; }
    std::vector<std::string> debugOutput;
};

TEST_F(Logging, WithoutDebugCfgReportsGoToTheFileOnly) {
    ReadDebugConfigFrom(SandboxFolder() / "no-program-here");
    EXPECT_EQ(GetLogFolder(), platform::files::PrivateTempRoot() / "_UVO");
    WriteReport("hello");
    WriteProtocolLog("<request/>");
    EXPECT_TRUE(debugOutput.empty());
    auto lines = Lines(ReadFile(ReportsLog()));
    ASSERT_EQ(lines.size(), 2u);
    const std::string tid = std::to_string(platform::process::CurrentThreadId());
    const std::regex dated(R"(\[\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d\]: Thread: )" + tid + "  (.*)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, dated)) << lines[0];
    EXPECT_EQ(m[1], "First app log ----------------------------");
    ASSERT_TRUE(std::regex_match(lines[1], m, dated)) << lines[1];
    EXPECT_EQ(m[1], "hello");
    EXPECT_FALSE(fs::exists(GetLogFolder() / "Protocol.log"));
}

struct RoutingCase {
    std::string config;
    bool toDebugger, toFile;
};

TEST_F(Logging, DebugCfgRoutesReports) {
    const std::vector<RoutingCase> cases = {
        {"", false, true},
        {"EnableReportMsg=true\nEnableReportLog=false", true, false},
        {"EnableReportMsg=true\nEnableReportLog=true", true, true},
        {"EnableReportMsg=false\nEnableReportLog=true", false, true},
        {"EnableReportMsg=1\nEnableReportLog=0", true, false},
        {"EnableReportMsg=  TRUE  \nEnableReportLog=yes", true, false},  // "yes" is no Boolean
    };
    for (const auto& c : cases) {
        ReadConfig(c.config);
        debugOutput.clear();
        // Without this the file of an earlier case would count for the present one; removing a
        // missing file is no error.
        fs::remove(ReportsLog());
        WriteReport("routed");
        EXPECT_EQ(!debugOutput.empty(), c.toDebugger) << c.config;
        EXPECT_EQ(fs::exists(ReportsLog()), c.toFile) << c.config;
        // back() is the report itself, should other lines precede it. The debugger line has no
        // date, unlike the one in the file.
        if (!debugOutput.empty()) {
            EXPECT_EQ(debugOutput.back(), "Thread: " + std::to_string(platform::process::CurrentThreadId()) + "  routed");
        }
    }
}

TEST_F(Logging, SwitchesAreTrimmedAndCapsKeptWhenUnreadable) {
    // Covers blanks around a value, -1 as true, a readable number and one that is not: "junk"
    // leaves the protocol cap at its default of 1000000000.
    ReadConfig("DebugMode=  true \nDisableEncrypting=-1\nMaxReportLogSize=5000\nMaxProtocolLogSize=junk\n");
    TDebugSwitches s = GetDebugSwitches();
    EXPECT_TRUE(IsDebugMode());
    EXPECT_TRUE(IsEncryptingDisabled());
    EXPECT_FALSE(IsReadAppDirIni());
    EXPECT_EQ(s.MaxReportLogSize, 5000);
    EXPECT_EQ(s.MaxProtocolLogSize, 1000000000);
    ReadConfig("SaveInProgrammDir=True");
    EXPECT_EQ(GetLogFolder(), platform::process::ProgramFolder());
    EXPECT_EQ(GetDebugSwitches().MaxReportLogSize, 5000);  // a missing cap keeps its value
}

TEST_F(Logging, ACategorisedReportLeavesNoTrace) {
    TDebugSwitches s;
    s.EnableReportMsg = true;
    SetDebugSwitches(s);
    // The debugger switch is on, so an empty sink shows that the second argument is what drops the
    // report.
    WriteReport("thumb", "IV");
    EXPECT_TRUE(debugOutput.empty());
    EXPECT_FALSE(fs::exists(ReportsLog()));
}

TEST_F(Logging, ReportHelpersFormatTheirNumbers) {
    ReadDebugConfigFrom(SandboxFolder());
    ReportInts("sizes", {3, -4});
    ReportFromThread(-12, "done");
    ReportInt(99);
    auto lines = Lines(ReadFile(ReportsLog()));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(lines[1].ends_with("  sizes 3 -4"));
    EXPECT_TRUE(lines[2].ends_with("  Thread ID: -12 is reporting: done"));
    EXPECT_TRUE(lines[3].ends_with("  99"));
}

TEST_F(Logging, ProtocolLogMasksSecretValues) {
    ReadConfig("EnableProtocolLog=true");
    RegisterSecretProtocolElement("Password");
    RegisterSecretProtocolElement("CardNumber");
    // The registered names meet other spellings, an element with an attribute, an attribute of
    // another element, and passwordhint, which merely begins like a registered name and has to
    // stay readable.
    WriteProtocolLog("<login><user>anna</user><password>geheim</password>\n<CARDNUMBER type=\"v\">4111</CARDNUMBER>"
                     "<card cardnumber=\"4111\" holder=\"A\"/><passwordhint>kept</passwordhint></login>");
    std::string log = ReadFile(GetLogFolder() / "Protocol.log");
    EXPECT_EQ(log.find("geheim"), std::string::npos);
    EXPECT_EQ(log.find("4111"), std::string::npos);
    EXPECT_NE(log.find("<user>anna</user><password>***</password>"), std::string::npos);
    EXPECT_NE(log.find("<CARDNUMBER type=\"v\">***</CARDNUMBER>"), std::string::npos);
    EXPECT_NE(log.find("cardnumber=\"***\" holder=\"A\""), std::string::npos);
    EXPECT_NE(log.find("<passwordhint>kept</passwordhint>"), std::string::npos);
}

TEST_F(Logging, TrimKeepsTheNewestWholeLines) {
    fs::path log = SandboxFolder() / "trim.log";
    std::string content;
    for (int i = 0; i < 100; ++i) {
        char line[16];
        std::snprintf(line, sizeof line, "line %04d!", i);  // 10 characters + CR LF
        content += std::string(line) + "\r\n";
    }
    ASSERT_EQ(content.size(), 1200u);
    WriteFile(log, content);
    TrimLogFile(log.string(), 1200);  // equal to the size: untouched
    EXPECT_EQ(ReadFile(log), content);
    TrimLogFile(log.string(), 1000);  // skip at least 1200 - 750 = 450 bytes: 38 lines
    // The cut at 450 falls inside the line that starts at 37 * 12 = 444, and the rest of that line
    // goes too: 1200 - 456 = 744 bytes stay.
    std::string kept = ReadFile(log);
    EXPECT_EQ(kept, content.substr(38 * 12));
    EXPECT_LE(kept.size(), 750u);
    EXPECT_FALSE(fs::exists(log.string() + ".rewritten"));
}

// Exceeding RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process. With the signal
// ignored the write fails instead, and TrimLogFile has to report that as EInOutError with the old
// log still in place.
TEST_F(Logging, TrimmingOnAFullDiskLeavesTheLogWhole) {
    fs::path log = SandboxFolder() / "full.log";
    std::string content;
    for (int i = 0; i < 100; ++i)
        content += "line " + std::to_string(1000 + i) + "!\r\n";
    WriteFile(log, content);
    // A file-size limit makes every write past 100 bytes fail, as a full disk does.
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    // Lowering the soft limit alone lets the test raise it again without special rights.
    rlimit small = old;
    small.rlim_cur = 100;
    ::setrlimit(RLIMIT_FSIZE, &small);
    EXPECT_THROW(TrimLogFile(log.string(), 1000), EInOutError);
    ::setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(ReadFile(log), content);
    for (const auto& entry : fs::directory_iterator(SandboxFolder()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
    TrimLogFile(log.string(), 1000);  // with room again it trims
    EXPECT_LE(fs::file_size(log), 750u);
}

TEST_F(Logging, OneByteOverTheCapTrims) {
    fs::path log = SandboxFolder() / "cap.log";
    WriteFile(log, std::string(99, 'a') + "\r\n" + std::string(99, 'b') + "\r\n");  // 202 bytes
    TrimLogFile(log.string(), 202);
    EXPECT_EQ(fs::file_size(log), 202u);
    // The cut falls inside the first line of 101 bytes, so that line goes whole and 101 bytes
    // stay.
    TrimLogFile(log.string(), 201);
    EXPECT_EQ(ReadFile(log), std::string(99, 'b') + "\r\n");
}

TEST_F(Logging, ConcurrentReportsNeverInterleaveInsideALine) {
    TDebugSwitches s;
    s.EnableReportMsg = false;
    s.MaxReportLogSize = 200000;  // trimming runs while others append
    SetDebugSwitches(s);
    constexpr int threads = 6, perThread = 300;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([t] {
            for (int i = 0; i < perThread; ++i)
                WriteReport("worker " + std::to_string(t) + " line " + std::to_string(i) + " " + std::string(40, 'x'));
        });
    for (auto& w : workers)
        w.join();
    // regex_match has to cover the whole line, so one report written into another fails here.
    const std::regex whole(R"(\[[^\]]+\]: Thread: \d+  (worker \d line \d+ x{40}|First app log -+))");
    auto lines = Lines(ReadFile(ReportsLog()));
    ASSERT_FALSE(lines.empty());
    for (const auto& line : lines)
        ASSERT_TRUE(std::regex_match(line, whole)) << line;
}

TEST_F(Logging, ALinkPlantedAsTheLogIsRefused) {
    fs::path folder = GetLogFolder();
    fs::create_directories(folder);
    fs::path target = SandboxFolder() / "victim";
    WriteFile(target, "keep");
    // A write that followed the link would change the victim file; the report has to fail and
    // leave it as it was.
    fs::create_symlink(target, folder / "Reports.log");
    EXPECT_THROW(WriteReport("x"), EInOutError);
    EXPECT_EQ(ReadFile(target), "keep");
}

}  // namespace
