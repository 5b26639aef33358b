#pragma once
// The order protocol's configuration from the "protocol_config" element of
// "XChg.dat": the order servers, "use_ssl" and the key accounts with their
// product groups and item limits.
#include <cstdint>
#include <string>
#include <vector>

namespace platform::xml {
class Document;
}

struct TXTCIServer {
    std::string Url;     // host and path of the order server, without scheme
    std::string DtdUrl;  // base address of the request DTDs, with a trailing "/"
    bool operator==(const TXTCIServer&) const = default;
};
using TXTCIServerList = std::vector<TXTCIServer>;

struct TXTCIKeyAccount {
    std::string Id;
    std::vector<std::string> GroupIds;
    int32_t MaxOrderItems = 0;
    bool operator==(const TXTCIKeyAccount&) const = default;
};
using TXTCIKeyAccountList = std::vector<TXTCIKeyAccount>;

// Whether a key account serves the trial offer: its group ids, joined with "|",
// hold "Teaser" anywhere.
bool IsTeaserKeyAccount(const TXTCIKeyAccount& account);

class TXTCIProtocolConfig {
public:
    // Reads the first "protocol_config" of type "xtci" (any case) under the
    // document element; without a document only the client texts are set.
    // A "ka" whose "maxorderitems" is not an integer raises EConvertError.
    explicit TXTCIProtocolConfig(const platform::xml::Document* exchangeDocument);

    // The first key account (in file order) that lists the group, ignoring case; "" when none.
    std::string KeyAccountIdForGroup(const std::string& groupId) const;
    // Copies that key account into `account`; leaves it unchanged when none.
    void KeyAccountForGroup(const std::string& groupId, TXTCIKeyAccount& account) const;
    // Makes the key account with exactly this id current; nothing when none.
    void SetCurrentKeyAccount(const std::string& id);

    std::string ClientName;     // the product name of the version block
    std::string ClientVersion;  // its product version
    std::string Version;        // sent as server_protocol
    TXTCIServer CurrentServer;  // empty until the server discovery names one
    TXTCIServerList Servers;
    bool UseSSL = true;
    TXTCIKeyAccountList KeyAccounts;
    TXTCIKeyAccount CurrentKeyAccount;
};

// Set when a configuration is read: the installation's client id and the
// master key account (-1 when absent or not a number).
int32_t GetXTCIClientId();
int32_t GetMasterKeyAccountId();
