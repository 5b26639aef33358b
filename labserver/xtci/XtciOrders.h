#pragma once
// The lab server's real answers to the order declarations:
//   orderdeclaration_request, cdorderdeclaration_request
// in a session where a customer logged in (XtciSessions::CheckLogin), read with its
// own reader (XtciOrderDeclaration.h) against the lab's data for the session's key
// account: the articles and the shipping article of its price data with the order
// limits there (XtciPriceLists::Limits), the stores, coupons and card list
// (XtciAccounts). Answers "0" or the code of the first fault,
// and remembers the files each session declared for the upload. A CD order's answer
// carries "ord_id", "pay_no" and, unless ordertxt is "no", the order text
// (XtciOrderText.h) in Base64.
#include "labserver/xtci/XtciAccounts.h"
#include "labserver/xtci/XtciEndpoint.h"
#include "labserver/xtci/XtciOrderDeclaration.h"
#include "labserver/xtci/XtciPriceLists.h"
#include "labserver/xtci/XtciSessions.h"

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace labserver {

class XtciOrders {
public:
    // baseUrl gives "http(s)://..." of the running server: card data over http is refused.
    void Install(XtciEndpoint& endpoint, XtciSessions& sessions, XtciPriceLists& priceLists, XtciAccounts& accounts,
                 std::function<std::string()> baseUrl);

    // The files the session's last accepted declaration announced.
    std::set<std::string> DeclaredFiles(const std::string& ocsid);
    // The last declaration read, accepted or not.
    XtciDeclaration LastDeclaration();
    // Called with every accepted online-order declaration ("orderdeclaration_request").
    void SetOnAccepted(std::function<void(const std::string& ocsid, const XtciDeclaration&)> callback);
    // The most bytes one file of a declaration may announce; a larger one is refused
    // (XtciDefaultMaxFileSize unless set).
    void SetMaxFileSize(int64_t bytes) {
        std::lock_guard<std::mutex> lock(lock_);
        maxFileSize_ = bytes;
    }
    // The mail-order location that "mailorderlocation_request" answers with.
    void SetMailOrderLocation(const std::string& id, const std::string& name, const std::string& customerId) {
        std::lock_guard<std::mutex> lock(lock_);
        mailOrderLocationId_ = id;
        mailOrderLocationName_ = name;
        mailOrderCustomerId_ = customerId;
    }

private:
    XtciAnswer Declare(const XtciRequestRecord& request);
    XtciOrderRules RulesFor(const std::string& keyAccount, const XtciOrderLimits& limits);
    std::string CDOrderText(const std::string& ocsid, const XtciDeclaration& declaration, const std::string& orderId,
                            const std::string& payNo);

    XtciSessions* sessions_ = nullptr;
    XtciPriceLists* priceLists_ = nullptr;
    XtciAccounts* accounts_ = nullptr;
    std::function<std::string()> baseUrl_;
    std::function<void(const std::string&, const XtciDeclaration&)> onAccepted_;
    std::mutex lock_;
    std::map<std::string, std::set<std::string>> declared_;
    XtciDeclaration last_;
    int64_t cdOrderCounter_ = 7000;  // CD orders get the following numbers
    int64_t maxFileSize_ = XtciDefaultMaxFileSize;
    std::string mailOrderLocationId_ = "900";
    std::string mailOrderLocationName_ = "Versandlabor";
    std::string mailOrderCustomerId_ = "40815";
};

}  // namespace labserver
