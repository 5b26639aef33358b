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
#include "app/MessageBox.h"
#include "app/Navigation.h"
#include "app/ShellScreens.h"
#include "core/DebugUtils.h"
#include "core/FileUtils.h"
#include "core/RegConfiguration.h"
#include "labserver/LabServer.h"
#include "labserver/xtci/XtciUploads.h"
#include "ordering/HttpClient.h"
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
#include "ordering/xtci/XTCI.h"
#include "ordering/xtci/XTCIArticle.h"
#include "photobook/ProductItem.h"
#include "platform/messages/Messages.h"
#include "platform/registry/Registry.h"
#include "tests/common/ProgramRun.h"
#include "tests/common/TestSupport.h"
#include "tests/disc/DiscSupport.h"
#include "tests/ordering/LabFixture.h"
#include "ui/XVButton.h"
#include "ui/XVImage.h"

#include <QApplication>
#include <QDialog>
#include <QTextBrowser>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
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

class OrderRoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterXTCIProtocol();
        RegisterOrderingScreens();
        RegisterShellScreens();
        server = labtest::StartOrderLab(testsupport::SandboxFolder() / "lab");
        programFolder = testsupport::SandboxFolder() / "program";
        testsupport::LayOutProgramFolder(programFolder, server->Port());
        // The server traffic is logged: no secret may reach the log.
        testsupport::WriteFile(programFolder / "Debug.cfg", "EnableProtocolLog=1\n");
        setenv("ALBARO_TRUST_FILE", labtest::TrustFile().c_str(), 1);

        answerer = new QTimer;
        QObject::connect(answerer, &QTimer::timeout, [this] { AnswerBoxes(); });
        answerer->start(10);
    }
    void TearDown() override {
        delete answerer;
        StopProgram();
        unsetenv("ALBARO_TRUST_FILE");
        ClearPathPlaceholders();
        server->Stop();
    }

    void StartProgram() {
        app = testsupport::StartProgramIn(programFolder);
        GetINA().SetTrustFile(labtest::TrustFile());
        ASSERT_FALSE(app->Terminated);
        form = dynamic_cast<TMainForm*>(app->MainForm());
        ASSERT_NE(form, nullptr);
        RunUntil([] { return false; }, 200);
    }
    void StopProgram() {
        if (!app)
            return;
        delete app->MainForm();
        app.reset();
        form = nullptr;
    }

    // Answers every message box of the program: Yes to the resume question, else the box's first choice.
    void AnswerBoxes() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = dynamic_cast<TFormInfoBox*>(widget);
            if (!box) {
                // The tour and other windows that come up by themselves are closed.
                if (auto* dialog = dynamic_cast<QDialog*>(widget); dialog && dialog->isVisible() && dialog->isModal())
                    dialog->reject();
                continue;
            }
            if (!box->isVisible())
                continue;
            std::string text;
            if (auto* view = box->findChild<QTextBrowser*>())
                text = view->toPlainText().toStdString();
            boxes.push_back(text);
            box->done(text.find("abgebrochener Auftrag") != std::string::npos ? 6 : 1);
        }
    }

    bool RunUntil(const std::function<bool()>& done, int timeoutMs = 60000) {
        return testsupport::RunEventsUntil(done, timeoutMs);
    }

    template <class Frame>
    Frame* Current() {
        return dynamic_cast<Frame*>(AppNavigation().CurrentFrame.data());
    }
    template <class Frame>
    Frame* WaitFor() {
        Frame* frame = nullptr;
        RunUntil([&] { return (frame = Current<Frame>()) != nullptr; });
        return frame;
    }

    // What the program shows, for a failure's message.
    std::string Situation() {
        std::string text = "current screen: ";
        if (TFrame* frame = AppNavigation().CurrentFrame.data())
            text += frame->objectName().toStdString();
        if (auto* registration = Current<TFrameRegister>())
            text += " (" + registration->ErrorLabel->Caption() + ")";
        if (auto* delivery = Current<TFrameEditDeliveryInfo>())
            text += " (" + delivery->ErrorLabel->Caption() + ")";
        for (const std::string& box : boxes)
            text += "\nbox: " + box;
        if (app)
            text += "\nactions " + std::to_string(app->CurrentAction) + "/" + std::to_string(app->NextAction);
        return text;
    }

    // With ALBARO_SCREENSHOT_DIR set, the screen as it stands is saved there.
    static void Shoot(QWidget* screen, const char* name) {
        const char* folder = std::getenv("ALBARO_SCREENSHOT_DIR");
        if (!folder || !screen)
            return;
        QApplication::processEvents();
        screen->window()->grab().save(QString::fromStdString(std::string(folder) + "/" + name + ".png"));
    }

    TProductItem* Product(const std::string& id) {
        TProductItem* product = nullptr;
        EXPECT_TRUE(app->Products->FindById(id, product)) << id;
        return product;
    }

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
        book->SetProductItem(Product("books.a4.hardcover"));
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

    std::unique_ptr<labserver::LabServer> server;
    fs::path programFolder;
    std::unique_ptr<TUVOApp> app;
    TMainForm* form = nullptr;
    QTimer* answerer = nullptr;
    std::vector<std::string> boxes;
};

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
    auto* login = WaitFor<TFrameLogin>();
    ASSERT_NE(login, nullptr);
    login->RegisterButton->Click();
    auto* registration = WaitFor<TFrameRegister>();
    ASSERT_NE(registration, nullptr);
    registration->SalutationCombo->setCurrentIndex(0);
    registration->FirstNameEdit->setText("Erika");
    registration->LastNameEdit->setText("Muster");
    registration->StreetEdit->setText("Hauptstraße");
    registration->HouseNumberEdit->setText("5a");
    registration->ZipEdit->setText("10115");
    registration->CityEdit->setText("Berlin");
    registration->CountryCombo->setCurrentIndex(0);
    registration->EMailEdit->setText("erika.road@example.org");
    registration->PasswordEdit->setText(kPassword);
    registration->PasswordConfirmEdit->setText(kPassword);
    registration->QuestionEdit->setText("Lieblingsfarbe?");
    registration->AnswerEdit->setText("Blau");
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
    ASSERT_TRUE(RunUntil([&] { return !overview->CreditcardErrorLabel->isHidden(); }))
        << "the cut upload is reported on the overview; " << Situation() << "\nupload connections "
        << server->UploadConnections();
    ASSERT_TRUE(fs::exists(fs::path(orderFolder) / "resume.dat")) << overview->CreditcardErrorLabel->Caption();
    ExpectNoSecretsInClear(orderFolder);
    RunUntil([&] { return form->isEnabled() && !form->Notify().ProgressForm(); }, 5000);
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
    // The resumed upload is over: the main window takes input again, no progress display is left.
    RunUntil([&] { return form->isEnabled() && !form->Notify().ProgressForm(); }, 5000);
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
    EXPECT_FALSE(fs::exists(orderFolder)) << "the sent order's folder goes";
    ExpectNoSecretsInClear({});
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

}  // namespace
