// The overlay frames: the highlight outline, the selection corner marks and
// the edit frame with its hatched band, handles, rotation stem and the
// per-pixel map of handle codes built from the same points as the handles.
#include "photobook/designer/DesignerSupport.h"
#include "photobook/designer/ProductDesigner.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>

using namespace designer;

namespace {

QPoint Half(QPoint a) { return QPoint(RoundPx(a.x() / 2.0), RoundPx(a.y() / 2.0)); }

// The parallelogram P, P + A, P + A + B, P + B.
QPolygon Square(QPoint p, QPoint a, QPoint b) { return QPolygon({p, p + a, p + a + b, p + b}); }

QPolygon Quad(const std::array<QPoint, 4>& c) { return QPolygon({c[0], c[1], c[2], c[3]}); }

void FillShape(QPainter& p, const QPolygon& shape, const QColor& color) {
    p.setPen(QPen(color, 0));
    p.setBrush(color);
    p.drawPolygon(shape);
}

void Outline(QPainter& p, const std::array<QPoint, 4>& c, const QColor& color) {
    p.setPen(QPen(color, 0));
    p.setBrush(Qt::NoBrush);
    const QPoint line[5] = {c[0], c[1], c[2], c[3], c[0]};
    p.drawPolyline(line, 5);
}

// Handle directions (radians, counter-clockwise from the horizontal) of the sizing handles.
double BaseAngle(uint8_t code) {
    switch (code) {
    case hcTopLeft:
    case hcBottomRight: return 3 * M_PI / 4;
    case hcTopRight:
    case hcBottomLeft: return M_PI / 4;
    case hcTop:
    case hcBottom: return M_PI / 2;
    default: return 0;
    }
}

}  // namespace

// ---- TGraphicFrame ---------------------------------------------------------------------------------

TGraphicFrame::TGraphicFrame(TGraphicArea* area)
    : TPaintExGraphicControl(area->PrintArea()), area_(area), designer_(area->Designer()) {
    margin_ = 0;
    UpdatePosition();
}

void TGraphicFrame::UpdatePosition() {
    if (!area_->GraphicDef()) return;
    BringToFront();
    SetBounds(area_->BoundsRect().adjusted(-margin_, -margin_, margin_, margin_));
}

bool TGraphicFrame::Corners(std::array<QPoint, 4>& corners) const {
    const TGraphicDef* def = area_->GraphicDef();
    if (!def || !TRenderEngine::GetCorners(3, designer_->Scale(), *def, corners)) return false;
    for (QPoint& c : corners) c += QPoint(margin_, margin_);
    return true;
}

QPoint TGraphicFrame::AxisX(double length) const {
    const TGraphicDef* def = area_->GraphicDef();
    return QPoint(RoundPx(def->CosAngle() * length), RoundPx(-def->SinAngle() * length));
}

QPoint TGraphicFrame::AxisY(double length) const {
    const TGraphicDef* def = area_->GraphicDef();
    return QPoint(RoundPx(def->SinAngle() * length), RoundPx(def->CosAngle() * length));
}

// ---- THighlightFrame --------------------------------------------------------------------------------

THighlightFrame::THighlightFrame(TGraphicArea* area) : TGraphicFrame(area) {}

void THighlightFrame::PaintEx(QPainter& canvas) {
    std::array<QPoint, 4> c;
    if (!Corners(c)) return;
    canvas.setRenderHint(QPainter::Antialiasing, false);
    Outline(canvas, c, ToQColor(designer_->Frame_BorderColor));
}

// ---- TSelectFrame --------------------------------------------------------------------------------------

TSelectFrame::TSelectFrame(TGraphicArea* area) : TGraphicFrame(area) {}

int TSelectFrame::MarkLength() const {
    const TGraphicDef* def = area_->GraphicDef();
    if (!def) return 0;
    const double s = designer_->Scale();
    const double a = std::min({static_cast<double>(designer_->Frame_Width), s * def->ClientHSize / 2,
                               s * def->ClientVSize / 2});
    return RoundPx(std::max(a, 0.0));
}

void TSelectFrame::PaintEx(QPainter& canvas) {
    std::array<QPoint, 4> c;
    if (!Corners(c)) return;
    const int a = MarkLength();
    const QPoint x = AxisX(a), y = AxisY(a);
    const QColor corner = ToQColor(designer_->Frame_CornerColor);
    const QColor border = ToQColor(designer_->Frame_BorderColor);
    canvas.setRenderHint(QPainter::Antialiasing, false);
    const QPoint marks[4][2] = {{c[0] + x, c[0] + y}, {c[1] - x, c[1] + y}, {c[2] - x, c[2] - y}, {c[3] + x, c[3] - y}};
    for (int i = 0; i < 4; ++i) {
        canvas.setPen(Qt::NoPen);
        canvas.setBrush(corner);
        canvas.drawPolygon(QPolygon({c[i], marks[i][0], marks[i][1]}));
        canvas.setPen(QPen(border, 0));
        canvas.drawLine(marks[i][0], marks[i][1]);
    }
    Outline(canvas, c, border);
}

// ---- TEditFrame -------------------------------------------------------------------------------------------

TEditFrame::TEditFrame(TGraphicArea* area) : TGraphicFrame(area) {
    const int f = designer_->Frame_Width;
    margin_ = area->CanRotate() ? std::max(50, 2 * f) : 2 * f;
    pattern_ = QImage(8, 8, QImage::Format_Mono);
    pattern_.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    for (int y = 0; y < 8; ++y) pattern_.scanLine(y)[0] = (y % 2 == 0) ? 0x88 : 0x22;
    mask_ = MakeMaskBitmap(0, 0);
    image_ = QImage(0, 0, QImage::Format_RGB888);
    UpdatePosition();
}

TEditFrame::~TEditFrame() = default;

void TEditFrame::UpdatePosition() {
    TGraphicFrame::UpdatePosition();
    mapsValid_ = false;
}

void TEditFrame::BuildMaps() {
    mapsValid_ = true;
    const TGraphicDef* def = area_->GraphicDef();
    width_ = Width();
    height_ = Height();
    if (!def || width_ <= 0 || height_ <= 0) {
        map_ = QImage();
        overlay_ = QImage();
        return;
    }
    const int f = designer_->Frame_Width;
    const bool rotatable = area_->CanRotate();
    TGeometry geometry;
    geometry.W = def->ClientHSize;
    geometry.H = def->ClientVSize;
    geometry.Angle = def->GetAngle();
    geometry.Scale = designer_->Scale();
    geometry.FrameW = width_;
    geometry.FrameH = height_;
    geometry.F = f;
    geometry.CanRotate = rotatable;
    geometry.Colors[0] = designer_->Frame_Color;
    geometry.Colors[1] = designer_->Frame_CornerColor;
    geometry.Colors[2] = designer_->Frame_BorderColor;
    // A move leaves the shape as it was: only its place changes.
    if (geometry == built_ && !overlay_.isNull() && map_.size() == QSize(width_, height_)) return;
    built_ = geometry;

    std::array<QPoint, 4> c;
    if (!Corners(c)) return;
    const QPoint x = AxisX(f), y = AxisY(f);
    const QPoint n = c[1] - c[0], v = c[3] - c[0];
    const QPoint l = Half(c[0] + c[3] - y), r = Half(c[1] + c[2] - y);
    const QPoint t = Half(c[0] + c[1] - x), b = Half(c[3] + c[2] - x);
    const double vLength = std::hypot(v.x(), v.y());
    const QPoint u = vLength > 0 ? QPoint(RoundPx(v.x() * (-20 / vLength)), RoundPx(v.y() * (-20 / vLength)))
                                 : QPoint(0, -20);
    const QColor frameColor = ToQColor(designer_->Frame_Color);
    const QColor cornerColor = ToQColor(designer_->Frame_CornerColor);
    const QColor borderColor = ToQColor(designer_->Frame_BorderColor);
    const QPolygon element = Quad(c);
    struct THandle {
        QPoint P, A, B;
    };
    std::vector<THandle> dots = {{c[0], -x, -y}, {c[1], x, -y}, {c[2], x, y}, {c[3], -x, y},
                                 {l, -x, y},     {r, x, y},     {t, x, -y},  {b, x, y}};

    // The mask, painted in black and white: the band round the element ...
    QImage shades(width_, height_, QImage::Format_RGB32);
    shades.fill(Qt::black);
    {
        QPainter p(&shades);
        p.setRenderHint(QPainter::Antialiasing, false);
        FillShape(p, QPolygon({c[0] - x - y, c[1] + x - y, c[2] + x + y, c[3] - x + y}), Qt::white);
        FillShape(p, element, Qt::black);
    }
    // ... of which only the hatch pattern's pixels stay.
    for (int row = 0; row < height_; ++row) {
        const uchar pattern = pattern_.constScanLine(row % 8)[0];
        auto* line = reinterpret_cast<QRgb*>(shades.scanLine(row));
        for (int col = 0; col < width_; ++col)
            if (!((pattern >> (7 - (col & 7))) & 1)) line[col] = qRgb(0, 0, 0);
    }
    image_ = QImage(width_, height_, QImage::Format_RGB888);
    image_.fill(frameColor);
    {
        QPainter onImage(&image_);
        QPainter onMask(&shades);
        onImage.setRenderHint(QPainter::Antialiasing, false);
        onMask.setRenderHint(QPainter::Antialiasing, false);
        if (rotatable) {
            const QPoint m = Half(c[0] + c[1]);
            onImage.setPen(QPen(borderColor, 0, Qt::DotLine));
            onImage.drawLine(m, m + u);
            onMask.setPen(QPen(Qt::white, 0, Qt::DotLine));
            onMask.drawLine(m, m + u);
            dots.push_back({t + u, x, -y});
        }
        for (const THandle& h : dots) {
            const QPointF centre = QPointF(h.P) + QPointF(h.A + h.B) / 2.0;
            onImage.setPen(QPen(cornerColor, 0));
            onImage.setBrush(cornerColor);
            onImage.drawEllipse(centre, f / 2.0, f / 2.0);
            onMask.setPen(QPen(Qt::black, 0));
            onMask.setBrush(Qt::white);
            onMask.drawEllipse(centre, f / 2.0 + 1, f / 2.0 + 1);
        }
        Outline(onImage, c, borderColor);
        Outline(onMask, c, Qt::white);
    }

    // The handle map: every pixel's code in the red byte; later shapes cover earlier ones.
    map_ = QImage(width_, height_, QImage::Format_RGB32);
    map_.fill(QColor(hcOutside, 0, 0));
    {
        QPainter p(&map_);
        p.setRenderHint(QPainter::Antialiasing, false);
        const auto code = [](int value) { return QColor(value, 0, 0); };
        FillShape(p, element, code(hcElement));
        FillShape(p, Square(c[0], -x, v), code(hcBodyLeft));
        FillShape(p, Square(c[1], x, v), code(hcBodyRight));
        FillShape(p, Square(c[0], n, -y), code(hcBodyTop));
        FillShape(p, Square(c[3], n, y), code(hcBodyBottom));
        FillShape(p, Square(c[0], -x, -y), code(hcTopLeft));
        FillShape(p, Square(c[1], x, -y), code(hcTopRight));
        FillShape(p, Square(c[2], x, y), code(hcBottomRight));
        FillShape(p, Square(c[3], -x, y), code(hcBottomLeft));
        FillShape(p, Square(l, -x, y), code(hcLeft));
        FillShape(p, Square(r, x, y), code(hcRight));
        FillShape(p, Square(t, x, -y), code(hcTop));
        FillShape(p, Square(b, x, y), code(hcBottom));
        if (rotatable) FillShape(p, Square(t + u, x, -y), code(hcRotate));
    }

    // The mask inverted: black where the image shows.
    mask_ = MakeMaskBitmap(width_, height_);
    for (int row = 0; row < height_; ++row) {
        const auto* in = reinterpret_cast<const QRgb*>(shades.constScanLine(row));
        uchar* out = mask_.scanLine(row);
        std::fill(out, out + mask_.bytesPerLine(), uchar(0xFF));
        for (int col = 0; col < width_; ++col)
            if (qBlue(in[col]) >= 128) out[col >> 3] &= uchar(~(0x80 >> (col & 7)));
    }
    // Composed once; every paint copies it in one transfer.
    overlay_ = QImage(width_, height_, QImage::Format_ARGB32_Premultiplied);
    overlay_.fill(Qt::transparent);
    TRenderEngine::MaskedBlit(overlay_, width_, height_, mask_, image_);
}

uint8_t TEditFrame::GetHitCode(int x, int y) {
    if (!mapsValid_) BuildMaps();
    if (x < 0 || y < 0 || x >= map_.width() || y >= map_.height()) return 0;
    return static_cast<uint8_t>(qRed(reinterpret_cast<const QRgb*>(map_.constScanLine(y))[x]));
}

bool TEditFrame::HitTest(QPoint pos) const {
    return (const_cast<TEditFrame*>(this)->GetHitCode(pos.x(), pos.y()) & 0x7F) >= 4;
}

TCursor TEditFrame::CursorForAngle(double base) const {
    static const TCursor cursors[8] = {crSize0, crSize22, crSize45, crSize67, crSize90, crSize112, crSize135,
                                       crSize157};
    const TGraphicDef* def = area_->GraphicDef();
    const double angle = def ? def->GetAngle() : 0;
    long k = std::lround(std::nearbyint((base + angle) * 8 / M_PI));
    k %= 8;
    if (k < 0) k += 8;
    return cursors[k];
}

void TEditFrame::SetHandle(uint8_t code) {
    handle_ = code;
    if (code >= hcBodyLeft && code <= hcBodyBottom)
        SetCursor(crMoveElement);
    else if (code == hcRotate)
        SetCursor(crRotateElement);
    else if (code >= hcTopLeft && code <= hcBottom)
        SetCursor(CursorForAngle(BaseAngle(code)));
    else
        SetCursor(crDefault);
}

void TEditFrame::MouseDown(QMouseEvent& event, QPoint pos) {
    const double s = designer_->Scale();
    if (!(s > 0)) return;
    anchorX_ = (pos.x() + Left()) / s;
    anchorY_ = (pos.y() + Top()) / s;
}

void TEditFrame::MouseMove(QMouseEvent& event, QPoint pos) {
    if (MouseCapture() && (event.buttons() & Qt::LeftButton))
        DragHandle(event.modifiers(), pos.x(), pos.y());
    else
        SetHandle(GetHitCode(pos.x(), pos.y()));
}

void TEditFrame::DragHandle(Qt::KeyboardModifiers shift, int x, int y) {
    TGraphicDef* def = area_->GraphicDef();
    const double s = designer_->Scale();
    if (!def || !(s > 0) || handle_ < hcBodyLeft) return;
    const double px = (x + Left()) / s, py = (y + Top()) / s;
    double dx = px - anchorX_, dy = py - anchorY_;
    if (dx == 0 && dy == 0) return;
    if (handle_ >= hcBodyLeft && handle_ <= hcBodyBottom) {
        if (shift & Qt::ShiftModifier) dx = 0;
        if (shift & Qt::ControlModifier) dy = 0;
    }
    const int handle = handle_;
    def->MoveResize(dx, dy, px, py, handle);
    // The model may have taken less of the movement (clamped, or at the minimum size).
    anchorX_ += dx;
    anchorY_ += dy;
}

void TEditFrame::PaintEx(QPainter& canvas) {
    if (!area_->GraphicDef()) return;
    if (!mapsValid_) BuildMaps();
    if (!overlay_.isNull()) canvas.drawImage(QPoint(0, 0), overlay_);
}
