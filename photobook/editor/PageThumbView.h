#pragma once
// The photo-book editor's page strip: the book's page definitions as a row of
// thumbnails. Pages are reordered by dragging their thumbnails, pictures are
// dropped onto a page's thumbnail, and a page's problems show as an overlay
// with the problem text as the item's tip. The strip only reports the events;
// the editor decides.
#include "photobook/render/LayoutView.h"
#include "pictures/dragdrop/DragManager.h"

#include <functional>
#include <memory>

class TPageDef;

// A page of the strip being dragged to another position.
class TPageDragObject : public TDragObject {
public:
    TPageDragObject(QObject* control, TPageDef* pageDef, int index)
        : TDragObject(control), PageDef(pageDef), Index(index) {}
    TPageDef* PageDef;
    int Index;
};

class TPageThumbView : public TAreaThumbView, public IDragSource, public IDragTarget {
public:
    explicit TPageThumbView(QWidget* parent = nullptr);
    ~TPageThumbView() override;

    // The item under a point of the view (its own coordinates); -1 for none.
    int ItemIndexAt(QPoint pos) const;

    // The drag object for a drag of the item at index; null: no drag.
    std::function<std::unique_ptr<TDragObject>(int index)> OnStartDrag;
    // Acceptance of source over the item at index (-1: none).
    std::function<bool(TDragObject* source, int index, TDragState state)> OnDragOverItem;
    std::function<void(TDragObject* source, int index)> OnDropOnItem;
    std::function<void()> OnEndDrag;
    // The tip of the item at index ("" for none).
    std::function<std::string(int index)> OnInfoTip;

    void DragOver(TDragObject* source, QPoint pos, TDragState state, bool& accept) override;
    void DragDrop(TDragObject* source, QPoint pos) override;
    void EndDrag(IDragTarget* target, QPoint pos) override;
    void DragCanceled() override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    bool pressed_ = false;
    QPoint pressPoint_;
    int pressIndex_ = -1;
};
