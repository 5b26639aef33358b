// The designer itself, its container base and windowless controls, and the
// composition of popup menus.
#include "photobook/designer/ProductDesigner.h"

#include "core/UVOErrors.h"
#include "photobook/designer/DesignerSupport.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>

using namespace designer;

// ---- MergePopupMenus ----------------------------------------------------------------------------

void MergePopupMenus(std::unique_ptr<QMenu>& menu, std::initializer_list<QMenu*> sources) {
    // With no source at all the menu is destroyed, so its owner reads null as "no menu". A source
    // that exists but holds no items still yields an empty menu object.
    const bool any = std::any_of(sources.begin(), sources.end(), [](QMenu* m) { return m != nullptr; });
    if (!any) {
        menu.reset();
        return;
    }
    // An existing menu object is emptied and refilled, so a pointer to it stays valid from one
    // composition to the next.
    if (!menu)
        menu = std::make_unique<QMenu>();
    else
        menu->clear();
    for (QMenu* source : sources) {
        if (!source) continue;
        const QList<QAction*> items = source->actions();
        // The line is added only between items already copied and items about to come. Sources of
        // 2, 0 and 3 items give 2 + 1 + 3 = 6 entries, and an empty first source leaves no line at
        // the top.
        if (!menu->actions().isEmpty() && !items.isEmpty()) {
            // A plain line: a separator with a caption is drawn as a heading, which showed a lone "-".
            menu->addSeparator();
        }
        for (QAction* item : items) {
            QAction* copy = menu->addAction(item->text());
            copy->setSeparator(item->isSeparator());
            copy->setCheckable(item->isCheckable());
            copy->setChecked(item->isChecked());
            copy->setEnabled(item->isEnabled());
            copy->setVisible(item->isVisible());
            copy->setData(item->data());
            // The copy runs the item's own handlers; the item stays as it is.
            QPointer<QAction> target = item;
            // The item is the connection's context, so the connection ends when the item is
            // destroyed, even if the copy lives on. Emitting the signal, instead of calling
            // trigger(), leaves a checkable item's state unchanged; its handlers receive the
            // item's own check state, not the copy's.
            QObject::connect(copy, &QAction::triggered, item, [target] {
                if (target) emit target->triggered(target->isChecked());
            });
        }
    }
}

// ---- TPaintExGraphicControl -------------------------------------------------------------------------

TPaintExGraphicControl::TPaintExGraphicControl(TContainerWinControl* parent) : parent_(parent) {
    // The new control is appended to the parent's list and so starts on top of its siblings. The
    // parent keeps only a plain pointer; it does not own the control.
    if (parent_) parent_->AddGraphicChild(this);
}

// The repaint is asked for while the control is still linked to its parent. The parent then drops
// it from its list, its capture and its hover. A control whose container died first has a null
// parent and skips both.
TPaintExGraphicControl::~TPaintExGraphicControl() {
    if (parent_) {
        Invalidate();
        parent_->RemoveGraphicChild(this);
    }
}

// Both the old and the new place are repainted, each grown by the overflow; without the first
// update the control's picture would remain where it used to be. A hidden control only stores the
// new bounds.
void TPaintExGraphicControl::SetBounds(const QRect& bounds) {
    if (bounds == bounds_) return;
    if (parent_ && visible_) parent_->update(PaintRect());
    bounds_ = bounds;
    if (parent_ && visible_) parent_->update(PaintRect());
}

QRect TPaintExGraphicControl::PaintRect() const {
    // Grows every side: bounds at (10, 10) of 100 x 50 with an overflow of 4 become (6, 6) of 108
    // x 58.
    return bounds_.adjusted(-PaintOverflow, -PaintOverflow, PaintOverflow, PaintOverflow);
}

void TPaintExGraphicControl::SetVisible(bool value) {
    if (value == visible_) return;
    visible_ = value;
    // Updates the parent directly because Invalidate does nothing for a hidden control, and hiding
    // must repaint what lay beneath.
    if (parent_) parent_->update(PaintRect());
}

void TPaintExGraphicControl::SetCursor(TCursor value) {
    if (value == cursor_) return;
    cursor_ = value;
    // The container works out its cursor again; this control's cursor appears only if it holds the
    // mouse or lies under it.
    if (parent_) parent_->ApplyCursor();
}

void TPaintExGraphicControl::Invalidate() {
    if (parent_ && visible_) parent_->update(PaintRect());
}

void TPaintExGraphicControl::Invalidate(const QRect& rect) {
    // The part moves from control to container pixels: for a control at (50, 20), a part at (0, 0)
    // becomes (50, 20). It is then cut to the paint rectangle, so a part that is too large does
    // not repaint the neighbours.
    if (parent_ && visible_) parent_->update(rect.translated(bounds_.topLeft()).intersected(PaintRect()));
}

// The top of the stack is the end of the parent's list, and this control moves there while the
// others keep their order. One already on top, or not in the list, changes nothing and causes no
// repaint.
void TPaintExGraphicControl::BringToFront() {
    if (!parent_) return;
    auto& list = parent_->graphic_;
    const auto it = std::find(list.begin(), list.end(), this);
    if (it == list.end() || it + 1 == list.end()) return;
    list.erase(it);
    list.push_back(this);
    Invalidate();
}

bool TPaintExGraphicControl::MouseCapture() const { return parent_ && parent_->MouseCaptureChild() == this; }

// Releasing works only for the control that holds the capture, so one control cannot end another's
// by passing false.
void TPaintExGraphicControl::SetMouseCapture(bool value) {
    if (!parent_) return;
    if (value)
        parent_->SetMouseCaptureChild(this);
    else if (parent_->MouseCaptureChild() == this)
        parent_->SetMouseCaptureChild(nullptr);
}

// ---- TContainerWinControl -------------------------------------------------------------------------

TContainerWinControl::TContainerWinControl(QWidget* parent) : QWidget(parent) {
    // Without tracking, Qt sends moves only while a button is down, and hovering and the cursor of
    // the child under the mouse would not follow the pointer.
    setMouseTracking(true);
}

TContainerWinControl::~TContainerWinControl() {
    // Children that outlive the container must not reach back into it.
    for (TPaintExGraphicControl* child : graphic_) child->parent_ = nullptr;
    graphic_.clear();
}

void TContainerWinControl::AddGraphicChild(TPaintExGraphicControl* child) { graphic_.push_back(child); }

// Runs from the child's destructor, before QObject's part of it has cleared the QPointers, so
// capture and hover must be dropped by hand. The capture goes first because ApplyCursor prefers
// the captured child and would otherwise read the cursor of one being destroyed.
void TContainerWinControl::RemoveGraphicChild(TPaintExGraphicControl* child) {
    graphic_.erase(std::remove(graphic_.begin(), graphic_.end(), child), graphic_.end());
    if (capture_ == child) capture_ = nullptr;
    if (mouseControl_ == child) {
        mouseControl_ = nullptr;
        ApplyCursor();
    }
}

// Walks from the last child, the topmost, down to the first. The test uses the plain bounds, so
// the overflow a control may paint takes no mouse. HitTest gets the point relative to the child:
// (45, 50) over a child at (40, 30) is asked as (5, 20).
TPaintExGraphicControl* TContainerWinControl::GraphicChildAt(QPoint pos) const {
    for (auto it = graphic_.rbegin(); it != graphic_.rend(); ++it) {
        TPaintExGraphicControl* child = *it;
        if (!child->Visible() || !child->BoundsRect().contains(pos)) continue;
        if (child->HitTest(pos - child->BoundsRect().topLeft())) return child;
    }
    return nullptr;
}

// Named controls come first, in the given order, and the rest follow in their present order:
// children A, B, C, D with C, A named become C, A, B, D. Names that are not children are skipped.
// Each child may be named only once, as a repeated name would be listed twice. The widget repaints
// only if the order really changed.
void TContainerWinControl::ReorderGraphicChildren(const std::vector<TPaintExGraphicControl*>& bottom) {
    std::vector<TPaintExGraphicControl*> order;
    order.reserve(graphic_.size());
    for (TPaintExGraphicControl* child : bottom)
        if (std::find(graphic_.begin(), graphic_.end(), child) != graphic_.end()) order.push_back(child);
    for (TPaintExGraphicControl* child : graphic_)
        if (std::find(bottom.begin(), bottom.end(), child) == bottom.end()) order.push_back(child);
    if (order != graphic_) {
        graphic_ = std::move(order);
        update();
    }
}

void TContainerWinControl::SetMouseCaptureChild(TPaintExGraphicControl* child) { capture_ = child; }

void TContainerWinControl::SetOwnCursor(TCursor cursor) {
    ownCursor_ = cursor;
    ApplyCursor();
}

// The child holding the mouse decides, and only without one does the child under the mouse. A
// child whose cursor is crDefault has no wish of its own, and the container's cursor is used.
void TContainerWinControl::ApplyCursor() {
    TPaintExGraphicControl* shown = capture_ ? capture_.data() : mouseControl_.data();
    const TCursor cursor = shown && shown->Cursor() != crDefault ? shown->Cursor() : ownCursor_;
    SetControlCursor(this, cursor);
}

// The new child is recorded before the old one is told, so a MouseLeave handler already finds the
// new state. There is no matching call for entering; a child learns of the mouse from its first
// MouseMove or MouseDown.
void TContainerWinControl::SetMouseControl(TPaintExGraphicControl* child) {
    if (child == mouseControl_) return;
    TPaintExGraphicControl* old = mouseControl_;
    mouseControl_ = child;
    if (old) old->MouseLeave();
}

// Paints in fixed layers: the container's own content, the children from bottom to top, then the
// overlay pass. The painter is published through Canvas() for the whole run, so handlers called
// from PaintContent or the overlay pass can draw with it. An exception stops here, since none may
// pass through Qt's event loop.
void TContainerWinControl::paintEvent(QPaintEvent* event) {
    try {
        QPainter canvas(this);
        const QRect dirty = event->rect();
        canvas.setClipRegion(event->region());
        canvas_ = &canvas;
        // Save and restore keep the pen, transform and clip set by PaintContent away from the
        // children.
        canvas.save();
        PaintContent(canvas);
        canvas.restore();
        // Goes over a copy of the list, because a child's Paint could reorder the list while the
        // loop runs.
        for (TPaintExGraphicControl* child : std::vector<TPaintExGraphicControl*>(graphic_)) {
            if (!child->Visible() || !child->PaintRect().intersects(dirty)) continue;
            canvas.save();
            canvas.translate(child->BoundsRect().topLeft());
            // The painter is already moved to the child's origin, so the clip is given in child
            // pixels. Intersecting keeps the event's region in force; replacing the clip would let
            // a child draw over parts that are not being repainted.
            canvas.setClipRect(child->PaintRect().translated(-child->BoundsRect().topLeft()), Qt::IntersectClip);
            child->canvas_ = &canvas;
            child->Paint(canvas);
            child->canvas_ = nullptr;
            canvas.restore();
        }
        PaintOverlays(canvas, dirty);
        canvas_ = nullptr;
    } catch (...) {
        canvas_ = nullptr;
        RecordHandlerFailure("TContainerWinControl.Paint");
    }
}

// A second walk over the children, after every one has had its normal paint, so the overlay of a
// low element is not covered by an element above it.
void TContainerWinControl::PaintOverlays(QPainter& canvas, const QRect& dirty) {
    // The event runs before the PaintsOverlays check, so handlers are called even where the frames
    // are switched off.
    if (TDesignerNotifyEvent event = GetPaintExEvent()) event(this);
    if (!PaintsOverlays()) return;
    // The copy is taken afresh after the event above, whose handler may have changed the children.
    for (TPaintExGraphicControl* child : std::vector<TPaintExGraphicControl*>(graphic_)) {
        if (!child->Visible() || !child->PaintRect().intersects(dirty)) continue;
        canvas.save();
        canvas.translate(child->BoundsRect().topLeft());
        canvas.setClipRect(child->PaintRect().translated(-child->BoundsRect().topLeft()), Qt::IntersectClip);
        child->canvas_ = &canvas;
        child->PaintEx(canvas);
        child->canvas_ = nullptr;
        canvas.restore();
    }
    // Comes last and in container pixels, so what AfterPaintEx draws lies over the children's
    // overlays.
    canvas.save();
    AfterPaintEx(canvas);
    canvas.restore();
}

// A press goes either to the topmost child that takes the point or to the container's own handler,
// never to both. Capture and hover are settled before the handler runs, so it can already ask for
// MouseCapture or release it.
void TContainerWinControl::mousePressEvent(QMouseEvent* event) {
    try {
        const QPoint pos = event->position().toPoint();
        TPaintExGraphicControl* child = GraphicChildAt(pos);
        if (child) {
            // The control pressed holds the mouse until the release.
            capture_ = child;
            SetMouseControl(child);
            child->MouseDown(*event, pos - child->BoundsRect().topLeft());
        } else {
            capture_ = nullptr;
            SetMouseControl(nullptr);
            OwnMouseDown(event);
        }
        // Applied after the handler, which may have changed the capture, a cursor or the child
        // itself; the QPointers read null if the child is gone.
        ApplyCursor();
    } catch (...) {
        RecordHandlerFailure("TContainerWinControl.MouseDown");
    }
}

void TContainerWinControl::mouseMoveEvent(QMouseEvent* event) {
    try {
        const QPoint pos = event->position().toPoint();
        if (capture_ && !(event->buttons() & (Qt::LeftButton | Qt::RightButton | Qt::MiddleButton))) {
            // The release went elsewhere (a drag ended it): the capture is over.
            capture_ = nullptr;
        }
        // The holder gets every move, even outside its bounds, so its coordinates can be negative
        // or exceed its size. The hover stays as it is until the capture ends.
        if (TPaintExGraphicControl* child = capture_.data()) {
            child->MouseMove(*event, pos - child->BoundsRect().topLeft());
        } else {
            TPaintExGraphicControl* under = GraphicChildAt(pos);
            SetMouseControl(under);
            if (under)
                under->MouseMove(*event, pos - under->BoundsRect().topLeft());
            else
                OwnMouseMove(event);
        }
        ApplyCursor();
    } catch (...) {
        RecordHandlerFailure("TContainerWinControl.MouseMove");
    }
}

void TContainerWinControl::mouseReleaseEvent(QMouseEvent* event) {
    try {
        const QPoint pos = event->position().toPoint();
        if (TPaintExGraphicControl* child = capture_.data()) {
            // The capture ends before the handler runs, so MouseUp may take a new one, and a
            // handler that throws does not leave the mouse held.
            capture_ = nullptr;
            child->MouseUp(*event, pos - child->BoundsRect().topLeft());
        } else {
            OwnMouseUp(event);
        }
        // The child under the mouse is looked up again, as the drag may have ended over another
        // child and MouseUp may have moved or removed some.
        SetMouseControl(GraphicChildAt(pos));
        ApplyCursor();
    } catch (...) {
        RecordHandlerFailure("TContainerWinControl.MouseUp");
    }
}

void TContainerWinControl::mouseDoubleClickEvent(QMouseEvent* event) {
    try {
        const QPoint pos = event->position().toPoint();
        if (TPaintExGraphicControl* child = GraphicChildAt(pos)) {
            // A double click is also a press: the control holds the mouse again.
            capture_ = child;
            child->MouseDown(*event, pos - child->BoundsRect().topLeft());
            // MouseDown may have destroyed the child or given up the capture; in both cases the
            // comparison fails and no double click follows.
            if (capture_ == child) child->DblClick(pos - child->BoundsRect().topLeft());
        } else {
            OwnMouseDown(event);
            OwnDblClick(event);
        }
    } catch (...) {
        RecordHandlerFailure("TContainerWinControl.DblClick");
    }
}

void TContainerWinControl::leaveEvent(QEvent* event) {
    // A child holding the mouse keeps its hover while a drag leaves the widget; the release
    // settles it.
    if (!capture_) SetMouseControl(nullptr);
    QWidget::leaveEvent(event);
}

void TContainerWinControl::contextMenuEvent(QContextMenuEvent* event) {
    try {
        TPaintExGraphicControl* child = GraphicChildAt(event->pos());
        if (child) {
            // popup() returns at once while the menu is still open, so the menu must outlive this
            // call.
            if (QMenu* menu = child->RequestPopupMenu()) menu->popup(event->globalPos());
        } else {
            OwnContextMenu(event->globalPos());
        }
        // Accepted even when no menu came up; otherwise Qt would offer the request to the parent
        // widget, whose menu might open instead.
        event->accept();
    } catch (...) {
        RecordHandlerFailure("TContainerWinControl.ContextMenu");
    }
}

bool TContainerWinControl::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        TPaintExGraphicControl* child = GraphicChildAt(help->pos());
        if (child && child->ShowHint && !child->Hint.empty()) {
            // Giving the child's bounds makes Qt hide the tip once the mouse leaves that child,
            // although the widget under the mouse is still the same.
            QToolTip::showText(help->globalPos(), QString::fromStdString(child->Hint), this, child->BoundsRect());
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QWidget::event(event);
}

// ---- TProductDesigner ----------------------------------------------------------------------------------

TProductDesigner::TProductDesigner(QWidget* parent) : TContainerWinControl(parent) {
    setFocusPolicy(Qt::ClickFocus);
    // Tells Qt not to erase the background before a paint, so PaintContent has to fill the whole
    // widget every time.
    setAttribute(Qt::WA_OpaquePaintEvent);
    RegisterPictureCursors();
}

// The page area is deleted here and not left to QWidget's destructor, because areas keep a pointer
// to the designer and this class's members would be gone by then.
TProductDesigner::~TProductDesigner() {
    selected_ = nullptr;
    hovered_ = nullptr;
    delete pageArea_;
    pageArea_ = nullptr;
}

TPageDef* TProductDesigner::GetPageDef() const { return pageArea_ ? pageArea_->GetPageDef() : nullptr; }

void TProductDesigner::SetPageDef(TPageDef* value) {
    // A null page may go on even though GetPageDef is null too: a page area that has let go of its
    // definition still exists and has to be removed.
    if (value == GetPageDef() && (value || !pageArea_)) return;
    const bool always = AlwaysSelectPicture;
    // Switched off for the change: otherwise reading the selection, for instance in an OnSelect
    // handler, could pick a picture area of the page being torn down. The setting is put back on
    // success and on failure.
    AlwaysSelectPicture = false;
    try {
        // Selection and hover are cleared while the old areas still exist, so their frames are
        // released normally and OnSelect can report the change.
        SetSelected(nullptr);
        SetHovered(nullptr);
        delete pageArea_;
        pageArea_ = nullptr;
        if (value) BuildPageArea(value);
    } catch (...) {
        AlwaysSelectPicture = always;
        throw;
    }
    AlwaysSelectPicture = always;
}

void TProductDesigner::BuildPageArea(TPageDef* page) {
    TScreenCursorGuard wait(crHourGlass);
    // Stored before the page is set, so code that calls back into the designer during the build
    // already finds the page area.
    pageArea_ = new TPageArea(this);
    pageArea_->SetPageDef(page);
    // Qt keeps a child widget hidden if it is created after its parent was shown, hence the
    // explicit call.
    pageArea_->show();
    update();
    pageArea_->Tag = 1;
}

void TProductDesigner::SetExtraSpace(int value) {
    if (value == extraSpace_) return;
    extraSpace_ = value;
    if (pageArea_) pageArea_->UpdateBounds();
}

// The automatic pick writes the field directly instead of calling SetSelected, which itself calls
// this method and would recurse. It therefore raises no OnSelect. Callers that must not change the
// selection use SelectedArea.
QObject* TProductDesigner::GetSelected() {
    if (AlwaysSelectPicture && !selected_) {
        if (TPictureArea* first = FirstPictureArea()) {
            selected_ = first;
            // Shown as any selection is.
            first->UpdateFrame();
        }
    }
    return selected_.data();
}

// The selection changes in a strict order: the field, the frames and print areas of the old and
// new selection, the grid, then OnSelect, so a handler finds everything settled. With
// AlwaysSelectPicture, anything but a picture area counts as null.
void TProductDesigner::SetSelected(QObject* area) {
    if (AlwaysSelectPicture && !dynamic_cast<TPictureArea*>(area)) area = nullptr;
    if (area == GetSelected()) return;
    // Held as a QPointer because the steps below may destroy the old area; each of them reads it
    // again and skips null.
    QPointer<QObject> old = selected_;
    // Set before the frames are updated, since UpdateFrame chooses a frame by the current
    // selection.
    selected_ = area;
    if (auto* graphic = dynamic_cast<TGraphicArea*>(old.data())) graphic->UpdateFrame();
    if (auto* graphic = dynamic_cast<TGraphicArea*>(area)) graphic->UpdateFrame();
    if (auto* print = dynamic_cast<TPrintArea*>(old.data())) print->update();
    if (auto* print = dynamic_cast<TPrintArea*>(area)) print->update();
    if (paintGrid_) {
        auto* graphic = dynamic_cast<TGraphicArea*>(area);
        if (graphic && graphic->PrintArea()) {
            TPrintArea* print = graphic->PrintArea();
            print->GridSpacing = gridDistance_;
            print->GridColor = gridColor_;
            TPageDef* page = GetPageDef();
            // The print takes the designer's spacing and colour first; the grid then shows only on
            // a collage page.
            print->SetShowGrid(page && page->Collage);
            print->update();
        }
        if (old) {
            QObject* oldParent = AreaParent(old.data());
            // The old print's grid goes only when the selection leaves that print. From a picture
            // in print A to one in print B, A's is hidden; between two elements of A it stays.
            // Selecting print A itself also hides it, because A's parent is the page area and not
            // A.
            if (area && AreaParent(area) != oldParent) {
                if (auto* print = dynamic_cast<TPrintArea*>(oldParent)) print->SetShowGrid(false);
            } else if (!area) {
                if (auto* print = dynamic_cast<TPrintArea*>(oldParent)) print->SetShowGrid(false);
            }
        }
    }
    if (OnSelect) OnSelect(this);
}

void TProductDesigner::SetHovered(QObject* area) {
    if (AlwaysSelectPicture && !dynamic_cast<TPictureArea*>(area)) area = nullptr;
    if (area == hovered_.data()) return;
    QPointer<QObject> old = hovered_;
    hovered_ = area;
    // Only a highlight frame is removed; a selected element keeps its selection or edit frame when
    // the mouse moves on. No frame is made here for the newly hovered area.
    if (auto* graphic = dynamic_cast<TGraphicArea*>(old.data()))
        if (dynamic_cast<THighlightFrame*>(graphic->Frame())) graphic->FreeFrame();
    if (auto* print = dynamic_cast<TPrintArea*>(old.data())) print->update();
    if (auto* print = dynamic_cast<TPrintArea*>(area)) print->update();
}

// Searches the prints in page order and takes the first picture in list order, which is the lowest
// in that print's stack.
TPictureArea* TProductDesigner::FirstPictureArea() const {
    if (!pageArea_) return nullptr;
    for (TPrintArea* print : pageArea_->PrintAreas())
        if (!print->PictureAreas().empty()) return print->PictureAreas().front();
    return nullptr;
}

TPictureArea* TProductDesigner::FirstEmptyPictureArea() const {
    if (!pageArea_) return nullptr;
    for (TPrintArea* print : pageArea_->PrintAreas())
        for (TPictureArea* picture : print->PictureAreas())
            if (!picture->HasPhoto()) return picture;
    return nullptr;
}

// An empty selected picture area wins, then the first empty one on the page, and only when all are
// filled is the selected photo the one to replace. With a label or nothing selected and no empty
// area left, the result is null.
TPictureArea* TProductDesigner::NextPictureTarget() {
    QObject* selected = GetSelected();
    if (auto* picture = dynamic_cast<TPictureArea*>(selected)) {
        if (!picture->HasPhoto()) return picture;
        if (TPictureArea* empty = FirstEmptyPictureArea()) return empty;
        return picture;
    }
    return FirstEmptyPictureArea();
}

QObject* TProductDesigner::FindArea(const TSizeDef* def) const {
    // A null definition is refused because areas that have let go of theirs also hold null and
    // would match.
    if (!pageArea_ || !def) return nullptr;
    if (pageArea_->GetPageDef() == def) return pageArea_;
    for (TPrintArea* print : pageArea_->PrintAreas()) {
        if (print->GetPrintDef() == def) return print;
        for (TPictureArea* picture : print->PictureAreas())
            if (picture->GraphicDef() == def) return picture;
        for (TLabelArea* label : print->LabelAreas())
            if (label->GraphicDef() == def) return label;
    }
    return nullptr;
}

TPictureArea* TProductDesigner::SelectedPictureArea() { return dynamic_cast<TPictureArea*>(GetSelected()); }

TPictureArea* TProductDesigner::SelectedPictureWithPhoto() {
    TPictureArea* picture = SelectedPictureArea();
    return picture && picture->HasPhoto() ? picture : nullptr;
}

// Works on the photo of a selected element as well as on that of a selected page or print area. A
// photo without a file is left alone.
void TProductDesigner::MovePhoto(double dx, double dy) {
    QObject* selected = GetSelected();
    TPhotoDef* photo = nullptr;
    if (auto* graphic = dynamic_cast<TGraphicArea*>(selected)) {
        if (graphic->GraphicDef()) photo = graphic->GraphicDef()->Photo.get();
    } else if (auto* area = dynamic_cast<TWinArea*>(selected)) {
        if (area->Def()) photo = area->Def()->Photo.get();
    }
    if (photo && photo->HasFile) photo->Pan(PictureArea_PosAlign, dx, dy);
}

void TProductDesigner::ZoomPhoto(double factor) {
    TPictureArea* picture = SelectedPictureWithPhoto();
    if (!picture) return;
    TGraphicDef* def = picture->GraphicDef();
    // The zoom point is the middle of the element, in the model's millimetres: 40 x 30 gives (20,
    // 15).
    def->Photo->Zoom({def->GetClientWidth() / 2, def->GetClientHeight() / 2}, PictureArea_PosAlign, factor);
}

// This and the five queries below are not const because they read the selection through
// GetSelected, which may pick the first picture area. The definition is checked since an area can
// outlive it.
bool TProductDesigner::CanMovePhotoLeft() {
    TPictureArea* p = SelectedPictureArea();
    return p && p->GraphicDef() && p->GraphicDef()->Photo->CanMoveLeft(PictureArea_PosAlign);
}
bool TProductDesigner::CanMovePhotoRight() {
    TPictureArea* p = SelectedPictureArea();
    return p && p->GraphicDef() && p->GraphicDef()->Photo->CanMoveRight(PictureArea_PosAlign);
}
bool TProductDesigner::CanMovePhotoUp() {
    TPictureArea* p = SelectedPictureArea();
    return p && p->GraphicDef() && p->GraphicDef()->Photo->CanMoveUp(PictureArea_PosAlign);
}
bool TProductDesigner::CanMovePhotoDown() {
    TPictureArea* p = SelectedPictureArea();
    return p && p->GraphicDef() && p->GraphicDef()->Photo->CanMoveDown(PictureArea_PosAlign);
}
// Uses the same alignment that ZoomPhoto passes to Zoom, so the answer matches what the zoom will
// work with.
bool TProductDesigner::CanZoomPhotoIn() {
    TPictureArea* p = SelectedPictureArea();
    return p && p->GraphicDef() && p->GraphicDef()->Photo->CanZoomIn(PictureArea_PosAlign);
}
bool TProductDesigner::CanZoomPhotoOut() {
    TPictureArea* p = SelectedPictureArea();
    return p && p->GraphicDef() && p->GraphicDef()->Photo->CanZoomOut(PictureArea_PosAlign);
}

// Values below 1 are ignored. Only prints showing a grid take the new spacing now; the others
// receive it from SetSelected when their grid is turned on.
void TProductDesigner::SetGridDistance(int value) {
    if (value < 1 || value == gridDistance_) return;
    gridDistance_ = value;
    update();
    if (pageArea_)
        for (TPrintArea* print : pageArea_->PrintAreas())
            if (print->ShowGrid) {
                print->GridSpacing = value;
                print->update();
            }
}

void TProductDesigner::SetPaintGrid(bool value) {
    if (value == paintGrid_) return;
    paintGrid_ = value;
    update();
    // Switching off hides every grid at once. Switching on touches no print here; SetSelected
    // shows the grid when the selection next changes to an element of a collage page.
    if (!value && pageArea_)
        for (TPrintArea* print : pageArea_->PrintAreas()) print->SetShowGrid(false);
}

void TProductDesigner::SetGridColor(TColor value) {
    if (value == gridColor_) return;
    gridColor_ = value;
    update();
    if (pageArea_)
        for (TPrintArea* print : pageArea_->PrintAreas())
            if (print->ShowGrid) {
                print->GridColor = value;
                print->update();
            }
}

void TProductDesigner::DoChange() {
    if (OnChange) OnChange(this);
}

void TProductDesigner::DoPaint(QObject* sender) {
    if (OnPaint) OnPaint(sender);
}

void TProductDesigner::PaintContent(QPainter& canvas) {
    // The fill covers the whole widget, as WA_OpaquePaintEvent demands, and comes before OnPaint
    // so that a handler's drawing stays visible.
    canvas.fillRect(rect(), palette().color(backgroundRole()));
    DoPaint(this);
}

// Puts the keyboard focus here, without which keyPressEvent would not see the Delete key.
void TProductDesigner::OwnMouseDown(QMouseEvent* event) { setFocus(Qt::MouseFocusReason); }

// On a collage page the element itself is removed from its print; on other pages the field is part
// of the layout, so only its content is cleared. A selected page or print area is left as it is.
// Removal can destroy the area and its definition, so neither may be used after the call.
void TProductDesigner::DeleteSelected() {
    QObject* selected = GetSelected();
    if (auto* picture = dynamic_cast<TPictureArea*>(selected)) {
        TPictureDef* def = picture->GetGraphicDef();
        if (!def) return;
        if (def->IsOnCollagePage()) {
            if (TPrintDef* print = def->GetPrintDef()) print->DeletePicture(def->GetIndex());
        } else {
            def->ClearPicture();
        }
    } else if (auto* label = dynamic_cast<TLabelArea*>(selected)) {
        TLabelDef* def = label->GetLabelDef();
        if (!def) return;
        if (def->IsOnCollagePage()) {
            if (TPrintDef* print = def->GetPrintDef()) print->DeleteLabel(def->GetIndex());
        } else {
            def->ClearPicture();
        }
    }
}

void TProductDesigner::keyPressEvent(QKeyEvent* event) {
    try {
        if (event->key() == Qt::Key_Delete && GetSelected()) {
            DeleteSelected();
            event->accept();
            return;
        }
    } catch (...) {
        RecordHandlerFailure("TProductDesigner.KeyDown");
        return;
    }
    // Other keys, and Delete with nothing selected, go to the base class, which lets Qt offer them
    // to the parent widget.
    TContainerWinControl::keyPressEvent(event);
}

void TProductDesigner::wheelEvent(QWheelEvent* event) {
    try {
        TPictureArea* picture = SelectedPictureWithPhoto();
        const int delta = event->angleDelta().y();
        if (!picture || delta == 0 || !picture->PrintArea() || !(scale_ > 0)) {
            // Ignored events travel on to the parent, so a surrounding scroll area can still
            // scroll when there is no photo to zoom or no usable scale.
            event->ignore();
            return;
        }
        const QPoint inPrint = picture->PrintArea()->mapFromGlobal(event->globalPosition().toPoint());
        // The mouse position goes from screen to print area pixels and then to pixels from the
        // element area's corner. Dividing by the scale below gives millimetres: 30 pixels at scale
        // 2 are 15 mm.
        const QPoint inArea = inPrint - picture->BoundsRect().topLeft();
        const bool fine = event->modifiers() & Qt::ControlModifier;
        // Each event is one step, whatever the size of its delta. Ten fine steps come to about one
        // coarse step (1.0353 to the tenth is roughly 1.41). Turning back uses the reciprocal, so
        // one step up and one down multiply to 1.
        const double step = fine ? 1.0353 : 1.41;
        const double factor = delta >= 0 ? step : 1 / step;
        picture->GraphicDef()->Photo->Zoom({inArea.x() / scale_, inArea.y() / scale_}, PictureArea_PosAlign, factor);
        event->accept();
    } catch (...) {
        RecordHandlerFailure("TProductDesigner.MouseWheel");
        event->accept();
    }
}

void TProductDesigner::resizeEvent(QResizeEvent* event) {
    TContainerWinControl::resizeEvent(event);
    try {
        // The page area is laid out again for the new size, and that layout is also what sets the
        // scale.
        if (pageArea_) pageArea_->UpdateBounds();
    } catch (...) {
        RecordHandlerFailure("TProductDesigner.Resize");
    }
}
