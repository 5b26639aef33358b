#include "labserver/xtci/XtciOrders.h"

#include <openssl/evp.h>
#include <pugixml.hpp>

#include <string>

namespace labserver {

namespace {

// The art_ids of every price of the key account's articles.
std::set<int32_t> ArticleIds(const XtciPriceLists& priceLists, const std::string& keyAccount) {
    std::set<int32_t> ids;
    const std::string content = priceLists.Content(keyAccount, "articlelist", false);
    pugi::xml_document doc;
    if (content.empty() || !doc.load_buffer(content.data(), content.size()))
        return ids;
    for (pugi::xml_node article : doc.children("article"))
        for (pugi::xml_node price : article.child("prices").children("price"))
            ids.insert(price.attribute("art_id").as_int());
    return ids;
}

std::string Base64(const std::string& bytes) {
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return text;
}

// The lab's own order text of a CD order: the order, then one block per position with its files.
std::string CDOrderText(const XtciDeclaration& declaration, const std::string& orderId, const std::string& payNo) {
    std::string text = "[Order]\r\nOrderID=" + orderId + "\r\nPaymentNo=" + payNo +
                       "\r\nPositions=" + std::to_string(declaration.Positions.size()) + "\r\n";
    for (const XtciDeclaredPosition& position : declaration.Positions) {
        text += "[Position_" + std::to_string(position.Pos) + "]\r\nArticle=" + std::to_string(position.ArtId) +
                "\r\nQuantity=" + std::to_string(position.Quantity) + "\r\n";
        int n = 0;
        for (const XtciDeclaredPart& part : position.Parts)
            text += "File" + std::to_string(++n) + "=" + part.FileName + "\r\n";
    }
    return text;
}

std::string XmlEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace

void XtciOrders::Install(XtciEndpoint& endpoint, XtciSessions& sessions, XtciPriceLists& priceLists,
                         std::function<std::string()> baseUrl) {
    baseUrl_ = std::move(baseUrl);
    for (const char* root : {"orderdeclaration_request", "cdorderdeclaration_request"})
        endpoint.SetResponder(root, [this, &sessions, &priceLists](const XtciRequestRecord& request) {
            return Declare(sessions, priceLists, request);
        });
    endpoint.SetResponder("mailorderlocation_request", [this, &sessions](const XtciRequestRecord& request) {
        if (auto refused = sessions.CheckSession(request))
            return *refused;
        XtciAnswer answer;
        std::lock_guard<std::mutex> lock(lock_);
        answer.Content = "<location><loc_id>" + XmlEscape(mailOrderLocationId_) + "</loc_id><name>" +
                         XmlEscape(mailOrderLocationName_) + "</name><customer_id>" +
                         XmlEscape(mailOrderCustomerId_) + "</customer_id></location>";
        return answer;
    });
}

XtciAnswer XtciOrders::Declare(XtciSessions& sessions, XtciPriceLists& priceLists, const XtciRequestRecord& request) {
    if (auto refused = sessions.CheckSession(request))
        return *refused;
    const std::string ocsid = request.Value("ocsid");
    const std::string keyAccount = sessions.KeyAccountOf(ocsid).value_or("");
    std::set<int32_t> ids = ArticleIds(priceLists, keyAccount);
    if (ids.empty())
        ids.insert(-1);  // a key account without articles accepts none
    const bool secure = baseUrl_ && baseUrl_().rfind("https://", 0) == 0;
    XtciDeclaration declaration = ReadXtciDeclaration(request.Body, ids, secure);
    XtciAnswer answer;
    {
        std::lock_guard<std::mutex> lock(lock_);
        last_ = declaration;
        if (declaration.Code == 0)
            declared_[ocsid] = declaration.Files;
    }
    if (declaration.Code == 0 && request.Root == "orderdeclaration_request") {
        std::function<void(const std::string&, const XtciDeclaration&)> accepted;
        {
            std::lock_guard<std::mutex> lock(lock_);
            accepted = onAccepted_;
        }
        if (accepted)
            accepted(ocsid, declaration);
    }
    if (declaration.Code != 0) {
        answer.ErrorCode = std::to_string(declaration.Code);
        answer.ErrorText = declaration.Error;
    } else if (request.Root == "cdorderdeclaration_request") {
        std::string orderId;
        std::string payNo;
        {
            std::lock_guard<std::mutex> lock(lock_);
            orderId = std::to_string(++cdOrderCounter_);
            payNo = "P" + orderId;
        }
        answer.Content = "<ord_id>" + orderId + "</ord_id><pay_no>" + payNo + "</pay_no>";
        if (request.Attribute("ordertxt") != "no")
            answer.Content += "<ordertxt>" + Base64(CDOrderText(declaration, orderId, payNo)) + "</ordertxt>";
    }
    return answer;
}

std::set<std::string> XtciOrders::DeclaredFiles(const std::string& ocsid) {
    std::lock_guard<std::mutex> lock(lock_);
    auto it = declared_.find(ocsid);
    return it == declared_.end() ? std::set<std::string>{} : it->second;
}

void XtciOrders::SetOnAccepted(std::function<void(const std::string&, const XtciDeclaration&)> callback) {
    std::lock_guard<std::mutex> lock(lock_);
    onAccepted_ = std::move(callback);
}

XtciDeclaration XtciOrders::LastDeclaration() {
    std::lock_guard<std::mutex> lock(lock_);
    return last_;
}

}  // namespace labserver
