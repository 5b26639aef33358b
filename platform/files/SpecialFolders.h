#pragma once
// The user's folders: home, configuration and data folders and the XDG user
// folders (desktop, documents, pictures, ...). With $ALBARO_HOME set (every
// test sets it) that folder stands for the user's home and nothing of the real
// user's folders is read or made.
#include <filesystem>
#include <string>

namespace platform::files {

namespace fs = std::filesystem;

enum class SpecialFolder {
    Home,
    Desktop,
    Documents,
    Pictures,
    Music,
    Videos,
    Downloads,
    Config,     // per-user settings ($XDG_CONFIG_HOME)
    Data,       // per-user application data ($XDG_DATA_HOME)
    Cache,      // per-user cache ($XDG_CACHE_HOME)
};

// The folder's path (without a trailing "/"); empty when it cannot be known.
// A user folder that user-dirs.dirs does not name is the home folder itself,
// except the desktop, which is "Desktop" in it.
fs::path SpecialFolderPath(SpecialFolder folder);

// Free bytes for the file system holding path (or its nearest existing
// parent); -1 when there is none.
int64_t FreeSpace(const fs::path& path);

}  // namespace platform::files
