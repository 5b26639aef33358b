#pragma once
// The application's one entry to the order protocol. It loads the exchange data
// ("XChg.dat"), creates the protocol by its type number, and offers every
// server operation in two forms: request operations, each in a worker thread
// of its own that reports to a completion handler on the main thread, and
// pass-through operations that run in the caller's thread. It keeps the list of
// running request threads, so that one cancel stops them all, and bundles the
// order lists under one completion handler.
//
// A request fills results of its own; they reach the caller's record or list
// on the main thread, just before its completion handler runs, and only while
// the request has not been cancelled.
#include "core/Threads.h"
#include "core/UVOErrors.h"
#include "ordering/ExchangeData.h"
#include "ordering/OrderRecords.h"
#include "ordering/Protocol.h"
#include "platform/xml/Xml.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class TINA;
class TProductItemList;

// A completion handler: code 0 is success, -1 a request that never ran its work.
using TOIDoneHandler = std::function<void(TUVOError& error)>;

// The base of the request threads: runs DoWork once and keeps its outcome.
class TOIThread : public TUVOThread {
public:
    explicit TOIThread(std::string name) : TUVOThread(std::move(name)) {}

    // The request's work, in the worker (or, for the start-up product update, in the caller's thread).
    virtual void DoWork() = 0;
    // Main thread: hands the thread's own results to the caller's records.
    virtual void Handover() {}
    // Whether Handover runs for this outcome: as a rule only after success.
    virtual bool HandsOver() const { return Error.Code == 0; }

    TUVOError Error = ErrorPending;
    TProtocol* Protocol = nullptr;  // not owned
    TOIDoneHandler OnDone;          // main thread only
    bool Deliver = true;            // main thread only; a cancel clears it

protected:
    void Execute() override;
};

class TUVOOrderInterface {
public:
    // Loads the exchange data (from `resources`, else through the resource
    // manager) and creates the protocol of the type. Raises Exception "could not
    // read from Xchg.dat", "Invalid protocol type. Protocol is not implemented!"
    // or "Error creating protocol!".
    TUVOOrderInterface(uint8_t protocolType, const std::string& languageCode, const std::string& locale,
                       int32_t priceCheckDays, TResourceReader resources = {});
    // Stops the running requests without reporting them.
    ~TUVOOrderInterface();
    TUVOOrderInterface(const TUVOOrderInterface&) = delete;
    TUVOOrderInterface& operator=(const TUVOOrderInterface&) = delete;

    // Reads "XChg.dat" again when the resources have it (else keeps the document)
    // and rebuilds the exchange list from it. An entry without "type" or of an
    // unknown kind ends the list with a report line.
    void LoadXChg();

    // Request operations: each starts its thread and returns at once.
    void UserLogin(TUVOUser& user, TOIDoneHandler done);
    void UserRegistration(TUVOUser& user, TOIDoneHandler done);
    void UpdateUserData(const TUVOUser& user, TOIDoneHandler done);
    void GetCountryList(TUVOCountryList& list, TOIDoneHandler done);
    void GetPickupStoreList(TUVOPickupStoreList& list, const std::string& zip, const std::string& city,
                            TOIDoneHandler done);
    void GetPaymentInfoList(TUVOPaymentInfoList& list, TOIDoneHandler done);
    void GetCreditCardTypeList(TUVOCreditCardTypeList& list, TOIDoneHandler done);
    void CheckCoupon(TUVOCoupon& coupon, TOIDoneHandler done);
    void CreateOnlineOrder(TUVOOrder& order, TOIDoneHandler done);
    void CreateCDOrderOnline(TUVOOrder& order, TOIDoneHandler done);
    void CreateCDOrderOffline(TUVOOrder& order, TOIDoneHandler done);
    // The resume record is shared with the upload, which keeps it while it runs.
    void ResumeOnlineOrderCreation(const std::shared_ptr<TUVOOrderResume>& resume, TUVOOrder& order,
                                   TOIDoneHandler done);
    // Asks the lab what it holds of the order of a resume record (see
    // TProtocol::QueryOrderState); the answer reaches `answer`, then the handler runs.
    void QueryOrderState(const std::shared_ptr<const TUVOOrderResume>& resume, TLabOrderAnswer& answer,
                         TOIDoneHandler done);
    void GetUserSecurityQuestion(TUVOUser& user, TOIDoneHandler done);
    void RequestNewUserPassword(const std::string& login, const std::string& answer, TOIDoneHandler done);
    // The protocol's product update (downloading the price lists when async),
    // then the catalogue's products are linked to the exchange entries by id.
    // Without async it runs as UpdateProductsSync without a handler.
    void UpdateProducts(TProductItemList& products, bool async, TOIDoneHandler done, const std::string& groupId);
    // In the caller's thread, from the price lists already stored; failures raise.
    void UpdateProductsSync(TProductItemList& products);

    // The country, payment and card-brand lists and the product update under one
    // handler, called once: with the first error, or with code 0 after the last.
    // While more than one request runs, nothing starts and the handler gets the
    // busy error (code 41) on the main thread.
    void GetOrderLists(TUVOCountryList& countries, TUVOPaymentInfoList& payments, TUVOCreditCardTypeList& cardTypes,
                       TProductItemList& products, const std::string& groupId, TOIDoneHandler done);

    // Pass-through operations, in the caller's thread.
    void CalculateCart(TUVOOrder& order);
    void RecalculateCart(TUVOOrder& order);
    void CheckCartMix(const TCartItemList& cart, const TCartItemData* newItem, std::string& message);
    void GetUpsellingHint(const TCartItemList& cart, std::string& hint);
    TProductItem* FindProductByFormatId(const std::string& formatId, TProductItemList& products, bool teaserOnly);
    void GetPriceList(const TProductItem* product, TPriceList& prices);
    void GetHTMLPriceList(const TProductItemList& products, int32_t width, std::string& html,
                          const std::string& priceListStyle);
    void SetExpoModeFolder(const std::string& folder);
    // When the local price data were made (the oldest price file); 0 when unknown.
    std::time_t GetPriceListDate() { return protocol_->GetPriceListDate(); }

    // The upload an online order left behind when it failed after its declaration:
    // what a Retry resumes instead of declaring the order again. Nothing otherwise.
    std::shared_ptr<TUVOOrderResume> PendingUpload() { return protocol_->PendingUpload(); }

    // The application's cancel question; the protocol gets it too.
    void SetProgressCallback(std::function<void()> method);
    // Stops every running request: their handlers are never called and their
    // results are dropped; the first of them to end reaches CancelDone.
    void Cancel();
    int RunningCount();

    TProtocol& Protocol() { return *protocol_; }
    uint8_t ProtocolType() const { return protocolType_; }
    bool Cancelled() const { return protocol_->Cancelled; }
    const TXchgList& ExchangeList() const { return exchangeList_; }
    const platform::xml::Document& ExchangeDocument() const { return *exchangeDocument_; }

    // The application's cancel completion method.
    TOIDoneHandler CancelDone;
    // The error of the thread that finished last.
    TUVOError LastError;

    // The busy error of GetOrderLists.
    static constexpr int32_t BusyErrorCode = 41;

private:
    template <class T, class... Args>
    std::shared_ptr<T> MakeThread(TOIDoneHandler done, Args&&... args);
    void Start(const std::shared_ptr<TOIThread>& thread);
    void Track(const std::shared_ptr<TOIThread>& thread);
    void ThreadTerminated(TOIThread* thread);
    void StartProductUpdate(TProductItemList& products, TOIDoneHandler done, const std::string& groupId);
    friend class TOIGetProductListThread;
    // Main thread: the updated entries become the exchange list and the products are linked to them.
    void TakeExchangeList(TXchgList list, TProductItemList& products);
    void ReplaceExchangeList(TXchgList list);

    uint8_t protocolType_ = 0;
    TINA* httpClient_ = nullptr;  // not owned
    std::unique_ptr<TProtocol> protocol_;
    std::function<void()> cancelQuery_;
    TResourceReader resources_;
    std::optional<platform::xml::Document> exchangeDocument_;
    TXchgList exchangeList_;
    // Lists replaced by a reload or an update: the catalogue may still point at their entries.
    std::vector<TXchgList> retiredLists_;
    std::vector<std::shared_ptr<TOIThread>> running_;
    std::mutex threadLock_;  // guards running_
    TOIDoneHandler batchDone_;
    // Cleared when the interface goes, so that a cancel button left behind does nothing.
    std::shared_ptr<std::atomic<TUVOOrderInterface*>> alive_;
};

// Builds the entries of an exchange document as the interface does: each "xchg"
// child of the document element of a registered kind; the first entry that fails
// ends the list (with a report line when report is set).
void LoadExchangeEntries(const platform::xml::Document& document, TXchgList& list, bool report);
