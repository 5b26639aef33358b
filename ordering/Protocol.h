#pragma once
// The order protocol base: every order operation as a virtual operation, the
// few values every protocol needs, and the registry from protocol type number
// to protocol class. A descendant (XTCI) does the work; an operation that a
// protocol leaves out raises an EUVOException in the caller's thread.
#include "ordering/OrderRecords.h"
#include "ordering/ExchangeData.h"
#include "platform/xml/Xml.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TINA;
class TCartItemData;
class TProductItem;
class TProductItemList;

using TCartItemList = std::vector<TCartItemData*>;

class TProtocol {
public:
    TProtocol() = default;
    virtual ~TProtocol() = default;
    TProtocol(const TProtocol&) = delete;
    TProtocol& operator=(const TProtocol&) = delete;

    // Keeps the exchange document for the protocol's life.
    virtual void SetXChgDocument(const platform::xml::Document& document);

    virtual void CreateSession();
    virtual void RenewSession(bool clear);
    virtual void CloseSession(bool normal);
    virtual void UserLogin(const std::string& login, const std::string& password);
    virtual void UserRegistration(const TUVOUser& user);
    virtual void GetUserData(TUVOUser& user);
    virtual void UpdateUserData(const TUVOUser& user);
    virtual void UpdateProducts(TXchgList& exchangeList, bool download, const std::string& productGroupId);
    virtual void GetShippingArticle(TUVOShippingCharges& info, const std::string& productGroupId, bool download);
    virtual void GetCountryList(TUVOCountryList& list);
    virtual void GetPickupStoreList(TUVOPickupStoreList& list, const std::string& zip, const std::string& city);
    virtual void GetPaymentInfoList(TUVOPaymentInfoList& list);
    virtual void GetCreditCardTypeList(TUVOCreditCardTypeList& list);
    virtual void CheckCoupon(TUVOCoupon& coupon);
    virtual void CheckCartMix(const TCartItemList& items, const TCartItemData* newItem, std::string& message);
    virtual void CheckOrderItemCount(const TCartItemList& items, bool atLimitTest, std::string& message);
    virtual void CalculateCart(TUVOOrder& order);
    virtual void RecalculateCart(TUVOOrder& order);
    virtual void GetUpsellingHint(const TCartItemList& items, std::string& hint);
    virtual TProductItem* FindProductByFormatId(const std::string& formatId, TProductItemList& products,
                                                bool teaserOnly, TXchgList& exchangeList);
    virtual void GetPriceList(const TProductItem* product, TPriceList& prices);
    virtual void GetShippingPriceList(const std::string& productGroupId, TPriceList& prices);
    virtual void CreateOnlineOrder(TUVOOrder& order);
    virtual void CreateCDOrderOnline(TUVOOrder& order);
    virtual void CreateCDOrderOffline(TUVOOrder& order);
    virtual void GetUserSecurityQuestion(TUVOUser& user);
    virtual void RequestNewUserPassword(const std::string& login, const std::string& answer);
    virtual bool HasDiscountLevels(const std::string& productGroupId);
    virtual bool HasShippingThreshold(const std::string& productGroupId);
    virtual void GetDiscountLevelList(const std::string& productGroupId, TDiscountLevelList& levels);
    virtual void GetShippingThreshold(const std::string& productGroupId, TPriceList& values);
    // The resume record becomes the upload's state: the protocol keeps it while the upload runs.
    virtual void ResumeOnlineOrderCreation(TUVOOrder& order, const std::shared_ptr<TUVOOrderResume>& resume);
    virtual void Upload(TUVOOrder& order);
    // Never raises; Unknown when the protocol cannot tell.
    virtual TLabOrderAnswer QueryOrderState(const TUVOOrderResume& resume) {
        TLabOrderAnswer answer;
        answer.OrderNumber = resume.OrderNumber;
        answer.State = answer.OrderNumber.empty() ? TLabOrderState::Unknown : TLabOrderState::Placed;
        return answer;
    }
    // The upload that an order left behind when it failed after its declaration
    // (declared, not finished; what a retry resumes), or nothing.
    virtual std::shared_ptr<TUVOOrderResume> PendingUpload() { return nullptr; }
    virtual void GetHTMLPriceList(const TProductItemList& products, int32_t width, std::string& html,
                                  const std::string& priceListStyle);
    virtual void SetExpoModeFolder(const std::string& folder);
    virtual bool HasShippingAddress(const TUVOOrder& order);
    // When the local price data were made (the oldest price file); 0 when unknown.
    virtual std::time_t GetPriceListDate() { return 0; }

    // The place that errors of this protocol name: unit and class joined by a dot.
    virtual std::string ErrorPlace() const { return "Protocol.TProtocol"; }

    TINA* HTTPClient = nullptr;  // not owned; set by the order interface
    std::optional<platform::xml::Document> XChgDocument;
    std::function<void()> CancelMethod;       // the order interface's Cancel
    std::function<void()> CancelQueryMethod;  // asks the user, then cancels
    // Set by a cancel in the main thread, read by the order thread; never cleared by the base.
    std::atomic<bool> Cancelled{false};
    std::string LanguageCode;                 // setting "languagecode"
    std::string Locale;                       // setting "locale"
    int32_t PriceCheckDays = 0;               // setting "prices_check_after_x_days"

protected:
    // Raises the defined error of an operation this protocol does not implement.
    [[noreturn]] void NotImplemented(const char* operation) const;
};

// A protocol class: makes a new protocol object (the virtual constructor).
using TProtocolClass = std::function<std::unique_ptr<TProtocol>()>;

constexpr uint8_t ProtocolTypeXTCI = 0;

// Adds the class under the decimal text of the type; a type already used raises EStringListError.
void RegisterProtocol(uint8_t type, TProtocolClass cls);
// Nothing when no protocol was ever registered; an unknown type raises EAppException.
TProtocolClass FindProtocolClass(uint8_t type);
// Adds the class unless the type has one already (a unit's registration routine may run again).
void RegisterProtocolOnce(uint8_t type, TProtocolClass cls);
// Back to the start: no protocol was ever registered (for tests).
void ResetProtocolClasses();

// Creates and wires the protocol of a type as the order interface does: class lookup
// (nothing or a failure: Exception "Invalid protocol type. Protocol is not implemented!"),
// creation (a failure: Exception "Error creating protocol!"), the settings, a clear cancel
// flag and the exchange document.
std::unique_ptr<TProtocol> CreateProtocol(uint8_t type, const std::string& languageCode, const std::string& locale,
                                          int32_t priceCheckDays, const platform::xml::Document& exchangeDocument);
