/*
 * Checks the start of "albaro" from outside: the fixture's tests run it as a process in a folder
 * with a recording Loader and judge by exit code, stderr and the files the Loader leaves. A start
 * without the marker is handed to the Loader; one with it goes on to the instance lock and then
 * the start-up. Where a test needs a running program, this process takes the lock itself. The last
 * two tests start no process and call ReplaceDownloadedFiles directly on sandbox folders.
 */
#include "app/LaunchMarker.h"
#include "tests/common/EventWaits.h"
#include "app/MainWindow.h"
#include "app/StartGuard.h"
#include "platform/messages/Endpoints.h"
#include "platform/messages/Messages.h"
#include "platform/process/Process.h"
#include "tests/app/ProgramRunner.h"
#include "tests/common/TestSupport.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace fs = std::filesystem;
using apptest::MakeProgramFolder;
using apptest::RunProgram;
using apptest::WaitForRecordedArguments;
using apptest::WriteRecordingProgram;

namespace {

// One start of the program: what it is given, and the list the Loader must then record, marker
// first.
struct TRelaunchCase {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> loaderArguments;
};

class StartGuardProgram : public ::testing::Test {
protected:
    // Runs anew before each test of the fixture, so a test may overwrite or remove this Loader
    // without harm to the others.
    void SetUp() override {
        folder = MakeProgramFolder({"albaro"});
        WriteRecordingProgram(folder, "Loader");
    }
    fs::path folder;
};

}  // namespace

TEST_F(StartGuardProgram, StartWithoutMarkerGoesThroughTheLoaderWithEveryArgument) {
    // The Loader gets the marker in front and the rest unchanged and in order: {"-f",
    // "/home/user/My Pictures"} becomes three arguments, not four, as the blank must not split the
    // path. The last two cases only resemble the marker, so they must be passed on like ordinary
    // arguments; a comparison ignoring case or looking at the beginning alone would fail here.
    const std::vector<TRelaunchCase> cases = {
        {"no arguments", {}, {LaunchMarker}},
        {"folder with a blank", {"-f", "/home/user/My Pictures"},
         {LaunchMarker, "-f", "/home/user/My Pictures"}},
        {"marker in another case", {"qV7l", "x"}, {LaunchMarker, "qV7l", "x"}},
        {"marker with more", {std::string(LaunchMarker) + "x"}, {LaunchMarker, std::string(LaunchMarker) + "x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one folder: a record left by the case before could end the wait early
        // and be compared in place of the new one.
        fs::remove(folder / "Loader-args.txt");
        auto result = RunProgram(folder / "albaro", c.arguments);
        EXPECT_EQ(result.ExitCode, 0) << result.Stderr;
        std::vector<std::string> recorded;
        ASSERT_TRUE(WaitForRecordedArguments(folder, "Loader", recorded));
        EXPECT_EQ(recorded, c.loaderArguments);
    }
}

// The start guard changes to the program's folder; the loader, and the program it starts,
// still work in the folder the customer started from, where a relative "-F" list lies.
TEST_F(StartGuardProgram, TheLoaderRunsInTheFolderTheProgramWasStartedIn) {
    const fs::path start = testsupport::SandboxFolder() / "Meine Listen";
    fs::create_directories(start);
    // The script finds its own folder through $0, since its working folder is the thing under
    // test. It writes to a ".part" file and renames it, so the wait below can't meet the file
    // before its content is complete.
    testsupport::WriteFile(folder / "Loader", "#!/bin/sh\n"
                                              "out=\"$(dirname \"$0\")/Loader-folder.txt\"\n"
                                              "pwd > \"$out.part\"\n"
                                              "mv \"$out.part\" \"$out\"\n");
    fs::permissions(folder / "Loader", fs::perms::owner_all);
    const fs::path before = fs::current_path();
    // The started program takes over this process's working folder. It is put back before the
    // checks, so that a failing one can't leave the later tests in the wrong folder.
    fs::current_path(start);
    auto result = RunProgram(folder / "albaro", {"-F", "Bilder.txt"});
    fs::current_path(before);
    EXPECT_EQ(result.ExitCode, 0) << result.Stderr;
    const fs::path recorded = folder / "Loader-folder.txt";
    EXPECT_TRUE(testsupport::WaitUntil([&] { return fs::exists(recorded); }))
        << testsupport::Awaited("the loader to write the folder it runs in");
    std::string shown = testsupport::ReadFile(recorded);
    // pwd ends its line with a newline, which would otherwise count as part of the path.
    while (!shown.empty() && shown.back() == '\n')
        shown.pop_back();
    // Both sides are resolved, as the same folder may be spelled differently through symbolic
    // links.
    EXPECT_EQ(fs::canonical(shown), fs::canonical(start));
}

TEST_F(StartGuardProgram, MarkerOrDebugModeStartsTheProgramItself) {
    // Without a data folder the start-up ends at once with its message: the start guard let it through.
    auto withMarker = RunProgram(folder / "albaro", {LaunchMarker});
    EXPECT_EQ(withMarker.ExitCode, 1);
    EXPECT_NE(withMarker.Stderr.find("Data-Folder could not be located."), std::string::npos)
        << withMarker.Stderr;

    // The file takes the place of the marker: without it, "-x" alone would go to the Loader.
    testsupport::WriteFile(folder / "Debug.cfg", "DebugMode=1\n");
    auto debug = RunProgram(folder / "albaro", {"-x"});
    EXPECT_EQ(debug.ExitCode, 1);
    EXPECT_NE(debug.Stderr.find("Data-Folder could not be located."), std::string::npos) << debug.Stderr;

    // A loader started would write its arguments a moment later; nothing else could tell.
    testsupport::RunEventsFor(std::chrono::milliseconds(200));
    // One check covers both runs, since the file is not removed between them.
    EXPECT_FALSE(fs::exists(folder / "Loader-args.txt"));
}

TEST_F(StartGuardProgram, SecondInstanceEndsAtOnceWhateverItsArguments) {
    // This process holds the lock of a running "albaro" (from any folder).
    bool alreadyExists = true;
    // Kept in a variable so that the object lives through the runs below. The flag starts as true,
    // so the assertion passes only if Create has set it to false.
    auto running = platform::process::NamedMutex::Create("albaro", alreadyExists);
    ASSERT_FALSE(alreadyExists);
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{LaunchMarker}, std::vector<std::string>{LaunchMarker, "-dd"}}) {
        auto result = RunProgram(folder / "albaro", arguments);
        EXPECT_EQ(result.ExitCode, 0);
        // No word of the data folder shows that the second start ended before the start-up looked
        // for it; that failure would also give 1, not 0.
        EXPECT_EQ(result.Stderr.find("Data-Folder"), std::string::npos) << result.Stderr;
        // The running one has no window yet: the second start says that it runs.
        EXPECT_NE(result.Stderr.find("Das Programm läuft bereits."), std::string::npos) << result.Stderr;
    }
    EXPECT_FALSE(fs::exists(folder / "Loader-args.txt"));
}

TEST_F(StartGuardProgram, SecondInstanceBringsTheRunningWindowToTheFront) {
    bool alreadyExists = true;
    auto running = platform::process::NamedMutex::Create("albaro", alreadyExists);
    ASSERT_FALSE(alreadyExists);
    // This process stands in for the running program: its main window goes by the program's name.
    int asked = 0;
    const platform::WindowHandle window = platform::messages::RegisterWindow([&](uint32_t message, uintptr_t, intptr_t) {
        if (message == WM_ShowRunningInstance)
            ++asked;
        return intptr_t(0);
    });
    // Has to come before the run: the second start looks for the window under this name.
    NameRunningInstance(window, "albaro");
    auto result = RunProgram(folder / "albaro", {LaunchMarker});
    EXPECT_EQ(result.ExitCode, 0);
    // And says so in the program's language.
    EXPECT_NE(result.Stderr.find("Das Programm läuft bereits."), std::string::npos) << result.Stderr;
    const auto deadline = std::chrono::steady_clock::now() + testsupport::WaitBound(std::chrono::seconds(5));
    // The request arrives while this thread handles Qt events and pending calls, so a plain sleep
    // would not do. The loop ends at the first request or at the deadline.
    while (asked == 0 && std::chrono::steady_clock::now() < deadline) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        platform::messages::ProcessPendingCalls();
    }
    EXPECT_EQ(asked, 1);
    // The handler holds a reference to the local counter, so the window must go before the test
    // returns.
    platform::messages::UnregisterWindow(window);
    platform::messages::CloseEndpoint();
}

TEST_F(StartGuardProgram, StartWithoutMarkerRelaunchesBeforeTheInstanceLock) {
    // The lock is taken only after the marker check: a start without the marker goes
    // through the loader even while the lock is held (by its parent, say), and the
    // program the loader starts is the one that meets the lock.
    bool alreadyExists = true;
    auto running = platform::process::NamedMutex::Create("albaro", alreadyExists);
    ASSERT_FALSE(alreadyExists);
    auto result = RunProgram(folder / "albaro", {"-dd"});
    EXPECT_EQ(result.ExitCode, 0);
    std::vector<std::string> recorded;
    ASSERT_TRUE(WaitForRecordedArguments(folder, "Loader", recorded));
    // With the marker, "-dd" under the same lock ends with the message; here it reaches the
    // Loader.
    EXPECT_EQ(recorded, (std::vector<std::string>{LaunchMarker, "-dd"}));
}

TEST_F(StartGuardProgram, LoaderThatCannotStartIsReported) {
    // With nothing to hand over to, the start must end with 1 and name the Loader on stderr.
    fs::remove(folder / "Loader");
    auto result = RunProgram(folder / "albaro", {"a"});
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_NE(result.Stderr.find("Loader"), std::string::npos) << result.Stderr;
}

TEST(StartGuardFiles, DownloadedFilesMoveIntoPlace) {
    struct TCase {
        const char* name;
        bool oldPresent;
    };
    // The case name is also the folder name, which keeps the files of the two cases apart.
    for (TCase c : {TCase{"old absent", false}, TCase{"old present", true}}) {
        SCOPED_TRACE(c.name);
        fs::path folder = testsupport::SandboxFolder() / c.name;
        testsupport::WriteFile(folder / "vantogo.pak", "pak");
        testsupport::WriteFile(folder / "_ISource22_new.dll", "new source");
        testsupport::WriteFile(folder / "_ISEffects10_new.dll", "new effects");
        // An old library must be replaced, not block the move.
        if (c.oldPresent) {
            testsupport::WriteFile(folder / "_ISource22.dll", "old source");
            testsupport::WriteFile(folder / "_ISEffects10.dll", "old effects");
        }
        ReplaceDownloadedFiles(folder);
        EXPECT_FALSE(fs::exists(folder / "vantogo.pak"));
        EXPECT_FALSE(fs::exists(folder / "_ISource22_new.dll"));
        EXPECT_FALSE(fs::exists(folder / "_ISEffects10_new.dll"));
        EXPECT_EQ(testsupport::ReadFile(folder / "_ISource22.dll"), "new source");
        EXPECT_EQ(testsupport::ReadFile(folder / "_ISEffects10.dll"), "new effects");
    }
}

TEST(StartGuardFiles, NothingDownloadedLeavesTheLibrariesAlone) {
    fs::path folder = testsupport::SandboxFolder() / "p";
    testsupport::WriteFile(folder / "_ISource22.dll", "old");
    // Neither the package nor a "_new" file is there: the call must cope with that and keep the
    // old library.
    ReplaceDownloadedFiles(folder);
    EXPECT_EQ(testsupport::ReadFile(folder / "_ISource22.dll"), "old");
}
