// The shell combo box, driven offscreen on the sandbox's namespace: the items
// under the Desktop with Computer's drives right after Computer, the chain
// inserted for a deep path, an unreadable folder, and the tree, box and list
// linked together following each other without loops.
#include "pictures/shelltree/ShellComboBox.h"
#include "pictures/shelltree/ShellListView.h"
#include "tests/common/EventWaits.h"
#include "tests/pictures/shelltree/ShellTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace shelltest;

namespace {

class TComboTest : public ::testing::Test {
protected:
    void SetUp() override { sandbox = std::make_unique<TShellSandbox>(); }
    void TearDown() override { sandbox.reset(); }
    static std::vector<std::string> Texts(const TCustomShellComboBox& combo) {
        std::vector<std::string> texts;
        for (int i = 0; i < combo.count(); ++i) texts.push_back(combo.itemText(i).toStdString());
        return texts;
    }
    static TShellIDList HomeRoute(const fs::path& path) {
        for (const auto& route : RoutesToPath(path.string()))
            if (!route.Empty() && route.Items[0] == HomeElement) return route;
        return {};
    }
    std::unique_ptr<TShellSandbox> sandbox;
};

}  // namespace

TEST_F(TComboTest, UnderTheDesktopComputersDrivesFollowComputer) {
    TCustomShellComboBox combo;
    combo.show();
    ASSERT_GT(combo.Count(), 3);
    EXPECT_EQ(combo.count(), combo.Count());
    EXPECT_EQ(combo.Folder(0)->AbsoluteID(), TShellIDList{});
    EXPECT_EQ(combo.Indent(0), 0);
    EXPECT_EQ(combo.currentIndex(), 0);
    const int computer = combo.IndexOfPIDL(TShellIDList{{ComputerElement}});
    ASSERT_GT(computer, 0);
    EXPECT_EQ(combo.Indent(computer), 1);
    // The two drives of the mount table, right under Computer, one level deeper.
    ASSERT_GT(combo.Count(), computer + 2);
    for (int i = computer + 1; i <= computer + 2; ++i) {
        EXPECT_EQ(combo.Folder(i)->Parent(), combo.Folder(computer));
        EXPECT_EQ(combo.Indent(i), 2);
        EXPECT_TRUE(IsVolumeElement(combo.Folder(i)->RelativeID().Items.back()));
    }
    EXPECT_NE(combo.IndexOfPIDL(TShellIDList{{HomeElement}}), -1);
    // The Desktop's own entry is there too, and nothing under the home item.
    const auto texts = Texts(combo);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Auf dem Desktop"), texts.end());
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "Pictures"), texts.end());
    EXPECT_FALSE(combo.itemIcon(computer).isNull());
    // Another root: only its own children.
    combo.SetRoot(sandbox->Pictures.string());
    EXPECT_EQ(combo.IndexOfPIDL(TShellIDList{{ComputerElement}}), -1);
    EXPECT_EQ(Texts(combo)[0], "Pictures");
    EXPECT_EQ(combo.Indent(1), 1);
}

TEST_F(TComboTest, SetPathFromPIDLToADeepPathInsertsTheMissingChain) {
    TCustomShellComboBox combo;
    combo.show();
    const int before = combo.Count();
    const TShellIDList deep = HomeRoute(sandbox->Pictures / "Urlaub" / "Tag 1");
    ASSERT_EQ(deep.Count(), 4u);
    combo.SetPathFromPIDL(deep);
    EXPECT_EQ(combo.Count(), before + 3);
    const int home = combo.IndexOfPIDL(TShellIDList{{HomeElement}});
    ASSERT_GE(home, 0);
    EXPECT_EQ(combo.itemText(home + 1).toStdString(), "Pictures");
    EXPECT_EQ(combo.itemText(home + 2).toStdString(), "Urlaub");
    EXPECT_EQ(combo.itemText(home + 3).toStdString(), "Tag 1");
    EXPECT_EQ(combo.Indent(home + 3), 4);
    EXPECT_EQ(combo.currentIndex(), home + 3);
    EXPECT_EQ(combo.SelectedFolder()->AbsoluteID(), deep);
    // Another path: the old chain goes, the new one comes.
    const TShellIDList other = HomeRoute(sandbox->Home / "Documents");
    combo.SetPathFromPIDL(other);
    EXPECT_EQ(combo.Count(), before + 1);
    EXPECT_EQ(combo.SelectedFolder()->AbsoluteID(), other);
}

TEST_F(TComboTest, AnUnreadableFolderLeavesOnlyItsChildrenOut) {
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser reads every folder";
    const fs::path closed = sandbox->Home / "Zu";
    fs::create_directories(closed / "innen");
    fs::permissions(closed, fs::perms::none);
    TCustomShellComboBox combo;
    EXPECT_NO_THROW(combo.SetRoot(closed.string()));
    EXPECT_EQ(combo.Count(), 1);
    EXPECT_EQ(combo.UnreadFolders().size(), 1u);
    fs::permissions(closed, fs::perms::owner_all);
}

TEST_F(TComboTest, TreeBoxAndListFollowEachOtherWithoutLoops) {
    TModCustomShellTreeView tree;
    TCustomShellComboBox combo;
    TCustomShellListView list;
    tree.resize(300, 400);
    list.resize(400, 300);
    combo.SetShellTreeView(&tree);
    combo.SetShellListView(&list);
    list.SetShellTreeView(&tree);
    tree.show();
    combo.show();
    list.show();
    ASSERT_TRUE(WaitUntil([&] { return !tree.Busy(); }));

    // The list goes somewhere: box and tree follow, the list lists once.
    const TShellIDList urlaub = HomeRoute(sandbox->Pictures / "Urlaub");
    int populations = list.Populations();
    list.Navigate(urlaub);
    EXPECT_EQ(list.Populations(), populations + 1);
    EXPECT_EQ(combo.SelectedFolder()->AbsoluteID(), urlaub);
    ASSERT_TRUE(WaitUntil([&] { return tree.GetSelectedFolder() && tree.GetSelectedFolder()->AbsoluteID() == urlaub; }));
    ASSERT_TRUE(testsupport::Settle());  // what the tree's move posted back has run
    EXPECT_EQ(list.Populations(), populations + 1);

    // A choice in the box moves list and tree.
    const int home = combo.IndexOfPIDL(TShellIDList{{HomeElement}});
    ASSERT_GE(home, 0);
    populations = list.Populations();
    combo.setCurrentIndex(home);
    emit combo.activated(home);
    EXPECT_EQ(list.RootFolder()->AbsoluteID(), TShellIDList{{HomeElement}});
    EXPECT_EQ(list.Populations(), populations + 1);
    ASSERT_TRUE(WaitUntil([&] {
        return tree.GetSelectedFolder() && tree.GetSelectedFolder()->AbsoluteID() == TShellIDList{{HomeElement}};
    }));

    // The tree moves both.
    const TShellIDList pictures = HomeRoute(sandbox->Pictures);
    tree.SetPathFromPIDL(pictures);
    ASSERT_TRUE(WaitUntil([&] { return list.RootFolder()->AbsoluteID() == pictures; }));
    EXPECT_EQ(combo.SelectedFolder()->AbsoluteID(), pictures);

    // A new root in the list reaches the others.
    list.SetRoot("rfMyComputer");
    EXPECT_EQ(combo.Root(), "rfMyComputer");
    EXPECT_EQ(tree.Root(), "rfMyComputer");
}
