/*
 * Decides from paths and file status what a drop means, makes new folders and follows a renamed
 * one. Both Decide functions rule out drops into themselves or with nothing to do before
 * WorkOutFileOperation looks at keys and devices, so Shift or Ctrl cannot override those answers.
 * Paths are brought to one canonical form before they are compared. Nothing is kept between calls,
 * and CreateNewFolder is the one function here that changes the disk.
 */
#include "pictures/foldertree/FolderDrops.h"

#include "core/UVOErrors.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

const char* const kNewFolderName = "Neuer Ordner";

bool DeviceOf(const std::string& path, dev_t& device) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    device = st.st_dev;
    return true;
}

// weakly_canonical resolves links in the part of the path that exists and tidies the rest, so a
// path that does not exist still gets a comparable form. On an error the path is only tidied as
// text.
fs::path Canonical(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::path(path), ec);
    if (ec)
        p = fs::path(path).lexically_normal();
    // "a/b/" and "a/b" name one folder.
    if (!p.has_filename() && p.has_parent_path() && p != p.root_path())
        p = p.parent_path();
    return p;
}

// Walks both paths part by part: /a/b holds /a/b/c, while /a/bc fails at "bc" against "b", where a
// plain prefix test would say yes.
bool IsSameOrBelow(const fs::path& folder, const fs::path& target) {
    auto f = folder.begin();
    auto t = target.begin();
    for (; f != folder.end(); ++f, ++t) {
        if (f->empty())
            continue;  // a trailing separator's empty element
        if (t == target.end() || *f != *t)
            return false;
    }
    return true;
}

bool IsFolder(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_directory(path, ec);
}

}  // namespace

TFolderDropAction WorkOutFileOperation(const std::vector<std::string>& sources, const std::string& target,
                                       bool shift, bool ctrl) {
    if (ctrl)
        return TFolderDropAction::Copy;
    if (shift)
        return TFolderDropAction::Move;
    dev_t sourceDevice{}, targetDevice{};
    // A failed stat on either side gives Copy, which leaves the sources in place.
    if (sources.empty() || !DeviceOf(sources.front(), sourceDevice) || !DeviceOf(target, targetDevice))
        return TFolderDropAction::Copy;
    return sourceDevice == targetDevice ? TFolderDropAction::Move : TFolderDropAction::Copy;
}

bool IsDropIntoItself(const std::vector<std::string>& sources, const std::string& target) {
    const fs::path t = Canonical(target);
    for (const auto& source : sources) {
        if (!IsFolder(source))
            continue;
        if (IsSameOrBelow(Canonical(source), t))
            return true;
    }
    return false;
}

TFolderDropAction DecideFolderDrop(const std::string& folder, const std::string& target, bool shift, bool ctrl) {
    if (IsDropIntoItself({folder}, target))
        return TFolderDropAction::Refused;
    // Dropping /p/a on /p ends here, since the parent of /p/a is the target; with Ctrl held, too,
    // no copy is made.
    if (!IsFolder(target) || Canonical(folder).parent_path() == Canonical(target))
        return TFolderDropAction::Nothing;
    return WorkOutFileOperation({folder}, target, shift, ctrl);
}

TFolderDropAction DecideFileDrop(const std::vector<std::string>& files, const std::string& target, bool shift,
                                 bool ctrl) {
    if (files.empty() || !IsFolder(target))
        return TFolderDropAction::Nothing;
    if (IsDropIntoItself(files, target))
        return TFolderDropAction::Refused;
    // The first file stands for all of them, here as in the device test.
    if (Canonical(files.front()).parent_path() == Canonical(target))
        return TFolderDropAction::Nothing;
    return WorkOutFileOperation(files, target, shift, ctrl);
}

std::string CreateNewFolder(const std::string& parent) {
    std::string base = (fs::path(parent) / kNewFolderName).string();
    for (int number = 0;; ++number) {
        std::string path = number == 0 ? base : base + " (" + std::to_string(number) + ")";
        // mkdir tests and creates in one step, so a folder made by another program in the meantime
        // gives EEXIST and the next number is tried. At number 100000 EEXIST is raised like other
        // errors.
        if (::mkdir(path.c_str(), 0777) == 0)
            return path;
        if (errno != EEXIST || number >= 100000)
            throw EUVOException(2, "MyShellCtrls.TUVOSHellTreeView.CreateNewFolder", path,
                                std::strerror(errno));
    }
}

std::string DirectoryAfterRename(const std::string& gridDirectory, const std::string& oldPath,
                                 const std::string& newPath) {
    if (gridDirectory.empty() || oldPath.empty())
        return gridDirectory;
    // The old folder is gone: compare lexically, with the parent made canonical.
    auto normal = [](const std::string& p) {
        fs::path path = fs::path(p).lexically_normal();
        if (!path.has_filename() && path.has_parent_path() && path != path.root_path())
            path = path.parent_path();
        std::error_code ec;
        // Links in the parent are resolved, while the last part, which may no longer exist, stays
        // as written.
        fs::path parent = fs::weakly_canonical(path.parent_path(), ec);
        return ec ? path : parent / path.filename();
    };
    return normal(gridDirectory) == normal(oldPath) ? newPath : gridDirectory;
}
