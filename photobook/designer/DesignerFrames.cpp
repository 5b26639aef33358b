// The overlay frames: the highlight outline, the selection corner marks and
// the edit frame with its hatched band, handles, rotation stem and the
// per-pixel map of handle codes built from the same points as the handles.
#include "photobook/designer/DesignerSupport.h"
#include "photobook/designer/ProductDesigner.h"

#include <QBitmap>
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

// The pen has the fill's colour, so the edge pixels belong to the shape too. In the handle map an
// edge of another colour would read as a different code.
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
    // The corners round to the element's edges, which may be one pixel past its box.
    PaintOverflow = 1;
    UpdatePosition();
}

void TGraphicFrame::UpdatePosition() {
    if (!area_->GraphicDef()) return;
    BringToFront();
    SetBounds(area_->BoundsRect().adjusted(-margin_, -margin_, margin_, margin_));
}

// Gives the element's corners in the frame's own coordinates: top left, top right, bottom right
// and bottom left of the unturned element. The frame starts margin_ pixels before the element on
// both axes, so each corner is shifted by that much.
bool TGraphicFrame::Corners(std::array<QPoint, 4>& corners) const {
    const TGraphicDef* def = area_->GraphicDef();
    if (!def || !TRenderEngine::GetCorners(3, designer_->Scale(), *def, corners)) return false;
    for (QPoint& c : corners) c += QPoint(margin_, margin_);
    return true;
}

// Screen y grows downwards, hence the minus on the sine. With cosine 0 and sine 1, a length of 10
// gives (0, -10), so the element's horizontal points up, and AxisY gives (10, 0), to the right.
// The def must not be null; callers make sure of that by calling Corners first.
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

// Half of each side is the limit, so the marks of neighbouring corners don't overlap. With
// Frame_Width 12 and an element of 100 by 16 pixels, the length is 8.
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
    // Room for the handles outside the element. A corner handle reaches about 1.41 * F past its
    // corner, which 2 * F covers. The rotation dot ends 20 + F pixels beyond the top edge, 28 for
    // F 8, so 50 holds it; above F 25 the 2 * F takes over.
    margin_ = area->CanRotate() ? std::max(50, 2 * f) : 2 * f;
    pattern_ = QImage(8, 8, QImage::Format_Mono);
    pattern_.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    pattern_.fill(0);  // also the padding of each row
    for (int y = 0; y < 8; ++y) pattern_.scanLine(y)[0] = (y % 2 == 0) ? 0x88 : 0x22;
    // The base constructor has already placed the frame, but with margin_ 0; it is placed again
    // now that the margin is known.
    UpdatePosition();
}

TEditFrame::~TEditFrame() {
    // A frame freed in the middle of a drag must not leave the area's engine in draft mode.
    if (dragging_) EndDraft();
    // The images go before the buffers they are drawn in.
    map_ = QImage();
    overlay_ = QImage();
}

// Only marks the map and the overlay as stale. They are rebuilt at their next use, and the
// builders skip the work when CurrentGeometry still gives the same shape.
void TEditFrame::UpdatePosition() {
    TGraphicFrame::UpdatePosition();
    mapValid_ = false;
    overlayValid_ = false;
}

// What the overlay and the handle map are built from, apart from the position. Model sizes and
// angle are compared as well as the pixel size, because a small resize or turn can shift a corner
// without changing the frame's width or height.
TEditFrame::TGeometry TEditFrame::CurrentGeometry() const {
    TGeometry geometry;
    const TGraphicDef* def = area_->GraphicDef();
    if (!def) return geometry;
    geometry.W = def->ClientHSize;
    geometry.H = def->ClientVSize;
    geometry.Angle = def->GetAngle();
    geometry.Scale = designer_->Scale();
    geometry.FrameW = Width();
    geometry.FrameH = Height();
    geometry.F = designer_->Frame_Width;
    geometry.CanRotate = area_->CanRotate();
    geometry.Colors[0] = designer_->Frame_Color;
    geometry.Colors[1] = designer_->Frame_CornerColor;
    geometry.Colors[2] = designer_->Frame_BorderColor;
    return geometry;
}

bool TEditFrame::GetPoints(TPoints& p) const {
    if (!Corners(p.C)) return false;
    const int f = designer_->Frame_Width;
    const auto& c = p.C;
    p.X = AxisX(f);
    p.Y = AxisY(f);
    p.N = c[1] - c[0];
    p.V = c[3] - c[0];
    // The edge handles start half a side before the middle of their edge, so that they are centred
    // on it. With no turn, F 10, c[0] (50, 50) and c[3] (50, 150), L is (50, 95) and the handle
    // runs from 95 to 105 around the middle at 100.
    p.L = Half(c[0] + c[3] - p.Y);
    p.R = Half(c[1] + c[2] - p.Y);
    p.T = Half(c[0] + c[1] - p.X);
    p.B = Half(c[3] + c[2] - p.X);
    const double vLength = std::hypot(p.V.x(), p.V.y());
    // 20 pixels along the element's upward direction.
    p.U = vLength > 0 ? QPoint(RoundPx(p.V.x() * (-20 / vLength)), RoundPx(p.V.y() * (-20 / vLength))) : QPoint(0, -20);
    return true;
}

// The image only borrows the buffer, so the buffer must outlive it, and the caller must drop the
// old image first, as growing frees the memory under it. A 400 by 300 image needs 480000 bytes and
// gets 600000, so 420 by 310, at 520800, still fits.
QImage TEditFrame::ImageOver(std::vector<uchar>& buffer, int width, int height, QImage::Format format) {
    const qsizetype bytesPerLine = static_cast<qsizetype>(width) * 4;
    const size_t size = static_cast<size_t>(bytesPerLine) * static_cast<size_t>(height);
    if (buffer.size() < size) {
        // Some room to grow: a turn or a resize changes the size at every step.
        buffer.clear();
        buffer.shrink_to_fit();
        buffer.resize(size + size / 4);
    }
    return QImage(buffer.data(), width, height, bytesPerLine, format);
}

void TEditFrame::BuildOverlay() {
    // Set even if nothing can be drawn, so that a failed build isn't repeated at each paint before
    // UpdatePosition marks it stale again.
    overlayValid_ = true;
    const TGeometry geometry = CurrentGeometry();
    const int width = Width(), height = Height();
    if (!area_->GraphicDef() || width <= 0 || height <= 0) {
        overlay_ = QImage();
        return;
    }
    // A move leaves the shape as it was: only its place changes.
    if (geometry == overlayBuilt_ && overlay_.size() == QSize(width, height)) return;
    overlayBuilt_ = geometry;
    TPoints pt;
    if (!GetPoints(pt)) {
        overlay_ = QImage();
        return;
    }
    const auto& c = pt.C;
    const int f = designer_->Frame_Width;
    const QColor frameColor = ToQColor(designer_->Frame_Color);
    const QColor cornerColor = ToQColor(designer_->Frame_CornerColor);
    const QColor borderColor = ToQColor(designer_->Frame_BorderColor);

    overlay_ = QImage();
    overlay_ = ImageOver(overlayBuffer_, width, height, QImage::Format_ARGB32_Premultiplied);
    // The buffer may still hold pixels of an earlier overlay.
    overlay_.fill(Qt::transparent);
    QPainter p(&overlay_);
    p.setRenderHint(QPainter::Antialiasing, false);
    // The band of width F round the element, of which only the hatch pattern's
    // pixels show, in the band's colour (the pattern tiled from the frame's corner).
    // (A bitmap brush paints its black bits: the pattern's set bits become black,
    // in the bitmap's own bit order, so nothing needs converting.)
    QImage bits(8, 8, QImage::Format_MonoLSB);
    bits.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    bits.fill(0);
    // Format_Mono has the leftmost pixel in the highest bit, Format_MonoLSB in the lowest, so each
    // row is mirrored: 0x88 becomes 0x11 and 0x22 becomes 0x44.
    for (int y = 0; y < 8; ++y) {
        const uchar row = pattern_.constScanLine(y)[0];
        uchar reversed = 0;
        for (int i = 0; i < 8; ++i)
            if (row & (0x80 >> i)) reversed |= static_cast<uchar>(1 << i);
        bits.scanLine(y)[0] = reversed;
    }
    QBrush hatch(frameColor, QBitmap::fromImage(bits));
    p.setPen(Qt::NoPen);
    p.setBrush(hatch);
    p.drawPolygon(QPolygon({c[0] - pt.X - pt.Y, c[1] + pt.X - pt.Y, c[2] + pt.X + pt.Y, c[3] - pt.X + pt.Y}));
    // The band was filled as one large parallelogram; Clear cuts the element out of it, so that
    // the picture below stays visible. In this mode the black only gives coverage, not colour.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setPen(QPen(Qt::black, 0));
    p.setBrush(Qt::black);
    p.drawPolygon(Quad(c));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    struct THandle {
        QPoint P, A, B;
    };
    // P is a corner of the handle's square, A and B its two sides. BuildHandleMap fills the same
    // squares, so a dot and its hit area match. For c[0] (50, 50) and F 10 without a turn, the
    // square covers 40 to 50 and the dot's centre is (45, 45).
    std::vector<THandle> dots = {{c[0], -pt.X, -pt.Y}, {c[1], pt.X, -pt.Y}, {c[2], pt.X, pt.Y},
                                 {c[3], -pt.X, pt.Y},  {pt.L, -pt.X, pt.Y}, {pt.R, pt.X, pt.Y},
                                 {pt.T, pt.X, -pt.Y},  {pt.B, pt.X, pt.Y}};
    if (area_->CanRotate()) {
        // The rotation stem from the top edge's middle, and its dot.
        const QPoint m = Half(c[0] + c[1]);
        p.setPen(QPen(borderColor, 0, Qt::DotLine));
        p.drawLine(m, m + pt.U);
        dots.push_back({pt.T + pt.U, pt.X, -pt.Y});
    }
    for (const THandle& h : dots) {
        // Each dot of diameter F in its square, with a clear rim one pixel wide.
        const QPointF centre = QPointF(h.P) + QPointF(h.A + h.B) / 2.0;
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.setPen(QPen(Qt::black, 0));
        p.setBrush(Qt::black);
        p.drawEllipse(centre, f / 2.0 + 1, f / 2.0 + 1);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setPen(QPen(cornerColor, 0));
        p.setBrush(cornerColor);
        p.drawEllipse(centre, f / 2.0, f / 2.0);
    }
    // Drawn after the dots, because their clear rims cut pixels out of whatever was there before.
    Outline(p, c, borderColor);
}

void TEditFrame::BuildHandleMap() {
    mapValid_ = true;
    const TGeometry geometry = CurrentGeometry();
    const int width = Width(), height = Height();
    if (!area_->GraphicDef() || width <= 0 || height <= 0) {
        map_ = QImage();
        return;
    }
    // The size is compared too: a failed build leaves a null map beside a stored geometry, and
    // that must not count as up to date.
    if (geometry == mapBuilt_ && map_.size() == QSize(width, height)) return;
    mapBuilt_ = geometry;
    TPoints pt;
    if (!GetPoints(pt)) {
        map_ = QImage();
        return;
    }
    const auto& c = pt.C;
    const QPoint x = pt.X, y = pt.Y;
    // Every pixel's code in the red byte; later shapes cover earlier ones.
    map_ = QImage();
    map_ = ImageOver(mapBuffer_, width, height, QImage::Format_RGB32);
    map_.fill(QColor(hcOutside, 0, 0));
    QPainter p(&map_);
    // Without this the edges would be blended, and a mixed red value could read as the code of
    // another handle.
    p.setRenderHint(QPainter::Antialiasing, false);
    const auto code = [](int value) { return QColor(value, 0, 0); };
    FillShape(p, Quad(c), code(hcElement));
    FillShape(p, Square(c[0], -x, pt.V), code(hcBodyLeft));
    FillShape(p, Square(c[1], x, pt.V), code(hcBodyRight));
    FillShape(p, Square(c[0], pt.N, -y), code(hcBodyTop));
    FillShape(p, Square(c[3], pt.N, y), code(hcBodyBottom));
    FillShape(p, Square(c[0], -x, -y), code(hcTopLeft));
    FillShape(p, Square(c[1], x, -y), code(hcTopRight));
    FillShape(p, Square(c[2], x, y), code(hcBottomRight));
    FillShape(p, Square(c[3], -x, y), code(hcBottomLeft));
    // The edge handles lie within the side bands, so they are filled after them; otherwise the
    // bands' move codes would hide them.
    FillShape(p, Square(pt.L, -x, y), code(hcLeft));
    FillShape(p, Square(pt.R, x, y), code(hcRight));
    FillShape(p, Square(pt.T, x, -y), code(hcTop));
    FillShape(p, Square(pt.B, x, y), code(hcBottom));
    if (area_->CanRotate()) FillShape(p, Square(pt.T + pt.U, x, -y), code(hcRotate));
}

const QImage& TEditFrame::HandleMap() {
    if (!mapValid_) BuildHandleMap();
    return map_;
}

uint8_t TEditFrame::GetHitCode(int x, int y) {
    if (!mapValid_) BuildHandleMap();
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
    // The half circle is cut into eight steps of 22.5 degrees. hcTop has pi/2, so k is 4 and the
    // cursor crSize90; with the element turned by pi/4, k is 6 and the cursor crSize135. As %
    // keeps the sign, -1 has to be lifted to 7.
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
    // The anchor is kept in the print area's coordinates and in model units, because the frame
    // itself moves under the pointer during a drag. At scale 0.5, with Left 100 and the pointer at
    // 20, it is 240.
    anchorX_ = (pos.x() + Left()) / s;
    anchorY_ = (pos.y() + Top()) / s;
    dragging_ = event.button() == Qt::LeftButton;
    // While a handle is dragged the picture is redrawn quickly at each new size.
    if (dragging_ && handle_ >= hcBodyLeft) area_->Engine().SetDraft(true);
}

void TEditFrame::MouseUp(QMouseEvent& event, QPoint pos) {
    if (dragging_) EndDraft();
}

void TEditFrame::EndDraft() {
    dragging_ = false;
    TRenderEngine& engine = area_->Engine();
    if (!engine.Draft()) return;
    engine.SetDraft(false);
    // The picture at full quality once the drag is over.
    if (!engine.CacheValid()) area_->Invalidate();
}

// During a drag the handle code is not read again, so the pointer may leave the handle without
// changing what is dragged.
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
    // When the element is moved by its band, Shift blocks the horizontal movement and Ctrl the
    // vertical one. The anchor doesn't advance on a blocked axis, so once the key is let go the
    // next move catches up.
    if (handle_ >= hcBodyLeft && handle_ <= hcBodyBottom) {
        if (shift & Qt::ShiftModifier) dx = 0;
        if (shift & Qt::ControlModifier) dy = 0;
    }
    const int handle = handle_;
    // dx and dy come back as the movement really used. If 30 units are asked for and 12 taken, the
    // anchor advances by 12 and the other 18 are offered again at the next move, so the dragged
    // edge stays in step with the pointer.
    def->MoveResize(dx, dy, px, py, handle);
    // The model may have taken less of the movement (clamped, or at the minimum size).
    anchorX_ += dx;
    anchorY_ += dy;
}

void TEditFrame::PaintEx(QPainter& canvas) {
    if (!area_->GraphicDef()) return;
    // Built at paint time, so several changes between two paints cost one build.
    if (!overlayValid_) BuildOverlay();
    if (!overlay_.isNull()) canvas.drawImage(QPoint(0, 0), overlay_);
}
