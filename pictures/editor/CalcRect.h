#pragma once
// The geometry of the editor's selection frame: a rectangle, possibly turned,
// that stays inside the picture area, keeps its minimum edge lengths and (for
// the crop frame) its side ratio, and turns in steps.
#include <QPoint>
#include <QRect>

#include <array>
#include <cstdint>
#include <vector>

class TCalcRect {
public:
    // Top left, bottom left, bottom right, top right for an unturned frame,
    // in the coordinates of the control over the picture.
    std::array<QPoint, 4> Corners{};
    QPoint Centre;
    // Dragging a corner: 0 turns about the centre, 1 resizes with the opposite
    // corner fixed, 2 resizes about the centre.
    uint8_t DragMode = 1;
    int32_t ActiveCorner = 0;
    QPoint Anchor;  // last pointer position while the frame is moved
    std::array<QPoint, 2> Bounds{};  // (0, 0) and (width, height); the edges count as inside
    double SideLength = 0;           // edge from corner 0 to corner 1
    int32_t MinHeight = 20;          // edge 0-1
    int32_t MinWidth = 20;           // edge 0-3
    int32_t ConeAngle = 90;          // full angle around the diagonal in which a corner drag resizes
    bool KeepRatio = true;
    double Ratio = 1.5;
    int32_t BoundsWidth = 0;
    int32_t BoundsHeight = 0;
    uint8_t Orientation = 2;  // reset frame: 0 landscape, 1 portrait, 2 like the area

    // 1 on a corner handle (it becomes ActiveCorner), 2 inside the frame
    // (Anchor becomes the point), 0 elsewhere.
    int HitTest(int x, int y);
    void UpdateCentre();
    // Turns the points about Centre by angle (radians, counter-clockwise on
    // screen), keeping SideLength and right angles.
    void RotateCorners(std::array<QPoint, 4>& points, double angle) const;
    // Drags corner `index` to p by DragMode; false when refused.
    bool MoveCorner(int index, const QPoint& p);
    bool MoveActiveCorner(const QPoint& p) { return MoveCorner(ActiveCorner, p); }
    // Moves the frame by p - Anchor, held inside the area; Anchor becomes p.
    void MoveBy(const QPoint& p);
    // Shortens a move so that no corner leaves the area.
    void ClampMove(QPoint& v) const;
    // Index of the first point outside the area, or -1.
    int FirstOutside(const std::array<QPoint, 4>& points) const;
    // The point pulled into the area: along the line from `other` through it,
    // or (without alongLine) coordinate by coordinate.
    void ClampToBounds(const QPoint& point, const QPoint& other, QPoint& result, bool alongLine) const;
    bool TooSmall(const std::array<QPoint, 4>& points) const;
    // The largest centred frame of Ratio in the area.
    void Reset();
    // A new area: the frame is scaled with it.
    void SetBounds(const QPoint& topLeft, const QPoint& bottomRight);
    // Enlarges (negative: shrinks) the frame about its centre; false when refused.
    bool Grow(int delta);
    // Moves the frame along x (axis 1) or y (axis 2), as far as the area allows.
    void Shift(int axis, int delta);
    // Turns by step degrees; with snap to the next whole step in that direction.
    void RotateStep(double step, bool snap);
    // The axis-parallel frame spanned by the points (at most two are used);
    // refused when a corner would lie outside the area.
    void SetFromTwoPoints(const std::vector<QPoint>& points);
    // From the top-left-most corner to its opposite corner: x, y, width and
    // height are Left, Top, Right - Left and Bottom - Top.
    void AxisRect(QRect& rect) const;
    QRect AxisRect() const {
        QRect r;
        AxisRect(r);
        return r;
    }

private:
    void Accept(const std::array<QPoint, 4>& points);
    bool Inside(const QPoint& p) const;
};
