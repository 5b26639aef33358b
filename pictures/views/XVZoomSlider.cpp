/*
 * Turns slider positions into a scale for the bound view, both on binding and whenever the
 * position changes.
 */
#include "pictures/views/XVZoomSlider.h"

#include "pictures/views/ImageViewEx.h"

#include <cmath>

TXVZoomSlider::TXVZoomSlider(QWidget* parent) : TCustomXVSlider(parent) {
    SetRange(-170, 60);
    // No view is bound yet, so this sets the position without zooming anything.
    SetPositionNotify(-70, true);
}

// Each position changes the scale by about 1%: -70 gives 0.83, 0 gives 1.67.
double TXVZoomSlider::ZoomScale(int position) { return std::exp(position / 100.0) * 500.0 / 300.0; }

void TXVZoomSlider::SetImageViewer(TImageView* view) {
    view_ = view;
    if (view_)
        ApplyZoom();
}

bool TXVZoomSlider::SetPositionNotify(int value, bool placeKnob) {
    // The base goes first, because ApplyZoom reads the new value back through Position().
    const bool changed = TCustomXVSlider::SetPositionNotify(value, placeKnob);
    if (changed)
        ApplyZoom();
    return changed;
}

void TXVZoomSlider::ApplyZoom() {
    if (!view_)
        return;
    const double scale = ZoomScale(Position());
    // A picture view keeps the scale as the slider set it.
    if (auto* ex = dynamic_cast<TImageViewEx*>(view_.data()))
        ex->ZoomFactor = scale;
    view_->SetViewScale(static_cast<float>(scale));
}
