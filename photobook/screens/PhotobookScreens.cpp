#include "photobook/screens/PhotobookScreens.h"

#include "app/Application.h"
#include "app/Commands.h"
#include "app/MainWindow.h"
#include "photobook/screens/FramePhotoBook.h"
#include "photobook/screens/FrameSetupProducts.h"
#include "photobook/screens/WizardServices.h"

namespace {

// Page 3 on a product: a new item of it, with its row on the photo-products screen that the
// page switcher just showed; without that screen the cart takes the item alone.
void AddProductToCart(TProductItem* product) {
    if (auto* screen = dynamic_cast<TFrameSetupProducts*>(AppNavigation().CurrentFrame.data()))
        screen->AddProduct(product);
    else if (TUVOApp* app = GetApp())
        app->AddProductToCart(product, {}, nullptr);
}

}  // namespace

void RegisterPhotobookScreens() {
    if (!PageServices().AddProductToCart) PageServices().AddProductToCart = AddProductToCart;
    // The photo-products screen: page 4 ("ViewGroup") and page 3 on a group that is no prints group.
    RegisterPageFactory(screens::SetupProducts, [](QWidget* owner) -> TFrame* { return new TFrameSetupProducts(owner); });
    // The photo-book editor: made anew on each visit, its constructor opens the book.
    RegisterPageFactory(pages::EditPhotobook, [](QWidget* owner) -> TFrame* { return new TFramePhotoBook(owner); });
    // The small photo-book wizard reaches the application object through its services.
    InstallWizardServices();
}
