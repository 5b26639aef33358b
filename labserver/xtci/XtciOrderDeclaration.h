#pragma once
// The lab server's own reading of an order declaration ("orderdeclaration_request"
// or "cdorderdeclaration_request"), on pugixml: every field of the declaration,
// the positions with their parts and the picture files the client announces,
// checked as the order server checks them, against the lab's own data for the
// session's key account (XtciOrderRules).
//
// The root's elements, in this order (as the document type has them):
//   ocsid, input_source, delivery_type, loc_id, transfer_id, transfer_discount,
//   [couponid, campaign_no], payment_id, [shipping_address], [title],
//   orderposition ..., [cc_info | debit_info]
// and what the lab takes:
//   input_source       "0" in an online order's declaration, "1" in a CD order's
//   delivery_type      "1" postal delivery, "0" pickup at a store
//   loc_id             "0" for postal delivery, one of the lab's stores for pickup
//   transfer_id, transfer_discount
//                      a price of the shipping article for that input source and
//                      delivery type (art_id and discount level)
//   couponid, campaign_no
//                      both or neither: a coupon the lab knows, not used, with its campaign
//   payment_id         "0" pay at pickup (pickup only); "1" card, "2" direct debit,
//                      "3" invoice (postal delivery only); the card with "cc_info"
//                      (a brand of the card list, number, validity and code of their
//                      form), the debit with "debit_info", no other payment with either,
//                      both only over https
//   orderposition      at least one and at most the key account's limit of positions;
//                      "pos" counting from 0, "quantity" above 0 and at most what a
//                      position of its article may hold (XtciPriceLists::Limits),
//                      "archive" "0" or "1" in an online order and none in a CD order,
//                      "art_id" and "discount_level" a price of one of the key
//                      account's articles for the input source and delivery type;
//                      file parts named "File_<n>.jpg" or ".jp2" with their size;
//                      a book article's position with its page count ("imprio"
//                      "max_page") even and within the article's page range
#include "labserver/xtci/XtciAccounts.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace labserver {

// What one order may carry where the lab's data names no limit of its own.
inline constexpr int64_t XtciDefaultMaxPositions = 999;
inline constexpr int64_t XtciDefaultMaxQuantity = 99;
// The most a picture of an order may declare (256 MiB: a print of a poster's size at
// full quality), so that no declaration makes the lab wait for more than its disk holds.
inline constexpr int64_t XtciDefaultMaxFileSize = int64_t(256) << 20;

// One price of an article or of the shipping article.
struct XtciPriceEntry {
    int32_t ArtId = 0;
    int32_t InputSource = 0;
    int32_t DeliveryType = 0;
    int32_t DiscountLevel = 0;
    int64_t MaxQuantity = XtciDefaultMaxQuantity;  // the copies one position of the article may hold
};

// The lab's own data a declaration is checked against.
struct XtciOrderRules {
    std::string KeyAccount;
    std::vector<XtciPriceEntry> Articles;   // every price of the key account's articles
    std::vector<XtciPriceEntry> Transfers;  // every price of its shipping article
    // The page range (first the smallest, then the largest count) of each book article's art_id.
    std::map<int32_t, std::pair<int32_t, int32_t>> BookPages;
    std::set<std::string> StoreIds;         // the stores one may pick up at
    std::vector<XtciCoupon> Coupons;
    std::vector<std::string> CardBrands;
    bool Secure = false;  // the declaration came over https
    int64_t MaxPositions = XtciDefaultMaxPositions;  // of one order
    int64_t MaxFileSize = XtciDefaultMaxFileSize;    // bytes one file of the order may declare
};

// What made the lab refuse a declaration (the first fault found).
enum class XtciDeclarationFault {
    None,
    Unreadable,      // no XML, not a declaration
    Shape,           // an element the declaration does not have, or out of its place
    InputSource,
    DeliveryType,
    Store,           // loc_id
    Transfer,        // transfer_id and transfer_discount
    Coupon,          // unknown coupon
    CouponUsed,
    CouponCampaign,  // couponid without campaign_no, or a campaign not the coupon's
    Payment,         // payment_id, or payment data that do not belong to it
    NoPosition,
    Positions,       // more positions than the key account's orders may carry
    Position,        // "pos" not counting from 0
    Article,         // art_id not of the key account, of the other input source or delivery type
    DiscountLevel,   // a level the article has no price for
    Quantity,        // not a number above 0, or more than a position of the article may hold
    Archive,
    File,            // a file part that is no "File_<n>.jpg/.jp2", has no size or one above the bound
    PageCount,       // a book without its page count, or one its article does not make
    CardOverHttp,
    CardType,
    CardData,
    DebitData,
};

// The answer code of a fault (XtciCodes.h): "0" for None.
const char* XtciDeclarationCode(XtciDeclarationFault fault);

struct XtciDeclaredPart {
    std::string Type;  // "file", "bg" or "text"
    std::string FileName;
    int64_t FileSize = -1;  // -1: not announced
    std::string PositionPage;
    std::vector<std::pair<std::string, std::string>> Attributes;  // all of them, in document order
    std::string Attribute(std::string_view name) const;          // "" when missing
};

struct XtciDeclaredPosition {
    int32_t Pos = -1;
    int32_t ArtId = 0;
    int32_t DiscountLevel = 0;
    int32_t Quantity = 0;
    std::string Archive;  // "" when absent
    std::vector<XtciDeclaredPart> Parts;
    std::vector<std::pair<std::string, std::string>> Imprio;  // the "imprio" attributes; empty without
    std::string ImprioAttribute(std::string_view name) const;
};

struct XtciDeclaration {
    bool CDOrder = false;  // "cdorderdeclaration_request"
    int32_t InputSource = -1;
    int32_t DeliveryType = -1;
    std::string LocId;
    int32_t TransferId = 0;
    int32_t TransferDiscount = 0;
    std::string CouponId;
    int32_t CampaignNo = 0;
    std::string PaymentId;
    std::string Title;
    std::vector<XtciDeclaredPosition> Positions;
    std::set<std::string> Files;  // the distinct file names announced
    bool HasCardData = false;     // "cc_info" or "debit_info"
    // The first fault found, its answer code ("0" accepted) and what was wrong.
    XtciDeclarationFault Fault = XtciDeclarationFault::None;
    std::string Code = "0";
    std::string Error;
    bool Accepted() const { return Fault == XtciDeclarationFault::None; }
};

// Reads and checks a declaration against the rules. Never throws.
XtciDeclaration ReadXtciDeclaration(std::string_view body, const XtciOrderRules& rules);

}  // namespace labserver
