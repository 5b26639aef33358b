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
// With ordertxt "no" the articles go without their "order_txt_lines". A key
// account without price data gets NoPriceDataCode.
#include "labserver/xtci/XtciEndpoint.h"
#include "labserver/xtci/XtciSessions.h"

#include <filesystem>
#include <string>

namespace labserver {

inline constexpr const char* XtciPriceListsFile = "pricelists.xml";
inline constexpr const char* XtciNoPriceDataCode = "3";

class XtciPriceLists {
public:
    void Install(XtciEndpoint& endpoint, XtciSessions& sessions, std::filesystem::path priceFolder);

    // The content of the answer for a key account ("articlelist" or "transferlist"),
    // as the server sends it; empty when it has no such data.
    std::string Content(const std::string& keyAccount, const std::string& list, bool orderTexts) const;

private:
    XtciAnswer Answer(XtciSessions& sessions, const XtciRequestRecord& request, const std::string& list) const;

    std::filesystem::path folder_;
};

}  // namespace labserver
