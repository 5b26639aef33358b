// The application object's order actions through its order interface on a
// recording protocol: every request completes on the main thread with the error
// the test chose. The login chain, Retry and Abort, the store search, the coupon,
// the cancel question, the order record, a sent order and the resume at start-up.
#include "app/Application.h"
#include "tests/common/Waits.h"
#include "app/Commands.h"
#include "app/windows/MagRasCon.h"
#include "app/Navigation.h"
#include "app/services/OrderActions.h"

#include "core/DebugUtils.h"
#include "core/FileUtils.h"
#include "core/UVOErrors.h"
#include "ordering/OrderInterface.h"
#include "ordering/Protocol.h"
#include "platform/messages/Messages.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

namespace fs = std::filesystem;

namespace {

// The same number goes into RegisterProtocol and into the application's arguments, and that is
// what makes the application use the recording protocol.
constexpr uint8_t RecordingProtocolType = 77;

// What the protocol was asked, and the codes its next calls fail with (0: success).
struct TScript {
    // Guards the calls, the codes and the hold. Step can run on a request's own thread while the
    // test reads or changes them on the main thread.
    std::mutex Lock;
    std::vector<std::string> Calls;
    // One queue for each call name. Each call uses up the front code and an empty queue means
    // success, so {41, 117} fails twice and lets the third call through.
    std::map<std::string, std::deque<int32_t>> Codes;
    // A call of this name waits until Release is set.
    std::string HoldCall;
    bool Release = false;
    std::condition_variable Released;
    // Cart pricings asked of the protocol (main thread).
    int Priced = 0;

    // Records the call before anything else, so a call that fails or is held still shows in Calls.
    // The code is taken from the queue before the wait, and the throw comes after the lock is
    // given back.
    void Step(const std::string& name, const std::string& detail = {}) {
        int32_t code = 0;
        {
            std::unique_lock lock(Lock);
            Calls.push_back(detail.empty() ? name : name + " " + detail);
            auto& codes = Codes[name];
            if (!codes.empty()) {
                code = codes.front();
                codes.pop_front();
            }
            if (name == HoldCall)
                Released.wait(lock, [this] { return Release; });
        }
        if (code != 0)
            throw EUVOException(code, "Test.TRecordingProtocol." + name, "scripted failure");
    }
    // Returns a copy, which the test can go through without holding the lock.
    std::vector<std::string> Taken() {
        std::lock_guard lock(Lock);
        return Calls;
    }
};

// One script for the whole process, because the protocol objects are made by a factory that takes
// no argument. SetUp clears it between tests, apart from the pricing count.
TScript& Script() {
    static TScript script;
    return script;
}

// Stands in for the server. The methods that go through Step record a short name and the value a
// test wants to see, and fail there if so scripted. They fill in their result after that, so a
// failed request leaves the caller's data as it was.
class TRecordingProtocol : public TProtocol {
public:
    void CreateSession() override {}
    void CloseSession(bool) override {}
    void UserLogin(const std::string& login, const std::string&) override { Script().Step("login", login); }
    void GetUserData(TUVOUser&) override { Script().Step("userdata"); }
    void UserRegistration(const TUVOUser& user) override { Script().Step("register", user.Email); }
    void UpdateUserData(const TUVOUser&) override { Script().Step("updateuser"); }
    void UpdateProducts(TXchgList&, bool download, const std::string&) override {
        // Calls without a download are left out of the record, so "products" stands for a real
        // fetch.
        if (download)
            Script().Step("products");
    }
    void GetCountryList(TUVOCountryList& list) override {
        Script().Step("countries");
        list = {{"Deutschland", "DE"}};
    }
    void GetPaymentInfoList(TUVOPaymentInfoList& list) override {
        Script().Step("payments");
        list = {{"1", "Rechnung", 2, {TDeliveryType::dtPostalDelivery}}};
    }
    void GetCreditCardTypeList(TUVOCreditCardTypeList& list) override {
        Script().Step("cardtypes");
        list = {{"Visa", "VISA"}};
    }
    void GetPickupStoreList(TUVOPickupStoreList& list, const std::string& zip, const std::string& city) override {
        Script().Step("stores", zip + "|" + city);
        list = {{"7", "Foto Muster", {}, {}, {}, {}, {}, {}, {}, {}}};
    }
    void CheckCoupon(TUVOCoupon& coupon) override {
        Script().Step("coupon", coupon.CouponId);
        coupon.Value = -2;
    }
    void GetUserSecurityQuestion(TUVOUser& user) override { Script().Step("secquestion", user.Email); }
    void RequestNewUserPassword(const std::string& login, const std::string& answer) override {
        Script().Step("newpassword", login + "|" + answer);
    }
    // Pricing is counted and not listed in Calls, so tests can compare that list exactly however
    // often the cart is priced.
    void CalculateCart(TUVOOrder&) override { ++Script().Priced; }
    void CreateOnlineOrder(TUVOOrder& order) override {
        Script().Step("order", order.Customer.Email);
        order.OrderNumber = "4711";
    }
    void ResumeOnlineOrderCreation(TUVOOrder&, const std::shared_ptr<TUVOOrderResume>& resume) override {
        // A missing resume record is written as a call without a session id and does not crash the
        // request.
        Script().Step("resume", resume ? resume->SessionId : std::string());
    }
    void GetShippingArticle(TUVOShippingCharges&, const std::string&, bool) override {}
    std::string ErrorPlace() const override { return "Test.TRecordingProtocol"; }
};

// A dial-up line that is up until it is hung up.
class TOneLine : public platform::dialup::Connections {
public:
    // Keeps a reference only. The log must outlive the application, which owns this object through
    // its RasConnection.
    explicit TOneLine(std::vector<std::string>& log) : log_(log) {}
    std::optional<platform::dialup::Connection> Active() override {
        return platform::dialup::Connection{42, "Modem"};
    }
    bool HangUp(uint32_t handle, int32_t waitMs) override {
        log_.push_back("hangup " + std::to_string(handle) + " " + std::to_string(waitMs));
        return true;
    }

private:
    std::vector<std::string>& log_;
};

// A screen that records the messages it gets.
class TRecordingFrame : public TFrame {
public:
    // The message is noted and then handled by TFrame as usual, so the frame behaves like a real
    // one.
    intptr_t WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
        Messages.push_back({message, wParam});
        return TFrame::WndProc(message, wParam, lParam);
    }
    std::vector<std::pair<uint32_t, uintptr_t>> Messages;
};

struct TShownError {
    int32_t Code;
    std::string Text;
};

class AppOrderActionFlow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Once a protocol is registered, looking up an unknown type raises: register once per process.
        static std::once_flag once;
        std::call_once(once, [] {
            RegisterProtocol(RecordingProtocolType, [] { return std::make_unique<TRecordingProtocol>(); });
        });
    }
    void SetUp() override {
        {
            std::lock_guard lock(Script().Lock);
            Script().Calls.clear();
            Script().Codes.clear();
            Script().HoldCall.clear();
            Script().Release = false;
        }
        TDebugSwitches switches;
        switches.DisableEncrypting = true;
        SetDebugSwitches(switches);
        programFolder = testsupport::SandboxFolder() / "program";
        fs::create_directories(programFolder);
        // Works on a copy, because the settings file is changed below. Overwriting is allowed, as
        // the folder may already be there from an earlier test.
        fs::copy(testsupport::SourceFolder() / "data", programFolder / "Data",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        std::string settings = testsupport::ReadFile(programFolder / "Data" / "AppIni.dat");
        // The searched address is 14 characters long. The search begins at the front after each
        // replacement and ends because the new address does not contain the old one.
        for (size_t at = settings.find("127.0.0.1:8411"); at != std::string::npos; at = settings.find("127.0.0.1:8411"))
            settings.replace(at, 14, "127.0.0.1:1");
        // No online update before a login here: the login goes straight on.
        settings += "\n";
        testsupport::WriteFile(programFolder / "Data" / "AppIni.dat", settings);
        args.ShortName = "qmv";
        args.ProgramFolder = programFolder;
        args.ProtocolType = RecordingProtocolType;
        args.MainFormClass = [this] {
            // GetApp() is used because the member app is not assigned until the application's
            // constructor has returned.
            GetApp()->MessageBoxCallback = [this](const std::string& title, const std::string& text, uint8_t,
                                                  uint8_t, const std::vector<TAppMsgDlgBtn>&, int32_t, int32_t,
                                                  int32_t, bool) {
                boxes.push_back(title + ": " + text);
                // Answers are used up from the front. When none is left the box returns 0, which
                // is neither the 6 for yes nor the 7 for no that the tests use.
                const int result = boxAnswers.empty() ? 0 : boxAnswers.front();
                if (!boxAnswers.empty())
                    boxAnswers.erase(boxAnswers.begin());
                return result;
            };
            return TMainFormRef{&form, 0};
        };
        SetErrorDialogSender([this](platform::WindowHandle, int32_t code, const TErrorMsgParams& params) {
            errors.push_back({code, params.Text});
            // Without a prepared answer the dialog returns 1, which is neither Abort nor Retry, so
            // the error is simply shown.
            const int result = errorAnswers.empty() ? 1 : errorAnswers.front();
            if (!errorAnswers.empty())
                errorAnswers.erase(errorAnswers.begin());
            return result;
        });
    }
    // Starts the application as a program start would. Pass false to keep the calls the start
    // itself made, which the resume tests need to see their "resume" request. The assertions in
    // here leave only this helper, so the test body goes on after a failure.
    void Start(bool clearCalls = true) {
        // The start-up gives the error dialogs the main window, which the test has not.
        SetErrorDialogWindow(1);
        app = std::make_unique<TUVOApp>(args);
        // Set a second time because the constructor has replaced the value from above.
        SetErrorDialogWindow(1);
        ASSERT_FALSE(app->Terminated);
        ASSERT_NE(app->OrderInterface, nullptr);
        app->NextActionAfterLogin = orderaction::ShowOverviewAfterLogin;
        // A page is noted as its number followed by its arguments, such as "14 AfterLogin".
        // AppNavigation() is not part of app, so TearDown has to take this callback out again.
        AppNavigation().NavigateCallback = [this](int32_t page, const std::vector<std::string>& arguments) {
            std::string entry = std::to_string(page);
            for (const auto& a : arguments)
                entry += " " + a;
            pages.push_back(entry);
        };
        // What the start-up posted (the tour's page) is not the test's.
        platform::messages::ProcessPendingCalls();
        pages.clear();
        if (clearCalls) {
            std::lock_guard lock(Script().Lock);
            Script().Calls.clear();
        }
    }
    void TearDown() override {
        // The callback refers to this fixture and has to go before the fixture does. The
        // application ends while the error sender is still in place, so an error raised during its
        // shutdown lands in the test's list.
        AppNavigation().NavigateCallback = nullptr;
        AppNavigation().CurrentFrame = nullptr;
        app.reset();
        SetErrorDialogSender({});
        SetErrorDialogWindow(0);
        SetDebugSwitches({});
        ClearPathPlaceholders();
    }
    // Serves the main thread's calls in slices of 20 ms until the condition holds, and returns
    // false when the time is up. Requests complete on the main thread, so a test that just slept
    // would not see them finish. The condition is tested before the clock, so one that already
    // holds succeeds at once.
    bool RunUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
        const auto end = std::chrono::steady_clock::now() + testsupport::WaitBound(std::chrono::milliseconds(timeoutMs));
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            platform::messages::ProcessPendingCalls();
            platform::messages::WaitServingCalls(done, std::chrono::milliseconds(20));
        }
        // Runs what was posted together with the event waited for, so the caller sees its effects
        // too.
        platform::messages::ProcessPendingCalls();
        return true;
    }
    // Lets every running request end.
    void Settle() {
        // The result is not looked at: if a request hangs past the limit, the test's own checks
        // have to show it.
        RunUntil([this] { return app->OrderInterface->RunningCount() == 0; });
        platform::messages::ProcessPendingCalls();
    }
    void Fail(const std::string& call, std::initializer_list<int32_t> codes) {
        std::lock_guard lock(Script().Lock);
        for (int32_t code : codes)
            Script().Codes[call].push_back(code);
    }
    // An interrupted upload in an order folder of our own, named in the registry.
    std::string MakeResumeFolder(const std::string& version = "1.0", int32_t products = 4) {
        // The returned path ends in a separator. File names can therefore be added straight on,
        // and the folder's own name is that of parent_path().
        const std::string folder = CreateOrderFolder(std::time(nullptr) - 3600);
        TUVOOrderResume resume;
        resume.OrderFolder = folder;
        resume.SessionId = "S-17";
        resume.NumberOfFiles = 3;
        // The angle brackets show whether the question escapes the date for its rich text:
        // "<10:00>" must appear there as "&lt;10:00&gt;".
        resume.OrderDate = "01.12.2026 <10:00>";
        resume.OrderTotal = 12.5f;
        resume.ItemQuantity = products;
        resume.Save();
        // Save has written version 1.0 by now, so for another version the file is replaced by
        // hand.
        if (version != "1.0")
            testsupport::WriteFile(folder + ResumeFileName, "<order_resume version=\"" + version +
                                                                "\"><session id=\"S-17\"/></order_resume>");
        return folder;
    }

    fs::path programFolder;
    TUVOAppArgs args;
    // The application gets a pointer to this widget as its main form, so it is declared before app
    // and outlives it.
    QWidget form;
    std::unique_ptr<TUVOApp> app;
    std::vector<std::string> pages;
    std::vector<std::string> boxes;
    std::vector<int> boxAnswers;
    std::vector<TShownError> errors;
    std::vector<int> errorAnswers;
};

// Results of the error dialog. The message boxes are answered with 6 for yes and 7 for no.
constexpr int Abort = 3, Retry = 4;

TEST_F(AppOrderActionFlow, TheLoginGoesThroughTheOrderListsToTheOverviewAndStoresTheLoginOnlyThen) {
    Start();
    app->User.Email = "erika@example.org";
    app->User.Password = "geheim";
    app->User.StoreLogin = true;
    app->User.AutoLogin = true;
    // An older stored name, so that the last check can tell a name stored after the login from one
    // that was there before.
    app->Configuration->WriteElement("LoginName", std::string("alt@example.org"));
    // The overview comes with the cart priced at the lists just fetched.
    const int pricedBefore = Script().Priced;
    int pricedAtOverview = -1;
    // A copy of the fixture's callback. The replacement takes the pricing count at the moment the
    // overview comes up and then still notes the page.
    auto navigate = AppNavigation().NavigateCallback;
    AppNavigation().NavigateCallback = [&, navigate](int32_t page, const std::vector<std::string>& arguments) {
        if (page == pages::OrderOverview)
            pricedAtOverview = Script().Priced;
        navigate(page, arguments);
    };
    app->RequestUserLogin(orderaction::OrderListsAfterLogin);
    // Both actions are set as soon as the request is made, before any answer is in. Once the chain
    // has run, the checks below find each of them one step further on.
    EXPECT_EQ(app->CurrentAction, orderaction::UserLogin);
    EXPECT_EQ(app->NextAction, orderaction::OrderListsAfterLogin);
    ASSERT_TRUE(RunUntil([&] { return !pages.empty(); }));
    Settle();
    EXPECT_EQ(pages, (std::vector<std::string>{"14 AfterLogin"}));
    EXPECT_GT(pricedAtOverview, pricedBefore) << "the cart is repriced before the overview";
    EXPECT_TRUE(errors.empty());
    const auto calls = Script().Taken();
    // Login and user data have a fixed order. The list requests after them are only counted, so
    // their order may change.
    ASSERT_GE(calls.size(), 5u);
    EXPECT_EQ(calls[0], "login erika@example.org");
    EXPECT_EQ(calls[1], "userdata");
    EXPECT_EQ(app->CurrentAction, orderaction::OrderListsAfterLogin);
    EXPECT_EQ(app->NextAction, orderaction::ShowOverviewAfterLogin);
    EXPECT_EQ(app->CountryList.size(), 1u);
    EXPECT_EQ(app->PaymentInfoList.size(), 1u);
    EXPECT_EQ(app->Configuration->Values("LoginName"), "erika@example.org") << "stored after the server took it";
}

TEST_F(AppOrderActionFlow, RetryResendsTheSameRequestAndAbortStays) {
    Start();
    // The security question: Retry asks again with the first address.
    Fail("secquestion", {40});
    errorAnswers = {Retry};
    app->RequestSecurityQuestion("erst@example.org");
    app->User.Email = "spaeter@example.org";
    ASSERT_TRUE(RunUntil([&] { return !pages.empty(); }));
    EXPECT_EQ(pages, (std::vector<std::string>{"27 Open"}));
    // One error and then the page: the first request failed with 40 and the repeated one went
    // through, as the queue of codes was empty by then.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].Code, 40);

    // The login: Retry logs in again, still on to the order lists.
    pages.clear();
    errors.clear();
    // Dropped so that the count below covers the login and its repetition alone.
    Script().Calls.clear();
    Fail("login", {48});
    errorAnswers = {Retry};
    app->User.Email = "erika@example.org";
    app->RequestUserLogin(orderaction::OrderListsAfterLogin);
    ASSERT_TRUE(RunUntil([&] { return !pages.empty(); }));
    Settle();
    EXPECT_EQ(pages, (std::vector<std::string>{"14 AfterLogin"}));
    auto calls = Script().Taken();
    // The failed login and its repetition. Had Retry started the next action instead, there would
    // be only one.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "login erika@example.org"), 2);

    // Abort stays where it is; another failure is only shown.
    pages.clear();
    errors.clear();
    // Three registrations follow: 41 answered with Abort, 117 with no answer prepared, and a third
    // that finds the queue empty and reaches page 15.
    Fail("countries", {41, 117});
    errorAnswers = {Abort};
    app->StartRegistration();
    ASSERT_TRUE(RunUntil([&] { return !errors.empty(); }));
    Settle();
    EXPECT_TRUE(pages.empty());
    errors.clear();
    app->StartRegistration();
    ASSERT_TRUE(RunUntil([&] { return !errors.empty(); }));
    EXPECT_EQ(errors[0].Code, 117);
    EXPECT_TRUE(pages.empty());
    errors.clear();
    app->StartRegistration();
    ASSERT_TRUE(RunUntil([&] { return !pages.empty(); }));
    EXPECT_EQ(pages, (std::vector<std::string>{"15"}));
    EXPECT_TRUE(errors.empty());
}

// Code 49 with Abort does not stay on the page like the Abort above: it leads back to page 14 and
// tells the main window to unlock its navigation buttons.
TEST_F(AppOrderActionFlow, Code49WithAbortReturnsToTheOverviewAndUnlocksTheButtons) {
    Start();
    TRecordingFrame mainWindow;
    app->MainWindow = mainWindow.Handle();
    Fail("updateuser", {49});
    errorAnswers = {Abort};
    app->RequestUpdateUserData();
    ASSERT_TRUE(RunUntil([&] { return !pages.empty(); }));
    EXPECT_EQ(pages, (std::vector<std::string>{"14"}));
    // Waited for on its own, since the message to the main window may arrive later than the page
    // change.
    ASSERT_TRUE(RunUntil([&] { return !mainWindow.Messages.empty(); }));
    EXPECT_EQ(mainWindow.Messages[0], (std::pair<uint32_t, uintptr_t>{WM_LockNavButtons, 0}));
    // The frame is a local of this test and is gone before TearDown ends the application, which
    // must not keep its handle.
    app->MainWindow = 0;
}

TEST_F(AppOrderActionFlow, RetryOfAStoreSearchSearchesAgainAndTheScreenHearsOfTheList) {
    Start();
    TRecordingFrame screen;
    AppNavigation().CurrentFrame = &screen;
    // Something else ran before: Retry must not repeat it.
    app->RequestUpdateUserData();
    ASSERT_TRUE(RunUntil([&] { return !pages.empty(); }));
    pages.clear();
    Script().Calls.clear();
    Fail("stores", {40});
    errorAnswers = {Retry};
    // The request fills this list in place, so it has to stay alive until the search has ended.
    TUVOPickupStoreList stores;
    app->RequestPickupStoreList(stores, "10115", "");
    ASSERT_TRUE(RunUntil([&] {
        for (const auto& m : screen.Messages)
            if (m.first == WM_StoreListReady)
                return true;
        return false;
    }));
    // The detail is zip and city joined by a bar, here with an empty city. Two searches and no
    // "updateuser" show that Retry took the latest request and not the one before it.
    EXPECT_EQ(Script().Taken(), (std::vector<std::string>{"stores 10115|", "stores 10115|"}));
    ASSERT_EQ(stores.size(), 1u);
    EXPECT_EQ(stores[0].Name, "Foto Muster");
    // The result is told to the current screen by message, so no page changes.
    EXPECT_TRUE(pages.empty());
}

TEST_F(AppOrderActionFlow, ACouponIsCheckedBeforeTheLoginPage) {
    Start();
    app->RequestCheckCoupon();
    EXPECT_EQ(pages, (std::vector<std::string>{"13"})) << "no coupon: the login page at once";
    EXPECT_TRUE(Script().Taken().empty());
    pages.clear();
    app->Order.Coupon.CouponId = "SOMMER";
    // With a coupon the login page has to wait for the server's answer, so the pending action
    // shows first and the page follows.
    app->RequestCheckCoupon();
    EXPECT_EQ(app->CurrentAction, orderaction::CheckCoupon);
    ASSERT_TRUE(RunUntil([&] { return !pages.empty(); }));
    EXPECT_EQ(pages, (std::vector<std::string>{"13"}));
    EXPECT_EQ(Script().Taken(), (std::vector<std::string>{"coupon SOMMER"}));
    // The amount the recording protocol wrote into the order's own coupon.
    EXPECT_EQ(app->Order.Coupon.Value, -2);
}

TEST_F(AppOrderActionFlow, TheNewPasswordNoticeShowsTheAddressAsText) {
    Start();
    // The notice is rich text, where these brackets would be read as a tag unless escaped. The
    // request to the server must still carry the address unchanged.
    app->User.Email = "a<b>@example.org";
    app->RequestNewPassword("Blau");
    ASSERT_TRUE(RunUntil([&] { return !boxes.empty(); }));
    EXPECT_EQ(pages, (std::vector<std::string>{"27 Close"}));
    EXPECT_NE(boxes[0].find("<b>Ihre eMail-Adresse: </b>a&lt;b&gt;@example.org"), std::string::npos) << boxes[0];
    EXPECT_EQ(Script().Taken(), (std::vector<std::string>{"newpassword a<b>@example.org|Blau"}));
}

TEST_F(AppOrderActionFlow, PrepareOrderFillsTheOrderRecord) {
    Start();
    app->Settings->SetValue("firmid", "F1");
    app->Settings->SetValue("dealernumber", "D2");
    app->Settings->SetValue("softwareid", "S3");
    app->Settings->SetValue("imprio_language", "de");
    app->Configuration->WriteElement("UseResolutionLimitation", true);
    app->User.Email = "erika@example.org";
    app->Order.Coupon.Value = -1.5f;
    app->Order.ShippingCharges.Price = 4.0f;
    const std::time_t before = std::time(nullptr);
    app->PrepareOrder();
    EXPECT_TRUE(app->Order.ResolutionLimitation);
    EXPECT_EQ(app->Order.FirmId, "F1");
    EXPECT_EQ(app->Order.DealerNumber, "D2");
    EXPECT_EQ(app->Order.SoftwareId, "S3");
    EXPECT_EQ(app->Order.ProductLineLanguage, "de");
    EXPECT_EQ(app->Order.Customer.Email, "erika@example.org");
    // The order points at the application's cart and holds no copy, so later changes to the cart
    // show in the order.
    EXPECT_EQ(app->Order.Cart, app->Cart.get());
    // The cart is empty, so the total is the shipping of 4.0 plus the coupon of -1.5, which is
    // 2.5.
    EXPECT_FLOAT_EQ(app->Order.OrderTotal, 2.5f);
    EXPECT_EQ(app->Order.ItemQuantity, 0);
    EXPECT_NE(app->Order.OrderFolder.find("/tmp_order_"), std::string::npos);
    EXPECT_EQ(app->Configuration->Values("LastTmpOrderDir"), app->Order.OrderFolder);
    // The stamp is local days since 30 Dec 1899; its folder name is the same moment.
    EXPECT_GT(app->Order.OrderTimeStamp, double(before) / 86400.0 + 25569.0 - 1);

    // Pricing the cart (every page does) keeps the order's folder, so an upload that
    // waits for its Retry or the next start is still found.
    const std::string folder = app->Order.OrderFolder;
    const double stamp = app->Order.OrderTimeStamp;
    // Reprices the cart after the order is prepared, the case in which a new folder or stamp would
    // cut the order off from its files.
    app->UpdateCartPrices(true);
    EXPECT_EQ(app->Order.OrderFolder, folder);
    EXPECT_EQ(app->Order.OrderTimeStamp, stamp);
    EXPECT_EQ(app->Configuration->Values("LastTmpOrderDir"), folder);
}

// Each round gives the cart one print and reports a finished order. "true" must empty the cart and
// "TRUE" must not, while page, folder and hang-up are the same in both.
TEST_F(AppOrderActionFlow, ASentOrderEmptiesTheCartOnlyForExactlyTrueAndHangsUp) {
    std::vector<std::string> log;
    for (const std::string value : {"true", "TRUE"}) {
        SCOPED_TRACE(value);
        Start();
        app->RasConnection = std::make_unique<TMagRasCon>(std::make_unique<TOneLine>(log));
        app->Configuration->WriteElement("AutoDisconnect", true);
        app->Settings->SetValue("EmptyCartAfterOrder", value);
        auto print = std::make_unique<TPrintCartItemData>();
        print->SetProductItem(app->Products->GetItem(0)->GetDefaultLeaf());
        app->Cart->AddItem(std::move(print));
        // The connection check needs a server: the order goes straight to the request.
        app->PrepareOrder();
        // A folder that really exists, so that its removal after the confirmation can be seen.
        app->Order.OrderFolder = CreateOrderFolder(std::time(nullptr));
        // Called for its effect: it stores the handle of the open line, which the hang-up after
        // the order uses.
        app->IsDialUpConnected();
        // Puts the application where it stands when an order's request has ended, then reports
        // success by hand. The next action, OrderSent, brings page 24.
        app->CurrentAction = orderaction::OnlineOrder;
        app->NextAction = orderaction::OrderSent;
        TUVOError none;
        app->OrderInterfaceActionDone(none);
        EXPECT_EQ(pages, (std::vector<std::string>{"24"}));
        EXPECT_TRUE(fs::exists(app->Order.OrderFolder)) << "the order folder stays while the confirmation is up";
        app->ConfirmationLeft();
        EXPECT_FALSE(fs::exists(app->Order.OrderFolder)) << "the order folder goes once the confirmation is left";
        EXPECT_EQ(app->Configuration->Values("LastTmpOrderDir"), "");
        EXPECT_EQ(app->Cart->IsEmpty(), value == "true");
        pages.clear();
        // Ends this run before the loop starts the next. Start builds the new application before
        // its assignment would drop an old one, so without this two would exist at once.
        app.reset();
    }
    EXPECT_EQ(log, (std::vector<std::string>{"hangup 42 3000", "hangup 42 3000"}));
}

// The start shows the confirmation of an order the lab placed before the program ended.
// That of the last run's order empties the cart as a sent order does; that of an earlier
// order, kept because it may have arrived, leaves the cart the customer has filled since.
// The lab's answer is held until the cart holds a print, so that the confirmation finds it.
TEST_F(AppOrderActionFlow, AResumedEarlierOrdersConfirmationLeavesTheCartTheCustomerHasNow) {
    for (const bool earlier : {true, false}) {
        SCOPED_TRACE(earlier ? "an earlier order" : "the last run's order");
        {
            std::lock_guard lock(Script().Lock);
            Script().Calls.clear();
            // Set before the start, because the restart below sends its request by itself and the
            // test would come too late to hold it.
            Script().HoldCall = "resume";
            Script().Release = false;
        }
        Start();
        const std::string folder = MakeResumeFolder();
        auto resume = TUVOOrderResume::CreateFromFolder(folder);
        resume->FinishSent = true;
        // An order number together with FinishSent marks an order the lab has already placed, so
        // the start shows its confirmation without asking.
        resume->OrderNumber = "0815";
        resume->Save();
        const std::string name = fs::path(folder).parent_path().filename().string();
        if (earlier)
            app->Configuration->WriteElement("PendingOrderDirs", name);
        else
            app->Configuration->WriteElement("LastTmpOrderDir", folder);
        app.reset();
        Start(false);
        app->Settings->SetValue("EmptyCartAfterOrder", "true");
        auto print = std::make_unique<TPrintCartItemData>();
        print->SetProductItem(app->Products->GetItem(0)->GetDefaultLeaf());
        app->Cart->AddItem(std::move(print));
        // The request now hangs in the protocol. Waiting for it makes sure that the print was in
        // the cart before the lab's answer is let through.
        ASSERT_TRUE(RunUntil([] {
            const auto calls = Script().Taken();
            return std::count(calls.begin(), calls.end(), "resume S-17") == 1;
        }, 60000)) << "the start asks the lab for the order of " << folder;
        {
            std::lock_guard lock(Script().Lock);
            // Set under the lock and announced after it, so the waiting request cannot miss the
            // change.
            Script().Release = true;
        }
        Script().Released.notify_all();
        ASSERT_TRUE(RunUntil([&] { return std::count(pages.begin(), pages.end(), "24") == 1; }, 60000))
            << "the confirmation of the order the lab placed";
        Settle();
        // The confirmation of the last run's order has emptied the cart, print included. For the
        // earlier order the print is still there.
        EXPECT_EQ(app->Cart->IsEmpty(), !earlier);
        app->ConfirmationLeft();
        EXPECT_FALSE(fs::exists(folder)) << "the confirmation takes its folder along";
        EXPECT_EQ(app->Cart->IsEmpty(), !earlier) << "leaving the confirmation keeps the cart as it was";
        app.reset();
        pages.clear();
        fs::remove_all(folder);
    }
    std::lock_guard lock(Script().Lock);
    Script().HoldCall.clear();
}

TEST_F(AppOrderActionFlow, WithoutAutoDisconnectTheHangUpIsAsked) {
    std::vector<std::string> log;
    Start();
    app->RasConnection = std::make_unique<TMagRasCon>(std::make_unique<TOneLine>(log));
    app->Configuration->WriteElement("AutoDisconnect", false);
    EXPECT_TRUE(app->IsDialUpConnected());
    EXPECT_EQ(app->DialUpConnection, 42u);
    // The first question is answered no and leaves the line up, the second yes and hangs it up.
    // The log is looked at after each.
    boxAnswers = {7, 6};
    app->HangUpDialUp();
    EXPECT_TRUE(log.empty());
    app->HangUpDialUp();
    EXPECT_EQ(log, (std::vector<std::string>{"hangup 42 3000"}));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], "Verbindung trennen: Die Bestellung wurde erfolgreich versendet. Wollen Sie die "
                        "Internet-Verbindung jetzt trennen?");
    // The system's own dial-up layer finds no line: nothing is asked.
    app->RasConnection = std::make_unique<TMagRasCon>();
    EXPECT_FALSE(app->IsDialUpConnected());
    EXPECT_EQ(app->DialUpConnection, 0u);
    boxes.clear();
    app->HangUpDialUp();
    EXPECT_TRUE(boxes.empty());
}

TEST_F(AppOrderActionFlow, ACancelledTransferGoesBackDeletesTheFolderAndNeverCompletes) {
    Start();
    TRecordingFrame screen;
    AppNavigation().CurrentFrame = &screen;
    {
        std::lock_guard lock(Script().Lock);
        // Keeps the order request running, so that there is a transfer to cancel when the question
        // is asked.
        Script().HoldCall = "order";
    }
    app->Order.OrderFolder = CreateOrderFolder(std::time(nullptr));
    app->Configuration->WriteElement("LastTmpOrderDir", app->Order.OrderFolder);
    app->CurrentAction = orderaction::OnlineOrder;
    app->NextAction = orderaction::OrderSent;
    // Calls the order interface directly with the application's own completion handler, so a
    // completion that slipped through would really lead to the confirmation page.
    app->OrderInterface->CreateOnlineOrder(app->Order, [this](TUVOError& e) { app->OrderInterfaceActionDone(e); });
    boxAnswers = {7};
    app->AskCancelTransfer();
    EXPECT_GT(app->OrderInterface->RunningCount(), 0) << "No: the transfer goes on";
    EXPECT_TRUE(fs::exists(app->Order.OrderFolder));
    boxAnswers = {6};
    // Yes takes effect at once, while the protocol call is still held: page, folder and registry
    // entry are checked before the request can end.
    app->AskCancelTransfer();
    EXPECT_EQ(boxes.back(), app->Title + ": Wollen Sie die Übertragung wirklich abbrechen?");
    EXPECT_EQ(pages, (std::vector<std::string>{"2"})) << "an empty cart goes to the start page";
    EXPECT_FALSE(fs::exists(app->Order.OrderFolder));
    EXPECT_EQ(app->Configuration->Values("LastTmpOrderDir"), "");
    {
        std::lock_guard lock(Script().Lock);
        // Lets the cancelled request run to its end. Its late success must be ignored, and without
        // the release RunningCount would not reach zero.
        Script().Release = true;
    }
    Script().Released.notify_all();
    Settle();
    EXPECT_EQ(pages, (std::vector<std::string>{"2"})) << "no confirmation page";
    EXPECT_TRUE(errors.empty());
}

TEST_F(AppOrderActionFlow, AfterACancelOnlyTheCDOrderTellsItsScreen) {
    Start();
    TRecordingFrame screen;
    AppNavigation().CurrentFrame = &screen;
    TUVOError error;
    // Without the protocol's cancel flag nothing happens.
    app->CurrentAction = orderaction::CDOrderOffline;
    // The flag in the protocol decides, so a report of cancelling without it is passed over, even
    // for the action that would tell its screen.
    app->OrderInterfaceCancelled(error);
    platform::messages::ProcessPendingCalls();
    EXPECT_TRUE(screen.Messages.empty());
    app->OrderInterface->Protocol().Cancelled = true;
    for (int32_t action : {orderaction::UserLogin, orderaction::OnlineOrder, orderaction::CDOrderOffline}) {
        app->CurrentAction = action;
        app->OrderInterfaceCancelled(error);
    }
    RunUntil([&] { return !screen.Messages.empty(); }, 60000);
    // Three actions were reported and one message came, the one for CDOrderOffline. Comparing the
    // whole list also rules out a second one.
    EXPECT_EQ(screen.Messages, (std::vector<std::pair<uint32_t, uintptr_t>>{{WM_FrameActivate, 0}}));
    app->OrderInterface->Protocol().Cancelled = false;
}

TEST_F(AppOrderActionFlow, AnInterruptedUploadIsOfferedAtStartUp) {
    struct Case {
        const char* name;
        std::string version;
        int answer;
        // Yes resumes the upload, no deletes its folder. A file of another version is neither
        // asked about nor deleted, so its answer 6 stays unused.
        bool asked, resumed, folderKept;
    } cases[] = {
        {"yes", "1.0", 6, true, true, true},  // the finished upload's folder stays while its confirmation is up
        {"no", "1.0", 7, true, false, false},
        {"another version", "2.0", 6, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard lock(Script().Lock);
            Script().Calls.clear();
        }
        Start();  // a first run to reach the registry
        const std::string folder = MakeResumeFolder(c.version);
        app->Configuration->WriteElement("LastTmpOrderDir", folder);
        app.reset();
        boxes.clear();
        // Set before the second start, because the question comes up during it.
        boxAnswers = {c.answer};
        Start(false);
        Settle();
        EXPECT_EQ(boxes.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            // The date's brackets are escaped, and 12.5 is written the German way with a comma and
            // two decimals.
            EXPECT_NE(boxes[0].find("Die Übertragung Ihres Warenkorbes vom 01.12.2026 &lt;10:00&gt; mit 4 Produkten "
                                    "im Gesamtwert von 12,50 €"),
                      std::string::npos)
                << boxes[0];
        }
        const auto calls = Script().Taken();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "resume S-17"), c.resumed ? 1 : 0);
        EXPECT_EQ(fs::exists(folder), c.folderKept);
        if (c.resumed) {
            // Left, the confirmation takes its folder along.
            app->ConfirmationLeft();
            EXPECT_FALSE(fs::exists(folder));
        }
        app.reset();
        // Does nothing where the application has already deleted the folder, and clears up where
        // it was kept.
        fs::remove_all(folder);
    }
}

TEST_F(AppOrderActionFlow, TheResumeQuestionWritesTheDateAsAGermanCustomerReadsIt) {
    // A file of an earlier run holds the date as the C locale's short format wrote it.
    for (const char* written : {"16 Dec 2026", "16.12.2026"}) {
        SCOPED_TRACE(written);
        Start();
        const std::string folder = MakeResumeFolder();
        auto resume = TUVOOrderResume::CreateFromFolder(folder);
        // Both spellings of the day must give the same question, so one run reads "16 Dec 2026"
        // and the other the form that is to be shown.
        resume->OrderDate = written;
        resume->Save();
        app->Configuration->WriteElement("LastTmpOrderDir", folder);
        app.reset();
        boxes.clear();
        boxAnswers = {7};
        Start(false);
        Settle();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].find("Warenkorbes vom 16.12.2026 mit 4 Produkten"), std::string::npos) << boxes[0];
        app.reset();
        fs::remove_all(folder);
    }
}

TEST_F(AppOrderActionFlow, AnOrderWhoseFinishWentOutMayHaveArrivedAndNoKeepsItForTheNextStart) {
    // The protocol cannot tell what the lab holds.
    for (int answer : {7, 6}) {
        SCOPED_TRACE(answer == 6 ? "yes" : "no");
        {
            std::lock_guard lock(Script().Lock);
            Script().Calls.clear();
        }
        Start();
        const std::string folder = MakeResumeFolder();
        auto resume = TUVOOrderResume::CreateFromFolder(folder);
        // The one difference from an interrupted upload. From here on the order may be with the
        // lab, so the question is worded differently and no must not delete the folder.
        resume->FinishSent = true;
        resume->Save();
        app->Configuration->WriteElement("LastTmpOrderDir", folder);
        app.reset();
        boxes.clear();
        boxAnswers = {answer};
        Start(false);
        Settle();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].find("dessen Eingang beim Labor nicht bestätigt ist"), std::string::npos) << boxes[0];
        EXPECT_NE(boxes[0].find("möglicherweise bereits beim Labor eingegangen"), std::string::npos) << boxes[0];
        // The wording for a broken-off order must not appear, as it would invite the customer to
        // order a second time.
        EXPECT_EQ(boxes[0].find("abgebrochener Auftrag"), std::string::npos) << boxes[0];
        const auto calls = Script().Taken();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "resume S-17"), answer == 6 ? 1 : 0);
        // Record and registry entry both stay, because the next start needs the two of them to ask
        // again.
        if (answer == 7) {
            EXPECT_TRUE(fs::exists(fs::path(folder) / ResumeFileName)) << "kept for the next start";
            EXPECT_EQ(app->Configuration->Values("LastTmpOrderDir"), folder);
        }
        app.reset();
        fs::remove_all(folder);
    }
}

// The orders the start accounts for: the kept ones that may have reached the lab,
// oldest first, then the one a single "LastTmpOrderDir" names, as an earlier version
// left it. A name in the kept list that is no order folder of ours is passed over.
TEST_F(AppOrderActionFlow, TheStartAsksAboutEveryKeptOrderAndThenTheOneOfTheLastRun) {
    Start();
    const std::time_t now = std::time(nullptr);
    // The number of products marks the whole record, so each question can be told apart: 3 gives
    // session "S-3", the date "03.12.2026" and a total of 13,00 €.
    auto order = [&](std::time_t when, int32_t products, bool finishSent) {
        const std::string folder = CreateOrderFolder(when);
        TUVOOrderResume resume;
        resume.OrderFolder = folder;
        resume.SessionId = "S-" + std::to_string(products);
        // The same in all these records, so the order of the questions cannot come from it.
        resume.OrderTimeStamp = 0;
        resume.OrderDate = "0" + std::to_string(products) + ".12.2026";
        resume.OrderTotal = 10.0f + float(products);
        resume.ItemQuantity = products;
        resume.FinishSent = finishSent;
        resume.Save();
        return folder;
    };
    const std::string older = order(now - 7200, 2, true);
    const std::string newer = order(now - 3600, 3, true);
    const std::string last = order(now - 60, 4, false);
    auto name = [](const std::string& folder) { return fs::path(folder).parent_path().filename().string(); };
    // The newer order is named first, so oldest first has to come from sorting. The entry between
    // them leads out of the orders folder, and the ";" at the end leaves an empty name; neither
    // may bring up a question.
    app->Configuration->WriteElement("PendingOrderDirs", name(newer) + ";../../program;" + name(older) + ";");
    app->Configuration->WriteElement("LastTmpOrderDir", last);
    app.reset();
    boxes.clear();
    boxAnswers = {7, 7, 7};
    Start(false);
    Settle();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_NE(boxes[0].find("vom 02.12.2026 mit 2 Produkten im Gesamtwert von 12,00 € ist möglicherweise"),
              std::string::npos)
        << boxes[0];
    EXPECT_NE(boxes[1].find("vom 03.12.2026 mit 3 Produkten im Gesamtwert von 13,00 € ist möglicherweise"),
              std::string::npos)
        << boxes[1];
    EXPECT_NE(boxes[2].find("Die Übertragung Ihres Warenkorbes vom 04.12.2026 mit 4 Produkten"), std::string::npos)
        << boxes[2];
    // "Nein": the orders that may have arrived stay, the interrupted one goes.
    EXPECT_TRUE(fs::exists(older));
    EXPECT_TRUE(fs::exists(newer));
    EXPECT_FALSE(fs::exists(last));
    EXPECT_EQ(app->Configuration->Values("LastTmpOrderDir"), "");
    // The foreign entry is gone and the two kept orders come oldest first, as full paths.
    EXPECT_EQ(app->PendingOrderFolders(), (std::vector<std::string>{older, newer}));

    // A new order keeps the order that "LastTmpOrderDir" names when it may have arrived.
    const std::string kept = order(now - 30, 5, true);
    app->Configuration->WriteElement("LastTmpOrderDir", kept);
    app->PrepareOrder();
    EXPECT_EQ(app->Configuration->Values("PendingOrderDirs"), name(older) + ";" + name(newer) + ";" + name(kept));
    EXPECT_EQ(app->Configuration->Values("LastTmpOrderDir"), app->Order.OrderFolder);
    // Its folder goes when it is done with, and only its own name goes with it.
    app->Order.OrderFolder = newer;
    EXPECT_TRUE(app->DeleteTempOrderFolder());
    EXPECT_EQ(app->Configuration->Values("PendingOrderDirs"), name(older) + ";" + name(kept));
    EXPECT_FALSE(app->Configuration->Values("LastTmpOrderDir").empty()) << "the new order's folder stays named";
    app.reset();
    for (const std::string& folder : {older, kept})
        fs::remove_all(folder);
}

TEST_F(AppOrderActionFlow, TheResumeQuestionNamesOneProductInTheSingular) {
    // An interrupted upload, and an order that may have arrived (the lab cannot be asked here).
    for (bool finishSent : {false, true}) {
        SCOPED_TRACE(finishSent ? "finish sent" : "interrupted");
        Start();  // a first run to reach the registry
        // One product, to get the singular. The date, the total and the rest are the same as in
        // the plural case.
        const std::string folder = MakeResumeFolder("1.0", 1);
        auto resume = TUVOOrderResume::CreateFromFolder(folder);
        resume->FinishSent = finishSent;
        resume->Save();
        app->Configuration->WriteElement("LastTmpOrderDir", folder);
        app.reset();
        boxes.clear();
        boxAnswers = {7};
        Start(false);
        Settle();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].find("vom 01.12.2026 &lt;10:00&gt; mit 1 Produkt im Gesamtwert von 12,50 €"),
                  std::string::npos)
            << boxes[0];
        EXPECT_EQ(boxes[0].find("Produkten"), std::string::npos) << boxes[0];
        // Ties the wording to the flag in both directions: the notice must be there when the
        // finish was sent and missing when it was not.
        EXPECT_EQ(boxes[0].find("möglicherweise bereits beim Labor eingegangen") != std::string::npos, finishSent);
        app.reset();
        fs::remove_all(folder);
    }
}

TEST_F(AppOrderActionFlow, AFolderThatIsNotOursIsNeitherReadNorDeleted) {
    Start();
    // A folder of the same name elsewhere, and a link in the orders folder to it.
    const fs::path elsewhere = testsupport::SandboxFolder() / "fremd" / "tmp_order_20260101000000";
    fs::create_directories(elsewhere);
    testsupport::WriteFile(elsewhere / "wichtig.txt", "bleibt");
    const std::string own = CreateOrderFolder(std::time(nullptr));
    // Removes the empty order folder to make room for a link of the same name.
    fs::remove(fs::path(own).parent_path());
    fs::create_directory_symlink(elsewhere, fs::path(own).parent_path());
    // Three ways to point outside: a folder elsewhere, the link inside the orders folder, and a
    // path whose ".." steps end in the test's program folder. The last is why the program's data
    // is checked after the loop.
    for (const std::string& tampered : {elsewhere.string(), own, elsewhere.string() + "/../../program"}) {
        SCOPED_TRACE(tampered);
        app->Order.OrderFolder = tampered;
        app->Configuration->WriteElement("LastTmpOrderDir", tampered);
        EXPECT_FALSE(app->DeleteTempOrderFolder());
        EXPECT_EQ(app->Configuration->Values("LastTmpOrderDir"), "");
        EXPECT_TRUE(fs::exists(elsewhere / "wichtig.txt"));
        // Entered again, because the delete above has emptied it although it refused the folder,
        // and the resume check needs something to read.
        app->Configuration->WriteElement("LastTmpOrderDir", tampered);
        boxes.clear();
        app->CheckResumeOrder();
        EXPECT_TRUE(boxes.empty());
    }
    EXPECT_TRUE(fs::exists(programFolder / "Data"));
    // Takes away the link itself and leaves the folder it points to.
    fs::remove(fs::path(own).parent_path());
}

TEST_F(AppOrderActionFlow, ABrokenResumeFileIsReportedAndKept) {
    Start();
    const std::string folder = CreateOrderFolder(std::time(nullptr));
    // The version is right but the session has no id, so the file passes the version check and
    // fails on its content.
    testsupport::WriteFile(folder + ResumeFileName, "<order_resume version=\"1.0\"><session/></order_resume>");
    app->Configuration->WriteElement("LastTmpOrderDir", folder);
    app->CheckResumeOrder();
    // An error is shown in place of the question. The file stays, so the order's data is not lost
    // over a record that could not be read.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(fs::exists(folder + ResumeFileName));
    fs::remove_all(folder);
}

}  // namespace
