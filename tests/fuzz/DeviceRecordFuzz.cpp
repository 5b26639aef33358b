// What the device check program sends, on arbitrary frames: the bytes go to
// the program's message endpoint as dd's frames do (the target made the device
// handler's window), the handler takes the device record, and the import it
// offers runs: the device's name, and a copy of its pictures into a target
// folder (a card's folder, or a camera of the list the run names). Besides the
// sanitizers' findings, a run fails when a record that is not whole (520
// bytes) is taken, when a card's copy takes a file from outside the folder the
// record names, or when a delivery or a copy does not end.
#include "pictures/devices/DevCheckHandler.h"
#include "pictures/devices/DeviceChangeInfo.h"
#include "platform/camera/Camera.h"
#include "platform/messages/Endpoints.h"
#include "platform/messages/Messages.h"
#include "tests/common/Waits.h"
#include "tests/fuzz/WidgetFuzzSupport.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace msg = platform::messages;
using namespace fuzzsupport;

namespace {

constexpr uint32_t kSentinelMessage = 0x7A01;
platform::WindowHandle sentinel = 0;
int sentinelsSeen = 0;
int devices = 0;

// One connection to the endpoint, the bytes written, closed: as a frame of dd arrives.
void SendBytes(const std::string& bytes) {
    const std::string path = msg::EndpointPath();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        Fail("the endpoint cannot be reached");
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) break;  // the endpoint stopped reading: a frame it refused
        done += size_t(n);
    }
    ::close(fd);
}

// Runs the event loop until the sentinel frame sent after the input has come:
// the endpoint serves its connections in turn, so the input was delivered before.
void WaitForDelivery() {
    const int wanted = sentinelsSeen + 1;
    std::string frame(48, '\0');
    const uint32_t magic = 0x4D424C41, target = uint32_t(sentinel & 0xFFFFFFFFu), message = kSentinelMessage;
    std::memcpy(frame.data(), &magic, 4);
    std::memcpy(frame.data() + 4, &target, 4);
    std::memcpy(frame.data() + 8, &message, 4);
    SendBytes(frame);
    // A loaded machine under the sanitizers may take long; only a delivery that never ends fails.
    const auto deadline = std::chrono::steady_clock::now() + testsupport::WaitBound();
    while (sentinelsSeen < wanted) {
        if (std::chrono::steady_clock::now() > deadline) Fail("a frame's delivery does not end");
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        msg::ProcessPendingCalls();
    }
    SettleEvents();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // The run's own runtime folder: frames reach only this process's windows.
    unsetenv("XDG_RUNTIME_DIR");
    StartWidgets(argc, argv);
    fs::create_directories(Scratch() / "card" / "DCIM");
    for (const char* name : {"card/DCIM/a.jpg", "card/DCIM/b.JPG", "card/c.jpg"}) EnsurePicture(Scratch() / name);
    platform::files::WriteFileAtomically(Scratch() / "outside.jpg", "not on the card");
    // The cameras attached: a folder camera beside the card (its port relative to the
    // scratch folder, as the frames name it) and one whose port cannot be opened.
    fs::create_directories(Scratch() / "camera" / "DCIM");
    EnsurePicture(Scratch() / "camera" / "DCIM" / "d.jpg");
    platform::files::WriteFileAtomically(Scratch() / "cameras.txt", "disk:camera\nCanon EOS 5D\tusb:001,004\n");
    platform::camera::SetCameraListFile((Scratch() / "cameras.txt").string());
    sentinel = msg::RegisterWindow([](uint32_t message, uintptr_t, intptr_t) {
        if (message == kSentinelMessage) ++sentinelsSeen;
        return intptr_t(0);
    });
    msg::ExportWindow(sentinel);
    TDevCheckHandler::SetDevCheckProgram("/bin/true");
    TDevCheckHandler* handler = GetDevCheckHandler();
    handler->ShowMessage = [](const std::string&) {};
    handler->OnDevice = [] { ++devices; };
    handler->SetMode(1);
    return 0;
}

namespace {

// A relative drive path is taken from the working folder: the scratch folder,
// where the card lies, while a frame is handled and its copy runs.
class InScratch {
public:
    InScratch() : old_(fs::current_path()) { fs::current_path(Scratch()); }
    ~InScratch() { fs::current_path(old_); }

private:
    fs::path old_;
};

// The names of the files in a folder and in its folders down to levels below it, as the copy
// walks a card: links are not followed, a folder that cannot be read holds nothing.
void NamesBelow(const fs::path& folder, int levels, std::set<std::string>& names) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const fs::file_status status = entry.symlink_status(ec);
        if (fs::is_regular_file(status)) names.insert(entry.path().filename().string());
        else if (fs::is_directory(status) && levels > 0) NamesBelow(entry.path(), levels - 1, names);
    }
}

// "a (2).jpg" is the copy of a second "a.jpg": the name it had on the card.
std::string WithoutTwinNumber(const std::string& name) {
    const size_t dot = name.rfind('.');
    const std::string base = name.substr(0, dot);
    const size_t open = base.rfind(" (");
    if (open == std::string::npos || base.back() != ')' ||
        base.find_first_not_of("0123456789", open + 2) != base.size() - 1 || open + 3 > base.size() - 1)
        return name;
    return base.substr(0, open) + (dot == std::string::npos ? std::string() : name.substr(dot));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const InScratch inScratch;
    TDevCheckHandler* handler = GetDevCheckHandler();
    handler->SetMode(1);
    std::string bytes(reinterpret_cast<const char*>(data), size);
    // The frame's target is the handler's window, whatever the input says.
    const uint32_t target = uint32_t(handler->Handle() & 0xFFFFFFFFu);
    if (bytes.size() >= 8) std::memcpy(bytes.data() + 4, &target, 4);
    const TDeviceChangeInfo before = handler->Device();
    const int devicesBefore = devices;
    SendBytes(bytes);
    WaitForDelivery();
    if (devices == devicesBefore) return 0;

    const TDeviceChangeInfo& record = handler->Device();
    uint32_t dataSize = 0;
    if (bytes.size() >= 16) std::memcpy(&dataSize, bytes.data() + 12, 4);
    if (std::memcmp(&record, &before, sizeof record) != 0 && dataSize != sizeof(TDeviceChangeInfo))
        Fail("a device record of another size was taken");
    handler->GetDeviceDisplayName();
    if (DeviceKindOf(record) == 99) return 0;

    // A copy that a frame started (dd's "start the copy") ends first.
    if (auto running = handler->RunningCopy())
        if (!running->WaitFor(std::chrono::seconds(20))) Fail("a copy does not end");
    SettleEvents();
    // The import's copy: only the pictures of the card it names.
    const fs::path target_folder = Scratch() / "import";
    std::error_code ec;
    fs::remove_all(target_folder, ec);
    TFileCopyInfo info;
    info.TargetFolder = target_folder.string();
    info.Extensions = {"JPG"};
    info.Depth = 2;
    handler->StartCopy(info);
    SettleEvents();
    if (auto copy = handler->RunningCopy()) {
        if (!copy->WaitFor(std::chrono::seconds(20))) Fail("a copy does not end");
        // What a camera gives is the camera library's to say; a card's files are the card's folder's.
        if (DeviceKindOf(record) != 1) return 0;
        const fs::path card = fs::weakly_canonical(GetShortString(record.DrivePath), ec);
        // Outside this run's folder (a record naming "/" or "/tmp") other programs make and
        // delete files while the copy runs, so the card's names read afterwards can miss one
        // the copy rightly took.
        const fs::path scratch = fs::weakly_canonical(Scratch(), ec);
        if (std::mismatch(scratch.begin(), scratch.end(), card.begin(), card.end()).first == scratch.end()) {
            std::set<std::string> onCard;
            NamesBelow(card, info.Depth, onCard);
            for (const auto& entry : fs::directory_iterator(target_folder, ec)) {
                const std::string name = entry.path().filename().string();
                if (!onCard.count(name) && !onCard.count(WithoutTwinNumber(name)))
                    Fail("a copy took a file that is not on the card", name);
            }
        }
    }
    SettleEvents();
    return 0;
}
