#include "ui/XVSlider.h"

#include "core/UVOErrors.h"

#include <QMouseEvent>
#include <QResizeEvent>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

int RoundHalfEven(double value) { return int(std::nearbyint(value)); }

// Knobs are named by a number no other knob of the process had, so that the
// knobs of several sliders on one form never share a name.
std::string NextKnobName() {
    static std::atomic<uint64_t> counter{0};
    return "Btn" + std::to_string(++counter);
}

constexpr int UnstyledKnobSize = 30;

}  // namespace

// ---------------------------------------------------------------- knob

TXVSlideButton::TXVSlideButton(TCustomXVSlider* slider) : TXVButton(slider), slider_(slider) {}

int TXVSlideButton::HitTest(int x, int y) const {
    if (StyleName().empty() || !ButtonStyle())
        return rect().contains(x, y) ? 255 : 0;
    return TXVButton::HitTest(x, y);
}

void TXVSlideButton::StartLeaveTimer() {
    // While dragged the knob keeps its pressed look wherever the mouse goes.
    if (dragging_)
        return;
    TXVButton::StartLeaveTimer();
}

void TXVSlideButton::mousePressEvent(QMouseEvent* event) {
    TXVButton::mousePressEvent(event);
    dragging_ = event->button() == Qt::LeftButton && Model().MouseState == 2;
    if (!dragging_)
        return;
    StopLeaveTimer();
    pressPoint_ = event->position().toPoint() + pos();
    startPos_ = pos();
}

void TXVSlideButton::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) {
        TXVButton::mouseMoveEvent(event);
        return;
    }
    try {
        const QRect track = slider_->TrackRect();
        const QPoint point = event->position().toPoint() + pos();
        int offset = 0, range = 0;
        if (slider_->IsVertical()) {
            range = std::max(0, track.height() - height());
            const int top = std::clamp(startPos_.y() + point.y() - pressPoint_.y(), track.top(), track.top() + range);
            move(x(), top);
            offset = top - track.top();
        } else {
            range = std::max(0, track.width() - width());
            const int left = std::clamp(startPos_.x() + point.x() - pressPoint_.x(), track.left(), track.left() + range);
            move(left, y());
            offset = left - track.left();
        }
        InvalidateBuffers();
        const int span = slider_->Max() - slider_->Min();
        const int position = slider_->Min() + (range == 0 ? 0 : RoundHalfEven(double(offset) / range * span));
        // The position follows the knob; the knob is placed only when it is let go.
        slider_->SetPositionNotify(position, false);
    } catch (const std::exception& e) {
        TUVOError error;
        ExceptionToError(e, "XVSlider.TXVSlideButton.MouseMove", error);
    }
}

void TXVSlideButton::mouseReleaseEvent(QMouseEvent* event) {
    const bool wasDragging = dragging_;
    TXVButton::mouseReleaseEvent(event);
    dragging_ = false;
    if (!wasDragging)
        return;
    slider_->PlaceKnob();
    if (Model().MouseState != 0)
        StartLeaveTimer();
}

void TXVSlideButton::leaveEvent(QEvent* event) {
    if (dragging_)
        return;
    TXVButton::leaveEvent(event);
}

void TXVSlideButton::moveEvent(QMoveEvent* event) {
    TXVButton::moveEvent(event);
    // The knob shows the track behind it: a new place is a new background.
    InvalidateBuffers(StaleBackground);
}

// ---------------------------------------------------------------- slider

TCustomXVSlider::TCustomXVSlider(QWidget* parent) : TXVPanel(parent), knob_(new TXVSlideButton(this)) {
    knob_->setObjectName(QString::fromStdString(NextKnobName()));
    knob_->resize(UnstyledKnobSize, UnstyledKnobSize);
    // The track picture is drawn whole, its middle too.
    SetFillCenter(true);
    PlaceKnob();
}

const std::string& TCustomXVSlider::ButtonStyle() const { return knob_->StyleName(); }

void TCustomXVSlider::SetButtonStyle(const std::string& value) {
    knob_->SetStyle(value);
    const auto& style = knob_->ButtonStyle();
    if (value.empty() || !style) {
        knob_->resize(UnstyledKnobSize, UnstyledKnobSize);
    } else {
        // The style's minimum size; a picture larger than that keeps the knob at its size.
        QSize size = knob_->size();
        if (style->MinimumWidth > 0)
            size.setWidth(style->MinimumWidth);
        if (style->MinimumHeight > 0)
            size.setHeight(style->MinimumHeight);
        knob_->resize(size);
        knob_->UpdateLayout();
    }
    PlaceKnob();
}

QRect TCustomXVSlider::TrackRect() const { return ClientRectForChildren(); }

bool TCustomXVSlider::IsVertical() const {
    const QRect track = TrackRect();
    return track.width() < track.height();
}

void TCustomXVSlider::PlaceKnob() {
    const QRect track = TrackRect();
    // A knob larger than its track has no room to move, not a negative one.
    const int fx = std::max(0, track.width() - knob_->width());
    const int fy = std::max(0, track.height() - knob_->height());
    const double ratio = max_ == min_ ? 0.0 : double(position_ - min_) / (max_ - min_);
    int x = 0, y = 0;
    if (IsVertical()) {
        x = track.left() + fx / 2;
        y = track.top() + RoundHalfEven(ratio * fy);
    } else {
        x = track.left() + RoundHalfEven(ratio * fx);
        y = track.top() + fy / 2;
    }
    knob_->move(x, y);
}

bool TCustomXVSlider::SetPositionNotify(int value, bool placeKnob) {
    value = std::clamp(value, min_, std::max(min_, max_));
    if (value == position_)
        return false;
    position_ = value;
    if (placeKnob)
        PlaceKnob();
    if (OnChange)
        OnChange(this);
    return true;
}

void TCustomXVSlider::SetRange(int min, int max) {
    min_ = min;
    max_ = max;
    // The knob shows the position in the new range even when the position stays.
    if (!SetPositionNotify(position_, true))
        PlaceKnob();
}

void TCustomXVSlider::resizeEvent(QResizeEvent* event) {
    TXVPanel::resizeEvent(event);
    PlaceKnob();
}

// ---------------------------------------------------------------- TXVSlider

TXVSlider::TXVSlider(QWidget* parent) : TCustomXVSlider(parent) {}

void TXVSlider::SetMax(int value) { SetRange(value < min_ ? value : min_, value); }

void TXVSlider::SetMin(int value) { SetRange(value, max_ < value ? value : max_); }

QWidget* TXVSlider::Clone(QWidget* parent) const {
    auto* copy = new TXVSlider(parent);
    copy->AvailableInDesignMode = AvailableInDesignMode;
    copy->SetStyle(style_);
    copy->SetFillCenter(FillCenter());
    copy->SetButtonStyle(ButtonStyle());
    copy->SetMin(min_);
    copy->SetMax(max_);
    copy->SetPosition(position_);
    copy->OnChange = OnChange;
    CopyCommonProperties(this, copy);
    return copy;
}
