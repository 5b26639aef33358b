#pragma once
// What the drag tests share: a window with target widgets offscreen, a source
// and targets that write down what they hear, and mouse events at screen points.
#include "pictures/dragdrop/DragManager.h"
#include "pictures/dragdrop/DragObjects.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

namespace dragtest {

struct TRecordingTarget : IDragTarget {
    explicit TRecordingTarget(std::string name, bool accepts = true) : Name(std::move(name)), Accepts(accepts) {}
    void DragOver(TDragObject* source, QPoint pos, TDragState state, bool& accept) override {
        Calls.push_back(state == dsDragEnter ? "enter" : state == dsDragLeave ? "leave" : "move");
        LastPos = pos;
        accept = Accepts;
        if (OnOver) OnOver(source, state);
    }
    void DragDrop(TDragObject* source, QPoint pos) override {
        Calls.push_back("drop");
        LastPos = pos;
        if (auto* files = dynamic_cast<TPhotoFileDragObject*>(source)) DroppedFiles = files->FileNames;
    }
    std::string Name;
    bool Accepts;
    std::vector<std::string> Calls;
    std::vector<std::string> DroppedFiles;
    QPoint LastPos;
    std::function<void(TDragObject*, TDragState)> OnOver;
};

struct TRecordingSource : IDragSource {
    void EndDrag(IDragTarget* target, QPoint pos) override {
        Calls.push_back("end");
        EndTarget = target;
        EndPos = pos;
    }
    void DragCanceled() override { Calls.push_back("canceled"); }
    std::vector<std::string> Calls;
    IDragTarget* EndTarget = reinterpret_cast<IDragTarget*>(1);
    QPoint EndPos;
};

// A window of 300 x 200 with two target panes side by side and a gap below them.
struct TDragWindow {
    TDragWindow() {
        window.resize(300, 200);
        window.move(40, 30);
        left = new QWidget(&window);
        left->setGeometry(0, 0, 150, 100);
        right = new QWidget(&window);
        right->setGeometry(150, 0, 150, 100);
        window.show();
        QApplication::processEvents();
    }
    QPoint Global(const QWidget* w, QPoint p) const { return w->mapToGlobal(p); }
    QWidget window;
    QWidget* left;
    QWidget* right;
};

// A mouse event as the drag sees it: sent to the widget that holds the mouse.
inline void SendMouse(QWidget* receiver, QEvent::Type type, QPoint global, Qt::MouseButtons buttons,
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const QPointF local = receiver->mapFromGlobal(global);
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, local, global, button, buttons, modifiers);
    QApplication::sendEvent(receiver, &event);
}
inline void MoveHeld(QWidget* receiver, QPoint global, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    SendMouse(receiver, QEvent::MouseMove, global, Qt::LeftButton, modifiers);
}
inline void Release(QWidget* receiver, QPoint global, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    SendMouse(receiver, QEvent::MouseButtonRelease, global, Qt::NoButton, modifiers);
}
inline void Key(QWidget* receiver, QEvent::Type type, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QKeyEvent event(type, key, modifiers);
    QApplication::sendEvent(receiver, &event);
}

}  // namespace dragtest
