/*
 * Gives the picture view a look taken from a named style, and its own wheel scrolling. Both
 * constructors end in Init, which sets what no style changes here: no border, and focus by click
 * or Tab. A new style name goes through SetStyle to ApplyStyle, which looks the style up, hands
 * its values one by one to the base view's setters and then redraws. The wheel handler shares no
 * state with this and only moves the vertical bar.
 */
#include "pictures/views/XVImageView.h"

#include "core/UVOErrors.h"
#include "ui/XVStyles.h"
#include "ui/XVTypes.h"

#include <QWheelEvent>

namespace {

// Pen styles without a case of their own are drawn as a solid line.
TFramePenStyle FramePenStyleOf(TPenStyle style) {
    switch (style) {
        case TPenStyle::Dash: return TFramePenStyle::Dash;
        case TPenStyle::Dot: return TFramePenStyle::Dot;
        default: return TFramePenStyle::Solid;
    }
}

}  // namespace

TXVImageView::TXVImageView(QWidget* parent) : TImageViewEx(parent) { Init(); }

TXVImageView::TXVImageView(QWidget* parent, const std::shared_ptr<TImageServer>& server)
    : TImageViewEx(parent, server) {
    Init();
}

void TXVImageView::Init() {
    SetBorderStyle(TImageViewBorder::None);
    setFocusPolicy(Qt::StrongFocus);
}

const char* TXVImageView::XVStyleClass() const { return TXVImageViewStyle::ClassName; }

void TXVImageView::SetStyle(const std::string& value) {
    // Setting the name already held does nothing, so a reloaded design reaches the view only
    // through a direct call of ApplyStyle.
    if (value == style_)
        return;
    style_ = value;
    ApplyStyle();
}

void TXVImageView::ApplyStyle() {
    const auto style = GetStyle<TXVImageViewStyle>(TXVImageViewStyle::ClassName, style_);
    // With an empty name or a style that is not found, applied_ and all settings stay as they
    // were; only the redraw below still happens.
    if (!style_.empty() && style) {
        applied_ = style;
        const TXVImageViewStyle& s = *style;
        if (s.Font.Style)
            setFont(s.Font.Style->Font.ToQFont());
        // The design counts the arrangements the other way round.
        if (s.ImageArrangement >= 0 && s.ImageArrangement <= 2)
            SetImageArrangement(2 - s.ImageArrangement);
        SetImageSize(s.ImageSize);
        SetRowHeight(s.ImageSize);
        for (TGraphScrollBar* bar : {&HorzScrollBar(), &VertScrollBar()}) {
            bar->SetSmooth(s.SmoothScrolling);
            bar->SetTracking(s.SmoothScrolling);
        }
        SetFrameEnabled(s.FrameEnabled);
        SetShowHint(s.ShowHint);
        SetShowCaptions(s.ShowCaptions);
        SetShadowEnabled(s.ShadowEnable);
        SetShadowBlur(s.ShadowBlur);
        SetSelectionFrameWidth(s.SelectionFrameWidth);
        SetImageSpacingX(s.ImageSpacingX);
        SetImageSpacingY(s.ImageSpacingY);
        SetColumnCount(s.ImageColumnsCount);
        SetFrameWidth(s.FrameWidth);
        SetShadowOffsetX(static_cast<float>(s.ShadowOffsetX));
        SetShadowOffsetY(static_cast<float>(s.ShadowOffsetY));
        SetFocusFrameWidth(s.FocusFrameWidth);
        SetSelectionFrameColor(static_cast<TViewColor>(s.SelectionFrameColor));
        SetFrameColor(static_cast<TViewColor>(s.FrameColor));
        SetFocusFrameColor(static_cast<TViewColor>(s.FocusFrameColor));
        SetFocusFramePenStyle(FramePenStyleOf(s.FocusFramePenStyle));
        SetColor(static_cast<TViewColor>(s.BgColor));
        SetShadowColor(static_cast<TViewColor>(s.ShadowColor));
    }
    // The look may have changed in any case: draw it again.
    Repaint();
    update();
}

void TXVImageView::wheelEvent(QWheelEvent* event) {
    try {
        // Touchpads send many small deltas: add them up and scroll by whole
        // sixths, keeping the rest, so that up and down stay symmetric.
        wheelRest_ += event->angleDelta().y();
        // Division truncates toward zero and the rest keeps its sign: a delta of 8 gives 1 step
        // and leaves 2, a delta of -8 gives -1 and leaves -2.
        const int steps = wheelRest_ / 6;
        if (steps != 0) {
            wheelRest_ -= steps * 6;
            TGraphScrollBar& bar = VertScrollBar();
            // A positive delta means the wheel turned away from the user, which has to lower the
            // position, hence the minus.
            bar.SetPosition(bar.Position() - steps);
        }
    } catch (...) {
        // Qt does not support exceptions leaving an event handler, so they end here and the event
        // is still accepted below.
        TUVOError error;
        CurrentExceptionToError("XVCtrls.TXVImageView.MouseWheel", error);
    }
    event->accept();
}
