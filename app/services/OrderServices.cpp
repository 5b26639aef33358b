// The application object's order interface: its start with the product update
// and the price data, the expo mode, the cart priced locally, the price lists,
// and the cancel question and completion of running transfers.
#include "app/Application.h"

#include "app/AppUtils.h"
#include "app/services/OrderActions.h"
#include "app/Commands.h"
#include "app/FormUtils.h"
#include "app/MainWindow.h"
#include "app/windows/MessageBox.h"
#include "app/Navigation.h"
#include "app/windows/CartFileDialog.h"
#include "app/services/UpdateServices.h"
#include "core/AppSettings.h"
#include "core/DebugUtils.h"
#include "core/FileUtils.h"
#include "core/ResStrings.h"
#include "core/StringUtils.h"
#include "core/UVOErrors.h"
#include "ordering/cart/CartFile.h"
#include "ordering/AppHooks.h"
#include "ordering/OrderInterface.h"
#include "ordering/update/UpdateRun.h"
#include "photobook/ProductItem.h"
#include "platform/messages/Messages.h"

#include <QComboBox>
#include <QLocale>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <utility>

namespace fs = std::filesystem;

namespace {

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
    return static_cast<double>(time + local.tm_gmtoff) / 86400.0 + 25569.0;
}

}  // namespace

void TUVOApp::InitializeOrderInterface() {
    const int32_t days = Settings->GetInt(AppIni::PricesCheckAfterXDays);
    // The price check records outdated prices as the last error: only a record of this call counts.
    uint64_t serial = 0;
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
        SetSettingHook([](const std::string& name) {
            TUVOApp* app = GetApp();
            return app && app->Settings ? app->Settings->Values(name) : std::string();
        });
        SetPriceListSource([](const TProductItem* product, std::vector<float>& prices) {
            TUVOApp* app = GetApp();
            if (!app || !app->OrderInterface)
                throw Exception("no order interface");
            app->OrderInterface->GetPriceList(product, prices);
        });
        serial = LastErrorSerial();
        if (Products) {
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
    const bool outdated = LastErrorSerial() != serial && GetLastErrorRecord().Code == OutdatedPricesCode;
    if (outdated && days > 0 && !IsOnlineUpdateOpen()) {
        const int answer = MessageBoxCallback ? MessageBoxCallback(Title, ErrorCodeToText(OutdatedPricesCode), 0, 2,
                                                                   {TAppMsgDlgBtn::bUpdate, TAppMsgDlgBtn::bSkip},
                                                                   360, 300, 0, false)
                                              : 0;
        if (answer == 6)
            StartPriceListUpdate(MainWindow);
    }
    OrderInterface->SetProgressCallback([this] { AskCancelTransfer(); });
    OrderInterface->CancelDone = [this](TUVOError& error) { OrderInterfaceCancelled(error); };
    if (auto* main = dynamic_cast<TMainForm*>(MainForm()))
        main->QueryCloseWhileOrdering = [this](bool uploading) { return MayCloseWhileOrdering(uploading); };
}

void TUVOApp::ReadExpoMode() {
    try {
        const std::string folder = ::ReadExpoMode();
        if (!folder.empty() && OrderInterface)
            OrderInterface->SetExpoModeFolder(folder);
    } catch (...) {
        // Expo mode stays off.
    }
}

void TUVOApp::PrepareOrder(bool forOrder) {
    // 1.
    Order.ResolutionLimitation = Configuration && Configuration->GetBoolean("UseResolutionLimitation");
    // 2. Pricing alone leaves the folder of an order that may still be resumed where it is.
    if (forOrder) {
        const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
        Order.OrderTimeStamp = LocalDateTime(now);
        try {
            Order.OrderFolder =
                FreeOrderFolderFor(now, Configuration ? Configuration->Values("LastTmpOrderDir") : std::string());
        } catch (const std::exception&) {
            Order.OrderFolder.clear();  // no user data folder: an order cannot start
        }
    }
    // 3.
    Order.Customer = User;
    Order.Cart = Cart.get();
    Order.OrderTotal = (Cart ? Cart->GetTotalPrice() : 0.0f) + Order.Coupon.Value + Order.ShippingCharges.Price;
    Order.ItemQuantity = Cart ? Cart->GetTotalQuantity() : 0;
    // 4. An order of the folder named so far that may have reached the lab is kept first.
    if (Configuration && forOrder) {
        const std::string previous = Configuration->Values("LastTmpOrderDir");
        KeepIfItMayHaveArrived(previous);
        Configuration->WriteElement("LastTmpOrderDir", Order.OrderFolder);
        // The folder of an earlier order that failed before the lab could have it: this order
        // takes its place, no start would offer it again, and its prepared pictures would stay.
        const std::vector<std::string> kept = PendingOrderFolders();
        if (!previous.empty() && !SameOrderFolder(previous, Order.OrderFolder) &&
            std::none_of(kept.begin(), kept.end(), [&](const std::string& k) { return SameOrderFolder(k, previous); }))
            DeleteOrderFolder(previous);
    }
    // 6.
    Order.FirmId = Settings->GetText(AppIni::FirmId);
    Order.DealerNumber = Settings->GetText(AppIni::DealerNumber);
    Order.SoftwareId = Settings->GetText(AppIni::SoftwareId);
    Order.ProductLineLanguage = Settings->GetText(AppIni::ImprioLanguage);
}

void TUVOApp::UpdateCartPrices(bool flag) {
    if (!Cart)
        return;
    // Each change of the cart is priced: the auto-save follows it.
    AutoSaveCartSoon();
    if (!OrderInterface)
        return;
    (void)flag;  // every caller asks for the local pricing; the protocol has no other
    PrepareOrder(false);
    OrderInterface->CalculateCart(Order);
}

void TUVOApp::GetPriceList(const TProductItem* product, TPriceList& prices) {
    if (!OrderInterface)
        throw Exception("no order interface");
    OrderInterface->GetPriceList(product, prices);
}

void TUVOApp::GetHTMLPriceList(int32_t width, std::string& html) {
    if (!OrderInterface || !Products)
        return;
    OrderInterface->GetHTMLPriceList(*Products, width, html, Settings->GetText(AppIni::PriceListStyle));
}

bool TUVOApp::DeleteTempOrderFolder() { return DeleteOrderFolder(Order.OrderFolder); }

bool TUVOApp::DeleteOrderFolder(const std::string& folder) {
    if (Configuration) {
        // The folder of another order stays named: its order is not done with.
        const std::string last = Configuration->Values("LastTmpOrderDir");
        if (SameOrderFolder(last, folder))
            Configuration->WriteElement("LastTmpOrderDir", std::string());
    }
    ForgetPendingOrder(folder);
    // A folder the registry or a resume file named may have been replaced: only our own goes.
    if (!IsOwnOrderFolder(folder))
        return false;
    std::error_code ec;
    return fs::remove_all(folder, ec) != static_cast<std::uintmax_t>(-1) && !ec;
}

void TUVOApp::ConfirmationLeft() {
    if (!ConfirmedOrderFolder.empty())
        DeleteOrderFolder(std::exchange(ConfirmedOrderFolder, std::string()));
}

void TUVOApp::AskCancelTransfer() {
    const int answer = MessageBoxCallback
                           ? MessageBoxCallback(Title, ResString(62011), 0, 3, {TAppMsgDlgBtn::bYes, TAppMsgDlgBtn::bNo},
                                                310, 270, 0, false)
                           : 0;
    if (answer != 6)
        return;
    // The order may have ended while the question was open (placed and confirmed, or
    // failed and told): there is nothing left to stop, and its page stays.
    if (OrderInterface && OrderInterface->RunningCount() == 0) {
        WriteReport("AskCancelTransfer: the transfer had ended before the answer; nothing is cancelled");
        return;
    }
    if (OrderInterface)
        OrderInterface->Cancel();
    AppNavigation().Navigate(Cart && !Cart->IsEmpty() ? pages::OrderMain : pages::Browse);
    DeleteTempOrderFolder();
    ResumeInfo.reset();
    WipePaymentData(Order);
    PostAppStatus(1, {});
}

void TUVOApp::OrderInterfaceCancelled(TUVOError&) {
    if (!OrderInterface || !OrderInterface->Cancelled())
        return;
    // The upload the customer stopped to end the program has ended: its folder and
    // "resume.dat" stay for the next start, and the window closes now.
    if (CloseAfterCancel) {
        CloseAfterCancel = false;
        // The upload screen goes first (its close may still wait in the queue), so
        // that nothing of the upload holds the window.
        if (MainWindow)
            platform::messages::SendMessage(MainWindow, WM_AppStatus, 1);
        if (QWidget* main = MainForm())
            QTimer::singleShot(0, main, [main] { main->close(); });
        return;
    }
    switch (CurrentAction) {
        case ActionOrderListsAfterLogin:
        case ActionOrderListsAfterRegistration:
        case ActionSilentUpdate:
            FinishOnlineUpdate();
            break;
        case orderaction::AskOrderState:
            // The lab was not heard out: the question says the order may have arrived.
            ResumeLabAnswer = {};
            ResumeOrderStateKnown();
            break;
        case orderaction::AskPendingOrder:
            // The customer stopped the question: the earlier orders stay as they were.
            PendingOrdersToAsk.clear();
            PendingAsked.reset();
            NotifyApp(AppNotify::Done);
            WriteReport("the question about the earlier orders was cancelled; they stay for the next start");
            break;
        case ActionCDOrderOffline:
            if (TFrame* screen = AppNavigation().CurrentFrame.data())
                platform::messages::PostMessage(screen->Handle(), WM_ActivateScreen, 0);
            break;
        default:
            break;
    }
}

// ---- prices and the order summary

namespace {


std::string HtmlPrice(float value) {
    std::string text;
    FormatPrice(true, true, text, value);
    return text;
}

std::string SummaryRow(const std::string& text, const std::string& amount) {
    return "<tr><td>" + text + "</td><td align=\"right\">" + amount + "</td></tr>";
}

TCartItemList CartItems(const TCart& cart) {
    TCartItemList items;
    items.reserve(size_t(cart.GetCount()));
    for (const auto& item : cart)
        items.push_back(item.get());
    return items;
}

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// A whole decimal number; -1 for anything else.
int32_t NumberOrMinusOne(const std::string& text) {
    int32_t value = 0;
    return TryStrToInt(text, value) ? value : -1;
}

}  // namespace

bool TUVOApp::GetCartTotal(float& total, bool withShipping) {
    try {
        if (!Cart)
            throw Exception("no cart");
        float sum = Cart->GetTotalPrice() + Order.Coupon.Value;
        if (withShipping)
            sum += Order.ShippingCharges.Price;
        if (!(sum >= 0))
            sum = 0;
        total = sum;
    } catch (const std::exception&) {
        total = 0;
        return false;
    }
    const bool changed = total != LastCartTotal;
    LastCartTotal = total;
    return changed;
}

void TUVOApp::GetShippingCharges(TUVOShippingCharges& charges) const { charges = Order.ShippingCharges; }

void TUVOApp::GetOrderSummaryHTML(bool priceUpdated, std::string& html) {
    // 1.
    if (Cart)
        Cart->UpdateProductTotals();
    // 2.
    html = "<html><body>";
    if (priceUpdated)
        html += "<p><b>" + ResString(511630, "ACHTUNG:") + "</b> " +
                ResString(511631,
                          "Aufgrund von Preisänderungen wurde ein Update durchgeführt - die aktuellen Preise wurden "
                          "gespeichert. Der Gesamtbetrag Ihrer Bestellung hat sich dadurch geändert. Sollten Sie zum "
                          "Warenkorb zurückkehren wollen, dann wählen Sie bitte unten \"Zurück\".") +
                "</p>";
    // 3.
    html += "<p>" + ResString(511632, "Ihre Bestellung umfasst:") +
            "</p><table border=\"0\" cellpadding=\"0\" cellspacing=\"0\" width=\"100%\">";
    // 4.
    if (Products)
        for (const auto& group : *Products) {
            if (!group->Children)
                continue;
            for (const auto& child : *group->Children) {
                if (child->CartQuantity <= 0)
                    continue;
                const std::string name = HtmlEscapeText(child->DispName);
                char text[1024];
                if (child->CartUnitPrice >= 0)
                    std::snprintf(text, sizeof text, "%d mal %s zu je %s%s:", int(child->CartQuantity), name.c_str(),
                                  AmountText(child->CartUnitPrice).c_str(), ResString(62022).c_str());
                else
                    std::snprintf(text, sizeof text, "%d mal %s:", int(child->CartQuantity), name.c_str());
                html += SummaryRow(text, HtmlPrice(float(child->CartAmount)));
            }
        }
    // 5.
    html += SummaryRow(ResString(511633, "Versandkosten:"), HtmlPrice(Order.ShippingCharges.Price));
    if (!Trimmed(Order.Coupon.CouponId).empty())
        html += SummaryRow(ResString(511634, "Gutschein:"), HtmlPrice(Order.Coupon.Value));
    html += "</table>";
    // 6.
    if (Cart && Cart->SortPureLevel > 0)
        html += "<p>" + ResString(511635, "Sie erhalten den reduzierten Preis für sortenreine Bestellungen.") + "</p>";
    html += "</body></html>";
}

bool TUVOApp::CheckUpselling() {
    if (!Configuration || !Configuration->GetBoolean("ShowUpselling") || !OrderInterface || !Cart)
        return true;
    std::string hint;
    OrderInterface->GetUpsellingHint(CartItems(*Cart), hint);
    if (hint.empty())
        return true;
    if (AppNavigation().NavigateCallback)
        AppNavigation().NavigateCallback(pages::PriceAdvantage, {"Open", hint});
    return false;
}

bool TUVOApp::CheckCartMix(const TCartItemData* item) {
    if (!OrderInterface || !Cart)
        return true;
    std::string message;
    OrderInterface->CheckCartMix(CartItems(*Cart), item, message);
    if (message.empty())
        return true;
    const int answer =
        MessageBoxCallback
            ? MessageBoxCallback(ResString(62422, "Informationen"), message, 0, 0,
                                 {TAppMsgDlgBtn::bSave, TAppMsgDlgBtn::bNext, TAppMsgDlgBtn::bCancel}, 390, 320, 0,
                                 false)
            : 0;
    if (answer == 100) {
        if (!SaveCartWithDialog(*Cart, CartUI()))
            return false;
        CartModified = false;
    } else if (answer != 102) {
        return false;
    }
    ClearCart();
    return true;
}

uint8_t TUVOApp::GetEmptyProductsMode() const {
    return Settings ? static_cast<uint8_t>(Settings->GetEmptyProductsMode()) : 1;
}

// ---- payment and cards

int32_t TUVOApp::CheckCreditCardData(const TUVOCreditCardData& card) const {
    if (card.Brand.empty() || card.Holder.empty() || card.Number.empty() || card.ValidationCode.empty() ||
        card.ValidMonth.empty() || card.ValidYear.empty())
        return 153;
    if (card.Number.size() <= 14)
        return 150;
    const int32_t month = NumberOrMinusOne(card.ValidMonth);
    int32_t year = NumberOrMinusOne(card.ValidYear);
    if (year < 50)
        year += 2000;
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    const int32_t currentYear = local.tm_year + 1900;
    const int32_t currentMonth = local.tm_mon + 1;
    if (year < currentYear || (year == currentYear && month < currentMonth))
        return 151;
    if (card.ValidationCode.size() <= 2)
        return 152;
    return 0;
}

void TUVOApp::FillPaymentTypeCombo(QComboBox* comboBox) {
    if (!comboBox)
        return;
    comboBox->setUpdatesEnabled(false);
    comboBox->clear();
    PaymentTypes.clear();
    for (const TUVOPaymentInfo& info : PaymentInfoList) {
        const bool allowed = std::find(info.DeliveryTypes.begin(), info.DeliveryTypes.end(), Order.DeliveryType) !=
                             info.DeliveryTypes.end();
        if (!allowed || (info.PaymentType != 0 && info.PaymentType != 2))
            continue;
        comboBox->addItem(QString::fromStdString(info.Name));
        PaymentTypes.push_back(std::to_string(int(info.PaymentType)));
    }
    if (comboBox->count() > 0)
        comboBox->setCurrentIndex(0);
    comboBox->setUpdatesEnabled(true);
}

uint8_t TUVOApp::GetPaymentType(const std::string& name) const {
    uint8_t type = 0;
    for (const TUVOPaymentInfo& info : PaymentInfoList)
        if (SameText(info.Name, name))
            type = info.PaymentType;
    return type;
}

bool TUVOApp::GetAutoDisconnect() {
    if (!Configuration)
        return false;
    Configuration->ReadRegistry();
    return Configuration->GetBoolean("AutoDisconnect");
}

void TUVOApp::SetAutoDisconnect(bool value) {
    if (Configuration)
        Configuration->SaveAutoDisconnect(value);
}

// ---- upload

void TUVOApp::UploadScreenClosed() {
    UploadFinished = true;
    NotifyApp(AppNotify::Done);
    if (TFrame* screen = AppNavigation().CurrentFrame.data())
        platform::messages::PostMessage(screen->Handle(), WM_FrameActivate, 5);
}
