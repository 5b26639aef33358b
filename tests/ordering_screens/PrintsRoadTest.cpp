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
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLocale>
#include <QTest>
#include <QTreeView>

#include <map>
#include <mutex>
#include <random>
#include <regex>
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

    // The prints screen on a folder: the screen once its grid shows all pictures.
    TFrameSetupPrints* PrintsOn(const fs::path& folder, int pictures) {
        TFrameSetupPrints* prints = PrintsFromStartPage();
        if (!prints)
            return nullptr;
        prints->TreeView->SetPath(folder.string());
        RunUntil([&] { return prints->ThumbImageView->Count() == pictures; }, 60000);
        return prints;
    }

    // Types into the edit as a person does: everything selected, then the keys.
    static void TypeOver(QLineEdit* edit, const QString& keys) {
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, keys);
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
    RunUntil([&] { return organizing->ImageViewer->Selection().Count() == kPictures; }, 60000);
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
    RunUntil([&] { return prints->Rows().size() == size_t(kPictures); }, 60000);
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
    RunUntil([&] { return prints->Rows().size() == size_t(kFolder); }, 60000);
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
    RunUntil([&] { return prints->PriceLabel->Caption().rfind("Summe: 2 Abzüge", 0) == 0; }, 60000);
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
    RunUntil([&] { return ScreenButton("A4 Hardcover") != nullptr; }, 10000);
    TXVButton* newBook = ScreenButton("A4 Hardcover");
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
    testsupport::Settle();
    EXPECT_EQ(CartPrints().size(), 2u) << "the cart keeps its prints";
}

// Three digits in a row's quantity: "1000" typed keeps its first three, 999 is the most
// and the increase button stops there; a cart saved with it opens with it again.
TEST_F(PrintsRoadTest, ARowsQuantityTakesThreeDigitsAndTheCartFileKeepsThem) {
    const fs::path folder = PictureFolder(2, "Drei");
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    TFrameSetupPrints* prints = PrintsOn(folder, 2);
    ASSERT_NE(prints, nullptr) << Situation();
    prints->AddDirButton->Click();
    RunUntil([&] { return prints->Rows().size() == 2; }, 10000);
    ASSERT_EQ(prints->Rows().size(), 2u);
    TFrameItemPrints* row = prints->Rows().at(0);
    const std::string picture = row->PictureFile();

    // A fourth digit is not taken, and the customer hears why: the field never shows a
    // number cut from what was typed without a word.
    const std::string bound = "Je Bild und Format können Sie höchstens 999 Abzüge bestellen.";
    struct Case {
        const char* typed;
        const char* shown;
        int32_t quantity;
        bool increase;
        bool told;
    } cases[] = {{"1000", "100", 100, true, true},
                 {"999", "999", 999, false, false},
                 {"998", "998", 998, true, false},
                 {"12", "12", 12, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        boxes.clear();
        TypeOver(row->QuantityEdit, c.typed);
        // The word is shown from a call the key posted: once what was posted has run, it is
        // up or answered, or there is none.
        if (c.told)
            EXPECT_TRUE(RunUntil([&] { return !boxes.empty(); })) << testsupport::Awaited("the word about the bound");
        else
            EXPECT_TRUE(testsupport::Settle());
        EXPECT_EQ(row->QuantityEdit->text().toStdString(), c.shown);
        EXPECT_EQ(row->Item()->Lines[0].Quantity, c.quantity);
        EXPECT_EQ(row->IncreaseButton->isEnabled(), c.increase);
        EXPECT_EQ(boxes, c.told ? std::vector<std::string>{bound} : std::vector<std::string>{});
    }
    // "1000" pasted over the quantity is refused whole, with the same word, rather than cut to "100".
    boxes.clear();
    QGuiApplication::clipboard()->setText("1000");
    row->QuantityEdit->setFocus();
    QTest::keyClick(row->QuantityEdit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(row->QuantityEdit, Qt::Key_V, Qt::ControlModifier);
    RunUntil([&] { return !boxes.empty(); }, 60000);
    EXPECT_EQ(row->QuantityEdit->text().toStdString(), "12");
    EXPECT_EQ(boxes, std::vector<std::string>{bound});
    // The same for the quantity that "Alle Fotos anpassen" applies.
    boxes.clear();
    TypeOver(prints->ApplyQuantityEdit, "5000");
    RunUntil([&] { return !boxes.empty(); }, 60000);
    EXPECT_EQ(prints->ApplyQuantityEdit->text().toStdString(), "500");
    EXPECT_EQ(boxes, std::vector<std::string>{bound});
    TypeOver(prints->ApplyQuantityEdit, "1");
    TypeOver(row->QuantityEdit, "998");
    row->IncreaseButton->Click();
    EXPECT_EQ(row->Item()->Lines[0].Quantity, 999);
    EXPECT_FALSE(row->IncreaseButton->isEnabled());
    RunUntil([&] { return prints->PriceLabel->Caption().rfind("Summe: 1000 Abzüge", 0) == 0; }, 60000);
    EXPECT_EQ(prints->PriceLabel->Caption().rfind("Summe: 1000 Abzüge", 0), 0u) << prints->PriceLabel->Caption();

    // "Speichern", a new cart, "Laden": the 999 prints come back.
    const fs::path file = testsupport::SandboxFolder() / "Drei.psc";
    fileToChoose = file.string();
    prints->SaveCartButton->Click();
    ASSERT_TRUE(fs::exists(file)) << Situation();
    app->CartModified = false;
    ASSERT_TRUE(app->CartHandling(1));
    fileToChoose = file.string();
    prints->LoadCartButton->Click();
    RunUntil([&] { return prints->Rows().size() == 2; }, 10000);
    ASSERT_EQ(CartPrints().size(), 2u) << Situation();
    std::map<std::string, int32_t> quantities;
    for (TPrintCartItemData* print : CartPrints())
        quantities[fs::path(print->GetPictureDef()->Photo->OriginalFileName).filename().string()] =
            print->Lines[0].Quantity;
    EXPECT_EQ(quantities[fs::path(picture).filename().string()], 999);
}

// The prints list shows its first row whole when the screen opens on the cart's prints,
// and stays at it when "Ordner in Warenkorb" adds a folder: it never opens at its end.
TEST_F(PrintsRoadTest, ThePrintsListOpensAtItsFirstRowWholeAndAFolderAddedLeavesItThere) {
    const fs::path folder = PictureFolder(kPictures);
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    TFrameOrganizing* organizing = OrganizingOn(folder, kPictures);
    ASSERT_NE(organizing, nullptr);
    organizing->ImageViewer->SelectAll();
    RunUntil([&] { return organizing->OrderButton->isEnabled(); }, 60000);
    organizing->OrderButton->Click();
    auto* prints = WaitFor<TFrameSetupPrints>();
    ASSERT_NE(prints, nullptr) << Situation();
    RunUntil([&] { return prints->Rows().size() == size_t(kPictures); }, 60000);
    ASSERT_EQ(prints->Rows().size(), size_t(kPictures)) << Situation();
    const auto firstRowWhole = [&] {
        const std::vector<TFrameItemPrints*> rows = prints->Rows();
        return prints->OrderScrollBox->ScrollOffset() == 0 && !rows.empty() && rows[0]->isVisible() && rows[0]->y() == 0;
    };
    const auto where = [&] {
        const std::vector<TFrameItemPrints*> rows = prints->Rows();
        return "offset " + std::to_string(prints->OrderScrollBox->ScrollOffset()) + " of " +
               std::to_string(prints->OrderScrollBox->MaxScrollOffset()) + ", first row at " +
               (rows.empty() ? std::string("-") : std::to_string(rows[0]->y()));
    };
    testsupport::Settle();  // what the screen does after it opened has run
    EXPECT_GT(prints->OrderScrollBox->MaxScrollOffset(), 0) << "more rows than the list shows";
    EXPECT_TRUE(firstRowWhole()) << where();
    Shoot(prints, "prints-list-opened");

    prints->AddDirButton->Click();
    RunUntil([&] { return prints->Rows().size() == size_t(2 * kPictures); }, 60000);
    ASSERT_EQ(prints->Rows().size(), size_t(2 * kPictures)) << Situation();
    testsupport::Settle();
    EXPECT_TRUE(firstRowWhole()) << where();
    Shoot(prints, "prints-list-after-folder");
}

// The program speaks its language whatever the system's: the cart's "Laden" dialog names
// its columns and writes a file's size and date in German, as the screen writes its prices.
TEST_F(PrintsRoadTest, TheFileDialogWritesSizesAndDatesAndTheScreenItsPricesInTheProgramsLanguage) {
    const fs::path folder = PictureFolder(1, "Sprache");
    const fs::path carts = testsupport::SandboxFolder() / "Körbe";
    fs::create_directories(carts);
    const fs::path small = carts / "Klein.psc";
    testsupport::WriteFile(small, std::string(731, ' '));
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    TFrameSetupPrints* prints = PrintsOn(folder, 1);
    ASSERT_NE(prints, nullptr) << Situation();
    prints->AddDirButton->Click();
    RunUntil([&] { return prints->Rows().size() == 1; }, 10000);
    const std::regex germanPrice(R"(^Summe: 1 Abzug +\d+,\d\d €$)");
    RunUntil([&] { return std::regex_match(prints->PriceLabel->Caption(), germanPrice); }, 60000);
    EXPECT_TRUE(std::regex_match(prints->PriceLabel->Caption(), germanPrice)) << prints->PriceLabel->Caption();

    const QLocale german(QLocale::German, QLocale::Germany);
    std::map<int, std::string> columns, headers;
    std::map<int, bool> whole;
    bool moved = false;
    lookAtFileDialog = [&](QFileDialog& dialog) {
        if (!moved) {
            dialog.setViewMode(QFileDialog::Detail);
            dialog.setDirectory(QString::fromStdString(carts.string()));
            moved = true;
            return false;
        }
        auto* view = dialog.findChild<QTreeView*>("treeView");
        if (!view || !view->model())
            return false;
        const QAbstractItemModel* model = view->model();
        const QModelIndex root = view->rootIndex();
        for (int row = 0; row < model->rowCount(root); ++row) {
            if (model->index(row, 0, root).data().toString() != "Klein.psc")
                continue;
            for (int column : {1, 3}) {
                const QString text = model->index(row, column, root).data().toString();
                columns[column] = text.toStdString();
                headers[column] = model->headerData(column, Qt::Horizontal).toString().toStdString();
                // Read whole, not cut to "731…tes".
                whole[column] = view->header()->sectionSize(column) > view->fontMetrics().horizontalAdvance(text);
            }
            return !columns[3].empty();
        }
        return false;
    };
    // The unsaved cart is asked about first: "Nein", and the open dialog comes.
    choose = [](const std::string& text) { return text.find("noch nicht gespeichert") != std::string::npos ? 7 : 1; };
    prints->LoadCartButton->Click();
    RunUntil([&] { return !lookAtFileDialog; }, 60000);
    EXPECT_EQ(columns[1], "731 Bytes");
    const QDateTime modified = QFileInfo(QString::fromStdString(small.string())).lastModified();
    EXPECT_EQ(columns[3], german.toString(modified, QLocale::ShortFormat).toStdString());
    EXPECT_EQ(headers[1], "Größe");
    EXPECT_EQ(headers[3], "Änderungsdatum");
    EXPECT_TRUE(whole[1] && whole[3]) << "the size and the date fit their columns";
    EXPECT_EQ(app->Cart->GetCount(), 1) << "the cancelled dialog loaded nothing";
}

// A print the order-count limit leaves no copy of leaves the cart, and the limit's message
// says so: the lab gets only prints it can make.
TEST_F(PrintsRoadTest, APrintTheOrderCountLeavesAtNoneLeavesTheCartWithTheLimitsMessage) {
    const fs::path folder = PictureFolder(3, "Grenze");
    // A lab that takes three prints an order.
    const fs::path products = programFolder / "Data" / "Products.dat";
    std::string catalogue = testsupport::ReadFile(products);
    const std::string at = "edit=\"prints\" maxproducts=\"";
    const size_t limit = catalogue.find(at);
    ASSERT_NE(limit, std::string::npos);
    catalogue.replace(limit + at.size(), catalogue.find('"', limit + at.size()) - limit - at.size(), "3");
    testsupport::WriteFile(products, catalogue);
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    TFrameSetupPrints* prints = PrintsOn(folder, 3);
    ASSERT_NE(prints, nullptr) << Situation();
    prints->AddDirButton->Click();
    RunUntil([&] { return prints->Rows().size() == 3; }, 10000);
    ASSERT_EQ(CartPrints().size(), 3u) << Situation();

    // "Weiteres Format" on the first row: a fourth print, beyond what the lab takes.
    prints->Rows().at(0)->AddFormatButton->Click();
    RunUntil([&] { return prints->Rows().size() == 4; }, 10000);
    ASSERT_EQ(CartPrints().size(), 4u) << Situation();
    TFrameItemPrints* further = prints->Rows().at(1);
    boxes.clear();
    TypeOver(further->QuantityEdit, "2");
    // The row goes once its events have run (the program's own loop deletes it then).
    RunUntil([&] {
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return prints->Rows().size() == 3;
    }, 10000);
    ASSERT_EQ(boxes.size(), 1u) << Situation();
    EXPECT_NE(boxes[0].find("Bei Fotoabzüge können Sie maximal nur 3 Stück bestellen."), std::string::npos)
        << boxes[0];
    EXPECT_NE(boxes[0].find("aus dem Warenkorb genommen"), std::string::npos) << boxes[0];
    ASSERT_EQ(CartPrints().size(), 3u);
    for (TPrintCartItemData* print : CartPrints())
        EXPECT_EQ(print->Lines[0].Quantity, 1);
    EXPECT_EQ(prints->Rows().size(), 3u);

    // The order: three prints of one copy each, which the lab takes.
    AddAccountAtLab("erika.grenze@example.org", "Grenz-Pass-4711");
    prints->CartButton->Click();
    auto* cartPage = WaitFor<TFrameOrderMain>();
    ASSERT_NE(cartPage, nullptr) << Situation();
    const int post = cartPage->ShippingCombo->findText("Post");
    ASSERT_GE(post, 0);
    cartPage->ShippingCombo->setCurrentIndex(post);
    emit cartPage->ShippingCombo->activated(post);
    cartPage->NextButton->Click();
    auto* login = WaitFor<TFrameLogin>();
    ASSERT_NE(login, nullptr) << Situation();
    login->EMailEdit->setText("erika.grenze@example.org");
    login->PasswordEdit->setText("Grenz-Pass-4711");
    login->LoginButton->Click();
    auto* overview = WaitFor<TFrameOrderOverview>();
    ASSERT_NE(overview, nullptr) << Situation();
    const int invoice = overview->PaymentTypeCombo->findText("Rechnung");
    ASSERT_GE(invoice, 0);
    overview->PaymentTypeCombo->setCurrentIndex(invoice);
    overview->PaymentTypeChange();
    overview->SellingTermsCheckBox->SetChecked(true);
    overview->ShippingOKButton->Click();
    ASSERT_NE(WaitFor<TFrameOrderConfirmation>(), nullptr) << Situation();
    const labserver::XtciDeclaration declaration = server->Orders().LastDeclaration();
    EXPECT_TRUE(declaration.Accepted()) << declaration.Error;
    ASSERT_EQ(declaration.Positions.size(), 3u);
    for (const auto& position : declaration.Positions)
        EXPECT_EQ(position.Quantity, 1);
}

// A folder of a thousand pictures as prints under the limit the shipped settings give,
// its rows in the order of the folder's grid.
class PrintsFolderRoadTest : public PrintsRoadTest {
protected:
    // count small pictures, made in a shuffled order so that the file system lists them
    // in no order of their names.
    fs::path ManyPictures(int count, const char* name) {
        const fs::path folder = fs::path(GetMyPicturesFolder()) / name;
        fs::create_directories(folder);
        const fs::path master = testsupport::SandboxFolder() / "master.jpg";
        QImage image(300, 200, QImage::Format_RGB888);
        image.fill(QColor(120, 160, 200));
        EXPECT_TRUE(image.save(QString::fromStdString(master.string()), "JPG", 85));
        std::vector<int> order(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            order[size_t(i)] = i;
        std::shuffle(order.begin(), order.end(), std::mt19937(1000));
        for (int i : order) {
            char file[32];
            std::snprintf(file, sizeof file, "Bild %04d.jpg", i + 1);
            fs::copy_file(master, folder / file);
        }
        return folder;
    }
};

TEST_F(PrintsFolderRoadTest, AThousandPicturesBecomePrintsInTheOrderOfTheGrid) {
    constexpr int kMany = 1000;
    const fs::path folder = ManyPictures(kMany, "Tausend");
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    TFrameSetupPrints* prints = PrintsOn(folder, kMany);
    ASSERT_NE(prints, nullptr) << Situation();
    ASSERT_EQ(prints->ThumbImageView->Count(), kMany);
    EXPECT_GE(GetPrintsItemLimit(), kMany) << "the shipped settings' limit";
    boxes.clear();
    prints->AddDirButton->Click();
    EXPECT_TRUE(boxes.empty()) << Situation();
    ASSERT_EQ(CartPrints().size(), size_t(kMany)) << Situation();
    RunUntil([&] { return prints->Rows().size() == size_t(kMany); }, 60000);
    ASSERT_EQ(prints->Rows().size(), size_t(kMany));
    const std::vector<std::string> grid = prints->ThumbImageView->GetFileNames(true);
    ASSERT_EQ(grid.size(), size_t(kMany));
    std::vector<TFrameItemPrints*> rows = prints->Rows();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i]->PictureFile() != grid[i]) {
            ADD_FAILURE() << "row " << i << " shows " << rows[i]->PictureFile() << ", the grid " << grid[i];
            break;
        }
    // The rows the list shows stand as they are numbered, two to a line: at the beginning,
    // where the batch leaves the list, and at the end.
    for (const bool top : {true, false}) {
        SCOPED_TRACE(top ? "at the beginning" : "at the end");
        if (!top)
            prints->OrderScrollBox->VScroll(lsBottom);
        std::vector<size_t> shown;
        for (size_t i = 0; i < rows.size(); ++i)
            if (!rows[i]->isHidden())
                shown.push_back(i);
        ASSERT_GE(shown.size(), 2u);
        EXPECT_EQ(top ? shown.front() : shown.back(), top ? 0u : rows.size() - 1);
        for (size_t k = 1; k < shown.size(); ++k) {
            const TFrameItemPrints* before = rows[shown[k - 1]];
            const TFrameItemPrints* row = rows[shown[k]];
            EXPECT_EQ(shown[k], shown[k - 1] + 1);
            EXPECT_TRUE(row->y() > before->y() || (row->y() == before->y() && row->x() > before->x()))
                << "row " << shown[k] << " stands before row " << shown[k - 1];
        }
    }
    RunUntil([&] { return prints->PriceLabel->Caption().rfind("Summe: 1000 Abzüge", 0) == 0; }, 10000);
    EXPECT_EQ(prints->PriceLabel->Caption().rfind("Summe: 1000 Abzüge", 0), 0u) << prints->PriceLabel->Caption();
}

}  // namespace
