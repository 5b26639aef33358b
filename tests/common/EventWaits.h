#pragma once
// Waits of the widget tests: the event loop and the calls posted to the main thread
// run until the state a test checks has come.
#include "platform/messages/Messages.h"

#include <QApplication>
#include <QElapsedTimer>

#include <functional>

namespace testsupport {

// Runs the event loop until done() holds; false when milliseconds pass first.
inline bool PumpUntil(const std::function<bool()>& done, int milliseconds = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds) {
        platform::messages::ProcessPendingCalls();
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return done();
}

}  // namespace testsupport
