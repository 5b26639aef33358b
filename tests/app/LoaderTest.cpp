/*
 * Runs the Loader program as a child process in a folder of its own, beside a program called
 * albaro that records its arguments, and checks the arguments passed on, the exit code and the
 * error output.
 */
#include "app/LaunchMarker.h"
#include "tests/app/ProgramRunner.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace apptest;

TEST(Loader, StartsTheProgramWithTheMarkerFirstAndPassesItsExitCodeOn) {
    const fs::path folder = MakeProgramFolder({"Loader"});
    // The exit code 7 cannot be confused with the 1 that the loader returns itself when there is
    // no program to start.
    WriteRecordingProgram(folder, "albaro", 7);
    struct TCase {
        std::vector<std::string> arguments;
        std::vector<std::string> programArguments;
    };
    const std::vector<TCase> cases = {
        {{}, {LaunchMarker}},
        {{"-f", "a folder"}, {LaunchMarker, "-f", "a folder"}},
        // started by the program itself: the marker is not doubled
        {{LaunchMarker, "-dd"}, {LaunchMarker, "-dd"}},
    };
    for (const auto& c : cases) {
        // The record of the case before would otherwise satisfy the wait below.
        fs::remove(folder / "albaro-args.txt");
        auto result = RunProgram(folder / "Loader", c.arguments);
        EXPECT_EQ(result.ExitCode, 7);
        std::vector<std::string> recorded;
        ASSERT_TRUE(WaitForRecordedArguments(folder, "albaro", recorded));
        EXPECT_EQ(recorded, c.programArguments);
    }
}

TEST(Loader, MissingProgramIsReported) {
    const fs::path folder = MakeProgramFolder({"Loader"});
    auto result = RunProgram(folder / "Loader", {});
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_NE(result.Stderr.find("albaro"), std::string::npos);
}
