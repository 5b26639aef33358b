#pragma once
// The lab server's front door: a TCP relay on 127.0.0.1 that passes every
// connection on to the HTTP server behind it and can break chosen connections
// after a number of bytes (reset, stall, cut, or hold until the fault is cleared),
// for HTTP and HTTPS alike. It can also pass bytes no faster than a slow line
// would, each way.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace labserver {

// Hold: nothing moves until the fault is cleared; then everything passes on.
enum class FaultKind { None, Reset, Stall, Truncate, Hold };
enum class FaultSide { Request, Response };  // bytes from the client, bytes to the client

struct Fault {
    FaultKind Kind = FaultKind::None;
    FaultSide Side = FaultSide::Request;
    uint64_t AfterBytes = 0;  // bytes passed on before the fault strikes
    int Connections = 1;      // how many of the next connections it strikes
    int Skip = 0;             // connections let pass before it strikes the first
};

// Binds a listening socket on 127.0.0.1 (port 0: any free port); throws std::runtime_error.
int ListenLoopback(int port, int* boundPort);
// Connects to 127.0.0.1:port; -1 on failure.
int ConnectLoopback(int port);

// Passes bytes both ways between two sockets until both sides are done, the
// fault strikes or `stopping` is set. Closes neither socket.
struct PumpState {
    Fault Plan;                  // Kind None: no fault
    std::string* Capture = nullptr;  // bytes from the client (capped), when given
    std::mutex* CaptureLock = nullptr;
    size_t CaptureLimit = 0;
    std::shared_ptr<const std::atomic<bool>> Held;  // a Hold's: true until the fault is cleared
    // Bytes a second each way, read as the bytes come (0: as fast as they come).
    std::shared_ptr<const std::atomic<uint64_t>> Rate;
};
void Pump(int client, int upstream, PumpState& state, const std::atomic<bool>& stopping);
void ResetSocket(int fd);  // close with an RST instead of a FIN

// Runs one thread per connection; Stop (or the destructor) ends them all.
class ConnectionThreads {
public:
    ~ConnectionThreads() { JoinAll(); }
    void Start(std::function<void()> work);
    void Track(int fd);
    void Untrack(int fd);
    void ShutdownTracked();
    void JoinAll();

private:
    struct Entry {
        std::thread Thread;
        std::shared_ptr<std::atomic<bool>> Done;
    };
    std::mutex Lock;
    std::vector<Entry> Entries;
    std::vector<int> Fds;
};

class Relay {
public:
    // Connections accepted on `port` go on to 127.0.0.1:targetPort.
    Relay(int port, int targetPort);
    ~Relay();
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    int Port() const { return port_; }
    void ArmFault(const Fault& fault);
    void ClearFault();
    // Bytes a second each way, for the connections that run and those to come; 0: no
    // bound. The client's bytes are read no faster, so it sees the line as slow as that.
    void Throttle(uint64_t bytesPerSecond) { rate_->store(bytesPerSecond); }
    // The first bytes (up to 8 MiB) that the client of the latest connection sent.
    std::string LastRequestBytes();
    // Connections accepted so far, and those of them that have ended (both sides closed).
    int Accepted() const { return accepted_; }
    int Ended() const { return ended_; }
    void Stop();

private:
    void AcceptLoop();
    void Serve(int client);

    int listenFd_ = -1;
    int port_ = 0;
    int targetPort_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
    std::atomic<int> ended_{0};
    std::mutex lock_;
    Fault armed_;
    std::shared_ptr<std::atomic<bool>> held_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<uint64_t>> rate_ = std::make_shared<std::atomic<uint64_t>>(0);
    std::shared_ptr<std::string> lastCapture_ = std::make_shared<std::string>();
    std::mutex captureLock_;
    ConnectionThreads connections_;
    std::thread acceptThread_;
};

}  // namespace labserver
