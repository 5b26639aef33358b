/*
 * Tests whether a TCP connection to a host and port can be made within a time limit, and closes it
 * again at once. The name is resolved first, then its addresses are tried in turn with
 * non-blocking connects until one accepts or the list ends.
 */
#include "platform/http/Http.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace platform::http {

bool CanConnect(const std::string& host, int port, int timeoutMs) {
    if (host.empty() || port <= 0) return false;
    // Taken before the name lookup, so the lookup and all attempts draw on one budget: with 1000
    // ms, a lookup of 300 leaves 700.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
    bool connected = false;
    for (addrinfo* a = found; a && !connected; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
            connected = true;
        } else if (errno == EINPROGRESS) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now()).count();
            pollfd p{fd, POLLOUT, 0};
            if (left > 0 && ::poll(&p, 1, static_cast<int>(left)) == 1) {
                int error = 0;
                socklen_t len = sizeof(error);
                // Writable only means that the attempt has ended; SO_ERROR tells whether it
                // succeeded or, say, was refused.
                connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
            }
        }
        ::close(fd);
    }
    ::freeaddrinfo(found);
    return connected;
}

}  // namespace platform::http
