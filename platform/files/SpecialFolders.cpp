/*
 * Finds the user's standard folders and the free space on the disk behind a path.
 * SpecialFolderPath sends the base folders to BaseFolder, which reads XDG variables, and the
 * personal ones to UserDir, which reads the user-dirs.dirs file; both rest on Home. Setting
 * ALBARO_HOME replaces the home folder and switches the XDG variables off. Nothing is created here
 * or checked for existence, and an empty path means that no folder could be determined.
 */
#include "platform/files/SpecialFolders.h"

#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <unistd.h>

namespace platform::files {

namespace {

// Unset and empty variables look the same to the callers.
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

bool Sandboxed() { return !Env("ALBARO_HOME").empty(); }

fs::path Home() {
    if (std::string sandbox = Env("ALBARO_HOME"); !sandbox.empty())
        return sandbox;
    if (std::string home = Env("HOME"); !home.empty())
        return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return {};
}

// An XDG base folder: the variable when it holds an absolute path (not in the
// sandbox), else the default below home.
fs::path BaseFolder(const char* variable, const char* fallback) {
    // Skipped in the sandbox, because an XDG variable of the real session would lead out of it.
    if (!Sandboxed()) {
        std::string value = Env(variable);
        if (!value.empty() && value.front() == '/')
            return value;
    }
    fs::path home = Home();
    return home.empty() ? fs::path() : home / fallback;
}

// Reads XDG_<key>_DIR from user-dirs.dirs: lines such as XDG_PICTURES_DIR="$HOME/Pictures".
fs::path UserDir(const std::string& key) {
    const fs::path home = Home();
    std::ifstream in(BaseFolder("XDG_CONFIG_HOME", ".config") / "user-dirs.dirs");
    const std::string name = "XDG_" + key + "_DIR=";
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(name, 0) != 0)
            continue;
        std::string value = line.substr(name.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // "$HOME" is five characters: with the home "/home/u", "$HOME/Pictures" becomes
        // "/home/u/Pictures".
        if (value.rfind("$HOME", 0) == 0)
            return home.string() + value.substr(5);
        if (!value.empty() && value.front() == '/')
            return value;
        // The first line with the key decides; a relative value there gives an empty path, not the
        // fallback below.
        return {};
    }
    if (key == "DESKTOP")
        return home.empty() ? fs::path() : home / "Desktop";
    return home;
}

}  // namespace

fs::path SpecialFolderPath(SpecialFolder folder) {
    switch (folder) {
    case SpecialFolder::Home: return Home();
    case SpecialFolder::Desktop: return UserDir("DESKTOP");
    case SpecialFolder::Documents: return UserDir("DOCUMENTS");
    case SpecialFolder::Pictures: return UserDir("PICTURES");
    case SpecialFolder::Music: return UserDir("MUSIC");
    case SpecialFolder::Videos: return UserDir("VIDEOS");
    case SpecialFolder::Downloads: return UserDir("DOWNLOAD");
    case SpecialFolder::Config: return BaseFolder("XDG_CONFIG_HOME", ".config");
    case SpecialFolder::Data: return BaseFolder("XDG_DATA_HOME", ".local/share");
    case SpecialFolder::Cache: return BaseFolder("XDG_CACHE_HOME", ".cache");
    }
    return {};
}

// Climbs to the nearest folder that exists, so the space for a file yet to be made can be asked:
// for "/data/new/x" with just "/data" present, "/data" is measured. Returns -1 when nothing can be
// measured.
int64_t FreeSpace(const fs::path& path) {
    std::error_code ec;
    fs::path probe = path.empty() ? fs::path() : fs::absolute(path, ec);
    while (!probe.empty()) {
        if (fs::exists(probe, ec)) {
            const fs::space_info info = fs::space(probe, ec);
            return ec ? -1 : static_cast<int64_t>(info.available);
        }
        // The root is its own parent; without this test the climb would not end there.
        if (probe == probe.parent_path())
            break;
        probe = probe.parent_path();
    }
    return -1;
}

}  // namespace platform::files
