#include "platform/http/Http.h"

#include "platform/base/Error.h"
#include "platform/base/Utf8.h"

#include <curl/curl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <exception>

namespace platform::http {

namespace {

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// The address as messages show it: without user info and query.
std::string ShownUrl(const std::string& url) {
    std::string shown = url.substr(0, url.find_first_of("?#"));
    const auto scheme = shown.find("://");
    if (scheme != std::string::npos) {
        const auto hostStart = scheme + 3;
        const auto at = shown.find('@', hostStart);
        const auto slash = shown.find('/', hostStart);
        if (at != std::string::npos && (slash == std::string::npos || at < slash)) {
            shown.erase(hostStart, at + 1 - hostStart);
        }
    }
    return shown;
}

std::string Scheme(const std::string& url) {
    const auto pos = url.find("://");
    return pos == std::string::npos ? std::string() : Lower(url.substr(0, pos));
}

// scheme://host:port, with the default port filled in, for comparing two addresses.
std::string Origin(const std::string& url) {
    CURLU* u = curl_url();
    std::string origin;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        char* port = nullptr;
        curl_url_get(u, CURLUPART_SCHEME, &scheme, 0);
        curl_url_get(u, CURLUPART_HOST, &host, 0);
        curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT);
        origin = Lower(std::string(scheme ? scheme : "") + "://" + (host ? host : "") + ":" + (port ? port : ""));
        curl_free(scheme);
        curl_free(host);
        curl_free(port);
    }
    curl_url_cleanup(u);
    return origin;
}

// The code points of UTF-8 text; false when the bytes are not UTF-8.
bool DecodeUtf8(const std::string& text, std::vector<uint32_t>& out) {
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const size_t extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 9;
        if (extra == 9 || (extra > 0 && i + extra >= text.size())) return false;
        uint32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        for (size_t k = 1; k <= extra; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (next & 0x3F);
        }
        static const uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
        if (cp < smallest[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return false;
        out.push_back(cp);
        i += extra + 1;
    }
    return true;
}

// The reason phrase as a line of text for a message: UTF-8 stays, other bytes
// are read as Latin-1 (the old HTTP default), control characters go, blanks are
// folded, and the line is cut to a sensible length.
std::string ReasonText(const std::string& raw) {
    constexpr size_t MaxChars = 120;
    std::vector<uint32_t> chars;
    if (!DecodeUtf8(raw, chars)) {
        chars.clear();
        for (unsigned char c : raw) chars.push_back(c);
    }
    std::string out;
    size_t count = 0;
    for (uint32_t cp : chars) {
        if (cp == '\t') cp = ' ';
        if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) continue;
        if (cp == ' ' && (out.empty() || out.back() == ' ')) continue;
        if (++count > MaxChars) break;
        platform::AppendUtf8(out, cp);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

}  // namespace

struct ConnectionShare::Impl {
    CURLSH* Handle = curl_share_init();
    // libcurl holds one of these while it uses a kind of the shared data.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> Locks;

    Impl() {
        if (!Handle) return;
        curl_share_setopt(Handle, CURLSHOPT_LOCKFUNC, &Impl::Lock);
        curl_share_setopt(Handle, CURLSHOPT_UNLOCKFUNC, &Impl::Unlock);
        curl_share_setopt(Handle, CURLSHOPT_USERDATA, this);
        curl_share_setopt(Handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(Handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }
    ~Impl() {
        if (Handle) curl_share_cleanup(Handle);
    }

    std::mutex* LockOf(curl_lock_data data) {
        const auto index = static_cast<size_t>(data);
        return index < Locks.size() ? &Locks[index] : nullptr;
    }
    static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* userp) {
        if (auto* lock = static_cast<Impl*>(userp)->LockOf(data)) lock->lock();
    }
    static void Unlock(CURL*, curl_lock_data data, void* userp) {
        if (auto* lock = static_cast<Impl*>(userp)->LockOf(data)) lock->unlock();
    }
};

ConnectionShare::ConnectionShare() {
    GlobalInit();
    impl_ = std::make_unique<Impl>();
}

ConnectionShare::~ConnectionShare() = default;

struct Client::Impl {
    // The client's transfers run on this multi handle, one at a time: it keeps the
    // trust store read for one connection for the next.
    CURLM* Multi = nullptr;
    std::shared_ptr<ConnectionShare> Share;
    CURL* Handle = nullptr;  // of the transfer that runs now
    std::mutex SocketLock;  // guards Sockets; every socket of the handle opens and closes under it
    std::vector<curl_socket_t> Sockets;
    std::atomic<bool> Aborted{false};
    char ErrorText[CURL_ERROR_SIZE] = {};

    // Per transfer.
    const BodySink* Sink = nullptr;
    BodySource* Body = nullptr;
    const RequestOptions* Options = nullptr;
    int64_t Received = 0;  // header and body bytes of the answer
    int64_t SeenDown = -1;  // the counts of the last activity told
    int64_t SeenUp = -1;
    // The low-speed check counts what the peer took and what it sent, from the moment
    // the request goes out: libcurl's own counts what the system took, and a send
    // queue of megabytes keeps a slow line busy long after libcurl has handed it over.
    bool Sending = false;
    std::chrono::steady_clock::time_point SpeedMarkAt;
    int64_t SpeedMarkBytes = 0;
    bool TooSlow = false;
    // When the peer had the whole request body (the answer's time counts from there).
    bool BodyWhole = false;
    std::chrono::steady_clock::time_point BodyWholeAt;
    bool AnswerLate = false;
    bool TooLarge = false;
    std::string Reason;
    std::exception_ptr Failure;

    bool Count(size_t n) {
        Received += static_cast<int64_t>(n);
        if (Options->MaxAnswerBytes >= 0 && Received > Options->MaxAnswerBytes) {
            TooLarge = true;
            return false;
        }
        return true;
    }

    ~Impl() {
        if (Multi) curl_multi_cleanup(Multi);
    }

    static curl_socket_t OpenSocket(void* clientp, curlsocktype, struct curl_sockaddr* address) {
        auto* self = static_cast<Impl*>(clientp);
        std::lock_guard<std::mutex> lock(self->SocketLock);
        if (self->Aborted) return CURL_SOCKET_BAD;
        const curl_socket_t fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
        if (fd != CURL_SOCKET_BAD) self->Sockets.push_back(fd);
        return fd;
    }

    static int CloseSocket(void* clientp, curl_socket_t fd) {
        auto* self = static_cast<Impl*>(clientp);
        std::lock_guard<std::mutex> lock(self->SocketLock);
        self->Sockets.erase(std::remove(self->Sockets.begin(), self->Sockets.end(), fd), self->Sockets.end());
        return ::close(fd);
    }

    static size_t OnHeader(char* data, size_t size, size_t count, void* userp) {
        auto* self = static_cast<Impl*>(userp);
        if (!self->Count(size * count)) return 0;
        const std::string line(data, size * count);
        if (line.rfind("HTTP/", 0) == 0) {
            // "HTTP/1.1 404 Not Found": the words after the status number.
            const auto first = line.find(' ');
            const auto second = first == std::string::npos ? first : line.find(' ', first + 1);
            self->Reason = second == std::string::npos ? std::string() : ReasonText(line.substr(second + 1));
        }
        return size * count;
    }

    static size_t OnWrite(char* data, size_t size, size_t count, void* userp) {
        auto* self = static_cast<Impl*>(userp);
        const size_t n = size * count;
        if (!self->Count(n)) return 0;
        long status = 0;
        curl_easy_getinfo(self->Handle, CURLINFO_RESPONSE_CODE, &status);
        // Only a 2xx answer is content: redirect and error pages never reach the sink.
        if (status < 200 || status >= 300) return n;
        try {
            if (*self->Sink) (*self->Sink)(data, n);
        } catch (...) {
            self->Failure = std::current_exception();
            return 0;
        }
        return n;
    }

    static size_t OnRead(char* buffer, size_t size, size_t count, void* userp) {
        auto* self = static_cast<Impl*>(userp);
        if (self->Aborted) return CURL_READFUNC_ABORT;
        try {
            return self->Body->Read(buffer, size * count);
        } catch (...) {
            self->Failure = std::current_exception();
            return CURL_READFUNC_ABORT;
        }
    }

    // What the connections have taken from us but their peers have not confirmed
    // yet: the system's send queue holds megabytes, which a slow line takes seconds
    // to carry.
    int64_t UnacknowledgedBytes() {
        std::lock_guard<std::mutex> lock(SocketLock);
        int64_t total = 0;
        for (const curl_socket_t fd : Sockets) {
            int pending = 0;
            if (::ioctl(fd, TIOCOUTQ, &pending) == 0 && pending > 0) total += pending;
        }
        return total;
    }

    static int OnProgress(void* clientp, curl_off_t, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
        auto* self = static_cast<Impl*>(clientp);
        if (self->Aborted) return 1;
        if (self->Options->Cancelled && self->Options->Cancelled()) return 1;
        const int64_t delivered = std::max<int64_t>(0, ulnow - self->UnacknowledgedBytes());
        const RequestOptions& options = *self->Options;
        const auto now = std::chrono::steady_clock::now();
        if (!self->Sending) {
            // Before the request goes out the connect bound holds.
            curl_off_t pretransfer = 0;
            if (curl_easy_getinfo(self->Handle, CURLINFO_PRETRANSFER_TIME_T, &pretransfer) != CURLE_OK ||
                pretransfer > 0 || dlnow > 0 || ulnow > 0) {
                self->Sending = true;
                self->SpeedMarkAt = now;
                self->SpeedMarkBytes = dlnow + delivered;
            }
        } else if (options.LowSpeedBytesPerSecond > 0) {
            const long seconds = std::max(1L, options.LowSpeedSeconds);
            const int64_t moved = dlnow + delivered;
            if (moved - self->SpeedMarkBytes >= static_cast<int64_t>(options.LowSpeedBytesPerSecond) * seconds) {
                self->SpeedMarkAt = now;
                self->SpeedMarkBytes = moved;
            } else if (now - self->SpeedMarkAt >= std::chrono::seconds(seconds)) {
                self->TooSlow = true;
                return 1;
            }
        }
        if (self->Body && ultotal > 0 && delivered >= ultotal && !self->BodyWhole) {
            self->BodyWhole = true;
            self->BodyWholeAt = now;
        }
        if (self->BodyWhole && options.AnswerTime.count() > 0 && now - self->BodyWholeAt >= options.AnswerTime) {
            self->AnswerLate = true;
            return 1;
        }
        if (self->Options->Activity && (dlnow != self->SeenDown || delivered != self->SeenUp)) {
            self->SeenDown = dlnow;
            self->SeenUp = delivered;
            try {
                self->Options->Activity();
            } catch (...) {
                self->Failure = std::current_exception();
                return 1;
            }
        }
        if (self->Body && self->Options->Progress && ultotal > 0) {
            try {
                self->Options->Progress(delivered, ultotal);
            } catch (...) {
                self->Failure = std::current_exception();
                return 1;
            }
        }
        return 0;
    }
};

Client::Client(std::shared_ptr<ConnectionShare> share) : impl_(std::make_unique<Impl>()) {
    GlobalInit();
    impl_->Share = std::move(share);
}

Client::~Client() = default;

void Client::Abort() {
    impl_->Aborted = true;
    std::lock_guard<std::mutex> lock(impl_->SocketLock);
    // Wakes a transfer that waits for the peer; the socket stays open until the client closes it.
    for (auto fd : impl_->Sockets) ::shutdown(fd, SHUT_RDWR);
}

void Client::ClearAbort() { impl_->Aborted = false; }

int Client::Post(const std::string& url, BodySource& body, const std::string& contentType, const BodySink& sink,
                 const RequestOptions& options) {
    return Perform("POST", url, &body, contentType, sink, options);
}

int Client::Get(const std::string& url, const BodySink& sink, const RequestOptions& options) {
    return Perform("GET", url, nullptr, {}, sink, options);
}

namespace {

struct BusyGuard {
    std::atomic<bool>& Flag;
    explicit BusyGuard(std::atomic<bool>& flag) : Flag(flag) { Flag = true; }
    ~BusyGuard() { Flag = false; }
};

struct HeaderList {
    curl_slist* List = nullptr;
    ~HeaderList() { curl_slist_free_all(List); }
    void Add(const std::string& header) { List = curl_slist_append(List, header.c_str()); }
};

struct TFailure {
    std::string Text;
    CommunicationFailure Kind;
};

// libcurl's code as our own text and kind. `proxyStatus` is the proxy's answer to
// the tunnel request (0: none asked, or no proxy).
TFailure Failure(CURLcode code, const std::string& detail, bool proxy, long proxyStatus) {
    using K = CommunicationFailure;
    TFailure failure;
    switch (code) {
        case CURLE_URL_MALFORMAT: failure = {"The address is not a valid http or https address", K::Other}; break;
        // The scheme is checked before a transfer starts: these come from the answer.
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_FUNCTION_ARGUMENT: failure = {"The server's answer is broken", K::BrokenAnswer}; break;
        case CURLE_COULDNT_RESOLVE_HOST: failure = {"The server's name could not be resolved", K::NoConnection}; break;
        case CURLE_COULDNT_RESOLVE_PROXY:
            failure = {"The proxy server's name could not be resolved", K::ProxyRefused};
            break;
        case CURLE_COULDNT_CONNECT:
            // Through a proxy the connection made is the one to the proxy.
            failure = proxy ? TFailure{"No connection to the proxy server could be made", K::ProxyRefused}
                            : TFailure{"No connection to the server could be made", K::NoConnection};
            break;
        case CURLE_OPERATION_TIMEDOUT: failure = {"The server did not answer in time", K::TimedOut}; break;
        case CURLE_PEER_FAILED_VERIFICATION:
            failure = {"The server's certificate was not accepted", K::CertificateRefused};
            break;
        case CURLE_SSL_CONNECT_ERROR:
            // A peer that closes or resets the line during the handshake broke the
            // connection; any other failure there is one of the secure setup itself.
            if (detail.find("SSL_ERROR_SYSCALL") != std::string::npos ||
                detail.find("unexpected eof") != std::string::npos ||
                detail.find("reset by peer") != std::string::npos) {
                failure = {"The connection broke off while the secure connection was set up", K::ConnectionReset};
            } else {
                failure = {"The secure connection could not be set up", K::SecureConnection};
            }
            break;
        case CURLE_PARTIAL_FILE:
            failure = {"The connection closed before the whole answer arrived", K::ConnectionReset};
            break;
        case CURLE_GOT_NOTHING:
            failure = {"The server closed the connection without an answer", K::ConnectionReset};
            break;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR: failure = {"The connection to the server failed", K::ConnectionReset}; break;
        case CURLE_PROXY: failure = {"The proxy server refused the connection", K::ProxyRefused}; break;
        default: failure = {"The request failed", K::Other}; break;
    }
    // A proxy that answers the tunnel request with a refusal (407, 403, 502, ...).
    if (proxy && proxyStatus >= 300) {
        failure = {"The proxy server refused the tunnel with " + std::to_string(proxyStatus), K::ProxyRefused};
    }
    if (!detail.empty()) failure.Text += " (" + detail + ")";
    return failure;
}

}  // namespace

// A libcurl handle for one transfer. libcurl 7.88 keeps a pointer to the last
// header of a transfer on its handle, even past curl_easy_reset, and a folded
// first header line in the next answer reads it after it was freed: no handle
// ever serves two transfers.
struct EasyHandle {
    CURL* Handle = curl_easy_init();
    CURLM* Multi = nullptr;  // while the handle is added to it
    ~EasyHandle() {
        if (Multi) curl_multi_remove_handle(Multi, Handle);
        if (Handle) curl_easy_cleanup(Handle);
    }
};

// Runs the transfer on the client's multi handle, as curl_easy_perform does on a
// multi handle of the easy handle's own (which would go with it).
CURLcode RunTransfer(CURLM* multi, EasyHandle& easy) {
    if (curl_multi_add_handle(multi, easy.Handle) != CURLM_OK) return CURLE_FAILED_INIT;
    easy.Multi = multi;
    CURLMcode failure = CURLM_OK;
    for (;;) {
        int running = 0;
        failure = curl_multi_perform(multi, &running);
        if (failure != CURLM_OK) break;
        if (running == 0) {
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
                if (message->msg == CURLMSG_DONE && message->easy_handle == easy.Handle) return message->data.result;
            }
        }
        failure = curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        if (failure != CURLM_OK) break;
    }
    return failure == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_BAD_FUNCTION_ARGUMENT;
}

int Client::Perform(const std::string& method, const std::string& url, BodySource* body,
                    const std::string& contentType, const BodySink& sink, const RequestOptions& options) {
    using Clock = std::chrono::steady_clock;
    BusyGuard busy(busy_);
    Impl& s = *impl_;
    std::string target = url;
    std::string verb = method;
    BodySource* sendBody = body;
    int redirects = 0;
    const bool timeLimited = options.Deadline != Clock::time_point::max();

    for (;;) {
        s.Sink = &sink;
        s.Body = sendBody;
        s.Options = &options;
        s.Received = 0;
        s.SeenDown = -1;
        s.SeenUp = -1;
        s.Sending = false;
        s.TooSlow = false;
        s.BodyWhole = false;
        s.AnswerLate = false;
        s.TooLarge = false;
        s.Reason.clear();
        s.Failure = nullptr;
        s.ErrorText[0] = 0;
        const std::string scheme = Scheme(target);
        if (scheme != "http" && scheme != "https") {
            throw CommunicationError("The address is not an http or https address: " + ShownUrl(target));
        }
        long timeLeftMs = 0;
        if (timeLimited) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(options.Deadline - Clock::now());
            if (left.count() <= 0) {
                throw CommunicationError("The request did not end within its time limit: " + ShownUrl(target),
                                         CommunicationFailure::TimedOut);
            }
            timeLeftMs = static_cast<long>(std::min<int64_t>(left.count(), 1L << 30));
        }

        if (!s.Multi) s.Multi = curl_multi_init();
        EasyHandle easy;
        CURL* h = easy.Handle;
        if (!h || !s.Multi) throw CommunicationError("The HTTP client could not be created");
        s.Handle = h;
        struct HandleUse {
            Impl& S;
            ~HandleUse() { S.Handle = nullptr; }
        } handleUse{s};

        HeaderList headers;
        headers.Add("Expect:");  // no waiting for "100 Continue" before a body
        for (const auto& header : options.Headers) headers.Add(header);
        if (sendBody) headers.Add("Content-Type: " + contentType);

        curl_easy_setopt(h, CURLOPT_URL, target.c_str());
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, s.ErrorText);
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);  // redirects are checked below
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!options.TrustFile.empty()) {
            curl_easy_setopt(h, CURLOPT_CAINFO, options.TrustFile.c_str());
            curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
        }
#if LIBCURL_VERSION_NUM >= 0x075700
        // The trust store read for one connection serves the client's next ones
        // (only while the file's name stays the same).
        curl_easy_setopt(h, CURLOPT_CA_CACHE_TIMEOUT, 24L * 3600);
#endif
        if (s.Share && s.Share->impl_->Handle) curl_easy_setopt(h, CURLOPT_SHARE, s.Share->impl_->Handle);
        if (options.ProxyServer.InUse()) {
            curl_easy_setopt(h, CURLOPT_PROXY, options.ProxyServer.Host.c_str());
            curl_easy_setopt(h, CURLOPT_PROXYPORT, static_cast<long>(options.ProxyServer.Port));
            curl_easy_setopt(h, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
            curl_easy_setopt(h, CURLOPT_NOPROXY, "");
            if (!options.ProxyServer.User.empty()) {
                curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, options.ProxyServer.User.c_str());
                curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, options.ProxyServer.Password.c_str());
            }
        } else {
            curl_easy_setopt(h, CURLOPT_PROXY, "");  // the environment's proxy variables do not apply
        }
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, options.ReadTimeoutMs);
        if (timeLimited) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeLeftMs);
        if (!options.UserAgent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, options.UserAgent.c_str());
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.List);
        curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 128L * 1024);
        curl_easy_setopt(h, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024);

        curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &Impl::OpenSocket);
        curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &s);
        curl_easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, &Impl::CloseSocket);
        curl_easy_setopt(h, CURLOPT_CLOSESOCKETDATA, &s);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &s);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Impl::OnWrite);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &s);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Impl::OnProgress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &s);

        if (sendBody) {
            sendBody->Rewind();
            curl_easy_setopt(h, CURLOPT_POST, 1L);
            curl_easy_setopt(h, CURLOPT_READFUNCTION, &Impl::OnRead);
            curl_easy_setopt(h, CURLOPT_READDATA, &s);
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(sendBody->Size()));
        } else if (verb == "POST") {
            curl_easy_setopt(h, CURLOPT_POST, 1L);
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
        } else {
            curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        }

        const CURLcode code = RunTransfer(s.Multi, easy);
        if (s.Aborted) {
            throw CommunicationError("The connection was closed while the request ran: " + ShownUrl(target));
        }
        if (s.Failure) std::rethrow_exception(s.Failure);
        if (s.AnswerLate) {
            throw CommunicationError("The server did not answer within its time limit after the whole request: " +
                                         ShownUrl(target),
                                     CommunicationFailure::TimedOut);
        }
        if (s.TooLarge) {
            throw CommunicationError("The answer is larger than " + std::to_string(options.MaxAnswerBytes) +
                                         " bytes: " + ShownUrl(target),
                                     CommunicationFailure::BrokenAnswer);
        }
        // libcurl counts the time from a moment later than ours: a small margin.
        if (code == CURLE_OPERATION_TIMEDOUT && timeLimited &&
            Clock::now() + std::chrono::milliseconds(100) >= options.Deadline) {
            throw CommunicationError("The request did not end within its time limit: " + ShownUrl(target),
                                     CommunicationFailure::TimedOut);
        }
        if (s.TooSlow) {
            throw CommunicationError("The server sent too slowly (less than " +
                                     std::to_string(options.LowSpeedBytesPerSecond) + " bytes a second for " +
                                     std::to_string(std::max(1L, options.LowSpeedSeconds)) +
                                     " seconds): " + ShownUrl(target),
                                     CommunicationFailure::TimedOut);
        }
        if (code != CURLE_OK) {
            long proxyStatus = 0;
            if (options.ProxyServer.InUse()) curl_easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &proxyStatus);
            const TFailure failure = Failure(code, s.ErrorText, options.ProxyServer.InUse(), proxyStatus);
            throw CommunicationError(failure.Text + ": " + ShownUrl(target), failure.Kind);
        }
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 300 && status < 400) {
            char* location = nullptr;
            curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
            if (!location) {
                throw CommunicationError("The server answered " + std::to_string(status) + " without a new address: " +
                                             ShownUrl(target),
                                         CommunicationFailure::BrokenAnswer);
            }
            std::string next = location;
            if (++redirects > options.MaxRedirects) {
                throw CommunicationError("Too many redirects: " + ShownUrl(target), CommunicationFailure::BrokenAnswer);
            }
            if (options.OnRedirect && !options.OnRedirect(next)) {
                throw CommunicationError("The redirect to " + ShownUrl(next) + " was refused",
                                         CommunicationFailure::BrokenAnswer);
            }
            const std::string nextScheme = Scheme(next);
            if (nextScheme != "https" && !(nextScheme == "http" && Scheme(target) == "http")) {
                throw CommunicationError("A redirect from " + ShownUrl(target) + " to " + ShownUrl(next) +
                                         " was refused: it leaves https",
                                         CommunicationFailure::BrokenAnswer);
            }
            if (sendBody) {
                const bool sameOrigin = Origin(next) == Origin(target);
                if (status == 303 || (!sameOrigin && (status == 301 || status == 302))) {
                    // The request body stays with its own server: the new address is asked with GET.
                    sendBody = nullptr;
                    verb = "GET";
                } else if (!sameOrigin) {
                    throw CommunicationError("A redirect to " + ShownUrl(next) +
                                             " would carry the request body to another host: refused",
                                             CommunicationFailure::BrokenAnswer);
                }
            }
            target = next;
            continue;
        }
        if (status >= 400 || status < 200) {
            std::string text = "The server answered " + std::to_string(status);
            if (!s.Reason.empty()) text += " " + s.Reason;
            // Through a proxy to a plain http address, a 407 is the proxy's own refusal.
            const bool proxyRefused = status == 407 && options.ProxyServer.InUse();
            throw CommunicationError(text + ": " + ShownUrl(target), proxyRefused ? CommunicationFailure::ProxyRefused
                                                                                  : CommunicationFailure::ServerError);
        }
        return static_cast<int>(status);
    }
}

}  // namespace platform::http
