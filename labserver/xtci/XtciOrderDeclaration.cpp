#include "labserver/xtci/XtciOrderDeclaration.h"

#include <pugixml.hpp>

#include <cctype>
#include <charconv>

namespace labserver {

namespace {

bool ToInt(const char* text, int64_t& value) {
    const std::string_view s(text);
    if (s.empty())
        return false;
    auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    return error == std::errc() && end == s.data() + s.size();
}

// "File_<n>.jpg" or "File_<n>.jp2", n a positive decimal.
bool IsFileName(std::string_view name) {
    if (name.size() < 10 || name.substr(0, 5) != "File_")
        return false;
    const std::string_view ext = name.substr(name.size() - 4);
    if (ext != ".jpg" && ext != ".jp2")
        return false;
    const std::string_view number = name.substr(5, name.size() - 9);
    if (number.empty() || number[0] == '0')
        return false;
    for (char c : number)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

}  // namespace

XtciDeclaration ReadXtciDeclaration(std::string_view body, const std::set<int32_t>& articleIds, bool secure) {
    XtciDeclaration result;
    auto fail = [&](int32_t code, std::string error) {
        if (result.Code == 0) {
            result.Code = code;
            result.Error = std::move(error);
        }
    };
    pugi::xml_document doc;
    if (!doc.load_buffer(body.data(), body.size(), pugi::parse_default | pugi::parse_doctype)) {
        fail(kDeclarationUnreadable, "not XML");
        return result;
    }
    const pugi::xml_node root = doc.document_element();
    const std::string rootName = root.name();
    if (rootName != "orderdeclaration_request" && rootName != "cdorderdeclaration_request") {
        fail(kDeclarationUnreadable, "no order declaration: " + rootName);
        return result;
    }
    result.HasCardData = root.child("cc_info") || root.child("debit_info");
    if (result.HasCardData && !secure)
        fail(kDeclarationCardOverHttp, "payment data over plain http");
    int32_t expected = 0;
    for (pugi::xml_node node : root.children("orderposition")) {
        XtciDeclaredPosition position;
        int64_t value = 0;
        if (!ToInt(node.attribute("pos").value(), value) || value != expected)
            fail(kDeclarationBadPosition, "pos " + std::string(node.attribute("pos").value()) + " where " +
                                              std::to_string(expected) + " was due");
        position.Pos = static_cast<int32_t>(value);
        ++expected;
        value = 0;
        if (!ToInt(node.attribute("art_id").value(), value) ||
            (!articleIds.empty() && !articleIds.count(static_cast<int32_t>(value))))
            fail(kDeclarationBadArticle, "art_id " + std::string(node.attribute("art_id").value()));
        position.ArtId = static_cast<int32_t>(value);
        value = 0;
        if (!ToInt(node.attribute("quantity").value(), value) || value <= 0)
            fail(kDeclarationBadQuantity, "quantity " + std::string(node.attribute("quantity").value()));
        position.Quantity = static_cast<int32_t>(value);
        position.Archive = node.attribute("archive").value();
        for (pugi::xml_node partNode : node.child("parts").children("part")) {
            XtciDeclaredPart part;
            part.Type = partNode.attribute("type").value();
            part.PositionPage = partNode.attribute("position_page").value();
            if (part.Type == "file") {
                part.FileName = partNode.attribute("filename").value();
                int64_t size = -1;
                if (!IsFileName(part.FileName))
                    fail(kDeclarationBadFile, "file name " + part.FileName);
                else if (!ToInt(partNode.attribute("filesize").value(), size) || size <= 0)
                    fail(kDeclarationBadFile, "no size for " + part.FileName);
                part.FileSize = size;
                result.Files.insert(part.FileName);
            }
            position.Parts.push_back(std::move(part));
        }
        result.Positions.push_back(std::move(position));
    }
    return result;
}

}  // namespace labserver
