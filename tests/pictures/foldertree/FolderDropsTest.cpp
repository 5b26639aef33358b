/*
 * Checks what happens when files or folders are dropped on a folder, how a new folder gets its
 * name, and which directory a view shows after a rename. The drop and naming tests work on real
 * folders in a temporary directory that is deleted when the test leaves its scope, since the
 * answers depend on what exists and on which file system it lies. Move or copy is decided only
 * after a drop into the dragged folder itself or back into the same parent has been ruled out. The
 * rename test uses plain path strings and needs nothing on disk.
 */
#include "pictures/foldertree/FolderDrops.h"

#include "core/UVOErrors.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

class TempDir {
public:
    explicit TempDir(const std::string& base = fs::temp_directory_path().string()) {
        // mkdtemp replaces the six X in place, so it needs a writable buffer. If it fails, the
        // path stays empty and the destructor has nothing to delete.
        std::string tmpl = base + "/albaro-foldertree-XXXXXX";
        char* made = ::mkdtemp(tmpl.data());
        if (made)
            path_ = made;
    }
    ~TempDir() {
        // The error code form keeps remove_all from throwing out of a destructor, so a folder that
        // is already gone does no harm.
        std::error_code ec;
        if (!path_.empty())
            fs::remove_all(path_, ec);
    }
    const std::string& Path() const { return path_; }
    std::string Make(const std::string& relative) const {
        fs::create_directories(fs::path(path_) / relative);
        return (fs::path(path_) / relative).string();
    }
    std::string File(const std::string& relative) const {
        // The stream is a temporary and closes at the end of this statement, so the file is on
        // disk before its path is returned. Its parent folder must exist already.
        std::ofstream(fs::path(path_) / relative) << "x";
        return (fs::path(path_) / relative).string();
    }

private:
    std::string path_;
};

// Two paths lie on the same file system when their device numbers match. A path that cannot be
// read gives 0.
dev_t DeviceOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_dev : 0;
}

// A writable folder on another file system than the temporary folder, when the machine has one.
std::string OtherFileSystem() {
    dev_t here = DeviceOf(fs::temp_directory_path().string());
    for (const char* candidate : {"/dev/shm", "/run/shm", "/var/tmp", "/run/user"}) {
        std::error_code ec;
        if (fs::is_directory(candidate, ec) && DeviceOf(candidate) != here && ::access(candidate, W_OK) == 0)
            return candidate;
    }
    return {};
}

}  // namespace

TEST(TFolderDrops, FolderDropsTable) {
    TempDir dir;
    std::string a = dir.Make("a");
    std::string below = dir.Make("a/b/c");
    std::string sibling = dir.Make("ab");  // shares a's first letters: no prefix by text
    std::string other = dir.Make("other");
    struct Case {
        std::string folder, target;
        TFolderDropAction expected;
    };
    // Paths must be compared as folders, not as text: a trailing slash still means the same
    // folder, and a/b/../b is a/b, which lies inside a. Plain text comparison would wrongly refuse
    // "ab" as part of "a".
    const std::vector<Case> cases = {
        {a, a, TFolderDropAction::Refused},
        {a, a + "/", TFolderDropAction::Refused},
        {a, below, TFolderDropAction::Refused},
        {a, dir.Path() + "/a/b/../b", TFolderDropAction::Refused},
        {a, dir.Path(), TFolderDropAction::Nothing},           // onto its own parent
        {a, dir.Path() + "/gone", TFolderDropAction::Nothing},  // no such folder
        {a, sibling, TFolderDropAction::Move},                   // same file system
        {a, other, TFolderDropAction::Move},
        {sibling, a, TFolderDropAction::Move},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecideFolderDrop(c.folder, c.target, false, false), c.expected) << c.folder << " -> " << c.target;
}

TEST(TFolderDrops, AnyDraggedFolderRefusesNotOnlyTheFirst) {
    TempDir dir;
    std::string file = dir.File("one.jpg");
    std::string folder = dir.Make("pics");
    std::string inner = dir.Make("pics/inner");
    EXPECT_TRUE(IsDropIntoItself({file, folder}, inner));
    // The file alone is accepted for the same target, so the refusal above can only come from the
    // second entry.
    EXPECT_FALSE(IsDropIntoItself({file}, inner));
    EXPECT_EQ(DecideFileDrop({file, folder}, inner, false, false), TFolderDropAction::Refused);
}

TEST(TFolderDrops, KeysAndFileSystemsDecideMoveOrCopy) {
    TempDir dir;
    std::string file = dir.File("p.jpg");
    std::string target = dir.Make("t");
    struct Case {
        bool shift, ctrl;
        TFolderDropAction sameFs, otherFs;
    };
    // Without keys the file system decides; Shift forces a move and Ctrl a copy on either one.
    const std::vector<Case> cases = {
        {false, false, TFolderDropAction::Move, TFolderDropAction::Copy},
        {true, false, TFolderDropAction::Move, TFolderDropAction::Move},
        {false, true, TFolderDropAction::Copy, TFolderDropAction::Copy},
        {true, true, TFolderDropAction::Copy, TFolderDropAction::Copy},  // Ctrl wins
    };
    std::string otherBase = OtherFileSystem();
    // Held outside the block, so that the second folder still exists while the table runs.
    std::unique_ptr<TempDir> otherDir;
    std::string otherTarget;
    if (!otherBase.empty()) {
        otherDir = std::make_unique<TempDir>(otherBase);
        // With an empty path, Make would create "t" relative to the working directory.
        if (!otherDir->Path().empty())
            otherTarget = otherDir->Make("t");
    }
    for (const auto& c : cases) {
        EXPECT_EQ(DecideFileDrop({file}, target, c.shift, c.ctrl), c.sameFs);
        if (!otherTarget.empty()) {
            EXPECT_EQ(DecideFileDrop({file}, otherTarget, c.shift, c.ctrl), c.otherFs);
        }
    }
    // Into the file's own folder: nothing to do, whatever the keys.
    EXPECT_EQ(DecideFileDrop({file}, dir.Path(), true, false), TFolderDropAction::Nothing);
    // Skipping ends the test, so it comes last, after the checks that need only one file system.
    if (otherTarget.empty())
        GTEST_SKIP() << "no second file system on this machine";
}

TEST(TFolderDrops, NewFolderTakesTheNextFreeNumber) {
    TempDir dir;
    EXPECT_EQ(CreateNewFolder(dir.Path()), dir.Path() + "/Neuer Ordner");
    EXPECT_EQ(CreateNewFolder(dir.Path()), dir.Path() + "/Neuer Ordner (1)");
    // Freeing the plain name shows that the search starts from it each time instead of counting
    // on. After that (1) is a folder and (2) a file, so the next free number is 3.
    fs::remove(dir.Path() + "/Neuer Ordner");
    dir.File("Neuer Ordner (2)");  // a file takes the name as well
    EXPECT_EQ(CreateNewFolder(dir.Path()), dir.Path() + "/Neuer Ordner");
    EXPECT_EQ(CreateNewFolder(dir.Path()), dir.Path() + "/Neuer Ordner (3)");
    EXPECT_THROW(CreateNewFolder(dir.Path() + "/missing"), EUVOException);
}

TEST(TFolderDrops, RenameRepointsOnlyTheRenamedFolderItself) {
    struct Case {
        std::string grid, oldPath, newPath, expected;
    };
    // Only the folder itself follows the rename, with or without a trailing slash. A subfolder
    // keeps its old path, and an empty directory stays empty.
    const std::vector<Case> cases = {
        {"/p/Urlaub", "/p/Urlaub", "/p/Reise", "/p/Reise"},
        {"/p/Urlaub/", "/p/Urlaub", "/p/Reise", "/p/Reise"},
        {"/q/Urlaub", "/p/Urlaub", "/p/Reise", "/q/Urlaub"},  // same name elsewhere
        {"/p/Urlaub/Tag1", "/p/Urlaub", "/p/Reise", "/p/Urlaub/Tag1"},
        {"/p/urlaub", "/p/Urlaub", "/p/Reise", "/p/urlaub"},  // names are case-sensitive
        {"", "/p/Urlaub", "/p/Reise", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DirectoryAfterRename(c.grid, c.oldPath, c.newPath), c.expected) << c.grid;
}
