#pragma once
// The start guard: one instance per program file name, every direct start goes
// through the loader, and freshly downloaded files are moved into place before use.
#include "platform/base/Types.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// True when the program may go on in this process, false when it must end now:
// a second instance, or a start without the marker that was handed to the loader.
bool StartGuard(const std::string& loaderName, const std::string& marker);

// The arguments the loader gets: the marker, then every argument of our own command line.
std::vector<std::string> LoaderArguments(const std::string& marker,
                                         const std::vector<std::string>& arguments);

// Deletes "vantogo.pak" and moves "<name>_new.dll" over "<name>.dll" for the
// downloaded imaging libraries, in the given folder. Failures leave the old files.
void ReplaceDownloadedFiles(const std::filesystem::path& folder);

// StartGuard refused because the program runs already in another process.
bool AnotherInstanceRuns();
// The running program's main window goes by a name of its own, so that a second start
// finds it. NameRunningInstance gives it (the entry, once the window is up);
// ShowRunningInstance asks that window to come to the front: false when none is found
// (the first start is still starting up), and the second start then says that it runs.
// The name is the program file's without its extension, unless given.
void NameRunningInstance(platform::WindowHandle mainWindow, const std::string& programName = {});
bool ShowRunningInstance();

// The loader could not be started: called with the message (logged already).
// The entry shows it; without a handler it goes to standard error.
using TLoaderFailureHandler = std::function<void(const std::string& message)>;
void SetLoaderFailureHandler(TLoaderFailureHandler handler);
bool LoaderStartFailed();
