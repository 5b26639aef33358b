#pragma once
// Waits of the widget tests: the event loop and the calls posted to the main thread
// run until the state a test checks has come.
#include "platform/messages/Messages.h"
#include "tests/common/Waits.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

namespace testsupport {

// Runs the event loop until done() holds; false when the bound (at least the shared
// least wait, times its factor) passes first.
inline bool PumpUntil(const std::function<bool()>& done, int milliseconds = 60000) {
    const auto end = std::chrono::steady_clock::now() + WaitBound(std::chrono::milliseconds(milliseconds));
    while (!done() && std::chrono::steady_clock::now() < end) {
        platform::messages::ProcessPendingCalls();
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return done();
}

// Runs the event loop for a while, to see that something does not happen. Nothing can be
// awaited there, so this wait alone has a time of its own, unscaled: a slow machine can only
// make such a check pass more easily, never fail.
inline void RunEventsFor(std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
        platform::messages::ProcessPendingCalls();
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// Runs the event loop until what was posted so far has run: a call posted last has come
// round, so many times over, so that what the calls before it posted in turn runs as well.
// No wall time: on a slow machine it waits as long as the work takes.
inline bool Settle(int rounds = 3) {
    for (int round = 0; round < rounds; ++round) {
        auto reached = std::make_shared<bool>(false);
        QTimer::singleShot(0, qApp, [reached] { *reached = true; });
        if (!PumpUntil([&] { return *reached; }))
            return false;
        platform::messages::ProcessPendingCalls();
    }
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return true;
}

// Runs the event loop until it is idle once (about to wait for more events): what the program
// does when idle (the enabled rules of the actions) has run. No wall time either.
inline bool RunUntilIdle() {
    QEventLoop loop;
    const QMetaObject::Connection idle =
        QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &loop,
                         [&loop] { loop.quit(); }, Qt::DirectConnection);
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, [&loop] { loop.exit(1); });
    bound.start(int(WaitBound().count()));
    const bool reached = loop.exec() == 0;
    QObject::disconnect(idle);
    platform::messages::ProcessPendingCalls();
    return reached;
}

}  // namespace testsupport
