// The XTCI account and list operations against the lab server's accounts on
// 127.0.0.1 over HTTPS: what each sends, what it takes from the answer, and
// which of them raise and which log and swallow.
#include "ordering/xtci/XTCI.h"
#include "tests/common/Waits.h"

#include "core/DebugUtils.h"
#include "ordering/HttpClient.h"
#include "ordering/OrderInterface.h"
#include "ordering/xtci/XTCIArticle.h"
#include "platform/messages/Messages.h"
#include "tests/ordering/LabFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace {

using labserver::LabServer;
using labserver::XtciAnswer;
using labserver::XtciRequestRecord;

// Runs the call and returns the TUVOError carried by an EUVOException, or ErrorNone when the call
// comes back normally. A test can then check code, location and detail side by side. Exceptions of
// other types are not caught here and fail the test through gtest.
template <typename F>
TUVOError ErrorOf(F&& call) {
    try {
        call();
    } catch (const EUVOException& e) {
        return e.Error;
    }
    return ErrorNone;
}

// Builds the exchange document that points a TXTCI at the running lab server. The port is read
// from the server, so it must be started first. The controller address is written as host and port
// without a scheme, with use_ssl switched on beside it, while the DTD address is taken from
// BaseUrl().
std::string ExchangeFor(const LabServer& server) {
    const std::string hostPort = "127.0.0.1:" + std::to_string(server.Port());
    return R"(<xchgdata><protocol_config type="xtci" version="2.0" client_id="1001"><servers use_ssl="true">)"
           "<server controller_url=\"" + hostPort + labserver::XtciControllerPath + "\" dtd_url=\"" +
           server.BaseUrl() + "/xtci/dtd\"/>"
           R"(</servers><keyaccounts master_key_account_id="1"><ka id="1" groupids="prints" maxorderitems="999"/>)"
           R"(</keyaccounts></protocol_config><xchg id="prints.9x13" type="xtci" formatid="101"/></xchgdata>)";
}

// A missing log reads as an empty string, so a search in it finds nothing and the expectation
// fails with a message instead of an error on opening the file.
std::string ReportLog() {
    const auto file = GetLogFolder() / "Reports.log";
    return std::filesystem::exists(file) ? testsupport::ReadFile(file) : std::string();
}

// A customer with one address. Mobile phone, company, state, fax and favourite store are left
// unset on purpose of the field list below, which expects their elements all the same. Street and
// house number go into one string, which GetUserData later has to split.
TUVOUser NewCustomer(const std::string& email, const std::string& password) {
    TUVOUser user;
    user.Email = email;
    user.Password = password;
    user.SecurityQuestion = "Name des ersten Hundes?";
    user.SecurityAnswer = "Bello";
    user.AcceptNewsletter = false;
    user.CustomerCard = "CC-1";
    TUVOUserAddress address;
    address.Salutation = "Frau";
    address.Title = "Dr.";
    address.Firstname = "Erika";
    address.Lastname = "Muster";
    address.Street = "Hauptstraße 5a";
    address.Zip = "10115";
    address.City = "Berlin";
    address.CityPart = "Mitte";
    address.Country = "Deutschland";
    address.IsoCountry = "DE";
    address.Phone = "030 1";
    user.Addresses = {address};
    return user;
}

// Connects a TXTCI through a real TINA client to a lab server that is started anew for each test,
// so accounts, scripted answers and recorded requests do not carry over from one test to the next.
class XTCIAccountTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The trust file is set before the first request, since the connection runs over HTTPS to
        // the lab's own server.
        ina.SetTrustFile(labtest::TrustFile());
        // The switches outlive the fixture, so the state found here is kept and TearDown puts it
        // back.
        saved = GetDebugSwitches();
        TDebugSwitches s = saved;
        // Reports.log is read through ReportLog() in the store search test, which needs this
        // switch on.
        s.EnableReportLog = true;
        SetDebugSwitches(s);
        server = labtest::StartServer(true);
        protocol = std::make_unique<TXTCI>();
        // Needs the server from the line above, because the document contains its port.
        protocol->SetXChgDocument(platform::xml::Document::Parse(ExchangeFor(*server)));
        // The protocol gets a plain pointer, so the client stays owned by the fixture and has to
        // outlive it.
        protocol->HTTPClient = &ina;
    }
    void TearDown() override { SetDebugSwitches(saved); }

    // Returns copies of the recorded requests with this root, in the order the server lists them,
    // so back() is the latest one. The result may be empty; calling back() on it is then
    // undefined, so the operation that sends the request has to come first.
    std::vector<XtciRequestRecord> Sent(const std::string& root) {
        std::vector<XtciRequestRecord> out;
        for (const auto& r : server->Xtci().Requests())
            if (r.Root == root)
                out.push_back(r);
        return out;
    }

    // Creates the account through the protocol itself and then asks the server's store for it. The
    // ASSERT leaves only this helper, not the calling test, so a failed registration is reported
    // but the test runs on.
    void Register(const TUVOUser& user) {
        protocol->UserRegistration(user);
        ASSERT_TRUE(server->Accounts().HasAccount(user.Email));
    }

    // Declared before the protocol and therefore destroyed after it, which keeps the pointer in
    // HTTPClient valid for the protocol's whole life.
    TINA ina;
    TDebugSwitches saved;
    std::unique_ptr<LabServer> server;
    std::unique_ptr<TXTCI> protocol;
};

TEST_F(XTCIAccountTest, ARegistrationSendsEveryFieldInOrderAndTheLoginThenReadsTheAccountBack) {
    const TUVOUser customer = NewCustomer("erika@example.org", "geheim!1");
    Register(customer);
    const auto added = Sent("useradd_request");
    ASSERT_EQ(added.size(), 1u);
    // The comparison covers order as well as names. Elements such as fax and imei are expected
    // although NewCustomer gives them no value: a registration sends empty fields too, where an
    // account change leaves them out.
    EXPECT_EQ(added[0].ChildNames(),
              (std::vector<std::string>{"ocsid", "email", "pwd", "sec_question", "sec_answer", "salutation", "title",
                                        "firstname", "lastname", "street", "zip", "city", "city_part", "country",
                                        "iso_country", "phone", "cellularphone", "company_name", "state_province",
                                        "customer_card", "fax", "imei", "favorite_loc_id", "accept_news_letter"}));
    EXPECT_EQ(added[0].Value("accept_news_letter"), "no");  // present also when not wanted
    EXPECT_EQ(added[0].Value("street"), "Hauptstraße 5a");
    // Asks the server's account store directly, which shows that the password arrived unchanged.
    EXPECT_TRUE(server->Accounts().CheckPassword("erika@example.org", "geheim!1"));

    // A second registration with the address refuses with 104.
    const TUVOError again = ErrorOf([&] { protocol->UserRegistration(customer); });
    EXPECT_EQ(again.Code, 104);
    EXPECT_EQ(again.Location, "XTCI.TXTCI.UserRegistration");

    // The login comes first because the user data belong to the account logged in on the session;
    // GetUserData is given no name to look up.
    protocol->UserLogin("erika@example.org", "geheim!1");
    TUVOUser user;
    // Entry 0 is the billing and entry 1 the shipping address. Titles and city part are filled
    // with values that differ from the registered ones, so an overwrite would show.
    user.Addresses.resize(2);
    user.Addresses[0].Title = "Prof.";
    user.Addresses[0].CityPart = "Wedding";
    user.Addresses[1].Title = "Herr";
    protocol->GetUserData(user);
    EXPECT_EQ(user.Email, "erika@example.org");
    EXPECT_EQ(user.SecurityQuestion, "Name des ersten Hundes?");
    EXPECT_EQ(user.SecurityAnswer, "") << "the lab keeps only a digest of the answer";
    EXPECT_EQ(user.UserId, "10001");
    EXPECT_EQ(user.CustomerCard, "CC-1");
    EXPECT_FALSE(user.AcceptNewsletter);
    const TUVOUserAddress& billing = user.Addresses[0];
    EXPECT_EQ(billing.Firstname, "Erika");
    EXPECT_EQ(billing.Street, "Hauptstraße 5a");
    // Street keeps the whole text, and the parts are split from it as well: "Hauptstraße 5a" gives
    // "Hauptstraße" and "5a".
    EXPECT_EQ(billing.StreetName, "Hauptstraße");
    EXPECT_EQ(billing.HouseNumber, "5a");
    EXPECT_EQ(billing.Email, "erika@example.org");
    EXPECT_EQ(billing.Title, "Prof.");       // never read back
    EXPECT_EQ(billing.CityPart, "Wedding");  // never read back
    const TUVOUserAddress& shipping = user.Addresses[1];
    EXPECT_EQ(shipping.Lastname, "Muster");
    EXPECT_EQ(shipping.City, "Berlin");
    EXPECT_EQ(shipping.HouseNumber, "5a");
    EXPECT_EQ(shipping.Title, "Herr");
    // One GetUserData call sends two requests: userinfo_request, and addressinfo_request for the
    // shipping address.
    EXPECT_EQ(Sent("userinfo_request").back().Attribute("ordertxt"), "yes");
    EXPECT_EQ(Sent("addressinfo_request").back().Attribute("type"), "shipping");

    // A user without addresses gets both; the answer typed at the registration stays.
    TUVOUser fresh;
    fresh.SecurityAnswer = "Bello";
    protocol->GetUserData(fresh);
    // Asserted before indexing, since the list started out empty and GetUserData has to create
    // both entries.
    ASSERT_EQ(fresh.Addresses.size(), 2u);
    EXPECT_EQ(fresh.Addresses[0].Zip, "10115");
    EXPECT_EQ(fresh.SecurityAnswer, "Bello");
}

TEST_F(XTCIAccountTest, ALoginOpensANewSessionAndTakesCode49AsSuccess) {
    Register(NewCustomer("max@example.org", "pw-1"));
    // The registration already needed a session for its ocsid, so the login is measured against
    // this count and not against zero.
    const size_t sessionsBefore = Sent("session_request").size();
    protocol->UserLogin("max@example.org", "pw-1");
    EXPECT_EQ(Sent("session_request").size(), sessionsBefore + 1);
    // A copy, because the vector returned by Sent() is gone at the end of the statement.
    const auto login = Sent("login_request").back();
    EXPECT_EQ(login.Value("login"), "max@example.org");
    EXPECT_EQ(login.Value("pwd"), "pw-1");
    // The login travels under the session that is still current afterwards, so the new session is
    // opened before the login is sent.
    EXPECT_EQ(login.Value("ocsid"), protocol->GetSession());

    const TUVOError wrong = ErrorOf([&] { protocol->UserLogin("max@example.org", "falsch"); });
    EXPECT_EQ(wrong.Code, 103);
    EXPECT_EQ(wrong.Location, "XTCI.TXTCI.UserLogin");

    XtciAnswer accepted;
    accepted.ErrorCode = "49";
    server->Xtci().Script("login_request", accepted);
    EXPECT_EQ(ErrorOf([&] { protocol->UserLogin("someone@example.org", "x"); }), ErrorNone);
}

TEST_F(XTCIAccountTest, TheOrderInterfacesLoginFetchesTheUserDataAfterALogin49) {
    // The interface is built with a reader over this folder, so the exchange document has to lie
    // there beforehand.
    testsupport::WriteFile(testsupport::DataFolder() / "XChg.dat", ExchangeFor(*server));
    // Makes the protocol type known before the interface below is created with it.
    RegisterXTCIProtocol();
    TUVOOrderInterface oi(ProtocolTypeXTCI, "de", "de_DE", 0, ResourceFolderReader({testsupport::DataFolder()}));
    // The interface works with a protocol of its own, not the fixture's, so it has to be given the
    // client with the lab's trust file as well.
    oi.Protocol().HTTPClient = &ina;
    XtciAnswer accepted;
    accepted.ErrorCode = "49";
    server->Xtci().Script("login_request", accepted);
    // The scripted login leaves the session logged out: the user data come as empty answers.
    server->Xtci().SetResponder("userinfo_request", nullptr);
    server->Xtci().SetResponder("addressinfo_request", nullptr);
    TUVOUser user;
    user.Email = "anna@example.org";
    user.Password = "pw-2";
    // Stays empty until the callback has run, which tells "not finished" apart from "finished with
    // code 0".
    std::optional<TUVOError> done;
    oi.UserLogin(user, [&](TUVOError& error) { done = error; });
    // An upper limit for the wait, so a callback that never comes ends in a failed ASSERT and not
    // in a hanging test.
    const auto end = std::chrono::steady_clock::now() + testsupport::WaitBound(std::chrono::seconds(20));
    // The callback is delivered by serving calls on this thread; merely sleeping would not let it
    // run. Waiting in slices of 20 ms lets the loop look at the deadline between them.
    while (!done && std::chrono::steady_clock::now() < end)
        platform::messages::WaitServingCalls([&] { return done.has_value(); }, std::chrono::milliseconds(20));
    // Runs what is still queued while done and user, which the calls may refer to, exist.
    platform::messages::ProcessPendingCalls();
    ASSERT_TRUE(done);
    // Code 0 means that the 49 of the login did not reach the caller as an error.
    EXPECT_EQ(done->Code, 0) << done->Location;
    EXPECT_TRUE(user.LoggedIn);
    std::vector<std::string> roots;
    // The opening requests of a session are left out, so the comparison shows just the login and
    // the two reads that follow it, in order.
    for (const auto& r : server->Xtci().Requests())
        if (r.Root != "xtci2_request" && r.Root != "session_request")
            roots.push_back(r.Root);
    EXPECT_EQ(roots, (std::vector<std::string>{"login_request", "userinfo_request", "addressinfo_request"}));
}

TEST_F(XTCIAccountTest, AnAccountChangeSendsOnlyFilledValuesAndRaisesARefusal) {
    Register(NewCustomer("paul@example.org", "pw-3"));
    // The second account exists only so that its address is taken when the change below asks for
    // it.
    Register(NewCustomer("other@example.org", "pw-4"));
    protocol->UserLogin("paul@example.org", "pw-3");
    // Starts from an empty user, so the phone number is the single text value to send.
    TUVOUser change;
    change.Addresses.resize(1);
    change.Addresses[0].Phone = "0171 22";
    protocol->UpdateUserData(change);
    const auto sent = Sent("userchange_request").back();
    // The newsletter flag is a bool and has no empty state, so it goes along with every change,
    // here as "no".
    EXPECT_EQ(sent.ChildNames(), (std::vector<std::string>{"ocsid", "phone", "accept_news_letter"}));
    EXPECT_EQ(sent.Value("accept_news_letter"), "no");
    // Read from the server's store: the phone is new, while the first name, which was not sent,
    // keeps its registered value.
    EXPECT_EQ(server->Accounts().Field("paul@example.org", "phone"), "0171 22");
    EXPECT_EQ(server->Accounts().Field("paul@example.org", "firstname"), "Erika");

    // The address of another account is refused with 104, the code that a repeated registration
    // gives as well.
    change.Email = "other@example.org";
    const TUVOError refused = ErrorOf([&] { protocol->UpdateUserData(change); });
    EXPECT_EQ(refused.Code, 104);
    EXPECT_EQ(refused.Location, "XTCI.TXTCI.UpdateUserData");
}

TEST_F(XTCIAccountTest, TheSecurityAnswerGetsANewPasswordMailed) {
    Register(NewCustomer("lena@example.org", "alt"));
    TUVOUser user;
    user.Email = "lena@example.org";
    // The user's Email goes out as the login element and the question is written into the same
    // object. No login comes before it, as the customer has forgotten the password.
    protocol->GetUserSecurityQuestion(user);
    EXPECT_EQ(user.SecurityQuestion, "Name des ersten Hundes?");
    EXPECT_EQ(Sent("secquestion_request").back().Value("login"), "lena@example.org");

    const TUVOError unknown = ErrorOf([&] {
        TUVOUser nobody;
        nobody.Email = "nobody@example.org";
        protocol->GetUserSecurityQuestion(nobody);
    });
    EXPECT_EQ(unknown.Code, 110);
    EXPECT_EQ(unknown.Location, "XTCI.TXTCI.GetUserSecurityQuestion");

    // A wrong answer raises 111, and the store confirms that no new password was issued.
    const TUVOError wrong = ErrorOf([&] { protocol->RequestNewUserPassword("lena@example.org", "Rex"); });
    EXPECT_EQ(wrong.Code, 111);
    EXPECT_EQ(wrong.Location, "XTCI.TXTCI.RequestNewUserPassword");
    EXPECT_FALSE(server->Accounts().IssuedPassword("lena@example.org"));

    protocol->RequestNewUserPassword("lena@example.org", "Bello");
    // Takes the new password from the lab's store, since the protocol call does not return it.
    const auto issued = server->Accounts().IssuedPassword("lena@example.org");
    ASSERT_TRUE(issued);
    // The new password replaces the old one: "alt" no longer matches, and the issued one logs in.
    EXPECT_FALSE(server->Accounts().CheckPassword("lena@example.org", "alt"));
    EXPECT_NO_THROW(protocol->UserLogin("lena@example.org", *issued));
}

TEST_F(XTCIAccountTest, AStoreSearchWithoutZipAndCitySendsNothingAndReportsIt) {
    // One recognisable entry, to show that the refused search leaves the caller's list alone.
    TUVOPickupStoreList stores(1);
    stores[0].Id = "old";
    protocol->GetPickupStoreList(stores, "", "");
    // Not even a session is opened, as the recorded list is empty altogether. This holds because
    // the test has made no earlier request.
    EXPECT_TRUE(server->Xtci().Requests().empty());
    ASSERT_EQ(stores.size(), 1u);
    EXPECT_EQ(stores[0].Id, "old");
    // Nothing is raised here; the caller learns of the problem from the last error record and the
    // report log.
    EXPECT_EQ(GetLastErrorRecord().Code, 1);
    EXPECT_EQ(GetLastErrorRecord().Location, "XTCI.TXTCI.GetPickupStoreList");
    EXPECT_NE(ReportLog().find("\"Zip\" or \"Country\" Empty"), std::string::npos);

    protocol->GetPickupStoreList(stores, "10999", "Hamburg");  // the zip wins
    ASSERT_EQ(stores.size(), 2u);
    EXPECT_EQ(stores[0].Name, "Fotostudio am Markt");
    EXPECT_EQ(Sent("locationlist_request").back().ChildNames(), (std::vector<std::string>{"ocsid", "zip"}));
    // The text goes out as typed and the lab finds Hamburg for it. Each answer replaces the list
    // rather than adding to it: two stores, then one.
    protocol->GetPickupStoreList(stores, "", "hamb");
    ASSERT_EQ(stores.size(), 1u);
    EXPECT_EQ(stores[0].City, "Hamburg");
    EXPECT_EQ(Sent("locationlist_request").back().Value("city"), "hamb");
    // A zip without stores is a normal answer and empties the list, unlike the search that was
    // never sent.
    protocol->GetPickupStoreList(stores, "99999", "");
    EXPECT_TRUE(stores.empty());
}

TEST_F(XTCIAccountTest, TheListsSwallowTheLabsRefusalsAndRaiseABrokenLineKeepingTheCallersList) {
    // The scripted refusal carries code 13, which has to appear as 105 in the last error record.
    XtciAnswer refusal;
    refusal.ServerError = true;
    refusal.ErrorCode = "13";
    for (const char* root : {"locationlist_request", "paymentinfo_request", "creditcards_request"})
        server->Xtci().Script(root, refusal);
    // Each list starts with one marked entry, so that "kept" can be told from both emptied and
    // refilled.
    TUVOPickupStoreList stores(1);
    stores[0].Id = "kept";
    TUVOPaymentInfoList payments(1);
    payments[0].Name = "kept";
    TUVOCreditCardTypeList cards = {{"kept", "K"}};
    // One row for each list operation: the place its errors name, the call, and a check that the
    // marked entry is still there. The lambdas hold the lists above by reference, and both loops
    // below use the rows.
    struct Case {
        const char* place;
        std::function<void()> call;
        std::function<bool()> kept;
    } cases[] = {
        {"XTCI.TXTCI.GetPickupStoreList", [&] { protocol->GetPickupStoreList(stores, "10115", ""); },
         [&] { return stores.size() == 1 && stores[0].Id == "kept"; }},
        {"XTCI.TXTCI.GetPaymentInfoList", [&] { protocol->GetPaymentInfoList(payments); },
         [&] { return payments.size() == 1 && payments[0].Name == "kept"; }},
        {"XTCI.TXTCI.GetCreditCardTypeList", [&] { protocol->GetCreditCardTypeList(cards); },
         [&] { return cards.size() == 1 && cards[0].Text == "kept"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.place);
        EXPECT_NO_THROW(c.call());
        EXPECT_TRUE(c.kept());
        EXPECT_EQ(GetLastErrorRecord().Location, c.place);
        EXPECT_EQ(GetLastErrorRecord().Code, 105);
    }
    // The scripts have to go before the line is broken, so that the failures below come from the
    // connection and not from the refusal.
    for (const char* root : {"locationlist_request", "paymentinfo_request", "creditcards_request"})
        server->Xtci().ClearScript(root);

    // A line that breaks is no answer of the lab: it is raised (code 40, at the
    // operation's place), so that the customer hears of it and may try again, and the
    // list is still kept. The next connection is cut 100 bytes into the answer.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.place);
        // Drops the open connections, because the fault takes effect on the next new one.
        ina.DisconnectAll();
        server->ArmFault({labserver::FaultKind::Truncate, labserver::FaultSide::Response, 100, 1, 0});
        const TUVOError error = ErrorOf(c.call);
        EXPECT_EQ(error.Code, 40);
        EXPECT_EQ(error.Location, c.place);
        EXPECT_TRUE(c.kept());
    }
    // An answer that announces more than it sends; a connection reset.
    XtciAnswer broken;
    broken.DropConnection = true;
    server->Xtci().Script("paymentinfo_request", broken);
    EXPECT_EQ(ErrorOf([&] { protocol->GetPaymentInfoList(payments); }).Code, 40);
    server->Xtci().ClearScript("paymentinfo_request");
    // Again a fresh connection is forced, so that the armed reset is met.
    ina.DisconnectAll();
    server->ArmFault({labserver::FaultKind::Reset, labserver::FaultSide::Response, 0, 1, 0});
    EXPECT_EQ(ErrorOf([&] { protocol->GetPaymentInfoList(payments); }).Code, 40);
    EXPECT_TRUE(cases[1].kept());
    // The line is back: the list comes.
    EXPECT_NO_THROW(protocol->GetPaymentInfoList(payments));
    // Row 1 is the payment list. That its marked entry is gone proves the successful answer
    // replaced the list.
    EXPECT_FALSE(cases[1].kept());
    EXPECT_FALSE(payments.empty());
}

TEST_F(XTCIAccountTest, TheListsOfTheOrderScreens) {
    TUVOCountryList countries;
    protocol->GetCountryList(countries);
    // Stops the test before countries[0] is read from an empty list.
    ASSERT_FALSE(countries.empty());
    EXPECT_EQ(countries[0].Name, "Deutschland");
    EXPECT_EQ(countries[0].IsoCode, "DE");

    TUVOPaymentInfoList payments;
    protocol->GetPaymentInfoList(payments);
    ASSERT_EQ(payments.size(), 4u);
    // Collected in the order of the answer. Id "0" becomes type 3 and ids "1" to "3" become 0 to
    // 2, the mapping that GetCommonPaymentType gives.
    std::vector<int> types;
    for (const auto& p : payments)
        types.push_back(p.PaymentType);
    EXPECT_EQ(types, (std::vector<int>{3, 0, 1, 2}));  // ids "0" to "3"

    TUVOCreditCardTypeList cards;
    protocol->GetCreditCardTypeList(cards);
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[0].Brand, "VISA");

    // Code 617 counts as an answer with no cards and empties the list of two, where the refusal in
    // the test above leaves the list as it was.
    XtciAnswer none;
    none.ErrorCode = "617";
    server->Xtci().Script("creditcards_request", none);
    protocol->GetCreditCardTypeList(cards);
    EXPECT_TRUE(cards.empty());
}

TEST_F(XTCIAccountTest, ACouponCheckTakesTheArticlesPriceOrFails) {
    TUVOCoupon coupon;
    coupon.CouponId = "GUTSCHEIN5";
    protocol->CheckCoupon(coupon);
    EXPECT_FLOAT_EQ(coupon.Value, 5.0f);
    // Asserted before the article is dereferenced in the next line.
    ASSERT_TRUE(coupon.CouponArticle);
    EXPECT_EQ(coupon.CouponArticle->CurrentPriceInfo.CampaignNo, 4711);
    EXPECT_EQ(Sent("couponcheck_request").back().Value("couponid"), "GUTSCHEIN5");

    // Rows without scripted content use the lab's own answer. Its codes are translated, 72 to 115
    // and 70 to 109, with the original kept in Detail. An answer without an article gives 109 too,
    // and Detail then tells the two apart.
    struct Case {
        const char* id;
        const char* scripted;  // content of a scripted answer, or nullptr
        int32_t code;
        const char* detail;
    } cases[] = {
        {"EINGELOEST", nullptr, 115, "72"},
        {"UNBEKANNT", nullptr, 109, "70"},
        {"LEER", "<coupons/>", 109, "no article"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // No ClearScript follows in the loop; the scripted row stands last, after those that need
        // the lab's own answer.
        if (c.scripted) {
            XtciAnswer answer;
            answer.Content = c.scripted;
            server->Xtci().Script("couponcheck_request", answer);
        }
        // A fresh coupon for each row, so an article left from an earlier check cannot hide a
        // failure.
        TUVOCoupon other;
        other.CouponId = c.id;
        const TUVOError error = ErrorOf([&] { protocol->CheckCoupon(other); });
        EXPECT_EQ(error.Code, c.code);
        EXPECT_EQ(error.Location, "XTCI.TXTCI.CheckCoupon");
        EXPECT_EQ(error.Detail, c.detail);
        EXPECT_FALSE(other.CouponArticle);
    }
}

}  // namespace
