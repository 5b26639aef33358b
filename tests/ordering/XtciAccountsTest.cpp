// The lab server's accounts: sessions required, passwords kept as salted
// digests in its data folder (never served, never in plain text), kept across
// a restart, and the order screens' lists.
#include "labserver/xtci/XtciAccounts.h"

#include "ordering/HttpClient.h"
#include "ordering/xtci/XTCIAccountRequests.h"
#include "ordering/xtci/XTCIRequest.h"
#include "ordering/xtci/XTCIResponse.h"
#include "tests/ordering/LabFixture.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <sys/stat.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Each test talks to a real lab server over HTTPS with the client's own request and response
// classes, then compares the reply with what the server has stored. The helpers build one request
// each, post it through Send and hand back the result unchecked. A session id has to be fetched
// first, because the account requests carry it. Start can be called again within a test to play a
// restart: the new server gets the same data folder, and base is set anew from it.
class XtciAccountsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ina.SetTrustFile(labtest::TrustFile());
        Start();
    }

    void Start() {
        labserver::LabServerOptions options;
        options.Https = true;
        options.Identity = labtest::Pki().Server;
        options.DataFolder = testsupport::DataFolder();
        // The callback keeps a pointer to the fixture and appends to log, so log has to outlive
        // the server.
        options.Log = [this](const std::string& line) { log.push_back(line); };
        // The old server is destroyed before the new one is built. With the assignment alone,
        // make_unique would construct the second server while the first still existed on the same
        // data folder.
        server.reset();
        server = std::make_unique<labserver::LabServer>(options);
        server->Start();
        base = server->BaseUrl() + "/xtci/dtd/";
    }

    // Errors reported by the server stay inside the returned response. Callers have to read
    // GetError themselves, as nothing is checked here.
    TXTCIResponse Send(const TXTCIRequest& request) {
        return TXTCIResponse(ina.SendHTTPRequest(server->BaseUrl() + labserver::XtciControllerPath,
                                                 request.GetText(), {}, XTCIMaxAnswerBytes));
    }

    // Each call opens a further session, so a test can hold one that is logged in next to one that
    // is not.
    std::string Session() {
        TXTCISessionRequest request(base);
        request.SetKeyaccId("1");
        request.SetClientName("Albaro");
        request.SetClientVersion("1.0");
        request.SetClientId(1001);
        request.SetServerProtocol("2.0");
        return Send(request).GetSession();
    }

    // Registers with the security answer "Blau", on which the tests about the answer depend.
    // Changing it here means changing them too.
    TUVOError AddUser(const std::string& session, const std::string& email, const std::string& password) {
        TXTCIUseraddRequest request(base);
        request.SetOcsid(session);
        request.SetEmail(email);
        request.SetPwd(password);
        request.SetSecQuestion("Lieblingsfarbe?");
        request.SetSecAnswer("Blau");
        // The remaining text elements are set to empty text. The braced list compiles only while
        // all the member pointers have the same type, which is why the newsletter flag is set on
        // its own below.
        for (auto setter : {&TXTCIUseraddRequest::SetSalutation, &TXTCIUseraddRequest::SetTitle,
                            &TXTCIUseraddRequest::SetFirstname, &TXTCIUseraddRequest::SetLastname,
                            &TXTCIUseraddRequest::SetStreet, &TXTCIUseraddRequest::SetZip,
                            &TXTCIUseraddRequest::SetCity, &TXTCIUseraddRequest::SetCityPart,
                            &TXTCIUseraddRequest::SetCountry, &TXTCIUseraddRequest::SetIsoCountry,
                            &TXTCIUseraddRequest::SetPhone, &TXTCIUseraddRequest::SetCellularphone,
                            &TXTCIUseraddRequest::SetCompanyName, &TXTCIUseraddRequest::SetStateProvince,
                            &TXTCIUseraddRequest::SetCustomerCard, &TXTCIUseraddRequest::SetFax,
                            &TXTCIUseraddRequest::SetImei, &TXTCIUseraddRequest::SetFavoriteLocId})
            (request.*setter)("");
        request.SetAcceptNewsLetter(true);
        return Send(request).GetError();
    }

    // A successful login belongs to the session it was sent with: later requests under the same id
    // count as that customer's.
    TUVOError Login(const std::string& session, const std::string& email, const std::string& password) {
        TXTCILoginRequest request(base);
        request.SetOcsid(session);
        request.SetLogin(email);
        request.SetPwd(password);
        return Send(request).GetError();
    }

    TXTCIResponse AnswerQuestion(const std::string& session, const std::string& email, const std::string& answer) {
        TXTCISecAnswerRequest request(base);
        request.SetOcsid(session);
        request.SetLogin(email);
        request.SetSecAnswer(answer);
        return Send(request);
    }

    // Probes whether a session has a customer: ErrorNone if someone is logged in under it,
    // XtciLoginFailedCode in Detail if not.
    TUVOError UserInfoError(const std::string& session) {
        TXTCIUserInfoRequest info(base);
        info.SetOcsid(session);
        info.SetOrdertxt(true);
        return Send(info).GetError();
    }

    // Members are destroyed in reverse order, so standing before server keeps this vector alive
    // until the server and its log callback are gone.
    std::vector<std::string> log;
    std::unique_ptr<labserver::LabServer> server;
    TINA ina;
    std::string base;
};

TEST_F(XtciAccountsTest, RequestsWithoutARunningSessionAreRefused) {
    TXTCICountryListRequest request(base);
    request.SetOcsid("nope");
    // Detail holds the code as the server sent it, while Code holds the client's own number for
    // it.
    EXPECT_EQ(Send(request).GetError().Detail, labserver::XtciRefusedCode);
}

TEST_F(XtciAccountsTest, PasswordsAreKeptAsSaltedDigestsThatAreNeverServed) {
    const std::string session = Session();
    ASSERT_FALSE(session.empty());
    ASSERT_EQ(AddUser(session, "mia@example.org", "Kennwort-123"), ErrorNone);
    ASSERT_EQ(AddUser(session, "ben@example.org", "Kennwort-123"), ErrorNone);
    // Addresses are compared without regard to case, so MIA@ meets the account of mia@ and is
    // refused as a duplicate.
    EXPECT_EQ(AddUser(session, "MIA@example.org", "x").Detail, labserver::XtciUserExistsCode);
    EXPECT_EQ(AddUser(session, "no-at-sign", "x").Detail, labserver::XtciInvalidEmailCode);

    const auto file = testsupport::DataFolder() / labserver::XtciAccountsFile;
    const std::string text = testsupport::ReadFile(file);
    EXPECT_EQ(text.find("Kennwort-123"), std::string::npos);
    // The same password under two salts gives two digests.
    const auto first = text.find("digest=\"");
    const auto second = text.find("digest=\"", first + 1);
    ASSERT_NE(second, std::string::npos);
    EXPECT_NE(text.substr(first, 72), text.substr(second, 72));
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // st_mode also carries the file type, so the mask leaves just the permission bits. 0600 means
    // read and write for the owner and nothing for others; a file of mode 0644 would fail here.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Three spellings of one file: plain, with a doubled slash and with a dot segment. A refusal
    // that compared the path literally would miss the last two.
    for (const std::string path : {"/files/accounts.xml", "/files//accounts.xml", "/files/./accounts.xml"}) {
        SCOPED_TRACE(path);
        try {
            // The refusal has to surface as an exception from the client. If the call returns, the
            // next line records the failure.
            ina.SendHTTPRequest(server->BaseUrl() + path, {}, {}, 1 << 20);
            ADD_FAILURE() << "served";
        } catch (const std::exception&) {
        }
    }

    EXPECT_EQ(Login(session, "mia@example.org", "Kennwort-123"), ErrorNone);
    // Only the first letter differs: unlike the address, the password is case-sensitive.
    EXPECT_EQ(Login(session, "mia@example.org", "kennwort-123").Detail, labserver::XtciLoginFailedCode);
    // An unknown address gets the same code as a wrong password, so the reply does not tell which
    // of the two was wrong.
    EXPECT_EQ(Login(session, "nobody@example.org", "Kennwort-123").Detail, labserver::XtciLoginFailedCode);

    // A new server on the same data folder knows the accounts.
    server->Stop();
    Start();
    EXPECT_EQ(Login(Session(), "MIA@example.org", "Kennwort-123"), ErrorNone);
    // Only mia and ben count; the two refused registrations left no account behind.
    EXPECT_EQ(server->Accounts().AccountCount(), 2u);
}

TEST_F(XtciAccountsTest, TheUserDataNeedALogin) {
    const std::string session = Session();
    ASSERT_EQ(AddUser(session, "ida@example.org", "pw"), ErrorNone);
    // The same request object is sent before and after the login, so the session's state is the
    // only thing that can change the answer.
    TXTCIUserInfoRequest info(base);
    info.SetOcsid(session);
    info.SetOrdertxt(true);
    EXPECT_EQ(Send(info).GetError().Detail, labserver::XtciLoginFailedCode);
    ASSERT_EQ(Login(session, "ida@example.org", "pw"), ErrorNone);
    const TXTCIUserInfo user = Send(info).GetUserInfo();
    EXPECT_EQ(user.Email, "ida@example.org");
    EXPECT_EQ(user.SecQuestion, "Lieblingsfarbe?");
    EXPECT_EQ(user.SecAnswer, "") << "the lab keeps only a digest of the answer";
    // Another session is not logged in.
    TXTCIUserInfoRequest other(base);
    other.SetOcsid(Session());
    other.SetOrdertxt(true);
    EXPECT_EQ(Send(other).GetError().Detail, labserver::XtciLoginFailedCode);
}

TEST_F(XtciAccountsTest, ARegistrationNeedsAnEmailAddressOfItsForm) {
    const std::string session = Session();
    // The registration form's rule ("@" and ".", no parentheses, no backslash), and one
    // address only: two run together are refused.
    const struct {
        const char* email;
        // True if the registration must be accepted, not if the address is already in use.
        bool taken;
    } cases[] = {
        {"erika@example.org", true},
        {"erika.muster+fotos@mail.example.de", true},
        {"erika@example", false},
        {"erika.example.org", false},
        {"@example.org", false},
        {"erika@.org", false},
        {"erika@example.org.", false},
        {"a@example.orgb@example.org.org", false},
        {"erika (privat)@example.org", false},
        {"erika\\@example.org", false},
        {"erika muster@example.org", false},
        {"erika@exa\tmple.org", false},
        {"", false},
    };
    // Each row is checked in three places that have to agree: the reply, the account store and the
    // address check itself. A refused address must therefore leave no account behind.
    for (const auto& c : cases) {
        const TUVOError error = AddUser(session, c.email, "Kennwort-123");
        if (c.taken) {
            EXPECT_EQ(error, ErrorNone) << c.email;
        } else {
            EXPECT_EQ(error.Code, 113) << c.email;  // "Die angegebene E-Mail-Adresse ist ungültig"
            EXPECT_EQ(error.Detail, labserver::XtciInvalidEmailCode) << c.email;
        }
        EXPECT_EQ(server->Accounts().HasAccount(c.email), c.taken) << c.email;
        EXPECT_EQ(labserver::IsXtciEmailAddress(c.email), c.taken) << c.email;
    }
}

TEST_F(XtciAccountsTest, ANewPasswordIsWrittenToTheLabsLogAndLogsIn) {
    const std::string session = Session();
    ASSERT_EQ(AddUser(session, "ida@example.org", "vergessen"), ErrorNone);
    EXPECT_EQ(AnswerQuestion(session, "ida@example.org", "Rot").GetError().Code, 111);
    // Neither the registration nor the wrong answer may write a line, so the single line counted
    // below comes from the right answer alone.
    EXPECT_TRUE(log.empty());
    ASSERT_EQ(AnswerQuestion(session, "ida@example.org", "Blau").GetError(), ErrorNone);
    const auto issued = server->Accounts().IssuedPassword("ida@example.org");
    ASSERT_TRUE(issued);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "new password for ida@example.org: " + *issued);
    // Issuing a new password ends the old one at once. 103 is the client's number for a failed
    // login.
    EXPECT_EQ(Login(session, "ida@example.org", "vergessen").Code, 103);
    EXPECT_EQ(Login(session, "ida@example.org", *issued), ErrorNone);
}

TEST_F(XtciAccountsTest, ASessionKeepsItsCustomerAcrossARestartOfTheLab) {
    const std::string session = Session();
    const std::string other = Session();
    ASSERT_EQ(AddUser(session, "ida@example.org", "pw"), ErrorNone);
    ASSERT_EQ(Login(session, "ida@example.org", "pw"), ErrorNone);
    // Start without a prior Stop is enough, as it destroys the running server itself.
    Start();
    EXPECT_EQ(UserInfoError(session), ErrorNone);
    // The code tells two cases apart. A session unknown to the server would get XtciRefusedCode,
    // so a failed login here shows that this session survived the restart too, still without a
    // customer.
    EXPECT_EQ(UserInfoError(other).Detail, labserver::XtciLoginFailedCode);
    EXPECT_EQ(server->Sessions().LoginOf(session), "ida@example.org");
}

// The file as a lab of the earlier kind wrote it: the answer in clear beside the
// password's digest.
void MakeAnswersClear(const fs::path& file, const std::string& answer) {
    pugi::xml_document document;
    // A failed ASSERT only leaves this helper, not the test that called it. The caller therefore
    // checks the file's text again afterwards.
    ASSERT_TRUE(document.load_file(file.c_str()));
    for (pugi::xml_node account : document.child("accounts").children("account")) {
        // All three digest attributes go, so the clear field added below is the only trace of the
        // answer the next server can read.
        for (const char* name : {"answer_salt", "answer_digest", "answer_iterations"})
            account.remove_attribute(name);
        auto field = account.append_child("field");
        field.append_attribute("name") = "sec_answer";
        field.text() = answer.c_str();
    }
    ASSERT_TRUE(document.save_file(file.c_str()));
}

TEST_F(XtciAccountsTest, TheSecurityAnswerIsKeptAsADigestAndAClearOneIsRewrittenWhenRead) {
    const fs::path file = testsupport::DataFolder() / labserver::XtciAccountsFile;
    struct Case {
        bool clearStore;  // the accounts were written with the answer in clear
        const char* answer;
        bool right;
    } cases[] = {
        {false, "Blau", true}, {false, "Rot", false}, {false, "blau", false}, {false, "", false},
        {true, "Blau", true},  {true, "Rot", false},   {true, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.clearStore ? "clear store, " : "hashed store, ") + "answer \"" + c.answer + "\"");
        // Every case begins without accounts. The server goes first, so that none is running while
        // its file is removed and the log is emptied.
        server.reset();
        fs::remove(file);
        log.clear();
        Start();
        const std::string session = Session();
        ASSERT_EQ(AddUser(session, "ida@example.org", "vergessen"), ErrorNone);
        // The second account has the same answer as the first, which gives the salt check below
        // two digests to compare.
        ASSERT_EQ(AddUser(session, "max@example.org", "vergessen"), ErrorNone);
        if (c.clearStore) {
            // The file is edited while no server is running, and the next Start reads the edited
            // version.
            server.reset();
            MakeAnswersClear(file, "Blau");
            // Shows that the clear answer really is in the file; without this the search after the
            // restart could pass for the wrong reason.
            ASSERT_NE(testsupport::ReadFile(file).find(">Blau<"), std::string::npos);
            Start();
        }
        // No answer in clear in the file, each under a salt of its own.
        const std::string text = testsupport::ReadFile(file);
        EXPECT_EQ(text.find("Blau"), std::string::npos) << text;
        const auto first = text.find("answer_digest=\"");
        // If the first search finds nothing, first + 1 wraps to 0 and the second search finds
        // nothing either, so the one assertion below covers both.
        const auto second = text.find("answer_digest=\"", first + 1);
        ASSERT_NE(second, std::string::npos);
        // The 80 characters are the 15 of the attribute's name, equals sign and opening quote,
        // which are alike in both, and 65 of what follows.
        EXPECT_NE(text.substr(first, 80), text.substr(second, 80));
        EXPECT_TRUE(server->Accounts().CheckAnswer("ida@example.org", "Blau"));

        const TUVOError error = AnswerQuestion(Session(), "ida@example.org", c.answer).GetError();
        if (c.right) {
            ASSERT_EQ(error, ErrorNone);
            const auto issued = server->Accounts().IssuedPassword("ida@example.org");
            ASSERT_TRUE(issued);
            EXPECT_EQ(Login(Session(), "ida@example.org", *issued), ErrorNone);
        } else {
            EXPECT_EQ(error.Code, 111);
            EXPECT_EQ(error.Detail, labserver::XtciWrongAnswerCode);
            // A wrong answer must change nothing: no password is issued and the old one still logs
            // in.
            EXPECT_FALSE(server->Accounts().IssuedPassword("ida@example.org"));
            EXPECT_EQ(Login(Session(), "ida@example.org", "vergessen"), ErrorNone) << "the password stands";
        }
        EXPECT_EQ(testsupport::ReadFile(file).find("Blau"), std::string::npos);
    }
}

TEST_F(XtciAccountsTest, AChangedAnswerReplacesTheOldOneAndAnEmptyOneKeepsIt) {
    const std::string session = Session();
    ASSERT_EQ(AddUser(session, "ida@example.org", "pw"), ErrorNone);
    ASSERT_EQ(Login(session, "ida@example.org", "pw"), ErrorNone);
    // Sends a user change with a new question and the given answer. The setters of
    // TXTCIUseraddRequest work on this request because its class derives from that one.
    auto change = [&](const std::string& answer) {
        TXTCIUserchangeRequest request(base);
        request.SetOcsid(session);
        request.SetEmail("ida@example.org");
        request.SetPwd("");
        request.SetSecQuestion("Erstes Haustier?");
        request.SetSecAnswer(answer);
        for (auto setter : {&TXTCIUseraddRequest::SetSalutation, &TXTCIUseraddRequest::SetTitle,
                            &TXTCIUseraddRequest::SetFirstname, &TXTCIUseraddRequest::SetLastname,
                            &TXTCIUseraddRequest::SetStreet, &TXTCIUseraddRequest::SetZip,
                            &TXTCIUseraddRequest::SetCity, &TXTCIUseraddRequest::SetCityPart,
                            &TXTCIUseraddRequest::SetCountry, &TXTCIUseraddRequest::SetIsoCountry,
                            &TXTCIUseraddRequest::SetPhone, &TXTCIUseraddRequest::SetCellularphone,
                            &TXTCIUseraddRequest::SetCompanyName, &TXTCIUseraddRequest::SetStateProvince,
                            &TXTCIUseraddRequest::SetCustomerCard, &TXTCIUseraddRequest::SetFax,
                            &TXTCIUseraddRequest::SetImei, &TXTCIUseraddRequest::SetFavoriteLocId})
            (request.*setter)("");
        request.SetAcceptNewsLetter(true);
        return Send(request).GetError();
    };
    // The question changes with this call although the answer is empty, so "Blau" stays valid
    // under the new question.
    ASSERT_EQ(change(""), ErrorNone);
    EXPECT_TRUE(server->Accounts().CheckAnswer("ida@example.org", "Blau"));
    ASSERT_EQ(change("Mops"), ErrorNone);
    EXPECT_FALSE(server->Accounts().CheckAnswer("ida@example.org", "Blau"));
    EXPECT_TRUE(server->Accounts().CheckAnswer("ida@example.org", "Mops"));
    EXPECT_EQ(server->Accounts().Field("ida@example.org", "sec_question"), "Erstes Haustier?");
    // The question can be read back as text, but the answer's field reads as empty even after a
    // change, since just its digest is kept.
    EXPECT_EQ(server->Accounts().Field("ida@example.org", "sec_answer"), "");
    EXPECT_EQ(testsupport::ReadFile(testsupport::DataFolder() / labserver::XtciAccountsFile).find("Mops"),
              std::string::npos);
    // A new lab on the same folder knows the new answer.
    Start();
    EXPECT_EQ(AnswerQuestion(Session(), "ida@example.org", "Blau").GetError().Code, 111);
    EXPECT_EQ(AnswerQuestion(Session(), "ida@example.org", "Mops").GetError(), ErrorNone);
}

}  // namespace
