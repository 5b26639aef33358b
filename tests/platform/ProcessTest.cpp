/*
 * Checks the process module against the real system, with real threads, child processes and files
 * in a sandbox folder. Where two processes must keep in step they signal through files: one
 * creates a file, the other waits until it exists. The started shells write what they saw to a
 * file, which is read once the program has ended or the file has appeared under its final name.
 */
#include "platform/base/Error.h"
#include "platform/process/Process.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/TestSupport.h"
#include "tests/common/Waits.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace platform::process;

TEST(Process, ProgramFileAndCommandLine) {
    // Holds as long as the test program is built under this name.
    EXPECT_EQ(ProgramFile().filename(), "test_platform");
    EXPECT_EQ(ProgramFolder(), ProgramFile().parent_path());
    const char* argv[] = {"albaro", "UVO1", "-PRINTS", "a b"};
    SetCommandLine(4, argv);
    // The count of 4 includes the program's own name, which is parameter 0 and is not counted
    // here.
    EXPECT_EQ(ParamCount(), 3);
    EXPECT_EQ(ParamStr(1), "UVO1");
    EXPECT_EQ(ParamStr(3), "a b");
    EXPECT_EQ(ParamStr(4), "");
    EXPECT_EQ(CommandLineArguments(), (std::vector<std::string>{"UVO1", "-PRINTS", "a b"}));
}

TEST(Process, TickCountMovesForward) {
    uint64_t a = GetTickCount64();
    usleep(20000);
    // Asks for 15 of the 20 ms slept, which leaves room for a clock with coarse ticks.
    EXPECT_GE(GetTickCount64() - a, 15u);
}

TEST(Process, LoweringAThreadsPriorityLeavesTheOthersAlone) {
    // On Linux a thread id given to PRIO_PROCESS selects that one thread, which lets the test see
    // each thread's priority separately.
    const int before = getpriority(PRIO_PROCESS, static_cast<id_t>(CurrentThreadId()));
    int inWorker = 0;
    bool lowered = false;
    std::thread worker([&] {
        const auto tid = static_cast<id_t>(CurrentThreadId());
        const int start = getpriority(PRIO_PROCESS, tid);
        lowered = LowerCurrentThreadPriority(1);
        inWorker = getpriority(PRIO_PROCESS, tid) - start;
    });
    worker.join();
    EXPECT_TRUE(lowered);
    // A new thread inherits its starter's nice value, and 19 is the highest there is: from 19 it
    // cannot go further, so the change is 0.
    EXPECT_EQ(inWorker, before >= 19 ? 0 : 1);
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(CurrentThreadId())), before);
}

TEST(NamedMutex, SecondHolderIsRefusedUntilTheFirstGoes) {
    // Starts as the opposite of the expected answer, so the check below shows that Create has set
    // it.
    bool exists = true;
    auto first = NamedMutex::Create("albaro", exists);
    ASSERT_TRUE(first);
    EXPECT_FALSE(exists);
    auto second = NamedMutex::Create("albaro", exists);
    EXPECT_FALSE(second);
    EXPECT_TRUE(exists);
    first.reset();
    auto third = NamedMutex::Create("albaro", exists);
    EXPECT_TRUE(third);
    EXPECT_FALSE(exists);
}

// Holds the mutex named in args[0] until the file args[2] exists; args[1] tells it is held.
ALBARO_CHILD_ROLE(HoldNamedMutex) {
    // Exit code 1 means the mutex was refused, 2 that the release file did not come in time, 0
    // that it was held until told to let go.
    bool exists = false;
    auto held = NamedMutex::Create(args.at(0), exists);
    if (!held)
        return 1;
    testsupport::WriteFile(args.at(1), "held");
    return testsupport::WaitUntil([&] { return fs::exists(args.at(2)); }) ? 0 : 2;
}

TEST(NamedMutex, AnotherProcessHoldingItIsSeen) {
    const fs::path held = testsupport::SandboxFolder() / "held", release = testsupport::SandboxFolder() / "release";
    testsupport::TChild child =
        testsupport::StartChild("HoldNamedMutex", {"shared name/with slash", held.string(), release.string()});
    ASSERT_TRUE(child.Started());
    // Also stops when the child has ended, so a refused mutex is reported at once and not after
    // the full wait.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return fs::exists(held) || !child.Running(); }))
        << testsupport::Awaited("the other process to hold the mutex");
    ASSERT_TRUE(fs::exists(held)) << "the other process could not take the mutex";
    bool exists = false;
    auto mine = NamedMutex::Create("shared name/with slash", exists);
    EXPECT_FALSE(mine);
    EXPECT_TRUE(exists);
    testsupport::WriteFile(release, "");
    EXPECT_EQ(child.ExitCode(), 0);
}

TEST(StartProgram, PassesArgumentsWithoutAShell) {
    fs::path out = testsupport::SandboxFolder() / "out.txt";
    // The argument holds shell syntax; it must arrive as one plain text.
    int pid = StartProgram("/bin/sh", {"-c", "printf '%s' \"$1\" > \"$2\"", "sh", "a b; $(rm -rf /) `x`", out.string()});
    // The output file is complete only after the program has ended, so the wait comes before the
    // read.
    EXPECT_EQ(WaitForProgram(pid), 0);
    EXPECT_EQ(testsupport::ReadFile(out), "a b; $(rm -rf /) `x`");
}

TEST(StartProgram, TheProgramGetsOnlyTheStandardStreams) {
    // A descriptor handed to this process without close-on-exec, as a lock of its starter.
    const fs::path lock = testsupport::SandboxFolder() / "starter.lock";
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT, 0600);
    // Descriptors 0 to 2 are the standard streams, which the program does get, so the test needs
    // one above them.
    ASSERT_GE(fd, 3);
    const fs::path out = testsupport::SandboxFolder() / "fds.txt";
    // `$$` is the shell's own process id, so it looks into its own descriptor table. The word "sh"
    // after the script becomes `$0`, the number `$1` and the file `$2`.
    int pid = StartProgram("/bin/sh", {"-c", "if [ -e /proc/$$/fd/$1 ]; then echo open; else echo closed; fi > \"$2\"",
                                       "sh", std::to_string(fd), out.string()});
    EXPECT_EQ(WaitForProgram(pid), 0);
    ::close(fd);
    EXPECT_EQ(testsupport::ReadFile(out), "closed\n");
}

TEST(StartProgram, MissingProgramIsAnError) {
    // The failure must come from the call itself, not later as an exit code.
    EXPECT_THROW(StartProgram(testsupport::SandboxFolder() / "Loader", {}), platform::Error);
    EXPECT_THROW(StartDetachedProgram(testsupport::SandboxFolder() / "Loader", {}), platform::Error);
}

TEST(StartProgram, ADetachedProgramRunsOnWithNothingOfThisProcessWaitingForIt) {
    const fs::path out = testsupport::SandboxFolder() / "detached.txt";
    const fs::path go = testsupport::SandboxFolder() / "go";
    // It waits until told, so it surely still runs when the call has returned.
    StartDetachedProgram("/bin/sh", {"-c", "while [ ! -e \"$1\" ]; do sleep 0.01; done; printf '%s' \"$2\" > \"$3.new\" && mv \"$3.new\" \"$3\"",
                                     "sh", go.string(), "a b; $(x)", out.string()});
    // No child of this process is left, running or ended, for anyone to wait for.
    int status = 0;
    // With WNOHANG a running child would give 0 and an ended one its id; -1 with ECHILD means
    // there is no child. Programs started by earlier tests must therefore have been waited for.
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    testsupport::WriteFile(go, "");
    // The script writes to a ".new" file and renames it, so once this name exists its text is
    // complete.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return fs::exists(out); }))
        << testsupport::Awaited("the detached program's file");
    EXPECT_EQ(testsupport::ReadFile(out), "a b; $(x)");
}
