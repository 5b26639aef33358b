// The picture folder tree and its server, driven offscreen: caption paths
// that survive a rebuild, the selection block until a server attaches the
// tree, the stored node path after a restart and a folder waiting for a tree.
#include "pictures/foldertree/UVOShellTreeView.h"
#include "tests/pictures/shelltree/ShellTestSupport.h"

#include <gtest/gtest.h>

#include <QLineEdit>

using namespace shelltest;

namespace {

class TFolderTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox = std::make_unique<TShellSandbox>();
        fs::create_directories(sandbox->Pictures / "Mit, Komma |Pfeil" / "innen");
    }
    void TearDown() override {
        TUVOSHellTreeView::SetBlockOnCreate(false);
        sandbox.reset();
    }
    std::unique_ptr<TUVOSHellTreeView> NewTree() {
        auto tree = std::make_unique<TUVOSHellTreeView>();
        tree->resize(300, 400);
        tree->show();
        return tree;
    }
    bool Settled(TUVOSHellTreeView& tree) {
        return WaitUntil([&] { return !tree.Busy(); }, 2000);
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
        EXPECT_EQ(stored, "innen,|Mit, Komma ||Pfeil|,Pictures,|Persönlicher Ordner|,Desktop");
        EXPECT_EQ(tree->GetNodePath(tree->Selected(), "Neu 1"),
                  "|Neu 1|,innen,|Mit, Komma ||Pfeil|,Pictures,|Persönlicher Ordner|,Desktop");
        EXPECT_EQ(tree->GetNodePath(nullptr), "");
    }
    auto tree = NewTree();
    ASSERT_TRUE(Settled(*tree));
    tree->SetNodePath(stored);
    ASSERT_NE(tree->Selected(), nullptr);
    EXPECT_EQ(tree->GetSelectedPath(), folder.string());
}

TEST_F(TFolderTreeTest, APathUnderAnotherTopCaptionOrAMissingFolderSelectsNothing) {
    auto tree = NewTree();
    ASSERT_TRUE(Settled(*tree));
    TShellTreeNode* before = tree->Selected();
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
        lastTreeViewPath = server.NodePath();
        EXPECT_EQ(lastTreeViewPath, "|Tag 1|,Urlaub,Pictures,|Persönlicher Ordner|,Desktop");
    }
    TUVOSHellTreeView::SetBlockOnCreate(true);
    TTreeViewServer server(lastTreeViewPath);  // as read from "LastTreeViewPath"
    auto tree = NewTree();
    ASSERT_TRUE(Settled(*tree));
    EXPECT_TRUE(tree->SelectionBlocked());
    TShellTreeNode* before = tree->Selected();
    tree->Select(tree->TopNode()->Item(0));
    tree->SetPath(sandbox->Pictures.string());
    EXPECT_EQ(tree->Selected(), before);

    server.Attach(tree.get(), true);
    EXPECT_FALSE(tree->SelectionBlocked());
    ASSERT_NE(tree->Selected(), nullptr);
    EXPECT_EQ(tree->GetSelectedPath(), (sandbox->Pictures / "Urlaub" / "Tag 1").string());
}

TEST_F(TFolderTreeTest, AFolderToShowWaitsForATreeAndTheServerFollowsOnlyTheDesktopView) {
    TTreeViewServer server;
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

    // The pictures view leaves the stored path alone; back in the desktop view it is selected again.
    server.SetRoot(sandbox->Pictures.string());
    ASSERT_TRUE(Settled(*tree));
    EXPECT_FALSE(server.IsDesktopRoot());
    tree->Select(tree->TopNode());
    EXPECT_EQ(server.NodePath(), "|Bild 9|,Pictures,|Persönlicher Ordner|,Desktop");
    server.ShowMyComputer();
    ASSERT_TRUE(Settled(*tree));
    EXPECT_EQ(tree->GetSelectedPath(), (sandbox->Pictures / "Bild 9").string());
}

TEST_F(TFolderTreeTest, NewFolderTakesTheNextFreeNumberAndStartsItsRenameAfterTheRefresh) {
    fs::create_directories(sandbox->Pictures / "Neuer Ordner");
    fs::create_directories(sandbox->Pictures / "Neuer Ordner (1)");
    auto tree = NewTree();
    tree->SetPath(sandbox->Pictures.string());
    ASSERT_TRUE(Settled(*tree));
    const std::string made = tree->CreateFolder(tree->Selected());
    EXPECT_EQ(made, (sandbox->Pictures / "Neuer Ordner (2)").string());
    EXPECT_TRUE(fs::is_directory(made));
    QLineEdit* editor = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        editor = tree->findChild<QLineEdit*>();
        return editor && editor->isVisible();
    }));
    EXPECT_EQ(editor->text().toStdString(), "Neuer Ordner (2)");
    ASSERT_NE(tree->Selected(), nullptr);
    EXPECT_EQ(tree->Selected()->Text(), "Neuer Ordner (2)");
    EXPECT_EQ(tree->GetSelectedPath(), made);
}
