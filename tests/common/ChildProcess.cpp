/*
 * Runs the test program again as a child process and follows it to its end. StartChild spawns the
 * same executable with a switch, a role's name and its arguments; RunChildRole in the new process
 * looks the role up in the map of registered ones and runs it. The sandbox folder travels in an
 * environment variable. TChild holds the pid and the wait status, while StartTogether and
 * ReadyThenGo use files in the sandbox to let several children begin together.
 */
#include "tests/common/ChildProcess.h"

#include "tests/common/TestSupport.h"
#include "tests/common/Waits.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <map>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

namespace {

// The first argument that makes the test program a child.
constexpr const char* kChildSwitch = "--albaro-child-role";
constexpr const char* kSandboxVariable = "ALBARO_TEST_CHILD_SANDBOX";

// A function-local static, since AddChildRole runs from static initialisers in other source files,
// whose order is not fixed; the map is built at its first use.
std::map<std::string, TChildRole>& Roles() {
    static std::map<std::string, TChildRole> roles;
    return roles;
}

}  // namespace

bool AddChildRole(const char* name, TChildRole role) {
    Roles()[name] = role;
    return true;
}

bool RunChildRole(int argc, char** argv, int& code) {
    // argv is the program, the switch, the role, then the role's own arguments from index 3;
    // anything else is a normal test run and returns false.
    if (argc < 3 || std::strcmp(argv[1], kChildSwitch) != 0)
        return false;
    const auto role = Roles().find(argv[2]);
    if (role == Roles().end()) {
        std::cerr << "this test program has no child role " << argv[2] << "\n";
        code = 127;
        return true;
    }
    if (const char* sandbox = std::getenv(kSandboxVariable))
        AdoptSandbox(sandbox);
    std::vector<std::string> args(argv + 3, argv + argc);
    try {
        code = role->second(args);
    } catch (const std::exception& e) {
        std::cerr << "child role " << argv[2] << " failed: " << e.what() << "\n";
        code = 126;
    }
    std::fflush(nullptr);
    return true;
}

TChild& TChild::operator=(TChild&& other) noexcept {
    if (this != &other) {
        this->~TChild();
        pid_ = other.pid_;
        status_ = other.status_;
        ended_ = other.ended_;
        other.pid_ = -1;
    }
    return *this;
}

TChild::~TChild() {
    if (pid_ > 0 && !ended_)
        Kill(SIGKILL);
}

bool TChild::Running() {
    if (pid_ <= 0 || ended_)
        return false;
    int status = 0;
    // WNOHANG returns 0 while the child runs and its pid once it has ended. That call also
    // collects it, so the status must be kept: a second waitpid would fail.
    const pid_t got = ::waitpid(pid_, &status, WNOHANG);
    if (got == pid_) {
        status_ = status;
        ended_ = true;
        return false;
    }
    return got == 0;
}

int TChild::Wait() {
    if (pid_ <= 0)
        return -1;
    if (!ended_) {
        int status = 0;
        pid_t got;
        do
            got = ::waitpid(pid_, &status, 0);
        while (got < 0 && errno == EINTR);
        status_ = got == pid_ ? status : -1;
        ended_ = true;
    }
    return status_;
}

int TChild::Kill(int signal) {
    if (pid_ <= 0)
        return -1;
    if (!ended_)
        ::kill(pid_, signal);
    return Wait();
}

int TChild::ExitCode() {
    const int status = Wait();
    // A wait status packs the cause and the code together: an exit with 3 is 768 on Linux, from
    // which WEXITSTATUS takes the 3. -1 is no wait status, so it is sorted out first.
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool TChild::EndedBy(int signal) {
    const int status = Wait();
    return status >= 0 && WIFSIGNALED(status) && WTERMSIG(status) == signal;
}

TChild StartChild(const std::string& role, const std::vector<std::string>& args) {
    char self[4096];
    // readlink writes no terminating zero, so one byte is kept free for it.
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return TChild();
    self[length] = '\0';
    std::vector<std::string> argv{self, kChildSwitch, role};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argvPointers;
    // posix_spawn wants char pointers ending in a null; they point into argv's strings, so argv
    // must not grow after this.
    for (std::string& arg : argv)
        argvPointers.push_back(arg.data());
    argvPointers.push_back(nullptr);

    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, kSandboxVariable, std::strlen(kSandboxVariable)) != 0)
            environment.emplace_back(*entry);
    environment.push_back(std::string(kSandboxVariable) + "=" + SandboxFolder().string());
    std::vector<char*> environmentPointers;
    for (std::string& entry : environment)
        environmentPointers.push_back(entry.data());
    environmentPointers.push_back(nullptr);

    std::fflush(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, self, nullptr, nullptr, argvPointers.data(), environmentPointers.data()) != 0)
        return TChild();
    return TChild(pid);
}

std::vector<TChild> StartTogether(const std::string& role, int count,
                                  const std::function<std::vector<std::string>(int)>& argsOf, bool& ready) {
    const std::filesystem::path go = SandboxFolder() / ("go-" + role);
    std::vector<TChild> children;
    std::vector<std::filesystem::path> readyFiles;
    ready = true;
    for (int i = 0; i < count; ++i) {
        readyFiles.push_back(SandboxFolder() / ("ready-" + role + "-" + std::to_string(i)));
        std::vector<std::string> args = argsOf(i);
        args.push_back(readyFiles.back().string());
        args.push_back(go.string());
        children.push_back(StartChild(role, args));
        ready = ready && children.back().Started();
    }
    // A child that ended early no longer counts as awaited, else its missing file would hold this
    // up until the bound.
    WaitUntil([&] {
        for (int i = 0; i < count; ++i)
            if (!std::filesystem::exists(readyFiles[i]) && children[i].Running())
                return false;
        return true;
    });
    for (int i = 0; i < count; ++i)
        ready = ready && std::filesystem::exists(readyFiles[i]);
    WriteFile(go, "");  // also when not all are ready: the others then end instead of waiting
    return children;
}

bool ReadyThenGo(const std::vector<std::string>& args) {
    if (args.size() < 2)
        return false;
    // StartTogether appends the ready file, then the go file, so they are the last two whatever
    // came before.
    const std::filesystem::path go = args[args.size() - 1];
    WriteFile(args[args.size() - 2], "ready");
    return WaitUntil([&] { return std::filesystem::exists(go); });
}

}  // namespace testsupport
