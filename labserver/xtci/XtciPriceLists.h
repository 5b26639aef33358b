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
#include "labserver/xtci/XtciEndpoint.h"
#include "labserver/xtci/XtciSessions.h"

#include <filesystem>
#include <string>
#include <vector>

namespace labserver {

inline constexpr const char* XtciPriceListsFile = "pricelists.xml";

class XtciPriceLists {
public:
    void Install(XtciEndpoint& endpoint, XtciSessions& sessions, std::filesystem::path priceFolder);

    // The content of the answer for a key account ("articlelist" or "transferlist"),
    // as the server sends it; empty when it has no such data.
    std::string Content(const std::string& keyAccount, const std::string& list, bool orderTexts) const;
    // The ids of the key accounts of the price data, in its order.
    std::vector<std::string> KeyAccounts() const;

private:
    XtciAnswer Answer(XtciSessions& sessions, const XtciRequestRecord& request, const std::string& list) const;

    std::filesystem::path folder_;
};

}  // namespace labserver
