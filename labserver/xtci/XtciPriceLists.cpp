/*
 * Answers the two price list requests and supplies the order limits, all from one XML file that is
 * parsed afresh on every call, so an edit takes effect with the next request. Install stores the
 * folder and registers both responders; each goes through Answer, which checks the session, finds
 * its key account and has Content cut out the wanted list as raw XML. Without a folder or a
 * readable file, Content and KeyAccounts give nothing, while Limits gives the defaults.
 */
#include "labserver/xtci/XtciPriceLists.h"

#include <pugixml.hpp>

#include <charconv>
#include <cstring>

namespace labserver {

namespace {

// A limit of the data: a decimal from 1 to 2^31 - 1, or none when the attribute is missing.
bool ReadLimit(const pugi::xml_node& node, const char* name, int64_t& limit) {
    const pugi::xml_attribute attribute = node.attribute(name);
    // A missing attribute counts as success and leaves limit as the caller set it, so defaults
    // survive; a caller that needs the attribute must test for it first.
    if (!attribute)
        return true;
    const char* text = attribute.value();
    const char* end = text + std::strlen(text);
    int64_t value = 0;
    const auto [stop, error] = std::from_chars(text, end, value);
    // from_chars stops at the first character that is no digit, so "12x" parses as 12 but leaves
    // stop before end and is refused, as are "" and " 12".
    if (error != std::errc() || stop != end || value < 1 || value > INT32_MAX)
        return false;
    limit = value;
    return true;
}

class StringWriter : public pugi::xml_writer {
public:
    explicit StringWriter(std::string& out) : out_(out) {}
    void write(const void* data, size_t size) override { out_.append(static_cast<const char*>(data), size); }

private:
    std::string& out_;
};

}  // namespace

void XtciPriceLists::Install(XtciEndpoint& endpoint, XtciSessions& sessions, std::filesystem::path priceFolder) {
    folder_ = std::move(priceFolder);
    // The responders hold this object and sessions by reference, so both must outlive the
    // endpoint's use of them.
    endpoint.SetResponder("articlelist_request", [this, &sessions](const XtciRequestRecord& request) {
        return Answer(sessions, request, "articlelist");
    });
    endpoint.SetResponder("transferlist_request", [this, &sessions](const XtciRequestRecord& request) {
        return Answer(sessions, request, "transferlist");
    });
}

std::string XtciPriceLists::Content(const std::string& keyAccount, const std::string& list, bool orderTexts) const {
    if (folder_.empty())
        return {};
    pugi::xml_document doc;
    if (!doc.load_file((folder_ / XtciPriceListsFile).c_str()))
        return {};
    // A missing root or account gives pugixml's null node, whose lookups are null too, so the one
    // test of data covers every gap.
    const pugi::xml_node account = doc.child("pricelists").find_child_by_attribute("keyaccount", "id", keyAccount.c_str());
    pugi::xml_node data = account.child(list.c_str());
    if (!data)
        return {};
    if (!orderTexts)
        for (pugi::xml_node article : data.children())
            while (pugi::xml_node lines = article.child("order_txt_lines"))
                article.remove_child(lines);
    std::string out;
    StringWriter writer(out);
    for (pugi::xml_node child : data.children())
        if (child.type() == pugi::node_element)
            child.print(writer, "", pugi::format_raw, pugi::encoding_utf8);
    return out;
}

std::vector<std::string> XtciPriceLists::KeyAccounts() const {
    std::vector<std::string> ids;
    pugi::xml_document doc;
    if (folder_.empty() || !doc.load_file((folder_ / XtciPriceListsFile).c_str()))
        return ids;
    for (pugi::xml_node account : doc.child("pricelists").children("keyaccount"))
        if (!std::string(account.attribute("id").value()).empty())
            ids.push_back(account.attribute("id").value());
    return ids;
}

int64_t XtciOrderLimits::QuantityOf(int32_t formatId) const {
    const auto found = QuantityByFormat.find(formatId);
    return found == QuantityByFormat.end() ? MaxQuantity : found->second;
}

std::optional<XtciOrderLimits> XtciPriceLists::Limits(const std::string& keyAccount) const {
    XtciOrderLimits limits;
    pugi::xml_document doc;
    if (folder_.empty() || !doc.load_file((folder_ / XtciPriceListsFile).c_str()))
        return limits;
    const pugi::xml_node data = doc.child("pricelists").child("orderlimits");
    if (!ReadLimit(data, "positions", limits.MaxPositions) || !ReadLimit(data, "quantity", limits.MaxQuantity))
        return std::nullopt;
    // Only this key account's entries are read, so a broken limit of another account does no harm
    // here, whereas one broken article entry makes the whole result none.
    for (pugi::xml_node account : data.children("keyaccount"))
        if (keyAccount == account.attribute("id").value() && !ReadLimit(account, "positions", limits.MaxPositions))
            return std::nullopt;
    for (pugi::xml_node article : data.children("article")) {
        int64_t format = 0;
        int64_t quantity = 0;
        // ReadLimit lets a missing attribute pass, hence the separate tests; its upper bound of
        // 2^31 - 1 makes the cast below lossless. A repeated format_id keeps the last quantity.
        if (!article.attribute("format_id") || !ReadLimit(article, "format_id", format) || !article.attribute("quantity") ||
            !ReadLimit(article, "quantity", quantity))
            return std::nullopt;
        limits.QuantityByFormat[static_cast<int32_t>(format)] = quantity;
    }
    return limits;
}

XtciAnswer XtciPriceLists::Answer(XtciSessions& sessions, const XtciRequestRecord& request,
                                  const std::string& list) const {
    if (auto refused = sessions.CheckSession(request))
        return *refused;
    const std::string account = sessions.KeyAccountOf(request.Value("ocsid")).value_or("");
    const std::string content = Content(account, list, request.Attribute("ordertxt") == "yes");
    // A list without child elements ends here too, since Content prints elements only.
    if (content.empty())
        return XtciRefusal(XtciLabFaultCode, "the lab has no price data for key account " + account);
    XtciAnswer answer;
    answer.Content = content;
    return answer;
}

}  // namespace labserver
