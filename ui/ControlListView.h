#pragma once
// A list that hosts child controls (the rows of an order list) in a grid of
// RowsPerLine columns, scrolls them itself in pixel steps and paints a hint
// while it holds no control.
//
// Each hosted control's "Tag" property is its index in the grid, row by row.
// The list's own Tag set to 1 is batch mode: adding a control does no layout
// and scrolling is ignored until the caller lays the rows out at the end.
#include "platform/base/Types.h"

#include <QAbstractScrollArea>
#include <QPointer>

#include <cstdint>
#include <string>
#include <vector>

// Inserts the next added control right behind the row whose index wParam holds.
inline constexpr uint32_t WM_InsertNextRow = 0x481;  // 1153

// Scroll codes of the list's vertical scrolling.
enum TListScrollCode : int {
    lsLineUp = 0,
    lsLineDown = 1,
    lsPageUp = 2,
    lsPageDown = 3,
    lsThumbPosition = 4,
    lsThumbTrack = 5,
    lsTop = 6,
    lsBottom = 7,
    lsEndScroll = 8,
};

struct TControlPos {
    int32_t Top = 0;
    int32_t Left = 0;
};
using TControlPosList = std::vector<TControlPos>;

class TControlListView : public QAbstractScrollArea {
public:
    explicit TControlListView(QWidget* parent = nullptr);
    ~TControlListView() override;

    // The number of columns; values below 1 count as 1.
    int32_t RowsPerLine() const { return rowsPerLine_; }
    void SetRowsPerLine(int32_t value);
    const std::string& EmptyControlHint() const { return emptyControlHint_; }
    void SetEmptyControlHint(const std::string& text);

    // 1 is batch mode; kept in the "Tag" property like every control's.
    int32_t Tag() const;
    void SetTag(int32_t value);

    // Takes the control as a row: the list becomes its parent (its viewport) and
    // places it. The first control added fixes the row height and column width.
    void AddControl(QWidget* control);
    // The hosted controls in the order they were added.
    std::vector<QWidget*> Controls() const;
    int ControlCount() const { return int(entries_.size()); }

    // The next added control goes right behind the row with this index (one shot).
    void InsertAfter(int32_t rowIndex);
    int32_t InsertionIndex() const { return insertionIndex_; }

    // The grid positions for the controls' indices.
    void RecalcPositions();
    // Moves the controls to their positions under the scroll offset; rows far
    // outside the visible band (two rows above, one below) stay hidden.
    void PlaceControls(bool recalc);
    // After an added control: to the bottom, unless an insertion was pending
    // (which this consumes).
    void ScrollForNewControl();

    // The vertical scrolling; ignored while busy or in batch mode.
    void VScroll(int code, int32_t position = 0);
    int32_t ScrollOffset() const { return offset_; }
    int32_t MaxScrollOffset() const;
    int32_t RowHeight() const { return rowHeight_; }
    int32_t ColumnWidth() const { return columnWidth_; }
    const TControlPosList& Positions() const { return positions_; }

    // The message handle rows send WM_InsertNextRow to.
    platform::WindowHandle Handle() const { return handle_; }
    // The list that hosts a row (its viewport's owner), or null.
    static TControlListView* ListOf(QWidget* row);

    // Where the hint's text starts (its top), for the paint and for tests.
    QPoint HintPosition() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct TEntry {
        QPointer<QWidget> Control;
        const QObject* Identity = nullptr;  // compared only: the control may be dying
        int32_t Tag = 0;
    };

    void SetControlTag(TEntry& entry, int32_t tag);
    void ControlRemoved(const QObject* child);
    void SyncScrollBar();
    void ScrollBarAction(int action);
    intptr_t WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam);

    int32_t rowsPerLine_ = 1;
    std::string emptyControlHint_;
    int32_t offset_ = 0;
    int32_t insertionIndex_ = -1;
    TControlPosList positions_;
    bool busy_ = false;
    bool syncing_ = false;
    bool closing_ = false;
    int32_t rowHeight_ = 0;
    int32_t columnWidth_ = 0;
    int wheelRest_ = 0;
    std::vector<TEntry> entries_;
    platform::WindowHandle handle_ = 0;
};
