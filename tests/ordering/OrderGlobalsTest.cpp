// The process-wide order records: their start values, emptying them at exit,
// and no reference left to a freed cart item.
#include "ordering/cart/OrderGlobals.h"

#include "ordering/cart/CartItems.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(OrderGlobals, StartEmptyAndAreEmptiedAgain) {
    // Other tests in this process may have used the same records, so the start values are checked
    // after a clear.
    ClearOrderGlobals();
    EXPECT_EQ(CurrentPageFile(), "{Data}/Overview.xnf");
    EXPECT_FALSE(GlobalCartPref().Active);
    EXPECT_EQ(PrintOrderInfos().PrintsScreen, 0u);

    // Each field gets a value different from its cleared one; otherwise the checks after the
    // second clear could pass without anything having been emptied.
    PrintOrderInfos().PrintsProductId = "prints";
    ProductOrderInfo().ProductsScreen = 12;
    GlobalCartPref() = {3, "prints.10x15", 0, 0, true};
    PhotoBookData().BookFile = "/b/Urlaub.pbf";
    PhotoBookData().PageCount = 24;
    CurrentPageFile() = "{Data}/Fotobuch.xnf";
    ClearOrderGlobals();
    EXPECT_EQ(PrintOrderInfos().PrintsProductId, "");
    EXPECT_EQ(ProductOrderInfo().ProductsScreen, 0u);
    EXPECT_FALSE(GlobalCartPref().Active);
    EXPECT_EQ(PhotoBookData().BookFile, "");
    EXPECT_EQ(PhotoBookData().PageCount, 0);
    EXPECT_EQ(CurrentPageFile(), "{Data}/Overview.xnf");
}

TEST(OrderGlobals, AFreedItemIsNoLongerReferenced) {
    auto book = std::make_unique<TPhotoBookRefCartItemData>();
    auto other = std::make_unique<TPhotoBookRefCartItemData>();
    PhotoBookData().CartItem = book.get();
    // This item was never entered in the record, so its end must leave the pointer to the other
    // one alone.
    other.reset();
    EXPECT_EQ(PhotoBookData().CartItem, book.get()) << "another item's end changes nothing";
    book.reset();
    // Just the pointer held in the record is compared, so nothing is read through the freed item.
    EXPECT_EQ(PhotoBookData().CartItem, nullptr);

    auto design = std::make_unique<TProductCartItemData>(nullptr);
    CurrentProductCartItem() = design.get();
    design.reset();
    EXPECT_EQ(CurrentProductCartItem(), nullptr);
    // Leaves the process-wide records empty for whichever test runs next.
    ClearOrderGlobals();
}

}  // namespace
