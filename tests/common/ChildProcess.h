#pragma once
// Another process for a test: the test program started afresh (never a fork of the running
// one, whose worker threads and locks a copy would lack) and running one named role in place
// of its tests. A role is a function of its own, registered statically in the test's file:
//
//   ALBARO_CHILD_ROLE(WriteHalfACart) {   // args: what StartChild passed
//       AtomicFile writer(args.at(0));
//       ...
//       return 0;                         // the child's exit code
//   }
//   testsupport::TChild child = testsupport::StartChild("WriteHalfACart", {file.string()});
//
// The child inherits the environment, so it works in the test's sandbox ($ALBARO_HOME,
// $TMPDIR, SandboxFolder()); it starts without an application object, without the test's
// process-wide state (it sets up what it needs from its arguments) and without the
// sandbox listener. Its standard streams are the test's.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace testsupport {

using TChildRole = int (*)(const std::vector<std::string>& args);

// Returns true, so that it can initialise a static.
bool AddChildRole(const char* name, TChildRole role);

// Called first by the test mains: when the program was started as a child, runs its role and
// returns true with its exit code in `code`.
bool RunChildRole(int argc, char** argv, int& code);

// A started child. The destructor kills a child still running and collects it.
class TChild {
public:
    TChild() = default;
    explicit TChild(pid_t pid) : pid_(pid) {}
    TChild(TChild&& other) noexcept : pid_(other.pid_), status_(other.status_) { other.pid_ = -1; }
    TChild& operator=(TChild&& other) noexcept;
    TChild(const TChild&) = delete;
    TChild& operator=(const TChild&) = delete;
    ~TChild();

    pid_t Pid() const { return pid_; }
    bool Started() const { return pid_ > 0; }
    // Whether it has not ended yet (collects it when it has).
    bool Running();
    // Waits until it ends: its wait status (as waitpid gives it), -1 when it was never started.
    int Wait();
    // Sends the signal and waits until it ends: its wait status.
    int Kill(int signal);
    // Its exit code, or -1 when it did not end by exit (a signal, never started).
    int ExitCode();
    // Waits until it ends: whether the signal ended it (not an exit, not another signal).
    bool EndedBy(int signal);

private:
    pid_t pid_ = -1;
    int status_ = -1;
    bool ended_ = false;
};

// Starts this test program again as the child with the role named, its arguments given.
// Not started (Started() false) when the system refuses; the test then fails on it.
TChild StartChild(const std::string& role, const std::vector<std::string>& args = {});

// Children that must start their work at the same moment (two writers of one file): starts
// `count` children with the role, child i with argsOf(i) and two more arguments at the end, and
// waits until each is ready (or has ended) before it lets all of them go. The role calls
// ReadyThenGo(args) where its work begins. `ready` tells whether every child started and came
// to that point; the children are given either way, so that the test can ask their ends.
std::vector<TChild> StartTogether(const std::string& role, int count,
                                  const std::function<std::vector<std::string>(int)>& argsOf, bool& ready);
// In a role started by StartTogether: tells the test it is ready, then waits for the go; false
// when the go does not come.
bool ReadyThenGo(const std::vector<std::string>& args);

}  // namespace testsupport

#define ALBARO_CHILD_ROLE_CAT2(a, b) a##b
#define ALBARO_CHILD_ROLE_CAT(a, b) ALBARO_CHILD_ROLE_CAT2(a, b)
#define ALBARO_CHILD_ROLE(name)                                                                   \
    static int ALBARO_CHILD_ROLE_CAT(ChildRole_, name)(const std::vector<std::string>& args);     \
    [[maybe_unused]] static const bool ALBARO_CHILD_ROLE_CAT(childRoleAdded_, name) =              \
        ::testsupport::AddChildRole(#name, &ALBARO_CHILD_ROLE_CAT(ChildRole_, name));              \
    static int ALBARO_CHILD_ROLE_CAT(ChildRole_, name)([[maybe_unused]] const std::vector<std::string>& args)
