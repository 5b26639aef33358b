// HTTP answers on arbitrary bytes: a small server of the driver's own on
// 127.0.0.1 answers every request with the input (status line, headers and
// whatever follows) and closes the connection, and the program's HTTP client
// asks it as the order protocol, the downloads and the uploads do, directly or
// through the same server as the proxy (for an https address the input is then
// the answer to the tunnel request). The first byte picks the request; the rest
// is the answer. Redirects are followed only on this server. Besides the
// sanitizers' findings, a run fails when a request fails with anything but the
// client's own error, when an answer body is larger than the bytes sent, or
// when a request outlasts its limits.
#include "core/UVOErrors.h"
#include "ordering/HttpClient.h"
#include "tests/fuzz/FuzzSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

using namespace fuzzsupport;

namespace {

// Answers each connection with the current answer once the request is in.
class TAnswerServer {
public:
    TAnswerServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            Fail("the answer server could not listen on 127.0.0.1");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Run(); });
        thread_.detach();  // serves until the process ends
    }
    int Port() const { return port_; }
    void SetAnswer(std::string answer) {
        std::lock_guard<std::mutex> guard(lock_);
        answer_ = std::move(answer);
    }

private:
    static bool WaitReadable(int fd, int ms) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, ms) > 0;
    }

    // The request's head and as much body as it announces (within reason).
    static void ReadRequest(int fd) {
        std::string request;
        char buffer[16384];
        size_t wanted = std::string::npos;
        while (request.size() < (8u << 20) && WaitReadable(fd, 2000)) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            request.append(buffer, size_t(n));
            if (wanted == std::string::npos) {
                const size_t end = request.find("\r\n\r\n");
                if (end == std::string::npos) continue;
                wanted = end + 4;
                std::string head = request.substr(0, end);
                for (char& c : head) c = char(std::tolower(static_cast<unsigned char>(c)));
                const size_t at = head.find("\r\ncontent-length:");
                if (at != std::string::npos) wanted += std::strtoul(head.c_str() + at + 17, nullptr, 10);
            }
            if (request.size() >= wanted) return;
        }
    }

    void Serve(int fd) {
        ReadRequest(fd);
        std::string answer;
        {
            std::lock_guard<std::mutex> guard(lock_);
            answer = answer_;
        }
        size_t sent = 0;
        while (sent < answer.size()) {
            const ssize_t n = ::send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += size_t(n);
        }
        // The client reads the answer to its end before the connection goes.
        ::shutdown(fd, SHUT_WR);
        char sink[4096];
        while (WaitReadable(fd, 200) && ::recv(fd, sink, sizeof sink, 0) > 0) {
        }
        ::close(fd);
    }

    void Run() {
        for (;;) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) Serve(fd);
        }
    }

    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::mutex lock_;
    std::string answer_;
};

TAnswerServer* server = nullptr;
std::string origin;  // "http://127.0.0.1:<port>"

// Redirects stay on the answer server.
bool StayHere(std::string& url) { return url.rfind(origin + "/", 0) == 0 || url == origin; }

constexpr auto kDeadline = std::chrono::seconds(5);

void Limit(TINA& client) {
    TINALimits limits;
    limits.MaxAnswerBytes = 256 << 10;
    limits.MaxDownloadBytes = 256 << 10;
    limits.RequestDeadline = limits.UploadAnswerTime = limits.DownloadDeadline = kDeadline;
    limits.ConnectTimeout = std::chrono::seconds(2);
    limits.LowSpeedSeconds = 3;
    client.SetLimits(limits);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Start();
    server = new TAnswerServer;
    origin = "http://127.0.0.1:" + std::to_string(server->Port());
    WriteBytes(Scratch() / "upload.jpg", reinterpret_cast<const uint8_t*>("\xFF\xD8\xFF\xE0 picture"), 12);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int mode = data[0] % 6;
    const std::string answer(reinterpret_cast<const char*>(data + 1), size - 1);
    server->SetAnswer(answer);
    // A client of each run: a proxy set for one run stays with it.
    TINA client(StayHere);
    Limit(client);
    std::string url = origin + "/xtci";
    if (mode >= 3) {
        client.SetProxy("127.0.0.1", server->Port(), mode == 5 ? "kunde" : "", mode == 5 ? "geheim" : "");
        // Nothing listens on port 9: only the proxy answers.
        url = mode == 3 ? "http://127.0.0.1:9/xtci" : "https://127.0.0.1:9/xtci";
    }
    const auto started = std::chrono::steady_clock::now();
    try {
        switch (mode) {
        case 0: case 3: case 4: case 5: {
            const std::string body = client.SendHTTPRequest(url, "<?xml version=\"1.0\"?><xtci/>", "Albaro");
            if (body.size() > answer.size()) Fail("an answer body larger than the bytes sent");
            break;
        }
        case 1: {
            std::stringstream stream;
            if (client.DownloadFile(origin + "/files/Products.zip", stream) && stream.str().size() > answer.size())
                Fail("a download larger than the bytes sent");
            break;
        }
        case 2: {
            TUVOUploadInfo info;
            info.URL = origin + "/upload";
            info.FileName = (Scratch() / "upload.jpg").string();
            info.ContentType = "image/jpeg";
            info.TotalBytes = 12;
            info.FileCount = info.FileNumber = 1;
            info.Params = {{"sessionid", "4711"}, {"filename", "File_1.jpg"}};
            if (client.UploadFile(info).size() > answer.size()) Fail("an upload answer larger than the bytes sent");
            break;
        }
        }
    } catch (const EUVOException&) {
        // the client's own error: a refused answer
    } catch (const std::exception& e) {
        Fail(std::string("a request failed with a foreign error: ") + e.what());
    }
    // Every answer ends when the server closes: only the limits could have held it longer.
    if (std::chrono::steady_clock::now() - started > kDeadline + std::chrono::seconds(5))
        Fail("a request outlasted its limits");
    return 0;
}
