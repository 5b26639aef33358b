// Upload speed of TINA against curl: 50 files of 5 MB posted as multipart form data
// to the local lab server over HTTPS, both in the same run. Goal: at least 0.9 of
// curl's rate. Beside the rates, the client's processor time a picture (TINA's
// uploading thread, curl's process), which a loaded machine disturbs less.
// Run: build/bench/bench_upload [files] [MB per file]
#include "labserver/LabServer.h"
#include "ordering/HttpClient.h"
#include "platform/process/Process.h"

#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

// Makes the pictures, starts the server in this process, lets both clients post the same files in
// three alternating rounds, and turns the best times into rates.
int main(int argc, char** argv) {
    const int fileCount = argc > 1 ? std::atoi(argv[1]) : 50;
    const int megabytes = argc > 2 ? std::atoi(argv[2]) : 5;
    const size_t fileSize = static_cast<size_t>(megabytes) * 1024 * 1024;

    // mkdtemp replaces the six X in place, so the pattern has to be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/albaro-bench-XXXXXX";
    const fs::path folder = ::mkdtemp(pattern);
    const auto pki = labserver::MakeTestPki();
    const fs::path ca = labserver::WriteTestPki(pki, folder / "tls");

    std::vector<fs::path> files;
    // The fixed seed gives the same bytes on each run. A size in whole megabytes is a multiple of
    // 8, so the 8-byte steps fill the buffer with no tail left over.
    std::mt19937_64 random(42);
    std::string data(fileSize, '\0');
    for (int i = 0; i < fileCount; ++i) {
        for (size_t j = 0; j + 8 <= data.size(); j += 8) {
            const uint64_t v = random();
            std::memcpy(&data[j], &v, 8);
        }
        files.push_back(folder / ("picture" + std::to_string(i) + ".jpg"));
        // The temporary stream closes at the end of this statement, so the picture is written out
        // before a client opens it.
        std::ofstream(files.back(), std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    }

    labserver::LabServerOptions options;
    options.Https = true;
    options.Identity = pki.Server;
    labserver::LabServer server(options);
    server.Start();
    const std::string url = server.BaseUrl() + "/upload";
    const double totalMb = static_cast<double>(fileSize) * fileCount / (1024.0 * 1024.0);

    // Seconds of wall time and of the client's processor time.
    using Times = std::pair<double, double>;
    // Counts the calling thread only, which leaves out the processor time that other threads of
    // this process spend.
    auto threadCpu = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    };
    // The kernel adds a child to this counter only once it has been waited for, so the second
    // reading must come after WaitForProgram.
    auto childrenCpu = [] {
        rusage r{};
        getrusage(RUSAGE_CHILDREN, &r);
        return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
               static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) * 1e-6;
    };
    auto ours = [&]() -> Times {
        TINA ina;
        ina.SetTrustFile(ca.string());
        const double cpuBegin = threadCpu();
        const auto begin = std::chrono::steady_clock::now();
        for (int i = 0; i < fileCount; ++i) {
            TUVOUploadInfo info;
            info.URL = url;
            info.FileName = files[i].string();
            info.ContentType = "image/jpeg";
            info.Params = {{"fileid", std::to_string(i)}};
            // With 50 files of 5 MB, the file at i = 2 is number 3, with 10485760 of 262144000
            // bytes done before it.
            info.TotalBytes = fileSize * fileCount;
            info.BytesDoneBefore = fileSize * i;
            info.FileCount = fileCount;
            info.FileNumber = i + 1;
            ina.UploadFile(info);
        }
        return {std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count(),
                threadCpu() - cpuBegin};
    };
    auto curl = [&]() -> Times {
        std::vector<std::string> args;
        for (int i = 0; i < fileCount; ++i) {
            // --next starts a new request with its own options, so they are repeated for each file
            // while one curl process carries all the transfers.
            if (i > 0) args.push_back("--next");
            args.insert(args.end(), {"-s", "-S", "-f", "-o", "/dev/null", "--cacert", ca.string(), "-F",
                                     "fileid=" + std::to_string(i), "-F", "filename=@" + files[i].string() + ";type=image/jpeg", url});
        }
        const double cpuBegin = childrenCpu();
        const auto begin = std::chrono::steady_clock::now();
        const int code = platform::process::WaitForProgram(platform::process::StartProgram("/usr/bin/curl", args));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        if (code != 0) std::fprintf(stderr, "curl ended with %d\n", code);
        // The counter keeps growing over the rounds, so only the difference belongs to this run.
        return {seconds, childrenCpu() - cpuBegin};
    };

    // Start values that a real round undercuts. Wall and processor time take their minimum
    // separately, so the two may come from different rounds.
    Times bestOurs{1e9, 1e9};
    Times bestCurl{1e9, 1e9};
    for (int round = 0; round < 3; ++round) {
        const Times o = ours();
        const Times c = curl();
        bestOurs = {std::min(bestOurs.first, o.first), std::min(bestOurs.second, o.second)};
        bestCurl = {std::min(bestCurl.first, c.first), std::min(bestCurl.second, c.second)};
    }
    const double oursRate = totalMb / bestOurs.first;
    const double curlRate = totalMb / bestCurl.first;
    // Turns seconds for the whole set into milliseconds a picture: with 50 files the factor is 20,
    // so 0.5 s becomes 10 ms.
    const double perPicture = 1000.0 / fileCount;
    std::printf("upload %d x %d MB over https to 127.0.0.1 (best of 3)\n", fileCount, megabytes);
    std::printf("  TINA    %8.1f MB/s  %6.2f ms processor time a picture\n", oursRate, bestOurs.second * perPicture);
    std::printf("  curl -F %8.1f MB/s  %6.2f ms processor time a picture\n", curlRate, bestCurl.second * perPicture);
    std::printf("  ratio   %8.2f (goal >= 0.90)\n", oursRate / curlRate);
    server.Stop();
    fs::remove_all(folder);
    return 0;
}
