// The pictures road across two screens, as a person walks it: the real
// "Bildverwaltung" and prints frames on a real application object, switched by
// the program's own page switcher. A folder is opened on the organising screen,
// another one on the prints screen, which the organising screen then shows too;
// back in the first folder two pictures get a keyword: both files carry it in IPTC
// and XMP (read back by exiftool), the filter shows them, and the grid keeps its folder.
#include "app/Commands.h"
#include "app/Navigation.h"
#include "core/FileUtils.h"
#include "ordering/screens/prints/FrameSetupPrints.h"
#include "pictures/imageserver/ImageServer.h"
#include "pictures/screens/CtxOrganizing.h"
#include "pictures/screens/FrameOrganizing.h"
#include "pictures/views/ImageInfo.h"
#include "pictures/views/XVImageView.h"
#include "platform/messages/Messages.h"
#include "tests/common/TestSupport.h"
#include "tests/common/Waits.h"
#include "tests/ordering_screens/ScreenFixture.h"
#include "tests/pictures_screens/OrganizingSupport.h"
#include "ui/XVButton.h"

#include <QApplication>
#include <QListWidget>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

namespace fs = std::filesystem;

namespace {

bool PumpRoad(const std::function<bool()>& done) { return organizing_test::PumpUntil(done, 20000); }

void Photo(const fs::path& file, QColor colour) {
    fs::create_directories(file.parent_path());
    organizing_test::Photo(file, colour, {});
}

// What exiftool reads from a file's tag, one value a line.
std::vector<std::string> Exiftool(const fs::path& file, const char* tag) {
    QProcess tool;
    tool.start("exiftool", {"-s", "-s", "-s", "-sep", "\n", QString("-") + tag, QString::fromStdString(file.string())});
    EXPECT_TRUE(tool.waitForFinished(int(testsupport::WaitBound().count()))) << "exiftool";
    std::vector<std::string> values;
    for (const QString& line : QString::fromUtf8(tool.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
        values.push_back(line.trimmed().toStdString());
    return values;
}

// A click on a tree's row, as the mouse gives it.
void ClickRow(TModCustomShellTreeView& tree, TShellTreeNode* node) {
    ASSERT_NE(node, nullptr);
    const QModelIndex index = tree.IndexOf(node);
    tree.scrollTo(index);
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualRect(index).center());
}

TShellTreeNode* NodeOfFolder(TModCustomShellTreeView& tree, const fs::path& folder) {
    std::function<TShellTreeNode*(TShellTreeNode*)> find = [&](TShellTreeNode* node) -> TShellTreeNode* {
        if (node->Data() && node->Data()->GetPath() == folder.string())
            return node;
        for (int i = 0; i < node->Count(); ++i)
            if (TShellTreeNode* found = find(node->Item(i)))
                return found;
        return nullptr;
    };
    TShellTreeNode* top = tree.TopNode();
    return top ? find(top) : nullptr;
}

// Opens the way to the folder's row (expanding its parents as a person would) and clicks it.
void ClickFolder(TModCustomShellTreeView& tree, const fs::path& folder) {
    TShellTreeNode* node = nullptr;
    ASSERT_TRUE(PumpRoad([&] {
        if ((node = NodeOfFolder(tree, folder)))
            return true;
        if (TShellTreeNode* parent = NodeOfFolder(tree, folder.parent_path()))
            tree.Expand(parent);
        return false;
    })) << folder;
    ClickRow(tree, node);
}

// A click on a picture of the grid; with Ctrl it joins the selection.
void ClickPicture(TXVImageView& view, const std::string& name, Qt::KeyboardModifiers keys = {}) {
    for (int i = 0; i < view.Count(); ++i) {
        TImageInfo* item = view.Items()[i];
        if (fs::path(item->FileName()).filename() != name)
            continue;
        view.repaint();
        const QRect picture = item->PictureRect.translated(item->CellRect.topLeft());
        QTest::mouseClick(&view, Qt::LeftButton, keys, picture.center());
        return;
    }
    FAIL() << name << " is not shown";
}

// "Keyword (count)" of each shown row of the keyword editor, as the screen shows them.
std::vector<std::string> KeywordRowTexts() {
    std::vector<std::string> rows;
    for (const TKeywordRow& row : GetCtxOrganizing()->KeywordRows)
        if (row.KeywordLabel->isVisible())
            rows.push_back(row.KeywordLabel->Caption() + " " + row.CountLabel->Caption());
    return rows;
}

std::vector<std::string> ShownNames(TXVImageView& view) {
    std::vector<std::string> names;
    for (const std::string& file : view.GetFileNames(true))
        names.push_back(fs::path(file).filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class PicturesRoadTest : public ::testing::Test, public screentest::ScreenFixture {
protected:
    void SetUp() override {
        FreeCtxOrganizing();
        pictures = GetMyPicturesFolder();
        urlaub = pictures / "Urlaub";
        garten = pictures / "Garten";
        const QColor colours[] = {QColor(60, 110, 180), QColor(40, 140, 60), QColor(170, 60, 50), QColor(90, 90, 90)};
        int i = 0;
        for (const char* name : {"A.jpg", "B.jpg", "C.jpg", "D.jpg"})
            Photo(urlaub / name, colours[i++]);
        Photo(garten / "G1.jpg", QColor(30, 90, 30));
        Photo(garten / "G2.jpg", QColor(120, 120, 40));
        host = std::make_unique<QWidget>();
        host->resize(1000, 640);
        host->show();
    }
    void TearDown() override {
        AppNavigation().CurrentFrame = nullptr;
        host.reset();
        FreeCtxOrganizing();
        FreeImageServer();
    }

    // The page switcher shows the frame as the main window does.
    template <class Frame>
    Frame* Show(QPointer<TFrame>& screen, int32_t page, const std::vector<std::string>& arguments) {
        TFrame* shown = AppNavigation().ShowFrame(host.get(), screen, [](QWidget* parent) { return new Frame(parent); });
        EXPECT_NE(shown, nullptr);
        if (!shown)
            return nullptr;
        shown->Open(page, arguments);
        QApplication::processEvents();
        return dynamic_cast<Frame*>(shown);
    }

    fs::path pictures, urlaub, garten;
    std::unique_ptr<QWidget> host;
    QPointer<TFrame> organizingScreen, printsScreen;
};

TEST_F(PicturesRoadTest, KeywordsAddedAfterThePrintsScreenShowedAnotherFolderAreInTheFiles) {
    auto* organizing = Show<TFrameOrganizing>(organizingScreen, pages::Organizing, {});
    ASSERT_NE(organizing, nullptr);
    TXVImageView& grid = *organizing->ImageViewer;
    ClickFolder(*organizing->TreeView, urlaub);
    ASSERT_TRUE(PumpRoad([&] { return grid.Count() == 4 && !grid.ScanRunning(); }));

    // The folder trees of all screens share one folder: the prints screen opens at the
    // organising screen's, and the organising screen comes back at the prints screen's.
    auto* prints = Show<TFrameSetupPrints>(printsScreen, pages::ViewGroup, {"Prints"});
    ASSERT_NE(prints, nullptr);
    ASSERT_TRUE(PumpRoad([&] { return prints->TreeView->GetSelectedPath() == urlaub.string(); }))
        << prints->TreeView->GetSelectedPath();
    ClickFolder(*prints->TreeView, garten);
    ASSERT_TRUE(PumpRoad([&] { return prints->ThumbImageView->Count() == 2 && !prints->ThumbImageView->ScanRunning(); }));
    EXPECT_EQ(GetImageServer()->Settings().Directory, garten.string());

    ASSERT_EQ(Show<TFrameOrganizing>(organizingScreen, pages::Organizing, {}), organizing);
    EXPECT_TRUE(PumpRoad([&] { return grid.Folder() == garten.string() && grid.Count() == 2 && !grid.ScanRunning(); }))
        << grid.Folder();
    EXPECT_EQ(organizing->TreeView->GetSelectedPath(), garten.string());
    ClickFolder(*organizing->TreeView, urlaub);
    ASSERT_TRUE(PumpRoad([&] { return GetImageServer()->ListValid() && grid.Count() == 4 && !grid.ScanRunning(); }));
    EXPECT_EQ(grid.Folder(), urlaub.string());
    EXPECT_EQ(ShownNames(grid), (std::vector<std::string>{"A.jpg", "B.jpg", "C.jpg", "D.jpg"}));
    ClickPicture(grid, "A.jpg");
    ClickPicture(grid, "C.jpg", Qt::ControlModifier);
    ASSERT_EQ(grid.Selection().Count(), 2);
    QTest::keyClicks(organizing->NewKeywordEdit, "Ferien");
    ASSERT_TRUE(organizing->NewKeywordButton->isEnabled());
    organizing->NewKeywordButton->Click();
    ASSERT_TRUE(PumpRoad([&] { return !GetCtxOrganizing()->Saving(); }));

    for (const char* name : {"A.jpg", "C.jpg"}) {
        EXPECT_EQ(Exiftool(urlaub / name, "IPTC:Keywords"), (std::vector<std::string>{"Ferien"})) << name;
        EXPECT_EQ(Exiftool(urlaub / name, "XMP-dc:Subject"), (std::vector<std::string>{"Ferien"})) << name;
    }
    EXPECT_TRUE(Exiftool(urlaub / "B.jpg", "IPTC:Keywords").empty());

    // The filter shows the keyword; leaving out the pictures without one leaves the two.
    QListWidget& filter = *organizing->KeywordFilterBox;
    std::vector<std::string> texts;
    for (int i = 0; i < filter.count(); ++i)
        texts.push_back(filter.item(i)->text().toStdString());
    EXPECT_EQ(texts, (std::vector<std::string>{"Bilder ohne Keyword (2)", "Ferien (2)"}));
    filter.item(0)->setCheckState(Qt::Unchecked);
    ASSERT_TRUE(PumpRoad([&] { return grid.Count() == 2; }));
    EXPECT_EQ(ShownNames(grid), (std::vector<std::string>{"A.jpg", "C.jpg"}));
    EXPECT_EQ(grid.Folder(), urlaub.string());
    if (const char* folder = std::getenv("ALBARO_SCREENSHOT_DIR"))
        host->grab().save(QString::fromStdString(std::string(folder) + "/organizing-after-prints.png"));
}

// The customer's filter holds while the folder stays: a picture that arrives in the folder
// and a visit of the prints screen leave it as it was set; only another folder starts anew.
TEST_F(PicturesRoadTest, TheKeywordFilterHoldsWhileTheFolderStays) {
    organizing_test::Photo(urlaub / "E.jpg", QColor(20, 60, 200), {"Strand"});
    auto* organizing = Show<TFrameOrganizing>(organizingScreen, pages::Organizing, {});
    ASSERT_NE(organizing, nullptr);
    TXVImageView& grid = *organizing->ImageViewer;
    ClickFolder(*organizing->TreeView, urlaub);
    ASSERT_TRUE(PumpRoad([&] { return grid.Count() == 5 && !grid.ScanRunning(); }));
    QListWidget& filter = *organizing->KeywordFilterBox;
    ASSERT_TRUE(PumpRoad([&] { return filter.count() == 2; }));
    filter.item(0)->setCheckState(Qt::Unchecked);  // "Bilder ohne Keyword (4)"
    ASSERT_TRUE(PumpRoad([&] { return grid.Count() == 1; }));
    const auto states = [&] {
        std::vector<std::string> shown;
        for (int i = 0; i < filter.count(); ++i)
            shown.push_back(filter.item(i)->text().toStdString() +
                            (filter.item(i)->checkState() == Qt::Checked ? " an" : " aus"));
        return shown;
    };

    // Another program puts a picture into the folder.
    Photo(urlaub / "F.jpg", QColor(200, 200, 40));
    EXPECT_TRUE(PumpRoad([&] {
        return states() == std::vector<std::string>{"Bilder ohne Keyword (5) aus", "Strand (1) an"} &&
               grid.Count() == 1 && !grid.ScanRunning();
    })) << testing::PrintToString(states()) << " " << grid.Count();

    // The prints screen and back.
    ASSERT_NE(Show<TFrameSetupPrints>(printsScreen, pages::ViewGroup, {"Prints"}), nullptr);
    ASSERT_EQ(Show<TFrameOrganizing>(organizingScreen, pages::Organizing, {}), organizing);
    EXPECT_TRUE(PumpRoad([&] {
        return GetImageServer()->ListValid() && !grid.ScanRunning() && grid.Count() == 1 &&
               states() == std::vector<std::string>{"Bilder ohne Keyword (5) aus", "Strand (1) an"};
    })) << testing::PrintToString(states()) << " " << grid.Count();
    EXPECT_EQ(ShownNames(grid), std::vector<std::string>{"E.jpg"});

    // Another folder: its keywords all shown.
    ClickFolder(*organizing->TreeView, garten);
    EXPECT_TRUE(PumpRoad([&] {
        return grid.Count() == 2 && !grid.ScanRunning() &&
               states() == std::vector<std::string>{"Bilder ohne Keyword (2) an"};
    })) << testing::PrintToString(states());
}

// The counts beside the keywords are those of the selection, also after the prints
// screen was shown in between (which activates the organising screen again).
TEST_F(PicturesRoadTest, KeywordCountsOfTheSelectionStayRightAfterThePrintsScreen) {
    const fs::path tagged = pictures / "Markiert";
    fs::create_directories(tagged);
    organizing_test::Photo(tagged / "K1.jpg", QColor(60, 110, 180), {"Urlaub"});
    organizing_test::Photo(tagged / "K2.jpg", QColor(40, 140, 60), {"Urlaub", "Meer"});
    organizing_test::Photo(tagged / "K3.jpg", QColor(170, 60, 50), {"Urlaub", "Meer", "Berg"});

    auto* organizing = Show<TFrameOrganizing>(organizingScreen, pages::Organizing, {});
    ASSERT_NE(organizing, nullptr);
    TXVImageView& grid = *organizing->ImageViewer;
    const auto selectAll = [&] {
        ClickPicture(grid, "K1.jpg");
        ClickPicture(grid, "K2.jpg", Qt::ControlModifier);
        ClickPicture(grid, "K3.jpg", Qt::ControlModifier);
        ASSERT_EQ(grid.Selection().Count(), 3);
    };
    const std::vector<std::string> allThree = {"Berg (1)", "Meer (2)", "Urlaub (3)"};
    ClickFolder(*organizing->TreeView, tagged);
    ASSERT_TRUE(PumpRoad([&] { return grid.Count() == 3 && !grid.ScanRunning(); }));
    selectAll();
    ASSERT_TRUE(PumpRoad([&] { return KeywordRowTexts() == allThree; })) << testing::PrintToString(KeywordRowTexts());

    for (int visit = 0; visit < 2; ++visit) {
        SCOPED_TRACE(visit);
        ASSERT_NE(Show<TFrameSetupPrints>(printsScreen, pages::ViewGroup, {"Prints"}), nullptr);
        ASSERT_EQ(Show<TFrameOrganizing>(organizingScreen, pages::Organizing, {}), organizing);
        ASSERT_TRUE(PumpRoad([&] { return GetImageServer()->ListValid() && grid.Count() == 3 && !grid.ScanRunning(); }));
        selectAll();
        EXPECT_TRUE(PumpRoad([&] { return KeywordRowTexts() == allThree; }))
            << testing::PrintToString(KeywordRowTexts());
        // One picture: each keyword it has counts 1, the others 0.
        ClickPicture(grid, "K2.jpg");
        EXPECT_TRUE(PumpRoad([&] {
            return KeywordRowTexts() == std::vector<std::string>{"Berg (0)", "Meer (1)", "Urlaub (1)"};
        })) << testing::PrintToString(KeywordRowTexts());
    }
}

}  // namespace
