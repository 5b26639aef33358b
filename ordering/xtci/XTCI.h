#pragma once
// The protocol of the lab's order server: XML requests and answers over HTTP or
// HTTPS. This is its core: the configuration from the exchange data, the
// discovery of the working order server with failover, one server session per
// key account, and SendXTCIRequest, through which every request goes.
//
// Every request operation follows one frame (Request below): the request of its
// kind on the current server's DTD base, the session first, the kind's values,
// sent with use_ssl and progress, the answer's head checked, its content read,
// any failure raised with the place "XTCI.TXTCI.<operation>".
#include "core/UVOErrors.h"
#include "ordering/Protocol.h"
#include "ordering/xtci/XTCIProtocolConfig.h"
#include "ordering/xtci/XTCIRequest.h"
#include "ordering/xtci/XTCIResponse.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct TXTCISession {
    std::string SessionId;  // the server's "ocsid"
    std::string KeyAccountId;
    bool operator==(const TXTCISession&) const = default;
};
using TXTCISessionList = std::vector<TXTCISession>;

// How a request operation sends.
struct TXTCIFrame {
    bool Progress = true;   // the upload control request alone sends without
    bool CheckHead = true;  // false: the reader looks at the head itself
};

class TXTCI : public TProtocol {
public:
    TXTCI();
    ~TXTCI() override;

    // Keeps the document and reads the configuration from it.
    void SetXChgDocument(const platform::xml::Document& document) override;
    std::string ErrorPlace() const override { return "XTCI.TXTCI"; }

    // Finds the working order server: each configured server in turn gets an
    // "xtci2" request; the first that answers names the current server and the
    // server list, which replaces the configured one. Never raises: a failure is
    // logged, kept as the discovery's error, and the current server stays as it was.
    void InitXtciServers();
    void CreateSession() override;
    void RenewSession(bool clear) override;
    // Never raises; on failure the session stays in the table.
    void CloseSession(bool normal) override;

    // The customer's account and the lists of the order screens (XTCIAccount.cpp).
    void UserLogin(const std::string& login, const std::string& password) override;
    void UserRegistration(const TUVOUser& user) override;
    void GetUserData(TUVOUser& user) override;
    // Raises its failures, the server's refusal among them, so that the account
    // screen shows them instead of closing as if the change had been made.
    void UpdateUserData(const TUVOUser& user) override;
    void GetUserSecurityQuestion(TUVOUser& user) override;
    void RequestNewUserPassword(const std::string& login, const std::string& answer) override;
    void GetCountryList(TUVOCountryList& list) override;
    void GetPickupStoreList(TUVOPickupStoreList& list, const std::string& zip, const std::string& city) override;
    void GetPaymentInfoList(TUVOPaymentInfoList& list) override;
    void GetCreditCardTypeList(TUVOCreditCardTypeList& list) override;
    void CheckCoupon(TUVOCoupon& coupon) override;
    // The coupon articles of the checks so far; a coupon points at one of them.
    std::vector<std::unique_ptr<TXTCIArticle>> CouponArticles;
    std::mutex CouponLock;  // guards CouponArticles

    // The session of the current key account, or "".
    std::string GetSession();
    // Empties the current key account's entry, so that it no longer matches.
    void ClearSession();
    // Replaces the current key account's session, else appends an entry.
    void SetSession(const std::string& sessionId);
    TXTCISessionList Sessions();
    void SetSessions(TXTCISessionList sessions);

    // Posts the request and reads the answer (an empty url: the current
    // server's). A "server_error" answer raises its mapped code. Failures are
    // raised with the place "XTCI.TXTCI.SendXTCIRequest".
    std::unique_ptr<TXTCIResponse> SendXTCIRequest(bool useSSL, const TXTCIRequest& request, const std::string& url,
                                                   bool showProgress);

    // The frame of every request operation (see the top of this file).
    template <class TRequest, class Fill, class Read>
    void Request(const std::string& operation, Fill&& fill, Read&& read, TXTCIFrame frame = {});

    // Copies taken under the session lock: workers read them while another
    // thread may change them.
    TXTCIServer CurrentServer();
    TXTCIServerList Servers();
    bool UseSSL();
    std::string CurrentKeyAccountId();
    void SetCurrentKeyAccount(const std::string& id);
    // Why the last discovery found no server (code 0 after a successful one).
    TUVOError DiscoveryError();

    // The configuration; read it under SessionLock() when other threads may run.
    TXTCIProtocolConfig& Config() { return *config_; }
    std::recursive_mutex& SessionLock() { return sessionLock_; }

    // The upload in progress, and the folder of the expo mode ("" when off).
    std::shared_ptr<TUVOOrderResume> Resume;
    std::string ExpoModeFolder;

private:
    // Whether every host that an answer of the discovery names is the host of a configured server.
    bool KnownHost(const std::string& url) const;

    std::recursive_mutex sessionLock_;
    std::unique_ptr<TXTCIProtocolConfig> config_;
    std::vector<std::string> configuredHosts_;  // of the servers in the exchange data
    TXTCISessionList sessions_;
    TUVOError discoveryError_;
};

// The host of a server address without scheme ("host:port/path"), lower case.
std::string XtciServerHost(const std::string& url);

// The note the HTML price list shows; set when a protocol object is created.
std::string GetPriceNote();
void SetPriceNote(const std::string& note);

// Registers TXTCI as protocol type 0 and TXTCIArticle as the kind "xtci" (once).
// The program entry calls it before anything else: a static library's unit start
// would run only when something links the unit in.
void RegisterXTCIProtocol();

template <class TRequest, class Fill, class Read>
void TXTCI::Request(const std::string& operation, Fill&& fill, Read&& read, TXTCIFrame frame) {
    try {
        TRequest request(CurrentServer().DtdUrl);
        if constexpr (requires(TRequest& r) { r.SetOcsid(std::string()); })
            request.SetOcsid(GetSession());
        fill(request);
        std::unique_ptr<TXTCIResponse> response = SendXTCIRequest(UseSSL(), request, {}, frame.Progress);
        if (frame.CheckHead)
            response->CheckError();
        read(*response);
    } catch (const std::exception& e) {
        throw EUVOException::CreateFromException(e, "XTCI.TXTCI." + operation);
    }
}
