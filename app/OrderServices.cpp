// The application object's order interface: its start with the product update
// and the price data, the expo mode, the cart priced locally, the price lists,
// and the cancel question and completion of running transfers.
#include "app/Application.h"

#include "app/AppUtils.h"
#include "app/Commands.h"
#include "app/FormUtils.h"
#include "app/Navigation.h"
#include "app/UpdateServices.h"
#include "core/AppSettings.h"
#include "core/DebugUtils.h"
#include "core/FileUtils.h"
#include "core/ResStrings.h"
#include "core/UVOErrors.h"
#include "ordering/AppHooks.h"
#include "ordering/OrderInterface.h"
#include "ordering/update/UpdateRun.h"
#include "photobook/ProductItem.h"
#include "platform/messages/Messages.h"

#include <chrono>
#include <ctime>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Links the application object to its order interface: it creates the interface, installs the
// hooks that give it price formats, settings and price lists, and loads the product data.
// InitializeOrderInterface has to come first, since the pricing methods return or throw while
// there is no interface. Cart pricing goes through PrepareOrder, which fills the shared Order that
// the interface then calculates on. Cancelling has two stages: ConfirmCancelTransfer asks and
// requests the cancel, and OrderActionCancelled does the closing step that suits CurrentAction.
constexpr const char* InitializePlace = "UVO_Cls_2_0.TUVOApp.InitializeOrderInterface";
constexpr int32_t OutdatedPricesCode = 214;
// Sent to the current screen when a cancelled CD order has ended.
constexpr uint32_t WM_ActivateScreen = 0x465;

// The order actions whose cancel ends the online update, and the CD order's.
constexpr int32_t ActionOrderListsAfterLogin = 104;
constexpr int32_t ActionOrderListsAfterRegistration = 105;
constexpr int32_t ActionSilentUpdate = 113;
constexpr int32_t ActionCDOrderOffline = 111;

// Days since 30 Dec 1899, local time, as the order documents count.
double LocalDateTime(std::time_t time) {
    std::tm local {};
    localtime_r(&time, &local);
    // 25569 is the number of days from 30 Dec 1899 to 1 Jan 1970. For noon UTC on 1 Jan 1970 at an
    // offset of 3600 seconds, (43200 + 3600) / 86400 + 25569 gives about 25569.54, which is 13:00
    // local time.
    return static_cast<double>(time + local.tm_gmtoff) / 86400.0 + 25569.0;
}

}  // namespace

// Settings must exist before this call. A repeated call keeps the existing interface, with the
// language and day count it was built with, but installs the hooks and reads the product data
// again.
void TUVOApp::InitializeOrderInterface() {
    const int32_t days = Settings->GetInt(AppIni::PricesCheckAfterXDays);
    try {
        if (!OrderInterface)
            OrderInterface = std::make_unique<TUVOOrderInterface>(ProtocolType, Settings->GetText(AppIni::LanguageCode),
                                                                  Settings->GetText(AppIni::Locale), days);
        // The order protocol shows prices as the program does and reads its settings here.
        SetFormatPriceHook([](bool withCurrency, bool html, float value) {
            std::string text;
            FormatPrice(withCurrency, html, text, value);
            return text;
        });
        // The application is looked up at each call instead of being captured, so the hook holds
        // no pointer that could go stale. Without it, or without settings, a name reads as an
        // empty text.
        SetSettingHook([](const std::string& name) {
            TUVOApp* app = GetApp();
            return app && app->Settings ? app->Settings->Values(name) : std::string();
        });
        SetPriceListSource([](const TProductItem* product, std::vector<float>& prices) {
            TUVOApp* app = GetApp();
            // Throwing keeps a missing interface from being taken for an empty price list.
            if (!app || !app->OrderInterface)
                throw Exception("no order interface");
            app->OrderInterface->GetPriceList(product, prices);
        });
        if (Products) {
            // Pruning has to follow the update, because it works on the catalogue as the update
            // leaves it.
            OrderInterface->UpdateProductsSync(*Products);
            PruneUnofferedProducts(*Products);
        } else {
            // Without a catalogue the price data are still read, for the update that follows.
            TProductItemList none;
            OrderInterface->UpdateProductsSync(none);
        }
    } catch (const std::exception& e) {
        throw EUVOException::CreateFromException(e, InitializePlace);
    }
    // While an update run reloads the data it asks no further update.
    if (GetLastErrorRecord().Code == OutdatedPricesCode && days > 0 && !IsOnlineUpdateOpen()) {
        // A day count of 0 or less turns this question off. Without a message box the answer is 0,
        // which counts as Skip.
        const int answer = MessageBoxCallback ? MessageBoxCallback(Title, ErrorCodeToText(OutdatedPricesCode), 0, 2,
                                                                   {TAppMsgDlgBtn::bUpdate, TAppMsgDlgBtn::bSkip},
                                                                   360, 300, 0, false)
                                              : 0;
        if (answer == 6)
            StartPriceListUpdate(MainWindow);
    }
    OrderInterface->SetProgressCallback([this] { ConfirmCancelTransfer(); });
    OrderInterface->CancelDone = [this](TUVOError& error) { OrderActionCancelled(error); };
}

void TUVOApp::ReadExpoMode() {
    try {
        // The leading :: selects the free function; without it the name would mean this method. An
        // empty folder leaves the mode unset.
        const std::string folder = ::ReadExpoMode();
        if (!folder.empty() && OrderInterface)
            OrderInterface->SetExpoModeFolder(folder);
    } catch (...) {
        // Expo mode stays off.
    }
}

void TUVOApp::PrepareOrder() {
    // 1.
    Order.ResolutionLimitation = Configuration && Configuration->GetBoolean("UseResolutionLimitation");
    // 2.
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    // Time stamp and folder come from the same moment, so they cannot disagree.
    Order.OrderTimeStamp = LocalDateTime(now);
    try {
        Order.OrderFolder = OrderFolderFor(now);
    } catch (const std::exception&) {
        Order.OrderFolder.clear();  // no user data folder: an order cannot start, pricing still can
    }
    // 3.
    Order.Customer = User;
    // Order only borrows the cart. Once the cart object is replaced, this pointer is stale until
    // PrepareOrder runs again.
    Order.Cart = Cart.get();
    // All three parts are added, so a coupon lowers the total only with a negative value: 20.00 +
    // (-5.00) + 3.90 = 18.90.
    Order.OrderTotal = (Cart ? Cart->GetTotalPrice() : 0.0f) + Order.Coupon.Value + Order.ShippingCharges.Price;
    Order.ItemQuantity = Cart ? Cart->GetTotalQuantity() : 0;
    // 4.
    if (Configuration)
        Configuration->WriteElement("LastTmpOrderDir", Order.OrderFolder);
    // 6.
    Order.FirmId = Settings->GetText(AppIni::FirmId);
    Order.DealerNumber = Settings->GetText(AppIni::DealerNumber);
    Order.SoftwareId = Settings->GetText(AppIni::SoftwareId);
    Order.ProductLineLanguage = Settings->GetText(AppIni::ImprioLanguage);
}

void TUVOApp::UpdateCartPrices(bool flag) {
    if (!OrderInterface || !Cart)
        return;
    // Both calculations work on Order, so it is refreshed first; otherwise they would use an
    // earlier customer, cart or coupon total.
    PrepareOrder();
    if (LocalPricing && flag)
        OrderInterface->CalculateCart(Order);
    else
        OrderInterface->RecalculateCart(Order);
}

void TUVOApp::GetPriceList(const TProductItem* product, TPriceList& prices) {
    if (!OrderInterface)
        throw Exception("no order interface");
    OrderInterface->GetPriceList(product, prices);
}

void TUVOApp::GetHTMLPriceList(int32_t width, std::string& html) {
    // On this early return html keeps whatever the caller had in it, whereas GetPriceList throws
    // without an interface.
    if (!OrderInterface || !Products)
        return;
    OrderInterface->GetHTMLPriceList(*Products, width, html, Settings->GetText(AppIni::PriceListStyle));
}

// The remembered folder is cleared in the configuration even if nothing can be deleted. False
// covers an empty path, a folder that is not there and a failed removal.
bool TUVOApp::DeleteTempOrderFolder() {
    if (Configuration)
        Configuration->WriteElement("LastTmpOrderDir", std::string());
    std::error_code ec;
    if (Order.OrderFolder.empty() || !fs::is_directory(Order.OrderFolder, ec))
        return false;
    // remove_all returns the number of entries removed, or the largest uintmax_t on an error. A
    // folder holding three files gives 4, hence true.
    return fs::remove_all(Order.OrderFolder, ec) != static_cast<std::uintmax_t>(-1) && !ec;
}

void TUVOApp::ConfirmCancelTransfer() {
    const int answer = MessageBoxCallback
                           ? MessageBoxCallback(Title, ResString(62011), 0, 3, {TAppMsgDlgBtn::bYes, TAppMsgDlgBtn::bNo},
                                                310, 270, 0, false)
                           : 0;
    // Only 6, the Yes answer, cancels. Any other answer, including the 0 used without a message
    // box, lets the transfer run on.
    if (answer != 6)
        return;
    // The cancel is requested before the order folder is deleted, so the transfer is told to stop
    // before its files go.
    if (OrderInterface)
        OrderInterface->Cancel();
    AppNavigation().Navigate(Cart && !Cart->IsEmpty() ? pages::OrderMain : pages::Browse);
    DeleteTempOrderFolder();
    ResumeInfo.reset();
    // The payment data are wiped whether or not the folder could be deleted, as that result is not
    // looked at.
    WipePaymentData(Order);
    PostAppStatus(1, {});
}

void TUVOApp::OrderActionCancelled(TUVOError&) {
    // Nothing is done unless the interface confirms that it was cancelled; the error passed in is
    // not used.
    if (!OrderInterface || !OrderInterface->Cancelled())
        return;
    switch (CurrentAction) {
        case ActionOrderListsAfterLogin:
        case ActionOrderListsAfterRegistration:
        case ActionSilentUpdate:
            FinishOnlineUpdate();
            break;
        case ActionCDOrderOffline:
            // The screen is whichever is current by now, since the confirmed cancel has already
            // changed the page. wParam 0 is the value for a screen being shown.
            if (TFrame* screen = AppNavigation().CurrentFrame.data())
                platform::messages::PostMessage(screen->Handle(), WM_ActivateScreen, 0);
            break;
        default:
            break;
    }
}
