// The command line's switches on the shipped data, through the program's own
// windows: the program on a copy of data/ with the local lab, its main window and
// screens. The product teaser page and the product group the switches name are
// there and show; a list file named relative to the folder the program was started
// in gives its picture to that group; a list file that cannot be read is told.
#include "app/Application.h"
#include "app/MainWindow.h"
#include "app/Navigation.h"
#include "app/screens/DocumentView.h"
#include "app/screens/FrameBrowser.h"
#include "app/screens/ShellScreens.h"
#include "app/windows/MessageBox.h"
#include "core/FileUtils.h"
#include "ordering/HttpClient.h"
#include "ordering/cart/CartItems.h"
#include "ordering/screens/OrderingScreens.h"
#include "ordering/xtci/XTCI.h"
#include "photobook/ProductItem.h"
#include "photobook/screens/FrameSetupProducts.h"
#include "photobook/screens/PhotobookScreens.h"
#include "tests/common/ProgramRun.h"
#include "tests/common/TestSupport.h"
#include "tests/ordering/LabFixture.h"
#include "ui/XVButton.h"

#include <QApplication>
#include <QPointer>
#include <QTextBrowser>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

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
        answerer = new QTimer;
        QObject::connect(answerer, &QTimer::timeout, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (!widget->isVisible())
                    continue;
                if (auto* box = dynamic_cast<TFormInfoBox*>(widget)) {
                    if (auto* view = box->findChild<QTextBrowser*>())
                        boxes.push_back(view->toPlainText().toStdString());
                    box->done(1);
                    return;
                }
                if (auto* modal = dynamic_cast<QDialog*>(widget); modal && modal->isModal()) {
                    modal->reject();
                    return;
                }
            }
        });
        answerer->start(10);
        app = testsupport::StartProgramIn(programFolder);
        GetINA().SetTrustFile(labtest::TrustFile());
        ASSERT_FALSE(app->Terminated);
        RunUntil([] { return false; }, 200);
        boxes.clear();
    }
    void TearDown() override {
        delete answerer;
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

    std::unique_ptr<labserver::LabServer> server;
    fs::path programFolder, startFolder;
    std::unique_ptr<TUVOApp> app;
    QTimer* answerer = nullptr;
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

TEST_F(CommandLineRoad, AListFileThatCannotBeReadIsToldToTheCustomer) {
    ASSERT_TRUE(Apply({"-PRINTS", "-F", "Fehlt.txt"}));
    ASSERT_TRUE(RunUntil([&] { return !boxes.empty(); }));
    EXPECT_EQ(boxes.front(), "\"" + (startFolder / "Fehlt.txt").string() + "\" konnte nicht gelesen werden.");
    EXPECT_EQ(app->Cart->GetCount(), 0);
}

}  // namespace
