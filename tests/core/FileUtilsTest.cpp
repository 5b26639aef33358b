/*
 * Runs the path, temporary-name, copy, delete and folder-watching helpers against real files in a
 * sandbox. Most tests that touch the disk lay out a small tree, make a call and look at what is
 * there afterwards, including what had to survive. Placeholders, debug switches and the
 * temporary-file journal belong to the whole process, so the tests that change them set or clear
 * them themselves. One test starts a child process that ends in the middle of a save, and the
 * watcher tests run the message loop on the main thread while another thread watches.
 */
#include "core/DebugUtils.h"
#include "core/FileUtils.h"
#include "platform/files/Files.h"
#include "core/SysUtils.h"
#include "platform/files/ChangeNotification.h"
#include "platform/messages/Messages.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/TestSupport.h"
#include "tests/common/Waits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::ReadFile;
using testsupport::SandboxFolder;
using testsupport::WriteFile;

namespace {

// Registers two placeholders, the folder of the second lying inside that of the first. The table
// is shared by the whole process, so it is emptied before as well as after each test.
class PlaceholderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearPathPlaceholders();
        std::string withDelimiter;
        // The first argument receives the folder with exactly one closing delimiter, whether or
        // not the given path had one.
        RegisterPathPlaceholder(withDelimiter, "{Data}", "/app/Data/");
        EXPECT_EQ(withDelimiter, "/app/Data/");
        RegisterPathPlaceholder(withDelimiter, "{DataLng}", "/app/Data/deu");
        EXPECT_EQ(withDelimiter, "/app/Data/deu/");
    }
    void TearDown() override { ClearPathPlaceholders(); }
};

// Expanding looks for a placeholder at the start of the path, so "x{Data}" stays as it is. A
// backslash after the placeholder comes out as the system's delimiter: "{data}\x.dat" becomes
// "/app/Data/x.dat".
TEST_F(PlaceholderTest, ExpandsIgnoringCaseAndCollapsesOnlyAtADelimiter) {
    struct Case {
        const char* in;
        const char* expanded;
    } expandCases[] = {
        {"{data}\\x.dat", "/app/Data/x.dat"},
        {"{DATA}/y/z.dat", "/app/Data/y/z.dat"},
        {"{DataLng}\\Texts.dat", "/app/Data/deu/Texts.dat"},  // not taken for "{Data}"
        {"/elsewhere/x.dat", "/elsewhere/x.dat"},
        {"x{Data}", "x{Data}"},
    };
    for (const auto& c : expandCases)
        EXPECT_EQ(ExpandPathPlaceholder(c.in), c.expanded) << c.in;

    struct {
        const char* in;
        const char* collapsed;
    } collapseCases[] = {
        {"/app/Data/y/z", "{Data}/y/z"},
        {"/app/Data", "{Data}"},
        {"/app/DataX/y", "/app/DataX/y"},  // no delimiter after the folder
        {"/app/data/y", "/app/data/y"},    // paths compare exactly
        {"/other/y", "/other/y"},
    };
    for (const auto& c : collapseCases)
        EXPECT_EQ(CollapsePathPlaceholder(c.in), c.collapsed) << c.in;

    std::string withDelimiter;
    // The new folder has to serve both directions, expanding and collapsing, so no second entry
    // for the old folder may win.
    RegisterPathPlaceholder(withDelimiter, "{DATA}", "/moved/Data");  // replaces, ignoring case
    EXPECT_EQ(ExpandPathPlaceholder("{Data}/x.dat"), "/moved/Data/x.dat");
    EXPECT_EQ(CollapsePathPlaceholder("/moved/Data/x.dat"), "{Data}/x.dat");
}

// The star of the mask becomes nothing at first, then 0, 1, 2 and so on. GetFreeFileName finds a
// name without creating the file, so the test has to create each one before the next number comes
// up.
TEST(TempNamesTest, FreeNamesCountUpPastExistingFiles) {
    const std::string folder = SandboxFolder().string();
    EXPECT_EQ(GetFreeFileName(folder, "UVOZp*.dec"), folder + "/UVOZp.dec");
    WriteFile(folder + "/UVOZp.dec", "");
    EXPECT_EQ(GetFreeFileName(folder + "/", "UVOZp*.dec"), folder + "/UVOZp0.dec");
    WriteFile(folder + "/UVOZp0.dec", "");
    fs::create_symlink("/nowhere", folder + "/UVOZp1.dec");  // a dangling link takes its name too
    EXPECT_EQ(GetFreeFileName(folder, "UVOZp*.dec"), folder + "/UVOZp2.dec");
}

// Unlike GetFreeFileName, this call creates the file, which is why the second call with the same
// mask already gets the 0. The expected names need a temporary folder that holds no such file yet.
TEST(TempNamesTest, TemporaryFilesAreCreatedInThePrivateRoot) {
    const std::string first = GetTempFileNameFromMask("UVOZp*.dec");
    const std::string second = GetTempFileNameFromMask("UVOZp*.dec");
    EXPECT_EQ(first, GetTempFolder() + "UVOZp.dec");
    EXPECT_EQ(second, GetTempFolder() + "UVOZp0.dec");
    struct stat st {};
    // lstat does not follow links, so S_ISREG proves a real file at that name. Mode 0600 keeps
    // other users from reading it.
    ASSERT_EQ(::lstat(first.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The star gives way to a GUID in braces with upper-case hex digits; the rest of the mask is
    // kept.
    const std::string guidMask = ReplaceMaskWithGUID("~PJ2Cnv*.bmp");
    EXPECT_TRUE(std::regex_match(guidMask, std::regex(R"(~PJ2Cnv\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\}\.bmp)")))
        << guidMask;
    const std::string withGuid = GetTempFileNameWithGUID("x*.tmp");
    // rfind with position 0 asks whether the name starts with the folder.
    EXPECT_EQ(withGuid.rfind(GetTempFolder(), 0), 0u);
    EXPECT_TRUE(fs::exists(withGuid));
}

// The folder holds a file of the user's whose name a probe might choose. Afterwards it must have
// its old content and still be the sole entry, so the probe may neither overwrite it nor leave a
// file behind. A missing folder counts as write protected.
TEST(TempNamesTest, WriteProtectionProbeLeavesUserFilesAlone) {
    const std::string folder = (SandboxFolder() / "w").string() + "/";
    WriteFile(folder + "t0e0s0t0.txt", "the user's own file");
    EXPECT_FALSE(IsPathWriteProtected(folder));
    EXPECT_EQ(ReadFile(folder + "t0e0s0t0.txt"), "the user's own file");
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder))
        ++entries;
    EXPECT_EQ(entries, 1);
    EXPECT_TRUE(IsPathWriteProtected(folder + "missing/"));
}

TEST(CopyTest, VerifiedCopyReplacesTheTargetOnlyWhenComplete) {
    const fs::path src = SandboxFolder() / "src.bin";
    std::string data(100000, 'x');
    // As 7 is odd, the pattern runs through all 256 byte values, zero and line ends included,
    // before it repeats. A copy that treats the data as text would show.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);
    WriteFile(src, data);
    const fs::path target = SandboxFolder() / "target.bin";
    WriteFile(target, "old content");

    EXPECT_TRUE(CopyFileVerified(src.string(), target.string()));
    EXPECT_EQ(ReadFile(target), data);

    // Each failure returns false without throwing: a missing source, a missing target folder, and
    // a folder as the source. The target keeps the content of the good copy.
    EXPECT_FALSE(CopyFileVerified((SandboxFolder() / "missing").string(), target.string()));
    EXPECT_EQ(ReadFile(target), data);  // untouched
    EXPECT_FALSE(CopyFileVerified(src.string(), (SandboxFolder() / "no" / "such" / "t.bin").string()));
    EXPECT_FALSE(CopyFileVerified(SandboxFolder().string(), target.string()));  // a folder is no file
    for (const auto& e : fs::directory_iterator(SandboxFolder()))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

// The second argument asks for subfolders to be deleted as well, the third for the folder itself
// to go. The tree holds what could stop or mislead a deletion: a read-only file, a link to a
// folder one level down and a link to a file.
TEST(DeleteTest, DeletionRemovesLinksButNeverWhatTheyPointTo) {
    const fs::path outside = SandboxFolder() / "outside";
    WriteFile(outside / "keep.txt", "keep");
    const fs::path folder = SandboxFolder() / "del";
    WriteFile(folder / "a.txt", "a");
    WriteFile(folder / "sub" / "b.txt", "b");
    WriteFile(folder / "readonly.txt", "r");
    fs::permissions(folder / "readonly.txt", fs::perms::owner_read);
    fs::create_directory_symlink(outside, folder / "sub" / "link");
    fs::create_symlink(outside / "keep.txt", folder / "filelink");

    EXPECT_TRUE(DeleteFolderContents(folder.string(), true, true));
    // symlink_status does not follow links, so a link left behind would be seen here even if its
    // target were gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder)));
    EXPECT_EQ(ReadFile(outside / "keep.txt"), "keep");

    // The folder given is itself a link: its target is not emptied.
    fs::create_directory_symlink(outside, SandboxFolder() / "dirlink");
    // With the folder to be kept there is nothing this call may do to a link, so it returns false.
    // The next call removes the link itself and succeeds.
    EXPECT_FALSE(DeleteFolderContents((SandboxFolder() / "dirlink").string(), true, false));
    EXPECT_TRUE(DeleteFolderContents((SandboxFolder() / "dirlink").string(), true, true));
    EXPECT_FALSE(fs::exists(fs::symlink_status(SandboxFolder() / "dirlink")));
    EXPECT_EQ(ReadFile(outside / "keep.txt"), "keep");

    EXPECT_FALSE(DeleteFolderContents((SandboxFolder() / "missing").string(), true, true));
}

TEST(DeleteTest, NonRecursiveDeletionKeepsSubfoldersAndMatchingUsesTheMask) {
    const fs::path folder = SandboxFolder() / "tmp";
    WriteFile(folder / "x.txt", "");
    WriteFile(folder / "sub" / "y.txt", "");
    EXPECT_TRUE(DeleteFolderContents(folder.string(), false, false));
    EXPECT_FALSE(fs::exists(folder / "x.txt"));
    EXPECT_TRUE(fs::exists(folder / "sub" / "y.txt"));

    WriteFile(folder / "UVOZp1.dec", "");
    WriteFile(folder / "UVOZp2.dec", "");
    WriteFile(folder / "UVOOrder1" / "pic.jpg", "");
    WriteFile(folder / "other.dec", "");
    // The result tells whether anything was deleted: the same call returns false the second time,
    // when no name matches any more.
    EXPECT_TRUE(DeleteMatching(folder.string(), "UVOZp*.dec", faAnyFile));
    EXPECT_FALSE(DeleteMatching(folder.string(), "UVOZp*.dec", faAnyFile));
    EXPECT_FALSE(DeleteMatching(folder.string(), "UVOOrder*", 0));  // folders only when asked for
    // With faDirectory a matching folder goes together with its contents, here pic.jpg.
    EXPECT_TRUE(DeleteMatching(folder.string(), "UVOOrder*", faDirectory));
    EXPECT_FALSE(fs::exists(folder / "UVOOrder1"));
    EXPECT_TRUE(fs::exists(folder / "other.dec"));
    // The mask "*" counts the folder's own two dot entries as well, so an empty folder does not
    // give 0. The mask "*.dec" does not match them.
    EXPECT_EQ(CountFiles(folder.string() + "/", "*"), 4);  // ".", "..", "other.dec", "sub"
    EXPECT_EQ(CountFiles(folder.string() + "/", "*.dec"), 1);
}

// Read-only serves as the mark "in use": all marks are cleared, the files still needed are marked
// again, and the sweep deletes the rest. c.jpg starts out read-only but goes, because its mark was
// cleared and not set anew. The hidden file carries no mark and stays all the same.
TEST(AttributesTest, SweepKeepsOnlyFilesMarkedReadOnly) {
    const fs::path folder = SandboxFolder() / "book-Dateien";
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        WriteFile(folder / name, name);
    WriteFile(folder / ".hidden", "");
    fs::permissions(folder / "c.jpg", fs::perms::owner_read);

    SetFilesAttributes(folder.string(), faReadOnly, 0);
    EXPECT_EQ(FileGetAttr((folder / "c.jpg").string()) & faReadOnly, 0);
    SetFilesAttributes(folder.string(), 0, 0);  // nothing asked, nothing changes
    fs::permissions(folder / "a.jpg", fs::perms::owner_read);  // still in use
    DeleteUnmarkedFiles(folder.string(), 0, faReadOnly);
    EXPECT_TRUE(fs::exists(folder / "a.jpg"));
    EXPECT_FALSE(fs::exists(folder / "b.jpg"));
    EXPECT_FALSE(fs::exists(folder / "c.jpg"));
    EXPECT_TRUE(fs::exists(folder / ".hidden"));
    DeleteUnmarkedFiles(folder.string(), faReadOnly, faReadOnly);  // forced
    EXPECT_FALSE(fs::exists(folder / "a.jpg"));
}

// args: the file. The run that is killed in the middle of a save: nothing is cleaned up.
ALBARO_CHILD_ROLE(StartAndSaveHalf) {
    RemoveStaleSaveFiles();  // its start
    // The write is not committed, and _exit runs no destructors, so the writer cannot tidy up. Its
    // temporary file stays in the folder of the book, which itself is not touched.
    platform::files::AtomicFile writer(args.at(0));
    writer.Write("half a bo");
    ::_exit(0);
}

TEST(StaleSavesTest, WhatAKilledSaveLeftGoesAtTheNextStart) {
    // The default switches send reports to Reports.log, where the test looks for the message at
    // its end.
    SetDebugSwitches(TDebugSwitches{});
    const fs::path folder = testsupport::SandboxFolder() / "books";
    fs::create_directories(folder);
    const fs::path book = folder / "Urlaub.pbf";
    testsupport::WriteFile(book, "the book");
    testsupport::TChild child = testsupport::StartChild("StartAndSaveHalf", {book.string()});
    ASSERT_TRUE(child.Started());
    ASSERT_EQ(child.ExitCode(), 0);
    // Counts the names that contain ".tmp"; each comparison adds 0 or 1.
    auto leftovers = [&] {
        int count = 0;
        for (const auto& e : fs::directory_iterator(folder))
            count += e.path().filename().string().find(".tmp") != std::string::npos;
        return count;
    };
    // Without a leftover the rest of the test would prove nothing, so it stops here.
    ASSERT_EQ(leftovers(), 1);
    // The call gets no folder and this process did not open the temporary file. It has to learn of
    // the file from what the child recorded before it ended.
    RemoveStaleSaveFiles();
    EXPECT_EQ(leftovers(), 0);
    EXPECT_EQ(testsupport::ReadFile(book), "the book");
    const std::string reports = testsupport::ReadFile(GetLogFolder() / "Reports.log");
    EXPECT_NE(reports.find("1 temporary files of interrupted saves removed"), std::string::npos);
    // Takes the journal away again, so that later tests in this process write without one.
    platform::files::SetTempFileJournal({});
}

// Both delimiters are understood, whatever the system. An empty path stays empty, since a
// delimiter added to it would turn it into the root.
TEST(PathTextTest, PathPartsAsTheSystemWritesThem) {
    EXPECT_EQ(IncludeTrailingBackslash(""), "");
    EXPECT_EQ(IncludeTrailingBackslash("/a"), "/a/");
    EXPECT_EQ(IncludeTrailingBackslash("C:\\a\\"), "C:\\a\\");
    // The parent comes with a closing delimiter, and one at the end of the input makes no
    // difference: "/a/b" and "/a/b/" both give "/a/". A root is its own parent.
    struct {
        const char* in;
        const char* parent;
    } parents[] = {
        {"C:\\a\\b\\", "C:\\a\\"}, {"C:\\", "C:\\"}, {"/a/b/", "/a/"}, {"/a/b", "/a/"}, {"/a", "/"}, {"/", "/"},
    };
    for (const auto& c : parents)
        EXPECT_EQ(ExtractParentFolder(c.in), c.parent) << c.in;
    EXPECT_EQ(ExtractLastFolderName("/a/b/"), "b");
    EXPECT_EQ(ExtractLastFolderName(""), "");
    EXPECT_EQ(ExtractFileNameNoExt("/a/b.c/pic.jpg"), "pic");
    EXPECT_EQ(ExtractFileExtNoDot("pic.jpeg"), "jpeg");
    // The dot belongs to a folder, so the file has no extension.
    EXPECT_EQ(ExtractFileExtNoDot("/a.b/pic"), "");
    EXPECT_EQ(RelativePathToFolder("/home/u/Book-Dateien", "/home/u/Book-Dateien/sub/p.jpg"), "sub/p.jpg");
    // For a file outside the folder just its name is returned, without any "..".
    EXPECT_EQ(RelativePathToFolder("/home/u/Book-Dateien", "/home/u/other.jpg"), "other.jpg");
    std::string s = "a/b/";
    ReplaceChar(s, '/', '\\');
    EXPECT_EQ(s, "a\\b\\");
    // Replacing by a zero character leaves the text as it is, so no zero gets into the middle of a
    // path.
    ReplaceChar(s, '\\', '\0');
    EXPECT_EQ(s, "a\\b\\");
}

TEST(SpaceTest, FreeSpaceAndReckonedSpace) {
    // Space is reckoned in blocks of 524288 bytes, one more than fit whole into the size: 524287
    // gives 0 + 1 blocks, 524288 gives 1 + 1. An empty file thus takes one block, and an exact
    // multiple takes an extra one.
    EXPECT_EQ(GetSpaceOnDisk("", 0), 524288);
    EXPECT_EQ(GetSpaceOnDisk("", 524287), 524288);
    EXPECT_EQ(GetSpaceOnDisk("", 524288), 1048576);
    EXPECT_GT(GetDiskFree(SandboxFolder().string()), 0);
    EXPECT_GT(GetDiskFree((SandboxFolder() / "not" / "yet").string()), 0);  // its existing parent
    // -1 stands for "not known" here and for a missing file below, so it can be told from 0.
    EXPECT_EQ(GetDiskFree(""), -1);
    WriteFile(SandboxFolder() / "f", "12345");
    EXPECT_EQ(GetFileSize64((SandboxFolder() / "f").string()), 5);
    EXPECT_EQ(GetFileSize64((SandboxFolder() / "none").string()), -1);
}

TEST(SpecialFolderTest, UserFoldersComeFromTheSandboxedXdgSettings) {
    const fs::path home = testsupport::HomeFolder();
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_PROFILE), home.string() + "/");
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_DESKTOP), (home / "Desktop").string() + "/");
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_LOCAL_APPDATA), (home / ".local/share").string() + "/");
    // An unknown folder number gives an empty path, not an error.
    EXPECT_EQ(GetSpecialFolderPath(12345), "");
    // The file appears after the first lookups and has to count from the next one on, so settings
    // read earlier must not be kept for good.
    WriteFile(home / ".config" / "user-dirs.dirs",
              "# written by xdg-user-dirs-update\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_PERSONAL), (home / "Dokumente").string() + "/");
    EXPECT_FALSE(fs::exists(home / "Bilder"));
    // Unlike GetSpecialFolderPath, this one creates the folder and returns it without a closing
    // delimiter.
    EXPECT_EQ(GetMyPicturesFolder(), (home / "Bilder").string());
    EXPECT_TRUE(fs::is_directory(home / "Bilder"));  // made when missing
}

TEST(FolderTreeTest, MasksOfEveryFolderDownToTheDepth) {
    const fs::path root = SandboxFolder() / "card";
    WriteFile(root / "DCIM" / "100CANON" / "IMG_1.JPG", "one");
    WriteFile(root / "DCIM" / "100CANON" / "deep" / "deeper" / "IMG_2.JPG", "two");
    WriteFile(root / ".hidden" / "IMG_3.JPG", "three");
    WriteFile(root / "IMG_4.JPG", "four");

    std::vector<std::string> masks;
    // Depth 0 would be the folders directly below the root, so depth 1 ends at DCIM/100CANON and
    // leaves out "deep". The root's own mask comes first, and the hidden folder is passed over.
    ListFolderTree(masks, root.string(), ListFolderTreeMaskCallback, {"JPG"}, 1, true, true);
    EXPECT_EQ(masks, (std::vector<std::string>{root.string() + "/*.JPG", root.string() + "/DCIM/*.JPG",
                                               root.string() + "/DCIM/100CANON/*.JPG"}));

    std::vector<std::string> relative;
    // The false leaves out the root's own entry. Depth 2 reaches "deep" but not "deeper".
    ListFolderTree(relative, root.string(), ListFolderTreeRelativeCallback, {"x"}, 2, false, true);
    EXPECT_EQ(relative, (std::vector<std::string>{"DCIM/x", "DCIM/100CANON/x", "DCIM/100CANON/deep/x"}));

    // Files land side by side in the target; a taken name is renamed.
    const fs::path target = SandboxFolder() / "import";
    WriteFile(target / "IMG_1.JPG", "already there");
    // Depth 99 takes in the whole tree, so IMG_2.JPG comes along from "deeper". IMG_1.JPG is taken
    // in the target and arrives as "IMG_1 (2).JPG"; IMG_3.JPG lies in a hidden folder and is not
    // copied.
    EXPECT_TRUE(ShellFileOperationByExt(0, root.string(), target.string(), {"JPG"}, 99, FO_COPY,
                                        FOF_FILESONLY | FOF_RENAMEONCOLLISION));
    EXPECT_EQ(ReadFile(target / "IMG_1.JPG"), "already there");
    EXPECT_EQ(ReadFile(target / "IMG_1 (2).JPG"), "one");
    EXPECT_EQ(ReadFile(target / "IMG_2.JPG"), "two");
    EXPECT_EQ(ReadFile(target / "IMG_4.JPG"), "four");
    EXPECT_FALSE(fs::exists(target / "IMG_3.JPG"));
    // Without the rename flag and with nobody to ask, a taken name keeps both.
    EXPECT_TRUE(ShellFileOperation(0, {(root / "IMG_4.JPG").string()}, {target.string()}, 0, FO_COPY));
    EXPECT_EQ(ReadFile(target / "IMG_4.JPG"), "four");
    EXPECT_EQ(ReadFile(target / "IMG_4 (2).JPG"), "four");
    // The new name ends in lower case, and the mask "*.JPG" of the deletion below compares case
    // exactly, so this file alone is left of the pictures.
    EXPECT_TRUE(ShellFileOperation(0, {(target / "IMG_4.JPG").string()}, {(target / "four.jpg").string()}, 0,
                                   FO_RENAME));
    EXPECT_TRUE(ShellFileOperation(0, {(target / "*.JPG").string()}, {}, 0, FO_DELETE));
    EXPECT_TRUE(fs::exists(target / "four.jpg"));
    EXPECT_FALSE(fs::exists(target / "IMG_2.JPG"));
}

// Positions count from 1. Last is the length less 4, but at least 1, whether or not the name has
// an extension; First is Last less 8, but at least 1. So at most nine characters count: length 6
// uses positions 1 and 2, length 16 uses 4 to 12. An empty name gives 0.
TEST(FileNameHashTest, HashCoversTheCharactersBeforeTheExtension) {
    struct {
        std::string name;
        uint32_t hash;
    } cases[] = {
        {"", 0},
        {"a", uint32_t('a') << 8},
        {"ab", uint32_t('a') << 8},
        {"abcde", uint32_t('a') << 8},  // L = 5: First 1, Last 1
        {"abcdef", (uint32_t('a') << 8) ^ (uint32_t('b') << 16)},
        // L = 13: positions 1..9
        {"abcdefghi.jpg", [] {
             uint32_t h = 0;
             const char* s = "abcdefghi";
             // The position picks the byte that the character is XORed into: 1, 2 and 3 shift by
             // 8, 16 and 24, position 4 by 0, and position 5 meets position 1 again. The cast
             // keeps characters above 127 from spreading their sign bit.
             for (int p = 1; p <= 9; ++p)
                 h ^= uint32_t(static_cast<unsigned char>(s[p - 1])) << (8 * (p % 4));
             return h;
         }()},
        // L = 16: positions 4..12, the first three characters are not looked at
        {"XYZabcdefghi.jpg", [] {
             uint32_t h = 0;
             const char* s = "XYZabcdefghi";
             for (int p = 4; p <= 12; ++p)
                 h ^= uint32_t(static_cast<unsigned char>(s[p - 1])) << (8 * (p % 4));
             return h;
         }()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetFileNameHash(c.name), c.hash) << c.name;
    // The names differ at positions 1 to 3 alone, so equal hashes do not mean equal names. The
    // pair below has length 12 and differs at position 8, the last one looked at.
    EXPECT_EQ(GetFileNameHash("XYZabcdefghi.jpg"), GetFileNameHash("QQQabcdefghi.jpg"));
    EXPECT_NE(GetFileNameHash("IMG_0001.jpg"), GetFileNameHash("IMG_0002.jpg"));
}

// The watcher's messages, counted on the main thread.
class WatcherTest : public ::testing::Test {
protected:
    // Counts the message number that the tests hand to Create and ignores others.
    void SetUp() override {
        window_ = platform::messages::RegisterWindow([this](uint32_t m, uintptr_t, intptr_t) -> intptr_t {
            if (m == 2025)
                ++messages_;
            return 0;
        });
    }
    void TearDown() override {
        // The watcher ends before its window goes, so it has no vanished window to send to. After
        // the test that stops it itself, watcher_ is already null here, and StopThread has to
        // accept that.
        StopThread(watcher_, true);
        platform::messages::UnregisterWindow(window_);
    }
    // Runs posted calls for the given time: to pace changes, or to see that no message comes.
    void Pump(std::chrono::milliseconds time) {
        const auto end = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < end)
            platform::messages::WaitProcessingEvents(20ms);
    }
    // Runs posted calls until done() holds; false when the shared bound passed first.
    bool PumpUntil(const std::function<bool()>& done) {
        // done() is asked before any waiting, so a condition already met costs no time, and once
        // more at the end, so a message handled in the last round still counts.
        const auto end = std::chrono::steady_clock::now() + testsupport::WaitBound();
        while (!done() && std::chrono::steady_clock::now() < end)
            platform::messages::WaitProcessingEvents(20ms);
        return done();
    }
    platform::WindowHandle window_ = 0;
    // A plain int is enough, as the handler and the tests run on the same thread.
    int messages_ = 0;
    std::shared_ptr<TDirWatcherThread> watcher_;
};

TEST_F(WatcherTest, OneMessageForABurstOfChanges) {
    const fs::path folder = SandboxFolder() / "pics";
    fs::create_directories(folder);
    // The watcher sends its message once the folder has been quiet for a while. Ten changes 100 ms
    // apart keep putting that off, so the whole burst has to end in a single message.
    watcher_ = TDirWatcherThread::Create(window_, 2025, folder.string(), false,
                                         platform::files::ChangeFileName | platform::files::ChangeDirName |
                                             platform::files::ChangeLastWrite,
                                         nullptr, "DirWatcher");
    // The folder is watched from the watcher's making on: a change before its first wait counts.
    for (int i = 0; i < 10; ++i) {
        WriteFile(folder / ("p" + std::to_string(i) + ".jpg"), "x");
        Pump(100ms);  // well inside the quiet time
    }
    EXPECT_EQ(messages_, 0);  // the burst is not over yet, or only just
    ASSERT_TRUE(PumpUntil([&] { return messages_ > 0; })) << testsupport::Awaited("the message of the burst");
    EXPECT_EQ(messages_, 1);
    EXPECT_GE(watcher_->LastIndex(), 0);

    // A change that the filter does not ask for gives no message. Nothing tells that none
    // comes: a change heard would be told one quiet time after it.
    fs::permissions(folder / "p0.jpg", fs::perms::owner_read);
    // A change of mode is neither a new name nor a write. The time must be longer than the quiet
    // time, or a wrong message could come after the check.
    Pump(1200ms);
    EXPECT_EQ(messages_, 1);
}

TEST_F(WatcherTest, FolderAddedDuringAWaitIsWatchedFromTheNextWait) {
    const fs::path first = SandboxFolder() / "first";
    const fs::path second = SandboxFolder() / "second";
    fs::create_directories(first);
    fs::create_directories(second / "deep");
    std::atomic<platform::WindowHandle> current{window_};
    // The window given is 0 and a callback names the real one, so the message can arrive only if
    // the callback is asked.
    watcher_ = TDirWatcherThread::Create(0, 2025, first.string(), false, platform::files::ChangeFileName,
                                         [&current] { return current.load(); }, "DirWatcher");
    // The folder given to Create has index 0, so the first one added gets 1. A missing folder
    // gives -1. The true takes in subfolders, without which the change in "deep" would go unheard.
    EXPECT_EQ(watcher_->AddFolder(second.string(), true, platform::files::ChangeFileName), 1);
    EXPECT_EQ(watcher_->AddFolder((SandboxFolder() / "missing").string(), false, platform::files::ChangeFileName),
              -1);
    // The added folder is watched from here on; the watcher takes it up at its next wait.
    WriteFile(second / "deep" / "new.jpg", "x");
    ASSERT_TRUE(PumpUntil([&] { return messages_ > 0; })) << testsupport::Awaited("the message of the change");
    EXPECT_EQ(messages_, 1);
    // The index tells which folder changed: 1 is the added one.
    EXPECT_EQ(watcher_->LastIndex(), 1);
}

TEST_F(WatcherTest, StopThreadEndsAWatcherPromptly) {
    watcher_ = TDirWatcherThread::Create(window_, 2025, SandboxFolder().string(), true,
                                         platform::files::ChangeFileName, nullptr, "DirWatcher");
    const auto start = std::chrono::steady_clock::now();
    // With true the call returns after the thread has ended, so the time measured covers its end.
    // It also empties the pointer passed in.
    StopThread(watcher_, true);
    // No change of the folder has to come first: the watcher ends within its quiet time.
    EXPECT_LT(std::chrono::steady_clock::now() - start, testsupport::WaitBound());
    EXPECT_EQ(watcher_, nullptr);
}

}  // namespace
