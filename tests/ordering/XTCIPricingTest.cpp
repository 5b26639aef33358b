// The cart priced locally from the stored price lists, and the price questions
// of the screens, through an order interface on the XTCI protocol.
#include "ordering/xtci/XTCI.h"

#include "tests/ordering/PriceDataSupport.h"

#include <gtest/gtest.h>

namespace {

using pricetest::PricedCatalogue;

// Fixture for prices that come from files on disk. SetUp writes print prices for key account 1 and
// book prices for key account 2, and Start then builds the catalogue, the cart and the order link.
// The two are apart so that a test can overwrite a price file or change the exchange text in
// between. Nothing but SetUp has run when a test body begins, so each test must call Start before
// it uses priced or cart.
class XTCIPricing : public ::testing::Test {
protected:
    void SetUp() override {
        pricetest::RegisterDataFolder();
        pricetest::WritePriceFiles("1", pricetest::PrintPrices());
        pricetest::WritePriceFiles("2", pricetest::BookPrices());
    }
    // The cart gets a callback that looks up priced->Products when it is called, not the list
    // itself, so priced must exist for as long as the cart may call it. The order keeps a plain
    // pointer to the cart and has to be linked again whenever Start makes a new one.
    void Start(const std::string& exchange = pricetest::Exchange) {
        priced = std::make_unique<PricedCatalogue>(exchange);
        cart = std::make_unique<TCart>([this] { return priced->Products.get(); }, 1);
        order.Cart = cart.get();
    }
    // The cart goes first because its items refer to products of the catalogue and its callback
    // reads priced. Two tests call this in mid-run to start over. They must register the data
    // folder again afterwards, since the path placeholders are cleared here. Resetting pointers
    // that are still empty does nothing, so a call before the first Start is fine.
    void TearDown() override {
        cart.reset();
        priced.reset();
        ClearPathPlaceholders();
    }
    TXTCI& Protocol() { return priced->Protocol(); }
    // The item is moved into the cart, so the returned pointer is fetched back through the index
    // that AddItem reports. The cart owns the item; after cart->Clear() the pointer must not be
    // used any more, which is why the looping tests add their prints anew in each round.
    TCartItemData* AddPrint(const std::string& id, int32_t quantity) {
        auto item = std::make_unique<TPrintCartItemData>();
        item->SetProductItem(priced->Product(id));
        item->Lines[0].Quantity = quantity;
        return cart->GetItem(cart->AddItem(std::move(item)).Index);
    }
    // Builds a book that is not in the cart and belongs to the caller. It serves as the candidate
    // that CheckCartMix compares with the cart's contents.
    std::unique_ptr<TCartItemData> Book(int32_t quantity) {
        auto item = std::make_unique<TPhotoBookRefCartItemData>();
        item->SetProductItem(priced->Product("books.a4"));
        item->Lines[0].Quantity = quantity;
        return item;
    }
    // A snapshot of plain pointers in cart order. It does not follow later changes, so the tests
    // call it again for each question they ask.
    TCartItemList Items() const {
        TCartItemList items;
        for (const auto& item : *cart)
            items.push_back(item.get());
        return items;
    }
    // The text starts as "untouched" so that an expected empty hint proves that GetUpsellingHint
    // wrote it, and did not merely leave the argument alone.
    std::string Hint() {
        std::string hint = "untouched";
        Protocol().GetUpsellingHint(Items(), hint);
        return hint;
    }

    // Declared before cart on purpose: members are destroyed in reverse order, so the cart would
    // still go before the catalogue it depends on if TearDown had not reset them.
    std::unique_ptr<PricedCatalogue> priced;
    std::unique_ptr<TCart> cart;
    // Start does not reset the order beyond its cart pointer. The delivery type and shipping
    // figures left by one CalculateCart are therefore the input of the next one within a test.
    TUVOOrder order;
};

TEST_F(XTCIPricing, FortyPrintsOfOneFormatGetTheFirstLevelAndOneOtherFormatEndsIt) {
    Start();
    std::vector<TCartItemData*> prints;
    // Four lines of 10 make 40 prints of one format. The level follows from that sum, not from a
    // single line: 10 would be below the first minimum of 30, while 40 lies between 30 and 50 and
    // gives level 1.
    for (int i = 0; i < 4; ++i)
        prints.push_back(AddPrint("prints.10x15.glossy", 10));
    priced->Interface->CalculateCart(order);
    EXPECT_EQ(cart->SortPureLevel, 1);
    EXPECT_EQ(Protocol().CurrentKeyAccountId(), "1");
    for (TCartItemData* item : prints) {
        const TCartItemLine& line = item->Lines[0];
        EXPECT_FLOAT_EQ(line.UnitPrice, 0.19f);
        EXPECT_TRUE(line.Graduated);
        // Each step is level, minimum quantity and unit price. The line lists the whole scale,
        // including the levels the cart has not reached, and not just the 0.19 that applies now.
        EXPECT_EQ(line.PriceSteps, (std::vector<TCartPriceStep>{{0, 0, 0.25f}, {1, 30, 0.19f}, {2, 50, 0.15f}}));
        // 40 of the 50 that would make it 0.15.
        EXPECT_TRUE(line.SortPureCheaper);
    }
    // 7.60 by post, the first delivery type of the shipping article, below the threshold.
    EXPECT_EQ(order.DeliveryType, TDeliveryType::dtPostalDelivery);
    EXPECT_FLOAT_EQ(order.ShippingCharges.Price, 4.95f);
    EXPECT_FALSE(order.ShippingCharges.AboveThreshold);
    // Both delivery types are offered with their prices although the order has settled on one. The
    // size is asserted, not just expected, because the next lines index into the list.
    ASSERT_EQ(order.ShippingChoices.size(), 2u);
    EXPECT_EQ(order.ShippingChoices[0].DeliveryType, TDeliveryType::dtPostalDelivery);
    EXPECT_FLOAT_EQ(order.ShippingChoices[0].Price, 4.95f);
    EXPECT_EQ(order.ShippingChoices[1].DeliveryType, TDeliveryType::dtPickupAtStore);
    EXPECT_FLOAT_EQ(order.ShippingChoices[1].Price, 0.0f);

    // One print of a second format takes the discount from the whole cart, so lines that were
    // already priced must be priced again: 40 prints go back from 0.19 to 0.25, and the total is
    // 10.00 + 0.49 = 10.49.
    TCartItemData* other = AddPrint("prints.13x18", 1);
    priced->Interface->CalculateCart(order);
    EXPECT_EQ(cart->SortPureLevel, 0);
    EXPECT_FLOAT_EQ(prints[0]->Lines[0].UnitPrice, 0.25f);
    EXPECT_FALSE(prints[0]->Lines[0].Graduated);
    EXPECT_FLOAT_EQ(other->Lines[0].UnitPrice, 0.49f);
    EXPECT_FLOAT_EQ(cart->GetTotalPrice(), 40 * 0.25f + 0.49f);
}

// A discount level holds from its minimum quantity on: the print before it keeps the
// price below, the print that reaches it gets the level's price (30: 0.19, 50: 0.15).
// One order line or several lines of the format count alike.
TEST_F(XTCIPricing, ADiscountLevelIsReachedAtExactlyItsMinimumQuantity) {
    Start();
    struct Case {
        std::vector<int> lines;
        int level;
        float unitPrice;
    };
    // Each minimum is tried from both sides, 29 and 30, then 49 and 50. The split cases 20 + 10
    // and 25 + 25 reach a level that neither of their lines reaches alone.
    for (const Case& c : {Case{{29}, 0, 0.25f}, Case{{30}, 1, 0.19f}, Case{{20, 10}, 1, 0.19f},
                          Case{{49}, 1, 0.19f}, Case{{50}, 2, 0.15f}, Case{{25, 25}, 2, 0.15f}}) {
        int total = 0;
        for (int quantity : c.lines)
            total += quantity;
        SCOPED_TRACE(::testing::Message() << total << " prints in " << c.lines.size() << " lines");
        cart->Clear();
        std::vector<TCartItemData*> prints;
        for (int quantity : c.lines)
            prints.push_back(AddPrint("prints.10x15.glossy", quantity));
        priced->Interface->CalculateCart(order);
        EXPECT_EQ(cart->SortPureLevel, c.level);
        for (TCartItemData* print : prints)
            EXPECT_FLOAT_EQ(print->Lines[0].UnitPrice, c.unitPrice);
        // Compared with a tolerance, since the total is a sum of float line prices and may differ
        // in the last digits from one multiplication, such as 50 * 0.15 = 7.50.
        EXPECT_NEAR(cart->GetTotalPrice(), float(total) * c.unitPrice, 1e-3f);
    }
}

TEST_F(XTCIPricing, TheShippingHintAndTheReducedShippingFollowTheThreshold) {
    // 10x15 at 0.10 and 13x18 at 1.00 make any amount; mixed carts stay at level 0.
    auto prices = pricetest::PrintPrices();
    // An article entry holds the format id, the unit price in cents for each discount level, and
    // the name. The changed file has to be written before Start so that the catalogue is built on
    // it.
    prices.Articles = {{102, {10, 9, 8}, "10x15"}, {103, {100, 90, 80}, "13x18"}};
    pricetest::WritePriceFiles("1", prices);
    Start();
    struct Case {
        int small, large;
        float amount;
        bool hint, above;
    };
    // The amounts are 5 * 0.10 + 19 = 19.50, 9 * 0.10 + 18 = 18.90 and 10 * 0.10 + 19 = 20.00. The
    // hint appears when 0.50 is missing and not when 1.10 is missing, so it is meant for carts
    // close to the threshold. Exactly 20.00 already counts as above: shipping drops to 2.95 and
    // there is nothing left to hint at.
    for (const Case& c : {Case{5, 19, 19.50f, true, false}, Case{9, 18, 18.90f, false, false},
                          Case{10, 19, 20.00f, false, true}}) {
        SCOPED_TRACE(c.amount);
        cart->Clear();
        AddPrint("prints.10x15.matt", c.small);
        AddPrint("prints.13x18", c.large);
        priced->Interface->CalculateCart(order);
        EXPECT_FLOAT_EQ(cart->GetTotalPrice(), c.amount);
        EXPECT_EQ(order.ShippingCharges.AboveThreshold, c.above);
        EXPECT_FLOAT_EQ(order.ShippingCharges.Price, c.above ? 2.95f : 4.95f);
        EXPECT_EQ(Hint(), c.hint ? "Ab 20.00 € Bestellwert verringern sich Ihre Versandkosten von 4.95 € auf 2.95 €."
                                 : "");
    }
}

TEST_F(XTCIPricing, TheSortPureHintNamesALevelThatThreeMorePrintsWouldReach) {
    Start();
    struct Case {
        int quantity;
        const char* hint;
    };
    // With three more prints 28 would become 31 and pass 30, and 48 would become 51 and pass 50,
    // so both get a hint naming the next minimum. 26 would stop at 29 and gets none.
    for (const Case& c : {Case{28, "Wenn Ihr Auftrag 30 oder mehr Bilder enthält und Sie alle Bilder in einem "
                                   "Format (9x13 bis 13x18) bestellen, dann profitieren Sie von unserem "
                                   "\"Sortenrein-Bonus\"."},
                          Case{26, ""}, Case{48, "Wenn Ihr Auftrag 50 oder mehr Bilder enthält und Sie alle "
                                                 "Bilder in einem Format (9x13 bis 13x18) bestellen, dann profitieren "
                                                 "Sie von unserem \"Sortenrein-Bonus\"."}}) {
        SCOPED_TRACE(c.quantity);
        cart->Clear();
        AddPrint("prints.10x15.glossy", c.quantity);
        priced->Interface->CalculateCart(order);
        EXPECT_EQ(Hint(), c.hint);
    }
    // CalculateCart is not run again after this Clear, so the empty hint has to come from the
    // empty item list and not from a new calculation.
    cart->Clear();
    EXPECT_EQ(Hint(), "");
}

TEST_F(XTCIPricing, ADeliveryTypeWithoutShippingPriceKeepsTheCurrentOne) {
    auto prices = pricetest::PrintPrices();
    // The columns are delivery type, level and cents. Level 0 is the ordinary price of 4.95 and
    // level 1 the reduced 2.95 above the threshold.
    prices.Shipping = {{1, 0, 495}, {1, 1, 295}};  // post only
    pricetest::WritePriceFiles("1", prices);
    Start();
    AddPrint("prints.13x18", 2);
    // The customer asks for pickup, but post is the one type with a price. CalculateCart then
    // changes the order itself to post, not just the charges, so the order never carries a
    // delivery type without a price here.
    order.DeliveryType = TDeliveryType::dtPickupAtStore;
    priced->Interface->CalculateCart(order);
    EXPECT_EQ(order.ShippingCharges.DeliveryType, TDeliveryType::dtPostalDelivery);
    EXPECT_EQ(order.DeliveryType, TDeliveryType::dtPostalDelivery);
    EXPECT_FLOAT_EQ(order.ShippingCharges.Price, 4.95f);
    ASSERT_EQ(order.ShippingChoices.size(), 1u);

    // A store pickup that has a price is taken as the customer chose it.
    pricetest::WritePriceFiles("1", pricetest::PrintPrices());
    // A new file on disk does not change prices by itself. The models are loaded again, the
    // products are updated from them, and then the cart is calculated, in this order.
    Protocol().LoadPriceModels(false, "");
    // Set again because the first calculation turned the order's delivery type into post.
    order.DeliveryType = TDeliveryType::dtPickupAtStore;
    priced->Interface->UpdateProductsSync(*priced->Products);
    priced->Interface->CalculateCart(order);
    EXPECT_EQ(order.DeliveryType, TDeliveryType::dtPickupAtStore);
    EXPECT_FLOAT_EQ(order.ShippingCharges.Price, 0.0f);
}

TEST_F(XTCIPricing, AnEmptyCartOnlyClearsTheShippingPrices) {
    Start();
    order.ShippingCharges.Price = 4.95f;
    // Stands for what an earlier calculation left behind. With an empty cart the entry stays in
    // the list and just its price becomes 0, and the chosen pickup is not switched to post.
    order.ShippingChoices = {{nullptr, TDeliveryType::dtPostalDelivery, "", 4.95f, false, ""}};
    order.DeliveryType = TDeliveryType::dtPickupAtStore;
    priced->Interface->CalculateCart(order);
    EXPECT_EQ(order.ShippingCharges.Price, 0);
    EXPECT_EQ(order.ShippingChoices[0].Price, 0);
    EXPECT_EQ(order.DeliveryType, TDeliveryType::dtPickupAtStore);
}

TEST_F(XTCIPricing, ThePriceQuestionsOfTheScreens) {
    Start();
    // The same list is passed to one question after another, so each of them must replace its
    // contents. After the three print prices the book answer has to be exactly one price, and a
    // group without a threshold has to leave the list empty.
    TPriceList prices;
    priced->Interface->GetPriceList(priced->Product("prints.10x15.matt"), prices);
    EXPECT_EQ(prices, (TPriceList{0.25f, 0.19f, 0.15f}));
    priced->Interface->GetPriceList(priced->Product("books.a4"), prices);
    EXPECT_EQ(prices, (TPriceList{29.95f}));
    // The first price applies below the threshold, the second above it. Books have no threshold
    // and so a single shipping price.
    Protocol().GetShippingPriceList("prints", prices);
    EXPECT_EQ(prices, (TPriceList{4.95f, 2.95f}));
    Protocol().GetShippingPriceList("books", prices);
    EXPECT_EQ(prices, (TPriceList{5.95f}));
    EXPECT_TRUE(Protocol().HasDiscountLevels("prints"));
    EXPECT_FALSE(Protocol().HasDiscountLevels("books"));
    EXPECT_TRUE(Protocol().HasDiscountLevels(""));
    // Group ids are compared without regard to case.
    EXPECT_TRUE(Protocol().HasShippingThreshold("PRINTS"));
    EXPECT_FALSE(Protocol().HasShippingThreshold("books"));
    TDiscountLevelList levels;
    Protocol().GetDiscountLevelList("prints", levels);
    EXPECT_EQ(levels, (TDiscountLevelList{{1, 30}, {2, 50}}));
    Protocol().GetDiscountLevelList("books", levels);
    EXPECT_TRUE(levels.empty());
    Protocol().GetShippingThreshold("prints", prices);
    EXPECT_EQ(prices, (TPriceList{20.0f}));
    Protocol().GetShippingThreshold("books", prices);
    EXPECT_TRUE(prices.empty());
    TUVOShippingCharges shipping;
    Protocol().GetShippingArticle(shipping, "books", false);
    ASSERT_NE(shipping.ShippingArticle, nullptr);
    EXPECT_FLOAT_EQ(shipping.Price, 5.95f);
    EXPECT_EQ(shipping.DeliveryType, TDeliveryType::dtPostalDelivery);

    // A group no key account lists, and no model at all.
    try {
        // The two failures have different texts: this one when models are loaded but none of them
        // lists the group, the other, below, when no model is left at all. ADD_FAILURE records a
        // failure if the call returns; it throws nothing, so the catch does not swallow it.
        Protocol().GetShippingPriceList("posters", prices);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "Could not find the matching ArticleModel");
    }
    ResetArticleModels();
    try {
        Protocol().GetDiscountLevelList("prints", levels);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "Can not find XTCIArticleModel for ProductGroupID: prints");
    }
    // Adding still works because the products are held by priced, not by the models. CalculateCart
    // reports the same cause as the direct call above, but wrapped as an EUVOException with its
    // own location and the original text as detail.
    AddPrint("prints.13x18", 1);
    try {
        priced->Interface->CalculateCart(order);
        ADD_FAILURE();
    } catch (const EUVOException& e) {
        EXPECT_EQ(e.Error.Location, "XTCI.TXTCI.CalculateCart");
        EXPECT_EQ(e.Error.Detail, "Can not find XTCIArticleModel for ProductGroupID: prints");
    }
}

TEST_F(XTCIPricing, ACartOfOneKeyAccountTakesNoItemOfAnother) {
    Start();
    std::string message = "untouched";
    auto book = Book(1);
    priced->Interface->CheckCartMix(Items(), book.get(), message);
    EXPECT_EQ(message, "") << "an empty cart takes anything";
    AddPrint("prints.10x15.glossy", 3);
    priced->Interface->CheckCartMix(Items(), book.get(), message);
    EXPECT_EQ(message, "In Ihrem Warenkorb befinden sich Artikel aus „Abzüge“, die nicht zusammen mit Artikeln aus "
                       "„Fotobücher“ bestellt werden können.\r\nSie können den aktuellen Warenkorb speichern oder ihn "
                       "mit Weiter löschen und fortfahren.");
    TPrintCartItemData print;
    print.SetProductItem(priced->Product("prints.13x18"));
    // The message still holds the refusal from the call before, so the empty result shows that
    // CheckCartMix clears it when the item fits.
    priced->Interface->CheckCartMix(Items(), &print, message);
    EXPECT_EQ(message, "");
}

TEST_F(XTCIPricing, PrintsOfEveryFormatAndSurfaceShareACart) {
    Start();
    // A print's group id may be its print product's full id (a cart of an earlier run);
    // the key accounts name the top-level group, in any case.
    struct Case {
        const char* inCart;
        const char* adding;
        const char* addingProduct;
        bool mixes;
    } cases[] = {
        {"prints.10x15.glossy", "prints", "prints.13x18", true},
        {"prints", "prints.10x15.matt", "prints.10x15.matt", true},
        {"PRINTS.13x18", "prints.10x15.glossy", "prints.10x15.glossy", true},
        {"prints.10x15.glossy", "books", "books.a4", false},
        {"books.a4", "BOOKS", "books.a4", true},
    };
    for (const Case& c : cases) {
        cart->Clear();
        // The group id is overwritten after the item was added, while its product stays the same
        // 10x15 print. The answer therefore has to follow from the group id: "books.a4" on this
        // print item refuses nothing but prints.
        AddPrint("prints.10x15.glossy", 1)->GroupId = c.inCart;
        TPrintCartItemData probe;
        probe.SetProductItem(priced->Product(c.addingProduct));
        // Expected is a match on the part before the first dot, ignoring case: "PRINTS.13x18" and
        // "prints.10x15.glossy" both come down to prints, "books.a4" and "BOOKS" both to books.
        probe.GroupId = c.adding;
        std::string message = "untouched";
        priced->Interface->CheckCartMix(Items(), &probe, message);
        EXPECT_EQ(message.empty(), c.mixes) << c.inCart << " + " << c.adding << ": " << message;
    }
}

TEST_F(XTCIPricing, TheItemLimitTextsOfOrdinaryAndTrialKeyAccounts) {
    struct Case {
        const char* groups;
        int quantity;
        bool atLimitTest;
        const char* message;
    };
    // With atLimitTest a cart that has reached 100 already gets the message; without it 100 passes
    // and just the surplus is reported, such as 105 - 100 = 5 to remove. The mark "Teaser" in the
    // account's group list selects the trial wording, while the limit stays 100.
    const Case cases[] = {
        {"prints", 100, true, "Sie können maximal nur 100 Fotos/Fotogeschenke bestellen."},
        {"prints", 99, true, ""},
        {"prints", 100, false, ""},
        {"prints", 105, false,
         "Ihr Warenkorb beinhaltet 105 Produkt(e). Sie können jedoch nur 100 Produkt(e) bestellen. Sie müssen 5 "
         "Produkt(e) aus dem Warenkorb entfernen, bevor Sie mit der Bestellung beginnen können."},
        {"prints|Teaser", 100, true, "Beim Schnupperangebot können Sie nur maximal 100 Fotos bestellen."},
        {"prints|Teaser", 103, false,
         "Ihr Warenkorb beinhaltet 103 Foto(s). Bei der Schnupperbestellung können Sie jedoch nur 100 Fotos "
         "bestellen. Sie müssen 3 Foto(s) aus dem Warenkorb entfernen, bevor Sie mit der Bestellung beginnen "
         "können."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.groups) + " " + std::to_string(c.quantity));
        std::string exchange = pricetest::Exchange;
        // 17 is the length of groupids="prints" with its quotes. The exchange text must contain
        // exactly this, or replace throws because find returned npos.
        exchange.replace(exchange.find("groupids=\"prints\""), 17, std::string("groupids=\"") + c.groups + "\"");
        // Each round needs its own exchange text, so the catalogue is taken down and built again.
        // The models are reset as well, otherwise those read under the previous round's groups
        // could answer.
        TearDown();
        pricetest::RegisterDataFolder();
        ResetArticleModels();
        Start(exchange);
        // The count is spread over two formats, so the limit applies to the sum over the items: 99
        // + 1 = 100.
        AddPrint("prints.10x15.glossy", c.quantity - 1);
        AddPrint("prints.13x18", 1);
        std::string message = "untouched";
        Protocol().CheckOrderItemCount(Items(), c.atLimitTest, message);
        EXPECT_EQ(message, c.message);
    }
}

TEST_F(XTCIPricing, AProductByTheLabsFormatIdTrialOffersOnlyWhenAsked) {
    Start();
    EXPECT_EQ(priced->Interface->FindProductByFormatId("103", *priced->Products, false), priced->Product("prints.13x18"));
    EXPECT_EQ(priced->Interface->FindProductByFormatId("301", *priced->Products, false), priced->Product("books.a4"));
    EXPECT_EQ(priced->Interface->FindProductByFormatId("103", *priced->Products, true), nullptr)
        << "no trial key account";
    EXPECT_EQ(priced->Interface->FindProductByFormatId("999", *priced->Products, false), nullptr);
    // An id that is no number finds nothing; it does not raise a conversion error.
    EXPECT_EQ(priced->Interface->FindProductByFormatId("abc", *priced->Products, false), nullptr);

    TearDown();
    pricetest::RegisterDataFolder();
    ResetArticleModels();
    std::string exchange = pricetest::Exchange;
    // Turns the book account into a trial account. 16 is the length of groupids="books" with its
    // quotes.
    exchange.replace(exchange.find("groupids=\"books\""), 16, "groupids=\"books|Teaser\"");
    Start(exchange);
    // With the last argument true just trial accounts are searched: the book is found now, and the
    // print, whose account is an ordinary one, is not.
    EXPECT_EQ(priced->Interface->FindProductByFormatId("301", *priced->Products, true), priced->Product("books.a4"));
    EXPECT_EQ(priced->Interface->FindProductByFormatId("103", *priced->Products, true), nullptr);
}

TEST(XTCIShippingAddress, CountsOnlyAFilledAddressWithPaymentByCardOrDebit) {
    TXTCI protocol;
    // The shipping address is the second entry, index 1; the first stays blank and plays no part.
    // Zip and city are filled in each case, so every refusal below comes from the flag, the
    // payment type, the last name, the street or the missing entry.
    auto order = [](bool use, TPaymentType payment, const char* lastname, const char* street) {
        TUVOOrder o;
        o.Customer.UseShippingAddress = use;
        o.Payment.PaymentType = payment;
        o.Customer.Addresses.resize(2);
        auto& address = o.Customer.Addresses[1];
        address.Lastname = lastname;
        address.Street = street;
        address.Zip = "10115";
        address.City = "Berlin";
        return o;
    };
    EXPECT_TRUE(protocol.HasShippingAddress(order(true, ptCreditCard, "Weber", "Am Markt 3")));
    EXPECT_TRUE(protocol.HasShippingAddress(order(true, ptDebit, "Weber", "Am Markt 3")));
    EXPECT_FALSE(protocol.HasShippingAddress(order(false, ptCreditCard, "Weber", "Am Markt 3")));
    // 2 and 3 are the payment types that the response reader assigns to "Rechnung" and "Filiale".
    // A filled address does not count with them.
    EXPECT_FALSE(protocol.HasShippingAddress(order(true, 2, "Weber", "Am Markt 3")));
    EXPECT_FALSE(protocol.HasShippingAddress(order(true, 3, "Weber", "Am Markt 3")));
    EXPECT_FALSE(protocol.HasShippingAddress(order(true, ptCreditCard, "", "Am Markt 3")));
    EXPECT_FALSE(protocol.HasShippingAddress(order(true, ptCreditCard, "Weber", "")));
    TUVOOrder single = order(true, ptCreditCard, "Weber", "Am Markt 3");
    // With a single address there is no index 1 to read, and the answer must be false although
    // flag and payment would allow it.
    single.Customer.Addresses.resize(1);
    EXPECT_FALSE(protocol.HasShippingAddress(single));
}

}  // namespace
