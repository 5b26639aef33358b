/*
 * Runs the program's HTTP requests on pooled clients. Each request takes the current pool, leases
 * a client from it and copies the settings into its own options, so a later change of settings
 * touches only later requests. XML requests then queue for one lock, while uploads and downloads
 * go straight on. All of them share a running count and a last-activity stamp, from which
 * NetworkSilenceMs tells how long the line has been quiet.
 */
#include "ordering/HttpClient.h"

#include "core/UVOErrors.h"
#include "platform/base/Error.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <istream>

namespace {

// Every XML request holds this lock from its POST to its disconnect, and never
// past its deadline.
std::timed_mutex RequestLock;

// The shortest gap between two progress posts of an upload that is still under way.
constexpr auto ProgressInterval = std::chrono::milliseconds(100);

// What the waiting customer is told of: requests running, and when one last moved a byte.
std::atomic<int> requestsRunning{0};
std::atomic<int64_t> lastActivityMs{0};

// The steady clock keeps the measured silence right when the system time is changed.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void MarkActivity() { lastActivityMs = NowMs(); }

// A request counts from its start (its wait for the line included) to its end.
struct TRunningRequest {
    // The stamp is set before the count rises; the other way round, NetworkSilenceMs could see a
    // running request with the stamp of one long past.
    TRunningRequest() {
        MarkActivity();
        ++requestsRunning;
    }
    ~TRunningRequest() { --requestsRunning; }
    TRunningRequest(const TRunningRequest&) = delete;
    TRunningRequest& operator=(const TRunningRequest&) = delete;
};

// At most `max` bytes, not ending inside a UTF-8 sequence.
std::string CutUtf8(const std::string& text, size_t max) {
    // text[end] is the first byte dropped. If it is a continuation byte, the cut would split a
    // character, so end moves back to the lead byte: "aé" (3 bytes) cut at 2 gives "a".
    if (text.size() <= max) return text;
    size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

}  // namespace

// A lease that was moved from has no pool and frees nothing. The lease does not keep its pool
// alive; the caller must hold the pool longer than the lease.
THTTPClientPool::TLease::~TLease() {
    if (!pool_) return;
    std::lock_guard<std::mutex> lock(pool_->PoolLock);
    pool_->InUse[index_] = false;
}

platform::http::Client& THTTPClientPool::TLease::operator*() const { return *pool_->Clients[index_]; }

// Clients and InUse are filled together, so one index serves both.
THTTPClientPool::THTTPClientPool() : Share(std::make_shared<platform::http::ConnectionShare>()) {
    for (int i = 0; i < PoolSize; ++i) {
        Clients.push_back(std::make_unique<platform::http::Client>(Share));
        InUse.push_back(false);
    }
}

THTTPClientPool::TLease THTTPClientPool::GetHTTPClient() {
    std::lock_guard<std::mutex> lock(PoolLock);
    // The index is unsigned, so it is tested before it is lowered; the loop ends after slot 0.
    // There is no waiting for a free client: when all are leased, the call raises.
    for (size_t i = Clients.size(); i-- > 0;) {
        if (!InUse[i]) {
            InUse[i] = true;
            // Clears what an Abort during an earlier lease may have left. It happens under the
            // lock that DisconnectAll takes, so an abort meant for the new lease comes after it
            // and is not wiped out.
            Clients[i]->ClearAbort();
            return TLease(*this, i);
        }
    }
    throw EUVOException(1, "INA.THTTPClientPool.GetHTTPClient", "max number of http connections (5) was reached");
}

// The slots stay marked as in use; each is freed when its own lease ends.
void THTTPClientPool::DisconnectAll() {
    std::lock_guard<std::mutex> lock(PoolLock);
    for (size_t i = 0; i < Clients.size(); ++i) {
        if (InUse[i]) Clients[i]->Abort();
    }
}

TINA::TINA(TRedirectHandler redirectHandler)
    : Pool(std::make_shared<THTTPClientPool>()), RedirectHandler(std::move(redirectHandler)) {}

void TINA::SetProxy(const std::string& host, int32_t port, const std::string& user, const std::string& password) {
    if (host.empty() || port <= 0) {
        ClearProxy();
        return;
    }
    // The new pool is built before the lock is taken, so a failure here leaves the old settings
    // whole. Settings and pool then change together under the lock.
    auto pool = std::make_shared<THTTPClientPool>();
    std::lock_guard<std::mutex> lock(ConfigLock);
    ProxyHost = host;
    ProxyPort = port;
    ProxyUser = user;
    ProxyPassword = password;
    Pool = std::move(pool);
}

void TINA::ClearProxy() {
    auto pool = std::make_shared<THTTPClientPool>();
    std::lock_guard<std::mutex> lock(ConfigLock);
    ProxyHost.clear();
    ProxyPort = 0;
    ProxyUser.clear();
    ProxyPassword.clear();
    Pool = std::move(pool);
}

void TINA::GetProxy(std::string& host, int32_t& port, std::string& user) {
    std::lock_guard<std::mutex> guard(ConfigLock);
    host = ProxyHost;
    port = ProxyPort;
    user = ProxyUser;
}

void TINA::SetTrustFile(const std::string& file) {
    auto pool = std::make_shared<THTTPClientPool>();
    std::lock_guard<std::mutex> lock(ConfigLock);
    TrustFile = file;
    Pool = std::move(pool);
}

void TINA::SetStatusPoster(TUploadStatusPoster poster) {
    std::lock_guard<std::mutex> lock(ConfigLock);
    StatusPoster = std::move(poster);
}

void TINA::SetConnectionCheckPort(int port) {
    std::lock_guard<std::mutex> lock(ConfigLock);
    ConnectionCheckPort = port;
}

void TINA::SetLimits(const TINALimits& limits) {
    std::lock_guard<std::mutex> lock(ConfigLock);
    RequestLimits = limits;
}

TINALimits TINA::Limits() {
    std::lock_guard<std::mutex> lock(ConfigLock);
    return RequestLimits;
}

// The shared pointer handed out keeps a replaced pool alive until the last request on it ends.
std::shared_ptr<THTTPClientPool> TINA::CurrentPool() {
    std::lock_guard<std::mutex> lock(ConfigLock);
    return Pool;
}

// Takes ConfigLock itself, as Limits and CurrentPool do, so none of them may be called with it
// held.
platform::http::RequestOptions TINA::Options() {
    std::lock_guard<std::mutex> lock(ConfigLock);
    platform::http::RequestOptions options;
    options.ProxyServer = {ProxyHost, ProxyPort, ProxyUser, ProxyPassword};
    options.TrustFile = TrustFile;
    options.OnRedirect = RedirectHandler;
    options.MaxRedirects = 1;
    options.Headers.push_back("Content-Encoding: UTF-8");  // every request of ours carries it
    options.MaxAnswerBytes = RequestLimits.MaxAnswerBytes;
    options.LowSpeedBytesPerSecond = RequestLimits.LowSpeedBytesPerSecond;
    options.LowSpeedSeconds = RequestLimits.LowSpeedSeconds;
    options.ReadTimeoutMs = static_cast<long>(RequestLimits.ConnectTimeout.count());
    // Feeds the stamp behind NetworkSilenceMs while the transfer runs.
    options.Activity = MarkActivity;
    return options;
}

std::string TINA::SendHTTPRequest(const std::string& url, const std::string& body, const std::string& userAgent,
                                  int64_t maxAnswerBytes) {
    const TRunningRequest running;
    // The deadline counts from here, so waiting uses it up: with a limit of 180 s, a request that
    // waits 50 s for the lock has 130 s left.
    const auto started = std::chrono::steady_clock::now();
    auto pool = CurrentPool();
    // Declared after pool, so the lease ends first. It is taken before the lock, so a waiting
    // request already occupies one of the five clients; with none free, the pool's own error
    // passes on unchanged.
    auto client = pool->GetHTTPClient();
    auto options = Options();
    options.UserAgent = userAgent;
    if (maxAnswerBytes > 0) options.MaxAnswerBytes = maxAnswerBytes;
    options.Deadline = started + Limits().RequestDeadline;
    std::string answer;
    platform::http::StringBody request(body);
    try {
        // Released at the end of the try block, whether Post returns or throws. The timeout error
        // below is raised inside the block, so it is converted like a transfer failure.
        std::unique_lock<std::timed_mutex> lock(RequestLock, options.Deadline);
        if (!lock.owns_lock()) {
            throw platform::CommunicationError("The request did not end within its time limit: another request "
                                               "held the line",
                                               platform::CommunicationFailure::TimedOut);
        }
        client->Post(url, request, "text/xml", [&](const char* data, size_t size) { answer.append(data, size); },
                     options);
    } catch (const std::exception& e) {
        throw EUVOException::CreateFromException(e, "INA.TINA.SendHTTPRequest");
    }
    return answer;
}

std::string TINA::UploadFile(const TUVOUploadInfo& info) {
    const TRunningRequest running;
    auto pool = CurrentPool();
    auto client = pool->GetHTTPClient();
    auto options = Options();
    // No overall deadline is set for an upload; only the wait for the answer gets a time limit
    // here.
    options.AnswerTime = Limits().UploadAnswerTime;
    options.Cancelled = info.Cancelled;
    TUploadStatusPoster poster;
    {
        // Copied under the lock and called without it, so the poster may use this object's
        // settings.
        std::lock_guard<std::mutex> lock(ConfigLock);
        poster = StatusPoster;
    }

    TUploadStatus status;
    status.FileName = CutUtf8(info.FileName, 255);
    status.TotalBytes = info.TotalBytes;
    status.FileCount = info.FileCount;
    status.FileIndex = info.FileNumber;
    int64_t fileSent = 0;
    bool begun = false;
    int64_t posted = -1;
    auto lastPost = std::chrono::steady_clock::time_point{};
    // With a size of 1000: 0 is posted, 300 after 40 ms is skipped, 500 after 120 ms is posted,
    // 1000 at 130 ms is posted because it is the end, and a second 1000 is dropped as already
    // posted.
    options.Progress = [&](int64_t sent, int64_t size) {
        // The count never runs backwards; a lower one than before is ignored.
        fileSent = std::max(fileSent, sent);
        const auto now = std::chrono::steady_clock::now();
        // The first announcement always goes out, then at most one every 100 ms, and the end once.
        if (begun && (fileSent == posted || (fileSent < size && now - lastPost < ProgressInterval))) return;
        begun = true;
        posted = fileSent;
        lastPost = now;
        status.CurrentFileFraction = size > 0 ? static_cast<float>(std::min(fileSent, size)) / size : 0.0f;
        // 3,000,000 bytes done before plus 1,000,000 sent of 8,000,000 give 0.5. The final count
        // is the size of the whole form, more than the picture alone, so the sum can pass the
        // total and is held at 1. The division is done in double, as large byte counts lose digits
        // in a float.
        status.TotalFraction =
            info.TotalBytes == 0
                ? 0.0f
                : std::min(1.0f, static_cast<float>(static_cast<double>(info.BytesDoneBefore + fileSent) /
                                                    static_cast<double>(info.TotalBytes)));
        if (poster) poster(0, status);
    };

    std::string answer;
    try {
        platform::http::FormData form;
        // The lab's receiver needs its "uplid" field ahead of the file, so the parameters are
        // added first.
        for (const auto& param : info.Params) form.AddField(param.Name, param.Value);
        // The server learns the file's name, never the user's folders.
        const std::string baseName = std::filesystem::path(info.FileName).filename().string();
        form.AddFile("filename", baseName, info.ContentType, info.FileName);
        form.AddField("dummy", "eof");
        client->Post(info.URL, form, form.ContentType(),
                     [&](const char* data, size_t size) { answer.append(data, size); }, options);
        // The answer came: the lab has the whole file, whatever the last count said.
        options.Progress(form.Size(), form.Size());
    } catch (const std::exception& e) {
        throw EUVOException::CreateFromException(e, "INA.TINA.UploadFile");
    }
    return answer;
}

bool TINA::DownloadFile(const std::string& url, std::iostream& stream, int64_t maxBytes,
                        std::function<bool()> cancelled) {
    if (url.empty()) return false;
    const TRunningRequest running;
    const auto started = std::chrono::steady_clock::now();
    auto pool = CurrentPool();
    auto client = pool->GetHTTPClient();
    auto options = Options();
    const auto limits = Limits();
    // Replaces the smaller cap for XML answers that Options has set.
    options.MaxAnswerBytes = maxBytes > 0 ? maxBytes : limits.MaxDownloadBytes;
    options.Deadline = started + limits.DownloadDeadline;
    options.Cancelled = std::move(cancelled);
    try {
        client->Get(url, [&](const char* data, size_t size) {
            // Throwing is how the receiver stops the transfer; the handler below turns it into
            // false. The stream then keeps the part already written and is not rewound.
            if (!stream.write(data, static_cast<std::streamsize>(size))) {
                throw platform::FileError("The download could not be stored");
            }
        }, options);
    } catch (const std::exception&) {
        return false;
    }
    // Clears the state flags first, since a seek on a failed stream does nothing.
    stream.clear();
    stream.seekg(0);
    stream.seekp(0);
    return true;
}

std::unique_ptr<std::stringstream> TINA::DownloadToStream(const std::string& url, int64_t maxBytes) {
    auto stream = std::make_unique<std::stringstream>();
    // A partial download is discarded with the stream.
    if (!DownloadFile(url, *stream, maxBytes)) return nullptr;
    return stream;
}

// The temporary pointer holds the pool for the whole call, even if another thread replaces it
// meanwhile.
void TINA::DisconnectAll() { CurrentPool()->DisconnectAll(); }

bool TINA::CheckConnection(const std::string& host) {
    std::string target;
    int port = 0;
    {
        std::lock_guard<std::mutex> lock(ConfigLock);
        // With a proxy, requests go through it, so the proxy is what must be reachable.
        if (!ProxyHost.empty() && ProxyPort > 0) {
            target = ProxyHost;
            port = ProxyPort;
        } else {
            // Only the first non-empty host is kept; later calls probe that one, whatever host
            // they pass.
            if (ConnectionCheckHost.empty() && !host.empty()) ConnectionCheckHost = host;
            target = ConnectionCheckHost;
            port = ConnectionCheckPort;
        }
    }
    // Nothing to probe before any host was given. The probe runs outside the lock, as its wait of
    // up to 3000 ms would hold up every request that needs the settings.
    if (target.empty()) return false;
    return platform::http::CanConnect(target, port, 3000);
}

int64_t NetworkSilenceMs() {
    if (requestsRunning.load() <= 0)
        return -1;
    // Another thread may set the stamp after the time was read, making the difference negative;
    // holding it at 0 keeps it apart from the -1 for no request.
    return std::max<int64_t>(0, NowMs() - lastActivityMs.load());
}

TINA& GetINA() {
    static TINA instance;
    return instance;
}
