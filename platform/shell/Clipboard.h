#pragma once
// Files on the system clipboard, in the forms desktop file managers exchange:
// "text/uri-list", "x-special/gnome-copied-files" (its first line "copy" or
// "cut") and "application/x-kde-cutselection" ("1" for a cut), with the paths
// as plain text besides. Main thread only (the clipboard belongs to it); off
// it, or without a GUI application, nothing is put and nothing is read.
#include <string>
#include <vector>

namespace platform::shell {

// Puts the files (absolute paths, stored bytes) on the clipboard for copying
// or, with cut, for moving. False when there is no clipboard.
bool SetClipboardFiles(const std::vector<std::string>& paths, bool cut);

struct ClipboardFiles {
    std::vector<std::string> Paths;    // the local files that exist, lexically normal
    std::vector<std::string> Refused;  // entries that were not: another host, another scheme, missing
    bool Cut = false;
    bool HasFileList = false;          // the clipboard holds a file list at all
};

// What the clipboard holds. Clipboard contents come from other programs: an
// entry counts only as a "file:" address without a host (or "localhost") that
// names an existing item by an absolute path.
ClipboardFiles ReadClipboardFiles();

// True when the clipboard holds at least one existing local file.
bool ClipboardHasFiles();

// After a cut has been pasted: empties the clipboard when it still holds
// exactly those files, as file managers do.
void ClearClipboardIfFiles(const std::vector<std::string>& paths);

// "file://" addresses of paths and back (bytes percent-encoded); exposed for
// the tests and for drags to other programs.
std::string FileUri(const std::string& path);
bool FileUriToPath(const std::string& uri, std::string& path);

}  // namespace platform::shell
