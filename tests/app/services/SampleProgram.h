#pragma once
// The set-up of the services tests that start the application: a program folder in the
// sandbox with the bundled data, read unencrypted, and the application's arguments for it.
#include "app/Application.h"
#include "core/DebugUtils.h"
#include "tests/common/TestSupport.h"

#include <filesystem>

namespace servicestest {

inline TUVOAppArgs SampleProgramArgs(const std::filesystem::path& programFolder) {
    namespace fs = std::filesystem;
    TDebugSwitches switches;
    switches.DisableEncrypting = true;
    SetDebugSwitches(switches);
    fs::create_directories(programFolder);
    fs::copy(testsupport::SourceFolder() / "data", programFolder / "Data", fs::copy_options::recursive);
    TUVOAppArgs args;
    args.ShortName = "qmv";
    args.ProgramFolder = programFolder;
    return args;
}

}  // namespace servicestest
