// The application object's photo-book services: which book the editor opens
// (a chosen file, the auto-saved book, a cart item, a new book of a product),
// and the hand-over of the edited book to the cart.
#include "app/Application.h"

#include "app/Commands.h"
#include "app/MainWindow.h"
#include "app/Navigation.h"
#include "core/DataFiles.h"
#include "core/DebugUtils.h"
#include "core/ResStrings.h"
#include "core/UVOErrors.h"
#include "ordering/OrderInterface.h"
#include "ordering/cart/CartItems.h"
#include "ordering/cart/OrderGlobals.h"
#include "ordering/cart/PhotoBookInclude.h"
#include "photobook/PhotoBookData.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

bool FileExists(const std::string& file) {
    std::error_code ec;
    return !file.empty() && fs::is_regular_file(file, ec);
}

// Whether a cart file holds an item; one that cannot be read may, and its loader tells why not.
bool CartFileHoldsItems(const std::string& file) {
    try {
        XMLDocument doc = ReadXMLDocument(file);
        const XMLNode cart = doc.DocumentElement();
        if (!cart || cart.Name() != "cart")
            return true;
        for (const XMLNode& child : cart.ChildElements())
            if (child.Name() != "misc")
                return true;
        return false;
    } catch (const std::exception&) {
        return true;
    }
}

}  // namespace

void TUVOApp::OpenPhotoBook(const std::function<std::string()>& dialog) {
    TPhotoBookData& data = PhotoBookData();
    if (dialog) {
        const std::string file = dialog();
        if (file.empty())
            return;
        data.BookFile = file;
        data.NewBook = false;
        data.AutoSavedCopy.clear();
    } else {
        // The crash recovery: the book the editor auto-saved, under the name of the user's
        // file it came from; without one, as a book of no file of the user's.
        if (!FileExists(AutoSaveBookFile))
            return;
        const std::string owner = ReadAutoSaveOwner(AutoSaveBookFile);
        data.BookFile = owner.empty() ? AutoSaveBookFile : owner;
        data.NewBook = owner.empty();
        data.AutoSavedCopy = AutoSaveBookFile;
    }
    data.CartItem = nullptr;
    data.ProductId.clear();
    data.Product = nullptr;
    AppNavigation().Navigate(pages::EditPhotobook);
}

void TUVOApp::EditPhotobookCartItem(TPhotoBookRefCartItemData* item) {
    if (!item)
        return;
    TPhotoBookData& data = PhotoBookData();
    data.CartItem = item;
    data.BookFile = item->BookFile;
    data.AutoSavedCopy.clear();
    data.Product = item->GetProductItem();
    data.ProductId = data.Product ? data.Product->GetFullId() : std::string();
    data.NewBook = false;
    AppNavigation().Navigate(pages::EditPhotobook);
}

bool TUVOApp::CanAddPhotoBookOfProduct(const std::string& productId) {
    TProductItem* product = nullptr;
    if (!Products || !Products->FindById(productId, product) || !product) {
        WriteReport("NewPhotobook: no product " + productId);
        return false;
    }
    TPhotoBookRefCartItemData probe;
    probe.SetProductItem(product);
    // Without the cart-mix check every book may join the cart.
    return !PageServices().CheckCartMix || PageServices().CheckCartMix(probe);
}

bool TUVOApp::IsPBLockCheckBoxVisible() const {
    return !Settings || Settings->IsOn(AppIni::PBLockCheckBoxVisible);
}

void TUVOApp::PrepareNewPhotobook(const std::string& productId) {
    TPhotoBookData& data = PhotoBookData();
    data.ProductId = productId;
    data.Product = nullptr;
    data.BookFile.clear();
    data.AutoSavedCopy.clear();
    data.NewBook = true;
    data.CartItem = nullptr;
}

void TUVOApp::IncludePhotobookInCart() {
    if (!Cart)
        return;
    TPhotoBookData& data = PhotoBookData();
    try {
        TPhotoBookRefCartItemData* item = IncludePhotobook(*Cart, data);
        if (!item || item->Lines.empty())
            return;
        // The family's price until the price calculation has priced the variant.
        if (data.Product && OrderInterface) {
            try {
                TPriceList prices;
                GetPriceList(data.Product, prices);
                if (!prices.empty())
                    item->Lines[0].UnitPrice = prices.front();
            } catch (const std::exception& e) {
                TUVOError error;
                ExceptionToError(e, "UVO_Cls_2_0.TUVOApp.Navigate", error);
            }
        }
        CartModified = true;
        AutoSaveCartSoon();
    } catch (const std::exception& e) {
        // The order page still shows; the user learns why the book is missing.
        TUVOError error;
        ExceptionToError(e, "UVO_Cls_2_0.TUVOApp.IncludePhotobook", error);
        if (MessageBoxCallback)
            MessageBoxCallback(Title, e.what(), 0, 2, {TAppMsgDlgBtn::bOK}, 340, 270, 0, false);
    }
}

void TUVOApp::RecoverAfterAbnormalEnd() {
    // The end of a desktop session that kept them is no incorrect end: the copies come back
    // without that message.
    std::error_code ec;
    const std::string marker = SessionEndMarker();
    const bool afterSessionEnd = !marker.empty() && fs::is_regular_file(fs::symlink_status(marker, ec));
    // Only a cart with items is restored and announced.
    const bool cartLeft = FileExists(AutoSaveCartFile) && CartFileHoldsItems(AutoSaveCartFile);
    if (cartLeft) {
        // The cart with the book, as the cart's recovery does it.
        if (!RecoverAutoSavedCart(!afterSessionEnd))
            return;
    } else if (FileExists(AutoSaveBookFile)) {
        // An auto-saved book alone tells the same: the last run did not end, since every
        // proper end deletes it.
        const std::string text =
            ResString(110503, "Die Anwendung wurde nicht korrekt beendet.") +
            ResString(110502, " Das zuletzt bearbeitete Fotobuch wird geöffnet.");
        if (MainForm())
            MainForm()->setEnabled(true);
        if (MessageBoxCallback && !afterSessionEnd)
            MessageBoxCallback(Title, text, 0, 2, {TAppMsgDlgBtn::bOK}, 360, 260, 0, false);
        // The session ended at the message: nobody saw it, the next start shows it again.
        if (sessionEnding_)
            return;
        OpenPhotoBook(nullptr);
    }
    // An empty cart's auto-save, as an earlier run wrote it, has nothing to give.
    if (!cartLeft && FileExists(AutoSaveCartFile))
        DeleteFileAndFolder(AutoSaveCartFile);
    recoveryDone_ = true;
    if (afterSessionEnd)
        fs::remove(marker, ec);
}
