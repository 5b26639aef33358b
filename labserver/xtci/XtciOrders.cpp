/*
 * Answers the order declarations of the lab's clients. Install must run first: it registers the
 * handlers and keeps the sessions, price lists and accounts that the other methods use. Declare
 * checks the login, gathers the rules from the lab's data, has the declaration read against them
 * and remembers the result. An accepted online order is then handed to the callback, and an
 * accepted CD order is answered with its numbers and, unless declined, its order text. The
 * remembered declarations, the CD order counter, the callback and the lab's settings are shared
 * between requests and guarded by lock_.
 */
#include "labserver/xtci/XtciOrders.h"

#include "labserver/xtci/XtciCodes.h"
#include "labserver/xtci/XtciOrderText.h"

#include <openssl/evp.h>
#include <pugixml.hpp>

#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace labserver {

namespace {

// Every price of the fragment's articles (their "prices", each with the copies a
// position of its article may hold), or of its "transfers".
std::vector<XtciPriceEntry> Prices(const std::string& content, bool transfers, const XtciOrderLimits& limits) {
    std::vector<XtciPriceEntry> prices;
    // pugixml takes several elements at the top level, which is why a fragment of sibling articles
    // loads without a common root. Empty or unreadable content gives no prices.
    pugi::xml_document doc;
    if (content.empty() || !doc.load_buffer(content.data(), content.size()))
        return prices;
    auto add = [&](const pugi::xml_node& price, int64_t maxQuantity) {
        // The values follow the field order of XtciPriceEntry. An attribute that is missing or no
        // number reads as 0.
        prices.push_back({price.attribute("art_id").as_int(), price.attribute("input_source").as_int(),
                          price.attribute("delivery_type").as_int(), price.attribute("discount_level").as_int(),
                          maxQuantity});
    };
    if (transfers) {
        for (pugi::xml_node transfer : doc.child("transfers").children())
            add(transfer, limits.MaxQuantity);
    } else {
        for (pugi::xml_node article : doc.children("article")) {
            // The bound hangs on the article's format, so all prices of one article share it;
            // shipping prices take the general bound.
            const int64_t maxQuantity = limits.QuantityOf(article.attribute("format_id").as_int());
            for (pugi::xml_node price : article.child("prices").children("price"))
                add(price, maxQuantity);
        }
    }
    return prices;
}

// The page range of every price of the fragment's book articles ("imprio_info"
// "min_pages" and "max_pages").
std::map<int32_t, std::pair<int32_t, int32_t>> BookPages(const std::string& content) {
    std::map<int32_t, std::pair<int32_t, int32_t>> pages;
    pugi::xml_document doc;
    if (content.empty() || !doc.load_buffer(content.data(), content.size()))
        return pages;
    for (pugi::xml_node article : doc.children("article")) {
        const pugi::xml_node imprio = article.child("imprio_info");
        // An article needs both bounds to get a range; one with either missing is left out of the
        // map.
        if (!imprio.attribute("min_pages") || !imprio.attribute("max_pages"))
            continue;
        // Each price has its own art_id, so the range is stored under each of them. If an art_id
        // comes again, the later range replaces the earlier.
        for (pugi::xml_node price : article.child("prices").children("price"))
            pages[price.attribute("art_id").as_int()] = {imprio.attribute("min_pages").as_int(),
                                                         imprio.attribute("max_pages").as_int()};
    }
    return pages;
}

// What the article list says of each art_id, for the order text.
std::map<int32_t, XtciArticleText> ArticleTexts(const std::string& content) {
    std::map<int32_t, XtciArticleText> texts;
    pugi::xml_document doc;
    if (content.empty() || !doc.load_buffer(content.data(), content.size()))
        return texts;
    for (pugi::xml_node article : doc.children("article")) {
        XtciArticleText text;
        text.Description = article.attribute("art_description").value();
        // Missing elements need no test: pugixml gives an empty node, whose attributes and
        // children read as empty.
        const pugi::xml_node lines = article.child("order_txt_lines");
        text.Head = lines.attribute("head").value();
        for (pugi::xml_node line : lines.children("line"))
            text.Lines.push_back(line.text().get());
        text.ImprioType = article.child("imprio_info").attribute("type").value();
        // emplace keeps the first text of an art_id that appears more than once, for instance with
        // several discount levels.
        for (pugi::xml_node price : article.child("prices").children("price"))
            texts.emplace(price.attribute("art_id").as_int(), text);
    }
    return texts;
}

std::string Base64(const std::string& bytes) {
    // Four characters for each started group of three bytes, plus one for the NUL that
    // EVP_EncodeBlock appends. Four bytes need 8 + 1 = 9; the resize to the returned length, 8,
    // then drops the NUL.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return text;
}

std::string NowStamp() {
    const std::time_t now = std::time(nullptr);
    // Local time of the server, as 14 digits. localtime_r fills the caller's own struct, so
    // requests running at once do not share a buffer.
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
    return text;
}

// Meant for text between tags: quotes stay as they are, so the result does not suit an attribute
// value. Each input character is looked at once, so the ampersands written here are not escaped
// again.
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
                         XtciAccounts& accounts, std::function<std::string()> baseUrl) {
    // The handlers capture this object and its pointers refer to the caller's objects, so all of
    // them must live as long as the endpoint may call the handlers.
    baseUrl_ = std::move(baseUrl);
    sessions_ = &sessions;
    priceLists_ = &priceLists;
    accounts_ = &accounts;
    for (const char* root : {"orderdeclaration_request", "cdorderdeclaration_request"})
        endpoint.SetResponder(root, [this](const XtciRequestRecord& request) { return Declare(request); });
    endpoint.SetResponder("mailorderlocation_request", [this, &sessions](const XtciRequestRecord& request) {
        // An open session is enough to ask for the location, whereas Declare requires a login.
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

// Builds the rules afresh for each declaration, so changes to the price lists, stores or coupons
// count from the next one on. It takes lock_ itself and must be called without it.
XtciOrderRules XtciOrders::RulesFor(const std::string& keyAccount, const XtciOrderLimits& limits) {
    XtciOrderRules rules;
    rules.KeyAccount = keyAccount;
    rules.Articles = Prices(priceLists_->Content(keyAccount, "articlelist", false), false, limits);
    rules.BookPages = BookPages(priceLists_->Content(keyAccount, "articlelist", false));
    rules.Transfers = Prices(priceLists_->Content(keyAccount, "transferlist", false), true, limits);
    rules.MaxPositions = limits.MaxPositions;
    {
        std::lock_guard<std::mutex> lock(lock_);
        rules.MaxFileSize = maxFileSize_;
    }
    for (const XtciStore& store : accounts_->Stores())
        rules.StoreIds.insert(store.Id);
    rules.Coupons = accounts_->Coupons();
    rules.CardBrands = XtciAccounts::CardBrands();
    // Whether the declaration counts as secure follows from the server's own base URL, not from
    // the request. rfind with position 0 matches only at the start, and without a URL function the
    // answer is false.
    rules.Secure = baseUrl_ && baseUrl_().rfind("https://", 0) == 0;
    return rules;
}

// Takes lock_ for the customer id, so the caller must not hold it: a std::mutex cannot be locked
// twice by one thread.
std::string XtciOrders::CDOrderText(const std::string& ocsid, const XtciDeclaration& declaration,
                                    const std::string& orderId, const std::string& payNo) {
    XtciOrderTextData data;
    data.KeyAccount = sessions_->KeyAccountOf(ocsid).value_or("");
    data.OrderId = orderId;
    data.PayNo = payNo;
    {
        std::lock_guard<std::mutex> lock(lock_);
        data.MailOrderCustomerId = mailOrderCustomerId_;
    }
    data.DateTime = NowStamp();
    const std::string login = sessions_->LoginOf(ocsid);
    // The names are the keys XtciOrderTextLines looks up; a name missing here would read as empty
    // there.
    for (const char* name : {"salutation", "title", "firstname", "lastname", "company_name", "phone", "cellularphone",
                             "fax", "email", "customer_card", "street", "zip", "city_part", "city", "state_province",
                             "country", "iso_country", "user_id"})
        data.Customer[name] = accounts_->Field(login, name);
    data.Articles = ArticleTexts(priceLists_->Content(data.KeyAccount, "articlelist", true));
    // The price stays 0 without a coupon or when its id is no longer among the lab's coupons.
    for (const XtciCoupon& coupon : accounts_->Coupons())
        if (!declaration.CouponId.empty() && coupon.Id == declaration.CouponId)
            data.CouponPriceHundredths = coupon.PriceHundredths;
    std::string text;
    // Each line ends in CR LF, the last one too.
    for (const std::string& line : XtciOrderTextLines(declaration, data))
        text += line + "\r\n";
    return text;
}

XtciAnswer XtciOrders::Declare(const XtciRequestRecord& request) {
    if (auto refused = sessions_->CheckLogin(request))
        return *refused;
    const std::string ocsid = request.Value("ocsid");
    const std::string keyAccount = sessions_->KeyAccountOf(ocsid).value_or("");
    const std::optional<XtciOrderLimits> limits = priceLists_->Limits(keyAccount);
    // Without usable limits nothing can be checked, so the request is refused before the
    // declaration is read and the last declaration stays as it was.
    if (!limits)
        return XtciRefusal(XtciLabFaultCode, "the lab's order limits are not of their form");
    XtciDeclaration declaration = ReadXtciDeclaration(request.Body, RulesFor(keyAccount, *limits));
    XtciAnswer answer;
    {
        std::lock_guard<std::mutex> lock(lock_);
        // The last declaration is kept whether accepted or not, but the session's file list is
        // replaced only on acceptance. A refused second try therefore leaves the files of the
        // first in place.
        last_ = declaration;
        if (declaration.Accepted())
            declared_[ocsid] = declaration.Files;
    }
    if (declaration.Accepted() && request.Root == "orderdeclaration_request") {
        std::function<void(const std::string&, const XtciDeclaration&)> accepted;
        {
            // The callback is copied under the lock and run after its release, so it may itself
            // call DeclaredFiles or LastDeclaration without a deadlock. The file list is already
            // stored by then. CD orders do not reach the callback.
            std::lock_guard<std::mutex> lock(lock_);
            accepted = onAccepted_;
        }
        if (accepted)
            accepted(ocsid, declaration);
    }
    if (!declaration.Accepted()) {
        answer.ErrorCode = declaration.Code;
        answer.ErrorText = declaration.Error;
    } else if (request.Root == "cdorderdeclaration_request") {
        std::string orderId;
        std::string payNo;
        {
            std::lock_guard<std::mutex> lock(lock_);
            // Counting under the lock gives requests running at once different numbers, and only
            // accepted CD orders use one up. From a counter of 7 the order gets "8" and the
            // payment number "P8".
            orderId = std::to_string(++cdOrderCounter_);
            payNo = "P" + orderId;
        }
        answer.Content = "<ord_id>" + orderId + "</ord_id><pay_no>" + payNo + "</pay_no>";
        // Only the exact value "no" leaves the text out. Base64 keeps its line breaks intact and
        // has no characters that XML would need escaped.
        if (request.Attribute("ordertxt") != "no")
            answer.Content +=
                "<ordertxt>" + Base64(CDOrderText(ocsid, declaration, orderId, payNo)) + "</ordertxt>";
    }
    return answer;
}

std::set<std::string> XtciOrders::DeclaredFiles(const std::string& ocsid) {
    std::lock_guard<std::mutex> lock(lock_);
    // Looked up with find so that asking does not add an entry. An empty set is the answer for a
    // session without an accepted declaration.
    auto it = declared_.find(ocsid);
    return it == declared_.end() ? std::set<std::string>{} : it->second;
}

void XtciOrders::SetOnAccepted(std::function<void(const std::string&, const XtciDeclaration&)> callback) {
    // Replaces the earlier callback; an empty function turns the notice off. A Declare that has
    // already made its copy still runs the old one.
    std::lock_guard<std::mutex> lock(lock_);
    onAccepted_ = std::move(callback);
}

XtciDeclaration XtciOrders::LastDeclaration() {
    // Returns a copy, which later requests cannot change; before the first declaration it holds
    // the default values.
    std::lock_guard<std::mutex> lock(lock_);
    return last_;
}

}  // namespace labserver
