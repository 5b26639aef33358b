/*
 * Builds the XML text of an answer as a pugixml tree and saves it into a string. The content is
 * parsed on its own first, so malformed text throws before any of the answer exists.
 */
#include "labserver/xtci/XtciWriter.h"

#include <pugixml.hpp>

#include <stdexcept>

namespace labserver {

namespace {

// pugixml hands its output over in pieces, so each write appends; the string must outlive the
// writer.
class StringWriter : public pugi::xml_writer {
public:
    explicit StringWriter(std::string& out) : out_(out) {}
    void write(const void* data, size_t size) override { out_.append(static_cast<const char*>(data), size); }

private:
    std::string& out_;
};

}  // namespace

// The ending is swapped only when a name stands before it: "login_request" gives "login_response",
// while a bare "_request" gives "_request_response".
std::string XtciAnswerRoot(const std::string& requestRoot) {
    const std::string suffix = "_request";
    if (requestRoot.size() > suffix.size() &&
        requestRoot.compare(requestRoot.size() - suffix.size(), suffix.size(), suffix) == 0)
        return requestRoot.substr(0, requestRoot.size() - suffix.size()) + "_response";
    return requestRoot + "_response";
}

std::string WriteXtciAnswer(const std::string& root, const std::string& errorCode, const std::string& errorText,
                            const std::string& content) {
    pugi::xml_document fragment;
    // The wrapper gives the parser the single root it needs, even for empty content or several
    // elements.
    const std::string wrapped = "<content>" + content + "</content>";
    if (!fragment.load_buffer(wrapped.data(), wrapped.size(), pugi::parse_default, pugi::encoding_utf8))
        throw std::invalid_argument("the scripted content is no well-formed XML: " + content);

    pugi::xml_document doc;
    auto declaration = doc.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    auto top = doc.append_child(root.c_str());
    auto head = top.append_child("head");
    head.append_child("errorcode").text() = errorCode.c_str();
    head.append_child("errortext").text() = errorText.c_str();
    top.append_copy(fragment.document_element());

    std::string out;
    StringWriter writer(out);
    // The declaration node added above is written as it is; pugixml adds its own only when there
    // is none.
    doc.save(writer, "  ", pugi::format_indent, pugi::encoding_utf8);
    return out;
}

}  // namespace labserver
