// The whole order road in one process, as a person walks it: the program with
// its main window on a fresh home and a copy of the sample data, the lab server
// over HTTPS on a port of its own. Prints of the sample pictures and the sample
// photo book go into the cart; the order page, the login, the registration and
// the overview send the order; the upload is cut, the program is ended and
// started again, the interrupted upload is resumed and the confirmation shows
// the lab's order number. What the lab received is checked against the cart and
// the order folder, and no secret is kept in clear.
#include "app/Application.h"
#include "app/MainWindow.h"
#include "app/windows/MessageBox.h"
#include "app/Navigation.h"
#include "app/screens/ShellScreens.h"
#include "core/DebugUtils.h"
#include "core/FileUtils.h"
#include "core/UserCopies.h"
#include "core/RegConfiguration.h"
#include "labserver/LabServer.h"
#include "labserver/xtci/XtciUploads.h"
#include "ordering/HttpClient.h"
#include "ordering/OrderInterface.h"
#include "ordering/cart/CartItems.h"
#include "ordering/disc/DiscRecorder.h"
#include "ordering/screens/CDBurnFrame.h"
#include "ordering/screens/EditDeliveryInfoFrame.h"
#include "ordering/screens/LoginFrame.h"
#include "ordering/screens/OrderConfirmationFrame.h"
#include "ordering/screens/OrderMainFrame.h"
#include "ordering/screens/OrderOverviewFrame.h"
#include "ordering/screens/OrderingScreens.h"
#include "ordering/screens/RegisterFrame.h"
#include "ordering/screens/ScreenSupport.h"
#include "ordering/screens/StoreSearchFrame.h"
#include "ordering/screens/UploadFrame.h"
#include "ordering/screens/prints/FrameSetupPrints.h"
#include "app/windows/ProgressWindow.h"
#include "ordering/xtci/XTCI.h"
#include "ordering/xtci/XTCIArticle.h"
#include "photobook/PhotoBookFiles.h"
#include "photobook/ProductItem.h"
#include "pictures/editor/EditorHost.h"
#include "pictures/screens/PictureEditor.h"
#include "platform/graphics/PictureFile.h"
#include "platform/messages/Messages.h"
#include "platform/registry/Registry.h"
#include "tests/common/ProgramRun.h"
#include "tests/common/TestSupport.h"
#include "tests/disc/DiscSupport.h"
#include "tests/ordering/LabFixture.h"
#include "tests/ordering_screens/ProgramRoad.h"
#include "tests/pictures_screens/EditorTextWalk.h"
#include "ui/XVButton.h"
#include "ui/XVImage.h"

#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QDialog>
#include <QTextBrowser>
#include <QTime>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <iostream>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <set>

namespace fs = std::filesystem;

namespace {

constexpr const char* kPassword = "Wander-Pass-9731";
constexpr const char* kCardNumber = "4111111111111111";
constexpr const char* kCheckCode = "737";

class OrderRoadTest : public programroad::ProgramRoad {
protected:
    // Three sample pictures as prints in 9x13 and 10x15.
    void AddPrints() {
        const fs::path samples = programFolder / "Data" / "Samples";
        int quantity = 1;
        for (const char* name : {"Morgen.jpg", "Mittag.jpg", "Abend.jpg"}) {
            const std::string picture = (samples / name).string();
            auto item = std::make_unique<TPrintCartItemData>();
            item->SetProductItem(Product("prints.9x13"));
            item->SetLineCount(2);
            item->Lines[0].Quantity = quantity++;
            item->Lines[1].Product = Product("prints.10x15");
            item->Lines[1].Quantity = 2;
            item->GetPictureDef()->Photo->SetPhoto({picture, picture, false, "", paInsideDefault});
            app->Cart->AddItem(std::move(item));
        }
    }
    // The sample photo book (24 pages laid out from the sample pictures).
    void AddBook() {
        auto book = std::make_unique<TPhotoBookRefCartItemData>();
        book->SetProductItem(Product("books.a4.hardcover.s24"));
        book->BookFile = (programFolder / "Data" / "Samples" / "Fotobuch.pbf").string();
        book->PageCount = 24;
        app->Cart->AddItem(std::move(book));
    }

    // Where a secret could be kept: the logs, the user's hive, the resume file.
    void ExpectNoSecretsInClear(const std::string& orderFolder) {
        std::vector<fs::path> files = {GetLogFolder() / "Protocol.log", GetLogFolder() / "Reports.log",
                                       platform::registry::HiveFile(platform::registry::Hive::CurrentUser)};
        if (!orderFolder.empty())
            files.push_back(fs::path(orderFolder) / "resume.dat");
        for (const fs::path& file : files) {
            if (!fs::exists(file))
                continue;
            const std::string text = testsupport::ReadFile(file);
            for (const char* secret : {kPassword, kCardNumber})
                EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << file;
            // The check code is short: only as an element's value would it be kept.
            for (const std::string& form : {std::string(">") + kCheckCode + "<", std::string("=") + kCheckCode})
                EXPECT_EQ(text.find(form), std::string::npos) << kCheckCode << " in " << file;
        }
        EXPECT_TRUE(fs::exists(GetLogFolder() / "Protocol.log")) << "the traffic was logged";
    }

    // Short limits, so that a dead line is cut within seconds: what the program does then
    // is what it does after the real limits' tens of seconds.
    static constexpr long StallSeconds = 2;
    static void ShortLimits() {
        TINALimits limits;
        limits.LowSpeedSeconds = StallSeconds;
        limits.ConnectTimeout = std::chrono::seconds(5);
        limits.RequestDeadline = std::chrono::seconds(20);
        GetINA().SetLimits(limits);
    }

    // From the cart page through the login page and the registration of a new customer
    // (and, for a pickup, the store search) to the overview, ready to send: terms
    // accepted, paid by invoice or at the store.
    TFrameOrderOverview* ReachOverview(bool pickup, const std::string& email) {
        if (!Register(pickup, email))
            return nullptr;
        if (pickup) {
            auto* search = WaitFor<TFrameStoreSearch>();
            if (!search)
                return nullptr;
            search->SearchEdit->setText("10115");
            search->BtnSearch->Click();
            if (!RunUntil([&] { return search->BranchListView->topLevelItemCount() > 0; }))
                return nullptr;
            search->BranchListView->setCurrentItem(search->BranchListView->topLevelItem(0));
            search->BranchListView->topLevelItem(0)->setSelected(true);
            search->NextButton->Click();
        }
        auto* overview = WaitFor<TFrameOrderOverview>();
        if (!overview)
            return nullptr;
        if (!pickup) {
            const int invoice = overview->PaymentTypeCombo->findText("Rechnung");
            EXPECT_GE(invoice, 0);
            overview->PaymentTypeCombo->setCurrentIndex(invoice);
            overview->PaymentTypeChange();
        }
        overview->SellingTermsCheckBox->SetChecked(true);
        return overview;
    }
    // From the cart page, with the delivery chosen, through the login page to the
    // registration of a new customer, sent.
    bool Register(bool pickup, const std::string& email) {
        form->CartButton->Click();
        auto* cartPage = WaitFor<TFrameOrderMain>();
        if (!cartPage)
            return false;
        const TDeliveryType wanted = pickup ? TDeliveryType::dtPickupAtStore : TDeliveryType::dtPostalDelivery;
        for (size_t i = 0; i < app->Order.ShippingChoices.size(); ++i)
            if (app->Order.ShippingChoices[i].DeliveryType == wanted)
                cartPage->ShippingCombo->setCurrentIndex(int(i));
        cartPage->ShippingComboChange();
        EXPECT_EQ(app->Order.DeliveryType, wanted);
        cartPage->NextButton->Click();
        auto* registration = OpenRegistration();
        if (!registration)
            return false;
        FillRegistration(registration, email);
        registration->NextButton->Click();
        return true;
    }
    // From the login page (page 13) with "Registrieren" to the registration (page 15).
    TFrameRegister* OpenRegistration() {
        auto* login = WaitFor<TFrameLogin>();
        if (!login)
            return nullptr;
        login->RegisterButton->Click();
        return WaitFor<TFrameRegister>();
    }
    static void FillRegistration(TFrameRegister* registration, const std::string& email) {
        registration->SalutationCombo->setCurrentIndex(0);
        registration->FirstNameEdit->setText("Erika");
        registration->LastNameEdit->setText("Muster");
        registration->StreetEdit->setText("Hauptstraße");
        registration->HouseNumberEdit->setText("5a");
        registration->ZipEdit->setText("10115");
        registration->CityEdit->setText("Berlin");
        registration->CountryCombo->setCurrentIndex(0);
        registration->EMailEdit->setText(QString::fromStdString(email));
        registration->PasswordEdit->setText(kPassword);
        registration->PasswordConfirmEdit->setText(kPassword);
        registration->QuestionEdit->setText("Lieblingsfarbe?");
        registration->AnswerEdit->setText("Blau");
    }

    int Requests(const std::string& root) {
        int count = 0;
        for (const auto& request : server->Xtci().Requests())
            if (request.Root == root)
                ++count;
        return count;
    }
    bool BoxSaid(const std::string& part) {
        return std::any_of(boxes.begin(), boxes.end(),
                           [&](const std::string& box) { return box.find(part) != std::string::npos; });
    }
    static double SecondsSince(std::chrono::steady_clock::time_point start) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    // An order placed by the lab while the program is killed, before it records the
    // lab's answer: the program is ended, and its order folder and the user's hive are
    // put back as the kill left them. The order's folder and number.
    struct KilledOrder {
        std::string Folder;
        std::string Number;
    };
    KilledOrder KillWhileTheLabPlacesAnOrder(const std::string& email) {
        KilledOrder killed;
        AddPrints();
        TFrameOrderOverview* overview = ReachOverview(true, email);
        EXPECT_NE(overview, nullptr) << Situation();
        if (!overview)
            return killed;
        const fs::path hive = platform::registry::HiveFile(platform::registry::Hive::CurrentUser);
        const fs::path kept = testsupport::SandboxFolder() / ("killed-" + email);
        std::mutex keptLock;
        server->OrderUploads().SetOnFinish([&](const std::string&) {
            std::lock_guard<std::mutex> lock(keptLock);
            fs::create_directories(kept);
            fs::copy(killed.Folder, kept / "order", fs::copy_options::recursive);
            fs::copy_file(hive, kept / "hive.xml");
        });
        // A killed program ends no session.
        server->Xtci().Script("endsession_request", labserver::XtciAnswer{});
        overview->ShippingOKButton->Click();
        killed.Folder = app->Configuration->Values("LastTmpOrderDir");
        auto* confirmation = WaitFor<TFrameOrderConfirmation>();
        EXPECT_NE(confirmation, nullptr) << Situation();
        killed.Number = app->Order.OrderNumber;
        StopProgram();
        server->OrderUploads().SetOnFinish({});
        server->Xtci().ClearScript("endsession_request");
        std::lock_guard<std::mutex> lock(keptLock);
        EXPECT_TRUE(fs::exists(kept / "order" / "resume.dat"));
        fs::remove_all(killed.Folder);
        fs::copy(kept / "order", killed.Folder, fs::copy_options::recursive);
        fs::copy_file(kept / "hive.xml", hive, fs::copy_options::overwrite_existing);
        return killed;
    }
    // How the questions about an order name it: its date and its total.
    static std::string DateAndValue(const std::string& folder) {
        const auto resume = TUVOOrderResume::CreateFromFolder(folder);
        char value[64];
        std::snprintf(value, sizeof value, "%.2f €", double(resume->OrderTotal));
        // With the German decimal comma, as the customer reads prices.
        std::string amount = value;
        std::replace(amount.begin(), amount.end(), '.', ',');
        return "vom " + ResumeOrderDateText(*resume) + " im Gesamtwert von " + amount;
    }
    std::string BoxWith(const std::string& part) {
        for (const std::string& box : boxes)
            if (box.find(part) != std::string::npos)
                return box;
        return {};
    }
};

constexpr const char* MayHaveArrived = "möglicherweise bereits beim Labor eingegangen";
constexpr const char* EarlierOrderTold = "Eine frühere Bestellung ist möglicherweise bereits beim Labor eingegangen";

TEST_F(OrderRoadTest, AnOrderIsSentCutResumedAfterARestartAndConfirmed) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    // Prints and books are of different key accounts, which the lab never takes in one
    // order: the online order holds the prints, the CD order below the book.
    AddPrints();
    const int positions = 3 * 2;

    // What the lab holds when the finish arrives must be what the order folder holds.
    std::mutex checkLock;
    std::map<std::string, bool> finishChecks;
    std::string orderFolder;
    server->OrderUploads().SetOnFinish([&](const std::string& ocsid) {
        std::lock_guard<std::mutex> lock(checkLock);
        for (const auto& file : server->OrderUploads().Files(ocsid))
            finishChecks[file.Name] =
                testsupport::ReadFile(server->OrderUploads().FileOf(ocsid, file.Name)) ==
                testsupport::ReadFile(fs::path(orderFolder) / file.Name);
    });

    // Page 12: the cart, " Weiter ".
    form->CartButton->Click();
    auto* cartPage = WaitFor<TFrameOrderMain>();
    ASSERT_NE(cartPage, nullptr);
    EXPECT_EQ(cartPage->RowCount(), 2) << "a row per print format";
    ASSERT_TRUE(cartPage->NextButton->isEnabled());
    // Sent by post, so that the card is asked for.
    for (size_t i = 0; i < app->Order.ShippingChoices.size(); ++i)
        if (app->Order.ShippingChoices[i].DeliveryType == TDeliveryType::dtPostalDelivery)
            cartPage->ShippingCombo->setCurrentIndex(int(i));
    cartPage->ShippingComboChange();
    ASSERT_EQ(app->Order.DeliveryType, TDeliveryType::dtPostalDelivery);
    Shoot(cartPage, "page12-order");
    cartPage->NextButton->Click();

    // Page 13: "Registrieren"; page 15 registers and logs in.
    auto* registration = OpenRegistration();
    ASSERT_NE(registration, nullptr);
    FillRegistration(registration, "erika.road@example.org");
    registration->NextButton->Click();

    // Page 14 with the card data; the upload is cut at a seeded random byte.
    auto* overview = WaitFor<TFrameOrderOverview>();
    ASSERT_NE(overview, nullptr) << Situation();
    EXPECT_TRUE(server->Accounts().HasAccount("erika.road@example.org"));
    ASSERT_GE(overview->PaymentTypeCombo->findText("Kreditkarte"), 0);
    overview->PaymentTypeCombo->setCurrentIndex(overview->PaymentTypeCombo->findText("Kreditkarte"));
    overview->PaymentTypeChange();
    overview->CreditcardOwnerEdit->setText("Erika Muster");
    overview->CreditCardNumberEdit->setText(kCardNumber);
    overview->CVCNumberEdit->setText(kCheckCode);
    overview->ValidationMonthComboBox->setCurrentIndex(5);
    overview->ValidationYearComboBox->setCurrentIndex(3);
    overview->SellingTermsCheckBox->SetChecked(true);
    Shoot(overview, "page14-overview");
    // Every upload connection that carries more than the cut is reset there: which connection
    // carries the first picture depends on how the client reuses them, not on a count.
    std::mt19937 random(64);
    (void)random();
    const uint64_t cut = 4000 + random() % 20000;
    server->ArmUploadFault({labserver::FaultKind::Reset, labserver::FaultSide::Request, cut, 1000, 0});
    overview->ShippingOKButton->Click();
    orderFolder = app->Configuration->Values("LastTmpOrderDir");
    ASSERT_FALSE(orderFolder.empty());
    ASSERT_TRUE(RunUntil([&] { return !overview->ShippingErrorLabel->isHidden(); }))
        << "the cut upload is reported on the overview; " << Situation() << "\nupload connections "
        << server->UploadConnections();
    EXPECT_NE(overview->ShippingErrorLabel->Caption().find("nicht abgeschickt"), std::string::npos);
    ASSERT_FALSE(boxes.empty()) << "the failed upload is told in the message box";
    ASSERT_TRUE(fs::exists(fs::path(orderFolder) / "resume.dat")) << overview->ShippingErrorLabel->Caption();
    ExpectNoSecretsInClear(orderFolder);
    RunUntil([&] { return form->isEnabled() && !form->Notify().ProgressForm(); }, 60000);
    EXPECT_TRUE(form->isEnabled()) << "the main window stays disabled after the cut upload";
    server->ClearUploadFault();

    // The declaration matches the cart: a position per print format and one for the book.
    const labserver::XtciDeclaration declaration = server->Orders().LastDeclaration();
    EXPECT_TRUE(declaration.Accepted()) << declaration.Error;
    ASSERT_EQ(int(declaration.Positions.size()), positions);
    int at = 0;
    for (const auto& item : *app->Cart)
        for (const TCartItemLine& line : item->Lines) {
            const labserver::XtciDeclaredPosition& position = declaration.Positions[size_t(at++)];
            EXPECT_EQ(position.Quantity, line.Quantity) << "position " << position.Pos;
            std::set<int32_t> artIds;
            if (auto* article = dynamic_cast<const TXTCIArticle*>(line.Product->GetXchg()))
                for (const auto& info : article->PriceInfos)
                    artIds.insert(info.ArtId);
            EXPECT_TRUE(artIds.count(position.ArtId)) << line.Product->GetFullId() << " " << position.ArtId;
        }

    // The program ends and starts again: the interrupted upload is offered and resumed.
    StopProgram();
    boxes.clear();
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes.front().find("abgebrochener Auftrag"), std::string::npos) << boxes.front();
    auto* confirmation = WaitFor<TFrameOrderConfirmation>();
    ASSERT_NE(confirmation, nullptr) << Situation();
    EXPECT_FALSE(app->Order.OrderNumber.empty());
    EXPECT_EQ(confirmation->OrderNumberLabel->Caption(), app->Order.OrderNumber);
    // The resumed order's confirmation names what was chosen before the restart.
    EXPECT_EQ(confirmation->SummaryEMailLabel->Caption(), "erika.road@example.org");
    EXPECT_NE(confirmation->ShippingAddressLabel->Caption().find("Hauptstraße 5a"), std::string::npos)
        << confirmation->ShippingAddressLabel->Caption();
    EXPECT_EQ(confirmation->ShippingAddressLabel1->Caption(), "Lieferadresse:");
    EXPECT_TRUE(confirmation->PickupBranchLabel->isHidden());
    // The resumed upload is over: the main window takes input again, no progress display is left.
    RunUntil([&] { return form->isEnabled() && !form->Notify().ProgressForm(); }, 60000);
    EXPECT_TRUE(form->isEnabled()) << "the main window stays disabled after the upload";
    EXPECT_EQ(form->Notify().ProgressForm(), nullptr);
    EXPECT_TRUE(form->ButtonPanel->isEnabled());
    EXPECT_TRUE(app->UploadFinished) << "the upload screen's close reached the application object";
    Shoot(confirmation, "page24-confirmation");

    {
        std::lock_guard<std::mutex> lock(checkLock);
        EXPECT_EQ(finishChecks.size(), declaration.Files.size());
        for (const auto& [name, same] : finishChecks)
            EXPECT_TRUE(same) << name;
    }
    EXPECT_TRUE(fs::exists(orderFolder)) << "the sent order's folder stays while its confirmation is up";
    confirmation->OKButton->Click();
    RunUntil([&] { return !fs::exists(orderFolder); }, 60000);
    EXPECT_FALSE(fs::exists(orderFolder)) << "the sent order's folder goes once the customer leaves the confirmation";
    ExpectNoSecretsInClear({});
}

// Installed by the system, the program folder is not the customer's to write. The login
// fetches the price lists, the order goes to the lab, and after a restart the login page
// logs the customer in again: what the program wrote is in the user's own data folder, and
// nothing in the program folder changed.
TEST_F(OrderRoadTest, WithAProgramFolderTheUserCannotWriteTheLoginAndTheOrderGoThroughAndItStaysAsInstalled) {
    testsupport::ReadOnlyFolder readOnly(programFolder);
    if (!readOnly.Active())
        std::cerr << "no private mount namespace here: only the program folder's state is checked\n";
    const auto asInstalled = testsupport::FolderState(programFolder);
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    AddPrints();
    TFrameOrderOverview* overview = ReachOverview(true, "erika.readonly@example.org");
    ASSERT_NE(overview, nullptr) << Situation();
    overview->ShippingOKButton->Click();
    auto* confirmation = WaitFor<TFrameOrderConfirmation>();
    ASSERT_NE(confirmation, nullptr) << Situation();
    EXPECT_FALSE(app->Order.OrderNumber.empty());
    EXPECT_FALSE(BoxSaid("Cannot write")) << Situation();
    EXPECT_FALSE(BoxSaid("Fehler (Code")) << Situation();
    // The price lists the login fetched are the user's, and they are the ones read.
    const fs::path userList = fs::path(UserDataRoot()) / "Data" / "tl1.dat";
    ASSERT_TRUE(fs::exists(userList));
    EXPECT_EQ(ExpandPathPlaceholder("{Data}/tl1.dat"), userList.string());
    confirmation->OKButton->Click();
    StopProgram();

    // The next start: the login page logs the customer in.
    boxes.clear();
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    AddPrints();
    form->CartButton->Click();
    auto* cartPage = WaitFor<TFrameOrderMain>();
    ASSERT_NE(cartPage, nullptr);
    for (size_t i = 0; i < app->Order.ShippingChoices.size(); ++i)
        if (app->Order.ShippingChoices[i].DeliveryType == TDeliveryType::dtPostalDelivery)
            cartPage->ShippingCombo->setCurrentIndex(int(i));
    cartPage->ShippingComboChange();
    cartPage->NextButton->Click();
    auto* login = WaitFor<TFrameLogin>();
    ASSERT_NE(login, nullptr) << Situation();
    login->EMailEdit->setText("erika.readonly@example.org");
    login->PasswordEdit->setText(kPassword);
    server->Xtci().ClearRequests();
    login->LoginButton->Click();
    ASSERT_NE(WaitFor<TFrameOrderOverview>(), nullptr) << Situation() << " " << login->LoginErrorLabel->Caption();
    EXPECT_TRUE(app->User.LoggedIn);
    EXPECT_GE(Requests("transferlist_request"), 1) << "the login fetched the price lists";
    EXPECT_FALSE(BoxSaid("Cannot write")) << Situation();
    StopProgram();

    EXPECT_EQ(testsupport::ChangedEntries(asInstalled, testsupport::FolderState(programFolder)),
              std::vector<std::string>{});
}

// "Post" chosen on the cart page stays when the customer looks at the prints and the start
// page in between: the page shows it, its price counts, and the lab gets a postal order.
TEST_F(OrderRoadTest, PostalDeliveryChosenOnTheCartPageStaysAcrossTwoPageChangesAndReachesTheLab) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    AddPrints();
    form->CartButton->Click();
    auto* cartPage = WaitFor<TFrameOrderMain>();
    ASSERT_NE(cartPage, nullptr);
    const int post = cartPage->ShippingCombo->findText("Post");
    ASSERT_GE(post, 0);
    ASSERT_NE(cartPage->ShippingCombo->currentIndex(), post) << "the sample prices preselect the pickup";
    cartPage->ShippingCombo->setCurrentIndex(post);
    emit cartPage->ShippingCombo->activated(post);
    ASSERT_EQ(app->Order.DeliveryType, TDeliveryType::dtPostalDelivery);
    const std::string postPrice = cartPage->ShippingPriceLabel->Caption();
    const std::string postTotal = cartPage->SumPriceLabel->Caption();
    ASSERT_GT(app->Order.ShippingCharges.Price, 0.0f);

    // The prints through the row's "Bearbeiten", then the start page, then the cart again.
    auto* edit = dynamic_cast<TXVButton*>(cartPage->RowChild(0, ordertags::Edit));
    ASSERT_NE(edit, nullptr);
    edit->Click();
    ASSERT_NE(WaitFor<TFrameSetupPrints>(), nullptr) << Situation();
    form->OverviewButton->Click();
    ASSERT_TRUE(RunUntil([&] { return !Current<TFrameSetupPrints>(); })) << Situation();
    form->CartButton->Click();
    cartPage = WaitFor<TFrameOrderMain>();
    ASSERT_NE(cartPage, nullptr) << Situation();
    EXPECT_EQ(cartPage->ShippingCombo->currentText().toStdString(), "Post");
    EXPECT_EQ(app->Order.DeliveryType, TDeliveryType::dtPostalDelivery);
    EXPECT_EQ(cartPage->ShippingPriceLabel->Caption(), postPrice);
    EXPECT_EQ(cartPage->SumPriceLabel->Caption(), postTotal);
    EXPECT_NE(cartPage->Label1->Caption().find("auf dem Postweg"), std::string::npos) << cartPage->Label1->Caption();
    Shoot(cartPage, "page12-post-kept");

    // " Weiter " leads to the login, not to the store search; the lab gets a postal order.
    cartPage->NextButton->Click();
    auto* registration = OpenRegistration();
    ASSERT_NE(registration, nullptr) << Situation();
    FillRegistration(registration, "erika.post@example.org");
    registration->NextButton->Click();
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
    EXPECT_EQ(declaration.DeliveryType, 1) << "postal delivery";
}

// Print quantities of "0" and "-5" in a cart file and in a legacy cart: opened on the cart
// page, each such line orders one print, and the lab takes the order.
TEST_F(OrderRoadTest, PrintQuantitiesOfNoneOrBelowInACartOrALegacyCartAreOrderedOnce) {
    // Carts written in the clear, so that the test can change their quantities.
    testsupport::WriteFile(programFolder / "Debug.cfg", "EnableProtocolLog=1\nDisableEncrypting=1\n");
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    const fs::path folder = testsupport::SandboxFolder() / "carts";
    fs::create_directories(folder);

    // A cart the program saved, two of its quantities then changed.
    AddPrints();
    app->Cart->GetItem(0)->Lines[0].Quantity = 11;
    app->Cart->GetItem(0)->Lines[1].Quantity = 12;
    const fs::path cartFile = folder / "Null.psc";
    app->Cart->FileName = cartFile.string();
    ASSERT_EQ(app->Cart->Save(true, cfWriteFile), 0);
    std::string saved = testsupport::ReadFile(cartFile);
    ASSERT_NE(saved.find("quantity=\"11\""), std::string::npos) << "the cart is written in the clear";
    saved = programroad::Replace(saved, "quantity=\"11\"", "quantity=\"0\"");
    saved = programroad::Replace(saved, "quantity=\"12\"", "quantity=\"-5\"");
    testsupport::WriteFile(cartFile, saved);
    app->CartModified = false;
    ASSERT_TRUE(app->CartHandling(1));

    // A legacy cart with the same quantities, beside copies of its pictures.
    const fs::path samples = programFolder / "Data" / "Samples";
    std::string legacyText = "[General]\nAccount=0\nItems=2\n";
    int n = 0;
    for (const char* name : {"Morgen.jpg", "Abend.jpg"}) {
        const fs::path copy = folder / ("copy_" + std::string(name));
        fs::copy_file(samples / name, copy);
        legacyText += "[" + std::to_string(n) + "]\n" +
                      (n == 0 ? "Quantity=0,2\nProduct=101,102\nItems=2\n" : "Quantity=-5\nProduct=102\nItems=1\n") +
                      "Filename=" + copy.string() + "\nOrigFilename=" + (samples / name).string() + "\n";
        ++n;
    }
    const fs::path legacy = folder / "Alt.qmv";
    testsupport::WriteFile(legacy, legacyText);

    struct Case {
        const char* name;
        fs::path file;
        std::vector<int32_t> declared;  // the positions' quantities, in cart order
    };
    const std::vector<Case> cases = {
        {"a cart file", cartFile, {1, 1, 2, 2, 3, 2}},
        {"a legacy cart", legacy, {1, 2, 1}},
    };
    int customer = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        form->CartButton->Click();
        auto* cartPage = WaitFor<TFrameOrderMain>();
        ASSERT_NE(cartPage, nullptr) << Situation();
        fileToChoose = c.file.string();
        cartPage->CartActionComboBox->setCurrentIndex(1);  // "... laden"
        emit cartPage->CartActionComboBox->activated(1);
        ASSERT_TRUE(RunUntil([&] { return !app->Cart->IsEmpty(); }, 10000)) << Situation();
        for (const auto& item : *app->Cart)
            for (const TCartItemLine& line : item->Lines)
                EXPECT_GE(line.Quantity, 1) << item->GetProductItem()->GetFullId();

        TFrameOrderOverview* overview =
            ReachOverview(false, "null" + std::to_string(++customer) + "@example.org");
        ASSERT_NE(overview, nullptr) << Situation();
        overview->ShippingOKButton->Click();
        ASSERT_NE(WaitFor<TFrameOrderConfirmation>(), nullptr) << Situation();
        const labserver::XtciDeclaration declaration = server->Orders().LastDeclaration();
        EXPECT_TRUE(declaration.Accepted()) << declaration.Error;
        std::vector<int32_t> declared;
        for (const auto& position : declaration.Positions)
            declared.push_back(position.Quantity);
        EXPECT_EQ(declared, c.declared);
        app->CartModified = false;
        ASSERT_TRUE(app->CartHandling(1));
    }
}

// Prints and a mug share the sample lab's key account: the mug joins the prints without the
// mix box, and the lab takes both in one order; a book beside them is still refused.
TEST_F(OrderRoadTest, PrintsAndAMugGoInOneOrderAndABookIsStillRefusedBesideThem) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    AddPrints();
    auto mug = std::make_unique<TProductCartItemData>(Product("products.mug"));
    mug->Lines[0].Quantity = 1;
    const std::string picture = (programFolder / "Data" / "Samples" / "Morgen.jpg").string();
    mug->GetPageDef()->Prints[0]->Pictures[0]->Photo->SetPhoto({picture, picture, false, "", paOutsideDefault});
    boxes.clear();
    ASSERT_TRUE(app->CheckCartMix(mug.get())) << Situation();
    EXPECT_TRUE(boxes.empty()) << Situation();
    app->Cart->AddItem(std::move(mug));

    TPhotoBookRefCartItemData book;
    book.SetProductItem(Product("books.a4.hardcover"));
    choose = [](const std::string&) { return 3; };  // "Abbrechen"
    EXPECT_FALSE(app->CheckCartMix(&book));
    choose = nullptr;
    ASSERT_EQ(boxes.size(), 1u) << Situation();
    EXPECT_NE(boxes[0].find("nicht zusammen mit"), std::string::npos) << boxes[0];
    ASSERT_EQ(app->Cart->GetCount(), 4);

    form->CartButton->Click();
    ASSERT_NE(WaitFor<TFrameOrderMain>(), nullptr) << Situation();
    TFrameOrderOverview* overview = ReachOverview(false, "erika.tasse@example.org");
    ASSERT_NE(overview, nullptr) << Situation();
    overview->ShippingOKButton->Click();
    ASSERT_NE(WaitFor<TFrameOrderConfirmation>(), nullptr) << Situation();
    const labserver::XtciDeclaration declaration = server->Orders().LastDeclaration();
    EXPECT_TRUE(declaration.Accepted()) << declaration.Error;
    std::set<int32_t> formats;  // an article's id is its format's, its input source's and delivery's digits
    for (const auto& position : declaration.Positions)
        formats.insert(position.ArtId / 100);
    EXPECT_TRUE(formats.count(201)) << "the mug";
    EXPECT_TRUE(formats.count(101)) << "the prints";
}

// A camera's picture of a mug gets a text in the editor, as the gifts page opens it;
// the mug is ordered, and the file the lab holds of it carries the text whole.
TEST_F(OrderRoadTest, TheTextDrawnIntoAMugsPictureReachesTheLabWhole) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    const std::string picture =
        textwalk::FlatPhoto((testsupport::SandboxFolder() / "IMG_6000.jpg").string(), 6000, 4000);
    auto mug = std::make_unique<TProductCartItemData>(Product("products.mug"));
    mug->Lines[0].Quantity = 1;
    TPhotoDef* photo = mug->GetPageDef()->Prints[0]->Pictures[0]->Photo.get();
    photo->SetPhoto({picture, picture, false, "", paOutsideDefault});

    textwalk::TTextWalk walk;
    walk.size = 72;
    walk.zoomLevel = 2;
    std::function<int(QDialog*)> other;
    const auto editorWalk = textwalk::Walk(walk, other);
    PictureEditorHost().ShowModal = [&](QDialog* dialog) {
        if (auto* editor = dynamic_cast<TEditPictureDialog_2*>(dialog))
            return editorWalk(*editor);
        return other ? other(dialog) : 0;
    };
    const bool edited = EditPhotoDefPicture(photo, 0, nullptr, EditorPagesAll, 1);
    PictureEditorHost() = {};
    ASSERT_TRUE(edited);
    textwalk::ExpectWhole(walk);
    ASSERT_TRUE(photo->IsTemp);
    ASSERT_TRUE(app->CheckCartMix(mug.get())) << Situation();
    app->Cart->AddItem(std::move(mug));

    std::mutex lock;
    std::string ocsid;
    server->OrderUploads().SetOnFinish([&](const std::string& session) {
        std::lock_guard<std::mutex> guard(lock);
        ocsid = session;
    });
    TFrameOrderOverview* overview = ReachOverview(false, "erika.schrift@example.org");
    ASSERT_NE(overview, nullptr) << Situation();
    overview->ShippingOKButton->Click();
    ASSERT_NE(WaitFor<TFrameOrderConfirmation>(), nullptr) << Situation();
    server->OrderUploads().SetOnFinish({});
    std::lock_guard<std::mutex> guard(lock);
    const auto files = server->OrderUploads().Files(ocsid);
    ASSERT_EQ(files.size(), 1u) << "the mug's picture";
    const QImage received = platform::graphics::DecodePicture(server->OrderUploads().FileOf(ocsid, files[0].Name).string());
    ASSERT_FALSE(received.isNull());
    const double k = received.width() / 6000.0;  // the mug shows the picture's whole width
    EXPECT_PRED2(textwalk::CapOf, textwalk::RedInkHeight(received, received.rect()), walk.pictureEm * k);
}

TEST_F(OrderRoadTest, TheCDBranchWritesTheSamplePhotoBookIntoAnISOImage) {
    // No writable drive: the order goes into an ISO image the user names.
    SetDiscBurnerFactory([] { return platform::disc::CreateLibBurnBurner({}, false); });
    const std::string image = (testsupport::SandboxFolder() / "Bestellung.iso").string();
    SetISOSaveDialogHandler([&](const TISOSaveDialog&) { return image; });
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    AddBook();

    // Page 12: a CD is handed in at a store, so the pickup is chosen first.
    form->CartButton->Click();
    auto* cartPage = WaitFor<TFrameOrderMain>();
    ASSERT_NE(cartPage, nullptr);
    int pickup = -1;
    for (size_t i = 0; i < app->Order.ShippingChoices.size(); ++i)
        if (app->Order.ShippingChoices[i].DeliveryType == TDeliveryType::dtPickupAtStore)
            pickup = int(i);
    ASSERT_GE(pickup, 0) << "the sample prices offer a pickup";
    cartPage->ShippingCombo->setCurrentIndex(pickup);
    cartPage->ShippingComboChange();
    ASSERT_TRUE(cartPage->CDBurnAndSendRadio->isEnabled());
    cartPage->CDBurnAndSendRadio->setChecked(true);
    cartPage->NextButton->Click();

    // Page 42: the delivery address; page 16 writes the image.
    auto* delivery = WaitFor<TFrameEditDeliveryInfo>();
    ASSERT_NE(delivery, nullptr);
    delivery->SalutationCombo->setCurrentIndex(0);
    delivery->FirstNameEdit->setText("Erika");
    delivery->LastNameEdit->setText("Muster");
    delivery->StreetEdit->setText("Hauptstraße");
    delivery->HouseNumberEdit->setText("5a");
    delivery->TermsCheckBox->SetChecked(true);
    delivery->ZipEdit->setText("10115");
    delivery->CityEdit->setText("Berlin");
    delivery->EMailEdit->setText("erika@example.org");
    delivery->NextButton->Click();
    auto* burn = WaitFor<TFrameCDBurn>();
    ASSERT_NE(burn, nullptr) << Situation();
    burn->CDBurnButton->Click();
    ASSERT_TRUE(RunUntil([&] { return burn->State() == TFrameCDBurn::TState::Done; }))
        << burn->BurnStatusLabel->Caption() << " / " << burn->ErrorLabel->Caption();
    const auto files = disctest::ImageFiles(image);
    EXPECT_EQ(std::count_if(files.begin(), files.end(),
                            [](const std::string& f) { return f.find("File_") != std::string::npos; }),
              25)
        << "a file for the cover's and each page's picture";
    EXPECT_EQ(std::count_if(files.begin(), files.end(),
                            [](const std::string& f) { return f.find("order.txt") != std::string::npos; }),
              1);
    StopProgram();
    FreeDiscRecorder();
    SetDiscBurnerFactory({});
    SetISOSaveDialogHandler({});
    CDOrderRunning = false;
}

// A customer who logged in and then orders on CD: the delivery form, as the sample form
// configuration shows it, takes the account's street and house number each into its own field.
TEST_F(OrderRoadTest, TheCDOrderFormTakesALoggedInCustomersHouseNumberIntoItsOwnField) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    TUVOUser customer = labtest::Customer("erika.linden@example.org");
    customer.Password = kPassword;
    customer.Addresses[0].Street = "Lindenstraße 12";
    app->OrderInterface->Protocol().UserRegistration(customer);
    AddBook();
    ASSERT_TRUE(AppNavigation().Navigate(pages::Login));
    auto* login = WaitFor<TFrameLogin>();
    ASSERT_NE(login, nullptr) << Situation();
    login->EMailEdit->setText("erika.linden@example.org");
    login->PasswordEdit->setText(kPassword);
    login->LoginButton->Click();
    ASSERT_TRUE(RunUntil([&] { return app->User.LoggedIn; })) << Situation();

    form->CartButton->Click();
    auto* cartPage = WaitFor<TFrameOrderMain>();
    ASSERT_NE(cartPage, nullptr) << Situation();
    // The logged-in customer's shipping choices come with the lab's answer; the pickup is among them.
    const auto pickupChoice = [&] {
        for (size_t i = 0; i < app->Order.ShippingChoices.size(); ++i)
            if (app->Order.ShippingChoices[i].DeliveryType == TDeliveryType::dtPickupAtStore &&
                int(i) < cartPage->ShippingCombo->count())
                return int(i);
        return -1;
    };
    ASSERT_TRUE(RunUntil([&] { return pickupChoice() >= 0; }))
        << testsupport::Awaited("the pickup among the shipping choices") << Situation();
    cartPage->ShippingCombo->setCurrentIndex(pickupChoice());
    cartPage->ShippingComboChange();
    ASSERT_TRUE(cartPage->CDBurnAndSendRadio->isEnabled());
    cartPage->CDBurnAndSendRadio->setChecked(true);
    cartPage->NextButton->Click();
    auto* delivery = WaitFor<TFrameEditDeliveryInfo>();
    ASSERT_NE(delivery, nullptr) << Situation();
    RunUntil([&] { return delivery->isVisible(); });
    EXPECT_TRUE(delivery->HouseNumberEdit->isVisible());
    EXPECT_EQ(delivery->StreetEdit->text().toStdString(), "Lindenstraße");
    EXPECT_EQ(delivery->HouseNumberEdit->text().toStdString(), "12");
    delivery->TermsCheckBox->SetChecked(true);
    EXPECT_TRUE(delivery->NextButton->isEnabled());
    delivery->NextButton->Click();
    EXPECT_EQ(app->User.Addresses.at(0).Street, "Lindenstraße 12");
    EXPECT_NE(WaitFor<TFrameCDBurn>(), nullptr) << Situation();
}

TEST_F(OrderRoadTest, AStalledRegistrationEndsInTheMessageBoxWithinItsDeadlineAndRetryRegisters) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ShortLimits();
    AddPrints();
    form->CartButton->Click();
    auto* cartPage = WaitFor<TFrameOrderMain>();
    ASSERT_NE(cartPage, nullptr);
    cartPage->NextButton->Click();
    auto* registration = OpenRegistration();
    ASSERT_NE(registration, nullptr);
    FillRegistration(registration, "erika.stall@example.org");

    // The line dies mid-request: every new connection passes its first bytes, then nothing
    // more, and never closes. Connections kept from before are closed, so that one is new.
    GetINA().DisconnectAll();
    server->ArmFault({labserver::FaultKind::Stall, labserver::FaultSide::Request, 900, 1000, 0});
    bool cancelShown = false;
    std::string closeAnswer;
    choose = [&](const std::string& text) {
        if (text.find("tauscht gerade Daten") != std::string::npos) {
            closeAnswer = text;
            return 1;
        }
        // The failure's box: the line is back, and the customer tries again. The retry runs
        // under the program's own limits: the short ones would cut a busy machine's working
        // request too, and its retry would then meet the account the cut one made.
        server->ClearFault();
        GetINA().SetLimits(TINALimits{});
        return 4;
    };
    const auto started = std::chrono::steady_clock::now();
    registration->NextButton->Click();
    // The wait shows the progress window, and its "Abbrechen" stays while the line is dead.
    ASSERT_TRUE(RunUntil([&] { return form->Notify().ProgressForm() && form->Notify().ProgressForm()->isVisible(); },
                         10000));
    TProgressForm* progress = form->Notify().ProgressForm();
    cancelShown = progress->CancelButton->isVisible() && progress->CancelButton->isEnabled();
    EXPECT_TRUE(cancelShown);
    // Closing the window meanwhile says why it stays.
    form->close();
    EXPECT_TRUE(RunUntil([&] { return !closeAnswer.empty(); }, 60000));
    EXPECT_TRUE(form->isVisible()) << "the window stays while the request runs";

    ASSERT_TRUE(RunUntil([&] { return BoxSaid("Das Labor antwortet nicht"); }, 30000)) << Situation();
    const double took = SecondsSince(started);
    // One stalled request: cut after its limit, not after minutes.
    EXPECT_LT(took, 3 * StallSeconds + 8.0) << took << " s";
    // Retry on a working line registers the customer once and goes on (to the store
    // search for the pickup the cart page chose, else to the overview).
    ASSERT_TRUE(RunUntil([&] { return Current<TFrameOrderOverview>() || Current<TFrameStoreSearch>(); }))
        << Situation();
    EXPECT_TRUE(server->Accounts().HasAccount("erika.stall@example.org"));
    EXPECT_EQ(Requests("useradd_request"), 1) << "the stalled attempt never reached the lab's account";
}

TEST_F(OrderRoadTest, ASilentLabIsToldWithinSecondsWithCancelAndRetryAndRetrySendsTheRequestAgain) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    AddPrints();
    form->CartButton->Click();
    auto* cartPage = WaitFor<TFrameOrderMain>();
    ASSERT_NE(cartPage, nullptr);
    cartPage->NextButton->Click();
    auto* registration = OpenRegistration();
    ASSERT_NE(registration, nullptr);
    FillRegistration(registration, "erika.silent@example.org");

    // The lab takes the connections and then keeps silent; the program's own limits.
    GetINA().DisconnectAll();
    server->ArmFault({labserver::FaultKind::Stall, labserver::FaultSide::Request, 900, 1000, 0});
    const auto started = std::chrono::steady_clock::now();
    registration->NextButton->Click();
    TProgressForm* progress = nullptr;
    ASSERT_TRUE(RunUntil([&] {
        progress = form->Notify().ProgressForm();
        return progress && progress->isVisible() && progress->NoAnswerShown();
    }, 30000)) << "the customer is told within 30 s; " << Situation();
    const double took = SecondsSince(started);
    EXPECT_LT(took, 30.0) << took << " s";
    EXPECT_GE(took, TProgressForm::NoAnswerNoticeMs / 1000.0 - 1.0) << took << " s";
    EXPECT_NE(progress->DescriptionLabel->Caption().find("Das Labor antwortet nicht"), std::string::npos);
    EXPECT_TRUE(progress->CancelButton->isVisible() && progress->CancelButton->isEnabled());
    EXPECT_TRUE(progress->RetryButton->isVisible() && progress->RetryButton->isEnabled());
    EXPECT_EQ(progress->RetryButton->Caption(), "Wiederholen");
    EXPECT_LE(progress->CancelButton->geometry().right(), progress->RetryButton->geometry().left())
        << "side by side";
    Shoot(progress, "progress-no-answer");

    // The line is back; "Wiederholen" sends the registration again, and the road goes on.
    server->ClearFault();
    progress->RetryButton->Click();
    ASSERT_TRUE(RunUntil([&] { return Current<TFrameOrderOverview>() || Current<TFrameStoreSearch>(); }))
        << Situation();
    EXPECT_TRUE(server->Accounts().HasAccount("erika.silent@example.org"));
    EXPECT_FALSE(BoxSaid("Das Labor antwortet nicht")) << "no box asks again what the customer chose";
    EXPECT_LT(SecondsSince(started), 60.0);
}

// An order whose declaration meets a silent lab, right after its pictures were prepared:
// the progress window says so within its notice time and offers "Wiederholen" beside
// "Abbrechen", and both do what they say. The preparation's window is taken over by the
// request, with the request's own cancel.
TEST_F(OrderRoadTest, ASilentLabAfterThePicturesArePreparedIsToldAndRetryOrCancelDoWhatTheySay) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    AddPrints();
    struct Case {
        const char* name;
        bool retry;  // else "Abbrechen"
    };
    const Case cases[] = {{"Wiederholen", true}, {"Abbrechen", false}};
    int customer = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        TFrameOrderOverview* overview =
            ReachOverview(true, "erika.prepared" + std::to_string(++customer) + "@example.org");
        ASSERT_NE(overview, nullptr) << Situation();
        // The lab takes the connections and then keeps silent.
        GetINA().DisconnectAll();
        server->ArmFault({labserver::FaultKind::Stall, labserver::FaultSide::Request, 900, 1000, 0});
        const int declarations = Requests("orderdeclaration_request");
        const auto started = std::chrono::steady_clock::now();
        overview->ShippingOKButton->Click();
        TProgressForm* progress = nullptr;
        ASSERT_TRUE(RunUntil([&] {
            progress = form->Notify().ProgressForm();
            return progress && progress->isVisible() && progress->NoAnswerShown();
        }, 30000)) << "the customer is told within 30 s; " << Situation();
        const double took = SecondsSince(started);
        EXPECT_LT(took, 30.0) << took << " s";
        EXPECT_EQ(progress->Mode, AppNotify::Server) << "the window says that data go to the lab";
        EXPECT_NE(progress->DescriptionLabel->Caption().find("Das Labor antwortet nicht"), std::string::npos);
        ASSERT_TRUE(progress->CancelButton->isVisible() && progress->CancelButton->isEnabled());
        ASSERT_TRUE(progress->RetryButton->isVisible() && progress->RetryButton->isEnabled());
        EXPECT_FALSE(BoxSaid("Das Labor antwortet nicht")) << "the notice comes before the request's limit";
        Shoot(progress, c.retry ? "progress-no-answer-after-preparing" : "progress-no-answer-cancel");

        server->ClearFault();
        if (c.retry) {
            // The line is back: the order is declared again and goes on to its confirmation.
            progress->RetryButton->Click();
            ASSERT_TRUE(RunUntil([&] { return Current<TFrameOrderConfirmation>() != nullptr; }, 60000))
                << Situation();
            EXPECT_EQ(Requests("orderfinish_request"), 1);
            EXPECT_FALSE(BoxSaid("Das Labor antwortet nicht")) << "no box asks again what the customer chose";
            // The next case orders anew.
            AddPrints();
        } else {
            // The request is cut at once, not at its limit: back on the overview, nothing sent.
            const auto cancelled = std::chrono::steady_clock::now();
            progress->CancelButton->Click();
            ASSERT_TRUE(RunUntil([&] { return !form->Notify().ProgressForm() && form->isEnabled(); }, 10000))
                << Situation();
            EXPECT_LT(SecondsSince(cancelled), 10.0);
            EXPECT_EQ(Current<TFrameOrderOverview>(), overview);
            EXPECT_TRUE(overview->ShippingOKButton->isEnabled());
            EXPECT_EQ(Requests("orderdeclaration_request"), declarations) << "the cut declaration never arrived";
            EXPECT_FALSE(BoxSaid("Das Labor antwortet nicht")) << "no box asks again what the customer chose";
        }
    }
}

// An upload the lab stops taking: the upload screen says so within the notice time and
// offers "Wiederholen" beside "Abbrechen"; "Wiederholen" sends the picture again and the
// order goes on. Once offered, neither button moves when the line moves again.
TEST_F(OrderRoadTest, AnUploadTheLabStopsTakingIsToldOnTheUploadScreenAndRetrySendsThePictureAgain) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    AddPrints();
    TFrameOrderOverview* overview = ReachOverview(true, "erika.upload.silent@example.org");
    ASSERT_NE(overview, nullptr) << Situation();
    server->ArmUploadFault({labserver::FaultKind::Stall, labserver::FaultSide::Request, 6000, 1000, 0});
    overview->ShippingOKButton->Click();
    TUploadFrame* upload = nullptr;
    ASSERT_TRUE(RunUntil([&] { return (upload = dynamic_cast<TUploadFrame*>(form->UploadScreen())) != nullptr; },
                         30000)) << Situation();
    const auto shown = std::chrono::steady_clock::now();
    ASSERT_TRUE(RunUntil([&] {
        upload = dynamic_cast<TUploadFrame*>(form->UploadScreen());
        return upload && upload->NoAnswerShown();
    }, 30000)) << "the customer is told within 30 s; " << Situation();
    const double took = SecondsSince(shown);
    EXPECT_LT(took, 30.0) << took << " s";
    EXPECT_FALSE(BoxSaid("Das Labor antwortet nicht")) << "the notice comes before the request's limit";
    EXPECT_TRUE(screens::IsShownIn(upload->NoAnswerLabel, upload));
    EXPECT_NE(upload->NoAnswerLabel->Caption().find("Das Labor antwortet nicht"), std::string::npos);
    EXPECT_TRUE(screens::IsShownIn(upload->RetryUploadButton, upload) && upload->RetryUploadButton->isEnabled());
    EXPECT_EQ(upload->RetryUploadButton->Caption(), "Wiederholen");
    EXPECT_TRUE(screens::IsShownIn(upload->CancelUploadButton, upload));
    EXPECT_LE(upload->CancelUploadButton->geometry().right(), upload->RetryUploadButton->geometry().left())
        << "side by side";
    Shoot(upload, "upload-no-answer");

    server->ClearUploadFault();
    upload->RetryUploadButton->Click();
    ASSERT_TRUE(RunUntil([&] { return Current<TFrameOrderConfirmation>() != nullptr; }, 60000)) << Situation();
    EXPECT_EQ(Requests("orderfinish_request"), 1);
    EXPECT_FALSE(BoxSaid("Das Labor antwortet nicht")) << "no box asks again what the customer chose";
    EXPECT_FALSE(BoxSaid("wirklich abbrechen")) << "Wiederholen is no cancel";
}

// A slow line: the lab reads every byte as it comes, only slowly, and each picture
// takes longer than the time an upload's answer may take. The line is never silent:
// 16 prints go through without a retry, and the upload screen counts the pictures
// the lab has, to "16 / 16".
TEST_F(OrderRoadTest, ASlowLineTakesSixteenPrintsWithoutARetryAndTheScreenCountsThemAll) {
    // The line's figures scaled down from 20 KB/s and 1 MB prints: the same ratio of a
    // picture's time to the answer's bound, with a silence bound no pause reaches.
    constexpr uint64_t Rate = 48 * 1024;
    constexpr int Prints = 16;
    TINALimits limits;
    limits.LowSpeedSeconds = 15;
    limits.UploadAnswerTime = std::chrono::milliseconds(1000);
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    GetINA().SetLimits(limits);
    // Noise compresses badly: every print is a picture of some 100 KB at the lab.
    std::mt19937 random(99);
    for (int n = 0; n < Prints; ++n) {
        QImage image(400, 300, QImage::Format_RGB888);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb(int(random() % 256), int(random() % 256), int(random() % 256)));
        const fs::path picture = testsupport::TempFolder() / ("Langsam_" + std::to_string(n + 1) + ".jpg");
        ASSERT_TRUE(platform::graphics::SaveJpeg(image, picture.string(), 95));
        auto item = std::make_unique<TPrintCartItemData>();
        item->SetProductItem(Product("prints.9x13"));
        item->SetLineCount(1);
        item->Lines[0].Quantity = 1;
        item->GetPictureDef()->Photo->SetPhoto({picture.string(), picture.string(), false, "", paInsideDefault});
        app->Cart->AddItem(std::move(item));
    }
    TFrameOrderOverview* overview = ReachOverview(true, "erika.slow.line@example.org");
    ASSERT_NE(overview, nullptr) << Situation();
    server->Throttle(Rate);
    overview->ShippingOKButton->Click();
    std::set<std::string> counts;
    std::string orderFolder;
    ASSERT_TRUE(RunUntil([&] {
        if (auto* upload = dynamic_cast<TUploadFrame*>(form->UploadScreen())) {
            counts.insert(upload->ImageProgressLabel->Caption());
            if (orderFolder.empty())
                orderFolder = app->Configuration->Values("LastTmpOrderDir");
        }
        return Current<TFrameOrderConfirmation>() != nullptr || !boxes.empty();
    }, 600000)) << Situation();
    server->Throttle(0);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    ASSERT_NE(Current<TFrameOrderConfirmation>(), nullptr) << Situation();

    const std::vector<std::string> received = server->OrderUploads().Received();
    EXPECT_EQ(received.size(), size_t(Prints));
    EXPECT_EQ(std::set<std::string>(received.begin(), received.end()).size(), size_t(Prints));
    EXPECT_EQ(server->UploadConnections(), Prints) << "each picture went once";
    EXPECT_EQ(Requests("uploadctrl_request"), Prints + 1) << "no retry";
    EXPECT_TRUE(counts.count("16 / 16")) << "the screen follows the lab's count";
    // Each picture took longer at this rate than its answer may take: a limit on the
    // whole upload's time would have cut every one.
    ASSERT_FALSE(orderFolder.empty());
    uint64_t smallest = UINT64_MAX;
    int files = 0;
    for (const auto& entry : fs::directory_iterator(orderFolder))
        if (entry.path().extension() == ".jpg") {
            smallest = std::min<uint64_t>(smallest, entry.file_size());
            ++files;
        }
    EXPECT_EQ(files, Prints);
    EXPECT_GT(double(smallest) / double(Rate), 1.5) << smallest << " bytes";
}

// Two pictures of the cart deleted before the order is sent: the box names both, as
// gone, and nothing reaches the lab.
TEST_F(OrderRoadTest, AnOrderWithTwoDeletedPicturesNamesBothAsGone) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    const fs::path samples = programFolder / "Data" / "Samples";
    const fs::path own = testsupport::TempFolder() / "Urlaub";
    fs::create_directories(own);
    for (const char* name : {"Morgen.jpg", "Mittag.jpg", "Abend.jpg"}) {
        fs::copy_file(samples / name, own / name);
        auto item = std::make_unique<TPrintCartItemData>();
        item->SetProductItem(Product("prints.9x13"));
        item->Lines[0].Quantity = 1;
        const std::string picture = (own / name).string();
        item->GetPictureDef()->Photo->SetPhoto({picture, picture, false, "", paInsideDefault});
        app->Cart->AddItem(std::move(item));
    }
    TFrameOrderOverview* overview = ReachOverview(true, "erika.gone@example.org");
    ASSERT_NE(overview, nullptr) << Situation();
    fs::remove(own / "Morgen.jpg");
    fs::remove(own / "Abend.jpg");
    overview->ShippingOKButton->Click();
    ASSERT_TRUE(RunUntil([&] { return !boxes.empty(); }, 60000)) << Situation();
    const std::string box = boxes.front();
    EXPECT_NE(box.find("gibt es nicht mehr"), std::string::npos) << box;
    EXPECT_NE(box.find((own / "Morgen.jpg").string()), std::string::npos) << box;
    EXPECT_NE(box.find((own / "Abend.jpg").string()), std::string::npos) << box;
    EXPECT_EQ(box.find("Mittag.jpg"), std::string::npos) << box;
    EXPECT_EQ(box.find("kann nicht gelesen"), std::string::npos) << box;
    EXPECT_EQ(Requests("orderdeclaration_request"), 0) << "nothing went to the lab";
}

// The lab refuses a picture larger than it takes: the box names the customer's picture,
// not the order's file name, and advises no retry that cannot help.
TEST_F(OrderRoadTest, APictureTooLargeForTheLabIsNamedAsTheCustomersAndNoRetryIsAdvised) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    AddPrints();
    server->Orders().SetMaxFileSize(1000);
    TFrameOrderOverview* overview = ReachOverview(true, "erika.large@example.org");
    ASSERT_NE(overview, nullptr) << Situation();
    overview->ShippingOKButton->Click();
    ASSERT_TRUE(RunUntil([&] { return !boxes.empty(); }, 60000)) << Situation();
    const std::string box = boxes.front();
    const std::string first = (programFolder / "Data" / "Samples" / "Morgen.jpg").string();
    EXPECT_NE(box.find("Das Labor nimmt das Bild \"" + first + "\" nicht an"), std::string::npos) << box;
    EXPECT_EQ(box.find("File_"), std::string::npos) << box;
    EXPECT_EQ(box.find("später noch einmal"), std::string::npos) << box;
    EXPECT_EQ(box.find("Wiederholen"), std::string::npos) << box;
}

// A damaged book file in the cart: the order names the book and says in German that its
// file is damaged; the parser's own words stay in the report log.
TEST_F(OrderRoadTest, ADamagedBookInTheOrderIsToldInGerman) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    const fs::path book = testsupport::TempFolder() / "Kaputt.pbf";
    const std::string whole = testsupport::ReadFile(programFolder / "Data" / "Samples" / "Fotobuch.pbf");
    testsupport::WriteFile(book, whole.substr(0, whole.size() / 2));
    auto item = std::make_unique<TPhotoBookRefCartItemData>();
    item->SetProductItem(Product("books.a4.hardcover.s24"));
    item->BookFile = book.string();
    item->PageCount = 24;
    app->Cart->AddItem(std::move(item));
    TFrameOrderOverview* overview = ReachOverview(true, "erika.book@example.org");
    ASSERT_NE(overview, nullptr) << Situation();
    overview->ShippingOKButton->Click();
    ASSERT_TRUE(RunUntil([&] { return !boxes.empty(); }, 60000)) << Situation();
    const std::string box = boxes.front();
    EXPECT_NE(box.find("Das Fotobuch \"" + book.string() + "\" kann nicht bestellt werden."), std::string::npos)
        << box;
    EXPECT_NE(box.find("Die Datei ist beschädigt"), std::string::npos) << box;
    for (const char* english : {"Error", "EDOMParseError", "parsing"})
        EXPECT_EQ(box.find(english), std::string::npos) << english << " in " << box;
}

// "Abbrechen" on the upload screen asks first; when the order is placed and confirmed
// while the question is open, a "Ja" then stops nothing and leaves the confirmation.
TEST_F(OrderRoadTest, AYesToTheCancelQuestionAfterTheOrderWasPlacedLeavesItsConfirmation) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    AddPrints();
    TFrameOrderOverview* overview = ReachOverview(true, "erika.late.cancel@example.org");
    ASSERT_NE(overview, nullptr) << Situation();
    // The customer asks to cancel and hesitates; meanwhile the upload ends and the order
    // is placed and confirmed. Then the customer says "Ja". The lab holds the first
    // picture until the question is open, so the upload screen is there to be pressed.
    server->ArmUploadFault({labserver::FaultKind::Hold, labserver::FaultSide::Request, 6000, 1, 0});
    answerer->stop();
    std::string asked;
    bool released = false;
    QTimer customer;
    QObject::connect(&customer, &QTimer::timeout, [&] {
        TFormInfoBox* box = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* shown = dynamic_cast<TFormInfoBox*>(widget); shown && shown->isVisible())
                box = shown;
        if (!box)
            return;
        if (!Current<TFrameOrderConfirmation>()) {
            // The question is open: the lab takes the picture now.
            if (!released) {
                released = true;
                server->ClearUploadFault();
            }
            return;
        }
        if (auto* view = box->findChild<QTextBrowser*>())
            asked = view->toPlainText().toStdString();
        box->done(6);
    });
    customer.start(10);
    // "Abbrechen" is pressed while the screen is there (it goes when the upload ends).
    bool pressed = false;
    QTimer press;
    QObject::connect(&press, &QTimer::timeout, [&] {
        auto* upload = dynamic_cast<TUploadFrame*>(form->UploadScreen());
        if (pressed || !upload || !upload->isVisible() || !upload->Cancel)
            return;
        pressed = true;
        upload->CancelUploadButton->Click();
    });
    press.start(1);
    overview->ShippingOKButton->Click();
    ASSERT_TRUE(RunUntil([&] { return pressed && !asked.empty(); }, 60000)) << Situation();
    EXPECT_TRUE(released) << "the question was open before the upload went on";
    press.stop();
    customer.stop();
    answerer->start(10);
    EXPECT_NE(asked.find("wirklich abbrechen"), std::string::npos) << asked;
    testsupport::Settle();
    auto* confirmation = Current<TFrameOrderConfirmation>();
    ASSERT_NE(confirmation, nullptr) << "the placed order's confirmation stays; " << Situation();
    EXPECT_FALSE(app->Order.OrderNumber.empty());
    EXPECT_EQ(confirmation->OrderNumberLabel->Caption(), app->Order.OrderNumber);
    EXPECT_EQ(Requests("orderfinish_request"), 1);
}

// The store search on a line that breaks: the customer hears of it in the message box,
// not of an empty list, and Retry on the working line finds the stores.
TEST_F(OrderRoadTest, ABrokenLineDuringTheStoreSearchIsToldAndRetryFindsTheStores) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ShortLimits();
    AddPrints();
    ASSERT_TRUE(Register(true, "erika.stores@example.org")) << Situation();
    auto* search = WaitFor<TFrameStoreSearch>();
    ASSERT_NE(search, nullptr) << Situation();

    // The line breaks: every new connection is cut 100 bytes into the lab's answer.
    GetINA().DisconnectAll();
    server->ArmFault({labserver::FaultKind::Truncate, labserver::FaultSide::Response, 100, 1000, 0});
    choose = [&](const std::string&) {
        server->ClearFault();  // the line is back, and the customer tries again
        return 4;
    };
    search->SearchEdit->setText("10115");
    search->BtnSearch->Click();
    ASSERT_TRUE(RunUntil([&] { return BoxSaid("Die Verbindung zum Labor ist unterbrochen worden"); }, 30000)) << Situation();
    ASSERT_TRUE(RunUntil([&] { return search->BranchListView->topLevelItemCount() > 0; }, 30000)) << Situation();
    EXPECT_EQ(std::count_if(boxes.begin(), boxes.end(),
                            [](const std::string& box) { return box.find("Die Verbindung zum Labor ist unterbrochen worden") != std::string::npos; }),
              1);
    EXPECT_EQ(Current<TFrameStoreSearch>(), search);
}

TEST_F(OrderRoadTest, AFailedUploadEndsInTheMessageBoxWithinItsDeadlineAndTheOverviewSaysNothingWasSent) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ShortLimits();
    AddPrints();
    // A pickup: the payment panel is hidden, and the failure must be told all the same.
    TFrameOrderOverview* overview = ReachOverview(true, "erika.pickup@example.org");
    ASSERT_NE(overview, nullptr) << Situation();
    ASSERT_TRUE(overview->PaymentPanel->isHidden());
    // Each picture's connection passes a few kilobytes, then stalls.
    server->ArmUploadFault({labserver::FaultKind::Stall, labserver::FaultSide::Request, 6000, 1000, 0});
    bool cancelWhileStalled = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (TUploadScreen* upload = form->UploadScreen(); upload && upload->isVisible())
            if (auto* cancel = upload->findChild<TXVButton*>("CancelUploadButton"))
                cancelWhileStalled = cancelWhileStalled || (cancel->isVisible() && cancel->isEnabled());
    });
    watch.start(20);
    const auto started = std::chrono::steady_clock::now();
    overview->ShippingOKButton->Click();
    ASSERT_TRUE(RunUntil([&] { return BoxSaid("Das Labor antwortet nicht"); }, 30000)) << Situation();
    const double took = SecondsSince(started);
    EXPECT_LT(took, 3 * StallSeconds + 10.0) << took << " s";
    EXPECT_TRUE(cancelWhileStalled) << "the upload screen's Abbrechen stays while the line is dead";
    // Abort: back on the overview, which says that nothing was sent, ready to send again.
    ASSERT_TRUE(RunUntil([&] { return !form->UploadScreen() && form->isEnabled(); }, 60000));
    EXPECT_EQ(Current<TFrameOrderOverview>(), overview);
    EXPECT_TRUE(screens::IsShownIn(overview->ShippingErrorLabel, overview)) << Situation();
    EXPECT_NE(overview->ShippingErrorLabel->Caption().find("nicht abgeschickt"), std::string::npos);
    EXPECT_TRUE(overview->ShippingOKButton->isEnabled());
    EXPECT_EQ(Requests("orderfinish_request"), 0);
    EXPECT_EQ(Current<TFrameOrderConfirmation>(), nullptr);
    Shoot(overview, "page14-not-sent");

    // Sent again once the line works: the new order takes the failed one's place, and the
    // failed one's folder with its prepared pictures goes.
    const fs::path failedFolder = app->Configuration->Values("LastTmpOrderDir");
    ASSERT_TRUE(fs::exists(failedFolder / "resume.dat")) << failedFolder;
    server->ClearUploadFault();
    overview->ShippingOKButton->Click();
    auto* confirmation = WaitFor<TFrameOrderConfirmation>();
    ASSERT_NE(confirmation, nullptr) << Situation();
    EXPECT_NE(fs::path(app->Configuration->Values("LastTmpOrderDir")), failedFolder);
    EXPECT_FALSE(fs::exists(failedFolder)) << "the failed order's folder is not left behind";
}

// A finish the lab answers without an order number is told in the program's words,
// with no word of the program's own English detail, which the report log keeps.
TEST_F(OrderRoadTest, AFinishAnsweredWithoutAnOrderNumberIsToldInTheProgramsWordsAlone) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    AddPrints();
    TFrameOrderOverview* overview = ReachOverview(true, "erika.nonumber@example.org");
    ASSERT_NE(overview, nullptr) << Situation();
    server->Xtci().Script("orderfinish_request", labserver::XtciAnswer{});
    overview->ShippingOKButton->Click();
    const std::string told = "Kommunikationsproblem mit dem Server (Code 2099). Bitte versuchen Sie es später noch einmal.";
    ASSERT_TRUE(RunUntil([&] { return BoxSaid(told); }, 60000)) << Situation();
    for (const std::string& box : boxes)
        EXPECT_EQ(box.find("order number"), std::string::npos) << box;
    EXPECT_EQ(Requests("orderfinish_request"), 1);
    const std::string log = testsupport::ReadFile(GetLogFolder() / "Reports.log");
    EXPECT_NE(log.find("the order server gave no order number"), std::string::npos) << "the detail goes to the log";
}

TEST_F(OrderRoadTest, AKillAfterTheFinishAnswerShowsThePlacedOrderAtTheNextStartAndSendsNothingAgain) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    AddPrints();
    TFrameOrderOverview* overview = ReachOverview(true, "erika.kill@example.org");
    ASSERT_NE(overview, nullptr) << Situation();
    const std::string store = app->Order.PickupStore.Name;
    ASSERT_FALSE(store.empty());

    // What a kill leaves on disk the moment the finish has answered: the program is
    // about to close the session. Its order folder and the user's hive are kept as they are.
    const fs::path hive = platform::registry::HiveFile(platform::registry::Hive::CurrentUser);
    const fs::path kept = testsupport::SandboxFolder() / "at-the-kill";
    std::string orderFolder;
    std::mutex keptLock;
    server->Xtci().SetResponder("endsession_request", [&](const labserver::XtciRequestRecord&) {
        std::lock_guard<std::mutex> lock(keptLock);
        fs::create_directories(kept);
        fs::copy(orderFolder, kept / "order", fs::copy_options::recursive);
        fs::copy_file(hive, kept / "hive.xml");
        return labserver::XtciAnswer{};
    });
    overview->ShippingOKButton->Click();
    orderFolder = app->Configuration->Values("LastTmpOrderDir");
    auto* confirmation = WaitFor<TFrameOrderConfirmation>();
    ASSERT_NE(confirmation, nullptr) << Situation();
    const std::string number = app->Order.OrderNumber;
    ASSERT_FALSE(number.empty());
    EXPECT_EQ(Requests("orderfinish_request"), 1);

    // The kill: the program is gone, its disk as it was at that moment.
    StopProgram();
    {
        std::lock_guard<std::mutex> lock(keptLock);
        ASSERT_TRUE(fs::exists(kept / "order" / "resume.dat"));
        fs::remove_all(orderFolder);
        fs::copy(kept / "order", orderFolder, fs::copy_options::recursive);
        fs::copy_file(kept / "hive.xml", hive, fs::copy_options::overwrite_existing);
    }
    server->Xtci().ClearRequests();
    boxes.clear();

    // The next start: the placed order's confirmation, no question, nothing sent again.
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    confirmation = WaitFor<TFrameOrderConfirmation>();
    ASSERT_NE(confirmation, nullptr) << Situation();
    EXPECT_EQ(confirmation->OrderNumberLabel->Caption(), number);
    EXPECT_FALSE(BoxSaid("abgebrochener Auftrag")) << "a placed order is not offered again";
    EXPECT_EQ(Requests("orderfinish_request"), 0);
    EXPECT_EQ(Requests("uploadctrl_request"), 0);
    EXPECT_EQ(Requests("orderdeclaration_request"), 0);
    // What was chosen before the kill: the store of the pickup and the e-mail.
    EXPECT_EQ(confirmation->SummaryEMailLabel->Caption(), "erika.kill@example.org");
    EXPECT_FALSE(confirmation->PickupBranchLabel->isHidden());
    EXPECT_EQ(confirmation->PickupBranchLabel->Caption().rfind(store, 0), 0u) << confirmation->PickupBranchLabel->Caption();
    EXPECT_EQ(confirmation->PaymentTypeLabel->Caption(), "Bei Abholung");
    EXPECT_EQ(confirmation->SummaryPriceInfoLabel->Caption().find("Postversand"), std::string::npos);
    // Once the customer leaves the confirmation, the placed order's folder goes.
    EXPECT_TRUE(fs::exists(fs::path(orderFolder) / "resume.dat")) << "it stays while its confirmation is up";
    confirmation->OKButton->Click();
    RunUntil([&] { return !fs::exists(orderFolder); }, 60000);
    EXPECT_FALSE(fs::exists(orderFolder)) << "the placed order's folder goes";
    EXPECT_TRUE(app->Configuration->Values("LastTmpOrderDir").empty());
}

TEST_F(OrderRoadTest, AKillWhileTheConfirmationIsUpShowsItAgainAtTheNextStartUntilTheCustomerLeavesIt) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    AddPrints();
    TFrameOrderOverview* overview = ReachOverview(true, "erika.confirmed@example.org");
    ASSERT_NE(overview, nullptr) << Situation();
    overview->ShippingOKButton->Click();
    const fs::path orderFolder = app->Configuration->Values("LastTmpOrderDir");
    auto* confirmation = WaitFor<TFrameOrderConfirmation>();
    ASSERT_NE(confirmation, nullptr) << Situation();
    const std::string number = app->Order.OrderNumber;
    ASSERT_FALSE(number.empty());

    // The kill the moment the confirmation is there, before the customer has read it: the
    // order folder and the user's hive as they are now.
    const fs::path hive = platform::registry::HiveFile(platform::registry::Hive::CurrentUser);
    const fs::path kept = testsupport::SandboxFolder() / "at-the-kill";
    fs::create_directories(kept);
    ASSERT_TRUE(fs::exists(orderFolder / "resume.dat")) << "the record of the placed order is kept";
    fs::copy(orderFolder, kept / "order", fs::copy_options::recursive);
    fs::copy_file(hive, kept / "hive.xml");
    StopProgram();
    fs::remove_all(orderFolder);
    fs::copy(kept / "order", orderFolder, fs::copy_options::recursive);
    fs::copy_file(kept / "hive.xml", hive, fs::copy_options::overwrite_existing);
    server->Xtci().ClearRequests();
    boxes.clear();

    // The next start shows the order with its number, and sends nothing again.
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    confirmation = WaitFor<TFrameOrderConfirmation>();
    ASSERT_NE(confirmation, nullptr) << Situation();
    EXPECT_EQ(confirmation->OrderNumberLabel->Caption(), number);
    EXPECT_FALSE(BoxSaid("abgebrochener Auftrag")) << Situation();
    EXPECT_EQ(Requests("orderfinish_request"), 0);
    EXPECT_EQ(Requests("orderdeclaration_request"), 0);
    confirmation->OKButton->Click();
    RunUntil([&] { return !fs::exists(orderFolder); }, 60000);
    EXPECT_FALSE(fs::exists(orderFolder)) << "the folder goes once the customer has left the confirmation";
    EXPECT_TRUE(app->Configuration->Values("LastTmpOrderDir").empty());
}

TEST_F(OrderRoadTest, AKillAfterTheLabPlacedTheOrderButBeforeItsAnswerWasRecordedIsNeverCalledAborted) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    AddPrints();
    TFrameOrderOverview* overview = ReachOverview(true, "erika.window@example.org");
    ASSERT_NE(overview, nullptr) << Situation();
    ASSERT_TRUE(overview->SellingTermsCheckBox->Checked());

    // What a kill leaves on disk while the lab places the order, before its answer is back.
    const fs::path hive = platform::registry::HiveFile(platform::registry::Hive::CurrentUser);
    const fs::path kept = testsupport::SandboxFolder() / "in-the-window";
    std::string orderFolder;
    std::mutex keptLock;
    server->OrderUploads().SetOnFinish([&](const std::string&) {
        std::lock_guard<std::mutex> lock(keptLock);
        fs::create_directories(kept);
        fs::copy(orderFolder, kept / "order", fs::copy_options::recursive);
        fs::copy_file(hive, kept / "hive.xml");
    });
    // A killed program ends no session: the lab keeps it as a kill leaves it.
    server->Xtci().Script("endsession_request", labserver::XtciAnswer{});
    overview->ShippingOKButton->Click();
    orderFolder = app->Configuration->Values("LastTmpOrderDir");
    auto* confirmation = WaitFor<TFrameOrderConfirmation>();
    ASSERT_NE(confirmation, nullptr) << Situation();
    const std::string number = app->Order.OrderNumber;
    ASSERT_FALSE(number.empty());
    // The terms were accepted for this order, not for the next one.
    EXPECT_FALSE(overview->SellingTermsCheckBox->Checked());

    // The kill: the program is gone, its disk as it was in the window.
    StopProgram();
    server->OrderUploads().SetOnFinish({});
    server->Xtci().ClearScript("endsession_request");
    const size_t uploaded = server->OrderUploads().Received().size();
    std::string orderTime;
    {
        std::lock_guard<std::mutex> lock(keptLock);
        ASSERT_TRUE(fs::exists(kept / "order" / "resume.dat"));
        fs::remove_all(orderFolder);
        fs::copy(kept / "order", orderFolder, fs::copy_options::recursive);
        fs::copy_file(kept / "hive.xml", hive, fs::copy_options::overwrite_existing);
        const auto left = TUVOOrderResume::CreateFromFolder(orderFolder);
        ASSERT_TRUE(left->FinishSent);
        ASSERT_EQ(left->OrderNumber, "");
        const double stamp = left->OrderTimeStamp;
        const double day = std::floor(stamp);
        orderTime = QDateTime(QDate(1899, 12, 30).addDays(qint64(day)),
                              QTime(0, 0).addMSecs(int(std::llround((stamp - day) * 86400000.0))))
                        .toString("dd.MM.yyyy hh:mm:ss")
                        .toStdString();
    }
    server->Xtci().ClearRequests();
    boxes.clear();
    dialogsClosed.clear();

    // The next start asks the lab, which names the order it placed: its confirmation,
    // no question, nothing uploaded or declared again, and no tour over it.
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    confirmation = WaitFor<TFrameOrderConfirmation>();
    ASSERT_NE(confirmation, nullptr) << Situation();
    EXPECT_EQ(confirmation->OrderNumberLabel->Caption(), number);
    EXPECT_FALSE(BoxSaid("abgebrochener Auftrag")) << Situation();
    EXPECT_FALSE(BoxSaid("fortsetzen")) << Situation();
    EXPECT_EQ(Requests("orderdeclaration_request"), 0);
    EXPECT_EQ(server->OrderUploads().Received().size(), uploaded) << "nothing is uploaded again";
    EXPECT_EQ(std::count(dialogsClosed.begin(), dialogsClosed.end(), "AppTourForm"), 0)
        << "the tour does not open over the confirmation";
    EXPECT_EQ(confirmation->OrderDateLabel->Caption(), orderTime) << "the order's date, not the restart's";
    Shoot(confirmation, "page24-placed-in-the-window");
    confirmation->OKButton->Click();
    RunUntil([&] { return !fs::exists(orderFolder); }, 60000);
    EXPECT_FALSE(fs::exists(orderFolder)) << "the placed order's folder goes";
    EXPECT_TRUE(app->Configuration->Values("LastTmpOrderDir").empty());
}

// An order that may have reached the lab is never forgotten: killed while the lab
// placed it, the next start cannot reach the lab and the customer answers "Nein"; a
// second order in the same session is told of the first (its date and value) before
// it goes; the start after that asks the lab about the first and shows its number.
TEST_F(OrderRoadTest, AnOrderThatMayHaveArrivedIsAskedAboutAgainAfterASecondOrderOfTheSameSession) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    const KilledOrder first = KillWhileTheLabPlacesAnOrder("erika.first@example.org");
    ASSERT_FALSE(first.Number.empty());
    const std::string named = DateAndValue(first.Folder);

    // The next start: the lab breaks off the question, so nobody can tell. "Nein".
    labserver::XtciAnswer broken;
    broken.DropConnection = true;
    server->Xtci().Script("uploadctrl_request", broken);
    boxes.clear();
    choose = [](const std::string& text) { return text.find(MayHaveArrived) != std::string::npos ? 7 : 1; };
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_TRUE(RunUntil([&] { return BoxSaid("dessen Eingang beim Labor nicht bestätigt ist"); })) << Situation();
    server->Xtci().ClearScript("uploadctrl_request");
    RunUntil([&] { return app->OrderInterface->RunningCount() == 0; });
    ASSERT_TRUE(fs::exists(fs::path(first.Folder) / "resume.dat"));

    // A second order in the same session: the first is told before it goes; "Nein" sends it.
    boxes.clear();
    choose = [](const std::string& text) { return text.find(EarlierOrderTold) != std::string::npos ? 7 : 1; };
    app->Cart->Clear();
    AddPrints();
    TFrameOrderOverview* overview = ReachOverview(true, "erika.second@example.org");
    ASSERT_NE(overview, nullptr) << Situation();
    server->Xtci().ClearRequests();
    overview->ShippingOKButton->Click();
    const std::string second = app->Configuration->Values("LastTmpOrderDir");
    auto* confirmation = WaitFor<TFrameOrderConfirmation>();
    ASSERT_NE(confirmation, nullptr) << Situation();
    const std::string told = BoxWith(EarlierOrderTold);
    EXPECT_NE(told.find(named), std::string::npos) << told << "\n" << named;
    EXPECT_NE(told.find("jetzt fragen"), std::string::npos) << told;
    EXPECT_NE(app->Order.OrderNumber, first.Number);
    EXPECT_EQ(Requests("orderdeclaration_request"), 1);
    EXPECT_NE(second, first.Folder);
    RunUntil([&] { return !fs::exists(second); });
    EXPECT_TRUE(fs::exists(fs::path(first.Folder) / "resume.dat")) << "the first order is still to account for";

    // The next start asks the lab about the first order: its confirmation and number.
    StopProgram();
    boxes.clear();
    choose = nullptr;
    server->Xtci().ClearRequests();
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    confirmation = WaitFor<TFrameOrderConfirmation>();
    ASSERT_NE(confirmation, nullptr) << Situation();
    EXPECT_EQ(confirmation->OrderNumberLabel->Caption(), first.Number);
    EXPECT_EQ(Requests("orderdeclaration_request"), 0);
    EXPECT_FALSE(BoxSaid(MayHaveArrived)) << Situation();
    Shoot(confirmation, "page24-the-earlier-order");
    confirmation->OKButton->Click();
    RunUntil([&] { return !fs::exists(first.Folder); });
    EXPECT_FALSE(fs::exists(first.Folder)) << "the placed order's folder goes";
    EXPECT_EQ(app->Configuration->Values("PendingOrderDirs"), "");

    // And the start after that has nothing left to ask.
    StopProgram();
    boxes.clear();
    server->Xtci().ClearRequests();
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    EXPECT_EQ(Requests("uploadctrl_request"), 0);
    EXPECT_EQ(Current<TFrameOrderConfirmation>(), nullptr);
}

// Told of the earlier order before a new one, the customer has the lab asked at once:
// the lab names the order it placed, the program shows its number and forgets it, and
// the new order waits until it is sent again.
TEST_F(OrderRoadTest, BeforeANewOrderTheLabCanBeAskedAtOnceAboutAnEarlierOneThatMayHaveArrived) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    const KilledOrder first = KillWhileTheLabPlacesAnOrder("erika.early@example.org");
    ASSERT_FALSE(first.Number.empty());
    labserver::XtciAnswer broken;
    broken.DropConnection = true;
    server->Xtci().Script("uploadctrl_request", broken);
    choose = [](const std::string& text) { return text.find(MayHaveArrived) != std::string::npos ? 7 : 1; };
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_TRUE(RunUntil([&] { return BoxSaid(MayHaveArrived); })) << Situation();
    server->Xtci().ClearScript("uploadctrl_request");
    RunUntil([&] { return app->OrderInterface->RunningCount() == 0; });

    boxes.clear();
    choose = [](const std::string& text) { return text.find(EarlierOrderTold) != std::string::npos ? 6 : 1; };
    app->Cart->Clear();
    AddPrints();
    TFrameOrderOverview* overview = ReachOverview(true, "erika.later@example.org");
    ASSERT_NE(overview, nullptr) << Situation();
    server->Xtci().ClearRequests();
    overview->ShippingOKButton->Click();
    ASSERT_TRUE(RunUntil([&] { return BoxSaid("ist beim Labor eingegangen"); })) << Situation();
    const std::string placed = BoxWith("ist beim Labor eingegangen");
    EXPECT_NE(placed.find("Ihre Auftragsnummer: " + first.Number), std::string::npos) << placed;
    EXPECT_NE(placed.find("noch nicht gesendet"), std::string::npos) << placed;
    RunUntil([&] { return !fs::exists(first.Folder); });
    EXPECT_FALSE(fs::exists(first.Folder));
    EXPECT_EQ(app->Configuration->Values("PendingOrderDirs"), "");
    EXPECT_EQ(Requests("orderdeclaration_request"), 0) << "the new order waits";
    EXPECT_EQ(Current<TFrameOrderOverview>(), overview);

    // Sent again: nothing earlier is left to tell, and it goes out.
    boxes.clear();
    overview->ShippingOKButton->Click();
    auto* confirmation = WaitFor<TFrameOrderConfirmation>();
    ASSERT_NE(confirmation, nullptr) << Situation();
    EXPECT_FALSE(BoxSaid(EarlierOrderTold));
    EXPECT_EQ(Requests("orderdeclaration_request"), 1);
    EXPECT_NE(confirmation->OrderNumberLabel->Caption(), first.Number);
}

// Told of the earlier order before a new one, the customer answers "Abbrechen": nothing
// goes to the lab, neither the new order nor a question about the earlier one, the
// overview stays, and the earlier order is still kept. Asked again on the next press,
// "Nein" sends the new order once.
TEST_F(OrderRoadTest, CancelAtTheQuestionAboutAnEarlierOrderSendsNothing) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    const KilledOrder first = KillWhileTheLabPlacesAnOrder("erika.cancel@example.org");
    ASSERT_FALSE(first.Number.empty());
    labserver::XtciAnswer broken;
    broken.DropConnection = true;
    server->Xtci().Script("uploadctrl_request", broken);
    choose = [](const std::string& text) { return text.find(MayHaveArrived) != std::string::npos ? 7 : 1; };
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_TRUE(RunUntil([&] { return BoxSaid(MayHaveArrived); })) << Situation();
    server->Xtci().ClearScript("uploadctrl_request");
    RunUntil([&] { return app->OrderInterface->RunningCount() == 0; });

    boxes.clear();
    choose = [](const std::string& text) { return text.find(EarlierOrderTold) != std::string::npos ? 2 : 1; };
    app->Cart->Clear();
    AddPrints();
    TFrameOrderOverview* overview = ReachOverview(true, "erika.waits@example.org");
    ASSERT_NE(overview, nullptr) << Situation();
    server->Xtci().ClearRequests();
    const int uploads = server->UploadConnections();
    overview->ShippingOKButton->Click();
    ASSERT_TRUE(BoxSaid(EarlierOrderTold)) << Situation();
    EXPECT_EQ(boxes.size(), 1u) << Situation();
    EXPECT_EQ(app->OrderInterface->RunningCount(), 0) << "a request went out after \"Abbrechen\"";
    EXPECT_TRUE(server->Xtci().Requests().empty()) << "the lab heard of the order";
    EXPECT_EQ(server->UploadConnections(), uploads);
    EXPECT_EQ(Current<TFrameOrderOverview>(), overview);
    EXPECT_TRUE(overview->ShippingOKButton->isEnabled()) << "the overview can send again";
    EXPECT_TRUE(fs::exists(fs::path(first.Folder) / "resume.dat")) << "the earlier order is still to account for";

    // Asked again, "Nein" sends it: the one declaration the lab gets.
    boxes.clear();
    choose = [](const std::string& text) { return text.find(EarlierOrderTold) != std::string::npos ? 7 : 1; };
    overview->ShippingOKButton->Click();
    auto* confirmation = WaitFor<TFrameOrderConfirmation>();
    ASSERT_NE(confirmation, nullptr) << Situation();
    EXPECT_TRUE(BoxSaid(EarlierOrderTold));
    EXPECT_EQ(Requests("orderdeclaration_request"), 1);
    EXPECT_NE(confirmation->OrderNumberLabel->Caption(), first.Number);
    EXPECT_TRUE(fs::exists(fs::path(first.Folder) / "resume.dat"));
}

// A lab that knows the order's session no more says so: the customer reads what it
// answered and what that means, not that it cannot be reached; "Nein" keeps the order
// for the next start, and "Ja" settles it, after which nothing is asked again.
TEST_F(OrderRoadTest, ALabThatKnowsTheOrdersSessionNoMoreIsToldAsItsAnswerAndTheCustomerSettlesIt) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    const KilledOrder killed = KillWhileTheLabPlacesAnOrder("erika.forgotten@example.org");
    ASSERT_FALSE(killed.Number.empty());
    server->Xtci().Script("uploadctrl_request",
                          labserver::XtciRefusal(labserver::XtciRefusedCode, "unknown session"));
    const std::string question = "nicht mehr kennt (Code 3)";
    for (int answer : {7, 6}) {
        SCOPED_TRACE(answer == 6 ? "Ja" : "Nein");
        boxes.clear();
        choose = [&](const std::string& text) { return text.find(question) != std::string::npos ? answer : 1; };
        ASSERT_NO_FATAL_FAILURE(StartProgram());
        ASSERT_TRUE(RunUntil([&] { return BoxSaid(question); })) << Situation();
        const std::string told = BoxWith(question);
        EXPECT_EQ(told.find("nicht zu erreichen"), std::string::npos) << told;
        EXPECT_NE(told.find("als erledigt abschließen"), std::string::npos) << told;
        EXPECT_NE(told.find("beim Labor selbst"), std::string::npos) << told;
        EXPECT_EQ(told.find("unknown session"), std::string::npos) << "the lab's own words go to the log";
        RunUntil([&] { return app->OrderInterface->RunningCount() == 0; });
        EXPECT_EQ(fs::exists(killed.Folder), answer == 7);
        EXPECT_EQ(app->Configuration->Values("LastTmpOrderDir").empty(), answer == 6);
        StopProgram();
    }
    // Settled: the next start asks nothing of it.
    boxes.clear();
    choose = nullptr;
    server->Xtci().ClearRequests();
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    EXPECT_FALSE(BoxSaid(question));
    EXPECT_EQ(Requests("uploadctrl_request"), 0);
}

TEST_F(OrderRoadTest, AFileTheLabHoldsWholeIsNotSentAgainWhenTheUploadResumes) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    AddPrints();
    TFrameOrderOverview* overview = ReachOverview(false, "erika.whole@example.org");
    ASSERT_NE(overview, nullptr) << Situation();
    // The first picture arrives whole, but the answer the program gets is a failure, as if
    // the line had dropped it.
    server->OrderUploads().FailUploads(1, 500, true);
    overview->ShippingOKButton->Click();
    const std::string orderFolder = app->Configuration->Values("LastTmpOrderDir");
    ASSERT_TRUE(RunUntil([&] { return BoxSaid("Der Server des Labors hat einen Fehler gemeldet"); }, 60000)) << Situation();
    ASSERT_EQ(server->OrderUploads().Received().size(), 1u);
    {
        auto resume = TUVOOrderResume::CreateFromFolder(orderFolder);
        EXPECT_EQ(resume->FilesDone, 0) << "the program counts only what it heard arrive";
    }
    StopProgram();
    server->ClearUploadFault();
    boxes.clear();
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    EXPECT_TRUE(BoxSaid("abgebrochener Auftrag"));
    auto* confirmation = WaitFor<TFrameOrderConfirmation>();
    ASSERT_NE(confirmation, nullptr) << Situation();
    const std::vector<std::string> received = server->OrderUploads().Received();
    const std::set<std::string> distinct(received.begin(), received.end());
    EXPECT_EQ(distinct.size(), received.size()) << "no file went to the lab twice";
    EXPECT_EQ(Requests("orderfinish_request"), 1);
}

TEST_F(OrderRoadTest, ClosingTheWindowDuringTheUploadStopsItAndTheNextStartResumesIt) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    AddPrints();
    TFrameOrderOverview* overview = ReachOverview(false, "erika.close@example.org");
    ASSERT_NE(overview, nullptr) << Situation();
    // The upload hangs (within the real limits it would be cut after tens of seconds).
    server->ArmUploadFault({labserver::FaultKind::Stall, labserver::FaultSide::Request, 6000, 1000, 0});
    std::string asked;
    choose = [&](const std::string& text) {
        if (text.find("Programm beenden") != std::string::npos) {
            asked = text;
            return 6;
        }
        return text.find("abgebrochener Auftrag") != std::string::npos ? 6 : 1;
    };
    overview->ShippingOKButton->Click();
    const std::string orderFolder = app->Configuration->Values("LastTmpOrderDir");
    ASSERT_TRUE(RunUntil([&] { return form->UploadScreen() && form->UploadScreen()->isVisible(); }, 30000))
        << Situation();
    form->close();
    ASSERT_TRUE(RunUntil([&] { return !form->isVisible(); }, 15000))
        << "the window closes once the upload stopped; " << Situation();
    EXPECT_NE(asked.find("beim nächsten Start"), std::string::npos) << asked;
    EXPECT_TRUE(fs::exists(fs::path(orderFolder) / "resume.dat"));
    EXPECT_EQ(app->Configuration->Values("LastTmpOrderDir"), orderFolder);
    EXPECT_EQ(Requests("orderfinish_request"), 0);

    StopProgram();
    server->ClearUploadFault();
    boxes.clear();
    choose = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    EXPECT_TRUE(BoxSaid("abgebrochener Auftrag"));
    auto* confirmation = WaitFor<TFrameOrderConfirmation>();
    ASSERT_NE(confirmation, nullptr) << Situation();
    EXPECT_EQ(Requests("orderfinish_request"), 1);
}

TEST_F(OrderRoadTest, ADeclarationTheLabRefusesIsToldWithTheProgramsTextForItsCode) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    AddPrints();
    // The lab has changed what the program fetched before: the declaration carries a
    // field the lab no longer takes, the lab refuses it with its code, and the program
    // tells the text of that code, in the message box and on the overview.
    struct Case {
        const char* name;
        bool pickup;
        std::function<void(TFrameOrderOverview*)> change;  // after the overview is reached
        const char* labCode;
        const char* labError;  // part of the lab's own text
        std::string shown;     // the program's text for the code
    };
    const std::string original = testsupport::ReadFile(priceFile);
    const std::vector<Case> cases = {
        {"a shipping article the lab replaced (transfer)", false,
         [&](TFrameOrderOverview*) {
             testsupport::WriteFile(priceFile, programroad::Replace(original, "art_id=\"9001\"", "art_id=\"9101\""));
         },
         "3", "is no shipping price", "Das Labor hat die Anfrage abgelehnt (Code 3)."},
        {"a store the lab closed (delivery)", true,
         [&](TFrameOrderOverview*) {
             server->Accounts().SetStores({{"1777", "Foto Neu", "Neue Straße 1", "10115", "Berlin", "", ""}});
         },
         "3", "pickup at no store", "Das Labor hat die Anfrage abgelehnt (Code 3)."},
        {"a card type the lab no longer takes (payment)", false,
         [&](TFrameOrderOverview* overview) {
             const int card = overview->PaymentTypeCombo->findText("Kreditkarte");
             ASSERT_GE(card, 0);
             overview->PaymentTypeCombo->setCurrentIndex(card);
             overview->PaymentTypeChange();
             const int brand = overview->CreditcardTypeComboBox->findText("Diners Club");
             ASSERT_GE(brand, 0) << "the card list the program fetched offers it";
             overview->CreditcardTypeComboBox->setCurrentIndex(brand);
             overview->CreditcardOwnerEdit->setText("Erika Muster");
             overview->CreditCardNumberEdit->setText(kCardNumber);
             overview->CVCNumberEdit->setText(kCheckCode);
             overview->ValidationMonthComboBox->setCurrentIndex(5);
             overview->ValidationYearComboBox->setCurrentIndex(3);
         },
         "601", "is not on the card list", ErrorCodeToText(133)},
    };
    // The card list the program fetches offers one more brand than the lab takes.
    labserver::XtciAnswer cards;
    cards.Content = "<creditcard><brand>VISA</brand><display_string>Visa</display_string></creditcard>"
                    "<creditcard><brand>DINERS</brand><display_string>Diners Club</display_string></creditcard>";
    server->Xtci().Script("creditcards_request", cards);
    int customer = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::WriteFile(priceFile, original);
        boxes.clear();
        TFrameOrderOverview* overview =
            ReachOverview(c.pickup, "kunde" + std::to_string(++customer) + "@example.org");
        ASSERT_NE(overview, nullptr) << Situation();
        c.change(overview);
        overview->ShippingOKButton->Click();
        ASSERT_TRUE(RunUntil([&] { return BoxSaid(c.shown); }, 30000)) << Situation();
        const labserver::XtciDeclaration declaration = server->Orders().LastDeclaration();
        EXPECT_EQ(declaration.Code, c.labCode);
        EXPECT_NE(declaration.Error.find(c.labError), std::string::npos) << declaration.Error;
        ASSERT_TRUE(RunUntil([&] { return screens::IsShownIn(overview->ShippingErrorLabel, overview); }, 60000));
        EXPECT_NE(overview->ShippingErrorLabel->Caption().find(c.shown), std::string::npos)
            << overview->ShippingErrorLabel->Caption();
        EXPECT_EQ(Requests("uploadctrl_request"), 0) << "nothing is uploaded for a refused order";
        EXPECT_EQ(Current<TFrameOrderOverview>(), overview);
    }
    EXPECT_EQ(Requests("orderfinish_request"), 0);
}

// What the customer saved stays as saved: a cart saved as "Familie.psc" with "... speichern"
// on the cart page, ordered (the order empties the cart), new prints put in, a log-out. The
// end of the session keeps the new prints in the program's auto-save copy only: "Familie.psc"
// and its picture copies are byte for byte as saved, and the next start has the new prints
// back, as a cart of no file of the customer's.
TEST_F(OrderRoadTest, ACartSavedThenOrderedStaysAsSavedWhenNewPrintsAreKeptAtALogOut) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    AddPrints();
    form->CartButton->Click();
    auto* cartPage = WaitFor<TFrameOrderMain>();
    ASSERT_NE(cartPage, nullptr) << Situation();
    const fs::path saved = testsupport::SandboxFolder() / "Meine Körbe" / "Familie.psc";
    fs::create_directories(saved.parent_path());
    fileToChoose = saved.string();
    const int saveEntry = cartPage->CartActionComboBox->findText("... speichern");
    ASSERT_GE(saveEntry, 0);
    cartPage->CartActionComboBox->setCurrentIndex(saveEntry);
    emit cartPage->CartActionComboBox->activated(saveEntry);
    ASSERT_TRUE(RunUntil([&] { return fs::exists(saved) && !app->CartModified; }, 20000)) << Situation();
    auto filesOfTheSave = [&] {
        std::map<std::string, std::string> files{{saved.string(), testsupport::ReadFile(saved)}};
        for (const auto& entry : fs::directory_iterator(GetDocFilesFolder(saved.string())))
            files[entry.path().string()] = testsupport::ReadFile(entry.path());
        return files;
    };
    const auto asSaved = filesOfTheSave();
    ASSERT_EQ(asSaved.size(), 4u) << "the file and its three pictures";

    TFrameOrderOverview* overview = ReachOverview(true, "familie@example.org");
    ASSERT_NE(overview, nullptr) << Situation();
    overview->ShippingOKButton->Click();
    ASSERT_NE(WaitFor<TFrameOrderConfirmation>(), nullptr) << Situation();
    ASSERT_TRUE(RunUntil([&] { return app->Cart->IsEmpty(); }, 20000)) << "the order empties the cart";
    EXPECT_TRUE(app->Cart->FileName.empty()) << "an emptied cart no longer has the file it came from";

    // New prints; nobody saves them; the desktop session ends.
    const std::string picture = (programFolder / "Data" / "Samples" / "Morgen.jpg").string();
    for (int i = 0; i < 2; ++i) {
        auto item = std::make_unique<TPrintCartItemData>();
        item->SetProductItem(Product(i ? "prints.10x15" : "prints.9x13"));
        item->Lines[0].Quantity = 5 + i;
        item->GetPictureDef()->Photo->SetPhoto({picture, picture, false, "", paInsideDefault});
        app->Cart->AddItem(std::move(item));
    }
    app->CartChanged();
    form->EndSession();
    EXPECT_EQ(filesOfTheSave(), asSaved) << "the session's end wrote the customer's cart";
    StopProgram();
    EXPECT_EQ(filesOfTheSave(), asSaved);

    boxes.clear();
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_TRUE(RunUntil([&] { return app->Cart->GetCount() == 2; }, 20000)) << Situation();
    EXPECT_EQ(app->Cart->GetTotalQuantity(), 11);
    EXPECT_TRUE(app->Cart->FileName.empty());
    EXPECT_FALSE(BoxSaid("nicht korrekt beendet")) << "a log-out is no incorrect end\n" << Situation();
    EXPECT_EQ(filesOfTheSave(), asSaved);
}

}  // namespace
