#pragma once
// The signals by which the system ends a program: TERM (a desktop's log-out or
// shut-down, a service manager stopping it) and HUP (its terminal went away).
// Caught, they no longer end the process at once: each one reaches a handler on
// the main thread, in its event loop, so that the program can end in its own way.
#include <functional>

namespace platform::messages {

// From now on TERM and HUP are caught and wait for a handler (any thread may
// get them; nothing but a byte to a pipe happens there). Call it early: a
// signal before the handler is watched is kept, not lost.
void CatchEndSignals();

// Main thread, with a Qt application object: calls handler with the signal
// number for every caught signal, also one that came before (from the event
// loop, never inside a signal handler). Catches the signals when not done yet.
void WatchEndSignals(std::function<void(int signal)> handler);

// Stops calling the handler; the signals stay caught.
void StopWatchingEndSignals();

}  // namespace platform::messages
