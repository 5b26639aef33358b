#pragma once
// One row of the photo-products screen's order list: the thumbnail of the
// design, the product's name, its quantity and price. The row is the view of
// one designed-product cart item; the item keeps it through a row handle, so
// deleting the item frees the row and freeing the row lets go of the item.
#include "app/Navigation.h"

#include <QFrame>
#include <QImage>
#include <QScrollArea>

#include <cstdint>
#include <functional>

class QWidget;
class TProductCartItemData;
class TProductDesigner;
class TXVLabel;

// Row-change codes of ItemChanged (besides a parameter level 1 and up).
namespace itemchange {
inline constexpr int32_t FromCombo = -1;  // use the combo box's Tag
inline constexpr int32_t Whole = 0;
inline constexpr int32_t Thumbnail = -2;
inline constexpr int32_t Quantity = 100;
}  // namespace itemchange

// The 1149 message: a row changed; wParam the control (its window handle or 0), lParam the level.
inline constexpr uint32_t WM_ProductRowChanged = 0x47D;

// A scroll box that leaves its position alone when a child takes the focus:
// the screen scrolls rows into view itself.
class TScrollBox : public QScrollArea {
public:
    explicit TScrollBox(QWidget* parent = nullptr);
    bool focusNextPrevChild(bool next) override;
};

// The row's thumbnail: the picture centred, proportionally stretched to fit.
class TRowThumbnail : public QWidget {
public:
    using QWidget::QWidget;
    void SetPicture(const QImage& picture);
    const QImage& Picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage picture_;
};

class TFrameItemProducts : public TFrame {
public:
    TFrameItemProducts(QWidget* parent, TProductCartItemData* item, int32_t maxHeight, TProductDesigner* designer);
    ~TFrameItemProducts() override;

    // Tag: see itemchange; control: the control that changed (a combo box for FromCombo), may be null.
    void ItemChanged(QWidget* control, int32_t tag);
    void SetInactive(bool value);
    bool Inactive() const { return inactive_; }
    void SetMaxHeight(int32_t value);
    int32_t MaxHeight() const { return maxHeight_; }
    TProductCartItemData* Item() const { return item_; }
    // The item was freed elsewhere (its handle lets go of the row).
    void ForgetItem() { item_ = nullptr; }
    // The row's quantity refresh, handed to the cart routines.
    std::function<void()> RefreshProc;
    // The screen that receives the row messages (the products order info's).
    std::function<platform::WindowHandle()> RowScreen;
    // Renders the designer's page into the item's preview.
    std::function<void()> RenderThumbnail;
    // A mouse press on the row or any of its controls.
    std::function<void(TFrameItemProducts* row)> OnSelect;

    QFrame* SelectionFrame = nullptr;
    TRowThumbnail* ThumbImage = nullptr;
    TXVLabel* ProductLabel = nullptr;
    TXVLabel* QuantityTitleLabel = nullptr;
    TXVLabel* QuantityLabel = nullptr;
    TXVLabel* PriceLabel = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void UpdateHeight();
    void PlaceControls();

    bool inactive_ = true;
    int32_t maxHeight_ = 0;
    TProductCartItemData* item_ = nullptr;  // not owned
    TProductDesigner* designer_ = nullptr;
    qint64 shownKey_ = 0;  // the cache key of the preview ThumbImage shows a copy of
};
