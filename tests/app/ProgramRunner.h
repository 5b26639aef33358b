#pragma once
// Runs a copy of the built programs in a fixture program folder.
#include <filesystem>
#include <string>
#include <vector>

namespace apptest {

struct TRunResult {
    int ExitCode = -1;
    std::string Stderr;
};

// The folder of the built programs (beside the test programs' folder).
std::filesystem::path BuiltProgramsFolder();

// A program folder in the sandbox with a copy of the named built programs.
std::filesystem::path MakeProgramFolder(const std::vector<std::string>& programs);

// A shell script that writes its arguments, one a line, to "<name>-args.txt" beside it.
void WriteRecordingProgram(const std::filesystem::path& folder, const std::string& name,
                           int exitCode = 0);

// The recorded arguments; waits for them to appear (the shared bound of a wait).
bool WaitForRecordedArguments(const std::filesystem::path& folder, const std::string& name,
                              std::vector<std::string>& arguments);

TRunResult RunProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments);

}  // namespace apptest
