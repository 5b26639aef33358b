/*
 * Carries the values of a named style over into the gauge's own setters. A new name goes through
 * SetStyle to ApplyStyle, which looks the style up, copies its settings and then replaces the
 * strip picture. Construction applies nothing.
 */
#include "photobook/XVPhotobookGauge.h"

#include "ui/XVResource.h"
#include "ui/XVStyles.h"
#include "ui/XVTypes.h"

TXVPhotobookGauge::TXVPhotobookGauge(QWidget* parent) : TPhotobookGauge(parent) {}

const char* TXVPhotobookGauge::XVStyleClass() const { return TXVPhotobookGaugeStyle::ClassName; }

void TXVPhotobookGauge::SetStyle(const std::string& value) {
    // Setting the same name again does no new lookup; after a reload of the design ApplyStyle has
    // to be called directly.
    if (value == style_)
        return;
    style_ = value;
    ApplyStyle();
}

void TXVPhotobookGauge::ApplyStyle() {
    applied_ = GetStyle<TXVPhotobookGaugeStyle>(TXVPhotobookGaugeStyle::ClassName, style_);
    const TXVPhotobookGaugeStyle defaults;
    const TXVPhotobookGaugeStyle& s = applied_ ? *applied_ : defaults;
    // A name that finds no style behaves like an empty one: the settings stay, and only the
    // picture below comes from the defaults.
    if (!style_.empty() && applied_) {
        if (s.Font.Style)
            SetGaugeFont(s.Font.Style->Font.ToQFont());
        SetShowMinMaxLabels(s.ShowMinMaxLabels);
        SetShowPriceLabels(s.ShowPriceLabels);
        SetShowValueLabels(s.ShowValueLabels);
        SetShowLegendText(s.ShowLegendText);
        SetValueLabelMode(s.ValueLabelMode ? TValueLabelMode::lmFixedInterval
                                           : TValueLabelMode::lmAccordingToPriceMarks);
        SetShowValueTicks(s.ShowValueTicks);
        SetTickInterval(s.TickInterval);
        SetBorderColor(s.BorderColor);
        SetMinLabelColor(s.MinLabelColor);
        SetLabelColor(s.LabelColor);
        SetBorderWidth(s.BorderWidth);
        SetTransparent(s.Transparent);
    }
    // The strip picture follows the style (or the default style) in any case.
    ReplaceGaugePicture(ResourceManager().GetPicture(s.GaugeImageID));
    updateGeometry();
    update();
}
