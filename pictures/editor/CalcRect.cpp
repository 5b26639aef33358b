/*
 * Holds a frame of four corners, possibly turned, inside integer bounds, and resizes, moves and
 * turns it. Most changes are built on a copy of the corners and taken over only if every corner is
 * inside, so a refused step leaves the frame as it was. Corners run round the frame: 0 to 1 is the
 * height edge, 0 to 3 the width edge, and 0 and 2 are opposite. Centre and SideLength are derived
 * from the corners and must follow them. SetBounds has to supply a real size before Reset can lay
 * out a frame, and HitTest has to pick the corner or anchor before a mouse drag.
 */
#include "pictures/editor/CalcRect.h"

#include "pictures/VectorUtils.h"

#include <algorithm>
#include <cmath>

namespace {
// In the default rounding mode halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4.
int Round(double x) { return static_cast<int>(std::nearbyint(x)); }
constexpr double kDegree = M_PI / 180;
}  // namespace

bool TCalcRect::Inside(const QPoint& p) const {
    // Both edges count as inside, so a corner may lie at x equal to the full width.
    return p.x() >= Bounds[0].x() && p.x() <= Bounds[1].x() && p.y() >= Bounds[0].y() && p.y() <= Bounds[1].y();
}

// Takes over a whole new set of corners and refreshes what depends on it. Pure moves change
// Corners directly and need only UpdateCentre, as the side length stays the same.
void TCalcRect::Accept(const std::array<QPoint, 4>& points) {
    Corners = points;
    SideLength = VecLength(VecSub(Corners[0], Corners[1]));
    UpdateCentre();
}

// Not a pure query: it stores ActiveCorner or Anchor for the drag that may follow. Corners are
// tested first, so a handle wins over the inside; it reaches 4 pixels each way.
int TCalcRect::HitTest(int x, int y) {
    for (int i = 0; i < 4; ++i)
        if (std::abs(x - Corners[i].x()) < 5 && std::abs(y - Corners[i].y()) < 5) {
            ActiveCorner = i;
            return 1;
        }
    if (PointInRectangle(Corners[0], Corners[1], Corners[2], QPoint(x, y))) {
        Anchor = QPoint(x, y);
        return 2;
    }
    return 0;
}

void TCalcRect::UpdateCentre() { Centre = VecMid(Corners[0], Corners[2]); }

// Turns only the edge from 0 to 3 and rebuilds corners 1 and 2 from it with SideLength. Rounding
// four corners separately would let the frame lose its right angles. Corners 0 and 3 must be done
// first.
void TCalcRect::RotateCorners(std::array<QPoint, 4>& points, double angle) const {
    points[0] = Centre + VecRotate(VecSub(Centre, points[0]), angle);
    points[3] = Centre + VecRotate(VecSub(Centre, points[3]), angle);
    points[1] = VecPerpendicular(points[0], points[3], SideLength);
    points[2] = VecPerpendicular(points[3], points[0], -SideLength);
}

bool TCalcRect::MoveCorner(int index, const QPoint& p) {
    if (index < 0 || index > 3)
        return false;
    std::array<QPoint, 4> copy = Corners;
    switch (DragMode) {
    case 1: {
        // The opposite corner stays fixed. The new prev is the pointer projected onto the edge
        // from opp to prev, which keeps the frame's angle.
        const int prev = (index + 3) % 4, opp = (index + 2) % 4, next = (index + 1) % 4;
        const QPoint newPrev = VecProject(Corners[opp], Corners[prev], p);
        double s;
        if (KeepRatio) {
            const double h = VecLength(VecSub(Corners[opp], newPrev));
            const bool nextEdgeLonger = VecLength(VecSub(Corners[index], Corners[next])) >
                                        VecLength(VecSub(Corners[index], Corners[prev]));
            // h is the new length of the edge parallel to index-next, s that of the other. With
            // Ratio 1.5, h = 300 on the longer edge gives s = 200; h = 200 on the shorter gives
            // 300.
            s = nextEdgeLonger ? h / Ratio : h * Ratio;
        } else {
            s = VecLength(VecSub(Corners[opp], VecProject(Corners[opp], Corners[next], p)));
        }
        copy[prev] = newPrev;
        copy[index] = VecPerpendicular(newPrev, Corners[opp], s);
        // The base edge is passed in reverse order here, so the negative sign puts this corner on
        // the same side as the one above.
        copy[next] = VecPerpendicular(Corners[opp], newPrev, -s);
        if (TooSmall(copy))
            return false;
        break;
    }
    case 2: {
        // Only the pointer's progress along the diagonal counts; the change in distance from the
        // centre becomes the amount to grow.
        const QPoint q = VecProject(Corners[index], Centre, p);
        const int delta = Round(VecLength(VecSub(Centre, q)) - VecLength(VecSub(Centre, Corners[index])));
        const bool grown = Grow(delta);
        // Grow switches DragMode to 1 for its own corner moves, so the mode of the running drag is
        // restored.
        DragMode = 2;
        return grown;
    }
    case 0:
        RotateCorners(copy, VecAngleAbout(Centre, Corners[ActiveCorner], p, true));
        break;
    default:
        return false;
    }
    if (FirstOutside(copy) >= 0)
        return false;
    Accept(copy);
    return true;
}

void TCalcRect::MoveBy(const QPoint& p) {
    QPoint v = VecSub(Anchor, p);
    ClampMove(v);
    // The anchor follows the pointer even when the move was cut short, so the frame reacts at once
    // when the pointer turns back.
    Anchor = p;
    for (QPoint& c : Corners)
        c += v;
    UpdateCentre();
}

// Each corner may shorten v further, and later corners are tested with the already shortened move.
// With a right bound of 100, a corner at 95 and a move of 10, the x part is cut to 5.
void TCalcRect::ClampMove(QPoint& v) const {
    for (const QPoint& c : Corners) {
        const QPoint m = c + v;
        QPoint r;
        ClampToBounds(m, Centre, r, false);
        if (r.x() != m.x())
            v = VecScaleToAxis(v, 0, r.x() - c.x());
        if (r.y() != m.y())
            v = VecScaleToAxis(v, 1, r.y() - c.y());
    }
}

int TCalcRect::FirstOutside(const std::array<QPoint, 4>& points) const {
    for (int i = 0; i < 4; ++i)
        if (!Inside(points[i]))
            return i;
    return -1;
}

// With alongLine the point slides towards other until it meets the bound: for bounds 0 to 100,
// other (50, 50) and point (150, 70), t is 0.5 and the result (100, 60). Otherwise each axis is
// cut separately and other is not used.
void TCalcRect::ClampToBounds(const QPoint& point, const QPoint& other, QPoint& result, bool alongLine) const {
    result = point;
    if (result.x() > Bounds[1].x() || result.x() < Bounds[0].x()) {
        const int bx = result.x() > Bounds[1].x() ? Bounds[1].x() : Bounds[0].x();
        if (alongLine && point.x() != other.x()) {
            const double t = double(bx - other.x()) / (point.x() - other.x());
            result = QPoint(bx, Round(other.y() + t * (point.y() - other.y())));
        } else {
            result.setX(bx);
        }
    }
    if (result.y() > Bounds[1].y() || result.y() < Bounds[0].y()) {
        const int by = result.y() > Bounds[1].y() ? Bounds[1].y() : Bounds[0].y();
        if (alongLine && point.y() != other.y()) {
            const double t = double(by - other.y()) / (point.y() - other.y());
            result = QPoint(Round(other.x() + t * (point.x() - other.x())), by);
        } else {
            result.setY(by);
        }
    }
}

bool TCalcRect::TooSmall(const std::array<QPoint, 4>& points) const {
    return VecLength(VecSub(points[0], points[1])) < MinHeight || VecLength(VecSub(points[0], points[3])) < MinWidth;
}

void TCalcRect::Reset() {
    const int W = BoundsWidth, H = BoundsHeight;
    if (W <= 0 || H <= 0)
        return;
    const double a = double(W) / H;
    bool fullHeight;
    double f;
    // f is width over height when the frame takes the full height, and height over width when it
    // takes the full width. Orientation 0 gives a lying frame, 1 an upright one; other values
    // follow the shape of the area. With Ratio 1.5 an area of 800 by 400 takes the default branch
    // to full height, width 600 and left 100.
    switch (Orientation) {
    case 0:
        fullHeight = a > 1;
        f = a > 1 ? Ratio : 1 / Ratio;
        break;
    case 1:
        fullHeight = a > 1;
        f = a > 1 ? 1 / Ratio : Ratio;
        break;
    default:
        if (a > 1) {
            fullHeight = a > Ratio;
            f = fullHeight ? Ratio : 1 / Ratio;
        } else {
            fullHeight = !(1 / a > Ratio);
            f = fullHeight ? 1 / Ratio : Ratio;
        }
        break;
    }
    const QPoint origin = Bounds[0];
    if (fullHeight) {
        const int w = std::min(W, Round(H * f));
        const int left = (W - w) / 2;
        SetFromTwoPoints({origin + QPoint(left, 0), origin + QPoint(left + w, H)});
    } else {
        const int h = std::min(H, Round(W * f));
        const int top = (H - h) / 2;
        SetFromTwoPoints({origin + QPoint(0, top), origin + QPoint(W, top + h)});
    }
}

void TCalcRect::SetBounds(const QPoint& topLeft, const QPoint& bottomRight) {
    const int newWidth = bottomRight.x() - topLeft.x(), newHeight = bottomRight.y() - topLeft.y();
    // An empty area (a control laid out to nothing) keeps the frame for the next real one.
    if (newWidth <= 0 || newHeight <= 0)
        return;
    // Scales the frame with the area, each axis by its own factor: from width 200 to 300, x = 50
    // becomes 75. The old sizes are needed here, so the new ones are stored afterwards. On the
    // first call there is nothing to scale from.
    if (BoundsWidth > 0 && BoundsHeight > 0) {
        std::array<QPoint, 4> scaled;
        for (int i = 0; i < 4; ++i)
            scaled[i] = QPoint(Round(double(Corners[i].x()) / BoundsWidth * newWidth),
                               Round(double(Corners[i].y()) / BoundsHeight * newHeight));
        Accept(scaled);
    }
    Bounds = {topLeft, bottomRight};
    BoundsWidth = newWidth;
    BoundsHeight = newHeight;
}

bool TCalcRect::Grow(int delta) {
    DragMode = 1;
    // Both targets are computed before either corner moves, because the first successful
    // MoveCorner shifts Centre.
    const QPoint target0 = Centre + VecExtend(VecSub(Centre, Corners[0]), delta);
    const QPoint target2 = Centre + VecExtend(VecSub(Centre, Corners[2]), delta);
    const bool moved0 = MoveCorner(0, target0);
    const bool moved2 = MoveCorner(2, target2);
    return moved0 || moved2;
}

void TCalcRect::Shift(int axis, int delta) {
    // Each pass either fits or shortens the move to what the first corner
    // outside can still go; a corner that cannot come inside ends the passes.
    for (int pass = 0; pass < 5 && delta != 0; ++pass) {
        std::array<QPoint, 4> copy = Corners;
        for (QPoint& c : copy)
            c += axis == 1 ? QPoint(delta, 0) : QPoint(0, delta);
        const int i = FirstOutside(copy);
        if (i < 0) {
            Corners = copy;
            UpdateCentre();
            return;
        }
        QPoint r;
        ClampToBounds(copy[i], Centre, r, false);
        const int remaining = axis == 1 ? r.x() - Corners[i].x() : r.y() - Corners[i].y();
        // The clamp did not shorten the move, so the corner is outside on the other axis and no
        // shift along this one can help.
        if (remaining == delta)
            return;
        delta = remaining;
    }
}

void TCalcRect::RotateStep(double step, bool snap) {
    if (step == 0)
        return;
    // Every pass shrinks the frame by at least a pixel, until it fits turned or
    // can shrink no further.
    const int passes = std::max(BoundsWidth, BoundsHeight) + 8;
    for (int pass = 0; pass < passes; ++pass) {
        // When snapping, q is the turn to the next multiple of step. With step 15 and an angle of
        // 20, e is 5 and q is 10. At 29.5 the next multiple is nearly reached, so q becomes 15.5
        // and goes on to the one after. It is worked out afresh in each pass since Grow may have
        // altered the corners.
        double q = step;
        if (snap) {
            double cur = VecDirection(Corners[3], Corners[0]) / kDegree;
            if (cur < 0)
                cur += 180;
            const double whole = std::fabs(cur / step);
            const double e = (whole - std::floor(whole)) * step;
            if (step < 0)
                q = std::fabs(e) < std::fabs(step) * 0.05 ? step + e : e;
            else
                q = e <= step * 0.95 ? step - e : 2 * step - e;
        }
        std::array<QPoint, 4> copy = Corners;
        RotateCorners(copy, q * kDegree);
        const int d = FirstOutside(copy);
        if (d < 0) {
            if (snap && copy == Corners) {
                snap = false;  // too small a turn to move a corner: a whole step instead
                continue;
            }
            // Accept is bypassed so that SideLength keeps its measured value and the rounding of
            // turned corners does not build up in it.
            Corners = copy;
            UpdateCentre();
            return;
        }
        QPoint pulled;
        ClampToBounds(copy[d], Centre, pulled, true);
        // How far the corner sticks out along its line to the centre; the frame shrinks by that
        // plus one pixel and the turn is tried again.
        const double t = VecLength(VecSub(copy[d], pulled));
        if (!Grow(-Round(t + 1)))
            return;
    }
}

void TCalcRect::SetFromTwoPoints(const std::vector<QPoint>& points) {
    if (points.empty())
        return;
    // A single point gives a frame of no size. The two points may be any opposite corners, so
    // corner 0 need not be the top left one.
    const QPoint p = points[0], q = points.size() > 1 ? points[1] : points[0];
    const std::array<QPoint, 4> corners{QPoint(p.x(), p.y()), QPoint(p.x(), q.y()), QPoint(q.x(), q.y()),
                                        QPoint(q.x(), p.y())};
    if (FirstOutside(corners) >= 0)
        return;
    Accept(corners);
}

void TCalcRect::AxisRect(QRect& rect) const {
    int t = 0;
    // Looks for the corner that has no other above and to the left of it, as the numbering depends
    // on how the frame was drawn. Dragged from (100, 80) to (20, 10) with the first as corner 0,
    // it finds corner 2 and yields 80 by 70 at (20, 10).
    for (int i = 0; i < 4; ++i) {
        bool topLeftMost = true;
        for (int j = 0; j < 4 && topLeftMost; ++j) {
            if (j == i)
                continue;
            const QPoint &a = Corners[j], &c = Corners[i];
            if ((a.x() <= c.x() && a.y() < c.y()) || (a.x() < c.x() && a.y() <= c.y()))
                topLeftMost = false;
        }
        if (topLeftMost) {
            t = i;
            break;
        }
    }
    const QPoint& tl = Corners[t];
    const QPoint& br = Corners[(t + 2) % 4];
    rect = QRect(tl.x(), tl.y(), br.x() - tl.x(), br.y() - tl.y());
}
