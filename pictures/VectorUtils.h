#pragma once
// Integer plane geometry of the crop frame and the quadrilateral crop. Screen
// coordinates: the y axis points down. Results that are points are rounded
// to the nearest integer, halves to even.
#include <QPoint>

double VecLength(const QPoint& v);
QPoint VecSub(const QPoint& a, const QPoint& b);  // b - a
QPoint VecAdd(const QPoint& a, const QPoint& b);
// a + (b - a) / 2, each component rounded.
QPoint VecMid(const QPoint& a, const QPoint& b);
int VecDot(const QPoint& u, const QPoint& v);
bool VecIsZero(const QPoint& v);
// The angle between the lines of u and v, 0 to pi / 2; 0 when either is zero.
double VecAngle(const QPoint& u, const QPoint& v);
// Direction of q seen from p, counter-clockwise on screen, in radians; 0 when q equals p.
double VecDirection(const QPoint& p, const QPoint& q);
// VecDirection(p, b) - VecDirection(p, a); with normalize a result above 6 is reduced by 2 pi.
double VecAngleAbout(const QPoint& p, const QPoint& a, const QPoint& b, bool normalize);
// Rotated by angle (radians, counter-clockwise on screen), each component rounded.
QPoint VecRotate(const QPoint& v, double angle);
// The foot of the perpendicular from p on the line through a and b; a when a equals b.
QPoint VecProject(const QPoint& a, const QPoint& b, const QPoint& p);
// The point d away from a at right angles to a-b (to the left of it on screen
// for positive d); a when a equals b.
QPoint VecPerpendicular(const QPoint& a, const QPoint& b, double d);
// False when the x components, or the y components, have opposite signs.
bool VecSameQuadrant(const QPoint& u, const QPoint& v);
// Whether q lies in the rectangle with the corners c0, c1, c2 (c1 between the
// other two); the edges count as inside.
bool PointInRectangle(const QPoint& c0, const QPoint& c1, const QPoint& c2, const QPoint& q);
// Whether q - p lies within angleDeg / 2 degrees of the line through p and a (either way along it).
bool PointInCone(const QPoint& p, const QPoint& a, const QPoint& q, double angleDeg);
// v scaled so that its x (axis 0) or y (axis 1) component becomes value; the
// other component scales by the same factor (0 when the old component is 0).
QPoint VecScaleToAxis(const QPoint& v, int axis, int value);
// v lengthened by d along itself when its length and the new length are both
// above 0; otherwise v unchanged.
QPoint VecExtend(const QPoint& v, double d);
