/*
 * Draws the selection frame and turns mouse input into calls on calc_, which holds all the
 * geometry. While no button is down, each move runs a hit test whose result is stored in HitKind;
 * a later drag relies on that stored value to tell resizing or turning, moving and drawing a new
 * rectangle apart. Mode decides which of these drags are possible. Changes to the geometry are
 * followed by update(), since calc_ knows nothing of the widget. The Qt event handlers that do
 * this work run inside Guarded.
 */
#include "pictures/editor/AreaSelect.h"

#include "core/UVOErrors.h"
#include "pictures/VectorUtils.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPen>

#include <exception>

namespace {

// Handlers record a failure and go on; nothing crosses the event loop.
template <typename Fn>
void Guarded(const char* location, Fn fn) {
    // Catches everything, because an exception must not travel through Qt's event dispatch; the
    // failed step is abandoned and the widget lives on.
    try {
        fn();
    } catch (...) {
        TUVOError error;
        CurrentExceptionToError(location, error);
    }
}

}  // namespace

TAreaSelect::TAreaSelect(QWidget* parent) : QWidget(parent) {
    // Transparent: the picture layer below shows through, only the frame is drawn.
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    // Without tracking, moves arrive only while a button is held, and HitKind would never be set
    // before the press that needs it.
    setMouseTracking(true);
    calc_.SetBounds(QPoint(0, 0), QPoint(width(), height()));
}

// ShowSelection runs first in each branch, so OnSelectionChanged is called before Reset has laid
// out the crop frame; a handler that reads the corners in mode 0 still sees the earlier ones.
void TAreaSelect::SetMode(uint8_t mode) {
    Mode = mode;
    if (mode == 0) {
        ShowSelection(true);
        Reset();
    } else {
        ShowSelection(false);
    }
}

void TAreaSelect::Reset() {
    // A control laid out while hidden gets its resize event only when shown.
    if (calc_.BoundsWidth != width() || calc_.BoundsHeight != height())
        calc_.SetBounds(QPoint(0, 0), QPoint(width(), height()));
    calc_.Reset();
    update();
}

void TAreaSelect::Grow(int delta) {
    calc_.Grow(delta);
    update();
}

void TAreaSelect::MoveBy(int axis, int delta) {
    calc_.Shift(axis, delta);
    update();
}

void TAreaSelect::RotateBy(double degrees) {
    calc_.RotateStep(degrees, true);
    update();
}

// Notifies on every call, even when the value is unchanged, and does not repaint; callers do that
// themselves.
void TAreaSelect::SetHasSelection(bool value) {
    HasSelection = value;
    if (OnSelectionChanged)
        OnSelectionChanged(*this);
}

void TAreaSelect::ShowSelection(bool value) {
    SetHasSelection(value);
    SetCursorFor(0);
    update();
}

// Sets more than the cursor: HitKind steers the next press and drag. ShowSelection passes 0, so
// after hiding a frame the next press in mode 1 or 2 starts a new rectangle.
void TAreaSelect::SetCursorFor(int kind) {
    HitKind = static_cast<uint8_t>(kind);
    if (kind == 0)
        unsetCursor();
    else
        setCursor(Qt::PointingHandCursor);
}

void TAreaSelect::paintEvent(QPaintEvent*) {
    Guarded("ImageEdit.TAreaSelect.Paint", [&] {
        if (!HasSelection)
            return;
        QPainter painter(this);
        // Inverting strokes: each line and each circle flips the pixels under it.
        painter.setRenderHint(QPainter::Antialiasing, false);
        // Because strokes invert, anything painted twice vanishes again. The loop therefore draws
        // each edge and each corner circle exactly once.
        painter.setCompositionMode(QPainter::RasterOp_NotDestination);
        painter.setPen(QPen(platform::graphics::ToQColor(FrameColor), 2));
        painter.setBrush(Qt::NoBrush);
        const auto& c = calc_.Corners;
        for (int i = 0; i < 4; ++i) {
            const QPoint& end = c[(i + 1) % 4];
            painter.drawLine(c[i], end);
            painter.drawEllipse(end, 5, 5);
        }
    });
}

void TAreaSelect::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Guarded("ImageEdit.TAreaSelect.Resize", [&] { calc_.SetBounds(QPoint(0, 0), QPoint(width(), height())); });
}

void TAreaSelect::mousePressEvent(QMouseEvent* event) {
    Guarded("ImageEdit.TAreaSelect.MouseDown", [&] {
        if (event->button() != Qt::LeftButton)
            return;
        // A press on an existing handle or inside the frame leaves NewRectangle false, and the
        // drag then edits that frame instead of replacing it.
        if ((Mode == 1 || Mode == 2) && HitKind == 0) {
            PressPoint = event->position().toPoint();
            NewRectangle = true;
        }
    });
}

void TAreaSelect::mouseMoveEvent(QMouseEvent* event) {
    Guarded("ImageEdit.TAreaSelect.MouseMove",
            [&] { MouseMove(event->position().toPoint(), event->buttons() & Qt::LeftButton); });
}

void TAreaSelect::MouseMove(const QPoint& pos, bool pressed) {
    if (pressed && Mode == 0 && HitKind == 1) {
        const QPoint corner = calc_.Corners[calc_.ActiveCorner];
        if (VecLength(VecSub(corner, pos)) < 3)
            return;  // dead zone around the corner being dragged
        // Decided anew at each move: a pointer within the cone about the line through corner and
        // centre resizes (2), one beside it turns the frame (0). One drag can thus switch between
        // the two.
        calc_.DragMode = PointInCone(corner, calc_.Centre, pos, calc_.ConeAngle) ? 2 : 0;
        DragStarted = true;
        calc_.MoveActiveCorner(pos);
        update();
        return;
    }
    if (pressed && Mode == 0 && HitKind == 2) {
        calc_.MoveBy(pos);
        update();
        return;
    }
    if (pressed && (Mode == 1 || Mode == 2)) {
        // A new rectangle appears only once the pointer has left this small zone, so a shaky click
        // draws nothing. Moving 2 across and 3 down still counts as near; 3 across does not.
        const bool nearPress = std::abs(pos.x() - PressPoint.x()) < 3 && std::abs(pos.y() - PressPoint.y()) < 4;
        if (nearPress || !NewRectangle) {
            if (HitKind == 1) {
                calc_.DragMode = 1;
                calc_.MoveActiveCorner(pos);
            } else if (HitKind == 2) {
                calc_.MoveBy(pos);
            }
        } else {
            // When pos lies outside the bounds, SetFromTwoPoints changes nothing and the last
            // rectangle that fitted stays.
            calc_.SetFromTwoPoints({pos, PressPoint});
            SetHasSelection(true);
        }
        update();
        return;
    }
    // Reached without the left button, or in mode 0 with nothing hit at the press. In the other
    // drags HitKind must stay fixed, so they return before this test.
    if (HasSelection)
        SetCursorFor(calc_.HitTest(pos.x(), pos.y()));
}

void TAreaSelect::mouseReleaseEvent(QMouseEvent* event) {
    Guarded("ImageEdit.TAreaSelect.MouseUp", [&] {
        if (event->button() != Qt::LeftButton)
            return;
        DragStarted = false;
        if (Mode == 1) {
            NewRectangle = false;
            // In mode 1 a click that ends exactly where it began removes the selection; mode 2
            // keeps its box.
            if (event->position().toPoint() == PressPoint)
                ShowSelection(false);
        } else if (Mode == 2) {
            NewRectangle = false;
        }
    });
}
