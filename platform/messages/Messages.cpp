/*
 * Keeps two queues for the main thread, one of synchronous calls and one of posted calls, and a
 * table of window handlers. Queueing a call also posts an event to Qt's loop when there is an
 * application object, and that event runs ProcessPendingCalls. A main thread waiting in
 * WaitServingCalls takes the synchronous calls itself. Calls run with the queue's lock released,
 * so they may queue further ones. Window messages are such calls too, and look up their handler
 * when they run.
 */
#include "platform/messages/Messages.h"

#include "platform/messages/Endpoints.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace platform::messages {

namespace {

// Dynamic initialisation runs on the thread that starts the program.
const std::thread::id mainThreadId = std::this_thread::get_id();

// One waiting worker's call. fn points to the caller's own object, which stays valid because
// RunOnMainThread does not return before done is set. error is written before done and read after
// it.
struct SyncCall {
    const Call* fn = nullptr;
    std::exception_ptr error;
    bool done = false;
};

struct Queue {
    std::mutex lock;
    std::condition_variable mainWakes;  // the main thread waits on this
    std::condition_variable callDone;   // workers wait on this
    std::deque<Call> posted;
    std::deque<std::shared_ptr<SyncCall>> sync;
    // Goes up with each WakeMainThread; a changed value shows a wake-up that came before the wait
    // had begun.
    uint64_t wakeCount = 0;
    FailureHandler onFailure;
};

// Never destroyed: workers may still queue while the program ends.
Queue& TheQueue() {
    static Queue* queue = new Queue;
    return *queue;
}

// The handler is copied under the lock and called without it, so it may itself use the queue. If
// it throws, the error still goes to standard error.
void ReportFailure(std::exception_ptr error, const char* where) {
    FailureHandler handler;
    {
        std::lock_guard<std::mutex> guard(TheQueue().lock);
        handler = TheQueue().onFailure;
    }
    if (handler) {
        try {
            handler(error, where);
            return;
        } catch (...) {
        }
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", where, e.what());
    } catch (...) {
        std::fprintf(stderr, "%s: unknown exception\n", where);
    }
}

// Asks the Qt event loop (when there is one) to run the queue; one event per
// queued call, each running whatever waits by then. Called with the lock held.
void WakeEventLoop(std::unique_lock<std::mutex>& held) {
    QCoreApplication* app = QCoreApplication::instance();
    // The caller gets its lock back released, and must take it again before it touches the queue.
    held.unlock();
    if (app)
        QMetaObject::invokeMethod(app, [] { ProcessPendingCalls(); }, Qt::QueuedConnection);
}

struct WindowTable {
    std::mutex lock;
    std::map<WindowHandle, std::shared_ptr<MessageHandler>> windows;
    WindowHandle next = 0x10000;
};

WindowTable& Windows() {
    static WindowTable* table = new WindowTable;
    return *table;
}

// Returns shared ownership, so a handler that unregisters its own window stays alive until it
// returns. In process 42, the exported handle 0x2A00010000 is looked up as 0x10000.
std::shared_ptr<MessageHandler> FindWindow(WindowHandle handle) {
    // An exported handle of one of this process's own windows names that window.
    if ((static_cast<uint64_t>(handle) >> 32) == static_cast<uint64_t>(::getpid()))
        handle &= 0xFFFFFFFFu;
    std::lock_guard<std::mutex> guard(Windows().lock);
    auto it = Windows().windows.find(handle);
    return it == Windows().windows.end() ? nullptr : it->second;
}

}  // namespace

bool IsMainThread() { return std::this_thread::get_id() == mainThreadId; }

void PostToMainThread(Call call) {
    Queue& q = TheQueue();
    std::unique_lock<std::mutex> held(q.lock);
    q.posted.push_back(std::move(call));
    WakeEventLoop(held);
}

void RunOnMainThread(const Call& call) {
    // Queued from here, the call would wait for the very thread that is waiting for it.
    if (IsMainThread()) {
        call();
        return;
    }
    Queue& q = TheQueue();
    auto item = std::make_shared<SyncCall>();
    item->fn = &call;
    std::unique_lock<std::mutex> held(q.lock);
    q.sync.push_back(item);
    q.mainWakes.notify_all();
    WakeEventLoop(held);
    if (!held.owns_lock())
        held.lock();
    // The main thread may have run the call while the lock was released; done is then already true
    // and the wait ends at once.
    q.callDone.wait(held, [&] { return item->done; });
    if (item->error)
        std::rethrow_exception(item->error);
}

int ServeSynchronousCalls() {
    // Only the calls waiting now, and for a few milliseconds at most: busy
    // workers come back with their next call before the last one is served,
    // and the main thread must get back to its events in between. What is
    // left waits for the next round (each call has its own wake-up event).
    using Clock = std::chrono::steady_clock;
    constexpr auto budget = std::chrono::milliseconds(3);
    const auto start = Clock::now();
    Queue& q = TheQueue();
    size_t waiting;
    {
        std::lock_guard<std::mutex> guard(q.lock);
        waiting = q.sync.size();
    }
    int served = 0;
    for (; waiting > 0; --waiting) {
        // The first call runs whatever the time, so each round gets on. With five calls of 2 ms
        // waiting, the second starts at 2 ms, the third is held back at 4 ms, and the result is 2.
        if (served > 0 && Clock::now() - start >= budget)
            break;
        std::shared_ptr<SyncCall> item;
        {
            std::lock_guard<std::mutex> guard(q.lock);
            // A call may have served the queue itself, leaving fewer items than were counted.
            if (q.sync.empty())
                break;
            item = std::move(q.sync.front());
            q.sync.pop_front();
        }
        try {
            (*item->fn)();
        } catch (...) {
            item->error = std::current_exception();
        }
        {
            // Under the lock, so the change cannot fall between a worker's test of done and its
            // going to sleep, where the notification would be lost.
            std::lock_guard<std::mutex> guard(q.lock);
            item->done = true;
        }
        // All waiting workers share this condition, so all are woken, and each looks at its own
        // item.
        q.callDone.notify_all();
        ++served;
    }
    return served;
}

// Synchronous calls are served first and again after each posted call, because a worker is blocked
// on every one of them. The result counts both kinds.
int ProcessPendingCalls() {
    Queue& q = TheQueue();
    int ran = ServeSynchronousCalls();
    size_t waiting;
    {
        std::lock_guard<std::mutex> guard(q.lock);
        waiting = q.posted.size();
    }
    for (; waiting > 0; --waiting) {
        Call call;
        {
            std::lock_guard<std::mutex> guard(q.lock);
            if (q.posted.empty())
                break;
            call = std::move(q.posted.front());
            q.posted.pop_front();
        }
        try {
            call();
        } catch (...) {
            // Nobody waits for a posted call, so its exception is reported here and the next call
            // still runs.
            ReportFailure(std::current_exception(), "PostedCall");
        }
        ++ran;
        ran += ServeSynchronousCalls();
    }
    return ran;
}

bool WaitServingCalls(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    // Adding the default timeout, milliseconds::max(), to the start time would overflow, so 365
    // days or more count as no limit.
    const bool endless = timeout >= std::chrono::hours(24 * 365);
    const auto deadline = endless ? Clock::time_point::max() : start + timeout;
    Queue& q = TheQueue();
    for (;;) {
        uint64_t seen;
        {
            std::lock_guard<std::mutex> guard(q.lock);
            // Read before done() is asked: a WakeMainThread that comes during the check changes
            // the count, and the wait below returns at once.
            seen = q.wakeCount;
        }
        ServeSynchronousCalls();
        // Asked before the clock is looked at, so even a timeout of 0 serves waiting calls and
        // checks once.
        if (done())
            return true;
        const auto now = Clock::now();
        if (now >= deadline)
            return false;
        // The cap of 50 ms lets a condition that changed without a WakeMainThread be noticed as
        // well.
        const auto until = std::min(deadline, now + std::chrono::milliseconds(50));
        std::unique_lock<std::mutex> held(q.lock);
        q.mainWakes.wait_until(held, until, [&] { return !q.sync.empty() || q.wakeCount != seen; });
    }
}

void WakeMainThread() {
    Queue& q = TheQueue();
    {
        std::lock_guard<std::mutex> guard(q.lock);
        ++q.wakeCount;
    }
    q.mainWakes.notify_all();
}

void WaitProcessingEvents(std::chrono::milliseconds time) {
    if (QCoreApplication::instance() && IsMainThread()) {
        QEventLoop loop;
        QTimer::singleShot(time, &loop, &QEventLoop::quit);
        // A quit request ends this loop and, as it stays set, the main loop too.
        loop.exec();
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + time;
    for (;;) {
        ProcessPendingCalls();
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return;
        Queue& q = TheQueue();
        std::unique_lock<std::mutex> held(q.lock);
        q.mainWakes.wait_until(held, deadline, [&] { return !q.sync.empty() || !q.posted.empty(); });
    }
}

void SetFailureHandler(FailureHandler handler) {
    std::lock_guard<std::mutex> guard(TheQueue().lock);
    TheQueue().onFailure = std::move(handler);
}

WindowHandle RegisterWindow(MessageHandler handler) {
    std::lock_guard<std::mutex> guard(Windows().lock);
    const WindowHandle handle = Windows().next++;
    Windows().windows.emplace(handle, std::make_shared<MessageHandler>(std::move(handler)));
    return handle;
}

void UnregisterWindow(WindowHandle handle) {
    std::lock_guard<std::mutex> guard(Windows().lock);
    Windows().windows.erase(handle);
}

bool IsWindow(WindowHandle handle) { return FindWindow(handle) != nullptr; }

bool PostMessage(WindowHandle handle, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (IsForeignWindow(handle))
        return PostForeignMessage(handle, message, wParam, lParam);
    if (!IsWindow(handle))
        return false;
    PostToMainThread([=] {
        // Looked up again, since the window may have been unregistered after the check above.
        if (auto handler = FindWindow(handle))
            (*handler)(message, wParam, lParam);
    });
    return true;
}

intptr_t SendMessage(WindowHandle handle, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // Another process answers nothing: the message is posted.
    if (IsForeignWindow(handle)) {
        PostForeignMessage(handle, message, wParam, lParam);
        return 0;
    }
    intptr_t result = 0;
    // Capturing result by reference works because RunOnMainThread returns only after the call has
    // run. An exception of the handler comes out here, in the sender.
    RunOnMainThread([&] {
        if (auto handler = FindWindow(handle))
            result = (*handler)(message, wParam, lParam);
    });
    return result;
}

}  // namespace platform::messages
