#pragma once
// The order text the lab server hands back for an online CD order (the "ordertxt"
// of the CD order declaration's answer): the text "order.txt" the lab's shops read
// from the disc, made from the declaration, the logged-in customer and the lab's
// own data. INI-like, one entry a line:
//   [MAIN]      CUSTOMERID (CM post, CC pickup, and the mail-order location's
//               customer id), KEYACCOUNTID, SOFTWAREID, CHARACTERSET=2 (UTF-8),
//               LANGUAGE, ORDERID, DATETIME (yyyymmddhhnnss), IP
//   [CUSTOMER]  (CUSTOMERA) with DELIVERY (10 pickup, 00 post) and the customer's
//               address, CUSTOMERCARD and USERNO
//   [PAYMENT]   METHOD (RE, CC, LE), STATUS (10 at pickup), PAYNO, and a
//               (VOUCHER) with VOUCHERID and VOUCHERPRICE for a coupon
//   [PRODUCT], [CUSTSHIP] METHOD=0, TRANSFERDESCRIPTION=
// then a block per position: the article's order-text head and lines, QTY,
// OPTIMIZE=1, DESCRIPTION and the entries of its kind (a print's IGNOREIMAGESIZE,
// FILE and ORGFILE; a product's PERIOD, LANGUAGE, MONTAGE for a calendar and FILE,
// FILE2, ...; a photo book's AL... entries of its pictures, texts and backgrounds).
#include "labserver/xtci/XtciOrderDeclaration.h"

#include <map>
#include <string>
#include <vector>

namespace labserver {

// What the article list says of an article, for its block.
struct XtciArticleText {
    std::string Description;  // "art_description"
    std::string Head;         // "order_txt_lines" head and lines
    std::vector<std::string> Lines;
    std::string ImprioType;   // "print", "product", "book"
};

struct XtciOrderTextData {
    std::string KeyAccount;
    std::string OrderId;
    std::string PayNo;
    std::string MailOrderCustomerId;
    std::string SoftwareId;
    std::string DateTime;  // yyyymmddhhnnss
    std::map<std::string, std::string> Customer;  // the account's values ("firstname", ..., "user_id")
    std::map<int32_t, XtciArticleText> Articles;  // by art_id
    int CouponPriceHundredths = 0;
};

// The lines of the text, without line ends.
std::vector<std::string> XtciOrderTextLines(const XtciDeclaration& declaration, const XtciOrderTextData& data);

}  // namespace labserver
