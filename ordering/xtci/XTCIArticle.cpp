/*
 * Keeps the price models of the key accounts in one mutex-guarded registry and works out which
 * article and price an order gets. A model that is displaced moves to a retired list instead of
 * being destroyed, so pointers handed out by a lookup outlive the lock. An article receives its
 * current price when it joins a model; price selection starts from that price and searches the
 * article's own list by input source, delivery type and discount level. The remaining functions
 * translate delivery and payment types to protocol codes and back, and load an article from XML.
 */
#include "ordering/xtci/XTCIArticle.h"

#include "core/NameLists.h"
#include "core/DebugUtils.h"
#include "core/StringUtils.h"
#include "core/DataFiles.h"
#include "core/SysUtils.h"

#include <algorithm>
#include <mutex>

namespace {

// The models by key account id; created on first registration.
struct TModelRegistry {
    std::mutex lock;
    // Separates "no price lists yet", where a lookup returns null, from "lists are there but not
    // this id", where it throws.
    bool created = false;
    std::map<std::string, std::unique_ptr<TXTCIArticleModel>, TNameLessIgnoringCase> models;
    std::vector<std::unique_ptr<TXTCIArticleModel>> retired;

    // The caller must hold the lock. Null is ignored, which ReplaceArticleModel relies on when the
    // id was not registered before.
    void Retire(std::unique_ptr<TXTCIArticleModel> model) {
        if (model)
            retired.push_back(std::move(model));
    }
};

TModelRegistry& Models() {
    static TModelRegistry registry;
    return registry;
}

}  // namespace

// The current price is not updated here, so the prices have to be in the list before AddArticle or
// SetShippingArticle picks the first one.
void TXTCIArticle::AddPriceInfo(const TXTCIArtPriceInfo& info) {
    if (info.InputSource == 0 || info.InputSource == 1)
        PriceInfos.push_back(info);
}

TXTCIArticle* TXTCIArticleModel::AddArticle(std::unique_ptr<TXTCIArticle> article) {
    if (!article)
        return nullptr;
    if (!article->PriceInfos.empty())
        article->CurrentPriceInfo = article->PriceInfos.front();
    // The id is copied, so the model's own KeyAccountId must be set before articles are added.
    article->KeyAccountId = KeyAccountId;
    TXTCIArticle* result = article.get();
    // try_emplace leaves an existing entry alone: of two articles with format id 7, a lookup of
    // "7" finds the first, while the caller still gets a pointer to the second. The raw pointers
    // stay valid when owned_ grows, since only the unique_ptrs move.
    articles_.try_emplace(std::to_string(article->FormatId), result);
    owned_.push_back(std::move(article));
    return result;
}

TXTCIArticle* TXTCIArticleModel::SetShippingArticle(std::unique_ptr<TXTCIArticle> article) {
    // Cleared even for a null article, which thus removes both the shipping article and its
    // delivery types. Otherwise prices with delivery types 1, 0, 1 give "1", "0", in order of
    // first appearance.
    DeliveryTypes.clear();
    if (article) {
        for (const auto& info : article->PriceInfos) {
            const std::string code = std::to_string(info.DeliveryType);
            if (std::find(DeliveryTypes.begin(), DeliveryTypes.end(), code) == DeliveryTypes.end())
                DeliveryTypes.push_back(code);
        }
        article->KeyAccountId = KeyAccountId;
        if (!article->PriceInfos.empty())
            article->CurrentPriceInfo = article->PriceInfos.front();
    }
    shippingArticle_ = std::move(article);
    return shippingArticle_.get();
}

bool TXTCIArticleModel::HasDiscountLevels() const {
    // Only the first entry decides: minimum quantities 10, 9999 count as levels, 9999 alone does
    // not.
    return !DiscountLevels.empty() && DiscountLevels.front().MinQuantity != 9999;
}

TXTCIArticle* TXTCIArticleModel::ArticleByFormatId(const std::string& formatId) const {
    // The text must have the form std::to_string gives: "7" finds format id 7, "07" does not.
    auto it = articles_.find(formatId);
    return it == articles_.end() ? nullptr : it->second;
}

TXTCIArticleModel* FindArticleModel(const std::string& keyAccountId) {
    auto& registry = Models();
    std::lock_guard guard(registry.lock);
    if (!registry.created)
        return nullptr;
    auto it = registry.models.find(keyAccountId);
    if (it == registry.models.end())
        throw Exception("Could not find the matching ArticleModel");
    return it->second.get();
}

bool ArticleModelsCreated() {
    auto& registry = Models();
    std::lock_guard guard(registry.lock);
    return registry.created;
}

void RegisterArticleModel(std::unique_ptr<TXTCIArticleModel> model) {
    if (!model)
        return;
    auto& registry = Models();
    std::lock_guard guard(registry.lock);
    registry.created = true;
    const std::string key = model->KeyAccountId;
    // try_emplace does not move from its argument when the key exists, so the refused model is
    // still in our hands and can be retired.
    auto [it, added] = registry.models.try_emplace(key, std::move(model));
    if (!added)
        registry.Retire(std::move(model));
}

void ReplaceArticleModel(std::unique_ptr<TXTCIArticleModel> model) {
    if (!model)
        return;
    auto& registry = Models();
    std::lock_guard guard(registry.lock);
    registry.created = true;
    // operator[] makes an empty slot for a new id. For a known id the map keeps its old key, so
    // only the model carries a changed spelling in upper or lower case.
    auto& slot = registry.models[model->KeyAccountId];
    registry.Retire(std::move(slot));
    slot = std::move(model);
}

// The created flag is left as it is, so once models have been registered a lookup after this
// throws instead of returning null.
void ClearArticleModels() {
    auto& registry = Models();
    std::lock_guard guard(registry.lock);
    for (auto& [id, model] : registry.models)
        registry.Retire(std::move(model));
    registry.models.clear();
}

void ReplaceAllArticleModels(std::vector<std::unique_ptr<TXTCIArticleModel>> models) {
    auto& registry = Models();
    // The lock is held across both the clearing and the refill, so no lookup can see the registry
    // half filled.
    std::lock_guard guard(registry.lock);
    for (auto& [id, model] : registry.models)
        registry.Retire(std::move(model));
    registry.models.clear();
    // Set even when the list is empty; lookups then throw for an unknown id rather than return
    // null.
    registry.created = true;
    for (auto& model : models) {
        if (!model)
            continue;
        const std::string key = model->KeyAccountId;
        auto [it, added] = registry.models.try_emplace(key, std::move(model));
        if (!added)
            registry.Retire(std::move(model));
    }
}

void ResetArticleModels() {
    auto& registry = Models();
    std::lock_guard guard(registry.lock);
    for (auto& [id, model] : registry.models)
        registry.Retire(std::move(model));
    registry.models.clear();
    registry.created = false;
}

TXTCIArticle* FindArticleByFormatId(const TXTCIArticleModel* model, int32_t formatId) {
    if (!model)
        return nullptr;
    return model->ArticleByFormatId(std::to_string(formatId));
}

namespace {

// The first match in list order wins. The result points into the article's price list and is valid
// only while that list is unchanged; the callers copy from it at once.
const TXTCIArtPriceInfo* FindPrice(const TXTCIArticle& article, int32_t inputSource, int32_t deliveryType,
                                   int32_t discountLevel) {
    for (const auto& info : article.PriceInfos)
        if (info.InputSource == inputSource && info.DeliveryType == deliveryType && info.DiscountLevel == discountLevel)
            return &info;
    return nullptr;
}

}  // namespace

// With a current price of 0.29 at level 0 and a matching 0.19 at level 2, level 2 gives 0.19.
// Level 3 gives the 0.29 price here, but 0 from PriceForLevel.
TXTCIArtPriceInfo SelectPriceForLevel(const TXTCIArticle& article, int32_t discountLevel) {
    const auto& current = article.CurrentPriceInfo;
    const auto* found = FindPrice(article, current.InputSource, current.DeliveryType, discountLevel);
    return found ? *found : current;
}

float PriceForLevel(const TXTCIArticle& article, int32_t discountLevel) {
    const auto& current = article.CurrentPriceInfo;
    const auto* found = FindPrice(article, current.InputSource, current.DeliveryType, discountLevel);
    return found ? found->Price : 0.0f;
}

TXTCIArtPriceInfo SelectPriceForOrder(const TXTCIArticle& article, const TUVOOrder& order) {
    const int32_t inputSource = order.OnlineOrder ? 0 : 1;
    // Types other than postal and store become -1, so they end in the fallback below unless a
    // price carries that very code.
    const int32_t deliveryType = DeliveryTypeToXtciCode(order.DeliveryType);
    const int32_t level = article.CurrentPriceInfo.DiscountLevel;
    if (const auto* found = FindPrice(article, inputSource, deliveryType, level))
        return *found;
    WriteProtocolLog("ERROR: Article not available for this order type: art_description=" + article.Description +
                     " input_source=" + std::to_string(inputSource) + " delivery_type=" +
                     std::to_string(deliveryType) + " discount_level=" + std::to_string(level) +
                     " Cause: Invalid article configuration on the server side.");
    return article.CurrentPriceInfo;
}

int32_t DeliveryTypeToXtciCode(TDeliveryType type) {
    switch (type) {
    case TDeliveryType::dtPostalDelivery:
        return 1;
    case TDeliveryType::dtPickupAtStore:
        return 0;
    default:
        return -1;
    }
}

TDeliveryType XtciCodeToDeliveryType(int32_t code) {
    switch (code) {
    case 0:
        return TDeliveryType::dtPickupAtStore;
    case 1:
        return TDeliveryType::dtPostalDelivery;
    default:
        return TDeliveryType::dtUnknown;
    }
}

std::string GetXtciPaymentID(TPaymentType type) {
    // Indexed by the common type: 0, 1, 2 become "1", "2", "3", and 3 becomes "0".
    // GetCommonPaymentType holds the inverse, so both must change together.
    static const char* const ids[] = {"1", "2", "3", "0"};
    if (type > 3)
        throw Exception("GetXtciPaymentID(): unknown PaymentType");
    return ids[type];
}

TPaymentType GetCommonPaymentType(const std::string& xtciPaymentId) {
    if (xtciPaymentId == "0")
        return 3;
    if (xtciPaymentId == "1")
        return 0;
    if (xtciPaymentId == "2")
        return 1;
    if (xtciPaymentId == "3")
        return 2;
    throw Exception("GetCommonPaymentType(): unknown XtciPaymentType: " + xtciPaymentId);
}

std::string BoolToXtciText(bool value) { return value ? "1" : "0"; }

void TXTCIArticle::LoadFromXML(const platform::xml::Node& element) {
    TXchg::LoadFromXML(element);
    FormatId = GetXMLAttrInt(element, "formatid", 0);
    if (auto params = element.ChildElement("params")) {
        for (const auto& child : params.ChildElements()) {
            if (!SameText(child.Name(), "book_pages"))
                continue;
            // The present value serves as the default, so a missing attribute keeps it; with
            // several "book_pages" entries, a later one overrides an earlier one.
            MinPageCount = GetXMLAttrInt(child, "min", MinPageCount);
            MaxPageCount = GetXMLAttrInt(child, "max", MaxPageCount);
        }
    }
}

void RegisterXTCIArticleClass() {
    static std::once_flag once;
    // If the registration throws, call_once leaves the flag unset and the next call tries again.
    std::call_once(once, [] { RegisterXchgClass(XchgKindXTCI, [] { return std::make_unique<TXTCIArticle>(); }); });
}
