#pragma once
// The skinned slider: a panel (the track) with a skinned button (the knob) that
// the user drags. A slider narrower than it is high is vertical, with Min at
// the top.
#include "ui/XVButton.h"
#include "ui/XVCtrls.h"

#include <functional>
#include <string>

class TCustomXVSlider;

// The knob: dragged with the left button, it keeps its pressed look until it
// is let go, then snaps to the place of the position it gave.
class TXVSlideButton : public TXVButton {
public:
    explicit TXVSlideButton(TCustomXVSlider* slider);

    bool Dragging() const { return dragging_; }
    // Without a style the whole knob can be taken.
    int HitTest(int x, int y) const override;

protected:
    void StartLeaveTimer() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    TCustomXVSlider* slider_;
    bool dragging_ = false;
    QPoint pressPoint_;  // in the slider's coordinates
    QPoint startPos_;    // the knob's place at the press
};

class TCustomXVSlider : public TXVPanel {
public:
    explicit TCustomXVSlider(QWidget* parent = nullptr);

    // The knob's button style; the knob takes the style's minimum size (30 x 30 without one).
    void SetButtonStyle(const std::string& value);
    const std::string& ButtonStyle() const;

    int Min() const { return min_; }
    int Max() const { return max_; }
    int Position() const { return position_; }
    TXVSlideButton* Knob() const { return knob_; }

    // Clamps the value into [Min, Max]; false when that is the position already.
    // Otherwise stores it, places the knob when asked, fires OnChange and gives true.
    virtual bool SetPositionNotify(int value, bool placeKnob);

    // The area the knob moves in: the slider less the panel's client borders.
    QRect TrackRect() const;
    bool IsVertical() const;
    // Puts the knob where the position belongs.
    void PlaceKnob();

    std::function<void(TCustomXVSlider* sender)> OnChange;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void SetRange(int min, int max);

    TXVSlideButton* knob_;
    int max_ = 100;
    int min_ = 0;
    int position_ = 0;
};

class TXVSlider : public TCustomXVSlider {
public:
    explicit TXVSlider(QWidget* parent = nullptr);

    void SetPosition(int value) { SetPositionNotify(value, true); }
    // A Max below Min takes Min with it (and Min above Max takes Max); the
    // position is clamped again and the knob placed for the new range.
    void SetMax(int value);
    void SetMin(int value);

    QWidget* Clone(QWidget* parent) const override;
};
