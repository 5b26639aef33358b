#pragma once
// The skinned picture view: the picture view of the image server with the look
// of an "imageview" style of the design (arrangement, picture size, frames,
// shadow, spacing, colours, font, smooth scrolling), no border, and a wheel
// that always scrolls the pictures up and down. The form file and the form
// designer reach its style by name.
#include "pictures/views/ImageViewEx.h"
#include "ui/XVStyledControl.h"

#include <memory>
#include <string>

class TXVImageViewStyle;

class TXVImageView : public TImageViewEx, public IXVStyledControl {
public:
    // On the process-wide image server.
    explicit TXVImageView(QWidget* parent = nullptr);
    TXVImageView(QWidget* parent, const std::shared_ptr<TImageServer>& server);

    // A different name is stored and its style applied at once.
    void SetStyle(const std::string& value);
    const std::string& Style() const { return style_; }
    // Looks the style up again (a reloaded design) and applies it; an empty
    // name leaves the view's look as it is.
    void ApplyStyle();
    // The style applied last (null before the first).
    const std::shared_ptr<TXVImageViewStyle>& AppliedStyle() const { return applied_; }

    // IXVStyledControl
    void SetXVStyleName(const std::string& style) override { SetStyle(style); }
    std::string XVStyleName() const override { return style_; }
    const char* XVStyleClass() const override;

protected:
    // One notch (120) scrolls the vertical bar by 20 positions; smaller deltas
    // add up. Always taken.
    void wheelEvent(QWheelEvent* event) override;

private:
    void Init();

    std::string style_;
    std::shared_ptr<TXVImageViewStyle> applied_;
    int wheelRest_ = 0;  // wheel delta not yet scrolled (less than a sixth)
};
