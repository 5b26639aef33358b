// Selection, keyboard and mouse of the thumbnail grid.
#include "pictures/views/ImageView.h"

#include "core/UVOErrors.h"
#include "pictures/imageserver/AbstractImage.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* kUnit = "ImageView.TImageView.";

// Call it from a catch block, because CurrentExceptionToError works on the exception being
// handled. The exception ends here instead of unwinding through Qt's event delivery, which does
// not support that.
void Swallow(const char* method) {
    TUVOError error;
    CurrentExceptionToError(std::string(kUnit) + method, error);
}

// QRect counts both corner pixels as inside: (30,5) and (10,20) give left 10, top 5 and 21 by 16
// pixels, and two equal points give one pixel.
QRect Spanning(QPoint a, QPoint b) {
    return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                 QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

}  // namespace

// -------------------------------------------------------------------- selection

void TImageView::SelectionChanged() {
    if (destroying_)
        return;
    // Only the frames change: the back buffer stays.
    update();
    SelectionChangedNotice();
    if (OnSelectionChanged)
        OnSelectionChanged(this);
}

void TImageView::SelectAll() {
    selection_.BeginUpdate();
    selection_.Clear();
    for (const auto& item : items_)
        selection_.Add(item.get());
    selection_.EndUpdate();
}

void TImageView::ClearSelection() { selection_.Clear(); }

// With 10 items in 4 columns, row 2 starts at index 8 and 8 + 4 exceeds 10, so the answer is 10 -
// 1 - 8 = 1. A result of 0 does not prove that there is an item: an empty grid and a row past the
// end give it too.
int32_t TImageView::LastItemColumn(int32_t row) const {
    const int32_t count = items_.Count();
    if (colCount_ <= 0 || count == 0)
        return 0;
    const int64_t first = static_cast<int64_t>(row) * colCount_;
    if (first + colCount_ <= count)
        return colCount_ - 1;
    return static_cast<int32_t>(std::max<int64_t>(0, count - 1 - first));
}

// Returns {-1, -1} when there is no item to land on. The row is settled first because the column
// limit depends on it: with 10 items in 4 columns, column 3 of row 5 becomes row 2, then column 1.
TGridCell TImageView::ClampCell(TGridCell cell) const {
    if (colCount_ <= 0 || rowCount_ <= 0 || items_.Empty())
        return {-1, -1};
    const int32_t lastRow = (items_.Count() - 1) / colCount_;
    cell.Row = std::clamp(cell.Row, 0, std::min(rowCount_ - 1, lastRow));
    cell.Col = std::clamp(cell.Col, 0, colCount_ - 1);
    // A column beyond the row's last item is that item's column.
    cell.Col = std::min(cell.Col, LastItemColumn(cell.Row));
    return cell;
}

// A plain update() is enough: paintEvent copies the back buffer and redraws the frames over it,
// without rendering cells unless something else calls for that.
void TImageView::InvalidateCell(TGridCell cell) {
    if (!cell.Valid())
        return;
    // The frames lie over the picture; their pens may reach a little beyond.
    const int m = std::max(selectionFrameWidth_, focusFrameWidth_) + 1;
    update(ToWidget(CellRect(cell)).adjusted(-m, -m, m, m));
}

// SelectCell can refuse the move; current_ and the selection then stay as they were. A caller that
// needs to know compares current_ afterwards, as keyPressEvent does.
void TImageView::FocusCell(TGridCell cell) {
    cell = ClampCell(cell);
    if (!cell.Valid() || !SelectCell(cell.Col, cell.Row))
        return;
    const TGridCell old = current_;
    current_ = cell;
    selection_.BeginUpdate();
    selection_.Clear();
    if (TImageInfo* item = ItemAt(cell))
        selection_.Add(item);
    selection_.EndUpdate();
    // Scroll first: CellRect depends on the scroll offset, so both cells are invalidated at the
    // places they have afterwards.
    MakeCellVisible(cell);
    InvalidateCell(old);
    InvalidateCell(cell);
    if (OnClick)
        OnClick(this);
}

// Selects a run in reading order, not a rectangle: in 4 columns, column 3 of row 0 to column 1 of
// row 1 means items 3, 4 and 5. The ends may come in either order, and an invalid end is replaced
// by the other.
void TImageView::SelectRange(TGridCell from, TGridCell to) {
    const int32_t count = items_.Count();
    if (count == 0)
        return;
    if (!from.Valid())
        from = to;
    if (!to.Valid())
        to = from;
    if (!from.Valid())
        return;
    // A cell beyond the end of the last row counts as the row's last item.
    auto indexOf = [&](TGridCell cell) {
        const int64_t index = static_cast<int64_t>(cell.Row) * colCount_ + std::min(cell.Col, colCount_ - 1);
        return static_cast<int32_t>(std::clamp<int64_t>(index, 0, count - 1));
    };
    const int32_t a = indexOf(from), b = indexOf(to);
    selection_.BeginUpdate();
    selection_.Clear();
    for (int32_t i = std::min(a, b); i <= std::max(a, b); ++i)
        selection_.Add(items_[i]);
    selection_.EndUpdate();
}

// An unselected item is added whatever toggle says; a selected one is removed when toggle is set
// and otherwise stays.
void TImageView::SelectItemAt(TGridCell cell, bool toggle) {
    TImageInfo* item = ItemAt(cell);
    if (!item)
        return;
    selection_.BeginUpdate();
    if (!item->Selected) {
        bool take = true;
        // Mode 2 is the rubber band, 1 a keyboard range with Shift, 0 neither. The band is kept in
        // content coordinates, so the picture is moved by the scroll offset before the two are
        // compared.
        if (selectMode_ == 2) {
            const QRect picture =
                ComputePicture(item->Image, CellRect(cell)).translated(scrollX_, scrollY_);
            take = picture.intersects(rubberRect_);
        }
        if (take) {
            if (!multiSelect_)
                selection_.Clear();
            selection_.Add(item);
        }
    } else if (toggle) {
        selection_.Remove(item);
    }
    selection_.EndUpdate();
}

// ---------------------------------------------------------------------- keyboard

void TImageView::keyPressEvent(QKeyEvent* event) {
    try {
        if (items_.Empty() || !current_.Valid()) {
            QWidget::keyPressEvent(event);
            return;
        }
        TGridCell target = current_;
        // At least one row, so that paging still moves in a view too low for a whole row.
        const int32_t page = std::max(1, Geometry().Rows.FullyInside(scrollY_, ClientHeight()));
        switch (event->key()) {
        // The target may leave the grid here; ClampCell brings it back below. Left in column 0
        // gives -1 and then 0 again, so moves stop at the edge and do not wrap.
        case Qt::Key_Left: --target.Col; break;
        case Qt::Key_Right: ++target.Col; break;
        case Qt::Key_Up: --target.Row; break;
        case Qt::Key_Down: ++target.Row; break;
        case Qt::Key_Home: target.Col = 0; break;
        case Qt::Key_End: target.Col = colCount_ - 1; break;
        case Qt::Key_PageUp: target.Row -= page; break;
        case Qt::Key_PageDown: target.Row += page; break;
        default: QWidget::keyPressEvent(event); return;
        }
        // Accepted before the test for a real move, so an arrow key at the edge is consumed too
        // and does not reach the parent.
        event->accept();
        target = ClampCell(target);
        if (target == current_ || !target.Valid())
            return;
        const bool shift = event->modifiers() & Qt::ShiftModifier;
        const TGridCell old = current_;
        // This pair encloses the ones in FocusCell and SelectRange, so the clearing, the single
        // item and the range belong to one update.
        selection_.BeginUpdate();
        if (selectMode_ != 1)
            selection_.Clear();
        FocusCell(target);
        // A range wants a view that selects many.
        if (shift && multiSelect_) {
            // The first shifted move fixes the anchor at the cell left behind, and later ones keep
            // it. From item 5, Shift+Right twice selects 5 to 6, then 5 to 7; Shift+Left goes back
            // to 5 to 6.
            if (selectMode_ != 1) {
                selectMode_ = 1;
                anchor_ = old;
            }
            if (current_ != old)
                SelectRange(anchor_, current_);
        }
        selection_.EndUpdate();
        update();
    } catch (...) {
        Swallow("KeyDown");
    }
}

void TImageView::keyReleaseEvent(QKeyEvent* event) {
    // Letting go of Shift ends the range mode but keeps the selection; the next shifted move sets
    // a new anchor.
    if (event->key() == Qt::Key_Shift && selectMode_ == 1) {
        selectMode_ = 0;
        update();
    }
    QWidget::keyReleaseEvent(event);
}

// ------------------------------------------------------------------------- mouse

void TImageView::mousePressEvent(QMouseEvent* event) {
    if (items_.Empty()) {
        QWidget::mousePressEvent(event);
        return;
    }
    try {
        // Focus comes first, since focusInEvent may put the current item into an empty selection;
        // the click then works on that result.
        setFocus(Qt::MouseFocusReason);
        const Qt::KeyboardModifiers mods = event->modifiers();
        const bool shift = mods & Qt::ShiftModifier, ctrl = mods & Qt::ControlModifier;
        const bool left = event->button() == Qt::LeftButton, right = event->button() == Qt::RightButton;
        const QPoint pos = event->position().toPoint();
        const QPoint client = ToClient(pos);
        const TGridCell cell = CellAt(client);
        TImageInfo* picture = PictureAt(client);
        if (!left && !right) {
            QWidget::mousePressEvent(event);
            return;
        }
        // The context menu works on a multi-selection as it stands.
        if (right && picture && picture->Selected) {
            QWidget::mousePressEvent(event);
            return;
        }
        if (left && picture && dragMode_ == TViewDragMode::Automatic && !shift && !ctrl && selectMode_ != 2) {
            // A press that may become a drag: a selected picture keeps the
            // whole selection, another one becomes the only selection.
            dragPressWasSelected_ = picture->Selected;
            if (!picture->Selected) {
                selection_.BeginUpdate();
                selection_.Clear();
                selection_.Add(picture);
                selection_.EndUpdate();
            }
            const TGridCell old = current_;
            current_ = anchor_ = cell;
            InvalidateCell(old);
            InvalidateCell(cell);
            mouseIsDown_ = true;
            // mouseMoveEvent turns the pending press into a drag once the pointer has travelled
            // far enough; otherwise mouseReleaseEvent finishes it as a click.
            dragPending_ = true;
            dragStart_ = pos;
            dragPressItem_ = picture;
            return;
        }
        mouseIsDown_ = true;
        rubberArmed_ = false;
        const TGridCell old = current_;
        current_ = cell;
        // With Shift the anchor stays where it was, so SelectRange can run from there to the new
        // cell.
        if (!shift)
            anchor_ = current_;
        selection_.BeginUpdate();
        // These presses start a new selection and arm the rubber band, which begins with the first
        // move. Its start is in content coordinates, so it stays with the pictures while the view
        // scrolls.
        if (right || (!shift && !ctrl)) {
            selection_.Clear();
            rubberStart_ = ToContent(pos);
            rubberArmed_ = true;
        }
        if (!picture)
            current_ = old;  // a click beside the pictures only clears the selection
        else if (left && shift) {
            if (multiSelect_)
                SelectRange(anchor_, current_);
            else
                SelectItemAt(current_, false);
        } else if (left && ctrl)
            SelectItemAt(current_, true);
        else
            SelectItemAt(current_, false);
        InvalidateCell(old);
        InvalidateCell(current_);
        selection_.EndUpdate();
    } catch (...) {
        Swallow("MouseDown");
    }
}

void TImageView::mouseMoveEvent(QMouseEvent* event) {
    if (items_.Empty())
        return;
    try {
        const QPoint pos = event->position().toPoint();
        const bool held = event->buttons() & (Qt::LeftButton | Qt::RightButton);
        // Until the drag distance is reached the move ends here, without hint or rubber band. A
        // press whose release was missed is dropped, and the move goes on as an ordinary one.
        if (dragPending_) {
            if (!held) {
                dragPending_ = false;
                mouseIsDown_ = false;
            } else if ((pos - dragStart_).manhattanLength() >= QApplication::startDragDistance()) {
                dragNow_ = pos;
                StartDragNow();
                return;
            } else
                return;
        }
        const Qt::KeyboardModifiers mods = event->modifiers();
        if (mouseIsDown_ && held && rubberArmed_ && selectMode_ != 2 && multiSelect_ &&
            !(mods & (Qt::ShiftModifier | Qt::ControlModifier)))
            selectMode_ = 2;
        if (showHint_)
            UpdateHint(pos);
        if (mouseIsDown_ && !held) {
            // The press was lost (a popup took the mouse): no rubber band.
            mouseIsDown_ = false;
            if (selectMode_ == 2) {
                selectMode_ = 0;
                rubberRect_ = QRect(QPoint(-1, -1), QPoint(-1, -1));
                update();
            }
            return;
        }
        if (selectMode_ == 2) {
            lastMouse_ = pos;
            UpdateRubber(pos);
            if (!ClientRect().contains(pos))
                autoScroll_->start();
        }
    } catch (...) {
        Swallow("MouseMove");
    }
}

void TImageView::UpdateRubber(QPoint widgetPoint) {
    // Keep the moving corner inside the client area.
    const QPoint client = ToClient(widgetPoint);
    // The new scroll position is derived from this point, so that the view's edge follows the
    // pointer. With scrollY_ 300, height 400 and the pointer at client y 420, content y is 720 and
    // the position becomes 720 - 400 = 320.
    const QPoint content = ToContent(widgetPoint);
    if (client.y() < 0 || client.y() > ClientHeight()) {
        const int32_t y = client.y() < 0 ? content.y() : content.y() - ClientHeight();
        if (vertBar_->Shown())
            vertBar_->SetPosition(y);
        else
            ScrollVert(y - scrollY_);
    }
    if (client.x() < 0 || client.x() > ClientWidth()) {
        const int32_t x = client.x() < 0 ? content.x() : content.x() - ClientWidth();
        if (horzBar_->Shown())
            horzBar_->SetPosition(x);
        else
            ScrollHorz(x - scrollX_);
    }
    // Converted again, because the scrolling above may have changed which content point lies under
    // the pointer.
    rubberRect_ = Spanning(rubberStart_, ToContent(widgetPoint));

    // The selection: the items of the cells the rectangle touches whose pictures meet it.
    const TGridGeometry& g = Geometry();
    // Rebuilt from nothing at each call, so pictures that a shrinking rectangle no longer meets
    // drop out.
    selection_.BeginUpdate();
    selection_.Clear();
    // The loops start at the first cells that reach the rectangle and end once a cell starts
    // beyond its last pixel, so the work follows its size, not the number of items.
    const int32_t firstRow = g.Rows.FirstEndingAfter(rubberRect_.top() - 1);
    const int32_t firstCol = g.Cols.FirstEndingAfter(rubberRect_.left() - 1);
    for (int32_t row = firstRow; row < g.Rows.Count() && g.Rows.CellStart(row) <= rubberRect_.bottom(); ++row)
        for (int32_t col = firstCol; col < g.Cols.Count() && g.Cols.CellStart(col) <= rubberRect_.right(); ++col) {
            TImageInfo* item = ItemAt(col, row);
            if (!item)
                continue;
            // Built in content coordinates like rubberRect_, so unlike CellRect it involves no
            // scroll offset.
            const QRect cell(static_cast<int>(g.Cols.CellStart(col)), static_cast<int>(g.Rows.CellStart(row)),
                             g.Cols.Extent(col), g.Rows.Extent(row));
            if (ComputePicture(item->Image, cell).intersects(rubberRect_))
                selection_.Add(item);
        }
    selection_.EndUpdate();
    update();
}

void TImageView::mouseReleaseEvent(QMouseEvent* event) {
    if (items_.Empty()) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    try {
        if (dragPending_) {
            // The drag never started: a selected picture pressed alone stays the only one.
            dragPending_ = false;
            const QPoint client = ToClient(event->position().toPoint());
            TImageInfo* picture = PictureAt(client);
            // The pointer must still be on the pressed picture. One that was unselected became the
            // sole selection at the press, so nothing is left to do for it.
            if (picture && picture == dragPressItem_ && dragPressWasSelected_) {
                selection_.BeginUpdate();
                selection_.Clear();
                selection_.Add(picture);
                selection_.EndUpdate();
                needsRepaint_ = true;
            }
        }
        dragPressItem_ = nullptr;
        mouseIsDown_ = false;
        rubberArmed_ = false;
        // Remembered before selectMode_ is reset, as the band on the screen has to be painted
        // away.
        const bool rubber = selectMode_ == 2;
        rubberRect_ = QRect(QPoint(-1, -1), QPoint(-1, -1));
        selectMode_ = 0;
        autoScroll_->stop();
        if (rubber)
            update();
        if (event->button() == Qt::LeftButton && OnClick)
            OnClick(this);
    } catch (...) {
        Swallow("MouseUp");
    }
}

void TImageView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (items_.Empty()) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    try {
        setFocus(Qt::MouseFocusReason);
        // Clears what the press before left behind. The base class is not called from here on, as
        // its default would handle the double-click as another press.
        dragPending_ = false;
        selectMode_ = 0;
        rubberArmed_ = false;
        rubberRect_ = QRect(QPoint(-1, -1), QPoint(-1, -1));
        // The picture double-clicked is the current one, also when the press before was not seen.
        const QPoint client = ToClient(event->position().toPoint());
        if (TImageInfo* picture = PictureAt(client)) {
            const TGridCell old = current_;
            current_ = CellAt(client);
            if (!picture->Selected) {
                selection_.BeginUpdate();
                selection_.Clear();
                selection_.Add(picture);
                selection_.EndUpdate();
            }
            InvalidateCell(old);
            InvalidateCell(current_);
        }
        if (OnImageDblClick)
            if (TImageInfo* item = ItemAt(current_))
                OnImageDblClick(this, item);
        if (OnDblClick)
            OnDblClick(this);
    } catch (...) {
        Swallow("DblClick");
    }
}

void TImageView::wheelEvent(QWheelEvent* event) {
    try {
        // 20 pixels per notch of 120.
        const int dy = event->angleDelta().y(), dx = event->angleDelta().x();
        // A delta of 120 gives 20 and -120 gives -20. ceil rounds towards the positive side, so 15
        // gives 3 and -15 gives -2.
        auto steps = [](int delta) { return static_cast<int32_t>(std::ceil(delta / 6.0)); };
        // A positive delta lowers the position. When the vertical bar is hidden, the vertical
        // wheel moves the horizontal one.
        if (dy != 0) {
            if (vertBar_->Shown())
                vertBar_->SetPosition(vertBar_->Position() - steps(dy));
            else if (horzBar_->Shown())
                horzBar_->SetPosition(horzBar_->Position() - steps(dy));
        }
        if (dx != 0 && horzBar_->Shown())
            horzBar_->SetPosition(horzBar_->Position() - steps(dx));
        event->accept();
    } catch (...) {
        Swallow("MouseWheel");
    }
}

// hintItem_ remembers the last picture, so a hint is fetched when the pointer enters another one,
// not at each move. Beside the pictures the tooltip becomes empty.
void TImageView::UpdateHint(QPoint widgetPoint) {
    TImageInfo* item = PictureAt(ToClient(widgetPoint));
    if (item == hintItem_)
        return;
    hintItem_ = item;
    QString text;
    if (item) {
        try {
            GetImageHint(item);
        } catch (...) {
            Swallow("GetImageHint");
        }
        // Hints keep their lines apart with CR LF; the tooltip wants plain line feeds.
        text = QString::fromStdString(item->Hint).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    }
    // A tip already on the screen would keep its old text, so it is hidden before the new one is
    // set.
    if (text != toolTip()) {
        QToolTip::hideText();
        setToolTip(text);
    }
}

// An empty selection gets the current item. The repaint brings in the focus frame, which
// DrawFrames draws while the focus is inside.
void TImageView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    if (selection_.Empty())
        if (TImageInfo* item = ItemAt(current_))
            selection_.Add(item);
    update();
}

void TImageView::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void TImageView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    try {
        GeometryChanged();
        UpdateScrollRanges();
        FitToClient();
        Invalidate();
    } catch (...) {
        Swallow("Resize");
    }
}

// ----------------------------------------------------------------------- dragging

void TImageView::StartDragNow() {
    // The state is settled before the handler runs, since a handler that calls QDrag::exec spins
    // its own event loop. If it returns false, or there is none, the drag ends at once; after
    // true, dragging_ stays set until EndDrag is called.
    dragPending_ = false;
    mouseIsDown_ = false;
    dragging_ = true;
    if (!DoStartDrag())
        EndDrag();
}

bool TImageView::DoStartDrag() { return OnStartDrag ? OnStartDrag(this) : false; }

// The flag falls before the callback, so a second call, even from within OnEndDrag, does nothing.
void TImageView::EndDrag() {
    if (!dragging_)
        return;
    dragging_ = false;
    if (OnEndDrag)
        OnEndDrag(this);
}
