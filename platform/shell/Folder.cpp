/*
 * Turns item lists into file system paths and back for one folder: binding, parsing names,
 * listing, naming, renaming and ordering its children. A folder object comes from Bind, directly
 * or through BindPath, which yields null unless the path leads to a folder. The other methods
 * build on the path stored then and ask the file system afresh where they need it. Failures come
 * back as null, an empty optional or an error text.
 */
#include "platform/shell/Folder.h"

#include <QString>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform::shell {

namespace {

// The type stored in the directory entry settles plain cases without a further system call. Links
// and unknown types need fstatat, which follows links here, so a link to a folder counts as a
// folder.
bool IsFolderEntry(int dirFd, const dirent* entry) {
    if (entry->d_type == DT_DIR)
        return true;
    if (entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK)
        return false;
    struct stat st {};
    if (::fstatat(dirFd, entry->d_name, &st, 0) != 0)
        return false;  // a broken link
    return S_ISDIR(st.st_mode);
}

// Renames without replacing: the kernel's no-replace rename, else (a file
// system without it) a hard link and the old name's removal for files, or a
// look first for folders.
int RenameNoReplace(const std::string& from, const std::string& to) {
#ifdef SYS_renameat2
    if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // Only these two errors mean that the flag or the call is not supported. Others, EEXIST among
    // them, are real answers and must not reach the fallback.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
#endif
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode)) {
        // link fails with EEXIST when the name is taken, so an existing item is not overwritten.
        if (::link(from.c_str(), to.c_str()) != 0)
            return errno;
        if (::unlink(from.c_str()) != 0) {
            // Saved first, because removing the new name again may change errno.
            const int err = errno;
            ::unlink(to.c_str());
            return err;
        }
        return 0;
    }
    // A plain rename would silently replace an empty folder.
    if (::lstat(to.c_str(), &st) == 0)
        return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

// Bytes that are not valid UTF-8 become replacement characters, so the result is for showing and
// may no longer name the file.
std::string DisplayText(const std::string& bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString();
}

std::shared_ptr<Folder> Folder::Bind(const ItemIdList& absolute) {
    const std::string path = ItemsToPath(absolute);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return nullptr;
    return std::shared_ptr<Folder>(new Folder(absolute, path));
}

std::shared_ptr<Folder> Folder::BindPath(const std::string& path) {
    ItemIdList list;
    if (!PathToItems(path, list))
        return nullptr;
    return Bind(list);
}

std::string Folder::ChildPath(const ItemIdList& child) const { return shell::ChildPath(path_, child); }

std::optional<ItemIdList> Folder::ParseName(const std::string& name) const {
    if (name.empty() || name.front() == '/')
        return std::nullopt;
    ItemIdList child;
    size_t at = 0;
    // The "<=" gives "sub/" one more round: after "sub", at is 4, equal to the size, and the empty
    // part ends the loop.
    while (at <= name.size()) {
        size_t end = name.find('/', at);
        if (end == std::string::npos)
            end = name.size();
        std::string part = name.substr(at, end - at);
        at = end + 1;
        // One trailing "/" is allowed ("sub/"), nothing else that is empty.
        if (part.empty() && end == name.size() && !child.Items.empty())
            break;
        if (!IsValidItemName(part))
            return std::nullopt;
        child.Items.push_back(std::move(part));
    }
    struct stat st {};
    // lstat does not follow the last name, so a broken link still parses.
    if (::lstat(ChildPath(child).c_str(), &st) != 0)
        return std::nullopt;
    return child;
}

// An empty optional means the folder could not be opened; an empty folder gives an empty list.
// Items keep the order readdir delivers, unsorted.
std::optional<std::vector<ItemIdList>> Folder::Enumerate(uint32_t flags) const {
    DIR* dir = ::opendir(path_.c_str());
    if (!dir)
        return std::nullopt;
    std::vector<ItemIdList> items;
    const int dirFd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (name[0] == '.' && !(flags & EnumHidden))
            continue;
        const bool folder = IsFolderEntry(dirFd, entry);
        if (folder ? !(flags & EnumFolders) : !(flags & EnumNonFolders))
            continue;
        items.push_back(ItemIdList{{name}});
    }
    ::closedir(dir);
    return items;
}

std::string Folder::DisplayName(const ItemIdList& child, uint32_t flags) const {
    if (child.Items.empty())
        return {};
    if (flags & NameForParsing) {
        if (flags & NameInFolder) {
            std::string relative;
            for (const std::string& name : child.Items)
                relative += (relative.empty() ? "" : "/") + name;
            return relative;
        }
        return ChildPath(child);
    }
    return DisplayText(child.Items.back());
}

std::optional<ItemIdList> Folder::Rename(const ItemIdList& child, const std::string& newName,
                                         std::string* error) const {
    auto fail = [&](const std::string& why) -> std::optional<ItemIdList> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (child.Items.empty())
        return fail("no item to rename");
    if (!IsValidItemName(newName))
        return fail("\"" + DisplayText(newName) + "\" is not a valid name");
    ItemIdList renamed = child;
    renamed.Items.back() = newName;
    // An unchanged name succeeds here; further on, the item would collide with itself and be
    // reported as existing.
    if (renamed == child)
        return renamed;
    const int err = RenameNoReplace(ChildPath(child), ChildPath(renamed));
    if (err == EEXIST || err == ENOTEMPTY)
        return fail("an item named \"" + DisplayText(newName) + "\" exists already");
    if (err != 0)
        return fail(std::strerror(err));
    return renamed;
}

int Folder::Compare(const ItemIdList& a, const ItemIdList& b) const {
    // Names are compared one after another by their bytes, without regard to language, so "B"
    // comes before "a" and a parent before its children.
    if (a.Items < b.Items)
        return -1;
    return a.Items == b.Items ? 0 : 1;
}

}  // namespace platform::shell
