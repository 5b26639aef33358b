#pragma once
// HTTP and HTTPS requests for the ordering side. Certificates are always checked
// against the system's roots and the host name; a replacement trust file is the
// only way to change whom we trust. Every failure is a CommunicationError with a
// text of our own: transport and TLS failures, an answer status of 400 or more, a
// body shorter than announced, a broken answer, an answer past its size cap, a
// request past its deadline or slower than its low-speed limit, a refused
// redirect, an abort.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::http {

struct Proxy {
    std::string Host;
    int Port = 0;
    std::string User;
    std::string Password;
    // A proxy is used only with a host and a port above 0.
    bool InUse() const { return !Host.empty() && Port > 0; }
};

// A request body read piece by piece, so that large bodies never sit in memory.
class BodySource {
public:
    virtual ~BodySource() = default;
    virtual int64_t Size() const = 0;
    // Fills up to `size` bytes; 0 only at the end. Throws on a read failure.
    virtual size_t Read(char* buffer, size_t size) = 0;
    // Back to the first byte (a redirected request sends the body again).
    virtual void Rewind() = 0;
};

class StringBody : public BodySource {
public:
    explicit StringBody(std::string data) : data_(std::move(data)) {}
    int64_t Size() const override { return static_cast<int64_t>(data_.size()); }
    size_t Read(char* buffer, size_t size) override;
    void Rewind() override { pos_ = 0; }

private:
    std::string data_;
    size_t pos_ = 0;
};

// multipart/form-data: each part opened by "--", the boundary and CRLF, then its
// headers and an empty line, its content and CRLF; closed by "--boundary--" CRLF.
// File contents are read from disk while the body is sent.
class FormData : public BodySource {
public:
    FormData();
    ~FormData() override;
    void AddField(const std::string& name, const std::string& value);
    // `fileName` is what the part announces (UTF-8; other bytes are read as
    // Windows-1252); `path` is where the content is read, byte for byte.
    // Throws FileError when the file cannot be opened.
    void AddFile(const std::string& fieldName, const std::string& fileName,
                 const std::string& contentType, const std::filesystem::path& path);
    const std::string& Boundary() const { return boundary_; }
    std::string ContentType() const;  // "multipart/form-data; boundary=..."

    int64_t Size() const override;
    size_t Read(char* buffer, size_t size) override;
    void Rewind() override;

private:
    struct Segment {
        std::string Text;  // used when fd < 0
        int Fd = -1;
        int64_t Length = 0;
    };
    std::string boundary_;
    std::vector<Segment> segments_;  // the closing delimiter follows them when read
    size_t index_ = 0;
    int64_t offset_ = 0;
};

// Receives the answer body as it arrives (only for answers that count as content).
using BodySink = std::function<void(const char* data, size_t size)>;
// Bytes of the request body the peer has received so far (what the connection
// has taken but not yet delivered does not count) and the body's size.
using UploadProgress = std::function<void(int64_t sent, int64_t total)>;
// Asked before a redirect is followed; may change the target; false refuses it.
using RedirectHook = std::function<bool(std::string& url)>;

struct RequestOptions {
    Proxy ProxyServer;
    std::filesystem::path TrustFile;  // empty: the system's roots
    std::string UserAgent;            // empty: no User-Agent header
    std::vector<std::string> Headers; // "Name: value"
    int MaxRedirects = 1;
    RedirectHook OnRedirect;
    // Every byte the server sends counts: headers, error pages and redirect pages
    // as well as the content. Below 0: no cap.
    int64_t MaxAnswerBytes = -1;
    long ReadTimeoutMs = 120000;      // for the connection to be made
    // A transfer moving fewer bytes a second than this, both directions together, for
    // LowSpeedSeconds on end is cut; a line that stays silent that long, too. What
    // counts is what the peer took of the request (bytes the system holds for it do not)
    // and what it sent. Counted from when the request goes out. 0: no low-speed limit.
    long LowSpeedBytesPerSecond = 100;
    long LowSpeedSeconds = 120;
    // The whole request, redirects included, ends by then.
    std::chrono::steady_clock::time_point Deadline = std::chrono::steady_clock::time_point::max();
    // Once the peer has taken the whole request body, its answer has ended within
    // this; 0: no bound. The time the body takes does not count.
    std::chrono::milliseconds AnswerTime{0};
    UploadProgress Progress;
    // Asked while the transfer runs (about once a second even when nothing
    // arrives); true ends the request with a communication error.
    std::function<bool()> Cancelled;
    // Told, on the transfer's thread, as each connection attempt starts and whenever
    // the peer took or sent bytes since the last time: what a silent line lacks.
    std::function<void()> Activity;
};

// What the connections of several clients may share, since none of it belongs to
// one connection: the TLS sessions the servers handed out, so that a new
// connection resumes one instead of making a whole handshake, and the host names
// resolved. A session is resumed only with the server that gave it, under the
// same trust file; a server that does not know it gets the whole handshake with
// every certificate check. Its clients may run on several threads at once.
class ConnectionShare {
public:
    ConnectionShare();
    ~ConnectionShare();
    ConnectionShare(const ConnectionShare&) = delete;
    ConnectionShare& operator=(const ConnectionShare&) = delete;

private:
    friend class Client;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// One reusable client. A client serves one request at a time; Abort may be
// called from any other thread and ends the running request at once. The
// connection is closed after every request, and every transfer starts from a
// fresh libcurl handle, so nothing of one answer outlives it. The certificates
// of a trust file, read for the client's first connection, serve its later ones
// (for a day at most; a file of another name is read anew).
class Client {
public:
    // Clients made with one share resume each other's TLS sessions.
    explicit Client(std::shared_ptr<ConnectionShare> share = nullptr);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Returns the answer status (below 400).
    int Post(const std::string& url, BodySource& body, const std::string& contentType,
             const BodySink& sink, const RequestOptions& options);
    int Get(const std::string& url, const BodySink& sink, const RequestOptions& options);

    // Ends the request that runs now, and the next one until ClearAbort.
    void Abort();
    void ClearAbort();
    bool IsBusy() const { return busy_; }

private:
    struct Impl;
    int Perform(const std::string& method, const std::string& url, BodySource* body,
                const std::string& contentType, const BodySink& sink, const RequestOptions& options);
    std::unique_ptr<Impl> impl_;
    std::atomic<bool> busy_{false};
};

// True when a TCP connection to host:port is made within the time.
bool CanConnect(const std::string& host, int port, int timeoutMs);

}  // namespace platform::http
