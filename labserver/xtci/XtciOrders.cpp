#include "labserver/xtci/XtciOrders.h"

#include <pugixml.hpp>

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

}  // namespace

void XtciOrders::Install(XtciEndpoint& endpoint, XtciSessions& sessions, XtciPriceLists& priceLists,
                         std::function<std::string()> baseUrl) {
    baseUrl_ = std::move(baseUrl);
    for (const char* root : {"orderdeclaration_request", "cdorderdeclaration_request"})
        endpoint.SetResponder(root, [this, &sessions, &priceLists](const XtciRequestRecord& request) {
            return Declare(sessions, priceLists, request);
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
