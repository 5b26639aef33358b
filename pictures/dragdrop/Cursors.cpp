/*
 * Draws the program's own cursors in code, keeps them in a table by number and works out which
 * cursor, if any, covers the controls. A lookup tries the library's fixed shapes first and the
 * table second, filling the table on the first such lookup once a GUI application exists. Screen
 * cursor and drag cursor are stored separately in one shared state; a change to either recomputes
 * the effective cursor and puts it on Qt's override stack or takes it off. A setter therefore has
 * to end in ApplyOverride, or the display lags behind the state.
 */
#include "pictures/dragdrop/Cursors.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <cmath>
#include <map>

namespace {

constexpr int kCursorSize = 32;

// The resources and the table indices they are registered at.
struct TCursorResource {
    int ResourceId;
    TCursor Index;
};
// The indices do not follow the resource ids: 504 is crSize90 (31) while 507 is crSize0 (30). A
// new cursor needs a row here and a case in LoadCursorResource, or its pixmap is null and it stays
// out of the table.
constexpr TCursorResource kResources[] = {
    {502, crPictureImage}, {503, crPictureImageMove}, {501, crPictureSpare}, {507, crSize0},
    {504, crSize90},       {506, crSize45},           {505, crSize135},      {511, crSize22},
    {509, crSize67},       {508, crSize112},          {510, crSize157},      {512, crMoveElement},
    {513, crRotateElement}, {514, crDragNoDrop},      {515, crDragCopy},
};

struct TCursorState {
    std::map<TCursor, QCursor> Table;
    bool Registered = false;
    TCursor Screen = crDefault;
    TCursor Drag = crDefault;
    bool DragShown = false;
    bool OverrideSet = false;  // the one override cursor of ours on the application's stack
    QCursor Shown;
};

TCursorState& State() {
    static TCursorState state;
    return state;
}

QPen Outline() { return QPen(Qt::black, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

QPixmap NewCanvas() {
    QPixmap pixmap(kCursorSize, kCursorSize);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// A double arrow through the middle, turned counter-clockwise by degrees.
QPixmap DoubleArrow(double degrees) {
    QPixmap pixmap = NewCanvas();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Moving before turning keeps the middle at (16, 16); the other way round the arrow would
    // swing about the canvas corner. The tips lie 13 from the middle, so they fit the 32 pixels at
    // any angle.
    p.translate(16, 16);
    p.rotate(-degrees);  // the painter turns clockwise on screen
    QPainterPath path;
    path.moveTo(-13, 0);
    path.lineTo(-7, -6);
    path.lineTo(-7, -2);
    path.lineTo(7, -2);
    path.lineTo(7, -6);
    path.lineTo(13, 0);
    path.lineTo(7, 6);
    path.lineTo(7, 2);
    path.lineTo(-7, 2);
    path.lineTo(-7, 6);
    path.closeSubpath();
    p.setPen(Outline());
    p.setBrush(Qt::white);
    p.drawPath(path);
    return pixmap;
}

QPixmap FourWayArrow() {
    QPixmap pixmap = NewCanvas();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(16, 16);
    QPainterPath path;
    for (int i = 0; i < 4; ++i) {
        QTransform t;
        t.rotate(90 * i);
        const QPointF arm[] = {{2, -2}, {2, -8}, {5, -8}, {0, -14}, {-5, -8}, {-2, -8}, {-2, -2}};
        for (int k = 0; k < 7; ++k) {
            const QPointF q = t.map(arm[k]);
            if (i == 0 && k == 0)
                path.moveTo(q);
            else
                path.lineTo(q);
        }
    }
    path.closeSubpath();
    p.setPen(Outline());
    p.setBrush(Qt::white);
    p.drawPath(path);
    return pixmap;
}

QPixmap RotateArrows() {
    QPixmap pixmap = NewCanvas();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF ring(6, 6, 20, 20);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::black, 5, Qt::SolidLine, Qt::FlatCap));
    // Qt counts arc angles in sixteenths of a degree: from 30 over 300 degrees leaves a gap of 60.
    // The white arc on top starts 2 degrees later and ends 2 earlier, so black shows at the ends
    // as well as along the sides.
    p.drawArc(ring, 30 * 16, 300 * 16);
    p.setPen(QPen(Qt::white, 2.6, Qt::SolidLine, Qt::FlatCap));
    p.drawArc(ring, 32 * 16, 296 * 16);
    // The head at the arc's start, pointing along the turn.
    QPainterPath head;
    head.moveTo(25.5, 4);
    head.lineTo(29, 13.5);
    head.lineTo(19, 12);
    head.closeSubpath();
    p.setPen(Outline());
    p.setBrush(Qt::white);
    p.drawPath(head);
    return pixmap;
}

// An open hand (fingers spread) or a closed one (fingers folded).
QPixmap Hand(bool closed) {
    QPixmap pixmap = NewCanvas();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Outline());
    p.setBrush(Qt::white);
    const double fingerTop = closed ? 12 : 5;
    for (int i = 0; i < 4; ++i) {
        const double x = 9 + i * 4.2;
        // The outer fingers start 2 lower, and the height makes up for the top so that all four
        // end at y = 22: an open outer finger starts at 7 and is 15 high.
        const double top = fingerTop + (i == 0 || i == 3 ? 2 : 0);
        p.drawRoundedRect(QRectF(x, top, 4, 16 - top + 6), 2, 2);
    }
    // The thumb.
    if (closed)
        p.drawRoundedRect(QRectF(5, 15, 6, 5), 2, 2);
    else
        p.drawRoundedRect(QRectF(3, 13, 7, 4.5), 2, 2);
    p.drawRoundedRect(QRectF(8.5, 16, 17, 11), 4, 4);
    // The fingers' roots over the palm.
    p.setPen(Qt::NoPen);
    // With no pen this white strip wipes out the outlines between y = 15 and 18, so fingers and
    // palm read as one shape.
    p.drawRect(QRectF(9.6, 15, 15.4, 3));
    return pixmap;
}

// The tip at (1, 1) is the hot spot LoadCursorResource gives for 514 and 515; move one and the
// other has to follow.
void DrawPointer(QPainter& p) {
    QPainterPath arrow;
    arrow.moveTo(1, 1);
    arrow.lineTo(1, 17);
    arrow.lineTo(5, 13);
    arrow.lineTo(8, 20);
    arrow.lineTo(10.5, 19);
    arrow.lineTo(7.5, 12);
    arrow.lineTo(13, 12);
    arrow.closeSubpath();
    p.setPen(QPen(Qt::white, 1.2));
    p.setBrush(Qt::black);
    p.drawPath(arrow);
}

QPixmap DragNoDrop() {
    QPixmap pixmap = NewCanvas();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    DrawPointer(p);
    const QRectF circle(14, 14, 14, 14);
    p.setPen(QPen(Qt::black, 4.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(circle);
    p.drawLine(QPointF(16.5, 25.5), QPointF(25.5, 16.5));
    p.setPen(QPen(QColor(200, 0, 0), 2.5));
    p.drawEllipse(circle);
    p.drawLine(QPointF(16.5, 25.5), QPointF(25.5, 16.5));
    return pixmap;
}

QPixmap DragCopy() {
    QPixmap pixmap = NewCanvas();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    DrawPointer(p);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(15.5, 15.5, 12, 12));
    p.setPen(QPen(Qt::black, 2));
    p.drawLine(QPointF(21.5, 18), QPointF(21.5, 25));
    p.drawLine(QPointF(18, 21.5), QPointF(25, 21.5));
    return pixmap;
}

// A hand with a plus: the spare cursor 501.
QPixmap HandPlus() {
    QPixmap pixmap = Hand(false);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(21.5, 21.5, 9, 9));
    p.setPen(QPen(Qt::black, 1.6));
    p.drawLine(QPointF(26, 23.5), QPointF(26, 28.5));
    p.drawLine(QPointF(23.5, 26), QPointF(28.5, 26));
    return pixmap;
}

// known tells a real arrow from the fallback, since both return ArrowCursor. The program's own
// numbers, 25 and up, end in the default branch and are looked up in the table by the callers.
Qt::CursorShape LibraryShape(TCursor index, bool& known) {
    known = true;
    switch (index) {
    case crDefault:
    case crArrow: return Qt::ArrowCursor;
    case crNone: return Qt::BlankCursor;
    case crCross: return Qt::CrossCursor;
    case crIBeam: return Qt::IBeamCursor;
    case crSizeNESW: return Qt::SizeBDiagCursor;
    case crSizeNS: return Qt::SizeVerCursor;
    case crSizeNWSE: return Qt::SizeFDiagCursor;
    case crSizeWE: return Qt::SizeHorCursor;
    case crUpArrow: return Qt::UpArrowCursor;
    case crHourGlass:
    case crSQLWait: return Qt::WaitCursor;
    case crDrag:
    case crMultiDrag: return Qt::DragMoveCursor;
    case crNoDrop:
    case crNo: return Qt::ForbiddenCursor;
    case crHSplit: return Qt::SplitHCursor;
    case crVSplit: return Qt::SplitVCursor;
    case crAppStart: return Qt::BusyCursor;
    case crHelp: return Qt::WhatsThisCursor;
    case crHandPoint: return Qt::PointingHandCursor;
    case crSizeAll: return Qt::SizeAllCursor;
    default: known = false; return Qt::ArrowCursor;
    }
}

// Puts the cursor the user should see on the application's override stack,
// keeping at most one entry of ours there.
void ApplyOverride() {
    TCursorState& s = State();
    // Without a GUI application there is no stack; the request stays in the state and takes effect
    // at the next call that finds one.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    const TCursor wanted = EffectiveScreenCursor();
    if (wanted == crDefault) {
        if (s.OverrideSet) {
            // Restoring pops the top entry and changeOverrideCursor replaces it, so an entry
            // pushed elsewhere has to be gone again before the next call here.
            QGuiApplication::restoreOverrideCursor();
            s.OverrideSet = false;
        }
        return;
    }
    const QCursor cursor = ScreenCursor(wanted);
    if (s.OverrideSet) {
        if (!(s.Shown == cursor)) QGuiApplication::changeOverrideCursor(cursor);
    } else {
        QGuiApplication::setOverrideCursor(cursor);
        s.OverrideSet = true;
    }
    s.Shown = cursor;
}

}  // namespace

QPixmap LoadCursorResource(int resourceId, QPoint& hotSpot) {
    // The middle suits the arrows, which are drawn around (16, 16); hands and pointers set their
    // own spot, and an unknown id resets it to (0, 0).
    hotSpot = QPoint(16, 16);
    switch (resourceId) {
    case 501: hotSpot = QPoint(15, 15); return HandPlus();
    case 502: hotSpot = QPoint(15, 15); return Hand(false);
    case 503: hotSpot = QPoint(15, 15); return Hand(true);
    case 504: return DoubleArrow(90);
    case 505: return DoubleArrow(135);
    case 506: return DoubleArrow(45);
    case 507: return DoubleArrow(0);
    case 508: return DoubleArrow(112.5);
    case 509: return DoubleArrow(67.5);
    case 510: return DoubleArrow(157.5);
    case 511: return DoubleArrow(22.5);
    case 512: return FourWayArrow();
    case 513: return RotateArrows();
    case 514: hotSpot = QPoint(1, 1); return DragNoDrop();
    case 515: hotSpot = QPoint(1, 1); return DragCopy();
    default: hotSpot = QPoint(); return QPixmap();
    }
}

void RegisterPictureCursors() {
    TCursorState& s = State();
    if (s.Registered) return;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;  // pixmaps need the GUI
    // Set after the check for the application, so that an early call does not leave the table
    // empty for good.
    s.Registered = true;
    for (const TCursorResource& resource : kResources) {
        QPoint hotSpot;
        const QPixmap pixmap = LoadCursorResource(resource.ResourceId, hotSpot);
        if (!pixmap.isNull()) s.Table[resource.Index] = QCursor(pixmap, hotSpot.x(), hotSpot.y());
    }
}

int CursorResourceOf(TCursor index) {
    for (const TCursorResource& resource : kResources)
        if (resource.Index == index) return resource.ResourceId;
    return 0;
}

// Before a GUI application exists the program's own numbers give false, as registration does
// nothing then; the library's numbers need no table.
bool IsCursorRegistered(TCursor index) {
    bool known = false;
    LibraryShape(index, known);
    if (known) return true;
    RegisterPictureCursors();
    return State().Table.count(index) != 0;
}

// crSize22 (34) has no library shape, so the table gives the pixmap of resource 511; 28 is in
// neither and gives the arrow.
QCursor ScreenCursor(TCursor index) {
    bool known = false;
    const Qt::CursorShape shape = LibraryShape(index, known);
    if (known) return QCursor(shape);
    RegisterPictureCursors();
    const auto& table = State().Table;
    const auto it = table.find(index);
    return it != table.end() ? it->second : QCursor(Qt::ArrowCursor);
}

void SetControlCursor(QWidget* control, TCursor index) {
    if (!control) return;
    // Setting crDefault by shape would pin an arrow on the control, as LibraryShape maps it to
    // ArrowCursor; unsetting lets the parent's cursor through.
    if (index == crDefault)
        control->unsetCursor();
    else
        control->setCursor(ScreenCursor(index));
}

// Returns the stored request, not what a drag shows above it, so a guard made during a drag saves
// and restores the right value.
TCursor GetScreenCursor() { return State().Screen; }

void SetScreenCursor(TCursor index) {
    State().Screen = index;
    ApplyOverride();
}

void SetDragCursor(TCursor index) {
    TCursorState& s = State();
    s.Drag = index;
    s.DragShown = true;
    ApplyOverride();
}

void ClearDragCursor() {
    TCursorState& s = State();
    s.Drag = crDefault;
    s.DragShown = false;
    ApplyOverride();
}

TCursor GetDragCursorShown() {
    const TCursorState& s = State();
    return s.DragShown ? s.Drag : crDefault;
}

// With crHourGlass as screen cursor and crNoDrop as drag cursor the result is crNoDrop, and
// crHourGlass again once the drag cursor is cleared.
TCursor EffectiveScreenCursor() {
    const TCursorState& s = State();
    // A drag's crDefault still shows the arrow over every control.
    if (s.DragShown) return s.Drag == crDefault ? crArrow : s.Drag;
    return s.Screen;
}
