// The image server's folder scan of 20,000 picture files (the camera pictures'
// names and sizes, their EXIF blocks with thumbnails), as a whole process from
// its start to the finished list, beside "ls -l" of the same folder, in turn,
// the order swapped every round. Printed: wall and processor time (minimum and
// median) of both, per file, and their ratio. Goal: wall time at most twice
// that of ls -l. The files are made once and kept (40 pictures, each under 500
// names; page cache warm).
//
//   taskset -c 2,3 build/bench/bench_folderscan [rounds=5] [folder=$TMPDIR/albaro-bench-folderscan]
#include "bench/BenchSize.h"
#include "bench/NoisePicture.h"
#include "bench/PeerCompare.h"
#include "pictures/imageserver/ImageServer.h"
#include "platform/exif/Exif.h"
#include "platform/graphics/JpegCodec.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The smoke run: 25 files in all.
const int kPictures = bench::SmokeSize(40, 5);
const int kNames = bench::SmokeSize(500, 5);

void Prepare(const fs::path& folder) {
    fs::create_directories(folder);
    std::vector<std::string> originals;
    for (int i = 0; i < kPictures; ++i)
        originals.push_back((folder / ("IMG_" + std::to_string(1000 + i) + "_000.JPG")).string());
    for (int i = 0; i < kPictures; ++i) {
        if (!fs::exists(originals[i])) {
            const QImage picture = bench::NoisePicture(bench::SmokeSize(4000, 800), bench::SmokeSize(3000, 600), static_cast<unsigned>(i));
            const std::string temp = originals[i] + ".part";
            platform::graphics::SaveJpeg(picture, temp, 90);
            platform::exif::ExifFields fields;
            fields.Make = "Albaro Optics";
            fields.Model = "Bench Camera";
            fields.DateTime = "2007:08:01 10:00:00";
            fields.DateTimeOriginal = "2006:07:15 13:05:09";
            fields.ThumbnailJpeg = platform::graphics::EncodeJpeg(
                picture.scaled(160, 120, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), 85);
            platform::exif::WriteExifFields(temp, fields);
            fs::rename(temp, originals[i]);
        }
        for (int k = 1; k < kNames; ++k) {
            char name[64];
            std::snprintf(name, sizeof name, "IMG_%d_%03d.JPG", 1000 + i, k);
            const fs::path path = folder / name;
            if (!fs::exists(path))
                fs::create_hard_link(originals[i], path);
        }
    }
}

// Our side, in a process of its own: "--run DIR COUNT": the scan to the finished list; fails unless
// it lists COUNT pictures. The list arrives on the main thread as a posted call, which the program's
// event loop runs at once (a loop that looked at the queue every few milliseconds kept it waiting).
int RunOurs(int argc, char** argv) {
    if (argc != 4)
        return 2;
    QCoreApplication app(argc, argv);
    TImageServerOptions options;
    options.WatchFolders = false;
    options.PreloadWorkers = 1;
    auto server = TImageServer::Create(options);
    TScanSettings settings;
    settings.Directory = argv[2];
    bool done = false;
    QEventLoop loop;
    settings.OnScanDone = [&](TImageServer&) {
        done = true;
        loop.quit();
    };
    server->StartDirectoryScan(settings, false);
    if (!done)
        loop.exec();
    const int listed = server->Images().Count();
    if (listed != std::atoi(argv[3])) {
        std::fprintf(stderr, "the scan listed %d pictures\n", listed);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--run")
        return RunOurs(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const char* tmp = std::getenv("TMPDIR");
    const fs::path root = argc > 2 ? fs::path(argv[2]) : fs::path(tmp ? tmp : "/tmp") / "albaro-bench-folderscan";
    const fs::path folder = root / "pictures";
    Prepare(folder);
    const int files = kPictures * kNames;
    std::printf("folder scan of %d files to the finished list, whole processes, cores %s, %d rounds, load %s\n\n",
                files, bench::CoreList(bench::AllowedCores()).c_str(), rounds, bench::LoadAverage().c_str());
    bench::RunPeer({"ls", "-l", folder.string()});  // the folder's entries and inodes into the caches
    bench::TSide ours, ls;
    const std::vector<std::string> ourArgs{bench::OwnProgram(), "--run", folder.string(), std::to_string(files)};
    const std::vector<std::string> lsArgs{"ls", "-l", folder.string()};
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            ours.Add(bench::RunPeer(ourArgs));
            ls.Add(bench::RunPeer(lsArgs));
        } else {
            ls.Add(bench::RunPeer(lsArgs));
            ours.Add(bench::RunPeer(ourArgs));
        }
    }
    if (ours.Ms.empty() || ls.Ms.empty()) {
        std::printf("did not run (albaro failed %d, ls failed %d)\n", ours.Failures, ls.Failures);
        return 1;
    }
    const double perFile = 1000.0 / files;  // ms to us a file
    std::printf("%-8s %22s %22s\n", "", "wall us a file", "cpu us a file");
    std::printf("%-8s %22s %22s\n", "", "min / median", "min / median");
    for (const auto& [name, side] : {std::pair<const char*, const bench::TSide&>{"albaro", ours}, {"ls -l", ls}})
        std::printf("%-8s %10.1f / %9.1f %10.1f / %9.1f\n", name, bench::Min(side.Ms) * perFile,
                    bench::Median(side.Ms) * perFile, bench::Min(side.CpuMs) * perFile,
                    bench::Median(side.CpuMs) * perFile);
    const double wall = bench::Median(ours.Ms) / bench::Median(ls.Ms);
    const double cpu = bench::Median(ours.CpuMs) / bench::Median(ls.CpuMs);
    const bool met = wall <= 2.0;
    std::printf("ratio: wall %.2f (goal <= 2.00: %s), cpu %.2f; load after %s\n", wall, met ? "met" : "MISSED", cpu,
                bench::LoadAverage().c_str());
    return bench::GoalsExitCode(met);
}
