/*
 * Provides the program's file and path helpers: log trimming, path placeholders, user copies of
 * shipped folders, temporary names, copying, deletion, folder walks and a folder watcher. Stored
 * paths are turned into real ones by ExpandPathPlaceholder, which lets ReadablePath choose between
 * the shipped file and the user's copy; CollapsePathPlaceholder goes the other way. The bulk
 * functions work on the sorted snapshot from ListEntries, and shell-style operations end in
 * RunFileOperation. Placeholders and user copies are shared tables with a lock each, and the
 * placeholder lock is taken first where both are needed.
 */
#include "core/FileUtils.h"

#include "core/DebugUtils.h"
#include "core/FileOperations.h"
#include "core/SysUtils.h"
#include "core/UserCopies.h"
#include "platform/base/Error.h"
#include "platform/files/ChangeNotification.h"
#include "platform/files/Files.h"
#include "platform/files/SpecialFolders.h"
#include "platform/messages/Messages.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fnmatch.h>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

bool IsDelimiter(char c) { return c == '/' || c == '\\'; }

// Changes just A to Z, so the result does not depend on the locale and the bytes of UTF-8
// characters stay as they are.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithIgnoringCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (LowerAscii(text[i]) != LowerAscii(prefix[i]))
            return false;
    return true;
}

// Paths compare exactly, except that "\" and "/" are the same delimiter.
bool StartsWithPath(const std::string& path, const std::string& folder) {
    // Compares text only and does not look for a folder boundary; the caller has to check the
    // character after the prefix.
    if (path.size() < folder.size())
        return false;
    for (size_t i = 0; i < folder.size(); ++i) {
        if (IsDelimiter(path[i]) && IsDelimiter(folder[i]))
            continue;
        if (path[i] != folder[i])
            return false;
    }
    return true;
}

// A root "/" becomes empty, so callers must be ready for an empty result.
std::string WithoutTrailingDelimiter(std::string path) {
    while (!path.empty() && IsDelimiter(path.back()))
        path.pop_back();
    return path;
}

}  // namespace

std::string GetTempFolder() {
    try {
        // The trailing "/" is part of the result because the callers append file names directly.
        return platform::files::PrivateTempRoot().string() + "/";
    } catch (const platform::FileError& e) {
        throw EInOutError(e.what());
    }
}

void TrimLogFile(const std::string& fileName, int32_t maxSize) {
    std::error_code ec;
    // A missing file gets size -1, which makes the test below return for a maxSize of 0 or more.
    const int64_t size = fs::exists(fileName, ec) ? static_cast<int64_t>(fs::file_size(fileName, ec)) : -1;
    if (ec || static_cast<int64_t>(maxSize) >= size)
        return;
    // Trimming goes down to about three quarters of maxSize, so the next few lines do not trigger
    // it again. With size 1200 and maxSize 1000, limit is 1200 - 250 * 3 = 450 bytes to drop.
    const int64_t limit = size - static_cast<int64_t>(maxSize / 4) * 3;
    try {
        const std::string log = platform::files::ReadWholeFile(fileName);
        std::string kept;
        int64_t skipped = 0;
        size_t pos = 0;
        bool skipping = true;
        while (pos < log.size()) {
            size_t end = log.find('\n', pos);
            std::string_view line(log.data() + pos, (end == std::string::npos ? log.size() : end) - pos);
            pos = end == std::string::npos ? log.size() : end + 1;
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            // Whole lines are dropped until limit is reached; the 2 stands for the line end. With
            // limit 450 and lines of 98 characters, five lines go (500 bytes) and the other 700
            // bytes stay.
            if (skipping && skipped < limit) {
                skipped += static_cast<int64_t>(line.size()) + 2;
                continue;
            }
            skipping = false;
            kept.append(line);
            // Kept lines are written with CR LF whatever they ended with before, and a last line
            // without an end gets one.
            kept += "\r\n";
        }
        platform::files::WriteFileAtomically(fileName, kept);
    } catch (const platform::FileError& e) {
        throw EInOutError("Cannot trim the log file \"" + fileName + "\": " + e.what());
    }
}

void RemoveStaleSaveFiles() {
    const fs::path data = platform::files::SpecialFolderPath(platform::files::SpecialFolder::Data);
    if (data.empty())
        return;
    // The journal must be set before the removal below, which takes no argument of its own and so
    // depends on this setting.
    platform::files::SetTempFileJournal(data / "albaro" / "unfinished-saves");
    if (const size_t removed = platform::files::RemoveStaleTempFiles())
        WriteReport(std::to_string(removed) + " temporary files of interrupted saves removed");
}

// --- Path placeholders -------------------------------------------------------------

namespace {

// names[i] belongs to folders[i], so both vectors have to grow and shrink together under the lock.
struct Placeholders {
    std::mutex lock;
    std::vector<std::string> names;
    std::vector<std::string> folders;  // without a trailing delimiter
};

Placeholders& ThePlaceholders() {
    // Allocated once and not deleted, so code that still runs while static objects are destroyed
    // can use it.
    static Placeholders* placeholders = new Placeholders;
    return *placeholders;
}

}  // namespace

void RegisterPathPlaceholder(std::string& folderWithDelimiter, const std::string& placeholder,
                             const std::string& folder) {
    folderWithDelimiter = IncludeTrailingBackslash(folder);
    const std::string stored = WithoutTrailingDelimiter(folder);
    Placeholders& p = ThePlaceholders();
    std::lock_guard<std::mutex> guard(p.lock);
    for (size_t i = 0; i < p.names.size(); ++i) {
        // Equal length plus a matching prefix is equality without regard to case. Registering a
        // name again replaces its folder and keeps its position, which matters because lookups
        // take the first match.
        if (p.names[i].size() == placeholder.size() && StartsWithIgnoringCase(p.names[i], placeholder)) {
            p.folders[i] = stored;
            return;
        }
    }
    p.names.push_back(placeholder);
    p.folders.push_back(stored);
}

std::string ExpandPathPlaceholder(const std::string& path) {
    Placeholders& p = ThePlaceholders();
    // The lock is still held while ReadablePath takes the user copies' lock. Code that holds that
    // other lock must therefore not call in here, or two threads could block each other.
    std::lock_guard<std::mutex> guard(p.lock);
    for (size_t i = 0; i < p.names.size(); ++i) {
        // The first registered match wins and no delimiter is required after the name. If one name
        // begins with another, the longer one has to be registered first.
        if (!p.names[i].empty() && StartsWithIgnoringCase(path, p.names[i]))
            return ReadablePath(p.folders[i] + platform::files::FromDataPath(path.substr(p.names[i].size())));
    }
    return ReadablePath(path);
}

std::string CollapsePathPlaceholder(const std::string& givenPath) {
    // A file of the user's copy is named by its place in the shipped folder.
    const std::string path = ShippedPathOf(givenPath);
    Placeholders& p = ThePlaceholders();
    std::lock_guard<std::mutex> guard(p.lock);
    // Folders are tried in the order of registration, not by depth. A placeholder for a folder
    // inside another placeholder's folder is chosen only if it was registered earlier. With "[D]"
    // for /app/Data, /app/Data/y becomes "[D]/y"; a path in none of the folders comes back as its
    // shipped path.
    for (size_t i = 0; i < p.folders.size(); ++i) {
        const std::string& folder = p.folders[i];
        if (folder.empty() || !StartsWithPath(path, folder))
            continue;
        // "/app/DataX/y" is not inside "/app/Data".
        if (path.size() == folder.size() || IsDelimiter(path[folder.size()]))
            return p.names[i] + path.substr(folder.size());
    }
    return path;
}

void ClearPathPlaceholders() {
    // Done before the placeholder lock is taken, and it releases its own lock before returning.
    ClearUserCopies();
    Placeholders& p = ThePlaceholders();
    std::lock_guard<std::mutex> guard(p.lock);
    p.names.clear();
    p.folders.clear();
}

// --- The user's copy of the shipped folders -----------------------------------------

namespace {

struct UserCopies {
    std::mutex lock;
    std::vector<std::pair<fs::path, fs::path>> folders;  // shipped, the user's copy
};

UserCopies& TheUserCopies() {
    static UserCopies* copies = new UserCopies;
    return *copies;
}

// Brings a path into the form that Below compares part by part: "." and ".." are resolved in the
// text alone, and a trailing delimiter goes, so "/opt/x/" and "/opt/./x" both become "/opt/x".
fs::path Plain(const std::string& path) {
    fs::path p = fs::path(platform::files::FromDataPath(path)).lexically_normal();
    if (!p.empty() && p.filename().empty())
        p = p.parent_path();
    return p;
}

// The rest of path below folder, or nothing when path is not inside it.
std::optional<fs::path> Below(const fs::path& path, const fs::path& folder) {
    // Compares whole path parts, so "/opt/xy" is not below "/opt/x". The folder itself gives an
    // empty path, which differs from nothing: it is a match with no rest.
    if (folder.empty())
        return std::nullopt;
    auto f = folder.begin();
    auto p = path.begin();
    for (; f != folder.end(); ++f, ++p)
        if (p == path.end() || *p != *f)
            return std::nullopt;
    fs::path rest;
    for (; p != path.end(); ++p)
        rest /= *p;
    return rest;
}

// Maps path from one side of the pairs to the other (the deepest folder wins).
std::string MapUserCopy(const std::string& path, bool toUser) {
    if (path.empty())
        return {};
    const fs::path p = Plain(path);
    UserCopies& copies = TheUserCopies();
    std::lock_guard<std::mutex> guard(copies.lock);
    // best holds the number of parts of the deepest matching folder so far. For /opt/x/img/a.png,
    // the folder /opt/x has 3 parts (the root counts) and /opt/x/img has 4, so the second wins in
    // either order of registration. Without a match, mapped stays empty, which callers take as "no
    // copy registered".
    size_t best = 0;
    std::string mapped;
    for (const auto& [shipped, user] : copies.folders) {
        const fs::path& from = toUser ? shipped : user;
        const fs::path& to = toUser ? user : shipped;
        auto rest = Below(p, from);
        if (!rest || std::distance(from.begin(), from.end()) <= std::ptrdiff_t(best))
            continue;
        best = size_t(std::distance(from.begin(), from.end()));
        // Joining an empty rest would add a trailing delimiter, so the folder itself is returned
        // as it is.
        mapped = (rest->empty() ? to : to / *rest).string();
    }
    return mapped;
}

}  // namespace

std::string UserDataRoot() {
    const fs::path data = platform::files::SpecialFolderPath(platform::files::SpecialFolder::Data);
    // Empty when the system names no data folder, so the caller does not get the relative path
    // "albaro".
    return data.empty() ? std::string() : (data / "albaro").string();
}

void RegisterUserCopy(const std::string& shippedFolder, const std::string& userFolder) {
    const fs::path shipped = Plain(shippedFolder);
    const fs::path user = Plain(userFolder);
    // Such pairs are ignored: without an absolute user folder the copy would depend on the working
    // folder, and equal folders would map a path to itself.
    if (shipped.empty() || !user.is_absolute() || shipped == user)
        return;
    UserCopies& copies = TheUserCopies();
    std::lock_guard<std::mutex> guard(copies.lock);
    // One copy serves one shipped folder: a folder laid out anew (another program folder) takes it over.
    std::erase_if(copies.folders, [&](const auto& pair) { return pair.first == shipped || pair.second == user; });
    copies.folders.emplace_back(shipped, user);
}

void ClearUserCopies() {
    UserCopies& copies = TheUserCopies();
    std::lock_guard<std::mutex> guard(copies.lock);
    copies.folders.clear();
}

std::string UserCopyOf(const std::string& path) { return MapUserCopy(path, true); }

std::string ShippedPathOf(const std::string& path) {
    std::string shipped = MapUserCopy(path, false);
    // A path that lies in no user copy is returned unchanged, which also covers paths that are
    // shipped ones already.
    return shipped.empty() ? path : shipped;
}

std::string ReadablePath(const std::string& path) {
    // Going back to the shipped path first lets the caller pass the name of either side.
    const std::string shipped = ShippedPathOf(path);
    const std::string user = UserCopyOf(shipped);
    if (user.empty())
        return path;
    std::error_code ec;
    // A folder is both: its shipped path names it (NamesWithUserCopy lists it).
    if (fs::is_directory(shipped, ec))
        return shipped;
    const auto userTime = fs::last_write_time(user, ec);
    // The usual reason is that the user has no copy of this file yet.
    if (ec)
        return shipped;
    // If the shipped file is missing, ec is set and the user's file is returned. Equal times also
    // favour the user's file.
    const auto shippedTime = fs::last_write_time(shipped, ec);
    // An installation newer than the copy brings its own file.
    if (!ec && shippedTime > userTime)
        return shipped;
    return user;
}

std::string WritablePath(const std::string& path) {
    const std::string user = UserCopyOf(ShippedPathOf(path));
    if (user.empty())
        return path;
    std::error_code ec;
    // Only the folders above the file are made. An error is not reported here; it shows when the
    // caller opens the file for writing.
    fs::create_directories(fs::path(user).parent_path(), ec);
    return user;
}

std::vector<std::string> NamesWithUserCopy(const std::string& folder) {
    std::vector<std::string> names;
    const std::string shipped = ShippedPathOf(folder);
    // The shipped folder is read first and a name present on both sides is listed once. The names
    // come in directory order, unsorted, and a side that cannot be read adds nothing.
    for (const std::string& side : {shipped, UserCopyOf(shipped)}) {
        if (side.empty())
            continue;
        std::error_code ec;
        for (fs::directory_iterator it(side, ec), end; !ec && it != end; it.increment(ec)) {
            std::string name = it->path().filename().string();
            if (std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(std::move(name));
        }
    }
    return names;
}

// --- Temporary names ----------------------------------------------------------------

namespace {

// The candidate names of a mask: "*" replaced by nothing, then 0, 1, 2, ...
std::string MaskCandidate(const std::string& mask, int64_t n) {
    // For "img*.jpg", n = -1 gives "img.jpg", 0 gives "img0.jpg" and 1 gives "img1.jpg". Just the
    // first star is replaced, and a mask without one gives the same name for every n.
    const size_t star = mask.find('*');
    if (star == std::string::npos)
        return mask;
    return mask.substr(0, star) + (n < 0 ? std::string() : std::to_string(n)) + mask.substr(star + 1);
}

bool EntryExists(const std::string& path) {
    // lstat does not follow links, so a link whose target is missing still counts as a taken name.
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Creates the file only when the name is free; errno tells why not.
bool CreateExclusive(const std::string& path) {
    // O_EXCL makes the test and the creation one step, so two processes cannot both get the same
    // name. O_NOFOLLOW and the mode 0600 keep links out and other users from reading.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

std::string NewGUID() {
    std::random_device random;
    uint8_t bytes[16];
    for (auto& b : bytes)
        b = static_cast<uint8_t>(random());
    // These two lines set the version and variant bits of a random (version 4) GUID: the high half
    // of byte 6 becomes 4, so AB turns into 4B, and the top two bits of byte 8 become 10, so FF
    // turns into BF.
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
    // 32 hex digits, 4 dashes and 2 braces make 38 characters, plus the ending zero.
    char text[39];
    std::snprintf(text, sizeof text, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                  bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

}  // namespace

std::string GetFreeFileName(const std::string& folder, const std::string& mask) {
    const std::string base = IncludeTrailingBackslash(folder);
    // Without a star there is one candidate, and trying it again would loop for good; it is
    // returned without a look at the disk.
    if (mask.find('*') == std::string::npos)
        return base + mask;
    for (int64_t n = -1;; ++n) {
        const std::string name = base + MaskCandidate(mask, n);
        // The name is free at this moment but not reserved. Where another process may compete for
        // it, GetTempFileNameFromMask creates the file in the same step.
        if (!EntryExists(name))
            return name;
    }
}

// Returns the name of an empty file that now exists and that the caller has to remove. Numbers are
// tried upwards until a creation succeeds.
std::string GetTempFileNameFromMask(const std::string& mask) {
    const std::string base = GetTempFolder();
    for (int64_t n = -1;; ++n) {
        const std::string name = base + MaskCandidate(mask, n);
        if (CreateExclusive(name))
            return name;
        // Going on makes sense only while the name is taken and the star can supply another. Other
        // errors, such as a full disk, would come back for each number, so they end the loop.
        if (errno != EEXIST || mask.find('*') == std::string::npos)
            throw EInOutError("Cannot create the temporary file \"" + name + "\": " + std::strerror(errno));
    }
}

std::string ReplaceMaskWithGUID(const std::string& mask) {
    const size_t star = mask.find('*');
    if (star == std::string::npos)
        return mask;
    return mask.substr(0, star) + NewGUID() + mask.substr(star + 1);
}

std::string GetTempFileNameWithGUID(const std::string& mask) {
    const std::string base = GetTempFolder();
    // A second attempt is needed only if a GUID name is already taken. Eight tries bound the loop,
    // and a mask without a star stops after the first.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::string name = base + ReplaceMaskWithGUID(mask);
        if (CreateExclusive(name))
            return name;
        if (errno != EEXIST || mask.find('*') == std::string::npos)
            break;
    }
    throw EInOutError("Cannot create a temporary file for \"" + mask + "\": " + std::strerror(errno));
}

bool IsPathWriteProtected(const std::string& path) {
    // A name of our own, so that no file of the user is ever touched.
    const std::string probe = IncludeTrailingBackslash(path) + ReplaceMaskWithGUID("t0e0s0t0*.txt");
    // Whatever prevents the creation counts as write-protected, including a folder that does not
    // exist.
    if (!CreateExclusive(probe))
        return true;
    ::unlink(probe.c_str());
    return false;
}

// --- Copies, deletion, attributes ------------------------------------------------

namespace {

// For a link, attr describes the target while isDir stays false. A link to a folder thus has
// faDirectory in attr but is not entered or emptied as a folder.
struct Entry {
    std::string name;
    bool isDir = false;   // a real folder, not a link to one
    bool isLink = false;
    int32_t attr = 0;
};

int32_t AttributesOf(const std::string& name, const struct stat& st) {
    int32_t attr = 0;
    if (S_ISDIR(st.st_mode))
        attr |= faDirectory;
    // Looks at the owner's write bit alone, not at whether this process may write.
    if (!(st.st_mode & S_IWUSR))
        attr |= faReadOnly;
    if (!name.empty() && name[0] == '.')
        attr |= faHidden;
    return attr;
}

// The folder's entries in name order, without "." and "..".
std::vector<Entry> ListEntries(const std::string& folder) {
    std::vector<Entry> entries;
    std::error_code ec;
    // The full list is built before it is returned, so callers can delete or change entries while
    // they go through it. A folder that cannot be read gives an empty list.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        Entry e;
        e.name = it->path().filename().string();
        struct stat st {};
        // The entry disappeared after the folder was read; it is left out.
        if (::lstat(it->path().c_str(), &st) != 0)
            continue;
        e.isLink = S_ISLNK(st.st_mode);
        e.isDir = S_ISDIR(st.st_mode);
        if (e.isLink) {
            struct stat target {};
            // If the link's target is missing, the link's own data is used instead.
            e.attr = AttributesOf(e.name, ::stat(it->path().c_str(), &target) == 0 ? target : st);
        } else {
            e.attr = AttributesOf(e.name, st);
        }
        entries.push_back(std::move(e));
    }
    // Directory order is not defined, so sorting by bytes makes the walks and operations built on
    // this repeatable.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return entries;
}

// What a search with these attributes finds: hidden entries and folders only when asked for.
bool SearchFinds(int32_t searchAttr, int32_t attr) {
    if ((attr & faHidden) && !(searchAttr & faHidden))
        return false;
    if ((attr & faDirectory) && !(searchAttr & faDirectory))
        return false;
    return true;
}

bool MatchesMask(const std::string& name, const std::string& mask) {
    // With no flags set, a star also matches a leading dot, and case counts: "*.jpg" does not find
    // "A.JPG".
    return ::fnmatch(mask.c_str(), name.c_str(), 0) == 0;
}

bool IsLink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

bool CopyFileVerified(const std::string& source, const std::string& target, platform::FileFailure* failure) {
    // Set first, so a return that has no more exact reason, such as a source that cannot be
    // opened, reports Other.
    if (failure)
        *failure = platform::FileFailure::Other;
    try {
        const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0)
            return false;
        // Closes the source on each way out, exceptions included.
        struct Closer {
            int fd;
            ~Closer() { ::close(fd); }
        } closer{in};
        struct stat st {};
        if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode))
            return false;
        platform::files::AtomicFile out{fs::path(target)};
        // Data moves in blocks of at most 32769 bytes: a source of 100000 bytes takes three full
        // reads and one of 1693. A read of 0 bytes marks the end.
        std::vector<char> block(32769);
        int64_t copied = 0;
        for (;;) {
            const ssize_t n = ::read(in, block.data(), block.size());
            if (n < 0) {
                // A signal interrupted the read before it delivered anything, so it is simply
                // repeated.
                if (errno == EINTR)
                    continue;
                return false;
            }
            if (n == 0)
                break;
            out.Write(std::string_view(block.data(), static_cast<size_t>(n)));
            copied += n;
        }
        struct stat written {};
        // The source is measured again after copying, so a file that grew or shrank meanwhile is
        // noticed.
        if (::fstat(in, &st) != 0 || ::stat(out.TempPath().c_str(), &written) != 0)
            return false;
        // The bytes read, the source's size now and the size of the temporary file must agree.
        // Commit comes after this test, so a short copy is not put in the target's place.
        if (copied != static_cast<int64_t>(st.st_size) || written.st_size != st.st_size)
            return false;
        out.Commit();
        return true;
    } catch (const platform::FileError& e) {
        if (failure)
            *failure = e.Failure();
        return false;
    } catch (...) {
        return false;
    }
}

bool FileIsGone(const std::string& file) {
    if (file.empty())
        return true;
    std::error_code ec;
    // Just a clear "not found" counts. If the lookup fails for another reason, such as missing
    // rights, the file is not reported as gone. Links are followed, so a link without a target is
    // gone.
    return fs::status(file, ec).type() == fs::file_type::not_found;
}

namespace {

// Empties the folder, working relative to it so that no link met on the way is
// followed; failed is set by the first failure, after which nothing more is
// deleted.
void DeleteContentsOf(const platform::files::PlainFolder& folder, bool recursive, bool& failed) {
    for (const std::string& name : folder.Names()) {
        if (failed)
            return;
        if (folder.HasFolder(name)) {
            // Subfolders stay in place without counting as a failure. If the caller also wants the
            // folder removed, its rmdir then fails because the folder is not empty.
            if (!recursive)
                continue;
            try {
                DeleteContentsOf(platform::files::PlainFolder(folder, name), true, failed);
            } catch (const platform::FileError&) {
                failed = true;  // replaced by something else meanwhile
            }
            // A subfolder is removed after its contents, as only an empty folder can be removed.
            if (!failed && !folder.RemoveFolder(name))
                failed = true;
        } else if (!folder.RemoveFile(name)) {
            // A link, folder link included, goes as a link.
            failed = true;
        }
    }
}

}  // namespace

bool DeleteFolderContents(const std::string& folder, bool recursive, bool removeFolder) {
    // Needed for the link test too: with a trailing "/" lstat would look at the folder behind the
    // link and not at the link.
    const std::string plain = WithoutTrailingDelimiter(folder);
    if (IsLink(plain)) {
        // Never empty what a link points to; the link itself may go.
        return removeFolder && ::unlink(plain.c_str()) == 0;
    }
    bool failed = false;
    try {
        DeleteContentsOf(platform::files::PlainFolder(plain), recursive, failed);
    } catch (const platform::FileError&) {
        return false;  // missing, or no folder
    }
    // Tried only when the contents went without a failure. The result is true only if everything
    // asked for was done.
    if (!failed && removeFolder && ::rmdir(plain.c_str()) != 0)
        failed = true;
    return !failed;
}

// Returns whether something matched, not whether it could be deleted. Hidden entries and folders
// take part only when attributes contains their flags.
bool DeleteMatching(const std::string& folder, const std::string& mask, int32_t attributes) {
    bool matched = false;
    for (const Entry& e : ListEntries(folder)) {
        if (!MatchesMask(e.name, mask) || !SearchFinds(attributes, e.attr))
            continue;
        matched = true;
        const std::string path = IncludeTrailingBackslash(folder) + e.name;
        // isDir is false for a link to a folder, so the link is unlinked and the folder behind it
        // keeps its contents.
        if (e.isDir)
            DeleteFolderContents(path, true, true);
        else
            ::unlink(path.c_str());
    }
    return matched;
}

bool SetFileReadOnly(const std::string& fileName, bool readOnly) {
    // The very file that was examined is changed, through its descriptor, so a
    // link put in its place meanwhile changes nothing elsewhere.
    const int fd = ::open(fileName.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    bool done = false;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // Read-only takes the write right from owner, group and others, while the way back gives
        // it to the owner alone: 0664 becomes 0444 and then 0644.
        const mode_t mode = readOnly ? (st.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH)) : (st.st_mode | S_IWUSR);
        // A file that already has the right mode is a success without a chmod, so it works for
        // files of another owner too. The change goes through /proc/self/fd because Linux refuses
        // fchmod on a descriptor opened with O_PATH.
        done = (mode & 07777) == (st.st_mode & 07777) ||
               ::chmod(("/proc/self/fd/" + std::to_string(fd)).c_str(), mode & 07777) == 0;
    }
    ::close(fd);
    return done;
}

void SetFilesAttributes(const std::string& folder, int32_t clearMask, int32_t setMask) {
    for (const Entry& e : ListEntries(folder)) {
        if (e.isDir || e.isLink || (e.attr & faHidden))
            continue;
        // Clearing comes before setting, so a flag in both masks ends up set. Of the result just
        // faReadOnly is applied to the file, and only if it differs from the present state.
        const int32_t attr = (e.attr & ~clearMask) | setMask;
        if ((attr & faReadOnly) == (e.attr & faReadOnly))
            continue;
        SetFileReadOnly(IncludeTrailingBackslash(folder) + e.name, attr & faReadOnly);
    }
}

void DeleteUnmarkedFiles(const std::string& folder, int32_t forceMask, int32_t keepMask) {
    for (const Entry& e : ListEntries(folder)) {
        if (e.isDir || (e.attr & faHidden))
            continue;
        // A file with a keepMask flag stays unless it also has a forceMask flag. With keepMask
        // faReadOnly and forceMask 0, the read-only files stay and the writable ones go. Hidden
        // files and folders have been passed over before.
        if ((e.attr & keepMask) && !(e.attr & forceMask))
            continue;
        ::unlink((IncludeTrailingBackslash(folder) + e.name).c_str());
    }
}

// Follows links. Test for -1 before looking at single flags, since -1 has all bits set and would
// seem to be a hidden, read-only folder.
int32_t FileGetAttr(const std::string& fileName) {
    struct stat st {};
    if (::stat(fileName.c_str(), &st) != 0)
        return -1;
    return AttributesOf(fs::path(WithoutTrailingDelimiter(fileName)).filename().string(), st);
}

std::string LoadFileToMemoryStream(const std::string& fileName) {
    try {
        return platform::files::ReadWholeFile(fileName);
    } catch (const platform::FileError& e) {
        throw EInOutError(e.what());
    }
}

int32_t CountFiles(const std::string& folder, const std::string& mask) {
    int32_t count = 0;
    // ListEntries leaves out "." and "..", so they are counted here when the mask fits them: a
    // folder with 3 files gives 5 for "*".
    for (const char* dot : {".", ".."})
        if (MatchesMask(dot, mask))
            ++count;
    for (const Entry& e : ListEntries(folder))
        if (MatchesMask(e.name, mask))
            ++count;
    return count;
}

// --- Special folders, free space ---------------------------------------------------

std::string GetSpecialFolderPath(int32_t csidl) {
    using platform::files::SpecialFolder;
    SpecialFolder kind;
    switch (csidl) {
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY: kind = SpecialFolder::Desktop; break;
    case CSIDL_PERSONAL: kind = SpecialFolder::Documents; break;
    case CSIDL_MYPICTURES: kind = SpecialFolder::Pictures; break;
    case CSIDL_MYMUSIC: kind = SpecialFolder::Music; break;
    case CSIDL_MYVIDEO: kind = SpecialFolder::Videos; break;
    case CSIDL_APPDATA: kind = SpecialFolder::Config; break;
    case CSIDL_LOCAL_APPDATA:
    case CSIDL_COMMON_APPDATA: kind = SpecialFolder::Data; break;
    case CSIDL_INTERNET_CACHE: kind = SpecialFolder::Cache; break;
    case CSIDL_PROFILE: kind = SpecialFolder::Home; break;
    default: return {};
    }
    const std::string path = platform::files::SpecialFolderPath(kind).string();
    // An empty path stays empty, so the caller can tell that the system has no such folder. An
    // unknown csidl gives the same result.
    return path.empty() ? path : IncludeTrailingBackslash(path);
}

// Tries the pictures folder, creating it if necessary, then an existing documents folder, and last
// "/". The caller thus gets a path in any case, even if a lookup throws.
std::string GetMyPicturesFolder() {
    try {
        const fs::path pictures = platform::files::SpecialFolderPath(platform::files::SpecialFolder::Pictures);
        std::error_code ec;
        if (!pictures.empty()) {
            fs::create_directories(pictures, ec);
            if (fs::is_directory(pictures, ec))
                return WithoutTrailingDelimiter(pictures.string());
        }
        const fs::path documents = platform::files::SpecialFolderPath(platform::files::SpecialFolder::Documents);
        if (!documents.empty() && fs::is_directory(documents, ec))
            return WithoutTrailingDelimiter(documents.string());
    } catch (...) {
    }
    return "/";
}

namespace {
std::mutex documentFolderMutex;
std::string lastDocumentFolder;
}  // namespace

std::string DocumentDialogFolder() {
    std::error_code ec;
    {
        std::lock_guard<std::mutex> lock(documentFolderMutex);
        // Checked on each call, because the remembered folder may have been deleted or its drive
        // removed since.
        if (!lastDocumentFolder.empty() && fs::is_directory(lastDocumentFolder, ec)) return lastDocumentFolder;
    }
    try {
        for (auto kind : {platform::files::SpecialFolder::Documents, platform::files::SpecialFolder::Home}) {
            const fs::path folder = platform::files::SpecialFolderPath(kind);
            if (!folder.empty() && fs::is_directory(folder, ec)) return WithoutTrailingDelimiter(folder.string());
        }
    } catch (...) {
    }
    return "/";
}

void RememberDocumentDialogFolder(const std::string& chosenFile) {
    // An empty name, as well as one whose folder does not exist, leaves the remembered folder as
    // it was.
    if (chosenFile.empty()) return;
    const std::string folder = fs::path(chosenFile).parent_path().string();
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec)) return;
    // Taken after the check on disk, so a slow drive does not hold up other threads here.
    std::lock_guard<std::mutex> lock(documentFolderMutex);
    lastDocumentFolder = folder;
}

int64_t GetDiskFree(const std::string& path) { return platform::files::FreeSpace(path); }

// Counts in units of 524288 bytes and adds one to the whole units: size 0 gives 524288, and size
// 600000 gives 1048576. The drive plays no part.
int64_t GetSpaceOnDisk(const std::string& drive, int64_t size) { return (size / 524288 + 1) * 524288; }

int64_t GetFileSize64(const std::string& fileName) {
    struct stat st {};
    // A missing file gives -1, while a folder or another entry that is no regular file gives 0.
    // Links are followed.
    if (::stat(fileName.c_str(), &st) != 0)
        return -1;
    return S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
}

// --- Path text ------------------------------------------------------------------------

std::string IncludeTrailingBackslash(const std::string& path) {
    // An empty path stays empty; adding the delimiter would turn "here" into the root.
    if (path.empty() || IsDelimiter(path.back()))
        return path;
    return path + "/";
}

namespace {

size_t LastDelimiter(const std::string& path) { return path.find_last_of("/\\"); }

std::string ExtractFileName(const std::string& path) {
    const size_t at = LastDelimiter(path);
    return at == std::string::npos ? path : path.substr(at + 1);
}

}  // namespace

std::string ExtractFileNameNoExt(const std::string& path) {
    const std::string name = ExtractFileName(path);
    // The search runs in the name alone, so a dot in a folder name does not count. "a.tar.gz"
    // gives "a.tar", and ".profile" gives an empty name.
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string ExtractFileExtNoDot(const std::string& fileName) {
    const std::string name = ExtractFileName(fileName);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string ExtractParentFolder(const std::string& path) {
    // A root ("/", or a drive root "C:\" of a data file's path) is its own parent.
    const bool rooted = path.size() >= 2 && IsDelimiter(path[0]);
    // Catches "/" and a bare drive such as "C:". Short rooted paths go on: "/a" gives "/".
    if (path.size() < 4 && !rooted)
        return path;
    if (path.size() == 3 && path[1] == ':' && IsDelimiter(path[2]))
        return path;
    std::string p = path;
    if (p.size() > 1 && IsDelimiter(p.back()))
        p.pop_back();
    const size_t at = LastDelimiter(p);
    // The result keeps its trailing delimiter: "/a/b/" first loses its last one and then gives
    // "/a/", and "C:\x" gives "C:\". A name without a delimiter has no parent and gives an empty
    // text.
    return at == std::string::npos ? std::string() : p.substr(0, at + 1);
}

std::string ExtractLastFolderName(const std::string& path) {
    return ExtractFileName(WithoutTrailingDelimiter(path));
}

std::string RelativePathToFolder(const std::string& folder, const std::string& fileName) {
    // Relative to the folder's parent first, then the folder's own name is taken off.
    const std::string plainFolder = WithoutTrailingDelimiter(folder);
    const size_t at = LastDelimiter(plainFolder);
    const fs::path base =
        platform::files::FromDataPath(at == std::string::npos ? std::string() : plainFolder.substr(0, at + 1));
    const fs::path file = platform::files::FromDataPath(fileName);
    // A relative and an absolute path have no common start, so the name is returned unchanged.
    if (base.is_absolute() != file.is_absolute())
        return fileName;
    // For folder /a/b and file /a/b/c/d.jpg the base is /a/, the relative path is "b/c/d.jpg", and
    // taking off "b/" below leaves "c/d.jpg". A file elsewhere, such as /z/d.jpg, gives
    // "../z/d.jpg". The disk is not consulted.
    std::string relative = file.lexically_normal().lexically_relative(base.lexically_normal()).string();
    if (relative.empty())
        return fileName;
    const std::string own = ExtractLastFolderName(plainFolder) + "/";
    if (relative.rfind(own, 0) == 0)
        relative.erase(0, own.size());
    return relative;
}

void ReplaceChar(std::string& s, char from, char to) {
    // A zero character as the replacement means "change nothing".
    if (to == '\0')
        return;
    std::replace(s.begin(), s.end(), from, to);
}

// --- Folder walk and file operations ---------------------------------------------

namespace {

void WalkFolderTree(std::vector<std::string>& strings, const std::string& start, const std::string& current,
                    const TListFolderTreeCallback& callback, const std::vector<std::string>& exts,
                    int32_t depth, int32_t maxDepth, bool foldersOnly) {
    // The start folder's entries have depth 0, so maxDepth 0 reports its direct children and goes
    // no deeper.
    if (depth > maxDepth)
        return;
    for (const Entry& e : ListEntries(current)) {
        TSearchRec rec{e.name, e.attr, 0};
        if (foldersOnly) {
            // isDir is false for links, so the walk does not follow them and cannot run in a
            // circle. Folders whose names begin with a dot are left out with all they contain.
            if (!e.isDir || e.name[0] == '.')
                continue;
            // A folder is reported before the folders inside it.
            callback(strings, start, current, &rec, exts);
            WalkFolderTree(strings, start, IncludeTrailingBackslash(current) + e.name, callback, exts, depth + 1,
                           maxDepth, foldersOnly);
        } else if (!(e.attr & faDirectory)) {
            callback(strings, start, current, &rec, exts);
        }
    }
}

}  // namespace

void ListFolderTree(std::vector<std::string>& strings, const std::string& folder,
                    const TListFolderTreeCallback& callback, const std::vector<std::string>& exts,
                    int32_t maxDepth, bool includeStart, bool foldersOnly) {
    const std::string start = WithoutTrailingDelimiter(folder);
    // A negative depth lists nothing at all, not even the start folder.
    if (maxDepth < 0)
        return;
    if (includeStart)
        callback(strings, start, start, nullptr, exts);
    WalkFolderTree(strings, start, start, callback, exts, 0, maxDepth, foldersOnly);
}

void ListFolderTreeMaskCallback(std::vector<std::string>& strings, const std::string& startFolder,
                                const std::string& currentFolder, const TSearchRec* entry,
                                const std::vector<std::string>& exts) {
    // Adds one mask for each extension: with "jpg" and "png", entry "a" of /p gives two lines, one
    // for each kind of file in /p/a. For a null entry the masks lie in currentFolder.
    for (const std::string& ext : exts) {
        std::string line = IncludeTrailingBackslash(currentFolder);
        if (entry)
            line += entry->Name + "/";
        strings.push_back(line + "*." + ext);
    }
}

void ListFolderTreeRelativeCallback(std::vector<std::string>& strings, const std::string& startFolder,
                                    const std::string& currentFolder, const TSearchRec* entry,
                                    const std::vector<std::string>& exts) {
    std::string path = IncludeTrailingBackslash(currentFolder);
    if (entry)
        path += entry->Name;
    // For start /p, current /p/a and entry "b", the path /p/a/b loses the 3 characters of "/p/"
    // and leaves "a/b". The min keeps substr from throwing on a path shorter than the start. An
    // item "x" of exts then gives "a/b/x", and just "x" for the start folder.
    std::string relative = path.substr(std::min(path.size(), IncludeTrailingBackslash(startFolder).size()));
    relative = IncludeTrailingBackslash(relative);
    for (const std::string& ext : exts)
        strings.push_back(relative + ext);
}

namespace {

// The files a name stands for: itself, or the matches of its last part's mask.
std::vector<std::string> ExpandSource(const std::string& name, bool filesOnly) {
    const std::string plain = platform::files::FromDataPath(name);
    const size_t at = plain.find_last_of('/');
    const std::string mask = at == std::string::npos ? plain : plain.substr(at + 1);
    // A plain name is passed on even if nothing of that name exists, so the operation itself can
    // report it. A mask that finds nothing gives an empty list.
    if (mask.find_first_of("*?[") == std::string::npos)
        return {plain};
    const std::string folder = at == std::string::npos ? std::string(".") : plain.substr(0, at);
    std::vector<std::string> files;
    for (const Entry& e : ListEntries(folder)) {
        // Hidden entries are not found by a mask, even one that begins with a dot; they have to be
        // named in full.
        if ((e.attr & faHidden) || !MatchesMask(e.name, mask))
            continue;
        if (filesOnly && e.isDir)
            continue;
        files.push_back(IncludeTrailingBackslash(folder) + e.name);
    }
    return files;
}

}  // namespace

// Translates the flags and func into one FileOperation and hands it to RunFileOperation. Renaming
// is the exception: it is carried out here, without the observer. form takes no part in the work.
bool ShellFileOperation(platform::WindowHandle form, const std::vector<std::string>& from,
                        const std::vector<std::string>& to, uint32_t flags, uint32_t func,
                        platform::shell::FileOperationObserver* observer) {
    namespace shell = platform::shell;
    const bool filesOnly = flags & FOF_FILESONLY;
    bool ok = true;
    shell::FileOperation op;
    for (const std::string& name : from) {
        const std::vector<std::string> sources = ExpandSource(name, filesOnly);
        op.Sources.insert(op.Sources.end(), sources.begin(), sources.end());
    }
    // FOF_NOCONFIRMATION is tested first, so with both flags set existing files are replaced and
    // not kept beside the new ones.
    if (flags & FOF_NOCONFIRMATION)
        op.Conflicts = shell::ConflictPolicy::Replace;
    else if (flags & FOF_RENAMEONCOLLISION)
        op.Conflicts = shell::ConflictPolicy::KeepBoth;
    else
        op.Conflicts = shell::ConflictPolicy::Ask;
    switch (func) {
    case FO_COPY:
    case FO_MOVE: {
        if (to.empty())
            return false;
        // Copying and moving use the first target alone, as the folder for all sources. It is
        // created if missing, and nothing starts unless it is a folder afterwards.
        const std::string target = platform::files::FromDataPath(to[0]);
        std::error_code ec;
        fs::create_directories(target, ec);
        if (!fs::is_directory(target, ec))
            return false;
        op.Kind = func == FO_MOVE ? shell::FileOperationKind::Move : shell::FileOperationKind::Copy;
        op.TargetFolder = target;
        break;
    }
    case FO_DELETE:
        op.Kind = flags & FOF_ALLOWUNDO ? shell::FileOperationKind::Trash : shell::FileOperationKind::Delete;
        op.Confirm = !(flags & FOF_NOCONFIRMATION);
        break;
    case FO_RENAME:
        // The names are used in pairs, from[i] to to[i], so both lists must be equally long. Masks
        // are not expanded here.
        if (from.size() != to.size())
            return false;
        for (size_t i = 0; i < from.size(); ++i) {
            const std::string target = platform::files::FromDataPath(to[i]);
            // rename would silently replace an existing file. Without FOF_NOCONFIRMATION such a
            // pair is passed over and the result becomes false, but the other pairs are still
            // renamed.
            if (EntryExists(target) && !(flags & FOF_NOCONFIRMATION)) {
                ok = false;
                continue;
            }
            // ok stands last so that rename still runs after an earlier pair has failed.
            ok = ::rename(platform::files::FromDataPath(from[i]).c_str(), target.c_str()) == 0 && ok;
        }
        return ok;
    default:
        return false;
    }
    // Masks that match nothing are no failure.
    if (op.Sources.empty())
        return true;
    return RunFileOperation(op, observer).Succeeded();
}

bool ShellFileOperationByExt(platform::WindowHandle form, const std::string& source, const std::string& target,
                             const std::vector<std::string>& exts, int32_t maxDepth, uint32_t func,
                             uint32_t flags, platform::shell::FileOperationObserver* observer) {
    std::vector<std::string> masks;
    // Collects masks for the source folder and the folders below it down to maxDepth. With
    // subfolder "a" in /p, the files found in /p and in /p/a all go into the one target, so the
    // folder structure is not rebuilt there.
    ListFolderTree(masks, source, ListFolderTreeMaskCallback, exts, maxDepth, true, true);
    return ShellFileOperation(form, masks, {target}, flags, func, observer);
}

// --- Hash -------------------------------------------------------------------------------

uint32_t GetFileNameHash(const std::string& name) {
    const int64_t length = static_cast<int64_t>(name.size());
    if (length == 0)
        return 0;
    // Positions count from 1. The last four characters, such as ".jpg", are left out, and at most
    // nine before them are used: "holiday_0001.jpg" has 16 characters, so positions 4 to 12 count,
    // "iday_0001". Names shorter than 5 use their first character alone.
    const int64_t first = length >= 13 ? length - 12 : 1;
    const int64_t last = length >= 5 ? length - 4 : 1;
    uint32_t hash = 0;
    // Each character is XORed into one of four bytes, chosen by its position modulo 4. In
    // "photo1.jpg" positions 1 to 6 count, so "p" and the second "o" (positions 1 and 5) meet in
    // the same byte.
    for (int64_t p = first; p <= last; ++p)
        hash ^= static_cast<uint32_t>(static_cast<unsigned char>(name[p - 1])) << (8 * (p % 4));
    return hash;
}

// --- Folder watcher ------------------------------------------------------------------

TDirWatcherThread::TDirWatcherThread(platform::WindowHandle handle, uint32_t message, const std::string& folder,
                                     bool subtree, uint32_t filter, THandleSource control, const std::string& name)
    : TUVOThread(name), handle_(handle), control_(std::move(control)), message_(message) {
    // Added in the constructor, so this folder has index 0 before Execute looks at the list. If it
    // cannot be watched the list stays empty, and Execute ends unless another folder was added
    // first.
    AddFolder(folder, subtree, filter);
}

TDirWatcherThread::~TDirWatcherThread() = default;

std::shared_ptr<TDirWatcherThread> TDirWatcherThread::Create(platform::WindowHandle handle, uint32_t message,
                                                             const std::string& folder, bool subtree,
                                                             uint32_t filter, THandleSource control,
                                                             const std::string& name) {
    return TUVOThread::Create<TDirWatcherThread>(false, handle, message, folder, subtree, filter,
                                                 std::move(control), name);
}

// Returns the folder's index, the number that TakeChanged later reports, or -1 if it cannot be
// watched. Indexes stay valid because handles_ only grows. A running thread picks up the new
// folder at its next outer round.
int32_t TDirWatcherThread::AddFolder(const std::string& folder, bool subtree, uint32_t filter) {
    std::shared_ptr<platform::files::ChangeNotification> notification;
    try {
        notification = std::make_shared<platform::files::ChangeNotification>(
            platform::files::FromDataPath(folder), subtree, filter);
    } catch (const platform::Error&) {
        return -1;
    }
    std::lock_guard<std::mutex> guard(handlesLock_);
    handles_.push_back(std::move(notification));
    return static_cast<int32_t>(handles_.size()) - 1;
}

std::vector<int32_t> TDirWatcherThread::TakeChanged() {
    std::vector<int32_t> changed;
    {
        std::lock_guard<std::mutex> guard(handlesLock_);
        // The swap hands over the list and empties it in one step, so a change noted at the same
        // time is either in this result or in the next.
        changed.swap(changed_);
    }
    std::sort(changed.begin(), changed.end());
    return changed;
}

std::vector<std::shared_ptr<platform::files::ChangeNotification>> TDirWatcherThread::TakeHandles() {
    std::lock_guard<std::mutex> guard(handlesLock_);
    // Returns copies of the shared pointers, so Execute can wait without the lock and AddFolder is
    // not held up meanwhile.
    return handles_;
}

void TDirWatcherThread::Execute() {
    using platform::files::ChangeNotification;
    // Serves two ends: the pause that closes a burst of changes, and the longest time an idle
    // thread takes to notice that it should stop.
    constexpr std::chrono::milliseconds quiet(500);
    while (!Terminated()) {
        auto handles = TakeHandles();
        if (handles.empty())
            break;
        std::vector<int> signalled;
        int result = ChangeNotification::WaitForAny(handles, quiet, &signalled);
        lastResult_ = result;
        if (result == ChangeNotification::WaitFailed)
            break;
        if (result == ChangeNotification::WaitTimeout)
            continue;
        lastIndex_ = result;
        // Every folder that changed, also those that changed at the same moment as another.
        auto note = [this, &signalled] {
            std::lock_guard<std::mutex> guard(handlesLock_);
            for (int index : signalled)
                if (std::find(changed_.begin(), changed_.end(), index) == changed_.end())
                    changed_.push_back(index);
        };
        note();
        // The burst lasts while changes come within the quiet time of each other.
        const auto began = std::chrono::steady_clock::now();
        const int32_t longest = longestWait_.load();
        // Collects a burst into one message. With changes at 0, 300 and 700 ms, the wait that
        // starts at 700 times out at 1200 and the message goes out then. longestWait_ limits this
        // for folders that do not come to rest, and 0 means no limit; it is tested between waits,
        // so the message may be up to 500 ms later than that.
        do {
            if (longest > 0 && std::chrono::steady_clock::now() - began >= std::chrono::milliseconds(longest))
                break;
            result = ChangeNotification::WaitForAny(handles, quiet, &signalled);
            lastResult_ = result;
            if (result >= 0) {
                lastIndex_ = result;
                note();
            }
        } while (result >= 0 && !Terminated());
        // The receiver is asked for just before posting, so a window created anew since the start
        // still gets the message.
        if (control_)
            handle_ = control_();
        // The message carries no index; the receiver calls TakeChanged to learn which folders
        // changed.
        platform::messages::PostMessage(handle_.load(), message_, 0, 0);
        // Tested after posting, so changes noted before the wait failed are still announced.
        if (result == ChangeNotification::WaitFailed)
            break;
    }
}
