#pragma once
// The photo book handed between the application object, the editor and the
// cart: which product, which file, and the cart item being edited. One per
// process, empty at start. Main thread only.
#include <cstdint>
#include <string>

class TProductItem;
class TPhotoBookRefCartItemData;

struct TPhotoBookData {
    std::string ProductId;
    TProductItem* Product = nullptr;  // the catalogue's
    std::string BookFile;
    int32_t PageCount = 0;
    bool NewBook = false;  // never saved by the user (new or auto-saved)
    // The cart item being edited; cleared when that item is freed.
    TPhotoBookRefCartItemData* CartItem = nullptr;
};

TPhotoBookData& PhotoBookData();
