// The XTCI protocol's core against lab servers on 127.0.0.1 over HTTPS: server
// discovery with failover, sessions, request sending and its protocol log.
#include "ordering/xtci/XTCI.h"

#include "core/DebugUtils.h"
#include "labserver/xtci/XtciSessions.h"
#include "ordering/AppHooks.h"
#include "ordering/HttpClient.h"
#include "ordering/xtci/XTCIAccountRequests.h"
#include "tests/ordering/LabFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

namespace {

using labserver::LabServer;
using labserver::XtciAnswer;

// Runs `call` and returns the error it raised (code 0 when none).
template <typename F>
TUVOError ErrorOf(F&& call) {
    // Only EUVOException is turned into a value. Another exception type passes through and fails
    // the test, and a call that raises nothing yields ErrorNone, so comparing with a nonzero code
    // also catches a failure that did not happen.
    try {
        call();
    } catch (const EUVOException& e) {
        return e.Error;
    }
    return ErrorNone;
}

// No scheme in front: controller addresses are configured as host, port and path, and use_ssl in
// the exchange document is set separately. The host comparison test below shows that a leading
// "https:" would itself be taken as the host.
std::string HostPort(const LabServer& server) { return "127.0.0.1:" + std::to_string(server.Port()); }

std::string Controller(const std::string& hostPort) { return hostPort + labserver::XtciControllerPath; }

// Url has no scheme, while DtdUrl is a full address without a closing slash. The protocol stores
// the latter with a slash added, which is why expectations below append "/" to it.
struct ConfiguredServer {
    std::string Url;
    std::string DtdUrl;
};

// Builds the exchange document by plain concatenation, without escaping, so the addresses must not
// contain quotes, ampersands or angle brackets. The order of `servers` is the order in which
// discovery tries them.
platform::xml::Document Exchange(const std::vector<ConfiguredServer>& servers, bool useSsl = true) {
    std::string text = R"(<xchgdata><protocol_config type="xtci" version="2.0" client_id="1001">)";
    text += std::string("<servers use_ssl=\"") + (useSsl ? "true" : "false") + "\">";
    for (const auto& server : servers)
        text += "<server controller_url=\"" + server.Url + "\" dtd_url=\"" + server.DtdUrl + "\"/>";
    // The master key account 1 is the current one until a test calls SetCurrentKeyAccount. The
    // second account exists so that switching can be tested, and client_id 1001 above is what the
    // session request is expected to repeat.
    text += R"(</servers><keyaccounts master_key_account_id="1">)"
            R"(<ka id="1" groupids="prints" maxorderitems="999"/><ka id="2" groupids="books" maxorderitems="50"/>)"
            R"(</keyaccounts></protocol_config><xchg id="prints.9x13" type="xtci" formatid="101"/></xchgdata>)";
    return platform::xml::Document::Parse(text);
}

ConfiguredServer Configured(const LabServer& server) {
    return {Controller(HostPort(server)), server.BaseUrl() + "/xtci/dtd"};
}

// A port on which nobody listens.
int ClosedPort() {
    // A real server is started to obtain a port from a working listener, and stopping it makes
    // later connections fail. The port is read while the server still runs.
    auto server = labtest::StartServer(true);
    const int port = server->Port();
    server->Stop();
    return port;
}

// A missing log reads as empty text. A search for something expected then fails as a normal
// expectation, but a search for something forbidden would succeed, so the masking test also looks
// for the masked forms.
std::string ReadLog(const char* name) {
    const auto file = GetLogFolder() / name;
    return std::filesystem::exists(file) ? testsupport::ReadFile(file) : std::string();
}

// Debug switches for one test, restored afterwards.
struct Switches {
    // `saved` is filled before anything changes, and the new set starts from it, so switches not
    // named here keep their values. The report log is on in both cases because the discovery test
    // reads Reports.log.
    explicit Switches(bool protocolLog) : saved(GetDebugSwitches()) {
        TDebugSwitches s = saved;
        s.EnableProtocolLog = protocolLog;
        s.EnableReportLog = true;
        SetDebugSwitches(s);
    }
    // Instances may be nested: the inner one is destroyed first and restores the outer one's
    // switches, and the outer one then restores the original state.
    ~Switches() { SetDebugSwitches(saved); }
    TDebugSwitches saved;
};

// Shares the HTTP client and the log switches between the tests. Protocols hold a plain pointer to
// `ina`; as locals of the test body they are gone before the fixture is destroyed.
class XTCITest : public ::testing::Test {
protected:
    // The lab servers present certificates of the test authority, so without this trust file every
    // HTTPS request to them would fail, as a test below shows on purpose.
    XTCITest() { ina.SetTrustFile(labtest::TrustFile()); }

    // Sends nothing yet. The client is attached after the document, and the first request goes out
    // with InitXtciServers or, if that was not called, with the discovery inside CreateSession or
    // RenewSession.
    std::unique_ptr<TXTCI> Protocol(const std::vector<ConfiguredServer>& servers, bool useSsl = true) {
        auto protocol = std::make_unique<TXTCI>();
        protocol->SetXChgDocument(Exchange(servers, useSsl));
        protocol->HTTPClient = &ina;
        return protocol;
    }

    // Counts by the root element of the request. The list is fetched once into a local, so begin
    // and end belong to the same container.
    static size_t Count(LabServer& server, const std::string& root) {
        const auto requests = server.Xtci().Requests();
        return static_cast<size_t>(std::count_if(requests.begin(), requests.end(),
                                                 [&](const auto& r) { return r.Root == root; }));
    }

    TINA ina;
    // The protocol log is off unless a test nests its own Switches(true).
    Switches switches{false};
};

// Registering twice must leave a single usable entry. The class found is a factory, so it has to
// be called to see which protocol it makes.
TEST_F(XTCITest, RegistrationMakesItProtocolTypeZeroWithItsArticleKind) {
    RegisterXTCIProtocol();
    RegisterXTCIProtocol();  // once only
    auto cls = FindProtocolClass(ProtocolTypeXTCI);
    ASSERT_TRUE(cls);
    EXPECT_TRUE(dynamic_cast<TXTCI*>(cls().get()));
    EXPECT_TRUE(FindXchgClass("xtci"));
    // Emptied first, so that the note read below can only come from constructing TXTCI.
    SetPriceNote("");
    TXTCI protocol;
    EXPECT_EQ(GetPriceNote(),
              "Sollten sich hier angegebene Preise geändert haben, erfolgt eine automatische Aktualisierung beim Login.");
}

// The host ends at the first colon or slash, a user part before "@" is dropped, brackets around an
// IPv6 address are removed and letters become lower case. A full URL therefore gives "https",
// which does not match a lab's host.
TEST_F(XTCITest, ServerHostsAreComparedWithoutPortPathOrCase) {
    const std::pair<const char*, const char*> cases[] = {
        {"127.0.0.1:8411/xtci/controller", "127.0.0.1"},
        {"Lab.Example.ORG/xtci", "lab.example.org"},
        {"user@lab.example:443/x", "lab.example"},
        {"[::1]:8411/xtci", "::1"},
        {"https://evil.example/x", "https"},
        {"", ""},
    };
    for (const auto& [url, host] : cases)
        EXPECT_EQ(XtciServerHost(url), host) << url;
}

// prepareFirst returns the configuration of the failing server. If that server has to run, it is
// stored in `first`, so that it lives on until discovery has finished.
struct FailoverCase {
    const char* name;
    std::function<ConfiguredServer(std::unique_ptr<LabServer>& first)> prepareFirst;
};

// The configured first server fails in a different way each time: no listener, a connection reset,
// and an HTTP error status. Each must lead discovery on to the second server with the same result.
TEST_F(XTCITest, TheFirstWorkingServerBecomesCurrentAndItsListReplacesTheConfiguredOne) {
    const FailoverCase cases[] = {
        {"refusing",
         [](std::unique_ptr<LabServer>&) {
             // `first` stays null here, since nothing needs to run behind a closed port.
             const std::string hostPort = "127.0.0.1:" + std::to_string(ClosedPort());
             return ConfiguredServer{Controller(hostPort), "https://" + hostPort + "/xtci/dtd"};
         }},
        {"closing at once",
         [](std::unique_ptr<LabServer>& first) {
             first = labtest::StartServer(true);
             first->ArmFault({labserver::FaultKind::Reset, labserver::FaultSide::Request, 0, 100});
             return Configured(*first);
         }},
        {"answering 500",
         [](std::unique_ptr<LabServer>& first) {
             first = labtest::StartServer(true);
             XtciAnswer failure;
             failure.HttpStatus = 500;
             first->Xtci().Script("xtci2_request", failure);
             return Configured(*first);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<LabServer> first;
        const ConfiguredServer firstServer = c.prepareFirst(first);
        auto second = labtest::StartServer(true);
        const auto self = second->Sessions().Self();
        second->Sessions().SetServerList({self, {firstServer.Url, firstServer.DtdUrl}});

        auto protocol = Protocol({firstServer, Configured(*second)});
        protocol->InitXtciServers();
        EXPECT_EQ(protocol->CurrentServer(), (TXTCIServer{Controller(HostPort(*second)), self.DtdUrl + "/"}));
        EXPECT_EQ(protocol->Servers(), (TXTCIServerList{{self.Url, self.DtdUrl + "/"},
                                                         {firstServer.Url, firstServer.DtdUrl + "/"}}));
        // The failure of the first server must not linger once another one has answered.
        EXPECT_EQ(protocol->DiscoveryError(), ErrorNone);
        const auto seen = second->Xtci().Requests();
        // One request is enough: the answering server is not asked again after it has been chosen.
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].Root, "xtci2_request");
        EXPECT_EQ(seen[0].Value("server_protocol"), "2.0");
        // The DTD address is configured without a closing slash, and the document name is joined
        // with exactly one.
        EXPECT_EQ(seen[0].SystemId, Configured(*second).DtdUrl + "/xtci2_request.dtd");
    }
}

// Server addresses in an answer are accepted only if their host is the one that was asked. One
// foreign entry rejects the whole answer: no server becomes current and the configured list stays.
TEST_F(XTCITest, AnAnswerNamingAForeignHostIsRefused) {
    auto server = labtest::StartServer(true);
    const auto self = server->Sessions().Self();
    struct Case {
        const char* name;
        std::function<void()> arm;
    } cases[] = {
        {"in the list",
         [&] { server->Sessions().SetServerList({self, {"lab.example:8443/xtci/controller", "https://lab.example/dtd"}}); }},
        {"as the current server",
         [&] {
             XtciAnswer answer;
             // Here the list names only the lab itself, and the foreign host stands solely in the
             // entry for the current server, so this checks the other place where an address can
             // arrive.
             answer.Content = "<url>lab.example/xtci/controller</url><dtd_url>https://lab.example/dtd</dtd_url>"
                              "<xtci_servers><server><url>" + self.Url + "</url><dtd_url>x</dtd_url></server></xtci_servers>";
             server->Xtci().Script("xtci2_request", answer);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arm();
        auto protocol = Protocol({Configured(*server)});
        // Taken before discovery, to compare the list afterwards with what was configured.
        const auto configured = protocol->Servers();
        protocol->InitXtciServers();
        EXPECT_TRUE(protocol->CurrentServer().Url.empty());
        EXPECT_EQ(protocol->Servers(), configured);
        EXPECT_EQ(GetLastErrorRecord().Location, "XTCI.TXTCI.InitXtciServers");
        EXPECT_NE(GetLastErrorRecord().Detail.find("lab.example"), std::string::npos) << GetLastErrorRecord().Detail;
        // The server is shared by both cases. Clearing removes the scripted answer, and Install
        // puts the session handling back in place for the next round.
        server->Xtci().ClearScripts();
        server->Sessions().Install(server->Xtci(), [&] { return server->BaseUrl(); });
    }
}

// Discovery itself does not raise; it records the failure and leaves the current server empty.
// Only CreateSession, which cannot go on without a server, raises it, under its own location but
// with the same code 40.
TEST_F(XTCITest, AllServersDownLeavesNoServerAndTheNextSessionFailsAtOnce) {
    const std::string a = "127.0.0.1:" + std::to_string(ClosedPort());
    const std::string b = "127.0.0.1:" + std::to_string(ClosedPort());
    auto protocol = Protocol({{Controller(a), "https://" + a + "/dtd"}, {Controller(b), "https://" + b + "/dtd"}});
    EXPECT_NO_THROW(protocol->InitXtciServers());
    EXPECT_TRUE(protocol->CurrentServer().Url.empty());
    // Copied before CreateSession runs, because that call discovers again and may replace the last
    // error record.
    const TUVOError discovery = GetLastErrorRecord();
    EXPECT_EQ(discovery.Location, "XTCI.TXTCI.InitXtciServers");
    EXPECT_EQ(discovery.Code, 40);
    EXPECT_NE(ReadLog("Reports.log").find("@XTCI.TXTCI.InitXtciServers"), std::string::npos);

    const TUVOError session = ErrorOf([&] { protocol->CreateSession(); });
    EXPECT_EQ(session.Code, 40);
    EXPECT_EQ(session.Location, "XTCI.TXTCI.CreateSession");
    EXPECT_EQ(session.Extra, "ENoConnection") << "the discovery's kind of failure, which the customer is told";
    // The session's own discovery fails alike; only the connect time in the transport's text may differ.
    const auto untimed = [](const std::string& text) {
        // For example, "after 3 ms" and "after 12 ms" both become "after N ms", so the two texts
        // compare equal.
        return std::regex_replace(text, std::regex("after [0-9]+ ms"), "after N ms");
    };
    EXPECT_EQ(untimed(session.Detail), untimed(discovery.Detail));
    EXPECT_TRUE(protocol->GetSession().empty());
}

TEST_F(XTCITest, WithoutTheTestAuthorityDiscoveryFailsWithACertificateError) {
    auto server = labtest::StartServer(true);
    // This client gets no trust file, so the test authority's certificate is unknown to it. It is
    // declared before the protocol and so outlives the pointer to it.
    TINA systemRoots;
    auto protocol = Protocol({Configured(*server)});
    protocol->HTTPClient = &systemRoots;
    protocol->InitXtciServers();
    EXPECT_TRUE(protocol->CurrentServer().Url.empty());
    const TUVOError session = ErrorOf([&] { protocol->CreateSession(); });
    EXPECT_EQ(session.Code, 40);
    EXPECT_NE(session.Detail.find("certificate"), std::string::npos) << session.Detail;
    // The connection fails during the TLS handshake, before a request could reach the lab.
    EXPECT_TRUE(server->Xtci().Requests().empty());
}

TEST_F(XTCITest, ASessionIsOpenedOncePerKeyAccount) {
    auto server = labtest::StartServer(true);
    auto protocol = Protocol({Configured(*server)});
    protocol->CreateSession();
    const std::string first = protocol->GetSession();
    EXPECT_TRUE(std::regex_match(first, std::regex("[0-9a-f]{32}"))) << first;
    EXPECT_EQ(server->Sessions().KeyAccountOf(first), "1");
    // With a session already open for the current key account, this call sends nothing; the counts
    // below stay at one discovery and one session request.
    protocol->CreateSession();
    EXPECT_EQ(protocol->GetSession(), first);
    EXPECT_EQ(Count(*server, "xtci2_request"), 1u);
    ASSERT_EQ(Count(*server, "session_request"), 1u);
    const auto request = server->Xtci().Requests().back();
    EXPECT_EQ(request.Value("keyacc_id"), "1");
    EXPECT_EQ(request.Value("client_id"), "1001");
    EXPECT_EQ(request.Value("server_protocol"), "2.0");

    // Switching does not close the first session. GetSession answers for the current key account
    // only, so it is empty until account 2 has a session of its own, and both entries are then
    // kept in the order of opening.
    protocol->SetCurrentKeyAccount("2");
    EXPECT_TRUE(protocol->GetSession().empty());
    protocol->CreateSession();
    const std::string second = protocol->GetSession();
    EXPECT_NE(second, first);
    EXPECT_EQ(server->Sessions().KeyAccountOf(second), "2");
    EXPECT_EQ(protocol->Sessions(), (TXTCISessionList{{first, "1"}, {second, "2"}}));
}

TEST_F(XTCITest, EachRenewalWithClearSendsASessionRequest) {
    auto server = labtest::StartServer(true);
    auto protocol = Protocol({Configured(*server)});
    // Works without an earlier session too: discovery and the first session request happen here.
    // The second call drops that session and requests another, which gives the count of 2.
    protocol->RenewSession(true);
    const std::string first = protocol->GetSession();
    protocol->RenewSession(true);
    const std::string second = protocol->GetSession();
    EXPECT_EQ(Count(*server, "session_request"), 2u);
    EXPECT_NE(first, second);
    EXPECT_FALSE(second.empty());
    // Without clear the session stays.
    protocol->RenewSession(false);
    EXPECT_EQ(protocol->GetSession(), second);
    EXPECT_EQ(Count(*server, "session_request"), 2u);
}

TEST_F(XTCITest, AServerErrorAnswerFailsWithTheMappedCode) {
    auto server = labtest::StartServer(true);
    auto protocol = Protocol({Configured(*server)});
    // Discovery is done beforehand, so that the errors in the loop come from the session request
    // alone.
    protocol->InitXtciServers();
    // Server codes are mapped to the program's own. In an error answer "0" does not mean success:
    // like an empty code it gives the general 118.
    const std::pair<const char*, int32_t> cases[] = {{"2", 103}, {"81", 110}, {"0", 118}, {"", 118}};
    for (const auto& [serverCode, code] : cases) {
        SCOPED_TRACE(serverCode);
        XtciAnswer refusal;
        refusal.ServerError = true;
        refusal.ErrorCode = serverCode;
        refusal.ErrorText = "refused";
        server->Xtci().Script("session_request", refusal);
        const TUVOError error = ErrorOf([&] { protocol->CreateSession(); });
        EXPECT_EQ(error.Code, code);
        EXPECT_EQ(error.Location, "XTCI.TXTCI.CreateSession");
        // Nothing is stored after a refusal, so the next round really sends a session request
        // instead of finding one already open.
        EXPECT_TRUE(protocol->GetSession().empty());
        server->Xtci().ClearScripts();
    }
    // An error in the head of an ordinary answer fails the same way.
    XtciAnswer headError;
    // ServerError keeps its default here, so the code travels in an ordinary answer. It must still
    // be noticed and mapped, 1 becoming 116.
    headError.ErrorCode = "1";
    server->Xtci().Script("session_request", headError);
    EXPECT_EQ(ErrorOf([&] { protocol->CreateSession(); }).Code, 116);
}

TEST_F(XTCITest, ClosingASessionNeverRaises) {
    auto server = labtest::StartServer(true);
    auto protocol = Protocol({Configured(*server)});
    protocol->CreateSession();
    const std::string session = protocol->GetSession();

    // An unknown session: the server refuses, the entry stays.
    protocol->SetSessions({{"0123", "1"}});
    // The refusal is only recorded as the last error. The entry goes away only when the server has
    // confirmed the closing.
    EXPECT_NO_THROW(protocol->CloseSession(true));
    EXPECT_EQ(protocol->GetSession(), "0123");
    EXPECT_EQ(GetLastErrorRecord().Location, "XTCI.TXTCI.CloseSession");
    EXPECT_EQ(server->Xtci().Requests().back().Value("ocsid"), "0123");

    // SetSessions replaces the whole list, so the made-up entry disappears and the session the lab
    // really knows is the one being closed.
    protocol->SetSessions({{session, "1"}});
    protocol->CloseSession(true);
    EXPECT_TRUE(protocol->GetSession().empty());
    EXPECT_FALSE(server->Sessions().KeyAccountOf(session));
    EXPECT_EQ(server->Xtci().Requests().back().Attribute("mode"), "normal");

    // The server down: nothing raised, the entry kept.
    protocol->CreateSession();
    const std::string third = protocol->GetSession();
    server->Stop();
    // A connection failure is handled like a refusal: recorded with code 40, not raised, and the
    // session remains in the list.
    EXPECT_NO_THROW(protocol->CloseSession(false));
    EXPECT_EQ(protocol->GetSession(), third);
    EXPECT_EQ(GetLastErrorRecord().Location, "XTCI.TXTCI.CloseSession");
    EXPECT_EQ(GetLastErrorRecord().Code, 40);
}

// An order declaration carries whatever its body needs; this one carries secrets.
class TSecretsRequest : public TXTCIOrderdeclarationRequest {
public:
    using TXTCIOrderdeclarationRequest::TXTCIOrderdeclarationRequest;
    // Lets the test put any named value into the request, so one request can carry several kinds
    // of secret.
    void Add(const char* name, const char* value) { AddValue(name, value); }
};

TEST_F(XTCITest, TheProtocolLogMasksSecretsOfRequestsAndAnswers) {
    // Nested inside the fixture's switches, which have the protocol log off; at the end of the
    // test it goes off again.
    Switches logging(true);
    auto server = labtest::StartServer(true);
    auto protocol = Protocol({Configured(*server)});
    protocol->CreateSession();
    const std::string session = protocol->GetSession();
    XtciAnswer answer;
    // The answer holds one secret as an attribute and the others as elements, because masking has
    // to cover both forms. The session id counts as a secret as well.
    answer.Content = "<user pwd=\"attrsecret\"><sec_answer>Mops</sec_answer><pwd>geheim</pwd></user>"
                     "<ocsid>" + session + "</ocsid><cc_number>4111111111111111</cc_number>";
    server->Xtci().Script("orderdeclaration_request", answer);

    protocol->Request<TSecretsRequest>(
        "CreateOnlineOrder",
        [](TSecretsRequest& request) {
            request.Add("pwd", "geheim");
            request.Add("sec_answer", "Mops");
            request.Add("cc_number", "4111111111111111");
        },
        [](const TXTCIResponse&) {});

    const std::string log = ReadLog("Protocol.log");
    // The list holds C strings, hence c_str() for the session; `session` outlives the loop, so the
    // pointer stays valid.
    for (const std::string secret : {"geheim", "Mops", "4111111111111111", "attrsecret", session.c_str()})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in\n" << log;
    for (const std::string masked : {"<pwd>***</pwd>", "<sec_answer>***</sec_answer>", "<cc_number>***</cc_number>",
                                     "<ocsid>***</ocsid>", "pwd=\"***\""})
        EXPECT_NE(log.find(masked), std::string::npos) << masked << " missing in\n" << log;
    // What was sent keeps them.
    const auto sent = server->Xtci().Requests().back();
    // Masking applies to the logged text only. The lab must receive the real values, or the
    // requests would be useless.
    EXPECT_EQ(sent.Value("pwd"), "geheim");
    EXPECT_EQ(sent.Value("ocsid"), session);
}

// A request holding a secret is refused before sending when the connection is not encrypted.
// Opening a session and asking for the country list still work over plain HTTP.
TEST_F(XTCITest, WithoutEncryptionSecretsNeverLeave) {
    auto server = labtest::StartServer(false);
    server->RecordBodies(true);  // every body that reached the lab is searched for the secret
    auto protocol = Protocol({{Controller(HostPort(*server)), server->BaseUrl() + "/xtci/dtd"}}, false);
    protocol->CreateSession();
    const TUVOError error = ErrorOf([&] {
        protocol->Request<TXTCILoginRequest>(
            "UserLogin",
            [](TXTCILoginRequest& r) {
                r.SetLogin("anna@example.org");
                r.SetPwd("geheim");
            },
            [](const TXTCIResponse&) {});
    });
    EXPECT_EQ(error.Code, 2);
    EXPECT_EQ(error.Location, "XTCI.TXTCI.UserLogin");
    // Two checks: no login request was recognised, and no body the lab recorded contains the
    // password, whichever request it might have come with.
    EXPECT_EQ(Count(*server, "login_request"), 0u);
    for (const auto& recorded : server->Recorded())
        EXPECT_EQ(recorded.Body.find("geheim"), std::string::npos);

    // Requests without secrets go as before.
    EXPECT_NO_THROW(protocol->Request<TXTCICountryListRequest>(
        "GetCountryList", [](TXTCICountryListRequest&) {}, [](const TXTCIResponse&) {}));
    EXPECT_EQ(Count(*server, "countrylist_request"), 1u);
}

TEST_F(XTCITest, TheRequestFrameCarriesTheSessionAndReportsProgressWithTheCancelMethod) {
    auto server = labtest::StartServer(true);
    auto protocol = Protocol({Configured(*server)});
    int cancels = 0;
    protocol->CancelMethod = [&] { ++cancels; };
    std::vector<std::pair<uint8_t, float>> notes;
    // The hook calls the cancel function at once on each note. That only raises the counter here,
    // so the requests still run to their end, and the count shows that CancelMethod was handed to
    // the hook.
    SetNotifyAppHook([&](uint8_t code, const std::string& text, float fraction, const TOrderCancel& cancel) {
        notes.emplace_back(code, fraction);
        EXPECT_TRUE(text.empty());
        if (cancel)
            cancel();
    });
    protocol->CreateSession();
    TUVOCountryList countries;
    XtciAnswer answer;
    answer.Content = "<country><name>Deutschland</name><iso_code>DE</iso_code></country>";
    server->Xtci().Script("countrylist_request", answer);
    protocol->Request<TXTCICountryListRequest>(
        "GetCountryList", [](TXTCICountryListRequest&) {},
        [&](const TXTCIResponse& response) { countries = response.GetCountryList(); });
    // The hook holds references to locals of this test, so it has to be removed before they go out
    // of scope.
    SetNotifyAppHook({});

    ASSERT_EQ(countries.size(), 1u);
    EXPECT_EQ(countries[0].IsoCode, "DE");
    const auto sent = server->Xtci().Requests().back();
    ASSERT_FALSE(sent.Children.empty());
    // The session id is expected as the very first child, ahead of whatever the request itself
    // adds.
    EXPECT_EQ(sent.Children[0].Name, "ocsid");
    EXPECT_EQ(sent.Children[0].Text, protocol->GetSession());
    // Discovery, session and list: each with the request mode of the progress display.
    EXPECT_EQ(notes, (std::vector<std::pair<uint8_t, float>>(3, {OrderNotify::Server, 0.0f})));
    // One call for each note: discovery and session from CreateSession, then the list, 3 in all.
    EXPECT_EQ(cancels, 3);

    // Without progress nothing is shown; a failure carries the operation's place around the sender's.
    notes.clear();
    SetNotifyAppHook([&](uint8_t code, const std::string&, float fraction, const TOrderCancel&) {
        notes.emplace_back(code, fraction);
    });
    XtciAnswer broken;
    broken.RawBody = "no xml at all";
    server->Xtci().Script("uploadctrl_request", broken);
    // The body is not XML, so reading the answer fails with code 2. The location ends in "Upload",
    // the operation name given to Request, and not in the name of the inner step that failed.
    const TUVOError error = ErrorOf([&] {
        protocol->Request<TXTCIUploadctrlRequest>(
            "Upload", [](TXTCIUploadctrlRequest& r) { r.SetAction("start"); }, [](const TXTCIResponse&) {},
            TXTCIFrame{false, true});
    });
    SetNotifyAppHook({});
    EXPECT_TRUE(notes.empty());
    EXPECT_EQ(error.Code, 2);
    EXPECT_EQ(error.Location, "XTCI.TXTCI.Upload");
}

// Neither an exchange document nor an HTTP client is set, so the check for the folder must come
// before either is needed. A default order is enough to trigger it.
TEST_F(XTCITest, ACDOrderWithoutAnOrderFolderStopsBeforeAnything) {
    TXTCI protocol;
    TUVOOrder order;
    const TUVOError error = ErrorOf([&] { protocol.CreateCDOrderOffline(order); });
    EXPECT_EQ(error.Code, 1);
    EXPECT_EQ(error.Detail, "Can't Create Dir");
    EXPECT_EQ(error.Location, "XTCI.TXTCI.CreateCDOrderOffline");
}

}  // namespace
