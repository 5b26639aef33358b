#include "platform/base/Error.h"
#include "platform/process/Process.h"
#include "tests/common/TestSupport.h"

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
    EXPECT_EQ(ProgramFile().filename(), "test_platform");
    EXPECT_EQ(ProgramFolder(), ProgramFile().parent_path());
    const char* argv[] = {"albaro", "UVO1", "-PRINTS", "a b"};
    SetCommandLine(4, argv);
    EXPECT_EQ(ParamCount(), 3);
    EXPECT_EQ(ParamStr(1), "UVO1");
    EXPECT_EQ(ParamStr(3), "a b");
    EXPECT_EQ(ParamStr(4), "");
    EXPECT_EQ(CommandLineArguments(), (std::vector<std::string>{"UVO1", "-PRINTS", "a b"}));
}

TEST(Process, TickCountMovesForward) {
    uint64_t a = GetTickCount64();
    usleep(20000);
    EXPECT_GE(GetTickCount64() - a, 15u);
}

TEST(Process, LoweringAThreadsPriorityLeavesTheOthersAlone) {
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
    EXPECT_EQ(inWorker, before >= 19 ? 0 : 1);
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(CurrentThreadId())), before);
}

TEST(NamedMutex, SecondHolderIsRefusedUntilTheFirstGoes) {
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

TEST(NamedMutex, AnotherProcessHoldingItIsSeen) {
    bool exists = false;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    if (child == 0) {
        bool e = false;
        auto held = NamedMutex::Create("shared name/with slash", e);
        char c = held ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        usleep(500000);
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    auto mine = NamedMutex::Create("shared name/with slash", exists);
    EXPECT_FALSE(mine);
    EXPECT_TRUE(exists);
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
}

TEST(StartProgram, PassesArgumentsWithoutAShell) {
    fs::path out = testsupport::SandboxFolder() / "out.txt";
    // The argument holds shell syntax; it must arrive as one plain text.
    int pid = StartProgram("/bin/sh", {"-c", "printf '%s' \"$1\" > \"$2\"", "sh", "a b; $(rm -rf /) `x`", out.string()});
    EXPECT_EQ(WaitForProgram(pid), 0);
    EXPECT_EQ(testsupport::ReadFile(out), "a b; $(rm -rf /) `x`");
}

TEST(StartProgram, TheProgramGetsOnlyTheStandardStreams) {
    // A descriptor handed to this process without close-on-exec, as a lock of its starter.
    const fs::path lock = testsupport::SandboxFolder() / "starter.lock";
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 3);
    const fs::path out = testsupport::SandboxFolder() / "fds.txt";
    int pid = StartProgram("/bin/sh", {"-c", "if [ -e /proc/$$/fd/$1 ]; then echo open; else echo closed; fi > \"$2\"",
                                       "sh", std::to_string(fd), out.string()});
    EXPECT_EQ(WaitForProgram(pid), 0);
    ::close(fd);
    EXPECT_EQ(testsupport::ReadFile(out), "closed\n");
}

TEST(StartProgram, MissingProgramIsAnError) {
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
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    testsupport::WriteFile(go, "");
    for (int i = 0; i < 500 && !fs::exists(out); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(testsupport::ReadFile(out), "a b; $(x)");
}
