#pragma once
// A folder of the shell namespace, bound from its item list: it lists its
// items, parses names inside it, gives display and parsing names and renames
// its items. Every folder is a file-system folder; the root folder is "/".
#include "platform/shell/ItemIdList.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::shell {

// What Enumerate lists (the values of the shell's enumeration flags).
constexpr uint32_t EnumFolders = 0x20;
constexpr uint32_t EnumNonFolders = 0x40;
constexpr uint32_t EnumHidden = 0x80;  // names beginning with "." too

// Which name DisplayName gives (the values of the shell's name flags).
constexpr uint32_t NameNormal = 0x0000;      // the item's own name, for showing
constexpr uint32_t NameInFolder = 0x0001;    // relative to the folder
constexpr uint32_t NameForParsing = 0x8000;  // a name that finds the item again

// Text for showing a stored name: valid UTF-8 stays, every byte that is not
// becomes U+FFFD. The stored name itself is never changed.
std::string DisplayText(const std::string& bytes);

class Folder {
public:
    // The folder of an absolute list or path; nullptr unless it is an existing
    // folder (a link to a folder counts). The empty list binds the root.
    static std::shared_ptr<Folder> Bind(const ItemIdList& absolute);
    static std::shared_ptr<Folder> BindPath(const std::string& path);

    const ItemIdList& Items() const { return items_; }
    const std::string& Path() const { return path_; }
    std::string ChildPath(const ItemIdList& child) const;

    // The relative list of a name inside the folder, "sub/a.jpg" too; nothing
    // when the item does not exist or the name is absolute or holds an empty,
    // "." or ".." part.
    std::optional<ItemIdList> ParseName(const std::string& name) const;

    // The folder's items, one-name lists in the order the file system gives
    // them; what is listed follows the Enum flags (a link counts as what it
    // points at, a broken one as a non-folder). Nothing when the folder cannot
    // be read.
    std::optional<std::vector<ItemIdList>> Enumerate(uint32_t flags) const;

    // Parsing names: with NameForParsing the full path, with NameInFolder as
    // well the path relative to the folder (stored bytes). Without
    // NameForParsing the display text of the child's last name. Empty for an
    // empty child.
    std::string DisplayName(const ItemIdList& child, uint32_t flags) const;

    // Gives a child (its last name) a new name inside the same folder; never
    // replaces an existing item. The new relative list, or nothing with the
    // reason in error.
    std::optional<ItemIdList> Rename(const ItemIdList& child, const std::string& newName, std::string* error) const;

    // Orders two children by their names; 0 when equal.
    int Compare(const ItemIdList& a, const ItemIdList& b) const;

private:
    Folder(ItemIdList items, std::string path) : items_(std::move(items)), path_(std::move(path)) {}
    ItemIdList items_;
    std::string path_;
};

}  // namespace platform::shell
