#pragma once
// The base of the skinned controls, and the skinned panel and page. A control
// names its style; it paints its background into a private memory canvas
// (buffer method "buffer") and copies that to the screen, so children can take
// their background from it and look transparent over the skin.
#include "ui/XVLayout.h"
#include "ui/XVPicture.h"
#include "ui/XVResource.h"
#include "ui/XVStyles.h"

#include <QPainter>
#include <QWidget>

#include <functional>
#include <memory>

constexpr uint32_t StaleBackground = 1;
constexpr uint32_t StaleSize = 2;

// Where a background is painted: always a painter, and the memory canvas
// behind it when the control buffers (pictures with alpha are blended into it).
struct TXVCanvas {
    QPainter& Painter;
    TMemCanvas* Mem = nullptr;
};

// Draws a region of a picture unscaled at dest's top left (dest gives the size),
// from (srcX, srcY); a PNG with alpha is blended when alpha is set.
void DrawPictureRegion(TXVCanvas& canvas, const TXVPictureResource& picture, const QRect& dest, int srcX,
                       int srcY, bool alpha);

class TXVControl : public QWidget, public IXVDesignListener, public IXVAlignContainer {
public:
    explicit TXVControl(QWidget* parent = nullptr);
    ~TXVControl() override;

    // Looks the control's style up and applies it.
    virtual void ApplyStyle() = 0;
    // Takes the pictures the style names from the resource manager, and gives them back.
    virtual void AcquirePictures() {}
    virtual void ReleasePictures() {}
    // Paints the background by the back painting; descendants paint their content over it.
    virtual void PaintBackground(TXVCanvas& canvas);

    // Marks this control and every skinned control nested below it stale and repaints them.
    void InvalidateBuffers(uint32_t flags = StaleBackground | StaleSize);
    void SetBackPainting(TBackPainting value);
    void SetBufferMethod(TBufferMethod value);
    void SetTransparent(bool value);
    TBackPainting BackPainting() const { return backPainting_; }
    TBufferMethod BufferMethod() const { return bufferMethod_; }
    bool Transparent() const { return transparent_; }
    uint32_t StaleFlags() const { return stale_; }
    // The background buffer; nothing unless the buffer method is buffer. It never
    // holds more pixels than the screens show together: a control larger than
    // that (a long page in a scroll box) keeps an empty buffer and paints its
    // background straight to the screen.
    TMemCanvas* Buffer() const { return buffer_.get(); }
    // Brings the buffer up to date (as a paint does).
    void UpdateBuffer();
    // Paints this control's background behind child (a control inside it) into
    // the child's canvas p, whose origin is the child's top left: from the
    // buffer, or for a control too large for one from its back painting.
    // Nothing unless the buffer method is buffer.
    void PaintBackgroundBehind(QPainter& p, const QWidget* child);
    // The most pixels a background buffer of the widget may hold: those of its screens.
    static int64_t MaxBufferPixels(const QWidget* widget);

    // The control's colour; with ParentColor the parent's.
    TColor Color() const;
    void SetColor(TColor color);
    void SetParentColor(bool parentColor);
    bool ParentColor() const { return parentColor_; }

    void SetStyleName(const std::string& style);
    const std::string& StyleName() const { return style_; }

    // Places the control (bounded by its constraints; the anchors start from here).
    void SetBounds(int left, int top, int width, int height);

    // The design was reloaded (0xB0C8).
    void DesignChanged() override {}

    // The area children that are docked use.
    QRect ClientRectForChildren() const override { return rect(); }
    void RealignChildren();

    // The colour a child with parent colour takes from a widget.
    static TColor ColorOf(const QWidget* widget);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Called when the style name changed.
    virtual void StyleNameChanged() {}

    std::string style_;

private:
    void Paint(QPainter& painter);

    std::unique_ptr<TMemCanvas> buffer_;
    bool tooLargeForBuffer_ = false;  // the buffer is left empty: the background is painted directly
    uint32_t stale_ = StaleBackground;
    bool transparent_ = false;
    TBackPainting backPainting_ = TBackPainting::None;
    TBufferMethod bufferMethod_ = TBufferMethod::Buffer;
    TColor color_ = clWhite;
    bool parentColor_ = false;
};

class TBorderedXVControl;

// Four values with limits; a change tells the owner before and after.
class TPropertyRect {
public:
    explicit TPropertyRect(TBorderedXVControl* owner, int32_t lower = -2147483647, int32_t upper = 2147483647)
        : owner_(owner), lower_(lower), upper_(upper) {}

    int32_t Left() const { return values_[0]; }
    int32_t Top() const { return values_[1]; }
    int32_t Right() const { return values_[2]; }
    int32_t Bottom() const { return values_[3]; }
    void SetLeft(int32_t v) { SetValue(0, v); }
    void SetTop(int32_t v) { SetValue(1, v); }
    void SetRight(int32_t v) { SetValue(2, v); }
    void SetBottom(int32_t v) { SetValue(3, v); }
    // Stores the four values without telling the owner.
    void SetRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
    // Copies the values into dest; this rectangle's owner hears of it.
    void AssignTo(TPropertyRect& dest) const;

private:
    void SetValue(int index, int32_t value);

    TBorderedXVControl* owner_;
    int32_t lower_, upper_;
    std::array<int32_t, 4> values_{};  // left, top, right, bottom
};
using TPanelBorders = TPropertyRect;

class TBorderedXVControl : public TXVControl {
public:
    explicit TBorderedXVControl(QWidget* parent = nullptr);

    // Before (done false) and after (done true) a border value changes.
    virtual void BorderChange(TPropertyRect* sender, bool done);
    // The picture's middle stretched between the left and right borders, the
    // edges drawn unscaled (with alpha from a PNG).
    void DrawThreeSlice(TXVCanvas& canvas, TXVPictureResource* picture, const QRect& r);

    TPanelBorders Borders;
};

class TXVPage;

class TXVPanel : public TXVControl, public IXVClonable {
public:
    explicit TXVPanel(QWidget* parent = nullptr);
    ~TXVPanel() override;

    void ApplyStyle() override;
    void AcquirePictures() override;
    void ReleasePictures() override;
    void PaintBackground(TXVCanvas& canvas) override;
    void DesignChanged() override { ApplyStyle(); }
    QRect ClientRectForChildren() const override;

    void SetStyle(const std::string& style) { SetStyleName(style); }
    void SetFillCenter(bool value);
    bool FillCenter() const { return fillCenter_; }
    // Shows the given child panel only (all panel children for nothing); a panel
    // of another parent is ignored.
    void SetActivePage(TXVPanel* page);
    TXVPanel* ActivePage() const { return activePage_; }
    bool SettingActivePage() const { return settingPage_; }

    // Painted after the background.
    std::function<void(TXVPanel* sender, TXVCanvas& canvas)> OnPaintBackGnd;
    bool AvailableInDesignMode = true;

    const std::shared_ptr<TPanelStyle>& PanelStyle() const { return panelStyle_; }
    QWidget* Clone(QWidget* parent) const override;
    TXVPictureResource* BackPicture() const { return backPicture_.Get(); }

    // The picture grid: source and destination x stops (6 each) and y stops (4 each).
    struct TGrid {
        std::array<int, 6> sx{}, dx{};
        std::array<int, 4> sy{}, dy{};
    };
    static TGrid ComputeGrid(int pw, int ph, int w, int h, int left, int right, int top, int bottom,
                             int centerWidth);

protected:
    void StyleNameChanged() override { ApplyStyle(); }
    void childEvent(QChildEvent* event) override;

private:
    std::shared_ptr<TPanelStyle> panelStyle_;
    TPictureRef backPicture_;
    TXVPanel* activePage_ = nullptr;
    bool fillCenter_ = false;
    bool settingPage_ = false;
};

// A page of a panel: starts hidden; showing it makes it the parent's active page.
class TXVPage : public TXVPanel {
public:
    explicit TXVPage(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
};
