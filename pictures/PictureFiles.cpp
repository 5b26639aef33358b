/*
 * Decides by extension which files are pictures, and lists a folder by handing the same extension
 * set to the shell folder code, so the test of a single name and the listing agree.
 */
#include "pictures/PictureFiles.h"

#include "core/PIDLTools.h"

#include <algorithm>

namespace {

std::string UpperExtension(const std::string& name) {
    const size_t slash = name.find_last_of('/');
    const size_t dot = name.find_last_of('.');
    // A dot before the last slash belongs to a folder: "a.b/c" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string ext = name.substr(dot + 1);
    // Changes ASCII letters only, whatever the locale.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); });
    return ext;
}

}  // namespace

const std::vector<std::string>& ListedPictureExtensions(bool allTypes) {
    // Static, because callers get a reference.
    static const std::vector<std::string> jpeg{"JPG", "JPEG"};
    static const std::vector<std::string> all{"JPG", "JPEG", "BMP", "PNG", "TIF", "TIFF"};
    return allTypes ? all : jpeg;
}

bool IsListedPictureFile(const std::string& name, bool allTypes) {
    const std::string ext = UpperExtension(name);
    if (ext.empty())
        return false;
    const auto& exts = ListedPictureExtensions(allTypes);
    return std::find(exts.begin(), exts.end(), ext) != exts.end();
}

void ListPictureFiles(const std::string& folder, bool allTypes, std::vector<std::string>& list, bool fullNames) {
    if (folder.empty())
        return;
    // A path that gives no item list leaves the list unchanged.
    const PItemIDList pidl = PathToPIDL(folder);
    if (!pidl)
        return;
    ListShellFolderFiles(pidl.get(), list, ListedPictureExtensions(allTypes), fullNames);
}
