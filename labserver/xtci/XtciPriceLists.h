#pragma once
// The lab server's real answers for the price lists, from its own price data:
//   articlelist_request   the articles of the session's key account
//   transferlist_request  its threshold, discount levels and shipping article
// The data is the file "pricelists.xml" of the price folder (read for every request):
//   <pricelists>
//     <keyaccount id="1">
//       <articlelist> the articles, as the answer's content carries them </articlelist>
//       <transferlist> threshold, homog_min ..., transfers </transferlist>
//     </keyaccount> ...
// With ordertxt "no" the articles go without their "order_txt_lines". The lab
// serves the key accounts of this data (XtciSessions); a session whose key account
// has no such list is the lab's own fault (XtciLabFaultCode).
//
// Beside the key accounts the data holds what one order may carry, which the
// answers never show:
//     <orderlimits positions="P" quantity="Q">
//       <keyaccount id="1" positions="P1"/> ...   positions of one order of that key account
//       <article format_id="101" quantity="Q1"/> ...  copies one position of that article may hold
//     </orderlimits>
// P and Q stand where no entry names a limit (XtciDefaultMaxPositions and
// XtciDefaultMaxQuantity without them). Every limit is a decimal from 1 to 2^31 - 1.
#include "labserver/xtci/XtciEndpoint.h"
#include "labserver/xtci/XtciOrderDeclaration.h"
#include "labserver/xtci/XtciSessions.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace labserver {

inline constexpr const char* XtciPriceListsFile = "pricelists.xml";

// What one order of a key account may carry.
struct XtciOrderLimits {
    int64_t MaxPositions = XtciDefaultMaxPositions;
    int64_t MaxQuantity = XtciDefaultMaxQuantity;  // of an article without a limit of its own
    std::map<int32_t, int64_t> QuantityByFormat;   // format_id -> copies of one position
    int64_t QuantityOf(int32_t formatId) const;
};

class XtciPriceLists {
public:
    void Install(XtciEndpoint& endpoint, XtciSessions& sessions, std::filesystem::path priceFolder);

    // The content of the answer for a key account ("articlelist" or "transferlist"),
    // as the server sends it; empty when it has no such data.
    std::string Content(const std::string& keyAccount, const std::string& list, bool orderTexts) const;
    // The ids of the key accounts of the price data, in its order.
    std::vector<std::string> KeyAccounts() const;
    // The order limits of a key account; none when the data's limits are not of their form.
    std::optional<XtciOrderLimits> Limits(const std::string& keyAccount) const;

private:
    XtciAnswer Answer(XtciSessions& sessions, const XtciRequestRecord& request, const std::string& list) const;

    std::filesystem::path folder_;
};

}  // namespace labserver
