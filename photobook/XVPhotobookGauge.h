#pragma once
// The skinned page-count gauge: the photo book's gauge with the labels, ticks,
// colours, font and strip picture of a "photobook_gauge" style of the design.
// The form file and the form designer reach its style by name.
#include "photobook/PhotobookGauge.h"
#include "ui/XVStyledControl.h"

#include <memory>
#include <string>

class TXVPhotobookGaugeStyle;

class TXVPhotobookGauge : public TPhotobookGauge, public IXVStyledControl {
public:
    // The gauge's own start: its default strip picture, no style yet.
    explicit TXVPhotobookGauge(QWidget* parent = nullptr);

    // A different name is stored and its style applied at once.
    void SetStyle(const std::string& value);
    const std::string& Style() const { return style_; }
    // Looks the style up again (a reloaded design). An empty name keeps the
    // gauge's settings; the strip picture is taken from the style in any case.
    void ApplyStyle();
    // The style looked up last (null before the first).
    const std::shared_ptr<TXVPhotobookGaugeStyle>& AppliedStyle() const { return applied_; }

    // IXVStyledControl
    void SetXVStyleName(const std::string& style) override { SetStyle(style); }
    std::string XVStyleName() const override { return style_; }
    const char* XVStyleClass() const override;

private:
    std::string style_;
    std::shared_ptr<TXVPhotobookGaugeStyle> applied_;
};
