#pragma once
// The product designer: the on-screen editor of one page definition. The user
// selects, moves, resizes, rotates and deletes its elements, pans and zooms the
// photos inside picture areas and drops pictures onto them. The photo-products
// screen and the photo-book editor each host one, set its properties and
// handle its events.
//
// The designer mirrors the model as a tree: one page area for the page, one
// print area per print, and inside each print area one picture area per
// picture field and one label area per text field. Page and print areas are
// widgets; picture and label areas and the overlay frames over the selected or
// hovered element are windowless controls of ours, painted by their print area
// (the element areas first, then the overlay pass) and hit-tested there in
// reverse stacking order. The model tells the areas of every change and of
// every insertion and deletion in its lists; the designer changes the model
// only through the model's own operations.
//
// Lengths: the model in millimetres, areas in pixels; Scale is pixels per
// millimetre and is the same in the whole tree. Main thread only.
#include "photobook/ProductDef.h"
#include "photobook/render/RenderEngine.h"
#include "pictures/dragdrop/Cursors.h"
#include "pictures/dragdrop/DragManager.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

class QMenu;
class QMouseEvent;
class QPainter;
class TContainerWinControl;
class TGraphicArea;
class TGraphicFrame;
class TLabelArea;
class TPageArea;
class TPictureArea;
class TPrintArea;
class TProductDesigner;

// Events: Sender is the designer or the area named in each event's comment.
using TDesignerNotifyEvent = std::function<void(QObject* sender)>;
using TDesignerDragOverEvent =
    std::function<void(QObject* sender, TDragObject* source, int x, int y, TDragState state, bool& accept)>;
using TDesignerDragDropEvent = std::function<void(QObject* sender, TDragObject* source, int x, int y)>;

// Composes an area's own popup menu from source menus, in order: a "-"
// separator between the items of two sources, each top-level item copied
// with its caption, action, check mark, enabled and visible state and tag
// (sub-items are not copied). With every source null the menu goes.
void MergePopupMenus(std::unique_ptr<QMenu>& menu, std::initializer_list<QMenu*> sources);

// ---- windowless controls ----------------------------------------------------------------------

// A control without a window of its own: its container paints it (Paint in
// the normal pass, PaintEx in the overlay pass) and hands it the mouse where
// it takes the hit. Bounds are in the container's client pixels.
class TPaintExGraphicControl : public QObject {
public:
    explicit TPaintExGraphicControl(TContainerWinControl* parent);
    ~TPaintExGraphicControl() override;

    TContainerWinControl* Parent() const { return parent_; }
    QRect BoundsRect() const { return bounds_; }
    // Moves the control; the parent repaints where it was and where it is.
    void SetBounds(const QRect& bounds);
    int Left() const { return bounds_.left(); }
    int Top() const { return bounds_.top(); }
    int Width() const { return bounds_.width(); }
    int Height() const { return bounds_.height(); }
    QRect ClientRect() const { return QRect(0, 0, bounds_.width(), bounds_.height()); }
    // Pixels the control may draw beyond its bounds on every side (a frame's
    // outline on the element's rounded edge); they are repainted with it.
    int PaintOverflow = 0;
    // The bounds grown by the overflow: what the control's paints may touch.
    QRect PaintRect() const;
    bool Visible() const { return visible_; }
    void SetVisible(bool value);
    TCursor Cursor() const { return cursor_; }
    void SetCursor(TCursor value);
    std::string Hint;
    bool ShowHint = false;
    // Asks the parent to repaint the control (rect: a part, in client pixels).
    void Invalidate();
    void Invalidate(const QRect& rect);
    void BringToFront();
    // The mouse is this control's until released (the parent's mouse capture).
    bool MouseCapture() const;
    void SetMouseCapture(bool value);
    // The painter of a paint in progress (for paint event handlers), else null.
    QPainter* Canvas() const { return canvas_; }

    virtual void Paint(QPainter& canvas) {}
    // The overlay, drawn in the container's overlay pass.
    virtual void PaintEx(QPainter& canvas) {}
    // Whether the point (client pixels) takes the mouse; elsewhere it reaches
    // the control below.
    virtual bool HitTest(QPoint pos) const { return true; }
    // Mouse handlers; pos in client pixels.
    virtual void MouseDown(QMouseEvent& event, QPoint pos) {}
    virtual void MouseMove(QMouseEvent& event, QPoint pos) {}
    virtual void MouseUp(QMouseEvent& event, QPoint pos) {}
    virtual void DblClick(QPoint pos) {}
    virtual void MouseLeave() {}
    // The menu of a right click, composed when asked; null for none.
    virtual QMenu* RequestPopupMenu() { return nullptr; }

private:
    friend class TContainerWinControl;
    TContainerWinControl* parent_;
    QRect bounds_;
    bool visible_ = true;
    TCursor cursor_ = crDefault;
    QPainter* canvas_ = nullptr;
};

// A widget that paints itself and its windowless children and then runs an
// overlay pass: the paint-ex event, each child's PaintEx, AfterPaintEx.
class TContainerWinControl : public QWidget {
public:
    explicit TContainerWinControl(QWidget* parent);
    ~TContainerWinControl() override;

    // The windowless children in stacking order (index 0 at the bottom).
    const std::vector<TPaintExGraphicControl*>& GraphicChildren() const { return graphic_; }
    // The topmost visible child that takes the point, null when none does.
    TPaintExGraphicControl* GraphicChildAt(QPoint pos) const;
    // Puts the children in the given order (those not named keep theirs, above).
    void ReorderGraphicChildren(const std::vector<TPaintExGraphicControl*>& bottom);
    TPaintExGraphicControl* MouseCaptureChild() const { return capture_.data(); }
    void SetMouseCaptureChild(TPaintExGraphicControl* child);
    QPainter* Canvas() const { return canvas_; }
    // The cursor the control shows where no child shows one.
    void SetOwnCursor(TCursor cursor);
    TCursor OwnCursor() const { return ownCursor_; }
    void ApplyCursor();

protected:
    // The method the overlay pass runs first, null for none.
    virtual TDesignerNotifyEvent GetPaintExEvent() const { return nullptr; }
    // The rest of the overlay pass (the children's frames, AfterPaintEx) runs.
    virtual bool PaintsOverlays() const { return true; }
    virtual void AfterPaintEx(QPainter& canvas) {}
    // The control's own paint, before its children.
    virtual void PaintContent(QPainter& canvas) {}
    // The control's own mouse handling where no child takes the mouse.
    virtual void OwnMouseDown(QMouseEvent* event) {}
    virtual void OwnMouseMove(QMouseEvent* event) {}
    virtual void OwnMouseUp(QMouseEvent* event) {}
    virtual void OwnDblClick(QMouseEvent* event) {}
    virtual void OwnContextMenu(QPoint globalPos) {}

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;

private:
    friend class TPaintExGraphicControl;
    void AddGraphicChild(TPaintExGraphicControl* child);
    void RemoveGraphicChild(TPaintExGraphicControl* child);
    void SetMouseControl(TPaintExGraphicControl* child);
    void PaintOverlays(QPainter& canvas, const QRect& dirty);

    std::vector<TPaintExGraphicControl*> graphic_;
    QPointer<TPaintExGraphicControl> capture_;       // holds the mouse while a button is down
    QPointer<TPaintExGraphicControl> mouseControl_;  // the child under the mouse
    TCursor ownCursor_ = crDefault;
    QPainter* canvas_ = nullptr;
};

// ---- page and print areas ----------------------------------------------------------------------

// A page or print area: a widget that shows its definition with its own render
// engine and takes drops for the host.
class TWinArea : public TContainerWinControl, public IDragTarget {
public:
    TWinArea(QWidget* parent, TProductDesigner* designer);
    ~TWinArea() override;

    TAreaDef* Def() const { return def_; }
    TProductDesigner* Designer() const { return designer_; }
    TRenderEngine& Engine() { return *engine_; }
    virtual bool CanEdit() const { return false; }
    virtual bool CanSelect() const { return false; }
    virtual void UpdateBounds() {}
    // The area's own popup menu as last composed (null before or without one).
    QMenu* PopupMenu() const { return popupMenu_.get(); }
    int Tag = 0;

    void DragOver(TDragObject* source, QPoint pos, TDragState state, bool& accept) override;
    void DragDrop(TDragObject* source, QPoint pos) override;

protected:
    void SetDef(TAreaDef* def);
    virtual void DefChanged(TSizeDef* sender, uint8_t kind);
    // The model freed the definition: the area lets go of it without touching it.
    virtual void ForgetDef() { def_ = nullptr; }
    TDesignerNotifyEvent GetPaintExEvent() const override;
    bool PaintsOverlays() const override;
    void OwnDblClick(QMouseEvent* event) override;

    TAreaDef* def_ = nullptr;
    std::unique_ptr<TRenderEngine> engine_;
    TProductDesigner* designer_;
    std::unique_ptr<QMenu> popupMenu_;
};

class TPrintArea : public TWinArea {
public:
    TPrintArea(TPageArea* pageArea, TPrintDef* def);
    ~TPrintArea() override;

    TPrintDef* GetPrintDef() const;
    void SetPrintDef(TPrintDef* def);
    const std::vector<TPictureArea*>& PictureAreas() const { return pictureAreas_; }
    const std::vector<TLabelArea*>& LabelAreas() const { return labelAreas_; }
    TPictureArea* PictureArea(int index) const { return pictureAreas_.at(static_cast<size_t>(index)); }
    TLabelArea* LabelArea(int index) const { return labelAreas_.at(static_cast<size_t>(index)); }
    TPictureArea* AddPictureArea(TPictureDef* def, int index);
    TLabelArea* AddLabelArea(TLabelDef* def, int index);
    // Stacks the picture areas in list order, index 0 at the bottom, beneath
    // the label areas and the frames.
    void ReorderPictureAreas();
    void Select(bool flag);
    void Hover(bool flag);
    bool CanEdit() const override;
    bool CanSelect() const override;
    void UpdateBounds() override;
    QMenu* RequestPopupMenu();

    bool ShowGrid = false;
    int GridSpacing = 10;  // pixels
    TColor GridColor = 0;
    void SetShowGrid(bool value);

    // Drags over an element area go to it; elsewhere to the print itself.
    IDragTarget* DragTargetAt(QPoint& pos) override;
    // Where a label's warning icon is drawn (client pixels), empty without one.
    QRect WarningIconRect(const TLabelArea* label) const;
    // The model freed this print: the areas below let go of theirs too.
    void ForgetDef() override;

protected:
    void PaintContent(QPainter& canvas) override;
    void AfterPaintEx(QPainter& canvas) override;
    void OwnMouseDown(QMouseEvent* event) override;
    void OwnMouseMove(QMouseEvent* event) override;
    void OwnContextMenu(QPoint globalPos) override;
    void resizeEvent(QResizeEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void PictureInserted(int index);
    void LabelInserted(int index);
    void PictureDeleted(int index);
    void LabelDeleted(int index);
    void ClearChildAreas();
    void DrawGrid(QPainter& canvas);
    void DrawSelection(QPainter& canvas);
    void DrawWarningIcons(QPainter& canvas);
    void PlaceChildren();

    std::vector<TPictureArea*> pictureAreas_;  // owned
    std::vector<TLabelArea*> labelAreas_;      // owned
};

class TPageArea : public TWinArea {
public:
    TPageArea(TProductDesigner* designer);
    ~TPageArea() override;

    TPageDef* GetPageDef() const;
    void SetPageDef(TPageDef* def);
    const std::vector<TPrintArea*>& PrintAreas() const { return printAreas_; }
    TPrintArea* PrintArea(int index) const { return printAreas_.at(static_cast<size_t>(index)); }
    TPrintArea* AddPrintArea(TPrintDef* def, int index);
    void UpdateBounds() override;
    QMenu* RequestPopupMenu();

protected:
    void PaintContent(QPainter& canvas) override;
    void OwnMouseDown(QMouseEvent* event) override;
    void OwnContextMenu(QPoint globalPos) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void PrintInserted(int index);
    void PrintDeleted(int index);
    void ClearPrintAreas();

    std::vector<TPrintArea*> printAreas_;  // owned
};

// ---- element areas -----------------------------------------------------------------------------

// A picture or text field of a print, placed over the element's rotated
// bounding box. Only the rotated element itself takes the mouse.
class TGraphicArea : public TPaintExGraphicControl, public IDragTarget {
public:
    explicit TGraphicArea(TPrintArea* printArea);
    ~TGraphicArea() override;

    TGraphicDef* GraphicDef() const { return def_; }
    TPrintArea* PrintArea() const { return printArea_; }
    TProductDesigner* Designer() const { return designer_; }
    TRenderEngine& Engine() { return *engine_; }
    TGraphicFrame* Frame() const { return frame_.get(); }
    QMenu* PopupMenu() const { return popupMenu_.get(); }

    void SetGraphicDef(TGraphicDef* def);
    void UpdateBounds();
    // The point (client pixels) lies on the rotated element.
    bool ContainsPoint(int x, int y) const;
    void Select(bool flag);
    void Hover(bool flag);
    bool IsSelected() const;
    bool IsHovered() const;
    // Chooses, keeps, replaces or frees the overlay frame (selection and hover).
    void UpdateFrame();
    void FreeFrame();
    void DrawEmptyText(QPainter& canvas);

    virtual bool CanEdit() const = 0;
    virtual bool CanRotate() const = 0;
    virtual bool CanSelect() const = 0;
    virtual std::string GetEmptyText() const = 0;
    // The element is "fixed" (not selectable by the mouse).
    bool IsFixed() const { return def_ && def_->Fixed; }
    // The model freed the element.
    void ForgetDef();

    bool HitTest(QPoint pos) const override { return ContainsPoint(pos.x(), pos.y()); }
    void DblClick(QPoint pos) override;
    void PaintEx(QPainter& canvas) override;

protected:
    virtual void DefChanged(TSizeDef* sender, uint8_t kind);
    virtual bool IsEmpty() const = 0;
    void InvalidateWithFrame(const QRect& oldBounds);

    TGraphicDef* def_ = nullptr;
    std::unique_ptr<TRenderEngine> engine_;
    TPrintArea* printArea_;
    TProductDesigner* designer_;
    std::unique_ptr<TGraphicFrame> frame_;
    std::unique_ptr<QMenu> popupMenu_;
    int lastX_ = 0;
    int lastY_ = 0;
};

class TPictureArea : public TGraphicArea, public IDragSource {
public:
    TPictureArea(TPrintArea* printArea, TPictureDef* def);
    ~TPictureArea() override;

    TPictureDef* GetGraphicDef() const;
    bool HasPhoto() const;
    void PanPhoto(int x, int y);
    // Starts a drag of the photo out of the area (when allowed and none runs).
    void StartPictureDrag(QPoint globalPos);
    void ResumePanning();

    bool CanEdit() const override;
    bool CanRotate() const override;
    bool CanSelect() const override;
    std::string GetEmptyText() const override;

    // The photo the area held before the last drop onto it.
    std::string SavedFileName, SavedOriginalFileName, SavedUneditedFileName;
    bool SavedIsTemp = false;
    // Lets go of the saved photo's hold on its temporary file.
    void ReleaseSavedPhoto();

    void Paint(QPainter& canvas) override;
    void MouseDown(QMouseEvent& event, QPoint pos) override;
    void MouseMove(QMouseEvent& event, QPoint pos) override;
    void MouseUp(QMouseEvent& event, QPoint pos) override;
    QMenu* RequestPopupMenu() override;

    void DragOver(TDragObject* source, QPoint pos, TDragState state, bool& accept) override;
    void DragDrop(TDragObject* source, QPoint pos) override;
    void EndDrag(IDragTarget* target, QPoint pos) override;
    void DragCanceled() override;

protected:
    bool IsEmpty() const override { return !HasPhoto(); }

private:
    void HoverMove(QPoint pos);
    void ClearSavedPhoto();
    bool savedHold_ = false;  // the saved photo holds a reference on its temporary file
};

class TLabelArea : public TGraphicArea {
public:
    TLabelArea(TPrintArea* printArea, TLabelDef* def);

    TLabelDef* GetLabelDef() const;
    bool CanEdit() const override;
    bool CanRotate() const override;
    bool CanSelect() const override;
    std::string GetEmptyText() const override;

    void Paint(QPainter& canvas) override;
    void MouseDown(QMouseEvent& event, QPoint pos) override;
    void MouseMove(QMouseEvent& event, QPoint pos) override;
    QMenu* RequestPopupMenu() override;
    void DragOver(TDragObject* source, QPoint pos, TDragState state, bool& accept) override;
    void DragDrop(TDragObject* source, QPoint pos) override;

protected:
    void DefChanged(TSizeDef* sender, uint8_t kind) override;
    bool IsEmpty() const override;
};

// ---- frames ------------------------------------------------------------------------------------

// The overlay over the selected or hovered element: a child of the print
// area, placed over the element area grown by its margin.
class TGraphicFrame : public TPaintExGraphicControl {
public:
    explicit TGraphicFrame(TGraphicArea* area);
    TGraphicArea* Area() const { return area_; }
    int Margin() const { return margin_; }
    virtual void UpdatePosition();
    bool HitTest(QPoint pos) const override { return false; }

protected:
    // The element's corners in frame pixels: top-left, top-right, bottom-right, bottom-left.
    bool Corners(std::array<QPoint, 4>& corners) const;
    // The element's own x and y axes as pixel vectors of a length.
    QPoint AxisX(double length) const;
    QPoint AxisY(double length) const;

    TGraphicArea* area_;
    TProductDesigner* designer_;
    int margin_ = 0;
};

class THighlightFrame : public TGraphicFrame {
public:
    explicit THighlightFrame(TGraphicArea* area);
    void PaintEx(QPainter& canvas) override;
};

class TSelectFrame : public TGraphicFrame {
public:
    explicit TSelectFrame(TGraphicArea* area);
    void PaintEx(QPainter& canvas) override;
    // The length of the corner marks in pixels.
    int MarkLength() const;
};

class TEditFrame : public TGraphicFrame {
public:
    explicit TEditFrame(TGraphicArea* area);
    ~TEditFrame() override;

    void UpdatePosition() override;
    // The handle code at a frame pixel: 0 off the map.
    uint8_t GetHitCode(int x, int y);
    void SetHandle(uint8_t code);
    uint8_t Handle() const { return handle_; }
    // A drag step of the current handle to the frame pixel (x, y).
    void DragHandle(Qt::KeyboardModifiers shift, int x, int y);
    // The sizing cursor of a handle direction (radians) turned with the element.
    TCursor CursorForAngle(double base) const;
    // The handle map is built for the frame's present geometry.
    bool MapsValid() const { return mapValid_; }
    // The handle map (red byte = code), built first when stale.
    const QImage& HandleMap();
    // The hatch pattern: 8 x 8, rows $88 and $22 by turns.
    const QImage& Pattern() const { return pattern_; }
    // A handle is being dragged (pressed on the frame, not yet released).
    bool Dragging() const { return dragging_; }

    bool HitTest(QPoint pos) const override;
    void PaintEx(QPainter& canvas) override;
    void MouseDown(QMouseEvent& event, QPoint pos) override;
    void MouseMove(QMouseEvent& event, QPoint pos) override;
    void MouseUp(QMouseEvent& event, QPoint pos) override;

private:
    // What the frame's pictures are drawn from; a move of the element keeps it.
    struct TGeometry {
        double W = 0, H = 0, Angle = 0, Scale = 0;
        int FrameW = 0, FrameH = 0, F = 0;
        bool CanRotate = false;
        TColor Colors[3] = {0, 0, 0};
        bool operator==(const TGeometry&) const = default;
    };
    // The points the handles and the map are made of, in frame pixels.
    struct TPoints {
        std::array<QPoint, 4> C;
        QPoint X, Y, N, V, L, R, T, B, U;
    };
    TGeometry CurrentGeometry() const;
    bool GetPoints(TPoints& points) const;
    void BuildOverlay();
    void BuildHandleMap();
    // The drag of a handle is over: the element's picture at full quality again.
    void EndDraft();
    // An image of the frame's size over a buffer that only grows.
    static QImage ImageOver(std::vector<uchar>& buffer, int width, int height, QImage::Format format);

    QImage pattern_;  // 1 bit per pixel
    QImage map_;      // the handle map: red byte = code
    QImage overlay_;  // band, handles and outline over transparency, composed once per geometry
    std::vector<uchar> mapBuffer_, overlayBuffer_;
    bool mapValid_ = false;
    bool overlayValid_ = false;
    TGeometry mapBuilt_, overlayBuilt_;
    double anchorX_ = 0;
    double anchorY_ = 0;
    uint8_t handle_ = 0;
    bool dragging_ = false;
};

// ---- the designer ---------------------------------------------------------------------------------

class TProductDesigner : public TContainerWinControl {
public:
    explicit TProductDesigner(QWidget* parent = nullptr);
    ~TProductDesigner() override;

    TPageDef* GetPageDef() const;
    void SetPageDef(TPageDef* value);
    TPageArea* PageArea() const { return pageArea_; }
    double Scale() const { return scale_; }
    void SetScale(double value) { scale_ = value; }  // by the page area's layout
    int ExtraSpace() const { return extraSpace_; }
    void SetExtraSpace(int value);

    // The selection (any area kind); with AlwaysSelectPicture and nothing
    // selected, reading it selects the first picture area.
    QObject* GetSelected();
    void SetSelected(QObject* area);
    // The selection as it stands, without picking one.
    QObject* SelectedArea() const { return selected_.data(); }
    QObject* Hovered() const { return hovered_.data(); }
    void SetHovered(QObject* area);

    TPictureArea* FirstPictureArea() const;
    TPictureArea* FirstEmptyPictureArea() const;
    // Where a picture chosen outside the designer goes.
    TPictureArea* NextPictureTarget();
    // The area that shows a definition, null when none does.
    QObject* FindArea(const TSizeDef* def) const;
    void MovePhoto(double dx, double dy);
    void ZoomPhoto(double factor);
    bool CanMovePhotoLeft();
    bool CanMovePhotoRight();
    bool CanMovePhotoUp();
    bool CanMovePhotoDown();
    bool CanZoomPhotoIn();
    bool CanZoomPhotoOut();

    int GridDistance() const { return gridDistance_; }
    void SetGridDistance(int value);
    bool PaintGrid() const { return paintGrid_; }
    void SetPaintGrid(bool value);
    TColor GridColor() const { return gridColor_; }
    void SetGridColor(TColor value);

    // The areas paint a copy of the page (a thumbnail): the overlay pass only
    // runs the paint-ex event (no frames, selection or warning icons).
    bool HideOverlays = false;

    // Published properties and their defaults.
    bool AlwaysSelectPicture = false;
    TColor Frame_Color = 0;
    TColor Frame_CornerColor = 0xFF;
    TColor Frame_BorderColor = 0;  // clNone switches every element frame off
    int Frame_Width = 8;
    QMenu* Common_PopupMenu = nullptr;
    QMenu* Common_PopupMenuCollage = nullptr;
    TColor PageArea_Color = 0xFFFFFF;
    QMenu* PageArea_PopupMenu = nullptr;
    bool PrintArea_CanEdit = false;
    bool PrintArea_CanSelect = false;
    TColor PrintArea_Color = 0xFFFFFF;
    TPosAlign PrintArea_PosAlign = paOutside;  // stored only
    QMenu* PrintArea_PopupMenu = nullptr;
    QMenu* PrintArea_PopupMenuCollage = nullptr;
    TCursor PrintArea_Cursor = crDefault;
    bool PictureArea_CanEdit = false;
    bool PictureArea_CanRotate = false;
    bool PictureArea_CanSelect = false;
    TColor PictureArea_Color = 0xFFFFFF;
    TColor PictureArea_FrameColor = kRenderNoColor;
    TPosAlign PictureArea_PosAlign = paOutside;
    std::string PictureArea_EmptyText;
    QMenu* PictureArea_PopupMenu = nullptr;
    QMenu* PictureArea_PopupMenuCollage = nullptr;
    bool PictureArea_AutoDragDrop = true;
    bool PictureArea_AutoStartDrag = true;
    TCursor PictureArea_Cursor = crHandPoint;
    TCursor PictureArea_CursorImage = crPictureImage;
    TCursor PictureArea_CursorImageMove = crPictureImageMove;
    bool LabelArea_CanEdit = false;
    bool LabelArea_CanSelect = false;
    bool LabelArea_CanRotate = false;
    TColor LabelArea_Color = 0xFFFFFF;
    std::string LabelArea_EmptyText;
    QImage LabelArea_WarningPng;  // null: none
    std::string LabelArea_WarningHint;
    QMenu* LabelArea_PopupMenu = nullptr;
    QMenu* LabelArea_PopupMenuCollage = nullptr;
    TCursor LabelArea_Cursor = crHandPoint;

    TDesignerNotifyEvent OnChange;       // Sender: the designer
    TDesignerNotifyEvent OnDblClick;     // Sender: the area
    TDesignerDragOverEvent OnDragOver;   // Sender: the area
    TDesignerDragDropEvent OnDragDrop;   // Sender: the area
    TDesignerNotifyEvent OnPaint;        // Sender: the designer, or the area that rendered
    TDesignerNotifyEvent OnPaintEx;      // Sender: the page or print area
    TDesignerNotifyEvent OnSelect;       // Sender: the designer
    TDesignerNotifyEvent OnShowPopupMenu;  // Sender: the area

    // What the areas report to the designer.
    void DoChange();
    void DoPaint(QObject* sender);

protected:
    void PaintContent(QPainter& canvas) override;
    void OwnMouseDown(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class TPageArea;
    void BuildPageArea(TPageDef* page);
    void DeleteSelected();
    TPictureArea* SelectedPictureWithPhoto();
    TPictureArea* SelectedPictureArea();

    TPageArea* pageArea_ = nullptr;  // owned (a child widget)
    double scale_ = 1;
    int extraSpace_ = 0;
    QPointer<QObject> selected_;
    QPointer<QObject> hovered_;
    int gridDistance_ = 10;
    bool paintGrid_ = false;
    TColor gridColor_ = 0;
};
