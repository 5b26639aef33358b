#include "ordering/screens/prints/PrintsScreenServices.h"

#include "app/AppUtils.h"
#include "app/Application.h"
#include "app/FormUtils.h"
#include "app/Navigation.h"
#include "core/AppSettings.h"
#include "core/RegConfiguration.h"
#include "ordering/cart/Cart.h"
#include "pictures/foldertree/UVOShellTreeView.h"
#include "pictures/screens/PictureEditor.h"
#include "ui/ControlListView.h"
#include "ui/XVResource.h"

#include <QApplication>
#include <QCursor>

#include <algorithm>
#include <concepts>

namespace {

TPrintsScreenServices* installed = nullptr;

TUVOApp* App() { return GetApp(); }

// The application object's order-list, cart-change and upselling services are
// used once it has them; until then the stand-ins below keep the screen working.
template <class App>
constexpr bool HasCartServices = requires(App& app, QWidget* box, TProductItem* group, const TAddRowProc& rows) {
    { app.BuildOrderList(box, group, true, rows, box) } -> std::same_as<bool>;
    { app.CheckUpselling() } -> std::same_as<bool>;
    app.CartChanged();
};

// Each forwards when the application object has the service (true), else does nothing (false).
template <class App>
bool ForwardCartChanged(App& app) {
    if constexpr (HasCartServices<App>) {
        app.CartChanged();
        return true;
    }
    return false;
}

template <class App>
bool ForwardBuildOrderList(App& app, bool& result, TControlListView* box, TProductItem* group, bool quiet,
                           const TAddRowProc& addRow, QWidget* screen) {
    if constexpr (HasCartServices<App>) {
        result = app.BuildOrderList(box, group, quiet, addRow, screen);
        return true;
    }
    return false;
}

template <class App>
bool ForwardCheckUpselling(App& app, bool& result) {
    if constexpr (HasCartServices<App>) {
        result = app.CheckUpselling();
        return true;
    }
    return false;
}

// What the order list was built from last: its group, and whether the cart has changed since.
struct TOrderListState {
    const TProductItem* Group = nullptr;
    const TCart* Cart = nullptr;
    std::vector<int64_t> Items;  // the cart's item ids, in order
    bool Built = false;
};

std::vector<int64_t> ItemIds(const TCart& cart) {
    std::vector<int64_t> ids;
    for (const auto& item : cart)
        ids.push_back(item->GetItemId());
    return ids;
}
TOrderListState& OrderListState() {
    static TOrderListState state;
    return state;
}

}  // namespace

void SetPrintsScreenServices(TPrintsScreenServices* services) { installed = services; }

TPrintsScreenServices& PrintsScreenServices() {
    static TPrintsScreenServices program;
    return installed ? *installed : program;
}

TCart* TPrintsScreenServices::Cart() {
    TUVOApp* app = App();
    return app ? app->Cart.get() : nullptr;
}

TProductItemList* TPrintsScreenServices::Catalogue() {
    TUVOApp* app = App();
    return app ? app->Products.get() : nullptr;
}

std::string TPrintsScreenServices::Setting(const std::string& name) {
    TUVOApp* app = App();
    return app && app->Settings ? app->Settings->Values(name) : std::string();
}

bool TPrintsScreenServices::SettingBool(const std::string& name, bool defaultValue) {
    TUVOApp* app = App();
    if (!app || !app->Settings)
        return defaultValue;
    return app->Settings->GetBool(
        TSettingKey{name.c_str(), TSettingReading::Boolean, defaultValue ? "true" : "false", ""});
}

std::string TPrintsScreenServices::RegistryValue(const std::string& name) {
    TUVOApp* app = App();
    return app && app->Configuration ? app->Configuration->Values(name) : std::string();
}

bool TPrintsScreenServices::RegistryBool(const std::string& name) {
    TUVOApp* app = App();
    return app && app->Configuration && app->Configuration->GetBoolean(name);
}

int32_t TPrintsScreenServices::RegistryInt(const std::string& name) {
    TUVOApp* app = App();
    return app && app->Configuration ? app->Configuration->GetInteger(name) : 0;
}

void TPrintsScreenServices::SetCartChangedCallback(std::function<void()> callback) {
    if (TUVOApp* app = App())
        app->OnCartChanged = std::move(callback);
}

void TPrintsScreenServices::CartChanged() {
    TUVOApp* app = App();
    if (!app)
        return;
    if (ForwardCartChanged(*app))
        return;
    app->CartModified = true;
    if (app->Cart)
        app->Cart->SetModified(true);
    if (app->OnCartChanged)
        app->OnCartChanged();
    UpdateCartPrices();
}

void TPrintsScreenServices::UpdateCartPrices() {
    if (TUVOApp* app = App())
        app->UpdateCartPrices(true);
}

bool TPrintsScreenServices::BuildOrderList(TControlListView* box, TProductItem* group, bool quiet,
                                           const TAddRowProc& addRow, QWidget* screen) {
    if (TUVOApp* app = App())
        if (bool result = false; ForwardBuildOrderList(*app, result, box, group, quiet, addRow, screen))
            return result;
    TCart* cart = Cart();
    if (!cart)
        return false;
    TOrderListState& state = OrderListState();
    if (state.Built && state.Group == group && state.Cart == cart && state.Items == ItemIds(*cart))
        return false;
    if (box)
        FreeChildControls(box, 0);
    if (TUVOApp* app = App())
        app->CartWasEmpty = cart->IsEmpty();
    const bool progress = !quiet && cart->GetCount() > 5;
    if (progress) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        NotifyApp(AppNotify::Calculate, "Laden der Produkte aus dem Warenkorb.");
    }
    bool found = false;
    try {
        std::vector<TCartItemData*> items;
        for (const auto& item : *cart)
            items.push_back(item.get());
        bool first = true;
        const int count = int(items.size());
        if (box && count > 1)
            box->SetTag(1);
        for (int i = 0; i < count; ++i) {
            if (progress)
                NotifyApp(AppNotify::Progress, {}, float(i + 1) / float(count));
            TCartItemData* item = items[size_t(i)];
            const TProductItem* product = item->GetProductItem();
            const TProductItem* root = product;
            while (root && root->Parent)
                root = root->Parent;
            if (!root || !group || root != group->Root && root != group)
                continue;
            found = true;
            if (addRow) {
                QWidget* row = nullptr;
                addRow(screen, 0, item, row, first, i == count - 1);
            }
            first = false;
        }
    } catch (...) {
        if (box)
            box->SetTag(0);
        if (progress) {
            NotifyApp(AppNotify::Done);
            QApplication::restoreOverrideCursor();
        }
        throw;
    }
    if (box) {
        box->SetTag(0);
        box->PlaceControls(true);
    }
    if (progress) {
        NotifyApp(AppNotify::Done);
        QApplication::restoreOverrideCursor();
    }
    state = {group, cart, ItemIds(*cart), true};
    return found;
}

bool TPrintsScreenServices::CheckUpselling() {
    if (TUVOApp* app = App())
        if (bool result = true; ForwardCheckUpselling(*app, result))
            return result;
    return true;
}

void TPrintsScreenServices::SaveCartAs() {
    if (TUVOApp* app = App())
        app->SaveCartAs();
}

void TPrintsScreenServices::OpenCart() {
    if (TUVOApp* app = App())
        app->OpenCart();
}

int64_t TPrintsScreenServices::SaveCartSilently() {
    TUVOApp* app = App();
    return app ? app->SaveCartSilently() : -1;
}

bool TPrintsScreenServices::QuerySaveCartOnLeave() {
    TUVOApp* app = App();
    return !app || app->QuerySaveCartOnLeave();
}

std::string TPrintsScreenServices::IndexPrintText() {
    TUVOApp* app = App();
    return app ? app->IndexPrintText : std::string();
}

void TPrintsScreenServices::SetIndexPrintText(const std::string& text) {
    if (TUVOApp* app = App())
        app->SetIndexPrintText(text);
}

std::string TPrintsScreenServices::LoadResourceText(const std::string& name) {
    return ResourceManager().GetResourceStream(name);
}

std::string TPrintsScreenServices::Title() {
    TUVOApp* app = App();
    return app ? app->Title : std::string();
}

int TPrintsScreenServices::ShowMessageBox(const std::string& title, const std::string& text, uint8_t textMode,
                                          uint8_t kind, const std::vector<TAppMsgDlgBtn>& buttons, int32_t width,
                                          int32_t height) {
    TUVOApp* app = App();
    if (!app || !app->MessageBoxCallback)
        return 0;
    return app->MessageBoxCallback(title, text, textMode, kind, buttons, width, height, 0, textMode != 0);
}

void TPrintsScreenServices::Navigate(int32_t pageId, const std::string& argument) {
    AppNavigation().Navigate(pageId, argument);
}

void TPrintsScreenServices::ApplyExtTypes(TImageViewEx* view, bool refresh) {
    if (TUVOApp* app = App())
        app->ApplyExtTypes(view, refresh);
}

void TPrintsScreenServices::AttachFolderTree(TUVOSHellTreeView* tree, bool restoreRoot) {
    if (TUVOApp* app = App())
        app->AttachFolderTree(tree, restoreRoot);
}

TTreeViewServer* TPrintsScreenServices::TreeViewServer() {
    TUVOApp* app = App();
    return app ? app->GetTreeViewServer() : nullptr;
}

void TPrintsScreenServices::PreviewFromView(QWidget* sender, QWidget* view) {
    if (TUVOApp* app = App())
        app->PreviewFromView(sender, view, true);
}

void TPrintsScreenServices::UpdatePreviewFromView(QWidget* sender, QWidget* view) {
    if (TUVOApp* app = App())
        app->UpdatePreviewFromView(sender, view, false);
}

void TPrintsScreenServices::ClosePicturePreview() {
    if (TUVOApp* app = App())
        app->ClosePicturePreview();
}

int32_t TPrintsScreenServices::GetPictureQuality(int64_t printWidth, int64_t printHeight, double scale,
                                                 int32_t pictureWidth, int32_t pictureHeight, int32_t levels) {
    TUVOApp* app = App();
    return app ? app->GetPictureQuality(printWidth, printHeight, scale, pictureWidth, pictureHeight, levels) : 0;
}

bool TPrintsScreenServices::EditPhotoDefPicture(TPhotoDef* photo, int32_t undoLevels, uint8_t pages,
                                                int32_t startPage) {
    return ::EditPhotoDefPicture(photo, undoLevels, nullptr, pages, startPage);
}

std::string TPrintsScreenServices::FormatPrice(float value) {
    std::string text;
    ::FormatPrice(true, false, text, value);
    return text;
}

bool TPrintsScreenServices::CheckMaxQuantity(int32_t& quantity, TProductItem* product, bool addOne, bool quiet,
                                             int32_t resetTo) {
    return ::CheckMaxQuantity(quantity, product, addOne, quiet, resetTo);
}
