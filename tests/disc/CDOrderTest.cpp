// CD orders written as ISO images on the real libraries: the order folder's
// order text and JPEG files in the customer's disc folder, and the online CD
// order against the lab server on 127.0.0.1.
#include "ordering/xtci/XTCI.h"

#include "ordering/AppHooks.h"
#include "ordering/HttpClient.h"
#include "ordering/disc/DiscRecorder.h"
#include "ordering/xtci/XTCIArticle.h"
#include "tests/disc/DiscSupport.h"
#include "tests/ordering/LabFixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

TUVOError ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const EUVOException& e) {
        return e.Error;
    }
    return ErrorNone;
}

class CDOrderTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetDiscBurnerFactory([] { return platform::disc::CreateLibBurnBurner({}, false); });
        image = (testsupport::TempFolder() / "Fotos.iso").string();
        SetISOSaveDialogHandler([this](const TISOSaveDialog&) {
            ++dialogs;
            return image;
        });
        folder = (testsupport::TempFolder() / "tmp_order_20261215220000").string() + "/";
        fs::create_directories(folder);
    }
    void TearDown() override {
        FreeDiscRecorder();
        SetDiscBurnerFactory({});
        SetISOSaveDialogHandler({});
        SetSettingHook({});
    }
    TDiscRecorder& Recorder() {
        TDiscRecorder* recorder = GetDiscRecorder();
        recorder->OnStatus = [this](const std::string& text, int code) {
            statusText = text;
            status = code;
        };
        return *recorder;
    }
    void Picture(const std::string& name, const std::string& bytes) { testsupport::WriteFile(fs::path(folder) / name, bytes); }
    bool WaitForWrite() { return disctest::RunUntil([&] { return status != 99; }); }

    std::string image;
    std::string folder;
    int dialogs = 0;
    int status = 99;
    std::string statusText;
};

TEST_F(CDOrderTest, TheDiscHoldsTheOrderTextAndTheJpegsInTheCustomersFolder) {
    for (bool copyText : {false, true}) {
        SCOPED_TRACE(copyText);
        status = 99;
        SetSettingHook([copyText](const std::string& name) {
            return name == "velmo_copy_ordertxt" && copyText ? std::string("True") : std::string();
        });
        Recorder();
        Picture("File_1.jpg", std::string(3000, '1'));
        Picture("File_2.jpg", std::string(5000, '2'));
        Picture("File_3.jp2", "jp2");
        TUVOOrder order;
        order.OrderFolder = folder;
        order.MailOrderCustomerId = "40815";
        order.OrderNumber = "7001";
        order.OrderText = {"[Order]", "KUNDE=Erika Müller"};
        TXTCI protocol;
        protocol.WriteOrderOnCD(order);
        EXPECT_TRUE(order.OrderText.empty());
        ASSERT_TRUE(WaitForWrite());
        EXPECT_EQ(status, 0) << statusText;
        std::vector<std::string> expected = {"/40815_7001/File_1.jpg", "/40815_7001/File_2.jpg",
                                             "/40815_7001/order.txt"};
        if (copyText)
            expected.insert(expected.begin(), "/40815_7001/00000000.txt");
        EXPECT_EQ(disctest::ImageFiles(image), expected);
        EXPECT_EQ(disctest::VolumeId(image), "Photo Order");
        const std::string text = "[Order]\r\nKUNDE=Erika Müller\r\n";
        EXPECT_EQ(testsupport::ReadFile(fs::path(folder) / "order.txt"), text);
        EXPECT_EQ(disctest::ExtractFile(image, "/40815_7001/order.txt",
                                        (testsupport::TempFolder() / ("back" + std::to_string(copyText))).string()),
                  text);
        EXPECT_EQ(disctest::ExtractFile(image, "/40815_7001/File_2.jpg",
                                        (testsupport::TempFolder() / ("pic" + std::to_string(copyText))).string()),
                  std::string(5000, '2'));
        FreeDiscRecorder();
    }
}

TEST_F(CDOrderTest, WithoutARecorderNothingIsWritten) {
    TUVOOrder order;
    order.OrderFolder = folder;
    order.OrderText = {"x"};
    TXTCI protocol;
    const TUVOError error = ErrorOf([&] { protocol.WriteOrderOnCD(order); });
    EXPECT_EQ(error.Code, 1);
    EXPECT_EQ(error.Detail, "No CD Writer");
    EXPECT_EQ(error.Location, "XTCI.TXTCI.WriteOrderOnCD");
    EXPECT_EQ(dialogs, 0);
}

TEST(CDOrderNames, TheDiscFolderIsOneSafeNamePart) {
    EXPECT_EQ(CDOrderFolderName("40815", "7001"), "40815_7001");
    EXPECT_EQ(CDOrderFolderName("", "7001"), "");
    EXPECT_EQ(CDOrderFolderName("40815", ""), "");
    EXPECT_EQ(CDOrderFolderName("../..", "x/y"), "_.._x_y");
    EXPECT_EQ(CDOrderFolderName("a b\\c", "ü"), "a_b_c___");
    EXPECT_EQ(CDOrderFolderName(std::string(100, 'k'), "1").size(), 64u);
}

TEST(CDOrderNames, TheServersOrderTextMustDecode) {
    std::vector<std::string> lines;
    EXPECT_TRUE(DecodeCDOrderText("W09yZGVyXQ0KQT0xDQo=", lines));  // "[Order]\r\nA=1\r\n"
    EXPECT_EQ(lines, (std::vector<std::string>{"[Order]", "A=1"}));
    EXPECT_FALSE(DecodeCDOrderText("", lines));
    EXPECT_FALSE(DecodeCDOrderText("no base64!", lines));
    EXPECT_FALSE(DecodeCDOrderText(std::string(kMaxCDOrderTextSize + 4, 'A'), lines));
}

// ---- The online CD order against the lab server

std::string ExchangeFor(const labserver::LabServer& server) {
    const std::string hostPort = "127.0.0.1:" + std::to_string(server.Port());
    return R"(<xchgdata><protocol_config type="xtci" version="2.0" client_id="1001"><servers use_ssl="true">)"
           "<server controller_url=\"" + hostPort + labserver::XtciControllerPath + "\" dtd_url=\"" +
           server.BaseUrl() + "/xtci/dtd\"/>"
           R"(</servers><keyaccounts master_key_account_id="1"><ka id="1" groupids="prints" maxorderitems="999"/>)"
           R"(</keyaccounts></protocol_config><xchg id="prints.9x13" type="xtci" formatid="101"/></xchgdata>)";
}

class OnlineCDOrderTest : public CDOrderTest {
protected:
    void SetUp() override {
        CDOrderTest::SetUp();
        ina.SetTrustFile(labtest::TrustFile());
        server = labtest::StartServer(true);
        protocol = std::make_unique<TXTCI>();
        protocol->SetXChgDocument(platform::xml::Document::Parse(ExchangeFor(*server)));
        protocol->HTTPClient = &ina;
        protocol->CreateSession();
        shipping.KeyAccountId = "1";
        TXTCIArtPriceInfo info;
        info.InputSource = 1;
        info.DeliveryType = 1;
        info.ArtId = 91;
        shipping.AddPriceInfo(info);
        shipping.CurrentPriceInfo = info;
        order.OnlineOrder = false;
        order.DeliveryType = TDeliveryType::dtPostalDelivery;
        order.ShippingCharges.ShippingArticle = &shipping;
        order.Payment.PaymentType = 2;
        order.OrderFolder = folder;
        order.Coupon.CouponId = "GUT-1";
        Recorder();
    }

    TINA ina;
    std::unique_ptr<labserver::LabServer> server;
    std::unique_ptr<TXTCI> protocol;
    TXTCIArticle shipping;
    TUVOOrder order;
};

TEST_F(OnlineCDOrderTest, TheLabsOrderTextAndNumbersGoOnTheDisc) {
    protocol->CreateCDOrderOnline(order);
    ASSERT_TRUE(WaitForWrite());
    EXPECT_EQ(status, 0) << statusText;
    EXPECT_EQ(order.OrderNumber, "7001");
    EXPECT_EQ(order.PaymentNumber, "P7001");
    EXPECT_EQ(order.MailOrderCustomerId, "40815");
    EXPECT_TRUE(order.Coupon.CouponId.empty());
    EXPECT_TRUE(order.OrderText.empty());
    EXPECT_EQ(disctest::ImageFiles(image), (std::vector<std::string>{"/40815_7001/order.txt"}));
    EXPECT_EQ(disctest::ExtractFile(image, "/40815_7001/order.txt", (testsupport::TempFolder() / "o.txt").string()),
              "[Order]\r\nOrderID=7001\r\nPaymentNo=P7001\r\nPositions=0\r\n");
}

TEST_F(OnlineCDOrderTest, AnEmptyOrderTextIsCode49AndWritesNothing) {
    labserver::XtciAnswer answer;
    answer.Content = "<ord_id>7</ord_id><pay_no>P7</pay_no><ordertxt></ordertxt>";
    server->Xtci().Script("cdorderdeclaration_request", answer);
    const TUVOError error = ErrorOf([&] { protocol->CreateCDOrderOnline(order); });
    EXPECT_EQ(error.Code, 49);
    EXPECT_EQ(error.Detail, "no OrderTXT");
    EXPECT_EQ(error.Location, "XTCI.TXTCI.CreateCDOrderOnline");
    EXPECT_EQ(dialogs, 0);
    EXPECT_FALSE(fs::exists(image));
    EXPECT_FALSE(fs::exists(fs::path(folder) / "order.txt"));
    EXPECT_TRUE(order.OrderText.empty());
}

TEST_F(OnlineCDOrderTest, AnEmptyCustomerIdPutsEverythingInTheRoot) {
    labserver::XtciAnswer answer;
    answer.Content = "<location><loc_id>9</loc_id><name>Versand</name><customer_id></customer_id></location>";
    server->Xtci().Script("mailorderlocation_request", answer);
    testsupport::WriteFile(fs::path(folder) / "File_1.jpg", "jpeg");
    protocol->CreateCDOrderOnline(order);
    ASSERT_TRUE(WaitForWrite());
    EXPECT_EQ(status, 0) << statusText;
    EXPECT_EQ(disctest::ImageFiles(image), (std::vector<std::string>{"/File_1.jpg", "/order.txt"}));
}

}  // namespace
