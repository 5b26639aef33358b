#pragma once
// File and folder utilities: path placeholders, temporary names, verified
// copies, deletions and attribute sweeps, special folders, free space, path
// text, the folder walk behind shell file operations, the file-name hash and
// the folder watcher thread.
//
// Paths are written with "/"; paths read from data files may hold "\" as well,
// and both count as folder delimiters wherever a path is taken apart.
#include "core/Threads.h"
#include "platform/base/Error.h"
#include "platform/base/Types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The temporary folder of the program (the private temporary root), with a trailing "/".
std::string GetTempFolder();

// Cuts a log file back once it passes maxSize: drops its oldest whole lines
// until about a quarter of the cap is free. The shortened copy is written first
// and replaces the log only once it was written whole: on a full disk the log
// stays as it was (and EInOutError is raised).
void TrimLogFile(const std::string& fileName, int32_t maxSize);

// At start-up: removes the temporary files that saves of an earlier run, killed
// half-way, left beside their targets, and from now on notes every save's
// temporary file (in the user's data folder) until the save is done.
void RemoveStaleSaveFiles();

// --- Path placeholders ("{Data}", "{DataLng}") ---------------------------------

// Registers or replaces a placeholder; folderWithDelimiter receives the folder
// with a trailing delimiter. Placeholder names match ignoring case.
void RegisterPathPlaceholder(std::string& folderWithDelimiter, const std::string& placeholder,
                             const std::string& folder);
// The first registered placeholder that starts path is replaced by its folder;
// the rest of the path gets "/" delimiters. Other paths come back unchanged.
std::string ExpandPathPlaceholder(const std::string& path);
// The reverse: a path inside a registered folder (the folder followed by a
// delimiter or the end of the path) starts with the placeholder instead.
std::string CollapsePathPlaceholder(const std::string& path);
// Tests and the application's restart forget every placeholder.
void ClearPathPlaceholders();

// --- Temporary names -------------------------------------------------------------

// The first name folder + mask that does not exist yet, the first "*" of mask
// replaced in turn by nothing, 0, 1, 2, ...
std::string GetFreeFileName(const std::string& folder, const std::string& mask);
// The same in the temporary folder; the file is created there (empty, mode
// 0600) in the same step, so no other process can take the name in between.
std::string GetTempFileNameFromMask(const std::string& mask);
// mask with its first "*" replaced by a new GUID in braces.
std::string ReplaceMaskWithGUID(const std::string& mask);
// A new, created file in the temporary folder named ReplaceMaskWithGUID(mask).
std::string GetTempFileNameWithGUID(const std::string& mask);
// True when no new file can be created in the folder (path ends with a delimiter).
bool IsPathWriteProtected(const std::string& path);

// --- Copies, deletion, attributes -------------------------------------------------

// The attribute bits of the system's file searches. Read-only is a file
// without its owner's write permission; hidden is a name beginning with ".".
constexpr int32_t faReadOnly = 0x01;
constexpr int32_t faHidden = 0x02;
constexpr int32_t faSysFile = 0x04;
constexpr int32_t faDirectory = 0x10;
constexpr int32_t faArchive = 0x20;
constexpr int32_t faAnyFile = 0x3F;

// Copies source to target through a temporary file beside the target, which
// takes the target's place only once its size matched the source. False on
// any failure; the target is then as it was, and failure (when given) tells
// what kept the target from being written. Never raises.
bool CopyFileVerified(const std::string& source, const std::string& target,
                      platform::FileFailure* failure = nullptr);
// True when no file of that name is there any more (deleted, or its folder gone);
// a file that is there but cannot be read is not gone.
bool FileIsGone(const std::string& file);
// Deletes the folder's entries (subfolders too with recursive); links are
// removed, never followed. After the first failure nothing more is deleted
// and the result is false. With removeFolder the folder goes too on success.
bool DeleteFolderContents(const std::string& folder, bool recursive, bool removeFolder);
// Deletes every entry of folder matching mask ("*" and "?") with the search
// attributes; true when anything matched.
bool DeleteMatching(const std::string& folder, const std::string& mask, int32_t attributes);
// For every file of folder (not hidden): attributes = (attributes & ~clearMask) | setMask.
// Links are left alone.
void SetFilesAttributes(const std::string& folder, int32_t clearMask, int32_t setMask);
// Marks a regular file read-only (every write permission taken away) or writable
// by its owner again. A link in the file's place is not followed: false then, and
// when the file cannot be changed.
bool SetFileReadOnly(const std::string& fileName, bool readOnly);
// Deletes every file of folder (not hidden) except those with a keepMask bit and no forceMask bit.
void DeleteUnmarkedFiles(const std::string& folder, int32_t forceMask, int32_t keepMask);
// The file's attribute bits; -1 when it does not exist.
int32_t FileGetAttr(const std::string& fileName);
// The whole file; raises EInOutError when it cannot be read.
std::string LoadFileToMemoryStream(const std::string& fileName);
// The number of entries of the folder that match mask ("." and ".." included when they match).
int32_t CountFiles(const std::string& folder, const std::string& mask);

// --- Special folders, free space -------------------------------------------------

// The shell's special-folder numbers the system asks for.
constexpr int32_t CSIDL_DESKTOP = 0x00;
constexpr int32_t CSIDL_PERSONAL = 0x05;  // documents
constexpr int32_t CSIDL_MYMUSIC = 0x0D;
constexpr int32_t CSIDL_MYVIDEO = 0x0E;
constexpr int32_t CSIDL_DESKTOPDIRECTORY = 0x10;
constexpr int32_t CSIDL_APPDATA = 0x1A;
constexpr int32_t CSIDL_LOCAL_APPDATA = 0x1C;
constexpr int32_t CSIDL_INTERNET_CACHE = 0x20;
constexpr int32_t CSIDL_COMMON_APPDATA = 0x23;
constexpr int32_t CSIDL_MYPICTURES = 0x27;
constexpr int32_t CSIDL_PROFILE = 0x28;

// The folder with a trailing delimiter; "" for a folder this system does not have.
std::string GetSpecialFolderPath(int32_t csidl);
// The user's picture folder (created when missing), else documents, else "/";
// no trailing delimiter. Never raises.
std::string GetMyPicturesFolder();
// Where the file dialogs of the user's own documents (photo books, ISO images)
// start: the folder of the file last chosen in one of them during this run,
// else the user's documents folder, else the home folder; never the program's
// folder. No trailing delimiter.
std::string DocumentDialogFolder();
// Remembers the folder of a file the user chose in such a dialog.
void RememberDocumentDialogFolder(const std::string& chosenFile);
// Free bytes of the file system that holds path; -1 when there is none.
int64_t GetDiskFree(const std::string& path);
// The space a file of size bytes is reckoned to take: whole 512 KiB blocks, one added.
int64_t GetSpaceOnDisk(const std::string& drive, int64_t size);
// -1 when the file does not exist.
int64_t GetFileSize64(const std::string& fileName);

// --- Path text ----------------------------------------------------------------------

std::string IncludeTrailingBackslash(const std::string& path);  // adds "/" unless a delimiter ends it
std::string ExtractFileNameNoExt(const std::string& path);
std::string ExtractFileExtNoDot(const std::string& fileName);
// "/a/b/" gives "/a/", the root stays itself.
std::string ExtractParentFolder(const std::string& path);
std::string ExtractLastFolderName(const std::string& path);
// fileName relative to folder (given without a trailing delimiter).
std::string RelativePathToFolder(const std::string& folder, const std::string& fileName);
// Replaces every from by to; nothing happens when to is the zero character.
void ReplaceChar(std::string& s, char from, char to);

// --- Folder walk and file operations -------------------------------------------

// One entry of a folder walk; nullptr stands for the start folder itself.
struct TSearchRec {
    std::string Name;
    int32_t Attr = 0;
    int64_t Size = 0;
};

using TListFolderTreeCallback =
    std::function<void(std::vector<std::string>& strings, const std::string& startFolder,
                       const std::string& currentFolder, const TSearchRec* entry,
                       const std::vector<std::string>& exts)>;

void ListFolderTree(std::vector<std::string>& strings, const std::string& folder,
                    const TListFolderTreeCallback& callback, const std::vector<std::string>& exts,
                    int32_t maxDepth, bool includeStart, bool foldersOnly);
// Adds current folder + entry + "/*." + ext for every ext.
void ListFolderTreeMaskCallback(std::vector<std::string>& strings, const std::string& startFolder,
                                const std::string& currentFolder, const TSearchRec* entry,
                                const std::vector<std::string>& exts);
// Adds the entry's path relative to the start folder, with a trailing delimiter, + ext for every ext.
void ListFolderTreeRelativeCallback(std::vector<std::string>& strings, const std::string& startFolder,
                                    const std::string& currentFolder, const TSearchRec* entry,
                                    const std::vector<std::string>& exts);

constexpr uint32_t FO_MOVE = 1;
constexpr uint32_t FO_COPY = 2;
constexpr uint32_t FO_DELETE = 3;
constexpr uint32_t FO_RENAME = 4;
constexpr uint32_t FOF_RENAMEONCOLLISION = 0x0008;
constexpr uint32_t FOF_NOCONFIRMATION = 0x0010;
constexpr uint32_t FOF_ALLOWUNDO = 0x0040;
constexpr uint32_t FOF_FILESONLY = 0x0080;

namespace platform::shell {
class FileOperationObserver;
}

// One file operation on a list of names (a name may end in a mask such as
// "/card/DCIM/*.JPG"; FOF_FILESONLY lets a mask take files only). Copy and move
// put every item into the one target folder (to[0], made when missing) side by
// side, folders with everything below them. A taken name: with
// FOF_RENAMEONCOLLISION the new item becomes "name (2).ext", "name (3).ext",
// ...; with FOF_NOCONFIRMATION it replaces the old one (folders are merged);
// otherwise the observer asks (without one both are kept). Delete moves to the
// trash with FOF_ALLOWUNDO and deletes for good without it, after the
// observer's confirmation unless FOF_NOCONFIRMATION. Rename gives from[i] the
// name to[i] and replaces a taken name only with FOF_NOCONFIRMATION.
// The work runs through RunFileOperation (core/FileOperations.h); observer null
// takes the application's. True when everything succeeded.
bool ShellFileOperation(platform::WindowHandle form, const std::vector<std::string>& from,
                        const std::vector<std::string>& to, uint32_t flags, uint32_t func,
                        platform::shell::FileOperationObserver* observer = nullptr);
// The files with one of exts below source (down to maxDepth levels) in one
// ShellFileOperation into target.
bool ShellFileOperationByExt(platform::WindowHandle form, const std::string& source, const std::string& target,
                             const std::vector<std::string>& exts, int32_t maxDepth, uint32_t func,
                             uint32_t flags, platform::shell::FileOperationObserver* observer = nullptr);

// --- Hash --------------------------------------------------------------------------

// A quick 32-bit hash of the characters before a file name's extension.
uint32_t GetFileNameHash(const std::string& name);

// --- Folder watcher ----------------------------------------------------------------

namespace platform::files {
class ChangeNotification;
}

// Watches folders and posts Message to a window once per burst of changes,
// 500 ms after the burst's last change. Its owner stops it with StopThread.
class TDirWatcherThread : public TUVOThread {
public:
    // Gives the window's current handle; called on the watcher's thread before
    // each message, so it must be safe to call from there.
    using THandleSource = std::function<platform::WindowHandle()>;

    TDirWatcherThread(platform::WindowHandle handle, uint32_t message, const std::string& folder, bool subtree,
                      uint32_t filter, THandleSource control, const std::string& name);
    ~TDirWatcherThread() override;

    // Created and running, as the watcher is meant to be used.
    static std::shared_ptr<TDirWatcherThread> Create(platform::WindowHandle handle, uint32_t message,
                                                     const std::string& folder, bool subtree, uint32_t filter,
                                                     THandleSource control, const std::string& name);

    // Watches one more folder, from the next wait on; any thread. The index of
    // its notification, or -1 when the folder cannot be watched.
    int32_t AddFolder(const std::string& folder, bool subtree, uint32_t filter);

    int32_t LastIndex() const { return lastIndex_.load(); }
    int32_t LastResult() const { return lastResult_.load(); }
    // The indexes of the folders that changed since the last call, each once,
    // in ascending order; any thread.
    std::vector<int32_t> TakeChanged();
    // A burst of changes is told at the latest this long after it began, and
    // then again as it goes on (0, the default: once it has ended).
    void SetLongestWait(int32_t milliseconds) { longestWait_ = milliseconds; }

protected:
    void Execute() override;

private:
    std::vector<std::shared_ptr<platform::files::ChangeNotification>> TakeHandles();

    std::atomic<platform::WindowHandle> handle_;
    const THandleSource control_;
    const uint32_t message_;
    std::atomic<int32_t> lastIndex_{-1};
    std::atomic<int32_t> lastResult_{0};
    std::atomic<int32_t> longestWait_{0};
    std::mutex handlesLock_;  // guards the two below
    std::vector<std::shared_ptr<platform::files::ChangeNotification>> handles_;
    std::vector<int32_t> changed_;
};
