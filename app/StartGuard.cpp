#include "app/StartGuard.h"

#include "core/DebugUtils.h"
#include "core/SysUtils.h"
#include "app/AppUtils.h"
#include "app/MainWindow.h"
#include "platform/messages/Endpoints.h"
#include "platform/messages/Messages.h"
#include "platform/base/Error.h"
#include "platform/process/Process.h"

#include <iostream>
#include <system_error>

namespace fs = std::filesystem;
namespace process = platform::process;

namespace {

TLoaderFailureHandler loaderFailureHandler;
bool loaderStartFailed = false;
bool anotherInstanceRuns = false;

std::string RunningInstanceName(const std::string& programName = {}) {
    return (programName.empty() ? process::ProgramNameWithoutExtension() : programName) + ".MainWindow";
}

void RemoveQuietly(const fs::path& file) {
    std::error_code ec;
    fs::remove(file, ec);
}

void ReportLoaderFailure(const std::string& message) {
    loaderStartFailed = true;
    try {
        WriteReport(message);
    } catch (const std::exception&) {
        // the report log is unwritable too; the message is still shown below
    }
    if (loaderFailureHandler)
        loaderFailureHandler(message);
    else
        std::cerr << message << std::endl;
}

}  // namespace

void SetLoaderFailureHandler(TLoaderFailureHandler handler) {
    loaderFailureHandler = std::move(handler);
}

bool LoaderStartFailed() { return loaderStartFailed; }

bool AnotherInstanceRuns() { return anotherInstanceRuns; }

void NameRunningInstance(platform::WindowHandle mainWindow, const std::string& programName) {
    try {
        platform::messages::NameWindow(mainWindow, RunningInstanceName(programName));
    } catch (const std::exception& e) {
        // A second start then only says that the program runs.
        WriteReport(std::string("The main window could not be named for a second start: ") + e.what());
    }
}

bool ShowRunningInstance() {
    try {
        const platform::WindowHandle window = platform::messages::FindWindowByName(RunningInstanceName());
        return window && platform::messages::PostMessage(window, WM_ShowRunningInstance);
    } catch (const std::exception&) {
        return false;
    }
}

std::vector<std::string> LoaderArguments(const std::string& marker,
                                         const std::vector<std::string>& arguments) {
    // An argument vector keeps an argument with a blank whole: no quoting needed.
    std::vector<std::string> result{marker};
    result.insert(result.end(), arguments.begin(), arguments.end());
    return result;
}

void ReplaceDownloadedFiles(const fs::path& folder) {
    RemoveQuietly(folder / "vantogo.pak");
    for (const char* name : {"_ISEffects10", "_ISource22"}) {
        const fs::path fresh = folder / (std::string(name) + "_new.dll");
        std::error_code ec;
        if (!fs::is_regular_file(fs::symlink_status(fresh, ec)))
            continue;
        // One rename over the target: the old file stays until the new one takes its place.
        fs::rename(fresh, folder / (std::string(name) + ".dll"), ec);
    }
}

bool StartGuard(const std::string& loaderName, const std::string& marker) {
    const fs::path programFolder = process::ProgramFolder();
    std::error_code ec;
    fs::current_path(programFolder, ec);
    if (ec)
        throw EInOutError("Cannot change to the program folder " + programFolder.string() + ": " +
                          ec.message());
    ReadDebugConfig();

    if (!IsDebugMode() && process::ParamStr(1) != marker) {
        const fs::path loader = programFolder / loaderName;
        try {
            // In the folder the customer started from: relative paths of the command line
            // ("-F list.txt") keep their meaning for the program the loader starts.
            std::error_code folderError;
            fs::path startFolder = process::StartFolder();
            if (!startFolder.empty() && !fs::is_directory(startFolder, folderError))
                startFolder.clear();
            process::StartProgram(loader, LoaderArguments(marker, process::CommandLineArguments()), startFolder);
        } catch (const std::exception& e) {
            ReportLoaderFailure("The program could not be started through \"" + loader.string() +
                                "\": " + e.what());
        }
        return false;
    }

    // Taken only after the marker check: a program started by the loader must not
    // meet the lock of the process that started the loader.
    if (!TakeStartGuardMutex(process::ProgramNameWithoutExtension())) {
        anotherInstanceRuns = true;
        return false;
    }

    ReplaceDownloadedFiles(programFolder);
    return true;
}
