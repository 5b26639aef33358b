/*
 * Forwards the functions of namespace road to the application object, nearly all of them one to
 * one. No pointer is kept between calls: App() fetches the object at each forwarded call and
 * throws when there is none, so a caller gets an exception and not a made-up result.
 */
#include "ordering/screens/OrderRoad.h"

#include "app/Application.h"
#include "core/SysUtils.h"
#include "ordering/cart/CartItems.h"

namespace road {

namespace {

TUVOApp& App() {
    TUVOApp* app = GetApp();
    if (!app)
        throw Exception("no application object");
    return *app;
}

}  // namespace

// The rows are emptied before the application is asked for, so old rows are gone even when App()
// throws.
bool GetCartSummary(TCartSummaryArray& rows) {
    rows.clear();
    return App().GetCartSummary(rows);
}

void UpdateCartPrices() { App().UpdateCartPrices(true); }

bool GetCartTotal(float& total, bool withShipping) { return App().GetCartTotal(total, withShipping); }

std::string GetOrderSummaryHTML(bool priceUpdated) {
    std::string html;
    App().GetOrderSummaryHTML(priceUpdated, html);
    return html;
}

void FillPaymentTypeCombo(QComboBox* combo) { App().FillPaymentTypeCombo(combo); }

uint8_t GetPaymentType(const std::string& name) { return App().GetPaymentType(name); }

int32_t CheckCreditCardData(const TUVOCreditCardData& card) { return App().CheckCreditCardData(card); }

void RequestCheckCoupon() { App().RequestCheckCoupon(); }

void RequestPickupStoreList(TUVOPickupStoreList& list, const std::string& zip, const std::string& city) {
    App().RequestPickupStoreList(list, zip, city);
}

void DeleteCartItem(TCartItemData* item) { App().DeleteCartItem(item); }

bool CartHandling(int32_t mode) { return App().CartHandling(mode); }

void CartChanged() { App().CartChanged(); }

// The cast gives null for a null item and for any other kind of cart item; nothing is forwarded
// then.
void EditPhotobookCartItem(TCartItemData* item) {
    if (auto* book = dynamic_cast<TPhotoBookRefCartItemData*>(item))
        App().EditPhotobookCartItem(book);
}

void HidePriceLabels(const std::vector<QWidget*>& controls) { App().HidePriceLabels(controls); }

bool IsCouponVisible() { return App().IsCouponVisible(); }

}  // namespace road
