// Article prices per key account: the models, their registry and the price selection.
#include "ordering/xtci/XTCIArticle.h"

#include "core/DebugUtils.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// input source, delivery type, discount level, price
TXTCIArtPriceInfo Price(int32_t source, int32_t delivery, int32_t level, float price) {
    // The four values are the ones the price selection compares or returns; the remaining fields
    // keep their defaults.
    TXTCIArtPriceInfo info;
    info.InputSource = source;
    info.DeliveryType = delivery;
    info.DiscountLevel = level;
    info.Price = price;
    return info;
}

// Adds the prices through AddPriceInfo and not straight into the vector, so its filter on the
// input source applies to the tests below as well.
std::unique_ptr<TXTCIArticle> Article(int32_t formatId, std::vector<TXTCIArtPriceInfo> prices) {
    auto article = std::make_unique<TXTCIArticle>();
    article->FormatId = formatId;
    article->Description = "Print 10x15";
    for (const auto& p : prices)
        article->AddPriceInfo(p);
    return article;
}

TEST(XTCIArticle, KeepsOnlyOnlineAndCDPrices) {
    // Sources 0 and 1 stay, 2 and -1 are dropped. The order is kept, so 0.15, third in the input,
    // ends up at index 1.
    auto article = Article(1, {Price(0, 1, 0, 0.19f), Price(2, 1, 0, 9.0f), Price(1, 0, 0, 0.15f), Price(-1, 0, 0, 1)});
    ASSERT_EQ(article->PriceInfos.size(), 2u);
    EXPECT_EQ(article->PriceInfos[1].Price, 0.15f);
}

TEST(XTCIArticleModel, FilesArticlesAndTheShippingArticle) {
    TXTCIArticleModel model;
    // Set before articles are added, because the model passes its key account on to them.
    model.KeyAccountId = "KA1";
    // The model takes over the article and hands back a plain pointer for the checks.
    auto* first = model.AddArticle(Article(12, {Price(0, 1, 0, 0.19f), Price(0, 1, 1, 0.17f)}));
    auto* second = model.AddArticle(Article(12, {Price(0, 1, 0, 9.99f)}));
    EXPECT_EQ(first->KeyAccountId, "KA1");
    // The first price added becomes the current one, here level 0 with 0.19.
    EXPECT_EQ(first->CurrentPriceInfo, first->PriceInfos[0]);
    EXPECT_EQ(FindArticleByFormatId(&model, 12), first);  // a second article under the same id is not filed
    // AddArticle still returns the second article, so its result does not tell whether the article
    // can be found by its id.
    EXPECT_NE(second, first);
    EXPECT_EQ(FindArticleByFormatId(&model, 13), nullptr);
    EXPECT_EQ(FindArticleByFormatId(nullptr, 12), nullptr);

    // The shipping article's prices also fill DeliveryTypes, without repeats and in order of
    // appearance: 1, 0, 1 gives "1", "0".
    auto* shipping = model.SetShippingArticle(Article(900, {Price(0, 1, 0, 4.9f), Price(0, 0, 0, 0), Price(1, 1, 0, 4.9f)}));
    EXPECT_EQ(model.ShippingArticle(), shipping);
    EXPECT_EQ(shipping->KeyAccountId, "KA1");
    EXPECT_EQ(model.DeliveryTypes, (std::vector<std::string>{"1", "0"}));
    EXPECT_EQ(shipping->CurrentPriceInfo.Price, 4.9f);
}

TEST(XTCIArticleModel, NineThousandNineHundredNinetyNineMeansNoDiscountLevels) {
    struct Case {
        TXTCIHomogMinList levels;
        bool expected;
    };
    // A 9999 switches the levels off only where it is the sole entry. With {0, 1} before it there
    // are two levels and the result is true, as it is for a single entry of 50.
    const std::vector<Case> table{{{}, false}, {{{0, 9999}}, false}, {{{0, 1}, {1, 9999}}, true}, {{{1, 50}}, true}};
    for (const auto& c : table) {
        TXTCIArticleModel model;
        model.DiscountLevels = c.levels;
        EXPECT_EQ(model.HasDiscountLevels(), c.expected);
    }
}

TEST(ArticleModelRegistry, FindsModelsByKeyAccount) {
    EXPECT_EQ(FindArticleModel("KA1"), nullptr);  // nothing registered yet

    auto model = std::make_unique<TXTCIArticleModel>();
    model->KeyAccountId = "KA1";
    model->MaxOrderItems = 10;
    RegisterArticleModel(std::move(model));
    // The lookup ignores case: "ka1" finds the model registered as "KA1".
    EXPECT_EQ(FindArticleModel("ka1")->MaxOrderItems, 10);
    // Once a model is registered, an unknown key account raises instead of giving nullptr.
    try {
        FindArticleModel("KA9");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "Could not find the matching ArticleModel");
    }

    // Registering the same key account twice is no error, but the later model is not used: the
    // limit stays 10, not 20.
    auto again = std::make_unique<TXTCIArticleModel>();
    again->KeyAccountId = "KA1";
    again->MaxOrderItems = 20;
    RegisterArticleModel(std::move(again));  // the first stays
    EXPECT_EQ(FindArticleModel("KA1")->MaxOrderItems, 10);

    auto replacement = std::make_unique<TXTCIArticleModel>();
    replacement->KeyAccountId = "KA1";
    replacement->MaxOrderItems = 30;
    // Unlike RegisterArticleModel, this exchanges the model already there, so the limit becomes
    // 30.
    ReplaceArticleModel(std::move(replacement));
    EXPECT_EQ(FindArticleModel("KA1")->MaxOrderItems, 30);

    ClearArticleModels();
    // A cleared registry raises, while the one at the start of this test, before a first
    // registration, gave nullptr. Callers have to reckon with both.
    EXPECT_THROW(FindArticleModel("KA1"), Exception);
}

TEST(PriceSelection, ByLevelKeepsInputSourceAndDeliveryType) {
    TXTCIArticleModel model;
    // The current price is the first, source 0 with delivery 1. For level 1, 0.10 fails on the
    // delivery type and 0.11 on the source, which leaves 0.25 ahead of 0.20.
    auto* article = model.AddArticle(Article(
        1, {Price(0, 1, 0, 0.29f), Price(0, 0, 1, 0.10f), Price(1, 1, 1, 0.11f), Price(0, 1, 1, 0.25f), Price(0, 1, 1, 0.20f)}));
    EXPECT_EQ(SelectPriceForLevel(*article, 1).Price, 0.25f);  // the first that matches
    // For a level without a price the two functions differ: this one falls back to the current
    // price of 0.29, while PriceForLevel gives 0.
    EXPECT_EQ(SelectPriceForLevel(*article, 7), article->CurrentPriceInfo);
    EXPECT_EQ(PriceForLevel(*article, 1), 0.25f);
    EXPECT_EQ(PriceForLevel(*article, 0), 0.29f);
    EXPECT_EQ(PriceForLevel(*article, 7), 0.0f);
}

TEST(PriceSelection, ForAnOrderByKindAndDelivery) {
    auto switches = GetDebugSwitches();
    // The fallback at the end of this test is checked through the protocol log, which needs this
    // switch.
    switches.EnableProtocolLog = true;
    SetDebugSwitches(switches);

    TXTCIArticleModel model;
    auto* article = model.AddArticle(
        Article(1, {Price(0, 1, 0, 0.29f), Price(0, 0, 0, 0.27f), Price(1, 0, 0, 0.21f), Price(0, 1, 1, 0.20f)}));
    struct Case {
        bool online;
        TDeliveryType delivery;
        float price;
    };
    // An online order looks for source 0 and any other for source 1; postal delivery is 1 and
    // pickup 0. So CD with pickup finds (1, 0) at 0.21.
    const std::vector<Case> table{{true, TDeliveryType::dtPostalDelivery, 0.29f},
                                  {true, TDeliveryType::dtPickupAtStore, 0.27f},
                                  {false, TDeliveryType::dtPickupAtStore, 0.21f}};
    TUVOOrder order;
    for (const auto& c : table) {
        order.OnlineOrder = c.online;
        order.DeliveryType = c.delivery;
        EXPECT_EQ(SelectPriceForOrder(*article, order).Price, c.price);
    }
    // Matching prices write nothing, so the message read further down can only come from the
    // fallback.
    EXPECT_FALSE(std::filesystem::exists(GetLogFolder() / "Protocol.log"));

    order.OnlineOrder = false;
    order.DeliveryType = TDeliveryType::dtPostalDelivery;  // no CD price for postal delivery
    // No entry has source 1 with delivery 1. The order still gets a price, the current 0.29, and
    // the mismatch is logged.
    EXPECT_EQ(SelectPriceForOrder(*article, order), article->CurrentPriceInfo);
    const std::string log = testsupport::ReadFile(GetLogFolder() / "Protocol.log");
    EXPECT_NE(log.find("ERROR: Article not available for this order type: art_description=Print 10x15 input_source=1 "
                       "delivery_type=1 discount_level=0 Cause: Invalid article configuration on the server side."),
              std::string::npos)
        << log;
}

TEST(XTCICodes, DeliveryAndPaymentCodes) {
    EXPECT_EQ(DeliveryTypeToXtciCode(TDeliveryType::dtPostalDelivery), 1);
    EXPECT_EQ(DeliveryTypeToXtciCode(TDeliveryType::dtPickupAtStore), 0);
    // Both values without a code give -1. In the other direction an unassigned code such as 2
    // becomes dtUnknown, so dtUndefined does not come back from a conversion.
    EXPECT_EQ(DeliveryTypeToXtciCode(TDeliveryType::dtUnknown), -1);
    EXPECT_EQ(DeliveryTypeToXtciCode(TDeliveryType::dtUndefined), -1);
    EXPECT_EQ(XtciCodeToDeliveryType(0), TDeliveryType::dtPickupAtStore);
    EXPECT_EQ(XtciCodeToDeliveryType(1), TDeliveryType::dtPostalDelivery);
    EXPECT_EQ(XtciCodeToDeliveryType(2), TDeliveryType::dtUnknown);

    // The ids are shifted against the types: 0 to 2 become "1" to "3", and 3 becomes "0". Each
    // pair is checked in both directions.
    const std::vector<std::pair<TPaymentType, std::string>> payments{{0, "1"}, {1, "2"}, {2, "3"}, {3, "0"}};
    for (const auto& [type, id] : payments) {
        EXPECT_EQ(GetXtciPaymentID(type), id);
        EXPECT_EQ(GetCommonPaymentType(id), type);
    }
    // Values outside the table raise in either direction. FAIL() is reached only if the exception
    // does not come.
    try {
        GetXtciPaymentID(4);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "GetXtciPaymentID(): unknown PaymentType");
    }
    try {
        GetCommonPaymentType("x");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "GetCommonPaymentType(): unknown XtciPaymentType: x");
    }
    EXPECT_EQ(BoolToXtciText(true), "1");
    EXPECT_EQ(BoolToXtciText(false), "0");
}

}  // namespace
