/*
 * Turns the parsed exchange document into the settings of the order protocol and finds the key
 * account that serves a product group. All reading happens in the constructor; the lookups then
 * walk the key accounts in file order, and the first match wins. The client id and the master key
 * account live outside the object, in two values shared by the whole process, so reading another
 * configuration can change what the two getters return.
 */
#include "ordering/xtci/XTCIProtocolConfig.h"

#include "core/AppInfo.h"
#include "core/StringUtils.h"
#include "core/DataFiles.h"

#include <atomic>

namespace {

// Atomic, because the getters take no lock and may run while another thread reads a configuration.
std::atomic<int32_t> clientId{0};
std::atomic<int32_t> masterKeyAccountId{-1};

// An empty text gives no ids at all, but empty parts between bars are kept: "a||b" gives "a", ""
// and "b".
std::vector<std::string> SplitGroupIds(const std::string& text) {
    std::vector<std::string> ids;
    if (text.empty())
        return ids;
    size_t start = 0;
    for (;;) {
        const size_t bar = text.find('|', start);
        // At the last part there is no bar, and the huge count that results makes substr take
        // everything up to the end.
        ids.push_back(text.substr(start, bar - start));
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    return ids;
}

// 0 when the attribute is missing; a text that is no integer raises EConvertError.
int32_t AttributeInt(const platform::xml::Node& node, const char* name) {
    auto text = node.Attribute(name);
    return text ? StrToInt(*text) : 0;
}

}  // namespace

bool IsTeaserKeyAccount(const TXTCIKeyAccount& account) {
    std::string joined;
    for (size_t i = 0; i < account.GroupIds.size(); ++i)
        joined += (i ? "|" : "") + account.GroupIds[i];
    // This search is case-sensitive, unlike the lookups by group id.
    return joined.find("Teaser") != std::string::npos;
}

TXTCIProtocolConfig::TXTCIProtocolConfig(const platform::xml::Document* exchangeDocument)
    : ClientName(GetAppInfo().ProductName), ClientVersion(GetAppInfo().ProductVersion) {
    // Returning before the reset leaves the shared ids of an earlier configuration in place.
    if (!exchangeDocument)
        return;
    // A configuration read anew names its master key account itself: none unless it says so.
    masterKeyAccountId = -1;
    const auto root = exchangeDocument->DocumentElement();
    if (!root)
        return;
    for (const auto& config : root.ChildElements()) {
        if (config.Name() != "protocol_config" || !SameText(config.Attribute("type").value_or(""), "xtci"))
            continue;
        Version = config.Attribute("version").value_or("");
        clientId = AttributeInt(config, "client_id");
        if (auto servers = config.ChildElement("servers")) {
            // SSL stays on when the attribute is missing or unreadable; only a clear false value
            // turns it off.
            UseSSL = StrToBoolDef(servers.Attribute("use_ssl").value_or(""), true);
            for (const auto& server : servers.ChildElements()) {
                if (server.Name() != "server")
                    continue;
                // The slash is added because a request joins its root name directly to this base
                // address.
                Servers.push_back({server.Attribute("controller_url").value_or(""),
                                   server.Attribute("dtd_url").value_or("") + "/"});
            }
        }
        if (auto accounts = config.ChildElement("keyaccounts")) {
            masterKeyAccountId = StrToIntDef(accounts.Attribute("master_key_account_id").value_or(""), -1);
            for (const auto& ka : accounts.ChildElements()) {
                if (ka.Name() != "ka")
                    continue;
                TXTCIKeyAccount account;
                account.Id = ka.Attribute("id").value_or("");
                account.GroupIds = SplitGroupIds(ka.Attribute("groupids").value_or(""));
                account.MaxOrderItems = AttributeInt(ka, "maxorderitems");
                KeyAccounts.push_back(std::move(account));
            }
            // The first key account is current until SetCurrentKeyAccount picks another.
            if (!KeyAccounts.empty())
                CurrentKeyAccount = KeyAccounts.front();
        }
        // Only the first matching element is read; later ones are ignored.
        break;
    }
}

std::string TXTCIProtocolConfig::KeyAccountIdForGroup(const std::string& groupId) const {
    for (const auto& account : KeyAccounts)
        for (const auto& id : account.GroupIds)
            if (SameText(id, groupId))
                return account.Id;
    return {};
}

void TXTCIProtocolConfig::KeyAccountForGroup(const std::string& groupId, TXTCIKeyAccount& account) const {
    for (const auto& candidate : KeyAccounts)
        for (const auto& id : candidate.GroupIds)
            if (SameText(id, groupId)) {
                account = candidate;
                return;
            }
}

void TXTCIProtocolConfig::SetCurrentKeyAccount(const std::string& id) {
    for (const auto& account : KeyAccounts)
        if (account.Id == id) {
            CurrentKeyAccount = account;
            return;
        }
}

int32_t GetXTCIClientId() { return clientId; }
int32_t GetMasterKeyAccountId() { return masterKeyAccountId; }
