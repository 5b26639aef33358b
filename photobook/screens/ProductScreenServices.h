#pragma once
// The application object's designer and cart services as the photo-products
// screen calls them: one place that hands each call on.
#include <QImage>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QWidget;
class TCartItemData;
class TPageDef;
class TProductCartItemData;
class TProductDesigner;
class TProductItem;

namespace productservices {

// Gives the designer the page, selects its first picture area and switches the
// element frames and picture dragging off for a page of fewer than 2 picture areas.
void SetDesignerPageDef(TProductDesigner* designer, TPageDef* page);
// The designer's page (or its first print, for pages of several) shrunk into
// bitmap by min(500 / width, 80 / height), without the empty-area texts.
void RenderDesignerThumbnail(std::unique_ptr<QImage>& bitmap, TProductDesigner* designer);
// The files into the designer's empty picture areas, from the selected one on
// (replaceFirst: the first file may replace a picture).
void InsertPicturesIntoDesigner(const std::vector<std::string>& files, TProductDesigner* designer,
                                bool replaceFirst);

// The row callback: kind 0 listed again, 1 just added; returns the row made (or null).
using TRowProc = std::function<QWidget*(int kind, TCartItemData* item, bool isFirst, bool isLast)>;
// Rebuilds a setup screen's order list when the cart changed or the group is another one;
// true when an item of the group was listed.
bool BuildOrderList(QWidget* box, TProductItem* group, bool quiet, const TRowProc& rowProc);
// Clears the designer's page and gives the item the product (when given), then the row refresh.
void SetCartItemProduct(QComboBox* comboBox, TProductCartItemData* item, TProductDesigner* designer,
                        const std::function<void(QComboBox*)>& rowRefresh, TProductItem* newProduct);
// The cart changed: the price display told, prices anew, then proc (when given).
void CartChanged(const std::function<void()>& proc);
// The deletion question ("confirm_cart_item_deletion" 1); true to delete.
bool ConfirmCartItemDeletion();
// Deletes the cart item of that id with its row; an item no longer in the cart is left alone.
void DeleteCartItem(int64_t itemId);

}  // namespace productservices
