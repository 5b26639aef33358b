/*
 * Drives TINA, the client that posts XML, uploads pictures and downloads files, against servers
 * running in the same process. The lab server records requests, counts connections and can break
 * an answer on demand; RawServer sends scripted bytes that no sound server would; ConnectProxy
 * stands between them where a proxy is tested. A test sets trust file, proxy or limits first, then
 * makes requests and checks both ends: the error the client reports and what the server saw. XML
 * requests and uploads fail by raising EUVOException, read through ErrorOf, while downloads return
 * false or null.
 */
#include "ordering/HttpClient.h"

#include "core/ResStringTable.h"
#include "core/UVOErrors.h"
#include "labserver/ConnectProxy.h"
#include "platform/crypto/Crypto.h"
#include "tests/common/Waits.h"
#include "tests/ordering/LabFixture.h"
#include "tests/ordering/RawServer.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <latch>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;

namespace {

using labserver::Fault;
using labserver::FaultKind;
using labserver::FaultSide;

// Runs `call` and returns the error it raised (code 0 when none).
template <typename F>
TUVOError ErrorOf(F&& call) {
    // The answer of the call is dropped. Only EUVOException is turned into a value: any other
    // exception goes on to the caller, where it fails the test, or ends the process if it leaves a
    // plain std::thread.
    try {
        call();
    } catch (const EUVOException& e) {
        return e.Error;
    }
    return ErrorNone;
}

TEST(INA, XmlRequestIsPostedAsTextXmlWithOurHeaders) {
    auto server = labtest::StartServer(false);
    TINA ina;
    // /echo sends the body back, so the umlauts show that the UTF-8 bytes pass unchanged in both
    // directions.
    EXPECT_EQ(ina.SendHTTPRequest(server->BaseUrl() + "/echo", "<xtci>Grüße</xtci>"), "<xtci>Grüße</xtci>");
    EXPECT_EQ(ina.SendHTTPRequest(server->BaseUrl() + "/echo", "<a/>", "Albaro/1.0"), "<a/>");

    const auto recorded = server->Recorded();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].Method, "POST");
    EXPECT_EQ(recorded[0].Header("Content-Type"), "text/xml");
    EXPECT_EQ(recorded[0].Header("Content-Encoding"), "UTF-8");
    // Without the third argument no User-Agent goes out; the second request shows that a given one
    // does. An Expect header would make the exchange wait for an interim answer before the body.
    EXPECT_EQ(recorded[0].Header("User-Agent"), "");
    EXPECT_EQ(recorded[0].Header("Expect"), "");
    EXPECT_EQ(recorded[1].Header("User-Agent"), "Albaro/1.0");
}

// One certificate the lab may present. The identity points into labtest::Pki(), and `passes` tells
// whether the client must accept it; if not, the request has to fail with code 40 before the lab
// records anything.
struct CertCase {
    const char* name;
    const labserver::PemPair* identity;
    bool passes;
};

// True once every connection the lab accepted has ended; false after `limit`.
bool LabConnectionsAllEnded(labserver::LabServer& server, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + testsupport::WaitBound(limit);
    while (server.OpenConnections() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    // Asks once more after the loop, so a connection that ended during the last sleep still counts
    // as ended.
    return server.OpenConnections() == 0;
}

TEST(INA, EveryRequestEndsItsConnection) {
    // The lab would keep an idle connection for a minute: only the client ends it sooner.
    auto server = labtest::StartServerWith(true, [](httplib::Server& routes) { routes.set_keep_alive_timeout(60); });
    TINA ina;
    ina.SetTrustFile(labtest::TrustFile());
    const auto file = labtest::MakeFile("p.jpg", 1000);
    // The number of connections expected so far. It grows by one for each XML request and each
    // upload, so three rounds end at six, the same as the number of recorded requests. A reused
    // connection would leave the server's count behind.
    int connections = 0;
    for (const char* body : {"<a/>", "<b/>", "<c/>"}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(ina.SendHTTPRequest(server->BaseUrl() + "/echo", body), body);
        EXPECT_EQ(server->Connections(), ++connections);
        EXPECT_TRUE(LabConnectionsAllEnded(*server, 10s)) << "an XML request left its connection open";

        TUVOUploadInfo info;
        info.URL = server->BaseUrl() + "/upload";
        info.FileName = file.string();
        info.ContentType = "image/jpeg";
        ina.UploadFile(info);
        EXPECT_EQ(server->Connections(), ++connections);
        EXPECT_TRUE(LabConnectionsAllEnded(*server, 10s)) << "an upload left its connection open";
    }
    ASSERT_EQ(server->Recorded().size(), 6u);
}

TEST(INA, NewConnectionsOfThePoolResumeTheLabsTlsSession) {
    auto server = labtest::StartServer(true);
    TINA ina;
    ina.SetTrustFile(labtest::TrustFile());
    EXPECT_EQ(ina.SendHTTPRequest(server->BaseUrl() + "/echo", "<a/>"), "<a/>");
    // The first connection has no earlier session to resume, so it makes a full handshake and
    // leaves the session that the later ones may use.
    EXPECT_EQ(server->ResumedSessions(), 0);

    // A slow request holds one client of the pool while an upload goes on another.
    server->ClearRecords();
    std::thread slow([&] { EXPECT_EQ(ina.SendHTTPRequest(server->BaseUrl() + "/slow?ms=1000", "<b/>"), "<slow/>"); });
    // The upload must not start before the slow request is at the lab, or it could use the client
    // that the slow request was meant to hold.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return server->MaxInFlight() > 0; }))
        << testsupport::Awaited("the lab to hold the slow request");
    TUVOUploadInfo info;
    info.URL = server->BaseUrl() + "/upload";
    info.FileName = labtest::MakeFile("p.jpg", 1000).string();
    info.ContentType = "image/jpeg";
    ina.UploadFile(info);
    // Joined before the counters are read: the thread works on `ina` and `server` by reference,
    // and its connection belongs to the sums below.
    slow.join();
    // The first request, the slow one and the upload: ClearRecords does not set this count back.
    EXPECT_EQ(server->Connections(), 3);
    // The first new connection resumes the session of the first request, whose ticket came
    // before its answer. The second resumes one too when the ticket of the slow request's
    // connection has been read by then, which depends on when its worker ran: it is not
    // counted.
    EXPECT_GE(server->ResumedSessions(), 1);
    EXPECT_LE(server->ResumedSessions(), 2);
}

// A session to resume never carries a server past a change of whom we trust, nor
// lets another server answer in the lab's place: after a request that left a
// session behind, each change must end in the refusal of the certificate.
TEST(INA, AServerNoLongerTrustedIsRefusedThoughASessionWasLeftToResume) {
    const auto& pki = labtest::Pki();
    using Change = std::function<void(TINA&, std::unique_ptr<labserver::LabServer>&, const std::filesystem::path&)>;
    const struct {
        const char* name;
        Change change;
    } cases[] = {
        {"another server at the lab's address, of an authority nobody trusts",
         [&](TINA&, std::unique_ptr<labserver::LabServer>& server, const std::filesystem::path&) {
             // The port is taken from the old server while it still exists, and the old server is
             // destroyed before the new one starts, as both cannot listen on one port. The pointer
             // comes by reference, so the test then asks the new server for its address.
             labserver::LabServerOptions options;
             options.Https = true;
             options.Identity = pki.UnknownCa;
             options.Port = server->Port();
             server.reset();
             server = std::make_unique<labserver::LabServer>(options);
             server->Start();
         }},
        {"a trust file of another authority",
         [&](TINA& ina, std::unique_ptr<labserver::LabServer>&, const std::filesystem::path& trust) {
             const std::filesystem::path other = trust.parent_path() / "other-ca.pem";
             // The lab's own certificate is unchanged here; what changes is the authority the
             // client goes by, so the session left from the earlier trust must not be used.
             testsupport::WriteFile(other, pki.SelfSigned.Cert);
             ina.SetTrustFile(other.string());
         }},
        {"the trust file rewritten with another authority and set again",
         [&](TINA& ina, std::unique_ptr<labserver::LabServer>&, const std::filesystem::path& trust) {
             // The path stays the same and only the content changes, so comparing paths would not
             // be enough to notice the change when the file is set again.
             testsupport::WriteFile(trust, pki.SelfSigned.Cert);
             ina.SetTrustFile(trust.string());
         }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes a trust file of its own, since the last one overwrites it; the file
        // shared by the other tests stays as it is.
        const std::filesystem::path trust = testsupport::SandboxFolder() / ("trust-" + std::to_string(++n) + ".pem");
        testsupport::WriteFile(trust, pki.CaCert);
        auto server = labtest::StartServer(true);
        TINA ina;
        ina.SetTrustFile(trust.string());
        EXPECT_EQ(ina.SendHTTPRequest(server->BaseUrl() + "/echo", "<a/>"), "<a/>");
        EXPECT_EQ(ina.SendHTTPRequest(server->BaseUrl() + "/echo", "<b/>"), "<b/>");
        // The second request resumed the session of the first. Without this the refusal below
        // would prove nothing about resumption, hence an ASSERT.
        ASSERT_EQ(server->ResumedSessions(), 1) << "no session was left to resume";

        c.change(ina, server, trust);
        // Drops the two accepted requests, so that the empty record below speaks of the third
        // request alone.
        server->ClearRecords();
        const auto error = ErrorOf([&] { ina.SendHTTPRequest(server->BaseUrl() + "/echo", "<c/>"); });
        EXPECT_EQ(error.Code, 40);
        EXPECT_NE(error.Detail.find("certificate was not accepted"), std::string::npos) << error.Detail;
        EXPECT_TRUE(server->Recorded().empty()) << "a request reached a server we do not trust";
    }
}

TEST(INA, HttpsChecksTheCertificateChainNameAndDates) {
    const auto& pki = labtest::Pki();
    const CertCase cases[] = {
        {"signed by our authority", &pki.Server, true},
        {"unknown authority", &pki.UnknownCa, false},
        {"self-signed", &pki.SelfSigned, false},
        {"another host's name", &pki.WrongHost, false},
        {"expired", &pki.Expired, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto server = labtest::StartServer(true, c.identity);
        TINA ina;
        ina.SetTrustFile(labtest::TrustFile());
        const auto error = ErrorOf([&] { ina.SendHTTPRequest(server->BaseUrl() + "/echo", "<a/>"); });
        if (c.passes) {
            EXPECT_EQ(error.Code, 0) << error.Detail;
        } else {
            EXPECT_EQ(error.Code, 40);
            EXPECT_EQ(error.Location, "INA.TINA.SendHTTPRequest");
            // The refusal must come in the handshake: an error raised after the request had been
            // sent would also give code 40, but the order would already have left the machine.
            EXPECT_TRUE(server->Recorded().empty()) << "a request reached a server we do not trust";
        }
    }
}

TEST(INA, WithoutTheTrustFileOnlyTheSystemRootsCount) {
    auto server = labtest::StartServer(true);
    TINA ina;
    // The lab's certificate comes from the test authority, which the system does not know, so a
    // client that was given no trust file has to refuse it.
    EXPECT_EQ(ErrorOf([&] { ina.SendHTTPRequest(server->BaseUrl() + "/echo", "<a/>"); }).Code, 40);
}

TEST(INA, SixConcurrentXmlRequestsGoOnTheWireOneAtATimeAndTheSixthFindsNoClient) {
    auto server = labtest::StartServer(false);
    TINA ina;
    // Lets the six threads ask at the same moment. The vector of errors has its full size from the
    // start and each thread writes its own element, so no lock is needed.
    std::latch start(6);
    std::vector<TUVOError> errors(6);
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            // The requests run one after another, 300 ms each, so the last of five ends after
            // about 1.5 s. The clients of the pool are still taken when the sixth thread asks.
            errors[i] = ErrorOf([&] { ina.SendHTTPRequest(server->BaseUrl() + "/slow?ms=300", "<a/>"); });
        });
    }
    for (auto& t : threads) t.join();
    int ok = 0;
    for (const auto& e : errors) {
        if (e.Code == 0) {
            ++ok;
        } else {
            // The sixth fails at once in the pool, with code 1 and not the 40 of a failed line.
            // Which thread it is depends on the scheduling, so the errors are counted rather than
            // looked up by index.
            EXPECT_EQ(e.Code, 1);
            EXPECT_EQ(e.Location, "INA.THTTPClientPool.GetHTTPClient");
            EXPECT_EQ(e.Detail, "max number of http connections (5) was reached");
        }
    }
    EXPECT_EQ(ok, 5);
    // Five requests held a client, yet the lab never saw two at once: a request takes its client
    // first and then waits for its turn on the line.
    EXPECT_EQ(server->MaxInFlight(), 1);
    // The clients are free again afterwards.
    EXPECT_EQ(ina.SendHTTPRequest(server->BaseUrl() + "/echo", "<b/>"), "<b/>");
}

TEST(INA, UploadsRunBesideAnXmlRequest) {
    // The lab holds the XML request until the upload is through.
    std::atomic<bool> held{false}, release{false};
    // The handler uses `held` and `release` by reference; they are declared before the server and
    // so outlive it.
    auto server = labtest::StartServerWith(false, [&](httplib::Server& routes) {
        routes.Post("/held", [&](const httplib::Request&, httplib::Response& res) {
            held = true;
            // The wait is bounded, so the handler answers in the end even when the test never sets
            // `release`.
            testsupport::WaitUntil([&] { return release.load(); });
            res.set_content("<held/>", "text/xml");
        });
    });
    TINA ina;
    TINALimits limits;  // no limit of the client ends the held request
    // Three times the bound of the handler's own wait, so the client does not give up on the
    // request first; the low-speed period of a day has the same purpose.
    limits.RequestDeadline = 3 * testsupport::WaitBound();
    limits.LowSpeedSeconds = 24 * 3600;
    ina.SetLimits(limits);
    const auto file = labtest::MakeFile("p.jpg", 1000);
    std::atomic<bool> xmlDone{false};
    std::thread xml([&] {
        // An exception that left the thread function would end the whole test program. The flag
        // below is therefore set on success and on failure alike and tells only that the request
        // is over.
        try {
            ina.SendHTTPRequest(server->BaseUrl() + "/held", "<a/>");
        } catch (const std::exception&) {
        }
        xmlDone = true;
    });
    EXPECT_TRUE(testsupport::WaitUntil([&] { return held.load(); }))
        << testsupport::Awaited("the lab to hold the XML request");
    TUVOUploadInfo info;
    info.URL = server->BaseUrl() + "/upload";
    info.FileName = file.string();
    info.ContentType = "image/jpeg";
    ina.UploadFile(info);
    // Checked before the release: at this point the XML request can only have ended if something
    // other than the lab's answer ended it.
    EXPECT_FALSE(xmlDone.load()) << "the upload waited for the XML request";
    // Has to come before the join, which would otherwise wait until the handler's own bound runs
    // out.
    release = true;
    xml.join();
}

// A slow line: the lab reads the picture as it comes, for longer than the low-speed
// period and longer than an answer may take. The system takes much of the picture at
// once and holds it for the line; that is no progress the lab made, and none of it is
// a silence: the upload goes through, and the progress follows what the lab has.
TEST(INA, AnUploadOverASlowLineGoesThroughAndCountsWhatTheLabTook) {
    // 64 KiB a second. The picture is twelve times that, 786432 bytes, so the line needs about
    // twelve seconds, more than twice the low-speed period set below.
    constexpr uint64_t Rate = 64 * 1024;
    auto server = labtest::StartServer(false);
    server->Throttle(Rate);
    TINA ina;
    TINALimits limits;
    // Shorter than the twelve seconds the line takes, which a limit that counted what the system
    // took (all of it at once, then silence) would cut; long enough for a busy machine's start.
    limits.LowSpeedSeconds = 5;
    // One second for the answer, while the sending takes about twelve: this time may not run while
    // the picture is still on its way.
    limits.UploadAnswerTime = 1000ms;
    ina.SetLimits(limits);
    const size_t size = 12 * Rate;
    const auto file = labtest::MakeFile("slow.jpg", size);
    std::mutex lock;
    std::vector<std::pair<std::chrono::steady_clock::time_point, float>> posted;
    ina.SetStatusPoster([&](uint8_t, const TUploadStatus& status) {
        // The poster may be called from another thread than the test's, so the list is guarded
        // here and where it is read.
        std::lock_guard<std::mutex> guard(lock);
        posted.emplace_back(std::chrono::steady_clock::now(), status.CurrentFileFraction);
    });
    TUVOUploadInfo info;
    info.URL = server->BaseUrl() + "/upload";
    info.FileName = file.string();
    info.ContentType = "image/jpeg";
    info.TotalBytes = size;
    const auto begin = std::chrono::steady_clock::now();
    ina.UploadFile(info);
    const auto uploads = server->Uploads();
    ASSERT_EQ(uploads.size(), 1u);
    ASSERT_GE(uploads[0].size(), 1u);
    EXPECT_EQ(uploads[0][0].Size, size);
    // Half the picture is at the lab after about half the time, not at once.
    std::lock_guard<std::mutex> guard(lock);
    for (const auto& [at, fraction] : posted)
        if (fraction >= 0.5f) {
            // Half the picture is six seconds of the line. Four leaves room for what is on its way
            // or buffered, while a count of what the system took would reach one half almost at
            // once.
            EXPECT_GE(at - begin, 4s) << "half of it counted as sent before the lab could take it";
            break;
        }
}

TEST(INA, UploadSendsTheFormPartByPartWithTheFileBaseName) {
    auto server = labtest::StartServer(false);
    TINA ina;
    // The content holds a line break followed by dashes, like a boundary, and a zero byte, so the
    // length is given explicitly. The 30 takes in the literal's closing zero, which makes the
    // content end with a zero byte too.
    const std::string content("JPEG\r\n--not a boundary\r\n\0data", 30);
    const auto file = testsupport::TempFolder() / "Bild 1.jpg";
    testsupport::WriteFile(file, content);

    TUVOUploadInfo info;
    info.URL = server->BaseUrl() + "/upload";
    info.FileName = file.string();
    info.ContentType = "image/jpeg";
    info.Params = {{"sessionid", "S1"}, {"fileid", "7"}};
    info.FileCount = 1;
    info.FileNumber = 1;
    const std::string answer = ina.UploadFile(info);

    // The receiver answers one line per part: name|filename|content type|size|md5.
    EXPECT_NE(answer.find("\nfilename|Bild 1.jpg|image/jpeg|" + std::to_string(content.size()) + "|"),
              std::string::npos)
        << answer;
    const auto uploads = server->Uploads();
    ASSERT_EQ(uploads.size(), 1u);
    const auto& parts = uploads[0];
    // The two parameters in their given order, then the file under the name "filename", then a
    // closing part "dummy" that the client adds by itself.
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[0].Name, "sessionid");
    EXPECT_EQ(parts[0].Content, "S1");
    EXPECT_EQ(parts[1].Name, "fileid");
    EXPECT_EQ(parts[1].Content, "7");
    EXPECT_EQ(parts[2].Name, "filename");
    EXPECT_EQ(parts[2].FileName, "Bild 1.jpg");
    EXPECT_EQ(parts[2].ContentType, "image/jpeg");
    EXPECT_EQ(parts[2].Content, content);
    EXPECT_EQ(parts[3].Name, "dummy");
    EXPECT_EQ(parts[3].Content, "eof");

    // The bytes on the wire, exactly.
    const std::string raw = server->LastRequestBytes();
    const auto headEnd = raw.find("\r\n\r\n");
    ASSERT_NE(headEnd, std::string::npos);
    const std::string head = raw.substr(0, headEnd);
    const std::string body = raw.substr(headEnd + 4);
    const std::string marker = "Content-Type: multipart/form-data; boundary=";
    const auto at = head.find(marker);
    ASSERT_NE(at, std::string::npos);
    // The client picks the boundary, so it is read from the header, from behind the marker to the
    // end of that line. The expected body is then built around it, which allows a comparison byte
    // by byte.
    const std::string boundary = head.substr(at + marker.size(), head.find("\r\n", at) - at - marker.size());
    const std::string expected =
        "--" + boundary + "\r\nContent-Disposition: form-data; name=\"sessionid\"\r\n\r\nS1\r\n" +
        "--" + boundary + "\r\nContent-Disposition: form-data; name=\"fileid\"\r\n\r\n7\r\n" +
        "--" + boundary + "\r\nContent-Disposition: form-data; name=\"filename\"; filename=\"Bild 1.jpg\"\r\n" +
        "Content-Type: image/jpeg\r\n\r\n" + content + "\r\n" +
        "--" + boundary + "\r\nContent-Disposition: form-data; name=\"dummy\"\r\n\r\neof\r\n" +
        "--" + boundary + "--\r\n";
    EXPECT_EQ(body, expected);
    // The line breaks on both sides keep a length such as 12 from matching within 123. One is
    // added to the head because the cut at the blank line took away the break after its last
    // header.
    EXPECT_NE((head + "\r\n").find("\r\nContent-Length: " + std::to_string(expected.size()) + "\r\n"), std::string::npos) << head;
    EXPECT_EQ(raw.find(testsupport::TempFolder().string()), std::string::npos) << "the local path went out";
}

TEST(INA, UploadOfAMissingFileFailsWithItsPlace) {
    auto server = labtest::StartServer(false);
    TINA ina;
    TUVOUploadInfo info;
    info.URL = server->BaseUrl() + "/upload";
    info.FileName = (testsupport::TempFolder() / "gone.jpg").string();
    const auto error = ErrorOf([&] { ina.UploadFile(info); });
    // A file that cannot be read has code 2, not the 40 of a failed line, so a caller can tell the
    // two apart.
    EXPECT_EQ(error.Code, 2);
    EXPECT_EQ(error.Location, "INA.TINA.UploadFile");
}

TEST(INA, UploadProgressIsThrottledAndReachesTheEnd) {
    auto server = labtest::StartServer(false);
    TINA ina;
    const size_t size = 24 * 1024 * 1024;
    const auto file = labtest::MakeFile("big.jpg", size);
    struct Post {
        std::chrono::steady_clock::time_point at;
        TUploadStatus status;
    };
    std::vector<Post> posts;
    ina.SetStatusPoster([&](uint8_t kind, const TUploadStatus& s) {
        EXPECT_EQ(kind, 0);
        posts.push_back({std::chrono::steady_clock::now(), s});
    });
    TUVOUploadInfo info;
    info.URL = server->BaseUrl() + "/upload";
    info.FileName = file.string();
    info.ContentType = "image/jpeg";
    // The totals describe four files of this size with one already sent and this the second. At
    // its end (1 + 1) / 4 of the bytes are through, the 0.5 checked below, while the fraction of
    // the file itself reaches 1.
    info.TotalBytes = 4 * size;
    info.BytesDoneBefore = size;
    info.FileCount = 4;
    info.FileNumber = 2;
    ina.UploadFile(info);

    ASSERT_GE(posts.size(), 2u);
    // The last post is left out: it reports the end and may follow the one before it without the
    // usual pause.
    for (size_t i = 1; i + 1 < posts.size(); ++i) {
        // The poster is timed a little after the throttle's own clock: allow for a loaded machine.
        EXPECT_GE(posts[i].at - posts[i - 1].at, std::chrono::milliseconds(80)) << "post " << i;
    }
    const auto& last = posts.back().status;
    EXPECT_FLOAT_EQ(last.CurrentFileFraction, 1.0f);
    EXPECT_NEAR(last.TotalFraction, 0.5, 0.01);
    EXPECT_EQ(last.FileName, file.string());
    EXPECT_EQ(last.FileCount, 4u);
    EXPECT_EQ(last.FileIndex, 2u);
    EXPECT_EQ(last.TotalBytes, 4u * size);

    // With no total the overall fraction stays 0.
    posts.clear();
    // A total of 0 must not be divided by; the overall fraction then stays at 0 for the whole
    // upload.
    info.TotalBytes = 0;
    ina.UploadFile(info);
    ASSERT_FALSE(posts.empty());
    for (const auto& p : posts) EXPECT_EQ(p.status.TotalFraction, 0.0f);
}

TEST(INA, AnAnswerCutBeforeItsAnnouncedLengthFails) {
    auto server = labtest::StartServer(false);
    TINA ina;
    // The cut at 400 falls inside the answer, whose echoed body alone has 5000 bytes. The fault is
    // armed anew before each request, and the three calls report it in their own ways: an
    // exception, false and null.
    server->ArmFault({FaultKind::Truncate, FaultSide::Response, 400, 1});
    const auto error = ErrorOf([&] { ina.SendHTTPRequest(server->BaseUrl() + "/echo", std::string(5000, 'x')); });
    EXPECT_EQ(error.Code, 40);

    server->ArmFault({FaultKind::Truncate, FaultSide::Response, 400, 1});
    std::stringstream stream;
    EXPECT_FALSE(ina.DownloadFile(server->BaseUrl() + "/bytes/100000", stream));

    server->ArmFault({FaultKind::Reset, FaultSide::Response, 400, 1});
    EXPECT_EQ(ina.DownloadToStream(server->BaseUrl() + "/bytes/100000"), nullptr);
}

TEST(INA, AnErrorStatusIsAFailureAndNeverContent) {
    auto server = labtest::StartServer(false);
    TINA ina;
    const auto error = ErrorOf([&] { ina.SendHTTPRequest(server->BaseUrl() + "/status/500", "<a/>"); });
    EXPECT_EQ(error.Code, 40);
    EXPECT_NE(error.Detail.find("500"), std::string::npos) << error.Detail;

    std::stringstream stream;
    EXPECT_FALSE(ina.DownloadFile(server->BaseUrl() + "/status/404", stream));
    // The body of an error page must not reach the caller's stream, where it could be taken for
    // the file.
    EXPECT_EQ(stream.str(), "");

    TUVOUploadInfo info;
    info.URL = server->BaseUrl() + "/status/403";
    info.FileName = labtest::MakeFile("a.jpg", 10).string();
    EXPECT_EQ(ErrorOf([&] { ina.UploadFile(info); }).Code, 40);
}

TEST(INA, DownloadsRewindTheStream) {
    auto server = labtest::StartServer(true);
    TINA ina;
    ina.SetTrustFile(labtest::TrustFile());
    std::stringstream stream;
    ASSERT_TRUE(ina.DownloadFile(server->BaseUrl() + "/bytes/300000", stream));
    // The stream stands at its start after a download, so the caller can read without seeking
    // first.
    EXPECT_EQ(stream.tellg(), 0);
    const std::string data = stream.str();
    ASSERT_EQ(data.size(), 300000u);
    // The lab fills byte i with i % 251. Samples 9973 apart, such as byte 9973 with the value 184,
    // show pieces that were lost, doubled or out of order.
    for (size_t i = 0; i < data.size(); i += 9973) EXPECT_EQ(static_cast<unsigned char>(data[i]), i % 251);

    testsupport::WriteFile(labtest::FilesFolder() / "Prices.dat", "price list");
    auto file = ina.DownloadToStream(server->BaseUrl() + "/files/Prices.dat");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->str(), "price list");
    // An empty address is a failed download, not an exception.
    EXPECT_FALSE(ina.DownloadFile("", stream));
}

TEST(INA, RedirectsStayOnHttpsAndKeepTheBodyWithItsHost) {
    auto https = labtest::StartServer(true);
    auto http = labtest::StartServer(false);
    TINA ina;
    ina.SetTrustFile(labtest::TrustFile());
    // Builds an address at which the lab redirects to `to`. The target is percent-encoded because
    // it may hold characters with a meaning in a query: ':' becomes %3A, and a '&' left as it is
    // would end the parameter early.
    auto redirect = [](const std::string& from, const std::string& to, int code) {
        std::string encoded;
        // Unsigned, since isalnum is undefined for negative values and the shift below must give
        // an index from 0 to 15.
        for (unsigned char c : to) {
            static const char digits[] = "0123456789ABCDEF";
            if (std::isalnum(c) || c == '/' || c == '.' || c == '-') {
                encoded += static_cast<char>(c);
            } else {
                encoded += '%';
                encoded += digits[c >> 4];
                encoded += digits[c & 15];
            }
        }
        return from + "/redirect?code=" + std::to_string(code) + "&to=" + encoded;
    };

    // https to http: refused before anything reaches the http server.
    auto error = ErrorOf([&] { ina.SendHTTPRequest(redirect(https->BaseUrl(), http->BaseUrl() + "/echo", 307), "<a/>"); });
    EXPECT_EQ(error.Code, 40);
    // The client has to judge the new address before it connects; a request seen here would have
    // gone out unencrypted.
    EXPECT_TRUE(http->Recorded().empty());

    // The same host: the body goes along.
    EXPECT_EQ(ina.SendHTTPRequest(redirect(https->BaseUrl(), "/echo", 307), "<same/>"), "<same/>");

    // Another host ("localhost" is not "127.0.0.1"): 307 would carry the body, so it is refused;
    // 302 asks the new address without it.
    const std::string other = "https://localhost:" + std::to_string(https->Port());
    // The same server under another name. Hosts are compared by name, so this counts as another
    // host, and a 307, which repeats the POST, would hand the body to it.
    error = ErrorOf([&] { ina.SendHTTPRequest(redirect(https->BaseUrl(), other + "/echo", 307), "<secret/>"); });
    EXPECT_EQ(error.Code, 40);
    // Cleared before the call, so the record holds exactly two requests: the POST that was
    // redirected and the GET that followed. The second is the one that must carry no body.
    https->ClearRecords();
    https->RecordBodies(true);  // the redirected request must carry no body
    EXPECT_EQ(ina.SendHTTPRequest(redirect(https->BaseUrl(), other + "/bytes/3", 302), "<secret/>"),
              std::string("\0\1\2", 3));
    const auto recorded = https->Recorded();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[1].Method, "GET");
    EXPECT_EQ(recorded[1].Body, "");

    // At most one redirect.
    const std::string twice = redirect(https->BaseUrl(), redirect("", "/echo", 307), 307);
    // The inner redirect is encoded as the target of the outer one, so its own '?' and '&' do not
    // mix with the outer query. The first is followed and the second refused, although both stay
    // on the same host.
    EXPECT_EQ(ErrorOf([&] { ina.SendHTTPRequest(twice, "<a/>"); }).Code, 40);
}

TEST(INA, TheRedirectHandlerMayRefuseARedirect) {
    auto server = labtest::StartServer(false);
    std::vector<std::string> asked;
    // The handler gets the target as a full address, although the lab named just the path "/echo".
    // Returning false refuses the redirect, and the request then fails like any other on the line.
    TINA ina([&](std::string& url) {
        asked.push_back(url);
        return false;
    });
    const auto error = ErrorOf([&] { ina.SendHTTPRequest(server->BaseUrl() + "/redirect?code=307&to=/echo", "<a/>"); });
    EXPECT_EQ(error.Code, 40);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], server->BaseUrl() + "/echo");
}

TEST(INA, DisconnectAllEndsAStalledUpload) {
    auto server = labtest::StartServer(false);
    TINA ina;
    // Nothing of the client's own ends the stalled upload: only the disconnect can.
    TINALimits limits;
    // Longer than the test waits for the upload to end, so an end within that time comes from the
    // disconnect.
    limits.UploadAnswerTime = 3 * testsupport::WaitBound();
    limits.LowSpeedSeconds = 24 * 3600;
    ina.SetLimits(limits);
    const auto file = labtest::MakeFile("slow.jpg", 32 * 1024 * 1024);
    // The lab stops reading after 256 KiB of a picture of 32 MiB. That is far too much for the
    // buffers between them to take, so the client is stuck in the middle of sending.
    constexpr uint64_t StallAt = 256 * 1024;
    server->ArmFault({FaultKind::Hold, FaultSide::Request, StallAt, 1});
    TUVOUploadInfo info;
    info.URL = server->BaseUrl() + "/upload";
    info.FileName = file.string();
    auto upload = std::async(std::launch::async, [&] { return ErrorOf([&] { ina.UploadFile(info); }); });
    // Without this wait the disconnect could come before the upload had a connection to cut, and
    // would then find nothing to end.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return server->LastRequestBytes().size() >= StallAt; }))
        << testsupport::Awaited("the upload to stall");
    ina.DisconnectAll();
    EXPECT_EQ(upload.wait_for(testsupport::WaitBound()), std::future_status::ready)
        << "the disconnect left it running";
    // Comes before get(), which waits for the upload: if the disconnect had not ended it, the hold
    // would keep it from finishing.
    server->ClearFault();
    const TUVOError error = upload.get();
    EXPECT_EQ(error.Code, 40);
    EXPECT_EQ(error.Location, "INA.TINA.UploadFile");
}

TEST(INA, TheProxyTunnelsHttpsAndTheLabCertificateIsStillChecked) {
    auto good = labtest::StartServer(true);
    auto wrong = labtest::StartServer(true, &labtest::Pki().WrongHost);
    labserver::ConnectProxy proxy("user", "secret");
    TINA ina;
    ina.SetTrustFile(labtest::TrustFile());
    ina.SetProxy("127.0.0.1", proxy.Port(), "user", "secret");

    EXPECT_EQ(ina.SendHTTPRequest(good->BaseUrl() + "/echo", "<p/>"), "<p/>");
    // The proxy passes the encrypted bytes through, so the handshake is with the lab itself and a
    // certificate for another host is refused as without a proxy.
    EXPECT_EQ(ErrorOf([&] { ina.SendHTTPRequest(wrong->BaseUrl() + "/echo", "<p/>"); }).Code, 40);
    const auto targets = proxy.Targets();
    // Both tunnels were asked for, the refused one included: the certificate can be seen only once
    // the tunnel stands. The second lab still recorded no request.
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0], "127.0.0.1:" + std::to_string(good->Port()));
    EXPECT_TRUE(wrong->Recorded().empty());

    ina.SetProxy("127.0.0.1", proxy.Port(), "user", "wrong");
    EXPECT_EQ(ErrorOf([&] { ina.SendHTTPRequest(good->BaseUrl() + "/echo", "<p/>"); }).Code, 40);

    // An empty host or port 0 clears the proxy: requests go straight to the server.
    for (auto [host, port] : {std::pair<std::string, int>{"", proxy.Port()}, {"127.0.0.1", 0}}) {
        // A working proxy is set first in each round, so that the next call really has one to
        // clear.
        ina.SetProxy("127.0.0.1", proxy.Port(), "user", "secret");
        ina.SetProxy(host, port, "user", "secret");
        // The answer alone would not show which way the request went; the unchanged number of
        // targets shows that the proxy was not asked.
        const size_t before = proxy.Targets().size();
        EXPECT_EQ(ina.SendHTTPRequest(good->BaseUrl() + "/echo", "<d/>"), "<d/>");
        EXPECT_EQ(proxy.Targets().size(), before);
    }
}

TEST(INA, CheckConnectionRemembersTheFirstHostOrAsksTheProxy) {
    auto server = labtest::StartServer(false);
    TINA ina;
    // An empty host means the first one checked before. A new client has none, so the answer is
    // false without any connection.
    EXPECT_FALSE(ina.CheckConnection(""));  // no host known yet
    ina.SetConnectionCheckPort(server->Port());
    EXPECT_TRUE(ina.CheckConnection("127.0.0.1"));
    EXPECT_TRUE(ina.CheckConnection(""));  // the remembered host

    labserver::ConnectProxy proxy;
    ina.SetConnectionCheckPort(1);  // nothing listens there: only the proxy can answer
    ina.SetProxy("127.0.0.1", proxy.Port(), "", "");
    EXPECT_TRUE(ina.CheckConnection("127.0.0.1"));
    proxy.Stop();
    // The same question fails once the proxy is gone, which shows that the earlier yes came from
    // the proxy and not from the host.
    EXPECT_FALSE(ina.CheckConnection("127.0.0.1"));
}


using labtest::RawServer;
using Clock = std::chrono::steady_clock;

TEST(INA, AFoldedFirstHeaderAfterAnotherAnswerIsABrokenAnswerAndReadsNothingFreed) {
    // Each answer on a connection of its own, all through the same pooled client.
    const std::string folded = "HTTP/1.1 200 OK\r\n X-Folded: on\r\nContent-Length: 2\r\n\r\nok";
    const std::string good = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nX-Some-Header: a value\r\n\r\ngood";
    // One answer for each connection, in the order of the five requests below. The first announces
    // 100 bytes and sends 5, so it fails with its headers already read. A folded answer has a
    // continuation line straight after the status line, where there is no header to continue; the
    // client must not join it to one left from the answer before.
    RawServer server({
        RawServer::Bytes("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nX-Some-Header: a value\r\n\r\nshort"),
        RawServer::Bytes(folded),
        RawServer::Bytes(good),
        RawServer::Bytes(folded),
        RawServer::Bytes(good),
    });
    TINA ina;
    EXPECT_EQ(ErrorOf([&] { ina.SendHTTPRequest(server.Url(), "<a/>"); }).Code, 40);  // failed after its headers
    auto error = ErrorOf([&] { ina.SendHTTPRequest(server.Url(), "<a/>"); });
    EXPECT_EQ(error.Code, 40);
    EXPECT_NE(error.Detail.find("The server's answer is broken"), std::string::npos) << error.Detail;
    // A sound answer goes through right after a broken one, so the pooled client carries nothing
    // of the failure along. The next folded answer then follows a success instead of a failure.
    EXPECT_EQ(ina.SendHTTPRequest(server.Url(), "<a/>"), "good");
    error = ErrorOf([&] { ina.SendHTTPRequest(server.Url(), "<a/>"); });  // after a sound answer
    EXPECT_NE(error.Detail.find("The server's answer is broken"), std::string::npos) << error.Detail;
    std::stringstream stream;
    EXPECT_TRUE(ina.DownloadFile(server.Url(), stream));
    EXPECT_EQ(stream.str(), "good");
}

TEST(INA, ABrokenStatusLineIsABrokenAnswer) {
    // No number, a number of four digits, an unknown protocol version, no status at all, and a
    // line that is not HTTP.
    const char* const lines[] = {"HTTP/1.1 abc", "HTTP/1.1 2000 OK", "HTTP/9.9 200 OK", "HTTP/1.1", "garbage here"};
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        RawServer server({RawServer::Bytes(std::string(line) + "\r\nContent-Length: 2\r\n\r\nok")});
        TINA ina;
        const auto error = ErrorOf([&] { ina.SendHTTPRequest(server.Url(), "<a/>"); });
        EXPECT_EQ(error.Code, 40);
        EXPECT_NE(error.Detail.find("The server's answer is broken"), std::string::npos) << error.Detail;
        // The address is fine here; the customer must not be told to look for the mistake in it.
        EXPECT_EQ(error.Detail.find("not an http or https address"), std::string::npos) << error.Detail;
    }
}

TEST(INA, TheReasonPhraseIsShownAsText) {
    struct Case {
        std::string reason;
        std::string shown;
    };
    // A phrase that is valid UTF-8 stays as it is; in "sp\xE4ter" the byte E4 is not followed by a
    // continuation byte, so the phrase is read as Latin-1 and E4 becomes C3 A4. Escape, bell and
    // delete vanish, the tab becomes a space, and the printable "[31m" stays. A long phrase is cut
    // to 120 characters.
    const Case cases[] = {
        {"Service Unavailable", "503 Service Unavailable"},
        {"\xC3\x9C" "berlastet", "503 \xC3\x9C" "berlastet"},                       // UTF-8 stays
        {"Bitte sp\xE4ter", "503 Bitte sp\xC3\xA4ter"},                             // Latin-1 becomes UTF-8
        {"Go\x1B[31m away\x07\x7F now\t!", "503 Go[31m away now !"},                // control characters go
        {std::string(5000, 'x'), "503 " + std::string(120, 'x') + ":"},             // cut to a line
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown.substr(0, 40));
        RawServer server({RawServer::Bytes("HTTP/1.1 503 " + c.reason + "\r\nContent-Length: 0\r\n\r\n")});
        TINA ina;
        const auto error = ErrorOf([&] { ina.SendHTTPRequest(server.Url(), "<a/>"); });
        EXPECT_EQ(error.Code, 40);
        EXPECT_NE(error.Detail.find("The server answered " + c.shown), std::string::npos) << error.Detail;
    }
}

// Limits small enough to be reached within a test: 1 MiB for an answer, 2 MiB for a download,
// three seconds for the deadlines, and fewer than 100 bytes a second for one second as too slow. A
// test about one limit moves the others out of the way, so that it is clear which one ended the
// request.
TINALimits SmallLimits() {
    TINALimits limits;
    limits.MaxAnswerBytes = 1 << 20;
    limits.MaxDownloadBytes = 2 << 20;
    limits.RequestDeadline = 3s;
    limits.UploadAnswerTime = 3s;
    limits.DownloadDeadline = 3s;
    limits.LowSpeedBytesPerSecond = 100;
    limits.LowSpeedSeconds = 1;
    return limits;
}

TEST(INA, AnEndlessBodyIsCutAtItsSizeCapErrorPagesIncluded) {
    const std::string chunk(64 * 1024, 'x');
    const auto endless = [&](const std::string& status) {
        // No length is announced, so the client cannot refuse the answer from its headers and has
        // to count what arrives. In chunks of 64 KiB, sixteen make up the 1 MiB allowed for an
        // answer.
        return RawServer::Endless("HTTP/1.1 " + status + "\r\nConnection: close\r\n\r\n", chunk, 0ms);
    };
    RawServer ok({endless("200 OK")});
    RawServer failing({endless("500 Internal Server Error")});
    TINA ina;
    ina.SetLimits(SmallLimits());
    for (RawServer* server : {&ok, &failing}) {
        const auto error = ErrorOf([&] { ina.SendHTTPRequest(server->Url(), "<a/>"); });
        EXPECT_EQ(error.Code, 40);
        EXPECT_NE(error.Detail.find("larger than 1048576 bytes"), std::string::npos) << error.Detail;

        std::stringstream stream;
        EXPECT_FALSE(ina.DownloadFile(server->Url(), stream));
        // A failed download may leave a part in the stream, but never more than the cap of 2097152
        // bytes.
        EXPECT_LE(stream.str().size(), 2u << 20);
        EXPECT_EQ(ina.DownloadToStream(server->Url()), nullptr);
    }

    // The caller's own cap, counted on the whole answer.
    auto lab = labtest::StartServer(false);
    // The empty braces stand for no user agent. The cap of 4096 given with the call holds here,
    // although the client's own limit is much higher: 5000 bytes fail and 100 pass.
    EXPECT_EQ(ErrorOf([&] { ina.SendHTTPRequest(lab->BaseUrl() + "/echo", std::string(5000, 'x'), {}, 4096); }).Code,
              40);
    EXPECT_EQ(ina.SendHTTPRequest(lab->BaseUrl() + "/echo", std::string(100, 'y'), {}, 4096), std::string(100, 'y'));
    std::stringstream stream;
    EXPECT_FALSE(ina.DownloadFile(lab->BaseUrl() + "/bytes/5000", stream, 4096));
    EXPECT_TRUE(ina.DownloadFile(lab->BaseUrl() + "/bytes/1000", stream, 4096));
    ASSERT_NE(ina.DownloadToStream(lab->BaseUrl() + "/bytes/1000", 4096), nullptr);
    EXPECT_EQ(ina.DownloadToStream(lab->BaseUrl() + "/bytes/5000", 4096), nullptr);
}

TEST(INA, ATricklingBodyIsCutAtTheLowSpeedLimit) {
    // Two bytes a second, for ever.
    RawServer server({RawServer::Endless("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n", "x", 500ms)});
    TINA ina;
    // The deadlines far beyond the low-speed limit: what cuts the body is told by the failure.
    auto limits = SmallLimits();
    limits.RequestDeadline = limits.DownloadDeadline = testsupport::WaitBound();
    ina.SetLimits(limits);
    auto begin = Clock::now();
    const auto error = ErrorOf([&] { ina.SendHTTPRequest(server.Url(), "<a/>"); });
    auto took = Clock::now() - begin;
    EXPECT_EQ(error.Code, 40);
    EXPECT_NE(error.Detail.find("too slowly"), std::string::npos)
        << error.Detail << ": cut by the deadline, not by the low-speed limit";
    // The low-speed period is one second; an earlier end would mean that the body was cut for
    // something else. The 100 ms below it allow for differences between the clocks.
    EXPECT_GE(took, 900ms);

    begin = Clock::now();
    std::stringstream stream;
    EXPECT_FALSE(ina.DownloadFile(server.Url(), stream));
    // A download tells no reason for its failure, so the time has to show which limit ended it.
    EXPECT_LT(Clock::now() - begin, limits.DownloadDeadline) << "cut by the deadline, not by the low-speed limit";
}

TEST(INA, ABodyThatNeverEndsIsCutAtTheDeadline) {
    // Fast enough for the low-speed limit, small enough for the cap, never ending.
    RawServer server({RawServer::Endless("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", std::string(1024, 'x'), 50ms)});
    TINA ina;
    auto limits = SmallLimits();
    // At 1024 bytes each 50 ms about 20 KB arrive in a second: well above the 100 bytes of the
    // low-speed limit, and far from 100 MiB when the deadline comes.
    limits.MaxAnswerBytes = limits.MaxDownloadBytes = 100 << 20;
    limits.RequestDeadline = limits.DownloadDeadline = limits.UploadAnswerTime = 1000ms;
    ina.SetLimits(limits);
    // The body never ends: only the deadline can end each request, and none ends before it.
    auto begin = Clock::now();
    const auto error = ErrorOf([&] { ina.SendHTTPRequest(server.Url(), "<a/>"); });
    auto took = Clock::now() - begin;
    EXPECT_EQ(error.Code, 40);
    EXPECT_NE(error.Detail.find("time limit"), std::string::npos) << error.Detail;
    EXPECT_GE(took, 900ms);

    begin = Clock::now();
    std::stringstream stream;
    EXPECT_FALSE(ina.DownloadFile(server.Url(), stream));
    EXPECT_GE(Clock::now() - begin, 900ms);

    TUVOUploadInfo info;
    info.URL = server.Url();
    info.FileName = labtest::MakeFile("p.jpg", 1000).string();
    begin = Clock::now();
    // The picture is small and quickly sent; it is the answer that never ends, so the time allowed
    // for the answer has to cut it.
    const auto uploadError = ErrorOf([&] { ina.UploadFile(info); });
    EXPECT_EQ(uploadError.Code, 40);
    EXPECT_GE(Clock::now() - begin, 900ms);
}

TEST(INA, TheRequestLockIsNeverHeldOrAwaitedPastADeadline) {
    const auto endlessAnswer = [] {
        return RawServer::Endless("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", std::string(1024, 'x'), 50ms);
    };
    auto lab = labtest::StartServer(false);
    auto limits = SmallLimits();
    limits.MaxAnswerBytes = 100 << 20;

    // A request whose deadline comes before the line is free gives up at its deadline: the one
    // on the line, with a deadline far off, still holds it then.
    {
        // Held by a pointer so that the server can be destroyed in the middle of the test, which
        // is how the first request is ended.
        auto endless = std::make_unique<RawServer>(std::vector<RawServer::Answer>{endlessAnswer()});
        TINA holder;
        limits.RequestDeadline = testsupport::WaitBound();
        holder.SetLimits(limits);
        // A client of its own, not a second request on the first: the line for XML requests is
        // shared between all TINA objects in the process, and that sharing is what is tested.
        TINA waiter;
        limits.RequestDeadline = 400ms;
        waiter.SetLimits(limits);
        std::atomic<bool> holding{true};
        std::thread first([&] {
            ErrorOf([&] { holder.SendHTTPRequest(endless->Url(), "<a/>"); });
            holding = false;
        });
        // The second request may start only when the first is at its server and so has the line;
        // otherwise it could get the line itself and succeed.
        EXPECT_TRUE(testsupport::WaitUntil([&] { return endless->Connections() > 0; }))
            << testsupport::Awaited("the first request to take the line");
        const auto asked = Clock::now();
        const auto error = ErrorOf([&] { waiter.SendHTTPRequest(lab->BaseUrl() + "/echo", "<w/>"); });
        EXPECT_EQ(error.Code, 40);
        EXPECT_NE(error.Detail.find("time limit"), std::string::npos) << error.Detail;
        EXPECT_GE(Clock::now() - asked, 400ms);
        // The first request must still be running now. If it were over, the waiter might have
        // failed only after the line became free.
        EXPECT_TRUE(holding.load()) << "the waiter waited for the line, not for its deadline";
        // Before the join: the deadline of the first request is far off, and without the end of
        // its body the join would wait for that.
        endless.reset();  // the body ends: the first request with it
        first.join();
    }

    // One with time enough gets the line once the request on it is cut at its deadline.
    RawServer endless({endlessAnswer()});
    TINA holder;
    // The holder now has the short deadline and the waiter the long one, the reverse of the first
    // part, so the line becomes free while the waiter still has time.
    limits.RequestDeadline = 1500ms;
    holder.SetLimits(limits);
    TINA patient;
    limits.RequestDeadline = testsupport::WaitBound();
    patient.SetLimits(limits);
    TUVOError held;
    std::thread first([&] { held = ErrorOf([&] { holder.SendHTTPRequest(endless.Url(), "<a/>"); }); });
    EXPECT_TRUE(testsupport::WaitUntil([&] { return endless.Connections() > 0; }))
        << testsupport::Awaited("the first request to take the line");
    // Succeeds only if the request cut at its deadline gives the line back; a lock kept after the
    // failure would make this one run into its own time limit.
    EXPECT_EQ(patient.SendHTTPRequest(lab->BaseUrl() + "/echo", "<b/>"), "<b/>");
    first.join();
    EXPECT_EQ(held.Code, 40);
    EXPECT_NE(held.Detail.find("time limit"), std::string::npos) << held.Detail;
}

TEST(INA, FileAndFieldNamesAreEscapedAsBrowsersDo) {
    auto server = labtest::StartServer(false);
    TINA ina;
    // A name with the characters that could break the header: a quote would end the name early and
    // a line break the header line. Quote, CR and LF become %22, %0D and %0A, while the backslash
    // stays as it is.
    const std::string name = "Bild \"1\"\\x\r\n.jpg";
    const auto file = testsupport::TempFolder() / name;
    testsupport::WriteFile(file, "JPEG");
    TUVOUploadInfo info;
    info.URL = server->BaseUrl() + "/upload";
    info.FileName = file.string();
    info.ContentType = "image/jpeg";
    info.Params = {{"a\"b\\c", "1"}};
    ina.UploadFile(info);

    const std::string raw = server->LastRequestBytes();
    EXPECT_NE(raw.find("Content-Disposition: form-data; name=\"a%22b\\c\"\r\n\r\n1\r\n"), std::string::npos) << raw;
    EXPECT_NE(raw.find("; filename=\"Bild %221%22\\x%0D%0A.jpg\"\r\nContent-Type: image/jpeg\r\n"), std::string::npos)
        << raw;
    const auto uploads = server->Uploads();
    ASSERT_EQ(uploads.size(), 1u);
    ASSERT_EQ(uploads[0].size(), 3u);
    // The receiver leaves the escapes as they came, so the names are compared in their escaped
    // form.
    EXPECT_EQ(uploads[0][0].Name, "a%22b\\c");
    EXPECT_EQ(uploads[0][1].FileName, "Bild %221%22\\x%0D%0A.jpg");
    EXPECT_EQ(uploads[0][1].Content, "JPEG");
}

}  // namespace

namespace {

// A port on which nobody listens.
int UnusedPort() {
    int port = 0;
    // Port 0 lets the system choose a free port. Closing the socket again leaves a number at which
    // a connection is refused.
    const int fd = labserver::ListenLoopback(0, &port);
    ::close(fd);
    return port;
}

}  // namespace

TEST(INA, EachNetworkFailureIsToldInTheCustomersWordsAndItsDetailGoesToTheLog) {
    auto plain = labtest::StartServer(false);
    auto strange = labtest::StartServer(true, &labtest::Pki().UnknownCa);
    auto secure = labtest::StartServer(true);
    labserver::ConnectProxy proxy("user", "secret");
    // Takes the request, then keeps silent.
    RawServer silent({[](RawServer& server, int) { server.Pause(10s); }});
    // Ends like a head of headers but has no status line, which makes it a broken answer and not a
    // failure of the connection.
    RawServer garbage({RawServer::Bytes("this is no answer\r\n\r\n")});
    struct Case {
        const char* kind;
        std::function<std::string()> url;  // the failure armed, where the address is asked for
        int textId;
        const char* detail;  // in the log's words
        std::string proxyPassword = {};
    };
    // The text id is what the customer reads, the detail what the log keeps. Two rows share 61602:
    // a connection that breaks during the request and one that breaks in the handshake are the
    // same to the customer, and the log tells them apart. "No secure connection" speaks https to a
    // server that answers in plain http.
    const std::vector<Case> cases = {
        {"no connection", [] { return "http://127.0.0.1:" + std::to_string(UnusedPort()) + "/echo"; }, 61601,
         "No connection to the server could be made"},
        {"connection reset",
         [&] {
             plain->ArmFault({FaultKind::Reset, FaultSide::Request, 20, 1});
             return plain->BaseUrl() + "/echo";
         },
         61602, ""},
        {"connection cut in the secure handshake",
         [&] {
             secure->ArmFault({FaultKind::Truncate, FaultSide::Response, 100, 1});
             return secure->BaseUrl() + "/echo";
         },
         61602, "broke off while the secure connection was set up"},
        {"time-out", [&] { return silent.Url("/"); }, 61603, "too slowly"},
        {"certificate refused", [&] { return strange->BaseUrl() + "/echo"; }, 61604,
         "certificate was not accepted"},
        {"no secure connection", [&] { return "https://127.0.0.1:" + std::to_string(plain->Port()) + "/echo"; },
         61605, "secure connection could not be set up"},
        {"proxy refused", [&] { return secure->BaseUrl() + "/echo"; }, 61606, "proxy server refused", "wrong"},
        {"server error", [&] { return plain->BaseUrl() + "/status/500"; }, 61607, "The server answered 500"},
        {"broken answer", [&] { return garbage.Url("/"); }, 61608, "answer is broken"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        TINA ina;
        ina.SetTrustFile(labtest::TrustFile());
        ina.SetLimits(SmallLimits());
        if (!c.proxyPassword.empty())
            ina.SetProxy("127.0.0.1", proxy.Port(), "user", c.proxyPassword);
        // The address is asked for inside the call, so a fault is armed right before the request
        // that is to meet it and cannot hit an earlier one.
        const auto error = ErrorOf([&] { ina.SendHTTPRequest(c.url(), "<a/>"); });
        EXPECT_EQ(error.Code, 40) << "a failure of the line keeps its code, and with it Abbrechen and Wiederholen";
        const auto table = GermanResString(c.textId);
        ASSERT_TRUE(table.has_value());
        // The customer's text comes from the resource table by its id and holds nothing of the
        // detail, while the log line below must hold both the detail and the place.
        EXPECT_EQ(ErrorToText(error), *table) << error.Detail;
        EXPECT_NE(error.Detail.find(c.detail), std::string::npos) << error.Detail;
        const std::string logged = FormatErrorMessage(error, true);
        EXPECT_NE(logged.find(error.Detail), std::string::npos) << logged;
        EXPECT_NE(logged.find("@INA.TINA.SendHTTPRequest"), std::string::npos) << logged;
    }
    // A failure of no kind of its own is the general text, never the transport's words.
    TUVOError other{40, "INA.TINA.SendHTTPRequest", "The connection was closed while the request ran: http://x/",
                    "ECommunicationError"};
    // Code and place are the same as in the cases above, so these two cannot be what decides the
    // text. A detail of no known kind falls back to the general message.
    EXPECT_EQ(ErrorToText(other),
              "Kommunikationsproblem mit dem Server (Code 2099). Bitte versuchen Sie es später noch einmal.");
}

TEST(INA, AFileNameOfAnotherCodePageGoesAsUtf8ThatPythonsMultipartParsersRead) {
    // The cgi package is gone from newer Python releases, so both imports are tried first and the
    // test is skipped where one fails.
    if (std::system("python3 -c 'import email, cgi' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3 with its email and cgi packages is not on this machine";
    auto server = labtest::StartServer(false);
    TINA ina;
    // "Bild_Müller_été.jpg" as a disk written elsewhere holds it: in Windows-1252 bytes.
    const std::string latin1 = "Bild_M\xfcller_\xe9t\xe9.jpg";
    const std::string utf8 = "Bild_Müller_été.jpg";
    const std::string content("\xff\xd8\xff\xe0 JPEG \xe4\xfc\r\n--\r\n\0end", 26);
    const auto file = testsupport::TempFolder() / latin1;
    testsupport::WriteFile(file, content);
    TUVOUploadInfo info;
    info.URL = server->BaseUrl() + "/upload";
    info.FileName = file.string();
    info.ContentType = "image/jpeg";
    info.Params = {{"uplid", "U7"}};
    ina.UploadFile(info);

    // The lab's receiver reads the name as UTF-8 and the bytes as they were.
    const auto uploads = server->Uploads();
    ASSERT_EQ(uploads.size(), 1u);
    ASSERT_EQ(uploads[0].size(), 3u);
    EXPECT_EQ(uploads[0][1].FileName, utf8);
    EXPECT_EQ(uploads[0][1].Content, content);

    // The body as it went over the line, read by Python's parsers.
    const std::string raw = server->LastRequestBytes();
    const auto headEnd = raw.find("\r\n\r\n");
    ASSERT_NE(headEnd, std::string::npos);
    const std::string head = raw.substr(0, headEnd);
    const std::string marker = "Content-Type: multipart/form-data; boundary=";
    const auto at = head.find(marker);
    ASSERT_NE(at, std::string::npos);
    const std::string boundary = head.substr(at + marker.size(), head.find("\r\n", at) - at - marker.size());
    const auto body = testsupport::TempFolder() / "body.bin";
    // The body alone goes to the file. The script gets the boundary as an argument and puts the
    // Content-Type header in front again, since the parsers need it to find the parts.
    testsupport::WriteFile(body, raw.substr(headEnd + 4));
    const auto script = testsupport::TempFolder() / "read.py";
    // Reads the same body with the email package under two policies and with cgi, and writes one
    // line for each: the parser, the file name it found and the MD5 of the content. The lines go
    // to a file because std::system returns only the exit status.
    testsupport::WriteFile(script, R"(import sys, io, email, email.policy, hashlib, warnings
warnings.simplefilter("ignore")
import cgi
body = open(sys.argv[1], "rb").read()
boundary = sys.argv[2]
head = ("Content-Type: multipart/form-data; boundary=" + boundary + "\r\n\r\n").encode()
out = []
for policy in (email.policy.HTTP, email.policy.default):
    message = email.message_from_bytes(head + body, policy=policy)
    for part in message.get_payload():
        if part.get_param("name", header="content-disposition") == "filename":
            out.append("email %s|%s" % (part.get_filename(), hashlib.md5(part.get_payload(decode=True)).hexdigest()))
form = cgi.FieldStorage(fp=io.BytesIO(body), environ={"REQUEST_METHOD": "POST",
    "CONTENT_TYPE": "multipart/form-data; boundary=" + boundary, "CONTENT_LENGTH": str(len(body))})
out.append("cgi %s|%s" % (form["filename"].filename, hashlib.md5(form["filename"].value).hexdigest()))
open(sys.argv[3], "w", encoding="utf-8").write("\n".join(out) + "\n")
)");
    const auto result = testsupport::TempFolder() / "names.txt";
    // The quotes keep the shell from splitting or expanding the paths and the boundary.
    const std::string command = "python3 '" + script.string() + "' '" + body.string() + "' '" + boundary + "' '" +
                                result.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::string md5;
    // Written in lower case with the high half of each byte first, as Python's hexdigest does, so
    // the two can be compared as text.
    for (uint8_t byte : platform::crypto::Md5(content)) {
        static const char hex[] = "0123456789abcdef";
        md5 += hex[byte >> 4];
        md5 += hex[byte & 15];
    }
    // Three equal results, two from email and one from cgi: every parser must find the UTF-8 name
    // and the unchanged bytes.
    EXPECT_EQ(testsupport::ReadFile(result), "email " + utf8 + "|" + md5 + "\nemail " + utf8 + "|" + md5 + "\ncgi " +
                                                 utf8 + "|" + md5 + "\n");
    // The extended form beside the plain one, for the parsers that read only that.
    EXPECT_NE(raw.find("filename=\"" + utf8 + "\"; filename*=UTF-8''Bild_M%C3%BCller_%C3%A9t%C3%A9.jpg\r\n"),
              std::string::npos)
        << raw.substr(0, 600);
}
