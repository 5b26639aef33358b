// The image server on camera-sized pictures, side by side with the programs a
// user would compare it with, started in the same run:
//   (a) a folder scan to the finished list, against one vipsheader over the files;
//   (b) the 384 cache on one core against vipsthumbnail --size 384 (one thread)
//       and djpeg -scale 1/8, and on all cores;
//   (c) the 96 cache, served from the EXIF thumbnails;
//   (d) 48 urgent requests after a scan on 4 workers, with the main thread's
//       look-ups timed meanwhile;
//   (e) resident memory with full caches, at the default budgets and with both
//       caps at 64 MB (each in a fresh process).
// Every figure is printed warm (files in the page cache) and cold (the files'
// cached pages dropped first).
//
//   bench_imageserver [folder=$TMPDIR/albaro-bench-imageserver]
//
// The pictures (200 of 4000 x 3000 with an EXIF thumbnail, each under ten
// names: 2,000 files) are made once and kept in the folder for later runs.
#include "bench/BenchSize.h"
#include "pictures/ImageUtils.h"
#include "pictures/imageserver/BitmapCache.h"
#include "pictures/imageserver/ImageServer.h"
#include "platform/exif/Exif.h"
#include "platform/graphics/JpegCodec.h"
#include "platform/messages/Messages.h"
#include "platform/process/Process.h"

#include <QImage>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
namespace msg = platform::messages;
using Clock = std::chrono::steady_clock;

namespace {

// Each SmokeSize call gives the full-size figure and a smaller one for the smoke run. Both sizes
// are 4:3, which the EXIF thumbnail's 160 x 120 relies on.
const int kWidth = bench::SmokeSize(4000, 800), kHeight = bench::SmokeSize(3000, 600);
// The scan is expected to list kPictures * kNames files: 200 x 10 = 2,000, or 20 x 10 = 200 with
// the smaller figure.
const int kPictures = bench::SmokeSize(200, 20), kNames = 10;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// The same seed gives the same picture. Gradients with noise of 0 to 11 on top give the JPEG coder
// detail to work on, which a flat picture would not.
QImage MakePicture(unsigned seed) {
    QImage image(kWidth, kHeight, QImage::Format_RGB888);
    std::minstd_rand noise(seed);
    for (int y = 0; y < kHeight; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < kWidth; ++x) {
            const int n = static_cast<int>(noise() % 12);
            // The seed shifts red by 13 a picture, modulo 256, so seeds below 256 all get
            // different shifts. With seed 1 and x = 2000 of 4000 the value is 127 + 13 + n, that
            // is 140 to 151.
            row[3 * x] = static_cast<uchar>((x * 255 / kWidth + n + seed * 13) & 0xFF);
            row[3 * x + 1] = static_cast<uchar>((y * 255 / kHeight + n) & 0xFF);
            row[3 * x + 2] = static_cast<uchar>(((x ^ y) >> 4) + n);
        }
    }
    return image;
}

// Both lists hold full paths. The names of one picture are hard links to one file, so they share
// its cached pages.
struct Pictures {
    std::vector<std::string> all;       // 2,000 names
    std::vector<std::string> distinct;  // one name of each picture
};

// Works in two stages: threads make the missing originals, then this thread adds the missing links
// and builds the lists. What an earlier run finished is found by name and kept.
Pictures Prepare(const fs::path& folder, unsigned threads) {
    fs::create_directories(folder);
    Pictures pictures;
    std::vector<std::string> originals;
    for (int i = 0; i < kPictures; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "photo%03d_0.jpg", i);
        originals.push_back((folder / name).string());
    }
    std::atomic<int> next{0};
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            // The atomic counter hands each index to one worker, so no two write the same file.
            // The list of originals is only read while the workers run.
            for (int i = next++; i < kPictures; i = next++) {
                if (fs::exists(originals[i]))
                    continue;
                const QImage picture = MakePicture(static_cast<unsigned>(i));
                // The picture gets its final name only after the JPEG and its EXIF fields are
                // written. A run broken off halfway leaves a ".part" file, which the exists check
                // above does not take for a finished picture.
                const std::string temp = originals[i] + ".part";
                platform::graphics::SaveJpeg(picture, temp, 90);
                platform::exif::ExifFields fields;
                fields.Make = "Albaro Optics";
                fields.Model = "Bench Camera";
                fields.DateTime = "2007:08:01 10:00:00";
                fields.DateTimeOriginal = "2006:07:15 13:05:09";
                // 160 x 120 has the same 4:3 shape as the picture, so ignoring the aspect ratio
                // distorts nothing.
                fields.ThumbnailJpeg = platform::graphics::EncodeJpeg(
                    picture.scaled(160, 120, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), 85);
                platform::exif::WriteExifFields(temp, fields);
                fs::rename(temp, originals[i]);
            }
        });
    // All originals must be in place before the loop below links to them.
    for (auto& w : workers)
        w.join();
    for (int i = 0; i < kPictures; ++i) {
        pictures.distinct.push_back(originals[i]);
        for (int k = 0; k < kNames; ++k) {
            char name[48];
            std::snprintf(name, sizeof name, "photo%03d_%d.jpg", i, k);
            const fs::path path = folder / name;
            // Name 0 is the original itself; only names 1 to 9 need a link.
            if (k > 0 && !fs::exists(path))
                fs::create_hard_link(originals[i], path);
            pictures.all.push_back(path.string());
        }
    }
    std::sort(pictures.all.begin(), pictures.all.end());
    return pictures;
}

// Reads each file to its end and throws the bytes away, which leaves its pages in the page cache.
// A file that cannot be opened is passed over.
void Warm(const std::vector<std::string>& files) {
    std::vector<char> buffer(1 << 16);
    for (const auto& f : files) {
        const int fd = ::open(f.c_str(), O_RDONLY);
        while (fd >= 0 && ::read(fd, buffer.data(), buffer.size()) > 0) {
        }
        if (fd >= 0)
            ::close(fd);
    }
}

// Drops the files' pages from the page cache (clean pages need no privileges).
void Cool(const std::vector<std::string>& files) {
    // The sync has to come first: POSIX_FADV_DONTNEED leaves dirty pages in the cache, so pictures
    // just written would stay there. Offset 0 with length 0 means the whole file.
    for (const auto& f : files) {
        const int fd = ::open(f.c_str(), O_RDONLY);
        if (fd < 0)
            continue;
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

// Runs a program with its standard output sent to /dev/null; seconds, or -1 when it failed.
double RunQuietly(const std::string& program, const std::vector<std::string>& args) {
    // Text still in stdio's buffer must go out now; if it were flushed while descriptor 1 points
    // to /dev/null it would be lost.
    std::fflush(stdout);
    // Descriptor 1 is swapped in this process just long enough for the program to start with it,
    // then put back from this copy. Standard error is left as it is.
    const int saved = ::dup(1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    const auto start = Clock::now();
    // Stays -1 when the start throws. The exception is caught here so that the lines restoring
    // standard output still run before the function returns.
    int pid = -1;
    try {
        pid = platform::process::StartProgram(program, args);
    } catch (const std::exception&) {
    }
    ::dup2(saved, 1);
    ::close(saved);
    ::close(null);
    if (pid < 0)
        return -1;
    const int code = platform::process::WaitForProgram(pid);
    const double seconds = Seconds(start);
    return code == 0 ? seconds : -1;
}

// Serves this thread's message calls until the condition holds, or returns false after the limit.
// The condition is tested many times and is also handed to the wait, so one with side effects must
// allow for any number of tests.
bool Pump(const std::function<bool()>& done, double limitSeconds = 600) {
    const auto start = Clock::now();
    while (!done()) {
        if (Seconds(start) > limitSeconds)
            return false;
        msg::ProcessPendingCalls();
        msg::WaitServingCalls(done, std::chrono::milliseconds(1));
    }
    // Calls already queued when the condition came true are run before the caller goes on.
    msg::ProcessPendingCalls();
    return true;
}

// (a)
double OurScan(const fs::path& folder) {
    TImageServerOptions options;
    options.WatchFolders = false;
    options.PreloadWorkers = 1;
    auto server = TImageServer::Create(options);
    TScanSettings settings;
    settings.Directory = folder.string();
    bool done = false;
    // The flag is a plain bool shared with the condition given to Pump, so the callback has to run
    // on this thread.
    settings.OnScanDone = [&](TImageServer&) { done = true; };
    // The clock starts after the server is made, so its set-up is not counted as scanning.
    const auto start = Clock::now();
    server->StartDirectoryScan(settings, false);
    Pump([&] { return done; });
    const double seconds = Seconds(start);
    // A wrong count is reported beside the figure, since a scan that lists too few files would
    // look fast.
    if (server->Images().Count() != kPictures * kNames)
        std::fprintf(stderr, "the scan listed %d pictures\n", server->Images().Count());
    return seconds;
}

// Seconds per picture to fill a cache of the size with the files on the given number of workers.
double FillCache(int32_t size, const std::vector<std::string>& files, int32_t workers) {
    TPreloadFSBMCache cache(size, nullptr, workers);
    // With no real limit on bytes the cache has no need to drop pictures, so its count can be
    // compared with the number of files at the end.
    cache.SetMaxBytes(INT64_MAX);
    const auto start = Clock::now();
    for (const auto& f : files)
        cache.AddRequest(f, TImageRequest{}, rkNormal);
    // The requests name no requester, so completion is found by polling: as many decodes as files,
    // and nothing left in the queue.
    Pump([&] { return cache.DecodeCount() >= static_cast<int64_t>(files.size()) && cache.QueuedCount() == 0; });
    const double seconds = Seconds(start);
    if (cache.Count() != static_cast<int32_t>(files.size()))
        std::fprintf(stderr, "only %d of %zu pictures decoded\n", cache.Count(), files.size());
    // This is elapsed time divided by pictures, not processor time: 200 pictures in 5 s give 0.025
    // s with any number of workers. That makes the figures for one and for all cores divide into a
    // speed-up.
    return seconds / files.size();
}

double VipsThumbnailPerPicture(const std::vector<std::string>& files, const fs::path& out) {
    fs::create_directories(out);
    // Set in this process before the start so that the program can inherit it, and removed again
    // afterwards.
    setenv("VIPS_CONCURRENCY", "1", 1);
    // vipsthumbnail puts each input's base name in place of %s. The .v ending selects libvips' own
    // uncompressed format, so the figure holds no JPEG encoding. One process takes all files,
    // which spreads its start-up over them.
    std::vector<std::string> args = {"--size", "384", "-o", (out / "%s.v").string()};
    args.insert(args.end(), files.begin(), files.end());
    const double seconds = RunQuietly("/usr/bin/vipsthumbnail", args);
    unsetenv("VIPS_CONCURRENCY");
    return seconds < 0 ? -1 : seconds / files.size();
}

// Starts one process per file, so each picture's figure includes a program start. At 1/8 a 4000 x
// 3000 picture comes out as 500 x 375. The first failure gives up the whole figure.
double DjpegPerPicture(const std::vector<std::string>& files) {
    const auto start = Clock::now();
    for (const auto& f : files)
        if (RunQuietly("/usr/bin/djpeg", {"-scale", "1/8", "-outfile", "/dev/null", f}) < 0)
            return -1;
    return Seconds(start) / files.size();
}

// Says that every picture is still needed, so no request is given up on its answer, and counts the
// pictures reported as painted. UrgentRequests waits on that count.
class TCountingRequester : public IImageRequester {
public:
    bool QueryImageNeed(uintptr_t, int32_t, bool) override { return true; }
    void ImagePainted(uintptr_t, int32_t) override { ++painted; }
    int painted = 0;
};

// (d): seconds until all 48 are served, and the 99th percentile of the look-ups in milliseconds.
std::pair<double, double> UrgentRequests(const fs::path& folder, const std::vector<std::string>& wanted) {
    // The scan is finished first and is not part of the result; the clock for the requests starts
    // after it.
    TImageServerOptions options;
    options.WatchFolders = false;
    options.PreloadWorkers = 4;
    auto server = TImageServer::Create(options);
    TScanSettings settings;
    settings.Directory = folder.string();
    bool done = false;
    settings.OnScanDone = [&](TImageServer&) { done = true; };
    server->StartDirectoryScan(settings, false);
    Pump([&] { return done; });

    auto requester = std::make_shared<TCountingRequester>();
    std::vector<double> lookups;
    // Times only how long GetBitmap holds the calling thread, in milliseconds. Its result is
    // dropped, because arrival is seen through the requester.
    auto timedLookup = [&](const std::string& file) {
        const auto start = Clock::now();
        server->GetBitmap(file, 384, false, TImageRequest{requester, 1, 1});
        lookups.push_back(Seconds(start) * 1000);
    };
    const auto start = Clock::now();
    for (const auto& f : wanted)
        timedLookup(f);
    size_t next = 0;
    // The condition does work of its own: each test makes one more timed look-up, going round the
    // wanted list. The list must not be empty, or the remainder would divide by zero.
    Pump([&] {
        // A view repainting meanwhile asks for the same pictures again.
        timedLookup(wanted[next++ % wanted.size()]);
        return requester->painted >= static_cast<int>(wanted.size());
    });
    const double seconds = Seconds(start);
    std::sort(lookups.begin(), lookups.end());
    // With 1,000 sorted look-ups this takes index 990. With 48 it takes 48 * 99 / 100 = 47, the
    // slowest one.
    const double p99 = lookups[std::min(lookups.size() - 1, lookups.size() * 99 / 100)];
    return {seconds, p99};
}

// The VmRSS line gives kilobytes, hence the factor 1024. The number starts after the six
// characters of "VmRSS:"; atoll skips the blanks before it and stops at the unit. Without such a
// line the result is 0.
int64_t ResidentBytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atoll(line.c_str() + 6) * 1024;
    return 0;
}

// (e), in its own process: fills both caches with every file; prints RSS and the caches' totals.
int MemoryRun(const fs::path& folder, int64_t cap) {
    // Both caches get the same cap. MemoryFigures starts this run through the --memory option and
    // passes the cap in bytes.
    TImageServerOptions options;
    options.WatchFolders = false;
    options.SmallCacheBytes = cap;
    options.LargeCacheBytes = cap;
    auto server = TImageServer::Create(options);
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(folder))
        files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        server->Preload(f, 96, TImageRequest{});
        server->Preload(f, 384, TImageRequest{});
    }
    int64_t peak = 0;
    const auto count = static_cast<int64_t>(files.size());
    // The peak is the highest of the readings taken at each test, so a rise between two tests can
    // be missed. The wait is on decodes rather than on pictures held, since a capped cache may not
    // keep them all.
    Pump([&] {
        peak = std::max(peak, ResidentBytes());
        return server->SmallCache().DecodeCount() >= count && server->LargeCache().DecodeCount() >= count;
    });
    peak = std::max(peak, ResidentBytes());
    // The order is fixed: resident, peak, small cache, large cache, all in bytes. MemoryFigures
    // reads the four numbers back in this order.
    std::printf("%lld %lld %lld %lld\n", static_cast<long long>(ResidentBytes()), static_cast<long long>(peak),
                static_cast<long long>(server->SmallCache().GetTotalBytes()),
                static_cast<long long>(server->LargeCache().GetTotalBytes()));
    return 0;
}

void MemoryFigures(const fs::path& folder, int64_t cap, const char* label) {
    const fs::path out = folder / ("memory" + std::to_string(cap) + ".txt");
    const std::string self = platform::process::ProgramFile().string();
    // The child writes its one line to a file: our own output stays readable.
    const std::string script = "\"" + self + "\" --memory " + std::to_string(cap) + " \"" + folder.string() + "\" > \"" +
                               out.string() + "\"";
    const double seconds = RunQuietly("/bin/sh", {"-c", script});
    long long rss = 0, peak = 0, small = 0, large = 0;
    std::FILE* in = std::fopen(out.c_str(), "r");
    // Counts as a success only if the child ended with code 0 and all four numbers were read.
    const bool ok = seconds >= 0 && in && std::fscanf(in, "%lld %lld %lld %lld", &rss, &peak, &small, &large) == 4;
    if (in)
        std::fclose(in);
    if (!ok) {
        std::printf("  %-34s failed\n", label);
        return;
    }
    const double mb = 1024.0 * 1024.0;
    // The process may use 64 MB beyond what its caches hold: two caches of 64 MB each allow 192
    // MB. The peak is held against this, not the final figure.
    const double allowed = (small + large) / mb + 64;
    std::printf("  %-34s resident %7.1f MB (peak %7.1f), caches %7.1f + %7.1f MB, allowed %7.1f MB  %s\n", label,
                rss / mb, peak / mb, small / mb, large / mb, allowed, peak / mb <= allowed ? "ok" : "OVER");
}

// Only prints: a goal not met does not change the exit code.
void Verdict(const char* what, bool ok) { std::printf("  -> %-52s %s\n", what, ok ? "ok" : "NOT MET"); }

}  // namespace

int main(int argc, char** argv) {
    platform::process::SetCommandLine(argc, argv);
    // Must come before the preparation below, so that the child goes straight to its measurement
    // and does not start the whole bench again.
    if (argc > 3 && std::string(argv[1]) == "--memory")
        return MemoryRun(argv[3], std::atoll(argv[2]));

    const char* tmp = std::getenv("TMPDIR");
    const fs::path root = argc > 1 ? fs::path(argv[1]) : fs::path(tmp ? tmp : "/tmp") / "albaro-bench-imageserver";
    // The pictures get a folder of their own, so vipsthumbnail's output in "vips" beside it is not
    // scanned with them.
    const fs::path folder = root / "pictures";
    // hardware_concurrency may return 0 when the number is unknown; with no threads Prepare would
    // make no pictures.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::printf("preparing %d pictures of %d x %d under %d names each in %s\n", kPictures, kWidth, kHeight, kNames,
                folder.string().c_str());
    const Pictures pictures = Prepare(folder, cores);
    const bool haveVips = fs::exists("/usr/bin/vipsheader") && fs::exists("/usr/bin/vipsthumbnail");
    const bool haveDjpeg = fs::exists("/usr/bin/djpeg");
    if (!haveVips || !haveDjpeg)
        std::printf("(libvips-tools and libjpeg-turbo-progs give the comparison figures)\n");

    for (const bool cold : {false, true}) {
        std::printf("\n=== %s (%u cores) ===\n", cold ? "cold: the files' pages dropped before each step" : "warm",
                    cores);
        // Called before each timed step, because a step that reads the files leaves them cached
        // and the next one would no longer start cold.
        auto prepare = [&](const std::vector<std::string>& files) {
            if (cold)
                Cool(files);
            else
                Warm(files);
        };

        // (a)
        prepare(pictures.all);
        const double scan = OurScan(folder);
        // -1 means not measured or failed. It is printed as it is, and the verdict that depends on
        // it is left out.
        double vipsHeader = -1;
        if (haveVips) {
            prepare(pictures.all);
            vipsHeader = RunQuietly("/usr/bin/vipsheader", pictures.all);
        }
        std::printf("(a) scan of %zu files to the list: %.3f s; vipsheader over them: %.3f s\n", pictures.all.size(),
                    scan, vipsHeader);
        if (vipsHeader > 0)
            Verdict("scan no slower than vipsheader", scan <= vipsHeader);

        // (b)
        prepare(pictures.distinct);
        const double one = FillCache(384, pictures.distinct, 1);
        prepare(pictures.distinct);
        const double all = FillCache(384, pictures.distinct, static_cast<int32_t>(cores));
        double vips = -1, djpeg = -1;
        if (haveVips) {
            prepare(pictures.distinct);
            vips = VipsThumbnailPerPicture(pictures.distinct, root / "vips");
        }
        if (haveDjpeg) {
            prepare(pictures.distinct);
            djpeg = DjpegPerPicture(pictures.distinct);
        }
        std::printf("(b) 384 cache, one core: %.1f ms a picture; vipsthumbnail --size 384: %.1f ms; "
                    "djpeg -scale 1/8: %.1f ms\n",
                    one * 1000, vips * 1000, djpeg * 1000);
        // With 0.040 s for one core and 0.00625 s for all, this prints 160 pictures/s and 6.40 x.
        // On 8 cores the goal below is 0.7 * 8 = 5.6, so that would pass.
        std::printf("    all %u cores: %.1f pictures/s (%.2f x one core)\n", cores, 1 / all, one / all);
        if (vips > 0)
            Verdict("one core no slower than vipsthumbnail", one <= vips);
        // A djpeg figure of 20 ms allows 24 ms here.
        if (djpeg > 0)
            Verdict("one core within 1.2 x djpeg -scale 1/8", one <= 1.2 * djpeg);
        Verdict("all cores at least 0.7 x cores x one core", one / all >= 0.7 * cores);

        // (c)
        prepare(pictures.distinct);
        const double small = FillCache(96, pictures.distinct, 1);
        std::printf("(c) 96 cache from EXIF thumbnails, one core: %.2f ms a picture\n", small * 1000);
        Verdict("under 5 ms a picture", small < 0.005);

        // (d)
        std::vector<std::string> wanted;
        // Each once: a picture asked for twice is painted once. The smoke run's few give fewer.
        for (size_t i = 0; i < 48 && i * 4 < pictures.distinct.size(); ++i)
            wanted.push_back(pictures.distinct[i * 4]);
        // Takes in every name, not just the wanted ones, because UrgentRequests scans the whole
        // folder before it asks for pictures.
        prepare(pictures.all);
        const auto [served, p99] = UrgentRequests(folder, wanted);
        std::printf("(d) %zu urgent requests on 4 workers after the scan: %.3f s; look-ups p99 %.3f ms\n", wanted.size(),
                    served, p99);
        Verdict("served within 0.6 s", served <= 0.6);
        Verdict("look-ups under 0.2 ms at p99", p99 < 0.2);
    }

    // (e)
    std::printf("\n(e) resident memory with both caches filled from all %zu files:\n", pictures.all.size());
    // Done once, outside the warm and cold rounds, since these runs measure memory and not time.
    Warm(pictures.all);
    MemoryFigures(folder, -1, "default budgets");
    MemoryFigures(folder, 64ll << 20, "both caps at 64 MB");
    return 0;
}
