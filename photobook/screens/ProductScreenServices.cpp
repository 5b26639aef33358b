// The designer and cart services of the photo-products screen: the designer's
// are the application object's; the cart's are done here on its cart, settings
// and message box.
#include "photobook/screens/ProductScreenServices.h"

#include "app/AppUtils.h"
#include "app/Application.h"
#include "app/FormUtils.h"
#include "app/Navigation.h"
#include "core/AppSettings.h"
#include "core/ResStrings.h"
#include "ordering/cart/CartItems.h"
#include "ordering/cart/OrderGlobals.h"
#include "photobook/designer/ProductDesigner.h"
#include "platform/messages/Messages.h"

#include <QApplication>
#include <QComboBox>

namespace productservices {

namespace {

const TProductItem* lastOrderListGroup = nullptr;
bool orderListBuilt = false;

TProductItem* RootOf(TProductItem* product) {
    while (product && product->Parent) product = product->Parent;
    return product;
}

}  // namespace

void SetDesignerPageDef(TProductDesigner* designer, TPageDef* page) {
    if (TUVOApp* app = GetApp())
        app->SetDesignerPageDef(designer, page);
    else if (designer)
        designer->SetPageDef(page);
}

void RenderDesignerThumbnail(std::unique_ptr<QImage>& bitmap, TProductDesigner* designer) {
    TUVOApp* app = GetApp();
    if (!app || !designer || !designer->GetPageDef()) return;
    if (!bitmap) bitmap = std::make_unique<QImage>();
    app->RenderDesignerThumbnail(*bitmap, designer);
}

void InsertPicturesIntoDesigner(const std::vector<std::string>& files, TProductDesigner* designer,
                                bool replaceFirst) {
    if (TUVOApp* app = GetApp()) app->InsertPicturesIntoDesigner(files, designer, replaceFirst);
}

bool BuildOrderList(QWidget* box, TProductItem* group, bool quiet, const TRowProc& rowProc) {
    TUVOApp* app = GetApp();
    if (!app || !app->Cart) return false;
    TCart& cart = *app->Cart;
    bool listed = false;
    if (!orderListBuilt || app->CartModified || group != lastOrderListGroup) {
        if (box) FreeChildControls(RowContainer(box), 0);
        app->CartWasEmpty = cart.IsEmpty();
        const bool progress = !quiet && cart.GetCount() > 5;
        if (progress) {
            QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            QApplication::setOverrideCursor(Qt::WaitCursor);
        }
        const std::string text = ResString(316101, "Laden der Produkte aus dem Warenkorb.");
        TCartItemData* previous = nullptr;
        bool first = true;
        const int count = cart.GetCount();
        for (int i = 0; i < count && i < cart.GetCount(); ++i) {
            if (progress) NotifyApp(AppNotify::Calculate, text, float(i + 1) / float(count));
            TCartItemData* item = cart.GetItem(i);
            if (RootOf(item->GetProductItem()) != RootOf(group) || !group) continue;
            listed = true;
            if (previous && rowProc) {
                rowProc(0, previous, first, false);
                first = false;
            }
            previous = item;
        }
        if (previous && rowProc) rowProc(0, previous, first, true);
        if (progress) {
            QApplication::restoreOverrideCursor();
            NotifyApp(AppNotify::Done);
        }
        lastOrderListGroup = group;
        orderListBuilt = true;
    }
    TProductCartItemData* pending = CurrentProductCartItem();
    if (!cart.IsEmpty() && pending && CartHasOnlyItemsOf<TProductCartItemData>(cart))
        if (TCartRowControl* row = pending->GetRowFrame())
            platform::messages::PostMessage(ProductOrderInfo().ProductsScreen, WM_FrameSelectItem, row->GetHandle());
    return listed;
}

void SetCartItemProduct(QComboBox* comboBox, TProductCartItemData* item, TProductDesigner* designer,
                        const std::function<void(QComboBox*)>& rowRefresh, TProductItem* newProduct) {
    if (newProduct && item) {
        if (designer) designer->SetPageDef(nullptr);
        item->SetProduct(newProduct);
    }
    if (rowRefresh) rowRefresh(comboBox);
}

void CartChanged(const std::function<void()>& proc) {
    if (TUVOApp* app = GetApp()) {
        app->CartModified = true;
        if (app->Cart) app->Cart->SetModified(true);
        if (app->OnCartChanged) app->OnCartChanged();
        app->UpdateCartPrices(true);
    }
    if (proc) proc();
}

bool ConfirmCartItemDeletion() {
    TUVOApp* app = GetApp();
    if (!app || !app->Settings || app->Settings->GetInt(AppIni::ConfirmCartItemDeletion) != 1) return true;
    if (!app->MessageBoxCallback) return true;
    const int answer = app->MessageBoxCallback(ResString(316102, "Löschen"),
                                               ResString(316103, "Wollen Sie diesen Artikel wirklich löschen?"), 0, 3,
                                               {TAppMsgDlgBtn::bYes, TAppMsgDlgBtn::bCancel}, 340, 250, 0, false);
    return answer == 6;
}

void DeleteCartItem(TCartItemData* item) {
    if (TUVOApp* app = GetApp(); app && app->Cart && item) app->Cart->DeleteItem(item);
}

}  // namespace productservices
