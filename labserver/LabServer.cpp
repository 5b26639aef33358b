/*
 * Runs a local test server as two HTTP listeners, each hidden behind a Relay that clients connect
 * to, so that faults and throttling act on the bytes in between. The constructor makes both
 * servers and installs the built-in routes, Start binds them to inner ports and puts the relays in
 * front, and Stop takes the relays down before the servers. Handlers run on pool threads, so the
 * records, uploads and in-flight counts they share are kept under lock_. On both listeners a check
 * ahead of the routing turns away bodies whose announced length is over the bound.
 */
#include "labserver/LabServer.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

namespace labserver {

namespace {

// The lambda takes an unsigned char because tolower is undefined for the negative values a plain
// char may hold.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Two digits a byte, high half first: the byte 10 gives "0a", so the result is always twice as
// long as the input.
std::string Hex(const unsigned char* data, unsigned size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 0xF];
    }
    return out;
}

// A digest fed piece by piece. Final closes the context, so one object serves one digest. It must
// not be copied, as both copies would free the same context.
struct Md5 {
    EVP_MD_CTX* Ctx = EVP_MD_CTX_new();
    Md5() { EVP_DigestInit_ex(Ctx, EVP_md5(), nullptr); }
    ~Md5() { EVP_MD_CTX_free(Ctx); }
    void Add(const char* data, size_t size) { EVP_DigestUpdate(Ctx, data, size); }
    std::string Final() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned len = 0;
        EVP_DigestFinal_ex(Ctx, digest, &len);
        return Hex(digest, len);
    }
};

// Where a server context counts the handshakes that resumed a session.
int ResumedCounterIndex() {
    // A function's static is initialised once even when threads race for it, so every context uses
    // the same slot.
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// OpenSSL calls this at many points of a handshake, with the event as bits in where; only the end
// of a handshake that reused a session is counted.
void CountResumed(const SSL* ssl, int where, int) {
    if (!(where & SSL_CB_HANDSHAKE_DONE) || !SSL_session_reused(ssl)) return;
    auto* counter = static_cast<std::atomic<int>*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), ResumedCounterIndex()));
    if (counter) ++*counter;
}

// The context takes its own references to the certificate and key, so both are freed here whether
// or not it accepted them. A false result leaves the HTTPS server invalid, which MakeHttpServer
// turns into an exception.
bool LoadIdentity(SSL_CTX& ctx, const PemPair& identity, std::atomic<int>* resumed) {
    BIO* certBio = BIO_new_mem_buf(identity.Cert.data(), static_cast<int>(identity.Cert.size()));
    X509* cert = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
    BIO_free(certBio);
    BIO* keyBio = BIO_new_mem_buf(identity.Key.data(), static_cast<int>(identity.Key.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    BIO_free(keyBio);
    // A PEM text that did not parse stops the chain before the context is touched. The certificate
    // goes in first, so that setting the key also checks that the two belong together.
    const bool ok = cert && key && SSL_CTX_use_certificate(&ctx, cert) == 1 && SSL_CTX_use_PrivateKey(&ctx, key) == 1;
    X509_free(cert);
    EVP_PKEY_free(key);
    SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION);
    SSL_CTX_set_ex_data(&ctx, ResumedCounterIndex(), resumed);
    SSL_CTX_set_info_callback(&ctx, CountResumed);
    return ok;
}

std::unique_ptr<httplib::Server> MakeHttpServer(const LabServerOptions& options, std::atomic<int>* resumed) {
    std::unique_ptr<httplib::Server> server;
    if (options.Https) {
        const PemPair identity = options.Identity;
        server = std::make_unique<httplib::SSLServer>(
            [identity, resumed](SSL_CTX& ctx) { return LoadIdentity(ctx, identity, resumed); });
    } else {
        server = std::make_unique<httplib::Server>();
    }
    // An unusable identity is reported here, while the LabServer is being constructed, and not at
    // the first handshake.
    if (!server->is_valid()) throw std::runtime_error("the lab server's certificate or key is not usable");
    // The server owns the pool it is given. A worker stays with its connection while that is kept
    // alive, so a ninth open connection waits for one of the eight.
    server->new_task_queue = [] { return new httplib::ThreadPool(8); };
    // An answer's head and body are written apart: without this the body waits for the
    // client's delayed acknowledgement of the head, some 40 ms a request.
    server->set_tcp_nodelay(true);
    return server;
}

// Binds the server on 127.0.0.1 and runs it in `thread`; its port.
int RunHttpServer(httplib::Server& server, std::thread& thread) {
    // Binding happens on the caller's thread, so a failure throws here and the port is known
    // before the listener thread exists.
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) throw std::runtime_error("the lab server cannot listen on 127.0.0.1");
    // Shared by pointer because the thread sets it when listening ends, usually long after this
    // function has returned.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    thread = std::thread([&server, ended] {
        server.listen_after_bind();
        *ended = true;
    });
    // A stop that comes before the listener runs would be lost and the join would
    // never return, so the server counts as started only once it listens.
    while (!server.is_running() && !*ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (*ended) {
        // Joined before the throw, so that the caller's thread object is no longer joinable and a
        // later Stop passes over it.
        thread.join();
        throw std::runtime_error("the lab server stopped listening at once");
    }
    return port;
}

// Whether path is folder or lies below it (both canonical).
bool Inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    // Compares name by name and not as text: "/srv/files/a.txt" is inside "/srv/files", while
    // "/srv/files2" is not. A folder counts as inside itself.
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty()) continue;  // the trailing separator of a folder
        if (p == path.end() || *p != *f) return false;
    }
    return true;
}

std::vector<std::pair<std::string, std::string>> HeadersOf(const httplib::Request& req) {
    return {req.headers.begin(), req.headers.end()};
}

// Refuses, before it is read, a body longer than bound (413) or, unless streamed, one whose
// length is not announced (411): a chunked body would be held whole however long it grows.
// The connection ends with the answer, as the body's bytes are left unread.
bool RefuseBody(const httplib::Request& req, httplib::Response& res, size_t bound, bool streamed) {
    // Coding names may come in any case and in a list, so "gzip, Chunked" is found too.
    const bool chunked = Lower(req.get_header_value("Transfer-Encoding")).find("chunked") != std::string::npos;
    // A request with neither header, such as a plain GET, passes. So does a chunked one when
    // streamed is set, and its bytes must then be counted as they arrive.
    bool refused = false;
    if (chunked && !streamed) {
        res.status = 411;
        res.set_content("a body needs its length", "text/plain");
        refused = true;
    } else if (req.has_header("Content-Length")) {
        const std::string length = req.get_header_value("Content-Length");
        unsigned long long bytes = 0;
        // Nineteen digits always fit in 64 bits, so stoull cannot overflow, and the comma
        // expression converts only after the checks before it hold. With a bound of 8388608,
        // "8388609" gives 413 and "12a" gives 400; a text of twenty digits counts as no number and
        // gives 400 as well.
        const bool number = !length.empty() && length.find_first_not_of("0123456789") == std::string::npos &&
                            length.size() <= 19 && (bytes = std::stoull(length), true);
        if (!number || bytes > bound) {
            res.status = number ? 413 : 400;
            res.set_content(number ? "the body is longer than the lab takes (" + std::to_string(bound) + " bytes)"
                                   : std::string("the body's length is no number"),
                            "text/plain");
            refused = true;
        }
    }
    if (refused)
        res.set_header("Connection", "close");
    return refused;
}

}  // namespace

std::string RecordedRequest::Header(const std::string& name) const {
    const std::string wanted = Lower(name);
    for (const auto& [key, value] : Headers) {
        if (Lower(key) == wanted) return value;
    }
    return {};
}

// The count and its peak change under one lock, so no peak is missed: with two requests running, a
// third sets both to 3.
LabServer::InFlight::InFlight(LabServer& server) : server_(server) {
    std::lock_guard<std::mutex> lock(server_.lock_);
    server_.maxInFlight_ = std::max(server_.maxInFlight_, ++server_.inFlight_);
}

LabServer::InFlight::~InFlight() {
    std::lock_guard<std::mutex> lock(server_.lock_);
    --server_.inFlight_;
}

LabServer::LabServer(LabServerOptions options) : options_(std::move(options)) {
    // weakly_canonical follows links and ".." even where the end of the path does not exist yet,
    // so the folders are compared by where they really lie. With files in "/srv/lab", data in
    // "/srv/lab/data" is refused, and so is the same folder for both.
    if (!options_.FilesFolder.empty() && !options_.DataFolder.empty() &&
        Inside(std::filesystem::weakly_canonical(options_.DataFolder),
               std::filesystem::weakly_canonical(options_.FilesFolder)))
        throw std::runtime_error("the lab server's data folder lies in the folder it serves");
    // Both servers count into the one resumed_, which is declared before them and so outlives
    // their contexts.
    http_ = MakeHttpServer(options_, &resumed_);
    uploadHttp_ = MakeHttpServer(options_, &resumed_);
    // One upload a connection, so that the relay's connection count is the upload count.
    uploadHttp_->set_keep_alive_max_count(1);
    if (!options_.DataFolder.empty()) {
        ordersFolder_ = options_.DataFolder / XtciOrdersFolder;
    } else {
        // Sixteen random hex digits keep labs that run side by side in separate folders. Only such
        // a folder is marked as owned and removed by the destructor; one under DataFolder stays.
        unsigned char bytes[8];
        RAND_bytes(bytes, sizeof bytes);
        ordersFolder_ = std::filesystem::temp_directory_path() / ("labserver-orders-" + Hex(bytes, sizeof bytes));
        ownOrdersFolder_ = true;
    }
    // Comes last, as the routes need both servers and the final ordersFolder_.
    AddRoutes();
}

LabServer::~LabServer() {
    // The servers are stopped first, so no handler still works in the folder while it is removed.
    // The removal reports through an error code because a destructor must not throw.
    Stop();
    if (ownOrdersFolder_) {
        std::error_code ec;
        std::filesystem::remove_all(ordersFolder_, ec);
    }
}

httplib::Server& LabServer::Routes() { return *http_; }

void LabServer::Start() {
    // Set to false before anything listens, so that no request meets the true left by an earlier
    // Stop. If a later step throws, Stop can still end what already runs, as it checks each relay
    // and thread.
    updates_.SetStopping(false);
    secondUpdates_.SetStopping(false);
    innerPort_ = RunHttpServer(*http_, thread_);
    // The relay takes the public port and needs the inner one, so the server behind it must be
    // listening already.
    relay_ = std::make_unique<Relay>(options_.Port, innerPort_);
    const int uploadInner = RunHttpServer(*uploadHttp_, uploadThread_);
    uploadRelay_ = std::make_unique<Relay>(0, uploadInner);
    // The address contains the main relay's port, which Port() gives as 0 until relay_ exists, so
    // this has to follow the relays.
    xtci_.SetDtdBase(sessions_.Self().DtdUrl + "/");
}

void LabServer::Stop() {
    updates_.SetStopping(true);
    secondUpdates_.SetStopping(true);
    // The relays go first: they shut their connections down, so the servers' workers see the other
    // end close and the joins below do not wait for a kept-alive client. The relay objects stay,
    // so ports and counts can still be read afterwards. A second call finds nothing left to do.
    if (relay_) relay_->Stop();
    if (uploadRelay_) uploadRelay_->Stop();
    if (thread_.joinable()) {
        http_->stop();
        thread_.join();
    }
    if (uploadThread_.joinable()) {
        uploadHttp_->stop();
        uploadThread_.join();
    }
}

// The relay's port is the one clients use; the server's own inner port is never given out here.
int LabServer::Port() const { return relay_ ? relay_->Port() : 0; }

int LabServer::UploadPort() const { return uploadRelay_ ? uploadRelay_->Port() : 0; }

std::string LabServer::UploadUrl() const {
    return std::string(options_.Https ? "https" : "http") + "://127.0.0.1:" + std::to_string(UploadPort()) + "/upload";
}

std::string LabServer::BaseUrl() const {
    return std::string(options_.Https ? "https" : "http") + "://127.0.0.1:" + std::to_string(Port());
}

std::vector<RecordedRequest> LabServer::Recorded() {
    // The caller gets a copy made under the lock, since handlers may append while it reads.
    std::lock_guard<std::mutex> lock(lock_);
    return recorded_;
}

std::vector<std::vector<ReceivedPart>> LabServer::Uploads() {
    std::lock_guard<std::mutex> lock(lock_);
    return uploads_;
}

int LabServer::MaxInFlight() {
    std::lock_guard<std::mutex> lock(lock_);
    return maxInFlight_;
}

void LabServer::ClearRecords() {
    std::lock_guard<std::mutex> lock(lock_);
    recorded_.clear();
    uploads_.clear();
    // inFlight_ is left alone: requests still running will each take one off it, and a zero here
    // would send it below zero.
    maxInFlight_ = 0;
}

void LabServer::RecordBodies(bool on) {
    // Applies to requests recorded from now on; earlier records keep what they hold. The flag is
    // atomic because handlers read it without the lock.
    recordBodies_ = on;
    xtci_.RecordBodies(on);
}

void LabServer::Record(RecordedRequest request) {
    std::lock_guard<std::mutex> lock(lock_);
    recorded_.push_back(std::move(request));
}

void LabServer::AddRoutes() {
    auto& s = *http_;
    // Recorded before the answer is written, so a client that has its answer finds the record.
    s.set_post_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        Record({req.method, req.path, HeadersOf(req), recordBodies_ ? req.body : std::string()});
    });

    // The address is passed as a function, here and for the installs below, because the port is
    // known only after Start while the routes are laid in the constructor.
    updates_.Install(s, "/update/", [this] { return BaseUrl(); });
    secondUpdates_.Install(s, "/update2/", [this] { return BaseUrl(); });
    if (!options_.UpdateFolder.empty()) updates_.LoadFolder(options_.UpdateFolder);

    s.Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
        InFlight counted(*this);
        const std::string type = req.get_header_value("Content-Type");
        res.set_content(req.body, type.empty() ? "application/octet-stream" : type.c_str());
    });

    s.Post("/slow", [this](const httplib::Request& req, httplib::Response& res) {
        // Counted throughout the sleep, so five overlapping calls bring the peak to 5.
        InFlight counted(*this);
        const int ms = req.has_param("ms") ? std::stoi(req.get_param_value("ms")) : 200;
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        res.set_content("<slow/>", "text/xml");
    });

    // Takes the body through a reader, so it is never held whole. The reader reports each part's
    // header and then its data in pieces; the last entry of parts and digest stand for the part
    // now arriving.
    s.Post("/upload", [this](const httplib::Request& req, httplib::Response& res,
                             const httplib::ContentReader& reader) {
        InFlight counted(*this);
        if (!req.is_multipart_form_data()) {
            res.status = 400;
            res.set_content("not multipart/form-data", "text/plain");
            return;
        }
        std::vector<ReceivedPart> parts;
        std::unique_ptr<Md5> digest;
        bool malformed = false;
        // A body of no announced length is held to the bound as it comes.
        size_t total = 0;
        bool tooLong = false;
        auto finishPart = [&] {
            // There is no digest left when the header of part 1,001 has stopped the reading: the
            // part before it was finished already, and the closing call must leave its Md5 alone.
            if (digest) parts.back().Md5 = digest->Final();
            digest.reset();
        };
        const bool complete = reader(
            [&](const httplib::MultipartFormData& header) {
                // A new header is the sign that the previous part is over. An empty name only
                // marks the upload as malformed and reading goes on, while one part too many ends
                // it.
                if (!parts.empty()) finishPart();
                if (header.name.empty()) malformed = true;
                if (parts.size() >= 1000) {
                    malformed = true;
                    return false;
                }
                parts.push_back({header.name, header.filename, header.content_type, 0, {}, {}});
                digest = std::make_unique<Md5>();
                return true;
            },
            [&](const char* data, size_t size) {
                if (parts.empty()) return false;
                // Counts the parts' contents only, without the boundaries and part headers around
                // them.
                total += size;
                if (total > options_.MaxUploadBodySize) {
                    tooLong = true;
                    return false;
                }
                auto& part = parts.back();
                part.Size += size;
                digest->Add(data, size);
                // Size and digest cover the whole part, but its content is dropped once it passes
                // 65536 bytes. A part of 70000 bytes arriving in pieces of 16384 is kept through
                // the fourth piece and emptied at the fifth.
                if (part.Size <= 64 * 1024) {
                    part.Content.append(data, size);
                } else {
                    part.Content.clear();
                }
                return true;
            });
        if (!parts.empty()) finishPart();
        // Looked at before complete, because breaking off the reading also makes the reader report
        // failure, and that would be answered with 400.
        if (tooLong) {
            res.status = 413;
            res.set_header("Connection", "close");
            res.set_content("the body is longer than the lab takes", "text/plain");
            return;
        }
        if (!complete || malformed || parts.empty()) {
            res.status = 400;
            res.set_content("malformed multipart body", "text/plain");
            return;
        }
        std::string answer;
        for (const auto& p : parts) {
            answer += p.Name + "|" + p.FileName + "|" + p.ContentType + "|" + std::to_string(p.Size) + "|" + p.Md5 +
                      "\n";
        }
        {
            // Only a well-formed upload gets here. It is stored before the answer goes out, so a
            // client that has its answer finds it in Uploads().
            std::lock_guard<std::mutex> lock(lock_);
            uploads_.push_back(parts);
        }
        res.set_content(answer, "text/plain");
    });

    s.Get(R"(/bytes/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        const uint64_t size = std::stoull(req.matches[1]);
        // The provider is called again with the offset reached until size bytes are out, so even a
        // huge answer takes one chunk of at most 64 KiB at a time.
        res.set_content_provider(size, "application/octet-stream",
                                 [](size_t offset, size_t length, httplib::DataSink& sink) {
                                     std::string chunk(std::min<size_t>(length, 64 * 1024), '\0');
                                     for (size_t i = 0; i < chunk.size(); ++i) {
                                         // The value depends on the offset in the whole answer and
                                         // not on the chunk: the second chunk starts at 65536 with
                                         // 65536 % 251 = 25.
                                         chunk[i] = static_cast<char>((offset + i) % 251);
                                     }
                                     return sink.write(chunk.data(), chunk.size());
                                 });
    });

    auto redirect = [](const httplib::Request& req, httplib::Response& res) {
        const int code = req.has_param("code") ? std::stoi(req.get_param_value("code")) : 302;
        res.status = code;
        res.set_header("Location", req.get_param_value("to"));
        res.set_content("moved", "text/plain");
    };
    s.Get("/redirect", redirect);
    s.Post("/redirect", redirect);

    auto status = [](const httplib::Request& req, httplib::Response& res) {
        res.status = std::stoi(req.matches[1]);
        res.set_content("<html><body>error page " + std::string(req.matches[1]) + "</body></html>", "text/html");
    };
    s.Get(R"(/status/(\d+))", status);
    s.Post(R"(/status/(\d+))", status);

    xtci_.Install(s);
    sessions_.Install(xtci_, [this] { return BaseUrl(); });
    accounts_.Install(xtci_, sessions_, options_.DataFolder);
    accounts_.SetLog(options_.Log);
    sessions_.SetServedKeyAccounts([this] { return priceLists_.KeyAccounts(); });
    priceLists_.Install(xtci_, sessions_, options_.PriceFolder);
    orders_.Install(xtci_, sessions_, priceLists_, accounts_, [this] { return BaseUrl(); });
    orders_.SetMaxFileSize(options_.MaxFileSize);
    orderUploads_.Install(xtci_, sessions_, orders_, ordersFolder_, [this] { return UploadUrl(); });
    // The upload control is answered on the main port, but the pictures themselves arrive at the
    // second listener.
    orderUploads_.InstallReceiver(*uploadHttp_);

    // The bodies' bounds: the main port's, and the upload listener's, where a picture is held
    // to its declared size as it comes and anything else to the small bound.
    const size_t body = options_.MaxBodySize;
    const size_t upload = options_.MaxUploadBodySize;
    // The library has one limit for the whole server, so it gets the larger bound; the check ahead
    // of the routing applies the one for the path. By default that is 1 GiB for "/upload" and 8
    // MiB for the rest.
    s.set_payload_max_length(std::max(body, upload));
    // A negative MaxFileSize counts as 0. The 64 KiB on top leave room for the multipart framing:
    // 1000000 gives 1065536.
    const size_t picture = size_t(std::max<int64_t>(options_.MaxFileSize, 0)) + (size_t(64) << 10);
    uploadHttp_->set_payload_max_length(std::max(body, picture));
    uploadHttp_->set_pre_routing_handler([body, picture](const httplib::Request& req, httplib::Response& res) {
        const bool streamed = req.path == "/upload";
        return RefuseBody(req, res, streamed ? picture : body, streamed) ? httplib::Server::HandlerResponse::Handled
                                                                         : httplib::Server::HandlerResponse::Unhandled;
    });

    const bool files = !options_.FilesFolder.empty();
    // The mount point does the serving; the handler below only decides whether a request may reach
    // it.
    if (files) s.set_mount_point("/files", options_.FilesFolder.string());
    // Only regular files that lie inside the published folder once links are followed.
    const std::filesystem::path root = files ? std::filesystem::weakly_canonical(options_.FilesFolder) : std::filesystem::path();
    s.set_pre_routing_handler([root, files, body, upload](const httplib::Request& req, httplib::Response& res) {
        const bool streamed = req.path == "/upload";
        if (RefuseBody(req, res, streamed ? upload : body, streamed)) return httplib::Server::HandlerResponse::Handled;
        // The slash is part of the test, so that a path such as "/filesystem" is not taken for the
        // published folder.
        if (!files || (req.path != "/files" && req.path.rfind("/files/", 0) != 0))
            return httplib::Server::HandlerResponse::Unhandled;
        std::error_code ec;
        // Dropping "/files" leaves a leading slash, and joining an absolute path would replace
        // root, so relative_path removes it: "/files/img/a.jpg" becomes root/img/a.jpg.
        const std::filesystem::path wanted = root / std::filesystem::path(req.path.substr(6)).relative_path();
        // Follows links and ".." to the real file and fails when there is none. A path that leads
        // out of root, a folder and a missing file thus all end in the same 404.
        const std::filesystem::path file = std::filesystem::canonical(wanted, ec);
        if (!ec && Inside(file, root) && std::filesystem::is_regular_file(file, ec))
            return httplib::Server::HandlerResponse::Unhandled;
        res.status = 404;
        res.set_content("not found", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
    });
}

}  // namespace labserver
