/*
 * Turns the raw body of a request into a record and checks it against a table of request kinds.
 * ReadXtciRequest calls Read, which parses the body, walks declaration, DOCTYPE and root in that
 * order, fills the record and then has the Check functions compare it with the KindRule of its
 * root. The first fault throws, and its text ends up in the record's Error. A new request kind
 * needs an entry in Kinds, where the position of the child rules is by default the order the
 * elements must come in.
 */
#include "labserver/xtci/XtciReader.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

namespace labserver {

namespace {

// What one request kind may carry.
struct ChildRule {
    const char* Name;
    bool Required = true;
    std::vector<std::string> Values = {};  // allowed texts; empty: any
    bool Number = false;                   // a decimal integer
};

struct AttributeRule {
    const char* Name;
    std::vector<std::string> Values;  // allowed texts; every attribute of a kind is required
};

enum class Body {
    InOrder,   // the children of the rules, in their order; optional ones may be left out
    OneOf,     // exactly one of the rules' children
    Anything,  // an order declaration: whatever follows the session
};

struct KindRule {
    const char* Root;
    // Whether ocsid must be the first child; Children does not list it, as CheckChildren handles
    // it apart.
    bool Session;
    std::vector<AttributeRule> Attributes;
    std::vector<ChildRule> Children;
    Body Shape = Body::InOrder;
};

const std::vector<std::string> YesNo = {"yes", "no"};

// Builds the rules for both account requests. With change set, a request holding just city and
// accept_news_letter after ocsid passes, while useradd_request needs all 23 elements.
std::vector<ChildRule> AccountChildren(bool change) {
    // A change sends only the fields that are filled, the newsletter answer always.
    const bool required = !change;
    std::vector<ChildRule> rules;
    for (const char* name : {"email", "pwd", "sec_question", "sec_answer", "salutation", "title", "firstname",
                             "lastname", "street", "zip", "city", "city_part", "country", "iso_country", "phone",
                             "cellularphone", "company_name", "state_province", "customer_card", "fax", "imei",
                             "favorite_loc_id"})
        rules.push_back({name, required});
    rules.push_back({"accept_news_letter", true, YesNo});
    return rules;
}

const std::vector<KindRule>& Kinds() {
    // Built once on the first call and kept to the program's end, so the pointers FindKind gives
    // into it stay valid.
    static const std::vector<KindRule> kinds = {
        {"xtci2_request", false, {}, {{"client_name"}, {"client_version"}, {"server_protocol"}}},
        {"session_request",
         false,
         {},
         {{"keyacc_id"}, {"client_name"}, {"client_version"}, {"client_id", true, {}, true}, {"server_protocol"}}},
        {"endsession_request", true, {{"mode", {"normal", "abort"}}}, {}},
        {"login_request", true, {}, {{"login"}, {"pwd"}}},
        {"articlelist_request", true, {{"ordertxt", YesNo}}, {}},
        {"transferlist_request", true, {{"ordertxt", YesNo}}, {}},
        {"countrylist_request", true, {}, {}},
        {"locationlist_request", true, {}, {{"zip", false}, {"city", false}}, Body::OneOf},
        {"mailorderlocation_request", true, {}, {}},
        {"paymentinfo_request", true, {}, {}},
        {"creditcards_request", true, {}, {}},
        {"couponcheck_request", true, {}, {{"couponid"}}},
        {"uploadctrl_request", true, {{"action", {"start"}}}, {}},
        {"orderfinish_request", true, {{"mode", {"normal"}}}, {}},
        {"orderdeclaration_request", true, {}, {}, Body::Anything},
        {"cdorderdeclaration_request", true, {{"ordertxt", YesNo}}, {}, Body::Anything},
        {"userinfo_request", true, {{"ordertxt", YesNo}}, {}},
        {"addressinfo_request", true, {{"type", {"billing", "shipping"}}}, {}},
        {"useradd_request", true, {}, AccountChildren(false)},
        {"userchange_request", true, {}, AccountChildren(true)},
        {"secquestion_request", true, {}, {{"login"}}},
        {"secanswer_request", true, {}, {{"login"}, {"sec_answer"}}},
    };
    return kinds;
}

const KindRule* FindKind(std::string_view root) {
    for (const auto& kind : Kinds())
        if (root == kind.Root)
            return &kind;
    return nullptr;
}

// Ends the reading at the first fault. The message must not be empty, because Accepted() takes an
// empty Error for success.
class Refused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Checks lead bytes and the number of continuation bytes. For C3 A9 the lead gives C3 >> 5 = 6, so
// extra is 1, A9 & C0 = 80 passes, and i moves on by 2.
bool IsUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : 9;
        // The bound must hold before the loop below reads text[i + k]: a lone C3 as the whole text
        // gives 0 + 1 >= 1 and is refused.
        if (extra == 9 || (extra > 0 && i + extra >= text.size()))
            return false;
        for (size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += extra + 1;
    }
    return true;
}

// An empty text and a lone minus fail the size test; a plus sign or a blank fails the digit test.
// No range is checked, so code that converts the text must handle overflow itself.
bool IsDecimal(const std::string& text) {
    size_t start = !text.empty() && text[0] == '-' ? 1 : 0;
    return text.size() > start && std::all_of(text.begin() + start, text.end(), [](unsigned char c) {
               return std::isdigit(c);
           });
}

// "<name> SYSTEM "<id>"": nothing else, no internal subset.
void ReadDoctype(const std::string& value, XtciRequestRecord& record) {
    const size_t blank = value.find(' ');
    if (blank == std::string::npos)
        throw Refused("the DOCTYPE names no system id");
    record.DoctypeName = value.substr(0, blank);
    const std::string rest = value.substr(blank + 1);
    const std::string keyword = "SYSTEM \"";
    // The keyword ends in a quote itself, so without the length test the 8 characters SYSTEM "
    // would pass with the opening quote taken for the closing one, and the length 8 - 8 - 1 below
    // would wrap around.
    if (rest.compare(0, keyword.size(), keyword) != 0 || rest.size() < keyword.size() + 1 || rest.back() != '"')
        throw Refused("the DOCTYPE is not of the form NAME SYSTEM \"id\": " + value);
    record.SystemId = rest.substr(keyword.size(), rest.size() - keyword.size() - 1);
    // Only the last quote was checked above; a quote left inside means that more followed the id,
    // and a bracket points to an internal subset.
    if (record.SystemId.find_first_of("\"[]<>") != std::string::npos)
        throw Refused("the DOCTYPE's system id is broken: " + record.SystemId);
}

void CheckSystemId(const XtciRequestRecord& record, const std::string& dtdBase) {
    if (record.DoctypeName != record.Root)
        throw Refused("the DOCTYPE names " + record.DoctypeName + ", the root is " + record.Root);
    const std::string file = record.Root + ".dtd";
    if (!dtdBase.empty()) {
        // Nothing is put between base and file, so dtdBase must bring its own closing slash.
        if (record.SystemId != dtdBase + file)
            throw Refused("the system id is " + record.SystemId + ", expected " + dtdBase + file);
        return;
    }
    const std::string tail = "/" + file;
    // The <= asks for at least one character before the tail: x/login_request.dtd passes,
    // /login_request.dtd does not. It also keeps the subtraction in the comparison from wrapping.
    if (record.SystemId.size() <= tail.size() ||
        record.SystemId.compare(record.SystemId.size() - tail.size(), tail.size(), tail) != 0)
        throw Refused("the system id " + record.SystemId + " does not end in " + tail);
}

void CheckAttributes(const KindRule& kind, const XtciRequestRecord& record) {
    for (const auto& [name, value] : record.Attributes) {
        auto rule = std::find_if(kind.Attributes.begin(), kind.Attributes.end(),
                                 [&](const AttributeRule& r) { return name == r.Name; });
        if (rule == kind.Attributes.end())
            throw Refused("unknown attribute " + name + " on " + record.Root);
        if (!rule->Values.empty() && std::find(rule->Values.begin(), rule->Values.end(), value) == rule->Values.end())
            throw Refused("attribute " + name + " has the value \"" + value + "\"");
    }
    for (const auto& rule : kind.Attributes)
        if (std::none_of(record.Attributes.begin(), record.Attributes.end(),
                         [&](const auto& a) { return a.first == rule.Name; }))
            throw Refused(std::string("attribute ") + rule.Name + " is missing");
}

// Texts are compared exactly, so "Yes" fails where "yes" is allowed. An empty text fails a rule
// with Values or Number but passes one without, so an empty login is accepted here.
void CheckValue(const ChildRule& rule, const XtciChild& child) {
    if (!rule.Values.empty() && std::find(rule.Values.begin(), rule.Values.end(), child.Text) == rule.Values.end())
        throw Refused(child.Name + " has the value \"" + child.Text + "\"");
    if (rule.Number && !IsDecimal(child.Text))
        throw Refused(child.Name + " is no number: \"" + child.Text + "\"");
}

void CheckChildren(const KindRule& kind, const XtciRequestRecord& record) {
    auto children = record.Children.begin();
    if (kind.Session) {
        if (children == record.Children.end() || children->Name != "ocsid")
            throw Refused("ocsid is not the first child of " + record.Root);
        if (children->HasElements)
            throw Refused("ocsid holds elements");
        ++children;
    }
    // Runs before the early return for order declarations, so ocsid is unique among the root's
    // children there too; Value would silently take the first of two.
    for (auto it = children; it != record.Children.end(); ++it)
        if (it->Name == "ocsid")
            throw Refused(kind.Session ? "a second ocsid" : "ocsid does not belong in " + record.Root);
    // Must come before the test for nested elements, which order declarations may have.
    if (kind.Shape == Body::Anything)
        return;
    for (auto it = children; it != record.Children.end(); ++it)
        if (it->HasElements)
            throw Refused(it->Name + " holds elements");
    if (kind.Shape == Body::OneOf) {
        if (record.Children.end() - children != 1)
            throw Refused(record.Root + " wants exactly one of its elements");
        for (const auto& rule : kind.Children)
            if (children->Name == rule.Name) {
                CheckValue(rule, *children);
                return;
            }
        throw Refused("unexpected element " + children->Name);
    }
    // next is the first rule still open. Each element searches forward from it and may pass over
    // optional rules only. In a session_request with client_version right after keyacc_id, next is
    // 1, the rule client_name is required, and the request is refused with "client_name is missing
    // before client_version".
    size_t next = 0;
    for (auto it = children; it != record.Children.end(); ++it) {
        size_t found = next;
        while (found < kind.Children.size() && it->Name != kind.Children[found].Name) {
            if (kind.Children[found].Required)
                throw Refused(std::string(kind.Children[found].Name) + " is missing before " + it->Name);
            ++found;
        }
        // A kind without child rules gets here with 0 == 0 on its first element after ocsid, so it
        // refuses any.
        if (found == kind.Children.size())
            throw Refused("unexpected or misplaced element " + it->Name);
        CheckValue(kind.Children[found], *it);
        // Stepping past the rule makes a repeated element fail, as its rule is no longer open.
        next = found + 1;
    }
    for (; next < kind.Children.size(); ++next)
        if (kind.Children[next].Required)
            throw Refused(std::string(kind.Children[next].Name) + " is missing");
}

// A CDATA section splits an element's text into several nodes, so they are joined in document
// order.
std::string TextOf(const pugi::xml_node& node) {
    std::string text;
    for (auto c = node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
            text += c.value();
    return text;
}

void Read(std::string_view body, const std::string& dtdBase, XtciRequestRecord& record) {
    // Tested on the raw bytes, so a byte order mark or a blank in front is refused.
    if (body.substr(0, 5) != "<?xml")
        throw Refused("the body does not start with the XML declaration");
    if (!IsUtf8(body))
        throw Refused("the body is no UTF-8");
    pugi::xml_document doc;
    // parse_default leaves out the declaration and DOCTYPE nodes, which the checks below need,
    // hence the two flags. Comments and whitespace between elements still produce no nodes, so
    // indented documents pass the sibling and node type checks.
    const auto parsed = doc.load_buffer(body.data(), body.size(),
                                        pugi::parse_default | pugi::parse_declaration | pugi::parse_doctype,
                                        pugi::encoding_utf8);
    if (!parsed)
        throw Refused(std::string("no well-formed XML: ") + parsed.description() + " at byte " +
                      std::to_string(parsed.offset));
    auto node = doc.first_child();
    if (!node || node.type() != pugi::node_declaration)
        throw Refused("the declaration is missing");
    for (auto a = node.first_attribute(); a; a = a.next_attribute()) {
        const std::string name = a.name();
        if (name == "version")
            record.Version = a.value();
        else if (name == "encoding")
            record.Encoding = a.value();
        else
            throw Refused("the declaration carries " + name);
    }
    if (record.Version != "1.0")
        throw Refused("the declaration's version is \"" + record.Version + "\"");
    // A missing encoding leaves "" and is refused here; "UTF-8" and "utf-8" both pass.
    if (Lower(record.Encoding) != "utf-8")
        throw Refused("the declaration's encoding is \"" + record.Encoding + "\"");
    node = node.next_sibling();
    if (!node || node.type() != pugi::node_doctype)
        throw Refused("the DOCTYPE does not follow the declaration");
    ReadDoctype(node.value(), record);
    node = node.next_sibling();
    if (!node || node.type() != pugi::node_element)
        throw Refused("the root element does not follow the DOCTYPE");
    if (node.next_sibling())
        throw Refused("something follows the root element");
    record.Root = node.name();
    // Looked up before the children are read, because the attribute test in their loop depends on
    // the kind's shape.
    const KindRule* kind = FindKind(record.Root);
    if (!kind)
        throw Refused("unknown request " + record.Root);
    for (auto a = node.first_attribute(); a; a = a.next_attribute())
        record.Attributes.emplace_back(a.name(), a.value());
    for (auto c = node.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element)
            throw Refused("the root holds something other than elements");
        XtciChild child{c.name(), {}, false};
        for (auto g = c.first_child(); g; g = g.next_sibling())
            if (g.type() == pugi::node_element)
                child.HasElements = true;
            else if (g.type() != pugi::node_pcdata && g.type() != pugi::node_cdata)
                throw Refused(child.Name + " holds something other than text");
        // An element with nested elements keeps an empty Text, and its attributes need no test
        // here: kinds other than the order declarations refuse such an element in CheckChildren.
        if (!child.HasElements) {
            // Only the order declarations have elements with attributes (their shipping address).
            if (c.first_attribute() && kind->Shape != Body::Anything)
                throw Refused(child.Name + " carries attributes");
            child.Text = TextOf(c);
        }
        record.Children.push_back(std::move(child));
    }
    // These run last, once the record is full, so that a request refused by them still shows its
    // attributes and children. If several of them would fail, the system id is reported first.
    CheckSystemId(record, dtdBase);
    CheckAttributes(*kind, record);
    CheckChildren(*kind, record);
}

}  // namespace

bool XtciRequestRecord::Has(std::string_view child) const {
    return std::any_of(Children.begin(), Children.end(), [&](const XtciChild& c) { return c.Name == child; });
}

// A missing child and an empty one both give ""; Has tells them apart.
std::string XtciRequestRecord::Value(std::string_view child) const {
    for (const auto& c : Children)
        if (c.Name == child)
            return c.Text;
    return {};
}

std::string XtciRequestRecord::Attribute(std::string_view name) const {
    for (const auto& [key, value] : Attributes)
        if (key == name)
            return value;
    return {};
}

std::vector<std::string> XtciRequestRecord::ChildNames() const {
    std::vector<std::string> names;
    for (const auto& c : Children)
        names.push_back(c.Name);
    return names;
}

bool IsKnownXtciRoot(std::string_view root) { return FindKind(root) != nullptr; }

std::vector<std::string> KnownXtciRoots() {
    std::vector<std::string> roots;
    for (const auto& kind : Kinds())
        roots.push_back(kind.Root);
    return roots;
}

XtciRequestRecord ReadXtciRequest(std::string_view body, const std::string& dtdBase) {
    XtciRequestRecord record;
    record.Body = std::string(body);
    try {
        Read(body, dtdBase, record);
    } catch (const std::exception& e) {
        // Whatever was read before the fault stays in the record, so callers must ask Accepted()
        // before they rely on its fields.
        record.Error = e.what();
    }
    return record;
}

}  // namespace labserver
