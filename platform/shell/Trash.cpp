/*
 * Puts an item into a trash by renaming it there. MoveToTrash makes the path normal, tries the
 * home trash when it is on the item's device, and otherwise looks for the trash at the top of the
 * item's file system. Both ways end in MoveInto, which reserves a free name and does the rename.
 * Errors travel back as errno values, and EXDEV from the home trash is the one that leads on to
 * the second attempt.
 */
#include "platform/shell/Trash.h"

#include "platform/files/SpecialFolders.h"
#include "platform/shell/Clipboard.h"
#include "platform/shell/ItemIdList.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::shell {

namespace fs = std::filesystem;

namespace {

std::string ParentOf(const std::string& path) {
    const size_t at = path.find_last_of('/');
    if (at == std::string::npos || at == 0)
        return "/";
    return path.substr(0, at);
}

std::string NameOf(const std::string& path) {
    const size_t at = path.find_last_of('/');
    return at == std::string::npos ? path : path.substr(at + 1);
}

// A folder of ours: made (mode 0700) when missing, refused when it is a link,
// not a folder or someone else's.
bool OwnFolder(const std::string& folder) {
    // mkdir gives EEXIST for a file or a link of that name too, so the lstat below decides what is
    // really there.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

// The folder at the top of the file system that holds path: the highest
// folder above it on the same device.
std::optional<std::string> TopFolder(const std::string& path, dev_t device) {
    std::error_code ec;
    // Resolves the parent and not the item, so an item that is a link is not followed. The climb
    // below cuts names off the path, which leads to the real parents only when no links are left
    // in it.
    std::string folder = fs::canonical(ParentOf(path), ec).string();
    if (ec)
        return std::nullopt;
    for (;;) {
        if (folder == "/")
            return folder;
        const std::string parent = ParentOf(folder);
        struct stat st {};
        // For "/media/usb/a/b" with a volume mounted at "/media/usb", the climb ends at
        // "/media/usb", because "/media" lies on another device.
        if (::stat(parent.c_str(), &st) != 0 || st.st_dev != device)
            return folder;
        folder = parent;
    }
}

// The trash of a top folder: ".Trash/<uid>" below a sticky, real ".Trash",
// else ".Trash-<uid>".
std::optional<std::string> TopTrash(const std::string& top) {
    const std::string base = top == "/" ? std::string() : top;
    const std::string uid = std::to_string(::getuid());
    struct stat st {};
    const std::string shared = base + "/.Trash";
    // The sticky bit keeps users from renaming or removing each other's folders in the shared one;
    // without it the shared folder is passed over.
    if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        const std::string own = shared + "/" + uid;
        if (OwnFolder(own))
            return own;
    }
    const std::string own = base + "/.Trash-" + uid;
    if (OwnFolder(own))
        return own;
    return std::nullopt;
}

std::string InfoPathText(const std::string& path) {
    // The trash info file keeps the path as an address path: "file://" taken off.
    return FileUri(path).substr(7);
}

std::string Now() {
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    // The format gives 19 characters for a four-digit year, and the terminating NUL fits as well.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// Renames the item into the trash folder; an info file, written first and
// exclusively, reserves the name. errno of the rename on failure.
int MoveInto(const std::string& trash, const std::string& path, const std::string& infoPath,
             std::string& trashedAs) {
    if (!OwnFolder(trash + "/files") || !OwnFolder(trash + "/info"))
        return EACCES;
    const std::string name = NameOf(path);
    const size_t dot = name.rfind('.');
    // A dot at the start begins no extension: a second ".profile" becomes ".profile.2", while
    // "a.tar.gz" becomes "a.tar.2.gz".
    const bool hasExt = dot != std::string::npos && dot > 0;
    const std::string stem = hasExt ? name.substr(0, dot) : name;
    const std::string ext = hasExt ? name.substr(dot) : std::string();
    for (int n = 1; n < 10000; ++n) {
        const std::string candidate = n == 1 ? name : stem + "." + std::to_string(n) + ext;
        const std::string info = trash + "/info/" + candidate + ".trashinfo";
        // O_EXCL makes the creation itself the reservation: of two movers trying the same name,
        // one gets the file and the other goes on to the next number.
        const int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return errno;
        }
        const std::string text = "[Trash Info]\nPath=" + InfoPathText(infoPath) + "\nDeletionDate=" + Now() + "\n";
        const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::close(fd);
        struct stat st {};
        const std::string target = trash + "/files/" + candidate;
        // An entry may lie in "files" without an info file. The rename could replace it, so the
        // reservation is given up and the next number tried.
        if (!written || ::lstat(target.c_str(), &st) == 0) {
            ::unlink(info.c_str());
            if (!written)
                return EIO;
            continue;
        }
        if (::rename(path.c_str(), target.c_str()) != 0) {
            // Kept before unlink, which may set errno itself.
            const int err = errno;
            ::unlink(info.c_str());
            return err;
        }
        trashedAs = target;
        return 0;
    }
    return EEXIST;
}

}  // namespace

std::string HomeTrashFolder() {
    const fs::path data = files::SpecialFolderPath(files::SpecialFolder::Data);
    return data.empty() ? std::string() : (data / "Trash").string();
}

TrashResult MoveToTrash(const std::string& givenPath) {
    TrashResult result;
    ItemIdList list;
    // The root gives an empty list and is refused here, as is a path such as "/a/.." that comes
    // down to it.
    if (!PathToItems(givenPath, list) || list.Empty()) {
        result.Error = "not an absolute path of an item";
        return result;
    }
    const std::string path = ItemsToPath(list);
    struct stat st {};
    // lstat looks at the entry itself, so a broken link counts as an item, and st_dev is the
    // device the link lives on.
    if (::lstat(path.c_str(), &st) != 0) {
        result.Error = std::strerror(errno);
        return result;
    }
    const std::string home = HomeTrashFolder();
    if (!home.empty()) {
        std::error_code ec;
        fs::create_directories(home, ec);
        struct stat trashStat {};
        if (!ec && ::stat(home.c_str(), &trashStat) == 0 && trashStat.st_dev == st.st_dev) {
            const int err = MoveInto(home, path, path, result.TrashedAs);
            if (err == 0) {
                result.Status = TrashStatus::Trashed;
                return result;
            }
            // A rename can fail with EXDEV even where the device numbers agree, as between two
            // mounts of one file system; then the top folder's trash is tried. Another error ends
            // the attempt here.
            if (err != EXDEV) {
                result.Error = std::strerror(err);
                return result;
            }
        }
    }
    const auto top = TopFolder(path, st.st_dev);
    const auto trash = top ? TopTrash(*top) : std::nullopt;
    if (!trash) {
        result.Status = TrashStatus::NoTrash;
        result.Error = "no trash on this file system";
        return result;
    }
    const std::string relative = *top == "/" ? path.substr(1) : path.substr(top->size() + 1);
    const int err = MoveInto(*trash, path, relative, result.TrashedAs);
    if (err == 0) {
        result.Status = TrashStatus::Trashed;
    } else {
        // These errors mean that this trash cannot take the item: it lies across a mount, is not
        // ours to write, or is read-only. MoveInto also gives EACCES when "files" or "info" fails
        // OwnFolder.
        result.Status = err == EXDEV || err == EACCES || err == EROFS ? TrashStatus::NoTrash : TrashStatus::Failed;
        result.Error = std::strerror(err);
    }
    return result;
}

}  // namespace platform::shell
