#pragma once
// The owner-drawn thumbnail grid of the picture screens. It shows a list of
// TAbstractImage pictures one per cell, in three layout modes, zooms keeping the
// picture in the middle in place, scrolls pixel by pixel with its own two bars,
// selects by mouse, keyboard and rubber band, and asks its pictures for
// thumbnails that arrive later (generation tags drop answers meant for an
// earlier list).
//
// Painting goes through a back buffer that is rendered only when the view moved
// or something changed; frames, focus and rubber band are drawn over its copy.
// While the view moves, pictures are scaled fast; one shared idle timer renders
// them once more in quality when the moving stops.
#include "pictures/imageserver/BitmapCache.h"
#include "pictures/views/GraphScrollBar.h"
#include "pictures/views/GridGeometry.h"
#include "pictures/views/GridShadow.h"
#include "pictures/views/ImageInfo.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QPainter;
class QScrollBar;
class QTimer;
class TAbstractImage;
class TAbstractImageList;
class TImageView;

// Colours as the class library keeps them: 0x00BBGGRR.
using TViewColor = int32_t;

enum class TImageViewBorder : uint8_t { None, Single };
enum class TFramePenStyle : uint8_t { Solid = 0, Dash = 1, Dot = 2 };
enum class TViewDragMode : uint8_t { Manual, Automatic };

// Cell states handed to DrawCell.
struct TGridDrawState {
    bool Selected = false;
    bool Focused = false;
};

// What the paint passes did, for tests and measurements.
struct TGridPaintStats {
    int64_t Passes = 0;         // paint events that copied the back buffer
    int64_t Renders = 0;        // passes that rendered cells into the back buffer
    int64_t CellsDrawn = 0;     // cells rendered, all passes
    int64_t FastScales = 0;     // pictures scaled with the fast mode
    int64_t QualityScales = 0;  // pictures scaled with the smooth mode
    int64_t Copies = 0;         // pictures copied unchanged from their last scaling
    int32_t LastCells = 0;      // cells rendered by the latest render
    bool LastFast = false;      // the latest render ran in the fast mode
    double LastRenderMs = 0;    // the latest render's time
    double LastPaintMs = 0;     // the latest paint event's time, render included
};

using TImagePaintEvent = std::function<void(TImageView* sender, TImageInfo* item, QPainter& canvas)>;
using TImageDblClickEvent = std::function<void(TImageView* sender, TImageInfo* item)>;
using TGetImageInfoEvent = std::function<void(TImageView* sender, TImageInfo* item)>;
using TViewNotifyEvent = std::function<void(TImageView* sender)>;

class TImageView : public QWidget, private IGraphScrollOwner {
public:
    explicit TImageView(QWidget* parent = nullptr);
    ~TImageView() override;

    // --- Items
    // Replaces every item by the pictures of list (not owned: the list must
    // outlive the items, until the next load). Nothing for a null list or
    // inside an update.
    virtual void LoadImages(const TAbstractImageList* list);
    int32_t Count() const { return items_.Count(); }
    const TImageInfoList& Items() const { return items_; }
    TImageInfo* ItemAt(int32_t col, int32_t row) const;
    TImageInfo* ItemAt(TGridCell cell) const { return ItemAt(cell.Col, cell.Row); }
    int32_t IndexOfCell(TGridCell cell) const;
    TGridCell CellOfIndex(int32_t index) const;
    // File names of all items, or of the selected ones in selection order.
    std::vector<std::string> GetFileNames(bool all) const;
    void InvalidateItem(TImageInfo* item);
    void InvalidateFile(const std::string& fileName);

    // --- Layout
    void SetImageSize(int32_t size);
    void SetRowHeight(int32_t height);
    // 0 free grid, 1 rows fitted to the height, 2 columns fitted to the width.
    void SetImageArrangement(int32_t mode);
    int32_t Arrangement() const { return arrangement_; }
    void SetColumnCount(int32_t n);
    int32_t ColumnCount() const { return columnCount_; }
    void SetRowCountSetting(int32_t n);
    void SetViewScale(float scale);
    float Scale() const { return scale_; }
    // 2 by file name, any other value by file date.
    void SetSortOrder(int32_t mode, bool descending);
    int32_t SortMode() const { return sortMode_; }
    bool SortDescending() const { return sortDescending_; }
    void SetImageSpacingX(int32_t value);
    void SetImageSpacingY(int32_t value);
    int32_t SpacingX() const { return spacingX_; }
    int32_t SpacingY() const { return spacingY_; }
    int32_t ImageWidth() const { return imageWidth_; }
    int32_t DefaultRowHeight() const { return defaultRowHeight_; }
    // Row heights before zoom.
    int32_t RowHeightSetting(int32_t row) const;

    int32_t ColCount() const { return colCount_; }
    int32_t RowCount() const { return rowCount_; }
    // Geometry after zoom, in pixels.
    int32_t ColumnWidth() const;
    int32_t RowHeight(int32_t row) const;
    int32_t GapX() const;
    int32_t GapY() const;
    int64_t TotalWidth() const;
    int64_t TotalHeight() const;
    const TGridGeometry& Geometry() const;
    // The client area: the view less its border and the scroll bars shown.
    int32_t ClientWidth() const;
    int32_t ClientHeight() const;
    QRect ClientRect() const;  // in widget coordinates
    // The cell under a client point; (-1, -1) beyond the grid.
    TGridCell CellAt(QPoint clientPoint) const;
    // The cell's rectangle in client coordinates.
    QRect CellRect(TGridCell cell) const;
    // The point lies on the picture of an item (client coordinates).
    TImageInfo* PictureAt(QPoint clientPoint) const;

    // --- Position
    int32_t ScrollX() const { return scrollX_; }
    int32_t ScrollY() const { return scrollY_; }
    TGridCell TopLeft() const { return topLeft_; }
    TGridCell Current() const { return current_; }
    TGridCell Anchor() const { return anchor_; }
    int32_t SelectMode() const { return selectMode_; }
    QRect RubberRect() const { return rubberRect_; }  // content coordinates; (-1,-1,-1,-1) as left,top,right,bottom: none
    bool RubberActive() const { return selectMode_ == 2; }
    // Scrolls by delta pixels, clamped to the content.
    void ScrollVert(int32_t delta);
    void ScrollHorz(int32_t delta);
    // Scrolls so that the cell lies inside the client area.
    void MakeCellVisible(TGridCell cell);
    TGraphScrollBar& HorzScrollBar() { return *horzBar_; }
    TGraphScrollBar& VertScrollBar() { return *vertBar_; }

    // --- Selection
    TImageInfoSelectedList& Selection() { return selection_; }
    const TImageInfoSelectedList& Selection() const { return selection_; }
    const TImageInfoSelectedList& PaintedItems() const { return paintedItems_; }
    void SelectAll();
    void ClearSelection();
    void SetMultiSelect(bool value);
    bool MultiSelect() const { return multiSelect_; }
    void SetAutoSelectAll(bool value) { autoSelectAll_ = value; }
    bool AutoSelectAll() const { return autoSelectAll_; }
    void SetRestoreSelection(bool value) { restoreSelection_ = value; }
    bool RestoreSelection() const { return restoreSelection_; }
    // Makes the cell current and the only selection, scrolled into view.
    void FocusCell(TGridCell cell);
    void SelectRange(TGridCell from, TGridCell to);
    void SelectItemAt(TGridCell cell, bool toggle);
    // The item's picture file is damaged (cut off): the grid marks it (checked once per load).
    static bool IsDamagedItem(TImageInfo* item);

    // --- Thumbnails (the preload protocol, main thread)
    int32_t TagCounter() const { return tagCounter_; }
    int32_t MinValidTag() const { return minValidTag_; }
    bool QueryImageNeed(uintptr_t itemId, int32_t tag, bool urgent) const;
    void ImagePainted(uintptr_t itemId, int32_t tag);
    // The requesters the view's pictures are asked with (drawing and preloading).
    std::shared_ptr<IImageRequester> Requester() const;
    std::shared_ptr<IImageRequester> PreloadRequester() const;

    // --- Look (each stores a changed value and repaints)
    void SetFocusFrameColor(TViewColor value);
    void SetFocusFramePenStyle(TFramePenStyle value);
    void SetFocusFrameWidth(int32_t value);
    void SetSelectionFrameColor(TViewColor value);
    void SetSelectionFrameWidth(int32_t value);
    void SetFrameEnabled(bool value);
    void SetFrameColor(TViewColor value);
    void SetFrameWidth(int32_t value);
    void SetShowCaptions(bool value);
    void SetShadowEnabled(bool value);
    void SetShadowColor(TViewColor value);
    void SetShadowOffsetX(float value);
    void SetShadowOffsetY(float value);
    void SetShadowBlur(double value);
    void SetBorderStyle(TImageViewBorder value);
    void SetColor(TViewColor value);
    void SetOverviewDisabled(bool value) { overviewDisabled_ = value; }
    void SetShowHint(bool value) { showHint_ = value; }
    void SetDragMode(TViewDragMode value) { dragMode_ = value; }

    TViewColor FocusFrameColor() const { return focusFrameColor_; }
    TFramePenStyle FocusFramePenStyle() const { return focusFramePenStyle_; }
    int32_t FocusFrameWidth() const { return focusFrameWidth_; }
    TViewColor SelectionFrameColor() const { return selectionFrameColor_; }
    int32_t SelectionFrameWidth() const { return selectionFrameWidth_; }
    bool FrameEnabled() const { return frameEnabled_; }
    TViewColor FrameColor() const { return frameColor_; }
    int32_t FrameWidth() const { return frameWidth_; }
    bool ShowCaptions() const { return showCaptions_; }
    bool ShadowEnabled() const { return shadowEnabled_; }
    TViewColor ShadowColor() const { return shadowColor_; }
    float ShadowOffsetX() const { return shadowOffsetX_; }
    float ShadowOffsetY() const { return shadowOffsetY_; }
    double ShadowBlur() const { return shadowBlur_; }
    TImageViewBorder BorderStyle() const { return borderStyle_; }
    TViewColor Color() const { return color_; }
    bool OverviewDisabled() const { return overviewDisabled_; }
    bool ShowHint() const { return showHint_; }
    TViewDragMode DragMode() const { return dragMode_; }
    bool Dragging() const { return dragging_; }
    bool MouseIsDown() const { return mouseIsDown_; }

    // --- Painting
    // The paint update: no painting and no thumbnail notices meanwhile.
    void BeginUpdate();
    void EndUpdate();
    bool Updating() const { return updating_; }
    // Render the cells again at the next paint.
    void Invalidate();
    // Scroll ranges, then Invalidate.
    void Repaint();
    bool NeedsRepaint() const { return needsRepaint_; }
    bool FastPaintPending() const { return fastPaintPending_; }
    // The shared idle timer is set: a quality pass of some view is still to come.
    static bool IdlePassPending();
    // The rubber band, held outside the view, scrolls it on.
    bool AutoScrolling() const;
    // The quality pass once the view stopped moving (the shared idle timer runs it).
    void IdleStep();
    const QImage& BackBuffer() const { return backBuffer_; }
    const TGridShadow& Shadow() const { return shadow_; }
    TShadowRebuild LastShadowRebuild() const { return lastShadowRebuild_; }
    const TGridPaintStats& PaintStats() const { return stats_; }
    void ResetPaintStats() { stats_ = {}; }
    // The caption drawn under a picture: shortened from the end, with "...",
    // until it fits width; unshortened when not even one character does.
    // centreWidth receives the width to centre on (that of the last try).
    static QString FitCaption(const QString& text, int width, const QFontMetrics& metrics, int* centreWidth = nullptr);
    // Half the frame width as the frame's lines are drawn: 1 for 1, else rounded.
    static int32_t FrameHalfWidth(int32_t width);

    // --- Drag (the picture view fills in the drag itself)
    // Called once a press on a picture moved past the drag threshold; the
    // selection holds the pictures to drag. Returns true when the drag goes on
    // after the call and EndDrag comes later; else the view calls EndDrag.
    virtual bool DoStartDrag();
    void EndDrag();
    // Where the mouse was (widget coordinates) when the press passed the drag threshold.
    QPoint DragStartPos() const { return dragNow_; }

    // --- Events
    TImagePaintEvent OnImagePaint;
    TImageDblClickEvent OnImageDblClick;
    TGetImageInfoEvent OnGetImageTexts;
    TGetImageInfoEvent OnGetImageHint;
    TViewNotifyEvent OnPaint;
    TViewNotifyEvent OnViewScale;
    TViewNotifyEvent OnSelectionChanged;
    TViewNotifyEvent OnClick;
    TViewNotifyEvent OnDblClick;
    // Starts a drag of the selection (set by the picture view); returns when the
    // drag ended, or returns true to say it will call EndDrag itself.
    std::function<bool(TImageView* sender)> OnStartDrag;
    TViewNotifyEvent OnEndDrag;

protected:
    // Virtual operations of the grid.
    virtual void DrawCell(int32_t col, int32_t row, TGridDrawState state, const QRect& rect);
    virtual bool SelectCell(int32_t col, int32_t row) { return true; }
    virtual void DrawImage(TImageInfo* item);
    virtual void InitItem(TImageInfo* item);
    virtual void GetImageHint(TImageInfo* item);
    // The selection changed (before OnSelectionChanged); derived views follow it here.
    virtual void SelectionChangedNotice() {}

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

    // The painter of the back buffer while cells are drawn (for DrawCell overrides).
    QPainter* BufferCanvas() const { return bufferPainter_; }
    bool Destroying() const { return destroying_; }

private:
    class TRequester;

    // IGraphScrollOwner
    int32_t VisibleExtent(TScrollBarKind kind) const override;
    void ScrollBy(TScrollBarKind kind, int32_t delta) override;
    bool ScrollUpdating() const override { return updating_; }
    void ScrollStepDone(TScrollBarKind kind) override;

    // Layout.
    void UpdateLayout();
    void UpdateRowHeights();
    void FitToClient();
    void RecountForClient();
    void UpdateScrollRanges();
    void LayoutBars();
    void SetRowCountFromItems();
    void GeometryChanged() { geometryVersion_++; }
    void Sort();
    void RebuildShadow(bool force = false);
    void Moved();  // scroll or zoom: fast painting until idle
    TGridCell FirstVisibleCell() const;
    int32_t LastItemColumn(int32_t row) const;
    TGridCell ClampCell(TGridCell cell) const;
    QPoint ToClient(QPoint widgetPoint) const;
    QPoint ToContent(QPoint widgetPoint) const;
    QRect ToWidget(const QRect& clientRect) const;
    void InvalidateCell(TGridCell cell);
    void UpdateFrames();
    TImageInfo* ItemByTag(int32_t tag) const;

    // Painting.
    void RenderBackBuffer(const QRegion& clip);
    // After a scroll from (oldX, oldY): moves what is shown along, or renders anew.
    void ScrollContent(int32_t oldX, int32_t oldY);
    void PlacePicture(TImageInfo* item, const QRect& cell) const;
    // Where a picture lies in a cell (same coordinates as the cell).
    static QRect ComputePicture(const TAbstractImage* picture, const QRect& cell);
    void DrawShadow(TImageInfo* item);
    void DrawCaption(TImageInfo* item);
    void DrawFrame(TImageInfo* item);
    void DrawFailed(TImageInfo* item);
    void DrawDamaged(TImageInfo* item);
    void DrawFrames(QPainter& painter);
    void DrawRubber(QPainter& painter);
    void PrepareQualityScales(int32_t firstRow, int32_t firstCol, int32_t reachX, int32_t reachY, const QRegion& clip);
    void ReleaseHidden(const std::vector<TImageInfo*>& before);

    // Input.
    void SelectionChanged();
    void HandleKey(int key, Qt::KeyboardModifiers modifiers);
    void UpdateRubber(QPoint widgetPoint);
    void UpdateHint(QPoint widgetPoint);
    void StartDragNow();
    bool HasFocusInside() const;
    static void ArmIdleTimer();

    TImageInfoList items_;
    std::vector<TImageInfo*> tagIndex_;  // items by tag - minValidTag_
    TImageInfoSelectedList selection_{true};
    TImageInfoSelectedList paintedItems_{false};
    std::shared_ptr<IImageRequester> requester_;
    std::shared_ptr<IImageRequester> preloadRequester_;
    TRequester* requesterImpl_ = nullptr;
    TRequester* preloadRequesterImpl_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    // Grid.
    int32_t columnCount_ = 1;
    int32_t rowCountSetting_ = 1;
    int32_t colCount_ = 1;
    int32_t rowCount_ = 1;
    int32_t imageWidth_ = 128;
    int32_t defaultRowHeight_ = 128;
    std::vector<int32_t> rowHeights_;  // before zoom, one per row
    int32_t spacingX_ = 10;
    int32_t spacingY_ = 10;
    int32_t arrangement_ = 0;
    float scale_ = 1.0f;
    mutable TGridGeometry geometry_;
    mutable uint64_t builtVersion_ = ~uint64_t(0);
    mutable QSize builtClient_;
    uint64_t geometryVersion_ = 0;

    // Position.
    int32_t scrollX_ = 0;
    int32_t scrollY_ = 0;
    TGridCell topLeft_{0, 0};
    TGridCell current_{0, 0};
    TGridCell anchor_{0, 0};
    int32_t selectMode_ = 0;
    QPoint rubberStart_;
    QRect rubberRect_{QPoint(-1, -1), QPoint(-1, -1)};
    QPoint lastMouse_;  // widget coordinates of the last move during a rubber band
    bool mouseIsDown_ = false;
    bool dragging_ = false;
    bool dragPending_ = false;  // a press on a picture waiting for the drag threshold
    bool dragPressWasSelected_ = false;
    TImageInfo* dragPressItem_ = nullptr;
    bool rubberArmed_ = false;  // the press may turn into a rubber band
    QPoint dragStart_;
    QPoint dragNow_;
    TImageInfo* hintItem_ = nullptr;
    QTimer* autoScroll_ = nullptr;

    // Tags.
    int32_t tagCounter_ = 0;
    int32_t minValidTag_ = 1;

    // Options.
    bool multiSelect_ = true;
    bool autoSelectAll_ = false;
    bool restoreSelection_ = false;
    int32_t sortMode_ = 0;
    bool sortDescending_ = false;
    TImageViewBorder borderStyle_ = TImageViewBorder::Single;
    bool overviewDisabled_ = true;
    bool showHint_ = false;
    TViewDragMode dragMode_ = TViewDragMode::Manual;

    // Look.
    TViewColor focusFrameColor_ = 0xFF0000;
    int32_t focusFrameWidth_ = 1;
    TFramePenStyle focusFramePenStyle_ = TFramePenStyle::Solid;
    TViewColor selectionFrameColor_ = 0x000000;
    int32_t selectionFrameWidth_ = 1;
    bool frameEnabled_ = false;
    TViewColor frameColor_ = 0x000000;
    int32_t frameWidth_ = 1;
    bool showCaptions_ = false;
    bool shadowEnabled_ = false;
    TViewColor shadowColor_ = 0x808080;
    float shadowOffsetX_ = 0;
    float shadowOffsetY_ = 0;
    double shadowBlur_ = 0.0;
    TViewColor color_ = 0xFFFFFF;

    // Scroll bars.
    std::unique_ptr<TGraphScrollBar> horzBar_;
    std::unique_ptr<TGraphScrollBar> vertBar_;
    QScrollBar* horzWidget_ = nullptr;
    QScrollBar* vertWidget_ = nullptr;
    bool horzShown_ = false;
    bool vertShown_ = false;
    bool updatingRanges_ = false;

    // Paint state.
    QImage backBuffer_;
    QImage snapshot_;
    TGridShadow shadow_;
    TShadowRebuild lastShadowRebuild_ = TShadowRebuild::None;
    QPainter* bufferPainter_ = nullptr;
    bool needsRepaint_ = true;
    bool backBufferBehind_ = false;  // scrolled on screen only: paints render what they show
    bool fastPaintPending_ = false;
    bool updating_ = false;
    bool inPaint_ = false;
    bool refreshingPainted_ = false;
    bool destroying_ = false;
    bool preloadAnswer_ = false;  // the answer being handled is one of a preload
    int32_t lastPaintScrollX_ = -1;
    int32_t lastPaintScrollY_ = -1;
    float lastPaintScale_ = -1;
    uint64_t lastPaintGeometry_ = ~uint64_t(0);
    TGridPaintStats stats_;
};
