#pragma once
// Item lists: the shell namespace's names for its items. Here every item is a
// file-system entry and an item list is the chain of names that leads to it:
// an absolute list starts at the namespace's root, the folder "/", so
// "/home/ann/a.jpg" is {"home", "ann", "a.jpg"} and the empty list is the root
// itself; a relative (child) list names an item below some folder. Names are
// the stored bytes of the entries, never converted.
#include <cstdint>
#include <string>
#include <vector>

namespace platform::shell {

struct ItemIdList {
    std::vector<std::string> Items;

    bool Empty() const { return Items.empty(); }
    size_t Count() const { return Items.size(); }
    bool operator==(const ItemIdList& other) const = default;
};

// The list of an absolute path, made lexically normal ("." and repeated "/"
// dropped, ".." taken back); nothing is looked up on disk. A path that is not
// absolute gives false.
bool PathToItems(const std::string& path, ItemIdList& list);
// The path of an absolute list: "/" followed by its names joined with "/".
std::string ItemsToPath(const ItemIdList& list);
// The path of a relative list below a folder path.
std::string ChildPath(const std::string& folder, const ItemIdList& child);
// The names of first followed by those of second.
ItemIdList ConcatItems(const ItemIdList& first, const ItemIdList& second);
// The bytes the list would take as a chain of counted items: each item two
// count bytes and its name, two terminating bytes after the last.
uint32_t ItemListSize(const ItemIdList& list);
// True when the two absolute lists stand for the same entry: their paths are
// equal once links and "." or ".." are resolved (missing tails compared as written).
bool SameItem(const ItemIdList& a, const ItemIdList& b);

// A single name that an item may carry: not empty, not "." or "..", without
// "/" or NUL.
bool IsValidItemName(const std::string& name);

}  // namespace platform::shell
