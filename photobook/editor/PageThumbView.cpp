/*
 * Turns mouse gestures on the page strip into drags and passes drags, drops and tooltips on as
 * item indexes to callbacks. A left press is remembered, and once the pointer has moved far enough
 * OnStartDrag supplies the object that goes to the drag manager. The view is also a drop target
 * there for its whole life. Which pages may move and what a drop does is left to the callbacks.
 * Exceptions from starting, hovering and dropping are recorded as errors and do not reach the
 * event loop.
 */
#include "photobook/editor/PageThumbView.h"

#include "core/UVOErrors.h"

#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QToolTip>

TPageThumbView::TPageThumbView(QWidget* parent) : TAreaThumbView(parent) {
    GetDragManager().RegisterTarget(this, this);
}

TPageThumbView::~TPageThumbView() {
    // The check covers a view that is destroyed after the drag manager.
    if (DragManagerExists()) GetDragManager().UnregisterTarget(this);
}

// Drag positions are relative to the widget, while ItemAt expects viewport coordinates. Mouse and
// tooltip events already arrive in viewport coordinates and skip this step.
int TPageThumbView::ItemIndexAt(QPoint pos) const {
    return IndexOf(ItemAt(viewport()->mapFrom(this, pos)));
}

void TPageThumbView::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    pressPoint_ = event->position().toPoint();
    pressIndex_ = IndexOf(ItemAt(pressPoint_));
    TAreaThumbView::mousePressEvent(event);
}

void TPageThumbView::mouseMoveEvent(QMouseEvent* event) {
    TAreaThumbView::mouseMoveEvent(event);
    if (!pressed_ || !(event->buttons() & Qt::LeftButton)) return;
    // The distance is the sum of both axes: with a limit of 10, a move by 4 and 5 is still a
    // click, one by 6 and 4 starts a drag.
    if ((event->position().toPoint() - pressPoint_).manhattanLength() < QApplication::startDragDistance()) return;
    // Cleared before the attempt, so one press asks for a drag at most once, even if it is
    // refused.
    pressed_ = false;
    try {
        // Only the selected item moves.
        if (pressIndex_ < 0 || pressIndex_ != GetSelectedIndex() || !OnStartDrag) return;
        if (std::unique_ptr<TDragObject> object = OnStartDrag(pressIndex_))
            GetDragManager().BeginDrag(this, std::move(object), event->globalPosition().toPoint());
    } catch (...) {
        TUVOError error;
        CurrentExceptionToError("PageThumbView.TPageThumbView.StartDrag", error);
    }
}

void TPageThumbView::mouseReleaseEvent(QMouseEvent* event) {
    pressed_ = false;
    TAreaThumbView::mouseReleaseEvent(event);
}

void TPageThumbView::DragOver(TDragObject* source, QPoint pos, TDragState state, bool& accept) {
    try {
        // A leave without a source has no position worth looking up and counts as being over no
        // item.
        const int index = state == dsDragLeave && !source ? -1 : ItemIndexAt(pos);
        accept = OnDragOverItem && OnDragOverItem(source, index, state);
    } catch (...) {
        accept = false;
        TUVOError error;
        CurrentExceptionToError("PageThumbView.TPageThumbView.DragOver", error);
    }
}

void TPageThumbView::DragDrop(TDragObject* source, QPoint pos) {
    try {
        if (OnDropOnItem) OnDropOnItem(source, ItemIndexAt(pos));
    } catch (...) {
        TUVOError error;
        CurrentExceptionToError("PageThumbView.TPageThumbView.DragDrop", error);
    }
}

// The mark is also removed here in case no callback is set.
void TPageThumbView::EndDrag(IDragTarget*, QPoint) {
    if (OnEndDrag) OnEndDrag();
    SetDropIndex(-1);
}

void TPageThumbView::DragCanceled() { SetDropIndex(-1); }

bool TPageThumbView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int index = IndexOf(ItemAt(help->pos()));
        const std::string tip = index >= 0 && OnInfoTip ? OnInfoTip(index) : std::string();
        // An empty text hides the tip of the item the pointer was on before.
        if (tip.empty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), QString::fromStdString(tip), viewport());
        return true;
    }
    return TAreaThumbView::viewportEvent(event);
}
