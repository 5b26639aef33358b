/*
 * Checks how card mounts are told from other mounts, how the monitor reports arrivals and
 * removals, and how the camera list is parsed. Files in the sandbox stand in for the system's
 * mount table, its sys folder and the list of cameras. The monitor test rewrites these files while
 * the monitor runs, and an event log passes what the listener hears back to the test.
 */
#include "platform/camera/Camera.h"
#include "platform/devices/DeviceMonitor.h"

#include "tests/common/TestSupport.h"
#include "tests/common/Waits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace platform::devices;
using namespace std::chrono_literals;

namespace {

// Collects events from the monitor's listener and lets the test wait for them. Listener() captures
// this, so the log must outlive the monitor that holds it.
struct EventLog {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<DeviceEvent> events;

    DeviceMonitor::Listener Listener() {
        return [this](const DeviceEvent& e) {
            std::lock_guard<std::mutex> guard(lock);
            events.push_back(e);
            changed.notify_all();
        };
    }
    // Waits until at least count events have come in total, counting those that came before the
    // call. False when the time runs out.
    bool WaitFor(size_t count) {
        std::unique_lock<std::mutex> held(lock);
        return changed.wait_for(held, testsupport::WaitBound(), [&] { return events.size() >= count; });
    }
};

// Writes beside the target and renames over it, so the monitor reads either the old text or the
// new one and not a half-written file.
void WriteAtomically(const fs::path& file, const std::string& text) {
    testsupport::WriteFile(file.string() + ".new", text);
    fs::rename(file.string() + ".new", file);
}

}  // namespace

TEST(DeviceMonitorTest, ARemovableMountIsACardAndAFixedDiskANetworkShareOrTmpfsIsNot) {
    const fs::path sys = testsupport::SandboxFolder() / "sys";
    // The third field of a mount line, such as 8:17, is the device number that names the folder
    // under dev/block. The devices 0:55 and 0:30 get no file here at all. The last case has the
    // removable 8:17 but type proc, so the flag alone doesn't make a card.
    testsupport::WriteFile(sys / "dev/block/8:17/removable", "1\n");
    testsupport::WriteFile(sys / "dev/block/8:1/removable", "0\n");
    struct Case {
        const char* line;
        bool card;
    } cases[] = {
        {"40 1 8:17 / /media/ann/CARD rw - vfat /dev/sdb1 rw", true},
        {"41 1 8:1 / /data rw - ext4 /dev/sda1 rw", false},
        {"42 1 0:55 / /net rw - nfs4 server:/export rw", false},
        {"43 1 0:30 / /run/user/1000 rw - tmpfs tmpfs rw", false},
        {"44 1 8:17 / /proc/x rw - proc proc rw", false},
    };
    for (const Case& c : cases) {
        const auto mounts = ParseMountInfo(c.line);
        ASSERT_EQ(mounts.size(), 1u) << c.line;
        EXPECT_EQ(IsCardMount(mounts[0], sys.string()), c.card) << c.line;
    }
}

TEST(DeviceMonitorTest, CardsAndCamerasOfTheFixturesAreReportedWhenTheyComeNotWhenTheyWereThere) {
    const fs::path folder = testsupport::SandboxFolder();
    const fs::path table = folder / "mountinfo", cameras = folder / "cameras", sys = folder / "sys";
    testsupport::WriteFile(sys / "dev/block/8:17/removable", "1\n");
    testsupport::WriteFile(sys / "dev/block/8:33/removable", "1\n");
    // The state before the monitor starts: a root disk without a removable flag and a card on 8:33
    // that is already mounted.
    const std::string base = "27 1 254:0 / / rw - ext4 /dev/vda rw\n30 27 8:33 / /media/old rw - vfat /dev/sdc1 rw\n";
    WriteAtomically(table, base);
    WriteAtomically(cameras, "");
    EventLog log;
    {
        DeviceMonitor monitor({table.string(), sys.string(), cameras.string()}, log.Listener());
        std::this_thread::sleep_for(300ms);  // a while for a wrong arrival to come: nothing else would tell
        EXPECT_TRUE(log.events.empty());  // the card that was there is no arrival
        // The mount table writes a space as the octal escape \040, so the path must come back as
        // "/tmp/card one".
        WriteAtomically(table, base + "31 27 8:17 / /tmp/card\\040one rw - vfat /dev/sdb1 rw\n");
        ASSERT_TRUE(log.WaitFor(1));
        EXPECT_EQ(log.events[0].What, DeviceEvent::Kind::CardArrived);
        EXPECT_EQ(log.events[0].MountPoint, "/tmp/card one");
        // A line with a port and no model. The event is expected to carry the model "Directory
        // Browse".
        WriteAtomically(cameras, "disk:/tmp/cam\n");
        ASSERT_TRUE(log.WaitFor(2));
        EXPECT_EQ(log.events[1].What, DeviceEvent::Kind::CameraArrived);
        EXPECT_EQ(log.events[1].CameraPort, "disk:/tmp/cam");
        EXPECT_EQ(log.events[1].Model, "Directory Browse");
        // Going back to the first table takes out the line of 8:17, which is reported as a
        // removal. Waiting after each change fixes the order of the events, so they can be checked
        // by index.
        WriteAtomically(table, base);
        ASSERT_TRUE(log.WaitFor(3));
        EXPECT_EQ(log.events[2].What, DeviceEvent::Kind::CardRemoved);
    }
    // Gone: nothing more (a while for a stray event to come: nothing else would tell).
    const size_t seen = log.events.size();
    // The monitor ended with the block above, so this change must not reach the log.
    WriteAtomically(cameras, "");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(log.events.size(), seen);
}

TEST(DeviceMonitorTest, TheCameraListNamesModelsAndPorts) {
    // Four kinds of line: model and port split by a tab, a bare disk port ending in a carriage
    // return, text without a port, and an empty line. The first two give cameras, the others are
    // dropped.
    const auto cameras =
        platform::camera::ParseCameraList("Canon EOS 500D\tusb:001,005\ndisk:/tmp/a\r\nnot a camera\n\n");
    ASSERT_EQ(cameras.size(), 2u);
    EXPECT_EQ(cameras[0], (platform::camera::CameraInfo{"Canon EOS 500D", "usb:001,005"}));
    EXPECT_EQ(cameras[1], (platform::camera::CameraInfo{"Directory Browse", "disk:/tmp/a"}));
}
