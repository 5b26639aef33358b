// The readers of the order server's answers on arbitrary answers: every
// reader of the answer's content in turn, as the request operations call them,
// and what the program builds of them (the price model of a key account with
// its price selection, a CD order's order text, the upload's next file).
// Besides the sanitizers' findings, a run fails when a reader raises anything
// but the system's own errors, or when what it built breaks its own bounds.
#include "core/StringUtils.h"
#include "core/SysUtils.h"
#include "ordering/xtci/XTCI.h"
#include "ordering/xtci/XTCIArticle.h"
#include "ordering/xtci/XTCIResponse.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <typeinfo>

using namespace fuzzsupport;

namespace {

// Runs one reader; its own errors are the answer refused, anything else is a finding.
template <class F>
bool Reads(const char* reader, F&& read) {
    try {
        read();
        return true;
    } catch (const Exception&) {
        return false;
    } catch (const platform::Error&) {
        return false;
    } catch (const std::exception& e) {
        Fail(std::string(reader) + " raised " + typeid(e).name() + ": " + e.what());
    }
}

void Prices(const TXTCIArticle& article, const TXTCIArticleModel& model) {
    for (int32_t level = -1; level < 4; ++level) {
        const TXTCIArtPriceInfo info = SelectPriceForLevel(article, level);
        if (info.InputSource != 0 && info.InputSource != 1)
            Fail("a price of an input source the model does not keep", std::to_string(info.InputSource));
        PriceForLevel(article, level);
    }
    for (const bool online : {true, false})
        for (const TDeliveryType type : {TDeliveryType::dtPostalDelivery, TDeliveryType::dtPickupAtStore}) {
            TUVOOrder order;
            order.OnlineOrder = online;
            order.DeliveryType = type;
            SelectPriceForOrder(article, order);
        }
    if (FindArticleByFormatId(&model, article.FormatId) == nullptr)
        Fail("an article of the model is not found by its format id", std::to_string(article.FormatId));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Start();
    RegisterXTCIProtocol();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<TXTCIResponse> answer;
    if (!Reads("the answer", [&] {
            answer = std::make_unique<TXTCIResponse>(std::string_view(reinterpret_cast<const char*>(data), size));
        }))
        return 0;
    const TXTCIResponse& r = *answer;
    Reads("IsServerError", [&] { r.IsServerError(); });
    Reads("GetError", [&] {
        const TUVOError error = r.GetError();
        if (IsError(error) && error.Location != "XTCI.TXTCIResponse") Fail("an error of another place", error.Location);
    });
    Reads("CheckError", [&] { r.CheckError(); });
    Reads("GetServer", [&] {
        const TXTCIServer server = r.GetServer();
        if (!IsSafeDtdBase(server.DtdUrl.substr(0, server.DtdUrl.size() - 1)))
            Fail("a server whose DTD base is unsafe was taken", server.DtdUrl);
    });
    Reads("GetServerList", [&] { r.GetServerList(); });
    Reads("GetSession", [&] { r.GetSession(); });
    Reads("GetThreshold", [&] { r.GetThreshold(); });
    Reads("GetDiscountLevels", [&] { r.GetDiscountLevels(); });
    Reads("GetCountryList", [&] { r.GetCountryList(); });
    Reads("GetPickupStoreList", [&] { r.GetPickupStoreList(); });
    Reads("GetMailOrderLocation", [&] {
        TUVOPickupStore store;
        r.GetMailOrderLocation(store);
    });
    Reads("GetPaymentInfoList", [&] { r.GetPaymentInfoList(); });
    Reads("GetCreditCardTypeList", [&] { r.GetCreditCardTypeList(); });
    Reads("GetCoupon", [&] { r.GetCoupon(); });
    Reads("GetOrderId", [&] { r.GetOrderId(); });
    Reads("GetPaymentNumber", [&] { r.GetPaymentNumber(); });
    Reads("GetOrderText", [&] {
        std::vector<std::string> lines;
        if (DecodeCDOrderText(r.GetOrderText(), lines))
            for (const std::string& line : lines)
                if (line.find('\n') != std::string::npos) Fail("an order text line holds a line break");
    });
    Reads("GetUploadctrlInfo", [&] {
        const TXTCIUploadctrlResponseInfo info = r.GetUploadctrlInfo();
        if (info.SubmittedBytes < 0 || info.TotalBytes < 0) Fail("a negative byte count was taken");
    });
    Reads("GetSecurityQuestion", [&] { r.GetSecurityQuestion(); });
    Reads("GetUserInfo", [&] { r.GetUserInfo(); });
    Reads("GetAddressInfo", [&] { r.GetAddressInfo(); });

    // The price model of a key account, as the stored price lists make it.
    TXTCIArticleModel model;
    model.KeyAccountId = "1";
    Reads("GetArticleList", [&] {
        for (auto& article : r.GetArticleList()) model.AddArticle(std::move(article));
    });
    Reads("GetTransferList", [&] {
        model.FreeShippingThreshold = r.GetThreshold();
        model.DiscountLevels = r.GetDiscountLevels();
        model.SetShippingArticle(r.GetTransferList());
    });
    model.HasDiscountLevels();
    for (const auto& [id, article] : model.Articles()) {
        if (id != std::to_string(article->FormatId)) Fail("an article filed under another format id", id);
        Prices(*article, model);
    }
    if (TXTCIArticle* shipping = model.ShippingArticle())
        for (int32_t level = 0; level < 3; ++level) SelectPriceForLevel(*shipping, level);
    for (const std::string& type : model.DeliveryTypes) {
        int32_t code = 0;
        if (!TryStrToInt(type, code)) Fail("a delivery type that is no number", type);
        XtciCodeToDeliveryType(code);
    }
    return 0;
}
