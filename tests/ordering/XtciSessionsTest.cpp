// The lab server's real answers to discovery and sessions, read by the client's documents.
#include "labserver/xtci/XtciSessions.h"

#include "ordering/HttpClient.h"
#include "ordering/xtci/XTCIRequest.h"
#include "ordering/xtci/XTCIResponse.h"
#include "tests/ordering/LabFixture.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

// Starts a lab server for each test and talks to it over HTTP with the client's own request and
// response classes, so both sides of the protocol are checked together. Open and End build a
// request and pass it to Send; the tests then compare the parsed answer with the session list held
// by the server object in the same process.
class XtciSessionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        server = labtest::StartServer(true);
        ina.SetTrustFile(labtest::TrustFile());
        base = server->BaseUrl() + "/xtci/dtd/";
    }

    TXTCIResponse Send(const TXTCIRequest& request) {
        return TXTCIResponse(ina.SendHTTPRequest(server->BaseUrl() + labserver::XtciControllerPath,
                                                 request.GetText(), {}, XTCIMaxAnswerBytes));
    }

    TXTCIResponse Open(const std::string& account) {
        TXTCISessionRequest request(base);
        request.SetKeyaccId(account);
        request.SetClientName("Albaro");
        request.SetClientVersion("1.0");
        request.SetClientId(1001);
        request.SetServerProtocol("2.0");
        return Send(request);
    }

    TXTCIResponse End(const std::string& session) {
        TXTCIEndSessionRequest request(base);
        request.SetOcsid(session);
        request.SetMode("normal");
        return Send(request);
    }

    std::unique_ptr<labserver::LabServer> server;
    TINA ina;
    std::string base;
};

TEST_F(XtciSessionsTest, DiscoveryNamesThisServerAndItsList) {
    TXTCIXtci2Request request(base);
    request.SetClientName("Albaro");
    request.SetClientVersion("1.0");
    request.SetServerProtocol("2.0");
    const auto answer = Send(request);
    EXPECT_EQ(answer.GetError(), ErrorNone);
    // The controller's address goes without a scheme, whereas the DTD base beside it is a full URL
    // ending in a slash.
    const std::string url = "127.0.0.1:" + std::to_string(server->Port()) + "/xtci/controller";
    const TXTCIServer self{url, server->BaseUrl() + "/xtci/dtd/"};
    EXPECT_EQ(answer.GetServer(), self);
    EXPECT_EQ(answer.GetServerList(), TXTCIServerList{self});

    // Neither DTD base ends in a slash here, and both come back with one appended, the second even
    // behind its query. The ampersand in that query also has to survive the way through XML.
    server->Sessions().SetServerList({{"127.0.0.1:1/a", "https://127.0.0.1:1/d"}, {url, "https://x/d?a=1&b=2"}});
    EXPECT_EQ(Send(request).GetServerList(),
              (TXTCIServerList{{"127.0.0.1:1/a", "https://127.0.0.1:1/d/"}, {url, "https://x/d?a=1&b=2/"}}));
}

TEST_F(XtciSessionsTest, EachSessionRequestGetsAFreshRandomId) {
    // Accounts 1 and 1 again, then 2: the same account asking twice must get two ids, not its
    // earlier session.
    const std::string a = Open("1").GetSession();
    const std::string b = Open("1").GetSession();
    const std::string c = Open("2").GetSession();
    for (const auto& id : {a, b, c})
        EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{32}"))) << id;
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
    // The id alone leads back to the account that opened the session.
    EXPECT_EQ(server->Sessions().KeyAccountOf(a), "1");
    EXPECT_EQ(server->Sessions().KeyAccountOf(c), "2");
    EXPECT_EQ(server->Sessions().Count(), 3u);

    // No key account, or one the lab does not serve (its price data has 1, 2 and 3).
    for (const char* account : {"", "77", "DummyForResume"}) {
        const auto refused = Open(account).GetError();
        EXPECT_EQ(refused.Code, 1) << account;
        EXPECT_EQ(refused.Detail, labserver::XtciRefusedCode) << account;
    }
    // Still the three sessions from above, so a refused request leaves no entry behind.
    EXPECT_EQ(server->Sessions().Count(), 3u);
}

TEST_F(XtciSessionsTest, EndingASessionNeedsAKnownId) {
    const std::string id = Open("1").GetSession();
    const auto unknown = End("4711");
    EXPECT_EQ(unknown.GetError().Code, 1);
    EXPECT_EQ(unknown.GetError().Detail, labserver::XtciRefusedCode);
    EXPECT_EQ(unknown.GetError().Extra, "unknown session");
    // The failed attempt must not have ended the session that is really open.
    EXPECT_EQ(server->Sessions().Count(), 1u);

    EXPECT_EQ(End(id).GetError(), ErrorNone);
    EXPECT_FALSE(server->Sessions().KeyAccountOf(id));
    // The id was valid a moment ago. Ending removes it, so a second end is refused just like an id
    // that never existed.
    EXPECT_EQ(End(id).GetError().Detail, labserver::XtciRefusedCode);
}

}  // namespace
