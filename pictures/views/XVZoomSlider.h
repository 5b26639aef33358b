#pragma once
// The skinned slider that zooms a picture grid: positions -170 to 60 (-70 at
// start) set the grid's scale to e^(position / 100) x 500 / 300, from 0.30 to
// 3.04. It does not follow scale changes made elsewhere.
#include "ui/XVSlider.h"

#include <QPointer>

class TImageView;

class TXVZoomSlider : public TCustomXVSlider {
public:
    explicit TXVZoomSlider(QWidget* parent = nullptr);

    // Binding applies the slider's scale at once; a view that goes away unbinds itself.
    void SetImageViewer(TImageView* view);
    TImageView* ImageViewer() const { return view_.data(); }

    bool SetPositionNotify(int value, bool placeKnob) override;
    static double ZoomScale(int position);

private:
    void ApplyZoom();

    QPointer<TImageView> view_;
};
