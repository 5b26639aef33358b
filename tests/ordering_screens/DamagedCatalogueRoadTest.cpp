// A start on a damaged "Products.dat", as a customer meets it: the start-up
// offers the update, "Aktualisieren" fetches the catalogue from the local lab's
// update server, and the program runs on it: the start page shows the products
// and its "Abzüge bestellen" leads to the prints of the new catalogue.
#include "app/screens/ImportXNFFileFrame.h"
#include "core/UserCopies.h"
#include "ordering/screens/prints/FrameSetupPrints.h"
#include "ordering/update/UpdateRun.h"
#include "platform/zip/Zip.h"
#include "tests/ordering_screens/ProgramRoad.h"
#include "ui/XVButton.h"

namespace {

namespace fs = std::filesystem;

class DamagedCatalogueRoad : public programroad::ProgramRoad {
protected:
    // The data error is answered with "Aktualisieren", as a person does; the rest as usual.
    void AnswerBoxes() override {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = dynamic_cast<TFormInfoBox*>(widget);
            if (!box || !box->isVisible())
                continue;
            for (TXVButton* button : box->Buttons)
                if (button->Caption() == "Aktualisieren" && button->isVisible()) {
                    if (auto* view = box->findChild<QTextBrowser*>())
                        boxes.push_back(view->toPlainText().toStdString());
                    button->Click();
                    return;
                }
        }
        ProgramRoad::AnswerBoxes();
    }
    int BoxesWith(const std::string& text) const {
        int count = 0;
        for (const std::string& box : boxes)
            count += box.find(text) != std::string::npos;
        return count;
    }
    TXVButton* ScreenButton(const std::string& caption) {
        TFrame* screen = AppNavigation().CurrentFrame.data();
        // The control classes carry no meta-object of their own: findChildren<TXVButton*> would
        // hand back every widget.
        for (QWidget* widget : screen ? screen->findChildren<QWidget*>() : QList<QWidget*>())
            if (auto* button = dynamic_cast<TXVButton*>(widget))
                if (button->Caption() == caption && button->isVisible())
                    return button;
        return nullptr;
    }
};

}  // namespace

TEST_F(DamagedCatalogueRoad, AktualisierenBringsAWorkingCatalogueAndTheStartPageShowsItsProducts) {
    const fs::path products = programFolder / "Data" / "Products.dat";
    const std::string good = testsupport::ReadFile(products);
    testsupport::WriteFile(products, good.substr(0, good.size() / 2));
    // The lab's update server has the catalogue as a data package.
    labserver::UpdatePackage package;
    package.List = "direct";
    package.Root = "data";
    package.Name = "packages/direct-data.zip";
    package.Bytes = platform::zip::BuildArchive({{"Products.dat", good}});
    server->Updates().AddPackage(package);

    StartProgram();
    ASSERT_TRUE(RunUntil([&] {
        TProductItem* prints = nullptr;
        return app->Products && app->Products->FindById("prints", prints) && prints && !IsOnlineUpdateOpen();
    })) << Situation();
    // The catalogue read is the user's copy that the update brought; the installation's file stays as it was.
    EXPECT_EQ(testsupport::ReadFile(ReadablePath(products.string())), good);
    EXPECT_EQ(testsupport::ReadFile(products), good.substr(0, good.size() / 2));
    // The data error was told once, with the offer; nothing else failed on the way.
    EXPECT_EQ(BoxesWith("Die Produktdaten sind ungültig"), 1) << Situation();
    for (const std::string& box : boxes)
        EXPECT_NE(box.rfind("Fehler", 0), 0u) << Situation();
    // The articles of the lab came with the catalogue.
    TProductItem* print = Product("prints.10x15");
    ASSERT_NE(print, nullptr);
    EXPECT_NE(print->Article, nullptr);

    // The start page shows the products; its "Abzüge bestellen" shows the prints.
    ASSERT_TRUE(RunUntil([&] { return Current<TImportXNFFileFrame>() && ScreenButton("Abzüge bestellen"); }, 10000))
        << Situation();
    Shoot(form, "damaged-catalogue-start-page");
    ScreenButton("Abzüge bestellen")->Click();
    auto* setup = WaitFor<TFrameSetupPrints>();
    ASSERT_NE(setup, nullptr) << Situation();
    Shoot(form, "damaged-catalogue-prints");
}
