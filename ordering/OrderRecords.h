#pragma once
// The plain records that travel between the application, the order interface
// and the protocol, and the resume file of an interrupted upload ("resume.dat").
#include "core/SysUtils.h"
#include "core/UVOUser.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

class TCart;
class TXTCIArticle;

enum class TDeliveryType : uint8_t { dtPostalDelivery, dtPickupAtStore, dtUnknown, dtUndefined };
using TDeliveryTypeList = std::vector<TDeliveryType>;

// 0 credit card, 1 direct debit, 2 and 3 types without payment data.
using TPaymentType = uint8_t;
constexpr TPaymentType ptCreditCard = 0;
constexpr TPaymentType ptDebit = 1;

using TPriceList = std::vector<float>;

struct TDiscountLevel {
    int32_t Level = 0;
    int32_t MinQuantity = 0;
    bool operator==(const TDiscountLevel&) const = default;
};
using TDiscountLevelList = std::vector<TDiscountLevel>;

struct TUVOCountry {
    std::string Name;
    std::string IsoCode;
};
using TUVOCountryList = std::vector<TUVOCountry>;

struct TUVOCreditCardType {
    std::string Text;
    std::string Brand;
};
using TUVOCreditCardTypeList = std::vector<TUVOCreditCardType>;

struct TUVOPaymentInfo {
    std::string Id;  // the XTCI payment id
    std::string Name;
    TPaymentType PaymentType = 0;
    TDeliveryTypeList DeliveryTypes;
};
using TUVOPaymentInfoList = std::vector<TUVOPaymentInfo>;

struct TUVOPickupStore {
    std::string Id;
    std::string Name;
    std::string Street;
    std::string Zip;
    std::string City;
    std::string Info;
    std::string Phone;
    std::string Fax;
    std::string CustomerId;  // of a mail-order location
    std::string Remark;
};
using TUVOPickupStoreList = std::vector<TUVOPickupStore>;

struct TUVOCreditCardData {
    std::string Brand;
    std::string Holder;
    std::string Number;
    std::string ValidMonth;
    std::string ValidYear;
    std::string ValidationCode;
};

struct TUVODebitData {
    std::string Holder;
    std::string BankName;
    std::string BankCode;
    std::string AccountNumber;
};

struct TUVOShippingCharges {
    TXTCIArticle* ShippingArticle = nullptr;  // not owned
    TDeliveryType DeliveryType = TDeliveryType::dtUndefined;
    std::string Text;
    float Price = 0;
    bool AboveThreshold = false;
    std::string Remark;
};
using TUVOShippingChargesList = std::vector<TUVOShippingCharges>;

struct TUVOCoupon {
    TXTCIArticle* CouponArticle = nullptr;  // not owned; its campaign number goes with the coupon
    std::string CouponId;
    float Value = 0;
    int32_t Number = 0;
};

struct TUVOOrder {
    bool OnlineOrder = false;           // false: CD order
    bool JPEG2000 = false;              // registry "UseJPG2000Compression", online orders only
    bool ResolutionLimitation = false;  // registry "UseResolutionLimitation"
    TCart* Cart = nullptr;              // not owned
    TUVOShippingChargesList ShippingChoices;
    TUVOShippingCharges ShippingCharges;
    TDeliveryType DeliveryType = TDeliveryType::dtUndefined;
    // The cart page has chosen a shipping entry (its preselection or the customer's):
    // the pricing alone always sets a delivery type, so that does not tell.
    bool ShippingChosen = false;
    TUVOCoupon Coupon;
    std::string OrderTitle;
    TUVOPaymentInfo Payment;
    TUVOPickupStore PickupStore;
    TUVOCreditCardData CardData;
    TUVODebitData DebitData;
    TUVOUser Customer;
    std::string OrderNumber;
    std::string MailOrderCustomerId;
    std::string PaymentNumber;
    double OrderTimeStamp = 0;  // days since 30 Dec 1899, as the order documents count
    std::string OrderFolder;
    float OrderTotal = 0;
    int32_t ItemQuantity = 0;
    std::string Text1;
    std::string FirmId;        // setting "firmid"
    std::string DealerNumber;  // setting "dealernumber"
    std::vector<std::string> OrderText;  // lines of "order.txt" for a CD order
    std::string Text2;
    std::string SoftwareId;           // setting "softwareid"
    std::string ProductLineLanguage;  // setting "imprio_language"
    uint8_t OrderKind = 0;            // 1: a resumed upload
};

// Overwrites and empties the order's card and debit data.
void WipePaymentData(TUVOOrder& order);

// The application's language set; filled and used by the application core.
class TUVOLngSet {
public:
    virtual ~TUVOLngSet() = default;
};

// Payment type <-> its text in "resume.dat" and the XTCI "payment_id".
std::string PaymentTypeToText(TPaymentType type);  // Exception "unknown PaymentType"
TPaymentType TextToPaymentType(const std::string& text);  // Exception "unknown ResumePayment: <text>"

// The folder of the order folders: "albaro/orders/" in the user's data folder
// ($XDG_DATA_HOME, ~/.local/share; below $ALBARO_HOME when that is set), so that
// an interrupted upload survives a reboot. EInOutError when there is no data folder.
std::string OrdersFolder();
// The order folder of an order prepared at `when` (local time): "tmp_order_yyyymmddhhnnss"
// in OrdersFolder(), with a trailing "/". CreateOrderFolder makes it and the folders
// on its way (mode 0700, no link followed; EInOutError otherwise) and returns it.
std::string OrderFolderFor(std::time_t when);
std::string CreateOrderFolder(std::time_t when);
// The folder for a new order prepared at `when`: OrderFolderFor of the first second from
// `when` on whose folder is not there yet and is not `taken` (the folder of an order the
// program still has to account for), so that two orders in one second never share a folder.
std::string FreeOrderFolderFor(std::time_t when, const std::string& taken = "");

class EIncompatibleResumeFile : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "EIncompatibleResumeFile"; }
};

// How far the upload of an online order has come, kept in "resume.dat" of the order folder.
class TUVOOrderResume {
public:
    TUVOOrderResume() = default;  // empty: every field empty or 0
    // Reads "resume.dat" of the folder; EIncompatibleResumeFile for another version.
    static std::unique_ptr<TUVOOrderResume> CreateFromFolder(const std::string& folder);
    // Writes "resume.dat" into OrderFolder, replacing the old file as a whole; a
    // program killed at any moment leaves the old or the new file. Without toDisk
    // it is not flushed to the disk (a power cut may bring back an older state).
    void Save(bool toDisk = true) const;

    std::string OrderFolder;  // with a trailing "/"
    std::string SessionId;    // the server session of the order
    int32_t NumberOfFiles = 0;
    int32_t FilesDone = 0;
    std::string LastFileName;
    std::string OrderDate;
    float OrderTotal = 0;
    int32_t ItemQuantity = 0;
    TPaymentType PaymentType = 0;
    bool Resuming = false;  // set by the application when the user chooses to resume
    // In memory only: the file whose upload failed last. The lab names the first file it
    // lacks: when it names another, this one is whole at the lab and counts as done.
    std::string FailedFile;

    // What the confirmation of the order shows, also after a resume.
    TDeliveryType DeliveryType = TDeliveryType::dtUndefined;
    std::string Email;
    TUVOUserAddress Address;   // the customer's first address: names, company, street, zip, city, country
    TUVOPickupStore Store;     // id, name, street, zip, city: the store of a pickup
    // The lab's order number, recorded the moment the finish answers: a start after
    // that shows the placed order instead of sending anything again.
    std::string OrderNumber;
    // Recorded before the finish goes out: from then on the lab may have placed the
    // order although no number is recorded, and only the lab can tell.
    bool FinishSent = false;
    // When the order was made (days since 30 Dec 1899); 0 when unknown. A file of an
    // earlier run gives the day of its order date.
    double OrderTimeStamp = 0;

    // Takes the confirmation's data from the order (its customer, delivery and store).
    void TakeConfirmationData(const TUVOOrder& order);
    // Gives them back to an order, with the total, the quantity and the payment type.
    void GiveConfirmationData(TUVOOrder& order) const;
};

constexpr const char* ResumeFileName = "resume.dat";

// What the lab holds of an order whose finish went out before the program
// recorded the lab's answer.
enum class TLabOrderState : uint8_t {
    Unknown,    // the lab could not be asked, or did not say
    NotPlaced,  // it waits for files of the order: nothing is placed
    Placed,     // placed, with its order number
    Refused,    // it answered, and refused to tell (it knows the order's session no more)
};
struct TLabOrderAnswer {
    TLabOrderState State = TLabOrderState::Unknown;
    std::string OrderNumber;  // of a placed order
    std::string LabCode;      // of a refusal: the lab's own error code ("3")
    std::string LabText;      // of a refusal: the lab's own words, for the report log
};

// The date of an order time stamp (days since 30 Dec 1899) as a German customer
// writes it: "16.12.2026".
std::string OrderDateText(double timeStamp);
// The order date of a resume record as a German customer reads it: from its time
// stamp, else its date text read back (a file of an earlier run may hold
// "16 Dec 2026"), else the text as it stands.
std::string ResumeOrderDateText(const TUVOOrderResume& resume);
