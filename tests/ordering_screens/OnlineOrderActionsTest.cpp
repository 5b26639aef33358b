// The application object's online order against the lab server: the order sent
// and what follows it, a Retry after a cut upload that resumes the declared
// order instead of declaring it again, and the start-up question that resumes
// an interrupted upload. Payment data do not outlive the order.
#include "app/services/OrderActions.h"

#include "core/Language.h"
#include "core/DebugUtils.h"
#include "core/RegConfiguration.h"
#include "ordering/HttpClient.h"
#include "ordering/OrderInterface.h"
#include "ordering/cart/CartItems.h"
#include "ordering/xtci/XTCI.h"
#include "platform/files/Files.h"
#include "platform/graphics/JpegCodec.h"
#include "tests/common/TestSupport.h"
#include "tests/common/Waits.h"
#include "tests/ordering_screens/ScreenFixture.h"

#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace fs = std::filesystem;

namespace {

class OnlineOrderActionsTest : public ::testing::Test, public screentest::ScreenFixture {
protected:
    void SetUp() override {
        ConnectOrderInterface();
        auto& protocol = dynamic_cast<TXTCI&>(App().OrderInterface->Protocol());
        protocol.DownloadKeyAccPriceLists(false);
        ASSERT_TRUE(App().Products);
        App().OrderInterface->UpdateProductsSync(*App().Products);
        // The lab takes orders from a customer who logged in, as on the order road.
        AddAccount("erika@example.org", "Kennwort-1");
        protocol.UserLogin("erika@example.org", "Kennwort-1");
        Server().Xtci().ClearRequests();
        TProductItem* product = nullptr;
        ASSERT_TRUE(App().Products->FindById("prints.9x13", product));
        for (int i = 0; i < 3; ++i) {
            const std::string picture = (testsupport::TempFolder() / ("p" + std::to_string(i) + ".jpg")).string();
            QImage image(600, 800, QImage::Format_RGB888);
            std::mt19937 noise(static_cast<unsigned>(i));
            for (int y = 0; y < image.height(); ++y) {
                uchar* line = image.scanLine(y);
                for (int x = 0; x < image.width() * 3; ++x)
                    line[x] = static_cast<uchar>(noise());
            }
            ASSERT_TRUE(platform::graphics::SaveJpeg(image, picture, 90));
            auto item = std::make_unique<TPrintCartItemData>();
            item->SetProductItem(product);
            item->Lines[0].Quantity = 1;
            item->GetPictureDef()->Photo->SetPhoto({picture, picture, false, "", paInsideDefault});
            App().Cart->AddItem(std::move(item));
        }
        App().Order.DeliveryType = TDeliveryType::dtPostalDelivery;
        App().Order.Payment.PaymentType = 2;
        App().Order.CardData.Number = "4111111111111111";
        App().Order.DebitData.AccountNumber = "0123456789";
    }
    std::string LastTmpOrderDir() { return App().Configuration->Values("LastTmpOrderDir"); }
};

TEST_F(OnlineOrderActionsTest, ASentOrderShowsTheConfirmationAndRemovesItsFolder) {
    App().RequestOnlineOrder();
    EXPECT_EQ(App().CurrentAction, orderaction::OnlineOrder);
    EXPECT_EQ(App().NextAction, orderaction::OrderSent);
    const std::string folder = LastTmpOrderDir();
    EXPECT_FALSE(folder.empty());
    ASSERT_TRUE(RunUntil([&] { return !Pages.empty() || !Errors.empty(); }));
    EXPECT_TRUE(Errors.empty());
    EXPECT_EQ(Pages, (std::vector<std::string>{"24"}));
    EXPECT_FALSE(App().Order.OrderNumber.empty());
    EXPECT_EQ(Server().OrderUploads().Received().size(), 3u);
    EXPECT_TRUE(fs::exists(folder)) << "the folder stays while the confirmation is up";
    App().ConfirmationLeft();
    EXPECT_FALSE(fs::exists(folder)) << "it goes once the confirmation is left";
    EXPECT_EQ(LastTmpOrderDir(), "");
    EXPECT_EQ(App().Order.CardData.Number, "");
    EXPECT_EQ(App().Order.DebitData.AccountNumber, "");
}

TEST_F(OnlineOrderActionsTest, RetryAfterACutUploadResumesTheDeclaredOrder) {
    Server().ArmUploadFault({labserver::FaultKind::Reset, labserver::FaultSide::Request, 50000, 1, 1});
    ErrorAnswer = 4;  // Retry
    App().RequestOnlineOrder();
    ASSERT_TRUE(RunUntil([&] { return !Pages.empty(); }, 60000));
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_EQ(Errors[0].Code, 40);
    EXPECT_EQ(App().CurrentAction, orderaction::ResumeOrder) << "what the Retry repeated";
    EXPECT_EQ(Sent("orderdeclaration_request"), 1u);
    EXPECT_EQ(Sent("orderfinish_request"), 1u);
    EXPECT_EQ(Server().OrderUploads().Received().size(), 3u);
    EXPECT_EQ(Pages, (std::vector<std::string>{"24"}));
    EXPECT_EQ(App().Order.CardData.Number, "");
}

TEST_F(OnlineOrderActionsTest, AnInterruptedUploadIsOfferedAtTheNextStartAndResumed) {
    Server().ArmUploadFault({labserver::FaultKind::Reset, labserver::FaultSide::Request, 50000, 1, 1});
    ErrorAnswer = 3;  // Abort
    App().RequestOnlineOrder();
    ASSERT_TRUE(RunUntil([&] { return !Errors.empty(); }, 60000));
    ASSERT_TRUE(RunUntil([] { return true; }));
    EXPECT_EQ(App().Order.CardData.Number, "") << "the order has ended";
    const std::string folder = LastTmpOrderDir();
    ASSERT_TRUE(fs::exists(fs::path(folder) / "resume.dat"));
    EXPECT_EQ(TUVOOrderResume::CreateFromFolder(folder)->FilesDone, 1);

    // A foreign folder named by the registry is neither offered nor deleted.
    const fs::path foreign = testsupport::TempFolder() / "tmp_order_foreign";
    fs::create_directories(foreign);
    fs::copy_file(fs::path(folder) / "resume.dat", foreign / "resume.dat");
    App().Configuration->WriteElement("LastTmpOrderDir", foreign.string());
    std::vector<std::string> asked;
    App().MessageBoxCallback = [&](const std::string&, const std::string& text, uint8_t, uint8_t,
                                   const std::vector<TAppMsgDlgBtn>&, int32_t, int32_t, int32_t, bool) {
        asked.push_back(text);
        return 6;  // Yes
    };
    App().CheckResumeOrder();
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(fs::exists(foreign / "resume.dat"));

    // The next start: the same folder is offered and the upload resumed.
    App().Configuration->WriteElement("LastTmpOrderDir", folder);
    App().ResumeInfo.reset();
    Server().Xtci().ClearRequests();
    App().CheckResumeOrder();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find("Es wurde ein abgebrochener Auftrag entdeckt."), std::string::npos);
    EXPECT_NE(asked[0].find("mit 3 Produkten"), std::string::npos) << asked[0];
    EXPECT_EQ(App().CurrentAction, orderaction::ResumeOrder);
    ASSERT_TRUE(RunUntil([&] { return !Pages.empty(); }, 60000));
    EXPECT_EQ(Pages, (std::vector<std::string>{"24"}));
    EXPECT_EQ(Sent("session_request"), 0u);
    EXPECT_EQ(Sent("orderdeclaration_request"), 0u);
    EXPECT_EQ(Server().OrderUploads().Received().size(), 3u);
    EXPECT_TRUE(fs::exists(folder)) << "the folder stays while the confirmation is up";
    App().ConfirmationLeft();
    EXPECT_FALSE(fs::exists(folder)) << "it goes once the confirmation is left";
    EXPECT_EQ(LastTmpOrderDir(), "");
}

// A language pack whose resume question fills in other values (a "%s" for the number of
// products, one more "%s") is not used for it: the question at the start is the built-in one.
TEST_F(OnlineOrderActionsTest, TheResumeQuestionOfAPackThatFillsInOtherValuesIsTheBuiltInOne) {
    Server().OrderUploads().FailUploads(1, 500);
    ErrorAnswer = 3;  // Abort
    App().RequestOnlineOrder();
    ASSERT_TRUE(RunUntil([&] { return !Errors.empty(); }, 60000));
    const std::string folder = LastTmpOrderDir();
    ASSERT_TRUE(fs::exists(fs::path(folder) / "resume.dat"));

    const fs::path pack = testsupport::TempFolder() / "albaro.ENU";
    platform::files::WriteFileAtomically(
        pack, BuildLanguagePack({ProgramResVersion, 1033, "English (United States)", "English", 0},
                                {{512730, "An interrupted order was found."},
                                 {512731, "Your cart of %s with %s products worth %s was cut off %s."}}));
    GetLocUtils().LoadByFile(pack.string());
    std::vector<std::string> asked;
    App().MessageBoxCallback = [&](const std::string&, const std::string& text, uint8_t, uint8_t,
                                   const std::vector<TAppMsgDlgBtn>&, int32_t, int32_t, int32_t, bool) {
        asked.push_back(text);
        return 7;  // No
    };
    App().ResumeInfo.reset();
    App().CheckResumeOrder();
    GetLocUtils().SetResourceInstance(nullptr);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find("An interrupted order was found."), std::string::npos) << asked[0];
    EXPECT_NE(asked[0].find("Die Übertragung Ihres Warenkorbes vom"), std::string::npos) << asked[0];
    EXPECT_NE(asked[0].find("mit 3 Produkten"), std::string::npos) << asked[0];
    EXPECT_EQ(asked[0].find("products worth"), std::string::npos) << asked[0];
}

// A damaged record of an interrupted order is told in German at the start; the reader's
// own words go to the report log, and the record stays.
TEST_F(OnlineOrderActionsTest, ADamagedResumeRecordIsToldInGermanAndKept) {
    Server().OrderUploads().FailUploads(1, 500);
    ErrorAnswer = 3;
    App().RequestOnlineOrder();
    ASSERT_TRUE(RunUntil([&] { return !Errors.empty(); }, 60000));
    const std::string folder = LastTmpOrderDir();
    const fs::path record = fs::path(folder) / "resume.dat";
    ASSERT_TRUE(fs::exists(record));
    // Cut in half, as a full disk leaves a file.
    const std::string text = testsupport::ReadFile(record);
    testsupport::WriteFile(record, text.substr(0, text.size() / 2));
    Errors.clear();
    App().ResumeInfo.reset();
    App().CheckResumeOrder();
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_NE(Errors[0].Text.find("Ein unterbrochener Auftrag kann nicht fortgesetzt werden"), std::string::npos)
        << Errors[0].Text;
    EXPECT_NE(Errors[0].Text.find("Die Datei ist beschädigt"), std::string::npos) << Errors[0].Text;
    for (const char* english : {"Error", "error", "parsing", "Code 2"})
        EXPECT_EQ(Errors[0].Text.find(english), std::string::npos) << english << " in " << Errors[0].Text;
    EXPECT_NE(testsupport::ReadFile(GetLogFolder() / "Reports.log").find("@UVO_Cls_2_0.TUVOApp.CheckResumeOrder"),
              std::string::npos);
    EXPECT_TRUE(fs::exists(record)) << "the record stays";
}

TEST_F(OnlineOrderActionsTest, NoAtTheStartDeletesTheInterruptedOrder) {
    Server().OrderUploads().FailUploads(1, 500);
    ErrorAnswer = 3;
    App().RequestOnlineOrder();
    ASSERT_TRUE(RunUntil([&] { return !Errors.empty(); }, 60000));
    const std::string folder = LastTmpOrderDir();
    ASSERT_TRUE(fs::exists(fs::path(folder) / "resume.dat"));
    App().MessageBoxCallback = [](const std::string&, const std::string&, uint8_t, uint8_t,
                                  const std::vector<TAppMsgDlgBtn>&, int32_t, int32_t, int32_t, bool) { return 7; };
    App().ResumeInfo.reset();
    App().CheckResumeOrder();
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(LastTmpOrderDir(), "");
    EXPECT_EQ(App().ResumeInfo, nullptr);
}

TEST_F(OnlineOrderActionsTest, AnOrderTheLabPlacedAfterItsAnswerWasLostIsShownPlacedAtTheNextStartNeverAborted) {
    // The lab places the order, but its answer never reaches the program.
    Server().OrderUploads().SetOnFinish([](const std::string&) { GetINA().DisconnectAll(); });
    ErrorAnswer = 3;  // Abort
    App().RequestOnlineOrder();
    ASSERT_TRUE(RunUntil([&] { return !Errors.empty(); }, 60000));
    ASSERT_TRUE(RunUntil([&] { return App().OrderInterface->RunningCount() == 0; }));
    Server().OrderUploads().SetOnFinish({});
    EXPECT_EQ(Errors[0].Code, 40);
    const std::string folder = LastTmpOrderDir();
    ASSERT_TRUE(fs::exists(fs::path(folder) / "resume.dat"));
    const auto left = TUVOOrderResume::CreateFromFolder(folder);
    // The lab places the order after its hook cut the program off: the program may have
    // told the lost answer before the lab has written the order.
    std::string placed;
    ASSERT_TRUE(RunUntil([&] { return !(placed = Server().OrderUploads().OrderId(left->SessionId)).empty(); }))
        << testsupport::Awaited("the lab to place the order");
    EXPECT_TRUE(left->FinishSent);
    EXPECT_EQ(left->OrderNumber, "");

    std::vector<std::string> asked;
    int answer = 7;  // No
    App().MessageBoxCallback = [&](const std::string&, const std::string& text, uint8_t, uint8_t,
                                   const std::vector<TAppMsgDlgBtn>&, int32_t, int32_t, int32_t, bool) {
        asked.push_back(text);
        return answer;
    };
    // A start while the lab cannot be reached: the question says the order may have
    // arrived, and "Nein" keeps everything the next start needs to ask again.
    Server().ArmFault({labserver::FaultKind::Reset, labserver::FaultSide::Request, 0, 1000});
    GetINA().DisconnectAll();
    App().ResumeInfo.reset();
    Pages.clear();
    App().CheckResumeOrder();
    ASSERT_TRUE(RunUntil([&] { return !asked.empty(); }));
    EXPECT_NE(asked[0].find("möglicherweise bereits beim Labor eingegangen"), std::string::npos) << asked[0];
    EXPECT_EQ(asked[0].find("abgebrochener Auftrag"), std::string::npos) << asked[0];
    EXPECT_TRUE(fs::exists(fs::path(folder) / "resume.dat"));
    EXPECT_EQ(LastTmpOrderDir(), folder);
    EXPECT_TRUE(Pages.empty());

    // The next start, the lab back: the order is shown placed, with the lab's number, and not asked about.
    Server().ClearFault();
    asked.clear();
    App().ResumeInfo.reset();
    Server().Xtci().ClearRequests();
    App().CheckResumeOrder();
    ASSERT_TRUE(RunUntil([&] { return !Pages.empty(); }, 60000));
    EXPECT_TRUE(asked.empty()) << asked[0];
    EXPECT_EQ(Pages, (std::vector<std::string>{"24"}));
    EXPECT_EQ(App().Order.OrderNumber, placed);
    EXPECT_EQ(Server().OrderUploads().OrderId(left->SessionId), placed) << "one order, not two";
    EXPECT_EQ(Sent("orderdeclaration_request"), 0u);
    EXPECT_DOUBLE_EQ(App().Order.OrderTimeStamp, left->OrderTimeStamp) << "the confirmation's date is the order's";
    EXPECT_TRUE(fs::exists(folder)) << "the folder stays while the confirmation is up";
    App().ConfirmationLeft();
    EXPECT_FALSE(fs::exists(folder)) << "it goes once the confirmation is left";
    EXPECT_EQ(LastTmpOrderDir(), "");
}

}  // namespace
