// Making a product the current one of its kind, as the organising screen does
// before it adds prints.
#include "app/services/OrderProductSelection.h"

#include "app/AppUtils.h"
#include "app/MainWindow.h"
#include "ordering/cart/CartItems.h"
#include "ordering/cart/OrderGlobals.h"
#include "photobook/ProductItem.h"

bool SelectOrderProduct(const std::string& productId, TProductItem*& product) {
    product = nullptr;
    TProductItemList* catalogue = ProductCatalogue();
    if (!catalogue || !catalogue->FindById(productId, product) || !product)
        return false;
    TProductItem* variant = product->GetDefaultLeaf();
    if (!variant)
        variant = product;
    {
        // The check sees the product as it would go into the cart.
        TCartItemData probe;
        probe.SetProductItem(variant);
        if (PageServices().CheckCartMix && !PageServices().CheckCartMix(probe))
            return false;
    }
    if (product->EditType == etPrints) {
        PrintOrderInfos().PrintsProduct = variant;
        PrintOrderInfos().PrintsProductId = variant->GetFullId();
    } else if (product->EditType == etProducts || product->EditType == etBooks) {
        ProductOrderInfo().Product = variant;
        ProductOrderInfo().ProductId = variant->GetFullId();
    }
    return true;
}
