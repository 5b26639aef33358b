#pragma once
// Lets a form change its size without moving its anchored controls: the
// recall remembers the anchors of a panel's direct children of some control
// classes, FixAnchors pins them to the left and top while the size changes,
// and destroying the recall gives every control its anchors back (they then
// hold from the controls' present places on).
#include "ui/XVLayout.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

// A control class of the recall: true for an instance of it or of a class derived from it.
using TControlClass = std::function<bool(const QWidget*)>;

template <class T>
TControlClass ControlClassOf() {
    return [](const QWidget* control) { return dynamic_cast<const T*>(control) != nullptr; };
}

class TAnchorRecall {
public:
    TAnchorRecall(QWidget* panel, std::initializer_list<TControlClass> classes);
    TAnchorRecall(const TAnchorRecall&) = delete;
    TAnchorRecall& operator=(const TAnchorRecall&) = delete;
    ~TAnchorRecall();

    void FixAnchors();
    int Count() const { return static_cast<int>(controls_.size()); }
    QWidget* Control(int index) const { return controls_.at(size_t(index)).first; }

private:
    // A control freed while the recall lives is left alone.
    std::vector<std::pair<QPointer<QWidget>, TAnchors>> controls_;
};
