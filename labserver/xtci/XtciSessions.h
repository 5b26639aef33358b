#pragma once
// The lab server's real answers for finding the order server and for sessions:
//   xtci2_request       names this server (its controller address and DTD base)
//                       and the server list (this server alone unless set)
//   session_request     a fresh 128-bit random "ocsid" for the "keyacc_id"
//   endsession_request  ends the session; an unknown "ocsid" gets UnknownSessionCode
// Other answers that need a session check it with CheckSession.
#include "labserver/xtci/XtciEndpoint.h"

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace labserver {

// The server's error code for a request whose "ocsid" it does not know.
inline constexpr const char* XtciUnknownSessionCode = "20";
// ... and for a session request without a key account.
inline constexpr const char* XtciNoKeyAccountCode = "3";

struct XtciServerEntry {
    std::string Url;     // host, port and path, without scheme
    std::string DtdUrl;  // without the trailing "/"
};

class XtciSessions {
public:
    // baseUrl gives "http(s)://127.0.0.1:port" of the running server.
    void Install(XtciEndpoint& endpoint, std::function<std::string()> baseUrl);

    // Keeps the running sessions in this file (one "ocsid<TAB>key account" a line),
    // read now and rewritten on each change, so that they outlive a restart.
    void SetStoreFile(std::filesystem::path file);

    // The list the discovery answer names; empty: this server alone.
    void SetServerList(std::vector<XtciServerEntry> list);
    // What the discovery answer names as this server (the default from baseUrl).
    XtciServerEntry Self() const;

    // The key account of a running session, or nothing.
    std::optional<std::string> KeyAccountOf(const std::string& ocsid);
    size_t Count();
    // Nothing when the request's "ocsid" belongs to a running session, else the error answer.
    std::optional<XtciAnswer> CheckSession(const XtciRequestRecord& request);

private:
    XtciAnswer Discovery();
    XtciAnswer Open(const XtciRequestRecord& request);
    XtciAnswer End(const XtciRequestRecord& request);

    void SaveLocked();

    std::function<std::string()> baseUrl_;
    std::filesystem::path storeFile_;
    std::mutex lock_;
    std::vector<XtciServerEntry> list_;
    std::map<std::string, std::string> sessions_;  // ocsid -> key account
};

}  // namespace labserver
