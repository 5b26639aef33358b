/*
 * Checks the XML requests sent to the lab, both as literal text and as the lab server's own reader
 * understands them. A request is built on a DTD base address, its setters fill the child elements,
 * and GetText returns the finished document. Reading that document back ties the two sides
 * together: a kind, attribute or child order that just one side knows fails here. The last tests
 * cover which base addresses are refused at construction and which values are blanked before a
 * request is logged.
 */
#include "ordering/xtci/XTCIRequest.h"

#include "core/DebugUtils.h"
#include "core/UVOErrors.h"
#include "labserver/xtci/XtciReader.h"
#include "tests/ordering/XTCIKinds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

namespace {

// Ends in a slash because root name and ".dtd" are appended directly, as in Base + "login_request"
// + ".dtd".
const std::string Base = "http://127.0.0.1:8411/xtci/dtd/";

// getline drops the line ends and yields no extra empty line for a final one, so the count of
// seven below holds whether or not the text ends in a newline.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

}  // namespace

TEST(XTCIRequestTest, LoginRequestReadsLineByLine) {
    TXTCILoginRequest request(Base);
    request.SetOcsid("S-42");
    request.SetLogin("anna@example.org");
    request.SetPwd("geheim");
    const auto lines = Lines(request.GetText());
    ASSERT_EQ(lines.size(), 7u) << request.GetText();
    EXPECT_EQ(lines[0], "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    EXPECT_EQ(lines[1], "<!DOCTYPE login_request SYSTEM \"http://127.0.0.1:8411/xtci/dtd/login_request.dtd\">");
    EXPECT_EQ(lines[2], "<login_request>");
    EXPECT_EQ(lines[3], "  <ocsid>S-42</ocsid>");
    EXPECT_EQ(lines[4], "  <login>anna@example.org</login>");
    EXPECT_EQ(lines[5], "  <pwd>geheim</pwd>");
    EXPECT_EQ(lines[6], "</login_request>");
    EXPECT_EQ(request.GetXML(), lines);
}

TEST(XTCIRequestTest, EveryKindHasItsRootAttributesAndChildrenInOrder) {
    // The table of kinds supplies a builder together with the root, attributes and children
    // expected from it. A new request kind needs an entry there as well as a root in the server's
    // reader, or the set comparison at the end fails.
    const auto kinds = xtcikinds::AllKinds();
    std::set<std::string> roots;
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.Name);
        auto request = kind.Build(Base);
        roots.insert(request->RootName());
        EXPECT_EQ(request->RootName(), kind.Root);
        EXPECT_EQ(request->Root.Name(), kind.Root);
        const auto record = labserver::ReadXtciRequest(request->GetText(), Base);
        EXPECT_TRUE(record.Accepted()) << record.Error << "\n" << request->GetText();
        EXPECT_EQ(record.Root, kind.Root);
        EXPECT_EQ(record.Version, "1.0");
        EXPECT_EQ(record.Encoding, "UTF-8");
        EXPECT_EQ(record.SystemId, Base + kind.Root + ".dtd");
        EXPECT_EQ(record.Attributes, kind.Attributes);
        xtcikinds::Pairs children;
        for (const auto& child : record.Children)
            children.emplace_back(child.Name, child.Text);
        EXPECT_EQ(children, kind.Children);
        // These two kinds carry no session id; each of the others must have an ocsid child.
        const bool sessionFree = kind.Root == "xtci2_request" || kind.Root == "session_request";
        EXPECT_EQ(record.Has("ocsid"), !sessionFree);
    }
    const auto known = labserver::KnownXtciRoots();
    // Equal sets check both directions: no root is built that the server does not know, and none
    // that it knows lacks a builder. Being a set, it counts kinds with the same root once.
    EXPECT_EQ(roots, std::set<std::string>(known.begin(), known.end()));
    EXPECT_EQ(roots.size(), 22u);
}

TEST(XTCIRequestTest, EmptyValuesAreEmptyElements) {
    TXTCICouponcheckRequest request(Base);
    request.SetOcsid("");
    request.SetCouponid("");
    const auto lines = Lines(request.GetText());
    // An empty value still writes its element in the short form; leaving it out would change the
    // children the server gets to see.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "  <couponid />"), lines.end()) << request.GetText();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "  <ocsid />"), lines.end()) << request.GetText();
}

TEST(XTCIRequestTest, TheSessionGoesFirstWhenitIsSetLate) {
    TXTCISecAnswerRequest request(Base);
    request.SetLogin("anna@example.org");
    // The session id is set after the login, yet it must come out as the first child, so the order
    // of the setter calls does not decide its place.
    request.SetOcsid("S-1");
    request.SetOcsid("S-2");  // replaces, never doubles
    request.SetSecAnswer("Mops");
    const auto record = labserver::ReadXtciRequest(request.GetText(), Base);
    EXPECT_TRUE(record.Accepted()) << record.Error;
    EXPECT_EQ(record.ChildNames(), (std::vector<std::string>{"ocsid", "login", "sec_answer"}));
    EXPECT_EQ(record.Value("ocsid"), "S-2");
}

TEST(XTCIRequestTest, AnUnsafeDtdBaseIsRefused) {
    // The base ends up inside the quoted system id of the DOCTYPE line. A quote, an angle bracket
    // or a control character there could end the literal early or break the document, so
    // construction itself throws.
    const std::vector<std::string> bases = {
        "http://lab.example/dtd\"/", "http://lab.example/dtd'/", "http://lab.example/<dtd>/",
        "http://lab.example/dtd>/",  "http://lab.example/\ndtd/", std::string("http://lab.example/\x01/"),
        "http://lab.example/\x7f/",
    };
    for (const auto& base : bases) {
        SCOPED_TRACE(base);
        EXPECT_FALSE(IsSafeDtdBase(base));
        try {
            TXTCILoginRequest request(base);
            ADD_FAILURE() << "built a request on an unsafe base";
        } catch (const EUVOException& e) {
            EXPECT_EQ(e.Error.Code, 2);
            EXPECT_EQ(e.Error.Location, "XTCI.TXTCIRequest.Create");
        }
    }
    // Characters that are usual in addresses, such as a port, a query and percent signs, pass, and
    // so does an empty base.
    EXPECT_TRUE(IsSafeDtdBase("https://lab.example:8443/xtci/dtd-2.0/?v=1&x=%20/"));
    EXPECT_TRUE(IsSafeDtdBase(""));
}

TEST(XTCIRequestTest, SecretValuesNeverReachTheProtocolLog) {
    TXTCILoginRequest request(Base);
    request.SetOcsid("S-4711");
    request.SetLogin("anna@example.org");
    request.SetPwd("geheim");
    const std::string logged = MaskProtocolSecrets(request.GetText());
    EXPECT_EQ(logged.find("geheim"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("S-4711"), std::string::npos) << logged;
    // The login name stays readable in the log; just the password and the session id are blanked.
    EXPECT_NE(logged.find("anna@example.org"), std::string::npos) << logged;
    // The request sent keeps them.
    EXPECT_NE(request.GetText().find("<pwd>geheim</pwd>"), std::string::npos);

    TXTCISecAnswerRequest answer(Base);
    answer.SetOcsid("S-1");
    answer.SetLogin("anna@example.org");
    answer.SetSecAnswer("Mops");
    EXPECT_EQ(MaskProtocolSecrets(answer.GetText()).find("Mops"), std::string::npos);
    // Bare elements without a surrounding document are masked too, so the masking works on the
    // text and needs no complete request.
    for (const char* name : {"cc_number", "cc_validation_code", "debit_account_number"}) {
        const std::string text = std::string("<") + name + ">123456</" + name + ">";
        EXPECT_EQ(MaskProtocolSecrets(text).find("123456"), std::string::npos) << name;
    }
}
