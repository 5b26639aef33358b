// The picture folder tree and its server, driven offscreen: caption paths
// that survive a rebuild, the selection block until a server attaches the
// tree, the stored node path after a restart and a folder waiting for a tree.
#include "pictures/foldertree/UVOShellTreeView.h"
#include "pictures/devices/DeviceChangeInfo.h"
#include "pictures/dragdrop/DragObjects.h"
#include "tests/common/EventWaits.h"
#include "tests/pictures/shelltree/ShellTestSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QCursor>
#include <QLineEdit>
#include <QMenu>

#include <sys/mount.h>
#include <sched.h>

#include <algorithm>
#include <functional>
#include <map>

using namespace shelltest;

namespace {

// Gives each test its own sandbox of folders and a way to make a shown tree. The tree fills itself
// in the background, so tests wait with Settled before they look at nodes or the selection.
class TFolderTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox = std::make_unique<TShellSandbox>();
        // The name holds a comma, a blank and a pipe, the characters that force quoting in a
        // caption path.
        fs::create_directories(sandbox->Pictures / "Mit, Komma |Pfeil" / "innen");
    }
    void TearDown() override {
        // The flag is static and outlives the test that set it; without the reset the trees of the
        // next test would start blocked.
        TUVOSHellTreeView::SetBlockOnCreate(false);
        sandbox.reset();
    }
    std::unique_ptr<TUVOSHellTreeView> NewTree() {
        auto tree = std::make_unique<TUVOSHellTreeView>();
        tree->resize(300, 400);
        tree->show();
        return tree;
    }
    // Pumps until the tree reports no more work, and returns false if it is still busy when the
    // time is up, so callers assert on it.
    bool Settled(TUVOSHellTreeView& tree) {
        return WaitUntil([&] { return !tree.Busy(); }, 60000);
    }
    std::unique_ptr<TShellSandbox> sandbox;
};

}  // namespace

TEST_F(TFolderTreeTest, CaptionPathsRoundTripThroughCommaBlankAndPipe) {
    const fs::path folder = sandbox->Pictures / "Mit, Komma |Pfeil" / "innen";
    std::string stored;
    {
        auto tree = NewTree();
        tree->SetPath(folder.string());
        ASSERT_TRUE(Settled(*tree));
        stored = tree->GetNodePath();
        // The path runs from the chosen folder up to the top, separated by commas. A caption with
        // a blank, comma or pipe is put between pipes and a pipe inside it is doubled: "Mit, Komma
        // |Pfeil" becomes "|Mit, Komma ||Pfeil|", while "innen" stays bare.
        EXPECT_EQ(stored, "innen,|Mit, Komma ||Pfeil|,Pictures,|Persönlicher Ordner|,Desktop");
        // The second argument is put in front as a child of the node, quoted by the same rule; no
        // such folder has to exist.
        EXPECT_EQ(tree->GetNodePath(tree->Selected(), "Neu 1"),
                  "|Neu 1|,innen,|Mit, Komma ||Pfeil|,Pictures,|Persönlicher Ordner|,Desktop");
        EXPECT_EQ(tree->GetNodePath(nullptr), "");
    }
    // The first tree is gone by now, so only the string can lead the new one to the folder.
    auto tree = NewTree();
    ASSERT_TRUE(Settled(*tree));
    tree->SetNodePath(stored);
    ASSERT_NE(tree->Selected(), nullptr);
    EXPECT_EQ(tree->GetSelectedPath(), folder.string());
}

TEST_F(TFolderTreeTest, APathUnderAnotherTopCaptionOrAMissingFolderSelectsNothing) {
    auto tree = NewTree();
    ASSERT_TRUE(Settled(*tree));
    // Whatever the settled tree has selected, even nothing, is the state that must remain.
    TShellTreeNode* before = tree->Selected();
    // The first path ends in another top caption, the second names a missing folder below existing
    // ones, and the third differs only in the case of "desktop". No partial match is accepted: the
    // second does not fall back to Pictures.
    for (const std::string& path : {std::string("Pictures,|Persönlicher Ordner|,Schreibtisch"),
                                    std::string("Gibt es nicht,Pictures,|Persönlicher Ordner|,Desktop"),
                                    std::string("Pictures,|Persönlicher Ordner|,desktop"), std::string()}) {
        tree->SetNodePath(path);
        EXPECT_EQ(tree->Selected(), before) << path;
    }
}

TEST_F(TFolderTreeTest, TheBlockHoldsUntilAServerAttachesAndTheNodePathComesBackAfterARestart) {
    std::string lastTreeViewPath;
    {
        TTreeViewServer server;
        auto tree = NewTree();
        server.Attach(tree.get(), true);
        tree->SetPath((sandbox->Pictures / "Urlaub" / "Tag 1").string());
        ASSERT_TRUE(Settled(*tree));
        // The server has followed the tree's selection by itself; nobody passed it the path.
        lastTreeViewPath = server.NodePath();
        EXPECT_EQ(lastTreeViewPath, "|Tag 1|,Urlaub,Pictures,|Persönlicher Ordner|,Desktop");
    }
    // Has to come before the tree is made, since the flag applies to trees at their creation.
    TUVOSHellTreeView::SetBlockOnCreate(true);
    TTreeViewServer server(lastTreeViewPath);  // as read from "LastTreeViewPath"
    auto tree = NewTree();
    ASSERT_TRUE(Settled(*tree));
    EXPECT_TRUE(tree->SelectionBlocked());
    TShellTreeNode* before = tree->Selected();
    // Both ways to select are tried, by node and by path, and neither may move the selection while
    // the block holds.
    tree->Select(tree->TopNode()->Item(0));
    tree->SetPath(sandbox->Pictures.string());
    EXPECT_EQ(tree->Selected(), before);

    // Attaching lifts the block and selects the stored folder before it returns, which is why the
    // checks follow without waiting.
    server.Attach(tree.get(), true);
    EXPECT_FALSE(tree->SelectionBlocked());
    ASSERT_NE(tree->Selected(), nullptr);
    EXPECT_EQ(tree->GetSelectedPath(), (sandbox->Pictures / "Urlaub" / "Tag 1").string());
}

// The trees of all screens share one folder: each opens at the folder chosen last in
// any of them, also after a restart (a new server with the stored "LastTreeViewPath"),
// whatever its root.
TEST_F(TFolderTreeTest, EveryScreensTreeOpensAtTheFolderChosenLastInAnyOfThem) {
    const fs::path urlaub = sandbox->Pictures / "Urlaub";
    const fs::path tag = urlaub / "Tag 2";
    std::string stored;
    {
        TTreeViewServer server;
        auto organizing = NewTree();
        server.Attach(organizing.get(), true);
        organizing->SetPath(urlaub.string());
        ASSERT_TRUE(Settled(*organizing));

        // A second tree on the same server, not told any folder itself: it takes the one chosen in
        // the first.
        auto prints = NewTree();
        server.Attach(prints.get(), true);
        ASSERT_TRUE(Settled(*prints));
        EXPECT_EQ(prints->GetSelectedPath(), urlaub.string());
        prints->SetPath(tag.string());
        ASSERT_TRUE(Settled(*prints));

        // The first tree still stands at its own older choice; attaching it again is what brings
        // it to the folder chosen in the other.
        server.Attach(organizing.get(), true);
        ASSERT_TRUE(Settled(*organizing));
        EXPECT_EQ(organizing->GetSelectedPath(), tag.string());  // the prints screen's choice
        stored = server.NodePath();
    }
    EXPECT_EQ(stored, "|Tag 2|,Urlaub,Pictures,|Persönlicher Ordner|,Desktop");

    // The start after: the prints screen shows the pictures view.
    TTreeViewServer server(stored);
    auto prints = NewTree();
    // The root is now Pictures, so this tree has no Desktop or home node above it, yet the stored
    // path naming both must still lead to the folder.
    prints->SetRoot(sandbox->Pictures.string());
    ASSERT_TRUE(Settled(*prints));
    server.Attach(prints.get(), true);
    ASSERT_TRUE(Settled(*prints));
    EXPECT_EQ(prints->GetSelectedPath(), tag.string());
    prints->SetPath(urlaub.string());
    ASSERT_TRUE(Settled(*prints));
    // A page attaches its tree before it is first shown.
    auto organizing = std::make_unique<TUVOSHellTreeView>();
    server.Attach(organizing.get(), true);
    ASSERT_TRUE(Settled(*organizing));
    EXPECT_EQ(organizing->GetSelectedPath(), urlaub.string());
    // The last choice was made in a tree rooted at Pictures, but the stored path still runs up to
    // Desktop, so a tree with the full view can follow it.
    EXPECT_EQ(server.NodePath(), "Urlaub,Pictures,|Persönlicher Ordner|,Desktop");
}

TEST_F(TFolderTreeTest, AFolderToShowWaitsForATreeAndTheServerFollowsEveryView) {
    TTreeViewServer server;
    // False says that no tree could take the folder yet. The request is kept all the same, and the
    // Attach below carries it out.
    EXPECT_FALSE(server.NavigateTo((sandbox->Pictures / "Urlaub").string()));
    auto tree = NewTree();
    ASSERT_TRUE(Settled(*tree));
    server.Attach(tree.get(), true);
    ASSERT_TRUE(Settled(*tree));
    EXPECT_EQ(tree->GetSelectedPath(), (sandbox->Pictures / "Urlaub").string());
    EXPECT_TRUE(server.IsDesktopRoot());
    EXPECT_EQ(server.NodePath(), "Urlaub,Pictures,|Persönlicher Ordner|,Desktop");

    EXPECT_TRUE(server.NavigateTo((sandbox->Pictures / "Bild 9").string()));
    ASSERT_TRUE(Settled(*tree));
    EXPECT_EQ(server.NodePath(), "|Bild 9|,Pictures,|Persönlicher Ordner|,Desktop");

    // A folder chosen in the pictures view is kept as the desktop view names it,
    // and selected there again.
    server.SetRoot(sandbox->Pictures.string());
    ASSERT_TRUE(Settled(*tree));
    EXPECT_FALSE(server.IsDesktopRoot());
    // The top node of this view is Pictures itself, which has two more levels above it in the
    // desktop view; the stored path must include them.
    tree->Select(tree->TopNode());
    EXPECT_EQ(server.NodePath(), "Pictures,|Persönlicher Ordner|,Desktop");
    tree->SetPath((sandbox->Pictures / "Urlaub").string());
    ASSERT_TRUE(Settled(*tree));
    EXPECT_EQ(server.NodePath(), "Urlaub,Pictures,|Persönlicher Ordner|,Desktop");
    // Changes the root back and rebuilds the tree, and the folder chosen under the other root must
    // be found again.
    server.ShowMyComputer();
    ASSERT_TRUE(Settled(*tree));
    EXPECT_EQ(tree->GetSelectedPath(), (sandbox->Pictures / "Urlaub").string());
}

TEST_F(TFolderTreeTest, NewFolderTakesTheNextFreeNumberAndStartsItsRenameAfterTheRefresh) {
    // The plain name and number 1 are taken, so the next free name is "Neuer Ordner (2)".
    fs::create_directories(sandbox->Pictures / "Neuer Ordner");
    fs::create_directories(sandbox->Pictures / "Neuer Ordner (1)");
    auto tree = NewTree();
    tree->SetPath(sandbox->Pictures.string());
    ASSERT_TRUE(Settled(*tree));
    const std::string made = tree->CreateFolder(tree->Selected());
    EXPECT_EQ(made, (sandbox->Pictures / "Neuer Ordner (2)").string());
    EXPECT_TRUE(fs::is_directory(made));
    QLineEdit* editor = nullptr;
    // The folder exists as soon as CreateFolder returns, but its row comes only with the refresh,
    // and the editor opens after that.
    ASSERT_TRUE(WaitUntil([&] {
        editor = tree->findChild<QLineEdit*>();
        return editor && editor->isVisible();
    }));
    EXPECT_EQ(editor->text().toStdString(), "Neuer Ordner (2)");
    // The whole name is selected: typing replaces it.
    EXPECT_EQ(editor->selectedText().toStdString(), "Neuer Ordner (2)");
    ASSERT_NE(tree->Selected(), nullptr);
    EXPECT_EQ(tree->Selected()->Text(), "Neuer Ordner (2)");
    EXPECT_EQ(tree->GetSelectedPath(), made);
    // A refresh that comes meanwhile (the watcher's, say) waits for the edit to end, and tries again later.
    const int held = tree->RefreshesHeldForEdit();
    tree->WMTreeRefresh();
    EXPECT_EQ(tree->RefreshesHeldForEdit(), held + 1);
    ASSERT_TRUE(WaitUntil([&] { return tree->RefreshesHeldForEdit() >= held + 2; }))
        << testsupport::Awaited("the held refresh to try again");
    // Looked up again rather than reusing the pointer, as the check is that an editor is still
    // open after the retry.
    editor = tree->findChild<QLineEdit*>();
    ASSERT_TRUE(editor && editor->isVisible());
    // A progress notice disables the window for a moment: the edit goes on with the focus.
    editor->setFocus();
    // Qt takes the focus from a widget that becomes disabled, and an item editor normally commits
    // and closes when it loses the focus. The edit must outlast this and get the focus back once
    // the window is enabled.
    tree->window()->setEnabled(false);
    QApplication::processEvents();
    tree->window()->setEnabled(true);
    QApplication::processEvents();
    editor = tree->findChild<QLineEdit*>();
    ASSERT_TRUE(editor && editor->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), editor);
    EXPECT_EQ(editor->selectedText().toStdString(), "Neuer Ordner (2)");
    // Typed over the selected text, so the folder becomes "Ferien" and not "Neuer Ordner
    // (2)Ferien".
    QTest::keyClicks(editor, "Ferien");
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] { return fs::is_directory(sandbox->Pictures / "Ferien"); }));
    EXPECT_FALSE(fs::exists(made));
}


namespace {

// A picture grid that only remembers what the tree told it.
class TFakeGrid : public QObject, public ITreePictureGrid {
public:
    std::string GridDirectory() const override { return directory; }
    void SetGridDirectory(const std::string& value) override { directory = value; }
    void ClearGrid() override { ++cleared; }
    bool GridShowsAllTypes() const override { return allTypes; }
    std::string directory;
    // A counter rather than a flag, so a test can ask for exactly one clearing.
    int cleared = 0;
    bool allTypes = false;
};

// One call of the tree's file operation, as recorded in place of a real move or copy.
struct TDropCall {
    std::vector<std::string> sources;
    std::string target;
    bool move = false;
};

// Scrolls first, so that the row lies in the visible part. visualRect answers in viewport
// coordinates, while the drag methods get the point in those of the tree, hence the mapping.
QPoint PointOf(TUVOSHellTreeView& tree, TShellTreeNode* node) {
    tree.scrollTo(tree.IndexOf(node));
    return tree.viewport()->mapTo(&tree, tree.visualRect(tree.IndexOf(node)).center());
}

// Looks at direct children only and returns the first match. A null node gives null, so calls can
// be nested without a check between them.
TShellTreeNode* ChildNamed(TShellTreeNode* node, const std::string& text) {
    for (int i = 0; node && i < node->Count(); ++i)
        if (node->Item(i)->Text() == text)
            return node->Item(i);
    return nullptr;
}

}  // namespace

TEST_F(TFolderTreeTest, FolderDropsAreRefusedIntoThemselvesAndMoveOrCopyByTheKeys) {
    auto tree = NewTree();
    tree->AcceptFileDragObject = true;
    std::vector<TDropCall> calls;
    // Records the call and reports success without touching the disk. The dragged folder therefore
    // stays where it is and serves every case.
    tree->RunFileOperation = [&](const std::vector<std::string>& sources, const std::string& target, bool move) {
        calls.push_back({sources, target, move});
        return true;
    };
    const fs::path urlaub = sandbox->Pictures / "Urlaub";
    tree->SetPath((urlaub / "Tag 1").string());
    ASSERT_TRUE(Settled(*tree));
    // Nodes are looked up afresh for every case: a drop refreshes the tree.
    auto node = [&](const fs::path& path) {
        // A folder can be reached by more than one route through the tree; the first is taken, and
        // no route gives null.
        const auto routes = RoutesToPath(path.string());
        return routes.empty() ? nullptr : tree->FindNodeByPIDL(routes.front());
    };
    struct Case {
        fs::path target;
        Qt::KeyboardModifiers keys;
        // The answer of DragOver. The two fields after it count only when this is true, since a
        // refused drop is not carried out.
        bool accepted;
        int calls;  // file operations run
        bool move;
    } cases[] = {
        {urlaub, Qt::NoModifier, false, 0, false},                                          // onto itself
        {urlaub / "Tag 1", Qt::NoModifier, false, 0, false},                                // below itself
        {sandbox->Pictures, Qt::NoModifier, true, 0, false},                                // onto its parent: nothing
        {sandbox->Pictures / "Bild 10", Qt::NoModifier, true, 1, true},                     // one file system: move
        {sandbox->Pictures / "Bild 10", Qt::ControlModifier, true, 1, false},               // Ctrl copies
        {sandbox->Pictures / "Bild 10", Qt::ShiftModifier | Qt::ControlModifier, true, 1, false},  // Ctrl wins
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(index++);
        calls.clear();
        // Each case starts from the same selection, a folder inside the one that is dragged.
        tree->SetPath((urlaub / "Tag 1").string());
        ASSERT_TRUE(Settled(*tree));
        TShellTreeNode* target = node(c.target);
        ASSERT_NE(target, nullptr);
        TPhotoFileDragObject object;
        object.SetIsFolder(true);
        object.AddFile(urlaub.string(), urlaub.string());
        object.SetShiftState(c.keys);
        bool accept = false;
        const QPoint point = PointOf(*tree, target);
        tree->DragOver(&object, point, dsDragMove, accept);
        EXPECT_EQ(accept, c.accepted);
        if (!accept)
            continue;
        // An accepted drop need not run anything: on the parent it is accepted but leads to no
        // file operation, as the folder is there already.
        tree->DragDrop(&object, point);
        ASSERT_EQ(static_cast<int>(calls.size()), c.calls);
        if (c.calls) {
            EXPECT_EQ(calls[0].target, c.target.string());
            EXPECT_EQ(calls[0].move, c.move);
        }
        if (c.move) {
            // The place where the moved folder is to be selected again, worked out from the
            // target: "Urlaub" in front of the path of "Bild 10". It is set even though the
            // recorder moved nothing.
            EXPECT_EQ(tree->MoveTargetPath(), "Urlaub,|Bild 10|,Pictures,|Persönlicher Ordner|,Desktop");
        }
        ASSERT_TRUE(testsupport::Settle());  // what the drop posted has begun
        ASSERT_TRUE(Settled(*tree));
    }
}

TEST_F(TFolderTreeTest, AMovedFolderIsSelectedAgainUnderItsNewParent) {
    auto tree = NewTree();
    tree->AcceptFileDragObject = true;
    TFakeGrid grid;
    tree->SetImageView(&grid);
    const fs::path bild9 = sandbox->Pictures / "Bild 9";
    tree->SetPath(bild9.string());
    ASSERT_TRUE(Settled(*tree));
    // The grid follows the selection without being told by the test.
    EXPECT_EQ(grid.directory, bild9.string());
    TShellTreeNode* target = ChildNamed(tree->Selected()->Parent(), "Bild 10");
    ASSERT_NE(target, nullptr);
    TPhotoFileDragObject object;
    object.SetIsFolder(true);
    object.AddFile(bild9.string(), bild9.string());
    const QPoint point = PointOf(*tree, target);
    // RunFileOperation is not replaced here, so the folder really moves on the disk. With no keys
    // set and both folders in one file system, the drop means a move.
    tree->DragDrop(&object, point);
    EXPECT_TRUE(fs::is_directory(sandbox->Pictures / "Bild 10" / "Bild 9"));
    // The grid showed the folder that was moved, so it is emptied once, and the new path reaches
    // it when the selection returns.
    EXPECT_EQ(grid.cleared, 1);
    // The new node appears only after the refresh, so the selection is waited for rather than
    // checked at once.
    const bool selected = WaitUntil(
        [&] { return tree->GetSelectedPath() == (sandbox->Pictures / "Bild 10" / "Bild 9").string(); }, 60000);
    ASSERT_TRUE(selected) << tree->GetSelectedPath() << " " << tree->MoveTargetPath();
    EXPECT_EQ(grid.directory, (sandbox->Pictures / "Bild 10" / "Bild 9").string());
}

TEST_F(TFolderTreeTest, RenamingTheGridsFolderRepointsTheGridAndARenameElsewhereLeavesIt) {
    auto tree = NewTree();
    TFakeGrid grid;
    tree->SetImageView(&grid);
    tree->SetPath((sandbox->Pictures / "Urlaub" / "Tag 2").string());
    ASSERT_TRUE(Settled(*tree));
    TShellTreeNode* urlaub = tree->Selected()->Parent();
    // A sibling of the shown folder is renamed: the grid's path does not lie below it and must not
    // change.
    tree->RenameNode(ChildNamed(urlaub, "Tag 1"), "Erster Tag");
    EXPECT_EQ(grid.directory, (sandbox->Pictures / "Urlaub" / "Tag 2").string());
    // Now the shown folder itself. The grid gets the new path within the call, without a refresh
    // to wait for.
    tree->RenameNode(ChildNamed(urlaub, "Tag 2"), "Zweiter Tag");
    EXPECT_EQ(grid.directory, (sandbox->Pictures / "Urlaub" / "Zweiter Tag").string());
    EXPECT_TRUE(fs::is_directory(sandbox->Pictures / "Urlaub" / "Zweiter Tag"));
}

TEST_F(TFolderTreeTest, AVolumeArrivingIsShownAndOneTakenAwayUnderTheSelectionEmptiesTheViews) {
    auto tree = NewTree();
    TFakeGrid grid;
    tree->SetImageView(&grid);
    ASSERT_TRUE(Settled(*tree));
    TShellTreeNode* computer = ChildNamed(tree->TopNode(), "Computer");
    ASSERT_NE(computer, nullptr);
    tree->Expand(computer);
    ASSERT_TRUE(Settled(*tree));
    EXPECT_EQ(computer->Count(), 2);
    // Rewriting the mount table stands for plugging in a volume: KARTE joins the two drives
    // already listed.
    WriteMountTable(std::string(RootMount()) + StickMount() +
                    "31 27 8:33 / /media/ann/KARTE rw,nosuid - vfat /dev/sdc1 rw\n");
    const bool shown = WaitUntil([&] {
        // Fetched anew on each try, because the node may be replaced by a refresh; the message
        // below prints -1 if it is gone.
        computer = ChildNamed(tree->TopNode(), "Computer");
        return computer && computer->Count() == 3;
    }, 60000);
    ASSERT_TRUE(shown) << (computer ? computer->Count() : -1);

    tree->Select(ChildNamed(computer, "USB-STICK"));
    ASSERT_EQ(tree->Selected()->Text(), "USB-STICK");
    // The same table without the stick, whose node is selected at this moment.
    WriteMountTable(std::string(RootMount()) + "31 27 8:33 / /media/ann/KARTE rw,nosuid - vfat /dev/sdc1 rw\n");
    ASSERT_TRUE(WaitUntil([&] { return grid.cleared > 0; }, 60000));
    ASSERT_NE(tree->Selected(), nullptr);
    // With its node gone, the selection goes to the parent that remains.
    EXPECT_EQ(tree->Selected()->Text(), "Computer");
}

// A card that came empty (its camera writes its folders after it is mounted):
// F5 shows them, and the card can be opened.
TEST_F(TFolderTreeTest, ACardThatCameEmptyShowsTheFoldersWrittenOnItAfterF5) {
    // Real mounts are needed here, so the test moves into a mount namespace of its own. Where the
    // rights for that are missing it is skipped, not failed.
    if (::unshare(CLONE_NEWNS) != 0)
        GTEST_SKIP() << "no private mount namespace here";
    // A new namespace can still share mount events with the one it came from. Making everything
    // below "/" private keeps the mounts of this test from showing up outside.
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    // Covers the real "/media" with an empty file system, so that only the card made here is found
    // below it.
    if (::mount("albaro-media", "/media", "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "no tmpfs mount here";
    fs::create_directory("/media/KARTE");
    platform::devices::VolumeMonitor::Instance().SetMountInfoFile("");
    auto tree = NewTree();
    ASSERT_TRUE(Settled(*tree));
    tree->Expand(ChildNamed(tree->TopNode(), "Computer"));
    ASSERT_EQ(::mount("albaro-card", "/media/KARTE", "tmpfs", 0, "size=64k"), 0);
    // Found by name on every use, since nodes can change with each refresh. It gives null until
    // the card is listed.
    auto card = [&] { return ChildNamed(ChildNamed(tree->TopNode(), "Computer"), "KARTE"); };
    ASSERT_TRUE(WaitUntil([&] { return card() != nullptr; }, 60000));
    ASSERT_TRUE(Settled(*tree));
    // An empty card has nothing to open, so its row shows no sign for expanding.
    EXPECT_FALSE(tree->Model()->hasChildren(tree->IndexOf(card())));

    fs::create_directories("/media/KARTE/DCIM/100CANON");
    // Sent straight to the tree, so it does not depend on which window has the focus.
    QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
    QApplication::sendEvent(tree.get(), &f5);
    ASSERT_TRUE(Settled(*tree));
    ASSERT_NE(card(), nullptr);
    EXPECT_TRUE(tree->Model()->hasChildren(tree->IndexOf(card())));
    // The expand of the Qt view, as a click on the row's arrow would do it, not the tree's own
    // Expand. Filling the node follows from it and is waited for.
    tree->expand(tree->IndexOf(card()));
    ASSERT_TRUE(WaitUntil([&] { return card()->Filled(); }, 60000));
    EXPECT_NE(ChildNamed(card(), "DCIM"), nullptr);
    // Ends the tree first, so that no living tree reacts to the card going away. The namespace
    // outlasts the test, therefore both mounts are undone.
    tree.reset();
    EXPECT_EQ(::umount("/media/KARTE"), 0);
    ::umount("/media");
}

TEST_F(TFolderTreeTest, TheMenuFollowsTheNodeAndTheImportHandsTheDriveToTheHandler) {
    auto tree = NewTree();
    QMenu* menu = tree->CreateDefaultPopupMenu();
    ASSERT_TRUE(Settled(*tree));
    // Compares the full text, with the "&" that marks the shortcut key, and gives null if no entry
    // matches.
    auto action = [&](const char* text) {
        for (QAction* a : menu->actions())
            if (a->text() == QString::fromUtf8(text))
                return a;
        return static_cast<QAction*>(nullptr);
    };
    // Prepared as for a click beside all nodes: there is nothing to copy and no parent for a new
    // folder.
    tree->PrepareContextMenu(nullptr);
    EXPECT_FALSE(action("&Kopieren")->isEnabled());
    EXPECT_FALSE(action("&Neuer Ordner")->isEnabled());

    TShellTreeNode* computer = ChildNamed(tree->TopNode(), "Computer");
    tree->Expand(computer);
    ASSERT_TRUE(Settled(*tree));
    TShellTreeNode* stick = ChildNamed(computer, "USB-STICK");
    ASSERT_NE(stick, nullptr);
    tree->PrepareContextMenu(stick);
    EXPECT_FALSE(action("Bilder &importieren")->isEnabled());  // nobody imports

    std::vector<std::string> drives;
    SetDeviceImportHandler([&](const TDeviceChangeInfo& info) {
        EXPECT_EQ(DeviceKindOf(info), 1);
        drives.push_back(GetShortString(info.DrivePath));
    });
    // Whether import is possible is decided while the menu is prepared, so it has to be prepared
    // again after the handler is set.
    tree->PrepareContextMenu(stick);
    EXPECT_TRUE(action("Bilder &importieren")->isEnabled());
    action("Bilder &importieren")->trigger();
    // The handler is global and refers to the local list of drives, so it must not outlive this
    // test.
    SetDeviceImportHandler(nullptr);
    EXPECT_EQ(drives, std::vector<std::string>{"/media/ann/USB-STICK"});
    EXPECT_EQ(tree->LastCommand(), tcImport);
    // The node under the click is let go once the command has run.
    EXPECT_EQ(tree->ContextNode(), nullptr);

    // New folder from the menu, on the node under the click.
    tree->SetPath(sandbox->Pictures.string());
    ASSERT_TRUE(Settled(*tree));
    tree->Expand(tree->Selected());
    // The click is on Urlaub while Pictures stays selected. The new folder has to appear in
    // Urlaub, which shows that the command uses the clicked node.
    tree->PrepareContextMenu(ChildNamed(tree->Selected(), "Urlaub"));
    EXPECT_TRUE(action("&Kopieren")->isEnabled());
    EXPECT_FALSE(action("Bilder &importieren")->isEnabled());  // not a drive of its own
    action("&Neuer Ordner")->trigger();
    EXPECT_TRUE(fs::is_directory(sandbox->Pictures / "Urlaub" / "Neuer Ordner"));
}

TEST_F(TFolderTreeTest, ExpandedFoldersAreWatchedAndAFolderMadeOutsideAppears) {
    auto tree = NewTree();
    tree->SetPath((sandbox->Pictures / "Urlaub").string());
    ASSERT_TRUE(Settled(*tree));
    tree->Expand(tree->Selected());
    const auto watched = tree->WatchedFolders();
    EXPECT_NE(std::find(watched.begin(), watched.end(), (sandbox->Pictures / "Urlaub").string()), watched.end());
    // Made behind the tree's back and with no call to refresh, so only the watch on the expanded
    // folder can bring it up.
    fs::create_directories(sandbox->Pictures / "Urlaub" / "Tag 3");
    ASSERT_TRUE(WaitUntil([&] {
        TShellTreeNode* node = tree->FindNodeByPIDL(RoutesToPath((sandbox->Pictures / "Urlaub").string()).front());
        return node && ChildNamed(node, "Tag 3");
    }, 60000));
}

// The folders opened on the way to the chosen one, the home folder among them, show
// a folder made beside it after the tree opened.
TEST_F(TFolderTreeTest, TheFoldersOpenedOnTheWayToTheChosenOneShowNewSubFolders) {
    // As a screen's tree (the wizard's) takes the folder the last one showed.
    TTreeViewServer server("Urlaub,Pictures,|Persönlicher Ordner|,Desktop");
    auto tree = NewTree();
    server.Attach(tree.get(), true);
    ASSERT_TRUE(Settled(*tree));
    ASSERT_NE(tree->Selected(), nullptr);
    EXPECT_EQ(tree->GetSelectedPath(), (sandbox->Pictures / "Urlaub").string());
    // Two folders on the way, Pictures and the home folder, and the chosen one itself.
    for (const fs::path& parent : {sandbox->Pictures, sandbox->Home, sandbox->Pictures / "Urlaub"}) {
        SCOPED_TRACE(parent.string());
        fs::create_directories(parent / "Neu danach");
        EXPECT_TRUE(WaitUntil([&] {
            TShellTreeNode* node = tree->FindNodeByPIDL(RoutesToPath(parent.string()).front());
            return node && ChildNamed(node, "Neu danach");
        }, 60000));
    }
    // A folder listed beside the chosen one, without sub-folders until now, can be opened.
    const fs::path beside = sandbox->Pictures / "Bild 9";
    fs::create_directories(beside / "Neu darin");
    auto besideNode = [&] { return tree->FindNodeByPIDL(RoutesToPath(beside.string()).front()); };
    ASSERT_TRUE(WaitUntil([&] {
        TShellTreeNode* node = besideNode();
        // Either sign will do: the node may only know that it can be expanded, or may already have
        // its children.
        return node && (node->HasChildren() || node->Count() > 0);
    }, 60000));
    tree->Expand(besideNode());
    ASSERT_TRUE(Settled(*tree));
    EXPECT_NE(ChildNamed(besideNode(), "Neu darin"), nullptr);
    // The top of the tree lists the desktop folder's folders as well.
    fs::create_directories(sandbox->Desktop / "Neu auf dem Desktop");
    EXPECT_TRUE(WaitUntil([&] { return ChildNamed(tree->TopNode(), "Neu auf dem Desktop") != nullptr; }, 60000));
}

// A folder of no sub-folders has nothing to expand; chosen, its new sub-folder
// still comes, as the customer's file manager made it.
TEST_F(TFolderTreeTest, TheChosenFolderIsWatchedThoughItHadNoSubFoldersToExpand) {
    const fs::path leaf = sandbox->Pictures / "Ohne Ordner";
    fs::create_directories(leaf);
    auto tree = NewTree();
    tree->SetPath(leaf.string());
    ASSERT_TRUE(Settled(*tree));
    ASSERT_NE(tree->Selected(), nullptr);
    // Makes sure of the starting point: with no children there was no expanding that could have
    // set up the watch.
    ASSERT_EQ(tree->Selected()->Count(), 0);
    fs::create_directories(leaf / "Neu");
    auto leafNode = [&] { return tree->FindNodeByPIDL(RoutesToPath(leaf.string()).front()); };
    ASSERT_TRUE(WaitUntil([&] {
        TShellTreeNode* node = leafNode();
        return node && (node->HasChildren() || node->Count() > 0);
    }, 60000));
    // Until now the node may only know that it has sub-folders; expanding it lists them by name.
    tree->Expand(leafNode());
    ASSERT_TRUE(Settled(*tree));
    EXPECT_NE(ChildNamed(leafNode(), "Neu"), nullptr);
}

// Folders coming and going beside the ones a person looks at (the temporary
// folder of a busy machine): the nodes that stay are the same nodes, the
// selection stays, and the row under the mouse stays under the mouse.
TEST_F(TFolderTreeTest, LiveChangesKeepTheRowUnderTheMouseAndTheSelection) {
    // "Ordner 10" to "Ordner 39" make the list longer than the window of height 200 set below, so
    // that it can scroll.
    for (int i = 0; i < 30; ++i)
        fs::create_directories(sandbox->Pictures / ("Ordner " + std::to_string(i + 10)));
    auto tree = NewTree();
    tree->resize(300, 200);
    tree->SetPath((sandbox->Pictures / "Urlaub").string());
    ASSERT_TRUE(Settled(*tree));
    TShellTreeNode* selected = tree->Selected();
    ASSERT_NE(selected, nullptr);
    // Ids are kept to recognise the nodes, as a pointer alone would not prove that it is still the
    // same node after a refresh.
    const uint64_t selectedId = selected->Id();
    TShellTreeNode* pictures = selected->Parent();
    TShellTreeNode* hovered = ChildNamed(pictures, "Ordner 30");
    ASSERT_NE(hovered, nullptr);
    // Placed in the middle, with rows above and below it. The mouse is then put on the row, since
    // that is the row the refresh has to hold in place.
    tree->scrollTo(tree->IndexOf(hovered), QAbstractItemView::PositionAtCenter);
    const QRect before = tree->visualRect(tree->IndexOf(hovered));
    QCursor::setPos(tree->viewport()->mapToGlobal(before.center()));
    const uint64_t hoveredId = hovered->Id();

    // Two folders come and two go, all sorted above "Ordner 30". Each would push the row down or
    // pull it up by its height if the tree did not scroll by the same amount.
    for (const auto& change : std::vector<std::function<void()>>{
             [&] { fs::create_directories(sandbox->Pictures / "Bild 1"); },  // sorts above the row
             [&] { fs::create_directories(sandbox->Pictures / "Ordner 11 neu"); },
             [&] { fs::remove(sandbox->Pictures / "Ordner 12"); },
             [&] { fs::remove(sandbox->Pictures / "Bild 1"); }}) {
        change();
        // Called directly instead of waiting for the watcher, so the result can be measured right
        // after it.
        tree->RefreshTree();
        hovered = tree->Model()->FindById(hoveredId);
        ASSERT_NE(hovered, nullptr);
        // The position was measured once before all changes, so small shifts that add up over the
        // four refreshes would show as well.
        EXPECT_EQ(tree->visualRect(tree->IndexOf(hovered)).top(), before.top());
        EXPECT_EQ(tree->indexAt(before.center()), tree->IndexOf(hovered));
        ASSERT_NE(tree->Selected(), nullptr);
        EXPECT_EQ(tree->Selected()->Id(), selectedId);
    }
    // Proves that the refreshes did take in the changes; a tree that ignored them would also have
    // kept its rows still.
    EXPECT_NE(ChildNamed(tree->Selected()->Parent(), "Ordner 11 neu"), nullptr);
    EXPECT_EQ(ChildNamed(tree->Selected()->Parent(), "Ordner 12"), nullptr);
}
