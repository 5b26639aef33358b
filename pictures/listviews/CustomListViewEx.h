#pragma once
// The thumbnail list view base: a list of items shown as large icons from an
// image list, each with a caption below its image, placed where the owner puts
// them, scrolled as a whole. It adds a thumbnail size, a selection-border
// overlay image and the added, selection-changed, thumbnail-made and key
// events. The folder thumbnail view, the option lists and the layout
// thumbnails derive from it.
#include "platform/graphics/Color.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QPoint>
#include <QRect>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QKeyEvent;
class QPainter;

// The large images of a list view: every image of one size; a masked list keeps
// an alpha channel so that its transparent colour shows the item beneath.
class TImageList {
public:
    int Width() const { return width_; }
    int Height() const { return height_; }
    // A new size empties the list (as the class library's image list does).
    void SetSize(int width, int height);
    bool Masked = false;

    int Count() const { return static_cast<int>(images_.size()); }
    const QImage& Image(int index) const;
    // The image is fitted to the list's size (cut or padded at the bottom right).
    int Add(const QImage& image);
    // The same, with every pixel of `transparent` made see-through.
    int AddMasked(const QImage& image, QColor transparent);
    void Replace(int index, const QImage& image);
    void ReplaceMasked(int index, const QImage& image, QColor transparent);
    void Delete(int index);
    void Clear();
    // Overlay number (1 to 15) shown over an item image; -1 clears it.
    void SetOverlay(int imageIndex, int overlay);
    int OverlayImage(int overlay) const;

private:
    QImage Fit(const QImage& image) const;
    int width_ = 16;
    int height_ = 16;
    std::vector<QImage> images_;
    std::vector<int> overlays_ = std::vector<int>(16, -1);
};

struct TListItem {
    std::string Caption;
    int ImageIndex = -1;
    int OverlayIndex = -1;  // an overlay number of the image list, -1 none
    uintptr_t Data = 0;     // the owner's value
    std::vector<std::string> SubItems;
    QPoint Position;  // top-left of the image, in the view's content coordinates
    bool Selected = false;
};

class TCustomListViewEx : public QAbstractScrollArea {
public:
    explicit TCustomListViewEx(QWidget* parent = nullptr);
    ~TCustomListViewEx() override;

    // --- thumbnail size and selection border
    int ThumbWidth() const { return thumbWidth_; }
    int ThumbHeight() const { return thumbHeight_; }
    virtual void SetThumbWidth(int value);
    virtual void SetThumbHeight(int value);
    platform::graphics::TColor SelectionBorderColor() const { return selectionBorderColor_; }
    bool UseSelectionBorder() const { return useSelectionBorder_; }
    int SelectionBorderWidth() const { return selectionBorderWidth_; }
    virtual void SetSelectionBorderColor(platform::graphics::TColor value);
    virtual void SetUseSelectionBorder(bool value);
    virtual void SetSelectionBorderWidth(int value);
    // Image index of the selection-border image, -1 before it is built.
    int SelectionBorderImage() const { return selectionBorderImage_; }
    void ForgetSelectionBorderImage() { selectionBorderImage_ = -1; }
    // Builds (or rebuilds) the border image as overlay 1 of the large images.
    virtual void BuildSelectionBorderImage();

    // --- images and items
    TImageList& LargeImages() { return images_; }
    const TImageList& LargeImages() const { return images_; }
    int Count() const { return static_cast<int>(items_.size()); }
    TListItem* Item(int index) const;
    int IndexOf(const TListItem* item) const;
    TListItem* AddItem();
    // Room for so many items (a large folder listed in parts).
    void ReserveItems(size_t count) { items_.reserve(count); }
    TListItem* InsertItem(int index);
    void DeleteItem(int index);
    void ClearItems();
    // Items and images go; the tracked item is forgotten.
    virtual void Clear();
    // Changes between the two calls repaint once, at the end.
    void BeginUpdate();
    void EndUpdate();
    // The same when the changes touched only the area changed (content
    // coordinates; items added at the end, say): the scroll range follows, and
    // only what of it is in view is painted again.
    void EndUpdate(const QRect& changed);
    // The items' positions changed: scroll range and picture follow.
    void ItemsMoved();
    // Only the items from index on moved (or were added): the scroll range
    // grows by what they need, without looking at the others again.
    void ItemsMoved(int from);

    // --- selection, hit tests
    bool MultiSelect = false;
    TListItem* Selected() const;  // the first selected item
    int SelectedCount() const;
    void SetItemSelected(TListItem* item, bool selected);
    void ClearSelection();
    // The item whose image or caption lies under the point (viewport coordinates).
    TListItem* ItemAt(QPoint viewportPoint) const;
    // Image and caption of the item in content coordinates.
    QRect ItemRect(const TListItem* item) const;
    QRect ImageRect(const TListItem* item) const;
    // The item under the mouse (hot tracking); nullptr when none.
    TListItem* TrackedItem() const { return tracked_; }
    QPoint ScrollOffset() const;
    // The view's background (the class library's window colour by default).
    platform::graphics::TColor Color() const { return color_; }
    void SetColor(platform::graphics::TColor value);
    // Captions below the images take one line of this height.
    int CaptionHeight() const;
    // Show the captions at all.
    bool ShowCaptions = true;

    // --- events
    std::function<void(TListItem* item)> OnAdded;
    std::function<void()> OnSelectionChanged;
    // An item's state or data changed (selection, image).
    std::function<void(TListItem* item)> OnChange;
    // A thumbnail reached an item's image.
    std::function<void(TListItem* item)> OnThumbnailMade;
    std::function<void(QKeyEvent* event)> OnKeyDown;
    std::function<void(QKeyEvent* event)> OnKeyPress;
    std::function<void(QKeyEvent* event)> OnKeyUp;

protected:
    // An item was added at index: the border image is built when it is used and
    // missing; then OnAdded.
    virtual void DoAdded(TListItem* item, int index);
    void DoThumbnailMade(TListItem* item);
    // Draws one item (image, overlay, selection and caption); owner drawing overrides it.
    virtual void DrawItem(QPainter& painter, const TListItem& item, const QRect& imageRect);
    // Drawn after the items, in content coordinates (drop marks and the like).
    virtual void DrawAfterItems(QPainter& painter) {}
    // Extra room to the right and below the items for the scroll range.
    virtual QSize ContentMargin() const { return QSize(0, 0); }
    // How far an item's drawing (its caption) reaches left and right beyond its image.
    virtual int ItemOverhang() const { return 8; }

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

    void UpdateScrollRange();
    void Repaint();
    // The scroll range is figured afresh over all items at the next update.
    void InvalidateExtent() { extentValid_ = false; }

private:
    std::vector<std::unique_ptr<TListItem>> items_;
    TImageList images_;
    TListItem* tracked_ = nullptr;
    platform::graphics::TColor selectionBorderColor_ = 0;
    bool useSelectionBorder_ = false;
    int selectionBorderWidth_ = 3;
    int selectionBorderImage_ = -1;
    int thumbWidth_ = 128;
    int thumbHeight_ = 128;
    platform::graphics::TColor color_ = platform::graphics::clWhite;
    int updating_ = 0;
    bool dirty_ = false;

    // The bottom-right corner of all items, kept as items come and move so
    // that an update need not look at every item (large folders).
    struct TExtentBasis {
        int Width = -1, Height = -1, Caption = -1;
        bool operator==(const TExtentBasis&) const = default;
    };
    TExtentBasis ExtentBasis() const;
    void GrowExtent(int from);
    QSize extent_;
    TExtentBasis extentBasis_;
    bool extentValid_ = true;
};
