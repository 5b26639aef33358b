#pragma once
// Files and folders: the private temporary root, atomic replacement of a file,
// appending without following links, and the path forms found in data files.
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace platform::files {

namespace fs = std::filesystem;

// The per-user temporary root "albaro-<uid>" under $TMPDIR (or /tmp), mode 0700.
// Created on first use; refuses (FileError) a root that is a link, not a folder,
// or owned by someone else. Every temporary file of the program lives below it.
fs::path PrivateTempRoot();

// Creates one folder level below an existing parent without following a link
// planted in its place; an existing real folder is fine. Throws FileError.
void MakeFolderNoFollow(const fs::path& folder, unsigned mode = 0700);

// How far a save forces the new file. ToDisk: the file and its folder are
// flushed, so that it survives a power cut. ToSystem: it survives the program
// being killed at any moment, and the system writes it out in its own time; for
// files rewritten often whose older state is still sound.
enum class Durability { ToDisk, ToSystem };

// A folder opened without following a link in its place. Its entries are
// examined and removed relative to it, so that a link planted in the folder's
// place meanwhile leads nothing elsewhere. Throws FileError when the folder is
// missing, a link or no folder.
class PlainFolder {
public:
    explicit PlainFolder(const fs::path& folder);
    // The subfolder name of parent, likewise no link.
    PlainFolder(const PlainFolder& parent, const std::string& name);
    ~PlainFolder();
    PlainFolder(const PlainFolder&) = delete;
    PlainFolder& operator=(const PlainFolder&) = delete;

    // The names in the folder, in name order, without "." and "..".
    std::vector<std::string> Names() const;
    // Removes a file or a link named directly in the folder (never a folder, and
    // never what a link points to); false when nothing was removed.
    bool RemoveFile(const std::string& name) const;
    // Removes an empty subfolder; false when nothing was removed.
    bool RemoveFolder(const std::string& name) const;
    // Whether name is a regular file, or a folder, directly in the folder (a link is neither).
    bool HasRegularFile(const std::string& name) const;
    bool HasFolder(const std::string& name) const;
    bool IsEmpty() const { return Names().empty(); }
    int Descriptor() const { return fd_; }

private:
    int fd_ = -1;
};

// Whether path names a folder whose last part is no link.
bool IsPlainFolder(const fs::path& path);

// Writes a file so that a reader sees either the old or the whole new content:
// the data goes to a temporary file in the same folder, is flushed to disk and
// renamed over the target. Until Commit() the target is untouched; a writer
// destroyed without Commit() removes its temporary file.
class AtomicFile {
public:
    explicit AtomicFile(const fs::path& target);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    void Write(std::string_view data);
    void Commit(Durability durability = Durability::ToDisk);
    const fs::path& TempPath() const { return tempPath_; }

private:
    fs::path target_;
    fs::path tempPath_;
    fs::path note_;  // its entry in the journal of unfinished saves, if any
    int fd_ = -1;
    bool committed_ = false;
};

// A save that is killed half-way leaves its temporary file beside the target.
// Once a journal folder is set, every AtomicFile notes its temporary file there
// (before creating it) until it is committed or removed; RemoveStaleTempFiles
// removes the temporary files that the notes of earlier runs name, and those notes.
// Returns the number of files removed. Notes of this run are left alone.
// An empty folder switches the journal off.
void SetTempFileJournal(const fs::path& folder);
size_t RemoveStaleTempFiles();

// The temporary files that saves of the named files in folder left behind when
// they were killed (".<name>.tmp" and six letters or digits, regular files of
// this user) are removed, without following a link; no save of those files may
// be under way. Returns how many went.
size_t RemoveTempFilesOfSaves(const fs::path& folder, const std::set<std::string>& names);

// The whole file in one go, through AtomicFile. ToSystem rewrites a file that
// exists through a spare beside it (".name.spare", kept there): the new content
// goes into the spare, which then trades places with the file in one step, so
// that no file is made or removed on the way (cheap enough for every few
// milliseconds); where that cannot be done, through AtomicFile.
void WriteFileAtomically(const fs::path& target, std::string_view data, Durability durability = Durability::ToDisk);

// Reads a whole file; throws FileError when it cannot be opened or read.
std::string ReadWholeFile(const fs::path& file);

// Appends to a file, creating it (mode 0600) when missing; a link in the file's
// place is refused. Throws FileError.
void AppendToFile(const fs::path& file, std::string_view data);

// Data files name paths with "\" or "/"; both are folder separators.
std::string FromDataPath(std::string_view path);

// The path itself when it exists; otherwise each part that is missing is matched
// ignoring case against its folder's entries (the first match in name order).
// Parts that match nothing are kept as given.
fs::path ResolveCaseInsensitive(const fs::path& path);

}  // namespace platform::files
