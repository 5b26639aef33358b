#pragma once
// Drag and drop between the program's own controls: one in-process drag
// manager moves typed drag objects from a drag source to drop targets.
//
// A drag runs while the mouse button that started it is held: the manager
// watches the application's mouse and key events, asks the target under the
// mouse whether it takes the object (DragOver with enter, move and leave),
// shows the object's cursor, and on release asks the target once more (with
// leave: its answer decides) and drops the object on it when it accepts; then the source hears how it ended (EndDrag with the
// target, or none). Escape, a cancel from anyone (a target that gives the
// object back to its source, say) or the source going away end the drag
// without a drop.
//
// Drags to and from other programs: a drag that leaves every window of the
// program and whose object can describe itself to others (ExportMimeData) is
// handed to the system's drag and drop as a copy; files dragged in from other
// programs ("text/uri-list") arrive at registered targets as a picture-file
// drag object (TPhotoFileDragObject, DragObjects.h).
//
// Sources and targets are plain interfaces, so windowless elements take part
// too; each tells the manager when it goes (their destructors do it), so the
// manager never calls one that is gone. Main thread only.
#include "pictures/dragdrop/Cursors.h"

#include <QMimeData>
#include <QObject>
#include <QPoint>
#include <QPointer>

#include <cstdint>
#include <map>
#include <memory>

class QKeyEvent;
class QWidget;

enum TDragState : uint8_t { dsDragEnter, dsDragLeave, dsDragMove };

// The object a drag carries (the class library's drag object). Sources derive
// their own kinds; targets recognise them with dynamic_cast.
class TDragObject {
public:
    // control: the control the drag started from (may be null).
    explicit TDragObject(QObject* control = nullptr);
    virtual ~TDragObject();
    TDragObject(const TDragObject&) = delete;
    TDragObject& operator=(const TDragObject&) = delete;

    QObject* Control() const { return control_.data(); }
    // The cursor over the target under the mouse; x, y in the target's
    // coordinates. The base: the standard drag cursor, or no-drop.
    virtual TCursor GetDragCursor(bool accepted, int x, int y);
    // A key went down or up while the drag runs (after the manager's own
    // handling of Escape and Ctrl).
    virtual void KeyEvent(const QKeyEvent& event) {}
    // What other programs get when the drag leaves the program; null keeps the
    // drag inside the program.
    virtual std::unique_ptr<QMimeData> ExportMimeData() const { return nullptr; }

    // The keys held now (from the last mouse or key event of the drag).
    Qt::KeyboardModifiers ShiftState() const { return shiftState_; }
    void SetShiftState(Qt::KeyboardModifiers state) { shiftState_ = state; }
    // The last mouse position of the drag (screen coordinates).
    QPoint DragPos() const { return dragPos_; }
    // The target under the mouse accepted the object at the last step.
    bool Accepted() const { return accepted_; }
    // Shows a cursor at once (until the next step of the drag chooses again).
    void ShowCursorNow(TCursor cursor);

private:
    friend class TDragManager;
    QPointer<QObject> control_;
    Qt::KeyboardModifiers shiftState_ = Qt::NoModifier;
    QPoint dragPos_;
    bool accepted_ = false;
};

// A control that takes drops. pos is in the target's own coordinates.
class IDragTarget {
public:
    virtual ~IDragTarget();
    // Accept comes in false.
    virtual void DragOver(TDragObject* source, QPoint pos, TDragState state, bool& accept) = 0;
    virtual void DragDrop(TDragObject* source, QPoint pos) = 0;
    // A target may hand the point to a finer target inside it (a windowless
    // element under the mouse); pos is then rewritten into that target's
    // coordinates. The base keeps the point itself.
    virtual IDragTarget* DragTargetAt(QPoint& pos) { return this; }
};

// A control a drag starts from.
class IDragSource {
public:
    virtual ~IDragSource();
    // The drag ended: target is the one that took the drop, null when nothing
    // was dropped (cancelled, or released where no target accepted). pos in
    // the target's coordinates.
    virtual void EndDrag(IDragTarget* target, QPoint pos) = 0;
    // The drag ended without a drop; comes before EndDrag with no target.
    virtual void DragCanceled() {}
};

class TDragManager : public QObject {
public:
    TDragManager();
    ~TDragManager() override;

    // Starts a drag of object from source at once, the mouse at globalPos (the
    // first step runs before the call returns). False, and nothing happens,
    // while another drag runs.
    bool BeginDrag(IDragSource* source, std::unique_ptr<TDragObject> object, QPoint globalPos);
    // Ends the running drag without a drop.
    void CancelDrag();
    bool Dragging() const { return object_ != nullptr; }
    TDragObject* DragObject() const { return object_.get(); }
    IDragSource* DragSource() const { return source_; }
    IDragTarget* DragTarget() const { return target_; }

    // One step or the end of the drag as the mouse would make it; the event
    // watch calls them, tests and the benchmarks may too.
    void DragTo(QPoint globalPos);
    void DragDone(bool drop);

    // Registers a widget as a drop target: drags over it (or over a child
    // that is no target itself) ask target; files from other programs are
    // taken too. The entry goes when the widget goes.
    void RegisterTarget(QWidget* widget, IDragTarget* target);
    void UnregisterTarget(QWidget* widget);
    // The registered target at a screen point, with the point in its
    // coordinates (after DragTargetAt); null when there is none.
    IDragTarget* FindTarget(QPoint globalPos, QPoint& pos) const;

    // Called by the interfaces' destructors.
    void ForgetSource(IDragSource* source);
    void ForgetTarget(IDragTarget* target);

    // Hands drags that leave the program to the system (default on).
    bool AllowSystemDrag = true;
    // How many drags were handed to the system (for the tests).
    int SystemDragsStarted = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class TExternalDrop;
    void Finish(bool drop);
    void UpdateCursor();
    void Watch(bool on);
    void HandOverToSystem();
    bool ExternalDragEvent(QWidget* widget, QEvent* event);
    IDragTarget* RegisteredTarget(QWidget* widget) const;

    std::unique_ptr<TDragObject> object_;
    IDragSource* source_ = nullptr;
    IDragTarget* target_ = nullptr;
    QPoint targetPos_;
    uint32_t generation_ = 0;  // a new drag (or its end) makes older steps stop
    bool watching_ = false;
    bool finishing_ = false;                 // the end runs: a cancel from within it is ignored
    IDragSource* endingSource_ = nullptr;    // the source being told of the end
    IDragTarget* endingTarget_ = nullptr;    // the target it is told of
    QPointer<QWidget> grabWidget_;  // the widget that got the drag's mouse events
    std::map<QWidget*, IDragTarget*> targets_;
    std::unique_ptr<TExternalDrop> external_;
};

// The process-wide drag manager (made on first use).
TDragManager& GetDragManager();
// True once the manager exists (the interfaces' destructors need not make it).
bool DragManagerExists();
