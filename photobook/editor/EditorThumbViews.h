#pragma once
// The thumbnail views of the photo-book screen's side panels as the editor
// needs them: a layout, cover colour or cover layout list whose selected entry
// can be dragged onto the designer and double-clicked, and a picture or
// background list with the same two gestures. The views only report; the
// editor builds the drag objects and runs the actions.
#include "photobook/render/LayoutView.h"
#include "pictures/dragdrop/DragManager.h"

#include <functional>
#include <memory>

class TLayoutThumbView : public TAreaThumbView, public IDragSource {
public:
    explicit TLayoutThumbView(QWidget* parent = nullptr);

    // The drag object of the item at index (null: no drag).
    std::function<std::unique_ptr<TDragObject>(int index)> OnStartDrag;
    std::function<void(int index)> OnDblClick;
    std::function<void()> OnEndDrag;

    void EndDrag(IDragTarget* target, QPoint pos) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    bool pressed_ = false;
    QPoint pressPoint_;
    int pressIndex_ = -1;
};
