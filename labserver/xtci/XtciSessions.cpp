/*
 * Answers the discovery and session requests of the controller, and holds the table of running
 * sessions that other answers check against. Opening a session puts a key account with an empty
 * login under a random id; the client sends that id back as "ocsid", and the checks look it up
 * until the session is ended. The table, the server list and the key account callback are used
 * under lock_, which is not recursive, so methods that lock for themselves are called before a
 * caller takes it. Changes made by requests or to logins are followed by SaveLocked, so that the
 * store file keeps up with memory.
 */
#include "labserver/xtci/XtciSessions.h"

#include <openssl/rand.h>
#include <pugixml.hpp>

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace labserver {

namespace {

class StringWriter : public pugi::xml_writer {
public:
    explicit StringWriter(std::string& out) : out_(out) {}
    void write(const void* data, size_t size) override { out_.append(static_cast<const char*>(data), size); }

private:
    std::string& out_;
};

// The children of a fragment as text, values escaped by the writer.
std::string FragmentText(const pugi::xml_node& parent) {
    // The children are printed one by one, so the parent's own tag stays out: a "content" root
    // with one "ocsid" child gives just the "ocsid" element.
    std::string out;
    StringWriter writer(out);
    for (auto child : parent.children())
        child.print(writer, "", pugi::format_raw, pugi::encoding_utf8);
    return out;
}

// The node is a handle passed by value, so what is appended here lands in the caller's document.
void AddServer(pugi::xml_node parent, const XtciServerEntry& server) {
    parent.append_child("url").text() = server.Url.c_str();
    parent.append_child("dtd_url").text() = server.DtdUrl.c_str();
}

// Each byte gives two digits, high half first (0xA7 becomes "a7"), so an id has 32. A failing
// random source throws, since a guessable id would let one client use another's session.
std::string RandomSessionId() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw std::runtime_error("no random bytes for a session id");
    static const char hex[] = "0123456789abcdef";
    std::string id;
    for (unsigned char b : bytes) {
        id += hex[b >> 4];
        id += hex[b & 15];
    }
    return id;
}

}  // namespace

// The responders hold this, so the object must outlive the endpoint's use of them. baseUrl_ is not
// guarded by lock_, hence the call belongs before requests are served.
void XtciSessions::Install(XtciEndpoint& endpoint, std::function<std::string()> baseUrl) {
    baseUrl_ = std::move(baseUrl);
    endpoint.SetResponder("xtci2_request", [this](const XtciRequestRecord&) { return Discovery(); });
    endpoint.SetResponder("session_request", [this](const XtciRequestRecord& request) { return Open(request); });
    endpoint.SetResponder("endsession_request", [this](const XtciRequestRecord& request) { return End(request); });
}

void XtciSessions::SetStoreFile(std::filesystem::path file) {
    std::lock_guard<std::mutex> lock(lock_);
    storeFile_ = std::move(file);
    std::ifstream in(storeFile_);
    std::string line;
    while (std::getline(in, line)) {
        // A line needs a non-empty id before its first tab, otherwise it is skipped. A missing
        // file simply yields no lines.
        const auto tab = line.find('\t');
        if (tab == std::string::npos || tab == 0)
            continue;
        const std::string rest = line.substr(tab + 1);
        // The second tab is optional: "ab<TAB>1" gives key account "1" and no login, as substr
        // with npos takes the whole rest.
        const auto second = rest.find('\t');
        sessions_[line.substr(0, tab)] = {rest.substr(0, second),
                                          second == std::string::npos ? std::string() : rest.substr(second + 1)};
    }
}

void XtciSessions::SetServedKeyAccounts(std::function<std::vector<std::string>()> served) {
    std::lock_guard<std::mutex> lock(lock_);
    served_ = std::move(served);
}

bool XtciSessions::Serves(const std::string& keyAccount) {
    // The callback is copied under the lock and called outside it, so that it may be slow or use
    // this object without a deadlock.
    std::function<std::vector<std::string>()> served;
    {
        std::lock_guard<std::mutex> lock(lock_);
        served = served_;
    }
    std::vector<std::string> accounts = served ? served() : std::vector<std::string>{};
    if (accounts.empty())
        accounts = XtciDefaultKeyAccounts;
    return !keyAccount.empty() && std::find(accounts.begin(), accounts.end(), keyAccount) != accounts.end();
}

// The caller must hold lock_. Without a store file the sessions live in memory alone.
void XtciSessions::SaveLocked() {
    if (storeFile_.empty())
        return;
    std::error_code ec;
    std::filesystem::create_directories(storeFile_.parent_path(), ec);
    // The list goes to a second file that is then renamed over the first, so a stop in mid-write
    // leaves the earlier list readable.
    const std::filesystem::path temp = storeFile_.string() + ".new";
    {
        std::ofstream out(temp, std::ios::trunc);
        for (const auto& [id, session] : sessions_)
            if ((session.KeyAccount + session.Login).find_first_of("\t\r\n") == std::string::npos)
                out << id << '\t' << session.KeyAccount << '\t' << session.Login << '\n';
    }
    std::filesystem::rename(temp, storeFile_, ec);
}

void XtciSessions::SetServerList(std::vector<XtciServerEntry> list) {
    std::lock_guard<std::mutex> lock(lock_);
    list_ = std::move(list);
}

XtciServerEntry XtciSessions::Self() const {
    const std::string base = baseUrl_ ? baseUrl_() : std::string();
    const auto scheme = base.find("://");
    // For an "http" base the "://" is found at 4, so the host starts at 7; a base without a scheme
    // is taken whole.
    const std::string host = scheme == std::string::npos ? base : base.substr(scheme + 3);
    return {host + XtciControllerPath, base + "/xtci/dtd"};
}

XtciAnswer XtciSessions::Discovery() {
    std::vector<XtciServerEntry> list;
    {
        std::lock_guard<std::mutex> lock(lock_);
        list = list_;
    }
    // This server is named at the top in any case, and once more inside the list when none was
    // set.
    const XtciServerEntry self = Self();
    if (list.empty())
        list.push_back(self);
    pugi::xml_document content;
    auto root = content.append_child("content");
    AddServer(root, self);
    auto servers = root.append_child("xtci_servers");
    for (const auto& server : list)
        AddServer(servers.append_child("server"), server);
    XtciAnswer answer;
    answer.Content = FragmentText(root);
    return answer;
}

XtciAnswer XtciSessions::Open(const XtciRequestRecord& request) {
    const std::string account = request.Value("keyacc_id");
    if (account.empty())
        return XtciRefusal(XtciRefusedCode, "no key account");
    if (!Serves(account))
        return XtciRefusal(XtciRefusedCode, "the lab does not serve the key account " + account);
    const std::string id = RandomSessionId();
    {
        std::lock_guard<std::mutex> lock(lock_);
        // The login starts empty, so the new session passes CheckSession but not CheckLogin until
        // SetLogin has run.
        sessions_[id] = {account, {}};
        SaveLocked();
    }
    pugi::xml_document content;
    auto root = content.append_child("content");
    root.append_child("ocsid").text() = id.c_str();
    XtciAnswer answer;
    answer.Content = FragmentText(root);
    return answer;
}

XtciAnswer XtciSessions::End(const XtciRequestRecord& request) {
    if (auto refused = CheckSession(request))
        return *refused;
    std::lock_guard<std::mutex> lock(lock_);
    // Should another request have ended the session since the check, erase finds nothing and the
    // answer is still a success.
    sessions_.erase(request.Value("ocsid"));
    SaveLocked();
    return {};
}

std::optional<std::string> XtciSessions::KeyAccountOf(const std::string& ocsid) {
    std::lock_guard<std::mutex> lock(lock_);
    auto it = sessions_.find(ocsid);
    if (it == sessions_.end())
        return std::nullopt;
    return it->second.KeyAccount;
}

size_t XtciSessions::Count() {
    std::lock_guard<std::mutex> lock(lock_);
    return sessions_.size();
}

std::optional<XtciAnswer> XtciSessions::CheckSession(const XtciRequestRecord& request) {
    if (KeyAccountOf(request.Value("ocsid")))
        return std::nullopt;
    return XtciRefusal(XtciRefusedCode, "unknown session");
}

std::optional<XtciAnswer> XtciSessions::CheckLogin(const XtciRequestRecord& request) {
    if (auto refused = CheckSession(request))
        return refused;
    const std::string ocsid = request.Value("ocsid");
    // The session can end between the two look-ups; the account is then "", which Serves refuses.
    // Asking Serves again also stops a session whose key account is no longer served.
    const std::string account = KeyAccountOf(ocsid).value_or("");
    if (!Serves(account))
        return XtciRefusal(XtciRefusedCode, "the lab does not serve the key account " + account);
    if (LoginOf(ocsid).empty())
        return XtciRefusal(XtciLoginFailedCode, "no customer logged in in this session");
    return std::nullopt;
}

std::string XtciSessions::LoginOf(const std::string& ocsid) {
    std::lock_guard<std::mutex> lock(lock_);
    auto it = sessions_.find(ocsid);
    return it == sessions_.end() ? std::string() : it->second.Login;
}

void XtciSessions::SetLogin(const std::string& ocsid, const std::string& login) {
    std::lock_guard<std::mutex> lock(lock_);
    auto it = sessions_.find(ocsid);
    if (it == sessions_.end())
        return;
    it->second.Login = login;
    SaveLocked();
}

// The comparison is exact, so from must have the stored lower-case form. It must not be empty, as
// that would match the sessions without a login.
void XtciSessions::RenameLogin(const std::string& from, const std::string& to) {
    std::lock_guard<std::mutex> lock(lock_);
    for (auto& [id, session] : sessions_)
        if (session.Login == from)
            session.Login = to;
    SaveLocked();
}

}  // namespace labserver
