#pragma once
// Integer plane geometry of the crop frame and the quadrilateral crop. Screen
// coordinates: the y axis points down.
#include <QPoint>

double VecLength(const QPoint& v);
QPoint VecSub(const QPoint& a, const QPoint& b);  // b - a
QPoint VecAdd(const QPoint& a, const QPoint& b);
int VecDot(const QPoint& u, const QPoint& v);
bool VecIsZero(const QPoint& v);
// Direction of q seen from p, counter-clockwise on screen, in radians; 0 when q equals p.
double VecDirection(const QPoint& p, const QPoint& q);
// VecDirection(p, b) - VecDirection(p, a); with normalize a result above 6 is reduced by 2 pi.
double VecAngleAbout(const QPoint& p, const QPoint& a, const QPoint& b, bool normalize);
// Rotated by angle (radians, counter-clockwise on screen), each component rounded.
QPoint VecRotate(const QPoint& v, double angle);
