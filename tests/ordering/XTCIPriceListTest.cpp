// The HTML price list of the catalogue, compared with golden pages, and the
// pricing lock that lets the order thread price a cart while it is built.
#include "ordering/xtci/XTCI.h"

#include "core/UVOErrors.h"
#include "ordering/AppHooks.h"
#include "tests/common/Waits.h"
#include "tests/ordering/PriceDataSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

namespace fs = std::filesystem;

namespace {

using pricetest::PricedCatalogue;
using pricetest::TestPriceList;

// The names hold escaped markup such as "&amp;" and "&lt;weiß&gt;", so the page is built from
// texts with a real & and < in them. The product id 10x15 occurs in two groups, prints and trial,
// and only the group in front tells the two apart.
const char* PriceListCatalogue = R"(<productsdef version="1.0">
  <group id="prints" dispname="Abzüge" edit="prints">
    <subgroup name="Abzüge" defchild="10x15"/>
    <product id="10x15" dispname="10x15">
      <subgroup name="Oberfläche" select="radio" defchild="glossy"/>
      <item id="glossy" dispname="Glänzend"/>
      <item id="matt" dispname="Matt"/>
    </product>
    <product id="13x18" dispname="13x18"/>
  </group>
  <group id="products" dispname="Produkte" edit="products">
    <subgroup name="Fotoprodukte &amp; mehr" defchild="mug"/>
    <product id="mug" dispname="Tasse &lt;weiß&gt;">
      <subgroup name="Farbe" defchild="white"/>
      <item id="white" dispname="Weiß"/>
      <item id="blue" dispname="Blau"/>
    </product>
    <product id="poster" dispname="Poster">
      <subgroup name="Größe" defchild="a3"/>
      <item id="a3" dispname="A3"/>
      <item id="a2" dispname="A2"/>
      <item id="a1" dispname="A1"/>
    </product>
    <product id="canvas" dispname="Leinwand">
      <subgroup name="Größe" defchild="small"/>
      <item id="small" dispname="30x20"/>
      <item id="large" dispname="60x40"/>
    </product>
  </group>
  <group id="trial" dispname="Schnupper" edit="prints" teaser="true" maxproducts="20">
    <subgroup name="Schnupperangebot" defchild="10x15"/>
    <product id="10x15" dispname="10x15"/>
  </group>
</productsdef>)";

const char* PriceListExchange = R"(<xchgdata>
  <protocol_config type="xtci" version="2.0" client_id="7"><servers use_ssl="true"/>
    <keyaccounts><ka id="1" groupids="prints" maxorderitems="999"/><ka id="2" groupids="products" maxorderitems="50"/>
      <ka id="3" groupids="trial|Teaser" maxorderitems="20"/></keyaccounts>
  </protocol_config>
  <xchg id="prints.10x15" type="xtci" formatid="102"/>
  <xchg id="prints.13x18" type="xtci" formatid="103"/>
  <xchg id="products.mug.white" type="xtci" formatid="201"/>
  <xchg id="products.mug.blue" type="xtci" formatid="202"/>
  <xchg id="products.poster.a3" type="xtci" formatid="211"/>
  <xchg id="products.poster.a2" type="xtci" formatid="212"/>
  <xchg id="products.poster.a1" type="xtci" formatid="213"/>
  <xchg id="products.canvas.small" type="xtci" formatid="221"/>
  <xchg id="products.canvas.large" type="xtci" formatid="222"/>
  <xchg id="trial.10x15" type="xtci" formatid="901"/>
</xchgdata>)";

// Both mugs cost the same and so do all three posters, while the two canvases differ. That gives
// the page variants with equal prices as well as variants that need rows of their own.
TestPriceList ProductPrices() {
    TestPriceList list;
    list.Articles = {{201, {1299}, "Tasse weiß"}, {202, {1299}, "Tasse blau"},   {211, {999}, "A3"},
                     {212, {999}, "A2"},          {213, {999}, "A1"},            {221, {2495}, "30x20"},
                     {222, {3995}, "60x40"}};
    // The all-zero entry is the free one that "pricelist_hide_zero_shipping" shows or hides, so
    // the golden pages of the first two tests depend on it.
    list.Shipping = {{1, 0, 595}, {0, 0, 0}};
    return list;
}

TestPriceList TrialPrices() {
    TestPriceList list;
    list.Articles = {{901, {9}, "Schnupper 10x15"}};
    list.Shipping = {{1, 0, 100}};
    return list;
}

// The settings the page reads, for one test.
using TValues = std::map<std::string, std::string>;
// Holds a setting hook for the length of a scope. The destructor installs an empty hook and not
// the one found before, so two of these must not be nested: the end of the inner one would leave
// the outer one without effect.
struct Settings {
    explicit Settings(TValues values) {
        // The map is moved into the closure, so the hook owns its values and does not point into
        // this object. A name missing from the map reads as an empty string.
        SetSettingHook([values = std::move(values)](const std::string& name) {
            auto it = values.find(name);
            return it == values.end() ? std::string() : it->second;
        });
    }
    ~Settings() { SetSettingHook({}); }
};

class XTCIPriceList : public ::testing::Test {
protected:
    // The data folder has to be registered first, because the price files are written into it.
    // They are stored under the ids that PriceListExchange gives its key accounts; a test with
    // another key account writes its own pair before Start.
    void SetUp() override {
        pricetest::RegisterDataFolder();
        pricetest::WritePriceFiles("1", pricetest::PrintPrices());
        pricetest::WritePriceFiles("2", ProductPrices());
        pricetest::WritePriceFiles("3", TrialPrices());
        // The bottom text and the row colours are set through free functions and outlive a
        // fixture, so they are cleared both here and in TearDown. Otherwise one test's text would
        // turn up in another test's golden page.
        SetPriceListBottomText("");
        SetPriceListRowColors("", "");
    }
    // The catalogue goes first, while the path placeholders that SetUp registered still exist.
    void TearDown() override {
        priced.reset();
        SetPriceListBottomText("");
        SetPriceListRowColors("", "");
        ClearPathPlaceholders();
    }
    // Builds the priced catalogue, then removes the products that have no entry in the exchange
    // data, so the page is made from what a customer could order. A test that needs other price
    // files must write them before this call.
    void Start(const std::string& exchange = PriceListExchange, const std::string& catalogue = PriceListCatalogue) {
        priced = std::make_unique<PricedCatalogue>(exchange, catalogue);
        PruneUnofferedProducts(*priced->Products);
        // The prices screen may replace the note the protocol starts with.
        SetPriceNote("Preise & Hinweise <Stand heute>");
    }
    std::string Page(int32_t width, const std::string& style) {
        // The text is filled in beforehand so that a call that leaves its output alone can be told
        // from one that returns an empty page. The failure test relies on this value.
        std::string html = "untouched";
        priced->Interface->GetHTMLPriceList(*priced->Products, width, html, style);
        return html;
    }
    // The page as the golden file holds it; ALBARO_WRITE_GOLDEN=folder writes the pages made.
    static void ExpectGolden(const std::string& html, const std::string& name) {
        // The page is written before the comparison, so a page that differs from its golden file,
        // or has none yet, is still saved. The newline added here is added again in the
        // comparison, so a written file can serve as the golden one unchanged.
        if (const char* folder = std::getenv("ALBARO_WRITE_GOLDEN"))
            testsupport::WriteFile(fs::path(folder) / name, html + "\n");
        const fs::path golden = testsupport::FixturesFolder() / "pricelist" / name;
        // A fatal assertion only leaves this helper, not the test that called it; it keeps a
        // missing golden file from being read.
        ASSERT_TRUE(fs::exists(golden)) << golden;
        EXPECT_EQ(html + "\n", testsupport::ReadFile(golden)) << name;
    }

    // Made by Start and not by SetUp, since the tests differ in exchange data and catalogue.
    std::unique_ptr<PricedCatalogue> priced;
};

// With a style sheet given, the rows are styled by classes and no row colours are set. The setting
// is "false", so the free shipping entry stays on the page, and the angle brackets in the bottom
// text put its escaping into the golden page too.
TEST_F(XTCIPriceList, WithAStyleSheetRowsTakeClassesAndEqualVariantsShareARow) {
    Start();
    Settings settings(TValues{{"pricelist_hide_zero_shipping", "false"}});
    SetPriceListBottomText("Stand: 01.02.2027 <Preise in Euro>");
    ExpectGolden(Page(650, "td { font-size: 9pt }"), "styled.html");
}

TEST_F(XTCIPriceList, WithoutAStyleSheetRowsAlternateTheColoursAndFreePickupsCanBeHidden) {
    Start();
    Settings settings(TValues{{"pricelist_hide_zero_shipping", "true"}});
    // Colours count here because the style passed below is empty. They are set after SetUp has
    // cleared them, and TearDown clears them again.
    SetPriceListRowColors("#F0F0F0", "#D8E4F0");
    ExpectGolden(Page(500, ""), "colours.html");
}

TEST_F(XTCIPriceList, ACatalogueWithoutDiscountLevelsHasTwoPriceColumns) {
    // Only the group of key account 2 is left, and its articles have a single price each, so there
    // are no quantity levels to make further columns. The exchange data still lists canvas.small,
    // which this catalogue does not have.
    Start(PriceListExchange, R"(<productsdef version="1.0">
  <group id="products" dispname="Produkte" edit="products">
    <subgroup name="Fotoprodukte" defchild="mug"/>
    <product id="mug" dispname="Tasse">
      <subgroup name="Farbe" defchild="white"/>
      <item id="white" dispname="Weiß"/>
      <item id="blue" dispname="Blau"/>
    </product>
    <product id="canvas" dispname="Leinwand">
      <subgroup name="Größe" defchild="large"/>
      <item id="large" dispname="60x40"/>
    </product>
  </group>
</productsdef>)");
    // With an empty map every setting reads as an empty string, which shows the page as it is when
    // nothing is configured.
    Settings settings(TValues{});
    ExpectGolden(Page(400, ""), "no-levels.html");
}

// Price steps two levels of choices down (a book, its cover, its pages): each row names
// the whole way, so that two books' steps never read alike.
TEST_F(XTCIPriceList, ARowTwoChoicesDownNamesTheWholeWaySoTwoBooksNeverReadAlike) {
    const std::string exchange = R"(<xchgdata>
  <protocol_config type="xtci" version="2.0" client_id="7"><servers use_ssl="true"/>
    <keyaccounts><ka id="4" groupids="books" maxorderitems="50"/></keyaccounts>
  </protocol_config>
  <xchg id="books.a4.hard.s24" type="xtci" formatid="311"/>
  <xchg id="books.a4.hard.s32" type="xtci" formatid="312"/>
  <xchg id="books.square.hard.s24" type="xtci" formatid="321"/>
  <xchg id="books.square.hard.s32" type="xtci" formatid="322"/>
</xchgdata>)";
    // Both books have a Hardcover with the same two page counts, so only the book's name can tell
    // the rows apart. The amount 2995 occurs in both books as well, for 24 pages in A4 and for 32
    // pages in the square one.
    TestPriceList books;
    books.Articles = {{311, {2995}, "A4 24"}, {312, {3495}, "A4 32"}, {321, {2495}, "Q 24"}, {322, {2995}, "Q 32"}};
    // This has to come before Start, since SetUp only wrote files for the key accounts 1 to 3.
    pricetest::WritePriceFiles("4", books);
    Start(exchange, R"(<productsdef version="1.0">
  <group id="books" dispname="Fotobücher" edit="books">
    <subgroup name="Format" defchild="a4"/>
    <product id="a4" dispname="Fotobuch A4">
      <subgroup name="Einband" defchild="hard"/>
      <item id="hard" dispname="Hardcover">
        <subgroup name="Umfang" defchild="s24"/>
        <item id="s24" dispname="24 Seiten"/>
        <item id="s32" dispname="26 bis 32 Seiten"/>
      </item>
    </product>
    <product id="square" dispname="Fotobuch quadratisch">
      <subgroup name="Einband" defchild="hard"/>
      <item id="hard" dispname="Hardcover">
        <subgroup name="Umfang" defchild="s24"/>
        <item id="s24" dispname="24 Seiten"/>
        <item id="s32" dispname="26 bis 32 Seiten"/>
      </item>
    </product>
  </group>
</productsdef>)");
    Settings settings(TValues{});
    const std::string page = Page(500, "");
    // The ">" in front and the "</td>" behind tie each label to a whole table cell, so a label
    // that is merely part of a longer text does not count.
    for (const char* label : {"Fotobuch A4 Hardcover (24 Seiten)", "Fotobuch A4 Hardcover (26 bis 32 Seiten)",
                              "Fotobuch quadratisch Hardcover (24 Seiten)",
                              "Fotobuch quadratisch Hardcover (26 bis 32 Seiten)"})
        EXPECT_NE(page.find(std::string(">") + label + "</td>"), std::string::npos) << label << "\n" << page;
    // The shortened label must not fill a cell of its own, which the search for the full labels
    // above would not notice.
    EXPECT_EQ(page.find(">Hardcover (24 Seiten)</td>"), std::string::npos) << page;
}

TEST_F(XTCIPriceList, AFailureRecordsError207AndLeavesThePageAsItWas) {
    Start();
    // A group that no key account lists.
    TProductItemList* products = priced->Products.get();
    // The id is changed only after the catalogue was built and priced, so the failure arises while
    // the page is made and not in Start.
    products->GetItem(0)->Id = "unlisted";
    TUVOError shown;
    SetErrorDialogWindow(1);
    // The error record is copied at the moment the dialog would be shown. The closure refers to
    // the local variable, so the sender has to be taken out again before this test ends.
    SetErrorDialogSender([&](platform::WindowHandle, int32_t, const TErrorMsgParams&) {
        shown = GetLastErrorRecord();
        return 0;
    });
    // The failure does not come out as an exception: the call returns, and the caller sees only
    // that its text was not changed.
    EXPECT_EQ(Page(650, ""), "untouched");
    SetErrorDialogSender({});
    SetErrorDialogWindow(0);
    EXPECT_EQ(shown.Code, 207);
    EXPECT_EQ(shown.Location, "XTCI.TXCTI.GetHTMLPriceList");
    EXPECT_EQ(shown.Detail, "Could not find the matching ArticleModel");
}

TEST_F(XTCIPriceList, TheOrderThreadPricesTheCartWhileThePageIsBuiltAgainAndAgain) {
    Start();
    // One cart is shared by the pricing done here and by the worker below. It asks for the
    // products through a function, so it reads the fixture's list at the time of use.
    TCart cart([this] { return priced->Products.get(); }, 1);
    for (const char* id : {"prints.10x15.glossy", "prints.13x18"}) {
        auto item = std::make_unique<TPrintCartItemData>();
        item->SetProductItem(priced->Product(id));
        item->Lines[0].Quantity = 30;
        cart.AddItem(std::move(item));
    }
    // Alone, each gives this.
    TUVOOrder alone;
    // This pricing runs before the worker exists and supplies the delivery type, shipping charges
    // and total that each later round must reproduce.
    alone.Cart = &cart;
    priced->Interface->CalculateCart(alone);
    ASSERT_EQ(alone.DeliveryType, TDeliveryType::dtPostalDelivery);
    // The floats can be compared exactly later on, because each round repeats the same calculation
    // on the same cart.
    const float total = cart.GetTotalPrice();
    const std::string page = Page(650, "");
    ASSERT_NE(page, "untouched");

    std::atomic<bool> stop{false};
    // Both threads count their mismatches here instead of using test assertions inside the loops.
    // From the start of the worker to its join nothing may leave the test early, since destroying
    // a thread that can still be joined ends the program.
    std::atomic<int> wrong{0};
    std::atomic<int> rounds{0};
    std::thread worker([&] {
        while (!stop) {
            TUVOOrder order;
            order.Cart = &cart;
            // The order is new in each round and its delivery type undefined, so the comparison
            // below sees what this pricing chose and not a value left from the round before.
            order.DeliveryType = TDeliveryType::dtUndefined;
            priced->Interface->CalculateCart(order);
            if (order.DeliveryType != alone.DeliveryType || order.ShippingCharges.Price != alone.ShippingCharges.Price ||
                cart.GetTotalPrice() != total)
                ++wrong;
            ++rounds;
        }
    });
    // At least 200 pages, and on until the worker has priced a few times: a loaded machine may start it late.
    const auto giveUp = std::chrono::steady_clock::now() + testsupport::WaitBound();
    // The loop ends once 200 pages are made and 20 rounds are priced, or when the time is up.
    // After page 200 with only 5 rounds done it goes on building pages; page and pricing must
    // overlap for the test to mean something.
    for (int i = 0; (i < 200 || rounds.load() < 20) && std::chrono::steady_clock::now() < giveUp; ++i)
        if (Page(650, "") != page)
            ++wrong;
    // The flag has to be set before the join, or the worker would never leave its loop.
    stop = true;
    worker.join();
    // Without a single priced round, the zero mismatches checked next would prove nothing.
    EXPECT_GT(rounds.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
