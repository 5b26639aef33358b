/*
 * Deletes one photo-book file and then the picture folder that belongs to it. The checks on the
 * file come before the first deletion, so a refused path leaves the disk untouched. Once the file
 * is gone, a failure concerns the folder alone, which may then stay behind in part.
 */
#include "ordering/screens/BookFiles.h"

#include "core/StringUtils.h"
#include "photobook/PhotoBookFiles.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

bool DeleteBookFileAndFolder(const std::string& bookFile, std::string& refused) {
    std::error_code ec;
    const fs::path file(bookFile);
    if (!SameText(file.extension().string(), ".pbf")) {
        refused = "not a photo-book file: " + bookFile;
        return false;
    }
    // symlink_status looks at the link itself, so a link ending in .pbf is refused even when its
    // target is a regular file.
    const fs::file_status status = fs::symlink_status(file, ec);
    if (ec || !fs::is_regular_file(status)) {
        refused = "no photo-book file at " + bookFile;
        return false;
    }
    const fs::path folder(GetDocFilesFolder(bookFile));
    if (!fs::remove(file, ec) || ec) {
        refused = "cannot delete " + bookFile + ": " + ec.message();
        return false;
    }
    const fs::file_status folderStatus = fs::symlink_status(folder, ec);
    if (ec || !fs::exists(folderStatus))
        return true;
    if (!fs::is_directory(folderStatus)) {
        // A link or a file in the folder's place is not ours to follow.
        refused = "the picture folder is no folder: " + folder.string();
        return false;
    }
    // The saved pictures are read-only; their folders must let them go.
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    // Errors of the permission pass are dropped; remove_all alone decides the result.
    ec.clear();
    fs::remove_all(folder, ec);
    if (ec) {
        refused = "cannot delete " + folder.string() + ": " + ec.message();
        return false;
    }
    return true;
}
