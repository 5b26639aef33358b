/*
 * Turns SIGTERM and SIGHUP into ordinary calls on the main thread by way of a pipe. The signal
 * handler writes the signal's number as one byte, and a Qt notifier on the read end has the bytes
 * read and passed to the stored handler. The pipe must be open before the signal actions are set;
 * bytes written before there is a notifier wait in it.
 */
#include "platform/messages/EndSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace platform::messages {

namespace {

int pipeEnds[2] = {-1, -1};
std::unique_ptr<QSocketNotifier> notifier;
std::function<void(int)> endHandler;

// Async-signal-safe: one byte, the signal's number; a full pipe drops it (one is enough).
void OnSignal(int signal) {
    // write may change errno, which the interrupted code might be about to read.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &byte, 1);
    errno = saved;
}

void ReadSignals() {
    unsigned char bytes[16];
    for (;;) {
        const ssize_t got = ::read(pipeEnds[0], bytes, sizeof bytes);
        // The read end is non-blocking, so an empty pipe gives -1 here instead of holding up the
        // event loop.
        if (got <= 0)
            return;
        for (ssize_t i = 0; i < got; ++i)
            if (endHandler)
                endHandler(bytes[i]);
    }
}

}  // namespace

void CatchEndSignals() {
    if (pipeEnds[0] >= 0)
        return;
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        pipeEnds[0] = pipeEnds[1] = -1;
        return;  // the signals keep their usual effect
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
}

void WatchEndSignals(std::function<void(int signal)> handler) {
    CatchEndSignals();
    endHandler = std::move(handler);
    if (pipeEnds[0] < 0 || notifier || !QCoreApplication::instance())
        return;
    notifier = std::make_unique<QSocketNotifier>(pipeEnds[0], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [] { ReadSignals(); });
}

void StopWatchingEndSignals() {
    endHandler = nullptr;
    notifier.reset();
}

}  // namespace platform::messages
