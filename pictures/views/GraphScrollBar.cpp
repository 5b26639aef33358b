/*
 * Holds one axis's scroll position between 0 and calcRange_ and passes each change to the view as
 * a pixel delta through ScrollBy. Actions on the attached bar become ScrollMessage codes, which
 * end in SetPosition directly or in StartSmooth, whose timer repeats NextStep until stepTarget_ is
 * reached. The position here is the master: the bar is set back to it after the actions it
 * reports, except while the thumb is dragged. SetRange alone changes no limit, so Update has to
 * follow it and any change of the visible extent.
 */
#include "pictures/views/GraphScrollBar.h"

#include <QApplication>
#include <QPalette>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>

#include <algorithm>

namespace {
// The class library's button-highlight colour (0x00BBGGRR).
int32_t SystemHighlightColor() {
    const QColor c = QApplication::palette().color(QPalette::Light);
    // Red goes into the low byte: pure red gives 0x0000FF, pure blue 0xFF0000.
    return c.red() | (c.green() << 8) | (c.blue() << 16);
}
}  // namespace

TGraphScrollBar::TGraphScrollBar(IGraphScrollOwner& owner, TScrollBarKind kind)
    : owner_(owner), kind_(kind), color_(SystemHighlightColor()) {
    stepTimer_ = new QTimer(this);
    // Single shot, because NextStep starts the timer again only while steps remain.
    stepTimer_->setSingleShot(true);
    connect(stepTimer_, &QTimer::timeout, this, [this] { NextStep(); });
}

TGraphScrollBar::~TGraphScrollBar() = default;

void TGraphScrollBar::SetBar(QScrollBar* bar) {
    // Without this a replaced bar that still exists would go on scrolling the view.
    if (bar_)
        bar_->disconnect(this);
    bar_ = bar;
    Connect();
    ApplyToBar();
}

void TGraphScrollBar::Connect() {
    if (!bar_)
        return;
    QScrollBar* bar = bar_;
    // Qt emits actionTriggered after moving sliderPosition but before copying it into value, so
    // the position set at the end of the handler is the one the bar takes over.
    connect(bar, &QAbstractSlider::actionTriggered, this, [this, bar](int action) {
        switch (action) {
        case QAbstractSlider::SliderSingleStepAdd: ScrollMessage(TScrollCode::LineDown); break;
        case QAbstractSlider::SliderSingleStepSub: ScrollMessage(TScrollCode::LineUp); break;
        case QAbstractSlider::SliderPageStepAdd: ScrollMessage(TScrollCode::PageDown); break;
        case QAbstractSlider::SliderPageStepSub: ScrollMessage(TScrollCode::PageUp); break;
        case QAbstractSlider::SliderToMinimum: ScrollMessage(TScrollCode::Top); break;
        case QAbstractSlider::SliderToMaximum: ScrollMessage(TScrollCode::Bottom); break;
        case QAbstractSlider::SliderMove:
            if (bar->isSliderDown()) {
                // The thumb follows the mouse; the view only with Tracking.
                ScrollMessage(TScrollCode::ThumbTrack, bar->sliderPosition());
                // Leaves before the reset below, which would pull the thumb from under the mouse
                // while Tracking is off.
                return;
            }
            // The wheel over the bar.
            if (!owner_.ScrollUpdating())
                SetPosition(bar->sliderPosition());
            break;
        default: return;
        }
        // The bar shows our position, not the one it computed itself.
        bar->setSliderPosition(position_);
    });
    // On release the view goes to the thumb's place, which with Tracking off is its first move of
    // the whole drag.
    connect(bar, &QAbstractSlider::sliderReleased, this, [this, bar] {
        ScrollMessage(TScrollCode::ThumbPosition, bar->sliderPosition());
        ScrollMessage(TScrollCode::EndScroll);
    });
}

void TGraphScrollBar::ApplyToBar() {
    if (!bar_)
        return;
    const int32_t extent = std::max(0, owner_.VisibleExtent(kind_));
    // Keeps listeners on the bar from taking these updates for scrolling by the user.
    const QSignalBlocker block(bar_);
    bar_->setRange(0, calcRange_ < 1 ? 0 : calcRange_);
    // The page step sets the thumb's length: range 1000 with 200 visible gives a bar range of 800
    // and a thumb of about a fifth of the groove.
    bar_->setPageStep(std::max(1, extent));
    bar_->setSingleStep(std::max(1, increment_));
    if (!bar_->isSliderDown())
        bar_->setValue(position_);
}

// For range 1000 and extent 300 this gives calcRange_ 700, pageIncrement_ 270 and, when smooth,
// increment_ 27. A position of 800 then becomes 700 and the owner is scrolled by -100.
void TGraphScrollBar::Update() {
    const int32_t extent = std::max(0, owner_.VisibleExtent(kind_));
    calcRange_ = std::max(0, range_ - extent);
    pageIncrement_ = extent * 9 / 10;
    if (smooth_)
        increment_ = pageIncrement_ / 10;
    // The bar needs its new range first, or it would clamp the value that SetPosition gives it to
    // the old one.
    ApplyToBar();
    SetPosition(position_);
}

void TGraphScrollBar::SetPosition(int32_t value) {
    // While loading, the value is kept unclamped and the owner is not scrolled; an Update after
    // loading brings it into range.
    if (owner_.ScrollLoading()) {
        position_ = value;
        return;
    }
    value = std::clamp(value, 0, calcRange_);
    if (value == position_)
        return;
    const int32_t delta = value - position_;
    // Stored before the call, so an owner that asks for Position() inside ScrollBy gets the new
    // value.
    position_ = value;
    owner_.ScrollBy(kind_, delta);
    if (bar_ && !bar_->isSliderDown()) {
        const QSignalBlocker block(bar_);
        bar_->setValue(position_);
    }
}

void TGraphScrollBar::StorePosition(int32_t value) {
    // Only the lower bound is applied here; calcRange_ is not consulted.
    position_ = std::max(0, value);
    if (bar_ && !bar_->isSliderDown()) {
        const QSignalBlocker block(bar_);
        bar_->setValue(position_);
    }
}

void TGraphScrollBar::SetIncrement(int32_t value) {
    if (!smooth_)
        increment_ = value;
}

// Switching off keeps the derived increment until SetIncrement replaces it.
void TGraphScrollBar::SetSmooth(bool value) {
    smooth_ = value;
    if (smooth_)
        increment_ = pageIncrement_ / 10;
}

void TGraphScrollBar::SetButtonSize(int32_t value) { buttonSize_ = std::max(0, value); }

void TGraphScrollBar::SetSize(int32_t value) { size_ = std::max(0, value); }

void TGraphScrollBar::SetColor(int32_t value) {
    color_ = value;
    parentColor_ = false;
}

void TGraphScrollBar::SetParentColor(bool value) {
    parentColor_ = value;
    if (value)
        color_ = SystemHighlightColor();
}

int32_t TGraphScrollBar::Thickness() const {
    if (size_ > 0)
        return size_;
    const QStyle* style = bar_ ? bar_->style() : QApplication::style();
    return style ? style->pixelMetric(QStyle::PM_ScrollBarExtent) : 16;
}

void TGraphScrollBar::ScrollMessage(TScrollCode code, int32_t trackPosition) {
    if (owner_.ScrollUpdating())
        return;
    const int32_t extent = std::max(0, owner_.VisibleExtent(kind_));
    switch (code) {
    case TScrollCode::LineUp:
    case TScrollCode::LineDown: {
        const int32_t sign = code == TScrollCode::LineUp ? -1 : 1;
        if (smooth_)
            StartSmooth(sign * increment_, lineDiv_);
        else
            SetPosition(position_ + sign * increment_);
        break;
    }
    case TScrollCode::PageUp:
    case TScrollCode::PageDown: {
        const int32_t sign = code == TScrollCode::PageUp ? -1 : 1;
        // A smooth page is nine tenths of the extent, a plain one all of it: 270 or 300 pixels for
        // an extent of 300.
        if (smooth_)
            StartSmooth(sign * pageIncrement_, pageDiv_);
        else
            SetPosition(position_ + sign * extent);
        break;
    }
    case TScrollCode::ThumbTrack:
        if (!tracking_)
            break;
        // A smooth move still running would otherwise carry on from the thumb's position towards
        // its old target.
        FinishMove();
        SetPosition(trackPosition);
        break;
    case TScrollCode::ThumbPosition:
        FinishMove();
        SetPosition(trackPosition);
        break;
    case TScrollCode::Top:
        FinishMove();
        SetPosition(0);
        break;
    case TScrollCode::Bottom:
        FinishMove();
        SetPosition(calcRange_);
        break;
    case TScrollCode::EndScroll: break;
    }
}

bool TGraphScrollBar::Moving() const { return stepsLeft_ > 0; }

void TGraphScrollBar::FinishMove() {
    if (stepsLeft_ <= 0)
        return;
    // Cleared before the owner is called, so a nested FinishMove returns at once.
    stepsLeft_ = 0;
    stepTimer_->stop();
    SetPosition(stepTarget_);
    owner_.ScrollStepDone(kind_);
}

void TGraphScrollBar::StartSmooth(int32_t delta, int32_t divisor) {
    // A second click while a move runs: the first one ends at its target at once.
    const int32_t from = stepsLeft_ > 0 ? stepTarget_ : position_;
    FinishMove();
    // The target is clamped but the step size is not reduced: from 690 with calcRange_ 700 and
    // delta 27, the steps of 6 reach 696 and then stop at 700.
    stepTarget_ = std::clamp(from + delta, 0, calcRange_);
    divisor = std::max(1, divisor);
    // Division drops the remainder: 27 over 4 gives steps of 6 to 6, 12, 18 and 24, and a fifth to
    // 27. A delta of 3 gives step 0 and jumps straight to the target.
    stepSize_ = delta / divisor;
    if (stepSize_ == 0) {
        SetPosition(stepTarget_);
        owner_.ScrollStepDone(kind_);
        return;
    }
    // The equal steps, then the remainder as one more step when there is one.
    stepsLeft_ = divisor + 1;
    // The first step runs at once, without waiting for the delay.
    NextStep();
}

void TGraphScrollBar::NextStep() {
    if (stepsLeft_ <= 0)
        return;
    --stepsLeft_;
    const int32_t before = position_;
    if (stepsLeft_ == 0)
        SetPosition(stepTarget_);
    else
        SetPosition(position_ + stepSize_);
    if (position_ != before)
        owner_.ScrollStepDone(kind_);
    // Nothing more to move: end early (the edge was reached).
    if (position_ == stepTarget_)
        stepsLeft_ = 0;
    if (stepsLeft_ > 0)
        stepTimer_->start(std::max(0, delay_));
}
