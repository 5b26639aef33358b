// Picture and label areas: the element's rendering and placeholder text,
// selection and hover with their frames, panning the photo, and the picture
// drags that swap, move and fill photos.
#include "photobook/TempFileManager.h"
#include "photobook/designer/DesignerSupport.h"
#include "photobook/designer/ProductDesigner.h"
#include "pictures/dragdrop/DragObjects.h"

#include <QFontMetricsF>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

using namespace designer;

// ---- TGraphicArea ----------------------------------------------------------------------------------

TGraphicArea::TGraphicArea(TPrintArea* printArea)
    : TPaintExGraphicControl(printArea),
      engine_(std::make_unique<TRenderEngine>()),
      printArea_(printArea),
      designer_(printArea->Designer()) {
    engine_->KeepCache = true;
    engine_->SetRepaintControl(printArea);
    // A picture that arrives later repaints this element only.
    engine_->OnRepaint = [this] { Invalidate(); };
}

// The frame goes first because its destructor can still call this area's engine to end a draft.
// The def's callback captures this area, so it is taken off before the area is gone.
TGraphicArea::~TGraphicArea() {
    frame_.reset();
    if (def_) def_->SetOnChange(nullptr);
}

// Unlike the destructor, this makes no call on the def: the pointer is just dropped, so it suits a
// def that is going away. The destructor then finds def_ null and skips the callback.
void TGraphicArea::ForgetDef() {
    def_ = nullptr;
    frame_.reset();
}

void TGraphicArea::SetGraphicDef(TGraphicDef* def) {
    if (def == def_) return;
    def_ = def;
    // The cached picture belongs to the previous def, so it is dropped even when the new def is
    // null.
    engine_->SetCacheValid(false);
    if (!def_) return;
    def_->SetOnChange([this](TSizeDef* sender, uint8_t kind) { DefChanged(sender, kind); });
    UpdateBounds();
}

// Position and size are rounded apart, so a move alone doesn't change the size in pixels. At scale
// 0.5, left 20.8 and width 100.6 give 10 and 50; the box spans 10 to 59, since QRect counts its
// bottom-right pixel as inside. Rounding the right edge by itself (121.4, so 60.7) would make it
// 51 wide.
void TGraphicArea::UpdateBounds() {
    if (!def_) return;
    const double s = designer_->Scale();
    const int left = RoundPx(def_->GetClientLeft() * s);
    const int top = RoundPx(def_->GetClientTop() * s);
    const int right = left + RoundPx(def_->GetClientWidth() * s);
    const int bottom = top + RoundPx(def_->GetClientHeight() * s);
    SetBounds(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)));
    if (frame_) frame_->UpdatePosition();
}

void TGraphicArea::DefChanged(TSizeDef* sender, uint8_t kind) {
    // Only a move keeps the cached picture, and a move can't make a cache valid again that was
    // already invalid: both conditions must hold.
    engine_->SetCacheValid(engine_->CacheValid() && kind == ckMove);
    designer_->DoChange();
    UpdateBounds();
    Invalidate();
    if (frame_) frame_->Invalidate();
}

// The control's box is larger than a turned element, so the point is turned back into the
// element's own axes and compared with its unturned size. A 100 by 100 pixel element turned by 45
// degrees has a box about 141 wide; the point (5, 5) lies in the box but outside the element.
bool TGraphicArea::ContainsPoint(int x, int y) const {
    if (!def_ || x < 0 || y < 0 || x >= Width() || y >= Height()) return false;
    const double s = designer_->Scale();
    if (!(s > 0)) return false;
    const TDoublePoint p = def_->MapToLocal({x / s, y / s});
    const double px = p.x * s, py = p.y * s;
    return px >= 0 && px < RoundPx(s * def_->ClientHSize) && py >= 0 && py < RoundPx(s * def_->ClientVSize);
}

void TGraphicArea::Select(bool flag) {
    designer_->SetSelected(flag ? this : nullptr);
    UpdateFrame();
}

void TGraphicArea::Hover(bool flag) {
    designer_->SetHovered(flag ? this : nullptr);
    UpdateFrame();
}

bool TGraphicArea::IsSelected() const { return designer_->GetSelected() == this; }

bool TGraphicArea::IsHovered() const { return designer_->Hovered() == this; }

void TGraphicArea::FreeFrame() { frame_.reset(); }

// Selection wins over hover, and kRenderNoColor as the border colour turns frames off altogether.
// An edit frame that still fits is left in place: replacing it during a drag would end that drag,
// since its destructor calls EndDraft.
void TGraphicArea::UpdateFrame() {
    if (designer_->Frame_BorderColor == kRenderNoColor) {
        FreeFrame();
        return;
    }
    if (IsSelected()) {
        const bool collage = def_ && def_->IsOnCollagePage();
        const bool keep = (collage && dynamic_cast<TEditFrame*>(frame_.get())) ||
                          (!collage && dynamic_cast<TSelectFrame*>(frame_.get()));
        if (keep) return;
        FreeFrame();
        // Handles for moving and sizing exist only on a collage page, and there only for an
        // element whose FixedPos is not set; otherwise corner marks are used.
        if (collage && !def_->FixedPos)
            frame_ = std::make_unique<TEditFrame>(this);
        else
            frame_ = std::make_unique<TSelectFrame>(this);
    } else if (IsHovered()) {
        if (dynamic_cast<THighlightFrame*>(frame_.get())) return;
        FreeFrame();
        frame_ = std::make_unique<THighlightFrame>(this);
    } else {
        FreeFrame();
    }
}

void TGraphicArea::DrawEmptyText(QPainter& canvas) {
    if (!def_) return;
    const std::string text = GetEmptyText();
    if (text.empty()) return;
    const double s = designer_->Scale();
    canvas.setFont(designer_->font());
    canvas.setPen(designer_->palette().color(QPalette::WindowText));
    canvas.setBackgroundMode(Qt::TransparentMode);
    const QFontMetricsF metrics(canvas.font(), canvas.device());
    const double tw = metrics.horizontalAdvance(QString::fromStdString(text));
    const double th = metrics.height();
    // The placeholder is drawn whole or not at all. It must fit the unturned element, with a frame
    // width on both sides and 2 pixels to spare: with Frame_Width 10 and a text 70 wide, the
    // element must be wider than 92 pixels.
    if (!(2 * designer_->Frame_Width + tw + 2 < s * def_->ClientHSize && th < s * def_->ClientVSize)) return;
    TRenderEngine::DrawRotatedText(canvas, RoundPx(s * def_->GetClientWidth() / 2),
                                   RoundPx(s * def_->GetClientHeight() / 2), def_->GetAngle(), text);
}

void TGraphicArea::PaintEx(QPainter& canvas) {
    if (def_ && IsEmpty()) DrawEmptyText(canvas);
}

void TGraphicArea::DblClick(QPoint pos) {
    if (designer_->OnDblClick) designer_->OnDblClick(this);
}

// ---- TPictureArea -----------------------------------------------------------------------------------

TPictureArea::TPictureArea(TPrintArea* printArea, TPictureDef* def) : TGraphicArea(printArea) {
    SetGraphicDef(def);
}

TPictureArea::~TPictureArea() { ReleaseSavedPhoto(); }

TPictureDef* TPictureArea::GetGraphicDef() const { return static_cast<TPictureDef*>(def_); }

bool TPictureArea::HasPhoto() const { return def_ && def_->Photo && def_->Photo->HasFile; }

bool TPictureArea::CanEdit() const { return designer_->PictureArea_CanEdit || (def_ && def_->IsOnCollagePage()); }

bool TPictureArea::CanRotate() const { return designer_->PictureArea_CanRotate; }

bool TPictureArea::CanSelect() const { return designer_->PictureArea_CanSelect; }

std::string TPictureArea::GetEmptyText() const { return designer_->PictureArea_EmptyText; }

void TPictureArea::Paint(QPainter& canvas) {
    if (!def_) return;
    engine_->DrawDef(canvas, def_, designer_->Scale(), designer_->PictureArea_Color, "", false,
                     designer_->PictureArea_FrameColor);
    designer_->DoPaint(this);
}

void TPictureArea::MouseDown(QMouseEvent& event, QPoint pos) {
    designer_->setFocus(Qt::MouseFocusReason);
    // Select(false) clears the selection, so pressing a fixed or unselectable picture deselects.
    // This comes before the button test and so holds for the right button too.
    Select(CanSelect() && !IsFixed());
    lastX_ = pos.x();
    lastY_ = pos.y();
    if (event.button() != Qt::LeftButton) {
        SetMouseCapture(false);  // only the left button pans and drags
        return;
    }
    if (HasPhoto()) SetScreenCursor(designer_->PictureArea_CursorImageMove);
}

void TPictureArea::HoverMove(QPoint pos) {
    SetCursor(HasPhoto() ? designer_->PictureArea_CursorImage : designer_->PictureArea_Cursor);
    Hover(CanSelect() && !IsFixed());
}

// With the left button held, moves inside the element pan the photo, and the first move outside it
// turns the press into a picture drag. With PictureArea_AutoStartDrag off, panning goes on beyond
// the edge.
void TPictureArea::MouseMove(QMouseEvent& event, QPoint pos) {
    if (MouseCapture() && (event.buttons() & Qt::LeftButton)) {
        if (!designer_->PictureArea_AutoStartDrag || ContainsPoint(pos.x(), pos.y()))
            PanPhoto(pos.x(), pos.y());
        else
            StartPictureDrag(event.globalPosition().toPoint());
        return;
    }
    HoverMove(pos);
}

void TPictureArea::MouseUp(QMouseEvent& event, QPoint pos) {
    SetScreenCursor(crDefault);
    HoverMove(pos);
}

void TPictureArea::PanPhoto(int x, int y) {
    if (!def_ || (x == lastX_ && y == lastY_)) return;
    const double s = designer_->Scale();
    if (!(s > 0)) return;
    // Screen pixels become model units and are then turned into the element's axes, so the photo
    // follows the pointer in a turned element too. At scale 0.5, a move of 10 pixels is 20 units.
    const TDoublePoint move{(x - lastX_) / s, (y - lastY_) / s};
    def_->Photo->PanBy(def_->RotateToLocal(move), designer_->PictureArea_PosAlign);
    lastX_ = x;
    lastY_ = y;
}

void TPictureArea::StartPictureDrag(QPoint globalPos) {
    if (!designer_->PictureArea_AutoStartDrag || !HasPhoto()) return;
    // One picture drag at a time, in the whole program.
    TDragManager& manager = GetDragManager();
    if (manager.Dragging()) return;
    const TPhotoDef& photo = *def_->Photo;
    auto object = std::make_unique<TPhotoFileDragObject>(printArea_);
    object->AddFile(photo.FileName, photo.OriginalFileName, 1, photo.IsTemp, photo.UneditedFileName);
    // Tells the receiving DragDrop that this area will come back in EndDrag for the replaced
    // photo, so the hold on its file must last beyond the drop.
    object->FromPictureArea = true;
    SetScreenCursor(crDefault);
    manager.BeginDrag(this, std::move(object), globalPos);
}

// Puts back the state of a press that never left the element. lastX_ and lastY_ are untouched, so
// the next move pans by the whole distance from the last panned point.
void TPictureArea::ResumePanning() {
    Select(CanSelect() && !IsFixed());
    Hover(CanSelect() && !IsFixed());
    SetMouseCapture(true);
    SetScreenCursor(crDefault);
    SetScreenCursor(designer_->PictureArea_CursorImageMove);
}

void TPictureArea::DragOver(TDragObject* source, QPoint pos, TDragState state, bool& accept) {
    auto* files = dynamic_cast<TPhotoFileDragObject*>(source);
    if (!designer_->PictureArea_AutoDragDrop || !files || files->FileCount() == 0) {
        accept = false;
        if (designer_->OnDragOver) designer_->OnDragOver(this, source, pos.x(), pos.y(), state, accept);
        return;
    }
    accept = true;
    if (state == dsDragLeave) return;
    TDragManager& manager = GetDragManager();
    if (manager.DragSource() == this && manager.DragObject() == source) {
        // The photo came back into its own area: no drop, the panning goes on.
        manager.CancelDrag();
        // The manager was given the drag object in StartPictureDrag, so source is not used any
        // more once the drag is cancelled.
        ResumePanning();
        return;
    }
    Hover(true);
}

// The release must come first because it finds the file by SavedFileName, which is cleared next.
void TPictureArea::ClearSavedPhoto() {
    ReleaseSavedPhoto();
    SavedFileName.clear();
    SavedOriginalFileName.clear();
    SavedUneditedFileName.clear();
    SavedIsTemp = false;
}

// The flag allows one release for each AddRef, although the destructor, EndDrag, the next DragDrop
// and the timer set in DragDrop can all get here.
void TPictureArea::ReleaseSavedPhoto() {
    if (!savedHold_) return;
    savedHold_ = false;
    GetTempFileManager().Release(SavedFileName);
}

void TPictureArea::DragDrop(TDragObject* source, QPoint pos) {
    // A drop this area does not take leaves no photo of an earlier one to swap.
    ClearSavedPhoto();
    auto* files = dynamic_cast<TPhotoFileDragObject*>(source);
    // A collage area that already has a photo takes only one dragged from a picture area, so that
    // the two can be swapped; other files go to OnDragDrop. An empty collage area, or an area off
    // a collage page, takes both kinds.
    const bool take = designer_->PictureArea_AutoDragDrop && files && files->FileCount() > 0 && def_ &&
                      (!def_->IsOnCollagePage() || !HasPhoto() || files->FromPictureArea);
    if (!take) {
        if (designer_->OnDragDrop) designer_->OnDragDrop(this, source, pos.x(), pos.y());
        return;
    }
    TPhotoDef& photo = *def_->Photo;
    // Copied before SetPhoto overwrites them; the source area's EndDrag reads these fields to
    // complete the swap.
    SavedFileName = photo.FileName;
    SavedOriginalFileName = photo.OriginalFileName;
    SavedUneditedFileName = photo.UneditedFileName;
    SavedIsTemp = photo.IsTemp;
    // The saved photo keeps its temporary file alive until the source has taken it.
    if (SavedIsTemp && !SavedFileName.empty()) {
        GetTempFileManager().AddRef(SavedFileName);
        savedHold_ = true;
    }
    const TPhotoFileData first = *files->Files.Items(0);
    TPhotoDef::TPhotoSource picture;
    picture.FileName = first.FileName;
    picture.OriginalFileName = first.SourceFileName;
    picture.IsTemp = first.IsTemp;
    picture.UneditedFileName = first.UneditedFileName;
    picture.PosAlign = paDefault;
    photo.SetPhoto(picture);
    Select(true);
    // The used file leaves the list, so OnDragDrop below gets just the rest: of three dropped
    // files, the first lands here and two are passed on.
    files->RemoveFile(0);
    if (!files->FromPictureArea) {
        ReleaseSavedPhoto();  // no picture area will ask for it
    } else if (savedHold_) {
        // Once the drag has ended the hold is not needed, whoever took the photo.
        QPointer<QObject> self(this);
        // A zero timer fires once control is back in the event loop. If EndDrag has released the
        // photo by then, savedHold_ is false and nothing happens.
        QTimer::singleShot(0, this, [this, self] {
            if (self) ReleaseSavedPhoto();
        });
    }
    if (files->FileCount() > 0 && designer_->OnDragDrop) designer_->OnDragDrop(this, source, pos.x(), pos.y());
}

// Runs in the source area and relies on the target's DragDrop having run before it, since that
// fills the Saved fields read here. Without a target, nothing was dropped and the photo stays.
void TPictureArea::EndDrag(IDragTarget* target, QPoint pos) {
    // The press that started the drag ended with it.
    SetMouseCapture(false);
    if (!designer_->PictureArea_AutoStartDrag || !target || !def_) return;
    TPhotoDef::TPhotoSource picture;
    picture.PosAlign = paOutsideDefault;
    auto* other = dynamic_cast<TPictureArea*>(target);
    if (other && !other->SavedFileName.empty()) {
        // The two areas swap their photos.
        picture.FileName = other->SavedFileName;
        picture.OriginalFileName = other->SavedOriginalFileName;
        picture.UneditedFileName = other->SavedUneditedFileName;
        picture.IsTemp = other->SavedIsTemp;
        def_->Photo->SetPhoto(picture);
        // Comes after SetPhoto: releasing sooner could let the temporary file go before this area
        // has taken it.
        other->ReleaseSavedPhoto();
    } else {
        // The photo has moved.
        def_->Photo->SetPhoto(picture);
    }
}

// Nothing to undo: the photo stays in the def until EndDrag.
void TPictureArea::DragCanceled() {}

// The handler runs before the merge, so changes it makes to the source menus show up in the
// result. The merged menu stays owned by popupMenu_; the caller must not delete it.
QMenu* TPictureArea::RequestPopupMenu() {
    if (designer_->OnShowPopupMenu) designer_->OnShowPopupMenu(this);
    if (def_ && def_->IsOnCollagePage())
        MergePopupMenus(popupMenu_, {designer_->PictureArea_PopupMenu, designer_->PictureArea_PopupMenuCollage,
                                     designer_->Common_PopupMenu, designer_->Common_PopupMenuCollage});
    else
        MergePopupMenus(popupMenu_, {designer_->PictureArea_PopupMenu, designer_->Common_PopupMenu});
    return popupMenu_.get();
}

// ---- TLabelArea ---------------------------------------------------------------------------------------

TLabelArea::TLabelArea(TPrintArea* printArea, TLabelDef* def) : TGraphicArea(printArea) {
    SetGraphicDef(def);
    SetCursor(designer_->LabelArea_Cursor);
    Hint = designer_->LabelArea_WarningHint;
    // The hint warns of overflowing text, so it is shown only while the def has Overflow set;
    // DefChanged keeps this up to date.
    ShowHint = def && def->Overflow;
}

TLabelDef* TLabelArea::GetLabelDef() const { return static_cast<TLabelDef*>(def_); }

bool TLabelArea::CanEdit() const { return designer_->LabelArea_CanEdit || (def_ && def_->IsOnCollagePage()); }

bool TLabelArea::CanRotate() const { return designer_->LabelArea_CanRotate; }

bool TLabelArea::CanSelect() const { return designer_->LabelArea_CanSelect; }

std::string TLabelArea::GetEmptyText() const { return designer_->LabelArea_EmptyText; }

bool TLabelArea::IsEmpty() const {
    const TLabelDef* label = GetLabelDef();
    return !label || label->Lines.empty();
}

void TLabelArea::Paint(QPainter& canvas) {
    if (!def_) return;
    engine_->DrawDef(canvas, def_, designer_->Scale(), designer_->LabelArea_Color, "", false, kRenderNoColor);
    designer_->DoPaint(this);
}

// The icon's place is taken before the base call, which may move the element. Old and new
// rectangles are both repainted; with just the new one, the old icon could stay on screen.
void TLabelArea::DefChanged(TSizeDef* sender, uint8_t kind) {
    const QRect iconBefore = printArea_->WarningIconRect(this);
    TGraphicArea::DefChanged(sender, kind);
    ShowHint = GetLabelDef() && GetLabelDef()->Overflow;
    printArea_->update(iconBefore);
    printArea_->update(printArea_->WarningIconRect(this));
}

void TLabelArea::MouseDown(QMouseEvent& event, QPoint pos) {
    designer_->setFocus(Qt::MouseFocusReason);
    Select(CanSelect() && !IsFixed());
}

void TLabelArea::MouseMove(QMouseEvent& event, QPoint pos) {
    if (MouseCapture() && (event.buttons() & Qt::LeftButton)) return;
    Hover(CanSelect() && !IsFixed());
}

// Labels take no photos themselves: a drag is refused unless the designer's handler sets accept.
void TLabelArea::DragOver(TDragObject* source, QPoint pos, TDragState state, bool& accept) {
    accept = false;
    if (designer_->OnDragOver) designer_->OnDragOver(this, source, pos.x(), pos.y(), state, accept);
}

void TLabelArea::DragDrop(TDragObject* source, QPoint pos) {
    if (designer_->OnDragDrop) designer_->OnDragDrop(this, source, pos.x(), pos.y());
}

QMenu* TLabelArea::RequestPopupMenu() {
    if (designer_->OnShowPopupMenu) designer_->OnShowPopupMenu(this);
    if (def_ && def_->IsOnCollagePage())
        MergePopupMenus(popupMenu_, {designer_->LabelArea_PopupMenu, designer_->LabelArea_PopupMenuCollage,
                                     designer_->Common_PopupMenu, designer_->Common_PopupMenuCollage});
    else
        MergePopupMenus(popupMenu_, {designer_->LabelArea_PopupMenu, designer_->Common_PopupMenu});
    return popupMenu_.get();
}
