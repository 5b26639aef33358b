// The cart: adding with the merge of book references, deleting, totals, the
// catalogue totals, summaries, incomplete items and picture usages.
#include "ordering/cart/Cart.h"

#include "core/FileUsageDB.h"
#include "core/UVOErrors.h"
#include "ordering/cart/OrderGlobals.h"
#include "tests/ordering/CartTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using carttest::MakeJpeg;

namespace {

// Tests below store raw pointers to cart items in the order globals, while the items die with
// their cart. The registered reset empties the globals so that no such pointer is carried into a
// later test.
const bool resetGlobals = testsupport::AddStateReset([] { ClearOrderGlobals(); });

struct RecordingCartRow : TCartRowControl {
    RecordingCartRow(bool& freed, platform::WindowHandle handle) : freed_(freed), handle_(handle) {}
    ~RecordingCartRow() override { freed_ = true; }
    platform::WindowHandle GetHandle() const override { return handle_; }
    // The flag belongs to the test body, while the cart is a fixture member and lives longer. A
    // watched item therefore has to be freed before the test body ends, or the row's destructor
    // would write to a flag that no longer exists.
    bool& freed_;
    platform::WindowHandle handle_;
};

// Notes when the item is freed, through its row.
void WatchFreeing(TCartItemData& item, bool& freed, platform::WindowHandle handle = 0) {
    item.SetRowFrame(std::make_unique<RecordingCartRow>(freed, handle));
}

// Base fixture with an empty cart over a freshly loaded catalogue, and helpers that build one item
// of each class. Members are destroyed in reverse order, so the cart and its items go before the
// catalogue whose products they point to; keep the declarations in this order.
class Cart : public ::testing::Test {
protected:
    void SetUp() override {
        catalogue = carttest::LoadSampleCatalogue();
        // The cart asks for the catalogue through a function instead of holding a pointer to it.
        // The second argument comes back as HandlingMode.
        cart = std::make_unique<TCart>([this] { return catalogue.get(); }, 1);
    }
    TProductItem* Product(const std::string& id) { return carttest::Find(*catalogue, id); }

    // Only the one line a new item has is filled in. Without a picture the photo place stays
    // blank, which does not make a print incomplete.
    std::unique_ptr<TPrintCartItemData> Print(const std::string& productId, int32_t quantity, float price,
                                              const std::string& picture = {}) {
        auto item = std::make_unique<TPrintCartItemData>();
        item->SetProductItem(Product(productId));
        item->Lines[0].Quantity = quantity;
        item->Lines[0].UnitPrice = price;
        if (!picture.empty()) item->GetPictureDef()->Photo->SetPhoto({picture, picture, false, "", paOutsideDefault});
        return item;
    }
    // The picture goes into the first area of the first print only. A design with several prints,
    // such as the calendar, stays incomplete until the caller fills the rest; without a picture
    // the item serves as an incomplete one.
    std::unique_ptr<TProductCartItemData> Design(const std::string& productId, int32_t quantity, float price,
                                                 const std::string& picture = {}) {
        auto item = std::make_unique<TProductCartItemData>(Product(productId));
        item->Lines[0].Quantity = quantity;
        item->Lines[0].UnitPrice = price;
        if (!picture.empty())
            item->GetPageDef()->Prints[0]->Pictures[0]->Photo->SetPhoto({picture, picture, false, "", paOutsideDefault});
        return item;
    }
    // The product is set directly and not through LoadFrom, so no variant is looked up and the
    // item keeps exactly the node named here, even an inner one. The book file is not opened here,
    // so tests may name files that do not exist.
    std::unique_ptr<TPhotoBookRefCartItemData> Book(const std::string& productId, const std::string& file,
                                                    int32_t quantity, float price = 0) {
        auto item = std::make_unique<TPhotoBookRefCartItemData>();
        item->SetProductItem(Product(productId));
        item->BookFile = file;
        item->PageCount = 24;
        item->Lines[0].Quantity = quantity;
        item->Lines[0].UnitPrice = price;
        return item;
    }

    carttest::FixedMeasurer measurer;
    std::unique_ptr<TProductItemList> catalogue;
    std::unique_ptr<TCart> cart;
};

// ---- adding and deleting

TEST_F(Cart, NewCartIsEmptyAndUnchanged) {
    EXPECT_TRUE(cart->IsEmpty());
    EXPECT_FALSE(cart->IsModified());
    EXPECT_EQ(cart->SortPureLevel, 0);
    EXPECT_EQ(cart->HandlingMode, 1);
    EXPECT_EQ(cart->GetTotalQuantity(), 0);
    EXPECT_EQ(cart->GetTotalPrice(), 0.0f);
    cart->SetModified(true);
    EXPECT_TRUE(cart->IsModified());
    cart->SetModified(false);
    EXPECT_FALSE(cart->IsModified());
}

// The index returned is the item's position in the cart. Unlike DeleteItem, Clear and
// DeleteIncompleteItems, AddItem does not set the changed flag, so a caller that adds an item has
// to do it.
TEST_F(Cart, AddItemAppendsAndRemembersTheGroup) {
    const TCartAddResult first = cart->AddItem(Print("prints.10x15.glossy", 1, 0));
    const TCartAddResult second = cart->AddItem(Design("products.mug", 1, 0));
    EXPECT_EQ(first.Index, 0);
    EXPECT_FALSE(first.Merged);
    EXPECT_EQ(second.Index, 1);
    EXPECT_EQ(cart->LastGroupId, "products");
    EXPECT_EQ(cart->GetCount(), 2);
    EXPECT_FALSE(cart->IsModified()) << "adding leaves the changed flag to the caller";
}

// The check comes before the item enters the cart, so a refused item leaves the cart empty. A null
// pointer raises the same exception type rather than crashing.
TEST_F(Cart, AddItemRefusesAnItemWithoutProduct) {
    try {
        cart->AddItem(std::make_unique<TPrintCartItemData>());
        FAIL() << "an item without product must be refused";
    } catch (const EUVOException& e) {
        EXPECT_EQ(e.Error.Code, 205);
        EXPECT_EQ(e.Error.Location, "Base_Cart.TCart.AddItem");
    }
    EXPECT_TRUE(cart->IsEmpty());
    EXPECT_THROW(cart->AddItem(nullptr), EUVOException);
}

TEST_F(Cart, TwoReferencesToOneBookMergeAndTheSecondIsFreed) {
    const fs::path folder = testsupport::TempFolder() / "Bücher";
    fs::create_directories(folder);
    testsupport::WriteFile(folder / "Urlaub.pbf", "book");
    ASSERT_EQ(cart->AddItem(Print("prints.9x13.glossy", 1, 0)).Index, 0);
    ASSERT_EQ(cart->AddItem(Book("books.a4.hardcover", (folder / "Urlaub.pbf").string(), 2)).Index, 1);

    // The second path takes a detour through ".." and names the same file, so comparing the two
    // strings would miss it. The product differs as well: the file alone decides the merge, and
    // the quantities add up to 2 + 3 = 5.
    auto second = Book("books.square.softcover", (folder / ".." / "Bücher" / "Urlaub.pbf").string(), 3);
    bool freed = false;
    WatchFreeing(*second, freed);
    const TCartAddResult result = cart->AddItem(std::move(second));
    EXPECT_TRUE(result.Merged);
    // A merge returns the index of the reference already in the cart, here 1, because a print
    // stands before it.
    EXPECT_EQ(result.Index, 1);
    EXPECT_TRUE(freed) << "the merged-away reference is the cart's to free";
    EXPECT_EQ(cart->GetCount(), 2);
    EXPECT_EQ(cart->GetItem(1)->Lines[0].Quantity, 5);
    EXPECT_EQ(cart->LastGroupId, "books");
}

TEST_F(Cart, BookNamesThatDifferInCaseAreTwoFiles) {
    const fs::path folder = testsupport::TempFolder();
    testsupport::WriteFile(folder / "Urlaub.pbf", "a");
    testsupport::WriteFile(folder / "urlaub.pbf", "b");
    cart->AddItem(Book("books.a4", (folder / "Urlaub.pbf").string(), 1));
    const TCartAddResult result = cart->AddItem(Book("books.a4", (folder / "urlaub.pbf").string(), 1));
    EXPECT_FALSE(result.Merged);
    EXPECT_EQ(cart->GetCount(), 2);
}

TEST_F(Cart, DeleteItemFreesItAndItsRowAndSetsTheChangedFlag) {
    auto item = Design("products.mug", 1, 0);
    bool freed = false;
    WatchFreeing(*item, freed, 4711);
    // Pointer and id are taken before the move, which leaves the local empty. After the deletion
    // the pointer dangles, so the later lookup goes by id.
    TProductCartItemData* design = item.get();
    const int64_t id = item->GetItemId();
    cart->AddItem(std::move(item));
    CurrentProductCartItem() = design;
    EXPECT_EQ(cart->FindItemById(id), design);
    EXPECT_EQ(cart->FindItemByRow(4711), design);

    // The deletion runs down a chain: the cart frees the item, the item frees its row, and the row
    // sets the flag. The global pointer to the current item has to be cleared in the same call.
    cart->DeleteItem(design);
    EXPECT_TRUE(freed);
    EXPECT_TRUE(cart->IsEmpty());
    EXPECT_TRUE(cart->IsModified());
    EXPECT_EQ(cart->FindItemById(id), nullptr) << "a late 1124 finds nothing";
    EXPECT_EQ(CurrentProductCartItem(), nullptr) << "no pointer to a freed item is left";
}

TEST_F(Cart, DeleteItemLeavesAnItemOfAnotherCartAlone) {
    // This item lives on the stack and is not in the cart; freeing it would be an error in itself.
    // Neither it nor null may set the changed flag.
    TPrintCartItemData stranger;
    cart->AddItem(Print("prints.9x13", 1, 0));
    cart->DeleteItem(&stranger);
    cart->DeleteItem(nullptr);
    EXPECT_EQ(cart->GetCount(), 1);
    EXPECT_FALSE(cart->IsModified());
}

TEST_F(Cart, ClearFreesEveryItemAndResetsTheSortPureLevel) {
    bool freed[3] = {false, false, false};
    for (bool& flag : freed) {
        auto item = Print("prints.10x15", 1, 0);
        WatchFreeing(*item, flag);
        cart->AddItem(std::move(item));
    }
    auto book = Book("books.a4", "/nowhere/a.pbf", 1);
    // The book data points at an item that is about to belong to the cart. Clear has to reset this
    // pointer too, just as DeleteItem resets the current product item.
    PhotoBookData().CartItem = book.get();
    cart->AddItem(std::move(book));
    cart->SortPureLevel = 2;
    cart->Clear();
    EXPECT_TRUE(cart->IsEmpty());
    EXPECT_EQ(cart->SortPureLevel, 0);
    EXPECT_TRUE(cart->IsModified());
    EXPECT_EQ(PhotoBookData().CartItem, nullptr);
    EXPECT_TRUE(freed[0] && freed[1] && freed[2]);
}

// ---- totals

TEST_F(Cart, TotalsRunOverAllLinesOfAllItems) {
    auto print = Print("prints.10x15.glossy", 3, 0.1f);
    print->SetLineCount(3);
    print->Lines[1] = {1, 0.7f, Product("prints.13x18.glossy"), {}, false, false};
    print->Lines[2] = {5, 9.0f, nullptr, {}, false, false};  // no product: counts nothing
    cart->AddItem(std::move(print));
    cart->AddItem(Design("products.mug", 2, 16777216.0f));
    cart->AddItem(Book("books.a4", "/a.pbf", 1, 1.0f));
    // The line with five pieces and no product is missing from the quantity as well as from the
    // price.
    EXPECT_EQ(cart->GetTotalQuantity(), 3 + 1 + 2 + 1);
    // The print comes to about 1, the mugs to 33554432, where neighbouring floats lie 4 apart. So
    // both the print's 1 and the book's 1 vanish, and the total is 33554432, where a double sum
    // would give about 33554434.
    float expected = 3 * 0.1f + 0.7f;
    expected = expected + 2 * 16777216.0f;
    expected = expected + 1.0f;  // lost in single precision
    EXPECT_EQ(cart->GetTotalPrice(), expected);
}

// The totals are written into the catalogue nodes, and each line counts for its product and all
// nodes above it. The unit price of a node is the common price of its lines, -1 if nothing was
// counted, and -2 if prices differ. The line with quantity 0 and price 5 is skipped, so it affects
// neither amount nor price.
TEST_F(Cart, ProductTotalsSumIntoTheAncestorsAndMarkDifferingPrices) {
    auto a = Print("prints.10x15.glossy", 1, 0.19f);
    a->SetLineCount(3);
    a->Lines[1] = {1, 0.25f, Product("prints.10x15.glossy"), {}, false, false};
    a->Lines[2] = {0, 5.0f, Product("prints.10x15.glossy"), {}, false, false};
    cart->AddItem(std::move(a));
    cart->AddItem(Print("prints.10x15.matt", 2, 0.25f));
    cart->AddItem(Print("prints.13x18.glossy", -1, 3.0f));
    cart->AddItem(Print("prints.9x13.glossy", 2, 0.1f));
    cart->AddItem(Print("prints.9x13.matt", 1, 0.1005f));
    cart->UpdateProductTotals();

    struct Case {
        const char* id;
        int32_t quantity;
        double amount;
        double unitPrice;
    };
    // The prices pass through float first, because that is how the lines hold them. 0.19f widened
    // to double is not the double 0.19, and the comparison below is tight enough to notice.
    const double p19 = 0.19f, p25 = 0.25f, p10 = 0.1f, p1005 = 0.1005f;
    const std::vector<Case> cases = {
        {"prints.10x15.glossy", 2, p19 + p25, -2},
        {"prints.10x15.matt", 2, 2 * p25, p25},
        {"prints.10x15", 4, p19 + p25 + 2 * p25, -2},
        {"prints.13x18.glossy", 0, 0, -1},  // quantities of 0 or less are skipped
        {"prints.9x13", 3, 2 * p10 + p1005, p10},  // within 0.001 counts as the same price
        {"prints", 7, p19 + p25 + 2 * p25 + 2 * p10 + p1005, -2},
        {"products", 0, 0, -1},
    };
    for (const Case& c : cases) {
        const TProductItem* node = Product(c.id);
        EXPECT_EQ(node->CartQuantity, c.quantity) << c.id;
        EXPECT_DOUBLE_EQ(node->CartAmount, c.amount) << c.id;
        EXPECT_DOUBLE_EQ(node->CartUnitPrice, c.unitPrice) << c.id;
    }

    // The nodes outlive the cart's items, so each update has to zero them before it adds;
    // otherwise the seven prints counted above would remain.
    cart->Clear();
    cart->UpdateProductTotals();
    EXPECT_EQ(Product("prints")->CartQuantity, 0) << "the totals start again from zero";
}

// ---- summaries

class CartSummary : public Cart {
protected:
    // The tests below address these items by index: 2 is the mug, 4 and 5 are the books. The
    // quantities add up to 9, one short of the books' maximum. Adding, moving or resizing an item
    // here changes both.
    void SetUp() override {
        Cart::SetUp();
        cart->AddItem(Print("prints.10x15.glossy", 2, 0.19f, "/pics/a.jpg"));
        cart->AddItem(Print("prints.10x15.matt", 1, 0.25f, "/pics/b.jpg"));
        cart->AddItem(Design("products.mug", 2, 12.5f, "/pics/c.jpg"));
        cart->AddItem(Print("prints.13x18.glossy", 1, 0.5f, "/pics/d.jpg"));
        cart->AddItem(Book("books.a4.hardcover", "/b/one.pbf", 1, 30));
        cart->AddItem(Book("books.square.softcover", "/b/two.pbf", 2, 40));
    }
};

// An expected row names its product by catalogue id and its item by cart index, and the loop turns
// both into the pointers it compares.
struct Row {
    std::string name;
    int32_t quantity;
    float amount;
    std::string product;
    int item;  // cart index, -1: a catalogue row
    std::string picture;
};

// Kind 0 joins prints by format, so 2 glossy and 1 matt give one row of 3, and ties the mug and
// books to their items. Kind 1 has a row with a picture for each print and product, in cart order,
// and no books. Kind 2 joins prints and products by group and names books by quantity. In kind 0
// the 13x18 prints precede the mug although they follow it in the cart.
TEST_F(CartSummary, KindsZeroOneAndTwo) {
    const float a10x15 = static_cast<float>(2 * double(0.19f) + double(0.25f));
    struct Case {
        int kind;
        std::vector<Row> rows;
    };
    const std::vector<Case> cases = {
        {0,
         {{"10x15", 3, a10x15, "prints.10x15", -1, ""},
          {"13x18", 1, 0.5f, "prints.13x18", -1, ""},
          {"Fototasse", 2, 25, "products.mug", 2, ""},
          {"Fotobuch A4", 1, 30, "books.a4.hardcover", 4, ""},
          {"Fotobuch quadratisch", 2, 80, "books.square.softcover", 5, ""}}},
        {1,
         {{"Glänzend", 2, 0.38f, "prints.10x15.glossy", 0, "/pics/a.jpg"},
          {"Matt", 1, 0.25f, "prints.10x15.matt", 1, "/pics/b.jpg"},
          {"Fototasse", 2, 25, "products.mug", 2, "/pics/c.jpg"},
          {"Glänzend", 1, 0.5f, "prints.13x18.glossy", 3, "/pics/d.jpg"}}},
        {2,
         {{"Fotoabzüge", 4, static_cast<float>(2 * double(0.19f) + double(0.25f) + 0.5), "prints", -1, ""},
          {"Fotoprodukte", 2, 25, "products", -1, ""},
          {"Fotobuch A4", 1, 30, "books.a4.hardcover", 4, ""},
          {"Fotobücher quadratisch", 2, 80, "books.square.softcover", 5, ""}}},
    };
    for (const Case& c : cases) {
        TCartSummaryArray rows;
        EXPECT_TRUE(cart->GetSummary(rows, c.kind)) << c.kind;
        ASSERT_EQ(rows.size(), c.rows.size()) << "kind " << c.kind;
        for (size_t i = 0; i < rows.size(); ++i) {
            const Row& want = c.rows[i];
            SCOPED_TRACE("kind " + std::to_string(c.kind) + " row " + std::to_string(i));
            EXPECT_EQ(rows[i].Name, want.name);
            EXPECT_EQ(rows[i].Quantity, want.quantity);
            EXPECT_FLOAT_EQ(rows[i].Amount, want.amount);
            EXPECT_EQ(rows[i].Product, Product(want.product));
            EXPECT_EQ(rows[i].CartItem, want.item < 0 ? nullptr : cart->GetItem(want.item));
            EXPECT_EQ(rows[i].Picture, want.picture);
        }
    }
    // The array starts with three rows to show that GetSummary empties it first instead of
    // appending.
    TCartSummaryArray rows(3);
    EXPECT_TRUE(cart->GetSummary(rows, 7));
    EXPECT_TRUE(rows.empty()) << "an unknown kind lists nothing";
}

TEST_F(CartSummary, ResultTurnsFalseWhenTheLastExaminedItemsGroupReachedItsMaximum) {
    // Nine pieces in the cart; the books allow ten ("maxproducts"), the prints 999.
    cart->GetItem(5)->Lines[0].Quantity = 3;
    // The change above makes 2 + 1 + 2 + 1 + 1 + 3 = 10 pieces. The maximum is held against the
    // whole cart and not against the 4 books. Kind 1 returns false too, although it lists no
    // books, because it still examines them.
    for (int kind : {0, 1, 2}) {
        TCartSummaryArray rows;
        EXPECT_FALSE(cart->GetSummary(rows, kind)) << kind;
    }
    // A print examined last: only kind 2, which looks at books alone, still says so.
    cart->AddItem(Print("prints.9x13", 1, 0));
    // The cart now holds 11 pieces. For kinds 0 and 1 the print is the last item examined, and 11
    // is below its 999, so the earlier result for the books is overwritten.
    const std::vector<std::pair<int, bool>> expected = {{0, true}, {1, true}, {2, false}};
    for (const auto& [kind, result] : expected) {
        TCartSummaryArray rows;
        EXPECT_EQ(cart->GetSummary(rows, kind), result) << kind;
    }
    EXPECT_TRUE(cart->IsMaxProductsReached(Product("books.a4")));
    EXPECT_FALSE(cart->IsMaxProductsReached(Product("prints.9x13")));
    EXPECT_FALSE(cart->IsMaxProductsReached(Product("products.mug"))) << "the group has no maximum";
    EXPECT_FALSE(cart->IsMaxProductsReached(nullptr));
}

// The quantities of the two books are swapped against the fixture, so singular and plural swap as
// well. Rows 0 and 1 are the print and product groups, which puts the books at 2 and 3.
TEST_F(CartSummary, PluralNamesFromQuantityTwo) {
    cart->GetItem(5)->Lines[0].Quantity = 1;
    cart->GetItem(4)->Lines[0].Quantity = 2;
    TCartSummaryArray rows;
    cart->GetSummary(rows, 2);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[2].Name, "Fotobücher A4");
    EXPECT_EQ(rows[3].Name, "Fotobuch quadratisch");
}

// ---- incomplete, teaser and class checks

TEST_F(Cart, DeleteIncompleteItemsRemovesOnlyThatGroupsItems) {
    const std::string picture = MakeJpeg("p.jpg");
    cart->AddItem(Design("products.mug", 1, 0));                  // incomplete
    cart->AddItem(Design("products.mug", 1, 0, picture));         // complete
    auto print = Print("prints.10x15", 1, 0);
    // This is a design item whose product belongs to the prints group. It shows that the filter
    // goes by the item's group and not by its class. The mug's layout is copied into a new page
    // because the item takes ownership of what SetPageDef receives.
    auto oddDesign = std::make_unique<TProductCartItemData>(Product("prints.10x15"));
    auto page = std::make_unique<TProductPageDef>(nullptr);
    page->Assign(*Product("products.mug")->ConfPage);
    oddDesign->SetPageDef(std::move(page));
    cart->AddItem(std::move(oddDesign));                          // incomplete, prints group
    cart->AddItem(Design("products.poster", 1, 0));               // incomplete
    cart->AddItem(std::move(print));

    TCartItemData* found = nullptr;
    ASSERT_TRUE(cart->FindIncompleteItem(nullptr, found));
    EXPECT_EQ(found, cart->GetItem(0)) << "the first in cart order";
    ASSERT_TRUE(cart->FindIncompleteItem(Product("prints"), found));
    EXPECT_EQ(found, cart->GetItem(2));
    EXPECT_FALSE(cart->HasIncompleteItems(Product("books")));

    cart->SetModified(false);
    // Items 0 and 3 go, the empty mug and the empty poster. The finished mug, the odd design and
    // the print remain.
    cart->DeleteIncompleteItems(Product("products"));
    ASSERT_EQ(cart->GetCount(), 3);
    EXPECT_FALSE(cart->HasIncompleteItems(Product("products")));
    EXPECT_TRUE(cart->HasIncompleteItems(Product("prints")));
    EXPECT_TRUE(cart->IsModified());

    cart->SetModified(false);
    cart->DeleteIncompleteItems(Product("books"));
    EXPECT_EQ(cart->GetCount(), 3);
    EXPECT_TRUE(cart->IsModified()) << "the flag is set even when nothing went";

    // Null stands for every group, so the odd design goes as well. The two left are the finished
    // mug and the print, which has no photo and still does not count as incomplete.
    cart->DeleteIncompleteItems(nullptr);
    EXPECT_EQ(cart->GetCount(), 2);
    EXPECT_FALSE(cart->HasIncompleteItems(nullptr));
}

TEST_F(Cart, HasTeaserItemsLooksAtTheItemsGroups) {
    cart->AddItem(Print("prints.10x15", 1, 0));
    EXPECT_FALSE(cart->HasTeaserItems());
    // The flag on the group alone changes nothing while the cart has no item from it. It then
    // counts for an item of "books.a4", a node below the one that carries it.
    Product("books")->Teaser = true;
    EXPECT_FALSE(cart->HasTeaserItems());
    cart->AddItem(Book("books.a4", "/x.pbf", 1));
    EXPECT_TRUE(cart->HasTeaserItems());
}

TEST_F(Cart, CartHasOnlyItemsOfAClass) {
    // With no items, none is of another class, so the answer is true; a caller that needs at least
    // one item has to check for that itself. Derived classes count as their base, so asking for
    // TCartItemData stays true for a mixed cart.
    EXPECT_TRUE(CartHasOnlyItemsOf<TPrintCartItemData>(*cart)) << "an empty cart";
    cart->AddItem(Print("prints.10x15", 1, 0));
    cart->AddItem(Print("prints.9x13", 1, 0));
    EXPECT_TRUE(CartHasOnlyItemsOf<TPrintCartItemData>(*cart));
    EXPECT_TRUE(CartHasOnlyItemsOf<TCartItemData>(*cart));
    EXPECT_FALSE(CartHasOnlyItemsOf<TProductCartItemData>(*cart));
    cart->AddItem(Design("products.mug", 1, 0));
    EXPECT_FALSE(CartHasOnlyItemsOf<TPrintCartItemData>(*cart));
    EXPECT_TRUE(CartHasOnlyItemsOf<TCartItemData>(*cart));
}

// ---- picture usages

class CartUsage : public Cart {
protected:
    // The usage database is shared by all callers, so usages left from a photo book would mix with
    // the cart's. The view registered here does nothing and is removed again in TearDown.
    void SetUp() override {
        Cart::SetUp();
        GetFileUsageDB().ClearPhotoBook();
        GetFileUsageDB().AddView([] {});
    }
    void TearDown() override { GetFileUsageDB().ClearViews(); }
    // The usages of a file after a fresh collection.
    std::vector<TFileUsageEntry> UsagesOf(const std::string& file) {
        TFileUsageDB& db = GetFileUsageDB();
        db.Invalidate();
        std::vector<TFileUsageEntry> entries;
        const int index = db.FindFile(file);
        if (index < 0) return entries;
        const TFileUsageList* list = db.GetList(index);
        // Entries are copied out, so the result stays usable after the next call invalidates the
        // database. A file nobody uses has a negative index and gives an empty result.
        for (int i = 0; i < list->Count(); ++i) entries.push_back(*list->Get(i));
        return entries;
    }
};

TEST_F(CartUsage, EveryPrintAndProductReportsItsGroupQuantityAndName) {
    const std::string a = MakeJpeg("a.jpg"), b = MakeJpeg("b.jpg"), book = MakeJpeg("book.jpg");
    cart->AddItem(Print("prints.10x15.glossy", 3, 0, a));
    cart->AddItem(Design("products.mug", 2, 0, a));
    auto calendar = Design("products.calendar", 1, 0);
    // Each of the thirteen prints gets the same picture, so with a quantity of 1 the file is used
    // thirteen times by one item.
    for (const auto& print : calendar->GetPageDef()->Prints)
        print->Pictures[0]->Photo->SetPhoto({b, b, false, "", paOutsideDefault});
    cart->AddItem(std::move(calendar));
    cart->AddItem(Print("prints.20x30", 1, 0, b));
    cart->AddItem(Book("books.a4", book, 4));

    struct Expect {
        std::string owner;
        int32_t count;
        std::string detail;
    };
    auto check = [&](const std::string& file, const std::vector<Expect>& expected) {
        const std::vector<TFileUsageEntry> entries = UsagesOf(file);
        // A failed ASSERT leaves only this lambda, so the checks on the other files still run. It
        // also keeps the loop from reading past the shorter list.
        ASSERT_EQ(entries.size(), expected.size()) << file;
        for (size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].Owner, expected[i].owner) << file << " " << i;
            EXPECT_EQ(entries[i].Page, -1) << file << " " << i;
            EXPECT_EQ(entries[i].Count, expected[i].count) << file << " " << i;
            EXPECT_EQ(entries[i].Detail, expected[i].detail) << file << " " << i;
        }
    };
    // Prints name their level-2 node (the surface), products their level-1 node.
    check(a, {{"prints", 3, "Glänzend"}, {"products", 2, "Fototasse"}});
    // Thirteen calendar pages of one picture sum up in one entry; a print on level 1 names itself.
    check(b, {{"products", 13, "Wandkalender"}, {"prints", 1, "20x30"}});
    EXPECT_TRUE(UsagesOf(book).empty()) << "book references report nothing";
}

// Two carts are alive at once, but only the newer one reports: the count is 5, not 1 and not 6.
// Freeing the older one must not remove the newer one's registration, so a cart may only withdraw
// its own. Once the newer one is gone too, nothing is reported.
TEST_F(CartUsage, TheNewestCartAnswersAndAFreedOneIsForgotten) {
    const std::string a = MakeJpeg("a.jpg");
    cart->AddItem(Print("prints.10x15", 1, 0, a));
    auto next = std::make_unique<TCart>([this] { return catalogue.get(); }, 0);
    next->AddItem(Print("prints.9x13", 5, 0, a));
    EXPECT_EQ(UsagesOf(a).at(0).Count, 5);
    cart.reset();
    EXPECT_EQ(UsagesOf(a).at(0).Count, 5) << "freeing the old cart keeps the new one registered";
    next.reset();
    EXPECT_TRUE(UsagesOf(a).empty());
}

}  // namespace
