/*
 * Creates, replaces, reads and removes files with care for links, interrupted calls and saves that
 * are killed half-way. A save goes through AtomicFile, which writes a temporary file beside the
 * target and renames it over the target, or through a spare file that swaps names with it. The
 * temporary file is noted in a journal folder first and the note dropped last, so a later run can
 * clear up with RemoveStaleTempFiles. The journal's folder, run mark and counter are shared by the
 * whole process under one lock. PlainFolder works relative to an open descriptor, so its checks
 * and removals stay with the folder that was opened.
 */
#include "platform/files/Files.h"

#include "platform/base/Error.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <mutex>
#include <random>
#include <vector>

namespace platform::files {

namespace {

std::string SysError(const std::string& what, const fs::path& path, int err) {
    return what + " \"" + path.string() + "\": " + std::strerror(err);
}

// The lengths are compared first because std::equal is given no end for b. Going through unsigned
// char keeps bytes above 127 valid for tolower.
bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// A trailing "/" would make the system follow a link in the last part.
std::string WithoutTrailingSlash(const fs::path& path) {
    std::string text = path.string();
    // Stops at one character so that the root "/" stays as it is.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// A rename is on disk only once the folder holding the name is flushed too. An empty path is the
// parent of a bare file name, hence ".". Failure is ignored, as the new file is already in place
// by then.
void FsyncFolder(const fs::path& folder) {
    int dfd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

}  // namespace

// EEXIST is let through because the lstat after it decides: whatever already stands at the path
// must itself be a folder, not a link to one.
void MakeFolderNoFollow(const fs::path& folder, unsigned mode) {
    const std::string plain = WithoutTrailingSlash(folder);
    if (::mkdir(plain.c_str(), mode) != 0 && errno != EEXIST)
        throw FileError(SysError("Cannot create folder", folder, errno), errno);
    struct stat st {};
    if (::lstat(plain.c_str(), &st) != 0)
        throw FileError(SysError("Cannot read folder", folder, errno), errno);
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode))
        throw FileError("Refusing folder \"" + folder.string() + "\": it is not a plain folder");
}

PlainFolder::PlainFolder(const fs::path& folder) {
    fd_ = ::open(WithoutTrailingSlash(folder).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) {
        // errno is copied before strings are built, which could change it. A link in the last part
        // shows up as ELOOP or ENOTDIR under these open flags, so both count as a refusal rather
        // than a system error.
        const int err = errno;
        if (err == ELOOP || err == ENOTDIR)
            throw FileError("Refusing folder \"" + folder.string() + "\": it is not a plain folder");
        throw FileError(SysError("Cannot open folder", folder, err), err);
    }
}

PlainFolder::~PlainFolder() {
    if (fd_ >= 0)
        ::close(fd_);
}

namespace {

// A name of one entry directly in a folder.
bool IsEntryName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

// Opening relative to the parent's descriptor keeps the lookup in the folder already held, even if
// its path has been renamed or replaced. A name that is no single entry, such as "a/b" or "..",
// leaves fd_ at -1 and ends in the same refusal.
PlainFolder::PlainFolder(const PlainFolder& parent, const std::string& name) {
    if (IsEntryName(name))
        fd_ = ::openat(parent.fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0)
        throw FileError("Refusing folder \"" + name + "\": it is not a plain folder");
}

std::vector<std::string> PlainFolder::Names() const {
    std::vector<std::string> names;
    // fdopendir takes over the descriptor it is given and closedir closes it, so a second one is
    // opened and fd_ stays usable. Being opened anew, it also has its own read position, and each
    // call lists from the start. A folder that cannot be listed gives an empty result.
    const int own = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = own >= 0 ? ::fdopendir(own) : nullptr;
    if (!dir) {
        if (own >= 0)
            ::close(own);
        return names;
    }
    while (const dirent* entry = ::readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// The entry itself is examined, not what a link leads to, so a link counts as removable here while
// a folder is turned down.
bool PlainFolder::RemoveFile(const std::string& name) const {
    struct stat st {};
    if (!IsEntryName(name) || ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode))
        return false;
    return ::unlinkat(fd_, name.c_str(), 0) == 0;
}

// AT_REMOVEDIR behaves like rmdir: a folder that still has entries stays, and the result is false.
bool PlainFolder::RemoveFolder(const std::string& name) const {
    return HasFolder(name) && ::unlinkat(fd_, name.c_str(), AT_REMOVEDIR) == 0;
}

bool PlainFolder::HasRegularFile(const std::string& name) const {
    struct stat st {};
    return IsEntryName(name) && ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

bool PlainFolder::HasFolder(const std::string& name) const {
    struct stat st {};
    return IsEntryName(name) && ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

bool IsPlainFolder(const fs::path& path) {
    struct stat st {};
    return ::lstat(WithoutTrailingSlash(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The order matters: create, examine, then adjust the mode. In a shared /tmp another user may have
// made the name first, so type and owner are checked before anything is changed. A relative TMPDIR
// is passed over, since it would depend on the working directory.
fs::path PrivateTempRoot() {
    fs::path base = "/tmp";
    if (const char* env = std::getenv("TMPDIR"); env && *env == '/')
        base = env;
    const uid_t uid = ::getuid();
    fs::path root = base / ("albaro-" + std::to_string(uid));
    if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST)
        throw FileError(SysError("Cannot create the temporary folder", root, errno), errno);
    struct stat st {};
    if (::lstat(root.c_str(), &st) != 0)
        throw FileError(SysError("Cannot read the temporary folder", root, errno), errno);
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode) || st.st_uid != uid)
        throw FileError("The temporary folder \"" + root.string() +
                        "\" is not a private folder of this user");
    // 077 picks the bits of group and others: 0755 leaves 055 and is tightened to 0700, while 0700
    // leaves 0 and needs no change.
    if ((st.st_mode & 077) != 0 && ::chmod(root.c_str(), 0700) != 0)
        throw FileError(SysError("Cannot protect the temporary folder", root, errno), errno);
    return root;
}

namespace {

// Guards the three journal variables below; an empty journalFolder means that no notes are taken.
std::mutex journalLock;
fs::path journalFolder;
std::string journalRun;  // marks the notes of this run
unsigned journalCount = 0;

// The generator is shared by all threads, hence its own lock. The array's size counts the closing
// zero, so one is taken off to draw from the 62 characters alone.
std::string RandomLetters(size_t count) {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::mutex lock;
    static std::mt19937_64 random{std::random_device{}()};
    std::lock_guard guard(lock);
    std::string out;
    for (size_t i = 0; i < count; ++i)
        out += letters[random() % (sizeof letters - 1)];
    return out;
}

// The temporary name of a save: "." + the target's name + ".tmp" + six letters.
bool IsTempNameOfASave(const std::string& name) {
    // For ".a.tmpQ7x2Lk", 12 characters long, at is 2 and ".tmp" is found there. The last six
    // characters are not looked at here.
    const size_t at = name.size() >= 10 ? name.size() - 10 : std::string::npos;
    return at != std::string::npos && at >= 1 && name[0] == '.' && name.compare(at, 4, ".tmp") == 0;
}

// Notes a temporary file in the journal; the journal only helps, so a note that
// cannot be written is no failure of the save.
fs::path NoteTempFile(const fs::path& temp) {
    std::lock_guard guard(journalLock);
    if (journalFolder.empty())
        return {};
    // The run mark in front is what RemoveStaleTempFiles goes by to leave the notes of this run
    // alone.
    fs::path note = journalFolder / (journalRun + "-" + std::to_string(++journalCount));
    int fd = ::open(note.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return {};
    const std::string text = temp.string();
    // A short write counts as failure, because a path cut off in the middle would name something
    // else.
    const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    if (!written) {
        ::unlink(note.c_str());
        return {};
    }
    return note;
}

// Clearing the path makes a second call do nothing, so the destructor can call this after Commit
// already has.
void DropNote(fs::path& note) {
    if (!note.empty())
        ::unlink(note.c_str());
    note.clear();
}

}  // namespace

size_t RemoveTempFilesOfSaves(const fs::path& folder, const std::set<std::string>& names) {
    if (names.empty())
        return 0;
    size_t removed = 0;
    try {
        const PlainFolder plain(folder);
        for (const std::string& name : plain.Names()) {
            if (!IsTempNameOfASave(name))
                continue;
            // Eleven characters are not the target's: the dot, ".tmp" and six letters.
            // ".a.tmpQ7x2Lk" has 12, which leaves "a".
            const std::string target = name.substr(1, name.size() - 11);
            bool letters = true;
            for (size_t i = name.size() - 6; i < name.size(); ++i)
                letters = letters && std::isalnum(static_cast<unsigned char>(name[i]));
            if (!letters || !names.count(target))
                continue;
            struct stat st {};
            if (::fstatat(plain.Descriptor(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
                st.st_uid == ::getuid() && ::unlinkat(plain.Descriptor(), name.c_str(), 0) == 0)
                ++removed;
        }
    } catch (const std::exception&) {
        // a folder that is gone or is a link holds nothing of ours to remove
    }
    return removed;
}

// Each call draws a new run mark, so notes taken before it count as those of an earlier run. Call
// it while no save is under way, and before RemoveStaleTempFiles, which does nothing without a
// folder.
void SetTempFileJournal(const fs::path& folder) {
    if (!folder.empty()) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        ::chmod(folder.c_str(), 0700);
    }
    std::lock_guard guard(journalLock);
    journalFolder = folder;
    // The process id tells runs apart even where the random letters could repeat.
    journalRun = std::to_string(::getpid()) + "." + RandomLetters(12);
}

size_t RemoveStaleTempFiles() {
    fs::path folder;
    std::string run;
    {
        // The settings are copied so that the disk work below runs without the lock and saves in
        // other threads are not held up.
        std::lock_guard guard(journalLock);
        folder = journalFolder;
        run = journalRun;
    }
    if (folder.empty())
        return 0;
    size_t removed = 0;
    std::error_code ec;
    std::vector<fs::path> notes;
    // The notes are gathered first and removed afterwards, so the folder is not changed by this
    // loop while it is being listed. Names that start with this run's mark and "-" are skipped.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().rfind(run + "-", 0) != 0)
            notes.push_back(it->path());
    for (const fs::path& note : notes) {
        std::string temp;
        int fd = ::open(note.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            char buf[4096];
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0)
                temp.assign(buf, size_t(n));
            ::close(fd);
        }
        // Only a regular file of this user that bears a save's temporary name goes.
        struct stat st {};
        // A relative path is refused because it would be looked up from this run's working
        // directory. The note goes whatever the outcome, as its save may have been killed before
        // the file was made or after it was renamed.
        if (!temp.empty() && temp[0] == '/' && IsTempNameOfASave(fs::path(temp).filename().string()) &&
            ::lstat(temp.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
            ::unlink(temp.c_str()) == 0)
            ++removed;
        ::unlink(note.c_str());
    }
    return removed;
}

AtomicFile::AtomicFile(const fs::path& target) : target_(target) {
    std::error_code ec;
    // The path is made absolute because RemoveStaleTempFiles acts only on notes that begin with
    // "/". The temporary file shares the target's folder because rename cannot cross file systems.
    fs::path folder = fs::absolute(target, ec).parent_path();
    if (ec)
        folder = target.parent_path();
    // The name is chosen and noted before the file is made, so that no moment
    // leaves a temporary file that the journal does not know.
    for (int attempt = 0; fd_ < 0; ++attempt) {
        tempPath_ = folder / ("." + target.filename().string() + ".tmp" + RandomLetters(6));
        note_ = NoteTempFile(tempPath_);
        // O_EXCL makes a name that is already taken fail with EEXIST, and the loop then draws new
        // letters, giving up after 101 tries. The mode stays 0600 until fchmod below, before any
        // data is written.
        fd_ = ::open(tempPath_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ >= 0)
            break;
        const int err = errno;
        DropNote(note_);
        if (err != EEXIST || attempt >= 100) {
            tempPath_.clear();
            throw FileError(SysError("Cannot write", target, err), err);
        }
    }
    // Keep the mode of the file being replaced; a new file gets the usual 0644.
    struct stat st {};
    mode_t mode = 0644;
    if (::stat(target.c_str(), &st) == 0)
        mode = st.st_mode & 07777;
    ::fchmod(fd_, mode);
}

// The note goes last: if the program is killed between these steps, the journal still names the
// temporary file.
AtomicFile::~AtomicFile() {
    if (fd_ >= 0)
        ::close(fd_);
    if (!committed_ && !tempPath_.empty())
        ::unlink(tempPath_.c_str());
    DropNote(note_);
}

void AtomicFile::Write(std::string_view data) {
    if (fd_ < 0)
        throw FileError("Cannot write \"" + target_.string() + "\": the file is closed");
    while (!data.empty()) {
        ssize_t n = ::write(fd_, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw FileError(SysError("Cannot write", target_, errno), errno);
        }
        // write may take less than it was offered: if 4 of 10 bytes went, the loop goes on with
        // the other 6.
        data.remove_prefix(static_cast<size_t>(n));
    }
}

// The data is flushed before the rename, or a power cut could leave the target's name on a file
// whose content never reached the disk. An error thrown before committed_ is set leaves the target
// as it was and the temporary file for the destructor to remove.
void AtomicFile::Commit(Durability durability) {
    if (fd_ < 0)
        throw FileError("Cannot write \"" + target_.string() + "\": the file is closed");
    const bool toDisk = durability == Durability::ToDisk;
    if (toDisk && ::fsync(fd_) != 0)
        throw FileError(SysError("Cannot write", target_, errno), errno);
    int fd = fd_;
    // Cleared before close so that the destructor cannot close the number again, which may belong
    // to another file by then. Later calls of Write or Commit throw.
    fd_ = -1;
    if (::close(fd) != 0)
        throw FileError(SysError("Cannot write", target_, errno), errno);
    if (::rename(tempPath_.c_str(), target_.c_str()) != 0)
        throw FileError(SysError("Cannot replace", target_, errno), errno);
    committed_ = true;
    DropNote(note_);
    if (toDisk)
        FsyncFolder(target_.parent_path());
}

namespace {

// Reports failure instead of throwing, so that WriteFileAtomically can fall back on AtomicFile.
bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// False when the rewrite through the spare cannot be done: no plain file to
// rewrite yet, something other than a plain file of ours in the spare's place, a
// file system that cannot exchange two names.
bool RewriteThroughSpare(const fs::path& target, std::string_view data) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const fs::path spare = target.parent_path() / ("." + target.filename().string() + ".spare");
    const int fd = ::open(spare.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 07777);
    if (fd < 0)
        return false;
    // The && chain checks the spare before its first byte is changed. A second hard link would
    // mean that writing here also alters a file under another name, so just one link is accepted.
    struct stat own {};
    // Written over the old content and then cut to its length: emptying the file
    // first would make the file system write out and wait for the old content.
    bool ok = ::fstat(fd, &own) == 0 && S_ISREG(own.st_mode) && own.st_uid == ::getuid() && own.st_nlink == 1 &&
              WriteAll(fd, data) && ::ftruncate(fd, static_cast<off_t>(data.size())) == 0 &&
              ::fchmod(fd, st.st_mode & 07777) == 0;
    // close stands first so that it runs even when an earlier step failed.
    ok = ::close(fd) == 0 && ok;
    // After the exchange the spare holds the previous content, which the next rewrite overwrites.
    // Until then the target is untouched, so a failure or a kill half-way spoils the spare alone.
    return ok && ::renameat2(AT_FDCWD, spare.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0;
}

}  // namespace

void WriteFileAtomically(const fs::path& target, std::string_view data, Durability durability) {
    // The spare is never flushed to disk, so ToDisk always takes the longer way.
    if (durability == Durability::ToSystem && RewriteThroughSpare(target, data))
        return;
    AtomicFile file(target);
    file.Write(data);
    file.Commit(durability);
}

std::string ReadWholeFile(const fs::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw FileError(SysError("Cannot open", file, errno), errno);
    std::string out;
    char buf[65536];
    // Reads until the end is reported rather than asking for the size first, so a file that grows
    // meanwhile is still read to its end.
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int err = errno;
            ::close(fd);
            throw FileError(SysError("Cannot read", file, err), err);
        }
        if (n == 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

void AppendToFile(const fs::path& file, std::string_view data) {
    // O_APPEND has the system place each write at the current end, even when others append to the
    // same file.
    int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw FileError(SysError("Cannot open", file, errno), errno);
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int err = errno;
            ::close(fd);
            throw FileError(SysError("Cannot write", file, err), err);
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    // Some file systems report a failed write only on close, so its result counts too.
    if (::close(fd) != 0)
        throw FileError(SysError("Cannot write", file, errno), errno);
}

std::string FromDataPath(std::string_view path) {
    std::string out(path);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

fs::path ResolveCaseInsensitive(const fs::path& path) {
    std::error_code ec;
    // The status of the link itself is asked for, so a link whose target is missing still counts
    // as existing.
    if (fs::exists(fs::symlink_status(path, ec)))
        return path;
    fs::path result;
    bool lost = false;  // once a part matched nothing, the rest cannot be looked up
    for (const auto& part : path) {
        fs::path next = result / part;
        // Root and dot parts are taken as they are. For "Data/A.TXT" with "data/a.txt" on disk,
        // the first part is matched in "." and gives "data", then the second is matched inside it,
        // giving "data/a.txt".
        if (lost || part == "/" || part == "." || part == ".." ||
            fs::exists(fs::symlink_status(next, ec))) {
            result = next;
            continue;
        }
        std::vector<fs::path> matches;
        fs::path folder = result.empty() ? fs::path(".") : result;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (EqualsIgnoringCase(it->path().filename().string(), part.string()))
                matches.push_back(it->path().filename());
        if (matches.empty()) {
            lost = true;
            result = next;
        } else {
            // A folder lists its entries in no fixed order; sorting makes the choice between
            // "A.txt" and "a.txt" the same every time.
            std::sort(matches.begin(), matches.end());
            result /= matches.front();
        }
    }
    return result;
}

}  // namespace platform::files
