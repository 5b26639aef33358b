/*
 * Drains the waiting Qt events once while an application-wide filter, living on the stack,
 * swallows user input that the caller's predicate rejects. The flag running is set around the
 * drain, so a nested call returns at once and handlers can ask whether they are inside one. Input
 * is judged when it reaches a widget, a shortcut by the focused widget, and other event types pass
 * untouched.
 */
#include "ui/BatchEvents.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace {

bool running = false;

bool IsUserInput(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::InputMethod:
            return true;
        default:
            return false;
    }
}

class TInputFilter : public QObject {
public:
    explicit TInputFilter(const TBatchInputFilter& allowed) : allowed_(allowed) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!IsUserInput(event->type()))
            return false;
        const auto* widget = qobject_cast<const QWidget*>(watched);
        if (!widget) {
            // Shortcuts reach their actions, not a widget: they are judged by the focus.
            if (event->type() == QEvent::Shortcut)
                return !(allowed_ && allowed_(QApplication::focusWidget()));
            return false;  // windows pass input on to their widgets, where it is judged
        }
        // The test for a callable comes first, so an empty predicate lets no input through.
        const bool pass = allowed_ && allowed_(widget);
        if (!pass)
            event->ignore();
        return !pass;
    }

private:
    // A reference, not a copy: the predicate must outlive the filter.
    const TBatchInputFilter& allowed_;
};

}  // namespace

void ProcessBatchEvents(const TBatchInputFilter& allowed) {
    if (running || !QCoreApplication::instance())
        return;
    running = true;
    TInputFilter filter(allowed);
    QCoreApplication::instance()->installEventFilter(&filter);
    try {
        // Exceptions end here so that the cleanup below runs; a flag left true would turn each
        // later call into a no-op.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    } catch (...) {
    }
    QCoreApplication::instance()->removeEventFilter(&filter);
    running = false;
}

bool InBatchEvents() { return running; }
