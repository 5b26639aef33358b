// The order interface with a protocol of the test's own: threads, completion
// handlers, the batch of order lists, cancel and the exchange data.
#include "ordering/OrderInterface.h"
#include "tests/common/Waits.h"

#include "core/DebugUtils.h"
#include "ordering/AppHooks.h"
#include "ordering/HttpClient.h"
#include "ordering/xtci/XTCI.h"
#include "platform/messages/Messages.h"
#include "tests/ordering/CartTestSupport.h"
#include "tests/ordering/LabFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

using namespace std::chrono_literals;

// Must differ from the XTCI type, which is registered beside it, and from 250, which a test below
// uses as a type without a protocol.
constexpr uint8_t FakeType = 201;

// Each operation does what the test gives it; without that it succeeds.
class TFakeProtocol : public TProtocol {
public:
    // The workers call these without a lock, so a test sets them before it starts the request that
    // uses them.
    std::function<void(TUVOCountryList&)> Countries;
    std::function<void(TUVOPaymentInfoList&)> Payments;
    std::function<void(TUVOCreditCardTypeList&)> CardTypes;
    std::function<void(TXchgList&, bool, const std::string&)> Products;
    std::function<void(const std::string&, const std::string&)> Login;

    void GetCountryList(TUVOCountryList& list) override {
        // Calling an empty std::function throws std::bad_function_call, which would turn "nothing
        // set" into a failed request.
        if (Countries)
            Countries(list);
    }
    void GetPaymentInfoList(TUVOPaymentInfoList& list) override {
        if (Payments)
            Payments(list);
    }
    void GetCreditCardTypeList(TUVOCreditCardTypeList& list) override {
        if (CardTypes)
            CardTypes(list);
    }
    void UpdateProducts(TXchgList& list, bool download, const std::string& group) override {
        if (Products)
            Products(list, download, group);
    }
    void UserLogin(const std::string& login, const std::string& password) override {
        if (Login)
            Login(login, password);
    }
    // The fixed id shows whether a login got as far as reading the user's data: it stays empty
    // when UserLogin throws first.
    void GetUserData(TUVOUser& user) override { user.UserId = "U-7"; }
};

// Another test of this program may reset the registry.
void RegisterFakeProtocol() { RegisterProtocolOnce(FakeType, [] { return std::make_unique<TFakeProtocol>(); }); }

// Holds the workers that wait on it until the test lets them go.
class TGate {
public:
    // Counts the caller as waiting before it blocks. The wait releases the mutex, so further
    // workers can enter and be counted. A worker that arrives after Open() passes straight
    // through, because open_ stays true.
    void Wait() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    // Returns once n workers have arrived, or when the bound has passed, so a worker that never
    // comes can't hang the test here. Workers that have passed the gate still count, as waiting_
    // is not lowered.
    void WaitForWaiters(int n) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, testsupport::WaitBound(), [&] { return waiting_ >= n; });
    }
    void Open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool open_ = false;
};

// Serves the workers' calls on the main thread until done() holds.
bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 60s) {
    // The steady clock keeps the deadline independent of changes to the system time.
    const auto end = std::chrono::steady_clock::now() + testsupport::WaitBound(timeout);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        // Handlers run inside these two calls, in the thread of the test. The wait is cut into
        // slices of 20 ms so that the deadline is looked at again even when no call arrives.
        platform::messages::ProcessPendingCalls();
        platform::messages::WaitServingCalls(done, 20ms);
    }
    // Calls may still be queued at the moment done() turns true. Serving them here lets a test see
    // their events right after RunUntil returns.
    platform::messages::ProcessPendingCalls();
    return true;
}

// The third entry has no type and ends the loading. The fourth is complete but comes after it, so
// two entries are loaded and "prints.20x30" is not among them.
const char* Exchange = R"(<xchgdata>
  <protocol_config type="xtci" version="2.0" client_id="7"><servers use_ssl="true"/></protocol_config>
  <xchg id="prints.9x13" type="xtci" formatid="101"/>
  <xchg id="prints.10x15" type="xtci" formatid="102"/>
  <xchg id="prints.13x18" formatid="103"/>
  <xchg id="prints.20x30" type="xtci" formatid="104"/>
</xchgdata>)";

class OrderInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterXTCIProtocol();
        RegisterFakeProtocol();
        // The file has to be there before the interface is created below, because its constructor
        // reads it and throws without it.
        testsupport::WriteFile(testsupport::DataFolder() / "XChg.dat", Exchange);
        // The hooks turn each notice into one line of text, so a test can compare the whole
        // sequence at once. A cancel gets a name of its own; other codes appear as numbers, as in
        // "notify 1".
        SetNotifyAppHook([this](uint8_t code, const std::string&, float fraction, const TOrderCancel&) {
            (void)fraction;
            events.push_back(code == OrderNotify::Cancelled ? "notify cancelled" : "notify " + std::to_string(code));
        });
        SetAppStatusHook([this](uint8_t kind, const TUploadStatus&, const TOrderCancel&) {
            events.push_back("status " + std::to_string(kind));
        });
        oi = std::make_unique<TUVOOrderInterface>(FakeType, "de", "de_DE", 3,
                                                  ResourceFolderReader({testsupport::DataFolder()}));
        // Borrowed: the interface owns the protocol, so this pointer is dangling once oi has been
        // reset.
        fake = dynamic_cast<TFakeProtocol*>(&oi->Protocol());
        ASSERT_TRUE(fake);
    }

    void TearDown() override {
        // The interface goes first, while the hooks are still set. They capture this fixture, so
        // they must be taken out before it is destroyed.
        oi.reset();
        SetNotifyAppHook({});
        SetAppStatusHook({});
    }

    TOIDoneHandler Record(const std::string& name) {
        // The name is captured by copy, since the handler runs long after Record has returned. An
        // error code 40 for "countries" is recorded as "countries 40".
        return [this, name](TUVOError& error) { events.push_back(name + " " + std::to_string(error.Code)); };
    }

    bool Idle() {
        // RunUntil also serves the calls left over when the count reaches zero, so after a true
        // result the handler and status events have been recorded.
        return RunUntil([&] { return oi->RunningCount() == 0; });
    }

    // Has no lock: hooks and handlers must append to it in the thread that serves the calls. It is
    // declared before oi and therefore outlives it.
    std::vector<std::string> events;
    std::unique_ptr<TUVOOrderInterface> oi;
    TFakeProtocol* fake = nullptr;
};

TEST_F(OrderInterfaceTest, CreationLoadsTheExchangeDataAndWiresTheProtocol) {
    EXPECT_EQ(oi->ProtocolType(), FakeType);
    EXPECT_EQ(fake->LanguageCode, "de");
    EXPECT_EQ(fake->Locale, "de_DE");
    EXPECT_EQ(fake->PriceCheckDays, 3);
    EXPECT_EQ(fake->HTTPClient, &GetINA());
    EXPECT_FALSE(oi->Cancelled());
    ASSERT_TRUE(fake->CancelMethod);
    fake->CancelMethod();  // the interface's own Cancel
    EXPECT_TRUE(oi->Cancelled());
    // With no request running, a cancel gives its notice and nothing else: no handler is called
    // and no status is sent.
    EXPECT_EQ(events, (std::vector<std::string>{"notify cancelled"}));
}

TEST_F(OrderInterfaceTest, AThirdEntryWithoutTypeLeavesTwoEntriesAndAReportLine) {
    // The loader keeps what it read before the faulty entry instead of rejecting the whole
    // document.
    ASSERT_EQ(oi->ExchangeList().size(), 2u);
    EXPECT_EQ(oi->ExchangeList()[1]->Id, "prints.10x15");
    const std::string log = testsupport::ReadFile(GetLogFolder() / "Reports.log");
    EXPECT_NE(log.find("LoadXChg: the exchange data end at entry 3 (\"prints.13x18\"): \"type\" not defined for xchg"),
              std::string::npos)
        << log;

    // A reload without a file keeps the document; with one it reads it again.
    std::filesystem::remove(testsupport::DataFolder() / "XChg.dat");
    // The file is gone, so this call must leave the two entries in place rather than empty the
    // list.
    oi->LoadXChg();
    EXPECT_EQ(oi->ExchangeList().size(), 2u);
    testsupport::WriteFile(testsupport::DataFolder() / "XChg.dat",
                           R"(<x><xchg id="books.a4" type="XTCI"/></x>)");
    oi->LoadXChg();
    // The new document replaces the old one: one entry, not three. Its type is written in capitals
    // and is accepted all the same.
    ASSERT_EQ(oi->ExchangeList().size(), 1u);
    EXPECT_EQ(oi->ExchangeList()[0]->Id, "books.a4");
}

TEST_F(OrderInterfaceTest, CreationFailsWithoutExchangeDataOrProtocol) {
    const auto empty = testsupport::TempFolder() / "empty";
    std::filesystem::create_directories(empty);
    // Each case has one fault: the first a known type with an empty folder, the second a good
    // folder with an unregistered type. The message therefore shows which check failed.
    struct Case {
        uint8_t type;
        std::filesystem::path folder;
        const char* message;
    } cases[] = {
        {FakeType, empty, "could not read from Xchg.dat"},
        {250, testsupport::DataFolder(), "Invalid protocol type. Protocol is not implemented!"},
    };
    for (const auto& c : cases) {
        try {
            TUVOOrderInterface failing(c.type, "de", "de_DE", 0, ResourceFolderReader({c.folder}));
            // Reached when the constructor does not throw; without it a successful creation would
            // pass unnoticed.
            ADD_FAILURE() << "created";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message, c.message);
        }
    }
}

TEST_F(OrderInterfaceTest, ASingleRequestReportsDoneThenItsHandlerThenTheStatus) {
    // An entry is added before the throw, so a half-filled result exists. It must not show up in
    // the caller's list.
    fake->Countries = [](TUVOCountryList& list) {
        list.push_back({"Deutschland", "DE"});
        throw EUVOException(40, "Fake.GetCountryList", "down");
    };
    TUVOCountryList countries{{"Kept", "KK"}};
    oi->GetCountryList(countries, Record("countries"));
    ASSERT_TRUE(Idle());
    EXPECT_EQ(events, (std::vector<std::string>{"notify 1", "countries 40", "status 1"}));
    EXPECT_EQ(oi->LastError.Code, 40);
    // The record names the place where the thread caught the exception, not the
    // "Fake.GetCountryList" it was thrown with; the code 40 is kept.
    EXPECT_EQ(oi->LastError.Location, "UVOOrderInterface.TOIThread.Execute");
    // A failed request leaves the caller's list as it was.
    ASSERT_EQ(countries.size(), 1u);
    EXPECT_EQ(countries[0].IsoCode, "KK");

    // Success: no progress notice, the list handed over before the handler runs.
    events.clear();
    fake->Countries = [](TUVOCountryList& list) { list.push_back({"Österreich", "AT"}); };
    // The handler reads the caller's list itself. at(0) would throw if the result had not been
    // handed over by then.
    oi->GetCountryList(countries, [&](TUVOError& error) {
        events.push_back("countries " + std::to_string(error.Code) + " " + countries.at(0).IsoCode);
    });
    ASSERT_TRUE(Idle());
    EXPECT_EQ(events, (std::vector<std::string>{"countries 0 AT", "status 1"}));
    // The result replaces the content of the list: "AT" stands in place of "KK" and is not added
    // to it.
    EXPECT_EQ(countries.size(), 1u);
    EXPECT_NE(testsupport::ReadFile(GetLogFolder() / "Reports.log")
                  .find("TUVOOrderInterface.GetCountryList Thread start"),
              std::string::npos);
}

TEST_F(OrderInterfaceTest, EveryExceptionOfTheWorkEndsInTheHandlersRecord) {
    // An int is no std::exception, so the worker needs a catch for everything. An exception that
    // left the thread function would end the process.
    fake->Countries = [](TUVOCountryList&) { throw 42; };
    fake->Payments = [](TUVOPaymentInfoList&) { throw std::runtime_error("broken"); };
    TUVOCountryList countries;
    TUVOPaymentInfoList payments;
    std::vector<TUVOError> errors;
    oi->GetCountryList(countries, [&](TUVOError& e) { errors.push_back(e); });
    // Waiting between the two requests fixes the order of the records: errors[0] belongs to the
    // countries, errors[1] to the payments.
    ASSERT_TRUE(Idle());
    oi->GetPaymentInfoList(payments, [&](TUVOError& e) { errors.push_back(e); });
    ASSERT_TRUE(Idle());
    ASSERT_EQ(errors.size(), 2u);
    for (const auto& error : errors) {
        EXPECT_EQ(error.Code, 2);
        EXPECT_EQ(error.Location, "UVOOrderInterface.TOIThread.Execute");
    }
    // The text of a std::exception is kept as the detail; a thrown int has none to give.
    EXPECT_EQ(errors[1].Detail, "broken");
}

TEST_F(OrderInterfaceTest, ALoginHandsTheUserRecordBackOnlyOnSuccess) {
    std::string seen;
    fake->Login = [&](const std::string& login, const std::string& password) { seen = login + "/" + password; };
    TUVOUser user;
    user.Email = "anna@example.org";
    user.Password = "geheim";
    oi->UserLogin(user, Record("login"));
    ASSERT_TRUE(Idle());
    // The worker got the email as the login name, together with the password.
    EXPECT_EQ(seen, "anna@example.org/geheim");
    EXPECT_TRUE(user.LoggedIn);
    // The id comes from GetUserData, so a login consists of two protocol calls, and the record is
    // filled after both succeeded.
    EXPECT_EQ(user.UserId, "U-7");

    fake->Login = [](const std::string&, const std::string&) { throw EUVOException(103, "Fake.UserLogin"); };
    TUVOUser other;
    other.Email = "ben@example.org";
    oi->UserLogin(other, Record("login"));
    ASSERT_TRUE(Idle());
    EXPECT_FALSE(other.LoggedIn);
    EXPECT_TRUE(other.UserId.empty());
    // The successful login has left events too, so just the last three are compared. This check
    // keeps end() - 3 from pointing before the start of the vector.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(events.end() - 3, events.end()),
              (std::vector<std::string>{"notify 1", "login 103", "status 1"}));
}

TEST_F(OrderInterfaceTest, OrderListsWhileTwoRequestsRunGetTheBusyError) {
    TGate gate;
    fake->Countries = [&](TUVOCountryList&) { gate.Wait(); };
    TUVOCountryList a, b, c;
    oi->GetCountryList(a, Record("a"));
    oi->GetCountryList(b, Record("b"));
    // Both workers must be inside the protocol before the batch is asked for, so that it surely
    // meets two running requests.
    gate.WaitForWaiters(2);
    TUVOPaymentInfoList payments;
    TUVOCreditCardTypeList cards;
    auto products = carttest::LoadSampleCatalogue();
    // Code -1 stands for "handler not called yet"; the wait below ends when it changes.
    TUVOError busy = ErrorPending;
    oi->GetOrderLists(c, payments, cards, *products, "", [&](TUVOError& e) { busy = e; });
    // The refused batch has started no thread of its own, so the count is still that of the two
    // held requests.
    EXPECT_EQ(oi->RunningCount(), 2);
    // Idle() can't be used here, as both workers stay at the gate until it is opened further down.
    EXPECT_TRUE(RunUntil([&] { return busy.Code != -1; }));
    EXPECT_EQ(busy.Code, TUVOOrderInterface::BusyErrorCode);
    EXPECT_EQ(busy.Location, "UVOOrderInterface.TUVOOrderInterface.GetOrderLists");
    gate.Open();
    ASSERT_TRUE(Idle());
    // The refusal must not disturb the two requests that were running: both still end without an
    // error.
    EXPECT_NE(std::find(events.begin(), events.end(), "a 0"), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), "b 0"), events.end());
}

TEST_F(OrderInterfaceTest, ABatchCallsItsHandlerOnceWithTheFirstError) {
    // The countries fail while the other lists succeed. The handler must then be called once with
    // 118, neither once per list nor with a 0 from a later success.
    fake->Countries = [](TUVOCountryList&) { throw EUVOException(118, "Fake.GetCountryList", "7"); };
    fake->Payments = [](TUVOPaymentInfoList& list) { list.push_back({"1", "Rechnung", 0, {}}); };
    TUVOCountryList countries;
    TUVOPaymentInfoList payments;
    TUVOCreditCardTypeList cards;
    auto products = carttest::LoadSampleCatalogue();
    std::vector<int32_t> calls;
    oi->GetOrderLists(countries, payments, cards, *products, "prints", [&](TUVOError& e) { calls.push_back(e.Code); });
    ASSERT_TRUE(Idle());
    EXPECT_EQ(calls, (std::vector<int32_t>{118}));
}

TEST_F(OrderInterfaceTest, ABatchWithoutErrorsEndsWithCodeZeroAndLinksTheProducts) {
    std::string groupSeen;
    bool downloadSeen = false;
    // The lab offers one of the two entries.
    fake->Products = [&](TXchgList& list, bool download, const std::string& group) {
        groupSeen = group;
        downloadSeen = download;
        // Takes out "prints.10x15", so the linking that follows finds an entry for "prints.9x13"
        // alone.
        list.erase(list.begin() + 1);
    };
    fake->Countries = [](TUVOCountryList& list) { list.push_back({"Deutschland", "DE"}); };
    TUVOCountryList countries;
    TUVOPaymentInfoList payments;
    TUVOCreditCardTypeList cards;
    auto products = carttest::LoadSampleCatalogue();
    std::vector<int32_t> calls;
    oi->GetOrderLists(countries, payments, cards, *products, "prints", [&](TUVOError& e) { calls.push_back(e.Code); });
    ASSERT_TRUE(Idle());
    EXPECT_EQ(calls, (std::vector<int32_t>{0}));
    EXPECT_EQ(groupSeen, "prints");
    // The batch asks for a download, unlike UpdateProductsSync, which passes false.
    EXPECT_TRUE(downloadSeen);
    ASSERT_EQ(countries.size(), 1u);
    ASSERT_EQ(oi->ExchangeList().size(), 1u);
    // The catalogue holds a plain pointer to the very entry in the exchange list, not a copy of
    // it.
    EXPECT_EQ(carttest::Find(*products, "prints.9x13")->Article, oi->ExchangeList()[0].get());
    // A product the lab no longer offers ends up without an article.
    EXPECT_EQ(carttest::Find(*products, "prints.10x15")->Article, nullptr);
}

TEST_F(OrderInterfaceTest, CancelStopsARunningRequestWithoutTouchingTheCallersList) {
    auto server = labtest::StartServer(false);
    // The delay is longer than the 2 seconds allowed below, so the test can't pass by simply
    // letting the answer arrive.
    const std::string url = server->BaseUrl() + "/slow?ms=3000";
    // Written by the worker and read by the test's thread, hence atomic.
    std::atomic<bool> sending = false;
    fake->Countries = [&](TUVOCountryList& list) {
        list.push_back({"Deutschland", "DE"});
        sending = true;
        fake->HTTPClient->SendHTTPRequest(url, "<a/>");
    };
    int cancelDone = 0;
    // CancelDone takes the place of the request's own handler, which is why no "countries 40" may
    // appear among the events. Cancelled() still holds while it runs.
    oi->CancelDone = [&](TUVOError& error) {
        ++cancelDone;
        EXPECT_EQ(error.Code, 40);
        EXPECT_TRUE(oi->Cancelled());
    };
    TUVOCountryList countries{{"Kept", "KK"}};
    oi->GetCountryList(countries, Record("countries"));
    // Cancelling any earlier could hit the request before it is on the wire, and the test would
    // not show that a running transfer is broken off.
    ASSERT_TRUE(RunUntil([&] { return sending.load() && server->MaxInFlight() == 1; }));
    const auto begin = std::chrono::steady_clock::now();
    oi->Cancel();
    ASSERT_TRUE(Idle());
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);
    EXPECT_EQ(cancelDone, 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "countries 40"), 0);
    // The worker had already added an entry to its list when it was cancelled; the caller still
    // sees the old one.
    ASSERT_EQ(countries.size(), 1u);
    EXPECT_EQ(countries[0].IsoCode, "KK");
    EXPECT_EQ(events.front(), "notify cancelled");

    // Once nothing runs, a cancel takes no later request's handler.
    oi->Cancel();
    // An empty function makes the fake succeed at once, so the later request has nothing to wait
    // for.
    fake->Countries = nullptr;
    oi->GetCountryList(countries, Record("later"));
    ASSERT_TRUE(Idle());
    EXPECT_EQ(events.back(), "status 1");
    EXPECT_NE(std::find(events.begin(), events.end(), "later 0"), events.end());
    EXPECT_EQ(cancelDone, 1);
    // A request after the cancel is no cancelled one: its failure is its own.
    EXPECT_FALSE(oi->Cancelled());
}

TEST_F(OrderInterfaceTest, SixRequestsAtOncePutOneXmlRequestAtATimeOnTheWire) {
    auto server = labtest::StartServer(false);
    const std::string url = server->BaseUrl() + "/slow?ms=100";
    fake->Countries = [&](TUVOCountryList&) { fake->HTTPClient->SendHTTPRequest(url, "<a/>"); };
    // Created at full size, because each request keeps a reference to its element until it ends; a
    // vector growing meanwhile would move them.
    std::vector<TUVOCountryList> lists(6);
    std::vector<int32_t> codes;
    for (auto& list : lists)
        oi->GetCountryList(list, [&](TUVOError& e) { codes.push_back(e.Code); });
    ASSERT_TRUE(Idle());
    // Six threads run at the same time, yet the server never saw two requests together, so the
    // client must let them through one by one.
    EXPECT_EQ(server->MaxInFlight(), 1);
    ASSERT_EQ(codes.size(), 6u);
    // The pool has five clients: a sixth request that finds none fails with code 1.
    EXPECT_GE(std::count(codes.begin(), codes.end(), 0), 5);
    for (int32_t code : codes)
        EXPECT_TRUE(code == 0 || code == 1) << code;
}

TEST_F(OrderInterfaceTest, TheStartUpProductUpdateRunsInTheCallersThread) {
    auto products = carttest::LoadSampleCatalogue();
    // Both variables start with values the checks reject: a default id matches no running thread,
    // and the flag is true. The checks therefore also prove that the fake was called.
    std::thread::id worker;
    bool downloadSeen = true;
    fake->Products = [&](TXchgList&, bool download, const std::string&) {
        worker = std::this_thread::get_id();
        downloadSeen = download;
    };
    oi->UpdateProductsSync(*products);
    EXPECT_EQ(worker, std::this_thread::get_id());
    EXPECT_FALSE(downloadSeen);
    // Linked before it returns.
    EXPECT_EQ(carttest::Find(*products, "prints.10x15")->Article, oi->ExchangeList()[1].get());
    // Its thread then ends without work; the end is still reported, with code -1.
    ASSERT_TRUE(Idle());
    EXPECT_EQ(oi->LastError.Code, -1);
    EXPECT_EQ(events, (std::vector<std::string>{"notify 1", "status 1"}));

    // A failure reaches the caller, and no thread runs for it.
    events.clear();
    fake->Products = [](TXchgList&, bool, const std::string&) { throw EUVOException(208, "Fake.UpdateProducts"); };
    try {
        oi->UpdateProductsSync(*products);
        ADD_FAILURE() << "no exception";
    } catch (const EUVOException& e) {
        EXPECT_EQ(e.Error.Code, 208);
    }
    // Checked without waiting first: the exception must leave no thread behind, not even one about
    // to end.
    EXPECT_EQ(oi->RunningCount(), 0);
    // Serves whatever might have been queued, so that a notice sent by mistake would be in events
    // for the next check.
    platform::messages::ProcessPendingCalls();
    EXPECT_TRUE(events.empty());
    // The links of the earlier update stay valid.
    EXPECT_EQ(carttest::Find(*products, "prints.10x15")->Article, oi->ExchangeList()[1].get());
}

TEST_F(OrderInterfaceTest, AnEntryLinkedEarlierOutlivesAReload) {
    auto products = carttest::LoadSampleCatalogue();
    oi->UpdateProductsSync(*products);
    ASSERT_TRUE(Idle());
    const TProductArticle* linked = carttest::Find(*products, "prints.9x13")->Article;
    ASSERT_NE(linked, nullptr);
    // The file is unchanged, so the list now holds new entries with the same ids. The pointer
    // taken before still refers to the old entry.
    oi->LoadXChg();
    // Still readable: the catalogue keeps pointing at it until the next update links anew.
    EXPECT_GE(linked->MinPageCount, 0);
    // The cast needs a living object behind the pointer, and the id shows that it is still the
    // entry linked at first.
    EXPECT_EQ(dynamic_cast<const TXchg*>(linked)->Id, "prints.9x13");
}

TEST_F(OrderInterfaceTest, TheDestructorStopsRunningRequestsWithoutReportingThem) {
    TGate gate;
    fake->Countries = [&](TUVOCountryList&) { gate.Wait(); };
    TUVOCountryList countries;
    oi->GetCountryList(countries, Record("countries"));
    gate.WaitForWaiters(1);
    // The request ends once the destructor has begun to stop it.
    TFakeProtocol* protocol = fake;
    // The destructor blocks this thread until the worker has ended, and the worker stands at the
    // gate, so another thread has to open it. It does so when it sees the protocol's Cancelled
    // flag, which proves the destructor has begun.
    std::thread opener([&gate, protocol] {
        testsupport::WaitUntil([protocol] { return protocol->Cancelled.load(); });
        gate.Open();
    });
    oi.reset();
    // The opener uses the gate, a local of this test, and must have ended before that is
    // destroyed.
    opener.join();
    // A handler call the worker had queued would run now. Without this step the check below could
    // pass because nothing had been served yet.
    platform::messages::ProcessPendingCalls();
    // Compares the start of each event, so a report of the request is found whatever its error
    // code.
    EXPECT_TRUE(std::none_of(events.begin(), events.end(), [](const std::string& e) { return e.rfind("countries", 0) == 0; }));
}

TEST(OrderInterfaceXTCI, ACDOrderWithoutAnOrderFolderReachesTheHandlerAsItsError) {
    RegisterXTCIProtocol();
    // This test has no fixture, so it registers the protocol and writes the exchange data itself
    // before creating the interface.
    testsupport::WriteFile(testsupport::DataFolder() / "XChg.dat", Exchange);
    TUVOOrderInterface oi(ProtocolTypeXTCI, "de", "de_DE", 0, ResourceFolderReader({testsupport::DataFolder()}));
    ASSERT_TRUE(dynamic_cast<TXTCI*>(&oi.Protocol()));
    TUVOOrder order;
    TUVOError error = ErrorPending;
    oi.CreateCDOrderOffline(order, [&](TUVOError& e) { error = e; });
    // Waits for the handler and not for the running count, since the changed code is what proves
    // that the handler was called.
    ASSERT_TRUE(RunUntil([&] { return error.Code != -1; }));
    // The failure comes from the real protocol, and its code and detail reach the handler instead
    // of an exception reaching the caller.
    EXPECT_EQ(error.Code, 1);
    EXPECT_EQ(error.Detail, "Can't Create Dir");
}

}  // namespace
