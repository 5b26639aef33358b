/*
 * Runs a small HTTP CONNECT proxy that tunnels to loopback ports. One thread accepts clients and
 * hands each to Serve, which reads the request head, checks credentials and target, answers, and
 * then pumps bytes both ways until the tunnel ends. Requested targets are collected under a lock
 * for Targets. Stop ends the accept thread before the connections, so no new one can start while
 * they are being joined.
 */
#include "labserver/ConnectProxy.h"

#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace labserver {

namespace {

std::string Base64(const std::string& text) {
    std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
    // EVP_EncodeBlock adds a terminating NUL that its result does not count: 5 bytes need 8
    // characters plus 1, and the resize drops the extra one.
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

// MSG_NOSIGNAL keeps a client that has already hung up from raising SIGPIPE, which would end the
// process.
void Answer(int fd, const std::string& text) { ::send(fd, text.data(), text.size(), MSG_NOSIGNAL); }

}  // namespace

// An empty user turns authentication off. The socket is opened before the thread starts, because
// AcceptLoop polls it at once.
ConnectProxy::ConnectProxy(std::string user, std::string password) {
    if (!user.empty()) credentials_ = user + ":" + password;
    listenFd_ = ListenLoopback(0, &port_);
    acceptThread_ = std::thread([this] { AcceptLoop(); });
}

ConnectProxy::~ConnectProxy() { Stop(); }

void ConnectProxy::Stop() {
    // The first call does the work; a later one, such as the destructor's after an explicit Stop,
    // returns here.
    if (stopping_.exchange(true)) return;
    ::shutdown(listenFd_, SHUT_RDWR);
    if (acceptThread_.joinable()) acceptThread_.join();
    ::close(listenFd_);
    // Shutting the sockets down wakes threads blocked on them, which JoinAll would otherwise wait
    // for.
    connections_.ShutdownTracked();
    connections_.JoinAll();
}

std::vector<std::string> ConnectProxy::Targets() {
    std::lock_guard<std::mutex> lock(lock_);
    return targets_;
}

void ConnectProxy::AcceptLoop() {
    while (!stopping_) {
        pollfd p{listenFd_, POLLIN, 0};
        // The 100 ms timeout bounds how long a stop request goes unnoticed.
        if (::poll(&p, 1, 100) <= 0) continue;
        const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        connections_.Start([this, client] { Serve(client); });
    }
}

void ConnectProxy::Serve(int client) {
    connections_.Track(client);
    // The request head, byte by byte, so that nothing of the tunnel is read with it.
    std::string head;
    char c = 0;
    while (head.size() < 16384 && head.find("\r\n\r\n") == std::string::npos) {
        pollfd p{client, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0 || ::recv(client, &c, 1, 0) != 1) break;
        head += c;
    }
    int upstream = -1;
    const auto lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    std::string lowerHead = head;
    std::transform(lowerHead.begin(), lowerHead.end(), lowerHead.begin(),
                   [](unsigned char ch) { return std::tolower(ch); });
    // The header name and scheme are matched in lower case, but the credentials in the original
    // head, since Base64 is case-sensitive.
    const bool authorised = credentials_.empty() ||
                            (lowerHead.find("\r\nproxy-authorization: basic ") != std::string::npos &&
                             head.find(" " + Base64(credentials_) + "\r\n") != std::string::npos);
    if (requestLine.rfind("CONNECT ", 0) != 0) {
        Answer(client, "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n");
    } else if (!authorised) {
        Answer(client, "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"lab\"\r\n"
                       "Content-Length: 0\r\n\r\n");
    } else {
        // Skips the 8 characters of "CONNECT "; with "CONNECT localhost:8443 HTTP/1.1" the next
        // space is at 22, leaving the 14 characters "localhost:8443".
        const std::string target = requestLine.substr(8, requestLine.find(' ', 8) - 8);
        const auto colon = target.rfind(':');
        const std::string host = target.substr(0, colon);
        const int port = colon == std::string::npos ? 0 : std::atoi(target.c_str() + colon + 1);
        {
            std::lock_guard<std::mutex> lock(lock_);
            // Recorded before the host check, so targets refused with 403 are listed too.
            targets_.push_back(target);
        }
        if ((host != "127.0.0.1" && host != "localhost") || (upstream = ConnectLoopback(port)) < 0) {
            Answer(client, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
        } else {
            Answer(client, "HTTP/1.1 200 Connection established\r\n\r\n");
            connections_.Track(upstream);
            PumpState state;
            Pump(client, upstream, state, stopping_);
            // Untracked before closing, so a concurrent Stop cannot shut down a reused descriptor
            // number.
            connections_.Untrack(upstream);
            ::close(upstream);
        }
    }
    connections_.Untrack(client);
    ::close(client);
}

}  // namespace labserver
