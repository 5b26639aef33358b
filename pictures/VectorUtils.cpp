/*
 * Works out lengths, angles, projections and hit tests on integer points, with no state kept
 * between calls. The functions compute in double and round only when they build the resulting
 * point, so chained calls add up rounding errors. The hit tests rest on the smaller helpers: the
 * rectangle test projects onto its edges, and the cone test compares a line angle.
 */
#include "pictures/VectorUtils.h"

#include <algorithm>
#include <cmath>

namespace {
// Follows the current rounding mode, by default halves to even: 2.5 gives 2, 3.5 gives 4.
int Round(double x) { return static_cast<int>(std::nearbyint(x)); }
}  // namespace

double VecLength(const QPoint& v) { return std::sqrt(double(v.x()) * v.x() + double(v.y()) * v.y()); }
QPoint VecSub(const QPoint& a, const QPoint& b) { return b - a; }
QPoint VecAdd(const QPoint& a, const QPoint& b) { return a + b; }
QPoint VecMid(const QPoint& a, const QPoint& b) {
    return QPoint(a.x() + Round((b.x() - a.x()) / 2.0), a.y() + Round((b.y() - a.y()) / 2.0));
}
int VecDot(const QPoint& u, const QPoint& v) { return u.x() * v.x() + u.y() * v.y(); }
bool VecIsZero(const QPoint& v) { return v.x() == 0 && v.y() == 0; }

double VecAngle(const QPoint& u, const QPoint& v) {
    if (VecIsZero(u) || VecIsZero(v))
        return 0;
    // Taken in double so that large components do not overflow int. fabs below folds obtuse
    // angles: (1,0) and (-1,1) give 45 degrees, not 135.
    const double dot = double(u.x()) * v.x() + double(u.y()) * v.y();
    // Rounding may push the quotient a hair above 1 for parallel vectors.
    return std::acos(std::min(1.0, std::fabs(dot) / (VecLength(u) * VecLength(v))));
}

double VecDirection(const QPoint& p, const QPoint& q) {
    if (p == q)
        return 0;
    // The y difference is reversed because y points down: a q straight above p gives pi / 2.
    return std::atan2(double(p.y() - q.y()), double(q.x() - p.x()));
}

double VecAngleAbout(const QPoint& p, const QPoint& a, const QPoint& b, bool normalize) {
    double angle = VecDirection(p, b) - VecDirection(p, a);
    // For example 6.1 becomes about -0.18; negative differences stay as they are.
    if (normalize && angle > 6)
        angle -= 2 * M_PI;
    return angle;
}

QPoint VecRotate(const QPoint& v, double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    return QPoint(Round(c * v.x() + s * v.y()), Round(-s * v.x() + c * v.y()));
}

QPoint VecProject(const QPoint& a, const QPoint& b, const QPoint& p) {
    if (a == b)
        return a;
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    // t is 0 at a and 1 at b and is not clamped, so the foot may lie outside the segment. With a
    // (0,0), b (10,0), p (3,7), t is 0.3 and the foot (3,0).
    const double t = ((p.x() - a.x()) * dx + (p.y() - a.y()) * dy) / (dx * dx + dy * dy);
    return QPoint(Round(a.x() + t * dx), Round(a.y() + t * dy));
}

QPoint VecPerpendicular(const QPoint& a, const QPoint& b, double d) {
    if (a == b)
        return a;
    const QPoint e = b - a;
    const double len = VecLength(e);
    // With a (0,0), b (10,0) and d 5 the result is (0,5).
    return QPoint(Round(a.x() - d * e.y() / len), Round(a.y() + d * e.x() / len));
}

bool VecSameQuadrant(const QPoint& u, const QPoint& v) {
    const auto opposite = [](int a, int b) { return (a > 0 && b < 0) || (a < 0 && b > 0); };
    return !opposite(u.x(), v.x()) && !opposite(u.y(), v.y());
}

bool PointInRectangle(const QPoint& c0, const QPoint& c1, const QPoint& c2, const QPoint& q) {
    for (const QPoint& c : {c0, c2}) {
        const QPoint edge = c - c1;
        // Both edges start at c1. A q projecting behind c1 fails the quadrant test, one projecting
        // past the far corner fails the length test.
        const QPoint along = VecProject(c1, c, q) - c1;
        if (!VecSameQuadrant(along, edge) || VecLength(along) > VecLength(edge))
            return false;
    }
    return true;
}

bool PointInCone(const QPoint& p, const QPoint& a, const QPoint& q, double angleDeg) {
    // When q equals p the angle is 0, so the apex counts as inside.
    return VecAngle(a - p, q - p) <= angleDeg / 2 * M_PI / 180;
}

QPoint VecScaleToAxis(const QPoint& v, int axis, int value) {
    if (axis == 0) {
        const double f = v.x() == 0 ? 0.0 : double(value) / v.x();
        return QPoint(value, Round(v.y() * f));
    }
    const double f = v.y() == 0 ? 0.0 : double(value) / v.y();
    return QPoint(Round(v.x() * f), value);
}

QPoint VecExtend(const QPoint& v, double d) {
    const double len = VecLength(v);
    const double newLen = len + d;
    if (len <= 0 || newLen <= 0)
        return v;
    // (3,4) with d 5 goes from length 5 to 10 and gives (6,8).
    return QPoint(Round(v.x() * newLen / len), Round(v.y() * newLen / len));
}
