// The store search (page 41) against the lab server: the empty first visit, a
// search whose stores are listed, cached and listed again at the next visit,
// the preselection by "SelectedStoreID", sorting by a column and the cache's
// broken lines.
#include "ordering/screens/StoreSearchFrame.h"

#include "core/RegConfiguration.h"
#include "labserver/xtci/XtciAccounts.h"
#include "platform/messages/Messages.h"
#include "tests/common/TestSupport.h"
#include "tests/ordering_screens/ScreenFixture.h"
#include "ui/XVButton.h"

#include <QApplication>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

class StoreSearchFrameTest : public ::testing::Test, public screentest::ScreenFixture {
protected:
    void SetUp() override {
        // The cache is a file outside the frame, so stores left by an earlier test would show up
        // on the first visit. It is removed before the frame is made and again in TearDown.
        fs::remove(TFrameStoreSearch::CacheFileName());
        frame = MakeFrame();
        MakeCurrent(frame.get());
    }
    void TearDown() override { fs::remove(TFrameStoreSearch::CacheFileName()); }
    std::unique_ptr<TFrameStoreSearch> MakeFrame() {
        auto made = std::make_unique<TFrameStoreSearch>();
        // The frame's own message hook is used here, so its texts land in boxes and not in the
        // fixture's Boxes. Every frame made by this method writes to the same list.
        made->MessageBox = [this](const std::string& text) { boxes.push_back(text); };
        return made;
    }
    // The activation is sent, not posted, so the list can be checked as soon as this returns.
    static void Enter(TFrameStoreSearch& page) {
        platform::messages::SendMessage(page.Handle(), WM_FrameActivate, 0);
    }
    static std::vector<std::string> Column(TFrameStoreSearch& page, int column) {
        std::vector<std::string> texts;
        for (int i = 0; i < page.BranchListView->topLevelItemCount(); ++i)
            texts.push_back(page.BranchListView->topLevelItem(i)->text(column).toStdString());
        return texts;
    }
    static std::string Selected(TFrameStoreSearch& page) {
        QTreeWidgetItem* item = page.BranchListView->currentItem();
        // Both conditions are needed: Qt keeps the current item when the selection is cleared, so
        // the current item alone would still name a row. An empty string means that no row is
        // chosen.
        return item && item->isSelected() ? item->text(0).toStdString() : std::string();
    }
    void WriteCache(const std::string& text) { testsupport::WriteFile(TFrameStoreSearch::CacheFileName(), text); }

    std::unique_ptr<TFrameStoreSearch> frame;
    std::vector<std::string> boxes;
};

TEST_F(StoreSearchFrameTest, ASearchListsCachesAndKeepsTheStores) {
    Enter(*frame);
    EXPECT_EQ(frame->BranchListView->topLevelItemCount(), 0);
    EXPECT_FALSE(frame->NextButton->isEnabled());
    EXPECT_FALSE(frame->BtnSearch->isEnabled());

    ConnectOrderInterface();
    // The first three stores have postcodes near 10115 and are expected in the result; the fourth,
    // with 80802, is not. The tab in the first name would split the cache line in the wrong place,
    // so the name is expected without it.
    Server().Accounts().SetStores({{"11", "Foto\tEins", "Weg 1", "10115", "Berlin", "", ""},
                                   {"12", "Foto Zwei", "Weg 2", "10117", "Adorf", "", ""},
                                   {"13", "Foto Drei", "Weg 3", "10119", "Cestadt", "", ""},
                                   {"14", "Anderswo", "Weg 4", "80802", "München", "", ""}});
    // The blanks around the postcode must not keep the search from being accepted.
    frame->SearchEdit->setText(" 10115 ");
    EXPECT_TRUE(frame->BtnSearch->isEnabled());
    frame->BtnSearch->Click();
    // An error also ends the wait, so a failed request shows up at the next check and not after
    // the full timeout.
    ASSERT_TRUE(RunUntil([&] { return frame->BranchListView->topLevelItemCount() > 0 || !Errors.empty(); }));
    EXPECT_TRUE(Errors.empty());
    EXPECT_EQ(Column(*frame, 0), (std::vector<std::string>{"FotoEins", "Foto Zwei", "Foto Drei"}));
    EXPECT_EQ(Column(*frame, 3), (std::vector<std::string>{"Berlin", "Adorf", "Cestadt"}));
    EXPECT_EQ(Selected(*frame), "FotoEins");
    EXPECT_TRUE(frame->NextButton->isEnabled());
    if (const char* folder = std::getenv("ALBARO_SCREENSHOT_DIR")) {
        frame->resize(1024, 660);
        frame->show();
        QApplication::processEvents();
        frame->grab().save(QString(folder) + "/page41-store-search.png");
        frame->hide();
    }
    const std::string cache = testsupport::ReadFile(TFrameStoreSearch::CacheFileName());
    // A cache line holds number, name, street, postcode and town, separated by tabs and ended by
    // CR LF. The rows keep the order of the list.
    EXPECT_EQ(cache, "11\tFotoEins\tWeg 1\t10115\tBerlin\r\n12\tFoto Zwei\tWeg 2\t10117\tAdorf\r\n"
                     "13\tFoto Drei\tWeg 3\t10119\tCestadt\r\n");

    // The next start shows the same rows at once.
    auto next = MakeFrame();
    // A new frame has no rows of its own, and no search is started here, so equal rows must come
    // from the cache file.
    Enter(*next);
    EXPECT_EQ(Column(*next, 0), Column(*frame, 0));
    EXPECT_TRUE(next->NextButton->isEnabled());

    // Next keeps the choice and takes the store into the order.
    next->BranchListView->setCurrentItem(next->BranchListView->topLevelItem(2));
    next->NextButton->Click();
    EXPECT_EQ(App().Configuration->Values("SelectedStoreID"), "13");
    EXPECT_EQ(App().Order.PickupStore.Name, "Foto Drei");
    EXPECT_EQ(App().Order.PickupStore.City, "Cestadt");
    EXPECT_EQ(Pages, (std::vector<std::string>{"14"}));

    // Nothing found keeps the list and says so.
    frame->SearchEdit->setText("99999");
    frame->BtnSearch->Click();
    // The answer arrives through a queued call, so the message has to be waited for, unlike the
    // one for invalid text.
    ASSERT_TRUE(RunUntil([&] { return !boxes.empty(); }));
    EXPECT_EQ(boxes, (std::vector<std::string>{"Es wurde keine Filiale gefunden die Ihrer Eingabe entspricht."}));
    EXPECT_EQ(frame->BranchListView->topLevelItemCount(), 3);
}

TEST_F(StoreSearchFrameTest, TheStoredChoiceIsPreselectedAndAnUnknownOneGivesTheFirst) {
    WriteCache("1\tA\tS1\t1\tZ\r\n2\tB\tS2\t2\tY\r\n3\tC\tS3\t3\tX\r\n");
    struct Case {
        const char* stored;
        const char* selected;
    } cases[] = {{"2", "B"}, {"77", "A"}};
    // Number 2 is in the cache and selects B; 77 is not, so the first row, A, is taken. The same
    // frame is entered twice, which means each activation has to read the stored number again.
    for (const auto& c : cases) {
        App().Configuration->WriteElement("SelectedStoreID", std::string(c.stored));
        Enter(*frame);
        EXPECT_EQ(Selected(*frame), c.selected) << c.stored;
    }
    // Without a chosen row there is nothing to go on with.
    frame->BranchListView->clearSelection();
    EXPECT_FALSE(frame->NextButton->isEnabled());
}

TEST_F(StoreSearchFrameTest, TwoClicksOnTheTownSortDescending) {
    WriteCache("1\tA\tS1\t1\tMitte\r\n2\tB\tS2\t2\tAachen\r\n3\tC\tS3\t3\tzell\r\n");
    Enter(*frame);
    // The first click sorts ascending and leaves 3 as the sort column; the second reverses the
    // rows and leaves -1. A value of -1 therefore does not mean that the rows are unsorted.
    frame->ColumnClick(3);
    EXPECT_EQ(Column(*frame, 3), (std::vector<std::string>{"Aachen", "Mitte", "zell"}));
    EXPECT_EQ(frame->SortColumn(), 3);
    frame->ColumnClick(3);
    EXPECT_EQ(Column(*frame, 3), (std::vector<std::string>{"zell", "Mitte", "Aachen"}));
    EXPECT_EQ(frame->SortColumn(), -1);
}

TEST_F(StoreSearchFrameTest, ShortCacheLinesAreSkipped) {
    // The second line has three fields instead of five and the third is empty. Both are dropped
    // from the rows and from Stores() alike, while the valid line after them is still read.
    WriteCache("1\tA\tS1\t1\tZ\r\n2\tB\tnur drei\r\n\r\n3\tC\tS3\t3\tX\r\n");
    Enter(*frame);
    EXPECT_EQ(Column(*frame, 0), (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(frame->Stores().size(), 2u);
}

TEST_F(StoreSearchFrameTest, AnInvalidSearchTextIsRefusedWithoutARequest) {
    // The interface is connected so that a count of 0 requests comes from the refusal and not from
    // a missing connection.
    ConnectOrderInterface();
    frame->SearchEdit->setText("B3rlin");
    frame->BtnSearch->Click();
    EXPECT_EQ(boxes, (std::vector<std::string>{"Der eingegebene Text ist ungültig."}));
    EXPECT_EQ(Sent("locationlist_request"), 0u);
}

}  // namespace
