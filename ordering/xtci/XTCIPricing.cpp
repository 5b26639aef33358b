// The cart priced locally from the key accounts' price models, and the price
// questions of the screens. Every operation holds the pricing lock: the order
// thread prices the cart while the main thread asks for prices.
#include "ordering/xtci/XTCI.h"

#include "core/NameLists.h"
#include "core/ResStrings.h"
#include "core/StringUtils.h"
#include "core/SysUtils.h"
#include "ordering/AppHooks.h"
#include "ordering/cart/Cart.h"
#include "ordering/xtci/XTCIArticle.h"
#include "ordering/xtci/XTCIFormat.h"
#include "photobook/ProductItem.h"

#include <map>
#include <optional>

namespace {

// The lab's article of a product (its own or its nearest ancestor's); null for
// the shared empty entry of a product that no article covers.
const TXTCIArticle* XtciArticleOf(const TProductItem* product) {
    return product ? dynamic_cast<const TXTCIArticle*>(product->GetXchg()) : nullptr;
}

// Pricing sets the current price of the articles the order interface owns.
TXTCIArticle* MutableXtciArticleOf(const TProductItem* product) {
    return const_cast<TXTCIArticle*>(XtciArticleOf(product));
}

// A node's product group: the id of its top-level group, which the key accounts list.
std::string GroupIdOf(const TProductItem* node) {
    // The empty id for a null node keeps the callers free of a null check of their own.
    if (!node)
        return {};
    const TProductItem* root = node;
    while (root->Parent)
        root = root->Parent;
    return root->Id;
}

// The same climb as GroupIdOf, but it hands back the node itself, because CheckCartMix needs its
// display name.
const TProductItem* TopGroupOf(const TProductItem* node) {
    if (!node)
        return nullptr;
    while (node->Parent)
        node = node->Parent;
    return node;
}

// Input source, delivery type and level must all match, and the first such entry is returned as a
// copy. There is no fallback to level 0 here; a caller that wants one asks a second time, as
// CalculateCart does for the delivery choices.
std::optional<TXTCIArtPriceInfo> FindPriceInfo(const TXTCIArticle& article, int32_t inputSource,
                                               int32_t deliveryType, int32_t level) {
    for (const auto& info : article.PriceInfos)
        if (info.InputSource == inputSource && info.DeliveryType == deliveryType && info.DiscountLevel == level)
            return info;
    return std::nullopt;
}

// Gathered in one pass over the cart. Amount depends on the unit prices already in the lines, so
// it is only as current as the last CalculateCart.
struct TCartFacts {
    bool SortPure = false;
    int32_t TotalQuantity = 0;
    float Amount = 0;  // quantity times unit price over the lines, as they stand
};

// Sort-pure: every line has a product whose article has the format of the first
// item's first line.
TCartFacts GetCartFacts(const TCartItemList& items) {
    TCartFacts facts;
    if (items.empty())
        return facts;
    // When the first item has no lines there is no format to compare with, so the cart does not
    // count as sort-pure. The quantities and the amount are still summed.
    const TXTCIArticle* first =
        items.front()->Lines.empty() ? nullptr : XtciArticleOf(items.front()->Lines.front().Product);
    facts.SortPure = first != nullptr;
    for (const TCartItemData* item : items)
        for (const auto& line : item->Lines) {
            facts.TotalQuantity += line.Quantity;
            facts.Amount += static_cast<float>(line.Quantity) * line.UnitPrice;
            const TXTCIArticle* article = XtciArticleOf(line.Product);
            // One deviating line settles it for the whole cart: formats 3, 3, 4 give false, and a
            // later 3 does not set it back.
            if (!first || !article || article->FormatId != first->FormatId)
                facts.SortPure = false;
        }
    return facts;
}

// The level of the last discount level whose minimum quantity the cart reaches.
int32_t SortPureLevel(const TXTCIArticleModel& model, const TCartFacts& facts) {
    // Level 0 stands for the ordinary price. The loop runs to the end of the list, so the entries
    // have to be in ascending order of minimum quantity: with minimums 10, 50 and 100 and 60
    // pieces, the entry for 50 is the last one reached and gives the level.
    int32_t level = 0;
    if (model.HasDiscountLevels() && facts.SortPure)
        for (const auto& entry : model.DiscountLevels)
            if (entry.MinQuantity <= facts.TotalQuantity)
                level = entry.Level;
    return level;
}

// The pointers are borrowed from the cart and are valid only while it keeps its items.
TCartItemList ItemsOf(const TCart& cart) {
    TCartItemList items;
    for (const auto& item : cart)
        items.push_back(item.get());
    return items;
}

std::string Number(int32_t value) { return std::to_string(value); }

}  // namespace

// A missing model becomes an exception here, so the callers use the result without testing it for
// null.
TXTCIArticleModel* TXTCI::ModelForGroup(const std::string& productGroupId) {
    TXTCIArticleModel* model = FindArticleModel(KeyAccountIdForGroup(productGroupId));
    if (!model)
        throw Exception("Can not find XTCIArticleModel for ProductGroupID: " + productGroupId);
    return model;
}

// Prices the lines first and the shipping afterwards, because the shipping level depends on the
// sum of the new line prices. Failures leave as EUVOException with the place of this method.
void TXTCI::CalculateCart(TUVOOrder& order) {
    try {
        // GetDiscountLevelList and GetPriceList are called further down and take the same lock
        // again, so it has to be a mutex that its owning thread may lock repeatedly.
        std::lock_guard pricing(pricingLock_);
        TCart* cart = order.Cart;
        // 1.
        if (!cart || cart->IsEmpty()) {
            // For an empty cart the delivery choices stay in the list and only their prices drop
            // to 0.
            order.ShippingCharges.Price = 0;
            for (auto& choice : order.ShippingChoices)
                choice.Price = 0;
            return;
        }
        const TCartItemList items = ItemsOf(*cart);
        // 2.
        const std::string groupId = items.front()->GroupId;
        TXTCIArticleModel* model = ModelForGroup(groupId);
        SetCurrentKeyAccount(KeyAccountIdForGroup(groupId));
        // 3.
        const TCartFacts facts = GetCartFacts(items);
        const int32_t level = SortPureLevel(*model, facts);
        cart->SortPureLevel = level;
        // The quantity of each product in the whole cart, for the price steps.
        std::map<std::string, int32_t, TNameLessIgnoringCase> quantities;
        // Lines of the same product are added up across items: 6 copies in one item and 7 in
        // another count as 13.
        for (const TCartItemData* item : items)
            for (const auto& line : item->Lines)
                if (line.Product)
                    quantities[line.Product->GetFullId()] += line.Quantity;
        // 4.
        float amount = 0;
        for (TCartItemData* item : items) {
            const bool print = dynamic_cast<TPrintCartItemData*>(item) != nullptr;
            for (auto& line : item->Lines) {
                TXTCIArticle* article = MutableXtciArticleOf(line.Product);
                if (article) {
                    // The chosen price is stored in the article as well as in the line. The level
                    // is the same for the whole cart, so lines that share an article agree on it.
                    article->CurrentPriceInfo = SelectPriceForLevel(*article, level);
                    line.UnitPrice = article->CurrentPriceInfo.Price;
                } else {
                    // A line without an article costs nothing and adds nothing to the amount that
                    // is compared with the shipping threshold.
                    line.UnitPrice = 0;
                }
                amount += static_cast<float>(line.Quantity) * line.UnitPrice;
                // The graduated price details below exist for print lines only; other items are
                // finished once they have a unit price.
                if (!print)
                    continue;
                line.Graduated = facts.SortPure;
                line.SortPureCheaper = false;
                const TProductItem* parent = line.Product ? line.Product->Parent : nullptr;
                if (!parent || !parent->Article)
                    continue;
                TDiscountLevelList levels;
                // The parent and the product have the same top-level group, so the levels and the
                // prices come from one model and line up by position.
                GetDiscountLevelList(GroupIdOf(parent), levels);
                TPriceList prices;
                GetPriceList(line.Product, prices);
                line.PriceSteps.clear();
                // Step 0 is the ordinary price, and level j pairs with price j + 1. Levels 1 from
                // 50 and 2 from 100 with prices 0.15, 0.12 and 0.10 give the steps 0.15 from 0,
                // 0.12 from 50 and 0.10 from 100.
                line.PriceSteps.push_back({0, 0, prices.empty() ? 0.0f : prices[0]});
                for (size_t j = 0; j < levels.size(); ++j)
                    line.PriceSteps.push_back(
                        {levels[j].Level, levels[j].MinQuantity, j + 1 < prices.size() ? prices[j + 1] : 0.0f});
                // This is the quantity of this one product, not the cart total that selected the
                // level.
                const int32_t quantity = quantities[line.Product->GetFullId()];
                // Marks the line when a step not yet reached would be cheaper than what it costs
                // now. With 30 copies at 0.15 and a step of 0.12 from 50 the flag is set; with 120
                // copies that step no longer counts.
                for (size_t s = 1; s < line.PriceSteps.size(); ++s)
                    if (quantity < line.PriceSteps[s].FromQuantity && line.PriceSteps[s].UnitPrice < line.UnitPrice)
                        line.SortPureCheaper = true;
            }
        }
        // 5.
        const bool above = model->FreeShippingThreshold > 0 && model->FreeShippingThreshold <= amount;
        const int32_t shippingLevel = above ? 1 : 0;
        // 6.
        TXTCIArticle* shipping = model->ShippingArticle();
        order.ShippingChoices.clear();
        // Without a shipping article the choices stay empty and ShippingCharges is not touched.
        if (!shipping)
            return;
        // An order without a delivery type takes the one of the shipping article's current price,
        // so that the lookup below has a type to search for.
        if (order.DeliveryType == TDeliveryType::dtUnknown || order.DeliveryType == TDeliveryType::dtUndefined)
            order.DeliveryType = XtciCodeToDeliveryType(shipping->CurrentPriceInfo.DeliveryType);
        const int32_t inputSource = shipping->CurrentPriceInfo.InputSource;
        // When no entry matches the delivery type and level, the article's current price stays in
        // force.
        if (auto info =
                FindPriceInfo(*shipping, inputSource, DeliveryTypeToXtciCode(order.DeliveryType), shippingLevel))
            shipping->CurrentPriceInfo = *info;
        order.ShippingCharges.ShippingArticle = shipping;
        order.ShippingCharges.DeliveryType = XtciCodeToDeliveryType(shipping->CurrentPriceInfo.DeliveryType);
        order.ShippingCharges.Price = shipping->CurrentPriceInfo.Price;
        order.ShippingCharges.AboveThreshold = above;
        // The type is written back from the price in effect. If the lookup found nothing, the
        // order thereby switches to the type that is really being charged.
        order.DeliveryType = order.ShippingCharges.DeliveryType;
        // 7.
        for (const std::string& code : model->DeliveryTypes) {
            // A code that is no number becomes -1 instead of raising, so one bad entry does not
            // stop the pricing of the cart.
            const int32_t deliveryType = StrToIntDef(code, -1);
            TUVOShippingCharges choice;
            choice.ShippingArticle = shipping;
            choice.AboveThreshold = above;
            choice.DeliveryType = XtciCodeToDeliveryType(deliveryType);
            // Each choice first looks for its price at the reached level and then at level 0.
            // Above the threshold, a delivery type with no level 1 entry therefore still shows its
            // ordinary price.
            if (auto info = FindPriceInfo(*shipping, inputSource, deliveryType, shippingLevel))
                choice.Price = info->Price;
            else if (auto base = FindPriceInfo(*shipping, inputSource, deliveryType, 0))
                choice.Price = base->Price;
            order.ShippingChoices.push_back(choice);
        }
    } catch (const std::exception& e) {
        // 8.
        throw EUVOException::CreateFromException(e, "XTCI.TXTCI.CalculateCart");
    }
}

// Position 0 holds the ordinary price and position i + 1 the price at DiscountLevels[i].
// CalculateCart and GetUpsellingHint index the list on that basis.
void TXTCI::GetPriceList(const TProductItem* product, TPriceList& prices) {
    std::lock_guard pricing(pricingLock_);
    if (!product)
        throw Exception("GetPriceList: no product");
    const TXTCIArticleModel* model = ModelForGroup(GroupIdOf(product));
    const TXTCIArticle* article = XtciArticleOf(product);
    prices.clear();
    // A product without an article gets 0 at every position, so the length of the list depends on
    // the model alone.
    prices.push_back(article ? PriceForLevel(*article, 0) : 0.0f);
    // An article without a price of its own at a level costs there what the cart charges for it:
    // its ordinary price (a photo gift beside prints that have graduated prices).
    if (model->HasDiscountLevels())
        for (const auto& entry : model->DiscountLevels)
            prices.push_back(article ? SelectPriceForLevel(*article, entry.Level).Price : 0.0f);
}

// Gives no entry without a shipping article, one without a threshold, and two with one: the
// ordinary charge, then the charge once the threshold is reached.
void TXTCI::GetShippingPriceList(const std::string& productGroupId, TPriceList& prices) {
    std::lock_guard pricing(pricingLock_);
    const TXTCIArticleModel* model = ModelForGroup(productGroupId);
    prices.clear();
    const TXTCIArticle* shipping = model->ShippingArticle();
    if (!shipping)
        return;
    prices.push_back(PriceForLevel(*shipping, 0));
    if (model->FreeShippingThreshold > 0)
        prices.push_back(PriceForLevel(*shipping, 1));
}

bool TXTCI::HasDiscountLevels(const std::string& productGroupId) {
    std::lock_guard pricing(pricingLock_);
    if (!productGroupId.empty())
        return ModelForGroup(productGroupId)->HasDiscountLevels();
    // An empty group id asks about all key accounts. Accounts without a model are passed over
    // here, while a named group without a model raises an exception.
    for (const auto& account : KeyAccounts())
        if (const TXTCIArticleModel* model = FindArticleModel(account.Id); model && model->HasDiscountLevels())
            return true;
    return false;
}

bool TXTCI::HasShippingThreshold(const std::string& productGroupId) {
    std::lock_guard pricing(pricingLock_);
    if (!productGroupId.empty())
        return ModelForGroup(productGroupId)->FreeShippingThreshold > 0;
    // The same search over all key accounts as in HasDiscountLevels, ending at the first model
    // with a threshold.
    for (const auto& account : KeyAccounts())
        if (const TXTCIArticleModel* model = FindArticleModel(account.Id); model && model->FreeShippingThreshold > 0)
            return true;
    return false;
}

// The list starts with the first real discount level. It has no entry for the ordinary price, so
// it is one shorter than the list from GetPriceList for the same group.
void TXTCI::GetDiscountLevelList(const std::string& productGroupId, TDiscountLevelList& levels) {
    std::lock_guard pricing(pricingLock_);
    const TXTCIArticleModel* model = ModelForGroup(productGroupId);
    levels.clear();
    if (model->HasDiscountLevels())
        for (const auto& entry : model->DiscountLevels)
            levels.push_back({entry.Level, entry.MinQuantity});
}

// The list serves as an optional value: one entry is the threshold, none means that the group has
// no threshold.
void TXTCI::GetShippingThreshold(const std::string& productGroupId, TPriceList& values) {
    std::lock_guard pricing(pricingLock_);
    const TXTCIArticleModel* model = ModelForGroup(productGroupId);
    values.clear();
    if (model->FreeShippingThreshold > 0)
        values.push_back(model->FreeShippingThreshold);
}

// Looks for two independent hints, a discount level nearly reached and a shipping threshold nearly
// reached. Both can apply, and then a blank line separates them.
void TXTCI::GetUpsellingHint(const TCartItemList& items, std::string& hint) {
    std::lock_guard pricing(pricingLock_);
    // 1.
    hint.clear();
    if (items.empty())
        return;
    // 2.
    const TXTCIArticleModel* model = ModelForGroup(items.front()->GroupId);
    // The amount in these facts uses the unit prices in the lines, so the threshold hint is right
    // only after CalculateCart has priced the cart.
    const TCartFacts facts = GetCartFacts(items);
    // 3.
    if (model->HasDiscountLevels() && facts.SortPure && !items.front()->Lines.empty()) {
        TPriceList prices;
        // A sort-pure cart has a product on every line, so GetPriceList cannot raise for a null
        // product here.
        GetPriceList(items.front()->Lines.front().Product, prices);
        for (size_t i = 0; i < model->DiscountLevels.size(); ++i) {
            const int32_t minimum = model->DiscountLevels[i].MinQuantity;
            // Applies when at most 3 pieces are lacking and the level is cheaper than the one
            // before it. With a minimum of 50, totals of 47 to 49 give the hint, but 46 and 50 do
            // not. Only the first fitting level is mentioned.
            if (facts.TotalQuantity < minimum && minimum <= facts.TotalQuantity + 3 && i + 1 < prices.size() &&
                prices[i + 1] < prices[i]) {
                hint = FillText(ResString(512601), {Number(minimum)});
                break;
            }
        }
    }
    // 4.
    const float threshold = model->FreeShippingThreshold;
    const TXTCIArticle* shipping = model->ShippingArticle();
    // Applies within one currency unit below the threshold: for 30, from 29 up to but not
    // including 30. A threshold of 0 needs no test of its own, because no amount of 0 or more lies
    // below it.
    if (shipping && threshold - 1 <= facts.Amount && facts.Amount < threshold) {
        if (!hint.empty())
            hint += "\r\n\r\n";
        hint += FillText(ResString(512602), {OrderFormatPrice(false, false, threshold),
                          OrderFormatPrice(false, false, PriceForLevel(*shipping, 0)),
                          OrderFormatPrice(false, false, PriceForLevel(*shipping, 1))});
    }
}

// An empty message means that the new item may join the cart. Key accounts are compared, not
// groups, so different groups of one account can be mixed.
void TXTCI::CheckCartMix(const TCartItemList& items, const TCartItemData* newItem, std::string& message) {
    std::lock_guard pricing(pricingLock_);
    message.clear();
    if (items.empty() || !newItem)
        return;
    const TCartItemData* first = items.front();
    if (SameText(KeyAccountIdForGroup(first->GroupId), KeyAccountIdForGroup(newItem->GroupId)))
        return;
    // The groups' own names: their subgroup names ("Format") may well be the same word.
    const TProductItem* inCart = TopGroupOf(first->GetProductItem());
    const TProductItem* adding = TopGroupOf(newItem->GetProductItem());
    message = FillText(ResString(512603), {inCart ? inCart->DispName : std::string(),
                                           adding ? adding->DispName : std::string()});
}

// The two modes never report the same total. With a limit of 100, the limit test speaks at exactly
// 100 and stays silent at 103, while the other mode is silent at 100 and reports 103, 100 and the
// excess of 3.
void TXTCI::CheckOrderItemCount(const TCartItemList& items, bool atLimitTest, std::string& message) {
    std::lock_guard pricing(pricingLock_);
    message.clear();
    if (items.empty())
        return;
    int32_t total = 0;
    for (const TCartItemData* item : items)
        for (const auto& line : item->Lines)
            total += line.Quantity;
    const TXTCIArticleModel* model = ModelForGroup(items.front()->GroupId);
    const int32_t limit = model->MaxOrderItems;
    if (atLimitTest && total == limit) {
        message = model->Teaser
                      ? FillText(ResString(512604), {Number(limit)})
                      : FillText(ResString(512605), {Number(limit)});
    } else if (!atLimitTest && limit < total) {
        message =
            model->Teaser
                ? FillText(ResString(512606), {Number(total), Number(limit), Number(total - limit)})
                : FillText(ResString(512607), {Number(total), Number(limit), Number(total - limit)});
    }
}

// Works in two steps: the price models give the article for the format id, then the exchange list
// leads from that article to the product. Null is returned when either step fails or the id is no
// number.
TProductItem* TXTCI::FindProductByFormatId(const std::string& formatId, TProductItemList& products, bool teaserOnly,
                                           TXchgList& exchangeList) {
    std::lock_guard pricing(pricingLock_);
    int32_t number = 0;
    if (!TryStrToInt(formatId, number))
        return nullptr;
    const TXTCIArticle* found = nullptr;
    for (const auto& account : KeyAccounts()) {
        const TXTCIArticleModel* model = FindArticleModel(account.Id);
        if (!model || (teaserOnly && !model->Teaser))
            continue;
        // The first key account whose model knows the format wins, and later accounts are not
        // asked.
        if ((found = FindArticleByFormatId(model, number)))
            break;
    }
    if (!found)
        return nullptr;
    for (const auto& entry : exchangeList) {
        const auto* article = dynamic_cast<const TXTCIArticle*>(entry.get());
        // Articles of different key accounts can carry the same format id, so the account has to
        // match too.
        if (!article || article->FormatId != found->FormatId || article->KeyAccountId != found->KeyAccountId)
            continue;
        TProductItem* item = nullptr;
        // The first matching entry decides. If its id is not among the products the result is
        // null, without trying further entries.
        return products.FindById(entry->Id, item) ? item : nullptr;
    }
    return nullptr;
}

void TXTCI::GetShippingArticle(TUVOShippingCharges& info, const std::string& productGroupId, bool download) {
    // The models are loaded before this method takes the pricing lock, so it does not itself hold
    // up other threads' price questions during a download.
    if (download || !ArticleModelsCreated())
        LoadPriceModels(download, productGroupId);
    std::lock_guard pricing(pricingLock_);
    TXTCIArticleModel* model = ModelForGroup(productGroupId);
    TXTCIArticle* shipping = model->ShippingArticle();
    info.ShippingArticle = shipping;
    if (!shipping)
        return;
    // This is the article's current price, which CalculateCart replaces; after a pricing run it
    // can be the charge for a cart above the threshold.
    info.Price = shipping->CurrentPriceInfo.Price;
    info.DeliveryType = XtciCodeToDeliveryType(shipping->CurrentPriceInfo.DeliveryType);
}

// Reads nothing but the order, so it needs no pricing lock.
bool TXTCI::HasShippingAddress(const TUVOOrder& order) {
    // The order carries a copy of the application's current user, made as it is prepared.
    const TUVOUser& customer = order.Customer;
    if (!customer.UseShippingAddress)
        return false;
    if (order.Payment.PaymentType != ptCreditCard && order.Payment.PaymentType != ptDebit)
        return false;
    if (customer.Addresses.size() < 2)
        return false;
    // The second address is the shipping address. It counts only when last name, street, postal
    // code and city are all filled in.
    const TUVOUserAddress& shipping = customer.Addresses[1];
    return !shipping.Lastname.empty() && !shipping.Street.empty() && !shipping.Zip.empty() && !shipping.City.empty();
}
