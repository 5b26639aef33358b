// The designer and cart services of the photo-products screen, done here on
// the application object's cart, settings and message box.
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
#include <QPainter>

#include <cmath>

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
    if (!designer) return;
    designer->SetPageDef(page);
    int pictureAreas = 0;
    TPictureArea* first = nullptr;
    if (TPageArea* pageArea = designer->PageArea())
        for (TPrintArea* print : pageArea->PrintAreas()) {
            if (!first && !print->PictureAreas().empty()) first = print->PictureAreas().front();
            pictureAreas += int(print->PictureAreas().size());
        }
    if (first) designer->SetSelected(first);
    TUVOApp* app = GetApp();
    static bool savedHere = false;
    static uint32_t savedColor = 0;
    bool& saved = app ? app->DesignerBorderSaved : savedHere;
    uint32_t& color = app ? app->DesignerBorderColor : savedColor;
    if (!saved) {
        saved = true;
        color = designer->Frame_BorderColor;
    }
    if (pictureAreas < 2) {
        designer->Frame_BorderColor = kRenderNoColor;
        designer->PictureArea_AutoStartDrag = false;
    } else {
        designer->Frame_BorderColor = color;
        designer->PictureArea_AutoStartDrag = true;
    }
    if (designer->OnChange) designer->OnChange(designer);
}

void RenderDesignerThumbnail(std::unique_ptr<QImage>& bitmap, TProductDesigner* designer) {
    if (!designer || !designer->GetPageDef() || !designer->PageArea()) return;
    TPageArea* pageArea = designer->PageArea();
    QWidget* source = pageArea;
    if (pageArea->PrintAreas().size() >= 2) source = pageArea->PrintAreas().front();
    const int w = source->width(), h = source->height();
    if (w <= 0 || h <= 0) return;
    QImage painted(w + 1, h + 1, QImage::Format_RGB888);
    painted.fill(Qt::white);
    const std::string emptyText = designer->PictureArea_EmptyText;
    const bool hide = designer->HideOverlays;
    designer->PictureArea_EmptyText.clear();
    designer->HideOverlays = true;
    try {
        QPainter painter(&painted);
        source->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    } catch (...) {
        designer->PictureArea_EmptyText = emptyText;
        designer->HideOverlays = hide;
        throw;
    }
    designer->PictureArea_EmptyText = emptyText;
    designer->HideOverlays = hide;
    const double scale = std::min(500.0 / w, 80.0 / h);
    const int tw = std::max(1, int(std::nearbyint(w * scale)));
    const int th = std::max(1, int(std::nearbyint(h * scale)));
    QImage shrunk = painted.scaled(tw, th, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                        .convertToFormat(QImage::Format_RGB888);
    if (!bitmap) bitmap = std::make_unique<QImage>();
    *bitmap = std::move(shrunk);
}

namespace {

// The picture area a file goes to: an empty one unless emptyOnly is off.
TPictureArea* FindTarget(TProductDesigner* designer, bool emptyOnly) {
    QObject* selected = designer->SelectedArea();
    auto* selectedPicture = dynamic_cast<TPictureArea*>(selected);
    if (selected) {
        if (selectedPicture && (!emptyOnly || !selectedPicture->HasPhoto())) return selectedPicture;
        if (emptyOnly) return nullptr;
    }
    TPageArea* pageArea = designer->PageArea();
    if (!pageArea) return nullptr;
    size_t start = 0;
    if (selectedPicture)
        for (size_t i = 0; i < pageArea->PrintAreas().size(); ++i)
            if (pageArea->PrintAreas()[i] == selectedPicture->PrintArea()) start = i;
    for (size_t i = start; i < pageArea->PrintAreas().size(); ++i)
        for (TPictureArea* area : pageArea->PrintAreas()[i]->PictureAreas())
            if (!emptyOnly || !area->HasPhoto()) return area;
    return nullptr;
}

void InsertPictureIntoDesigner(const std::string& file, TProductDesigner* designer, bool replace) {
    TPictureArea* target = FindTarget(designer, true);
    if (!target && replace) target = FindTarget(designer, false);
    if (!target || !target->GetGraphicDef()) return;
    TPhotoDef::TPhotoSource source;
    source.FileName = file;
    source.OriginalFileName = file;
    source.PosAlign = paOutsideDefault;
    target->GetGraphicDef()->Photo->SetPhoto(source);
}

}  // namespace

void InsertPicturesIntoDesigner(const std::vector<std::string>& files, TProductDesigner* designer,
                                bool replaceFirst) {
    if (!designer) return;
    for (size_t i = 0; i < files.size(); ++i) InsertPictureIntoDesigner(files[i], designer, replaceFirst && i == 0);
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
