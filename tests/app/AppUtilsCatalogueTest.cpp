/*
 * Checks the product helpers against a small catalogue that is written to disk and parsed afresh
 * for each test. The fixture registers the parsed tree as the current catalogue and keeps pointers
 * to three of its nodes. Cart quantities, prices, product texts and path placeholders reach the
 * helpers through process-wide hooks, which the tests fill with lambdas or values. Those lambdas
 * refer to locals of the test body, so TearDown has to empty the hooks before the next test runs.
 * Message boxes raised on the way are collected by TTestApp and counted.
 */
#include "core/AppSettings.h"
#include "core/FileUtils.h"
#include "app/AppUtils.h"
#include "ordering/cart/CartItems.h"
#include "photobook/ProductItem.h"
#include "tests/app/TestApp.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <stdexcept>

namespace {

// The limits matter more than the names: the group "products" allows 30, the mug 10, and its two
// variants, the poster and the whole "prints" group carry no limit. Nodes are addressed by the
// dotted path of their ids, such as "products.mug.white".
constexpr const char* Catalogue = R"(<?xml version="1.0" encoding="UTF-8"?>
<productsdef version="1.0">
  <group id="products" dispname="Fotoprodukte" edit="products" maxproducts="30">
    <subgroup name="Produkt" defchild="mug"/>
    <product id="mug" dispname="Fototasse" maxproducts="10">
      <subgroup name="Farbe" defchild="white"/>
      <item id="white" dispname="Weiß"/>
      <item id="blue" dispname="Blau"/>
    </product>
    <product id="poster" dispname="Poster"/>
  </group>
  <group id="prints" dispname="Abzüge" edit="prints">
    <subgroup name="Format" defchild="10x15"/>
    <product id="10x15" dispname="10x15"/>
  </group>
</productsdef>
)";

// The three node pointers are borrowed from the tree that products owns, so they are valid only as
// long as it is.
class AppUtilsCatalogue : public ::testing::Test {
protected:
    // A failed ASSERT in here keeps the test body from running, so the tests can use the three
    // pointers without checking them for null.
    void SetUp() override {
        const auto file = testsupport::SandboxFolder() / "Products.dat";
        testsupport::WriteFile(file, Catalogue);
        products = ReadProductsXML(file.string());
        // The catalogue is registered as a raw pointer while the fixture keeps ownership, so it
        // must be withdrawn before products is destroyed.
        SetProductCatalogue(products.get());
        ASSERT_TRUE(products->FindById("products.mug", mug));
        ASSERT_TRUE(products->FindById("products.mug.white", white));
        ASSERT_TRUE(products->FindById("prints.10x15", print));
    }
    void TearDown() override {
        // TearDown runs before the fixture's members are destroyed, so the tree still exists while
        // it is withdrawn here.
        SetProductCatalogue(nullptr);
        SetPriceListSource({});
        SetCartCounts({});
        ProductTexts().Clear();
        ClearPathPlaceholders();
        // The default locale holds for the whole process; the price test switches it to German and
        // could stop halfway.
        QLocale::setDefault(QLocale::c());
    }
    std::unique_ptr<TProductItemList> products;
    TProductItem* mug = nullptr;
    TProductItem* white = nullptr;
    TProductItem* print = nullptr;
};

}  // namespace

TEST_F(AppUtilsCatalogue, MaxQuantityHoldsTheCartToTheProductsLimit) {
    TTestApp app;
    int32_t ordered = 0;
    // The cart refreshes the catalogue's totals before every check.
    SetCartCounts({[&] { mug->CartQuantity = ordered; }, {}});
    // quantity goes in and comes back as expected; resetTo, when not 0, replaces the quantity that
    // would otherwise be cut to fit.
    struct TCase {
        int32_t ordered, quantity;
        bool addOne, quiet;
        int32_t resetTo;
        int32_t expected;
        bool result, message;
    };
    // The ordered total includes the line being changed. With 12 ordered and 5 in this line, the
    // other lines hold 7, which leaves 10 - 7 = 3. With 20 ordered they hold 15, and 10 - 15 = -5
    // is raised to 0.
    const TCase cases[] = {
        {12, 5, false, false, 0, 3, false, true},   // the changed line already counts with 5
        {12, 5, false, false, 1, 1, false, true},   // reset instead of cut
        {10, 5, false, false, 0, 5, true, false},   // at the limit: allowed
        {20, 5, false, false, 0, 0, false, true},   // never below 0
        {12, 5, false, true, 0, 3, false, false},   // quiet: cut without a word
        {0, 0, false, false, 0, 1, false, false},   // nothing asked for becomes 1
        {3, 4, false, false, 4, 4, true, false},
    };
    for (const TCase& c : cases) {
        app.Boxes.clear();
        ordered = c.ordered;
        // The check corrects the quantity in place, so it works on a copy of the table's value.
        int32_t quantity = c.quantity;
        EXPECT_EQ(CheckMaxQuantity(quantity, mug, c.addOne, c.quiet, c.resetTo), c.result) << c.ordered;
        EXPECT_EQ(quantity, c.expected) << c.ordered << " " << c.quantity;
        // This has to be an ASSERT because the lines below read Boxes[0].
        ASSERT_EQ(app.Boxes.size(), c.message ? 1u : 0u) << c.ordered;
        if (c.message) {
            EXPECT_EQ(app.Boxes[0].Text, "Bei Fototasse können Sie maximal nur 10 Stück bestellen.");
            EXPECT_EQ(app.Boxes[0].Title, "Vantogo");
            EXPECT_EQ(app.Boxes[0].Kind, 2);
            EXPECT_EQ(app.Boxes[0].Width, 300);
            EXPECT_EQ(app.Boxes[0].Height, 275);
        }
    }

    // A variant without a limit of its own has its product's; prints have none at all.
    white->CartQuantity = 10;
    int32_t quantity = 0;
    EXPECT_EQ(CanAddOneMore(white), 0);
    print->CartQuantity = 100000;
    EXPECT_EQ(CanAddOneMore(print), 1);
    // The false below does not come from a limit: the quantity is 0 and gets raised to 1, as in
    // the table's row with nothing asked for.
    SetProductCatalogue(nullptr);
    EXPECT_FALSE(CheckMaxQuantity(quantity, mug, false, true, 0)) << "without a catalogue nothing limits";
    EXPECT_EQ(quantity, 1);
}

// One more is judged before it is added: 9 + 1 still fits the limit of 10, 10 + 1 does not and
// raises a box.
TEST_F(AppUtilsCatalogue, CanAddOneMoreUntilTheLimitIsReached) {
    TTestApp app;
    mug->CartQuantity = 9;
    EXPECT_EQ(CanAddOneMore(mug), 1);
    EXPECT_TRUE(app.Boxes.empty());
    mug->CartQuantity = 10;
    EXPECT_EQ(CanAddOneMore(mug), 0);
    EXPECT_EQ(app.Boxes.size(), 1u);
}

TEST_F(AppUtilsCatalogue, MaxProductsCountsTheWholeCartAgainstTheGroup) {
    int32_t total = 29;
    // The second callback supplies the number of products in the whole cart; the first, which
    // refreshes single totals, is left empty.
    SetCartCounts({{}, [&] { return total; }});
    // 29 is far above the mug's own 10, so a false here shows that the group's 30 is what counts.
    EXPECT_FALSE(IsMaxProductsReached(white));
    total = 30;
    EXPECT_TRUE(IsMaxProductsReached(white));
    EXPECT_TRUE(IsMaxProductsReached(mug)) << "the group's limit, not the product's";
    EXPECT_FALSE(IsMaxProductsReached(print)) << "a group without a limit";
    EXPECT_FALSE(IsMaxProductsReached(nullptr));
}

TEST_F(AppUtilsCatalogue, TreeLookups) {
    std::string id;
    EXPECT_EQ(GetRootProductItem(white), products->GetItem(0));
    GetRootProductId(white, id);
    EXPECT_EQ(id, "products");
    // The product group is the node just below the root: the variant gives its mug, the mug gives
    // itself, and a root has nothing but its own id.
    GetProductGroupId(white, id);
    EXPECT_EQ(id, "mug");
    GetProductGroupId(mug, id);
    EXPECT_EQ(id, "mug");
    GetProductGroupId(products->GetItem(0), id);
    EXPECT_EQ(id, "products");
    // id still holds "products" from the call before, so this also shows that a null item clears
    // the string.
    GetRootProductId(nullptr, id);
    EXPECT_EQ(id, "");
}

TEST_F(AppUtilsCatalogue, AnItemTakesTheGroupIdOfItsProductsTopmostAncestor) {
    TPrintCartItemData item;
    item.GroupId = "alt";
    SetGroupIdFromRoot(item, white);
    EXPECT_EQ(item.GroupId, "products");
    SetGroupIdFromRoot(item, products->GetItem(0));
    EXPECT_EQ(item.GroupId, "products");
    SetGroupIdFromRoot(item, nullptr);
    EXPECT_EQ(item.GroupId, "");
}

TEST_F(AppUtilsCatalogue, PriceTextIsTheBasePriceOrQuestionMarks) {
    std::string text;
    GetProductPriceText("products.mug", text);
    EXPECT_EQ(text, "???") << "no order interface to ask";

    // The first price in the list is the base price. The poster's list stays empty and the print's
    // source throws; both must end as question marks and not as an exception.
    SetPriceListSource([&](const TProductItem* product, std::vector<float>& prices) {
        if (product == mug)
            prices = {12.5f, 11.0f};
        else if (product == print)
            throw std::runtime_error("no price data");
    });
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The id is written in another case than in the catalogue and must still be found.
    GetProductPriceText("Products.Mug", text);
    EXPECT_EQ(text, "12,50");
    QLocale::setDefault(QLocale::c());
    struct TCase {
        const char* id;
        const char* text;
    };
    for (TCase c : {TCase{"products.mug", "12.50"}, TCase{"products.poster", "???"}, TCase{"prints.10x15", "???"},
                    TCase{"products.cup", "???"}, TCase{"", "???"}}) {
        GetProductPriceText(c.id, text);
        EXPECT_EQ(text, c.text) << c.id;
    }
}

TEST_F(AppUtilsCatalogue, TextFieldsTakeProductTextsPricesAndPaths) {
    ProductTexts().SetValue("mug_name", "Fototasse");
    ProductTexts().SetValue("loop", "{[lang]loop}");
    std::string dataFolder;
    RegisterPathPlaceholder(dataFolder, "{Data}", "/srv/data");
    SetPriceListSource([&](const TProductItem* product, std::vector<float>& prices) {
        if (product == mug)
            prices = {2.5f};
    });
    // defaultKind decides about a field without a [kind] tag: with 0 it stays as it stands, with
    // TextFieldLang it is looked up as a product text.
    struct TCase {
        const char* text;
        int defaultKind;
        const char* result;
    };
    const TCase cases[] = {
        {"{[lang]mug_name}", 0, "Fototasse"},
        {"{mug_name}", 0, "{mug_name}"},
        {"{mug_name}", TextFieldLang, "Fototasse"},
        {"a {[lang]unknown}!", 0, "a !"},
        {"{[lang]mug_name} und {[lang]mug_name}", 0, "Fototasse und Fototasse"},
        {"Tasse {[price]products.mug} EUR", 0, "Tasse 2.50 EUR"},
        {"{[price]products.poster}", 0, "???"},
        {"{[file]{Data}\\Images\\x.jpg}", 0, "/srv/data/Images/x.jpg"},
        {"{[lang]mug_name} {[lang]mug_name", 0, "Fototasse {[lang]mug_name"},
        {"{[lang]loop}", 0, "{[lang]loop}"},  // an inserted value is not expanded again
        {"{} {[lang]mug_name}", 0, "{} Fototasse"},
    };
    for (const TCase& c : cases) {
        std::string result;
        ExpandTextFields(c.text, c.defaultKind, result);
        EXPECT_EQ(result, c.result) << c.text;
    }
}
