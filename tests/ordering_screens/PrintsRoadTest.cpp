// The prints road, as a customer takes it, through the program's own main
// window on the sample data and the local lab: a folder of pictures on
// "Bildverwaltung", all of them selected and "Bestellen" pressed, the prints
// screen with exactly those pictures as rows, a quantity and a format changed,
// the start page's "Abzüge bestellen" with the prints in the cart, and the
// online order that leaves the lab with every picture in its quantity.
#include "ordering/cart/CartItems.h"
#include "ordering/screens/LoginFrame.h"
#include "ordering/screens/OrderConfirmationFrame.h"
#include "ordering/screens/OrderMainFrame.h"
#include "ordering/screens/OrderOverviewFrame.h"
#include "ordering/screens/prints/FrameItemPrints.h"
#include "ordering/screens/prints/FrameSetupPrints.h"
#include "ordering/xtci/XTCIArticle.h"
#include "ordering/prints/PrintsOrder.h"
#include "pictures/imageserver/ProgressHook.h"
#include "pictures/screens/FrameOrganizing.h"
#include "pictures/screens/PictureScreens.h"
#include "pictures/views/XVImageView.h"
#include "core/FileUtils.h"
#include "labserver/xtci/XtciUploads.h"
#include "ordering/OrderInterface.h"
#include "tests/ordering_screens/ProgramRoad.h"
#include "ui/ControlListView.h"
#include "ui/XVButton.h"
#include "platform/process/Process.h"
#include "ui/XVStdCtrls.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QTest>

#include <map>
#include <mutex>
#include <set>

namespace {

namespace fs = std::filesystem;

constexpr int kPictures = 13;

class PrintsRoadTest : public programroad::ProgramRoad {
protected:
    void SetUp() override {
        ProgramRoad::SetUp();
        RegisterPictureScreens();
    }

    // Pictures of their own colours, 1500 x 1000 (2:3, no crop warning), in a folder of the
    // customer's pictures folder.
    fs::path PictureFolder(int count, const char* name = "Urlaub 2024") {
        const fs::path folder = fs::path(GetMyPicturesFolder()) / name;
        fs::create_directories(folder);
        for (int i = 0; i < count; ++i) {
            QImage image(1500, 1000, QImage::Format_RGB888);
            image.fill(QColor::fromHsv((i * 360) / count, 160, 200));
            QPainter painter(&image);
            painter.fillRect(300 + 40 * i, 200, 400, 300, QColor(250, 240, 200));
            painter.end();
            char file[32];
            std::snprintf(file, sizeof file, "Bild %02d.jpg", i + 1);
            EXPECT_TRUE(image.save(QString::fromStdString((folder / file).string()), "JPG", 90));
        }
        return folder;
    }

    // Presses a button of the current screen by its caption.
    TXVButton* ScreenButton(const std::string& caption) {
        TFrame* screen = AppNavigation().CurrentFrame.data();
        if (!screen)
            return nullptr;
        // The control classes carry no meta-object of their own: findChildren<TXVButton*> would
        // hand back every widget.
        for (QWidget* widget : screen->findChildren<QWidget*>())
            if (auto* button = dynamic_cast<TXVButton*>(widget))
                if (button->Caption() == caption && button->isVisible())
                    return button;
        return nullptr;
    }

    // "Bildverwaltung", the folder chosen in its tree: the screen once the grid shows it.
    TFrameOrganizing* OrganizingOn(const fs::path& folder, int pictures) {
        form->OrganizingButton->Click();
        auto* organizing = WaitFor<TFrameOrganizing>();
        if (!organizing)
            return nullptr;
        organizing->TreeView->SetPath(folder.string());
        RunUntil([&] { return organizing->ImageViewer->Count() == pictures; }, 20000);
        return organizing;
    }

    // The cart-mix question, should it come up.
    bool CartMixAsked() const {
        for (const std::string& box : boxes)
            if (box.find("nicht zusammen mit") != std::string::npos)
                return true;
        return false;
    }

    // The prints screen from the start page's "Abzüge bestellen".
    TFrameSetupPrints* PrintsFromStartPage() {
        form->OverviewButton->Click();
        RunUntil([&] { return ScreenButton("Abzüge bestellen") != nullptr; }, 10000);
        TXVButton* orderPrints = ScreenButton("Abzüge bestellen");
        if (!orderPrints)
            return nullptr;
        orderPrints->Click();
        return WaitFor<TFrameSetupPrints>();
    }

    void AddAccountAtLab(const std::string& email, const std::string& password) {
        TUVOUser user = labtest::Customer(email);
        user.Password = password;
        app->OrderInterface->Protocol().UserRegistration(user);
    }

    std::vector<TPrintCartItemData*> CartPrints() {
        std::vector<TPrintCartItemData*> prints;
        for (const auto& item : *app->Cart)
            if (auto* print = dynamic_cast<TPrintCartItemData*>(item.get()))
                prints.push_back(print);
        return prints;
    }
};

TEST_F(PrintsRoadTest, TheChosenPicturesBecomePrintsTheCartKeepsThemAndTheLabGetsEveryOne) {
    const fs::path folder = PictureFolder(kPictures);
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_TRUE(app->Cart->IsEmpty());

    // "Bildverwaltung": the folder, every picture selected through the view's menu, "Bestellen".
    TFrameOrganizing* organizing = OrganizingOn(folder, kPictures);
    ASSERT_NE(organizing, nullptr);
    ASSERT_EQ(organizing->ImageViewer->Count(), kPictures) << Situation();
    QAction* selectAll = nullptr;
    for (QAction* action : organizing->ViewMenu->actions())
        if (action->text() == "Alles auswählen" || action->text() == "Alle auswählen")
            selectAll = action;
    ASSERT_NE(selectAll, nullptr);
    selectAll->trigger();
    RunUntil([&] { return organizing->ImageViewer->Selection().Count() == kPictures; }, 5000);
    ASSERT_EQ(organizing->ImageViewer->Selection().Count(), kPictures);
    ASSERT_TRUE(organizing->OrderButton->isEnabled());
    organizing->OrderButton->Click();

    // The prints screen: exactly those pictures as rows, the tree on their folder.
    auto* prints = WaitFor<TFrameSetupPrints>();
    ASSERT_NE(prints, nullptr) << Situation();
    RunUntil([&] { return prints->Rows().size() == size_t(kPictures); }, 10000);
    EXPECT_FALSE(CartMixAsked()) << Situation();
    ASSERT_EQ(prints->Rows().size(), size_t(kPictures)) << Situation();
    ASSERT_EQ(CartPrints().size(), size_t(kPictures));
    std::set<std::string> shown;
    for (TFrameItemPrints* row : prints->Rows())
        shown.insert(fs::path(row->PictureFile()).filename().string());
    EXPECT_EQ(shown.size(), size_t(kPictures));
    EXPECT_EQ(*shown.begin(), "Bild 01.jpg");
    EXPECT_EQ(fs::path(prints->TreeView->GetSelectedPath()), folder) << "the tree on the pictures' folder";
    RunUntil([&] { return prints->ThumbImageView->Count() == kPictures; }, 10000);
    EXPECT_EQ(prints->ThumbImageView->Count(), kPictures);

    // A quantity typed over the selected one, a format chosen in a row's box.
    TFrameItemPrints* first = prints->Rows().at(0);
    TFrameItemPrints* second = prints->Rows().at(1);
    first->QuantityEdit->setFocus();
    QTest::keyClick(first->QuantityEdit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(first->QuantityEdit, "3");
    EXPECT_EQ(first->QuantityEdit->text(), "3");
    ASSERT_EQ(second->FormatCombo->count(), 4) << "one entry per format of the catalogue";
    const int big = second->FormatCombo->findText("13x18");
    ASSERT_GE(big, 0);
    second->FormatCombo->setCurrentIndex(big);
    emit second->FormatCombo->activated(big);
    std::map<std::string, std::pair<int32_t, std::string>> ordered;  // picture: quantity, format
    for (TPrintCartItemData* print : CartPrints())
        ordered[fs::path(print->GetPictureDef()->Photo->FileName).filename().string()] = {
            print->Lines[0].Quantity, print->Lines[0].Product->GetFullId()};
    EXPECT_EQ(ordered[fs::path(first->PictureFile()).filename().string()].first, 3);
    EXPECT_EQ(ordered[fs::path(second->PictureFile()).filename().string()].second, "prints.13x18");
    Shoot(prints, "prints-road-rows");

    // The start page's "Abzüge bestellen" with the prints in the cart: the cart keeps them.
    ASSERT_EQ(PrintsFromStartPage(), prints) << Situation();
    EXPECT_FALSE(CartMixAsked()) << Situation();
    EXPECT_EQ(CartPrints().size(), size_t(kPictures)) << "the cart keeps its prints";
    RunUntil([&] { return prints->Rows().size() == size_t(kPictures); }, 5000);
    EXPECT_EQ(prints->Rows().size(), size_t(kPictures));
    EXPECT_EQ(ordered[fs::path(first->PictureFile()).filename().string()].first, 3);

    // "Bestellen": the order page, sent by post; logged in, paid by invoice.
    AddAccountAtLab("erika.prints@example.org", "Abzug-Pass-4711");
    prints->CartButton->Click();
    auto* cartPage = WaitFor<TFrameOrderMain>();
    ASSERT_NE(cartPage, nullptr) << Situation();
    for (size_t i = 0; i < app->Order.ShippingChoices.size(); ++i)
        if (app->Order.ShippingChoices[i].DeliveryType == TDeliveryType::dtPostalDelivery)
            cartPage->ShippingCombo->setCurrentIndex(int(i));
    cartPage->ShippingComboChange();
    ASSERT_TRUE(cartPage->NextButton->isEnabled());
    cartPage->NextButton->Click();
    auto* login = WaitFor<TFrameLogin>();
    ASSERT_NE(login, nullptr) << Situation();
    login->EMailEdit->setText("erika.prints@example.org");
    login->PasswordEdit->setText("Abzug-Pass-4711");
    login->LoginButton->Click();
    auto* overview = WaitFor<TFrameOrderOverview>();
    ASSERT_NE(overview, nullptr) << Situation();
    const int invoice = overview->PaymentTypeCombo->findText("Rechnung");
    if (invoice >= 0) {
        overview->PaymentTypeCombo->setCurrentIndex(invoice);
        overview->PaymentTypeChange();
    }
    overview->SellingTermsCheckBox->SetChecked(true);
    // What the lab holds when the order is finished.
    std::mutex heldLock;
    std::map<std::string, uint64_t> held;
    server->OrderUploads().SetOnFinish([&](const std::string& ocsid) {
        std::lock_guard<std::mutex> lock(heldLock);
        for (const auto& file : server->OrderUploads().Files(ocsid))
            held[file.Name] = fs::file_size(server->OrderUploads().FileOf(ocsid, file.Name));
    });
    overview->ShippingOKButton->Click();
    auto* confirmation = WaitFor<TFrameOrderConfirmation>();
    ASSERT_NE(confirmation, nullptr) << Situation();
    EXPECT_FALSE(app->Order.OrderNumber.empty());

    // The lab: thirteen pictures, each with its quantity and format.
    const labserver::XtciDeclaration declaration = server->Orders().LastDeclaration();
    EXPECT_EQ(declaration.Code, "0") << declaration.Error;
    ASSERT_EQ(declaration.Positions.size(), size_t(kPictures));
    EXPECT_EQ(declaration.Files.size(), size_t(kPictures));
    {
        std::lock_guard<std::mutex> lock(heldLock);
        EXPECT_EQ(held.size(), size_t(kPictures));
        for (const auto& [name, size] : held)
            EXPECT_GT(size, 10000u) << name;
    }
    int32_t total = 0;
    std::multiset<int32_t> quantities;
    for (const auto& position : declaration.Positions) {
        total += position.Quantity;
        quantities.insert(position.Quantity);
    }
    EXPECT_EQ(total, kPictures - 1 + 3);
    EXPECT_EQ(quantities.count(3), 1u);
    TProductItem* big13 = Product("prints.13x18");
    ASSERT_NE(big13, nullptr);
    std::set<int32_t> bigArticles;
    if (auto* article = dynamic_cast<const TXTCIArticle*>(big13->GetXchg()))
        for (const auto& info : article->PriceInfos)
            bigArticles.insert(info.ArtId);
    EXPECT_EQ(std::count_if(declaration.Positions.begin(), declaration.Positions.end(),
                            [&](const auto& position) { return bigArticles.count(position.ArtId) > 0; }),
              1)
        << "one print in 13x18";
    EXPECT_FALSE(CartMixAsked()) << Situation();
}

TEST_F(PrintsRoadTest, AFolderScanEndingDuringABatchLeavesTheBatchWhole) {
    constexpr int kFolder = 34;
    const fs::path folder = PictureFolder(kFolder, "Ausflug");
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    TFrameSetupPrints* prints = PrintsFromStartPage();
    ASSERT_NE(prints, nullptr) << Situation();
    prints->TreeView->SetPath(folder.string());
    RunUntil([&] { return prints->ThumbImageView->Count() == kFolder; }, 20000);
    ASSERT_EQ(prints->ThumbImageView->Count(), kFolder);

    // While the batch runs, a picture arrives in the shown folder: the folder is scanned again
    // and its scan ends, with the notices every scan's end gives (no value, no cancel).
    bool arrived = false;
    QTimer::singleShot(0, [&] {
        arrived = AddingPrints();
        QImage(600, 400, QImage::Format_RGB888).save(QString::fromStdString((folder / "Neu.jpg").string()), "JPG");
        prints->ThumbImageView->StartScan(true);
        PicturesNotify(PicturesNotifyCode::ScanDone);
        PicturesNotify(PicturesNotifyCode::Done);
    });
    ASSERT_TRUE(prints->AddDirButton->isEnabled());
    prints->AddDirButton->Click();
    EXPECT_TRUE(arrived) << "the scan ended during the batch";
    EXPECT_FALSE(app->CancelRequested);
    EXPECT_EQ(CartPrints().size(), size_t(kFolder)) << "every picture the batch took became a print";
    RunUntil([&] { return prints->Rows().size() == size_t(kFolder); }, 5000);
    EXPECT_EQ(prints->Rows().size(), size_t(kFolder));
    // The new picture is shown and can be added on its own.
    RunUntil([&] { return prints->ThumbImageView->Count() == kFolder + 1; }, 20000);
    EXPECT_EQ(prints->ThumbImageView->Count(), kFolder + 1);
}

TEST_F(PrintsRoadTest, AListFileOnTheCommandLineGivesAPrintOfEachPicture) {
    const fs::path folder = PictureFolder(2, "Liste");
    const fs::path list = testsupport::SandboxFolder() / "list.txt";
    testsupport::WriteFile(list, (folder / "Bild 01.jpg").string() + "\r\n" + (folder / "Bild 02.jpg").string() + "\r\n");
    std::vector<std::string> line = {"albaro", "-dd", "-PRINTS", "-F", list.string()};
    std::vector<const char*> argv;
    for (const std::string& argument : line)
        argv.push_back(argument.c_str());
    platform::process::SetCommandLine(int(argv.size()), argv.data());
    StartProgram();
    const char* own[] = {"test_ordering_screens"};
    platform::process::SetCommandLine(1, own);
    ASSERT_FALSE(HasFatalFailure());
    auto* prints = WaitFor<TFrameSetupPrints>();
    ASSERT_NE(prints, nullptr) << Situation();
    RunUntil([&] { return prints->Rows().size() == 2; }, 10000);
    EXPECT_EQ(CartPrints().size(), 2u);
    EXPECT_EQ(prints->Rows().size(), 2u);
    RunUntil([&] { return prints->PriceLabel->Caption().rfind("Summe: 2 Abzüge", 0) == 0; }, 5000);
    EXPECT_EQ(prints->PriceLabel->Caption().rfind("Summe: 2 Abzüge", 0), 0u) << prints->PriceLabel->Caption();
}

TEST_F(PrintsRoadTest, ABookBesidePrintsIsRefusedWithBothProductsNamedAndTheCartStays) {
    // The sample lab takes prints and books in key accounts of their own.
    const fs::path folder = PictureFolder(2, "Zwei");
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    TFrameSetupPrints* prints = PrintsFromStartPage();
    ASSERT_NE(prints, nullptr) << Situation();
    prints->TreeView->SetPath(folder.string());
    RunUntil([&] { return prints->ThumbImageView->Count() == 2; }, 20000);
    prints->AddDirButton->Click();
    ASSERT_EQ(CartPrints().size(), 2u);

    form->OverviewButton->Click();
    RunUntil([&] { return ScreenButton("Fotobuch A4") != nullptr; }, 10000);
    TXVButton* newBook = ScreenButton("Fotobuch A4");
    ASSERT_NE(newBook, nullptr) << Situation();
    boxes.clear();
    newBook->Click();
    RunUntil([&] { return CartMixAsked(); }, 10000);
    ASSERT_TRUE(CartMixAsked()) << Situation();
    // The box's first choice is no "Weiter": nothing is lost.
    std::string asked;
    for (const std::string& box : boxes)
        if (box.find("nicht zusammen mit") != std::string::npos)
            asked = box;
    EXPECT_NE(asked.find("Artikel aus „Fotoabzüge“, die nicht zusammen mit Artikeln aus „Fotobücher“ bestellt werden "
                         "können"),
              std::string::npos)
        << asked;
    RunUntil([] { return false; }, 300);
    EXPECT_EQ(CartPrints().size(), 2u) << "the cart keeps its prints";
}

}  // namespace
