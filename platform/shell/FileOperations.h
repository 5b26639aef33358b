#pragma once
// The file-operation engine behind the shell verbs and the shell file
// operations: copy, move, trash and delete of files and whole folders, with an
// observer that sees the progress, settles name conflicts and may cancel.
//
// Copies are written to a hidden temporary file beside their target and take
// their name only once complete, so a cancelled or failed copy leaves no part
// of a file behind. Links are copied as links, inside folders too; nothing is
// followed. A move on one file system is a rename; across file systems each
// file is copied, flushed to disk and compared with its source before the
// source goes (the flush is done for a few dozen megabytes of copies at once,
// while the next files are being copied). The engine runs on the calling
// thread; the observer is called on that thread too.
#include <cstdint>
#include <string>
#include <vector>

namespace platform::shell {

enum class FileOperationKind { Copy, Move, Trash, Delete };

// What happens when an item of the same name is in the way.
enum class ConflictPolicy {
    Ask,       // the observer decides (without one: keep both)
    KeepBoth,  // the new item gets a free name: "name (2).ext", "name (3).ext", ...
    Replace,   // the new item takes the old one's place (folders are merged)
    Fail,      // the item is not placed and counts as failed
};

enum class ConflictAction { Replace, KeepBoth, Skip, Cancel };

struct ConflictAnswer {
    ConflictAction Action = ConflictAction::KeepBoth;
    bool ForAll = false;  // the same answer for every later conflict of this operation
};

struct FileConflict {
    std::string Source;        // the item being placed
    std::string Target;        // the item in its way
    std::string KeepBothPath;  // where "keep both" would put it
    bool SourceIsFolder = false;
    bool TargetIsFolder = false;
};

struct FileOperation {
    FileOperationKind Kind = FileOperationKind::Copy;
    std::vector<std::string> Sources;  // absolute paths of files, links or folders
    std::string TargetFolder;          // copy and move: the folder that receives them (must exist)
    ConflictPolicy Conflicts = ConflictPolicy::Ask;
    bool Confirm = false;              // trash and delete: the observer confirms first
};

struct FileOperationTotals {
    int64_t Items = 0;  // top-level items
    int64_t Files = 0;  // everything but folders, counted through the folders
    int64_t Bytes = 0;  // of the regular files
};

struct FileOperationProgress {
    std::string Source;  // the item at work
    std::string Target;  // where it goes ("" for trash and delete)
    int64_t FilesDone = 0;
    int64_t FilesTotal = 0;
    int64_t BytesDone = 0;
    int64_t BytesTotal = 0;
};

enum class FailureReason {
    Missing,       // the source does not exist
    NotAFolder,    // the target folder does not exist
    IntoItself,    // a folder into itself or below itself
    Exists,        // the name is taken (ConflictPolicy::Fail)
    Read,          // the source could not be read
    Write,         // the copy could not be written (space, rights, ...)
    Verify,        // the copy did not match its source
    RemoveSource,  // a moved item's source could not be removed; its copy stays
    Trash,         // the item could not be moved to the trash
    Delete,        // the item could not be deleted
    NotSupported,  // sockets, devices, pipes are not copied
};

struct FileOperationFailure {
    std::string Source;
    std::string Target;
    FailureReason Reason = FailureReason::Write;
    std::string Error;  // the system's reason, when there is one
};

struct FileOperationResult {
    bool Cancelled = false;  // by the observer, or its conflict answer
    bool Declined = false;   // a confirmation was answered no
    std::vector<FileOperationFailure> Failures;
    std::vector<std::string> Placed;   // copy and move: where each top-level item went
    std::vector<std::string> Skipped;  // conflicts answered "skip", deletions without trash declined
    int64_t FilesDone = 0;

    bool Succeeded() const { return !Cancelled && !Declined && Failures.empty(); }
};

class FileOperationObserver {
public:
    virtual ~FileOperationObserver() = default;
    // Trash or delete with Confirm set: may it go ahead? forGood: no trash.
    virtual bool ConfirmDelete(const FileOperation& op, bool forGood) { return true; }
    // Items for which no trash exists: delete them for good? Without an
    // observer they stay.
    virtual bool ConfirmDeleteWithoutTrash(const std::vector<std::string>& items) { return false; }
    virtual void Started(const FileOperation& op, const FileOperationTotals& totals) {}
    virtual void Progress(const FileOperationProgress& progress) {}
    virtual ConflictAnswer AskConflict(const FileConflict& conflict) { return {ConflictAction::KeepBoth, true}; }
    // Looked at before every item and every few megabytes of a copy.
    virtual bool CancelRequested() { return false; }
    virtual void Finished(const FileOperation& op, const FileOperationResult& result) {}
};

// Runs the operation; observer may be null. Never throws.
FileOperationResult ExecuteFileOperation(const FileOperation& op, FileOperationObserver* observer);

// The first free name for name in folder: name itself, else "stem (2).ext",
// "stem (3).ext", ... (a folder or a name starting with "." keeps no extension apart).
std::string FreeItemPath(const std::string& folder, const std::string& name, bool isFolder);

}  // namespace platform::shell
