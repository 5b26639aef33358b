#pragma once
// The XML document model the data files are read into: a document, its nodes
// and their attributes. Node and Document are handles with reference semantics;
// a node keeps its document alive. Names compare case-sensitively.
//
// Handles to a node that was removed from its document must not be used again.
#include "platform/base/Error.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pugi {
struct xml_node_struct;
}

namespace platform::xml {

// The text was no well-formed XML. Message: what is wrong and where (byte offset).
class ParseError : public Error {
public:
    ParseError(const std::string& message, std::ptrdiff_t offset) : Error(message), Offset(offset) {}
    const char* ClassName() const noexcept override { return "EDOMParseError"; }
    std::ptrdiff_t Offset;
};

// Elements nested deeper than this are refused by Parse: the readers above
// walk documents recursively, and no data file needs more than a few levels.
constexpr size_t MaxNestingDepth = 256;

// What the writer had to mend so that its output is well-formed XML 1.0.
struct TextRepairs {
    size_t DroppedCharacters = 0;  // control characters (but tab, LF, CR), U+FFFE and U+FFFF
    size_t ReplacedBytes = 0;      // bytes that were no UTF-8, each written as U+FFFD
    size_t BlankedCharacters = 0;  // vertical tabs and form feeds, each written as a blank
    // NUL characters the document's values held when they were set: the document
    // cannot hold them, so they were left out there (the text around them kept).
    size_t NulCharacters = 0;
    bool Any() const { return DroppedCharacters || ReplacedBytes || BlankedCharacters || NulCharacters; }
};

// The text as XML 1.0 allows it: invalid UTF-8 bytes become U+FFFD, a vertical
// tab or form feed (word processors' line and page breaks) becomes a blank, so
// the words beside it stay apart; other characters XML forbids are dropped.
// Counts what it changed into repairs when given.
std::string RepairedText(std::string_view text, TextRepairs* repairs = nullptr);

enum class NodeType { Null, Document, Element, Text, CData, Comment, ProcessingInstruction, Declaration, Doctype };

struct DocumentData;

class Node {
public:
    Node() = default;

    explicit operator bool() const { return node_ != nullptr; }
    bool IsNull() const { return node_ == nullptr; }
    bool operator==(const Node& other) const { return node_ == other.node_; }
    // Tells nodes apart while they are in their document (for maps keyed by node).
    const void* Key() const { return node_; }

    NodeType Type() const;
    bool IsElement() const { return Type() == NodeType::Element; }
    // Element name; "#text", "#cdata-section", "#comment" for those nodes.
    std::string Name() const;

    // The text of an element: its text and CDATA children joined; of a text,
    // CDATA or comment node: its value.
    std::string Text() const;
    // Replaces an element's children by one text node (none when text is empty).
    void SetText(std::string_view text);
    // An element with no children or with one text or CDATA child.
    bool IsTextElement() const;

    // Attributes; an absent attribute reads as nullopt.
    std::optional<std::string> Attribute(std::string_view name) const;
    bool HasAttribute(std::string_view name) const;
    void SetAttribute(std::string_view name, std::string_view value);  // adds or overwrites
    void RemoveAttribute(std::string_view name);
    std::vector<std::pair<std::string, std::string>> Attributes() const;  // in document order
    size_t AttributeCount() const;

    // Navigation over all child nodes (elements, texts, comments ...).
    Node Parent() const;
    Node FirstChild() const;
    Node LastChild() const;
    Node NextSibling() const;
    Node PreviousSibling() const;
    bool HasChildNodes() const { return bool(FirstChild()); }
    size_t ChildCount() const;
    std::vector<Node> Children() const;
    // The first child element named `name`, or a null node.
    Node ChildElement(std::string_view name) const;
    std::vector<Node> ChildElements() const;

    // Changes. Each returns the node added.
    Node AppendElement(std::string_view name);
    Node AppendText(std::string_view text);
    // A deep copy of `source` (from any document) as the last child.
    Node AppendCopy(const Node& source);
    Node InsertCopyBefore(const Node& source, const Node& before);
    void RemoveChild(const Node& child);

    // Values (SetText, SetAttribute, AppendText) cannot hold a NUL: it is left
    // out, the text after it kept, and the document counts it for its writer.

    // The node and its subtree as text, compact or indented by two blanks.
    // Text that XML 1.0 forbids is mended on the way (see RepairedText); a
    // carriage return in an attribute is written as a character reference.
    // repairs->NulCharacters counts the NULs left out of the whole document.
    std::string Xml(bool indent = false, TextRepairs* repairs = nullptr) const;

private:
    friend class Document;
    Node(std::shared_ptr<DocumentData> doc, pugi::xml_node_struct* node) : doc_(std::move(doc)), node_(node) {}
    std::shared_ptr<DocumentData> doc_;
    pugi::xml_node_struct* node_ = nullptr;
};

class Document {
public:
    // A new, empty document.
    Document();

    // Parses UTF-8, UTF-16 or UTF-32 text (by byte-order mark or declaration);
    // a declaration naming ISO-8859-1 or windows-1252 is honoured by converting
    // to UTF-8 first. Whitespace-only text between elements is dropped. A text
    // of only a declaration gives an empty document. Throws ParseError, also
    // for elements nested deeper than MaxNestingDepth.
    static Document Parse(std::string_view bytes);

    // No document element and no declaration.
    bool IsEmpty() const;
    // The document node: parent of the declaration and the document element.
    Node Root() const;
    Node DocumentElement() const;
    // Creates the document element `name` (replacing an existing one).
    Node CreateDocumentElement(std::string_view name);

    // The declaration's pseudo-attributes; set creates the declaration when missing.
    std::string Version() const;
    std::string Encoding() const;
    void SetVersion(std::string_view version);
    void SetEncoding(std::string_view encoding);

    // The whole document as UTF-8 text, with the declaration when it has one;
    // "" for an empty document. Indented by two blanks when asked. The output
    // is always well-formed XML 1.0, mended as Node::Xml says.
    std::string Xml(bool indent = false, TextRepairs* repairs = nullptr) const;

private:
    explicit Document(std::shared_ptr<DocumentData> data) : data_(std::move(data)) {}
    std::shared_ptr<DocumentData> data_;
};

}  // namespace platform::xml
