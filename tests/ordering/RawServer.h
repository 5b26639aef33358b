#pragma once
// A plain TCP server on 127.0.0.1 that answers each connection with bytes of the
// test's own choosing: broken status lines, folded headers, bodies that never
// end or trickle. It reads one request (head and announced body) per connection,
// hands the socket to the connection's answer and closes it afterwards.
#include "labserver/Relay.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace labtest {

class RawServer {
public:
    // Writes the answer; returns when done or when Stopping() says so.
    using Answer = std::function<void(RawServer& server, int fd)>;

    // The answers of the connections in order; the last one serves every later connection.
    explicit RawServer(std::vector<Answer> answers) : answers_(std::move(answers)) {
        listenFd_ = labserver::ListenLoopback(0, &port_);
        acceptThread_ = std::thread([this] { AcceptLoop(); });
    }

    ~RawServer() {
        stopping_ = true;
        ::shutdown(listenFd_, SHUT_RDWR);
        acceptThread_.join();
        ::close(listenFd_);
        std::vector<std::thread> threads;
        {
            std::lock_guard<std::mutex> lock(lock_);
            threads.swap(threads_);
        }
        for (auto& t : threads) t.join();
    }

    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    std::string Url(const std::string& path = "/") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    bool Stopping() const { return stopping_; }
    int Connections() const { return connections_; }

    // False once the peer is gone or the server stops.
    bool Send(int fd, const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size() && !stopping_) {
            const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return done == bytes.size();
    }

    // Sleeps in small steps; false when the server stops meanwhile.
    bool Pause(std::chrono::milliseconds time) {
        const auto end = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < end) {
            if (stopping_) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return !stopping_;
    }

    // Canned answers.
    static Answer Bytes(std::string bytes) {
        return [bytes = std::move(bytes)](RawServer& server, int fd) { server.Send(fd, bytes); };
    }
    // The head, then `chunk` again and again every `interval` until the peer goes.
    static Answer Endless(std::string head, std::string chunk, std::chrono::milliseconds interval) {
        return [=](RawServer& server, int fd) {
            if (!server.Send(fd, head)) return;
            while (server.Send(fd, chunk)) {
                if (interval.count() > 0 && !server.Pause(interval)) return;
            }
        };
    }

private:
    void AcceptLoop() {
        for (;;) {
            const int fd = ::accept(listenFd_, nullptr, nullptr);
            if (fd < 0) return;
            if (stopping_) {
                ::close(fd);
                return;
            }
            const size_t index = static_cast<size_t>(connections_++);
            Answer answer = answers_.empty() ? Answer() : answers_[std::min(index, answers_.size() - 1)];
            std::lock_guard<std::mutex> lock(lock_);
            threads_.emplace_back([this, fd, answer] {
                if (ReadRequest(fd) && answer) answer(*this, fd);
                ::shutdown(fd, SHUT_WR);
                // Let the client read the rest before the socket goes.
                char sink[4096];
                pollfd p{fd, POLLIN, 0};
                while (!stopping_ && ::poll(&p, 1, 50) >= 0) {
                    if (p.revents && ::recv(fd, sink, sizeof sink, 0) <= 0) break;
                }
                ::close(fd);
            });
        }
    }

    bool ReadRequest(int fd) {
        std::string data;
        size_t headEnd = std::string::npos;
        size_t wanted = 0;
        char buffer[8192];
        for (;;) {
            if (headEnd != std::string::npos && data.size() >= headEnd + 4 + wanted) return true;
            pollfd p{fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, 50);
            if (stopping_) return false;
            if (ready <= 0) continue;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            data.append(buffer, static_cast<size_t>(n));
            if (headEnd == std::string::npos && (headEnd = data.find("\r\n\r\n")) != std::string::npos) {
                std::string head = data.substr(0, headEnd);
                std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
                const auto at = head.find("\r\ncontent-length:");
                if (at != std::string::npos) wanted = std::stoul(head.substr(at + 17));
            }
        }
    }

    std::vector<Answer> answers_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::thread acceptThread_;
    std::mutex lock_;
    std::vector<std::thread> threads_;
};

}  // namespace labtest
