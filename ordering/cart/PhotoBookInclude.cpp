/*
 * Turns a finished book file into a cart line, either by updating the item that data still points
 * to or by adding a new one and storing its pointer in data for the next call.
 */
#include "ordering/cart/PhotoBookInclude.h"

#include "ordering/cart/Cart.h"
#include "ordering/cart/CartItems.h"
#include "ordering/cart/OrderGlobals.h"
#include "photobook/ProductItem.h"

#include <filesystem>

namespace fs = std::filesystem;

TPhotoBookRefCartItemData* IncludePhotobook(TCart& cart, TPhotoBookData& data) {
    std::error_code ec;
    if (data.BookFile.empty() || !fs::is_regular_file(data.BookFile, ec)) return nullptr;
    TProductItem* variant = GetBookVariantForPageCount(data.Product, data.PageCount);
    TPhotoBookRefCartItemData* edited = data.CartItem;
    // An item that is no longer in this cart is left alone and the book is added anew.
    if (edited && cart.IndexOf(edited) >= 0) {
        edited->BookFile = data.BookFile;
        edited->PageCount = data.PageCount;
        // Without a variant the edited item keeps its product.
        if (variant) edited->SetProductItem(variant);
        cart.SetModified(true);
        return edited;
    }
    auto item = std::make_unique<TPhotoBookRefCartItemData>();
    item->BookFile = data.BookFile;
    item->PageCount = data.PageCount;
    item->Lines[0].Quantity = 1;
    item->SetProductItem(variant);
    TCartAddResult result = cart.AddItem(std::move(item));
    auto* added = dynamic_cast<TPhotoBookRefCartItemData*>(cart.GetItem(result.Index));
    cart.SetModified(true);
    data.CartItem = added;
    return added;
}
