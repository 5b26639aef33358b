#pragma once
// A small HTTP proxy on 127.0.0.1 that serves CONNECT tunnels to 127.0.0.1 only,
// for trying the client's proxy settings. With credentials set it demands them
// (407 otherwise).
#include "labserver/Relay.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace labserver {

class ConnectProxy {
public:
    explicit ConnectProxy(std::string user = {}, std::string password = {});
    ~ConnectProxy();
    ConnectProxy(const ConnectProxy&) = delete;
    ConnectProxy& operator=(const ConnectProxy&) = delete;

    int Port() const { return port_; }
    std::vector<std::string> Targets();  // "host:port" of every tunnel asked for
    void Stop();

private:
    void AcceptLoop();
    void Serve(int client);

    std::string credentials_;  // "user:password", empty: none demanded
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex lock_;
    std::vector<std::string> targets_;
    ConnectionThreads connections_;
    std::thread acceptThread_;
};

}  // namespace labserver
