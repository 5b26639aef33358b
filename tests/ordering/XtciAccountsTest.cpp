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

#include <sys/stat.h>

namespace {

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
        options.Log = [this](const std::string& line) { log.push_back(line); };
        server.reset();
        server = std::make_unique<labserver::LabServer>(options);
        server->Start();
        base = server->BaseUrl() + "/xtci/dtd/";
    }

    TXTCIResponse Send(const TXTCIRequest& request) {
        return TXTCIResponse(ina.SendHTTPRequest(server->BaseUrl() + labserver::XtciControllerPath,
                                                 request.GetText(), {}, XTCIMaxAnswerBytes));
    }

    std::string Session() {
        TXTCISessionRequest request(base);
        request.SetKeyaccId("1");
        request.SetClientName("Albaro");
        request.SetClientVersion("1.0");
        request.SetClientId(1001);
        request.SetServerProtocol("2.0");
        return Send(request).GetSession();
    }

    TUVOError AddUser(const std::string& session, const std::string& email, const std::string& password) {
        TXTCIUseraddRequest request(base);
        request.SetOcsid(session);
        request.SetEmail(email);
        request.SetPwd(password);
        request.SetSecQuestion("Lieblingsfarbe?");
        request.SetSecAnswer("Blau");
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

    TUVOError UserInfoError(const std::string& session) {
        TXTCIUserInfoRequest info(base);
        info.SetOcsid(session);
        info.SetOrdertxt(true);
        return Send(info).GetError();
    }

    std::vector<std::string> log;
    std::unique_ptr<labserver::LabServer> server;
    TINA ina;
    std::string base;
};

TEST_F(XtciAccountsTest, RequestsWithoutARunningSessionAreRefused) {
    TXTCICountryListRequest request(base);
    request.SetOcsid("nope");
    EXPECT_EQ(Send(request).GetError().Detail, labserver::XtciRefusedCode);
}

TEST_F(XtciAccountsTest, PasswordsAreKeptAsSaltedDigestsThatAreNeverServed) {
    const std::string session = Session();
    ASSERT_FALSE(session.empty());
    ASSERT_EQ(AddUser(session, "mia@example.org", "Kennwort-123"), ErrorNone);
    ASSERT_EQ(AddUser(session, "ben@example.org", "Kennwort-123"), ErrorNone);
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
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    for (const std::string path : {"/files/accounts.xml", "/files//accounts.xml", "/files/./accounts.xml"}) {
        SCOPED_TRACE(path);
        try {
            ina.SendHTTPRequest(server->BaseUrl() + path, {}, {}, 1 << 20);
            ADD_FAILURE() << "served";
        } catch (const std::exception&) {
        }
    }

    EXPECT_EQ(Login(session, "mia@example.org", "Kennwort-123"), ErrorNone);
    EXPECT_EQ(Login(session, "mia@example.org", "kennwort-123").Detail, labserver::XtciLoginFailedCode);
    EXPECT_EQ(Login(session, "nobody@example.org", "Kennwort-123").Detail, labserver::XtciLoginFailedCode);

    // A new server on the same data folder knows the accounts.
    server->Stop();
    Start();
    EXPECT_EQ(Login(Session(), "MIA@example.org", "Kennwort-123"), ErrorNone);
    EXPECT_EQ(server->Accounts().AccountCount(), 2u);
}

TEST_F(XtciAccountsTest, TheUserDataNeedALogin) {
    const std::string session = Session();
    ASSERT_EQ(AddUser(session, "ida@example.org", "pw"), ErrorNone);
    TXTCIUserInfoRequest info(base);
    info.SetOcsid(session);
    info.SetOrdertxt(true);
    EXPECT_EQ(Send(info).GetError().Detail, labserver::XtciLoginFailedCode);
    ASSERT_EQ(Login(session, "ida@example.org", "pw"), ErrorNone);
    const TXTCIUserInfo user = Send(info).GetUserInfo();
    EXPECT_EQ(user.Email, "ida@example.org");
    EXPECT_EQ(user.SecAnswer, "Blau");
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
    EXPECT_TRUE(log.empty());
    ASSERT_EQ(AnswerQuestion(session, "ida@example.org", "Blau").GetError(), ErrorNone);
    const auto issued = server->Accounts().IssuedPassword("ida@example.org");
    ASSERT_TRUE(issued);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "new password for ida@example.org: " + *issued);
    EXPECT_EQ(Login(session, "ida@example.org", "vergessen").Code, 103);
    EXPECT_EQ(Login(session, "ida@example.org", *issued), ErrorNone);
}

TEST_F(XtciAccountsTest, ASessionKeepsItsCustomerAcrossARestartOfTheLab) {
    const std::string session = Session();
    const std::string other = Session();
    ASSERT_EQ(AddUser(session, "ida@example.org", "pw"), ErrorNone);
    ASSERT_EQ(Login(session, "ida@example.org", "pw"), ErrorNone);
    Start();
    EXPECT_EQ(UserInfoError(session), ErrorNone);
    EXPECT_EQ(UserInfoError(other).Detail, labserver::XtciLoginFailedCode);
    EXPECT_EQ(server->Sessions().LoginOf(session), "ida@example.org");
}

}  // namespace
