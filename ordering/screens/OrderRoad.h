#pragma once
// What the order page, the store search, the order overview and the
// confirmation ask of the application object: the cart summary and totals,
// the order summary, the payment box and card check, the coupon and
// pickup-store requests, deleting and editing cart items.
#include "ordering/OrderRecords.h"
#include "ordering/cart/Cart.h"

#include <cstdint>
#include <string>
#include <vector>

class QComboBox;
class QWidget;

namespace road {

// The cart's summary rows in the form "cart_summary_type"; false once the cart
// has reached its maximum order count.
bool GetCartSummary(TCartSummaryArray& rows);
// The order record filled and the cart priced.
void UpdateCartPrices();
// The cart's total with the coupon value (and the chosen shipping price);
// true when it differs from the total computed last.
bool GetCartTotal(float& total, bool withShipping);
// The order summary page of the overview.
std::string GetOrderSummaryHTML(bool priceUpdated);
// The payment names allowed for the order's delivery type (internal types 0 and 2).
void FillPaymentTypeCombo(QComboBox* combo);
// The internal type of the payment info with that name; 0 when none.
uint8_t GetPaymentType(const std::string& name);
// 0 when the card data are valid, else 150 to 153.
int32_t CheckCreditCardData(const TUVOCreditCardData& card);
// The entered coupon checked with the server, then the login page.
void RequestCheckCoupon();
// The stores of a postcode or town into list; the current screen gets 0x47E.
void RequestPickupStoreList(TUVOPickupStoreList& list, const std::string& zip, const std::string& city);
void DeleteCartItem(TCartItemData* item);
// 1 new, 2 open, 3 save, 4 delete cart and file.
bool CartHandling(int32_t mode);
void CartChanged();
// Opens the book of the cart item on the photo-book screen.
void EditPhotobookCartItem(TCartItemData* item);
// Hides the controls when prices are not shown ("show_prices" "0").
void HidePriceLabels(const std::vector<QWidget*>& controls);
// "show_coupon" is not "0".
bool IsCouponVisible();

}  // namespace road
