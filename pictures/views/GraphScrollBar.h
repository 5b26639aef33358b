#pragma once
// A scroll bar of the thumbnail grid: the model that holds range, position and
// steps and scrolls its owner, and optionally the QScrollBar that shows it.
// Tests drive the model through ScrollMessage without any window.
#include <QObject>
#include <QPointer>
#include <QScrollBar>

#include <cstdint>

class QTimer;

enum class TScrollBarKind : uint8_t { Horizontal, Vertical };

// What the platform's scroll messages ask for.
enum class TScrollCode : uint8_t { LineUp, LineDown, PageUp, PageDown, ThumbPosition, ThumbTrack, Top, Bottom, EndScroll };

enum class TScrollBarStyle : uint8_t { Regular, Flat, HotTrack };

// The view that a bar scrolls.
class IGraphScrollOwner {
public:
    virtual ~IGraphScrollOwner() = default;
    // Client width (horizontal bar) or height (vertical bar) in pixels.
    virtual int32_t VisibleExtent(TScrollBarKind kind) const = 0;
    // Moves the content by delta pixels on the bar's axis.
    virtual void ScrollBy(TScrollBarKind kind, int32_t delta) = 0;
    // Inside an update: scroll messages are not handled.
    virtual bool ScrollUpdating() const { return false; }
    // Being loaded from a form: the position is only stored.
    virtual bool ScrollLoading() const { return false; }
    // After each step of a smooth move: show it.
    virtual void ScrollStepDone(TScrollBarKind kind) {}
};

class TGraphScrollBar : public QObject {
public:
    TGraphScrollBar(IGraphScrollOwner& owner, TScrollBarKind kind);
    ~TGraphScrollBar() override;

    // The widget that shows this bar (owned by the view); may be null.
    void SetBar(QScrollBar* bar);
    QScrollBar* Bar() const { return bar_; }

    // Takes a new range and the owner's visible extent; re-clamps the position.
    void Update();
    // The scroll messages of the platform's bars; trackPosition for the thumb codes.
    void ScrollMessage(TScrollCode code, int32_t trackPosition = 0);

    int32_t Position() const { return position_; }
    // Clamps to 0 .. CalcRange and scrolls the owner by the difference.
    void SetPosition(int32_t value);
    // Only stores the position (the owner scrolled itself); moves the thumb.
    void StorePosition(int32_t value);

    int32_t Range() const { return range_; }
    void SetRange(int32_t value) { range_ = value; }
    // Range - visible extent, at least 0: the largest position.
    int32_t CalcRange() const { return calcRange_; }
    TScrollBarKind Kind() const { return kind_; }

    int32_t Increment() const { return increment_; }
    // Stored only while Smooth is off (Smooth derives it from the page).
    void SetIncrement(int32_t value);
    int32_t PageIncrement() const { return pageIncrement_; }
    bool Smooth() const { return smooth_; }
    void SetSmooth(bool value);
    bool Tracking() const { return tracking_; }
    void SetTracking(bool value) { tracking_ = value; }
    // Whether the layout mode lets the bar show at all.
    bool Visible() const { return visible_; }
    void SetVisible(bool value) { visible_ = value; }
    // The bar is on screen: Visible and there is something to scroll.
    bool Shown() const { return visible_ && calcRange_ >= 1; }

    int32_t Margin() const { return margin_; }
    void SetMargin(int32_t value) { margin_ = value; }
    int32_t Delay() const { return delay_; }
    void SetDelay(int32_t ms) { delay_ = ms; }
    int32_t LineDiv() const { return lineDiv_; }
    int32_t PageDiv() const { return pageDiv_; }

    // Look: 0 means the system's metric; a colour clears ParentColor.
    int32_t ButtonSize() const { return buttonSize_; }
    void SetButtonSize(int32_t value);
    int32_t Size() const { return size_; }
    void SetSize(int32_t value);
    int32_t ThumbSize() const { return thumbSize_; }
    void SetThumbSize(int32_t value) { thumbSize_ = value; }
    TScrollBarStyle Style() const { return style_; }
    void SetStyle(TScrollBarStyle value) { style_ = value; }
    int32_t Color() const { return color_; }
    void SetColor(int32_t value);
    bool ParentColor() const { return parentColor_; }
    void SetParentColor(bool value);
    // The bar's thickness in pixels (Size, or the system's).
    int32_t Thickness() const;

    // A smooth move is still running.
    bool Moving() const;
    // Ends a running smooth move at its target.
    void FinishMove();

private:
    void StartSmooth(int32_t delta, int32_t divisor);
    void NextStep();
    void Connect();
    void ApplyToBar();

    IGraphScrollOwner& owner_;
    TScrollBarKind kind_;
    QPointer<QScrollBar> bar_;
    QTimer* stepTimer_ = nullptr;

    int32_t position_ = 0;
    int32_t range_ = 0;
    int32_t calcRange_ = 0;
    int32_t increment_ = 8;
    int32_t pageIncrement_ = 80;
    int32_t margin_ = 0;
    int32_t delay_ = 10;
    int32_t pageDiv_ = 12;
    int32_t lineDiv_ = 4;
    int32_t buttonSize_ = 0;
    int32_t size_ = 0;
    int32_t thumbSize_ = 0;
    int32_t color_ = 0;
    bool parentColor_ = true;
    bool smooth_ = false;
    bool tracking_ = false;
    bool visible_ = true;
    TScrollBarStyle style_ = TScrollBarStyle::Regular;

    // The running smooth move: steps left, each step's size, the target.
    int32_t stepsLeft_ = 0;
    int32_t stepSize_ = 0;
    int32_t stepTarget_ = 0;
};
