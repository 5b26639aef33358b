/*
 * Paints skinned widgets lazily: a change raises stale flags and asks for a repaint, and the next
 * paint rebuilds the background. A rebuild can climb the tree, since a control with alpha-parent
 * painting asks its parent for the pixels behind it, and the parent first refreshes its own
 * buffer; stale marks travel down to nested controls. Panels add a picture cut into five columns
 * and three rows, and panels and pages together switch which child panel is visible.
 */
#include "ui/XVCtrls.h"

#include "core/UVOErrors.h"
#include "platform/graphics/MemCanvas.h"

#include <QChildEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QEvent>
#include <QPaintEvent>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

using platform::graphics::ColorFromValue;
using platform::graphics::ValueFromColor;

namespace {

// Every skinned control below a widget, through plain widgets too.
template <class F>
void ForEachNestedControl(QWidget* widget, F&& f) {
    // A match does not end the descent, so controls inside controls are reached too; a child
    // window is skipped with everything below it.
    for (QObject* object : widget->children()) {
        auto* child = dynamic_cast<QWidget*>(object);
        if (!child || child->isWindow())
            continue;
        if (auto* control = dynamic_cast<TXVControl*>(child))
            f(control);
        ForEachNestedControl(child, f);
    }
}

int RoundHalfEven(double value) { return int(std::nearbyint(value)); }

}  // namespace

void DrawPictureRegion(TXVCanvas& canvas, const TXVPictureResource& picture, const QRect& dest, int srcX,
                       int srcY, bool alpha) {
    if (dest.width() <= 0 || dest.height() <= 0)
        return;
    const TPNGObjectEx* png = picture.Png();
    // Partly transparent pixels must be blended, straight into the memory canvas if there is one.
    // Both calls take the source row before the column.
    if (alpha && png && png->HasPartialTransparency()) {
        if (canvas.Mem)
            png->DrawAlphaToCanvas(*canvas.Mem, dest, srcY, srcX);
        else
            png->DrawAlphaToDC(canvas.Painter, dest, srcY, srcX);
        return;
    }
    const QImage& bitmap = const_cast<TXVPictureResource&>(picture).GetBitmap(clNone);
    canvas.Painter.drawImage(dest.topLeft(), bitmap, QRect(srcX, srcY, dest.width(), dest.height()));
}

// ---------------------------------------------------------------- TXVControl

TXVControl::TXVControl(QWidget* parent) : QWidget(parent) {
    // The member starts as Buffer without a canvas, so SetBufferMethod(Buffer) would return early;
    // None first makes it create one.
    bufferMethod_ = TBufferMethod::None;
    SetBufferMethod(TBufferMethod::Buffer);
    stale_ = StaleBackground;
}

TXVControl::~TXVControl() = default;

// Nothing is painted here: update() queues a repaint that rebuilds the buffers. Nested controls
// are marked because theirs may hold pixels copied from this one.
void TXVControl::InvalidateBuffers(uint32_t flags) {
    stale_ |= flags;
    ForEachNestedControl(this, [flags](TXVControl* control) {
        control->stale_ |= flags;
        control->update();
    });
    update();
}

void TXVControl::SetBackPainting(TBackPainting value) {
    backPainting_ = value;
    InvalidateBuffers();
}

void TXVControl::SetBufferMethod(TBufferMethod value) {
    if (value == bufferMethod_)
        return;
    buffer_.reset();
    bufferMethod_ = value;
    // A buffering control paints every pixel; the others let the parent show through.
    setAttribute(Qt::WA_OpaquePaintEvent, value == TBufferMethod::Buffer);
    // Sized by the first UpdateBuffer, which keeps it within what the screens show.
    if (value == TBufferMethod::Buffer)
        buffer_ = std::make_unique<TMemCanvas>();
    InvalidateBuffers(StaleBackground);
}

void TXVControl::SetTransparent(bool value) {
    transparent_ = value;
    InvalidateBuffers();
}

// Together with Color() this climbs the parents until a control has its own colour, a plain widget
// answers from its palette, or no parent is left, which gives white.
TColor TXVControl::ColorOf(const QWidget* widget) {
    if (!widget)
        return clWhite;
    if (auto* control = dynamic_cast<const TXVControl*>(widget))
        return control->Color();
    return TColor(ValueFromColor(widget->palette().color(QPalette::Window)));
}

TColor TXVControl::Color() const { return parentColor_ ? ColorOf(parentWidget()) : color_; }

void TXVControl::SetColor(TColor color) {
    parentColor_ = false;
    if (color == color_)
        return;
    color_ = color;
    InvalidateBuffers();
}

void TXVControl::SetParentColor(bool parentColor) {
    if (parentColor == parentColor_)
        return;
    parentColor_ = parentColor;
    InvalidateBuffers();
}

void TXVControl::SetStyleName(const std::string& style) {
    if (style == style_)
        return;
    // Stored before the hook runs, because a panel's hook looks the style up by style_.
    style_ = style;
    StyleNameChanged();
}

void TXVControl::SetBounds(int left, int top, int width, int height) {
    SetControlBounds(this, QRect(left, top, width, height));
}

void TXVControl::RealignChildren() { Realign(this, ClientRectForChildren()); }

void TXVControl::PaintBackground(TXVCanvas& canvas) {
    QPainter& p = canvas.Painter;
    switch (backPainting_) {
        case TBackPainting::FillColor:
            p.fillRect(rect(), ColorFromValue(uint32_t(Color())));
            break;
        case TBackPainting::AlphaParent: {
            QWidget* parent = parentWidget();
            if (auto* xv = dynamic_cast<TXVControl*>(parent)) {
                // Under a parent without a buffer nothing is painted.
                xv->PaintBackgroundBehind(p, this);
            } else if (parent) {
                p.fillRect(rect(), parent->palette().color(QPalette::Window));
            }
            break;
        }
        case TBackPainting::ParentColor:
            if (parentWidget())
                p.fillRect(rect(), ColorFromValue(uint32_t(ColorOf(parentWidget()))));
            break;
        case TBackPainting::None:
            break;
    }
}

// virtualSize spans the desktop's screens together; without a screen the limit is 1920 * 1200 =
// 2304000. The product is taken in 64 bits so it cannot overflow.
int64_t TXVControl::MaxBufferPixels(const QWidget* widget) {
    const QScreen* screen = widget ? widget->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QSize size = screen ? screen->virtualSize() : QSize(1920, 1200);
    return int64_t(std::max(size.width(), 1)) * std::max(size.height(), 1);
}

void TXVControl::UpdateBuffer() {
    // The flags are not told apart: any non-zero value causes a full rebuild.
    if (!buffer_ || stale_ == 0)
        return;
    // A page of a few bytes may ask for a control of a million pixels a side: its
    // buffer would take gigabytes for what no screen shows at once.
    tooLargeForBuffer_ = int64_t(width() + 20) * (height() + 20) > MaxBufferPixels(this);
    // The 20 spare pixels save a new canvas at small resizes: a control 100 wide gets 120, kept
    // while its width stays from 100 to 120.
    if (tooLargeForBuffer_)
        buffer_->SetSize(0, 0);
    else if (buffer_->Width() < width() || buffer_->Height() < height() || buffer_->Width() > width() + 20 ||
             buffer_->Height() > height() + 20)
        buffer_->SetSize(width() + 20, height() + 20);
    // Cleared before painting: the paint may refresh a stale parent, which marks this control
    // again, and clearing afterwards would lose that mark.
    stale_ = 0;
    if (!tooLargeForBuffer_ && (buffer_->Width() == 0 || buffer_->Height() == 0))
        return;
    if (!tooLargeForBuffer_) {
        QPainter p(&buffer_->Image());
        p.setClipRect(rect());
        TXVCanvas canvas{p, buffer_.get()};
        PaintBackground(canvas);
    }
    // The children take their background from the new buffer.
    ForEachNestedControl(this, [](TXVControl* control) {
        control->stale_ |= StaleBackground;
        control->update();
    });
}

void TXVControl::PaintBackgroundBehind(QPainter& p, const QWidget* child) {
    if (!buffer_)
        return;
    // This control may still be stale when the child paints. geometry() is relative to the child's
    // own parent, so only a direct child gets the right pixels: one at (30, 40) receives those
    // from (30, 40) on.
    UpdateBuffer();
    if (!tooLargeForBuffer_) {
        p.drawImage(QPoint(0, 0), buffer_->Image(), child->geometry());
        return;
    }
    p.save();
    // Shifts the origin so this control's (30, 40) falls on the child's (0, 0); the clip set next
    // is therefore in this control's coordinates.
    p.translate(-child->pos());
    p.setClipRect(child->geometry(), Qt::IntersectClip);
    TXVCanvas canvas{p, nullptr};
    PaintBackground(canvas);
    p.restore();
}

void TXVControl::Paint(QPainter& painter) {
    if (bufferMethod_ == TBufferMethod::Buffer && buffer_) {
        UpdateBuffer();
        // A control too large for a buffer has an empty one, so the copy is skipped and the
        // background is painted directly below.
        if (buffer_->Width() > 0 && buffer_->Height() > 0)
            painter.drawImage(QPoint(0, 0), buffer_->Image(), QRect(0, 0, width(), height()));
        if (!tooLargeForBuffer_)
            return;
    }
    TXVCanvas canvas{painter, nullptr};
    PaintBackground(canvas);
}

void TXVControl::paintEvent(QPaintEvent* event) {
    // Qt does not support exceptions leaving an event handler, so standard ones end here and only
    // cut the paint short.
    try {
        QPainter painter(this);
        // The backgrounds that tile draw only what the paint asks for.
        painter.setClipRect(event->rect());
        Paint(painter);
    } catch (const std::exception& e) {
        TUVOError error;
        ExceptionToError(e, "XVCtrls.TXVControl.Paint", error);
    }
}

void TXVControl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    InvalidateBuffers(StaleSize);
    RealignChildren();
}

void TXVControl::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ParentChange)
        InvalidateBuffers(StaleBackground);
    else if (event->type() == QEvent::PaletteChange)
        InvalidateBuffers();
}

// ---------------------------------------------------------------- borders

void TPropertyRect::SetValue(int index, int32_t value) {
    // Clamped before comparing, so at an upper limit of 10, setting 15 over 10 is no change and
    // the owner hears nothing. Otherwise it is told first with the old value still stored, then
    // with the new.
    value = std::clamp(value, lower_, upper_);
    if (values_[size_t(index)] == value)
        return;
    if (owner_)
        owner_->BorderChange(this, false);
    values_[size_t(index)] = value;
    if (owner_)
        owner_->BorderChange(this, true);
}

void TPropertyRect::SetRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    values_ = {left, top, right, bottom};
}

void TPropertyRect::AssignTo(TPropertyRect& dest) const {
    if (owner_)
        owner_->BorderChange(&dest, false);
    dest.values_ = values_;
    if (owner_)
        owner_->BorderChange(&dest, true);
}

TBorderedXVControl::TBorderedXVControl(QWidget* parent) : TXVControl(parent), Borders(this, 0) {}

void TBorderedXVControl::BorderChange(TPropertyRect*, bool done) {
    if (done)
        InvalidateBuffers();
}

void TBorderedXVControl::DrawThreeSlice(TXVCanvas& canvas, TXVPictureResource* picture, const QRect& r) {
    if (!picture || picture->Picture.Empty())
        return;
    // With borders 10 and 15, a control 100 wide and a bitmap 40 wide, the bitmap's middle 15
    // columns are stretched to 75. The top and bottom borders play no part.
    const int l = Borders.Left(), rt = Borders.Right();
    const QImage& bitmap = picture->GetBitmap(clNone);
    canvas.Painter.drawImage(QRect(l, 0, width() - rt - l, height()), bitmap,
                             QRect(l, 0, bitmap.width() - rt - l, bitmap.height()));
    // The edges come only from a PNG picture.
    if (!picture->Png())
        return;
    if (l > 0)
        DrawPictureRegion(canvas, *picture, QRect(0, 0, l, height()), r.left(), r.top(), true);
    if (rt > 0)
        DrawPictureRegion(canvas, *picture, QRect(r.x() + r.width() - rt, 0, rt, height()),
                          picture->Picture.Width() - rt, r.top(), true);
}

// ---------------------------------------------------------------- TXVPanel

TXVPanel::TXVPanel(QWidget* parent) : TXVControl(parent) {
    resize(50, 50);
    TXVPanel::ApplyStyle();
}

TXVPanel::~TXVPanel() { TXVPanel::ReleasePictures(); }

void TXVPanel::AcquirePictures() {
    if (panelStyle_ && !panelStyle_->BackImageID.empty())
        backPicture_.Reset(ResourceManager().GetPicture(panelStyle_->BackImageID));
}

void TXVPanel::ReleasePictures() { backPicture_.Reset(); }

void TXVPanel::ApplyStyle() {
    // The order matters: AcquirePictures needs the new style, and transparency is judged from the
    // picture it fetched. Releasing first drops the old picture even if the new style names none.
    // Without a style, back painting, buffer method and colour stay as they were.
    panelStyle_ = GetStyle<TPanelStyle>(TPanelStyle::ClassName, style_);
    ReleasePictures();
    AcquirePictures();
    if (panelStyle_) {
        SetBackPainting(panelStyle_->BackPainting);
        SetBufferMethod(panelStyle_->BufferMethod);
        if (panelStyle_->Color == clDefault)
            SetParentColor(true);
        else
            SetColor(panelStyle_->Color);
        SetTransparent(backPicture_ && backPicture_->IsTransparentPng());
    }
    // Needed when no style was found, since the setters that invalidate were then skipped.
    InvalidateBuffers();
    RealignChildren();
    update();
}

void TXVPanel::SetFillCenter(bool value) {
    if (value == fillCenter_)
        return;
    fillCenter_ = value;
    ApplyStyle();
}

QRect TXVPanel::ClientRectForChildren() const {
    if (!panelStyle_)
        return rect();
    const auto& b = panelStyle_->ClientBorders;  // top, right, bottom, left
    return rect().adjusted(b[3], b[0], -b[1], -b[2]);
}

void TXVPanel::SetActivePage(TXVPanel* page) {
    if (page == activePage_ || (page && page->parentWidget() != this))
        return;
    activePage_ = page;
    // Pages shown here do not make themselves the active page.
    settingPage_ = true;
    for (QObject* object : children())
        if (auto* panel = dynamic_cast<TXVPanel*>(object))
            panel->setVisible(!page || panel == page);
    settingPage_ = false;
    // Hidden pages were left out of the last alignment: the one shown now takes its place.
    Realign(this);
}

void TXVPanel::childEvent(QChildEvent* event) {
    TXVControl::childEvent(event);
    // Keeps activePage_ from outliving its page or pointing at one moved elsewhere. A child being
    // deleted is already partly destroyed, so only its address is compared.
    if (event->removed() && event->child() == activePage_)
        activePage_ = nullptr;
}

// Cuts the picture and the control at matching stops: columns 0 and 4 are the side borders, 2 the
// centre, 1 and 3 the stretches between. With borders of 10, a centre of 20, a picture 50 wide and
// a control 200 wide, the x stops are 0, 10, 15, 35, 40, 50 in the picture and 0, 10, 90, 110,
// 190, 200 in the control.
TXVPanel::TGrid TXVPanel::ComputeGrid(int pw, int ph, int w, int h, int left, int right, int top, int bottom,
                                      int centerWidth) {
    // A control 30 wide with borders of 10 narrows a centre of 20 to 10; the same width then goes
    // into the picture's stops.
    const int a = (centerWidth > 0 && w < left + right + centerWidth) ? std::max(0, w - left - right) : centerWidth;
    auto xStops = [&](int size) {
        std::array<int, 6> s{};
        s[0] = 0;
        s[5] = size;
        s[1] = std::min(left, size);
        // If the borders do not fit, the left one is served first: size 15 with borders of 10
        // gives 10 and 5.
        s[4] = size < left + right ? s[1] : size - right;
        if (a <= 0) {
            s[2] = s[3] = s[4];
        } else if (a < s[4] - s[1]) {
            s[2] = s[1] + RoundHalfEven((s[4] - s[1] - a) / 2.0);
            s[3] = s[2] + a;
        } else {
            s[2] = s[1];
            s[3] = s[4];
        }
        return s;
    };
    auto yStops = [&](int size) {
        std::array<int, 4> s{};
        s[0] = 0;
        s[1] = std::min(top, size);
        s[2] = size < top + bottom ? s[1] : size - bottom;
        s[3] = size;
        return s;
    };
    TGrid grid;
    grid.sx = xStops(pw);
    grid.dx = xStops(w);
    grid.sy = yStops(ph);
    grid.dy = yStops(h);
    return grid;
}

namespace {

// Division in C++ cuts toward zero, which would miss a tile that starts before the cell: -15 / 10
// gives -1, while the floor is -2. b must be positive.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

void TileCell(QPainter& p, const QImage& bitmap, const QRect& src, const QRect& dst, TFillMode mx, TFillMode my) {
    if (src.width() <= 0 || src.height() <= 0 || dst.width() <= 0 || dst.height() <= 0)
        return;
    const int tw = mx == TFillMode::Stretch ? dst.width() : src.width();
    const int th = my == TFillMode::Stretch ? dst.height() : src.height();
    // Only the tiles the painter can show: a control larger than the screens paints its background
    // straight to them, and a page may be a million pixels high.
    QRect shown = dst;
    if (p.hasClipping())
        shown &= p.clipBoundingRect().toAlignedRect();
    if (shown.isEmpty())
        return;
    // The tiles start at the cell's left (top) edge, or end at its right (bottom) one; those that
    // reach into [from, to) are drawn, in the fill's own order.
    auto starts = [](TFillMode mode, int begin, int size, int tile, int from, int to) {
        std::vector<int> result;
        // The right-bottom origin is the start of the tile that ends on the cell's edge. A cell of
        // 25 from 0 with tiles of 10 gives starts 15, 5 and -5; the left-top fill gives 0, 10 and
        // 20.
        const int64_t origin = mode == TFillMode::TileRightBottom ? int64_t(begin) + size - tile : begin;
        const int64_t first = FloorDiv(int64_t(from) - origin, tile);
        const int64_t last = FloorDiv(int64_t(to) - 1 - origin, tile);
        for (int64_t k = first; k <= last; ++k) {
            const int64_t v = origin + k * tile;
            if (v + tile > begin && v < int64_t(begin) + size)
                result.push_back(int(v));
        }
        if (mode == TFillMode::TileRightBottom)
            std::reverse(result.begin(), result.end());
        return result;
    };
    p.save();
    // Tiles cut by the cell's edge must not spill into neighbouring cells; intersecting also keeps
    // the clip already set.
    p.setClipRect(dst, Qt::IntersectClip);
    for (int y : starts(my, dst.top(), dst.height(), th, shown.top(), shown.top() + shown.height()))
        for (int x : starts(mx, dst.left(), dst.width(), tw, shown.left(), shown.left() + shown.width()))
            p.drawImage(QRect(x, y, tw, th), bitmap, src);
    p.restore();
}

}  // namespace

void TXVPanel::PaintBackground(TXVCanvas& canvas) {
    TXVControl::PaintBackground(canvas);
    if (backPicture_ && panelStyle_ && !backPicture_->Picture.Empty()) {
        const TPanelStyle& s = *panelStyle_;
        const int pw = backPicture_->Picture.Width(), ph = backPicture_->Picture.Height();
        const TGrid g = ComputeGrid(pw, ph, width(), height(), s.Borders[3], s.Borders[1], s.Borders[0],
                                    s.Borders[2], s.CenterWidth);
        const QImage& bitmap = backPicture_->GetBitmap(s.TransparentColor);
        QPainter& p = canvas.Painter;
        for (int i = 0; i < 5; ++i) {
            for (int j = 0; j < 3; ++j) {
                const QRect dst(g.dx[size_t(i)], g.dy[size_t(j)], g.dx[size_t(i) + 1] - g.dx[size_t(i)],
                                g.dy[size_t(j) + 1] - g.dy[size_t(j)]);
                if (dst.width() <= 0 || dst.height() <= 0)
                    continue;
                const QRect src(g.sx[size_t(i)], g.sy[size_t(j)], g.sx[size_t(i) + 1] - g.sx[size_t(i)],
                                g.sy[size_t(j) + 1] - g.sy[size_t(j)]);
                // Columns 0, 2 and 4 of the top and bottom rows are drawn unscaled. In the middle
                // row, columns 1 to 3 are painted only with fillCenter_ set: from the picture with
                // FillStyle, otherwise in a flat colour.
                const bool fixedCell = (i % 2 == 0) && j != 1;
                if (fixedCell) {
                    DrawPictureRegion(canvas, *backPicture_.Get(), dst, src.left(), src.top(), Transparent());
                } else if (i == 0 || i == 4 || j == 0 || j == 2 || (fillCenter_ && s.FillStyle)) {
                    TFillMode mx = s.FillModeX;
                    // Column 3 mirrors column 1 by swapping the tile direction, so with
                    // TileLeftTop whole tiles lie against both side borders and the cut ones meet
                    // at the centre.
                    if (i == 3 && mx != TFillMode::Stretch)
                        mx = mx == TFillMode::TileLeftTop ? TFillMode::TileRightBottom : TFillMode::TileLeftTop;
                    TileCell(p, bitmap, src, dst, mx, s.FillModeY);
                } else if (fillCenter_ && !s.FillStyle) {
                    p.fillRect(dst, ColorFromValue(uint32_t(s.Color == clDefault ? Color() : s.Color)));
                }
            }
        }
    }
    // Called even without a picture. While the control has a usable buffer this draws into it, so
    // it runs at a rebuild and not at each paint.
    if (OnPaintBackGnd)
        OnPaintBackGnd(this, canvas);
}

QWidget* TXVPanel::Clone(QWidget* parent) const {
    // A page must be copied as a page, or the copy would lose its hidden start and its showEvent.
    auto* copy = dynamic_cast<const TXVPage*>(this) ? new TXVPage(parent) : new TXVPanel(parent);
    copy->AvailableInDesignMode = AvailableInDesignMode;
    copy->OnPaintBackGnd = OnPaintBackGnd;
    copy->SetStyle(style_);
    copy->SetFillCenter(fillCenter_);
    CopyCommonProperties(this, copy);
    return copy;
}

// ---------------------------------------------------------------- TXVPage

TXVPage::TXVPage(QWidget* parent) : TXVPanel(parent) { hide(); }

void TXVPage::showEvent(QShowEvent* event) {
    TXVPanel::showEvent(event);
    // Without the guard, SetActivePage(nullptr), which shows all child panels, would have each
    // page claim the place and hide the others.
    if (auto* panel = dynamic_cast<TXVPanel*>(parentWidget()); panel && !panel->SettingActivePage())
        panel->SetActivePage(this);
}
