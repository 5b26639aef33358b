#pragma once
// The lab server's real answers for finding the order server and for sessions:
//   xtci2_request       names this server (its controller address and DTD base)
//                       and the server list (this server alone unless set)
//   session_request     a fresh 128-bit random "ocsid" for the "keyacc_id", when the
//                       lab serves that key account (else XtciRefusedCode)
//   endsession_request  ends the session; an unknown "ocsid" gets XtciRefusedCode
// Other answers that need a session check it with CheckSession, those that need a
// customer with CheckLogin. A session remembers its key account and the customer
// who logged in last in it.
#include "labserver/xtci/XtciEndpoint.h"

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace labserver {

// The key accounts a lab without price data serves (those of the bundled data).
inline const std::vector<std::string> XtciDefaultKeyAccounts = {"1", "2", "3"};

struct XtciServerEntry {
    std::string Url;     // host, port and path, without scheme
    std::string DtdUrl;  // without the trailing "/"
};

class XtciSessions {
public:
    // baseUrl gives "http(s)://127.0.0.1:port" of the running server.
    void Install(XtciEndpoint& endpoint, std::function<std::string()> baseUrl);

    // Keeps the running sessions in this file (one "ocsid<TAB>key account<TAB>login"
    // a line), read now and rewritten on each change, so that they outlive a restart.
    void SetStoreFile(std::filesystem::path file);
    // The key accounts the lab serves, asked at each session request; none given or
    // an empty list: XtciDefaultKeyAccounts.
    void SetServedKeyAccounts(std::function<std::vector<std::string>()> served);
    bool Serves(const std::string& keyAccount);

    // The list the discovery answer names; empty: this server alone.
    void SetServerList(std::vector<XtciServerEntry> list);
    // What the discovery answer names as this server (the default from baseUrl).
    XtciServerEntry Self() const;

    // The key account of a running session, or nothing.
    std::optional<std::string> KeyAccountOf(const std::string& ocsid);
    size_t Count();
    // Nothing when the request's "ocsid" belongs to a running session, else the error answer.
    std::optional<XtciAnswer> CheckSession(const XtciRequestRecord& request);
    // Nothing when the request's session runs for a key account the lab serves and a
    // customer logged in in it, else the error answer.
    std::optional<XtciAnswer> CheckLogin(const XtciRequestRecord& request);

    // The login (lower case) of the customer of a session; "" when none logged in.
    std::string LoginOf(const std::string& ocsid);
    void SetLogin(const std::string& ocsid, const std::string& login);
    // A customer's new login follows into every session of the old one.
    void RenameLogin(const std::string& from, const std::string& to);

private:
    XtciAnswer Discovery();
    XtciAnswer Open(const XtciRequestRecord& request);
    XtciAnswer End(const XtciRequestRecord& request);

    void SaveLocked();

    struct Session {
        std::string KeyAccount;
        std::string Login;  // lower case; "" before a login
    };

    std::function<std::string()> baseUrl_;
    std::function<std::vector<std::string>()> served_;
    std::filesystem::path storeFile_;
    std::mutex lock_;
    std::vector<XtciServerEntry> list_;
    std::map<std::string, Session> sessions_;  // by ocsid
};

}  // namespace labserver
