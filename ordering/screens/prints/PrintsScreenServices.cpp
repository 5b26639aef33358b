/*
 * Answers the prints screen's requests by looking up the application object afresh on each one
 * that needs it and handing the call on. Where there is no application, the request does nothing
 * or returns a neutral value, so the screen code needs no check of its own. Resource texts, page
 * changes, the picture editor, price texts and the quantity check bypass that object and go
 * straight to global functions. The only state held here is the pointer to a replacement
 * implementation, which PrintsScreenServices() consults on every call.
 */
#include "ordering/screens/prints/PrintsScreenServices.h"

#include "app/AppUtils.h"
#include "app/Application.h"
#include "app/Navigation.h"
#include "core/AppSettings.h"
#include "core/RegConfiguration.h"
#include "ordering/cart/Cart.h"
#include "pictures/foldertree/UVOShellTreeView.h"
#include "pictures/screens/PictureEditor.h"
#include "ui/ControlListView.h"
#include "ui/XVResource.h"

namespace {

// Not owned: nothing here deletes it, so whoever installs an object must keep it alive until
// another one or null is set.
TPrintsScreenServices* installed = nullptr;

TUVOApp* App() { return GetApp(); }

}  // namespace

void SetPrintsScreenServices(TPrintsScreenServices* services) { installed = services; }

// The choice is made per call. A reference kept across SetPrintsScreenServices still leads to the
// earlier object, so fetch it anew for each use.
TPrintsScreenServices& PrintsScreenServices() {
    static TPrintsScreenServices program;
    return installed ? *installed : program;
}

TCart* TPrintsScreenServices::Cart() {
    TUVOApp* app = App();
    // A borrowed pointer: the application's smart pointer keeps ownership, and callers must expect
    // null.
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
    // The key takes its default as text, so a defaultValue of true is passed as "true".
    return app->Settings->GetBool(
        TSettingKey{name.c_str(), TSettingReading::Boolean, defaultValue ? "true" : "false", ""});
}

std::string TPrintsScreenServices::RegistryValue(const std::string& name) {
    TUVOApp* app = App();
    return app && app->Configuration ? app->Configuration->Values(name) : std::string();
}

// Unlike SettingBool there is no default to pass: a missing application or configuration reads as
// false, the same as a stored false.
bool TPrintsScreenServices::RegistryBool(const std::string& name) {
    TUVOApp* app = App();
    return app && app->Configuration && app->Configuration->GetBoolean(name);
}

int32_t TPrintsScreenServices::RegistryInt(const std::string& name) {
    TUVOApp* app = App();
    return app && app->Configuration ? app->Configuration->GetInteger(name) : 0;
}

void TPrintsScreenServices::SetCartChangedCallback(std::function<void()> callback) {
    // Without an application the callback is dropped, not kept for later, so set it once the
    // application exists.
    if (TUVOApp* app = App())
        app->OnCartChanged = std::move(callback);
}

void TPrintsScreenServices::CartChanged() {
    if (TUVOApp* app = App())
        app->CartChanged();
}

void TPrintsScreenServices::UpdateCartPrices() {
    if (TUVOApp* app = App())
        app->UpdateCartPrices(true);
}

bool TPrintsScreenServices::BuildOrderList(TControlListView* box, TProductItem* group, bool quiet,
                                           const TAddRowProc& addRow, QWidget* screen) {
    TUVOApp* app = App();
    return app && app->BuildOrderList(box, group, quiet, addRow, screen);
}

bool TPrintsScreenServices::CheckUpselling() {
    TUVOApp* app = App();
    // Here a missing application means true, so that the order is not held up;
    // QuerySaveCartOnLeave follows the same rule.
    return !app || app->CheckUpselling();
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
    // -1 rather than 0 reports that there was no application to save the cart.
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
    // The callback is tested as well because it may be unset. The 0 returned then means that no
    // box was shown.
    if (!app || !app->MessageBoxCallback)
        return 0;
    // The last argument follows from textMode: 0 gives false, any other value, such as 2, gives
    // true.
    return app->MessageBoxCallback(title, text, textMode, kind, buttons, width, height, 0, textMode != 0);
}

void TPrintsScreenServices::Navigate(int32_t pageId, const std::string& argument) {
    AppNavigation().Navigate(pageId, argument);
}

void TPrintsScreenServices::ApplyExtTypes(TImageViewEx* view, bool refresh) {
    if (TUVOApp* app = App())
        app->ApplyExtTypes(view, refresh);
}

void TPrintsScreenServices::ApplyZoomSliderSetting(QWidget* slider) {
    if (TUVOApp* app = App())
        app->ApplyZoomSliderSetting(slider);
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
    // Without an application the result is 0, which callers read as the best level.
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
    // The leading :: is essential: the method has the same name and parameters, so without it the
    // call would recurse endlessly. quantity goes on by reference, so a change made by the check
    // reaches the caller.
    return ::CheckMaxQuantity(quantity, product, addOne, quiet, resetTo);
}
