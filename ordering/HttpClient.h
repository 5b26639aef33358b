#pragma once
// The program's one HTTP and HTTPS client: XML requests of the order protocol and
// of the online update, picture uploads as multipart form data, downloads and the
// connection check. One process-wide lock serialises the XML requests; uploads
// and downloads run beside them. Five clients are pooled. Every request makes a
// connection of its own and closes it after the answer; the pool's connections
// resume each other's TLS sessions. Every answer has a size cap, every request
// a deadline and a low-speed limit, so that no server can fill the memory or
// hold the XML request lock for good.
#include "platform/http/Http.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

struct TUVOUploadParam {
    std::string Name;
    std::string Value;
};
using TUVOUploadParamList = std::vector<TUVOUploadParam>;

// One file upload.
struct TUVOUploadInfo {
    std::string URL;
    std::string FileName;     // full path of the local file
    std::string ContentType;  // media type of the file part
    uint64_t TotalBytes = 0;  // all files of the order
    uint64_t BytesDoneBefore = 0;
    TUVOUploadParamList Params;  // form fields sent before the file
    uint32_t FileCount = 0;
    uint32_t FileNumber = 0;  // 1-based
    // Asked while the file is sent (about once a second); true ends the upload with the
    // communication error. A cancel that comes as the upload starts is not missed.
    std::function<bool()> Cancelled;
};

// What the upload screen shows of a running upload (posted with status kind 0).
struct TUploadStatus {
    float CurrentFileFraction = 0;
    float TotalFraction = 0;
    std::string FileName;  // at most 255 bytes
    uint64_t TotalBytes = 0;
    uint32_t FileCount = 0;
    uint32_t FileIndex = 0;
};
// Receives the upload status on the uploading thread; the application passes it
// on to the main window.
using TUploadStatusPoster = std::function<void(uint8_t kind, const TUploadStatus& status)>;
// Asked before a redirect is followed; may change the address; false refuses it.
using TRedirectHandler = std::function<bool(std::string& url)>;

class THTTPClientPool {
public:
    static constexpr int PoolSize = 5;

    // A client handed out; it goes back to the pool when the lease ends.
    class TLease {
    public:
        TLease(THTTPClientPool& pool, size_t index) : pool_(&pool), index_(index) {}
        TLease(TLease&& other) noexcept : pool_(other.pool_), index_(other.index_) { other.pool_ = nullptr; }
        TLease(const TLease&) = delete;
        TLease& operator=(const TLease&) = delete;
        TLease& operator=(TLease&&) = delete;
        ~TLease();
        platform::http::Client& operator*() const;
        platform::http::Client* operator->() const { return &**this; }

    private:
        THTTPClientPool* pool_;
        size_t index_;
    };

    THTTPClientPool();
    // The last free client, marked as in use under the pool lock. Raises code 1
    // "max number of http connections (5) was reached" when all are in use.
    TLease GetHTTPClient();
    // Ends the requests of every client in use; they fail with an error.
    void DisconnectAll();

private:
    // The clients' connections resume each other's TLS sessions.
    std::shared_ptr<platform::http::ConnectionShare> Share;
    std::mutex PoolLock;
    std::vector<std::unique_ptr<platform::http::Client>> Clients;
    std::vector<bool> InUse;
};

// The bounds of every request. An answer past its cap, a request past its
// deadline and a transfer slower than the low-speed limit for its whole period
// fail with the communication error. The customer waits on every XML request
// (the progress window): a dead or trickling line is cut after tens of seconds,
// and no XML request outlasts its deadline, however its bytes come. A picture
// takes as long as the line needs: its upload is cut only by the low-speed limit
// (what the lab took, not what the system took for it) and, once the lab has the
// whole picture, by the time its answer may take.
struct TINALimits {
    int64_t MaxAnswerBytes = 64ll << 20;     // XML and upload answers, error pages included
    int64_t MaxDownloadBytes = 512ll << 20;  // downloads
    std::chrono::milliseconds RequestDeadline{std::chrono::minutes(3)};  // XML requests, the lock wait included
    std::chrono::milliseconds UploadAnswerTime{std::chrono::minutes(3)};
    std::chrono::milliseconds DownloadDeadline{std::chrono::hours(2)};
    std::chrono::milliseconds ConnectTimeout{std::chrono::seconds(30)};
    long LowSpeedBytesPerSecond = 100;
    long LowSpeedSeconds = 30;  // also the longest silence a server may keep
};

class TINA {
public:
    explicit TINA(TRedirectHandler redirectHandler = {});

    // An empty host or a port of 0 or less clears the proxy. Either way the pool is
    // replaced; requests that run keep their old clients.
    void SetProxy(const std::string& host, int32_t port, const std::string& user, const std::string& password);
    void ClearProxy();
    // The proxy in use (an empty host: none); its password is not handed out.
    void GetProxy(std::string& host, int32_t& port, std::string& user);

    // Posts an XML body ("text/xml"); the answer body. Raises EUVOException
    // ("INA.TINA.SendHTTPRequest"; transfer failures code 40). The answer is read up
    // to the cap (0 or below: the limits' MaxAnswerBytes). The request lock is taken
    // only until the request's deadline: a request that cannot get it by then fails.
    std::string SendHTTPRequest(const std::string& url, const std::string& body, const std::string& userAgent = {},
                                int64_t maxAnswerBytes = 0);
    // Posts one file as multipart form data, streamed from disk. Raises
    // EUVOException ("INA.TINA.UploadFile").
    std::string UploadFile(const TUVOUploadInfo& info);
    // GET into the caller's stream, rewound on success. False for an empty address
    // or any failure of the transfer.
    // The body is read up to the cap (0 or below: the limits' MaxDownloadBytes).
    // cancelled, when given, is asked while the transfer runs; true ends it (false).
    bool DownloadFile(const std::string& url, std::iostream& stream, int64_t maxBytes = 0,
                      std::function<bool()> cancelled = {});
    std::unique_ptr<std::stringstream> DownloadToStream(const std::string& url, int64_t maxBytes = 0);
    void DisconnectAll();
    // With a proxy: can its host and port be reached; otherwise the first non-empty
    // host ever given, on port 80. Waits at most 3 s.
    bool CheckConnection(const std::string& host);

    // Replaces the system's trusted roots by the certificates of this file. The
    // pool is replaced: requests that start afterwards read the file anew and
    // resume no TLS session made under the trust before.
    void SetTrustFile(const std::string& file);
    void SetStatusPoster(TUploadStatusPoster poster);
    // The port the connection check probes without a proxy (80).
    void SetConnectionCheckPort(int port);
    void SetLimits(const TINALimits& limits);
    TINALimits Limits();

private:
    platform::http::RequestOptions Options();
    std::shared_ptr<THTTPClientPool> CurrentPool();

    std::mutex ConfigLock;  // guards the fields below
    std::string ProxyHost;
    int32_t ProxyPort = 0;
    std::string ProxyUser;
    std::string ProxyPassword;  // in memory only
    std::shared_ptr<THTTPClientPool> Pool;
    TRedirectHandler RedirectHandler;
    std::string TrustFile;
    TUploadStatusPoster StatusPoster;
    std::string ConnectionCheckHost;
    int ConnectionCheckPort = 80;
    TINALimits RequestLimits;
};

// The process-wide instance, created on first use.
TINA& GetINA();

// How long the requests that run now (of any client) have heard nothing from
// their peers: milliseconds since the last byte went or came; -1 while none runs.
int64_t NetworkSilenceMs();
