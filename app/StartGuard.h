#pragma once
// The start guard: one instance per program file name, every direct start goes
// through the loader, and freshly downloaded files are moved into place before use.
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

// The loader could not be started: called with the message (logged already).
// The entry shows it; without a handler it goes to standard error.
using TLoaderFailureHandler = std::function<void(const std::string& message)>;
void SetLoaderFailureHandler(TLoaderFailureHandler handler);
bool LoaderStartFailed();
