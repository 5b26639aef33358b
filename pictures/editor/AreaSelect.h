#pragma once
// The selection frame of the picture editor: a transparent control lying
// exactly over the picture layer. Mode 0 is the 3:2 crop frame that the user
// moves, resizes and turns; modes 1 (red-eye region) and 2 (text box) are free
// rectangles drawn by dragging. The frame inverts what lies under it.
#include "pictures/editor/CalcRect.h"
#include "platform/graphics/Color.h"

#include <QWidget>

#include <cstdint>
#include <functional>

class TAreaSelect : public QWidget {
public:
    explicit TAreaSelect(QWidget* parent = nullptr);

    // 0 crop frame (shown and reset), 1 and 2 free rectangles (none until drawn).
    void SetMode(uint8_t mode);
    uint8_t GetMode() const { return Mode; }
    void Reset();                      // the largest centred frame
    void Grow(int delta);              // editor buttons: +10 and -10
    void MoveBy(int axis, int delta);  // axis 1 x, 2 y
    void RotateBy(double degrees);     // counter-clockwise on screen for positive degrees
    void SetHasSelection(bool value);  // then OnSelectionChanged
    void ShowSelection(bool value);
    bool GetHasSelection() const { return HasSelection; }
    // 0 nothing, 1 a corner handle, 2 inside: arrow for 0, hand for the others.
    void SetCursorFor(int kind);
    uint8_t GetHitKind() const { return HitKind; }

    TCalcRect& Calc() { return calc_; }
    const TCalcRect& Calc() const { return calc_; }

    platform::graphics::TColor FrameColor = platform::graphics::MakeColor(0xDD, 0xDD, 0xDD);
    // Called whenever HasSelection is set.
    std::function<void(TAreaSelect& sender)> OnSelectionChanged;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void MouseMove(const QPoint& pos, bool pressed);

    TCalcRect calc_;
    bool DragStarted = false;
    QPoint PressPoint;
    uint8_t HitKind = 0;
    uint8_t Mode = 0;
    bool HasSelection = true;
    bool NewRectangle = false;
};
