#pragma once
// Our own local lab server on 127.0.0.1, over HTTP or HTTPS, for the tests and
// the demo run. It answers what the client side needs to be tried against:
//   POST /echo          the request body back, with its content type
//   POST /slow?ms=N     waits N ms, then answers "<slow/>" (counts requests in flight)
//   POST /upload        multipart receiver: checks every part and answers one line per part,
//                       "name|filename|content type|size|md5"
//   GET  /bytes/N       N bytes of a fixed pattern (byte i is i % 251)
//   GET  /files/...     the files the lab publishes (LabServerOptions::FilesFolder), nothing else
//   any  /redirect?to=URL[&code=N]   a redirect (302 unless given)
//   any  /status/N      answers with status N and a short error page
//   POST /xtci/controller   the XTCI endpoint (see xtci/XtciEndpoint.h), with the real answers
//                           of server discovery and sessions (xtci/XtciSessions.h), accounts
//                           and the order screens' lists (xtci/XtciAccounts.h) and the
//                           price lists (xtci/XtciPriceLists.h) and the order declarations
//                           (xtci/XtciOrders.h), the upload control and the order finish
//                           (xtci/XtciUploads.h)
//   /update/ and /update2/  the update server and its second instance (update/UpdateServer.h)
// The pictures of an online order go to a second listener of its own (UploadUrl()),
// with its own relay, so that a test can break chosen uploads.
// Every request is recorded, its body only once a test asks for it (RecordBodies).
// A body longer than the lab takes is refused (413) before it is read: on the main
// port MaxBodySize, but for "/upload" (MaxUploadBodySize, read as it comes); on the
// upload listener an order's picture is held to the size its declaration gave
// (xtci/XtciUploads.h). A body of no announced length is refused (411) where it
// would be held whole. A fault can be armed for the next connections.
// Once it listens, the XTCI endpoint takes only documents with the DTD base the
// discovery answer announces ("<base URL>/xtci/dtd/").
// Further answers are added through Routes() before Start().
#include "labserver/Relay.h"
#include "labserver/TestCertificates.h"
#include "labserver/update/UpdateServer.h"
#include "labserver/xtci/XtciAccounts.h"
#include "labserver/xtci/XtciEndpoint.h"
#include "labserver/xtci/XtciOrders.h"
#include "labserver/xtci/XtciPriceLists.h"
#include "labserver/xtci/XtciSessions.h"
#include "labserver/xtci/XtciUploads.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace labserver {

struct LabServerOptions {
    int Port = 0;  // 0: any free port
    bool Https = false;
    PemPair Identity;  // certificate and key in PEM, for https
    // The lab's own state: the accounts, the orders ("lab-orders"); never served. None: a
    // folder of its own for the orders, removed at the end, and the accounts in memory.
    std::filesystem::path DataFolder;
    // What /files serves: the pages and pictures the lab publishes. It must not hold the data
    // folder. None: /files serves nothing.
    std::filesystem::path FilesFolder;
    std::filesystem::path PriceFolder;  // the price data of the price-list answers (xtci/XtciPriceLists.h)
    std::filesystem::path UpdateFolder;  // the update server's packages and pages (update/UpdateServer.h)
    // The most bytes one picture of an order may declare; a declaration above it is refused.
    int64_t MaxFileSize = XtciDefaultMaxFileSize;
    // The most bytes of a request body the lab holds in memory (XTCI documents, update
    // requests, "/echo"); a longer one is refused before it is read.
    size_t MaxBodySize = 8u << 20;
    // The most bytes of a post to the main port's multipart receiver "/upload", which
    // keeps at most 64 KiB of each part (and 1,000 parts) and digests the rest as it comes.
    size_t MaxUploadBodySize = size_t(1) << 30;
    // Where the lab tells a person what a real lab would mail (issued passwords); none: nowhere.
    std::function<void(const std::string&)> Log;
};

struct RecordedRequest {
    std::string Method;
    std::string Path;
    std::vector<std::pair<std::string, std::string>> Headers;
    // Kept only while RecordBodies is on; always empty for streamed multipart uploads (see ReceivedParts).
    std::string Body;
    std::string Header(const std::string& name) const;  // first value, any case; empty when missing
};

struct ReceivedPart {
    std::string Name;
    std::string FileName;
    std::string ContentType;
    uint64_t Size = 0;
    std::string Md5;      // hex
    std::string Content;  // kept when at most 64 KiB
};

class LabServer {
public:
    explicit LabServer(LabServerOptions options);
    ~LabServer();
    LabServer(const LabServer&) = delete;
    LabServer& operator=(const LabServer&) = delete;

    httplib::Server& Routes();
    XtciEndpoint& Xtci() { return xtci_; }
    XtciSessions& Sessions() { return sessions_; }
    XtciAccounts& Accounts() { return accounts_; }
    XtciPriceLists& PriceLists() { return priceLists_; }
    XtciOrders& Orders() { return orders_; }
    XtciUploads& OrderUploads() { return orderUploads_; }
    UpdateServer& Updates() { return updates_; }
    UpdateServer& SecondUpdates() { return secondUpdates_; }
    void Start();  // throws std::runtime_error when it cannot listen
    void Stop();

    int Port() const;
    std::string BaseUrl() const;  // "http://127.0.0.1:port" or "https://..."

    void ArmFault(const Fault& fault) { relay_->ArmFault(fault); }
    // The upload listener: its relay's faults, its port and the receiver's address.
    void ArmUploadFault(const Fault& fault) { uploadRelay_->ArmFault(fault); }
    void ClearUploadFault() { uploadRelay_->ClearFault(); }
    // Both listeners pass at most this many bytes a second each way (0: no bound),
    // for the connections that run and those to come: a slow line.
    // Only once started.
    void Throttle(uint64_t bytesPerSecond) {
        if (relay_) relay_->Throttle(bytesPerSecond);
        if (uploadRelay_) uploadRelay_->Throttle(bytesPerSecond);
    }
    int UploadPort() const;
    int UploadConnections() const { return uploadRelay_ ? uploadRelay_->Accepted() : 0; }
    std::string UploadUrl() const;  // ".../upload"
    // Connections accepted on the main port so far, and those of them still open.
    int Connections() const { return relay_ ? relay_->Accepted() : 0; }
    int OpenConnections() const { return relay_ ? relay_->Accepted() - relay_->Ended() : 0; }
    // TLS handshakes on either port that resumed a session instead of a whole handshake.
    int ResumedSessions() const { return resumed_; }
    void ClearFault() { relay_->ClearFault(); }
    std::string LastRequestBytes() { return relay_->LastRequestBytes(); }

    std::vector<RecordedRequest> Recorded();
    // Whether the records keep each request's body (here and in Xtci().Requests()); off
    // at the start, so that a lab that runs long holds no body it has answered.
    void RecordBodies(bool on);
    std::vector<std::vector<ReceivedPart>> Uploads();  // parts of every upload, in order
    int MaxInFlight();
    void ClearRecords();

    // Counts a request in flight while it lives.
    class InFlight {
    public:
        explicit InFlight(LabServer& server);
        ~InFlight();

    private:
        LabServer& server_;
    };

private:
    void AddRoutes();
    void Record(RecordedRequest request);

    LabServerOptions options_;
    std::atomic<int> resumed_{0};
    std::unique_ptr<httplib::Server> http_;
    XtciEndpoint xtci_;
    XtciSessions sessions_;
    XtciAccounts accounts_;
    XtciPriceLists priceLists_;
    XtciOrders orders_;
    UpdateServer updates_;
    UpdateServer secondUpdates_;
    std::unique_ptr<Relay> relay_;
    int innerPort_ = 0;
    std::thread thread_;
    XtciUploads orderUploads_;
    std::filesystem::path ordersFolder_;
    bool ownOrdersFolder_ = false;
    std::unique_ptr<httplib::Server> uploadHttp_;
    std::unique_ptr<Relay> uploadRelay_;
    std::thread uploadThread_;
    std::mutex lock_;
    std::vector<RecordedRequest> recorded_;
    std::atomic<bool> recordBodies_{false};
    std::vector<std::vector<ReceivedPart>> uploads_;
    int inFlight_ = 0;
    int maxInFlight_ = 0;
};

}  // namespace labserver
