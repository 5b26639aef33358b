/*
 * Carries out copy, move, trash and delete requests and tells an optional observer how they go.
 * ExecuteFileOperation runs one Engine per request, which measures the sources and then works
 * through them in RunRemoval or RunPlacement; there Place settles name conflicts and hands over to
 * PlaceFolder, PlaceLink or PlaceFile. A move tries a rename first and copies only across file
 * systems; such file copies wait in pending_ until FinishPending checks them and removes their
 * sources. Failures of single items are collected and the rest goes on, while a cancel ends the
 * walk.
 */
#include "platform/shell/FileOperations.h"

#include "platform/shell/ItemIdList.h"
#include "platform/shell/Trash.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <optional>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform::shell {

namespace {

constexpr int64_t ChunkSize = 8 << 20;    // copied between two looks at the observer
constexpr size_t BufferSize = 1 << 20;    // read and write when the kernel cannot copy
// Moves across file systems wait for their flush this far behind the copying.
constexpr int64_t PendingBytes = 64 << 20;
// The count bounds the open files too: a pending copy holds two descriptors, so the 33rd, which
// sets off the flush, brings them to 66.
constexpr size_t PendingFiles = 32;

// The root already ends in a slash; without this case it would give "//name".
std::string Join(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string NameOf(const std::string& path) {
    const size_t at = path.find_last_of('/');
    return at == std::string::npos ? path : path.substr(at + 1);
}

// "/a/b" gives "/a"; "/a" gives "/", not an empty string.
std::string ParentOf(const std::string& path) {
    const size_t at = path.find_last_of('/');
    if (at == std::string::npos || at == 0)
        return "/";
    return path.substr(0, at);
}

// A path that PathToItems refuses goes on unchanged, and the calls made with it decide the
// outcome.
std::string Normal(const std::string& path) {
    ItemIdList list;
    return PathToItems(path, list) ? ItemsToPath(list) : path;
}

// Owns one file descriptor, with -1 for none. It cannot be copied, since two owners would close
// the same number twice and the second close could hit a file opened in between.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    void Reset(int fd = -1) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    // Closes and tells whether the close succeeded (a late write error shows here).
    bool Close() {
        // Forgotten before it is closed, because Linux gives the number free even when close
        // reports an error; the destructor must not close it again.
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

// Renames without replacing an existing item; errno on failure.
int RenameNoReplace(const std::string& from, const std::string& to) {
#ifdef SYS_renameat2
    // The kernel checks and renames in one step, so an item that appears at the last moment is not
    // overwritten.
    if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // EINVAL and ENOSYS can mean that the file system or the kernel lacks this flag, so the check
    // is then made by hand. Other codes are the answer itself: callers act on EXDEV and EEXIST.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
#endif
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0)
        return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// With replace, a plain rename swaps the item in at once, so the name is at no moment without one.
int RenameItem(const std::string& from, const std::string& to, bool replace) {
    if (replace)
        return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    return RenameNoReplace(from, to);
}

// Removes an item and everything below it, never following a link.
bool RemoveTree(const std::string& path, std::string& error) {
    // A link is judged as itself: a link to a folder is unlinked here, and the folder it points at
    // keeps its contents.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        if (::unlink(path.c_str()) == 0)
            return true;
        error = std::strerror(errno);
        return false;
    }
    DIR* dir = ::opendir(path.c_str());
    if (!dir) {
        error = std::strerror(errno);
        return false;
    }
    // The names are read in full and the folder closed before anything is removed, since deleting
    // during readdir may change what it returns. It also keeps deep trees from holding one open
    // folder per level.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    bool ok = true;
    // The call stands to the left of &&, so the other entries are still removed after one has
    // failed. The folder itself then stays, and error holds the last failure.
    for (const std::string& name : names)
        ok = RemoveTree(Join(path, name), error) && ok;
    if (ok && ::rmdir(path.c_str()) != 0) {
        error = std::strerror(errno);
        ok = false;
    }
    return ok;
}

// An empty list with err 0 is an empty folder; with err set, the folder could not be opened.
// Sorting gives the same order on every run, whatever the file system returns.
std::vector<std::string> FolderNames(const std::string& folder, int& err) {
    std::vector<std::string> names;
    err = 0;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        err = errno;
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// Folders are not counted themselves, and links and special files count as files without bytes: a
// folder with a 10-byte file and a link adds 2 files and 10 bytes. What cannot be read adds
// nothing.
void Measure(const std::string& path, FileOperationTotals& totals) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return;
    if (!S_ISDIR(st.st_mode)) {
        ++totals.Files;
        if (S_ISREG(st.st_mode))
            totals.Bytes += st.st_size;
        return;
    }
    int err = 0;
    for (const std::string& name : FolderNames(path, err))
        Measure(Join(path, name), totals);
}

// Inode numbers repeat from one file system to the next, so the device must match too.
bool SameEntry(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Serves one operation and keeps a reference to it, so the operation must outlive the Engine.
// Finished files are counted in result_ and bytes in progress_; Report brings the two together.
class Engine {
public:
    Engine(const FileOperation& op, FileOperationObserver* observer) : op_(op), observer_(observer) {}
    ~Engine() {
        // The sources of these copies still stand, because only Finish removes them, so dropping
        // the temporary files loses nothing.
        for (const PendingCopy& copy : pending_)  // only left after an exception
            ::unlink(copy.Temp.c_str());
    }

    FileOperationResult Run() {
        if (op_.Kind == FileOperationKind::Trash || op_.Kind == FileOperationKind::Delete) {
            RunRemoval();
        } else {
            RunPlacement();
            // Runs however the placement ended, and before Finished, so that late failures and
            // placed paths are in the result the observer sees.
            FinishPending();
        }
        if (observer_)
            observer_->Finished(op_, result_);
        // The result is moved out of the member, so an Engine can run only once.
        return std::move(result_);
    }

private:
    // --- progress and cancel -------------------------------------------------

    bool Cancelled() {
        // Once set, the flag stays, and the observer is not asked again.
        if (!result_.Cancelled && observer_ && observer_->CancelRequested())
            result_.Cancelled = true;
        return result_.Cancelled;
    }

    void Report(const std::string& source, const std::string& target) {
        // Kept in progress_ so that CopyData can report more bytes for the same item without
        // knowing its names.
        progress_.Source = source;
        progress_.Target = target;
        progress_.FilesDone = result_.FilesDone;
        if (observer_)
            observer_->Progress(progress_);
    }

    void AddBytes(int64_t bytes) { progress_.BytesDone += bytes; }

    // Counts a whole tree as done (renamed or skipped at once).
    void CountDone(const std::string& path) {
        // Measures the tree where it stands now: after a rename callers must pass the new path, as
        // the old one would count as nothing.
        FileOperationTotals part;
        Measure(path, part);
        result_.FilesDone += part.Files;
        AddBytes(part.Bytes);
    }

    void Fail(const std::string& source, const std::string& target, FailureReason reason, int err) {
        // An err of 0 leaves the text empty, for failures that no system call reported.
        result_.Failures.push_back({source, target, reason, err ? std::strerror(err) : std::string()});
    }

    void Fail(const std::string& source, const std::string& target, FailureReason reason, const std::string& error) {
        result_.Failures.push_back({source, target, reason, error});
    }

    void Start(const FileOperationTotals& totals) {
        totals_ = totals;
        progress_.FilesTotal = totals.Files;
        progress_.BytesTotal = totals.Bytes;
        if (observer_)
            observer_->Started(op_, totals_);
    }

    // --- trash and delete -------------------------------------------------------

    void RunRemoval() {
        const bool forGood = op_.Kind == FileOperationKind::Delete;
        FileOperationTotals totals;
        for (const std::string& source : op_.Sources) {
            ++totals.Items;
            Measure(Normal(source), totals);
        }
        // Asked before Started, so a declined operation brings the observer only Finished. Without
        // an observer there is nobody to ask, and the operation goes ahead.
        if (op_.Confirm && observer_ && !observer_->ConfirmDelete(op_, forGood)) {
            result_.Declined = true;
            return;
        }
        Start(totals);
        // Items that have no trash are gathered and asked about in one question, after the others
        // have been moved.
        std::vector<std::string> withoutTrash;
        for (const std::string& given : op_.Sources) {
            if (Cancelled())
                return;
            const std::string source = Normal(given);
            Report(source, {});
            struct stat st {};
            if (::lstat(source.c_str(), &st) != 0) {
                Fail(source, {}, FailureReason::Missing, errno);
                continue;
            }
            if (forGood) {
                Delete(source);
                continue;
            }
            const TrashResult trashed = MoveToTrash(source);
            if (trashed.Status == TrashStatus::Trashed)
                CountDone(trashed.TrashedAs);
            else if (trashed.Status == TrashStatus::NoTrash)
                withoutTrash.push_back(source);
            else
                Fail(source, {}, FailureReason::Trash, trashed.Error);
        }
        if (withoutTrash.empty())
            return;
        // Deleting for good goes beyond what was requested, so it needs a yes. Without an observer
        // these items stay where they are and are listed as skipped.
        if (observer_ && observer_->ConfirmDeleteWithoutTrash(withoutTrash)) {
            for (const std::string& source : withoutTrash) {
                if (Cancelled())
                    return;
                Report(source, {});
                Delete(source);
            }
            return;
        }
        result_.Declined = true;
        for (const std::string& source : withoutTrash)
            result_.Skipped.push_back(source);
    }

    void Delete(const std::string& source) {
        FileOperationTotals part;
        // Measured first, because nothing is left to measure afterwards.
        Measure(source, part);
        std::string error;
        if (RemoveTree(source, error)) {
            result_.FilesDone += part.Files;
            AddBytes(part.Bytes);
        } else {
            Fail(source, {}, FailureReason::Delete, error);
        }
    }

    // --- copy and move -------------------------------------------------------------

    void RunPlacement() {
        FileOperationTotals totals;
        for (const std::string& source : op_.Sources) {
            ++totals.Items;
            Measure(Normal(source), totals);
        }
        Start(totals);
        const std::string targetFolder = Normal(op_.TargetFolder);
        struct stat folderStat {};
        // stat follows links, so a link to a folder will do as the target.
        if (op_.TargetFolder.empty() || ::stat(targetFolder.c_str(), &folderStat) != 0 ||
            !S_ISDIR(folderStat.st_mode)) {
            for (const std::string& source : op_.Sources)
                Fail(Normal(source), targetFolder, FailureReason::NotAFolder, ENOTDIR);
            return;
        }
        // Both sides are compared with their links resolved; otherwise a target reached through a
        // link could lie inside the source unnoticed.
        char* resolved = ::realpath(targetFolder.c_str(), nullptr);
        const std::string realTarget = resolved ? resolved : targetFolder;
        ::free(resolved);
        for (const std::string& given : op_.Sources) {
            if (Cancelled())
                return;
            const std::string source = Normal(given);
            struct stat st {};
            if (::lstat(source.c_str(), &st) != 0) {
                Fail(source, targetFolder, FailureReason::Missing, errno);
                continue;
            }
            if (S_ISDIR(st.st_mode)) {
                char* real = ::realpath(source.c_str(), nullptr);
                const std::string realSource = real ? real : source;
                ::free(real);
                // The added slash keeps siblings apart: "/a/bc" starts with "/a/b" but not with
                // "/a/b/", so "/a/b" may go into "/a/bc". The root needs its own test, since "//"
                // is the start of no resolved path.
                if (realTarget == realSource || realTarget.rfind(realSource + "/", 0) == 0 || realSource == "/") {
                    Fail(source, targetFolder, FailureReason::IntoItself, std::string());
                    continue;
                }
            }
            // Stays empty when the item was skipped or failed. A moved file that is still pending
            // is entered in Placed by Finish instead.
            std::string placed;
            if (!Place(source, st, targetFolder, NameOf(source), &placed))
                return;  // cancelled
            if (!placed.empty())
                result_.Placed.push_back(placed);
        }
    }

    // The fixed policies never ask. Fail becomes Skip here, and Place looks at the policy again to
    // record a failure. Under Ask, an answer given for all comes first, then the observer; with
    // neither, both items are kept, which overwrites nothing.
    ConflictAction Resolve(const FileConflict& conflict) {
        switch (op_.Conflicts) {
        case ConflictPolicy::KeepBoth: return ConflictAction::KeepBoth;
        case ConflictPolicy::Replace: return ConflictAction::Replace;
        case ConflictPolicy::Fail: return ConflictAction::Skip;
        case ConflictPolicy::Ask: break;
        }
        if (remembered_)
            return *remembered_;
        if (!observer_)
            return ConflictAction::KeepBoth;
        const ConflictAnswer answer = observer_->AskConflict(conflict);
        if (answer.ForAll && answer.Action != ConflictAction::Cancel)
            remembered_ = answer.Action;
        return answer.Action;
    }

    // Places one item (with what is below it) into folder under name. False
    // once the operation is cancelled. placed: where the item went, when it did.
    bool Place(const std::string& source, const struct stat& st, const std::string& folder, const std::string& name,
               std::string* placed) {
        if (Cancelled())
            return false;
        const bool move = op_.Kind == FileOperationKind::Move;
        const bool isFolder = S_ISDIR(st.st_mode);
        std::string target = Join(folder, name);
        // A pending copy does not yet show under its final name, so the lstat below would miss it.
        if (IsPendingTarget(target))
            FinishPending();  // an earlier item takes that name: let it, then settle the conflict
        struct stat ts {};
        bool exists = ::lstat(target.c_str(), &ts) == 0;
        if (exists && SameEntry(st, ts)) {
            // Into its own folder: a move changes nothing, a copy gets a numbered name.
            if (move) {
                CountDone(source);
                if (placed)
                    *placed = source;
                return true;
            }
            // A copy of "notes.txt" into its own folder becomes "notes (2).txt", with no question
            // asked.
            target = FreeItemPath(folder, name, isFolder);
            exists = false;
        }
        bool replace = false;
        bool merge = false;
        if (exists) {
            const bool targetIsFolder = S_ISDIR(ts.st_mode);
            // The free name is worked out before asking, so the observer is told the very path
            // that KeepBoth will use.
            FileConflict conflict{source, target, FreeItemPath(folder, name, isFolder), isFolder, targetIsFolder};
            ConflictAction action = Resolve(conflict);
            if (action == ConflictAction::Replace && isFolder != targetIsFolder)
                action = ConflictAction::KeepBoth;  // never a folder for a file or a file for a folder
            switch (action) {
            case ConflictAction::Cancel: result_.Cancelled = true; return false;
            case ConflictAction::Skip:
                if (op_.Conflicts == ConflictPolicy::Fail)
                    Fail(source, target, FailureReason::Exists, EEXIST);
                else
                    result_.Skipped.push_back(source);
                // Skipped files count as done too, with all that lies below a skipped folder;
                // otherwise progress would never reach its total.
                CountDone(source);
                return true;
            case ConflictAction::KeepBoth: target = conflict.KeepBothPath; break;
            case ConflictAction::Replace:
                // A folder replaces a folder by merging: entries found only in the target stay,
                // and clashes further down come back here one by one.
                if (isFolder)
                    merge = true;
                else
                    replace = true;
                break;
            }
        }
        Report(source, target);
        // Set anew for each item, because CopyFile notes it in the pending copy and Finish goes by
        // that note.
        topLevel_ = placed != nullptr;
        deferred_ = false;
        bool ok;
        if (isFolder)
            ok = PlaceFolder(source, st, target, merge);
        else if (S_ISLNK(st.st_mode))
            ok = PlaceLink(source, target, replace);
        else if (S_ISREG(st.st_mode))
            ok = PlaceFile(source, st, target, replace);
        else {
            // Pipes, sockets and devices are not placed one by one, not even by a move; they do go
            // along when the folder around them is renamed whole.
            Fail(source, target, FailureReason::NotSupported, std::string());
            ++result_.FilesDone;
            return !Cancelled();
        }
        if (ok && placed && !deferred_)
            *placed = target;
        // True also after a failure, so the walk goes on to the next item; only a cancel stops it.
        return !result_.Cancelled;
    }

    // Moves or copies the entries of source into the folder target.
    bool PlaceChildren(const std::string& source, const std::string& target) {
        // Returns true only when nothing below failed or was skipped. PlaceFolder relies on this
        // before it removes the source folder.
        int err = 0;
        const std::vector<std::string> names = FolderNames(source, err);
        if (err) {
            Fail(source, target, FailureReason::Read, err);
            return false;
        }
        bool all = true;
        for (const std::string& name : names) {
            const std::string child = Join(source, name);
            struct stat st {};
            if (::lstat(child.c_str(), &st) != 0) {
                Fail(child, target, FailureReason::Missing, errno);
                all = false;
                continue;
            }
            // Place tells only of a cancel, so failures and skips show as a change in these
            // counts. One skipped child raises Skipped by one, and the source folder is then kept.
            const size_t failures = result_.Failures.size();
            const size_t skipped = result_.Skipped.size();
            if (!Place(child, st, target, name, nullptr))
                return false;
            if (result_.Failures.size() != failures || result_.Skipped.size() != skipped)
                all = false;
        }
        return all;
    }

    bool PlaceFolder(const std::string& source, const struct stat& st, const std::string& target, bool merge) {
        const bool move = op_.Kind == FileOperationKind::Move;
        if (move && !merge) {
            // Within one file system the whole tree moves in this single step; only EXDEV, a
            // target on another file system, leads on to copying.
            const int err = RenameNoReplace(source, target);
            if (err == 0) {
                CountDone(target);
                return true;
            }
            if (err != EXDEV) {
                Fail(source, target, FailureReason::Write, err);
                CountDone(source);
                return false;
            }
        }
        // Earlier moves are settled before the failures are counted, so that theirs are not taken
        // for this folder's.
        if (move)
            FinishPending();
        const size_t failuresBefore = result_.Failures.size();
        // The owner's rights are added so that the folder can be filled: a source of 0555 is
        // created as 0755 and gets its 0555 back once the children are in.
        if (!merge && ::mkdir(target.c_str(), (st.st_mode & 0777) | 0700) != 0) {
            Fail(source, target, FailureReason::Write, errno);
            CountDone(source);
            return false;
        }
        bool all = PlaceChildren(source, target);
        if (move) {
            // The children's sources go only when their copies are finished, so this must come
            // before the rmdir below; their late failures also count against removing the folder.
            FinishPending();
            all = all && result_.Failures.size() == failuresBefore;
        }
        if (result_.Cancelled)
            return false;
        // Mode and times come after the children, because each new entry changes the folder's
        // modification time. A merged folder keeps its own.
        if (!merge) {
            ::chmod(target.c_str(), st.st_mode & 0777);
            const struct timespec times[2] = {st.st_atim, st.st_mtim};
            ::utimensat(AT_FDCWD, target.c_str(), times, 0);
        }
        // rmdir takes only an empty folder, so something added to the source meanwhile makes it
        // fail and is not lost.
        if (move && all && ::rmdir(source.c_str()) != 0) {
            Fail(source, target, FailureReason::RemoveSource, errno);
            return false;
        }
        return all;
    }

    bool PlaceLink(const std::string& source, const std::string& target, bool replace) {
        const bool move = op_.Kind == FileOperationKind::Move;
        if (move) {
            const int err = RenameItem(source, target, replace);
            if (err == 0) {
                ++result_.FilesDone;
                return true;
            }
            if (err != EXDEV) {
                Fail(source, target, FailureReason::Write, err);
                ++result_.FilesDone;
                return false;
            }
        }
        ++result_.FilesDone;
        std::vector<char> buffer(4096);
        ssize_t length;
        for (;;) {
            length = ::readlink(source.c_str(), buffer.data(), buffer.size());
            if (length < 0) {
                Fail(source, target, FailureReason::Read, errno);
                return false;
            }
            // readlink cuts long text off without an error, so a full buffer may hold only part of
            // it. Only a length below the size proves that all was read; otherwise 4096 grows to
            // 8192 and the link is read again.
            if (static_cast<size_t>(length) < buffer.size())
                break;
            buffer.resize(buffer.size() * 2);
        }
        const std::string pointsAt(buffer.data(), static_cast<size_t>(length));
        // symlink refuses a name that is taken, so a replacement is made under a temporary name
        // and then renamed over the target. Until that moment the old item stays in place.
        const std::string made = replace ? TempPath(ParentOf(target)) : target;
        if (made.empty() || ::symlink(pointsAt.c_str(), made.c_str()) != 0) {
            Fail(source, target, FailureReason::Write, errno);
            return false;
        }
        if (replace && ::rename(made.c_str(), target.c_str()) != 0) {
            // Saved first, because unlink may change errno.
            const int err = errno;
            ::unlink(made.c_str());
            Fail(source, target, FailureReason::Write, err);
            return false;
        }
        // The source goes last, so a failure in the steps before leaves it untouched.
        if (move && ::unlink(source.c_str()) != 0) {
            Fail(source, target, FailureReason::RemoveSource, errno);
            return false;
        }
        return true;
    }

    bool PlaceFile(const std::string& source, const struct stat& st, const std::string& target, bool replace) {
        const bool move = op_.Kind == FileOperationKind::Move;
        if (move) {
            // A rename moves no data, so all of the file's bytes are counted at once.
            const int err = RenameItem(source, target, replace);
            if (err == 0) {
                ++result_.FilesDone;
                AddBytes(st.st_size);
                return true;
            }
            if (err != EXDEV) {
                Fail(source, target, FailureReason::Write, err);
                ++result_.FilesDone;
                AddBytes(st.st_size);
                return false;
            }
        }
        // A move across file systems finishes later (see Finish): its source goes then.
        const bool ok = CopyFile(source, target, replace, move);
        ++result_.FilesDone;
        return ok;
    }

    // A hidden, new file name in folder for a copy at work; "" when none can be made.
    static std::string TempPath(const std::string& folder) {
        std::string pattern = Join(folder, ".albaro-XXXXXX.part");
        // The 5 is the length of ".part"; mkostemps fills in the X letters before it within
        // pattern itself. The file is removed again at once, since symlink needs the name free.
        const int fd = ::mkostemps(pattern.data(), 5, O_CLOEXEC);
        if (fd < 0)
            return {};
        ::close(fd);
        ::unlink(pattern.c_str());
        return pattern;
    }

    // A copy written to its temporary file, waiting to take its name.
    struct PendingCopy {
        // Both files stay open so that Finish compares and flushes the very files that were
        // copied, even if their paths have come to name something else.
        std::unique_ptr<Fd> In, Out;
        std::string Temp, Source, Target;
        int64_t Size = 0;
        bool Replace = false;
        bool Move = false;
        bool TopLevel = false;
    };

    // Copies a regular file through a temporary file. A plain copy takes its
    // name at once. A move across file systems is kept pending: the disk
    // writes it while the next files are copied, and Finish flushes it,
    // compares it with its source and only then removes the source.
    bool CopyFile(const std::string& source, const std::string& target, bool replace, bool move) {
        // O_NOFOLLOW makes the open fail when a link has taken the file's place since Place looked
        // at it.
        auto in = std::make_unique<Fd>(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        struct stat st {};
        if (!in->Valid() || ::fstat(in->Get(), &st) != 0) {
            Fail(source, target, FailureReason::Read, errno);
            AddBytes(st.st_size);
            return false;
        }
        // The temporary file lies in the target's folder, so the final rename stays within one
        // file system and happens in one step.
        std::string temp = Join(ParentOf(target), ".albaro-XXXXXX.part");
        auto out = std::make_unique<Fd>(::mkostemps(temp.data(), 5, O_CLOEXEC));
        if (!out->Valid()) {
            Fail(source, target, FailureReason::Write, errno);
            AddBytes(st.st_size);
            return false;
        }
        // A cancelled copy is dropped without a failure of its own.
        auto discard = [&](bool failed, FailureReason reason, int err) {
            out->Reset();
            ::unlink(temp.c_str());
            if (failed)
                Fail(source, target, reason, err);
            return false;
        };
        int64_t copied = 0;
        const int copyErr = CopyData(in->Get(), out->Get(), st.st_size, copied);
        if (copyErr == ECANCELED)
            return discard(false, FailureReason::Write, 0);
        // The sign tells the side: -EIO is reported as a read failure with EIO, ENOSPC as a write
        // failure.
        if (copyErr != 0)
            return discard(true, copyErr < 0 ? FailureReason::Read : FailureReason::Write, copyErr < 0 ? -copyErr : copyErr);
        struct stat written {};
        // A source that grew or shrank during the copy fails here. The size on disk is looked at
        // as well, because after a clone copied is simply set to the expected size.
        if (::fstat(out->Get(), &written) != 0 || written.st_size != st.st_size || copied != st.st_size)
            return discard(true, FailureReason::Verify, 0);
        ::fchmod(out->Get(), st.st_mode & 0777);
        // Set after the last write, which would change the modification time again.
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out->Get(), times);
        // in and out are empty from here on, so discard must not be called any more; Finish cleans
        // up after itself.
        PendingCopy copy{std::move(in), std::move(out), temp, source, target, st.st_size, replace, move, topLevel_};
        // Only moves wait. For them sync_file_range starts the writing without waiting for its
        // end, which leaves less to do for the flush in FinishPending.
        if (!move)
            return Finish(copy);
        ::sync_file_range(copy.Out->Get(), 0, 0, SYNC_FILE_RANGE_WRITE);
        pendingBytes_ += copy.Size;
        pending_.push_back(std::move(copy));
        deferred_ = true;
        // Either limit sets off the flush: two files of 40 MiB do so at the second, as 80 is above
        // 64.
        if (pendingBytes_ > PendingBytes || pending_.size() > PendingFiles)
            FinishPending();
        return true;
    }

    void FinishOldest() {
        PendingCopy copy = std::move(pending_.front());
        // Off the queue before Finish runs, so no copy is handled twice. Finish records its own
        // failures, and its answer is not needed here.
        pending_.pop_front();
        pendingBytes_ -= copy.Size;
        Finish(copy);
    }

    // Every pending move takes its place (also after a cancel: they are whole).
    // One flush of the target's file system puts all of them on the disk at
    // once, far quicker than one flush each; then each is compared with its
    // source and only then takes its name and lets its source go.
    void FinishPending() {
        if (pending_.empty())
            return;
        // Holds one descriptor for each file system already flushed; there can be several, as a
        // folder being merged into may contain mount points.
        std::vector<int> flushed;
        for (PendingCopy& copy : pending_) {
            struct stat st {};
            if (::fstat(copy.Out->Get(), &st) != 0)
                continue;
            bool known = false;
            for (int fd : flushed) {
                struct stat other {};
                known = known || (::fstat(fd, &other) == 0 && other.st_dev == st.st_dev);
            }
            // A failed flush is not noted, so the next copy on that file system tries again. The
            // fdatasync in Finish still decides for each file.
            if (!known && ::syncfs(copy.Out->Get()) == 0)
                flushed.push_back(copy.Out->Get());
        }
        while (!pending_.empty())
            FinishOldest();
    }

    bool IsPendingTarget(const std::string& target) const {
        for (const PendingCopy& copy : pending_)
            if (copy.Target == target)
                return true;
        return false;
    }

    // The order protects the source: compare, flush, close, rename, and only then unlink it. A
    // failure at any step before the last leaves the source as it was.
    bool Finish(PendingCopy& copy) {
        auto discard = [&](FailureReason reason, int err) {
            copy.Out->Reset();
            ::unlink(copy.Temp.c_str());
            Fail(copy.Source, copy.Target, reason, err);
            return false;
        };
        if (copy.Move) {
            const int cmp = Compare(copy.In->Get(), copy.Out->Get(), copy.Size);
            // A positive value is the errno of a read; -1 means that the contents differ and is
            // passed on as 0, which gives a failure without system text.
            if (cmp != 0)
                return discard(FailureReason::Verify, cmp > 0 ? cmp : 0);
        }
        // A copy that replaces an item or lets its source go must be on the disk first.
        if ((copy.Move || copy.Replace) && ::fdatasync(copy.Out->Get()) != 0)
            return discard(FailureReason::Write, errno);
        if (!copy.Out->Close()) {
            const int err = errno;
            ::unlink(copy.Temp.c_str());
            Fail(copy.Source, copy.Target, FailureReason::Write, err);
            return false;
        }
        std::string target = copy.Target;
        int err = RenameItem(copy.Temp, target, copy.Replace);
        if (err == EEXIST) {
            // Taken meanwhile by someone else: keep both.
            target = FreeItemPath(ParentOf(copy.Target), NameOf(copy.Target), false);
            // Still without replacing, so the new name cannot overwrite anything either; if it is
            // taken as well, the failure is reported and the temporary file removed.
            err = RenameNoReplace(copy.Temp, target);
        }
        if (err != 0) {
            ::unlink(copy.Temp.c_str());
            Fail(copy.Source, copy.Target, FailureReason::Write, err);
            return false;
        }
        // When this fails the item exists in both places. The failure names the path it really
        // took, which may be the numbered one.
        if (copy.Move && ::unlink(copy.Source.c_str()) != 0) {
            Fail(copy.Source, target, FailureReason::RemoveSource, errno);
            return false;
        }
        // Place leaves a deferred file out of the list, so its path is added here, once it is
        // certain. Files inside a moved folder are not listed.
        if (copy.Move && copy.TopLevel)
            result_.Placed.push_back(target);
        return true;
    }

    // 0, ECANCELED, a negative errno for a read failure or a positive one for a write failure.
    int CopyData(int in, int out, int64_t size, int64_t& copied) {
        copied = 0;
        // On file systems that can share blocks, a clone takes the whole file at once without
        // copying its data. Any failure just leads to the loop below.
        if (size > 0 && ::ioctl(out, FICLONE, in) == 0) {
            copied = size;
            AddBytes(size);
            return 0;
        }
        bool kernelCopy = true;
        std::vector<char>& buffer = buffer_;
        for (;;) {
            // Looked at before each chunk, so a cancel waits for at most about 8 MiB.
            if (Cancelled())
                return ECANCELED;
            int64_t chunk = 0;
            if (kernelCopy) {
                // With null offsets the call reads and writes at the files' own positions and
                // moves them on, so the next round continues where this one ended.
                const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, ChunkSize, 0);
                if (n < 0) {
                    // Before the first byte these codes are taken to mean that the kernel cannot
                    // copy between these two files, and plain reads and writes take over. After
                    // that they end the copy as errors.
                    if (copied == 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                                        errno == EPERM)) {
                        kernelCopy = false;
                        continue;
                    }
                    return errno;
                }
                chunk = n;
            } else {
                // Allocated only when the kernel's copy is not available, then kept for the files
                // that follow.
                if (buffer.empty())
                    buffer.resize(BufferSize);
                while (chunk < ChunkSize) {
                    const ssize_t n = ::read(in, buffer.data(), buffer.size());
                    if (n < 0) {
                        if (errno == EINTR)
                            continue;
                        return -errno;
                    }
                    if (n == 0)
                        break;
                    // write may take less than it was given: of 1000 bytes it may take 600, and
                    // the next round starts at 600 with 400 left. A call broken off by a signal is
                    // made again.
                    for (ssize_t done = 0; done < n;) {
                        const ssize_t w = ::write(out, buffer.data() + done, static_cast<size_t>(n - done));
                        if (w < 0) {
                            if (errno == EINTR)
                                continue;
                            return errno;
                        }
                        done += w;
                    }
                    chunk += n;
                }
            }
            // Nothing more came, so this is the end of the source. The expected size does not stop
            // the loop; CopyFile compares it with copied afterwards.
            if (chunk == 0)
                return 0;
            copied += chunk;
            AddBytes(chunk);
            Report(progress_.Source, progress_.Target);
        }
    }

    // Reads both files back and compares them: 0 when equal, -1 when not,
    // ECANCELED, or errno of a read.
    int Compare(int a, int b, int64_t size) {
        one_.resize(BufferSize);
        two_.resize(BufferSize);
        for (int64_t at = 0; at < size;) {
            // The last block is cut to what is left: a file of 2.5 MiB is read as 1, 1 and 0.5
            // MiB.
            const size_t want = static_cast<size_t>(std::min<int64_t>(BufferSize, size - at));
            // pread takes its own offset, which is needed because copying has left both files'
            // positions at their ends.
            const ssize_t n = ::pread(a, one_.data(), want, at);
            const ssize_t m = ::pread(b, two_.data(), want, at);
            if (n < 0 || m < 0)
                return errno;
            // Zero bytes before size is reached mean that a file has become shorter; without this
            // test the loop would not end.
            if (n != m || n == 0 || std::memcmp(one_.data(), two_.data(), static_cast<size_t>(n)) != 0)
                return -1;
            at += n;
        }
        return 0;
    }

    const FileOperation& op_;
    FileOperationObserver* observer_;
    FileOperationResult result_;
    FileOperationTotals totals_;
    FileOperationProgress progress_;
    std::optional<ConflictAction> remembered_;
    std::vector<char> buffer_, one_, two_;  // reused from file to file
    std::deque<PendingCopy> pending_;
    int64_t pendingBytes_ = 0;
    bool topLevel_ = false;  // the item being placed is one of the operation's sources
    bool deferred_ = false;  // the file just placed finishes later
};

}  // namespace

// A free name comes back unchanged. The answer holds only for the moment of the look, so whoever
// creates the item must still do it without replacing.
std::string FreeItemPath(const std::string& folder, const std::string& name, bool isFolder) {
    std::string candidate = Join(folder, name);
    struct stat st {};
    if (::lstat(candidate.c_str(), &st) != 0)
        return candidate;
    const size_t dot = name.rfind('.');
    // The number goes before the last extension: "a.tar.gz" becomes "a.tar (2).gz". A dot in front
    // starts no extension, so ".bashrc" becomes ".bashrc (2)", and folders are not split: "v1.2"
    // becomes "v1.2 (2)".
    const bool split = !isFolder && dot != std::string::npos && dot > 0;
    const std::string stem = split ? name.substr(0, dot) : name;
    const std::string ext = split ? name.substr(dot) : std::string();
    // Starts at 2 because the item already there counts as the first.
    for (int n = 2;; ++n) {
        candidate = Join(folder, stem + " (" + std::to_string(n) + ")" + ext);
        if (::lstat(candidate.c_str(), &st) != 0)
            return candidate;
    }
}

FileOperationResult ExecuteFileOperation(const FileOperation& op, FileOperationObserver* observer) {
    // By the time an exception is caught, the Engine's destructor has removed the temporary files
    // of pending copies. The result gathered so far goes with it, and the caller gets this one
    // failure instead.
    try {
        return Engine(op, observer).Run();
    } catch (const std::exception& e) {
        FileOperationResult result;
        result.Failures.push_back({{}, op.TargetFolder, FailureReason::Write, e.what()});
        return result;
    }
}

}  // namespace platform::shell
