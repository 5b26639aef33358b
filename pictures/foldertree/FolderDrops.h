#pragma once
// What the picture folder tree does with a drop, a new folder and a rename,
// worked out on paths alone so the tree and its tests share one answer.
//
// Move or copy follows the file system the items live on (the device of the
// first source against the target's), not the first letter of the paths:
// on Linux every path starts with "/". Shift forces move, Ctrl forces copy,
// and Ctrl wins when both are held.
#include <string>
#include <vector>

enum class TFolderDropAction {
    Refused,  // a folder onto itself or below itself: the cursor shows no drop
    Nothing,  // accepted, but there is nothing to do (onto its own parent)
    Move,
    Copy,
};

// Move when the first source and the target are on one file system, else copy;
// the keys then force it. Copy when the first source cannot be examined.
TFolderDropAction WorkOutFileOperation(const std::vector<std::string>& sources, const std::string& target,
                                       bool shift, bool ctrl);

// True when target is one of the dragged folders or lies below one of them
// (canonical paths, compared by whole components). Files never refuse.
bool IsDropIntoItself(const std::vector<std::string>& sources, const std::string& target);

// A folder drag: refused into itself, nothing onto its parent or a target that is
// no existing folder, else move or copy.
TFolderDropAction DecideFolderDrop(const std::string& folder, const std::string& target, bool shift, bool ctrl);

// A file drag: nothing when the target is no existing folder or the first file's own folder.
TFolderDropAction DecideFileDrop(const std::vector<std::string>& files, const std::string& target, bool shift,
                                 bool ctrl);

// Creates "Neuer Ordner" in parent, or the first free of "Neuer Ordner (1)", " (2)", ...
// (the next number each time the name exists). Returns the new folder's path; raises
// EUVOException when the folder cannot be made for another reason.
std::string CreateNewFolder(const std::string& parent);

// The grid's directory after a folder was renamed: newPath when the grid shows the
// renamed folder itself (canonical, exact), else the directory unchanged.
std::string DirectoryAfterRename(const std::string& gridDirectory, const std::string& oldPath,
                                 const std::string& newPath);
