#include "ordering/screens/OrderRoad.h"

#include "app/AppUtils.h"
#include "app/Application.h"
#include "app/Commands.h"
#include "app/MessageBox.h"
#include "app/Navigation.h"
#include "app/OrderActions.h"
#include "core/ResStrings.h"
#include "core/StringUtils.h"
#include "core/SysUtils.h"
#include "ordering/OrderInterface.h"
#include "ordering/screens/ScreenSupport.h"
#include "photobook/ProductItem.h"
#include "platform/messages/Messages.h"

#include <QComboBox>

#include <cstdio>
#include <ctime>

namespace road {

namespace {

TUVOApp& App() {
    TUVOApp* app = GetApp();
    if (!app)
        throw Exception("no application object");
    return *app;
}

std::string Setting(const char* name) {
    TUVOApp* app = GetApp();
    return app && app->Settings ? app->Settings->Values(name) : std::string();
}

std::string Price(float value) {
    std::string text;
    FormatPrice(true, true, text, value);
    return text;
}

int32_t NumberOr(const std::string& text, int32_t fallback) {
    int32_t value = 0;
    return TryStrToInt(text, value) ? value : fallback;
}

}  // namespace

bool GetCartSummary(TCartSummaryArray& rows) {
    TUVOApp& app = App();
    rows.clear();
    if (!app.Cart)
        return true;
    return app.Cart->GetSummary(rows, StrToIntDef(Setting("cart_summary_type"), 0));
}

void UpdateCartPrices() { App().UpdateCartPrices(true); }

bool GetCartTotal(float& total, bool withShipping) {
    TUVOApp& app = App();
    try {
        total = (app.Cart ? app.Cart->GetTotalPrice() : 0.0f) + app.Order.Coupon.Value;
        if (withShipping)
            total += app.Order.ShippingCharges.Price;
        if (!(total >= 0))
            total = 0;
    } catch (const std::exception&) {
        total = 0;
        return false;
    }
    const bool changed = total != app.LastCartTotal;
    app.LastCartTotal = total;
    return changed;
}

std::string GetOrderSummaryHTML(bool priceUpdated) {
    TUVOApp& app = App();
    if (app.Cart)
        app.Cart->UpdateProductTotals();
    std::string html = "<html><body>";
    if (priceUpdated)
        html += "<p><b>" + screens::Text(514900, "ACHTUNG:") + "<b> " +
                screens::Text(514901,
                          "Aufgrund von Preisänderungen wurde ein Update durchgeführt - die aktuellen Preise wurden "
                          "gespeichert. Der Gesamtbetrag Ihrer Bestellung hat sich dadurch geändert. Sollten Sie zum "
                          "Warenkorb zurückkehren wollen, dann wählen Sie bitte unten \"Zurück\".") +
                "</p>";
    html += "<p>" + screens::Text(514902, "Ihre Bestellung umfasst:") +
            "</p><table border=\"0\" cellpadding=\"0\" cellspacing=\"0\" width=\"100%\">";
    auto row = [&html](const std::string& text, const std::string& amount) {
        html += "<tr><td>" + text + "</td><td align=\"right\">" + amount + "</td></tr>";
    };
    if (app.Products)
        for (const auto& group : *app.Products) {
            if (!group->HasChildren())
                continue;
            for (const auto& child : *group->Children) {
                if (child->CartQuantity <= 0)
                    continue;
                char text[512];
                const std::string name = HtmlEscapeText(child->DispName);
                if (child->CartUnitPrice >= 0)
                    std::snprintf(text, sizeof text, screens::Text(514903, "%d mal %s zu je %.2f:").c_str(),
                                  int(child->CartQuantity), name.c_str(), double(child->CartUnitPrice));
                else
                    std::snprintf(text, sizeof text, screens::Text(514904, "%d mal %s:").c_str(),
                                  int(child->CartQuantity), name.c_str());
                row(text, Price(float(child->CartAmount)));
            }
        }
    row(screens::Text(514905, "Versandkosten:"), Price(app.Order.ShippingCharges.Price));
    if (!Trim(app.Order.Coupon.CouponId).empty())
        row(screens::Text(514906, "Gutschein:"), Price(app.Order.Coupon.Value));
    html += "</table>";
    if (app.Cart && app.Cart->SortPureLevel > 0)
        html += "<p>" + screens::Text(514907, "Sie erhalten den reduzierten Preis für sortenreine Bestellungen.") + "</p>";
    return html + "</body></html>";
}

void FillPaymentTypeCombo(QComboBox* combo) {
    TUVOApp& app = App();
    combo->clear();
    for (const TUVOPaymentInfo& info : app.PaymentInfoList) {
        bool allowed = false;
        for (TDeliveryType type : info.DeliveryTypes)
            allowed = allowed || type == app.Order.DeliveryType;
        if (!allowed || (info.PaymentType != 0 && info.PaymentType != 2))
            continue;
        combo->addItem(QString::fromStdString(info.Name), int(info.PaymentType));
    }
    if (combo->count() > 0)
        combo->setCurrentIndex(0);
}

uint8_t GetPaymentType(const std::string& name) {
    uint8_t type = 0;
    for (const TUVOPaymentInfo& info : App().PaymentInfoList)
        if (SameText(info.Name, name))
            type = info.PaymentType;
    return type;
}

int32_t CheckCreditCardData(const TUVOCreditCardData& card) {
    for (const std::string* field :
         {&card.Brand, &card.Holder, &card.Number, &card.ValidationCode, &card.ValidMonth, &card.ValidYear})
        if (field->empty())
            return 153;
    if (card.Number.size() <= 14)
        return 150;
    const std::time_t now = std::time(nullptr);
    std::tm today{};
    localtime_r(&now, &today);
    int32_t year = NumberOr(card.ValidYear, -1);
    const int32_t month = NumberOr(card.ValidMonth, -1);
    if (year >= 0 && year < 50)
        year += 2000;
    const int32_t thisYear = today.tm_year + 1900;
    if (year < thisYear || (year == thisYear && month < today.tm_mon + 1))
        return 151;
    if (card.ValidationCode.size() <= 2)
        return 152;
    return 0;
}

void RequestCheckCoupon() {
    TUVOApp& app = App();
    if (app.Order.Coupon.CouponId.empty()) {
        AppNavigation().Navigate(pages::Login);
        return;
    }
    app.CurrentAction = orderaction::CheckCoupon;
    app.NextAction = orderaction::ShowLoginAfterCoupon;
    if (!app.OrderInterface) {
        TUVOError error;
        SetError(2, "UVO_Cls_2_0.TUVOApp.RequestCheckCoupon", "the order interface is not available", {}, error);
        app.OrderInterfaceActionDone(error);
        return;
    }
    TUVOApp* self = &app;
    app.OrderInterface->CheckCoupon(app.Order.Coupon,
                                    [self](TUVOError& error) { self->OrderInterfaceActionDone(error); });
}

void RequestPickupStoreList(TUVOPickupStoreList& list, const std::string& zip, const std::string& city) {
    TUVOApp& app = App();
    if (!app.OrderInterface) {
        TUVOError error;
        SetError(2, "UVO_Cls_2_0.TUVOApp.RequestPickupStoreList", "the order interface is not available", {},
                 error);
        app.OrderInterfaceActionDone(error);
        return;
    }
    TUVOApp* self = &app;
    app.OrderInterface->GetPickupStoreList(list, zip, city, [self](TUVOError& error) {
        if (error.Code != 0) {
            self->OrderInterfaceActionDone(error);
            return;
        }
        if (TFrame* screen = AppNavigation().CurrentFrame.data())
            platform::messages::PostMessage(screen->Handle(), WM_StoreListReady, 0);
    });
}

void DeleteCartItem(TCartItemData* item) {
    TUVOApp& app = App();
    if (app.Cart)
        app.Cart->DeleteItem(item);
}

bool CartHandling(int32_t mode) { return App().CartHandling(mode); }

void CartChanged() {
    TUVOApp& app = App();
    app.CartModified = true;
    if (app.OnCartChanged)
        app.OnCartChanged();
    app.UpdateCartPrices(true);
}

void EditPhotobookCartItem(TCartItemData* item) {
    if (auto* book = dynamic_cast<TPhotoBookRefCartItemData*>(item))
        App().EditPhotobookCartItem(book);
}

void HidePriceLabels(const std::vector<QWidget*>& controls) { App().HidePriceLabels(controls); }

bool IsCouponVisible() { return App().IsCouponVisible(); }

}  // namespace road
