#pragma once
// The main thread's call queue and window messages, on Qt's event loop.
//
// Worker threads never touch a window: they post a call (or a message to a
// window handle) to the main thread, or have the main thread run a call while
// they wait for it. A main thread that itself waits for a worker does so with
// WaitServingCalls, which keeps serving those synchronous calls, so neither
// side can block the other for good.
//
// Without a Qt application object the queue still works: posted calls wait
// until the main thread runs ProcessPendingCalls (or a Qt application starts),
// synchronous calls are served by WaitServingCalls and ProcessPendingCalls.
#include "platform/base/Types.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>

namespace platform::messages {

using Call = std::function<void()>;

// True on the program's main thread (the thread that started the program).
bool IsMainThread();

// Queues a call to run later on the main thread, in its event loop. Any thread.
// Calls run in the order they were posted.
void PostToMainThread(Call call);

// Runs a call on the main thread and returns when it has run. On the main
// thread it runs at once; from a worker the worker blocks until the main thread
// has run it. An exception of the call is rethrown in the caller.
void RunOnMainThread(const Call& call);

// Main thread: runs the synchronous calls that wait now, in order, for a few
// milliseconds at most (calls that came meanwhile or did not fit wait for the
// next round). Returns how many ran.
int ServeSynchronousCalls();

// Main thread: runs the synchronous calls and the posted calls that wait now
// (posted calls queued by these calls wait for the next round).
int ProcessPendingCalls();

// Main thread: waits until done() is true or the timeout has passed, running
// the synchronous calls of workers meanwhile; returns done(). done() is checked
// after every served call and after WakeMainThread, otherwise at least every
// 50 ms. Posted calls and other events are not run during the wait.
bool WaitServingCalls(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds::max());

// Wakes a main thread in WaitServingCalls to check its condition again. Any thread.
void WakeMainThread();

// Main thread: keeps the event loop running for the given time (timers,
// posted calls, window messages), sleeping while nothing happens. A request to
// quit the application ends the wait at once and still ends the main loop.
void WaitProcessingEvents(std::chrono::milliseconds time);

// Where an exception of a posted call or message handler goes: it never
// crosses the event loop. The default writes it to standard error.
using FailureHandler = std::function<void(std::exception_ptr error, const char* where)>;
void SetFailureHandler(FailureHandler handler);

// Window messages. A window registers a handler on the main thread and gets a
// handle; handles are never reused, so a message to a window that is gone is
// dropped instead of reaching another one.
using MessageHandler = std::function<intptr_t(uint32_t message, uintptr_t wParam, intptr_t lParam)>;

WindowHandle RegisterWindow(MessageHandler handler);  // main thread
void UnregisterWindow(WindowHandle handle);          // main thread
bool IsWindow(WindowHandle handle);                  // any thread

// Queues the message for the window; any thread. False when the handle is not
// a window (now); a window that goes before delivery simply misses it.
bool PostMessage(WindowHandle handle, uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);

// Delivers the message and returns the handler's answer; from a worker it
// blocks until the main thread has handled it. 0 when the window is gone.
intptr_t SendMessage(WindowHandle handle, uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);

}  // namespace platform::messages
