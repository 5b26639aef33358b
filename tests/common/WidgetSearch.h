#pragma once
// Our control classes carry no meta-object of their own, so QObject::findChild<T*> of one
// of them matches any widget: these look children up by their C++ class instead.
#include <QString>
#include <QWidget>

namespace testsupport {

// The first child (at any depth) of parent that is a T, with the object name when one is given.
template <class T>
T* FindChildOfClass(const QWidget* parent, const QString& name = QString()) {
    if (!parent)
        return nullptr;
    for (QWidget* child : parent->findChildren<QWidget*>())
        if (auto* found = dynamic_cast<T*>(child); found && (name.isEmpty() || child->objectName() == name))
            return found;
    return nullptr;
}

}  // namespace testsupport
