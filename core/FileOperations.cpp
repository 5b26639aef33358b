/*
 * Runs a file operation on the calling thread, or on a worker when the caller is the main thread,
 * which handles events until the worker ends. RunFileOperation picks the observer, starts the
 * worker and returns its Result after WaitFor. Completion is signalled twice: Done is polled by
 * the waiting loop, and OnDone posts a quit to that loop so it need not wait for its next tick.
 */
#include "core/FileOperations.h"

#include "core/Threads.h"
#include "core/UVOErrors.h"
#include "platform/messages/Messages.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <mutex>

namespace shell = platform::shell;

namespace {

std::mutex factoryLock;
TFileOperationObserverFactory observerFactory;

// Holds its own copy of the operation but not the observer, which the starter must keep alive
// until the thread has ended.
class TFileOperationThread : public TUVOThread {
public:
    TFileOperationThread(const shell::FileOperation& op, shell::FileOperationObserver* observer)
        : TUVOThread("TFileOperationThread"), op_(op), observer_(observer) {}

    shell::FileOperationResult Result;
    std::atomic<bool> Done{false};  // set once the result is in
    std::function<void()> OnDone;   // runs on this thread after that

protected:
    void Execute() override {
        Result = shell::ExecuteFileOperation(op_, observer_);
        Done = true;
        if (OnDone)
            OnDone();
    }

private:
    const shell::FileOperation op_;
    shell::FileOperationObserver* const observer_;
};

// Keeps the main thread's event loop going until the worker is done. User
// input waits while no modal window is up, so nothing else starts meanwhile;
// once one is (the progress dialog, a question), it takes the input itself.
void WaitWithEventLoop(const std::shared_ptr<TFileOperationThread>& worker,
                       const std::shared_ptr<QPointer<QEventLoop>>& current) {
    auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    // Finished() covers a worker that stops before it could set Done, for example after an
    // exception.
    while (!worker->Done && !worker->Finished()) {
        // exec fixes its event flags for the whole run, so a new loop every 50 ms is what notices
        // that a modal window has opened or closed.
        QEventLoop loop;
        *current = &loop;
        QTimer tick;
        tick.setInterval(50);
        QObject::connect(&tick, &QTimer::timeout, &loop, &QEventLoop::quit);
        tick.start();
        const bool modal = gui && QGuiApplication::modalWindow();
        loop.exec(modal ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    }
}

}  // namespace

void SetFileOperationObserverFactory(TFileOperationObserverFactory factory) {
    std::lock_guard<std::mutex> guard(factoryLock);
    observerFactory = std::move(factory);
}

bool HasFileOperationObserverFactory() {
    std::lock_guard<std::mutex> guard(factoryLock);
    return static_cast<bool>(observerFactory);
}

shell::FileOperationResult RunFileOperation(const shell::FileOperation& op, shell::FileOperationObserver* observer) {
    std::unique_ptr<shell::FileOperationObserver> own;
    if (!observer) {
        TFileOperationObserverFactory factory;
        {
            std::lock_guard<std::mutex> guard(factoryLock);
            factory = observerFactory;
        }
        if (factory) {
            try {
                // A factory that throws does not stop the operation: own stays null and the
                // operation runs without an observer.
                own = factory(op);
            } catch (...) {
                TUVOError error;
                CurrentExceptionToError("PIDLTools.RunFileOperation", error);
            }
        }
        observer = own.get();
    }
    if (!platform::messages::IsMainThread())
        return shell::ExecuteFileOperation(op, observer);

    auto worker = TUVOThread::Create<TFileOperationThread>(true, op, observer);
    if (QCoreApplication::instance()) {
        // Ends the waiting loop at once instead of at its next tick.
        auto current = std::make_shared<QPointer<QEventLoop>>();
        // Set before Resume, since the worker reads OnDone without a lock. The posted call may run
        // after the loop is gone; the shared QPointer is null by then and quit is skipped.
        worker->OnDone = [current] {
            platform::messages::PostToMainThread([current] {
                if (*current)
                    (*current)->quit();
            });
        };
        worker->Resume();
        WaitWithEventLoop(worker, current);
    } else {
        worker->Resume();
    }
    worker->WaitFor();
    return worker->Result;
}
