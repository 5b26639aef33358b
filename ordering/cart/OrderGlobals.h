#pragma once
// The process-wide order data that the setup screens, the photo-book editor and
// the application object share: the current prints and products groups with the
// screens that receive their row messages, the global cart preset, the photo
// book being handed over, the pending product item and the current page file.
// All empty at start; ClearOrderGlobals empties them again at exit. Main thread only.
#include "photobook/PhotoBookData.h"
#include "platform/base/Types.h"

#include <cstdint>
#include <string>

class TProductItem;
class TProductCartItemData;
class TPhotoBookRefCartItemData;

struct TPrintOrderInfos {
    // Nothing sets it, so an item without product falls back to the registry's "StdFormatID".
    std::string PrintFormatId;
    TProductItem* PrintsProduct = nullptr;  // the current prints group, the catalogue's
    platform::WindowHandle PrintsScreen = 0;  // the print order rows post to it
    std::string PrintsProductId;
};

struct TProductOrderInfo {
    TProductItem* Product = nullptr;  // the current photo-products group, the catalogue's
    std::string ProductId;
    platform::WindowHandle ProductsScreen = 0;  // messages 1124, 1127 and 1149 go to it
};

// The preset of new print items; nothing sets it, so it stays inactive.
struct TGlobalCartPref {
    int32_t Quantity = 0;
    std::string FormatId;
    uint8_t Option1 = 0;
    uint8_t Option2 = 0;
    bool Active = false;
};

TPrintOrderInfos& PrintOrderInfos();
TProductOrderInfo& ProductOrderInfo();
TGlobalCartPref& GlobalCartPref();

// The product item the products screen is to work on (set by the order page's
// edit button); null when none. Cleared when that item is freed.
TProductCartItemData*& CurrentProductCartItem();

// The XNF page file the main window's page switcher shows.
constexpr const char* kDefaultPageFile = "{Data}/Overview.xnf";
std::string& CurrentPageFile();

// Empties every record (the page file goes back to its default).
void ClearOrderGlobals();
// Drop the references the records hold to an item that is being freed.
void ForgetCartItem(const TProductCartItemData* item);
void ForgetCartItem(const TPhotoBookRefCartItemData* item);
