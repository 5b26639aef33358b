#include "pictures/VectorUtils.h"

#include <cmath>

double VecLength(const QPoint& v) { return std::sqrt(double(v.x()) * v.x() + double(v.y()) * v.y()); }
QPoint VecSub(const QPoint& a, const QPoint& b) { return b - a; }
QPoint VecAdd(const QPoint& a, const QPoint& b) { return a + b; }
int VecDot(const QPoint& u, const QPoint& v) { return u.x() * v.x() + u.y() * v.y(); }
bool VecIsZero(const QPoint& v) { return v.x() == 0 && v.y() == 0; }

double VecDirection(const QPoint& p, const QPoint& q) {
    if (p == q)
        return 0;
    return std::atan2(double(p.y() - q.y()), double(q.x() - p.x()));
}

double VecAngleAbout(const QPoint& p, const QPoint& a, const QPoint& b, bool normalize) {
    double angle = VecDirection(p, b) - VecDirection(p, a);
    if (normalize && angle > 6)
        angle -= 2 * M_PI;
    return angle;
}

QPoint VecRotate(const QPoint& v, double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    return QPoint(static_cast<int>(std::nearbyint(c * v.x() + s * v.y())),
                  static_cast<int>(std::nearbyint(-s * v.x() + c * v.y())));
}
