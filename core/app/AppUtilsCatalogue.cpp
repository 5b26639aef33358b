/*
 * Answers questions about products: price text, quantity limits, and the root or group a product
 * belongs to. The catalogue pointer, price source and cart counters are installed through setters
 * and shared by the routines below, which fall back to a neutral answer while one is missing.
 * Quantity checks refresh the cart totals first, then compare them with the product's maximum.
 */
#include "core/app/AppUtils.h"

#include "photobook/ProductItem.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <exception>

// The routines that look into the catalogue (its headers and the widget headers
// name things alike, so they live apart from the rest of the unit).

namespace {

// Not owned: nothing here deletes it, so the caller keeps the catalogue alive or sets nullptr.
TProductItemList* productCatalogue = nullptr;
TPriceListSource priceListSource;
TCartCounts cartCounts;

}  // namespace

// ---- Catalogue, prices and quantities -------------------------------------------------

void SetProductCatalogue(TProductItemList* catalogue) { productCatalogue = catalogue; }
TProductItemList* ProductCatalogue() { return productCatalogue; }
void SetPriceListSource(TPriceListSource source) { priceListSource = std::move(source); }
void SetCartCounts(TCartCounts counts) { cartCounts = std::move(counts); }

void GetProductPriceText(const std::string& productId, std::string& text) {
    text = "???";
    try {
        TProductItem* product = nullptr;
        if (!productCatalogue || !productCatalogue->FindById(productId, product) || !product || !priceListSource)
            return;
        std::vector<float> prices;
        priceListSource(product, prices);
        // Only the first price is shown; an empty list leaves the question marks.
        if (!prices.empty())
            FormatPrice(false, false, text, prices.front());
    } catch (const std::exception&) {
        text = "???";
    }
}

// Returns true when quantity comes out unchanged. A quantity of 0 that fits becomes 1 and so
// returns false; a nonzero resetTo replaces the calculated remainder.
bool CheckMaxQuantity(int32_t& quantity, TProductItem* product, bool addOne, bool quiet, int32_t resetTo) {
    const int32_t passed = quantity;
    if (cartCounts.UpdateProductTotals)
        cartCounts.UpdateProductTotals();
    const int32_t max = product ? product->GetMaxProducts() : 0;
    TProductItem* item = nullptr;
    // A null product has max 0, so the test stops before product is dereferenced.
    if (max <= 0 || !productCatalogue || !productCatalogue->FindById(product->GetFullId(), item) || !item) {
        if (quantity == 0)
            quantity = 1;
        return quantity == passed;
    }
    const int64_t ordered = product->CartQuantity;
    const int64_t counted = addOne ? ordered + 1 : int64_t(item->CartQuantity);
    if (max < counted || max < quantity || max < ordered) {
        if (!quiet) {
            char text[512];
            std::snprintf(text, sizeof text, "Bei %s können Sie maximal nur %d Stück bestellen.",
                          product->DispName.c_str(), int(max));
            ShowAppMessageBox(text, 2, {TAppMsgDlgBtn::bOK}, 300, 275);
        }
        if (resetTo != 0) {
            quantity = resetTo;
            return false;
        }
        // Takes the excess off the requested quantity: max 10, ordered 12 and quantity 5 leave 3.
        // The 64-bit sum avoids overflow before clamping.
        quantity = int32_t(std::clamp<int64_t>(int64_t(max) + quantity - ordered, 0, INT32_MAX));
    } else if (quantity == 0) {
        quantity = 1;
    }
    return quantity == passed;
}

// Yields 1 if another piece fits or no maximum applies, otherwise 0 after the message box.
int32_t CanAddOneMore(TProductItem* product) {
    int32_t quantity = 0;
    CheckMaxQuantity(quantity, product, true, false, 0);
    return quantity;
}

bool IsMaxProductsReached(const TProductItem* product) {
    const TProductItem* root = product;
    while (root && root->Parent)
        root = root->Parent;
    const int32_t max = root ? root->GetMaxProducts() : 0;
    if (max <= 0)
        return false;
    const int32_t total = cartCounts.GetTotalQuantity ? cartCounts.GetTotalQuantity() : 0;
    return total >= max;
}

TProductItem* GetRootProductItem(TProductItem* product) {
    while (product && product->Parent)
        product = product->Parent;
    return product;
}

void GetRootProductId(TProductItem* product, std::string& id) {
    TProductItem* root = GetRootProductItem(product);
    id = root ? root->Id : std::string();
}

// Stops one level below the root: for root, group, product it gives the group's id, and for a root
// its own.
void GetProductGroupId(TProductItem* product, std::string& id) {
    while (product && product->Parent && product->Parent->Parent)
        product = product->Parent;
    id = product ? product->Id : std::string();
}

