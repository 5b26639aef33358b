/*
 * Shows thumbnails with optional captions in a scrolling Qt area and handles selecting them by
 * mouse and keyboard. Items carry a position in content coordinates and an index into a shared
 * image list, whose size sets the size of the image part of an item. Adding, moving, deleting or
 * selecting items ends in Repaint, which either marks the view dirty during an update or sets the
 * scroll ranges and asks Qt for a paint. The far edge of the items is remembered together with the
 * sizes it was measured with, so it is measured again only when it may have changed. Painting and
 * hit testing both shift by the scroll offset, and changes to positions made from outside must be
 * reported through ItemsMoved.
 */
#include "pictures/listviews/CustomListViewEx.h"

#include "pictures/ImageUtils.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>

#include <algorithm>

namespace gfx = platform::graphics;

namespace {
constexpr int kCaptionGap = 2;  // between an image and its caption
}

// ---- TImageList ------------------------------------------------------------------------

void TImageList::SetSize(int width, int height) {
    // The size is kept at 1 x 1 or more. A real change empties the list, overlays included,
    // because the stored images have the old size; setting the same size again keeps them.
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (width == width_ && height == height_) return;
    width_ = width;
    height_ = height;
    Clear();
}

const QImage& TImageList::Image(int index) const {
    // The method returns a reference, so a bad index needs an object that outlives the call;
    // callers see a null image and draw nothing.
    static const QImage none;
    if (index < 0 || index >= Count()) return none;
    return images_[static_cast<size_t>(index)];
}

// Brings an image to the list's size without scaling: it is copied to the top left corner, cut off
// where larger and padded where smaller. In a 100 x 80 list a 60 x 80 image gets 40 padded columns
// at its right, transparent if it has an alpha channel and white if not.
QImage TImageList::Fit(const QImage& image) const {
    if (image.width() == width_ && image.height() == height_) return image;
    QImage fitted(width_, height_, image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                            : QImage::Format_RGB888);
    fitted.fill(image.hasAlphaChannel() ? QColor(Qt::transparent) : QColor(Qt::white));
    QPainter p(&fitted);
    p.drawImage(0, 0, image);
    return fitted;
}

namespace {
QImage MakeTransparent(const QImage& image, QColor transparent) {
    QImage result = image.convertToFormat(QImage::Format_ARGB32);
    // The alpha bits are left out of the comparison, so a pixel matches by colour alone. A match
    // becomes 0, which is fully transparent.
    const QRgb key = transparent.rgb() & 0xFFFFFF;
    for (int y = 0; y < result.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < result.width(); ++x)
            if ((line[x] & 0xFFFFFF) == key) line[x] = 0;
    }
    return result;
}
}  // namespace

int TImageList::Add(const QImage& image) {
    images_.push_back(Fit(image));
    return Count() - 1;
}

int TImageList::AddMasked(const QImage& image, QColor transparent) {
    // Fitting comes before masking so that the white padding of an opaque image is masked too when
    // white is the transparent colour. The second Fit, inside Add, finds the right size and
    // changes nothing.
    return Add(MakeTransparent(Fit(image), transparent));
}

void TImageList::Replace(int index, const QImage& image) {
    if (index < 0 || index >= Count()) return;
    images_[static_cast<size_t>(index)] = Fit(image);
}

void TImageList::ReplaceMasked(int index, const QImage& image, QColor transparent) {
    Replace(index, MakeTransparent(Fit(image), transparent));
}

void TImageList::Delete(int index) {
    if (index < 0 || index >= Count()) return;
    images_.erase(images_.begin() + index);
    // Later images move down by one, so the overlays follow: after deleting image 3, an overlay on
    // 3 becomes -1 and one on 5 becomes 4. Image indexes held by list items are not adjusted here.
    for (int& o : overlays_) {
        if (o == index)
            o = -1;
        else if (o > index)
            --o;
    }
}

void TImageList::Clear() {
    images_.clear();
    // Sixteen slots let overlays 1 to 15 index directly. Slot 0 is never set, so an item with
    // overlay 0 has none.
    overlays_.assign(16, -1);
}

void TImageList::SetOverlay(int imageIndex, int overlay) {
    if (overlay < 1 || overlay > 15) return;
    overlays_[static_cast<size_t>(overlay)] = imageIndex;
}

int TImageList::OverlayImage(int overlay) const {
    if (overlay < 1 || overlay > 15) return -1;
    return overlays_[static_cast<size_t>(overlay)];
}

// ---- TCustomListViewEx ---------------------------------------------------------------------

TCustomListViewEx::TCustomListViewEx(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt reports mouse moves only while a button is down, and tracked_ would not
    // follow the pointer.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    // paintEvent fills the background itself.
    viewport()->setAutoFillBackground(false);
    images_.SetSize(thumbWidth_, thumbHeight_);
}

TCustomListViewEx::~TCustomListViewEx() = default;

void TCustomListViewEx::SetThumbWidth(int value) {
    // Only stores the number. The layout measures with the image list's own size, which is not
    // changed here.
    if (value != thumbWidth_) thumbWidth_ = value;
}

void TCustomListViewEx::SetThumbHeight(int value) {
    if (value != thumbHeight_) thumbHeight_ = value;
}

void TCustomListViewEx::SetSelectionBorderColor(gfx::TColor value) {
    if (value != selectionBorderColor_) selectionBorderColor_ = value;
}

void TCustomListViewEx::SetUseSelectionBorder(bool value) {
    if (value != useSelectionBorder_) useSelectionBorder_ = value;
}

void TCustomListViewEx::SetSelectionBorderWidth(int value) {
    if (value != selectionBorderWidth_) selectionBorderWidth_ = value;
}

// Draws the frame on white and then masks the white, so that only the frame covers a thumbnail.
// The pen is twice the border width because about half of it falls outside the image: a width of 3
// gives a pen of 6, with about 3 pixels showing at the left and top.
void TCustomListViewEx::BuildSelectionBorderImage() {
    if (!useSelectionBorder_) return;
    images_.Masked = true;
    QImage border(images_.Width(), images_.Height(), QImage::Format_RGB32);
    TImageUtils::FillBitmap(border, gfx::clWhite);
    {
        QPainter p(&border);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(gfx::ToQColor(selectionBorderColor_), 2 * selectionBorderWidth_, Qt::SolidLine,
                      Qt::SquareCap, Qt::MiterJoin));
        // The class library's rectangle runs from (0, 0) to one past the thumbnail.
        p.drawRect(QRect(QPoint(0, 0), QPoint(thumbWidth_, thumbHeight_)));
    }
    // An existing border is replaced in its slot, which leaves the indexes of the other images as
    // they are.
    if (selectionBorderImage_ >= 0 && selectionBorderImage_ < images_.Count())
        images_.ReplaceMasked(selectionBorderImage_, border, Qt::white);
    else
        selectionBorderImage_ = images_.AddMasked(border, Qt::white);
    images_.SetOverlay(selectionBorderImage_, 1);
    Repaint();
}

TListItem* TCustomListViewEx::Item(int index) const {
    if (index < 0 || index >= Count()) return nullptr;
    return items_[static_cast<size_t>(index)].get();
}

int TCustomListViewEx::IndexOf(const TListItem* item) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == item) return static_cast<int>(i);
    return -1;
}

TListItem* TCustomListViewEx::AddItem() { return InsertItem(Count()); }

TListItem* TCustomListViewEx::InsertItem(int index) {
    index = std::clamp(index, 0, Count());
    items_.insert(items_.begin() + index, std::make_unique<TListItem>());
    TListItem* item = items_[static_cast<size_t>(index)].get();
    // A new item can only enlarge the extent, so its own far edge is enough and the other items
    // need no measuring. QRect::right() is the last column inside, hence the + 1: an item at x
    // 110, 100 wide, has right() 209 and needs an extent of 210. The item is measured as created;
    // a position or caption set afterwards counts only after ItemsMoved.
    if (extentValid_ && extentBasis_ == ExtentBasis()) {
        const QRect r = ItemRect(item);
        extent_ = extent_.expandedTo(QSize(r.right() + 1, r.bottom() + 1));
    } else {
        extentValid_ = false;
    }
    Repaint();
    return item;
}

void TCustomListViewEx::DeleteItem(int index) {
    TListItem* item = Item(index);
    if (!item) return;
    // Read before the erase, which destroys the item; tracked_ is dropped first for the same
    // reason.
    const bool wasSelected = item->Selected;
    if (tracked_ == item) tracked_ = nullptr;
    items_.erase(items_.begin() + index);
    // The deleted item may have been the outermost one, and a stored maximum cannot tell what the
    // next largest edge is.
    extentValid_ = false;
    Repaint();
    if (wasSelected && OnSelectionChanged) OnSelectionChanged();
}

void TCustomListViewEx::ClearItems() {
    tracked_ = nullptr;
    items_.clear();
    // An empty list has a known extent, so it is marked valid and the items inserted next can grow
    // it one by one.
    extent_ = QSize();
    extentBasis_ = ExtentBasis();
    extentValid_ = true;
    Repaint();
}

void TCustomListViewEx::Clear() {
    ClearItems();
    images_.Clear();
    // The border image went with the others; -1 makes DoAdded build it again.
    selectionBorderImage_ = -1;
    tracked_ = nullptr;
}

void TCustomListViewEx::BeginUpdate() { ++updating_; }

// Updates nest: only the end of the outermost one repaints, and only if something asked for it
// meanwhile. A surplus call does nothing to the count.
void TCustomListViewEx::EndUpdate() {
    if (updating_ > 0) --updating_;
    if (updating_ == 0 && dirty_) Repaint();
}

// Repaints only the given part, in content coordinates: with the view scrolled down by 450, a
// rectangle at y 500 is updated at y 50. The dirty mark is cleared all the same, so the rectangle
// must cover everything changed since the update began.
void TCustomListViewEx::EndUpdate(const QRect& changed) {
    if (updating_ > 0) --updating_;
    if (updating_ != 0 || !dirty_) return;
    dirty_ = false;
    UpdateScrollRange();
    const QRect shown = changed.translated(-ScrollOffset()) & viewport()->rect();
    if (!shown.isEmpty()) viewport()->update(shown);
}

void TCustomListViewEx::ItemsMoved() {
    extentValid_ = false;
    Repaint();
}

// For callers that left the items before this index where they were. The extent can only grow on
// this path; the overload without an index measures it from nothing.
void TCustomListViewEx::ItemsMoved(int from) {
    if (from <= 0 || !extentValid_ || extentBasis_ != ExtentBasis())
        extentValid_ = false;
    else
        GrowExtent(from);
    Repaint();
}

TCustomListViewEx::TExtentBasis TCustomListViewEx::ExtentBasis() const {
    return {images_.Width(), images_.Height(), CaptionHeight()};
}

// Widens the stored extent by the items from this index on; for a full measurement the caller
// resets the extent first. The sizes are taken once, not through ItemRect, which would ask for the
// font height again for each item.
void TCustomListViewEx::GrowExtent(int from) {
    const TExtentBasis basis = ExtentBasis();
    int right = extent_.width(), bottom = extent_.height();
    const int imageWidth = basis.Width, imageHeight = basis.Height;
    for (size_t i = static_cast<size_t>(std::max(0, from)); i < items_.size(); ++i) {
        const TListItem& item = *items_[i];
        const int height = imageHeight + (ShowCaptions && !item.Caption.empty() ? basis.Caption : 0);
        right = std::max(right, item.Position.x() + imageWidth);
        bottom = std::max(bottom, item.Position.y() + height);
    }
    extent_ = QSize(right, bottom);
    extentBasis_ = basis;
    extentValid_ = true;
}

void TCustomListViewEx::Repaint() {
    if (updating_ > 0) {
        dirty_ = true;
        return;
    }
    dirty_ = false;
    // The scroll ranges come before the paint, as changing them can move the offset the paint
    // uses.
    UpdateScrollRange();
    viewport()->update();
}

TListItem* TCustomListViewEx::Selected() const {
    for (const auto& item : items_)
        if (item->Selected) return item.get();
    return nullptr;
}

int TCustomListViewEx::SelectedCount() const {
    return static_cast<int>(std::count_if(items_.begin(), items_.end(), [](const auto& i) { return i->Selected; }));
}

// OnChange comes once for each item whose state flips, with the others deselected first in single
// selection; OnSelectionChanged follows once at the end. Setting the state an item already has
// calls neither. OnChange runs inside the loop over the items, so a handler must not add or delete
// any.
void TCustomListViewEx::SetItemSelected(TListItem* item, bool selected) {
    if (!item) return;
    bool changed = false;
    if (selected && !MultiSelect) {
        for (const auto& other : items_) {
            if (other.get() != item && other->Selected) {
                other->Selected = false;
                changed = true;
                if (OnChange) OnChange(other.get());
            }
        }
    }
    if (item->Selected != selected) {
        item->Selected = selected;
        changed = true;
        if (OnChange) OnChange(item);
    }
    if (changed) {
        Repaint();
        if (OnSelectionChanged) OnSelectionChanged();
    }
}

void TCustomListViewEx::ClearSelection() {
    bool changed = false;
    for (const auto& item : items_) {
        if (item->Selected) {
            item->Selected = false;
            changed = true;
            if (OnChange) OnChange(item.get());
        }
    }
    if (changed) {
        Repaint();
        if (OnSelectionChanged) OnSelectionChanged();
    }
}

int TCustomListViewEx::CaptionHeight() const { return ShowCaptions ? fontMetrics().height() + kCaptionGap : 0; }

QRect TCustomListViewEx::ImageRect(const TListItem* item) const {
    return QRect(item->Position, QSize(images_.Width(), images_.Height()));
}

QRect TCustomListViewEx::ItemRect(const TListItem* item) const {
    QRect r = ImageRect(item);
    if (ShowCaptions && !item->Caption.empty()) r.setHeight(r.height() + CaptionHeight());
    return r;
}

QPoint TCustomListViewEx::ScrollOffset() const {
    return QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

// Searches backwards because later items are painted over earlier ones, so the topmost one wins.
// The caption's height counts, but not the part of it that sticks out sideways.
TListItem* TCustomListViewEx::ItemAt(QPoint viewportPoint) const {
    const QPoint p = viewportPoint + ScrollOffset();
    const QSize image(images_.Width(), images_.Height());
    const int caption = CaptionHeight();
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
        const TListItem& item = **it;
        const int height = image.height() + (ShowCaptions && !item.Caption.empty() ? caption : 0);
        if (QRect(item.Position, QSize(image.width(), height)).contains(p)) return it->get();
    }
    return nullptr;
}

void TCustomListViewEx::SetColor(gfx::TColor value) {
    if (value == color_) return;
    color_ = value;
    // The colour does not affect the extent, so this goes past Repaint and is not held back by
    // BeginUpdate.
    viewport()->update();
}

void TCustomListViewEx::DoAdded(TListItem* item, int index) {
    // The border is built with the first item that needs it, before OnAdded, so the handler finds
    // the overlay ready.
    if (useSelectionBorder_ && selectionBorderImage_ < 0) BuildSelectionBorderImage();
    if (OnAdded) OnAdded(item);
}

void TCustomListViewEx::DoThumbnailMade(TListItem* item) {
    if (OnChange) OnChange(item);
    if (OnThumbnailMade) OnThumbnailMade(item);
}

void TCustomListViewEx::UpdateScrollRange() {
    // The thumbnail size or the caption font changed: every item's extent did.
    if (!extentValid_ || extentBasis_ != ExtentBasis()) {
        // QSize() is -1 by -1, so the edge of the first item takes its place.
        extent_ = QSize();
        GrowExtent(0);
    }
    const int right = extent_.width() + ContentMargin().width();
    const int bottom = extent_.height() + ContentMargin().height();
    const QSize view = viewport()->size();
    // The range ends where the last content column reaches the view's edge: content 1020 wide in a
    // view of 800 scrolls up to 220. Content smaller than the view gives 0 instead of a negative
    // range.
    horizontalScrollBar()->setRange(0, std::max(0, right - view.width()));
    horizontalScrollBar()->setPageStep(view.width());
    horizontalScrollBar()->setSingleStep(std::max(1, images_.Width() / 4));
    verticalScrollBar()->setRange(0, std::max(0, bottom - view.height()));
    verticalScrollBar()->setPageStep(view.height());
    verticalScrollBar()->setSingleStep(std::max(1, images_.Height() / 4));
}

void TCustomListViewEx::DrawItem(QPainter& painter, const TListItem& item, const QRect& imageRect) {
    const QImage& image = images_.Image(item.ImageIndex);
    if (!image.isNull()) painter.drawImage(imageRect.topLeft(), image);
    const int overlay = images_.OverlayImage(item.OverlayIndex);
    if (overlay >= 0) painter.drawImage(imageRect.topLeft(), images_.Image(overlay));
    if (item.Selected) {
        QColor highlight = palette().color(QPalette::Highlight);
        highlight.setAlpha(hasFocus() ? 90 : 50);
        painter.fillRect(imageRect, highlight);
    }
    if (ShowCaptions && !item.Caption.empty()) {
        // This must agree with ItemRect: for an image 80 high at y 0 and a font 15 high, the text
        // covers rows 82 to 96, and the item's height is 80 + 17 = 97. The text may be 8 pixels
        // wider than the image on each side.
        const QRect text(imageRect.left() - 8, imageRect.bottom() + 1 + kCaptionGap, imageRect.width() + 16,
                         fontMetrics().height());
        if (item.Selected) painter.fillRect(text, palette().color(QPalette::Highlight));
        painter.setPen(item.Selected ? palette().color(QPalette::HighlightedText) : QColor(Qt::black));
        painter.drawText(text, Qt::AlignHCenter | Qt::AlignTop,
                         fontMetrics().elidedText(QString::fromStdString(item.Caption), Qt::ElideRight,
                                                  text.width()));
    }
}

void TCustomListViewEx::paintEvent(QPaintEvent* event) {
    // The widget's backing store already buffers the picture (nothing flickers while items change):
    // only the area asked for is drawn, straight into it.
    const QRect area = event->rect() & viewport()->rect();
    if (area.isEmpty()) return;
    QPainter p(viewport());
    p.setClipRect(area);
    p.fillRect(area, gfx::ToQColor(color_));
    try {
        p.translate(-ScrollOffset());
        // Items are compared in content coordinates, so the area is shifted the opposite way to
        // the painter.
        const QRect visible = area.translated(ScrollOffset());
        // Measured once: a folder may hold 100,000 items, most of them out of sight.
        const QSize image(images_.Width(), images_.Height());
        const int caption = CaptionHeight();
        const int overhang = ItemOverhang();
        for (const auto& item : items_) {
            const int height = image.height() + (ShowCaptions && !item->Caption.empty() ? caption : 0);
            const QRect r(item->Position, QSize(image.width(), height));
            // Widened sideways, so that an item is still drawn when only the overhanging part of
            // its caption is in the area.
            if (!r.adjusted(-overhang, 0, overhang, 0).intersects(visible)) continue;
            DrawItem(p, *item, QRect(item->Position, image));
        }
        // The painter is still shifted here, so this drawing uses content coordinates too.
        DrawAfterItems(p);
    } catch (const std::exception&) {
        // A picture that cannot be drawn leaves the view's background; nothing leaves the paint.
    }
}

void TCustomListViewEx::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollRange();
}

void TCustomListViewEx::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton) {
        TListItem* item = ItemAt(event->position().toPoint());
        if (item) {
            if (MultiSelect && (event->modifiers() & Qt::ControlModifier))
                SetItemSelected(item, !item->Selected);
            else
                SetItemSelected(item, true);
        } else if (!MultiSelect || !(event->modifiers() & Qt::ControlModifier)) {
            ClearSelection();
        }
    }
    QAbstractScrollArea::mousePressEvent(event);
}

void TCustomListViewEx::mouseMoveEvent(QMouseEvent* event) {
    tracked_ = ItemAt(event->position().toPoint());
    QAbstractScrollArea::mouseMoveEvent(event);
}

void TCustomListViewEx::leaveEvent(QEvent* event) {
    tracked_ = nullptr;
    QAbstractScrollArea::leaveEvent(event);
}

void TCustomListViewEx::keyPressEvent(QKeyEvent* event) {
    // The handlers run before the selection is looked up, so a selection they change is the one
    // the arrow keys start from.
    if (OnKeyDown) OnKeyDown(event);
    if (OnKeyPress && !event->text().isEmpty()) OnKeyPress(event);
    // Arrow keys move the selection along the list.
    const int index = IndexOf(Selected());
    // With nothing selected the index is -1: right or down goes to the first item, while left or
    // up gives -2, which Item turns into null. Stepping past either end also gives null and leaves
    // the selection alone.
    int next = index;
    switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up: next = index - 1; break;
        case Qt::Key_Right:
        case Qt::Key_Down: next = index < 0 ? 0 : index + 1; break;
        case Qt::Key_Home: next = 0; break;
        case Qt::Key_End: next = Count() - 1; break;
        default: QAbstractScrollArea::keyPressEvent(event); return;
    }
    if (TListItem* item = Item(next)) {
        SetItemSelected(item, true);
        const QRect r = ItemRect(item).translated(-ScrollOffset());
        if (r.right() > viewport()->width()) horizontalScrollBar()->setValue(ScrollOffset().x() + r.right() - viewport()->width() + 1);
        if (r.left() < 0) horizontalScrollBar()->setValue(ScrollOffset().x() + r.left());
        // Scrolls just far enough to show the last row: with bottom 650, a view 600 high and
        // offset 100, the new offset is 151 and the bottom lands on row 599.
        if (r.bottom() > viewport()->height()) verticalScrollBar()->setValue(ScrollOffset().y() + r.bottom() - viewport()->height() + 1);
        if (r.top() < 0) verticalScrollBar()->setValue(ScrollOffset().y() + r.top());
    }
    event->accept();
}

void TCustomListViewEx::keyReleaseEvent(QKeyEvent* event) {
    if (OnKeyUp) OnKeyUp(event);
    QAbstractScrollArea::keyReleaseEvent(event);
}

// Items keep their content positions and are shifted only while painting, so a scroll needs
// nothing but a new paint.
void TCustomListViewEx::scrollContentsBy(int, int) { viewport()->update(); }
