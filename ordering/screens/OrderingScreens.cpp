/*
 * Ties page numbers to the code that builds their screens. Nothing is built at registration: each
 * Factory entry is a small function that makes its frame when it is called with an owner. Pages
 * and dialog frames go to two different registration functions, so a new screen must be given to
 * the one that fits how it is shown.
 */
#include "ordering/screens/OrderingScreens.h"

#include "app/Commands.h"
#include "app/MainWindow.h"
#include "ordering/screens/CDBurnFrame.h"
#include "ordering/screens/CVCInfoFrame.h"
#include "ordering/screens/EditDeliveryInfoFrame.h"
#include "ordering/screens/EditUserDataFrame.h"
#include "ordering/screens/ForgotPwdFrame.h"
#include "ordering/screens/LoginFrame.h"
#include "ordering/screens/OrderConfirmationFrame.h"
#include "ordering/screens/OrderMainFrame.h"
#include "ordering/screens/OrderOverviewFrame.h"
#include "ordering/screens/StoreSearchFrame.h"
#include "ordering/screens/RegisterFrame.h"
#include "ordering/screens/UploadFrame.h"
#include "ordering/screens/PricesFrame.h"
#include "ordering/screens/ProductInfoFrame.h"
#include "ordering/screens/SellingTermsFrame.h"
// Prints screen
#include "ordering/screens/prints/FrameSetupPrints.h"

namespace {

// Frame must have a constructor taking a QWidget* and must convert to TFrame*, otherwise the line
// using it does not compile. The lambda captures nothing, so it can be kept for any length of
// time.
template <class Frame>
TFrameFactory Factory() {
    return [](QWidget* owner) -> TFrame* { return new Frame(owner); };
}

}  // namespace

void RegisterOrderingScreens() {
    RegisterPageFactory(pages::Login, Factory<TFrameLogin>());
    RegisterPageFactory(pages::Register, Factory<TFrameRegister>());
    RegisterPageFactory(pages::DeliveryInfo, Factory<TFrameEditDeliveryInfo>());
    RegisterPageFactory(pages::CDOrder, Factory<TFrameCDBurn>());
    RegisterDialogFrameFactory(pages::ForgotPassword, Factory<TForgotPwdFrame>());
    RegisterDialogFrameFactory(pages::CVCInfo, Factory<TCVCInfoFrame>());
    RegisterDialogFrameFactory(pages::UserData, Factory<TEditUserDataFrame>());
    // The upload screen brings its own registration and does not pass through Factory.
    RegisterUploadScreen();
    // A dialog frame, because its close button hides the whole top-level window around it.
    RegisterDialogFrameFactory(pages::Prices, Factory<TPricesFrame>());
    RegisterDialogFrameFactory(pages::ProductInfo, Factory<TProductInfoFrame>());
    RegisterDialogFrameFactory(pages::Terms, Factory<TSellingTermsFrame>());
    // Prints screen: page 4 for a group of prints
    RegisterPageFactory(screens::SetupPrints, Factory<TFrameSetupPrints>());
    // The order road
    RegisterPageFactory(pages::OrderMain, Factory<TFrameOrderMain>());
    RegisterPageFactory(pages::PickupStoreSearch, Factory<TFrameStoreSearch>());
    RegisterPageFactory(pages::OrderOverview, Factory<TFrameOrderOverview>());
    RegisterPageFactory(pages::OrderConfirmation, Factory<TFrameOrderConfirmation>());
}
