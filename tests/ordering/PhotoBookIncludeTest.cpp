// Command 8: the handed-over photo book becomes a cart item, or updates the
// item being edited; a book that was not saved adds nothing.
#include "ordering/cart/PhotoBookInclude.h"

#include "ordering/cart/Cart.h"
#include "ordering/cart/CartItems.h"
#include "ordering/cart/OrderGlobals.h"
#include "tests/ordering/CartTestSupport.h"

#include <gtest/gtest.h>

namespace {

// The tests hand the book over through the global PhotoBookData, so the globals are cleared both
// before and after each test. Otherwise a CartItem pointer left by one test could lead the next
// one to an item that is gone.
class PhotoBookInclude : public ::testing::Test {
protected:
    void SetUp() override {
        ClearOrderGlobals();
        catalogue = carttest::LoadSampleCatalogue();
        // The cart asks for the catalogue through this callback whenever it needs it, so catalogue
        // has to outlive cart. It is declared first, and TearDown releases the cart before it.
        cart = std::make_unique<TCart>([this] { return catalogue.get(); }, 1);
        book = (testsupport::TempFolder() / "Urlaub.pbf").string();
        // The file has to exist on disk, since a path without a file counts as a book that was not
        // saved.
        testsupport::WriteFile(book, "<photobook_def/>");
        TPhotoBookData& data = PhotoBookData();
        data.BookFile = book;
        data.PageCount = 32;
        data.Product = carttest::Find(*catalogue, "books.a4");
        data.ProductId = "books.a4";
    }
    void TearDown() override {
        cart.reset();
        ClearOrderGlobals();
    }
    std::unique_ptr<TProductItemList> catalogue;
    std::unique_ptr<TCart> cart;
    std::string book;
};

TEST_F(PhotoBookInclude, ANewBookBecomesAnItemOfQuantityOne) {
    TPhotoBookRefCartItemData* item = IncludePhotobook(*cart, PhotoBookData());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(cart->GetCount(), 1);
    EXPECT_EQ(item->BookFile, book);
    EXPECT_EQ(item->PageCount, 32);
    EXPECT_EQ(item->Lines[0].Quantity, 1);
    ASSERT_NE(item->GetProductItem(), nullptr);
    // Only the start is compared, because the full id may go on after "books.a4".
    EXPECT_EQ(item->GetProductItem()->GetFullId().rfind("books.a4", 0), 0u);
    EXPECT_TRUE(cart->IsModified());
    // The call stores the new item in the hand-over data. That pointer is what turns the second
    // call into an update instead of another item.
    EXPECT_EQ(PhotoBookData().CartItem, item);
    // The same hand-over again updates that item.
    PhotoBookData().PageCount = 40;
    EXPECT_EQ(IncludePhotobook(*cart, PhotoBookData()), item);
    EXPECT_EQ(cart->GetCount(), 1);
    EXPECT_EQ(item->PageCount, 40);
}

TEST_F(PhotoBookInclude, AnEditedItemIsUpdated) {
    auto edited = std::make_unique<TPhotoBookRefCartItemData>();
    edited->SetProductItem(carttest::Find(*catalogue, "books.a4"));
    edited->BookFile = "old.pbf";
    edited->Lines[0].Quantity = 3;
    // The cart takes ownership of the item, so its address is noted before the move.
    auto* raw = edited.get();
    cart->AddItem(std::move(edited));
    PhotoBookData().CartItem = raw;
    EXPECT_EQ(IncludePhotobook(*cart, PhotoBookData()), raw);
    EXPECT_EQ(cart->GetCount(), 1);
    EXPECT_EQ(raw->BookFile, book);
    // The update replaces the book file but leaves the quantity chosen earlier: 3 stays 3 and does
    // not fall back to 1.
    EXPECT_EQ(raw->Lines[0].Quantity, 3);
}

TEST_F(PhotoBookInclude, ABookWithoutFileAddsNothing) {
    // One case has no name at all, the other a path at which no file was ever written.
    for (std::string file : {std::string(), (testsupport::TempFolder() / "none.pbf").string()}) {
        PhotoBookData().BookFile = file;
        EXPECT_EQ(IncludePhotobook(*cart, PhotoBookData()), nullptr);
        EXPECT_TRUE(cart->IsEmpty());
    }
}

}  // namespace
