/*
 * Passes bytes between loopback clients and a target port, and can cut, stall, hold or slow them
 * on the way. An accept thread gives each connection its own thread, which dials the target and
 * runs Pump until both ways end, a fault ends it or the relay stops. An armed fault is copied into
 * the connection when it starts, so later arming does not change its plan; only the hold flag and
 * the rate are shared while it runs. Pump leaves closing to its caller, and ConnectionThreads
 * keeps sockets and threads so that Stop can wake and join them.
 */
#include "labserver/Relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace labserver {

int ListenLoopback(int port, int* boundPort) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    // Lets a port be bound again while closed connections of an earlier run still linger on it.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(fd, 64) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno));
    }
    // With port 0 the system chooses, so the real port is read back from the socket.
    socklen_t len = sizeof(addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    if (boundPort) *boundPort = ntohs(addr.sin_port);
    return fd;
}

// Gives -1 on failure and does not throw: Relay calls it on a connection's thread, where an
// uncaught exception would end the process.
int ConnectLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        ::close(fd);
        return -1;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    return fd;
}

void ResetSocket(int fd) {
    // Lingering for zero seconds makes close drop unsent data and send an RST in place of the
    // usual FIN.
    linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
    ::close(fd);
}

namespace {

bool SendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        // One send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed
        // peer into an error return, where the default SIGPIPE would end the process.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

void Pump(int client, int upstream, PumpState& state, const std::atomic<bool>& stopping) {
    std::vector<char> buffer(256 * 1024);
    bool open[2] = {true, true};  // 0: client to upstream, 1: upstream to client
    const int from[2] = {client, upstream};
    const int to[2] = {upstream, client};
    uint64_t passed[2] = {0, 0};
    const int faultDir = state.Plan.Side == FaultSide::Request ? 0 : 1;
    bool faulty = state.Plan.Kind != FaultKind::None;
    // Under a throttle each way may pass what its allowance holds: refilled at the
    // rate, never more than a tenth of a second's bytes (at least one byte).
    double allowance[2] = {0, 0};
    auto filled = std::chrono::steady_clock::now();

    // One way may end while the other still carries data, so the loop goes on until both have.
    while ((open[0] || open[1]) && !stopping) {
        // Read anew each round, so a throttle set later also slows connections that already run.
        const uint64_t rate = state.Rate ? state.Rate->load() : 0;
        if (rate > 0) {
            const auto now = std::chrono::steady_clock::now();
            const double seconds = std::chrono::duration<double>(now - filled).count();
            // At 1000000 bytes a second the cap is 100000 and 10 ms add 10000. At 5 a second the
            // cap would be half a byte, so it is raised to 1 and a byte can pass every 200 ms.
            const double most = std::max(static_cast<double>(rate) / 10.0, 1.0);
            for (double& a : allowance) a = std::min(most, a + static_cast<double>(rate) * seconds);
            filled = now;
        }
        pollfd p[2];
        int count = 0;
        int dirOf[2];
        for (int d = 0; d < 2; ++d) {
            // A way without allowance is not polled: its waiting data would make poll return at
            // once and the loop would spin.
            if (!open[d] || (rate > 0 && allowance[d] < 1.0)) continue;
            p[count] = {from[d], POLLIN, 0};
            dirOf[count++] = d;
        }
        // With nothing to watch this is a plain sleep. The short wait serves the refill, the
        // longer one bounds how late stopping is noticed.
        const int ready = ::poll(count > 0 ? p : nullptr, static_cast<nfds_t>(count), rate > 0 ? 10 : 100);
        if (ready < 0 && errno != EINTR) return;
        for (int i = 0; i < count; ++i) {
            if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const int d = dirOf[i];
            size_t want = buffer.size();
            // Reads no further than the fault's mark: with AfterBytes 1000 and 900 passed, at most
            // 100 are taken. With AfterBytes 0 nothing is read, and the fault strikes as soon as
            // data is waiting.
            if (faulty && d == faultDir) want = std::min<uint64_t>(want, state.Plan.AfterBytes - passed[d]);
            if (rate > 0) want = std::min(want, static_cast<size_t>(allowance[d]));
            ssize_t n = 0;
            if (want > 0) {
                n = ::recv(from[d], buffer.data(), want, 0);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    // Only the sending half towards the other side is closed, so it sees the end
                    // of the data and can still answer.
                    open[d] = false;
                    ::shutdown(to[d], SHUT_WR);
                    continue;
                }
                if (d == 0 && state.Capture) {
                    std::lock_guard<std::mutex> lock(*state.CaptureLock);
                    // Keeps the first CaptureLimit bytes of the client's side. The inner min keeps
                    // the unsigned subtraction from wrapping below zero.
                    const size_t room = state.CaptureLimit - std::min(state.CaptureLimit, state.Capture->size());
                    state.Capture->append(buffer.data(), std::min(room, static_cast<size_t>(n)));
                }
                if (!SendAll(to[d], buffer.data(), static_cast<size_t>(n))) return;
                passed[d] += static_cast<uint64_t>(n);
                allowance[d] -= static_cast<double>(n);
            }
            if (faulty && d == faultDir && passed[d] >= state.Plan.AfterBytes) {
                switch (state.Plan.Kind) {
                    case FaultKind::Reset:
                        return;  // the caller closes the client with an RST
                    case FaultKind::Truncate:
                        return;  // the caller closes both sockets
                    case FaultKind::Stall: {
                        // Nothing moves any more; wait for the client to give up.
                        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                        // Neither side is read meanwhile. POLLRDHUP shows that the client has hung
                        // up even with unread data before it, and the 100 ms steps let a stop
                        // through.
                        while (!stopping && std::chrono::steady_clock::now() < until) {
                            pollfd c{client, POLLRDHUP, 0};
                            if (::poll(&c, 1, 100) > 0 && (c.revents & (POLLRDHUP | POLLHUP | POLLERR))) return;
                        }
                        return;
                    }
                    case FaultKind::Hold:
                        // Until the fault is cleared, or the client gives up.
                        while (!stopping && state.Held && *state.Held) {
                            pollfd c{client, POLLRDHUP, 0};
                            if (::poll(&c, 1, 20) > 0 && (c.revents & (POLLRDHUP | POLLHUP | POLLERR))) return;
                        }
                        // The hold is over and the plan is spent, so the rest flows without a
                        // mark.
                        faulty = false;
                        break;
                    case FaultKind::None:
                        break;
                }
            }
        }
    }
}

void ConnectionThreads::Start(std::function<void()> work) {
    std::lock_guard<std::mutex> lock(Lock);
    // Threads that have finished are joined here, so the list does not grow over a long run. Done
    // is set after the work, so a join under the lock is brief and cannot wait on work that needs
    // this lock.
    for (auto it = Entries.begin(); it != Entries.end();) {
        if (*it->Done) {
            it->Thread.join();
            it = Entries.erase(it);
        } else {
            ++it;
        }
    }
    // Shared by pointer, because the entry may move within the vector while its thread runs.
    auto done = std::make_shared<std::atomic<bool>>(false);
    Entries.push_back({std::thread([work = std::move(work), done] {
                           work();
                           *done = true;
                       }),
                       done});
}

void ConnectionThreads::Track(int fd) {
    std::lock_guard<std::mutex> lock(Lock);
    Fds.push_back(fd);
}

// Must come before the socket is closed; otherwise ShutdownTracked could hit a number the system
// has given to another socket.
void ConnectionThreads::Untrack(int fd) {
    std::lock_guard<std::mutex> lock(Lock);
    Fds.erase(std::remove(Fds.begin(), Fds.end(), fd), Fds.end());
}

void ConnectionThreads::ShutdownTracked() {
    std::lock_guard<std::mutex> lock(Lock);
    // Shut down but not closed: this wakes the thread that waits on the socket, and that thread
    // closes it.
    for (int fd : Fds) ::shutdown(fd, SHUT_RDWR);
}

void ConnectionThreads::JoinAll() {
    std::vector<Entry> entries;
    {
        std::lock_guard<std::mutex> lock(Lock);
        // Taken out under the lock and joined without it, since a thread that is ending still
        // needs the lock for Untrack.
        entries.swap(Entries);
    }
    for (auto& e : entries) e.Thread.join();
}

Relay::Relay(int port, int targetPort) : targetPort_(targetPort) {
    // Binding comes first, so a taken port throws before any thread exists.
    listenFd_ = ListenLoopback(port, &port_);
    acceptThread_ = std::thread([this] { AcceptLoop(); });
}

Relay::~Relay() { Stop(); }

void Relay::Stop() {
    // The exchange lets one call through, so the destructor may follow an explicit Stop.
    if (stopping_.exchange(true)) return;
    ::shutdown(listenFd_, SHUT_RDWR);
    // Once the accept thread is gone no connection can be added behind the shutdown and join
    // below. A connection that has not tracked its sockets yet sees stopping_ in Pump.
    if (acceptThread_.joinable()) acceptThread_.join();
    ::close(listenFd_);
    connections_.ShutdownTracked();
    connections_.JoinAll();
}

void Relay::ArmFault(const Fault& fault) {
    std::lock_guard<std::mutex> lock(lock_);
    // Releases connections held by the earlier fault; the fresh flag then keeps them from being
    // caught by the new one.
    held_->store(false);
    held_ = std::make_shared<std::atomic<bool>>(fault.Kind == FaultKind::Hold);
    armed_ = fault;
}

void Relay::ClearFault() {
    std::lock_guard<std::mutex> lock(lock_);
    // Held connections run on, while one that has already taken another kind of fault keeps it.
    held_->store(false);
    armed_ = Fault{};
}

std::string Relay::LastRequestBytes() {
    std::shared_ptr<std::string> capture;
    {
        std::lock_guard<std::mutex> lock(lock_);
        // The shared pointer keeps this connection's bytes alive even if a newer connection
        // replaces lastCapture_ before they are copied.
        capture = lastCapture_;
    }
    std::lock_guard<std::mutex> lock(captureLock_);
    return *capture;
}

void Relay::AcceptLoop() {
    while (!stopping_) {
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        if (stopping_) {
            ::close(client);
            break;
        }
        // Counted before the thread starts, so that ended_ cannot run ahead of it.
        ++accepted_;
        connections_.Start([this, client] { Serve(client); });
    }
}

void Relay::Serve(int client) {
    const int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    // A slow line holds no megabytes the client took for sent: the system keeps for the
    // throttled client no more than a quarter second's bytes.
    if (const uint64_t rate = rate_->load(); rate > 0) {
        // At 1000000 bytes a second this asks for 250000; slow rates get at least 4096 and fast
        // ones at most 1 MiB.
        const int bytes = static_cast<int>(std::clamp<uint64_t>(rate / 4, 4096, 1u << 20));
        ::setsockopt(client, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes));
    }
    PumpState state;
    auto capture = std::make_shared<std::string>();
    {
        std::lock_guard<std::mutex> lock(lock_);
        // Skips are used up first: with Skip 2 and Connections 1 the third connection gets the
        // fault, and the relay is then disarmed.
        if (armed_.Kind != FaultKind::None && armed_.Skip > 0) {
            --armed_.Skip;
        } else if (armed_.Kind != FaultKind::None && armed_.Connections > 0) {
            state.Plan = armed_;
            state.Held = held_;
            if (--armed_.Connections == 0) armed_ = Fault{};
        }
        lastCapture_ = capture;
    }
    state.Rate = rate_;
    // A plain pointer is enough, as the local capture keeps the string alive until Serve returns.
    state.Capture = capture.get();
    state.CaptureLock = &captureLock_;
    state.CaptureLimit = 8 * 1024 * 1024;
    const int upstream = ConnectLoopback(targetPort_);
    if (upstream < 0) {
        ::close(client);
        // A client whose target cannot be reached counts as ended too, so the number of open
        // connections comes out even.
        ++ended_;
        return;
    }
    connections_.Track(client);
    connections_.Track(upstream);
    Pump(client, upstream, state, stopping_);
    connections_.Untrack(client);
    connections_.Untrack(upstream);
    if (state.Plan.Kind == FaultKind::Reset) {
        ResetSocket(client);
    } else {
        ::close(client);
    }
    ::close(upstream);
    ++ended_;
}

}  // namespace labserver
