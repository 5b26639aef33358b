// Requests built by the program travel through the HTTP client to the lab
// server's XTCI endpoint, and its answers come back through TXTCIResponse.
#include "labserver/xtci/XtciEndpoint.h"
#include "labserver/xtci/XtciWriter.h"

#include "core/StringUtils.h"
#include "ordering/HttpClient.h"
#include "ordering/xtci/XTCIResponse.h"
#include "platform/xml/Xml.h"
#include "tests/ordering/LabFixture.h"
#include "tests/ordering/XTCIKinds.h"

#include <gtest/gtest.h>

namespace {

// These tests put the client's request classes, HTTP client and response reader against the lab
// server's endpoint, with the answers chosen by the test. A test scripts an answer for a request's
// root name, sends the request and looks at the error the client derives from it, or at the
// requests the endpoint recorded. SetUp gives the endpoint the same DTD base the requests are
// built with, since it refuses others, and clears the scripts; a request without a script then
// gets a plain success.
class XtciEndpointTest : public ::testing::Test {
protected:
    void SetUp() override {
        server = labtest::StartServer(false);
        base = server->BaseUrl() + "/xtci/dtd/";
        url = server->BaseUrl() + labserver::XtciControllerPath;
        server->Xtci().SetDtdBase(base);
        // These tests script every answer themselves, without the real session answers.
        server->Xtci().ClearScripts();
    }

    // HTTP failures and lost connections throw from here, while errors the server reports arrive
    // inside the response and show only through GetError or CheckError.
    TXTCIResponse Send(const TXTCIRequest& request) {
        return TXTCIResponse(ina.SendHTTPRequest(url, request.GetText(), {}, XTCIMaxAnswerBytes));
    }

    std::unique_ptr<labserver::LabServer> server;
    std::string base;
    std::string url;
    TINA ina;
};

// Turns a thrown EUVOException into its error value, and no exception into ErrorNone. Exceptions
// of other types pass through and fail the test.
TUVOError EndpointErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const EUVOException& e) {
        return e.Error;
    }
    return ErrorNone;
}

std::unique_ptr<TXTCIRequest> Login(const std::string& base) {
    auto request = std::make_unique<TXTCILoginRequest>(base);
    // No server ever opened this session. Scripted answers do not depend on it, and the DTD base
    // test counts on it being unknown.
    request->SetOcsid("S-1");
    request->SetLogin("anna@example.org");
    request->SetPwd("geheim");
    return request;
}

}  // namespace

TEST_F(XtciEndpointTest, EveryKindArrivesAsItWasBuilt) {
    const auto kinds = xtcikinds::AllKinds();
    server->RecordBodies(true);  // the raw request's body is compared below
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.Name);
        auto request = kind.Build(base);
        const auto response = Send(*request);
        EXPECT_NO_THROW(response.CheckError());
        EXPECT_FALSE(response.IsServerError());
        EXPECT_EQ(response.Root.Name(), labserver::XtciAnswerRoot(kind.Root));
    }
    const auto seen = server->Xtci().Requests();
    // The loop below indexes both lists with the same i, so a difference in length has to end the
    // test here.
    ASSERT_EQ(seen.size(), kinds.size());
    for (size_t i = 0; i < kinds.size(); ++i) {
        SCOPED_TRACE(kinds[i].Name);
        EXPECT_TRUE(seen[i].Accepted()) << seen[i].Error;
        EXPECT_EQ(seen[i].Root, kinds[i].Root);
        // The system id is the base, the root name and the extension: login_request gives base +
        // "login_request.dtd".
        EXPECT_EQ(seen[i].SystemId, base + kinds[i].Root + ".dtd");
        EXPECT_EQ(seen[i].Attributes, kinds[i].Attributes);
        // The children are copied into the table's own type, so that the comparison covers names,
        // texts and their order at once.
        xtcikinds::Pairs children;
        for (const auto& child : seen[i].Children)
            children.emplace_back(child.Name, child.Text);
        EXPECT_EQ(children, kinds[i].Children);
    }
    // The HTTP request was a POST of the text as built.
    const auto raw = server->Recorded();
    ASSERT_FALSE(raw.empty());
    EXPECT_EQ(raw.back().Path, labserver::XtciControllerPath);
    // The last recorded body belongs to the last kind. Building that kind again has to give the
    // same text, so its builder must not put in anything that varies between calls.
    EXPECT_EQ(raw.back().Body, kinds.back().Build(base)->GetText());
}

TEST_F(XtciEndpointTest, ScriptedServerErrorComesBackWithTheMappedCode) {
    labserver::XtciAnswer refusal;
    refusal.ServerError = true;
    refusal.ErrorCode = "2";
    refusal.ErrorText = "login failed";
    server->Xtci().Script("login_request", refusal);

    const auto response = Send(*Login(base));
    EXPECT_TRUE(response.IsServerError());
    const TUVOError error = EndpointErrorOf([&] { response.CheckError(); });
    // The lab's "2" becomes the client's 103, while the original code and text are kept in Detail
    // and Extra.
    EXPECT_EQ(error, (TUVOError{103, "XTCI.TXTCIResponse", "2", "login failed"}));
}

TEST_F(XtciEndpointTest, ScriptedAnswersGoOutInOrderAndTheLastStays) {
    labserver::XtciAnswer exists;
    exists.ErrorCode = "68";
    server->Xtci().Script("useradd_request", exists);
    labserver::XtciAnswer upload;
    // 6000000000 is beyond the 4294967295 an unsigned 32-bit number can hold, so the total read
    // below is right only if it is handled in 64 bits.
    upload.Content = "<upload><uplid>U</uplid><uplurl>" + server->BaseUrl() +
                     "/upload</uplurl><filename>File_1.jpg</filename><submitted_bytes>0</submitted_bytes>"
                     "<total_bytes>6000000000</total_bytes></upload>";
    // Answers queue up per request root, in the order they are scripted. The useradd answer above
    // does not take a place in this queue.
    server->Xtci().Script("uploadctrl_request", upload);
    labserver::XtciAnswer done;
    done.ErrorCode = "53";
    server->Xtci().Script("uploadctrl_request", done);

    // A registration with every element (the table's useradd row).
    for (const auto& kind : xtcikinds::AllKinds()) {
        if (kind.Root == "useradd_request") {
            // The lab's code "68" reaches the client as 104, the number for an address that is
            // already registered.
            EXPECT_EQ(EndpointErrorOf([&] { Send(*kind.Build(base)).CheckError(); }).Code, 104);
        }
    }

    TXTCIUploadctrlRequest control(base);
    control.SetOcsid("S");
    control.SetAction("start");
    const auto first = Send(control);
    EXPECT_EQ(first.GetError(), ErrorNone);
    EXPECT_EQ(first.GetUploadctrlInfo().TotalBytes, 6000000000ll);
    // The first send used up the upload answer. The second gets "53", read as 102, and the third
    // gets it again because the last answer in the queue stays.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(Send(control).GetError().Code, 102);
}

TEST_F(XtciEndpointTest, UnreadableRequestsGetAServerError) {
    // A DTD base the server does not know.
    auto other = Login("http://elsewhere.example/dtd/");
    const auto response = Send(*other);
    EXPECT_TRUE(response.IsServerError());
    const TUVOError error = response.GetError();
    EXPECT_EQ(error.Code, 1);  // refused, without a code of its own
    EXPECT_EQ(error.Detail, labserver::XtciRefusedCode);
    EXPECT_NE(error.Extra.find("system id"), std::string::npos) << error.Extra;

    // The three bodies fail at different stages: no XML at all, XML that breaks off, and a
    // well-formed document under the right DTD base whose root name is unknown.
    for (const std::string& body : std::vector<std::string>{"not xml at all", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><broken",
                                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE what_request SYSTEM \"" +
                                       base + "what_request.dtd\">\n<what_request/>"}) {
        SCOPED_TRACE(body);
        TXTCIResponse answer(ina.SendHTTPRequest(url, body));
        EXPECT_TRUE(answer.IsServerError());
        EXPECT_EQ(answer.GetError().Code, 1);
    }
    const auto seen = server->Xtci().Requests();
    // The foreign DTD base and the three bodies make four: refused requests are recorded too, each
    // with its reason.
    ASSERT_EQ(seen.size(), 4u);
    for (const auto& record : seen)
        EXPECT_FALSE(record.Accepted());
    EXPECT_NE(seen[3].Error.find("unknown request what_request"), std::string::npos) << seen[3].Error;
}

TEST_F(XtciEndpointTest, HttpFailuresAndDroppedConnectionsAreCommunicationErrors) {
    labserver::XtciAnswer status;
    status.HttpStatus = 503;
    server->Xtci().Script("login_request", status);
    // The status 503 makes Send itself throw, so there is no response whose error could be
    // checked.
    EXPECT_EQ(EndpointErrorOf([&] { Send(*Login(base)); }).Code, 40);

    server->Xtci().ClearScripts();
    labserver::XtciAnswer dropped;
    dropped.DropConnection = true;
    // The content is valid on purpose: the client has to report the lost connection, not a fault
    // in the answer.
    dropped.Content = "<ocsid>S-2</ocsid>";
    server->Xtci().Script("session_request", dropped);
    TXTCISessionRequest session(base);
    session.SetKeyaccId("1");
    session.SetClientName("A");
    session.SetClientVersion("1");
    session.SetClientId(1);
    session.SetServerProtocol("2.0");
    EXPECT_EQ(EndpointErrorOf([&] { Send(session); }).Code, 40);

    // The server goes on answering afterwards.
    server->Xtci().ClearScripts();
    // With the scripts cleared, the very same request object succeeds.
    EXPECT_EQ(Send(session).GetError(), ErrorNone);
}

TEST_F(XtciEndpointTest, ARawAnswerWithoutHeadFailsTheRead) {
    labserver::XtciAnswer raw;
    raw.RawBody = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><session_response><content><ocsid>S</ocsid></content>"
                  "</session_response>";
    server->Xtci().Script("countrylist_request", raw);
    TXTCICountryListRequest request(base);
    request.SetOcsid("S");
    // Building the response from an answer without a head does not throw; the fault shows only
    // when the error is checked.
    const auto response = Send(request);
    EXPECT_THROW(response.CheckError(), Exception);
    labserver::XtciAnswer broken;
    broken.Content = "<unclosed>";
    // Malformed content is rejected when it is scripted, before any request is sent, so a slip in
    // a test's own answer cannot pass for a server fault.
    EXPECT_THROW(server->Xtci().Script("login_request", broken), std::invalid_argument);
}

TEST_F(XtciEndpointTest, TheSampleExchangeDataPointsAtTheEndpoint) {
    const auto text = testsupport::ReadFile(testsupport::SourceFolder() / "data" / "XChg.dat");
    const auto doc = platform::xml::Document::Parse(text);
    // This server is the XML element from the sample file and hides the fixture's member of the
    // same name.
    const auto server = doc.DocumentElement().ChildElement("protocol_config").ChildElement("servers").ChildElement("server");
    const std::string controller = server.Attribute("controller_url").value_or("");
    const std::string path = labserver::XtciControllerPath;
    // The sizes are unsigned, so a shorter URL would make the subtraction below wrap and substr
    // throw. A missing attribute reads as empty text and stops here as well.
    ASSERT_GT(controller.size(), path.size());
    // Only the end of the URL is compared, as the host in the sample data need not be the lab's.
    EXPECT_EQ(controller.substr(controller.size() - path.size()), path);
}

TEST_F(XtciEndpointTest, EveryCodeOfTheLabMeansToTheClientWhatTheLabMeansByIt) {
    // The codes of labserver/xtci/XtciCodes.h and what the client reads from each.
    const struct {
        const char* code;
        int32_t programCode;
        const char* text;  // the program's own text; "" for a code without one
    } codes[] = {
        {labserver::XtciLoginFailedCode, 103, "Login fehlgeschlagen. Bitte überprüfen Sie Ihre Eingaben."},
        {labserver::XtciRefusedCode, 1, ""},
        {labserver::XtciInvalidEmailCode, 113, "Die angegebene E-Mail-Adresse ist ungültig"},
        {labserver::XtciNoFileLeftCode, 102, ""},
        {labserver::XtciUserExistsCode, 104,
         "Es existiert bereits ein Benutzer mit dieser eMail-Adresse. Bitte verwenden Sie eine andere."},
        {labserver::XtciUnknownCouponCode, 109, "Unbekannte Gutschein-Nummer."},
        {labserver::XtciCouponUsedCode, 115, "Gutschein wurde bereits verwendet."},
        {labserver::XtciWrongAnswerCode, 111,
         "Ihre Antwort ist nicht korrekt. Bitte überprüfen Sie Ihre Eingabe und achten Sie dabei auf die korrekte "
         "Schreibweise."},
        {labserver::XtciUnknownUserCode, 110, "Unbekannter Benutzer. Bitte überprüfen Sie Ihre eMail-Adresse."},
        {labserver::XtciCardTypeCode, 133, "Dieser Kreditkartendatentyp wird nicht mehr unterstützt."},
        {labserver::XtciCardDataCode, 132, "Die KreditkartenDaten sind ungültig."},
        // The lab's own faults are none of the order server's codes: a communication problem.
        {labserver::XtciLabFaultCode, 118, ""},
    };
    // Each code is checked twice: directly through the mapping function, and as an answer that
    // travels through the endpoint and the response reader.
    for (const auto& c : codes) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(MapXtciErrorCode(c.code), c.programCode);
        if (*c.text) {
            EXPECT_EQ(ErrorCodeToText(c.programCode), c.text);
        }
        labserver::XtciAnswer answer;
        answer.ErrorCode = c.code;
        server->Xtci().Script("countrylist_request", answer);
        TXTCICountryListRequest request(base);
        request.SetOcsid("S");
        EXPECT_EQ(Send(request).GetError().Code, c.programCode);
        // Removes this row's answer, so that the next row is answered by its own code and not by
        // one still queued.
        server->Xtci().ClearScripts();
    }
}

TEST_F(XtciEndpointTest, AResponderThatFailsIsTheLabsOwnFault) {
    // An exception from a responder has to reach the client as a readable server error, not as a
    // broken connection; its text comes after a fixed prefix.
    server->Xtci().SetResponder("countrylist_request", [](const labserver::XtciRequestRecord&) -> labserver::XtciAnswer {
        throw std::runtime_error("the disc is full");
    });
    TXTCICountryListRequest request(base);
    request.SetOcsid("S");
    const auto response = Send(request);
    EXPECT_TRUE(response.IsServerError());
    const TUVOError error = response.GetError();
    EXPECT_EQ(error.Code, 118);
    EXPECT_EQ(error.Detail, labserver::XtciLabFaultCode);
    EXPECT_EQ(error.Extra, "lab server fault: the disc is full");
}

// This test does without the fixture, whose SetUp sets the DTD base and clears the session
// answers. Both have to be the server's own here.
TEST(XtciDtdBase, TheLabTakesOnlyTheDtdBaseItAnnounces) {
    auto server = labtest::StartServer(false);
    TINA ina;
    const std::string url = server->BaseUrl() + labserver::XtciControllerPath;
    TXTCIXtci2Request discovery(server->BaseUrl() + "/xtci/dtd/");
    discovery.SetClientName("Albaro");
    discovery.SetClientVersion("1.0");
    discovery.SetServerProtocol("2.0");
    const TXTCIResponse answer(ina.SendHTTPRequest(url, discovery.GetText(), {}, XTCIMaxAnswerBytes));
    ASSERT_EQ(answer.GetError(), ErrorNone);
    const std::string announced = answer.GetServer().DtdUrl;
    EXPECT_EQ(announced, server->BaseUrl() + "/xtci/dtd/");
    // The last two bases are near misses, one a parent of the announced base and one a folder
    // below it, so a match on a shared beginning is not enough.
    for (const std::string& base : {announced, std::string("http://elsewhere.example/dtd/"),
                                    server->BaseUrl() + "/xtci/", server->BaseUrl() + "/xtci/dtd/v2/"}) {
        SCOPED_TRACE(base);
        const TXTCIResponse login(ina.SendHTTPRequest(url, Login(base)->GetText(), {}, XTCIMaxAnswerBytes));
        // The system id is checked before the session. The same login therefore fails for its
        // session under the announced base and for its system id under the others.
        if (base == announced) {
            EXPECT_FALSE(login.IsServerError());  // read, and refused only for its unknown session
            EXPECT_EQ(login.GetError().Extra, "unknown session");
        } else {
            EXPECT_TRUE(login.IsServerError());
            EXPECT_NE(login.GetError().Extra.find("system id"), std::string::npos) << login.GetError().Extra;
        }
    }
}
