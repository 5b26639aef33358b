// The online order over HTTPS against the lab server: the declaration, the
// upload under the server's control with "resume.dat" after every file, a cut
// upload and its resume with fresh objects in the old session, the debug and
// expo modes, and upload-control answers that must not be followed.
#include "ordering/xtci/XTCI.h"

#include "core/DebugUtils.h"
#include "core/FileUtils.h"
#include "ordering/AppHooks.h"
#include "ordering/HttpClient.h"
#include "ordering/cart/Cart.h"
#include "ordering/cart/CartItems.h"
#include "pictures/Jpeg2000.h"
#include "platform/crypto/Crypto.h"
#include "platform/graphics/JpegCodec.h"
#include "platform/process/Process.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/Waits.h"
#include "tests/ordering/LabFixture.h"
#include "tests/ordering/PriceDataSupport.h"

#include <QImage>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <random>
#include <thread>

#include <sys/wait.h>

namespace fs = std::filesystem;
using labserver::XtciAnswer;

namespace {

const char* Catalogue = R"(<productsdef version="1.0">
  <group id="prints" dispname="Abzüge" edit="prints">
    <subgroup name="Abzüge" defchild="9x13"/>
    <product id="9x13" dispname="9x13"/>
  </group>
</productsdef>)";

std::string Exchange(const labserver::LabServer& server) {
    const std::string host = "127.0.0.1:" + std::to_string(server.Port());
    return R"(<xchgdata><protocol_config type="xtci" version="2.0" client_id="1001">)"
           R"(<servers use_ssl="true"><server controller_url=")" +
           host + labserver::XtciControllerPath + R"(" dtd_url=")" + server.BaseUrl() +
           R"(/xtci/dtd"/></servers><keyaccounts master_key_account_id="1">)"
           R"(<ka id="1" groupids="prints" maxorderitems="999"/></keyaccounts></protocol_config>)"
           R"(<xchg id="prints.9x13" type="xtci" formatid="101"/></xchgdata>)";
}

struct DebugSwitch {
    explicit DebugSwitch(bool on) : saved(GetDebugSwitches()) {
        TDebugSwitches s = saved;
        s.DebugMode = on;
        SetDebugSwitches(s);
    }
    ~DebugSwitch() { SetDebugSwitches(saved); }
    TDebugSwitches saved;
};

int DoneOf(const std::string& folder) { return TUVOOrderResume::CreateFromFolder(folder)->FilesDone; }

TUVOError OrderErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const EUVOException& e) {
        return e.Error;
    }
    return ErrorNone;
}

// Polls done() closely, where the moment it comes matters and not only that it came,
// until it holds; false when the shared bound passed first.
bool WaitCloselyFor(const std::function<bool()>& done, std::chrono::microseconds pace) {
    const auto end = std::chrono::steady_clock::now() + testsupport::WaitBound();
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return done();
        std::this_thread::sleep_for(pace);
    }
    return true;
}

// What the client sets up at every start: the protocol, the lab's authority, "{Data}".
void StartOrderClient() {
    RegisterXTCIProtocol();
    GetINA().SetTrustFile(labtest::TrustFile());
    pricetest::RegisterDataFolder();
}

// An order interface with the lab's price data, linked to the catalogue.
std::unique_ptr<TUVOOrderInterface> PricedOrderInterface(TProductItemList& products) {
    auto orderInterface = std::make_unique<TUVOOrderInterface>(ProtocolTypeXTCI, "de", "de_DE", 0,
                                                               ResourceFolderReader({testsupport::DataFolder()}));
    dynamic_cast<TXTCI&>(orderInterface->Protocol()).DownloadKeyAccPriceLists(false);
    orderInterface->UpdateProductsSync(products);
    return orderInterface;
}

// The picture of the order's print `index`.
std::string OrderPicture(int index) {
    return (testsupport::TempFolder() / ("picture" + std::to_string(index) + ".jpg")).string();
}

void AddOrderPrint(TCart& cart, TProductItemList& products, int index) {
    TProductItem* product = nullptr;
    ASSERT_TRUE(products.FindById("prints.9x13", product));
    const std::string picture = OrderPicture(index);
    auto item = std::make_unique<TPrintCartItemData>();
    item->SetProductItem(product);
    item->Lines[0].Quantity = 1 + index % 3;
    item->GetPictureDef()->Photo->SetPhoto({picture, picture, false, "", paInsideDefault});
    cart.AddItem(std::move(item));
}

// The online order of the cart by post, written to `folder`.
void PrepareOnlineOrder(TUVOOrder& order, TCart& cart, const std::string& folder) {
    order.OnlineOrder = true;
    order.Cart = &cart;
    order.DeliveryType = TDeliveryType::dtPostalDelivery;
    order.Payment.PaymentType = 2;
    order.OrderTimeStamp = 46371.5;
    order.OrderFolder = folder;
}

// The program started again on an order whose upload was cut: it resumes the upload from
// the order's folder (args: the folder, n) and never gets beyond the start of the file n + 2,
// so that a kill once the lab holds n files finds it uploading.
ALBARO_CHILD_ROLE(ResumeTheUpload) {
    StartOrderClient();
    TUVOOrderInterface orderInterface(ProtocolTypeXTCI, "de", "de_DE", 0,
                                      ResourceFolderReader({testsupport::DataFolder()}));
    const size_t stopAt = std::stoul(args.at(1)) + 2;
    GetINA().SetStatusPoster([&](uint8_t, const TUploadStatus& status) {
        if (status.FileIndex >= stopAt) {
            std::this_thread::sleep_for(2 * testsupport::WaitBound());
            std::_Exit(3);
        }
    });
    std::shared_ptr<TUVOOrderResume> resume = TUVOOrderResume::CreateFromFolder(args.at(0));
    resume->Resuming = true;
    TUVOOrder again;
    again.OnlineOrder = true;
    dynamic_cast<TXTCI&>(orderInterface.Protocol()).ResumeOnlineOrderCreation(again, resume);
    return 0;
}

// The program placing the order of prints of the pictures made (args: the order's folder,
// the number of prints, the milliseconds it is held), held between the lab's answer to the
// finish and the record of it.
ALBARO_CHILD_ROLE(PlaceTheOrderHeldAfterItsFinish) {
    const std::string pause = "OrderFinished:" + args.at(2);
    ::setenv("ALBARO_TEST_PAUSE", pause.c_str(), 1);
    StartOrderClient();
    std::unique_ptr<TProductItemList> products =
        ReadProductsXML((testsupport::DataFolder() / "Products.dat").string());
    std::unique_ptr<TUVOOrderInterface> orderInterface = PricedOrderInterface(*products);
    TXTCI& protocol = dynamic_cast<TXTCI&>(orderInterface->Protocol());
    const TUVOUser customer = labtest::Customer();
    protocol.UserLogin(customer.Email, customer.Password);
    TCart cart([&] { return products.get(); }, 1);
    for (int i = 0; i < std::stoi(args.at(1)); ++i)
        AddOrderPrint(cart, *products, i);
    TUVOOrder order;
    PrepareOnlineOrder(order, cart, args.at(0));
    protocol.CreateOnlineOrder(order);
    return 0;
}

// What the lab says of an order, with the number it names.
TLabOrderState AskLab(TXTCI& protocol, const TUVOOrderResume& resume, std::string& number) {
    const TLabOrderAnswer answer = protocol.QueryOrderState(resume);
    number = answer.OrderNumber;
    return answer.State;
}

class XTCIOrderTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartOrderClient();
        StartLab();
        testsupport::WriteFile(testsupport::DataFolder() / "XChg.dat", Exchange(*server));
        products = pricetest::LoadCatalogue(Catalogue);
        Connect();
        // The lab takes orders only from a customer who logged in.
        labtest::RegisterAndLogIn(Protocol());
        cart = std::make_unique<TCart>([this] { return products.get(); }, 1);
        PrepareOnlineOrder(order, *cart, (testsupport::TempFolder() / "tmp_order_20261215220000").string() + "/");
    }
    void TearDown() override {
        GetINA().SetStatusPoster({});
        SetAppStatusHook({});
        cart.reset();
        orderInterface.reset();
        platform::messages::ProcessPendingCalls();
        server.reset();
        ClearPathPlaceholders();
    }
    void StartLab() { server = labtest::StartOrderLab(testsupport::SandboxFolder() / "lab"); }
    // A fresh order interface (and protocol) with the lab's price data.
    void Connect() { orderInterface = PricedOrderInterface(*products); }
    TXTCI& Protocol() { return dynamic_cast<TXTCI&>(orderInterface->Protocol()); }
    // Prints of pictures of their own, one file each in the order.
    void AddPrints(int count, int width = 600, int height = 800) {
        for (int i = 0; i < count; ++i) {
            // Noise, so that every rendered file is a few hundred kilobytes.
            QImage image(width, height, QImage::Format_RGB888);
            std::mt19937 noise(static_cast<unsigned>(i));
            for (int y = 0; y < image.height(); ++y) {
                uchar* line = image.scanLine(y);
                for (int x = 0; x < image.width() * 3; ++x)
                    line[x] = static_cast<uchar>(noise());
            }
            ASSERT_TRUE(platform::graphics::SaveJpeg(image, OrderPicture(i), 90));
            AddOrderPrint(*cart, *products, i);
        }
    }
    size_t Count(const std::string& root) {
        size_t n = 0;
        for (const auto& request : server->Xtci().Requests())
            n += request.Root == root;
        return n;
    }
    std::string SessionOfDeclaration() {
        for (const auto& request : server->Xtci().Requests())
            if (request.Root == "orderdeclaration_request")
                return request.Value("ocsid");
        return {};
    }

    std::unique_ptr<labserver::LabServer> server;
    std::unique_ptr<TProductItemList> products;
    std::unique_ptr<TUVOOrderInterface> orderInterface;
    std::unique_ptr<TCart> cart;
    TUVOOrder order;
};

TEST_F(XTCIOrderTest, AnOrderIsDeclaredUploadedFinishedAndItsSessionClosed) {
    AddPrints(3);
    // A coupon the lab knows, checked as the order page checks it.
    order.Coupon.CouponId = "GUTSCHEIN5";
    Protocol().CheckCoupon(order.Coupon);
    // A cancel of an earlier request leaves the flag set; it does not stop this order.
    Protocol().Cancelled = true;
    std::vector<std::pair<uint8_t, TUploadStatus>> shown;
    SetAppStatusHook([&](uint8_t kind, const TUploadStatus& status, const TOrderCancel&) {
        shown.emplace_back(kind, status);
    });
    Protocol().CreateOnlineOrder(order);

    const std::string ocsid = SessionOfDeclaration();
    ASSERT_FALSE(ocsid.empty());
    EXPECT_EQ(order.OrderNumber, server->OrderUploads().OrderId(ocsid));
    EXPECT_FALSE(order.OrderNumber.empty());
    EXPECT_EQ(order.Coupon.CouponId, "");
    EXPECT_EQ(Count("endsession_request"), 1u);
    EXPECT_EQ(Protocol().PendingUpload(), nullptr);
    EXPECT_EQ(server->UploadConnections(), 3) << "one connection an upload";
    // Kind 2 once, with the count and the cancel method's place.
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0].first, 2);
    EXPECT_EQ(shown[0].second.FileCount, 3u);
    EXPECT_EQ(shown[0].second.FileIndex, 0u);
    // Every declared file arrived as the order folder holds it.
    const auto files = server->OrderUploads().Files(ocsid);
    ASSERT_EQ(files.size(), 3u);
    for (const auto& file : files) {
        EXPECT_TRUE(file.Complete) << file.Name;
        EXPECT_EQ(testsupport::ReadFile(server->OrderUploads().FileOf(ocsid, file.Name)),
                  testsupport::ReadFile(order.OrderFolder + file.Name));
    }
    auto resume = TUVOOrderResume::CreateFromFolder(order.OrderFolder);
    EXPECT_EQ(resume->NumberOfFiles, 3);
    EXPECT_EQ(resume->FilesDone, 3);
    EXPECT_EQ(resume->SessionId, ocsid);
    EXPECT_EQ(resume->ItemQuantity, cart->GetTotalQuantity());
    for (const auto& file : files)
        EXPECT_GT(file.Size, 100000) << "big enough for the cut tests";
    // The lab's receipt: the order id, a position per print, every file with its size and MD5.
    const std::string receipt = testsupport::ReadFile(server->OrderUploads().ReceiptOf(ocsid));
    EXPECT_EQ(receipt.rfind("ord_id\t" + order.OrderNumber + "\n", 0), 0u) << receipt;
    size_t positions = 0;
    for (size_t at = receipt.find("\nposition\t"); at != std::string::npos; at = receipt.find("\nposition\t", at + 1))
        ++positions;
    EXPECT_EQ(positions, 3u) << receipt;
    for (const auto& file : files) {
        const std::string bytes = testsupport::ReadFile(order.OrderFolder + file.Name);
        EXPECT_NE(receipt.find("file\t" + file.Name + "\t" + std::to_string(bytes.size()) + "\t" +
                               platform::crypto::ToHex(platform::crypto::Md5(bytes)) + "\n"),
                  std::string::npos)
            << receipt;
    }
}

TEST_F(XTCIOrderTest, AFirstAnswerThatNoFileIsLeftSendsNothingAndTheFinishFollows) {
    AddPrints(1);
    XtciAnswer none;
    none.ErrorCode = "53";
    server->Xtci().Script("uploadctrl_request", none);
    XtciAnswer finished;
    finished.Content = "<ord_id>4711</ord_id>";
    server->Xtci().Script("orderfinish_request", finished);
    Protocol().CreateOnlineOrder(order);
    EXPECT_EQ(server->OrderUploads().Attempts(), 0);
    EXPECT_EQ(Count("uploadctrl_request"), 1u);
    EXPECT_EQ(Count("orderfinish_request"), 1u);
    EXPECT_EQ(order.OrderNumber, "4711");
    EXPECT_EQ(DoneOf(order.OrderFolder), 0);
}

TEST_F(XTCIOrderTest, ACutUploadResumesWithFreshObjectsInTheOldSession) {
    AddPrints(10);
    // A random file of the ten is cut at a random byte; the seed is printed to repeat a run.
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    const int cut = std::uniform_int_distribution<int>(1, 10)(random);
    const uint64_t after = std::uniform_int_distribution<uint64_t>(4000, 100000)(random);
    std::cout << "[ seed ] " << seed << ": upload " << cut << " cut after " << after << " bytes\n";
    SCOPED_TRACE("seed " + std::to_string(seed));
    server->ArmUploadFault({labserver::FaultKind::Reset, labserver::FaultSide::Request, after, 1, cut - 1});

    const TUVOError error = OrderErrorOf([&] { Protocol().CreateOnlineOrder(order); });
    EXPECT_NE(error.Code, 0);
    EXPECT_EQ(error.Location, "XTCI.TXTCI.CreateOnlineOrder");
    const std::string ocsid = SessionOfDeclaration();
    auto left = TUVOOrderResume::CreateFromFolder(order.OrderFolder);
    EXPECT_EQ(left->NumberOfFiles, 10);
    EXPECT_EQ(left->FilesDone, cut - 1);
    EXPECT_EQ(left->SessionId, ocsid);
    ASSERT_NE(Protocol().PendingUpload(), nullptr);
    EXPECT_EQ(Protocol().PendingUpload()->FilesDone, cut - 1);

    // The next run: a fresh server on the same data folder, a fresh protocol, the record from the file.
    server.reset();
    StartLab();
    testsupport::WriteFile(testsupport::DataFolder() / "XChg.dat", Exchange(*server));
    orderInterface = std::make_unique<TUVOOrderInterface>(ProtocolTypeXTCI, "de", "de_DE", 0,
                                                          ResourceFolderReader({testsupport::DataFolder()}));
    std::shared_ptr<TUVOOrderResume> resume = TUVOOrderResume::CreateFromFolder(order.OrderFolder);
    resume->Resuming = true;
    // resume.dat names the files done before each upload starts.
    std::vector<std::pair<uint32_t, int>> starts;
    GetINA().SetStatusPoster([&](uint8_t, const TUploadStatus& status) {
        if (starts.empty() || starts.back().first != status.FileIndex)
            starts.emplace_back(status.FileIndex, DoneOf(resume->OrderFolder));
    });
    TUVOOrder resumed;
    resumed.OnlineOrder = true;
    Protocol().ResumeOnlineOrderCreation(resumed, resume);
    GetINA().SetStatusPoster({});

    EXPECT_EQ(Count("session_request"), 0u);
    for (const auto& request : server->Xtci().Requests())
        if (request.Root != "xtci2_request") {
            EXPECT_EQ(request.Value("ocsid"), ocsid) << request.Root;
        }
    std::vector<std::string> rest;
    for (int n = cut; n <= 10; ++n)
        rest.push_back("File_" + std::to_string(n) + ".jpg");
    EXPECT_EQ(server->OrderUploads().Received(), rest);
    ASSERT_EQ(starts.size(), rest.size());
    for (size_t i = 0; i < starts.size(); ++i) {
        EXPECT_EQ(starts[i].first, static_cast<uint32_t>(cut + i));
        EXPECT_EQ(starts[i].second, static_cast<int>(cut - 1 + i));
    }
    EXPECT_EQ(DoneOf(order.OrderFolder), 10);
    EXPECT_EQ(resumed.OrderFolder, order.OrderFolder);
    EXPECT_EQ(resumed.OrderNumber, server->OrderUploads().OrderId(ocsid));
    EXPECT_FALSE(resumed.OrderNumber.empty());
    EXPECT_EQ(Count("endsession_request"), 1u);
    for (const auto& file : server->OrderUploads().Files(ocsid))
        EXPECT_EQ(testsupport::ReadFile(server->OrderUploads().FileOf(ocsid, file.Name)),
                  testsupport::ReadFile(order.OrderFolder + file.Name))
            << file.Name;
}

TEST_F(XTCIOrderTest, AProgramKilledDuringTheUploadResumesAtItsNextStart) {
    AddPrints(10);
    // The first upload fails: the order is declared, resume.dat names no file done.
    server->OrderUploads().FailUploads(1, 500);
    EXPECT_NE(OrderErrorOf([&] { Protocol().CreateOnlineOrder(order); }).Code, 0);
    const std::string ocsid = SessionOfDeclaration();
    ASSERT_EQ(DoneOf(order.OrderFolder), 0);
    // The program, started again, resumes and is killed as soon as the lab holds a
    // random number of files: about while it writes resume.dat for the last of them.
    const unsigned seed = std::random_device{}();
    const size_t killAt = std::uniform_int_distribution<size_t>(1, 7)(*std::make_unique<std::mt19937>(seed));
    std::cout << "[ seed ] " << seed << ": killed once the lab holds " << killAt << " files\n";
    SCOPED_TRACE("seed " + std::to_string(seed));
    testsupport::TChild child = testsupport::StartChild("ResumeTheUpload", {order.OrderFolder, std::to_string(killAt)});
    ASSERT_TRUE(child.Started());
    // Closely, for the kill to come about when the last file arrived.
    EXPECT_TRUE(WaitCloselyFor([&] { return server->OrderUploads().Received().size() >= killAt || !child.Running(); },
                            std::chrono::microseconds(50)))
        << testsupport::Awaited("the lab to hold " + std::to_string(killAt) + " files");
    const int status = child.Kill(SIGKILL);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "killed during the upload, not ended";
    const size_t held = server->OrderUploads().Received().size();
    ASSERT_GE(held, killAt);

    // resume.dat is whole: the session, the files, a count of files done that the lab holds.
    std::shared_ptr<TUVOOrderResume> left = TUVOOrderResume::CreateFromFolder(order.OrderFolder);
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->SessionId, ocsid);
    EXPECT_EQ(left->NumberOfFiles, 10);
    EXPECT_GE(left->FilesDone, static_cast<int>(killAt) - 1);
    EXPECT_LE(left->FilesDone, static_cast<int>(held));

    // The next start: a fresh lab on the same data, fresh objects, the record from the file.
    server.reset();
    StartLab();
    testsupport::WriteFile(testsupport::DataFolder() / "XChg.dat", Exchange(*server));
    orderInterface = std::make_unique<TUVOOrderInterface>(ProtocolTypeXTCI, "de", "de_DE", 0,
                                                          ResourceFolderReader({testsupport::DataFolder()}));
    left->Resuming = true;
    TUVOOrder resumed;
    resumed.OnlineOrder = true;
    Protocol().ResumeOnlineOrderCreation(resumed, left);
    EXPECT_EQ(server->OrderUploads().Received().size(), 10 - held);
    EXPECT_FALSE(resumed.OrderNumber.empty());
    EXPECT_EQ(resumed.OrderNumber, server->OrderUploads().OrderId(ocsid));
    for (const auto& file : server->OrderUploads().Files(ocsid)) {
        EXPECT_TRUE(file.Complete) << file.Name;
        EXPECT_EQ(testsupport::ReadFile(server->OrderUploads().FileOf(ocsid, file.Name)),
                  testsupport::ReadFile(order.OrderFolder + file.Name))
            << file.Name;
    }
}

// A client cut off right after a file's last byte (killed, or its line gone) asks the
// lab again at once, while the lab is still busy with those bytes: the lab names the
// next file only once it holds that one whole, so no file of the order goes twice.
// Each order is cut after a file of its own choosing; the seed is printed to repeat a run.
TEST_F(XTCIOrderTest, AFileTheLabIsStillReadingWhenTheClientIsCutOffIsNeverSentAgain) {
    AddPrints(3, 160, 120);
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    std::cout << "[ seed ] " << seed << "\n";
    SCOPED_TRACE("seed " + std::to_string(seed));
    const TUVOUser customer = labtest::Customer();
    constexpr int Orders = 20;
    for (int n = 0; n < Orders; ++n) {
        const int cutAfter = std::uniform_int_distribution<int>(1, 3)(random);
        SCOPED_TRACE("order " + std::to_string(n) + ", cut after file " + std::to_string(cutAfter));
        // A fresh session and folder for every order.
        Protocol().UserLogin(customer.Email, customer.Password);
        char folder[32];
        std::snprintf(folder, sizeof folder, "tmp_order_202612152200%02d", n);
        order.OrderFolder = (testsupport::TempFolder() / folder).string() + "/";
        const size_t before = server->OrderUploads().Received().size();
        const int held = server->OrderUploads().HeldUploads();
        // The lab lingers over the file; the client is cut off the moment the lab has read it whole.
        server->OrderUploads().HoldWholeUpload(cutAfter - 1, std::chrono::milliseconds(30));
        std::thread cut([&] {
            // Closely: the lab lingers only a moment.
            WaitCloselyFor([&] { return server->OrderUploads().HeldUploads() != held; }, std::chrono::microseconds(200));
            GetINA().DisconnectAll();
        });
        const TUVOError error = ErrorOf([&] { Protocol().CreateOnlineOrder(order); });
        cut.join();
        ASSERT_EQ(server->OrderUploads().HeldUploads(), held + 1)
            << testsupport::Awaited("the lab to have read the file whole");
        ASSERT_NE(error.Code, 0);
        std::shared_ptr<TUVOOrderResume> resume = TUVOOrderResume::CreateFromFolder(order.OrderFolder);
        ASSERT_EQ(resume->FilesDone, cutAfter - 1) << "the cut file was not heard to arrive";

        // The client again, with fresh objects and the record from its file, asks at once.
        TUVOOrderInterface again(ProtocolTypeXTCI, "de", "de_DE", 0, ResourceFolderReader({testsupport::DataFolder()}));
        resume->Resuming = true;
        TUVOOrder resumed;
        resumed.OnlineOrder = true;
        ASSERT_EQ(ErrorOf([&] { dynamic_cast<TXTCI&>(again.Protocol()).ResumeOnlineOrderCreation(resumed, resume); })
                      .Code,
                  0);
        EXPECT_EQ(resumed.OrderNumber, server->OrderUploads().OrderId(resume->SessionId));
        const std::vector<std::string> all = server->OrderUploads().Received();
        const std::vector<std::string> sent(all.begin() + std::ptrdiff_t(before), all.end());
        EXPECT_EQ(sent, (std::vector<std::string>{"File_1.jpg", "File_2.jpg", "File_3.jpg"}))
            << "every file once, in the lab's order";
        if (HasFailure())
            break;
    }
}

TEST_F(XTCIOrderTest, AKillAfterTheLabPlacedTheOrderAndBeforeItsRecordFindsThePlacedOrderAtTheNextStart) {
    AddPrints(3);
    const auto reports = GetLogFolder() / "Reports.log";
    const auto paused = [&] {
        return fs::exists(reports) &&
               testsupport::ReadFile(reports).find("test pause at OrderFinished") != std::string::npos;
    };
    ASSERT_FALSE(paused());
    // The program is held between the lab's answer to the finish and the record of it,
    // and killed there; it is held longer than the wait for it.
    const auto pause = 2 * testsupport::WaitBound();
    testsupport::TChild child = testsupport::StartChild(
        "PlaceTheOrderHeldAfterItsFinish", {order.OrderFolder, "3", std::to_string(pause.count())});
    ASSERT_TRUE(child.Started());
    EXPECT_TRUE(testsupport::WaitUntil([&] { return paused() || !child.Running(); }))
        << testsupport::Awaited("the program to be held after the lab placed the order");
    const int status = child.Kill(SIGKILL);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "killed in the pause, not ended";
    ASSERT_TRUE(paused());
    const std::string ocsid = SessionOfDeclaration();
    const std::string placed = server->OrderUploads().OrderId(ocsid);
    ASSERT_FALSE(placed.empty()) << "the lab placed the order";

    // What the killed program left: the finish went out, its number is not recorded.
    std::shared_ptr<TUVOOrderResume> left = TUVOOrderResume::CreateFromFolder(order.OrderFolder);
    EXPECT_TRUE(left->FinishSent);
    EXPECT_EQ(left->OrderNumber, "");
    EXPECT_EQ(left->FilesDone, 3);
    EXPECT_DOUBLE_EQ(left->OrderTimeStamp, order.OrderTimeStamp);
    EXPECT_EQ(left->OrderDate, "15.12.2026") << "as a German customer reads it";

    // The next start: a fresh lab on the same data, fresh objects, the record from the file.
    server.reset();
    StartLab();
    testsupport::WriteFile(testsupport::DataFolder() / "XChg.dat", Exchange(*server));
    orderInterface = std::make_unique<TUVOOrderInterface>(ProtocolTypeXTCI, "de", "de_DE", 0,
                                                          ResourceFolderReader({testsupport::DataFolder()}));
    const std::string keyAccount = Protocol().CurrentKeyAccountId();
    std::string number;
    EXPECT_EQ(AskLab(Protocol(), *left, number), TLabOrderState::Placed);
    EXPECT_EQ(number, placed);
    EXPECT_EQ(server->OrderUploads().OrderId(ocsid), placed) << "the same order, not a second one";
    EXPECT_TRUE(server->OrderUploads().Received().empty()) << "nothing is sent again";
    EXPECT_EQ(Count("orderdeclaration_request"), 0u);
    EXPECT_EQ(Protocol().CurrentKeyAccountId(), keyAccount) << "the order road is back in its key account";
    EXPECT_TRUE(Protocol().Sessions().empty());

    // The confirmation of the order the lab holds, without a word to the lab.
    left->OrderNumber = number;
    left->Resuming = true;
    server->Xtci().ClearRequests();
    TUVOOrder shown;
    Protocol().ResumeOnlineOrderCreation(shown, left);
    EXPECT_EQ(shown.OrderNumber, placed);
    EXPECT_DOUBLE_EQ(shown.OrderTimeStamp, order.OrderTimeStamp) << "the confirmation's date";
    EXPECT_TRUE(server->Xtci().Requests().empty());
}

TEST_F(XTCIOrderTest, WhatTheLabIsAskedOfAnOrderDependsOnWhetherItsFinishWentOut) {
    AddPrints(2);
    // The upload is cut: the finish never went out, so nothing can be placed and the lab is not asked.
    server->OrderUploads().FailUploads(1, 500);
    EXPECT_NE(OrderErrorOf([&] { Protocol().CreateOnlineOrder(order); }).Code, 0);
    auto cut = TUVOOrderResume::CreateFromFolder(order.OrderFolder);
    EXPECT_FALSE(cut->FinishSent);
    server->Xtci().ClearRequests();
    std::string number = "x";
    EXPECT_EQ(AskLab(Protocol(), *cut, number), TLabOrderState::NotPlaced);
    EXPECT_EQ(number, "");
    EXPECT_TRUE(server->Xtci().Requests().empty());

    // The finish goes out and its answer breaks off before the lab placed the order.
    auto pending = Protocol().PendingUpload();
    ASSERT_NE(pending, nullptr);
    pending->Resuming = true;
    labserver::XtciAnswer broken;
    broken.DropConnection = true;
    server->Xtci().Script("orderfinish_request", broken);
    EXPECT_EQ(OrderErrorOf([&] { Protocol().ResumeOnlineOrderCreation(order, pending); }).Code, 40);
    auto sent = TUVOOrderResume::CreateFromFolder(order.OrderFolder);
    EXPECT_TRUE(sent->FinishSent) << "recorded before it went out";
    EXPECT_EQ(sent->OrderNumber, "");
    const std::string ocsid = sent->SessionId;
    EXPECT_EQ(server->OrderUploads().OrderId(ocsid), "");

    // The lab cannot be reached: it cannot be told.
    server.reset();
    number = "x";
    EXPECT_EQ(AskLab(Protocol(), *sent, number), TLabOrderState::Unknown);
    EXPECT_EQ(number, "");
    EXPECT_EQ(GetLastErrorRecord().Location, "XTCI.TXTCI.QueryOrderState");

    // Back again: it holds every file, and the finish the customer sent places the order once.
    StartLab();
    testsupport::WriteFile(testsupport::DataFolder() / "XChg.dat", Exchange(*server));
    orderInterface = std::make_unique<TUVOOrderInterface>(ProtocolTypeXTCI, "de", "de_DE", 0,
                                                          ResourceFolderReader({testsupport::DataFolder()}));
    EXPECT_EQ(AskLab(Protocol(), *sent, number), TLabOrderState::Placed);
    EXPECT_EQ(number, server->OrderUploads().OrderId(ocsid));
    EXPECT_FALSE(number.empty());
    std::string again;
    EXPECT_EQ(AskLab(Protocol(), *sent, again), TLabOrderState::Placed);
    EXPECT_EQ(again, number) << "asked twice, still one order";

    // A lab that knows the order's session no more answers so: that is its word, not a
    // lab out of reach, and asking again changes nothing.
    server.reset();
    server = labtest::StartOrderLab(testsupport::SandboxFolder() / "another-lab");
    testsupport::WriteFile(testsupport::DataFolder() / "XChg.dat", Exchange(*server));
    orderInterface = std::make_unique<TUVOOrderInterface>(ProtocolTypeXTCI, "de", "de_DE", 0,
                                                          ResourceFolderReader({testsupport::DataFolder()}));
    for (int asked = 0; asked < 2; ++asked) {
        const TLabOrderAnswer refused = Protocol().QueryOrderState(*sent);
        EXPECT_EQ(refused.State, TLabOrderState::Refused);
        EXPECT_EQ(refused.LabCode, labserver::XtciRefusedCode);
        EXPECT_EQ(refused.LabText, "unknown session");
        EXPECT_EQ(refused.OrderNumber, "");
    }
    EXPECT_TRUE(Protocol().Sessions().empty());
}

TEST_F(XTCIOrderTest, AfterAResumeTheNextLoginGoesInTheKeyAccountOfTheOrderRoad) {
    AddPrints(2);
    server->OrderUploads().FailUploads(1, 500);
    EXPECT_NE(OrderErrorOf([&] { Protocol().CreateOnlineOrder(order); }).Code, 0);
    auto pending = Protocol().PendingUpload();
    ASSERT_NE(pending, nullptr);
    pending->Resuming = true;
    Protocol().ResumeOnlineOrderCreation(order, pending);
    EXPECT_FALSE(order.OrderNumber.empty());
    EXPECT_EQ(Protocol().CurrentKeyAccountId(), "1");
    // The customer orders again: the login opens a session of the lab's key account.
    const TUVOUser customer = labtest::Customer();
    EXPECT_EQ(OrderErrorOf([&] { Protocol().UserLogin(customer.Email, customer.Password); }).Code, 0);

    // A refusal of the lab without a text of its own says that the lab refused, and why.
    labserver::XtciAnswer refusal = labserver::XtciRefusal(labserver::XtciRefusedCode, "unknown session");
    server->Xtci().Script("login_request", refusal);
    const TUVOError error = OrderErrorOf([&] { Protocol().UserLogin(customer.Email, customer.Password); });
    EXPECT_EQ(error.Code, 1);
    EXPECT_EQ(ErrorToText(error), "Das Labor hat die Anfrage abgelehnt (Code 3). Bitte versuchen Sie es später noch "
                                  "einmal. Lehnt das Labor die Anfrage wieder ab, wenden Sie sich bitte unter Angabe "
                                  "des Codes an das Labor. Begründung des Labors: unknown session");
}

TEST_F(XTCIOrderTest, ARetryAfterAFailedUploadResumesWithoutASecondDeclaration) {
    AddPrints(3);
    server->OrderUploads().FailUploads(1, 500);
    EXPECT_NE(OrderErrorOf([&] { Protocol().CreateOnlineOrder(order); }).Code, 0);
    // The upload answered 500 is not counted.
    EXPECT_EQ(DoneOf(order.OrderFolder), 0);
    EXPECT_TRUE(server->OrderUploads().Received().empty());
    auto pending = Protocol().PendingUpload();
    ASSERT_NE(pending, nullptr);
    pending->Resuming = true;
    Protocol().ResumeOnlineOrderCreation(order, pending);
    EXPECT_EQ(Count("orderdeclaration_request"), 1u);
    EXPECT_EQ(server->OrderUploads().Received().size(), 3u);
    EXPECT_FALSE(order.OrderNumber.empty());
}

TEST_F(XTCIOrderTest, DebugAndExpoModesSkipTheFinish) {
    struct Case {
        const char* name;
        bool debug;
        bool expo;
        bool resumed;
        const char* number;  // nullptr: the server's
        size_t endSessions;
    };
    for (const Case& c : {Case{"normal", false, false, false, nullptr, 1}, Case{"debug", true, false, false, "Debug mode is on!", 1},
                          Case{"expo", false, true, false, "ExpoMode", 1},
                          Case{"debug, resumed", true, false, true, "Debug mode is on!", 0}}) {
        SCOPED_TRACE(c.name);
        cart->Clear();
        AddPrints(2);
        server->Xtci().ClearRequests();
        const std::string expo = (testsupport::TempFolder() / ("expo-" + std::string(c.name))).string();
        fs::create_directories(expo);
        Protocol().SetExpoModeFolder(c.expo ? expo : "");
        order.OrderFolder = (testsupport::TempFolder() / ("order-" + std::string(c.name))).string() + "/";
        DebugSwitch debug(c.debug);
        // Each order closes its session: the next one starts with a login, as on the order road.
        const TUVOUser customer = labtest::Customer();
        Protocol().UserLogin(customer.Email, customer.Password);
        if (c.resumed) {
            DebugSwitch off(false);
            server->OrderUploads().FailUploads(1, 500);
            EXPECT_NE(OrderErrorOf([&] { Protocol().CreateOnlineOrder(order); }).Code, 0);
            server->Xtci().ClearRequests();
        }
        if (c.resumed) {
            auto pending = Protocol().PendingUpload();
            ASSERT_NE(pending, nullptr);
            pending->Resuming = true;
            Protocol().ResumeOnlineOrderCreation(order, pending);
        } else {
            Protocol().CreateOnlineOrder(order);
        }
        const std::string ocsid = TUVOOrderResume::CreateFromFolder(order.OrderFolder)->SessionId;
        EXPECT_EQ(order.OrderNumber, c.number ? c.number : server->OrderUploads().OrderId(ocsid));
        EXPECT_EQ(Count("orderfinish_request"), c.number ? 0u : 1u);
        EXPECT_EQ(Count("endsession_request"), c.endSessions);
        EXPECT_EQ(DoneOf(order.OrderFolder), 2);
        size_t copies = 0;
        for (const auto& entry : fs::directory_iterator(expo)) {
            ++copies;
            EXPECT_EQ(entry.path().extension(), ".jpg");
        }
        EXPECT_EQ(copies, c.expo ? 2u : 0u);
    }
}

TEST_F(XTCIOrderTest, JPEG2000FilesWithTheFlagOffCountNoneAndStillGo) {
    AddPrints(2);
    SetJP2ConverterFolder(platform::process::ProgramFolder().parent_path() / "bin");
    order.JPEG2000 = true;
    Protocol().CalculateCart(order);
    Protocol().CreateSession();
    fs::create_directories(order.OrderFolder);
    Protocol().Request<TXTCIOrderdeclarationRequest>(
        "Test", [&](TXTCIOrderdeclarationRequest& request) { request.SetOrderData(order, true, true); },
        [](const TXTCIResponse&) {});
    // A folder of JPEG 2000 pictures alone: without the small previews the rendering puts beside them.
    for (const char* preview : {"File_1.jpg", "File_2.jpg"})
        fs::remove(order.OrderFolder + preview);
    order.JPEG2000 = false;
    Protocol().Upload(order);
    EXPECT_EQ(TUVOOrderResume::CreateFromFolder(order.OrderFolder)->NumberOfFiles, 0);
    EXPECT_EQ(DoneOf(order.OrderFolder), 2);
    EXPECT_EQ(server->OrderUploads().Received(), (std::vector<std::string>{"File_1.jp2", "File_2.jp2"}));
    SetJP2ConverterFolder({});
}

TEST_F(XTCIOrderTest, UploadControlAnswersThatMustNotBeFollowedEndTheUpload) {
    // An order folder of one picture; the answers are the test's own.
    fs::create_directories(order.OrderFolder);
    testsupport::WriteFile(order.OrderFolder + "File_1.jpg", std::string(5000, 'x'));
    testsupport::WriteFile(testsupport::TempFolder() / "outside.jpg", std::string(100, 'y'));
    fs::create_directories(order.OrderFolder + "sub");
    testsupport::WriteFile(order.OrderFolder + "sub/File_1.jpg", std::string(100, 'z'));
    fs::create_symlink(testsupport::TempFolder() / "outside.jpg", order.OrderFolder + "File_2.jpg");
    Protocol().InitXtciServers();
    // The lab's plain receiver takes any upload.
    const std::string receiver = server->BaseUrl() + "/upload";
    auto answer = [](const std::string& name, const std::string& url) {
        XtciAnswer a;
        a.Content = "<upload><uplid>1</uplid><uplurl>" + url + "</uplurl><filename>" + name +
                    "</filename><submitted_bytes>0</submitted_bytes><total_bytes>5000</total_bytes></upload>";
        return a;
    };
    struct Case {
        const char* name;
        std::string file;
        std::string url;
        size_t sent;  // before the upload ended
    };
    const std::string absolute = (fs::path(order.OrderFolder) / "File_1.jpg").string();
    for (const Case& c : {Case{"parent", "../outside.jpg", receiver, 0}, Case{"parent file", "../File_1.jpg", receiver, 0},
                          Case{"absolute", absolute, receiver, 0}, Case{"sub-folder", "sub/File_1.jpg", receiver, 0},
                          Case{"link", "File_2.jpg", receiver, 0}, Case{"other type", "resume.dat", receiver, 0},
                          Case{"http", "File_1.jpg", "http://127.0.0.1:" + std::to_string(server->Port()) + "/upload", 0},
                          Case{"foreign host", "File_1.jpg", "https://lab.example.org/upload", 0},
                          Case{"named for ever", "File_1.jpg", receiver, 2}}) {
        SCOPED_TRACE(c.name);
        server->Xtci().ClearScripts();
        server->ClearRecords();
        server->Xtci().Script("uploadctrl_request", answer(c.file, c.url));
        order.JPEG2000 = false;
        Protocol().SetUploadState(nullptr);
        const TUVOError error = OrderErrorOf([&] { Protocol().Upload(order); });
        EXPECT_EQ(error.Code, 2);
        EXPECT_EQ(error.Location, "XTCI.TXTCI.Upload");
        EXPECT_EQ(server->Uploads().size(), c.sent);
        EXPECT_EQ(DoneOf(order.OrderFolder), static_cast<int>(c.sent));
    }
}

TEST_F(XTCIOrderTest, APickupOrderIsDeclaredForItsStoreAndPaidThere) {
    AddPrints(2);
    // A store of the lab's search, paid at pickup, as the order page sets it.
    TUVOPickupStoreList stores;
    Protocol().GetPickupStoreList(stores, "10115", "");
    ASSERT_FALSE(stores.empty());
    order.DeliveryType = TDeliveryType::dtPickupAtStore;
    order.PickupStore = stores.front();
    order.Payment.Id = "0";
    order.Payment.PaymentType = 3;
    Protocol().CreateOnlineOrder(order);
    EXPECT_FALSE(order.OrderNumber.empty());
    const auto declaration = server->Orders().LastDeclaration();
    EXPECT_TRUE(declaration.Accepted()) << declaration.Error;
    EXPECT_EQ(declaration.DeliveryType, 0);
    EXPECT_EQ(declaration.LocId, stores.front().Id);
    EXPECT_EQ(declaration.PaymentId, "0");
    EXPECT_EQ(declaration.TransferId, 9000) << "the lab's shipping price for a pickup";
    for (const auto& position : declaration.Positions)
        EXPECT_EQ(position.ArtId, 10100) << "the 9x13 print for a pickup";
}

}  // namespace
