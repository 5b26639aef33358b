// The application object's cart contents: print items prepared for pictures,
// designed products added and moved to another product, items deleted, the
// setup screens' order lists rebuilt, the cart emptied and marked changed.
#include "app/Application.h"

#include "app/AppUtils.h"
#include "app/FormUtils.h"
#include "app/Navigation.h"
#include "core/AppSettings.h"
#include "core/FileUtils.h"
#include "core/ResStrings.h"
#include "core/StringUtils.h"
#include "core/UVOErrors.h"
#include "ordering/cart/OrderGlobals.h"
#include "photobook/PhotoBookFiles.h"
#include "photobook/designer/ProductDesigner.h"
#include "platform/messages/Messages.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>

#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace {

constexpr const char* kLoadingText = "Laden der Produkte aus dem Warenkorb.";

// The hourglass for as long as the guard lives, restored on every path.
class TWaitCursor {
public:
    explicit TWaitCursor(bool show) : shown_(show && qApp) {
        if (shown_)
            QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~TWaitCursor() {
        if (shown_)
            QApplication::restoreOverrideCursor();
    }
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;

private:
    bool shown_;
};

// The node is the group or lies below it.
bool BelongsTo(const TProductItem* product, const TProductItem* group) {
    for (const TProductItem* node = product; node; node = node->Parent)
        if (node == group)
            return true;
    return false;
}

TProductItem* FindProduct(TProductItemList* products, const std::string& id) {
    TProductItem* item = nullptr;
    if (products && !id.empty() && products->FindById(id, item))
        return item;
    return nullptr;
}

// The rows of the box that cart items own are freed through their items first,
// so that neither the item nor the box is left holding a freed control.
void FreeItemRowsIn(TCart* cart, QWidget* box) {
    if (!cart || !box)
        return;
    std::set<platform::WindowHandle> handles;
    for (QObject* child : RowContainer(box)->children())
        if (auto* row = dynamic_cast<TMessageWidget*>(child))
            handles.insert(row->Handle());
    for (const auto& item : *cart)
        if (TCartRowControl* row = item->GetRowFrame(); row && row->GetHandle() && handles.count(row->GetHandle()))
            item->FreeRowFrame();
}

}  // namespace

bool TUVOApp::ConfirmCartItemDeletion(int32_t width, int32_t height) {
    if (!Settings || Settings->GetInt(AppIni::ConfirmCartItemDeletion) != 1)
        return true;
    return ShowCartBox(ResString(511650, "Löschen"),
                       ResString(511620, "Wollen Sie diesen Artikel wirklich löschen?"), 3,
                       {TAppMsgDlgBtn::bYes, TAppMsgDlgBtn::bCancel}, width, height) == 6;
}

void TUVOApp::DeleteCartItem(TCartItemData* item) {
    if (Cart && item)
        Cart->DeleteItem(item);
}

void TUVOApp::WMDeleteCartItem(int64_t itemId) {
    if (!Cart)
        return;
    if (TCartItemData* item = Cart->FindItemById(itemId))
        Cart->DeleteItem(item);
}

void TUVOApp::AddProductToCart(TProductItem* product, const TCartRowProc& rowProc, QWidget* screen) {
    if (!Cart || !product || CanAddOneMore(ProductOrderInfo().Product) == 0)
        return;
    TWaitCursor cursor(true);
    auto item = std::make_unique<TProductCartItemData>(product);
    TCartItemData* added = item.get();
    const int index = Cart->AddItem(std::move(item)).Index;
    if (index < 0 || Cart->GetItem(index) != added)
        return;  // merged into an item already in the cart
    if (!rowProc)
        return;
    QWidget* row = nullptr;
    rowProc(screen, 1, added, row, true, true);
    if (!row)
        return;
    for (QWidget* parent = row->parentWidget(); parent; parent = parent->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(parent)) {
            area->ensureWidgetVisible(row, 0, 0);
            break;
        }
}

void TUVOApp::SetCartItemProduct(QWidget* comboBox, TProductCartItemData* item, TProductDesigner* designer,
                                 const TRowRefreshProc& rowRefresh, QWidget* rowScreen, TProductItem* newProduct) {
    if (newProduct && item) {
        // The designer must not keep drawing the page the item is about to replace.
        if (designer)
            designer->SetPageDef(nullptr);
        item->SetProduct(newProduct);
    }
    if (rowRefresh)
        rowRefresh(rowScreen, comboBox, true);
}

TCartItemData* TUVOApp::GetCartItem(int index) const {
    if (!Cart || index < 0 || index >= Cart->GetCount())
        return nullptr;
    return Cart->GetItem(index);
}

bool TUVOApp::InitPrintItem(std::unique_ptr<TPrintCartItemData>& item, const std::string& fileName,
                            const TPictureDef* pictureDef, bool addToCart, const std::string& formatSuffix) {
    // 1.
    if (Gauge)
        StepGauge();
    if (!item)
        item = std::make_unique<TPrintCartItemData>();
    // 2.
    TProductItem* printsGroup = PrintOrderInfos().PrintsProduct;
    const std::string groupId = printsGroup ? printsGroup->GetFullId() : std::string();
    item->SetLineCount(1);
    TCartItemLine& line = item->Lines[0];
    // 3.
    const TGlobalCartPref& preset = GlobalCartPref();
    // A print of none would be refused by the lab with the whole order.
    if (preset.Active)
        line.Quantity = BoundedPrintQuantity(preset.Quantity);
    else
        line.Quantity =
            BoundedPrintQuantity(StrToInt(Configuration ? Configuration->Values("StdQuantity") : std::string("1")));
    // 4.
    TProductItemList* products = Products.get();
    TProductItem* product = nullptr;
    if (preset.Active) {
        product = preset.FormatId.empty() ? printsGroup : FindProduct(products, preset.FormatId);
    } else {
        product = FindProduct(products, PrintOrderInfos().PrintFormatId);
        if (!product && !line.Product && Configuration)
            product = FindProduct(products, Configuration->Values("StdFormatID"));
        if (!product)
            product = printsGroup;
    }
    // 5. A format of another group (a stale "StdFormatID") gives way to the group's default.
    if (product && printsGroup && !BelongsTo(product, printsGroup) &&
        !BelongsTo(product, ProductOrderInfo().Product))
        product = printsGroup->GetDefaultLeaf();
    // 6.
    if (product && !formatSuffix.empty()) {
        if (TProductItem* variant = FindProduct(products, groupId + "." + formatSuffix))
            product = variant->ResolvePath(product->GetFullId());
        if (product->HasChildren() && product->Children->IndexOfId(formatSuffix) >= 0)
            product = product->Children->GetItem(product->Children->IndexOfId(formatSuffix))->GetDefaultLeaf();
    }
    // A group node is no print format: its default variant is.
    if (product && product->HasChildren())
        product = product->GetDefaultLeaf();
    line.Product = product;
    // The group of the print product, as the key accounts and the cart's questions name groups
    // (the print product itself may be a format's default variant).
    SetGroupIdFromRoot(*item, printsGroup ? printsGroup : product);
    if (item->GroupId.empty())
        item->GroupId = groupId;
    // 7.
    // A variant has the ratio of its format.
    std::string ratio;
    for (const TProductItem* node = product; node && ratio.empty(); node = node->Parent)
        ratio = node->GetRatio();
    item->Ratio23 = ratio == "2-3";
    item->Ratio34 = ratio == "3-4";
    // 8.
    if (!product)
        throw Exception("No print article found");
    // 9.
    item->SaveInAlbum = IsSaveInAlbumDefault();
    // 10.
    TPhotoDef::TPhotoSource source;
    if (pictureDef && pictureDef->Photo) {
        source.FileName = pictureDef->Photo->FileName;
        source.OriginalFileName = pictureDef->Photo->OriginalFileName;
        source.IsTemp = pictureDef->Photo->IsTemp;
    } else {
        source.FileName = fileName;
        source.OriginalFileName = fileName;
    }
    source.PosAlign = paOutsideDefault;
    item->GetPictureDef()->Photo->SetPhoto(source);
    // 11.
    if (addToCart && Cart)
        Cart->AddItem(std::move(item));
    return true;
}

bool TUVOApp::BuildOrderList(QWidget* box, TProductItem* group, bool quiet, const TCartRowProc& rowProc,
                             QWidget* screen) {
    bool found = false;
    // The cart's own change flag decides, not the save question's CartModified: a row's
    // first refresh marks the cart modified, which must not rebuild every list again.
    if (Cart && (Cart->IsModified() || group != LastOrderListGroup)) {
        // 1.1
        if (box) {
            FreeItemRowsIn(Cart.get(), box);
            FreeChildControls(box, 0);
        }
        CartWasEmpty = Cart->IsEmpty();
        // 1.2
        const int count = Cart->GetCount();
        const bool progress = !quiet && count > 5;
        if (progress && qApp)
            QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        TWaitCursor cursor(progress);
        struct TProgressEnd {
            bool shown;
            ~TProgressEnd() {
                if (shown)
                    NotifyApp(AppNotify::Done);
            }
        } progressEnd{progress};
        if (progress)
            NotifyApp(AppNotify::Calculate, ResString(511621, kLoadingText));
        // 1.3 Every row is told whether it is the first and the last of the group.
        TCartItemData* previous = nullptr;
        bool isFirst = true;
        for (int i = 0; i < count; ++i) {
            if (progress)
                NotifyApp(AppNotify::Calculate, ResString(511621, kLoadingText), float(i + 1) / float(count));
            TCartItemData* item = Cart->GetItem(i);
            if (!BelongsTo(item->GetProductItem(), group))
                continue;
            found = true;
            if (previous && rowProc) {
                QWidget* row = nullptr;
                rowProc(screen, 0, previous, row, isFirst, false);
            }
            if (previous)
                isFirst = false;
            previous = item;
        }
        if (previous && rowProc) {
            QWidget* row = nullptr;
            rowProc(screen, 0, previous, row, isFirst, true);
        }
        // 1.4
        LastOrderListGroup = group;
        Cart->SetModified(false);
    }
    // 2. The products screen makes the row of its pending item the active one.
    if (Cart && !Cart->IsEmpty() && CurrentProductCartItem() && CartHasOnlyItemsOf<TProductCartItemData>(*Cart)) {
        const TCartRowControl* row = CurrentProductCartItem()->GetRowFrame();
        if (const platform::WindowHandle screenHandle = ProductOrderInfo().ProductsScreen)
            platform::messages::PostMessage(screenHandle, WM_ActivateOrderRow, row ? row->GetHandle() : 0);
    }
    return found;
}

void TUVOApp::ClearCart(TCart* cart, QWidget* box) {
    TCart* target = cart ? cart : Cart.get();
    if (box && target)
        FreeItemRowsIn(target, box);
    ClearCart(target);
    if (box)
        FreeChildControls(box, 0);
}

void TUVOApp::CartChanged(const std::function<void(QWidget*)>& proc, QWidget* screen) {
    CartModified = true;
    AutoSaveCartSoon();
    if (OnCartChanged)
        OnCartChanged();
    if (OnPriceDisplay)
        OnPriceDisplay();
    try {
        UpdateCartPrices(true);
    } catch (const std::exception& e) {
        // The cart keeps its old prices; the next change prices it again.
        TUVOError error;
        ExceptionToError(e, "UVO_Cls_2_0.TUVOApp.CartChanged", error);
    }
    if (proc)
        proc(screen);
}

void TUVOApp::InitUpdateCartData(TUpdateCartData& data) { ResetUpdateCartData(data); }

bool TUVOApp::GetCartSummary(TCartSummaryArray& summary) {
    if (!Cart)
        return false;
    return Cart->GetSummary(summary, Settings ? Settings->GetInt(AppIni::CartSummaryType) : 0);
}

void TUVOApp::CancelAddPrints() {
    CancelRequested = true;
    NotifyApp(AppNotify::Done);
    if (TFrame* screen = AppNavigation().CurrentFrame.data())
        platform::messages::PostMessage(screen->Handle(), WM_FrameActivate, 5);
}

void TUVOApp::DeleteFileAndFolder(const std::string& fileName) {
    std::error_code ec;
    fs::remove(fileName, ec);
    const std::string folder = GetDocFilesFolder(fileName);
    // The picture copies are read-only once saved; a link in their place is removed, not followed.
    if (!folder.empty() && fs::symlink_status(folder, ec).type() == fs::file_type::directory)
        DeleteFolderContents(folder, true, true);
    else if (!folder.empty() && fs::is_symlink(fs::symlink_status(folder, ec)))
        fs::remove(folder, ec);
}

void TUVOApp::StepGauge() {
    if (!Gauge)
        return;
    const QVariant position = Gauge->property("Position");
    if (position.isValid())
        Gauge->setProperty("Position", position.toInt() + 1);
    else if (const QVariant value = Gauge->property("value"); value.isValid())
        Gauge->setProperty("value", value.toInt() + 1);
    if (qApp)
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

bool TUVOApp::NavigateCartPage(int32_t pageId, const std::vector<std::string>& arguments) {
    if (GetEmptyProductsMode() != 2 || !Cart || !Cart->HasIncompleteItems(nullptr))
        return false;
    std::string text;
    if (pageId == pages::Browse)
        text = ResString(511640,
                         "Ein bearbeitetes Produkt ist unvollständig. Wenn Sie fortfahren werden unvollständige "
                         "Produkte gelöscht. Vollständige Produkte werden in den Warenkorb übertragen und können von "
                         "dort weiterbearbeitet oder bestellt werden.\n\r\n\rWollen Sie fortfahren?") +
               ResString(511641, "");
    else
        text = ResString(511642,
                         "Ein bearbeitetes Produkt ist unvollständig. Wenn Sie fortfahren werden unvollständige "
                         "Produkte nicht in den Warenkorb übergeben.\n\r\n\rWollen Sie fortfahren?") +
               ResString(511643, "");
    if (ShowCartBox(ResString(62422, "Informationen"), text, 0, {TAppMsgDlgBtn::bYes, TAppMsgDlgBtn::bNo}, 425,
                    332) != 6)
        return true;
    if (AppNavigation().NavigateCallback)
        AppNavigation().NavigateCallback(pageId, arguments);
    Cart->DeleteIncompleteItems(nullptr);
    if (TFrame* screen = AppNavigation().CurrentFrame.data())
        platform::messages::PostMessage(screen->Handle(), WM_FrameActivate, 0);
    return true;
}
