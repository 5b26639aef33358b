// The command line's switches on the shipped data, through the program's own
// windows: the program on a copy of data/ with the local lab, its main window and
// screens. The product teaser page and the product group the switches name are
// there and show; a folder, a list file and the list's pictures named relative to
// the folder the program was started in are found there; a folder that is not there,
// a list file that cannot be read and a line that names no picture are told.
#include "app/Application.h"
#include "app/MainWindow.h"
#include "app/Navigation.h"
#include "app/screens/DocumentView.h"
#include "app/screens/FrameBrowser.h"
#include "app/screens/ShellScreens.h"
#include "app/windows/MessageBox.h"
#include "tests/app/BoxAnswerer.h"
#include "core/FileUtils.h"
#include "ordering/HttpClient.h"
#include "ordering/cart/CartItems.h"
#include "ordering/screens/OrderingScreens.h"
#include "ordering/screens/prints/FrameSetupPrints.h"
#include "ordering/xtci/XTCI.h"
#include "photobook/ProductItem.h"
#include "photobook/screens/FrameSetupProducts.h"
#include "photobook/screens/PhotobookScreens.h"
#include "tests/common/ProgramRun.h"
#include "tests/common/TestSupport.h"
#include "tests/ordering/LabFixture.h"
#include "pictures/views/XVImageView.h"
#include "ui/XVButton.h"

#include <QApplication>
#include <QImage>
#include <QPointer>
#include <QTextBrowser>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace {

class CommandLineRoad : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterXTCIProtocol();
        RegisterOrderingScreens();
        RegisterPhotobookScreens();
        RegisterShellScreens();
        server = labtest::StartOrderLab(testsupport::SandboxFolder() / "lab");
        programFolder = testsupport::SandboxFolder() / "program";
        testsupport::LayOutProgramFolder(programFolder, server->Port());
        setenv("ALBARO_TRUST_FILE", labtest::TrustFile().c_str(), 1);
        startFolder = testsupport::SandboxFolder() / "Eigene Listen";
        fs::create_directories(startFolder);
        // The program's windows that wait for a person: boxes are read and closed, other
        // modal windows (the tour) closed.
        answerer = apptest::StartBoxAnswerer(boxes);
        app = testsupport::StartProgramIn(programFolder);
        GetINA().SetTrustFile(labtest::TrustFile());
        ASSERT_FALSE(app->Terminated);
        testsupport::Settle();
        boxes.clear();
    }
    void TearDown() override {
        answerer.reset();
        if (app) {
            delete app->MainForm();
            app.reset();
        }
        unsetenv("ALBARO_TRUST_FILE");
        ClearPathPlaceholders();
        server->Stop();
    }
    bool RunUntil(const std::function<bool()>& done, int timeoutMs = 20000) {
        return testsupport::RunEventsUntil(done, timeoutMs);
    }
    bool Apply(const std::vector<std::string>& arguments) {
        return AppNavigation().ApplyCommandLine(arguments, app->DataFolder, startFolder);
    }
    template <class Frame>
    Frame* Current() {
        return dynamic_cast<Frame*>(AppNavigation().CurrentFrame.data());
    }
    // A folder of small pictures: "Bild 1.jpg" and on.
    static fs::path Pictures(const fs::path& folder, int count) {
        fs::create_directories(folder);
        for (int i = 1; i <= count; ++i) {
            QImage image(300, 200, QImage::Format_RGB888);
            image.fill(QColor(40 * i, 120, 200));
            EXPECT_TRUE(image.save(QString::fromStdString((folder / ("Bild " + std::to_string(i) + ".jpg")).string()), "JPG"));
        }
        return folder;
    }

    std::unique_ptr<labserver::LabServer> server;
    fs::path programFolder, startFolder;
    std::unique_ptr<TUVOApp> app;
    std::unique_ptr<QTimer> answerer;
    std::vector<std::string> boxes;
};

TEST_F(CommandLineRoad, TheTeaserPageAndTheGroupOfTheProductSwitchesAreShipped) {
    const auto pageShown = [&](std::string& page) {
        return RunUntil([&] {
            auto* browser = Current<TFrameBrowser>();
            page = browser ? browser->Browser->toPlainText().toStdString() : std::string();
            return page.find("Acrylglasbild") != std::string::npos || page.find("konnte nicht") != std::string::npos;
        });
    };
    const auto checkPage = [](const std::string& page) {
        EXPECT_EQ(page.find("konnte nicht geöffnet"), std::string::npos) << page;
        for (const char* part : {"Lumbrio Wandbilder", "Leinwand", "Acrylglasbild"})
            EXPECT_NE(page.find(part), std::string::npos) << part << "\n" << page;
        // Each product's price, in euros.
        EXPECT_EQ(page.find("???"), std::string::npos) << page;
        EXPECT_NE(page.find(" €."), std::string::npos) << page;
    };

    // The products screen opens on the group; with nothing of it designed yet, the
    // group's own page offers its products.
    ASSERT_TRUE(Apply({"-PRODUCTS"}));
    TProductItem* group = nullptr;
    ASSERT_TRUE(RunUntil([&] {
        if (auto* products = Current<TFrameSetupProducts>())
            group = products->CurrentGroup();
        return group != nullptr;
    }));
    EXPECT_EQ(group->GetFullId(), "Lumbrio");
    std::string page;
    ASSERT_TRUE(pageShown(page)) << page;
    checkPage(page);

    ASSERT_TRUE(Apply({"-PRODUCTTEASER"}));
    ASSERT_TRUE(pageShown(page)) << page;
    checkPage(page);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

TEST_F(CommandLineRoad, AListFileNamedInTheStartFolderGivesItsPictureToTheProductGroup) {
    const fs::path picture = programFolder / "Data" / "Samples" / "Morgen.jpg";
    testsupport::WriteFile(startFolder / "Bilder.txt", picture.string() + "\n");
    ASSERT_TRUE(Apply({"-PRODUCTS", "-F", "Bilder.txt"}));
    ASSERT_TRUE(RunUntil([&] { return app->Cart->GetCount() == 1; })) << testing::PrintToString(boxes);
    TCartItemData* item = app->Cart->GetItem(0);
    ASSERT_NE(item->GetProductItem(), nullptr);
    EXPECT_EQ(item->GetProductItem()->GetFullId(), "Lumbrio.canvas.30x20");
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

TEST_F(CommandLineRoad, AFolderNamedInTheStartFolderOpensThePrintsScreenThereAndOneNotThereIsTold) {
    const fs::path folder = Pictures(startFolder / "Urlaub", 2);
    ASSERT_TRUE(Apply({"-D", "Urlaub"}));
    TFrameSetupPrints* prints = nullptr;
    ASSERT_TRUE(RunUntil([&] {
        prints = Current<TFrameSetupPrints>();
        return prints && prints->ThumbImageView->Count() == 2;
    })) << testing::PrintToString(boxes);
    EXPECT_EQ(prints->TreeView->GetSelectedPath(), folder.string());
    EXPECT_EQ(prints->ThumbImageView->Folder(), folder.string());
    EXPECT_TRUE(boxes.empty()) << boxes.front();

    ASSERT_TRUE(Apply({"-PRINTS", "-D", "Fehlt"}));
    ASSERT_TRUE(RunUntil([&] { return !boxes.empty(); }));
    EXPECT_EQ(boxes, std::vector<std::string>{"Den Ordner \"" + (startFolder / "Fehlt").string() + "\" gibt es nicht."});
    EXPECT_NE(Current<TFrameSetupPrints>(), nullptr) << "the prints screen opens all the same";
}

TEST_F(CommandLineRoad, ThePicturesOfAListNamedInTheStartFolderBecomePrintsAndALineNamingNoneIsTold) {
    Pictures(startFolder / "Urlaub", 2);
    testsupport::WriteFile(startFolder / "Urlaub" / "Notiz.txt", "keine Bilder");
    testsupport::WriteFile(startFolder / "Bilder.txt",
                           "Urlaub/Bild 1.jpg\r\n" + (startFolder / "Urlaub" / "Bild 2.jpg").string() +
                               "\r\nUrlaub/Notiz.txt\r\n\r\nUrlaub/Bild 9.jpg\r\n");
    ASSERT_TRUE(Apply({"-PRINTS", "-F", "Bilder.txt"}));
    ASSERT_TRUE(RunUntil([&] { return app->Cart->GetCount() == 2 && !boxes.empty(); })) << testing::PrintToString(boxes);
    EXPECT_EQ(boxes, std::vector<std::string>{"Diese 2 Zeilen der Liste \"" + (startFolder / "Bilder.txt").string() +
                                              "\" nennen kein Bild: \"Urlaub/Notiz.txt\", \"Urlaub/Bild 9.jpg\""});
    std::set<std::string> printed;
    for (const auto& item : *app->Cart)
        if (auto* print = dynamic_cast<TPrintCartItemData*>(item.get()))
            printed.insert(fs::path(print->GetPictureDef()->Photo->OriginalFileName).filename().string());
    EXPECT_EQ(printed, (std::set<std::string>{"Bild 1.jpg", "Bild 2.jpg"}));

    // A list of one line that names no picture: told in the singular, and nothing is printed.
    boxes.clear();
    testsupport::WriteFile(startFolder / "Eins.txt", "Urlaub/Bild 9.jpg\n");
    ASSERT_TRUE(Apply({"-PRINTS", "-F", "Eins.txt"}));
    ASSERT_TRUE(RunUntil([&] { return !boxes.empty(); }));
    EXPECT_EQ(boxes, std::vector<std::string>{"Die Zeile \"Urlaub/Bild 9.jpg\" der Liste \"" +
                                              (startFolder / "Eins.txt").string() + "\" nennt kein Bild."});
    EXPECT_EQ(app->Cart->GetCount(), 2);
}

// The products screen opens with the list's folder chosen in its tree and that folder's
// pictures beside it, without another click.
TEST_F(CommandLineRoad, AListForTheProductsShowsItsFoldersPicturesAtOnce) {
    const fs::path folder = Pictures(startFolder / "Leinwand", 3);
    testsupport::WriteFile(startFolder / "Bilder.txt", "Leinwand/Bild 2.jpg\n");
    ASSERT_TRUE(Apply({"-PRODUCTS", "-F", "Bilder.txt"}));
    TFrameSetupProducts* products = nullptr;
    ASSERT_TRUE(RunUntil([&] {
        products = Current<TFrameSetupProducts>();
        return app->Cart->GetCount() == 1 && products && products->ThumbImageView->Count() == 3;
    })) << testing::PrintToString(boxes) << " " << (products ? products->ThumbImageView->Folder() : "");
    EXPECT_EQ(products->TreeView->GetSelectedPath(), folder.string());
    EXPECT_EQ(products->ThumbImageView->Folder(), folder.string());
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

TEST_F(CommandLineRoad, AListFileThatCannotBeReadIsToldToTheCustomer) {
    ASSERT_TRUE(Apply({"-PRINTS", "-F", "Fehlt.txt"}));
    ASSERT_TRUE(RunUntil([&] { return !boxes.empty(); }));
    EXPECT_EQ(boxes.front(), "\"" + (startFolder / "Fehlt.txt").string() + "\" konnte nicht gelesen werden.");
    EXPECT_EQ(app->Cart->GetCount(), 0);
}

}  // namespace
