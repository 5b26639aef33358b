// The shell list view, driven offscreen on a folder of the sandbox's home:
// folders first, type-ahead, refresh keeping the selection, Backspace and
// Enter, the report columns read for shown rows only, opening documents only,
// renaming, the filter event and the automatic refresh.
#include "pictures/shelltree/ShellListView.h"
#include "tests/pictures/shelltree/ShellTestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QKeyEvent>

using namespace shelltest;

namespace {

// Sets up a folder "Liste" with two folders and four files, plus a list view that has no root yet,
// so a test can install handlers before it calls SetRoot. In name order the rows are 0 Alpha, 1
// zeta, 2 A.jpg, 3 b.txt, 4 c9.jpg, 5 c10.jpg; the tests use these numbers directly.
class TListTest : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox = std::make_unique<TShellSandbox>();
        folder = sandbox->Home / "Liste";
        fs::create_directories(folder / "zeta");
        fs::create_directories(folder / "Alpha" / "innen");
        for (const char* name : {"b.txt", "A.jpg", "c10.jpg", "c9.jpg"}) testsupport::WriteFile(folder / name, "x");
        list = std::make_unique<TCustomShellListView>();
        // In Fatal mode the tester aborts the run at the first broken rule of the model interface,
        // so changes made to the list during a test are checked against the model's signals too.
        tester = std::make_unique<QAbstractItemModelTester>(list->Model(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
        list->resize(500, 300);
    }
    void TearDown() override {
        // The tester goes first because it watches the list's model, and the sandbox last because
        // the list shows its folders. The open handler is global and may hold references to a
        // test's locals, so it is cleared here.
        tester.reset();
        list.reset();
        SetShellOpenHandler(nullptr);
        sandbox.reset();
    }
    std::vector<std::string> Texts() {
        std::vector<std::string> texts;
        for (int i = 0; i < list->Count(); ++i) texts.push_back(list->ItemText(i));
        return texts;
    }
    // sendEvent delivers the key before it returns and needs no keyboard focus, so the result can
    // be checked on the next line.
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(list.get(), &press);
    }
    std::string Shown() { return list->RootFolder() ? list->RootFolder()->GetPath() : std::string(); }

    std::unique_ptr<TShellSandbox> sandbox;
    fs::path folder;
    std::unique_ptr<TCustomShellListView> list;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

}  // namespace

TEST_F(TListTest, FoldersComeFirstThenFilesInNameOrder) {
    list->SetRoot(folder.string());
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Alpha", "zeta", "A.jpg", "b.txt", "c9.jpg", "c10.jpg"}));
    EXPECT_EQ(Shown(), folder.string());
    // Only folders, when asked.
    list->SetObjectTypes(otFolders);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Alpha", "zeta"}));
}

TEST_F(TListTest, TypeAheadFindsTheLastItemAndWraps) {
    list->SetRoot(folder.string());
    // The search compares beginnings without regard to case and includes the start row: "C10" from
    // 5 finds row 5. "a" from 3 passes b.txt, c9.jpg and c10.jpg and reaches Alpha at 0 only by
    // wrapping. "a." from 1 passes zeta and stops at A.jpg, row 2. An empty text matches nothing.
    struct Case {
        const char* text;
        int start;
        bool wrap;
        int expected;
    } cases[] = {
        {"c1", 0, false, 5},  // the last item
        {"C10", 5, false, 5},
        {"a", 3, true, 0},    // past the end, on from the first item
        {"a", 3, false, -1},
        {"a.", 1, false, 2},
        {"q", 0, true, -1},   // nothing matches
        {"", 0, true, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(list->FindItem(c.text, c.start, c.wrap), c.expected) << c.text << " from " << c.start;
    // Typing goes through the same search.
    list->show();
    // From b.txt the only name with "z" lies above, at row 1, so typing has to wrap to get there.
    list->SetSelectedIndex(3);
    QTest::keyClicks(list.get(), "z");
    EXPECT_EQ(list->SelectedIndex(), 1);
}

TEST_F(TListTest, RefreshWithTheLastItemSelectedKeepsIt) {
    list->SetRoot(folder.string());
    list->SetSelectedIndex(list->Count() - 1);
    list->Refresh();
    EXPECT_EQ(list->SelectedIndex(), list->Count() - 1);
    EXPECT_EQ(list->ItemText(list->SelectedIndex()), "c10.jpg");
    Key(Qt::Key_F5);
    EXPECT_EQ(list->SelectedIndex(), 5);
}

TEST_F(TListTest, EnterGoesIntoAFolderAndBackspaceUp) {
    list->SetRoot(folder.string());
    list->show();
    list->SetSelectedIndex(0);
    Key(Qt::Key_Return);
    EXPECT_EQ(Shown(), (folder / "Alpha").string());
    EXPECT_EQ(Texts(), (std::vector<std::string>{"innen"}));
    Key(Qt::Key_Backspace);
    EXPECT_EQ(Shown(), folder.string());
    EXPECT_EQ(list->Count(), 6);
    // Off AutoNavigate the keys do nothing of this.
    list->AutoNavigate = false;
    Key(Qt::Key_Backspace);
    EXPECT_EQ(Shown(), folder.string());
}

TEST_F(TListTest, EnterOnADocumentOpensItButNothingIsExecuted) {
    std::vector<std::string> opened;
    // The handler stands in for the real opening, so the test starts no program and can compare
    // the paths it was given.
    SetShellOpenHandler([&](const std::string& path) { opened.push_back(path); });
    testsupport::WriteFile(folder / "run.sh", "#!/bin/sh\n");
    // With the owner's execute bit set, opening run.sh could mean running it. Only b.txt may reach
    // the handler, whichever of the two Enter keys is pressed.
    fs::permissions(folder / "run.sh", fs::perms::owner_all);
    list->SetRoot(folder.string());
    list->show();
    list->SetSelectedIndex(list->FindItem("b.txt", 0, false));
    Key(Qt::Key_Return);
    list->SetSelectedIndex(list->FindItem("run.sh", 0, false));
    Key(Qt::Key_Enter);
    EXPECT_EQ(opened, (std::vector<std::string>{(folder / "b.txt").string()}));
    EXPECT_EQ(Shown(), folder.string());
}

TEST_F(TListTest, ReportColumnsAndDetailsOnlyForShownRows) {
    for (int i = 0; i < 2000; ++i) testsupport::WriteFile(folder / ("f" + std::to_string(i) + ".dat"), "12345");
    list->SetRoot(folder.string());
    list->show();
    // Lets the shown list paint before the details are counted.
    QApplication::processEvents();
    ASSERT_EQ(list->Model()->columnCount(), 4);
    std::vector<std::string> titles;
    for (int i = 0; i < 4; ++i) titles.push_back(list->Model()->headerData(i, Qt::Horizontal).toString().toStdString());
    EXPECT_EQ(titles, (std::vector<std::string>{"Name", "Größe", "Typ", "Geändert"}));
    EXPECT_EQ(list->columnWidth(0), 25 * list->fontMetrics().horizontalAdvance('X'));
    // The count is taken before the data() calls below, which ask for details themselves and could
    // raise it.
    const int read = list->Model()->DetailsReadCount();
    EXPECT_GT(read, 0);
    EXPECT_LT(read, 100);  // a screen of rows, not 2006
    const int row = list->FindItem("f1.dat", 0, false);
    // Five bytes read as "1 KB": a small file's size is not rounded down to zero.
    EXPECT_EQ(list->Model()->index(row, 1).data().toString().toStdString(), "1 KB");
    EXPECT_EQ(list->Model()->index(row, 2).data().toString().toStdString(), "DAT-Datei");
    EXPECT_EQ(list->Model()->index(0, 2).data().toString().toStdString(), "Dateiordner");
    EXPECT_EQ(list->Model()->index(0, 1).data().toString().toStdString(), "");
    // Outside the file system only the name.
    list->SetRoot("rfMyComputer");
    EXPECT_EQ(list->Model()->columnCount(), 1);
}

TEST_F(TListTest, RenameInPlaceKeepsTheRow) {
    list->SetRoot(folder.string());
    const int row = list->FindItem("b.txt", 0, false);
    // setData is what an in-place edit ends in. By name "neu.txt" belongs after c10.jpg, yet it
    // has to stay at row 3, since a rename does not sort the list again.
    EXPECT_TRUE(list->Model()->setData(list->Model()->index(row, 0), "neu.txt"));
    EXPECT_TRUE(fs::exists(folder / "neu.txt"));
    EXPECT_FALSE(fs::exists(folder / "b.txt"));
    EXPECT_EQ(list->ItemText(row), "neu.txt");
    EXPECT_EQ(list->Folder(row)->GetPath(), (folder / "neu.txt").string());
}

TEST_F(TListTest, AddFolderEventFiltersAndAutoRefreshFollowsTheDisk) {
    // Set before SetRoot, because the items are offered to the event while the list is filled.
    list->OnAddFolder = [](TCustomShellListView*, TShellFolder* item, bool& canAdd) {
        canAdd = item->GetDisplayText() != "b.txt";
    };
    list->SetRoot(folder.string());
    EXPECT_EQ(list->Count(), 5);
    EXPECT_EQ(list->FindItem("b.", 0, true), -1);
    list->SetAutoRefresh(true);
    ASSERT_NE(list->Notifier(), nullptr);
    // The file may be written only once the thread is watching; a change made earlier could go
    // unnoticed.
    ASSERT_TRUE(WaitUntil([&] { return list->Notifier()->Thread() && list->Notifier()->Thread()->Watching(); }, 30000));
    testsupport::WriteFile(folder / "neu.jpg", "x");
    // Five rows and neu.jpg make six. Seven would mean that the automatic refresh let b.txt past
    // the filter.
    EXPECT_TRUE(WaitUntil([&] { return list->Count() == 6; }, 30000));
    list->SetAutoRefresh(false);
    EXPECT_EQ(list->Notifier(), nullptr);
}

TEST_F(TListTest, UnreadableRootKeepsTheOldOne) {
    list->SetRoot(folder.string());
    // The new root has to be tested before the old one is given up: after the exception both the
    // root text and the six rows are as before.
    EXPECT_THROW(list->SetRoot((folder / "fehlt").string()), EInvalidPath);
    EXPECT_EQ(list->Root(), folder.string());
    EXPECT_EQ(list->Count(), 6);
}
