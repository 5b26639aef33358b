/*
 * Wraps pugixml trees in Node and Document handles, which are passed the shared document data
 * along with the library's node pointer. Parse brings the bytes to UTF-8 where the library needs
 * help, loads them and refuses trees nested too deep. Values set later are stored as given except
 * for NUL characters, which are taken out and counted. The other repairs wait until Xml writes: it
 * checks the values first and, if one cannot stand in XML, mends a copy and writes that, so the
 * tree in memory stays unchanged.
 */
#include "platform/xml/Xml.h"

#include "platform/base/Windows1252.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

namespace platform::xml {

struct DocumentData {
    pugi::xml_document doc;
    size_t nulCharacters = 0;  // left out of values set, for the writer to report
};

namespace {

// The default options skip declarations, comments, processing instructions and doctypes. The added
// flags keep them as nodes, so that they are still there when the document is written again.
constexpr unsigned ParseOptions = pugi::parse_default | pugi::parse_declaration | pugi::parse_comments |
                                  pugi::parse_pi | pugi::parse_doctype;

// The library hands over its output in pieces, which are joined in the caller's string; that
// string must outlive the writer.
class StringWriter : public pugi::xml_writer {
public:
    explicit StringWriter(std::string& out) : out_(out) {}
    void write(const void* data, size_t size) override { out_.append(static_cast<const char*>(data), size); }

private:
    std::string& out_;
};

// Without format_no_declaration the library would put a declaration of its own before a document
// that has none. A declaration node that is in the tree is written all the same.
unsigned SaveFlags(bool indent) {
    return (indent ? pugi::format_indent : pugi::format_raw) | pugi::format_no_declaration;
}

bool NameIs(const char* actual, std::string_view wanted) {
    return std::string_view(actual) == wanted;
}

// Compares views, since a name given as a string_view need not end in NUL. Of several attributes
// with the same name the first is found.
pugi::xml_attribute FindAttr(pugi::xml_node node, std::string_view name) {
    for (auto a = node.first_attribute(); a; a = a.next_attribute())
        if (NameIs(a.name(), name))
            return a;
    return {};
}

std::string Lower(std::string_view s) {
    std::string out(s);
    // The lambda takes unsigned char because tolower is undefined for the negative values a plain
    // char can have.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

bool IsXmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The encoding named by a leading declaration, in lower case; "" when none.
// Only "<?xml" and a blank begin one, as the parser has it: a processing
// instruction whose name merely starts with "xml" declares nothing, and a
// text on the way back names its encoding only in the declaration.
std::string DeclaredEncoding(std::string_view bytes) {
    if (bytes.substr(0, 5) != "<?xml" || bytes.size() < 6 || !IsXmlSpace(bytes[5]))
        return {};
    auto end = bytes.find("?>");
    if (end == std::string_view::npos)
        return {};
    auto decl = bytes.substr(0, end);
    size_t pos = 0;
    // A hit counts only when "=" follows it, blanks allowed. In <?xml version="encoding"
    // encoding="l1"?> the first hit is followed by a quote, so the search goes on 8 characters
    // further and finds the second.
    for (;; pos += 8) {
        pos = decl.find("encoding", pos);
        if (pos == std::string_view::npos)
            return {};
        size_t at = pos + 8;
        while (at < decl.size() && IsXmlSpace(decl[at])) ++at;
        if (at < decl.size() && decl[at] == '=')
            break;
    }
    pos = decl.find_first_of("\"'", pos);
    if (pos == std::string_view::npos)
        return {};
    // The value ends at the same kind of quote that opened it; the other kind may stand inside.
    auto close = decl.find(decl[pos], pos + 1);
    if (close == std::string_view::npos)
        return {};
    return Lower(decl.substr(pos + 1, close - pos - 1));
}

// Calls f for top and every node below it, in document order, without recursion.
template <class F>
void ForEachNode(pugi::xml_node top, F f) {
    // The walk goes on from n after f returns, so f may change values and attributes but must not
    // remove or move the node. A null top visits nothing.
    pugi::xml_node n = top;
    while (n) {
        f(n);
        if (n.first_child()) {
            n = n.first_child();
            continue;
        }
        // Climbs to the nearest ancestor that has a next sibling, but not above top, so that top's
        // own siblings are left out.
        while (n != top && !n.next_sibling())
            n = n.parent();
        if (n == top)
            break;
        n = n.next_sibling();
    }
}

// Walks the tree with a counter instead of recursion, so deep input cannot use up the stack here.
// Nodes directly below the document have depth 1. Only elements are refused: text inside an
// element at the greatest permitted depth lies one level deeper and passes.
void CheckNesting(const pugi::xml_document& doc) {
    pugi::xml_node n = doc.first_child();
    size_t depth = 1;
    while (n) {
        if (depth > MaxNestingDepth && n.type() == pugi::node_element)
            throw ParseError("elements nested deeper than " + std::to_string(MaxNestingDepth) + " levels at byte " +
                                 std::to_string(n.offset_debug()),
                             n.offset_debug());
        if (n.first_child()) {
            n = n.first_child();
            ++depth;
            continue;
        }
        // After the last node the climb passes the document node and leaves n null, which ends the
        // outer loop.
        while (n && !n.next_sibling()) {
            n = n.parent();
            --depth;
        }
        if (n)
            n = n.next_sibling();
    }
}

// The code point of the UTF-8 sequence at text[pos] and its length; 0 when the
// bytes there are no well-formed sequence (overlong forms and surrogates included).
size_t DecodeUtf8(std::string_view text, size_t pos, uint32_t& cp) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char b = byte(pos);
    size_t length = 0;
    uint32_t min = 0;
    // A NUL byte decodes to code point 0 with length 1, so callers must tell failure by the length
    // and not by cp.
    if (b < 0x80) {
        cp = b;
        return 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
        // The lead byte gives the length and the top bits. C0 and C1 are not accepted, as they
        // could begin only overlong forms, nor are F5 and above, which would pass U+10FFFF.
        length = 2, cp = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3, cp = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4, cp = b & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (pos + length > text.size())
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80)
            return 0;
        // Each following byte adds six bits: C3 A9 starts with 3, then (3 << 6) | 0x29 gives
        // U+00E9.
        cp = (cp << 6) | (byte(pos + i) & 0x3F);
    }
    // min catches the overlong forms that the lead byte lets through: E0 80 80 decodes to 0, which
    // is below 0x800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return length;
}

// The characters XML 1.0 permits. There is no upper limit here because DecodeUtf8 already refuses
// what lies above U+10FFFF.
bool IsXmlChar(uint32_t cp) {
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
           cp >= 0x10000;
}

bool NeedsRepair(std::string_view text) {
    for (size_t pos = 0; pos < text.size();) {
        uint32_t cp = 0;
        const size_t length = DecodeUtf8(text, pos, cp);
        if (length == 0 || !IsXmlChar(cp))
            return true;
        pos += length;
    }
    return false;
}

bool SubtreeNeedsRepair(pugi::xml_node top) {
    bool needed = false;
    ForEachNode(top, [&](pugi::xml_node n) {
        // ForEachNode cannot be stopped early, so after the first find the remaining calls return
        // at once.
        if (needed)
            return;
        if (NeedsRepair(n.value()))
            needed = true;
        for (auto a = n.first_attribute(); a && !needed; a = a.next_attribute())
            needed = NeedsRepair(a.value());
    });
    return needed;
}

void RepairSubtree(pugi::xml_node top, TextRepairs& repairs) {
    ForEachNode(top, [&](pugi::xml_node n) {
        // A value is set again only when it needs mending, so the counts in repairs come from
        // changed values alone.
        if (NeedsRepair(n.value()))
            n.set_value(RepairedText(n.value(), &repairs).c_str());
        for (auto a = n.first_attribute(); a; a = a.next_attribute())
            if (NeedsRepair(a.value()))
                a.set_value(RepairedText(a.value(), &repairs).c_str());
    });
}

// The value as the document can hold it: without NUL characters, which would
// cut it short there. Counts what it leaves out.
std::string StorableValue(std::string_view value, DocumentData* doc) {
    // "a", NUL, "b" is stored as "ab" and adds 1 to the document's count; without a document
    // nothing is counted.
    std::string out(value);
    if (out.find('\0') == std::string::npos)
        return out;
    const size_t before = out.size();
    std::erase(out, '\0');
    if (doc)
        doc->nulCharacters += before - out.size();
    return out;
}

// The document's count is not set back, so each write that is given a repairs object adds the
// whole count so far.
void AddNulCount(const DocumentData* doc, TextRepairs* repairs) {
    if (doc && repairs)
        repairs->NulCharacters += doc->nulCharacters;
}

pugi::xml_node Declaration(pugi::xml_document& doc, bool create) {
    for (auto n = doc.first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_declaration)
            return n;
    if (!create)
        return {};
    // Put before the other nodes, since an XML declaration is valid only at the very start.
    auto decl = doc.prepend_child(pugi::node_declaration);
    decl.set_name("xml");
    return decl;
}

}  // namespace

std::string RepairedText(std::string_view text, TextRepairs* repairs) {
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        uint32_t cp = 0;
        const size_t length = DecodeUtf8(text, pos, cp);
        if (length == 0) {
            // The UTF-8 bytes of U+FFFD. One stands for each bad byte, and the scan moves on by a
            // single byte, so a good character after a broken start survives: E2 41 gives U+FFFD
            // and "A".
            out += "\xEF\xBF\xBD";
            if (repairs)
                ++repairs->ReplacedBytes;
            ++pos;
            continue;
        }
        // Vertical tab and form feed separate words, so they become a blank: "a", 0x0B, "b" gives
        // "a b", while 0x01 in the same place is dropped and gives "ab".
        if (cp == 0x0B || cp == 0x0C) {
            out += ' ';
            if (repairs)
                ++repairs->BlankedCharacters;
        } else if (IsXmlChar(cp)) {
            out.append(text.substr(pos, length));
        } else if (repairs) {
            // Nothing is appended on this path, so the character is left out whether or not it is
            // counted.
            ++repairs->DroppedCharacters;
        }
        pos += length;
    }
    return out;
}

// Node

NodeType Node::Type() const {
    switch (pugi::xml_node(node_).type()) {
    case pugi::node_document: return NodeType::Document;
    case pugi::node_element: return NodeType::Element;
    case pugi::node_pcdata: return NodeType::Text;
    case pugi::node_cdata: return NodeType::CData;
    case pugi::node_comment: return NodeType::Comment;
    case pugi::node_pi: return NodeType::ProcessingInstruction;
    case pugi::node_declaration: return NodeType::Declaration;
    case pugi::node_doctype: return NodeType::Doctype;
    default: return NodeType::Null;
    }
}

std::string Node::Name() const {
    switch (Type()) {
    case NodeType::Document: return "#document";
    case NodeType::Text: return "#text";
    case NodeType::CData: return "#cdata-section";
    case NodeType::Comment: return "#comment";
    case NodeType::Doctype: return "#doctype";
    // Elements give their tag name and processing instructions their target; a null node gives an
    // empty string.
    default: return pugi::xml_node(node_).name();
    }
}

// An element or document gives the text of its direct children only: <a>x<b>y</b>z</a> gives "xz".
// Other nodes give their own value.
std::string Node::Text() const {
    pugi::xml_node n(node_);
    if (n.type() != pugi::node_element && n.type() != pugi::node_document)
        return n.value();
    std::string text;
    for (auto c = n.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
            text += c.value();
    return text;
}

void Node::SetText(std::string_view text) {
    pugi::xml_node n(node_);
    const std::string value = StorableValue(text, doc_.get());
    if (n.type() != pugi::node_element) {
        n.set_value(value.c_str());
        return;
    }
    // All children go, elements and comments too, and the library frees them, so Node handles to
    // them must not be used afterwards.
    while (auto c = n.first_child())
        n.remove_child(c);
    // Empty text adds no node; the element is then without children, which IsTextElement also
    // accepts.
    if (!value.empty())
        n.append_child(pugi::node_pcdata).set_value(value.c_str());
}

bool Node::IsTextElement() const {
    pugi::xml_node n(node_);
    if (n.type() != pugi::node_element)
        return false;
    auto first = n.first_child();
    if (!first)
        return true;
    // Exactly one text or CDATA child counts: <a>x</a> is a text element, <a>x<!--c--></a> is not.
    return !first.next_sibling() && (first.type() == pugi::node_pcdata || first.type() == pugi::node_cdata);
}

// Tells a missing attribute (nothing) from one whose value is empty (an empty string).
std::optional<std::string> Node::Attribute(std::string_view name) const {
    if (auto a = FindAttr(pugi::xml_node(node_), name))
        return std::string(a.value());
    return std::nullopt;
}

bool Node::HasAttribute(std::string_view name) const {
    return bool(FindAttr(pugi::xml_node(node_), name));
}

void Node::SetAttribute(std::string_view name, std::string_view value) {
    pugi::xml_node n(node_);
    auto a = FindAttr(n, name);
    // An attribute that exists keeps its place among the others; a new one goes to the end.
    if (!a)
        a = n.append_attribute(std::string(name).c_str());
    a.set_value(StorableValue(value, doc_.get()).c_str());
}

void Node::RemoveAttribute(std::string_view name) {
    pugi::xml_node n(node_);
    if (auto a = FindAttr(n, name))
        n.remove_attribute(a);
}

std::vector<std::pair<std::string, std::string>> Node::Attributes() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (auto a = pugi::xml_node(node_).first_attribute(); a; a = a.next_attribute())
        out.emplace_back(a.name(), a.value());
    return out;
}

size_t Node::AttributeCount() const {
    size_t count = 0;
    for (auto a = pugi::xml_node(node_).first_attribute(); a; a = a.next_attribute())
        ++count;
    return count;
}

// The parent of a top-level node is the document node, and above that there is none. A null result
// becomes an empty Node here and in the navigation methods that follow.
Node Node::Parent() const {
    auto p = pugi::xml_node(node_).parent();
    return p ? Node(doc_, p.internal_object()) : Node();
}

Node Node::FirstChild() const {
    auto c = pugi::xml_node(node_).first_child();
    return c ? Node(doc_, c.internal_object()) : Node();
}

Node Node::LastChild() const {
    auto c = pugi::xml_node(node_).last_child();
    return c ? Node(doc_, c.internal_object()) : Node();
}

Node Node::NextSibling() const {
    auto c = pugi::xml_node(node_).next_sibling();
    return c ? Node(doc_, c.internal_object()) : Node();
}

Node Node::PreviousSibling() const {
    auto c = pugi::xml_node(node_).previous_sibling();
    return c ? Node(doc_, c.internal_object()) : Node();
}

// Counts nodes of every type, text and comments included, by walking the list, so a loop should
// not ask again at each step.
size_t Node::ChildCount() const {
    size_t count = 0;
    for (auto c = pugi::xml_node(node_).first_child(); c; c = c.next_sibling())
        ++count;
    return count;
}

// A snapshot: children added later are not in it, and a child removed later leaves a handle behind
// that must not be used.
std::vector<Node> Node::Children() const {
    std::vector<Node> out;
    for (auto c = pugi::xml_node(node_).first_child(); c; c = c.next_sibling())
        out.push_back(Node(doc_, c.internal_object()));
    return out;
}

Node Node::ChildElement(std::string_view name) const {
    for (auto c = pugi::xml_node(node_).first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && NameIs(c.name(), name))
            return Node(doc_, c.internal_object());
    return {};
}

std::vector<Node> Node::ChildElements() const {
    std::vector<Node> out;
    for (auto c = pugi::xml_node(node_).first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element)
            out.push_back(Node(doc_, c.internal_object()));
    return out;
}

Node Node::AppendElement(std::string_view name) {
    auto c = pugi::xml_node(node_).append_child(std::string(name).c_str());
    // The library adds children only to elements and documents; below another kind of node the
    // result is an empty Node.
    return c ? Node(doc_, c.internal_object()) : Node();
}

Node Node::AppendText(std::string_view text) {
    auto c = pugi::xml_node(node_).append_child(pugi::node_pcdata);
    c.set_value(StorableValue(text, doc_.get()).c_str());
    return c ? Node(doc_, c.internal_object()) : Node();
}

// Copies source with everything below it, from another document too; source stays where it is, and
// the returned node belongs to this document.
Node Node::AppendCopy(const Node& source) {
    auto c = pugi::xml_node(node_).append_copy(pugi::xml_node(source.node_));
    return c ? Node(doc_, c.internal_object()) : Node();
}

// before must be a child of this node, otherwise the library inserts nothing and an empty Node
// comes back.
Node Node::InsertCopyBefore(const Node& source, const Node& before) {
    auto c = pugi::xml_node(node_).insert_copy_before(pugi::xml_node(source.node_), pugi::xml_node(before.node_));
    return c ? Node(doc_, c.internal_object()) : Node();
}

// The library frees the child and everything below it. Holding a Node keeps the document, not the
// removed node, so handles into that part must not be used again.
void Node::RemoveChild(const Node& child) {
    pugi::xml_node(node_).remove_child(pugi::xml_node(child.node_));
}

std::string Node::Xml(bool indent, TextRepairs* repairs) const {
    std::string out;
    StringWriter writer(out);
    pugi::xml_node node(node_);
    // Added before the two ways part, so both report it. The count is that of the whole document,
    // even when a small subtree is written.
    AddNulCount(doc_.get(), repairs);
    if (!SubtreeNeedsRepair(node)) {
        node.print(writer, "  ", SaveFlags(indent), pugi::encoding_utf8);
        return out;
    }
    // The document keeps what it holds; a mended copy is written.
    pugi::xml_document copy;
    // For a document, mended stays the copy's own root and the children are copied one by one,
    // because a document node cannot be appended as a child. Another node is appended whole, and
    // mended then points at it.
    pugi::xml_node mended = copy;
    if (node.type() == pugi::node_document)
        for (auto c = node.first_child(); c; c = c.next_sibling())
            copy.append_copy(c);
    else
        mended = copy.append_copy(node);
    // Takes the counts when the caller wants none, as RepairSubtree needs an object to count into.
    TextRepairs local;
    RepairSubtree(mended, repairs ? *repairs : local);
    mended.print(writer, "  ", SaveFlags(indent), pugi::encoding_utf8);
    return out;
}

// Document

Document::Document() : data_(std::make_shared<DocumentData>()) {}

Document Document::Parse(std::string_view bytes) {
    auto data = std::make_shared<DocumentData>();
    std::string converted;
    auto encoding = DeclaredEncoding(bytes);
    bool transcoded = false;
    if (encoding == "iso-8859-1" || encoding == "latin1" || encoding == "latin-1" || encoding == "iso8859-1" ||
        encoding == "iso_8859-1" || encoding == "l1") {
        converted = Latin1ToUtf8(bytes);
        transcoded = true;
    } else if (encoding == "windows-1252" || encoding == "cp1252" || encoding == "x-cp1252") {
        // The library has no decoder of its own for this encoding, so the bytes are converted
        // before it sees them.
        converted = Windows1252ToUtf8(bytes);
        transcoded = true;
    }
    auto text = transcoded ? std::string_view(converted) : bytes;
    // Converted text still carries its old declaration, and automatic detection could trust that
    // and convert a second time, so UTF-8 is given outright. Other input is left to the library's
    // detection.
    auto result = data->doc.load_buffer(text.data(), text.size(), ParseOptions,
                                        transcoded ? pugi::encoding_utf8 : pugi::encoding_auto);
    // The library reports an error for a text without a root element but keeps the nodes it has
    // read. A text with a declaration is accepted even so; empty input has none and throws.
    bool declarationOnly = result.status == pugi::status_no_document_element &&
                           Declaration(data->doc, false) && !data->doc.document_element();
    if (!result && !declarationOnly)
        throw ParseError(std::string(result.description()) + " at byte " + std::to_string(result.offset),
                         result.offset);
    CheckNesting(data->doc);
    // The declaration must now name what the tree holds and Xml writes. The temporary Document
    // shares data, so the change is made in the tree returned below.
    if (transcoded)
        Document(data).SetEncoding("UTF-8");
    return Document(std::move(data));
}

// A declaration or a comment alone already makes a document not empty.
bool Document::IsEmpty() const {
    return !data_->doc.first_child();
}

Node Document::Root() const {
    return Node(data_, data_->doc.internal_object());
}

Node Document::DocumentElement() const {
    auto e = data_->doc.document_element();
    return e ? Node(data_, e.internal_object()) : Node();
}

Node Document::CreateDocumentElement(std::string_view name) {
    // Removing the old root frees its whole subtree, so Node handles into it end here. The
    // declaration and comments stay, and the new root goes after them.
    if (auto old = data_->doc.document_element())
        data_->doc.remove_child(old);
    auto e = data_->doc.append_child(std::string(name).c_str());
    return Node(data_, e.internal_object());
}

std::string Document::Version() const {
    auto decl = Declaration(data_->doc, false);
    return decl ? decl.attribute("version").value() : "";
}

std::string Document::Encoding() const {
    auto decl = Declaration(data_->doc, false);
    return decl ? decl.attribute("encoding").value() : "";
}

void Document::SetVersion(std::string_view version) {
    auto decl = Declaration(data_->doc, true);
    auto a = decl.attribute("version");
    // XML wants the version first in a declaration, so a missing one goes before whatever
    // attributes are there.
    if (!a)
        a = decl.first_attribute() ? decl.insert_attribute_before("version", decl.first_attribute())
                                   : decl.append_attribute("version");
    a.set_value(std::string(version).c_str());
}

void Document::SetEncoding(std::string_view encoding) {
    auto decl = Declaration(data_->doc, true);
    auto a = decl.attribute("encoding");
    if (!a) {
        auto version = decl.attribute("version");
        // XML wants the encoding after the version and before "standalone": version="1.0"
        // standalone="yes" gets it in between. Without a version it goes first.
        a = version ? decl.insert_attribute_after("encoding", version)
                    : (decl.first_attribute() ? decl.insert_attribute_before("encoding", decl.first_attribute())
                                              : decl.append_attribute("encoding"));
    }
    a.set_value(std::string(encoding).c_str());
}

std::string Document::Xml(bool indent, TextRepairs* repairs) const {
    std::string out;
    // An empty document returns before the NUL count is added, so repairs stays as it was.
    if (IsEmpty())
        return out;
    StringWriter writer(out);
    AddNulCount(data_.get(), repairs);
    if (!SubtreeNeedsRepair(data_->doc)) {
        data_->doc.save(writer, "  ", SaveFlags(indent), pugi::encoding_utf8);
        return out;
    }
    pugi::xml_document copy;
    // reset copies the whole tree, declaration and comments included, so the mended text differs
    // from the original only in the repaired values.
    copy.reset(data_->doc);
    TextRepairs local;
    RepairSubtree(copy, repairs ? *repairs : local);
    copy.save(writer, "  ", SaveFlags(indent), pugi::encoding_utf8);
    return out;
}

}  // namespace platform::xml
