/*
 * Turns the mouse events of a layout list into reports to the editor. A left press stores the item
 * under the pointer, a move past the platform's drag distance asks OnStartDrag for a drag object
 * and hands it to the drag manager, and a release ends the gesture. Exceptions thrown by the
 * editor's handlers are recorded as errors here and go no further into Qt's event handling.
 */
#include "photobook/editor/EditorThumbViews.h"

#include "core/UVOErrors.h"

#include <QApplication>
#include <QMouseEvent>

namespace {

// Call it from inside a catch block, since it reads the exception being handled.
void RecordFailure(const char* place) {
    TUVOError error;
    CurrentExceptionToError(place, error);
    SetError(error.Code, error.Location, error.Detail, error.Extra, error);
}

}  // namespace

TLayoutThumbView::TLayoutThumbView(QWidget* parent) : TAreaThumbView(parent) {}

void TLayoutThumbView::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    pressPoint_ = event->position().toPoint();
    pressIndex_ = IndexOf(ItemAt(pressPoint_));
    TAreaThumbView::mousePressEvent(event);
}

void TLayoutThumbView::mouseMoveEvent(QMouseEvent* event) {
    TAreaThumbView::mouseMoveEvent(event);
    if (!pressed_ || !(event->buttons() & Qt::LeftButton)) return;
    if ((event->position().toPoint() - pressPoint_).manhattanLength() < QApplication::startDragDistance()) return;
    // Cleared before the handler runs, so one press asks for a drag object once, even when the
    // handler declines or throws.
    pressed_ = false;
    try {
        if (pressIndex_ < 0 || pressIndex_ != GetSelectedIndex() || !OnStartDrag) return;
        if (std::unique_ptr<TDragObject> object = OnStartDrag(pressIndex_))
            GetDragManager().BeginDrag(this, std::move(object), event->globalPosition().toPoint());
    } catch (...) {
        RecordFailure("EditorThumbViews.TLayoutThumbView.StartDrag");
    }
}

void TLayoutThumbView::mouseReleaseEvent(QMouseEvent* event) {
    pressed_ = false;
    TAreaThumbView::mouseReleaseEvent(event);
}

void TLayoutThumbView::mouseDoubleClickEvent(QMouseEvent* event) {
    const int index = IndexOf(ItemAt(event->position().toPoint()));
    if (index < 0 || !OnDblClick) return;
    try {
        OnDblClick(index);
    } catch (...) {
        RecordFailure("EditorThumbViews.TLayoutThumbView.DblClick");
    }
}

void TLayoutThumbView::EndDrag(IDragTarget*, QPoint) {
    if (!OnEndDrag) return;
    try {
        OnEndDrag();
    } catch (...) {
        RecordFailure("EditorThumbViews.TLayoutThumbView.EndDrag");
    }
}
