/*
 * Sets up a sandbox folder with copied programs or recording shell scripts, runs a program as a
 * child process and collects its exit code and error output. A recording script and the function
 * that waits for it agree only through the file name built from the program's name. Both waits are
 * bounded, so a stuck program cannot hang the tests.
 */
#include "tests/app/ProgramRunner.h"

#include "platform/process/Process.h"
#include "tests/common/TestSupport.h"
#include "tests/common/Waits.h"

#include <chrono>
#include <fcntl.h>
#include <csignal>
#include <fstream>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace apptest {

fs::path BuiltProgramsFolder() { return platform::process::ProgramFolder().parent_path() / "bin"; }

fs::path MakeProgramFolder(const std::vector<std::string>& programs) {
    fs::path folder = testsupport::SandboxFolder() / "program";
    fs::create_directories(folder);
    // copy_file without options throws if the target exists, so a name may be listed only once,
    // and not again for the same sandbox.
    for (const auto& name : programs)
        fs::copy_file(BuiltProgramsFolder() / name, folder / name);
    return folder;
}

void WriteRecordingProgram(const fs::path& folder, const std::string& name, int exitCode) {
    const fs::path script = folder / name;
    // The script writes to a ".part" file and then renames it, so once the final file exists it is
    // complete.
    testsupport::WriteFile(script, "#!/bin/sh\n"
                                   "out=\"$(dirname \"$0\")/" + name + "-args.txt\"\n"
                                   "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$out.part\"\n"
                                   "mv \"$out.part\" \"$out\"\n"
                                   "exit " + std::to_string(exitCode) + "\n");
    fs::permissions(script, fs::perms::owner_all);
}

bool WaitForRecordedArguments(const fs::path& folder, const std::string& name,
                              std::vector<std::string>& arguments) {
    const fs::path file = folder / (name + "-args.txt");
    if (!testsupport::WaitUntil([&] { return fs::exists(file); }))
        return false;
    // Cleared only after the file appeared, so a timeout leaves the caller's vector untouched. An
    // argument holding a line break comes back as two entries.
    arguments.clear();
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        arguments.push_back(line);
    return true;
}

TRunResult RunProgram(const fs::path& program, const std::vector<std::string>& arguments) {
    const fs::path errFile = testsupport::SandboxFolder() / "stderr.txt";
    std::vector<std::string> store{program.string()};
    store.insert(store.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // Pointers are taken only once store is complete, since growing it could move the strings.
    for (auto& a : store)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + program.string());
    TRunResult result;
    int status = 0;
    // A program that does not end on its own is stopped after the shared bound of a wait (and fails the test).
    if (!testsupport::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) != 0; })) {
        kill(pid, SIGKILL);
        // This blocking call reaps the killed child and fills status.
        waitpid(pid, &status, 0);
    }
    // An exit with 3 gives 3; death by a signal, as after the kill above, gives -1.
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.Stderr = testsupport::ReadFile(errFile);
    return result;
}

}  // namespace apptest
