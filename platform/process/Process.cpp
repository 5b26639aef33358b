/*
 * Answers questions about the running program from recorded arguments, /proc and the clock, holds
 * locks named across processes, and starts and reaps other programs. SetCommandLine fills the
 * mutex-guarded arguments and start folder that the parameter functions read, so it has to run
 * before them; until then they give empty results. NamedMutex pairs a flock on a file in
 * RuntimeFolder with a set of names held in this process. StartProgram returns a child that the
 * caller must reap through one of the wait functions, while StartDetachedProgram leaves nothing to
 * reap.
 */
#include "platform/process/Process.h"

#include "platform/base/Error.h"
#include "platform/files/Files.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform::process {

namespace {

std::mutex argsMutex;
std::vector<std::string> args;
fs::path startFolder;

std::mutex heldMutex;
std::set<std::string> heldNames;  // flock is per open file: guard in-process holders too

// Turns a lock name into a single file name, so a slash cannot lead out of the runtime folder: "a
// b/c" becomes "a_b_c". Names that map to the same text share one lock, as "a b" and "a_b" do.
std::string SafeLockName(const std::string& name) {
    std::string out;
    for (char c : name)
        out += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-') ? c : '_';
    return out.empty() ? "_" : out;
}

// The program's name and its arguments as exec takes them; store keeps the texts.
std::vector<char*> ArgumentVector(const fs::path& program, const std::vector<std::string>& arguments,
                                  std::vector<std::string>& store) {
    // The store is filled completely before a pointer is taken, because a growing vector moves its
    // strings. The caller must keep the store alive and unchanged until exec has used the result.
    store.clear();
    store.push_back(program.string());
    store.insert(store.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : store)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

}  // namespace

void SetCommandLine(int argc, const char* const* argv) {
    std::error_code ec;
    fs::path folder = fs::current_path(ec);
    std::lock_guard lock(argsMutex);
    args.assign(argv, argv + argc);
    startFolder = ec ? fs::path() : folder;
}

fs::path StartFolder() {
    std::lock_guard lock(argsMutex);
    return startFolder;
}

int ParamCount() {
    std::lock_guard lock(argsMutex);
    // The first entry is the program itself and is not counted: three entries give 2.
    return args.empty() ? 0 : static_cast<int>(args.size()) - 1;
}

// Index 0 comes from /proc/self/exe and not from the recorded arguments; an index out of range
// gives an empty string.
std::string ParamStr(int index) {
    if (index == 0)
        return ProgramFile().string();
    std::lock_guard lock(argsMutex);
    return index > 0 && index < static_cast<int>(args.size()) ? args[index] : std::string();
}

std::vector<std::string> CommandLineArguments() {
    std::lock_guard lock(argsMutex);
    return args.size() > 1 ? std::vector<std::string>(args.begin() + 1, args.end())
                           : std::vector<std::string>();
}

fs::path ProgramFile() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe;
}

fs::path ProgramFolder() { return ProgramFile().parent_path(); }

std::string ProgramNameWithoutExtension() { return ProgramFile().stem().string(); }

uint64_t GetTickCount64() {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Keeps the low 32 bits, so it wraps to 0 after 2^32 ms, about 49.7 days. Unsigned subtraction of
// two counts still gives the right distance across one wrap.
uint32_t GetTickCount() { return static_cast<uint32_t>(GetTickCount64()); }

uint32_t CurrentThreadId() { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

bool LowerCurrentThreadPriority(int steps) {
    if (steps <= 0)
        return true;
    // On Linux the nice value of PRIO_PROCESS with a thread id is that thread's alone.
    const auto tid = static_cast<id_t>(CurrentThreadId());
    // -1 is a valid nice value as well as the error result, so only errno, cleared beforehand,
    // tells them apart.
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, tid);
    if (current == -1 && errno != 0)
        return false;
    // 19 is the lowest priority there is: from 15, ten steps end at 19.
    return ::setpriority(PRIO_PROCESS, tid, std::min(19, current + steps)) == 0;
}

fs::path RuntimeFolder() {
    fs::path folder;
    // A relative or missing folder in the variable is passed over, and the private temporary root
    // is used.
    if (const char* env = std::getenv("XDG_RUNTIME_DIR"); env && *env == '/' && fs::is_directory(env))
        folder = fs::path(env) / "albaro";
    else
        folder = platform::files::PrivateTempRoot() / "run";
    platform::files::MakeFolderNoFollow(folder, 0700);
    return folder;
}

// Closing the descriptor releases the flock. The name goes afterwards, so a thread that no longer
// finds it in the set does not meet this object's own flock.
NamedMutex::~NamedMutex() {
    ::close(fd_);
    std::lock_guard lock(heldMutex);
    heldNames.erase(name_);
}

std::unique_ptr<NamedMutex> NamedMutex::Create(const std::string& name, bool& alreadyExists) {
    alreadyExists = false;
    const std::string safe = SafeLockName(name);
    // Held to the end, so that checking the set, taking the flock and recording the name are one
    // step for the threads of this process.
    std::lock_guard lock(heldMutex);
    if (heldNames.count(safe)) {
        alreadyExists = true;
        return nullptr;
    }
    fs::path file = RuntimeFolder() / (safe + ".lock");
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw Error("Cannot create the lock \"" + name + "\": " + std::strerror(errno));
    // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK, which is reported through
    // alreadyExists; other errors raise.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved because close may change errno.
        int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) {
            alreadyExists = true;
            return nullptr;
        }
        throw Error("Cannot take the lock \"" + name + "\": " + std::strerror(err));
    }
    heldNames.insert(safe);
    return std::unique_ptr<NamedMutex>(new NamedMutex(safe, fd));
}

int StartProgram(const fs::path& program, const std::vector<std::string>& arguments,
                 const fs::path& workingFolder) {
    std::vector<std::string> argvStore;
    std::vector<char*> argv = ArgumentVector(program, arguments, argvStore);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    // The started program gets the standard streams only: a descriptor this process was
    // handed (such as a lock its starter holds) must not live on in a program that may
    // outlive it.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (rc != 0)
        throw Error("Cannot start \"" + program.string() + "\": " + std::strerror(rc));
    return pid;
}

int WaitForProgram(int pid) {
    int status = 0;
    // A signal handler can interrupt the wait without the child having ended; only then is it
    // repeated.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool WaitForProgramUntil(int pid, std::chrono::milliseconds limit, const std::function<bool()>& stop,
                         int* exitCode) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The polling pause doubles from 1 ms through 2, 4, 8 and 16 up to 20 ms: short programs are
    // noticed quickly and long ones cost little.
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            if (exitCode)
                *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return true;
        }
        if (done < 0 && errno != EINTR) {
            if (exitCode)
                *exitCode = -1;
            return true;  // not our child any more: nothing left to wait for
        }
        // Checked after waitpid, so a program that has already ended counts as ended even when the
        // limit is over. With a limit of 0 a running program is killed in the first round.
        if (std::chrono::steady_clock::now() >= deadline || (stop && stop())) {
            ::kill(pid, SIGKILL);
            // SIGKILL cannot be caught, so this wait is for the kernel to end the program; without
            // it a zombie would remain.
            WaitForProgram(pid);
            if (exitCode)
                *exitCode = -1;
            return false;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

void StartDetachedProgram(const fs::path& program, const std::vector<std::string>& arguments) {
    // Checked beforehand because a failing execve in the grandchild shows only as exit code 127,
    // which nobody collects.
    if (::access(program.c_str(), X_OK) != 0)
        throw Error("Cannot start \"" + program.string() + "\": " + std::strerror(errno));
    std::vector<std::string> argvStore;
    // Built before the fork: allocating in the child could block on a heap lock that another
    // thread held at that moment.
    std::vector<char*> argv = ArgumentVector(program, arguments, argvStore);
    const pid_t child = ::fork();
    if (child < 0)
        throw Error("Cannot start \"" + program.string() + "\": " + std::strerror(errno));
    // The child forks again and exits, so the grandchild loses its parent and is reaped by the
    // system's init or subreaper.
    if (child == 0) {
        // Only calls that are safe in the child of a process with threads.
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            ::close_range(3, ~0U, 0);  // the standard streams only, as StartProgram
            ::execve(argv[0], argv.data(), environ);
            ::_exit(127);
        }
        ::_exit(grandchild < 0 ? 1 : 0);
    }
    // Reaps the short-lived child; its exit code is 1 when the second fork failed.
    if (WaitForProgram(child) != 0)
        throw Error("Cannot start \"" + program.string() + "\"");
}

void OpenWithDesktop(const std::string& target) {
    // xdg-open decides the handler; the target is one argument, never parsed by a shell.
    StartDetachedProgram("/usr/bin/xdg-open", {target});
}

}  // namespace platform::process
