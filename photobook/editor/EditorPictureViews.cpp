/*
 * Turns mouse gestures on a thumbnail grid into editor callbacks. A left press is remembered, a
 * long enough move then hands the selected path to OnStartDrag and starts a drag with the object
 * it returns, and a double click reports an item index. Exceptions from these callbacks are
 * recorded here, so they don't escape into Qt's event dispatch.
 */
#include "photobook/editor/EditorPictureViews.h"

#include "core/UVOErrors.h"

#include <QApplication>
#include <QMouseEvent>

namespace {

// Call only from a catch block, as it reads the exception being handled.
void RecordFailure(const char* place) {
    TUVOError error;
    CurrentExceptionToError(place, error);
    SetError(error.Code, error.Location, error.Detail, error.Extra, error);
}

}  // namespace

TEditorThumbView::TEditorThumbView(QWidget* parent) : TThumbView(parent) { UseFileDragObject = true; }

std::string TEditorThumbView::SelectedPath() const {
    const TListItem* item = Selected();
    return item && !item->SubItems.empty() ? item->SubItems[0] : std::string();
}

void TEditorThumbView::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    pressPoint_ = event->position().toPoint();
    TThumbView::mousePressEvent(event);
}

void TEditorThumbView::mouseMoveEvent(QMouseEvent* event) {
    if (!OnStartDrag) {
        TThumbView::mouseMoveEvent(event);
        return;
    }
    // The grid's own file drag stays off while the editor's object is dragged.
    const bool files = UseFileDragObject;
    UseFileDragObject = false;
    TThumbView::mouseMoveEvent(event);
    UseFileDragObject = files;
    if (!pressed_ || !(event->buttons() & Qt::LeftButton)) return;
    // With a start distance of 10, moving 6 across and 3 down (9) is ignored; 6 and 4 starts the
    // drag.
    if ((event->position().toPoint() - pressPoint_).manhattanLength() < QApplication::startDragDistance()) return;
    // Cleared first, so one press makes one attempt even if the path is empty or OnStartDrag
    // returns null.
    pressed_ = false;
    try {
        const std::string path = SelectedPath();
        if (path.empty()) return;
        if (std::unique_ptr<TDragObject> object = OnStartDrag(path))
            GetDragManager().BeginDrag(this, std::move(object), event->globalPosition().toPoint());
    } catch (...) {
        RecordFailure("EditorPictureViews.TEditorThumbView.StartDrag");
    }
}

void TEditorThumbView::mouseDoubleClickEvent(QMouseEvent* event) {
    const int index = IndexOf(ItemAt(event->position().toPoint()));
    if (index < 0 || !OnDblClick) return;
    try {
        OnDblClick(index);
    } catch (...) {
        RecordFailure("EditorPictureViews.TEditorThumbView.DblClick");
    }
}
