// Page and print areas: the widgets of the designer's tree, laid out from the
// model, following its notifications, painting their definition, the grid,
// the print's selection overlay and the labels' warning icons.
#include "core/UVOErrors.h"
#include "photobook/designer/DesignerSupport.h"
#include "photobook/designer/ProductDesigner.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

using namespace designer;

namespace designer {

// Finds the area one level up: a picture or label area gives its print, a frame gives the print of
// the element it surrounds, and a print gives its page. A page area gives null, since its parent
// is the designer and not a TPageArea.
QObject* AreaParent(QObject* area) {
    if (auto* graphic = dynamic_cast<TGraphicArea*>(area)) return graphic->PrintArea();
    if (auto* frame = dynamic_cast<TGraphicFrame*>(area)) return frame->Area() ? frame->Area()->PrintArea() : nullptr;
    if (auto* widget = qobject_cast<QWidget*>(area)) return dynamic_cast<TPageArea*>(widget->parentWidget());
    return nullptr;
}

// Must be called inside a catch block, because it works on the exception being handled. The resize
// handlers use it so that an exception does not travel on into Qt's event dispatch.
void RecordHandlerFailure(const std::string& method) {
    TUVOError error;
    CurrentExceptionToError("ProductDesigner." + method, error);
}

}  // namespace designer

// ---- TWinArea ----------------------------------------------------------------------------------

TWinArea::TWinArea(QWidget* parent, TProductDesigner* designer)
    : TContainerWinControl(parent), engine_(std::make_unique<TRenderEngine>()), designer_(designer) {
    engine_->KeepCache = true;
    engine_->SetRepaintControl(this);
    GetDragManager().RegisterTarget(this, this);
}

TWinArea::~TWinArea() {
    // Asks first whether the manager exists, so that GetDragManager is not called for an area that
    // is destroyed when there is none.
    if (DragManagerExists()) GetDragManager().UnregisterTarget(this);
}

// Setting the definition already held changes nothing. Otherwise the old drawing is marked invalid
// before the bounds are worked out; with a null definition UpdateBounds returns early and the
// widget keeps its place.
void TWinArea::SetDef(TAreaDef* def) {
    if (def == def_) return;
    def_ = def;
    if (def_) def_->SetOnChange([this](TSizeDef* sender, uint8_t kind) { DefChanged(sender, kind); });
    engine_->SetCacheValid(false);
    UpdateBounds();
}

void TWinArea::DefChanged(TSizeDef* sender, uint8_t kind) {
    // A move leaves the drawn content as it was, so a valid cache survives it. Any other kind of
    // change invalidates the cache, and a cache that was invalid before stays so even after a
    // move.
    engine_->SetCacheValid(engine_->CacheValid() && kind == ckMove);
    designer_->DoChange();
    UpdateBounds();
    update();
}

TDesignerNotifyEvent TWinArea::GetPaintExEvent() const { return designer_->OnPaintEx; }

bool TWinArea::PaintsOverlays() const { return !designer_->HideOverlays; }

void TWinArea::OwnDblClick(QMouseEvent* event) {
    if (designer_->OnDblClick) designer_->OnDblClick(this);
}

void TWinArea::DragOver(TDragObject* source, QPoint pos, TDragState state, bool& accept) {
    // The drop is refused unless the handler sets accept to true; without a handler it stays
    // refused.
    accept = false;
    if (designer_->OnDragOver) designer_->OnDragOver(this, source, pos.x(), pos.y(), state, accept);
}

void TWinArea::DragDrop(TDragObject* source, QPoint pos) {
    if (designer_->OnDragDrop) designer_->OnDragDrop(this, source, pos.x(), pos.y());
}

// ---- TPageArea ----------------------------------------------------------------------------------

TPageArea::TPageArea(TProductDesigner* designer) : TWinArea(designer, designer) {
    // Qt does not clear the background of such a widget before painting, so PaintContent has to
    // cover the whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// The page must still be alive here, because its callbacks hold this area and are detached first.
// def_ is cleared before the prints are deleted, so whatever runs during their destruction finds
// no page.
TPageArea::~TPageArea() {
    if (TPageDef* page = GetPageDef()) page->DetachEvents();
    def_ = nullptr;
    ClearPrintAreas();
}

TPageDef* TPageArea::GetPageDef() const { return static_cast<TPageDef*>(def_); }

// Selection and hover may point at areas about to be deleted, so they are dropped first. SetDef
// must come before the prints are added: it leads to UpdateBounds, which sets the scale each new
// print area uses to place itself. Unlike SetPrintDef, the same page given again still rebuilds
// its print areas.
void TPageArea::SetPageDef(TPageDef* def) {
    designer_->selected_ = nullptr;
    designer_->SetHovered(nullptr);
    ClearPrintAreas();
    SetDef(def);
    if (def) {
        for (const auto& print : def->Prints) AddPrintArea(print.get(), -1);
        def->OnPrintAdded = [this](TDefObject*, int index) { PrintInserted(index); };
        def->OnPrintDeleted = [this](TDefObject*, int index) { PrintDeleted(index); };
    }
    designer_->update();
}

// An index that is negative or past the end appends. printAreas_ has to keep the order of the
// page's Prints, because the insert and delete notices identify a print by its index alone.
TPrintArea* TPageArea::AddPrintArea(TPrintDef* def, int index) {
    auto* area = new TPrintArea(this, def);
    if (index < 0 || index > static_cast<int>(printAreas_.size()))
        printAreas_.push_back(area);
    else
        printAreas_.insert(printAreas_.begin() + index, area);
    // A child widget created after its parent was shown stays hidden until it is shown itself.
    area->show();
    return area;
}

void TPageArea::ClearPrintAreas() {
    // The list is emptied before the first delete, so code that runs during the deletions cannot
    // reach an area that is already gone.
    std::vector<TPrintArea*> areas;
    areas.swap(printAreas_);
    for (TPrintArea* area : areas) delete area;
}

// The notice comes when the print is already in the model, so index is checked against Prints and
// then used to fetch the new definition.
void TPageArea::PrintInserted(int index) {
    TPageDef* page = GetPageDef();
    if (!page || index < 0 || index >= page->Prints.Count()) return;
    AddPrintArea(page->Prints[index], index);
    designer_->SetSelected(nullptr);
    designer_->SetHovered(nullptr);
    designer_->DoChange();
}

// Here index is the place the print had before it was removed, so it is checked against the area
// list, which still holds the area. Selection and hover are cleared first because they may point
// to that area. AlwaysSelectPicture is off until the area is gone and gets its old value back
// before DoChange tells the outside.
void TPageArea::PrintDeleted(int index) {
    const bool always = designer_->AlwaysSelectPicture;
    designer_->AlwaysSelectPicture = false;
    designer_->SetSelected(nullptr);
    designer_->SetHovered(nullptr);
    if (index >= 0 && index < static_cast<int>(printAreas_.size())) {
        TPrintArea* area = printAreas_[static_cast<size_t>(index)];
        printAreas_.erase(printAreas_.begin() + index);
        area->ForgetDef();  // the model has freed the print already
        delete area;
    }
    designer_->AlwaysSelectPicture = always;
    designer_->DoChange();
}

// Fits the page into the designer with a margin of e pixels on each side, keeping its proportions,
// and derives the scale for everything below it. In a 1020 by 620 designer with e = 10, a 200 by
// 100 page takes the full 1000 px width, is 500 px high, starts at y = 60 and gives scale 5. A 100
// by 100 page would be 1000 px high, so the height decides: 600 by 600 px at x = 210, scale 6.
void TPageArea::UpdateBounds() {
    TPageDef* page = GetPageDef();
    QWidget* parent = parentWidget();
    if (!page || !parent) return;
    const int e = designer_->ExtraSpace();
    const int availW = parent->width() - 2 * e;
    const int availH = parent->height() - 2 * e;
    const double w = page->GetClientWidth(), h = page->GetClientHeight();
    // Written as a negation so that NaN is turned away together with zero and negative sizes; both
    // values are divided by below.
    if (!(w > 0) || !(h > 0)) return;
    QRect bounds;
    const int fitH = RoundPx(availW / w * h);
    if (fitH <= availH) {
        bounds = QRect(e, (parent->height() - fitH) / 2, availW, fitH);
    } else {
        const int fitW = RoundPx(availH / h * w);
        bounds = QRect((parent->width() - fitW) / 2, e, fitW, availH);
    }
    // A designer smaller than its two margins gives negative sizes; they become an empty
    // rectangle, and the scale becomes 0.
    if (bounds.width() < 0 || bounds.height() < 0) bounds.setSize(QSize(0, 0));
    // The scale has to be set before setGeometry, because the resize event that call can cause
    // places the prints with it.
    designer_->SetScale(bounds.width() / w);
    setGeometry(bounds);
    update();
    // Needed besides resizeEvent: the scale can change while the pixel size stays the same, for
    // example when a page of the same proportions but other dimensions is set.
    for (TPrintArea* print : printAreas_) print->UpdateBounds();
}

void TPageArea::resizeEvent(QResizeEvent* event) {
    TWinArea::resizeEvent(event);
    try {
        for (TPrintArea* print : printAreas_) print->UpdateBounds();
    } catch (...) {
        RecordHandlerFailure("TPageArea.Resize");
    }
}

void TPageArea::PaintContent(QPainter& canvas) {
    if (TPageDef* page = GetPageDef())
        engine_->DrawDef(canvas, page, designer_->Scale(), designer_->PageArea_Color, "", false, kRenderNoColor);
    else
        canvas.fillRect(rect(), ToQColor(designer_->PageArea_Color));
    // The handler paints after the definition, so what it draws lies on top of it.
    designer_->DoPaint(this);
}

void TPageArea::OwnMouseDown(QMouseEvent* event) {
    designer_->setFocus(Qt::MouseFocusReason);
    // A press that reaches the page itself hit no print, so it clears the selection.
    designer_->SetSelected(nullptr);
}

QMenu* TPageArea::RequestPopupMenu() {
    // The event comes before the menu is read, so its handler can still exchange
    // PageArea_PopupMenu or change its items. A null menu means that none is shown.
    if (designer_->OnShowPopupMenu) designer_->OnShowPopupMenu(this);
    return designer_->PageArea_PopupMenu;
}

void TPageArea::OwnContextMenu(QPoint globalPos) {
    if (QMenu* menu = RequestPopupMenu()) menu->popup(globalPos);
}

// ---- TPrintArea ----------------------------------------------------------------------------------

TPrintArea::TPrintArea(TPageArea* pageArea, TPrintDef* def) : TWinArea(pageArea, pageArea->Designer()) {
    SetPrintDef(def);
    SetOwnCursor(designer_->PrintArea_Cursor);
}

TPrintArea::~TPrintArea() { ClearChildAreas(); }

TPrintDef* TPrintArea::GetPrintDef() const { return static_cast<TPrintDef*>(def_); }

// The old child areas go before the definition changes, since they belong to the elements of the
// old print. SetDef then places the print itself before areas for the new pictures and labels are
// created. With null the print is left without children.
void TPrintArea::SetPrintDef(TPrintDef* def) {
    if (def == def_) return;
    ClearChildAreas();
    SetDef(def);
    if (!def) return;
    for (const auto& picture : def->Pictures) AddPictureArea(picture.get(), -1);
    for (const auto& label : def->Labels) AddLabelArea(label.get(), -1);
    def->OnPictureAdded = [this](TDefObject*, int index) { PictureInserted(index); };
    def->OnLabelAdded = [this](TDefObject*, int index) { LabelInserted(index); };
    def->OnPictureDeleted = [this](TDefObject*, int index) { PictureDeleted(index); };
    def->OnLabelDeleted = [this](TDefObject*, int index) { LabelDeleted(index); };
}

void TPrintArea::ClearChildAreas() {
    std::vector<TPictureArea*> pictures;
    pictures.swap(pictureAreas_);
    std::vector<TLabelArea*> labels;
    labels.swap(labelAreas_);
    for (TPictureArea* area : pictures) delete area;
    for (TLabelArea* area : labels) delete area;
}

// Drops the pointers here and in all child areas without touching the definitions. It has to run
// before the area is deleted when the model has already freed the print, so that the destructors
// find null instead of a dangling pointer.
void TPrintArea::ForgetDef() {
    def_ = nullptr;
    for (TPictureArea* area : pictureAreas_) area->ForgetDef();
    for (TLabelArea* area : labelAreas_) area->ForgetDef();
}

TPictureArea* TPrintArea::AddPictureArea(TPictureDef* def, int index) {
    auto* area = new TPictureArea(this, def);
    if (index < 0 || index > static_cast<int>(pictureAreas_.size()))
        pictureAreas_.push_back(area);
    else
        pictureAreas_.insert(pictureAreas_.begin() + index, area);
    area->SetVisible(true);
    // A new area has to be sorted in at once, or it would not take its place in the stacking
    // order.
    ReorderPictureAreas();
    return area;
}

TLabelArea* TPrintArea::AddLabelArea(TLabelDef* def, int index) {
    auto* area = new TLabelArea(this, def);
    if (index < 0 || index > static_cast<int>(labelAreas_.size()))
        labelAreas_.push_back(area);
    else
        labelAreas_.insert(labelAreas_.begin() + index, area);
    area->SetVisible(true);
    ReorderPictureAreas();
    return area;
}

// Brings both the list and the stacking into line with the model. The sorted pictureAreas_ is also
// what lets PictureDeleted find an area by its index in the model.
void TPrintArea::ReorderPictureAreas() {
    // The areas follow their fields' order in the print (the stacking order
    // may have changed there).
    if (TPrintDef* print = GetPrintDef())
        std::stable_sort(pictureAreas_.begin(), pictureAreas_.end(), [print](TPictureArea* a, TPictureArea* b) {
            return print->Pictures.IndexOf(a->GetGraphicDef()) < print->Pictures.IndexOf(b->GetGraphicDef());
        });
    // The list runs from bottom to top: pictures A and B with a label L give A, B, L, so labels
    // lie above the pictures whatever the order in which they were added.
    std::vector<TPaintExGraphicControl*> bottom(pictureAreas_.begin(), pictureAreas_.end());
    bottom.insert(bottom.end(), labelAreas_.begin(), labelAreas_.end());
    ReorderGraphicChildren(bottom);
}

void TPrintArea::PictureInserted(int index) {
    TPrintDef* print = GetPrintDef();
    if (!print || index < 0 || index >= print->Pictures.Count()) return;
    AddPictureArea(print->Pictures[index], index);
    designer_->SetSelected(nullptr);
    designer_->SetHovered(nullptr);
    designer_->DoChange();
}

void TPrintArea::LabelInserted(int index) {
    TPrintDef* print = GetPrintDef();
    if (!print || index < 0 || index >= print->Labels.Count()) return;
    AddLabelArea(print->Labels[index], index);
    designer_->SetSelected(nullptr);
    designer_->SetHovered(nullptr);
    designer_->DoChange();
}

// Follows the same steps as TPageArea::PrintDeleted: clear what may point to the area, remove it
// by its old index, make it forget the freed picture, and only then delete it.
void TPrintArea::PictureDeleted(int index) {
    const bool always = designer_->AlwaysSelectPicture;
    designer_->AlwaysSelectPicture = false;
    designer_->SetSelected(nullptr);
    designer_->SetHovered(nullptr);
    if (index >= 0 && index < static_cast<int>(pictureAreas_.size())) {
        TPictureArea* area = pictureAreas_[static_cast<size_t>(index)];
        pictureAreas_.erase(pictureAreas_.begin() + index);
        area->ForgetDef();  // the model has freed the element already
        delete area;
    }
    designer_->AlwaysSelectPicture = always;
    designer_->DoChange();
}

void TPrintArea::LabelDeleted(int index) {
    const bool always = designer_->AlwaysSelectPicture;
    designer_->AlwaysSelectPicture = false;
    designer_->SetSelected(nullptr);
    designer_->SetHovered(nullptr);
    if (index >= 0 && index < static_cast<int>(labelAreas_.size())) {
        TLabelArea* area = labelAreas_[static_cast<size_t>(index)];
        labelAreas_.erase(labelAreas_.begin() + index);
        const QRect icon = WarningIconRect(area);
        area->ForgetDef();
        delete area;
        update(icon);
    }
    designer_->AlwaysSelectPicture = always;
    designer_->DoChange();
}

// The designer holds one selection for all areas, so false clears it even when another area was
// the selected one. Hover works the same way.
void TPrintArea::Select(bool flag) { designer_->SetSelected(flag ? this : nullptr); }

void TPrintArea::Hover(bool flag) { designer_->SetHovered(flag ? this : nullptr); }

bool TPrintArea::CanEdit() const { return designer_->PrintArea_CanEdit; }

bool TPrintArea::CanSelect() const { return designer_->PrintArea_CanSelect; }

void TPrintArea::SetShowGrid(bool value) {
    if (value == ShowGrid) return;
    ShowGrid = value;
    update();
}

// Turns the print's client rectangle into pixels relative to the page area: at scale 5 a print at
// left 12 with width 40 lies at x = 60 and is 200 px wide. The page must have set the scale
// before. Negative sizes become 0.
void TPrintArea::UpdateBounds() {
    TPrintDef* print = GetPrintDef();
    if (!print) return;
    const double s = designer_->Scale();
    const QRect bounds(RoundPx(print->GetClientLeft() * s), RoundPx(print->GetClientTop() * s),
                       std::max(0, RoundPx(print->GetClientWidth() * s)),
                       std::max(0, RoundPx(print->GetClientHeight() * s)));
    // A print in a colour covers its rectangle: nothing below needs painting.
    setAttribute(Qt::WA_OpaquePaintEvent, designer_->PrintArea_Color != kRenderNoColor);
    setGeometry(bounds);
    update();
    // setGeometry brings a resize event only when the size changes, so the children are placed
    // here as well.
    PlaceChildren();
}

void TPrintArea::PlaceChildren() {
    for (TPictureArea* area : pictureAreas_) area->UpdateBounds();
    for (TLabelArea* area : labelAreas_) area->UpdateBounds();
}

void TPrintArea::resizeEvent(QResizeEvent* event) {
    TWinArea::resizeEvent(event);
    try {
        PlaceChildren();
    } catch (...) {
        RecordHandlerFailure("TPrintArea.Resize");
    }
}

void TPrintArea::PaintContent(QPainter& canvas) {
    if (TPrintDef* print = GetPrintDef())
        engine_->DrawDef(canvas, print, designer_->Scale(), designer_->PrintArea_Color, "", false, kRenderNoColor);
    else if (designer_->PrintArea_Color != kRenderNoColor)
        canvas.fillRect(rect(), ToQColor(designer_->PrintArea_Color));
    designer_->DoPaint(this);
    // The grid comes last and covers the handler's drawing too. A spacing below 1 must not get
    // through, because DrawGrid divides by it and steps by it.
    if (ShowGrid && GridSpacing >= 1) DrawGrid(canvas);
}

void TPrintArea::DrawGrid(QPainter& canvas) {
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing, false);
    canvas.setPen(QPen(ToQColor(GridColor), 0));
    const int w = width(), h = height(), d = GridSpacing;
    // Only the lines the paint shows (a drag repaints a small part).
    const QRect shown = canvas.hasClipping() ? canvas.clipBoundingRect().toAlignedRect().intersected(rect()) : rect();
    if (shown.isEmpty()) {
        canvas.restore();
        return;
    }
    // Starts at the last multiple of the spacing at or above the visible part: with spacing 10 and
    // a top of 37 the first line is 30, then 40. The lines therefore stay in place whichever part
    // is repainted. The division rounds down correctly because shown lies within the widget and
    // its top is not negative.
    for (int y = shown.top() / d * d; y < h && y <= shown.bottom(); y += d)
        canvas.drawLine(shown.left(), y, shown.right(), y);
    for (int x = shown.left() / d * d; x < w && x <= shown.right(); x += d)
        canvas.drawLine(x, shown.top(), x, shown.bottom());
    canvas.restore();
}

void TPrintArea::AfterPaintEx(QPainter& canvas) {
    // The icons come second so that the selection's border and squares do not cover them.
    DrawSelection(canvas);
    DrawWarningIcons(canvas);
}

// A hovered print gets only the border line; the selected one gets the eight squares as well.
// Having no border colour switches both off.
void TPrintArea::DrawSelection(QPainter& canvas) {
    const bool selected = designer_->SelectedArea() == this;
    const bool hovered = designer_->Hovered() == this;
    if (!(selected || hovered) || !GetPrintDef()) return;
    if (designer_->Frame_BorderColor == kRenderNoColor) return;
    canvas.setRenderHint(QPainter::Antialiasing, false);
    const QColor border = ToQColor(designer_->Frame_BorderColor);
    canvas.setPen(QPen(border, 0));
    canvas.setBrush(Qt::NoBrush);
    // A one pixel pen draws the right and bottom edges at x + width and y + height, so one is
    // subtracted to stay inside the widget. The squares use f - 1 for the same reason.
    canvas.drawRect(0, 0, width() - 1, height() - 1);
    if (!selected) return;
    const int f = designer_->Frame_Width;
    if (f < 1) return;
    canvas.setBrush(ToQColor(designer_->Frame_CornerColor));
    const int w = width(), h = height();
    const int mx = (w - f) / 2, my = (h - f) / 2;
    // Corners and edge middles, clockwise from the top left. For a print 201 px wide and f = 7 the
    // middle square starts at 97 and the right one at 194, which covers pixels 194 to 200.
    const QPoint squares[] = {{0, 0},  {mx, 0},    {w - f, 0},     {w - f, my},
                              {w - f, h - f}, {mx, h - f}, {0, h - f}, {0, my}};
    for (const QPoint& p : squares) canvas.drawRect(p.x(), p.y(), f - 1, f - 1);
}

// Gives the icon's place in the print's pixels, or an empty rectangle when there is no icon, no
// label, no overflow or no usable scale. DrawWarningIcons relies on the empty result to skip a
// label.
QRect TPrintArea::WarningIconRect(const TLabelArea* area) const {
    const QImage& icon = designer_->LabelArea_WarningPng;
    if (icon.isNull() || !area) return {};
    TLabelDef* label = area->GetLabelDef();
    const double s = designer_->Scale();
    if (!label || !label->Overflow || !(s > 0)) return {};
    const int iw = icon.width(), ih = icon.height();
    // The icon's centre lies 0.625 icon widths in from the label's far corner, expressed in the
    // label's units. A 16 px icon at scale 5 gives d = 2, which is 10 px on screen; half the icon
    // takes 8 of them, leaving a gap of 2 px.
    const double d = 0.625 * iw / s;
    const TDoublePoint p = label->MapToClient({label->ClientHSize - d, label->ClientVSize - d});
    const int x = RoundPx(p.x * s) + area->Left();
    const int y = RoundPx(p.y * s) + area->Top();
    int left = x - iw / 2, top = y - ih / 2;
    // Keeps the icon inside the print: in a print 100 px wide, a 16 px icon starts at 84 at most.
    // If the print is narrower than the icon, the outer max wins and the icon starts at 0.
    left = std::max(0, std::min(left, width() - iw));
    top = std::max(0, std::min(top, height() - ih));
    return QRect(left, top, iw, ih);
}

void TPrintArea::DrawWarningIcons(QPainter& canvas) {
    const QImage& icon = designer_->LabelArea_WarningPng;
    if (icon.isNull()) return;
    for (TLabelArea* area : labelAreas_) {
        const QRect r = WarningIconRect(area);
        if (!r.isEmpty()) canvas.drawImage(r.topLeft(), icon);
    }
}

void TPrintArea::OwnMouseDown(QMouseEvent* event) {
    designer_->setFocus(Qt::MouseFocusReason);
    TPrintDef* print = GetPrintDef();
    // Pressing on a fixed print, or while prints cannot be selected, passes false and so clears
    // the current selection.
    Select(CanSelect() && print && !print->Fixed);
}

void TPrintArea::OwnMouseMove(QMouseEvent* event) {
    TPrintDef* print = GetPrintDef();
    Hover(CanSelect() && print && !print->Fixed);
}

void TPrintArea::leaveEvent(QEvent* event) {
    TWinArea::leaveEvent(event);
    // During a drag the pointer may leave the print while an element still has the mouse, and that
    // element must stay hovered.
    if (MouseCaptureChild()) return;  // the mouse is held: the element keeps it
    // Leaving the print ends its hover and that of its elements.
    QObject* hovered = designer_->Hovered();
    if (!hovered) return;
    // AreaParent also covers a hovered frame, which counts as belonging to the print of its
    // element. A hover that has already moved to another print is left alone.
    if (hovered == this || AreaParent(hovered) == this) {
        designer_->SetHovered(nullptr);
        // Comes after the hover is cleared, so that the element updates its frame by the new
        // state.
        if (auto* graphic = dynamic_cast<TGraphicArea*>(hovered)) graphic->UpdateFrame();
    }
}

// The handler runs before the merge, so changes it makes to the source menus appear in the result.
// A print on a collage page also gets the two collage menus. popupMenu_ keeps ownership of the
// merged menu, so the caller must not delete it.
QMenu* TPrintArea::RequestPopupMenu() {
    if (designer_->OnShowPopupMenu) designer_->OnShowPopupMenu(this);
    TPrintDef* print = GetPrintDef();
    if (print && print->IsOnCollagePage())
        MergePopupMenus(popupMenu_, {designer_->PrintArea_PopupMenu, designer_->PrintArea_PopupMenuCollage,
                                     designer_->Common_PopupMenu, designer_->Common_PopupMenuCollage});
    else
        MergePopupMenus(popupMenu_, {designer_->PrintArea_PopupMenu, designer_->Common_PopupMenu});
    return popupMenu_.get();
}

void TPrintArea::OwnContextMenu(QPoint globalPos) {
    if (QMenu* menu = RequestPopupMenu()) menu->popup(globalPos);
}

// Looks for the topmost element under the point by going through the children from the top down.
// On a hit pos is rewritten to the element's own coordinates: (120, 80) over an element at (100,
// 50) becomes (20, 30). Without a hit pos stays as it is and the print itself is the target.
IDragTarget* TPrintArea::DragTargetAt(QPoint& pos) {
    const auto& children = GraphicChildren();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        auto* area = dynamic_cast<TGraphicArea*>(*it);
        if (!area || !area->Visible() || !area->BoundsRect().contains(pos)) continue;
        const QPoint local = pos - area->BoundsRect().topLeft();
        // Lying within the bounding rectangle is not enough: where ContainsPoint says no, the
        // search goes on to the elements below.
        if (area->ContainsPoint(local.x(), local.y())) {
            pos = local;
            return area;
        }
    }
    return this;
}
