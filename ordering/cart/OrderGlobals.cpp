/*
 * Keeps the records as objects local to this file and hands out mutable references, so callers
 * change the shared state directly.
 */
#include "ordering/cart/OrderGlobals.h"

namespace {

TPrintOrderInfos printOrderInfos;
TProductOrderInfo productOrderInfo;
TGlobalCartPref globalCartPref;
TProductCartItemData* currentProductCartItem = nullptr;
std::string currentPageFile = kDefaultPageFile;

}  // namespace

TPrintOrderInfos& PrintOrderInfos() { return printOrderInfos; }
TProductOrderInfo& ProductOrderInfo() { return productOrderInfo; }
TGlobalCartPref& GlobalCartPref() { return globalCartPref; }
TProductCartItemData*& CurrentProductCartItem() { return currentProductCartItem; }
std::string& CurrentPageFile() { return currentPageFile; }

void ClearOrderGlobals() {
    printOrderInfos = {};
    productOrderInfo = {};
    globalCartPref = {};
    // The photo-book record is held elsewhere and is reset through its accessor.
    PhotoBookData() = {};
    currentProductCartItem = nullptr;
    currentPageFile = kDefaultPageFile;
}

// Compares addresses and never reads the item, so a call while the item is being destroyed is
// fine.
void ForgetCartItem(const TProductCartItemData* item) {
    if (item && currentProductCartItem == item) currentProductCartItem = nullptr;
}

void ForgetCartItem(const TPhotoBookRefCartItemData* item) {
    if (item && PhotoBookData().CartItem == item) PhotoBookData().CartItem = nullptr;
}
