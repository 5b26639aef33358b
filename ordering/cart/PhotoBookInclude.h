#pragma once
// Command 8 "IncludePhotobook": the book the editor handed over goes into the cart.
struct TPhotoBookData;
class TCart;
class TPhotoBookRefCartItemData;

// Adds a photo-book reference (quantity 1) for the book file of data, or
// updates the item being edited, with the file, the page count and the
// family's size variant for that page count; the price calculation prices it.
// Null, and the cart unchanged, when the book file does not exist (the user
// declined to save). The added item becomes the one being edited.
TPhotoBookRefCartItemData* IncludePhotobook(TCart& cart, TPhotoBookData& data);
