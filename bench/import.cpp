// Picture import against the command-line tools on the same pictures, in the
// same run (goal: at least 0.9 of each peer's MB/s):
//  1. a card copy (the import's copy thread, flat into a target) beside
//     "cp -r" of the card's folder;
//  2. a camera transfer (TIEWia over libgphoto2's folder camera "disk:<card>")
//     beside "gphoto2 --get-all-files" on the same port.
// The pictures are generated JPEGs of about 6 MB each, read from the page cache
// by both sides (each side runs once to warm, then its best of three counts).
// Run: build/bench/bench_import [pictures]
#include "bench/BenchSize.h"
#include "pictures/devices/DevCheckHandler.h"
#include "pictures/devices/Wia.h"
#include "platform/messages/Messages.h"

#include <QCoreApplication>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Runs a peer with an argument vector in a folder, its output thrown away; seconds, or -1.
double RunPeer(const std::vector<std::string>& args, const fs::path& folder) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const auto begin = Clock::now();
    const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    const double s = Seconds(Clock::now() - begin);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? s : -1;
}

// One noisy 4000 x 3000 JPEG of about 6 MB, written once and then copied with
// a different comment each, so that no two files are the same.
void MakeCard(const fs::path& card, int pictures) {
    const fs::path folder = card / "DCIM" / "100TEST";
    fs::create_directories(folder);
    if (fs::exists(folder / ("IMG_" + std::to_string(10000 + pictures - 1) + ".JPG")))
        return;
    QImage image(4000, 3000, QImage::Format_RGB888);
    std::mt19937 random(7);
    for (int y = 0; y < image.height(); ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < image.width() * 3; ++x)
            line[x] = static_cast<uchar>((x / 3 + y) / 16 * 9 + (random() & 63));
    }
    const fs::path first = folder / "first.jpg";
    image.save(QString::fromStdString(first.string()), "JPG", 92);
    std::ifstream in(first, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (int i = 0; i < pictures; ++i) {
        std::ofstream out(folder / ("IMG_" + std::to_string(10000 + i) + ".JPG"), std::ios::binary);
        // A comment segment right after the start marker makes each file differ.
        const std::string comment = "picture " + std::to_string(i);
        const uint16_t length = static_cast<uint16_t>(comment.size() + 2);
        out.write(bytes.data(), 2);
        out.put(static_cast<char>(0xFF)).put(static_cast<char>(0xFE));
        out.put(static_cast<char>(length >> 8)).put(static_cast<char>(length & 0xFF));
        out.write(comment.data(), static_cast<std::streamsize>(comment.size()));
        out.write(bytes.data() + 2, static_cast<std::streamsize>(bytes.size() - 2));
    }
    fs::remove(first);
}

uint64_t FolderBytes(const fs::path& folder) {
    uint64_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            bytes += entry.file_size();
    return bytes;
}

void Fresh(const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
}

double CardCopy(const fs::path& card, const fs::path& target) {
    TFileCopyInfo info;
    info.TargetFolder = target.string();
    info.Extensions = {"JPG"};
    const auto begin = Clock::now();
    auto thread = TUVOThread::Create<TFileCopyThread>(false, info, DriveDeviceRecord(card.string()),
                                                      QPointer<QWidget>(), TFileCopyThread::Hooks{});
    thread->WaitFor();
    const double s = Seconds(Clock::now() - begin);
    platform::messages::ProcessPendingCalls();
    return thread->Result().Failed == 0 ? s : -1;
}

double CameraTransfer(const std::string& port, const fs::path& target) {
    const auto begin = Clock::now();
    TIEWia wia;
    const int index = wia.FindDevice(port);
    if (index < 0 || !wia.OpenDevice(index))
        return -1;
    wia.TransferItems(wia.GetRootItem(), target.string(), true);
    const double s = Seconds(Clock::now() - begin);
    return wia.Counts().Failed == 0 ? s : -1;
}

template <class F>
double Best(F run, const fs::path& target) {
    Fresh(target);
    run();  // warm
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        Fresh(target);
        const double s = run();
        if (s < 0)
            return -1;
        best = std::min(best, s);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int pictures = argc > 1 ? std::atoi(argv[1]) : 300;
    const fs::path root = fs::temp_directory_path() / "albaro-bench-import";
    const fs::path card = root / "card", target = root / "target";
    std::printf("preparing %d pictures of about 6 MB in %s\n", pictures, card.c_str());
    MakeCard(card, pictures);
    const double mb = static_cast<double>(FolderBytes(card)) / (1 << 20);
    const std::string port = "disk:" + card.string();
    TIEWia::SetCameraSource([port] { return std::vector<platform::camera::CameraInfo>{{"Directory Browse", port}}; },
                            nullptr);
    bool ok = true, ran = true;
    auto report = [&](const char* what, double ours, const char* peer, double theirs) {
        if (ours < 0 || theirs < 0) {
            std::printf("%s: a side failed (ours %.2f s, %s %.2f s)\n", what, ours, peer, theirs);
            ok = ran = false;
            return;
        }
        const double ratio = (mb / ours) / (mb / theirs);
        const bool goal = ratio >= 0.9;
        ok = ok && goal;
        std::printf("%s, %.0f MB: ours %.2f s (%.0f MB/s), %s %.2f s (%.0f MB/s), ratio %.2f (goal 0.9) %s\n", what,
                    mb, ours, mb / ours, peer, theirs, mb / theirs, ratio, goal ? "ok" : "MISSED");
    };

    const double cardOurs = Best([&] { return CardCopy(card, target); }, target);
    const double cardPeer = Best([&] { return RunPeer({"cp", "-r", card.string(), (target / "card").string()}, root); },
                                 target);
    report("card copy", cardOurs, "cp -r", cardPeer);

    const double camOurs = Best([&] { return CameraTransfer(port, target); }, target);
    const double camPeer = Best(
        [&] {
            return RunPeer({"gphoto2", "--camera", "Directory Browse", "--port", port, "--get-all-files", "--quiet"},
                           target);
        },
        target);
    report("camera transfer", camOurs, "gphoto2 --get-all-files", camPeer);
    fs::remove_all(target);
    return ran ? bench::GoalsExitCode(ok) : 1;
}
