#pragma once
// The desktop trash (the freedesktop.org trash): an item goes to the user's
// trash ($XDG_DATA_HOME/Trash, below $ALBARO_HOME when that is set) when it
// lives on the same file system, else to the trash at the top of its own file
// system (".Trash/<uid>" when the administrator made ".Trash", else
// ".Trash-<uid>"), as removable volumes have it. An item is only ever renamed
// into a trash, never copied.
#include <string>

namespace platform::shell {

enum class TrashStatus {
    Trashed,  // the item is in a trash now
    NoTrash,  // no trash on its file system could be found or made; nothing changed
    Failed,   // the item could not be moved (or does not exist); nothing changed
};

struct TrashResult {
    TrashStatus Status = TrashStatus::Failed;
    std::string TrashedAs;  // the item's path inside the trash
    std::string Error;      // why, for NoTrash and Failed
};

// Moves a file, link or folder (the item itself, never what a link points at).
TrashResult MoveToTrash(const std::string& path);

// The user's own trash folder.
std::string HomeTrashFolder();

}  // namespace platform::shell
