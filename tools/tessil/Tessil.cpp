// Tessil: gives everyone full access to a folder and everything below it, with
// default access lists so that what is created below inherits the same rights.
// An installer runs it (often as root) with the folder as the only argument; it
// prints nothing and always ends with exit code 0, which installers rely on.
#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

class ETessilError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An access list owned by this scope.
class TAcl {
public:
    explicit TAcl(acl_t acl = nullptr) : acl_(acl) {}
    ~TAcl() {
        if (acl_)
            acl_free(acl_);
    }
    TAcl(const TAcl&) = delete;
    TAcl& operator=(const TAcl&) = delete;
    acl_t Get() const { return acl_; }

private:
    acl_t acl_;
};

// A file descriptor owned by this scope.
class TFd {
public:
    explicit TFd(int fd = -1) : fd_(fd) {}
    ~TFd() {
        if (fd_ >= 0)
            close(fd_);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return fd_; }
    int Release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void Reset(int fd) {
        if (fd_ >= 0)
            close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// The lists the tool sets: owner, owning group and others with the given rights.
// Checked before anything touches the tree, so a list without its entries never reaches it.
struct TAccessLists {
    TAcl full;         // rwx: folders, executable files, and the default list of every folder
    TAcl fullNoExec;   // rw-: files that had no execute right
};

void AddFullControlAce(acl_t& acl, acl_tag_t tag, bool withExecute) {
    acl_entry_t entry;
    acl_permset_t permset;
    if (acl_create_entry(&acl, &entry) != 0 || acl_set_tag_type(entry, tag) != 0 ||
        acl_get_permset(entry, &permset) != 0 || acl_clear_perms(permset) != 0 ||
        acl_add_perm(permset, ACL_READ) != 0 || acl_add_perm(permset, ACL_WRITE) != 0 ||
        (withExecute && acl_add_perm(permset, ACL_EXECUTE) != 0) || acl_set_permset(entry, permset) != 0)
        throw ETessilError("Could not add ACE");
}

acl_t BuildAccessList(bool withExecute) {
    acl_t acl = acl_init(3);
    if (!acl)
        throw ETessilError("Could not initialise ACL");
    try {
        AddFullControlAce(acl, ACL_USER_OBJ, withExecute);
        AddFullControlAce(acl, ACL_GROUP_OBJ, withExecute);
        AddFullControlAce(acl, ACL_OTHER, withExecute);
    } catch (...) {
        acl_free(acl);
        throw;
    }
    if (acl_valid(acl) != 0 || acl_entries(acl) != 3) {
        acl_free(acl);
        throw ETessilError("Could not initialise ACL");
    }
    return acl;
}

bool NotSupported(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

// The entry is reached through its descriptor (opened without following links),
// so a link swapped in after the entry was read still changes nothing outside the tree.
std::string FdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Sets the lists on one folder or regular file; false when the system refused.
// Without access-list support the permission bits say the same for the access list.
bool SetEntrySecurity(const TAccessLists& lists, int fd, const struct stat& st) {
    const bool isFolder = S_ISDIR(st.st_mode);
    const bool withExecute = isFolder || (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
    const std::string path = FdPath(fd);
    const acl_t access = withExecute ? lists.full.Get() : lists.fullNoExec.Get();
    if (acl_set_file(path.c_str(), ACL_TYPE_ACCESS, access) != 0) {
        if (!NotSupported(errno))
            return false;
        const mode_t bits = withExecute ? 0777 : 0666;
        if (chmod(path.c_str(), (st.st_mode & 07000) | bits) != 0)
            return false;
        return true;  // no default lists on such a file system either
    }
    if (isFolder && acl_set_file(path.c_str(), ACL_TYPE_DEFAULT, lists.full.Get()) != 0 && !NotSupported(errno))
        return false;
    return true;
}

// A folder the walk is in: which folder it is, and the entries still to do.
struct TLevel {
    dev_t dev = 0;
    ino_t ino = 0;
    std::string name;                // its name in the folder above
    std::vector<std::string> names;  // its entries, read at once
    size_t next = 0;
};

bool SameFolder(int fd, const TLevel& level) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == level.dev && st.st_ino == level.ino;
}

// The entries of an open folder; the listing's own descriptor is closed again.
std::vector<std::string> ReadNames(int folderFd) {
    std::vector<std::string> names;
    int listFd = openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return names;
    DIR* dir = fdopendir(listFd);
    if (!dir) {
        close(listFd);
        return names;
    }
    while (dirent* item = readdir(dir))
        if (std::strcmp(item->d_name, ".") != 0 && std::strcmp(item->d_name, "..") != 0)
            names.emplace_back(item->d_name);
    closedir(dir);
    return names;
}

// Opens the folder of the walk's top level again, step by step from the top,
// each step the very folder that was walked into; -1 when the tree was moved.
int ReopenFromTop(int topFd, const std::vector<TLevel>& levels) {
    int fd = openat(topFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (size_t i = 1; fd >= 0 && i < levels.size(); ++i) {
        int sub = openat(fd, levels[i].name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(fd);
        fd = sub;
        if (fd >= 0 && !SameFolder(fd, levels[i])) {
            close(fd);
            fd = -1;
        }
    }
    return fd;
}

// Applies the lists to everything below the open top folder: each subfolder is
// walked before its own list is set. Links, devices, pipes and sockets are left
// alone. The walk keeps the names of the folders it is in, not their descriptors,
// so a tree of any depth is walked with a few descriptors open.
void ApplySecurityToTree(const TAccessLists& lists, int topFd) {
    struct stat topSt;
    if (fstat(topFd, &topSt) != 0)
        return;
    std::vector<TLevel> levels;
    levels.push_back({topSt.st_dev, topSt.st_ino, "", ReadNames(topFd), 0});
    TFd current(openat(topFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (current.Get() < 0)
        return;

    while (!levels.empty()) {
        TLevel& level = levels.back();
        if (level.next < level.names.size()) {
            const std::string name = level.names[level.next++];
            TFd entry(openat(current.Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            if (entry.Get() < 0)
                continue;  // gone since it was listed
            struct stat st;
            if (fstat(entry.Get(), &st) != 0)
                continue;
            if (S_ISDIR(st.st_mode)) {
                TFd sub(openat(current.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                struct stat subSt;
                // Walk only into the very folder that was examined.
                if (sub.Get() >= 0 && fstat(sub.Get(), &subSt) == 0 && subSt.st_dev == st.st_dev &&
                    subSt.st_ino == st.st_ino) {
                    levels.push_back({st.st_dev, st.st_ino, name, ReadNames(sub.Get()), 0});
                    current.Reset(sub.Release());
                    continue;  // its list is set once it is walked
                }
            } else if (!S_ISREG(st.st_mode)) {
                continue;
            }
            if (!SetEntrySecurity(lists, entry.Get(), st))
                throw ETessilError(" SetFileSecurity call 1 Failed!");
            continue;
        }
        // The folder is done: its own list now (the top folder's was set first).
        const bool isTop = levels.size() == 1;
        if (!isTop) {
            struct stat st;
            if (fstat(current.Get(), &st) == 0 && !SetEntrySecurity(lists, current.Get(), st))
                throw ETessilError(" SetFileSecurity call 1 Failed!");
        }
        levels.pop_back();
        if (levels.empty())
            break;
        // Back up one level through "..", checked; when the tree was moved
        // meanwhile, from the top along the names walked.
        int up = openat(current.Get(), "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (up >= 0 && !SameFolder(up, levels.back())) {
            close(up);
            up = -1;
        }
        if (up < 0)
            up = ReopenFromTop(topFd, levels);
        if (up < 0)
            return;
        current.Reset(up);
    }
}

void GrantFolderAccess(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();  // "link/" would follow the link
    if (folder.empty())
        return;

    TAccessLists lists{TAcl(BuildAccessList(true)), TAcl(BuildAccessList(false))};

    TFd top(open(folder.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (top.Get() < 0)
        return;
    struct stat st;
    if (fstat(top.Get(), &st) != 0 || !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)))
        return;
    SetEntrySecurity(lists, top.Get(), st);  // the top folder's own result is not checked
    if (!S_ISDIR(st.st_mode))
        return;
    TFd walk(openat(top.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (walk.Get() >= 0)
        ApplySecurityToTree(lists, walk.Get());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 0;
    try {
        GrantFolderAccess(argv[1]);
    } catch (...) {
        // Every failure ends quietly: the caller only looks at the exit code.
    }
    return 0;
}
