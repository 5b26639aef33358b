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

#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class TXTCIArticle;
class TXTCIArticleModel;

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

    // ---- Price lists, product update and expo mode
    // Downloads the transfer list ("{Data}/tl<id>.dat") and the article list
    // ("{Data}/al<id>.dat") of the current key account, or of every key account in
    // turn (the current one is the same afterwards). A key account's two files are
    // written only once both answers are in, so a failure leaves its old pair.
    void DownloadKeyAccPriceLists(bool currentOnly);
    // Builds the price models from the stored price lists (downloading them first
    // when asked): all key accounts, or the one of a product group. The models
    // in place stay when building fails.
    void LoadPriceModels(bool download, const std::string& productGroupId);
    // Makes the "xtci" entries of the exchange list the lab's articles: each entry
    // whose format id its key account's model offers becomes a copy of that article
    // with the entry's id, group, type and page range; the others leave the list.
    void UpdateProducts(TXchgList& exchangeList, bool download, const std::string& productGroupId) override;
    void SetExpoModeFolder(const std::string& folder) override;
    std::string GetExpoModeFolder();
    // When the price lists were made: the modification time of the oldest file the
    // models came from (0 before any model was built).
    std::time_t PriceListDate();
    std::time_t GetPriceListDate() override { return PriceListDate(); }

    // ---- Cart pricing and price queries, in the caller's thread, under PricingLock()
    void CalculateCart(TUVOOrder& order) override;
    void GetUpsellingHint(const TCartItemList& items, std::string& hint) override;
    void CheckCartMix(const TCartItemList& items, const TCartItemData* newItem, std::string& message) override;
    void CheckOrderItemCount(const TCartItemList& items, bool atLimitTest, std::string& message) override;
    TProductItem* FindProductByFormatId(const std::string& formatId, TProductItemList& products, bool teaserOnly,
                                        TXchgList& exchangeList) override;
    void GetPriceList(const TProductItem* product, TPriceList& prices) override;
    void GetShippingPriceList(const std::string& productGroupId, TPriceList& prices) override;
    bool HasDiscountLevels(const std::string& productGroupId) override;
    bool HasShippingThreshold(const std::string& productGroupId) override;
    void GetDiscountLevelList(const std::string& productGroupId, TDiscountLevelList& levels) override;
    void GetShippingThreshold(const std::string& productGroupId, TPriceList& values) override;
    void GetShippingArticle(TUVOShippingCharges& info, const std::string& productGroupId, bool download) override;
    bool HasShippingAddress(const TUVOOrder& order) override;

    // ---- CD orders (XTCICDOrder.cpp): the order text from the server or made
    // here, the pictures rendered into the order folder, then the disc. The
    // order thread writes "order.txt" and collects the disc's files; the
    // layout and the write run on the main thread, where the recorder lives.
    void CreateCDOrderOnline(TUVOOrder& order) override;
    void CreateCDOrderOffline(TUVOOrder& order) override;
    void WriteOrderOnCD(TUVOOrder& order);

    // ---- The HTML price list of the catalogue (error 207 when it cannot be built)
    void GetHTMLPriceList(const TProductItemList& products, int32_t width, std::string& html,
                          const std::string& priceListStyle) override;

    // Guards the price models, the articles' current prices, the current key
    // account while a cart is priced, and the shipping article's delivery type
    // while the price list borrows it. Taken before SessionLock(), never after.
    std::recursive_mutex& PricingLock() { return pricingLock_; }

    // ---- The online order: declaration, upload under the server's control, finish (XTCIOrder.cpp)
    // Prices the cart, makes the order folder, declares the order (rendering its
    // pictures into the folder), uploads, finishes and closes the session.
    void CreateOnlineOrder(TUVOOrder& order) override;
    // Sends the files the server names until it answers that none is left, writing
    // "resume.dat" after each. Raises with the place "XTCI.TXTCI.Upload".
    void Upload(TUVOOrder& order) override;
    // The order number: "ExpoMode" in expo mode, else the server's answer.
    void OrderFinish(TUVOOrder& order);
    // Continues an interrupted upload in its old server session; afterwards the
    // order road is back in the key account it was in.
    void ResumeOnlineOrderCreation(TUVOOrder& order, const std::shared_ptr<TUVOOrderResume>& resume) override;
    // In the order's old session: the upload control tells whether the lab still
    // waits for a file (not placed); when it has them all, the finish the program
    // sent goes again and the lab names the order's number.
    TLabOrderAnswer QueryOrderState(const TUVOOrderResume& resume) override;
    std::shared_ptr<TUVOOrderResume> PendingUpload() override;

    // The upload in progress (or left behind by a failure); guarded, any thread.
    std::shared_ptr<TUVOOrderResume> UploadState();
    void SetUploadState(std::shared_ptr<TUVOOrderResume> state);

    // The model of a product group's key account: Exception "Can not find
    // XTCIArticleModel for ProductGroupID: <id>" when no model was ever built,
    // "Could not find the matching ArticleModel" when the key account has none.
    TXTCIArticleModel* ModelForGroup(const std::string& productGroupId);
    std::string KeyAccountIdForGroup(const std::string& productGroupId);
    TXTCIKeyAccountList KeyAccounts();

private:
    // The session table and key account a resume replaces by the order's old
    // session, and gives back afterwards.
    struct TResumeSession {
        TXTCIKeyAccount KeyAccount;
        TXTCISessionList Sessions;
    };
    TResumeSession EnterResumeSession(const std::string& sessionId);
    void LeaveResumeSession(const TResumeSession& left);

    // Builds the model of one key account from its stored price lists.
    std::unique_ptr<TXTCIArticleModel> BuildArticleModel(const TXTCIKeyAccount& account, std::time_t& fileTime);
    void DownloadPriceListsOfCurrent();
    void CheckPriceListAge();

    // Whether every host that an answer of the discovery names is the host of a configured server.
    bool KnownHost(const std::string& url) const;

    std::mutex resumeLock_;
    std::shared_ptr<TUVOOrderResume> resume_;
    std::recursive_mutex pricingLock_;
    std::recursive_mutex sessionLock_;
    std::string expoModeFolder_;
    std::time_t priceListDate_ = 0;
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
// The text under the HTML price list ("" for none); the prices screen sets it.
std::string GetPriceListBottomText();
void SetPriceListBottomText(const std::string& text);
// The two colours the rows of the HTML price list alternate without a style
// sheet; "#FFFFFF" for an empty one. The start-up sets them from the settings.
void SetPriceListRowColors(const std::string& first, const std::string& second);
std::pair<std::string, std::string> GetPriceListRowColors();

// The file of a key account's stored article list ("al") or transfer list ("tl"),
// its placeholder expanded. A key account id that is not one plain file-name part
// (letters, digits, "-", "_", "." but not leading) raises EUVOException code 2.
std::string PriceListFileName(const char* kind, const std::string& keyAccountId);

// The disc folder of a CD order: customer id and order number joined by "_" as one
// file-name part (letters, digits, "-", "_", "." kept, anything else "_", no
// leading dot, at most 64 characters); "" when either is empty (the disc's root).
std::string CDOrderFolderName(const std::string& customerId, const std::string& orderId);
// The server's Base64 order text as lines (CR LF or LF); false when it is empty,
// larger than the cap or no Base64.
inline constexpr size_t kMaxCDOrderTextSize = 16u << 20;
bool DecodeCDOrderText(const std::string& base64, std::vector<std::string>& lines);

// Registers TXTCI as protocol type 0 and TXTCIArticle as the kind "xtci" (once; again
// after the protocols were reset).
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
