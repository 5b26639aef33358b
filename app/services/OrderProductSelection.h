#pragma once
// Making a product the current one of its kind before pictures are added to it.
#include <string>

class TProductItem;

// Makes the product (by id) the current prints product or the current product
// order, with its default variant, when the cart-mix check allows it; false
// when it is missing or refused. product receives the catalogue's item.
bool SelectOrderProduct(const std::string& productId, TProductItem*& product);
