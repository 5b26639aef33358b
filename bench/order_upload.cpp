// The upload of an online order through TXTCI::Upload against curl: an order of
// 100 files of 4 MB over HTTPS to the local lab server's upload listener, and curl
// posting the same files with the same form fields ("uplid", "filename", "dummy")
// to the same endpoint, in the same run. Goal: at least 0.9 of curl's rate.
// The runs alternate (ours, curl, our uploads alone), several rounds, best of each.
// Then one cut upload and its resume: the bytes sent twice (at most the cut file's
// size: a file is the protocol's unit) and the time until the resume's first byte
// leaves (goal: within 1 s).
// Run: taskset -c 2,3 build/bench/bench_order_upload [files] [MB per file] [rounds]
#include "bench/PeerRun.h"
#include "labserver/LabServer.h"
#include "ordering/HttpClient.h"
#include "ordering/OrderRecords.h"
#include "ordering/xtci/XTCI.h"
#include "platform/process/Process.h"
#include "platform/xml/Xml.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::string Exchange(const labserver::LabServer& server) {
    const std::string host = "127.0.0.1:" + std::to_string(server.Port());
    return R"(<xchgdata><protocol_config type="xtci" version="2.0" client_id="1001">)"
           R"(<servers use_ssl="true"><server controller_url=")" +
           host + labserver::XtciControllerPath + R"(" dtd_url=")" + server.BaseUrl() +
           R"(/xtci/dtd"/></servers><keyaccounts master_key_account_id="1">)"
           R"(<ka id="1" groupids="prints" maxorderitems="999"/></keyaccounts></protocol_config></xchgdata>)";
}

double Seconds(Clock::time_point begin) { return std::chrono::duration<double>(Clock::now() - begin).count(); }

}  // namespace

int main(int argc, char** argv) {
    const int fileCount = argc > 1 ? std::atoi(argv[1]) : 100;
    const int megabytes = argc > 2 ? std::atoi(argv[2]) : 4;
    // At least one round has to run: with none, the best times below would keep their 1e9 start
    // value and the rates would mean nothing.
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    // The cast comes before the multiplication, so the product is formed in size_t: 4 MB gives
    // 4,194,304 bytes, and 4096 MB would already overflow an int.
    const size_t fileSize = static_cast<size_t>(megabytes) * 1024 * 1024;

    // mkdtemp writes the unique suffix into this array, so it must be writable and not a string
    // literal. Everything the bench creates lies under this folder, which is removed at the end.
    char pattern[] = "/tmp/albaro-bench-XXXXXX";
    const fs::path folder = ::mkdtemp(pattern);
    const auto pki = labserver::MakeTestPki();
    // The same CA file goes to our client as its trust file and to curl as --cacert, so both work
    // against the same certificate.
    const fs::path ca = labserver::WriteTestPki(pki, folder / "tls");
    const fs::path orderFolder = folder / "tmp_order_bench";
    fs::create_directories(orderFolder);

    std::vector<labserver::XtciUploadFile> declared;
    // The fixed seed gives the same file contents in each run of the bench, and random bytes leave
    // nothing for compression to gain.
    std::mt19937_64 random(42);
    std::string data(fileSize, '\0');
    for (int i = 1; i <= fileCount; ++i) {
        // Fills the buffer eight bytes at a time. A whole number of megabytes divides by eight, so
        // no tail is left over.
        for (size_t j = 0; j + 8 <= data.size(); j += 8) {
            const uint64_t v = random();
            std::memcpy(&data[j], &v, 8);
        }
        const std::string name = "File_" + std::to_string(i) + ".jpg";
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before an upload reads it.
        std::ofstream(orderFolder / name, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
        declared.push_back({name, static_cast<int64_t>(fileSize), false});
    }

    labserver::LabServerOptions options;
    options.Https = true;
    options.Identity = pki.Server;
    options.DataFolder = folder / "lab";
    fs::create_directories(options.DataFolder);
    labserver::LabServer server(options);
    server.Start();
    // Megabytes of 1024 * 1024 bytes, for both sides: 100 files of 4 MB are 400.
    const double totalMb = static_cast<double>(fileSize) * fileCount / (1024.0 * 1024.0);

    // Declared before the protocol, which keeps a pointer to it: locals are destroyed in reverse
    // order, so the client outlives its user.
    TINA ina;
    ina.SetTrustFile(ca.string());
    RegisterXTCIProtocol();
    auto protocol = std::make_unique<TXTCI>();
    protocol->SetXChgDocument(platform::xml::Document::Parse(Exchange(server)));
    protocol->HTTPClient = &ina;
    protocol->InitXtciServers();
    // The lab takes the upload of a customer who logged in.
    TUVOUser customer;
    customer.Email = "bench@example.org";
    customer.Password = "Kennwort-1";
    protocol->UserRegistration(customer);
    protocol->UserLogin(customer.Email, customer.Password);
    // Taken after the login. The lab's declared files and upload ids below are all tied to this
    // session.
    const std::string session = protocol->GetSession();

    TUVOOrder order;
    order.OnlineOrder = true;
    order.OrderFolder = orderFolder.string();

    // One timed run through the protocol. The files are declared anew and the upload state is
    // cleared before the clock starts, so neither step counts and the run begins without the state
    // of an earlier one.
    auto ours = [&] {
        server.OrderUploads().DeclareFiles(session, declared);
        protocol->SetUploadState(nullptr);
        const auto begin = Clock::now();
        protocol->Upload(order);
        return Seconds(begin);
    };
    // One curl process sends the whole order, which lets it reuse its connection between files.
    // The upload ids are issued while the arguments are built, outside the timed part.
    auto curl = [&] {
        server.OrderUploads().DeclareFiles(session, declared);
        std::vector<std::string> args;
        for (int i = 0; i < fileCount; ++i) {
            // Starts a new request with its own form fields. The options are repeated behind it
            // because --next resets those that belong to a single request; 100 files need 99
            // separators.
            if (i > 0) args.push_back("--next");
            const std::string uplid = server.OrderUploads().IssueUplid(session, declared[i].Name);
            args.insert(args.end(), {"-s", "-S", "-f", "-o", "/dev/null", "--cacert", ca.string(), "-F",
                                     "uplid=" + uplid, "-F",
                                     "filename=@" + (orderFolder / declared[i].Name).string() + ";type=image/jpeg",
                                     "-F", "dummy=eof", server.UploadUrl()});
        }
        // The measured time includes starting the curl process and waiting for its end.
        const auto begin = Clock::now();
        const int code = platform::process::WaitForProgram(platform::process::StartProgram("/usr/bin/curl", args));
        const double seconds = Seconds(begin);
        if (code != 0) std::fprintf(stderr, "curl ended with %d\n", code);
        // Asks the lab about the last declared file as well, so the check does not rest on curl's
        // exit code alone.
        if (server.OrderUploads().Files(session).back().Complete == false)
            std::fprintf(stderr, "curl's files did not all arrive\n");
        return seconds;
    };

    // The uploads alone, as curl sends them: no upload control, no resume.dat.
    auto plain = [&] {
        // Prepares the ids and upload records first and times just the UploadFile calls. It uses
        // the same client as our full run, so the gap between the two shows what the protocol
        // adds.
        server.OrderUploads().DeclareFiles(session, declared);
        std::vector<TUVOUploadInfo> uploads;
        for (int i = 0; i < fileCount; ++i) {
            TUVOUploadInfo upload;
            upload.URL = server.UploadUrl();
            upload.FileName = (orderFolder / declared[i].Name).string();
            upload.ContentType = "image/jpeg";
            upload.Params = {{"uplid", server.OrderUploads().IssueUplid(session, declared[i].Name)}};
            uploads.push_back(upload);
        }
        const auto begin = Clock::now();
        for (const TUVOUploadInfo& upload : uploads)
            ina.UploadFile(upload);
        return Seconds(begin);
    };

    // Start values far above a real run, so the first round replaces them.
    double bestOurs = 1e9;
    double bestCurl = 1e9;
    double bestPlain = 1e9;
    // The three kinds take turns within a round, so a slow spell of the machine does not fall on
    // one of them alone. The minimum keeps the least disturbed run of each.
    for (int round = 0; round < rounds; ++round) {
        bestOurs = std::min(bestOurs, ours());
        bestCurl = std::min(bestCurl, curl());
        bestPlain = std::min(bestPlain, plain());
    }
    const double oursRate = totalMb / bestOurs;
    const double curlRate = totalMb / bestCurl;
    // The size cancels out, leaving curl's time over ours: 400 MB in 2.0 s against 1.6 s is 200 to
    // 250 MB/s, a ratio of 0.80 and a missed goal.
    const double ratio = oursRate / curlRate;
    std::printf("order upload %d x %d MB over https to 127.0.0.1, cores %s, best of %d alternating rounds, load %s\n",
                fileCount, megabytes, bench::CoreList(bench::AllowedCores()).c_str(), rounds,
                bench::LoadAverage().c_str());
    std::printf("  TXTCI::Upload %8.1f MB/s\n  curl -F       %8.1f MB/s\n  ratio         %8.2f (goal >= 0.90) %s\n",
                oursRate, curlRate, ratio, ratio >= 0.9 ? "ok" : "MISSED");
    std::printf("  the uploads alone (TINA::UploadFile as curl sends them) %.1f MB/s\n", totalMb / bestPlain);

    // Where the time between two files goes: the upload control and resume.dat.
    {
        TUVOOrderResume record;
        record.OrderFolder = orderFolder.string() + "/";
        auto begin = Clock::now();
        for (int i = 0; i < 100; ++i) {
            record.FilesDone = i;
            record.Save();
        }
        // Seconds for 100 calls times 10 are milliseconds per call: 0.05 s in total is 0.5 ms
        // each.
        const double flushed = Seconds(begin) * 10.0;
        begin = Clock::now();
        for (int i = 0; i < 100; ++i) {
            record.FilesDone = i;
            // The same record without the flush to the disk, to show how much of the first figure
            // the flush costs.
            record.Save(false);
        }
        const double save = Seconds(begin) * 10.0;
        server.OrderUploads().DeclareFiles(session, declared);
        begin = Clock::now();
        for (int i = 0; i < 100; ++i)
            protocol->Request<TXTCIUploadctrlRequest>(
                "Upload", [](TXTCIUploadctrlRequest& r) { r.SetAction("start"); }, [](const TXTCIResponse&) {},
                TXTCIFrame{false, true});
        const double control = Seconds(begin) * 10.0;
        // The baseline for the upload control: a tiny request over the same client, so the
        // difference is what the control request costs beyond a round trip.
        begin = Clock::now();
        for (int i = 0; i < 100; ++i)
            ina.SendHTTPRequest(server.BaseUrl() + "/echo", "<x/>");
        const double echo = Seconds(begin) * 10.0;
        // The protocol asks the server before every file and rewrites resume.dat
        // after it: curl's run does neither.
        std::printf("  per file: resume.dat %.2f ms (flushed to the disk, as the first one: %.2f ms), upload control "
                    "%.2f ms (an empty XML request %.2f ms)\n",
                    save, flushed, control, echo);
    }

    // One cut in the middle of the order, then the resume.
    server.OrderUploads().DeclareFiles(session, declared);
    protocol->SetUploadState(nullptr);
    // Counted from one, like the status index it is compared with below: of 100 files the 51st is
    // cut, after 2,097,152 of its 4,194,304 bytes, with 50 files before it.
    const int cutFile = fileCount / 2 + 1;
    const uint64_t cutAfter = fileSize / 2;
    server.ArmUploadFault({labserver::FaultKind::Reset, labserver::FaultSide::Request, cutAfter, 1, cutFile - 1});
    // Atomic, so the values stay sound whichever thread calls the status poster.
    std::atomic<int64_t> lastFileIndex{0};
    std::atomic<int64_t> sentOfCut{0};
    // Microseconds from the start of the resume; -1 means that no byte has been reported yet.
    std::atomic<int64_t> firstByteAt{-1};
    Clock::time_point resumeStart;
    ina.SetStatusPoster([&](uint8_t, const TUploadStatus& status) {
        // Keeps the highest progress reported for the cut file, turned from a fraction into bytes:
        // 0.5 of 4 MB is 2,097,152.
        if (status.FileIndex == static_cast<uint32_t>(cutFile) && firstByteAt < 0)
            sentOfCut = std::max<int64_t>(sentOfCut, static_cast<int64_t>(status.CurrentFileFraction * fileSize));
        lastFileIndex = status.FileIndex;
    });
    bool failed = false;
    // The armed reset should make this upload throw. The bench goes on either way and prints which
    // of the two happened.
    try {
        protocol->Upload(order);
    } catch (const std::exception&) {
        failed = true;
    }
    // Reads the resume record back from the order folder, as a new start of the program would have
    // to, and hands it over as shared state marked as resuming.
    auto resume = TUVOOrderResume::CreateFromFolder(orderFolder.string());
    std::shared_ptr<TUVOOrderResume> state(std::move(resume));
    state->Resuming = true;
    // Replaces the first poster, so the byte count of the cut file stays as it was at the cut. The
    // first fraction above zero fixes the time; later reports leave it alone.
    ina.SetStatusPoster([&](uint8_t, const TUploadStatus& status) {
        if (firstByteAt < 0 && status.CurrentFileFraction > 0)
            firstByteAt = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - resumeStart).count();
        (void)status;
    });
    // The difference to the count after the resume is the number of files sent again. With file 51
    // of 100 cut, files 51 to 100 remain, which makes 50.
    const size_t receivedBefore = server.OrderUploads().Received().size();
    resumeStart = Clock::now();
    TUVOOrder resumed;
    protocol->ResumeOnlineOrderCreation(resumed, state);
    // The posters capture locals of main by reference, and the client is destroyed after those
    // locals, so the callback is taken out here.
    ina.SetStatusPoster({});
    const size_t resent = server.OrderUploads().Received().size() - receivedBefore;
    std::printf("cut upload %d of %d after %llu bytes on the wire: %s; resume sent %zu files, order %s\n", cutFile,
                fileCount, static_cast<unsigned long long>(cutAfter), failed ? "failed as it should" : "NOT FAILED",
                resent, resumed.OrderNumber.c_str());
    std::printf("  bytes of the cut file sent twice %10lld (at most the file's %zu; reported before the cut)\n",
                static_cast<long long>(sentOfCut.load()), fileSize);
    std::printf("  resume's first byte after       %10.3f s (goal <= 1 s)\n", firstByteAt / 1e6);

    // The server's data folder lies inside the temporary folder, so the server stops before the
    // folder is deleted.
    server.Stop();
    fs::remove_all(folder);
    return 0;
}
