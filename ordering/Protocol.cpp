/*
 * Gives the protocol base class its default operations, which all throw, and keeps the registry
 * from which protocol objects are made. A protocol class is registered under a type number;
 * CreateProtocol then looks that number up, calls the stored class to get an object and fills in
 * its settings. Registration therefore has to come before creation. The registry is shared by the
 * whole program and its functions take one mutex around each access.
 */
#include "ordering/Protocol.h"

#include "core/NameLists.h"
#include "core/UVOErrors.h"

#include <mutex>

void TProtocol::SetXChgDocument(const platform::xml::Document& document) { XChgDocument = document; }

// Throws on every path, and the defaults below depend on that. The operation name is joined to
// ErrorPlace(), so the error tells which call a protocol does not support.
void TProtocol::NotImplemented(const char* operation) const {
    throw EUVOException(2, ErrorPlace() + "." + operation, "Abstract Error", "EAbstractError");
}

// Defaults for operations a protocol does not override: the gap shows up as an exception at the
// call, not at compile time. The names are plain strings, so renaming a method means changing its
// text as well.
void TProtocol::CreateSession() { NotImplemented("CreateSession"); }
void TProtocol::RenewSession(bool) { NotImplemented("RenewSession"); }
void TProtocol::CloseSession(bool) { NotImplemented("CloseSession"); }
void TProtocol::UserLogin(const std::string&, const std::string&) { NotImplemented("UserLogin"); }
void TProtocol::UserRegistration(const TUVOUser&) { NotImplemented("UserRegistration"); }
void TProtocol::GetUserData(TUVOUser&) { NotImplemented("GetUserData"); }
void TProtocol::UpdateUserData(const TUVOUser&) { NotImplemented("UpdateUserData"); }
void TProtocol::UpdateProducts(TXchgList&, bool, const std::string&) { NotImplemented("UpdateProducts"); }
void TProtocol::GetShippingArticle(TUVOShippingCharges&, const std::string&, bool) {
    NotImplemented("GetShippingArticle");
}
void TProtocol::GetCountryList(TUVOCountryList&) { NotImplemented("GetCountryList"); }
void TProtocol::GetPickupStoreList(TUVOPickupStoreList&, const std::string&, const std::string&) {
    NotImplemented("GetPickupStoreList");
}
void TProtocol::GetPaymentInfoList(TUVOPaymentInfoList&) { NotImplemented("GetPaymentInfoList"); }
void TProtocol::GetCreditCardTypeList(TUVOCreditCardTypeList&) { NotImplemented("GetCreditCardTypeList"); }
void TProtocol::CheckCoupon(TUVOCoupon&) { NotImplemented("CheckCoupon"); }
void TProtocol::CheckCartMix(const TCartItemList&, const TCartItemData*, std::string&) {
    NotImplemented("CheckCartMix");
}
void TProtocol::CheckOrderItemCount(const TCartItemList&, bool, std::string&) {
    NotImplemented("CheckOrderItemCount");
}
void TProtocol::CalculateCart(TUVOOrder&) { NotImplemented("CalculateCart"); }
void TProtocol::RecalculateCart(TUVOOrder&) { NotImplemented("RecalculateCart"); }
void TProtocol::GetUpsellingHint(const TCartItemList&, std::string&) { NotImplemented("GetUpsellingHint"); }
// Has no return statement, since control does not come back from NotImplemented. If that function
// ever returned, this one would have undefined behaviour.
TProductItem* TProtocol::FindProductByFormatId(const std::string&, TProductItemList&, bool, TXchgList&) {
    NotImplemented("FindProductByFormatId");
}
void TProtocol::GetPriceList(const TProductItem*, TPriceList&) { NotImplemented("GetPriceList"); }
void TProtocol::GetShippingPriceList(const std::string&, TPriceList&) { NotImplemented("GetShippingPriceList"); }
void TProtocol::CreateOnlineOrder(TUVOOrder&) { NotImplemented("CreateOnlineOrder"); }
void TProtocol::CreateCDOrderOnline(TUVOOrder&) { NotImplemented("CreateCDOrderOnline"); }
void TProtocol::CreateCDOrderOffline(TUVOOrder&) { NotImplemented("CreateCDOrderOffline"); }
void TProtocol::GetUserSecurityQuestion(TUVOUser&) { NotImplemented("GetUserSecurityQuestion"); }
void TProtocol::RequestNewUserPassword(const std::string&, const std::string&) {
    NotImplemented("RequestNewUserPassword");
}
// A protocol that does not override this question, or the next one, answers with an exception, not
// with false.
bool TProtocol::HasDiscountLevels(const std::string&) { NotImplemented("HasDiscountLevels"); }
bool TProtocol::HasShippingThreshold(const std::string&) { NotImplemented("HasShippingThreshold"); }
void TProtocol::GetDiscountLevelList(const std::string&, TDiscountLevelList&) {
    NotImplemented("GetDiscountLevelList");
}
void TProtocol::GetShippingThreshold(const std::string&, TPriceList&) { NotImplemented("GetShippingThreshold"); }
void TProtocol::ResumeOnlineOrderCreation(TUVOOrder&, const std::shared_ptr<TUVOOrderResume>&) {
    NotImplemented("ResumeOnlineOrderCreation");
}
void TProtocol::Upload(TUVOOrder&) { NotImplemented("Upload"); }
void TProtocol::GetHTMLPriceList(const TProductItemList&, int32_t, std::string&, const std::string&) {
    NotImplemented("GetHTMLPriceList");
}
void TProtocol::SetExpoModeFolder(const std::string&) { NotImplemented("SetExpoModeFolder"); }
bool TProtocol::HasShippingAddress(const TUVOOrder&) { NotImplemented("HasShippingAddress"); }

namespace {

// The protocol classes by the decimal text of their type number; created on first registration.
struct TProtocolRegistry {
    // Guards `classes`, both the pointer and the list behind it.
    std::mutex lock;
    std::unique_ptr<TClassList<TProtocolClass>> classes;
};

// A static inside the function is built on the first call, so code that registers during program
// start finds it ready whatever the order of initialisation. C++ also makes that first
// construction thread-safe.
TProtocolRegistry& Protocols() {
    static TProtocolRegistry registry;
    return registry;
}

}  // namespace

// Passes the class to Add without looking for an existing entry; RegisterProtocolOnce is the
// variant that keeps one. The key is decimal text: to_string promotes the uint8_t to int, so type
// 7 is stored under "7".
void RegisterProtocol(uint8_t type, TProtocolClass cls) {
    auto& registry = Protocols();
    std::lock_guard guard(registry.lock);
    // The list is missing before the first registration and again after ResetProtocolClasses.
    if (!registry.classes)
        registry.classes = std::make_unique<TClassList<TProtocolClass>>();
    registry.classes->Add(std::to_string(type), std::move(cls));
}

void RegisterProtocolOnce(uint8_t type, TProtocolClass cls) {
    auto& registry = Protocols();
    std::lock_guard guard(registry.lock);
    if (!registry.classes)
        registry.classes = std::make_unique<TClassList<TProtocolClass>>();
    // The lookup and the Add share one lock, so two threads registering the same type cannot both
    // find it missing.
    if (!registry.classes->Items().count(std::to_string(type)))
        registry.classes->Add(std::to_string(type), std::move(cls));
}

// Removes every registration; the next one starts a new list. Protocol objects already created
// belong to their callers and are not held here.
void ResetProtocolClasses() {
    auto& registry = Protocols();
    std::lock_guard guard(registry.lock);
    registry.classes.reset();
}

// Returns an empty class when nothing has been registered. The result is returned by value, so the
// caller can use it after the lock is released.
TProtocolClass FindProtocolClass(uint8_t type) {
    auto& registry = Protocols();
    std::lock_guard guard(registry.lock);
    if (!registry.classes)
        return {};
    return registry.classes->Find(std::to_string(type));
}

// Returns a finished protocol or throws, never null. The lock is already free when the class is
// called, so a protocol's constructor may use the registry itself without a deadlock.
std::unique_ptr<TProtocol> CreateProtocol(uint8_t type, const std::string& languageCode, const std::string& locale,
                                          int32_t priceCheckDays, const platform::xml::Document& exchangeDocument) {
    TProtocolClass cls;
    try {
        // A lookup that throws leaves `cls` empty, so it ends in the same message as an empty
        // result.
        cls = FindProtocolClass(type);
    } catch (...) {
    }
    if (!cls)
        throw Exception("Invalid protocol type. Protocol is not implemented!");
    std::unique_ptr<TProtocol> protocol;
    try {
        // An exception from the constructor is dropped and replaced by the general message below;
        // its own text does not reach the caller.
        protocol = cls();
    } catch (...) {
    }
    if (!protocol)
        throw Exception("Error creating protocol!");
    // Settings are assigned after construction, so a protocol's constructor cannot read them yet.
    // The exchange document comes last, when the language, locale and price check days are in
    // place.
    protocol->LanguageCode = languageCode;
    protocol->Locale = locale;
    protocol->PriceCheckDays = priceCheckDays;
    protocol->Cancelled = false;
    protocol->SetXChgDocument(exchangeDocument);
    return protocol;
}
