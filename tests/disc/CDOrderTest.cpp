// CD orders written as ISO images on the real libraries: the order folder's
// order text and JPEG files in the customer's disc folder, and the online CD
// order against the lab server on 127.0.0.1.
#include "ordering/xtci/XTCI.h"

#include "ordering/AppHooks.h"
#include "ordering/HttpClient.h"
#include "ordering/disc/DiscRecorder.h"
#include "ordering/cart/CartItems.h"
#include "ordering/xtci/XTCIArticle.h"
#include "platform/graphics/JpegCodec.h"
#include "tests/disc/DiscSupport.h"
#include "tests/ordering/LabFixture.h"
#include "tests/ordering/PriceDataSupport.h"

#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Other exception types pass through and fail the test. A call that throws nothing gives
// ErrorNone, so a missing error shows up in the caller's comparison.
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
        // Answers in place of the user with a fixed path and counts the requests, so that a test
        // can show that an order was refused before anyone was asked for a file.
        SetISOSaveDialogHandler([this](const TISOSaveDialog&) {
            ++dialogs;
            return image;
        });
        // The trailing slash belongs to the value: this string is handed on unchanged as the
        // order's folder.
        folder = (testsupport::TempFolder() / "tmp_order_20261215220000").string() + "/";
        fs::create_directories(folder);
    }
    // The recorder goes first, since its status callback and the dialog handler both point into
    // this fixture. The hooks are global and would otherwise reach a destroyed fixture in the next
    // test.
    void TearDown() override {
        FreeDiscRecorder();
        SetDiscBurnerFactory({});
        SetISOSaveDialogHandler({});
        SetSettingHook({});
    }
    // Must be called before an order is written: WriteOrderOnCD does not create a recorder itself
    // and fails with "No CD Writer" if there is none.
    TDiscRecorder& Recorder() {
        TDiscRecorder* recorder = GetDiscRecorder();
        recorder->OnStatus = [this](const std::string& text, int code) {
            statusText = text;
            status = code;
        };
        return *recorder;
    }
    // The bytes need not be a real picture; the size and the repeated character are enough to
    // recognise the file on the disc.
    void Picture(const std::string& name, const std::string& bytes) { testsupport::WriteFile(fs::path(folder) / name, bytes); }
    // A failure ends the wait just as success does, so callers still have to check that the status
    // is 0.
    bool WaitForWrite() { return disctest::RunUntil([&] { return status != 99; }); }

    std::string image;
    std::string folder;
    int dialogs = 0;
    // 99 stands for "no status reported yet" and is what WaitForWrite watches for.
    int status = 99;
    std::string statusText;
};

TEST_F(CDOrderTest, TheDiscHoldsTheOrderTextAndTheJpegsInTheCustomersFolder) {
    for (bool copyText : {false, true}) {
        SCOPED_TRACE(copyText);
        // Without this reset the 0 from the first round would end the second round's wait before
        // anything was written.
        status = 99;
        // Each other setting reads as an empty string, so only the copy option differs between the
        // rounds.
        SetSettingHook([copyText](const std::string& name) {
            return name == "velmo_copy_ordertxt" && copyText ? std::string("True") : std::string();
        });
        Recorder();
        Picture("File_1.jpg", std::string(3000, '1'));
        Picture("File_2.jpg", std::string(5000, '2'));
        // Must stay off the disc: it is missing from the expected list although it lies in the
        // same folder.
        Picture("File_3.jp2", "jp2");
        TUVOOrder order;
        order.OrderFolder = folder;
        order.MailOrderCustomerId = "40815";
        order.OrderNumber = "7001";
        order.OrderText = {"[Order]", "KUNDE=Erika Müller"};
        TXTCI protocol;
        protocol.WriteOrderOnCD(order);
        // The text is taken out of the order by the call itself, before the image has been waited
        // for.
        EXPECT_TRUE(order.OrderText.empty());
        ASSERT_TRUE(WaitForWrite());
        EXPECT_EQ(status, 0) << statusText;
        std::vector<std::string> expected = {"/40815_7001/File_1.jpg", "/40815_7001/File_2.jpg",
                                             "/40815_7001/order.txt"};
        // The comparison depends on order and the list is sorted by name, so the digits come
        // before "File_1.jpg".
        if (copyText)
            expected.insert(expected.begin(), "/40815_7001/00000000.txt");
        EXPECT_EQ(disctest::ImageFiles(image), expected);
        EXPECT_EQ(disctest::VolumeId(image), "Photo Order");
        // Each line ends in CR LF, the last one included, and the umlaut keeps its UTF-8 bytes.
        const std::string text = "[Order]\r\nKUNDE=Erika Müller\r\n";
        EXPECT_EQ(testsupport::ReadFile(fs::path(folder) / "order.txt"), text);
        // The flag becomes "0" or "1" in the file name, so that the rounds do not extract over
        // each other's files.
        EXPECT_EQ(disctest::ExtractFile(image, "/40815_7001/order.txt",
                                        (testsupport::TempFolder() / ("back" + std::to_string(copyText))).string()),
                  text);
        EXPECT_EQ(disctest::ExtractFile(image, "/40815_7001/File_2.jpg",
                                        (testsupport::TempFolder() / ("pic" + std::to_string(copyText))).string()),
                  std::string(5000, '2'));
        // Lets the next round start with a recorder of its own.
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
    // The missing recorder is noticed before the user is asked where to save the image.
    EXPECT_EQ(dialogs, 0);
}

TEST(CDOrderNames, TheDiscFolderIsOneSafeNamePart) {
    EXPECT_EQ(CDOrderFolderName("40815", "7001"), "40815_7001");
    // If either part is missing the whole name is empty, not half a name; the files then go into
    // the disc's root.
    EXPECT_EQ(CDOrderFolderName("", "7001"), "");
    EXPECT_EQ(CDOrderFolderName("40815", ""), "");
    // Joined, this is "../.._x/y". The slashes become underscores and the leading dots are
    // dropped, which leaves a single name with no path in it.
    EXPECT_EQ(CDOrderFolderName("../..", "x/y"), "_.._x_y");
    // Replacement works on bytes: the umlaut has two in UTF-8 and gives two underscores, which
    // follow the one that joins the parts.
    EXPECT_EQ(CDOrderFolderName("a b\\c", "ü"), "a_b_c___");
    // The joined name would have 102 characters. It is cut at the end, so here the order number is
    // lost.
    EXPECT_EQ(CDOrderFolderName(std::string(100, 'k'), "1").size(), 64u);
}

TEST(CDOrderNames, TheServersOrderTextMustDecode) {
    std::vector<std::string> lines;
    EXPECT_TRUE(DecodeCDOrderText("W09yZGVyXQ0KQT0xDQo=", lines));  // "[Order]\r\nA=1\r\n"
    EXPECT_EQ(lines, (std::vector<std::string>{"[Order]", "A=1"}));
    EXPECT_FALSE(DecodeCDOrderText("", lines));
    EXPECT_FALSE(DecodeCDOrderText("no base64!", lines));
    // Each character is valid base64, but the text is four characters longer than the limit.
    EXPECT_FALSE(DecodeCDOrderText(std::string(kMaxCDOrderTextSize + 4, 'A'), lines));
}

// ---- The online CD order against the lab server

const char* PrintCatalogue = R"(<productsdef version="1.0">
  <group id="prints" dispname="Abzüge" edit="prints">
    <subgroup name="Abzüge" defchild="9x13"/>
    <product id="9x13" dispname="9x13"/>
  </group>
</productsdef>)";

// Built at run time because the port is known only once the server is running. The id
// "prints.9x13" is the catalogue's group id and product id joined by a dot, and the test looks the
// product up by it.
std::string ExchangeFor(const labserver::LabServer& server) {
    const std::string hostPort = "127.0.0.1:" + std::to_string(server.Port());
    return R"(<xchgdata><protocol_config type="xtci" version="2.0" client_id="1001"><servers use_ssl="true">)"
           "<server controller_url=\"" + hostPort + labserver::XtciControllerPath + "\" dtd_url=\"" +
           server.BaseUrl() + "/xtci/dtd\"/>"
           R"(</servers><keyaccounts master_key_account_id="1"><ka id="1" groupids="prints" maxorderitems="999"/>)"
           R"(</keyaccounts></protocol_config><xchg id="prints.9x13" type="xtci" formatid="101"/></xchgdata>)";
}

// A print of the lab's 9x13 article for a customer who logged in, as the order road has it.
class OnlineCDOrderTest : public CDOrderTest {
protected:
    // The order of steps matters: the server must run before the exchange file can name its port,
    // that file must be in the data folder before the order interface is created, and the
    // catalogue must be loaded before the interface updates it.
    void SetUp() override {
        CDOrderTest::SetUp();
        RegisterXTCIProtocol();
        GetINA().SetTrustFile(labtest::TrustFile());
        server = labtest::StartOrderLab(testsupport::SandboxFolder() / "lab");
        pricetest::RegisterDataFolder();
        testsupport::WriteFile(testsupport::DataFolder() / "XChg.dat", ExchangeFor(*server));
        products = pricetest::LoadCatalogue(PrintCatalogue);
        orderInterface = std::make_unique<TUVOOrderInterface>(ProtocolTypeXTCI, "de", "de_DE", 0,
                                                              ResourceFolderReader({testsupport::DataFolder()}));
        Protocol().DownloadKeyAccPriceLists(false);
        orderInterface->UpdateProductsSync(*products);
        labtest::RegisterAndLogIn(Protocol());

        TProductItem* product = nullptr;
        // A fatal failure in SetUp skips the test body but not TearDown, which therefore has to
        // cope with a cart that was never made.
        ASSERT_TRUE(products->FindById("prints.9x13", product));
        const std::string picture = (testsupport::TempFolder() / "strand.jpg").string();
        // A real JPEG, unlike the filler bytes of the offline tests, because this picture goes
        // through the cart as a customer's photo.
        QImage photo(300, 200, QImage::Format_RGB888);
        photo.fill(QColor(40, 90, 160));
        ASSERT_TRUE(platform::graphics::SaveJpeg(photo, picture, 90));
        // The cart fetches the product list through this function, so the list must stay alive as
        // long as the cart does.
        cart = std::make_unique<TCart>([this] { return products.get(); }, 1);
        auto item = std::make_unique<TPrintCartItemData>();
        item->SetProductItem(product);
        item->Lines[0].Quantity = 3;
        item->GetPictureDef()->Photo->SetPhoto({picture, picture, false, "", paInsideDefault});
        cart->AddItem(std::move(item));

        order.OnlineOrder = false;
        // A plain pointer: the order does not own the cart and must not be used once TearDown has
        // reset it.
        order.Cart = cart.get();
        order.DeliveryType = TDeliveryType::dtPostalDelivery;
        order.Payment.Id = "3";
        order.Payment.PaymentType = 2;
        order.OrderFolder = folder;
        order.Coupon.CouponId = "GUTSCHEIN5";
        Protocol().CheckCoupon(order.Coupon);
        Recorder();
    }
    // Users go before what they use: the cart, then the order interface. Calls still queued for
    // the main thread run next, while server and fixture exist, instead of turning up in a later
    // test.
    void TearDown() override {
        cart.reset();
        orderInterface.reset();
        platform::messages::ProcessPendingCalls();
        server.reset();
        ClearPathPlaceholders();
        CDOrderTest::TearDown();
    }
    // The cast to a reference throws if the interface holds another protocol, so a wrong setup
    // fails here and not through a null pointer later.
    TXTCI& Protocol() { return dynamic_cast<TXTCI&>(orderInterface->Protocol()); }

    std::unique_ptr<labserver::LabServer> server;
    std::unique_ptr<TProductItemList> products;
    std::unique_ptr<TUVOOrderInterface> orderInterface;
    std::unique_ptr<TCart> cart;
    TUVOOrder order;
};

TEST_F(OnlineCDOrderTest, TheLabsOrderTextAndNumbersGoOnTheDisc) {
    Protocol().CreateCDOrderOnline(order);
    ASSERT_TRUE(WaitForWrite());
    EXPECT_EQ(status, 0) << statusText;
    EXPECT_EQ(order.OrderNumber, "7001");
    EXPECT_EQ(order.PaymentNumber, "P7001");
    EXPECT_EQ(order.MailOrderCustomerId, "40815");
    // The coupon is used up by the order: the id is cleared here, yet it still appears as
    // VOUCHERID in the text on the disc.
    EXPECT_TRUE(order.Coupon.CouponId.empty());
    EXPECT_TRUE(order.OrderText.empty());
    EXPECT_EQ(disctest::ImageFiles(image),
              (std::vector<std::string>{"/40815_7001/File_1.jpg", "/40815_7001/order.txt"}));
    const std::string text =
        disctest::ExtractFile(image, "/40815_7001/order.txt", (testsupport::TempFolder() / "o.txt").string());
    // rfind with position 0 can match only at the very start, which makes this a test for a
    // prefix.
    EXPECT_EQ(text.rfind("[MAIN]\r\nCUSTOMERID=CM40815\r\nKEYACCOUNTID=1\r\n", 0), 0u) << text;
    // Searching with CR LF on both sides matches whole lines, so "QTY=3" does not pass for
    // "QTY=30". The first line of the text could not be found this way; the prefix check covers
    // it.
    for (const char* line : {"ORDERID=7001", "NAME=Muster", "SURNAME=Erika", "PAYNO=P7001", "VOUCHERID=GUTSCHEIN5",
                             "Fotoabzüge 9x13", "QTY=3", "DESCRIPTION=Fotoabzug 9x13", "FILE=File_1.jpg",
                             "ORGFILE=strand.jpg"})
        EXPECT_NE(text.find(std::string("\r\n") + line + "\r\n"), std::string::npos) << line << "\n" << text;
}

TEST_F(OnlineCDOrderTest, AnEmptyOrderTextIsCode49AndWritesNothing) {
    labserver::XtciAnswer answer;
    // The numbers are valid and only the text is empty, so it is the text alone that causes the
    // refusal.
    answer.Content = "<ord_id>7</ord_id><pay_no>P7</pay_no><ordertxt></ordertxt>";
    server->Xtci().Script("cdorderdeclaration_request", answer);
    const TUVOError error = ErrorOf([&] { Protocol().CreateCDOrderOnline(order); });
    EXPECT_EQ(error.Code, 49);
    EXPECT_EQ(error.Detail, "no OrderTXT");
    EXPECT_EQ(error.Location, "XTCI.TXTCI.CreateCDOrderOnline");
    // Together with the checks below this shows that the refusal comes before the save dialog, the
    // image and the order file.
    EXPECT_EQ(dialogs, 0);
    EXPECT_FALSE(fs::exists(image));
    EXPECT_FALSE(fs::exists(fs::path(folder) / "order.txt"));
    EXPECT_TRUE(order.OrderText.empty());
}

TEST_F(OnlineCDOrderTest, AnEmptyCustomerIdPutsEverythingInTheRoot) {
    labserver::XtciAnswer answer;
    // The customer id is one half of the folder name. Without it CDOrderFolderName returns an
    // empty string, and the files are placed directly in the root.
    answer.Content = "<location><loc_id>9</loc_id><name>Versand</name><customer_id></customer_id></location>";
    server->Xtci().Script("mailorderlocation_request", answer);
    Protocol().CreateCDOrderOnline(order);
    ASSERT_TRUE(WaitForWrite());
    EXPECT_EQ(status, 0) << statusText;
    EXPECT_EQ(disctest::ImageFiles(image), (std::vector<std::string>{"/File_1.jpg", "/order.txt"}));
}

}  // namespace
