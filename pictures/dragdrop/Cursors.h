#pragma once
// The screen's cursor table and the screen cursor.
//
// Controls name their cursors by number, as the class library does: the
// library's own cursors are the negative numbers (crHandPoint -21 ...), the
// program's own cursors are registered at the indices 25 to 41 from the cursor
// resources 501 to 515 (open and closed hand of the picture areas, the sizing
// arrows in steps of 22.5 degrees, move, rotate and the two drag cursors).
//
// The screen cursor overrides the cursor of every control while it is not
// crDefault (a wait cursor during a long build, the closed hand while a photo
// is panned); a running drag shows its own cursor above both. Main thread only.
#include <QCursor>
#include <QPixmap>
#include <QPoint>

class QWidget;

using TCursor = int;

// The class library's cursors.
constexpr TCursor crDefault = 0;
constexpr TCursor crNone = -1;
constexpr TCursor crArrow = -2;
constexpr TCursor crCross = -3;
constexpr TCursor crIBeam = -4;
constexpr TCursor crSizeNESW = -6;
constexpr TCursor crSizeNS = -7;
constexpr TCursor crSizeNWSE = -8;
constexpr TCursor crSizeWE = -9;
constexpr TCursor crUpArrow = -10;
constexpr TCursor crHourGlass = -11;
constexpr TCursor crDrag = -12;
constexpr TCursor crNoDrop = -13;
constexpr TCursor crHSplit = -14;
constexpr TCursor crVSplit = -15;
constexpr TCursor crMultiDrag = -16;
constexpr TCursor crSQLWait = -17;
constexpr TCursor crNo = -18;
constexpr TCursor crAppStart = -19;
constexpr TCursor crHelp = -20;
constexpr TCursor crHandPoint = -21;
constexpr TCursor crSizeAll = -22;

// The program's cursors (registered by RegisterPictureCursors).
constexpr TCursor crPictureImage = 25;      // over a picture area holding a picture
constexpr TCursor crPictureImageMove = 26;  // moving the picture in its area
constexpr TCursor crPictureSpare = 27;      // registered, used by no control
constexpr TCursor crSize0 = 30;             // resize, 0 degrees (horizontal)
constexpr TCursor crSize90 = 31;
constexpr TCursor crSize45 = 32;
constexpr TCursor crSize135 = 33;
constexpr TCursor crSize22 = 34;   // 22.5 degrees
constexpr TCursor crSize67 = 35;   // 67.5 degrees
constexpr TCursor crSize112 = 36;  // 112.5 degrees
constexpr TCursor crSize157 = 37;  // 157.5 degrees
constexpr TCursor crMoveElement = 38;
constexpr TCursor crRotateElement = 39;
constexpr TCursor crDragNoDrop = 40;
constexpr TCursor crDragCopy = 41;

// Registers the program's cursors in the screen's cursor table, once (also
// done by the first lookup of a registered index).
void RegisterPictureCursors();
// The cursor resource of an id (501 to 515) as drawn for the table; a null
// pixmap for any other id.
QPixmap LoadCursorResource(int resourceId, QPoint& hotSpot);
// The cursor resource registered at a table index; 0 for none.
int CursorResourceOf(TCursor index);
// True when the index names a cursor: the library's own or a registered one.
bool IsCursorRegistered(TCursor index);
// The table's cursor; an index without a cursor gives the arrow.
QCursor ScreenCursor(TCursor index);
// Sets a control's cursor by number (crDefault: the control's parent's).
void SetControlCursor(QWidget* control, TCursor index);

// The screen cursor (crDefault: every control shows its own).
TCursor GetScreenCursor();
void SetScreenCursor(TCursor index);
// The cursor of a running drag, shown above the screen cursor until cleared.
void SetDragCursor(TCursor index);
void ClearDragCursor();
TCursor GetDragCursorShown();  // crDefault while no drag shows one
// The cursor the user sees now over every control, crDefault when controls
// show their own: the drag cursor, else the screen cursor.
TCursor EffectiveScreenCursor();

// Restores a screen cursor when it goes, also when the work in between raises.
class TScreenCursorGuard {
public:
    explicit TScreenCursorGuard(TCursor index) : saved_(GetScreenCursor()) { SetScreenCursor(index); }
    ~TScreenCursorGuard() { SetScreenCursor(saved_); }
    TScreenCursorGuard(const TScreenCursorGuard&) = delete;
    TScreenCursorGuard& operator=(const TScreenCursorGuard&) = delete;

private:
    TCursor saved_;
};
