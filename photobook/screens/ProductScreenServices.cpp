// The designer and cart services of the photo-products screen, handed on to the
// application object in the form the screen calls them.
#include "photobook/screens/ProductScreenServices.h"

#include "app/Application.h"
#include "ordering/cart/CartItems.h"
#include "photobook/designer/ProductDesigner.h"

#include <QComboBox>

namespace productservices {

namespace {

// The deletion question's size.
constexpr int32_t kDeleteBoxWidth = 340, kDeleteBoxHeight = 250;

}  // namespace

// Without an application object the page still reaches the designer through SetPageDef, but then
// nothing beyond setting the page is done.
void SetDesignerPageDef(TProductDesigner* designer, TPageDef* page) {
    if (TUVOApp* app = GetApp())
        app->SetDesignerPageDef(designer, page);
    else if (designer)
        designer->SetPageDef(page);
}

void RenderDesignerThumbnail(std::unique_ptr<QImage>& bitmap, TProductDesigner* designer) {
    TUVOApp* app = GetApp();
    // With no application, designer or page the bitmap stays as it was, so a null pointer stays
    // null and an older thumbnail is kept.
    if (!app || !designer || !designer->GetPageDef()) return;
    // Made only once there is something to draw; an image the caller already holds is reused.
    if (!bitmap) bitmap = std::make_unique<QImage>();
    app->RenderDesignerThumbnail(*bitmap, designer);
}

void InsertPicturesIntoDesigner(const std::vector<std::string>& files, TProductDesigner* designer,
                                bool replaceFirst) {
    if (TUVOApp* app = GetApp()) app->InsertPicturesIntoDesigner(files, designer, replaceFirst);
}

bool BuildOrderList(QWidget* box, TProductItem* group, bool quiet, const TRowProc& rowProc) {
    TUVOApp* app = GetApp();
    if (!app) return false;
    TUVOApp::TCartRowProc proc;
    // The adapter turns the screen's return value into the row reference the application passes.
    // It holds rowProc by reference, so it may be called only until this function returns. An
    // empty rowProc leaves proc empty.
    if (rowProc)
        proc = [&rowProc](QWidget*, int kind, TCartItemData* item, QWidget*& row, bool isFirst, bool isLast) {
            row = rowProc(kind, item, isFirst, isLast);
        };
    return app->BuildOrderList(box, group, quiet, proc, nullptr);
}

void SetCartItemProduct(QComboBox* comboBox, TProductCartItemData* item, TProductDesigner* designer,
                        const std::function<void(QComboBox*)>& rowRefresh, TProductItem* newProduct) {
    TUVOApp* app = GetApp();
    if (!app) return;
    // The combo box is taken from the sender with qobject_cast, so rowRefresh gets null when the
    // sender is no combo box.
    TUVOApp::TRowRefreshProc refresh;
    if (rowRefresh)
        refresh = [&rowRefresh](QWidget*, QWidget* sender, bool) { rowRefresh(qobject_cast<QComboBox*>(sender)); };
    app->SetCartItemProduct(comboBox, item, designer, refresh, nullptr, newProduct);
}

void CartChanged(const std::function<void()>& proc) {
    TUVOApp* app = GetApp();
    // Without an application no prices are updated, but proc still runs, so the caller's own
    // refresh is not lost.
    if (!app) {
        if (proc) proc();
        return;
    }
    std::function<void(QWidget*)> refresh;
    if (proc) refresh = [&proc](QWidget*) { proc(); };
    app->CartChanged(refresh, nullptr);
}

bool ConfirmCartItemDeletion() {
    TUVOApp* app = GetApp();
    // With no application object there is nobody to ask, and the answer is true.
    return !app || app->ConfirmCartItemDeletion(kDeleteBoxWidth, kDeleteBoxHeight);
}

void DeleteCartItem(int64_t itemId) {
    if (TUVOApp* app = GetApp()) app->WMDeleteCartItem(itemId);
}

}  // namespace productservices
