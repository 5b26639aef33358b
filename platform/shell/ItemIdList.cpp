/*
 * Turns absolute paths into lists of names and back, joins lists and compares them. PathToItems
 * leads in and ItemsToPath out, so a path sent through both comes back lexically normal, without a
 * slash at its end. SameItem asks the disk to resolve links; the other functions work on the
 * strings alone.
 */
#include "platform/shell/ItemIdList.h"

#include <filesystem>
#include <system_error>

namespace platform::shell {

namespace fs = std::filesystem;

bool PathToItems(const std::string& path, ItemIdList& list) {
    if (path.empty() || path.front() != '/')
        return false;
    std::vector<std::string> items;
    size_t at = 0;
    while (at < path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos)
            end = path.size();
        std::string name = path.substr(at, end - at);
        at = end + 1;
        if (name.empty() || name == ".")
            continue;
        if (name == "..") {
            // At the root ".." stays at the root: "/../a" gives {"a"}, while "/a/b/../c" gives
            // {"a", "c"}.
            if (!items.empty())
                items.pop_back();
            continue;
        }
        items.push_back(std::move(name));
    }
    // Set only on success, so a refused path leaves the caller's list as it was.
    list.Items = std::move(items);
    return true;
}

std::string ItemsToPath(const ItemIdList& list) {
    if (list.Items.empty())
        return "/";
    std::string path;
    for (const std::string& name : list.Items)
        path += "/" + name;
    return path;
}

std::string ChildPath(const std::string& folder, const ItemIdList& child) {
    std::string path = folder;
    for (const std::string& name : child.Items) {
        // The root already ends in a slash: "/" and {"a"} give "/a", not "//a".
        if (path.empty() || path.back() != '/')
            path += '/';
        path += name;
    }
    return path.empty() ? std::string("/") : path;
}

ItemIdList ConcatItems(const ItemIdList& first, const ItemIdList& second) {
    ItemIdList list = first;
    list.Items.insert(list.Items.end(), second.Items.begin(), second.Items.end());
    return list;
}

uint32_t ItemListSize(const ItemIdList& list) {
    // {"ab", "c"} takes 2 + (2 + 2) + (2 + 1) = 9 bytes, the empty list 2.
    uint32_t size = 2;
    for (const std::string& name : list.Items)
        size += 2 + static_cast<uint32_t>(name.size());
    return size;
}

bool SameItem(const ItemIdList& a, const ItemIdList& b) {
    std::error_code ec;
    const fs::path pa = fs::weakly_canonical(ItemsToPath(a), ec);
    if (ec)
        return a == b;
    const fs::path pb = fs::weakly_canonical(ItemsToPath(b), ec);
    if (ec)
        return a == b;
    return pa == pb;
}

bool IsValidItemName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

}  // namespace platform::shell
