// Shell namespace helpers in path form: item lists, folder listings, names,
// renaming, and the verbs through the clipboard and the trash.
#include "core/FileOperations.h"
#include "core/PIDLTools.h"
#include "platform/shell/Clipboard.h"
#include "platform/shell/Trash.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

#include <algorithm>

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::SandboxFolder;
using testsupport::WriteFile;

namespace {

// PathToPIDL gives null for a path that does not exist or is not absolute, so a test has to create
// its files before it asks for their lists.
PItemIDList Pidl(const fs::path& path) { return PathToPIDL(path.string()); }

// Takes its list by value, so the caller's list keeps its order. A directory is read in no fixed
// order, and without this the comparison with a written-out list would depend on the file system.
std::vector<std::string> Sorted(std::vector<std::string> list) {
    std::sort(list.begin(), list.end());
    return list;
}

// Puts raw bytes under a single format, as another program might, and replaces everything the
// clipboard held. The clipboard takes ownership of the QMimeData, so it must not be deleted here.
void SetClipboard(const QByteArray& format, const QByteArray& data) {
    auto* mime = new QMimeData;
    mime->setData(format, data);
    QGuiApplication::clipboard()->setMimeData(mime);
}

// Expected clipboard texts are built with the program's own encoder. The copy test therefore looks
// for "%20" separately, which this helper alone could not prove.
std::string Uri(const fs::path& path) { return platform::shell::FileUri(path.string()); }

// The bool exists only so that its initialiser registers the reset before the tests run. The
// factory is state of the whole process, and the one set in the last test refers to a local
// variable, so it must not be called after that test has ended.
const bool factoryReset = testsupport::AddStateReset([] { SetFileOperationObserverFactory(nullptr); });

// The clipboard is shared by the whole process, so it is emptied on both sides of each test.
// Checks such as the one that a failed copy leaves no files there rely on starting empty. Both
// steps need a QGuiApplication to exist already.
struct PIDLToolsTest : ::testing::Test {
    void SetUp() override { QGuiApplication::clipboard()->clear(); }
    void TearDown() override { QGuiApplication::clipboard()->clear(); }
};

}  // namespace

TEST_F(PIDLToolsTest, ItemListsCountCopyConcatAndCompare) {
    // A null list and an empty one differ: null has size 0, while an empty list still has its
    // two-byte end mark.
    EXPECT_EQ(GetPIDLSize(nullptr), 0u);
    EXPECT_EQ(GetPIDLItemCount(nullptr), 0u);
    const TItemIDList empty;
    EXPECT_EQ(GetPIDLSize(&empty), 2u);

    WriteFile(SandboxFolder() / "album" / "a.jpg", "a");
    const PItemIDList file = Pidl(SandboxFolder() / "album" / "a.jpg");
    ASSERT_TRUE(file);
    EXPECT_EQ(PIDLToPath(file.get()), (SandboxFolder() / "album" / "a.jpg").string());
    // The sandbox's own depth is not known here, so the count is taken relative to it: "album" and
    // "a.jpg" add two items.
    EXPECT_EQ(GetPIDLItemCount(file.get()), GetPIDLItemCount(Pidl(SandboxFolder()).get()) + 2);

    // A null side adds nothing, so the result is an equal list of its own. With both sides null
    // there is nothing to build and the result is null.
    const PItemIDList copy = ConcatPIDLs(nullptr, file.get());
    ASSERT_TRUE(copy);
    EXPECT_EQ(*copy, *file);
    EXPECT_FALSE(ConcatPIDLs(nullptr, nullptr));
    const PItemIDList last = CopyLastPIDLItem(file.get());
    EXPECT_EQ(last->Items, (std::vector<std::string>{"a.jpg"}));
    const PItemIDList joined = ConcatPIDLs(Pidl(SandboxFolder() / "album").get(), last.get());
    EXPECT_TRUE(SamePIDL(joined.get(), file.get()));
    // Two bytes for the item's length, five for "a.jpg" and two for the end mark make 9.
    EXPECT_EQ(GetPIDLSize(last.get()), 2u + 2u + 5u);

    EXPECT_FALSE(SamePIDL(nullptr, file.get()));
    // The path through the link has other items than the direct one but leads to the same file.
    // SamePIDL must see through this, so comparing the items one by one would not be enough.
    fs::create_directory_symlink(SandboxFolder() / "album", SandboxFolder() / "link");
    EXPECT_TRUE(SamePIDL(Pidl(SandboxFolder() / "link" / "a.jpg").get(), file.get()));
    EXPECT_FALSE(SamePIDL(Pidl(SandboxFolder() / "album").get(), file.get()));

    EXPECT_FALSE(Pidl(SandboxFolder() / "missing.jpg"));
    EXPECT_FALSE(PathToPIDL("album/a.jpg"));
    // The empty list stands for the root, which is also the desktop folder here. The root is its
    // own parent, so a loop climbing by parents must compare paths to stop; it never gets a null
    // folder.
    EXPECT_EQ(PIDLToPath(&empty), "/");
    EXPECT_EQ(GetShellFolderOfPIDL(&empty)->Path(), "/");
    EXPECT_EQ(GetDesktopFolder()->Path(), "/");
    EXPECT_EQ(GetParentShellFolder("/")->Path(), "/");
    EXPECT_EQ(GetParentShellFolder((SandboxFolder() / "album").string())->Path(), SandboxFolder().string());
}

TEST_F(PIDLToolsTest, ListingTakesUpperCaseExtensionsAndNeverHiddenNames) {
    const fs::path folder = SandboxFolder() / "pics";
    for (const char* name : {"a.jpg", "b.JPG", "c.png", "noext", ".hidden.jpg"})
        WriteFile(folder / name, "x");
    // A folder whose name passes the "JPG" filter: neither it nor the file inside may turn up
    // among the files, because the listing takes files only and does not descend.
    WriteFile(folder / "sub.jpg" / "inner.jpg", "x");
    const PItemIDList pidl = Pidl(folder);
    // The name's extension is raised to upper case before it is compared, but the filter is taken
    // as given. So "JPG" finds both a.jpg and b.JPG, while "jpg" finds nothing. "*.*" also takes a
    // name without an extension, and an empty filter takes none.
    struct Case {
        std::vector<std::string> extensions;
        bool fullNames;
        std::vector<std::string> expected;
    } cases[] = {
        {{"*.*"}, false, {"a.jpg", "b.JPG", "c.png", "noext"}},
        {{"JPG"}, false, {"a.jpg", "b.JPG"}},
        {{"jpg"}, false, {}},
        {{"PNG", "JPG"}, true, {(folder / "a.jpg").string(), (folder / "b.JPG").string(), (folder / "c.png").string()}},
        {{}, false, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> list;
        ListShellFolderFiles(pidl.get(), list, c.extensions, c.fullNames);
        EXPECT_EQ(Sorted(list), c.expected);
    }
    std::vector<std::string> none;
    ListShellFolderFiles(nullptr, none, {"*.*"}, true);
    EXPECT_TRUE(none.empty());

    std::vector<TItemIDList> folders;
    ASSERT_TRUE(EnumShellFolder(folder.string(), folders, SHCONTF_FOLDERS));
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0].Items, (std::vector<std::string>{"sub.jpg"}));
    std::vector<TItemIDList> all;
    ASSERT_TRUE(EnumShellFolder(folder.string(), all, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN));
    // Four visible files, .hidden.jpg and the folder sub.jpg make six; inner.jpg lies one level
    // deeper and is not counted.
    EXPECT_EQ(all.size(), 6u);
    EXPECT_FALSE(EnumShellFolder((SandboxFolder() / "missing").string(), all, SHCONTF_NONFOLDERS));
}

TEST_F(PIDLToolsTest, DisplayNamesAreTheStoredNames) {
    const fs::path folder = SandboxFolder() / "names";
    // The byte F6 is "ö" in Latin-1, but on its own it is not valid UTF-8. Linux file names are
    // plain bytes, so such a file can exist and must stay reachable.
    const std::string latin1 = std::string("Gr") + char(0xF6) + "n.jpg";  // not UTF-8
    for (const std::string& name : {std::string("?1 Bild.jpg"), std::string("a;;b.jpg"), latin1})
        WriteFile(folder / name, "x");
    const PShellFolder shellFolder = GetShellFolderOfPath(folder.string());
    ASSERT_TRUE(shellFolder);
    EXPECT_EQ(GetShellDisplayNameOfChild(shellFolder, "?1 Bild.jpg", SHGDN_NORMAL), "?1 Bild.jpg");
    EXPECT_EQ(GetShellDisplayNameOfChild(shellFolder, "a;;b.jpg", SHGDN_INFOLDER), "a;;b.jpg");
    // The invalid byte is shown as U+FFFD, which is the three bytes EF BF BD. This name is fit for
    // display only: it no longer matches the one on disk.
    EXPECT_EQ(GetShellDisplayNameOfChild(shellFolder, latin1, SHGDN_NORMAL), "Gr\xEF\xBF\xBDn.jpg");
    // Parsing names keep the bytes, so the file is found again.
    const std::string parsing = GetShellDisplayNameOfChild(shellFolder, latin1, SHGDN_FORPARSING);
    EXPECT_EQ(parsing, (folder / latin1).string());
    EXPECT_EQ(ReadFile(parsing), "x");
    // Both flags together give the bare name with its bytes unchanged; SHGDN_FORPARSING alone
    // gives the full path.
    EXPECT_EQ(GetShellDisplayNameOfChild(shellFolder, latin1, SHGDN_INFOLDER | SHGDN_FORPARSING), latin1);
    EXPECT_EQ(GetShellDisplayNameOfChild(shellFolder, "missing.jpg", SHGDN_NORMAL), "");
    // The file does exist at that path, so it is the form of the name that is refused: a child's
    // name may not lead out of its folder.
    EXPECT_FALSE(ParseChildName(Pidl(folder).get(), "../names/a;;b.jpg"));
}

TEST_F(PIDLToolsTest, RenameNeverReplacesAndRefusesNamesThatAreNoNames) {
    const fs::path folder = SandboxFolder() / "album";
    WriteFile(folder / "a.jpg", "a");
    WriteFile(folder / "b.jpg", "b");
    const PItemIDList folderPidl = Pidl(folder);
    const PItemIDList child = ParseChildName(folderPidl.get(), "a.jpg");
    ASSERT_TRUE(child);
    // One name is taken, the others are empty, a dot entry, a path or hold a zero byte. The last
    // needs its explicit length 3: without it the string would end at the zero byte and become
    // "x", a valid name.
    for (const std::string& name : {std::string("b.jpg"), std::string(""), std::string("."), std::string(".."),
                                    std::string("x/y.jpg"), std::string("x\0y", 3)}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(RenameShellItem(folderPidl.get(), child.get(), name));
    }
    EXPECT_EQ(ReadFile(folder / "a.jpg"), "a");
    EXPECT_EQ(ReadFile(folder / "b.jpg"), "b");
    // The refused attempts leave the child list usable. On success the result is a new one-item
    // list relative to the folder, and the old child names a file that is gone.
    const PItemIDList renamed = RenameShellItem(folderPidl.get(), child.get(), "Urlaub.jpg");
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->Items, (std::vector<std::string>{"Urlaub.jpg"}));
    EXPECT_EQ(ReadFile(folder / "Urlaub.jpg"), "a");
    EXPECT_FALSE(fs::exists(folder / "a.jpg"));
}

TEST_F(PIDLToolsTest, VerbsOnAMissingFolderReturnOneAndRunNothing) {
    WriteFile(SandboxFolder() / "a.jpg", "a");
    EXPECT_EQ(InvokeShellVerbOnFiles((SandboxFolder() / "missing").string(), {"a.jpg"}, "copy"), 1);
    // The folder exists here but none of the names does, which gives the same 1 as a missing
    // folder.
    EXPECT_EQ(InvokeShellVerbOnFiles(SandboxFolder().string(), {"nothing.jpg"}, "delete"), 1);
    EXPECT_FALSE(ClipboardHoldsFiles());
    EXPECT_EQ(PasteIntoFolder((SandboxFolder() / "missing").string()), 1);
    EXPECT_TRUE(fs::exists(SandboxFolder() / "a.jpg"));
}

TEST_F(PIDLToolsTest, CopyPutsAbsolutePathsOnTheClipboardAndPasteCopiesThem) {
    const fs::path folder = SandboxFolder() / "Bilder";
    WriteFile(folder / "Urlaub 2024" / "a.jpg", "a");
    WriteFile(folder / "Urlaub 2024" / "b.jpg", "b");
    // Names may lead through a subfolder; they are taken relative to the folder given and reach
    // the clipboard as absolute paths.
    ASSERT_EQ(InvokeShellVerbOnFiles(folder.string(), {"Urlaub 2024/a.jpg", "Urlaub 2024/b.jpg"}, "copy"), 0);

    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    const std::string a = (folder / "Urlaub 2024" / "a.jpg").string();
    const std::string b = (folder / "Urlaub 2024" / "b.jpg").string();
    // The two formats divide their lines differently: this one starts with the verb and puts a
    // line feed between entries with none at the end, while text/uri-list ends every entry with CR
    // LF.
    EXPECT_EQ(mime->data("x-special/gnome-copied-files").toStdString(), "copy\n" + Uri(a) + "\n" + Uri(b));
    EXPECT_EQ(mime->data("text/uri-list").toStdString(), Uri(a) + "\r\n" + Uri(b) + "\r\n");
    EXPECT_NE(Uri(a).find("Urlaub%202024"), std::string::npos);
    EXPECT_EQ(mime->urls().size(), 2);
    const platform::shell::ClipboardFiles files = platform::shell::ReadClipboardFiles();
    EXPECT_EQ(files.Paths, (std::vector<std::string>{a, b}));
    EXPECT_FALSE(files.Cut);
    EXPECT_TRUE(ClipboardHoldsFiles());

    const fs::path target = SandboxFolder() / "Abzüge";
    fs::create_directories(target);
    EXPECT_EQ(PasteIntoFolder(target.string()), 0);
    EXPECT_EQ(ReadFile(target / "a.jpg"), "a");
    EXPECT_EQ(ReadFile(target / "b.jpg"), "b");
    EXPECT_TRUE(fs::exists(a));
    EXPECT_TRUE(ClipboardHoldsFiles());  // a copy can be pasted again

    // Pasted into their own folder, the files get numbered copies.
    EXPECT_EQ(PasteIntoFolder((folder / "Urlaub 2024").string()), 0);
    // The number goes before the extension, so the copy remains a .jpg file. The source itself
    // holds the name a.jpg, which is why the first copy is already number 2.
    EXPECT_EQ(ReadFile(folder / "Urlaub 2024" / "a (2).jpg"), "a");
    EXPECT_EQ(ReadFile(folder / "Urlaub 2024" / "b (2).jpg"), "b");
}

TEST_F(PIDLToolsTest, CutAndPasteMovesAndEmptiesTheClipboard) {
    const fs::path folder = SandboxFolder() / "src";
    WriteFile(folder / "a.jpg", "a");
    WriteFile(folder / "keep.jpg", "keep");
    // Cutting only marks the files on the clipboard. They stay where they are until a paste moves
    // them.
    ASSERT_EQ(InvokeShellVerbOnFiles(folder.string(), {"a.jpg"}, "cut"), 0);
    EXPECT_TRUE(platform::shell::ReadClipboardFiles().Cut);
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data("application/x-kde-cutselection"), "1");

    // Cut and pasted into its own folder: nothing changes.
    EXPECT_EQ(PasteIntoFolder(folder.string()), 0);
    EXPECT_EQ(ReadFile(folder / "a.jpg"), "a");
    EXPECT_FALSE(fs::exists(folder / "a (2).jpg"));

    const fs::path target = SandboxFolder() / "dst";
    fs::create_directories(target);
    // Cut anew, so that the move does not depend on what the paste into the own folder left on the
    // clipboard.
    ASSERT_EQ(InvokeShellVerbOnFiles(folder.string(), {"a.jpg"}, "cut"), 0);
    EXPECT_EQ(PasteIntoFolder(target.string()), 0);
    EXPECT_EQ(ReadFile(target / "a.jpg"), "a");
    EXPECT_FALSE(fs::exists(folder / "a.jpg"));
    // After a move the old paths lead nowhere, so the clipboard is emptied; after a copy it keeps
    // its files.
    EXPECT_FALSE(ClipboardHoldsFiles());
}

TEST_F(PIDLToolsTest, AFileManagersCutIsPastedAndPlainTextIsNot) {
    const fs::path folder = SandboxFolder() / "manager";
    WriteFile(folder / "x.jpg", "x");
    WriteFile(folder / "album" / "y.jpg", "y");
    const fs::path target = SandboxFolder() / "dst";
    fs::create_directories(target);
    // The text ends with a line feed, which the program's own copy does not write. The empty rest
    // after it must not count as an entry. A folder in the list is moved with its contents.
    SetClipboard("x-special/gnome-copied-files",
                 QByteArray::fromStdString("cut\n" + Uri(folder / "x.jpg") + "\n" + Uri(folder / "album") + "\n"));
    EXPECT_TRUE(ClipboardHoldsFiles());
    EXPECT_EQ(PasteIntoFolder(target.string()), 0);
    EXPECT_EQ(ReadFile(target / "x.jpg"), "x");
    EXPECT_EQ(ReadFile(target / "album" / "y.jpg"), "y");
    EXPECT_FALSE(fs::exists(folder / "album"));

    // A KDE cut: the address list with the cut mark.
    WriteFile(folder / "z.jpg", "z");
    auto* kde = new QMimeData;
    // Lines starting with "#" are comments in text/uri-list and must be skipped. The list cannot
    // say whether its files were cut, so the separate mark carries that.
    kde->setData("text/uri-list", QByteArray::fromStdString("# from a file manager\r\n" + Uri(folder / "z.jpg") + "\r\n"));
    kde->setData("application/x-kde-cutselection", "1");
    QGuiApplication::clipboard()->setMimeData(kde);
    EXPECT_EQ(PasteIntoFolder(target.string()), 0);
    EXPECT_TRUE(fs::exists(target / "z.jpg"));
    EXPECT_FALSE(fs::exists(folder / "z.jpg"));

    // The text is the path of a file, yet without one of the file formats it does not count as
    // files, and the paste returns 1.
    QGuiApplication::clipboard()->setText(QString::fromStdString((folder / "x.jpg").string()));
    EXPECT_FALSE(ClipboardHoldsFiles());
    EXPECT_EQ(PasteIntoFolder(target.string()), 1);
}

TEST_F(PIDLToolsTest, ClipboardEntriesThatAreNoLocalFilesAreLeftOut) {
    const fs::path folder = SandboxFolder() / "src";
    WriteFile(folder / "a.jpg", "a");
    WriteFile(folder / "album" / "b.jpg", "b");
    // Seven entries follow the verb. Refused are the other host, the http address, the relative
    // path and the missing file: four. Kept are the localhost entry, the path with "..", which is
    // reduced to the plain a.jpg, and the folder: three. The same file named twice stays in the
    // list twice.
    const std::string lines = "copy\n"
                              "file://otherhost" + (folder / "a.jpg").string() + "\n"
                              "http://example.com/a.jpg\n"
                              "file:relative/a.jpg\n" +
                              Uri(folder / "gone.jpg") + "\n" +
                              "file://localhost" + (folder / "a.jpg").string() + "\n" +
                              "file://" + (folder / "album" / ".." / "a.jpg").string() + "\n" + Uri(folder / "album");
    SetClipboard("x-special/gnome-copied-files", QByteArray::fromStdString(lines));
    const platform::shell::ClipboardFiles files = platform::shell::ReadClipboardFiles();
    EXPECT_EQ(files.Paths, (std::vector<std::string>{(folder / "a.jpg").string(), (folder / "a.jpg").string(),
                                                     (folder / "album").string()}));
    EXPECT_EQ(files.Refused.size(), 4u);

    // The folder is refused below itself; the file lands, twice under two names.
    const fs::path inside = folder / "album" / "deeper";
    fs::create_directories(inside);
    // One failed entry decides the result but does not undo the others, so ShellVerbFailed does
    // not mean that nothing was copied.
    EXPECT_EQ(PasteIntoFolder(inside.string()), ShellVerbFailed);
    EXPECT_EQ(ReadFile(inside / "a.jpg"), "a");
    EXPECT_EQ(ReadFile(inside / "a (2).jpg"), "a");
    EXPECT_FALSE(fs::exists(inside / "album"));
    EXPECT_EQ(ReadFile(folder / "album" / "b.jpg"), "b");
}

TEST_F(PIDLToolsTest, DeleteMovesToTheTestHomesTrash) {
    const fs::path folder = SandboxFolder() / "album";
    WriteFile(folder / "a.jpg", "a");
    WriteFile(folder / "sub" / "b.jpg", "b");
    // A missing name is passed over as long as others exist, and the result is still 0. Only when
    // none of them exists does the verb return 1.
    EXPECT_EQ(InvokeShellVerbOnFiles(folder.string(), {"a.jpg", "sub/b.jpg", "missing.jpg"}, "delete"), 0);
    EXPECT_FALSE(fs::exists(folder / "a.jpg"));
    EXPECT_FALSE(fs::exists(folder / "sub" / "b.jpg"));
    const fs::path trash = platform::shell::HomeTrashFolder();
    // Files from different folders end up side by side in the trash's "files" folder, under their
    // bare names.
    EXPECT_EQ(ReadFile(trash / "files" / "a.jpg"), "a");
    EXPECT_EQ(ReadFile(trash / "files" / "b.jpg"), "b");
}

TEST_F(PIDLToolsTest, TheObserverOfTheFactorySeesEveryOperationAndMaySayNo) {
    // Says no to both questions an operation may ask. The constructor counts into the test's
    // variable, because each observer is handed over to the operation and cannot be asked
    // afterwards.
    struct Declining : platform::shell::FileOperationObserver {
        explicit Declining(int& made) { ++made; }
        bool ConfirmDelete(const platform::shell::FileOperation&, bool) override { return false; }
        platform::shell::ConflictAnswer AskConflict(const platform::shell::FileConflict&) override {
            return {platform::shell::ConflictAction::Cancel, false};
        }
    };
    int made = 0;
    SetFileOperationObserverFactory([&](const platform::shell::FileOperation&) { return std::make_unique<Declining>(made); });
    const fs::path folder = SandboxFolder() / "album";
    WriteFile(folder / "a.jpg", "a");
    WriteFile(SandboxFolder() / "dst" / "a.jpg", "other");
    EXPECT_EQ(InvokeShellVerbOnFiles(folder.string(), {"a.jpg"}, "delete"), ShellVerbCancelled);
    EXPECT_TRUE(fs::exists(folder / "a.jpg"));
    ASSERT_EQ(InvokeShellVerbOnFiles(folder.string(), {"a.jpg"}, "copy"), 0);
    // The target already holds an a.jpg, so the paste has to ask, and the answer Cancel leaves
    // that file as it was.
    EXPECT_EQ(PasteIntoFolder((SandboxFolder() / "dst").string()), ShellVerbCancelled);
    EXPECT_EQ(ReadFile(SandboxFolder() / "dst" / "a.jpg"), "other");
    // One observer for the delete and one for the paste. The copy in between only fills the
    // clipboard and makes none.
    EXPECT_EQ(made, 2);
    // The factory holds a reference to made, so it is removed while that variable still exists.
    SetFileOperationObserverFactory(nullptr);
}
