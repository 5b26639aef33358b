// The shell folder tree, driven offscreen: the build from the root, lazy
// filling, links, SetPath, RefreshNode keeping what the user had open, object
// types, renaming, the drives of Computer following the mount table (and the
// drives' watch ending with the last tree, or with the program while a tree
// is still there), and the change notifier refreshing the selected folder.
#include "pictures/shelltree/ShellTreeView.h"
#include "core/FileUtils.h"
#include "core/PIDLTools.h"
#include "tests/common/DeathTests.h"
#include "tests/common/EventWaits.h"
#include "pictures/shelltree/ShellNamespace.h"
#include "tests/pictures/shelltree/ShellTestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QTimer>

#include <sys/mount.h>
#include <sched.h>
#include <atomic>
#include <cstdlib>
#include <thread>

using namespace shelltest;

namespace {

// Stands in for a list view or combo box linked to the tree and records what it is sent. The
// number of recorded paths tells whether the tree moved its links, and the last one where to.
class TLinkedControl : public QObject, public IShellLinkedControl {
public:
    void SetRootFromLink(const std::string& rootText) override { roots.push_back(rootText); }
    void SetPathFromPIDL(const TShellIDList& absolute) override { paths.push_back(absolute); }
    std::vector<std::string> roots;
    std::vector<TShellIDList> paths;
};

// Sets up a tree on the sandbox with a model tester attached, but does not show it: a test can set
// a size or an event first and then call Show. Tests find nodes by caption through Child, which
// sees only children already listed, so a parent is expanded before its children are looked up.
class TTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The sandbox puts the fixture mount table in place, so it has to exist before the tree,
        // which starts the watch on the drives.
        sandbox = std::make_unique<TShellSandbox>();
        tree = std::make_unique<TModCustomShellTreeView>();
        tester = std::make_unique<QAbstractItemModelTester>(tree->Model(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
        tree->resize(300, 400);
    }
    void TearDown() override {
        // The reverse of SetUp: the tester lets go of the model before the tree goes, and the tree
        // is gone before the sandbox takes its mount table away.
        tester.reset();
        tree.reset();
        sandbox.reset();
    }
    // A failed ASSERT in a helper ends only the helper; the test that called Show goes on.
    void Show() {
        tree->show();
        ASSERT_EQ(tree->TopCount(), 1);
    }
    // Returns null for a null node as well as for a caption that is not there, so calls can be
    // nested without a check in between.
    TShellTreeNode* Child(TShellTreeNode* node, const std::string& text) {
        for (int i = 0; node && i < node->Count(); ++i)
            if (node->Item(i)->Text() == text)
                return node->Item(i);
        return nullptr;
    }
    std::vector<std::string> Texts(TShellTreeNode* node) {
        std::vector<std::string> texts;
        for (int i = 0; node && i < node->Count(); ++i)
            texts.push_back(node->Item(i)->Text());
        return texts;
    }
    // Expands home, so that its folders are listed, and returns the Pictures node still closed.
    // Calling it once more finds the node that stands there then.
    TShellTreeNode* Pictures() {
        tree->Expand(Child(tree->TopNode(), "Persönlicher Ordner"));
        return Child(Child(tree->TopNode(), "Persönlicher Ordner"), "Pictures");
    }
    // Waits for the tree's background work. Until then an expander may still be a "maybe", and a
    // folder on the way may not be listed yet.
    bool Settled() {
        return WaitUntil([&] { return !tree->Busy(); }, 30000);
    }

    std::unique_ptr<TShellSandbox> sandbox;
    std::unique_ptr<TModCustomShellTreeView> tree;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

}  // namespace

TEST_F(TTreeTest, RootedAtTheDesktopItShowsOneTopNodeExpandedAndSelectedWithHomeComputerAndTheDesktopsEntries) {
    Show();
    TShellTreeNode* top = tree->TopNode();
    EXPECT_EQ(top->Text(), "Desktop");
    EXPECT_TRUE(tree->IsExpanded(top));
    EXPECT_EQ(tree->Selected(), top);
    EXPECT_EQ(tree->GetSelectedPath(), sandbox->Desktop.string());
    EXPECT_EQ(Texts(top), (std::vector<std::string>{"Persönlicher Ordner", "Computer", "Auf dem Desktop"}));
    TShellTreeNode* computer = Child(top, "Computer");
    tree->Expand(computer);
    EXPECT_EQ(Texts(computer), (std::vector<std::string>{"Systemlaufwerk", "USB-STICK"}));
    // Levels count from the tree's own root, which is 0: Computer is 1 and a drive in it 2.
    EXPECT_EQ(computer->Data()->Level(), 1);
    EXPECT_EQ(Child(computer, "USB-STICK")->Data()->Level(), 2);
    // Each node has a shell image; the stick's is the removable drive's.
    EXPECT_GE(Child(computer, "USB-STICK")->ImageIndex, 0);
    EXPECT_NE(Child(computer, "USB-STICK")->ImageIndex, Child(computer, "Systemlaufwerk")->ImageIndex);
    EXPECT_FALSE(ShellImage(Child(computer, "USB-STICK")->ImageIndex).isNull());
}

TEST_F(TTreeTest, FoldersAreListedWhenExpandedSortedByNumberAndTheirExpanderSettlesInTheBackground) {
    Show();
    TShellTreeNode* pictures = Pictures();
    ASSERT_NE(pictures, nullptr);
    EXPECT_FALSE(pictures->Filled());
    EXPECT_TRUE(pictures->HasChildren());  // "maybe" until known
    tree->Expand(pictures);
    EXPECT_EQ(Texts(pictures), (std::vector<std::string>{"Bild 9", "Bild 10", "Nur lesen", "Urlaub", "Verweis"}));
    // Whether a subfolder has folders of its own is found out in the background. Only after that
    // can the empty "Bild 9" be told from "Urlaub".
    ASSERT_TRUE(Settled());
    EXPECT_FALSE(Child(pictures, "Bild 9")->HasChildren());
    EXPECT_TRUE(Child(pictures, "Urlaub")->HasChildren());
    // The view asks the model, not the node, whether to draw an expander, so both have to agree.
    EXPECT_FALSE(tree->Model()->hasChildren(tree->IndexOf(Child(pictures, "Bild 9"))));

    // Expanding through the view fills the node the same way.
    TShellTreeNode* urlaub = Child(pictures, "Urlaub");
    // This is the view's own expand, as a click on the expander causes it. The node may be filled
    // a little later, hence the wait.
    tree->expand(tree->IndexOf(urlaub));
    ASSERT_TRUE(WaitUntil([&] { return urlaub->Filled(); }));
    EXPECT_EQ(Texts(urlaub), (std::vector<std::string>{"Tag 1", "Tag 2"}));
}

TEST_F(TTreeTest, FoldersOnlyNeverListsFilesAndWithNonFoldersAFolderOfFilesHasTheMark) {
    Show();
    TShellTreeNode* home = Child(tree->TopNode(), "Persönlicher Ordner");
    tree->Expand(home);
    TShellTreeNode* documents = Child(home, "Documents");
    tree->Expand(documents);
    ASSERT_TRUE(Settled());
    // The folder holds one file and no folder, so with folders only there is nothing to expand.
    TShellTreeNode* onlyFiles = Child(documents, "Nur Dateien");
    EXPECT_FALSE(onlyFiles->HasChildren());
    tree->Expand(Child(home, "Pictures"));
    EXPECT_EQ(Child(Child(home, "Pictures"), "a.jpg"), nullptr);

    // After the change of object types the nodes are looked up again from the top instead of using
    // the earlier pointers.
    tree->SetObjectTypes(otFolders | otNonFolders);
    home = Child(tree->TopNode(), "Persönlicher Ordner");
    tree->Expand(home);
    documents = Child(home, "Documents");
    tree->Expand(documents);
    ASSERT_TRUE(Settled());
    onlyFiles = Child(documents, "Nur Dateien");
    EXPECT_TRUE(onlyFiles->HasChildren());
    tree->Expand(onlyFiles);
    EXPECT_EQ(Texts(onlyFiles), (std::vector<std::string>{"brief.txt"}));
    // A file never gets an expander, and expanding it opens nothing.
    TShellTreeNode* letter = Child(onlyFiles, "brief.txt");
    EXPECT_FALSE(letter->HasChildren());
    EXPECT_FALSE(tree->Model()->hasChildren(tree->IndexOf(letter)));
}

TEST_F(TTreeTest, SetPathSelectsThePathAndMovesTheLinksButTheSelectedPathChangesNothing) {
    Show();
    TLinkedControl list, combo;
    tree->SetShellListView(&list);
    tree->SetShellComboBox(&combo);
    tree->SetPath((sandbox->Pictures / "Urlaub" / "Tag 2").string());
    ASSERT_TRUE(Settled());  // a folder slow to list on the way is passed once listed
    ASSERT_NE(tree->Selected(), nullptr);
    EXPECT_EQ(tree->Selected()->Text(), "Tag 2");
    EXPECT_EQ(tree->GetSelectedPath(), (sandbox->Pictures / "Urlaub" / "Tag 2").string());
    // The links get the way from the Desktop through home and not the path text, so a linked
    // control need not parse anything.
    const TShellIDList expected{{HomeElement, "Pictures", "Urlaub", "Tag 2"}};
    ASSERT_EQ(list.paths.size(), 1u);
    EXPECT_EQ(list.paths[0], expected);
    EXPECT_EQ(combo.paths.size(), 1u);

    // Another spelling of the folder already selected. It is resolved before it is compared, so
    // the links are not told again and their counts stay at one.
    tree->SetPath(sandbox->Pictures.string() + "/Urlaub/./Tag 2/");
    EXPECT_EQ(list.paths.size(), 1u);
    EXPECT_EQ(combo.paths.size(), 1u);

    // A click moves them too.
    tree->Select(tree->TopNode());
    EXPECT_EQ(list.paths.size(), 2u);
    // The Desktop is the start of each way, so its list is empty.
    EXPECT_EQ(list.paths.back(), TShellIDList{});

    // A relative text, an empty one and a folder that does not exist all raise, and the message
    // repeats the text as it was given.
    for (const std::string& bad : std::vector<std::string>{"Pictures", "", "/gibt/es/nicht"}) {
        try {
            tree->SetPath(bad);
            // Reached only when SetPath came back without raising.
            ADD_FAILURE() << bad;
        } catch (const EInvalidPath& e) {
            EXPECT_EQ(e.Message, "Fehler beim Festlegen des Pfades: \"" + bad + "\"");
        }
    }
    // The three failed calls have left the selection where it was.
    EXPECT_EQ(tree->Selected(), tree->TopNode());

    tree->SetRoot("rfMyComputer");
    EXPECT_EQ(list.roots, std::vector<std::string>{"rfMyComputer"});
}

TEST_F(TTreeTest, ARootThatCannotBeOpenedRaisesAndKeepsTheOldRoot) {
    Show();
    tree->SetRoot(sandbox->Pictures.string());
    EXPECT_EQ(tree->TopNode()->Text(), "Pictures");
    EXPECT_EQ(tree->TopNode()->Data()->Level(), 0);
    EXPECT_EQ(Texts(tree->TopNode()), (std::vector<std::string>{"Bild 9", "Bild 10", "Nur lesen", "Urlaub", "Verweis"}));
    // The printers folder cannot be opened here. The exception has to come before the tree is
    // cleared, so the old root text and its top node are still there.
    EXPECT_THROW(tree->SetRoot("rfPrinters"), EInvalidPath);
    EXPECT_EQ(tree->Root(), sandbox->Pictures.string());
    ASSERT_EQ(tree->TopCount(), 1);
    EXPECT_EQ(tree->TopNode()->Text(), "Pictures");
    tree->SetRoot("rfPersonal");
    EXPECT_EQ(tree->TopNode()->Text(), "Persönlicher Ordner");
}

TEST_F(TTreeTest, RefreshNodeAfterAFolderMadeAndOneDeletedKeepsExpansionSelectionAndTopItem) {
    // At this height the nodes do not fit, so the tree can scroll. In a tall window "Bild 10"
    // could not be brought to the top.
    tree->resize(300, 120);
    Show();
    TShellTreeNode* pictures = Pictures();
    tree->Expand(pictures);
    tree->Expand(Child(pictures, "Urlaub"));
    tree->Select(Child(Child(pictures, "Urlaub"), "Tag 1"));
    tree->SetTopItem(Child(pictures, "Bild 10"));
    ASSERT_EQ(tree->TopItem()->Text(), "Bild 10");

    // One folder comes and one goes before a single refresh, so the new listing cannot match the
    // old one row by row.
    fs::create_directory(sandbox->Pictures / "Neu");
    fs::remove(sandbox->Pictures / "Bild 9");
    TShellTreeNode* home = Child(tree->TopNode(), "Persönlicher Ordner");
    // RefreshNode returns the node that stands for the folder afterwards. The nodes below it are
    // looked up again from there, as the earlier pointers may no longer hold.
    TShellTreeNode* fresh = tree->RefreshNode(home);
    ASSERT_NE(fresh, nullptr);
    ASSERT_TRUE(Settled());  // a folder slow to list is opened again when its listing is done
    pictures = Child(fresh, "Pictures");
    ASSERT_NE(pictures, nullptr);
    EXPECT_TRUE(tree->IsExpanded(fresh));
    EXPECT_TRUE(tree->IsExpanded(pictures));
    EXPECT_TRUE(tree->IsExpanded(Child(pictures, "Urlaub")));
    // "Neu" has taken its place by name between "Bild 10" and "Nur lesen" and was not added at the
    // end.
    EXPECT_EQ(Texts(pictures), (std::vector<std::string>{"Bild 10", "Neu", "Nur lesen", "Urlaub", "Verweis"}));
    ASSERT_NE(tree->Selected(), nullptr);
    EXPECT_EQ(tree->Selected()->Text(), "Tag 1");
    ASSERT_NE(tree->TopItem(), nullptr);
    EXPECT_EQ(tree->TopItem()->Text(), "Bild 10");
    EXPECT_EQ(tree->TopCount(), 1);
}

TEST_F(TTreeTest, TheSelectedFolderIsRefreshedWhenItChanges) {
    Show();
    TShellTreeNode* pictures = Pictures();
    tree->Expand(pictures);
    tree->Select(pictures);
    // The folder may be made only once the thread is watching, or the change could be missed and
    // the wait below would run out.
    ASSERT_TRUE(WaitUntil([&] { return tree->Notifier() && tree->Notifier()->Thread() &&
                                       tree->Notifier()->Thread()->Watching(); }));
    EXPECT_EQ(tree->Notifier()->Root(), sandbox->Pictures.string());
    // Kept to show later that the refresh did not replace the watch; a new one would miss changes
    // made while it starts.
    const auto watcher = tree->Notifier()->Thread();
    fs::create_directory(sandbox->Pictures / "Ganz neu");
    // Asks for the selected node in each round, as the refresh may have put another node in its
    // place.
    ASSERT_TRUE(WaitUntil([&] { return Child(tree->Selected(), "Ganz neu") != nullptr; }, 30000));
    EXPECT_EQ(tree->Selected()->Text(), "Pictures");
    EXPECT_TRUE(tree->IsExpanded(tree->Selected()));
    // The refresh keeps the same watch, which goes on reporting.
    EXPECT_EQ(tree->Notifier()->Thread(), watcher);
    fs::remove(sandbox->Pictures / "Ganz neu");
    ASSERT_TRUE(WaitUntil([&] { return Child(tree->Selected(), "Ganz neu") == nullptr; }, 30000));

    tree->SetAutoRefresh(false);
    EXPECT_EQ(tree->Notifier(), nullptr);
}

TEST_F(TTreeTest, ComputersDrivesFollowTheMountTableWithinASecond) {
    Show();
    TShellTreeNode* computer = Child(tree->TopNode(), "Computer");
    tree->Expand(computer);
    // The drive about to go is the selected one, so the tree also has to cope with losing its
    // selection.
    tree->Select(Child(computer, "USB-STICK"));
    ASSERT_EQ(computer->Count(), 2);
    WriteMountTable(RootMount());
    // The node of Computer is looked up in each round and checked for null, because a refresh may
    // replace it between two rounds.
    ASSERT_TRUE(WaitUntil([&] {
        TShellTreeNode* c = Child(tree->TopNode(), "Computer");
        return c && c->Count() == 1;
    }, 60000));
    computer = Child(tree->TopNode(), "Computer");
    EXPECT_TRUE(tree->IsExpanded(computer));
    WriteMountTable(std::string(RootMount()) + StickMount());
    ASSERT_TRUE(WaitUntil([&] {
        TShellTreeNode* c = Child(tree->TopNode(), "Computer");
        return c && Child(c, "USB-STICK") != nullptr;
    }, 60000));
}

TEST_F(TTreeTest, TheDrivesWatchRunsWhileATreeIsThereAndEndsWithTheLastOne) {
    auto& monitor = platform::devices::VolumeMonitor::Instance();
    EXPECT_TRUE(monitor.Watching());
    // The second tree is made before the first goes, so there is no moment without a tree and the
    // watch has to run on. It ends only with the second.
    auto second = std::make_unique<TModCustomShellTreeView>();
    tree.reset();
    EXPECT_TRUE(monitor.Watching());
    second.reset();
    EXPECT_FALSE(monitor.Watching());
}

namespace {

// The program ends (exit, its statics still to go) while a tree is shown and
// the drives' watch is in the middle of reading a changed table.
[[noreturn]] void EndWhileATreeWatches() {
    testsupport::EnterFreshSandbox();
    auto* sandbox = new TShellSandbox();
    auto* tree = new TModCustomShellTreeView();
    tree->resize(300, 400);
    tree->show();
    std::atomic<bool> reading{false};
    // The hook reports that the table is being read and then holds the reading for 300
    // milliseconds. The program ends within that time, in the middle of the read.
    platform::devices::VolumeMonitor::Instance().SetReadHook([&reading] {
        reading = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
    // The changed table is what makes the watch read again and so enter the hook.
    WriteMountTable(RootMount());
    WaitUntil([&] { return reading.load(); }, 30000);
    (void)sandbox;
    testsupport::LeaveSandbox();
    // exit does not unwind the stack, so the flag to which the hook holds a reference is not
    // destroyed on the way out.
    std::exit(0);
}

}  // namespace

TEST(TTreeDeathTest, AProgramThatEndsWhileATreeWatchesTheDrivesEndsCleanly) {
    testsupport::UseFreshDeathTestChildren();
    // How the ending and the reading meet depends on timing, so it is tried three times, each in a
    // child process of its own. Besides exit code 0 the child's error output has to match the
    // pattern without a sanitizer report.
    for (int round = 0; round < 3; ++round)
        EXPECT_EXIT(EndWhileATreeWatches(), ::testing::ExitedWithCode(0), testsupport::NoSanitizerReport())
            << "round " << round;
}

TEST_F(TTreeTest, ARealMountAppearsUnderComputer) {
    // A mount namespace of its own needs rights that a test run often lacks; then the test is
    // skipped, not failed.
    if (::unshare(CLONE_NEWNS) != 0)
        GTEST_SKIP() << "no private mount namespace here";
    // Marks the mounts private from the root down, so that nothing mounted below spreads to the
    // rest of the system.
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    // The memory file system covers the machine's own /media, which gives an empty, writable place
    // for the card's mount point.
    if (::mount("albaro-media", "/media", "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "no tmpfs mount here";
    fs::create_directory("/media/KARTE");
    auto& monitor = platform::devices::VolumeMonitor::Instance();
    monitor.SetMountInfoFile("");
    Show();
    TShellTreeNode* computer = Child(tree->TopNode(), "Computer");
    tree->Expand(computer);
    // Mounted only after Computer has been expanded, so the drive can appear only by way of the
    // watch.
    ASSERT_EQ(::mount("albaro-card", "/media/KARTE", "tmpfs", 0, "size=64k"), 0);
    // Made after the mount, so the folder lies on the card and not in the mount point beneath it.
    fs::create_directory("/media/KARTE/DCIM");
    EXPECT_TRUE(WaitUntil([&] {
        TShellTreeNode* c = Child(tree->TopNode(), "Computer");
        return c && Child(c, "KARTE") != nullptr;
    }, 60000));
    TShellTreeNode* card = Child(Child(tree->TopNode(), "Computer"), "KARTE");
    ASSERT_NE(card, nullptr);
    tree->Expand(card);
    EXPECT_EQ(Texts(card), std::vector<std::string>{"DCIM"});
    // Nothing of the tree keeps the drive busy.
    EXPECT_EQ(::umount("/media/KARTE"), 0);
    EXPECT_TRUE(WaitUntil([&] {
        TShellTreeNode* c = Child(tree->TopNode(), "Computer");
        return c && Child(c, "KARTE") == nullptr;
    }, 60000));
    ::umount("/media");
}

// A folder a probe found empty is asked again when its parent is listed again:
// a folder made in it from outside brings its expander.
TEST_F(TTreeTest, AFolderFoundEmptyShowsItsNewFolderAfterItsParentIsListedAgain) {
    Show();
    TShellTreeNode* pictures = Pictures();
    tree->Expand(pictures);
    ASSERT_TRUE(Settled());
    // The probe has run and found the folder empty; this answer has to be forgotten later.
    ASSERT_FALSE(tree->Model()->hasChildren(tree->IndexOf(Child(pictures, "Bild 9"))));
    // Made inside "Bild 9", so the listing of Pictures has the same names before and after. The
    // expander can only come from asking the folder again.
    fs::create_directory(sandbox->Pictures / "Bild 9" / "Auswahl");
    // The pointer to Pictures is used again below, so the merge has to keep the nodes of folders
    // that are still there.
    tree->MergeNode(tree->TopNode(), true);
    ASSERT_TRUE(Settled());
    TShellTreeNode* folder = Child(pictures, "Bild 9");
    ASSERT_NE(folder, nullptr);
    EXPECT_TRUE(tree->Model()->hasChildren(tree->IndexOf(folder)));
    tree->expand(tree->IndexOf(folder));
    ASSERT_TRUE(WaitUntil([&] { return folder->Filled(); }));
    EXPECT_EQ(Texts(folder), std::vector<std::string>{"Auswahl"});
}

TEST_F(TTreeTest, RenamingANodeRenamesItsFolderAndAConflictRaises) {
    Show();
    TShellTreeNode* pictures = Pictures();
    tree->Expand(pictures);
    tree->Expand(Child(pictures, "Urlaub"));
    std::vector<std::string> renamed;
    // "Bild 10" exists already. The rename has to fail without touching the disk, which the next
    // check confirms.
    EXPECT_THROW(tree->RenameNode(Child(pictures, "Bild 9"), "Bild 10"), Exception);
    EXPECT_TRUE(fs::is_directory(sandbox->Pictures / "Bild 9"));
    tree->RenameNode(Child(pictures, "Urlaub"), "Ferien");
    EXPECT_TRUE(fs::is_directory(sandbox->Pictures / "Ferien" / "Tag 1"));
    // The parent's pointer stays good after the rename, and the node is found under its new
    // caption, still expanded.
    TShellTreeNode* ferien = Child(pictures, "Ferien");
    ASSERT_NE(ferien, nullptr);
    EXPECT_TRUE(tree->IsExpanded(ferien));
    // Its children's items name the renamed folder.
    ASSERT_NE(Child(ferien, "Tag 1"), nullptr);
    EXPECT_EQ(Child(ferien, "Tag 1")->Data()->GetPath(), (sandbox->Pictures / "Ferien" / "Tag 1").string());

    // The caption edit goes the same way; its failure is shown, not raised.
    std::string shown;
    // Catches the message that would otherwise be shown to the user, so the test can compare it
    // and no dialog waits for an answer.
    struct TTree : TModCustomShellTreeView {
        std::string* shown;
        void ShowRenameError(const std::string& message) override { *shown = message; }
    };
    TTree other;
    // Set before an edit can fail, since ShowRenameError writes through this pointer.
    other.shown = &shown;
    other.show();
    other.SetPath((sandbox->Pictures / "Bild 9").string());
    // The way to the path may go on in the background, and the edit below needs the right node
    // selected.
    ASSERT_TRUE(WaitUntil([&] { return other.Selected() && other.Selected()->Text() == "Bild 9"; }));
    // setData is what the caption edit ends in. The name is taken, so the edit has to fail.
    other.Model()->setData(other.IndexOf(other.Selected()), QStringLiteral("Bild 10"));
    EXPECT_EQ(shown, "Umbenennen nach Bild 10 ist fehlgeschlagen");
}

TEST_F(TTreeTest, OnAddFolderCanLeaveFoldersOut) {
    // Set before Show, because the folders are offered to the event as they are listed.
    tree->OnAddFolder = [](TModCustomShellTreeView*, TShellFolder* folder, bool& canAdd) {
        canAdd = folder->GetDisplayText() != "Nur lesen";
    };
    Show();
    TShellTreeNode* pictures = Pictures();
    tree->Expand(pictures);
    EXPECT_EQ(Texts(pictures), (std::vector<std::string>{"Bild 9", "Bild 10", "Urlaub", "Verweis"}));
}

TEST_F(TTreeTest, TheContextMenuIsTheSelectedItemsAndRenameStartsTheCaptionEdit) {
    Show();
    TShellTreeNode* pictures = Pictures();
    tree->Expand(pictures);
    TShellTreeNode* urlaub = Child(pictures, "Urlaub");
    tree->Select(urlaub);
    bool handled = false;
    // A true handled tells the caller that the tree has dealt with the verb itself; here it opens
    // the caption edit.
    tree->BeforeVerb("rename", handled);
    EXPECT_TRUE(handled);
    // The view makes its editor as a child widget, so finding a line edit shows that the edit has
    // begun.
    QLineEdit* editor = tree->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QStringLiteral("Urlaub"));
    tree->AfterVerb("rename", true);

    // "open" on a folder opens it in the tree.
    tree->Select(urlaub);
    handled = false;
    tree->BeforeVerb("open", handled);
    EXPECT_TRUE(handled);
    EXPECT_TRUE(tree->IsExpanded(urlaub));
    tree->AfterVerb("open", true);

    // "delete" that succeeded takes the node away once the folder is gone.
    TShellTreeNode* bild = Child(pictures, "Bild 9");
    tree->Select(bild);
    // The test removes the folder itself and so plays the part of the delete verb. AfterVerb then
    // has to notice that the folder is gone and drop its node.
    fs::remove(sandbox->Pictures / "Bild 9");
    tree->AfterVerb("delete", true);
    EXPECT_EQ(Child(pictures, "Bild 9"), nullptr);

    // A right click at a node shows the menu of that node.
    QString menuTitle;
    // The right click below returns only when the menu has closed, so the closing is arranged
    // beforehand: the timer fires while the menu is open, reads its first entry and closes it.
    QTimer::singleShot(50, [&] {
        if (QMenu* menu = OpenShellContextMenu()) {
            menuTitle = menu->actions().first()->text();
            menu->close();
        }
    });
    // The click needs the node's place in the viewport and the same point on the screen, where the
    // menu opens.
    const QRect rect = tree->visualRect(tree->IndexOf(urlaub));
    QContextMenuEvent event(QContextMenuEvent::Mouse, rect.center(), tree->viewport()->mapToGlobal(rect.center()));
    QApplication::sendEvent(tree->viewport(), &event);
    EXPECT_EQ(menuTitle, QStringLiteral("Öffnen"));
    // The node selected before was deleted, so it is the right click that has selected this one.
    EXPECT_EQ(tree->Selected()->Text(), "Urlaub");
}

// With ALBARO_SHELLTREE_SCREENSHOT set to a file and a display (QT_QPA_PLATFORM=xcb),
// saves the tree with its context menu open.
TEST_F(TTreeTest, Screenshot) {
    const char* file = std::getenv("ALBARO_SHELLTREE_SCREENSHOT");
    if (!file || QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "screenshots only on request, under a display";
    tree->resize(360, 520);
    tree->move(40, 40);
    Show();
    TShellTreeNode* pictures = Pictures();
    tree->Expand(pictures);
    tree->Expand(Child(tree->TopNode(), "Computer"));
    tree->Select(Child(pictures, "Urlaub"));
    tree->activateWindow();
    Settled();
    QTest::qWait(300);
    // Started before the click, as the click does not return while the menu is open. The whole
    // screen is grabbed, since the menu is a window of its own and would be missing from a picture
    // of the tree; 560 by 620 covers the tree, which ends at 400 by 560.
    QTimer::singleShot(600, [&] {
        QScreen* screen = QGuiApplication::primaryScreen();
        screen->grabWindow(0, 0, 0, 560, 620).save(QString::fromLocal8Bit(file));
        if (QMenu* menu = OpenShellContextMenu())
            menu->close();
    });
    const QRect rect = tree->visualRect(tree->IndexOf(Child(pictures, "Urlaub")));
    QContextMenuEvent event(QContextMenuEvent::Mouse, rect.center(), tree->viewport()->mapToGlobal(rect.center()));
    QApplication::sendEvent(tree->viewport(), &event);
    EXPECT_TRUE(fs::exists(file));
}

namespace {

// The listings of the slow camera: each waits until the test lets it end.
struct TSlowListings {
    std::atomic<bool> open{true};
    std::atomic<int> begun{0};
    std::atomic<int> ended{0};
};
// One object for the process, so the folders made by the camera and the test use the same gate.
TSlowListings& SlowListings() {
    static TSlowListings listings;
    return listings;
}

// A camera whose folder takes its time to list: as long as the test holds its listings.
class TSlowFolder : public TNamespaceFolder {
public:
    using TNamespaceFolder::TNamespaceFolder;
    // Counts itself as ended only after the gate has opened and its item is in place. A caller
    // that waited for the listing would therefore find the count raised, and the test checks just
    // that.
    bool EnumObjects(uint32_t, std::vector<TShellEnumItem>& items, const std::atomic<bool>*, size_t) const override {
        ++SlowListings().begun;
        testsupport::WaitUntil([] { return SlowListings().open.load(); });
        items.push_back({"DCIM", true, false});
        ++SlowListings().ended;
        return true;
    }

protected:
    uint32_t ElementAttributes(const std::string&) const override { return SFGAO_FOLDER; }
    // The folder bound here lies at a path that does not exist; the tests need DCIM as a node to
    // select, not its contents.
    PNamespaceFolder BindElement(const std::string& element, bool) const override {
        return std::make_shared<TFileSystemFolder>(ConcatShellIDs(AbsoluteID(), {{element}}), "/nonexistent");
    }
    std::string ElementPath(const std::string&) const override { return {}; }
};

class TSlowCamera : public TShellProvider {
public:
    std::string Id() const override { return "slow"; }
    std::vector<TShellProviderItem> Items() const override { return {{"cam", "Langsame Kamera"}}; }
    PNamespaceFolder BindItem(const std::string&, const TShellIDList& absolute) const override {
        return std::make_shared<TSlowFolder>(absolute);
    }
};

}  // namespace

TEST_F(TTreeTest, ASlowListingFillsItsNodeWhenDoneWithoutHoldingTheMainThread) {
    TSlowListings& listings = SlowListings();
    // Whatever happens, the listings end and the camera goes with the test.
    struct TLetGo {
        // Runs on each way out, a failed ASSERT included. The gate is opened first, so that no
        // listing is still held when the camera is taken out and the fixture is torn down.
        ~TLetGo() {
            SlowListings().open = true;
            UnregisterShellProvider("slow");
        }
    } letGo;
    RegisterShellProvider(std::make_shared<TSlowCamera>());
    ASSERT_TRUE(testsupport::Settle());  // the news of the new device has reached the tree before it is built
    Show();
    TShellTreeNode* computer = Child(tree->TopNode(), "Computer");
    tree->Expand(computer);
    TShellTreeNode* camera = Child(computer, "Langsame Kamera");
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->Data()->Kind(), TShellItemKind::Device);
    // The listing is held: an expand that waited for it would not come back before it ends.
    listings.open = false;
    // Noted while the gate is shut. If the count is the same after the expand, the expand came
    // back with the listing still running.
    int ended = listings.ended;
    tree->expand(tree->IndexOf(camera));
    EXPECT_EQ(listings.ended.load(), ended) << "the expand waited for the listing";
    // Between expand and listing the node is being filled: it has no children yet and is not
    // marked as filled.
    EXPECT_TRUE(camera->Filling());
    EXPECT_EQ(camera->Count(), 0);
    listings.open = true;
    ASSERT_TRUE(WaitUntil([&] { return camera->Filled(); }, 30000));
    EXPECT_EQ(Texts(camera), std::vector<std::string>{"DCIM"});
    EXPECT_TRUE(tree->IsExpanded(camera));

    // A drive coming refreshes Computer; the camera opens again once listed, the main thread free meanwhile:
    // it sees Computer anew while the camera's listings are held, none of them ended.
    tree->Select(Child(camera, "DCIM"));
    listings.open = false;
    ended = listings.ended;
    // This table no longer has the stick, so Computer goes from three entries to two.
    WriteMountTable(RootMount());
    // Looks the camera up from the top at each call, as the refresh may replace nodes; a step that
    // finds nothing gives null.
    const auto cameraNow = [&] { return Child(Child(tree->TopNode(), "Computer"), "Langsame Kamera"); };
    ASSERT_TRUE(WaitUntil([&] {
        TShellTreeNode* c = Child(tree->TopNode(), "Computer");
        return c && c->Count() == 2;  // the root drive and the camera
    }, 60000));
    EXPECT_EQ(listings.ended.load(), ended) << "the refresh waited for a listing";
    listings.open = true;
    ASSERT_TRUE(WaitUntil([&] {
        return cameraNow() && cameraNow()->Filled() && tree->IsExpanded(cameraNow());
    }, 60000));
    ASSERT_NE(tree->Selected(), nullptr);
    EXPECT_EQ(tree->Selected()->Text(), "DCIM");

    // The way to a path through a slow folder goes on once it is listed; the links follow then.
    TLinkedControl list;
    tree->SetShellListView(&list);
    // Selecting the top, closing Computer and refreshing it puts the camera back to a folder not
    // yet listed. The way to DCIM then has to pass through a listing that is held.
    tree->Select(tree->TopNode());
    tree->Collapse(Child(tree->TopNode(), "Computer"));
    const TShellIDList camera2{{ComputerElement, ProviderElement("slow", "cam"), "DCIM"}};
    tree->RefreshNode(Child(tree->TopNode(), "Computer"));
    // Drops what the steps above have sent, so that the last path checked below comes from the way
    // to DCIM.
    list.paths.clear();
    listings.open = false;
    ended = listings.ended;
    tree->SetPathFromPIDL(camera2);
    EXPECT_EQ(listings.ended.load(), ended) << "the way waited for the listing on the main thread";
    listings.open = true;
    // The selection arrives from the background once the gate is open, and the link has been told
    // by then.
    ASSERT_TRUE(WaitUntil([&] { return tree->Selected() && tree->Selected()->Text() == "DCIM"; }, 30000));
    ASSERT_FALSE(list.paths.empty());
    EXPECT_EQ(list.paths.back(), camera2);
}

TEST_F(TTreeTest, AChildIsFoundByItsClassIdentifierInAnyCaseOrByItsCaption) {
    Show();
    TShellTreeNode* top = tree->TopNode();
    TShellTreeNode* home = Child(top, "Persönlicher Ordner");
    ASSERT_NE(home, nullptr);
    // The identifier in small letters finds the same node as the constant, although the caption is
    // quite different.
    EXPECT_EQ(FindShellChildNode(top, "{450d8fba-ad25-11d0-98a8-0800361b1103}"), home);
    EXPECT_EQ(FindShellChildNode(top, CLSID_MyDocuments), home);
    EXPECT_EQ(FindShellChildNode(top, "Persönlicher Ordner"), home);
    tree->Expand(home);
    EXPECT_EQ(FindShellChildNode(home, "Pictures"), Child(home, "Pictures"));
    // A caption is a file name, compared exactly.
    EXPECT_EQ(FindShellChildNode(home, "pictures"), nullptr);
    // An identifier that no child has gives null, and so does a null parent, so callers need not
    // check first.
    EXPECT_EQ(FindShellChildNode(home, "{00000000-0000-0000-0000-000000000000}"), nullptr);
    EXPECT_EQ(FindShellChildNode(nullptr, "Pictures"), nullptr);
}

TEST_F(TTreeTest, ThePicturesFolderIsSelectedBelowHomeAndATreeWithoutHomeStaysAsItIs) {
    Show();
    SelectMyPicturesNode(tree.get());
    ASSERT_TRUE(Settled());
    // Compared as paths, so that a doubled slash in one of the texts makes no difference.
    EXPECT_EQ(fs::path(tree->GetSelectedPath()), fs::path(GetMyPicturesFolder()));

    // Rooted in a folder of its own the tree has no home node: nothing changes.
    tree->SetRoot((sandbox->Pictures / "Urlaub").string());
    ASSERT_TRUE(Settled());
    const std::string before = tree->GetSelectedPath();
    SelectMyPicturesNode(tree.get());
    EXPECT_EQ(tree->GetSelectedPath(), before);
    // A null tree is accepted; coming back from the call is the whole check.
    SelectMyPicturesNode(nullptr);
}
