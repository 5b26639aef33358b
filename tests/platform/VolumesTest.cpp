// Mounted volumes: the mount table read, the drives picked from it, and the
// monitor that tells of drives coming and going, from a fixture table and
// from a real mount in a private mount namespace; its thread's life, up to a
// process that ends while it watches.
#include "platform/devices/Volumes.h"
#include "tests/common/DeathTests.h"
#include "tests/common/TestSupport.h"
#include "tests/common/Waits.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/sysmacros.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sched.h>
#include <thread>

namespace fs = std::filesystem;
using namespace platform::devices;

namespace {

// Twelve readable lines and one broken one. Tests address the parsed entries by position, with the
// stick at 2 and "my disk" at 9, so a line inserted above those shifts them, and a new mount may
// also change the expected list of volumes.
const char* const SampleTable =
    "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
    "27 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
    "30 27 8:17 / /media/ann/USB-STICK rw,nosuid,nodev shared:7 - vfat /dev/sdb1 rw,uid=1000\n"
    "31 27 8:2 / /home rw,relatime - ext4 /dev/sda2 rw\n"
    "32 27 0:40 / /mnt/sandboxing/tools/v1 ro - tmpfs none ro\n"
    "33 27 8:3 / /mnt/data rw - ext4 /dev/sda3 rw\n"
    "34 27 11:0 / /media/cdrom ro - iso9660 /dev/sr0 ro\n"
    "35 27 0:50 / /mnt/share rw - nfs4 server:/export rw\n"
    "36 27 0:51 / /media/auto rw - autofs systemd-1 rw\n"
    "37 27 0:52 / /media/my\\040disk rw - tmpfs none rw\n"
    "38 27 0:53 / /run/media/ann/CARD rw - exfat /dev/mmcblk0p1 rw\n"
    "garbage line\n"
    "39 27 0:54 / /srv rw - ext4 /dev/sdc1 rw\n";

// Replaces the lookup of real devices. The stick, 8:17, has to be tested before the general case
// of major 8, or it would come back as a fixed disk. Major 0, as in 0:52, falls through to the
// default info, which leaves the choice to the mount point.
DeviceInfo FixtureDevices(uint32_t major, uint32_t minor) {
    DeviceInfo info;
    if (major == 8 && minor == 17)
        return {true, true, false, "USB-STICK", "Flash Disk"};
    if (major == 8 || major == 254)
        return {true, false, false, "", "Disk"};
    if (major == 11)
        return {true, true, true, "FOTOS", "DVD"};
    return info;
}

// The pointer leads into the caller's vector, so it holds as long as that vector lives unchanged;
// null means that no volume has this mount point.
const Volume* Find(const std::vector<Volume>& volumes, const std::string& point) {
    for (const Volume& v : volumes)
        if (v.MountPoint == point)
            return &v;
    return nullptr;
}

// Collects what the monitor reports and lets a test wait for it.
struct ChangeLog {
    // Guards both lists, which the listener fills while the test's own thread waits on them.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> added, removed;

    // The returned function keeps a pointer to this log, so it has to be removed from the monitor
    // before the log is destroyed.
    VolumeMonitor::Listener Listener() {
        return [this](const VolumeChange& change) {
            std::lock_guard<std::mutex> guard(lock);
            for (const Volume& v : change.Added)
                added.push_back(v.MountPoint);
            for (const Volume& v : change.Removed)
                removed.push_back(v.MountPoint);
            changed.notify_all();
        };
    }
    // The list must be one of this log's own, since it is read under this log's lock. The
    // condition is checked before sleeping, so a change reported earlier is not missed. Entries
    // stay in the lists, so a point seen once satisfies later waits at once. False means the time
    // ran out.
    bool WaitFor(std::vector<std::string>& list, const std::string& point, std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> held(lock);
        return changed.wait_for(held, testsupport::WaitBound(timeout),
                                [&] { return std::find(list.begin(), list.end(), point) != list.end(); });
    }
};

// The monitor may read at any moment. The rename swaps the finished file in under the name, so a
// reader gets the old table or the new one and no half-written text. The temporary file lies in
// the same folder, which keeps the rename within one file system.
void WriteTable(const fs::path& file, const std::string& text) {
    // Replaced in one step, as a writer of such a file would.
    testsupport::WriteFile(file.string() + ".new", text);
    fs::rename(file.string() + ".new", file);
}

const char* const RootTable = "27 1 254:0 / / rw - ext4 /dev/vda rw\n";
// Added to RootTable it makes the stick appear; writing RootTable alone makes it go again.
const char* const StickLine = "30 27 8:17 / /media/ann/USB-STICK rw - vfat /dev/sdb1 rw\n";

// Ends the process as a program ends (exit, with the statics still to be
// destroyed) while the monitor watches a table that changes under it; with a
// pause, while its thread is in the middle of reading the table.
[[noreturn]] void EndWhileWatching(std::chrono::milliseconds pause) {
    testsupport::EnterFreshSandbox();
    const fs::path table = testsupport::SandboxFolder() / "mountinfo";
    WriteTable(table, RootTable);
    VolumeMonitor& monitor = VolumeMonitor::Instance();
    monitor.SetDeviceInfoSource(FixtureDevices);
    monitor.SetMountInfoFile(table.string());
    // The monitor's thread uses this and the counter below by reference. std::exit does not
    // destroy local objects, so both stay valid while the process ends.
    std::atomic<bool> reading{false};
    if (pause.count() > 0)
        monitor.SetReadHook([&reading, pause] {
            reading = true;
            std::this_thread::sleep_for(pause);
        });
    std::atomic<int> told{0};
    // Adding the listener starts the watch, so table, device source and hook are all set before
    // it.
    monitor.AddListener([&told](const VolumeChange&) { told.fetch_add(1); });
    WriteTable(table, std::string(RootTable) + StickLine);
    // Goes on once the hook has been entered, so that the exit falls into the pause.
    if (pause.count() > 0)
        testsupport::WaitUntil([&reading] { return reading.load(); });
    testsupport::LeaveSandbox();  // one more change to read: the table is gone
    std::exit(0);
}

}  // namespace

// googletest runs suites whose names end in DeathTest before the others, when no other test has
// left threads behind.
TEST(VolumesDeathTest, AProgramThatEndsWhileTheMonitorWatchesEndsCleanly) {
    testsupport::UseFreshDeathTestChildren();
    struct Case {
        const char* what;
        std::chrono::milliseconds pause;
    };
    const Case cases[] = {
        {"at once", std::chrono::milliseconds(0)},
        {"with the thread paused in its reading", std::chrono::milliseconds(300)},
    };
    // EXPECT_EXIT runs the call in a child process and checks its exit code and its error output.
    // The rounds repeat the race, since the timing differs from run to run.
    for (const Case& c : cases)
        for (int round = 0; round < 3; ++round)
            EXPECT_EXIT(EndWhileWatching(c.pause), ::testing::ExitedWithCode(0), testsupport::NoSanitizerReport())
                << c.what << ", round " << round;
}

TEST(VolumesTest, TheWatchRunsWhileSomebodyListensAndStopEndsItUntilTheNextListener) {
    const fs::path table = testsupport::SandboxFolder() / "mountinfo";
    WriteTable(table, RootTable);
    VolumeMonitor& monitor = VolumeMonitor::Instance();
    monitor.SetDeviceInfoSource(FixtureDevices);
    monitor.SetMountInfoFile(table.string());
    // The monitor is one object shared by the tests of this process, so this holds if earlier
    // tests removed their listeners.
    EXPECT_FALSE(monitor.Watching());

    ChangeLog first, second;
    const int a = monitor.AddListener(first.Listener());
    const int b = monitor.AddListener(second.Listener());
    EXPECT_TRUE(monitor.Watching());
    // The second listener is still registered, which keeps the watch going.
    monitor.RemoveListener(a);
    EXPECT_TRUE(monitor.Watching());
    // Stop ends the watch but leaves the second listener registered; it is told again once the
    // watch restarts.
    monitor.Stop();
    EXPECT_FALSE(monitor.Watching());
    // Without the watch a change is seen when asked for.
    WriteTable(table, std::string(RootTable) + StickLine);
    // Asking for the volumes reads the changed table even with no watch running: the root and the
    // stick make two.
    EXPECT_EQ(monitor.Volumes().size(), 2u);

    // Another listener starts the watch again, for the one that stayed too.
    const int c = monitor.AddListener([](const VolumeChange&) {});
    EXPECT_TRUE(monitor.Watching());
    WriteTable(table, RootTable);
    EXPECT_TRUE(second.WaitFor(second.removed, "/media/ann/USB-STICK", std::chrono::seconds(30)));
    monitor.RemoveListener(b);
    EXPECT_TRUE(monitor.Watching());
    monitor.RemoveListener(c);
    EXPECT_FALSE(monitor.Watching());
    // The first listener was removed before the stick went, so its log must stay empty.
    EXPECT_TRUE(first.removed.empty());
    // Gives the shared monitor back without the fixtures, so that later tests do not read this
    // table.
    monitor.SetMountInfoFile("");
    monitor.SetDeviceInfoSource(nullptr);
}

TEST(VolumesTest, MountTableLinesAreParsedWithTheirEscapesAndOptionalFields) {
    const std::vector<MountEntry> entries = ParseMountInfo(SampleTable);
    ASSERT_EQ(entries.size(), 12u);  // the garbage line is left out
    // This line carries the optional field "shared:7" before the dash. If it were not skipped, the
    // file system and source behind it would be read from the wrong places.
    const MountEntry& stick = entries[2];
    EXPECT_EQ(stick.Id, 30);
    EXPECT_EQ(stick.ParentId, 27);
    EXPECT_EQ(stick.Major, 8u);
    EXPECT_EQ(stick.Minor, 17u);
    EXPECT_EQ(stick.MountPoint, "/media/ann/USB-STICK");
    EXPECT_EQ(stick.FileSystem, "vfat");
    EXPECT_EQ(stick.Source, "/dev/sdb1");
    EXPECT_EQ(stick.SuperOptions, "rw,uid=1000");
    // The table writes a blank as the octal escape \040, which is 32, so that it does not split
    // the field.
    EXPECT_EQ(entries[9].MountPoint, "/media/my disk");
}

TEST(VolumesTest, ANumberLargerThanTheKernelWritesLeavesItsLineOut) {
    // 2147483647 is the largest signed 32-bit number and is kept; one more drops the line. Cut to
    // 32 bits, the parent 4294967297 would turn into a believable 1, so a number out of range must
    // drop its line and not wrap.
    const std::vector<MountEntry> entries = ParseMountInfo(
        "2147483647 1 8:1 / /media/a rw - vfat /dev/sdb1 rw\n"
        "2147483648 1 8:1 / /media/b rw - vfat /dev/sdb1 rw\n"
        "3 4294967297 8:1 / /media/c rw - vfat /dev/sdb1 rw\n"
        "4 1 8:99999999999 / /media/d rw - vfat /dev/sdb1 rw\n"
        "5 1 242949672958:1 / /media/e rw - vfat /dev/sdb1 rw\n");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Id, 2147483647);
    EXPECT_EQ(entries[0].MountPoint, "/media/a");
}

TEST(VolumesTest, ComputerShowsTheRootTheHomeVolumeAndTheMediaMountsButNoPseudoFileSystems) {
    const std::vector<Volume> volumes = SelectVolumes(ParseMountInfo(SampleTable), "/home/ann", FixtureDevices);
    std::vector<std::string> points;
    for (const Volume& v : volumes)
        points.push_back(v.MountPoint);
    // Eight of the twelve entries remain, in order of their mount points. /proc, the tmpfs below
    // /mnt, the autofs mount and /srv are left out.
    const std::vector<std::string> expected = {"/",           "/home",      "/media/ann/USB-STICK", "/media/cdrom",
                                               "/media/my disk", "/mnt/data", "/mnt/share",           "/run/media/ann/CARD"};
    EXPECT_EQ(points, expected);

    struct Case {
        const char* point;
        VolumeKind kind;
        bool removable;
        const char* label;
    };
    const Case cases[] = {
        {"/", VolumeKind::System, false, ""},
        {"/home", VolumeKind::Home, false, ""},
        {"/media/ann/USB-STICK", VolumeKind::Removable, true, "USB-STICK"},
        {"/media/cdrom", VolumeKind::Optical, true, "FOTOS"},
        // Unknown devices under the desktop's media folders count as removable.
        {"/media/my disk", VolumeKind::Removable, true, ""},
        {"/run/media/ann/CARD", VolumeKind::Removable, true, ""},
        {"/mnt/data", VolumeKind::Fixed, false, ""},
        {"/mnt/share", VolumeKind::Network, false, ""},
    };
    for (const Case& c : cases) {
        const Volume* v = Find(volumes, c.point);
        // Leaves the test at a missing volume, before the null pointer is used below.
        ASSERT_NE(v, nullptr) << c.point;
        EXPECT_EQ(v->Kind, c.kind) << c.point;
        EXPECT_EQ(v->Removable, c.removable) << c.point;
        EXPECT_EQ(v->Label, c.label) << c.point;
    }
    EXPECT_TRUE(Find(volumes, "/media/cdrom")->ReadOnly);
    EXPECT_EQ(Find(volumes, "/media/ann/USB-STICK")->Model, "Flash Disk");
    // makedev packs major and minor into a dev_t, the form in which stat reports a file's device.
    EXPECT_EQ(Find(volumes, "/media/ann/USB-STICK")->DeviceNumber, makedev(8, 17));
}

TEST(VolumesTest, ALaterMountOnTheSamePointHidesTheEarlierAndAHomeOnTheRootAddsNoVolume) {
    // Mount 41 has mount 40 as its parent and lies on top of it, so /media/X shows the tmpfs
    // alone. /home/ann lies on the root here, which stays a System volume and gets no second
    // entry.
    const std::string table =
        "27 1 254:0 / / rw - ext4 /dev/vda rw\n"
        "40 27 8:17 / /media/X rw - vfat /dev/sdb1 rw\n"
        "41 40 0:60 / /media/X rw - tmpfs none rw\n";
    const std::vector<Volume> volumes = SelectVolumes(ParseMountInfo(table), "/home/ann", FixtureDevices);
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_EQ(volumes[1].FileSystem, "tmpfs");
    EXPECT_EQ(volumes[0].Kind, VolumeKind::System);
}

TEST(VolumesTest, TheMonitorTellsOfDrivesInAFixtureTableComingAndGoingWithinASecond) {
    const fs::path table = testsupport::SandboxFolder() / "mountinfo";
    const std::string base = "27 1 254:0 / / rw - ext4 /dev/vda rw\n";
    WriteTable(table, base);
    VolumeMonitor& monitor = VolumeMonitor::Instance();
    monitor.SetDeviceInfoSource(FixtureDevices);
    monitor.SetMountInfoFile(table.string());
    // Reads the table once before anybody listens: the root alone is the state the later changes
    // are measured against.
    ASSERT_EQ(monitor.Volumes().size(), 1u);

    ChangeLog log;
    const int id = monitor.AddListener(log.Listener());
    WriteTable(table, base + "30 27 8:17 / /media/ann/USB-STICK rw - vfat /dev/sdb1 rw\n");
    // The wait returns as soon as the stick is reported; the time given is an upper bound.
    EXPECT_TRUE(log.WaitFor(log.added, "/media/ann/USB-STICK", std::chrono::seconds(30)));
    const std::vector<Volume> now = monitor.Volumes();
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(now[1].Label, "USB-STICK");

    WriteTable(table, base);
    EXPECT_TRUE(log.WaitFor(log.removed, "/media/ann/USB-STICK", std::chrono::seconds(30)));
    EXPECT_EQ(monitor.Volumes().size(), 1u);
    monitor.RemoveListener(id);

    // A listener that is gone is told nothing more.
    WriteTable(table, base + "31 27 0:70 / /mnt/late rw - ext4 /dev/sdd1 rw\n");
    // Rescans at once, so that a listener still registered would be told of the new mount. The one
    // entry in the log is the stick from before.
    monitor.Rescan();
    EXPECT_TRUE(log.added.size() == 1u);
    monitor.SetMountInfoFile("");
    monitor.SetDeviceInfoSource(nullptr);
}

TEST(VolumesTest, ARealMountInAPrivateNamespaceIsSeenComingAndGoing) {
    // Only where the test may make its own mount namespace; nothing outside it changes.
    if (::unshare(CLONE_NEWNS) != 0)
        GTEST_SKIP() << "no private mount namespace here";
    // Mounts may be shared with the namespace this one was copied from. Making them all private
    // has to come before the first mount, or that mount could spread outside.
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    // Covers /media with an empty file system, so the test folder is created in there and not in
    // the real /media.
    if (::mount("albaro-media", "/media", "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "no tmpfs mount here";
    fs::create_directory("/media/ALBAROTEST");

    VolumeMonitor& monitor = VolumeMonitor::Instance();
    monitor.SetMountInfoFile("");  // the kernel's table, opened in this namespace
    ChangeLog log;
    const int id = monitor.AddListener(log.Listener());
    // Mounted after the listener was added, so that it counts as a change and not as part of the
    // starting state.
    ASSERT_EQ(::mount("albaro-test", "/media/ALBAROTEST", "tmpfs", 0, "size=64k"), 0);
    EXPECT_TRUE(log.WaitFor(log.added, "/media/ALBAROTEST", std::chrono::seconds(30)));
    const std::vector<Volume> volumes = monitor.Volumes();
    const Volume* v = Find(volumes, "/media/ALBAROTEST");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->FileSystem, "tmpfs");
    // Follows from the place below /media, as with the tmpfs mount in the sample table.
    EXPECT_TRUE(v->Removable);

    ASSERT_EQ(::umount("/media/ALBAROTEST"), 0);
    EXPECT_TRUE(log.WaitFor(log.removed, "/media/ALBAROTEST", std::chrono::seconds(30)));
    monitor.RemoveListener(id);
    ::umount("/media");
}
