/*
 * Reads an order declaration from XML and checks it against the lab's rules, yielding the values
 * read and at most one fault. ReadXtciDeclaration parses the body and settles online or CD order,
 * then Reader checks the order of the elements, the header, the payment and the positions, in that
 * sequence, since later steps use the input source and delivery type found earlier. Checks report
 * through Fail, which keeps the first fault; most of them let the reading go on, so a refused
 * declaration can still carry many of its values. A caller must therefore look at the fault before
 * using the rest.
 */
#include "labserver/xtci/XtciOrderDeclaration.h"

#include "labserver/xtci/XtciCodes.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace labserver {

namespace {

using Fault = XtciDeclarationFault;

// The whole text must be one decimal: std::from_chars stops at the "a" of "12a", so the end check
// refuses it. It takes a minus sign but no plus sign and no leading blank, and a number beyond 64
// bits comes back as an error. On false the value may still have changed ("12a" leaves 12), so the
// return value has to be looked at.
bool ToInt(std::string_view s, int64_t& value) {
    if (s.empty())
        return false;
    auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    return error == std::errc() && end == s.data() + s.size();
}

// A decimal that a 32-bit field holds; anything wider is no such number.
bool ToInt32(std::string_view s, int32_t& value) {
    // Read at 64 bits first, so that 3000000000 is seen as out of range and not cut to 32 bits. On
    // false the caller's value stays as it was.
    int64_t wide = 0;
    if (!ToInt(s, wide) || wide < INT32_MIN || wide > INT32_MAX)
        return false;
    value = static_cast<int32_t>(wide);
    return true;
}

// Both bounds are included, so equal bounds ask for an exact length: 4 and 4 takes "2030" and
// refuses "203".
bool AllDigits(std::string_view s, size_t least, size_t most) {
    return s.size() >= least && s.size() <= most &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

// The unsigned char parameter matters: std::tolower is undefined for the negative values that a
// plain char above 127 can have.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// "File_<n>.jpg" or "File_<n>.jp2", n a positive decimal.
bool IsFileName(std::string_view name) {
    // Ten characters is the shortest name: five of "File_", one digit and four of the extension.
    // This check also keeps the substr calls below within the text.
    if (name.size() < 10 || name.substr(0, 5) != "File_")
        return false;
    const std::string_view ext = name.substr(name.size() - 4);
    if (ext != ".jpg" && ext != ".jp2")
        return false;
    // What is left without the 5 characters in front and the 4 behind: "File_12.jpg" has 11, so 2
    // are taken from position 5, giving "12". A leading zero is refused, so "File_01.jpg" cannot
    // stand beside "File_1.jpg" as a second spelling of the same number.
    const std::string_view number = name.substr(5, name.size() - 9);
    return !number.empty() && number[0] != '0' && AllDigits(number, 1, number.size());
}

// Joins the text and CDATA pieces directly under the node, leaving out the text of nested
// elements. A null node has no children and gives "", so callers can ask for an element that is
// not there without testing for it first.
std::string TextOf(const pugi::xml_node& node) {
    std::string text;
    for (auto c = node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
            text += c.value();
    return text;
}

std::vector<std::pair<std::string, std::string>> AttributesOf(const pugi::xml_node& node) {
    std::vector<std::pair<std::string, std::string>> attributes;
    for (auto a = node.first_attribute(); a; a = a.next_attribute())
        attributes.emplace_back(a.name(), a.value());
    return attributes;
}

// The first attribute of the name wins. A missing attribute and an empty one both give "", so a
// caller cannot tell them apart.
std::string Find(const std::vector<std::pair<std::string, std::string>>& attributes, std::string_view name) {
    for (const auto& [key, value] : attributes)
        if (key == name)
            return value;
    return {};
}

// The root's elements in their order: name, required, repeated, and the fault of a missing one.
struct Slot {
    const char* Name;
    bool Required;
    bool Repeated;
    Fault Missing;
};

// The order of the rows is the order the elements must have in the document, since CheckShape
// walks both side by side; a new element belongs at its place, not at the end. Optional rows carry
// Fault::None because their absence is never reported.
const Slot Slots[] = {
    {"ocsid", true, false, Fault::Shape},
    {"input_source", true, false, Fault::InputSource},
    {"delivery_type", true, false, Fault::DeliveryType},
    {"loc_id", true, false, Fault::Store},
    {"transfer_id", true, false, Fault::Transfer},
    {"transfer_discount", true, false, Fault::Transfer},
    {"couponid", false, false, Fault::None},
    {"campaign_no", false, false, Fault::None},
    {"payment_id", true, false, Fault::Payment},
    {"shipping_address", false, false, Fault::None},
    {"title", false, false, Fault::None},
    {"orderposition", false, true, Fault::None},
    {"cc_info", false, false, Fault::None},
    {"debit_info", false, false, Fault::None},
};

// Carries one declaration through its checks. It holds references to the rules and the result, so
// both must outlive it.
class Reader {
public:
    Reader(const XtciOrderRules& rules, XtciDeclaration& result) : rules_(rules), result_(result) {}

    void Fail(Fault fault, std::string error) {
        // The first fault stays and later ones are dropped, so the order of the checks decides
        // which code the client gets. With an unknown store and an unknown coupon, the store is
        // reported, as Header looks at it first.
        if (result_.Fault != Fault::None)
            return;
        result_.Fault = fault;
        result_.Code = XtciDeclarationCode(fault);
        result_.Error = std::move(error);
    }

    void Read(const pugi::xml_node& root) {
        // The steps below count on the required elements being there, so a wrong shape ends the
        // reading. Header must come before Payment and Positions, which use the InputSource and
        // DeliveryType it sets.
        if (!CheckShape(root))
            return;
        Header(root);
        Payment(root);
        Positions(root);
    }

private:
    // The elements and their order; false when the rest cannot be read.
    bool CheckShape(const pugi::xml_node& root) {
        // The first row of Slots that the next element may still match. It never moves back, which
        // is what enforces the order.
        size_t slot = 0;
        for (pugi::xml_node child : root.children()) {
            if (child.type() == pugi::node_pcdata && std::string_view(child.value()).find_first_not_of(" \t\r\n") ==
                                                         std::string_view::npos)
                continue;
            if (child.type() != pugi::node_element) {
                if (child.type() == pugi::node_comment)
                    continue;
                Fail(Fault::Shape, "the declaration holds text outside its elements");
                return false;
            }
            const std::string name = child.name();
            // Looks forward from the current row, passing over optional rows. After payment_id
            // (row 8) the slot is 9; a title then skips shipping_address and matches row 10. A
            // required row in the way means that this one is missing, even if the element at hand
            // is unknown or comes twice: a second ocsid right after the first is reported as a
            // missing input_source.
            size_t found = slot;
            while (found < std::size(Slots) && name != Slots[found].Name) {
                if (Slots[found].Required) {
                    Fail(Slots[found].Missing, std::string(Slots[found].Name) + " is missing before " + name);
                    return false;
                }
                ++found;
            }
            if (found == std::size(Slots)) {
                Fail(Fault::Shape, "unexpected or misplaced element " + name);
                return false;
            }
            // A repeated element keeps its row, so another orderposition may follow; any other
            // moves on, so a second title finds no row and is refused as misplaced.
            slot = Slots[found].Repeated ? found : found + 1;
        }
        // The children have run out, and required rows not reached yet are missing. A document
        // that stops after loc_id is reported for transfer_id.
        for (; slot < std::size(Slots); ++slot)
            if (Slots[slot].Required && !root.child(Slots[slot].Name)) {
                Fail(Slots[slot].Missing, std::string(Slots[slot].Name) + " is missing");
                return false;
            }
        return true;
    }

    void Header(const pugi::xml_node& root) {
        const std::string input = TextOf(root.child("input_source"));
        // The root's name and input_source both say whether this is a CD order, and they must
        // agree.
        const std::string wanted = result_.CDOrder ? "1" : "0";
        if (input != "0" && input != "1")
            Fail(Fault::InputSource, "input_source \"" + input + "\" is neither 0 (online) nor 1 (CD)");
        else if (input != wanted)
            Fail(Fault::InputSource, std::string(result_.CDOrder ? "a CD order" : "an online order") +
                                         " declares input_source " + input);
        // An unreadable value counts as 0 from here on; the fault is already set, and the later
        // checks still get a value they can compare. The delivery type below falls back to 1 in
        // the same way.
        result_.InputSource = input == "1" ? 1 : 0;

        const std::string delivery = TextOf(root.child("delivery_type"));
        if (delivery != "0" && delivery != "1")
            Fail(Fault::DeliveryType, "delivery_type \"" + delivery + "\" is neither 1 (post) nor 0 (store)");
        result_.DeliveryType = delivery == "0" ? 0 : 1;

        result_.LocId = TextOf(root.child("loc_id"));
        int64_t number = 0;
        // Postal delivery needs exactly "0" here, compared as text, so "00" is refused. A pickup
        // needs one of the StoreIds, also as text.
        if (!ToInt(result_.LocId, number))
            Fail(Fault::Store, "loc_id \"" + result_.LocId + "\" is no number");
        else if (delivery == "1" && result_.LocId != "0")
            Fail(Fault::Store, "postal delivery names the store " + result_.LocId);
        else if (delivery == "0" && !rules_.StoreIds.count(result_.LocId))
            Fail(Fault::Store, "pickup at no store of the lab: loc_id " + result_.LocId);

        const std::string transferId = TextOf(root.child("transfer_id"));
        const std::string transferDiscount = TextOf(root.child("transfer_discount"));
        int32_t id = 0;
        int32_t discount = 0;
        if (!ToInt32(transferId, id) || !ToInt32(transferDiscount, discount)) {
            Fail(Fault::Transfer, "transfer_id \"" + transferId + "\" or transfer_discount \"" + transferDiscount +
                                      "\" is no number");
        } else {
            // Kept even when the pair turns out to be no known shipping price; the fault tells the
            // two cases apart.
            result_.TransferId = id;
            result_.TransferDiscount = discount;
            // All four values must meet in one entry: an id that exists for postal delivery does
            // not count for a pickup, nor does one with another discount level.
            const bool known = std::any_of(rules_.Transfers.begin(), rules_.Transfers.end(), [&](const XtciPriceEntry& t) {
                return t.ArtId == id && t.DiscountLevel == discount && t.InputSource == result_.InputSource &&
                       t.DeliveryType == result_.DeliveryType;
            });
            if (!known)
                Fail(Fault::Transfer, "transfer " + transferId + " at discount level " + transferDiscount +
                                          " is no shipping price of key account " + rules_.KeyAccount +
                                          " for this input source and delivery type");
        }

        const bool hasCoupon = root.child("couponid");
        const bool hasCampaign = root.child("campaign_no");
        // Either element without the other is a fault. A campaign_no alone ends here, as the block
        // below needs a couponid.
        if (hasCoupon != hasCampaign)
            Fail(Fault::CouponCampaign, "couponid and campaign_no come together");
        if (hasCoupon) {
            result_.CouponId = TextOf(root.child("couponid"));
            const std::string campaign = TextOf(root.child("campaign_no"));
            int32_t campaignNo = 0;
            // The result is held back until the coupon is found, so an unknown or used coupon is
            // reported before a bad campaign number. The CampaignNo of an unreadable text is 0.
            const bool campaignRead = ToInt32(campaign, campaignNo);
            result_.CampaignNo = campaignNo;
            // Coupon numbers match without regard to case: "ab12" finds "AB12". The result keeps
            // the spelling the client sent.
            auto coupon = std::find_if(rules_.Coupons.begin(), rules_.Coupons.end(),
                                       [&](const XtciCoupon& c) { return Lower(c.Id) == Lower(result_.CouponId); });
            if (coupon == rules_.Coupons.end())
                Fail(Fault::Coupon, "unknown coupon " + result_.CouponId);
            else if (coupon->Used)
                Fail(Fault::CouponUsed, "coupon " + result_.CouponId + " already used");
            else if (hasCampaign && (!campaignRead || campaignNo != coupon->CampaignNo))
                Fail(Fault::CouponCampaign, "campaign_no \"" + campaign + "\" is not the campaign of coupon " +
                                                result_.CouponId);
        }
        result_.Title = TextOf(root.child("title"));
    }

    void Payment(const pugi::xml_node& root) {
        const std::string id = TextOf(root.child("payment_id"));
        result_.PaymentId = id;
        const pugi::xml_node card = root.child("cc_info");
        const pugi::xml_node debit = root.child("debit_info");
        // True for card or debit data whatever the payment is, so data sent with the wrong
        // payment_id is marked too.
        result_.HasCardData = card || debit;
        if (id != "0" && id != "1" && id != "2" && id != "3") {
            Fail(Fault::Payment, "payment_id \"" + id + "\" is no payment of the lab");
            // The rules below depend on a known payment, so nothing more is checked for an unknown
            // one.
            return;
        }
        // Payment 0 and pickup at a store go together in both directions: "0" needs delivery type
        // 0, and "1" to "3" need delivery by post.
        if (id == "0" && result_.DeliveryType != 0)
            Fail(Fault::Payment, "payment at pickup with postal delivery");
        if (id != "0" && result_.DeliveryType == 0)
            Fail(Fault::Payment, "payment " + id + " with pickup at a store, which is paid at pickup");
        if (card && debit)
            Fail(Fault::Payment, "card and debit data together");
        if (card && id != "1")
            Fail(Fault::Payment, "card data with payment " + id);
        if (debit && id != "2")
            Fail(Fault::Payment, "debit data with payment " + id);
        // Without rules_.Secure, card or debit data is refused before its content is looked at, so
        // the client hears of the connection and not of a wrong digit.
        if (result_.HasCardData && !rules_.Secure)
            Fail(Fault::CardOverHttp, "payment data over plain http");
        if (id == "1") {
            // Reading from a missing cc_info is harmless, as a null node gives ""; the check for
            // the missing element comes first in the chain below.
            const std::string brand = TextOf(card.child("cc_brand"));
            const std::string month = TextOf(card.child("cc_valid_month"));
            // The month may have one or two characters, so "7" and "07" pass while "007" and "13"
            // do not. The year has two or four digits, the card number 12 to 19 and the
            // verification code three or four. The checks are of form, and their error text quotes
            // none of these values.
            int64_t monthNo = 0;
            if (!card)
                Fail(Fault::CardData, "card payment without card data");
            else if (std::find(rules_.CardBrands.begin(), rules_.CardBrands.end(), brand) == rules_.CardBrands.end())
                Fail(Fault::CardType, "card type \"" + brand + "\" is not on the card list");
            else if (TextOf(card.child("cc_holder")).empty() || !AllDigits(TextOf(card.child("cc_number")), 12, 19) ||
                     !ToInt(month, monthNo) || monthNo < 1 || monthNo > 12 || month.size() > 2 ||
                     !(AllDigits(TextOf(card.child("cc_valid_year")), 2, 2) ||
                       AllDigits(TextOf(card.child("cc_valid_year")), 4, 4)) ||
                     !AllDigits(TextOf(card.child("cc_validation_code")), 3, 4))
                Fail(Fault::CardData, "card holder, number, validity or verification code not of their form");
        }
        // The bank code may have 1 to 11 digits and the account number 1 to 34; a letter in
        // either, as an IBAN has, is refused.
        if (id == "2" && (!debit || TextOf(debit.child("debit_holder")).empty() ||
                          !AllDigits(TextOf(debit.child("debit_bankcode")), 1, 11) ||
                          !AllDigits(TextOf(debit.child("debit_account_number")), 1, 34)))
            Fail(Fault::DebitData, "direct debit without holder, bank code or account number of their form");
    }

    void Positions(const pugi::xml_node& root) {
        // The number the next position must carry: positions count from 0 without gaps, in
        // document order.
        int32_t expected = 0;
        for (pugi::xml_node node : root.children("orderposition")) {
            // With a limit of 3 and 5 positions sent, 0 to 2 are read and the fourth ends the
            // loop; the error text names the full 5, counted separately.
            if (expected >= rules_.MaxPositions) {
                // The rest is not read: the order is refused whole.
                const auto count = std::distance(root.children("orderposition").begin(),
                                                 root.children("orderposition").end());
                Fail(Fault::Positions, std::to_string(count) + " positions, more than the " +
                                           std::to_string(rules_.MaxPositions) + " an order of key account " +
                                           rules_.KeyAccount + " may carry");
                break;
            }
            XtciDeclaredPosition position;
            int32_t value = 0;
            const std::string pos = node.attribute("pos").value();
            if (!ToInt32(pos, value) || value != expected)
                Fail(Fault::Position, "pos " + pos + " where " + std::to_string(expected) + " was due");
            position.Pos = value;
            // Goes up even after a wrong pos, so it also counts the positions read, which the
            // limit above relies on.
            ++expected;

            const std::string quantity = node.attribute("quantity").value();
            // Held at 64 bits so that a huge quantity can be compared with the article's limit and
            // reported as too many before it is narrowed.
            int64_t copies = 0;
            if (!ToInt(quantity, copies) || copies <= 0)
                Fail(Fault::Quantity, "quantity " + quantity + " at position " + pos);

            // The attribute itself is tested for a CD order, so even an empty archive is refused
            // there. An online order must carry "0" or "1", and a missing one reads as "".
            const pugi::xml_attribute archive = node.attribute("archive");
            position.Archive = archive.value();
            if (result_.CDOrder && archive)
                Fail(Fault::Archive, "a CD order's position " + pos + " asks for the album");
            else if (!result_.CDOrder && position.Archive != "0" && position.Archive != "1")
                Fail(Fault::Archive, "archive \"" + position.Archive + "\" at position " + pos);

            // The article is checked whatever the quantity is, but MaxQuantity is known only once
            // a price is found. Quantity is set when both hold and the limit is kept; otherwise it
            // stays at its initial value.
            if (const XtciPriceEntry* price = CheckArticle(node, position); price && copies > 0) {
                if (copies > price->MaxQuantity)
                    Fail(Fault::Quantity, "quantity " + quantity + " at position " + pos + ", more than the " +
                                              std::to_string(price->MaxQuantity) + " a position of art_id " +
                                              std::to_string(position.ArtId) + " may hold");
                else
                    position.Quantity = static_cast<int32_t>(copies);  // the bound fits 32 bits
            }
            Parts(node, position);
            // Must be filled before CheckPages, which takes max_page from it.
            position.Imprio = AttributesOf(node.child("imprio"));
            CheckPages(position);
            result_.Positions.push_back(std::move(position));
        }
        if (result_.Positions.empty())
            Fail(Fault::NoPosition, "the declaration orders nothing");
    }

    // The price the position orders at; nullptr when it is none of the key account's.
    const XtciPriceEntry* CheckArticle(const pugi::xml_node& node, XtciDeclaredPosition& position) {
        // Narrows the price list step by step so that the error names the first condition that
        // fails: the article, then the input source, then the delivery type, then the discount
        // level.
        const std::string artId = node.attribute("art_id").value();
        const std::string level = node.attribute("discount_level").value();
        int32_t id = 0;
        int32_t discount = 0;
        if (!ToInt32(artId, id) || !ToInt32(level, discount)) {
            Fail(Fault::Article, "art_id \"" + artId + "\" or discount_level \"" + level + "\" is no number");
            return nullptr;
        }
        position.ArtId = id;
        position.DiscountLevel = discount;
        // Copies of the article's entries, gone when the method returns. The pointer handed back
        // is therefore looked up again in rules_.Articles and is valid as long as the rules are.
        std::vector<XtciPriceEntry> prices;
        std::copy_if(rules_.Articles.begin(), rules_.Articles.end(), std::back_inserter(prices),
                     [&](const XtciPriceEntry& p) { return p.ArtId == id; });
        // Whether one entry of the article meets the condition. Each test repeats the earlier
        // conditions, as they must hold in the same entry and not spread over several.
        const auto fits = [&](auto&& more) { return std::any_of(prices.begin(), prices.end(), more); };
        const int32_t input = result_.InputSource;
        const int32_t delivery = result_.DeliveryType;
        if (prices.empty())
            Fail(Fault::Article, "art_id " + artId + " is no article of key account " + rules_.KeyAccount);
        else if (!fits([&](const XtciPriceEntry& p) { return p.InputSource == input; }))
            Fail(Fault::Article, "art_id " + artId + " is an article of " +
                                     (input == 0 ? "CD orders, not of online orders" : "online orders, not of CD orders"));
        else if (!fits([&](const XtciPriceEntry& p) { return p.InputSource == input && p.DeliveryType == delivery; }))
            Fail(Fault::Article, "art_id " + artId + " is an article of the other delivery type");
        else if (!fits([&](const XtciPriceEntry& p) {
                     return p.InputSource == input && p.DeliveryType == delivery && p.DiscountLevel == discount;
                 }))
            Fail(Fault::DiscountLevel, "art_id " + artId + " has no price at discount level " + level);
        else
            for (const XtciPriceEntry& p : rules_.Articles)
                if (p.ArtId == id && p.InputSource == input && p.DeliveryType == delivery && p.DiscountLevel == discount)
                    return &p;
        return nullptr;
    }

    // A book is made with the page count it declares, which its article must make.
    void CheckPages(const XtciDeclaredPosition& position) {
        const auto range = rules_.BookPages.find(position.ArtId);
        // An article without a page range is not checked as a book, whatever its max_page says.
        if (range == rules_.BookPages.end())
            return;
        const std::string text = position.ImprioAttribute("max_page");
        int64_t pages = 0;
        // The count must be even and within the range, both ends included: for a range of 24 to
        // 96, 24 and 96 pass, while 25 is odd and 98 too many. A missing max_page reads as "" and
        // fails here.
        if (!ToInt(text, pages))
            Fail(Fault::PageCount, "the book at position " + std::to_string(position.Pos) + " has no page count");
        else if (pages % 2 != 0 || pages < range->second.first || pages > range->second.second)
            Fail(Fault::PageCount, "max_page " + text + " at position " + std::to_string(position.Pos) +
                                       ": art_id " + std::to_string(position.ArtId) + " makes books of " +
                                       std::to_string(range->second.first) + " to " +
                                       std::to_string(range->second.second) + " pages");
    }

    void Parts(const pugi::xml_node& node, XtciDeclaredPosition& position) {
        // A position without a parts element gives an empty loop and no fault.
        for (pugi::xml_node partNode : node.child("parts").children("part")) {
            XtciDeclaredPart part;
            part.Attributes = AttributesOf(partNode);
            part.Type = partNode.attribute("type").value();
            part.PositionPage = partNode.attribute("position_page").value();
            // Parts of other types keep their attributes but get no file checks and add nothing to
            // Files.
            if (part.Type == "file") {
                part.FileName = partNode.attribute("filename").value();
                // Stays -1 when the file name is refused, since the size is then not parsed at
                // all.
                int64_t size = -1;
                if (!IsFileName(part.FileName))
                    Fail(Fault::File, "file name " + part.FileName);
                else if (!ToInt(partNode.attribute("filesize").value(), size) || size <= 0)
                    Fail(Fault::File, "no size for " + part.FileName);
                else if (size > rules_.MaxFileSize)
                    Fail(Fault::File, "filesize " + std::to_string(size) + " of " + part.FileName +
                                          " is more than a picture of an order may have (" +
                                          std::to_string(rules_.MaxFileSize) + " bytes)");
                part.FileSize = size;
                // Gathers file names over all positions that are read, also those with a fault;
                // the set is of use only when the declaration has none.
                result_.Files.insert(part.FileName);
            }
            position.Parts.push_back(std::move(part));
        }
    }

    const XtciOrderRules& rules_;
    XtciDeclaration& result_;
};

}  // namespace

// Faults without a code of their own fall to the general refusal "3": a wrong page count and a
// missing element look the same by code, and the error text tells them apart. A new fault lands
// there too until it gets a case.
const char* XtciDeclarationCode(XtciDeclarationFault fault) {
    switch (fault) {
        case Fault::None: return "0";
        case Fault::Coupon: return XtciUnknownCouponCode;
        case Fault::CouponUsed: return XtciCouponUsedCode;
        case Fault::CardType: return XtciCardTypeCode;
        case Fault::CardData: return XtciCardDataCode;
        default: return XtciRefusedCode;
    }
}

std::string XtciDeclaredPart::Attribute(std::string_view name) const { return Find(Attributes, name); }

std::string XtciDeclaredPosition::ImprioAttribute(std::string_view name) const { return Find(Imprio, name); }

XtciDeclaration ReadXtciDeclaration(std::string_view body, const XtciOrderRules& rules) {
    XtciDeclaration result;
    Reader reader(rules, result);
    pugi::xml_document doc;
    // Nothing is filled in when the parse fails: the result carries the Unreadable fault alone.
    if (!doc.load_buffer(body.data(), body.size(), pugi::parse_default | pugi::parse_doctype)) {
        reader.Fail(Fault::Unreadable, "not XML");
        return result;
    }
    const pugi::xml_node root = doc.document_element();
    const std::string rootName = root.name();
    if (rootName != "orderdeclaration_request" && rootName != "cdorderdeclaration_request") {
        reader.Fail(Fault::Unreadable, "no order declaration: " + rootName);
        return result;
    }
    // Must be set before Read, as Header compares it with input_source and Positions picks the
    // archive rule by it.
    result.CDOrder = rootName == "cdorderdeclaration_request";
    reader.Read(root);
    return result;
}

}  // namespace labserver
