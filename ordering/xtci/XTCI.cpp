/*
 * Talks to the order server: a request object becomes XML text, goes out through the HTTP client
 * and comes back as a response object or an exception. The exchange document supplies the servers;
 * InitXtciServers asks them which one to use, and CreateSession opens a session there for the
 * current key account. Configuration, sessions and the last discovery error are shared under
 * sessionLock_, which has to be recursive because methods that hold it call others that take it
 * again. The texts and colours of the price list are kept apart from this, in module variables
 * with their own lock.
 */
#include "ordering/xtci/XTCI.h"

#include "core/DebugUtils.h"
#include "core/ResStrings.h"
#include "core/StringUtils.h"
#include "ordering/AppHooks.h"
#include "ordering/HttpClient.h"
#include "ordering/xtci/XTCIArticle.h"

#include <algorithm>
#include <cctype>

namespace {

// Also compared with an error's location at the end of SendXTCIRequest, so errors raised there
// must use this same constant.
constexpr const char* SendPlace = "XTCI.TXTCI.SendXTCIRequest";
constexpr const char* DiscoveryPlace = "XTCI.TXTCI.InitXtciServers";
constexpr const char* NoOrderServer = "no order server";
constexpr int ResPriceNote = 512501;

std::mutex priceNoteLock;  // the texts and colours of the HTML price list
std::string priceNote;
std::string priceListBottomText;
std::string priceListRowColor1 = "#FFFFFF";
std::string priceListRowColor2 = "#FFFFFF";

// The elements whose values travel only over an encrypted connection.
bool IsSecretElement(const std::string& name) {
    // Compares whole element names. A new request element with confidential content has to be
    // added here, or CarriesSecrets will let it pass over plain HTTP.
    for (const char* secret : {"pwd", "sec_answer", "cc_number", "cc_validation_code", "debit_account_number"})
        if (SameText(name, secret))
            return true;
    return false;
}

// Searches the tree below the node to any depth and stops at the first hit. The node's own name is
// not tested, and a listed element without text does not count.
bool CarriesSecrets(const platform::xml::Node& node) {
    for (const auto& child : node.ChildElements()) {
        if (IsSecretElement(child.Name()) && !child.Text().empty())
            return true;
        if (CarriesSecrets(child))
            return true;
    }
    return false;
}

}  // namespace

std::string GetPriceListBottomText() {
    std::lock_guard lock(priceNoteLock);
    return priceListBottomText;
}

void SetPriceListBottomText(const std::string& text) {
    std::lock_guard lock(priceNoteLock);
    priceListBottomText = text;
}

// An empty colour means white, so readers get a usable value for both rows.
void SetPriceListRowColors(const std::string& first, const std::string& second) {
    std::lock_guard lock(priceNoteLock);
    priceListRowColor1 = first.empty() ? "#FFFFFF" : first;
    priceListRowColor2 = second.empty() ? "#FFFFFF" : second;
}

// Both colours are read under one lock, so the pair can't mix the values of two
// SetPriceListRowColors calls.
std::pair<std::string, std::string> GetPriceListRowColors() {
    std::lock_guard lock(priceNoteLock);
    return {priceListRowColor1, priceListRowColor2};
}

std::string GetPriceNote() {
    std::lock_guard lock(priceNoteLock);
    return priceNote;
}

void SetPriceNote(const std::string& note) {
    std::lock_guard lock(priceNoteLock);
    priceNote = note;
}

// The factory creates a new protocol object whenever it is called, and its constructor also sets
// the default price note.
void RegisterXTCIProtocol() {
    RegisterXTCIArticleClass();
    RegisterProtocolOnce(ProtocolTypeXTCI, [] { return std::make_unique<TXTCI>(); });
}

std::string XtciServerHost(const std::string& url) {
    std::string host = url.substr(0, url.find_first_of("/?#"));
    // Cut after the path is gone, so an "@" in the path has no effect. The last one counts,
    // because the host follows it.
    if (auto at = host.rfind('@'); at != std::string::npos)
        host.erase(0, at + 1);
    if (!host.empty() && host.front() == '[') {
        // Brackets enclose an IPv6 host whose colons are not a port: "[a:b]:80" gives "a:b".
        // Without the closing bracket the rest is kept.
        const auto close = host.find(']');
        host = close == std::string::npos ? host.substr(1) : host.substr(1, close - 1);
    } else if (auto colon = host.find(':'); colon != std::string::npos && colon == host.rfind(':')) {
        // A single colon starts a port and is cut off with it; several colons mean a bare IPv6
        // host, which stays whole.
        host.erase(colon);
    }
    // Host names ignore letter case. The unsigned parameter is needed because tolower is undefined
    // for negative values.
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
    return host;
}

// A configuration without a document stands in until the exchange data arrive, so the other
// methods can use config_ without a null check.
TXTCI::TXTCI() : config_(std::make_unique<TXTCIProtocolConfig>(nullptr)) {
    SetPriceNote(ResString(ResPriceNote, "Sollten sich hier angegebene Preise geändert haben, erfolgt eine "
                                         "automatische Aktualisierung beim Login."));
}

TXTCI::~TXTCI() = default;

void TXTCI::SetXChgDocument(const platform::xml::Document& document) {
    TProtocol::SetXChgDocument(document);
    // Reads the document stored by the base class, hence the order of the two calls. It is built
    // before the lock is taken, which then covers just the exchange and the host list.
    auto config = std::make_unique<TXTCIProtocolConfig>(&*XChgDocument);
    std::lock_guard lock(sessionLock_);
    config_ = std::move(config);
    // Filled from the exchange data alone. Discovery later replaces config_->Servers but leaves
    // this list as it is, so an answer from a server can't widen the set of accepted hosts.
    configuredHosts_.clear();
    for (const auto& server : config_->Servers)
        configuredHosts_.push_back(XtciServerHost(server.Url));
}

TXTCIServer TXTCI::CurrentServer() {
    std::lock_guard lock(sessionLock_);
    return config_->CurrentServer;
}

TXTCIServerList TXTCI::Servers() {
    std::lock_guard lock(sessionLock_);
    return config_->Servers;
}

bool TXTCI::UseSSL() {
    std::lock_guard lock(sessionLock_);
    return config_->UseSSL;
}

std::string TXTCI::CurrentKeyAccountId() {
    std::lock_guard lock(sessionLock_);
    return config_->CurrentKeyAccount.Id;
}

// Sessions are looked up by the current account, so this also switches the session GetSession
// returns; those of other accounts are kept.
void TXTCI::SetCurrentKeyAccount(const std::string& id) {
    std::lock_guard lock(sessionLock_);
    config_->SetCurrentKeyAccount(id);
}

TUVOError TXTCI::DiscoveryError() {
    std::lock_guard lock(sessionLock_);
    return discoveryError_;
}

// Takes no lock, so the caller has to hold it. Port and path are ignored in the comparison, and an
// address without a host is not known.
bool TXTCI::KnownHost(const std::string& url) const {
    const std::string host = XtciServerHost(url);
    return !host.empty() && std::find(configuredHosts_.begin(), configuredHosts_.end(), host) != configuredHosts_.end();
}

std::unique_ptr<TXTCIResponse> TXTCI::SendXTCIRequest(bool useSSL, const TXTCIRequest& request,
                                                      const std::string& url, bool showProgress) {
    try {
        if (showProgress)
            OrderNotifyApp(OrderNotify::Server, {}, 0, CancelMethod);
        const std::string text = request.GetText();
        WriteProtocolLog(text);
        // Checked before the client is used, so a refused request does not leave the program.
        if (!useSSL && CarriesSecrets(request.Root))
            throw EUVOException(2, SendPlace,
                                "passwords, security answers and payment data are sent only over an encrypted "
                                "connection (use_ssl is off)",
                                request.RootName());
        // Discovery passes an address because there may be no current server yet; the session
        // requests leave it empty and go to the current one.
        const std::string target = url.empty() ? CurrentServer().Url : url;
        if (target.empty())
            throw EUVOException(40, SendPlace, NoOrderServer);
        TINA& ina = HTTPClient ? *HTTPClient : GetINA();
        // The addresses have no scheme, so the flag alone decides between encrypted and plain
        // transport. The last argument limits the size of the answer.
        const std::string answer =
            ina.SendHTTPRequest((useSSL ? "https://" : "http://") + target, text, {}, XTCIMaxAnswerBytes);
        WriteProtocolLog(answer);
        auto response = std::make_unique<TXTCIResponse>(answer);
        // Server errors are raised here, while other errors stay in the returned response: callers
        // have to call CheckError before they read from it.
        if (response->IsServerError()) {
            TUVOError error = response->GetError();
            // An error answer that claims success is still a failure.
            if (!IsError(error))
                MakeError(118, error.Location.empty() ? "XTCI.TXTCIResponse" : error.Location, "0",
                          "server_error", error);
            throw EUVOException::CreateFromError(error);
        }
        return response;
    } catch (const EUVOException& e) {
        // Errors that already name this place go on unchanged; the rest are given it here or in
        // the next handler.
        if (e.Error.Location == SendPlace)
            throw;
        throw EUVOException::CreateFromException(e, SendPlace);
    } catch (const std::exception& e) {
        throw EUVOException::CreateFromException(e, SendPlace);
    }
}

void TXTCI::InitXtciServers() {
    std::lock_guard lock(sessionLock_);
    // A copy, so the loop does not depend on config_->Servers, which is replaced by the server's
    // own list on success.
    const TXTCIServerList servers = config_->Servers;
    if (servers.empty()) {
        MakeError(40, DiscoveryPlace, "no order server configured", {}, discoveryError_);
        return;
    }
    try {
        for (size_t i = 0; i < servers.size(); ++i) {
            TXTCIXtci2Request request(servers[i].DtdUrl);
            request.SetClientName(config_->ClientName);
            request.SetClientVersion(config_->ClientVersion);
            request.SetServerProtocol(config_->Version);
            std::unique_ptr<TXTCIResponse> response;
            try {
                response = SendXTCIRequest(config_->UseSSL, request, servers[i].Url, true);
            } catch (const std::exception&) {
                // A failed request, including a server error raised by SendXTCIRequest, moves on
                // to the next server. With three servers that all fail, the third one's error is
                // the one kept.
                if (i + 1 == servers.size())
                    throw;
                continue;
            }
            // An answer, even an error answer, ends the search.
            response->CheckError();
            const TXTCIServer current = response->GetServer();
            const TXTCIServerList list = response->GetServerList();
            if (current.Url.empty())
                throw Exception("The order server named no server");
            // Only servers of the exchange data's hosts are ever talked to.
            if (!KnownHost(current.Url))
                throw Exception("The order server named a host that is not configured: " + XtciServerHost(current.Url));
            // The whole list is checked before anything is stored: one unknown host rejects the
            // answer and leaves the current server and the list as they were.
            for (const auto& server : list)
                if (!KnownHost(server.Url))
                    throw Exception("The order server's list names a host that is not configured: " +
                                    XtciServerHost(server.Url));
            config_->CurrentServer = current;
            config_->Servers = list;
            discoveryError_ = ErrorNone;
            return;
        }
    } catch (const std::exception& e) {
        // Logged and kept, not raised.
        discoveryError_ = EUVOException::CreateFromException(e, DiscoveryPlace).Error;
    }
}

void TXTCI::CreateSession() {
    // Held across the requests, so two threads can't open two sessions for one account; the second
    // waits and then finds the first one's session.
    std::lock_guard lock(sessionLock_);
    if (config_->CurrentServer.Url.empty()) {
        // Does not throw on a failed discovery, so success is read from whether a server is set
        // afterwards.
        InitXtciServers();
        if (config_->CurrentServer.Url.empty()) {
            // The discovery's failure, with its kind (the extra text): what the customer is told.
            const TUVOError& cause = discoveryError_;
            throw EUVOException(cause.Code != 0 ? cause.Code : 40, "XTCI.TXTCI.CreateSession",
                                cause.Detail.empty() ? NoOrderServer : cause.Detail,
                                cause.Extra.empty() ? NoOrderServer : cause.Extra);
        }
    }
    // An existing session of the current account is kept; a new one needs ClearSession first, as
    // in RenewSession with clear.
    if (!GetSession().empty())
        return;
    try {
        TXTCISessionRequest request(config_->CurrentServer.DtdUrl);
        request.SetKeyaccId(config_->CurrentKeyAccount.Id);
        request.SetClientName(config_->ClientName);
        request.SetClientVersion(config_->ClientVersion);
        request.SetClientId(GetXTCIClientId());
        request.SetServerProtocol(config_->Version);
        auto response = SendXTCIRequest(config_->UseSSL, request, {}, true);
        response->CheckError();
        const std::string session = response->GetSession();
        // An answer without an error but also without an id counts as a failure, since an empty id
        // means "no session" everywhere else.
        if (session.empty())
            throw Exception("The order server gave no session");
        SetSession(session);
    } catch (const std::exception& e) {
        throw EUVOException::CreateFromException(e, "XTCI.TXTCI.CreateSession");
    }
}

void TXTCI::RenewSession(bool clear) {
    if (clear)
        ClearSession();
    CreateSession();
}

// A failure is turned into an error record and not raised, so the caller can go on. The session is
// forgotten after the server has confirmed, and therefore stays stored when the request fails.
void TXTCI::CloseSession(bool normal) {
    try {
        TXTCIEndSessionRequest request(CurrentServer().DtdUrl);
        request.SetOcsid(GetSession());
        request.SetMode(normal ? "normal" : "abort");
        auto response = SendXTCIRequest(UseSSL(), request, {}, true);
        response->CheckError();
        ClearSession();
    } catch (const std::exception& e) {
        TUVOError error;
        ExceptionToError(e, "XTCI.TXTCI.CloseSession", error);
    }
}

// Returns an empty text when the current account has no session.
std::string TXTCI::GetSession() {
    std::lock_guard lock(sessionLock_);
    const std::string& account = config_->CurrentKeyAccount.Id;
    for (const auto& entry : sessions_)
        if (entry.KeyAccountId == account)
            return entry.SessionId;
    return {};
}

void TXTCI::ClearSession() {
    std::lock_guard lock(sessionLock_);
    const std::string account = config_->CurrentKeyAccount.Id;
    for (auto& entry : sessions_)
        if (entry.KeyAccountId == account) {
            // The entry is blanked instead of erased, which leaves the list intact while the loop
            // runs over it. Its account goes too, so a later SetSession for a named account adds a
            // new entry.
            entry.SessionId.clear();
            entry.KeyAccountId.clear();
        }
}

void TXTCI::SetSession(const std::string& sessionId) {
    std::lock_guard lock(sessionLock_);
    const std::string& account = config_->CurrentKeyAccount.Id;
    for (auto& entry : sessions_)
        if (entry.KeyAccountId == account) {
            // An account's existing entry is overwritten, so a renewed session does not stand
            // beside the old one.
            entry.SessionId = sessionId;
            return;
        }
    sessions_.push_back({sessionId, account});
}

TXTCISessionList TXTCI::Sessions() {
    std::lock_guard lock(sessionLock_);
    return sessions_;
}

// Replaces the whole list, including sessions of accounts other than the current one.
void TXTCI::SetSessions(TXTCISessionList sessions) {
    std::lock_guard lock(sessionLock_);
    sessions_ = std::move(sessions);
}
