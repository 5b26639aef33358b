#pragma once
// The lab's articles and their prices per key account: the "xtci" exchange
// entries, the price model of one key account with its process-wide registry,
// the price selection rules and the codes the order documents share.
#include "ordering/OrderRecords.h"
#include "ordering/ExchangeData.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// One price of an article: input source 0 online order, 1 CD order; delivery
// type 1 postal delivery, 0 delivery to a store; discount level 0 the base price.
struct TXTCIArtPriceInfo {
    int32_t InputSource = 0;
    int32_t DeliveryType = 0;
    int32_t DiscountLevel = 0;
    int32_t ArtId = 0;
    float Price = 0;
    int32_t ArtNo = 0;
    int32_t CampaignNo = 0;
    bool operator==(const TXTCIArtPriceInfo&) const = default;
};
using TXTCIArtPriceInfoList = std::vector<TXTCIArtPriceInfo>;

// The article's head and lines for "order.txt".
struct TXTCIOrderTxtInfo {
    std::string Head;
    std::vector<std::string> Lines;
};

// A discount level: from MinQuantity pieces on, Level applies.
struct TXTCIHomogMin {
    int32_t Level = 0;
    int32_t MinQuantity = 0;
};
using TXTCIHomogMinList = std::vector<TXTCIHomogMin>;

class TXTCIArticle : public TXchg {
public:
    // Base load, "formatid" (0 when missing) and the page range of "params"/"book_pages".
    void LoadFromXML(const platform::xml::Node& element) override;
    // Keeps the info only for input source 0 or 1.
    void AddPriceInfo(const TXTCIArtPriceInfo& info);

    std::string VisibleName;
    std::string Description;
    int32_t FormatId = 0;
    TXTCIArtPriceInfoList PriceInfos;
    TXTCIOrderTxtInfo OrderTxtInfo;
    std::string ImprioType;  // "type" of the article list's "imprio_info"
    TXTCIArtPriceInfo CurrentPriceInfo;  // the one used for pricing
    std::string KeyAccountId;
};

constexpr const char* XchgKindXTCI = "xtci";
// Registers TXTCIArticle under "xtci" (once); the XTCI unit calls it when it starts.
void RegisterXTCIArticleClass();

// The price model of one key account. It owns its articles.
class TXTCIArticleModel {
public:
    // Makes the article's first price info current, sets its key account and files
    // it under its decimal format id (a second article with the same id is kept but not filed).
    TXTCIArticle* AddArticle(std::unique_ptr<TXTCIArticle> article);
    // Keeps the "transfer" article and collects the distinct delivery types of its prices.
    TXTCIArticle* SetShippingArticle(std::unique_ptr<TXTCIArticle> article);
    // Levels exist unless the list is empty or its first minimum quantity is 9999.
    bool HasDiscountLevels() const;

    TXTCIArticle* ArticleByFormatId(const std::string& formatId) const;
    const std::map<std::string, TXTCIArticle*>& Articles() const { return articles_; }
    TXTCIArticle* ShippingArticle() const { return shippingArticle_.get(); }

    std::vector<std::string> DeliveryTypes;  // decimal codes of the shipping article's prices
    float FreeShippingThreshold = 0;         // 0: none
    TXTCIHomogMinList DiscountLevels;
    int32_t MaxOrderItems = 0;
    std::string KeyAccountId;
    bool Teaser = false;

private:
    std::vector<std::unique_ptr<TXTCIArticle>> owned_;
    std::map<std::string, TXTCIArticle*> articles_;  // decimal format id
    std::unique_ptr<TXTCIArticle> shippingArticle_;
};

// The process-wide models by key account id (ids compare without regard to case).
// Nothing when no model was ever registered; an unknown id raises
// Exception "Could not find the matching ArticleModel".
TXTCIArticleModel* FindArticleModel(const std::string& keyAccountId);
// Whether any model was ever registered.
bool ArticleModelsCreated();
// Adds the model under its key account id; a model under an id already used is dropped.
void RegisterArticleModel(std::unique_ptr<TXTCIArticleModel> model);
// Replaces the model under the same id.
void ReplaceArticleModel(std::unique_ptr<TXTCIArticleModel> model);
// Empties the registry (the price lists of all key accounts are reloaded).
void ClearArticleModels();
// Puts these models in place of all registered ones in one step (a full reload).
void ReplaceAllArticleModels(std::vector<std::unique_ptr<TXTCIArticleModel>> models);
// Back to the start: no model was ever registered (for tests).
void ResetArticleModels();
// A model that leaves the registry is kept until the process ends: an order's
// shipping charges and the articles handed out may still point into it.

TXTCIArticle* FindArticleByFormatId(const TXTCIArticleModel* model, int32_t formatId);

// Price selection.
// The first price with the current input source and delivery type and the given
// level; the current price info itself when there is none.
TXTCIArtPriceInfo SelectPriceForLevel(const TXTCIArticle& article, int32_t discountLevel);
// The price of that level, 0 when there is none.
float PriceForLevel(const TXTCIArticle& article, int32_t discountLevel);
// The price for the order's kind (online 0, CD 1) and delivery type at the current
// level; the current price when none matches, with an error line in the protocol log.
TXTCIArtPriceInfo SelectPriceForOrder(const TXTCIArticle& article, const TUVOOrder& order);

// Codes of the XTCI documents.
int32_t DeliveryTypeToXtciCode(TDeliveryType type);  // postal 1, store 0, other -1
TDeliveryType XtciCodeToDeliveryType(int32_t code);
std::string GetXtciPaymentID(TPaymentType type);
TPaymentType GetCommonPaymentType(const std::string& xtciPaymentId);
std::string BoolToXtciText(bool value);  // "1" / "0"
