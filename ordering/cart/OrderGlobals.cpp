#include "ordering/cart/OrderGlobals.h"

namespace {

TPrintOrderInfos printOrderInfos;
TProductOrderInfo productOrderInfo;
TGlobalCartPref globalCartPref;
TPhotoBookData photoBookData;
TProductCartItemData* currentProductCartItem = nullptr;
std::string currentPageFile = kDefaultPageFile;

}  // namespace

TPrintOrderInfos& PrintOrderInfos() { return printOrderInfos; }
TProductOrderInfo& ProductOrderInfo() { return productOrderInfo; }
TGlobalCartPref& GlobalCartPref() { return globalCartPref; }
TPhotoBookData& PhotoBookData() { return photoBookData; }
TProductCartItemData*& CurrentProductCartItem() { return currentProductCartItem; }
std::string& CurrentPageFile() { return currentPageFile; }

void ClearOrderGlobals() {
    printOrderInfos = {};
    productOrderInfo = {};
    globalCartPref = {};
    photoBookData = {};
    currentProductCartItem = nullptr;
    currentPageFile = kDefaultPageFile;
}

void ForgetCartItem(const TProductCartItemData* item) {
    if (item && currentProductCartItem == item) currentProductCartItem = nullptr;
}

void ForgetCartItem(const TPhotoBookRefCartItemData* item) {
    if (item && photoBookData.CartItem == item) photoBookData.CartItem = nullptr;
}
