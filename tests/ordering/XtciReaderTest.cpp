// The lab server's own reader of request documents: what it refuses.
#include "labserver/xtci/XtciReader.h"
#include "labserver/xtci/XtciWriter.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>

namespace {

// Given to the reader as its own DTD base and used by Request for the default system id, so the
// two agree unless a case passes another id. The root name and ".dtd" are appended directly, so
// the trailing slash has to stay.
const std::string ReaderDtdBase = "http://127.0.0.1/xtci/dtd/";

// Joins a whole document around the given root without escaping anything, which lets a case put
// broken markup into inner. The attributes text follows the root name directly and so has to begin
// with a space, as in " debug=\"1\"".
std::string Request(const std::string& root, const std::string& inner, const std::string& attributes = {},
                    const std::string& systemId = {}) {
    // An empty systemId stands for the matching default, so login_request gets the base followed
    // by login_request.dtd. A case that wants no DOCTYPE, or a DOCTYPE naming another root, has to
    // write its document by hand.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE " + root + " SYSTEM \"" +
           (systemId.empty() ? ReaderDtdBase + root + ".dtd" : systemId) + "\">\n<" + root + attributes + ">" + inner +
           "</" + root + ">";
}

// The children a login_request needs, in the order the reader demands. Cases that leave one out or
// swap two write their own body instead.
const std::string LoginBody = "<ocsid>S</ocsid><login>a</login><pwd>b</pwd>";

}  // namespace

TEST(XtciReaderTest, ReadsAWellFormedRequest) {
    const auto record = labserver::ReadXtciRequest(Request("login_request", LoginBody), ReaderDtdBase);
    EXPECT_TRUE(record.Accepted()) << record.Error;
    EXPECT_EQ(record.Value("pwd"), "b");
    EXPECT_EQ(record.DoctypeName, "login_request");
    EXPECT_EQ(record.SystemId, ReaderDtdBase + "login_request.dtd");
    // Without a DTD base of its own the server takes any base.
    EXPECT_TRUE(labserver::ReadXtciRequest(
                    Request("login_request", LoginBody, {}, "https://other.example/d/login_request.dtd"))
                    .Accepted());
}

// Runs a table of bodies through the reader. A part of the error text is compared as well, because
// a body refused for some other reason than the one under test would otherwise pass unnoticed.
TEST(XtciReaderTest, RefusesWhatNoRequestMayHold) {
    struct Case {
        std::string Name;
        std::string Body;
        std::string Reason;  // part of the error text
    };
    // For the cases that write their own DOCTYPE or leave it out, which Request cannot do.
    const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // Most bodies differ from an acceptable request in one point only, so the reason found belongs
    // to that point. Keep this when adding a case: a second mistake in the same body could be the
    // one that gets reported.
    const std::vector<Case> cases = {
        {"no XML", "hello", "declaration"},
        {"no declaration", "<!DOCTYPE login_request SYSTEM \"" + ReaderDtdBase + "login_request.dtd\"><login_request>" + LoginBody +
                               "</login_request>",
         "declaration"},
        {"another encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<!DOCTYPE login_request SYSTEM \"" +
                                 ReaderDtdBase + "login_request.dtd\"><login_request>" + LoginBody + "</login_request>",
         "encoding"},
        {"bytes that are no UTF-8", Request("login_request", "<ocsid>S</ocsid><login>K\xF6ln</login><pwd>b</pwd>"),
         "UTF-8"},
        {"no DOCTYPE", decl + "<login_request>" + LoginBody + "</login_request>", "DOCTYPE"},
        {"the DOCTYPE names another root",
         decl + "<!DOCTYPE other SYSTEM \"" + ReaderDtdBase + "login_request.dtd\"><login_request>" + LoginBody + "</login_request>",
         "DOCTYPE names other"},
        {"a system id of another base", Request("login_request", LoginBody, {}, "http://x/login_request.dtd"),
         "system id"},
        {"a system id of another root", Request("login_request", LoginBody, {}, ReaderDtdBase + "session_request.dtd"),
         "system id"},
        {"an internal subset",
         decl + "<!DOCTYPE login_request SYSTEM \"" + ReaderDtdBase + "login_request.dtd\" [<!ENTITY e \"x\">]><login_request>" +
             LoginBody + "</login_request>",
         "DOCTYPE"},
        {"malformed", Request("login_request", "<ocsid>S</ocsid><login>a</pwd>"), "well-formed"},
        {"unknown root", Request("order_request", "<ocsid>S</ocsid>"), "unknown request order_request"},
        {"ocsid not first", Request("login_request", "<login>a</login><ocsid>S</ocsid><pwd>b</pwd>"), "ocsid"},
        {"no ocsid", Request("countrylist_request", ""), "ocsid"},
        {"two ocsids", Request("countrylist_request", "<ocsid>S</ocsid><ocsid>T</ocsid>"), "second ocsid"},
        {"ocsid where none belongs",
         Request("xtci2_request",
                 "<ocsid>S</ocsid><client_name>A</client_name><client_version>1</client_version>"
                 "<server_protocol>2</server_protocol>"),
         "ocsid"},
        {"a missing element", Request("login_request", "<ocsid>S</ocsid><login>a</login>"), "pwd is missing"},
        {"elements out of order", Request("login_request", "<ocsid>S</ocsid><pwd>b</pwd><login>a</login>"), "login"},
        {"an unknown element", Request("login_request", LoginBody + "<extra/>"), "extra"},
        {"an element with attributes",
         Request("login_request", "<ocsid>S</ocsid><login kind=\"x\">a</login><pwd>b</pwd>"), "attributes"},
        {"text in the root", Request("countrylist_request", "<ocsid>S</ocsid>loose"), "other than elements"},
        {"zip and city", Request("locationlist_request", "<ocsid>S</ocsid><zip>1</zip><city>K</city>"),
         "exactly one"},
        {"neither zip nor city", Request("locationlist_request", "<ocsid>S</ocsid>"), "exactly one"},
        {"a missing attribute", Request("articlelist_request", "<ocsid>S</ocsid>"), "ordertxt is missing"},
        {"an attribute value of no kind", Request("articlelist_request", "<ocsid>S</ocsid>", " ordertxt=\"1\""),
         "ordertxt"},
        {"an unknown attribute", Request("countrylist_request", "<ocsid>S</ocsid>", " debug=\"1\""), "debug"},
        {"a client id that is no number",
         Request("session_request",
                 "<keyacc_id>1</keyacc_id><client_name>A</client_name><client_version>1</client_version>"
                 "<client_id>x1</client_id><server_protocol>2</server_protocol>"),
         "client_id"},
        {"newsletter neither yes nor no",
         Request("userchange_request", "<ocsid>S</ocsid><accept_news_letter>true</accept_news_letter>"),
         "accept_news_letter"},
        {"an account change without the newsletter answer",
         Request("userchange_request", "<ocsid>S</ocsid><phone>1</phone>"), "accept_news_letter is missing"},
        {"a registration that leaves fields out",
         Request("useradd_request", "<ocsid>S</ocsid><email>a</email><accept_news_letter>no</accept_news_letter>"),
         "pwd is missing"},
        {"something after the root", Request("countrylist_request", "<ocsid>S</ocsid>") + "<more/>", ""},
    };
    for (const auto& c : cases) {
        // The assertions below are the same lines for every case, so without the name a failure
        // would not tell which body caused it.
        SCOPED_TRACE(c.Name);
        const auto record = labserver::ReadXtciRequest(c.Body, ReaderDtdBase);
        EXPECT_FALSE(record.Accepted());
        // Only a part of the text is looked for, so the wording around it may change. The last
        // case has an empty reason, which find meets at position 0: there any error text will do
        // and only the refusal counts.
        EXPECT_NE(record.Error.find(c.Reason), std::string::npos) << record.Error;
        // A refused record still carries the body byte for byte, even the one that is not valid
        // UTF-8.
        EXPECT_EQ(record.Body, c.Body);
    }
}

// Below the session id this kind of request is not held to a fixed list of elements: the order
// here has an attribute and nested elements, while an attribute on a login_request child is
// refused.
TEST(XtciReaderTest, OrderDeclarationsTakeAnyBodyAfterTheSession) {
    const auto record = labserver::ReadXtciRequest(
        Request("orderdeclaration_request", "<ocsid>S</ocsid><order id=\"1\"><item><qty>2</qty></item></order>"),
        ReaderDtdBase);
    EXPECT_TRUE(record.Accepted()) << record.Error;
    // An ASSERT, because the next line indexes the second child and must not run on a shorter
    // list.
    ASSERT_EQ(record.Children.size(), 2u);
    EXPECT_TRUE(record.Children[1].HasElements);
    // The freedom begins only after the ocsid; a body that starts with the order itself is
    // refused.
    EXPECT_FALSE(labserver::ReadXtciRequest(Request("cdorderdeclaration_request", "<order/>"), ReaderDtdBase).Accepted());
}

// Writes an answer and parses it again, so the checks hold for the document's structure and not
// for its exact spacing.
TEST(XtciReaderTest, TheWriterPutsHeadBeforeContent) {
    // The error text is plain text that needs escaping, while the content is passed as ready
    // markup whose elements become children of content.
    const std::string text = labserver::WriteXtciAnswer("login_response", "68", "exists & <known>", "<a>1</a><b/>");
    pugi::xml_document doc;
    // pugixml drops the XML declaration by default. With parse_declaration it is kept as the
    // document's first child, where the encoding is read below; document_element passes over it to
    // the root.
    ASSERT_TRUE(doc.load_string(text.c_str(), pugi::parse_default | pugi::parse_declaration));
    EXPECT_EQ(std::string(doc.first_child().attribute("encoding").value()), "UTF-8");
    auto root = doc.document_element();
    EXPECT_STREQ(root.name(), "login_response");
    EXPECT_STREQ(root.first_child().name(), "head");
    EXPECT_STREQ(root.first_child().next_sibling().name(), "content");
    EXPECT_STREQ(root.child("head").child_value("errorcode"), "68");
    // Reading the same characters back shows that the writer escaped the ampersand and the angle
    // brackets; unescaped, they would have broken the document or become an element.
    EXPECT_STREQ(root.child("head").child_value("errortext"), "exists & <known>");
    EXPECT_STREQ(root.child("content").child_value("a"), "1");
    EXPECT_EQ(labserver::XtciAnswerRoot("login_request"), "login_response");
    // The content is an element that is never closed. It is refused with an exception instead of
    // giving an answer that no parser could read.
    EXPECT_THROW(labserver::WriteXtciAnswer("x", "0", "", "<a>"), std::invalid_argument);
}
