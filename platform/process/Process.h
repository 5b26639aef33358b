#pragma once
// The running program: its file and folder, its command line, a tick count,
// locks named across processes and starting other programs.
#include <chrono>
#include <cstdint>
#include <functional>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace platform::process {

namespace fs = std::filesystem;

// Recorded once by main(); ParamStr(0) is the program file as started.
void SetCommandLine(int argc, const char* const* argv);
int ParamCount();
std::string ParamStr(int index);
std::vector<std::string> CommandLineArguments();  // without the program itself
// The current folder when SetCommandLine was called (before the program changed it):
// where relative paths of the command line point. Empty when it could not be read.
fs::path StartFolder();

fs::path ProgramFile();    // the executable, from /proc/self/exe
fs::path ProgramFolder();  // its folder
std::string ProgramNameWithoutExtension();

// Milliseconds since an arbitrary start, monotonic; wraps like the 32-bit original.
uint32_t GetTickCount();
uint64_t GetTickCount64();

// The calling thread's id as the kernel numbers it.
uint32_t CurrentThreadId();

// Lowers the calling thread's scheduling priority by the given steps (its nice
// value rises). Priorities are only ever lowered: raising needs privileges a
// desktop program does not have. False when the system refused.
bool LowerCurrentThreadPriority(int steps);

// A mutex named across processes: an exclusive lock on a file in the runtime folder.
// Held until the object is destroyed or the process ends.
class NamedMutex {
public:
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Takes the lock; alreadyExists is true (and the result empty) when another
    // process, or another holder in this one, has it. Throws platform::Error when
    // the lock file cannot be made at all.
    static std::unique_ptr<NamedMutex> Create(const std::string& name, bool& alreadyExists);
    const std::string& Name() const { return name_; }

private:
    NamedMutex(std::string name, int fd) : name_(std::move(name)), fd_(fd) {}
    std::string name_;
    int fd_;
};

// Folder of the lock files: $XDG_RUNTIME_DIR/albaro, or "run" in the private temporary root.
fs::path RuntimeFolder();

// Starts a program with an argument vector (no shell); returns its process id.
// workingFolder empty: the current folder. Throws platform::Error when it cannot start.
int StartProgram(const fs::path& program, const std::vector<std::string>& arguments,
                 const fs::path& workingFolder = {});

// Waits for a started program and returns its exit code (-1 when it did not exit normally).
int WaitForProgram(int pid);

// Waits for a started program at most `limit`, looking at stop (when given)
// meanwhile; a program still running then is killed and reaped. True when it
// ended by itself (exitCode gets its code, -1 when it did not exit normally).
bool WaitForProgramUntil(int pid, std::chrono::milliseconds limit, const std::function<bool()>& stop = {},
                         int* exitCode = nullptr);

// Starts a program that nobody waits for, as StartProgram does: it is handed
// to the system at once (through a child that ends right away), so that neither
// a zombie nor a thread of this process waits for it.
void StartDetachedProgram(const fs::path& program, const std::vector<std::string>& arguments);

// Opens a document or folder with the desktop's handler (the shell's "open").
void OpenWithDesktop(const std::string& target);

}  // namespace platform::process
