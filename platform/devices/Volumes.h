#pragma once
// Mounted volumes: what the system has mounted (the mount table of
// /proc/self/mountinfo), which of those mounts a user sees as a drive of the
// computer, what the device behind each one is (removable, optical, label,
// model, from udev and sysfs), and when that set changes.
//
// Mounting and ejecting are the desktop's business; this layer only looks.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::devices {

// One line of the mount table.
struct MountEntry {
    int Id = 0;
    int ParentId = 0;
    uint32_t Major = 0;
    uint32_t Minor = 0;
    std::string Root;        // the part of the file system mounted here
    std::string MountPoint;  // unescaped
    std::string Options;     // per mount ("rw,relatime")
    std::string FileSystem;  // "ext4", "vfat", "fuse.sshfs", ...
    std::string Source;      // "/dev/sdb1", "tmpfs", "server:/export"
    std::string SuperOptions;

    bool operator==(const MountEntry&) const = default;
};

// The lines of a mount table in the kernel's mountinfo form; lines that do not
// parse are left out. Escaped blanks, tabs, newlines and backslashes ("\040")
// in the paths are unescaped.
std::vector<MountEntry> ParseMountInfo(std::string_view text);

// File systems that hold no files of a user (proc, sysfs, cgroup, autofs, ...).
bool IsPseudoFileSystem(const std::string& fileSystem);

enum class VolumeKind {
    System,     // the root file system
    Home,       // a separate volume that holds the user's home folder
    Fixed,      // another local disk
    Removable,  // a memory card, a USB stick or disk
    Optical,    // a CD, DVD or Blu-ray
    Network,    // a share of another computer
};

// What udev and sysfs know of the block device behind a mount.
struct DeviceInfo {
    bool Known = false;  // the device was found at all
    bool Removable = false;
    bool Optical = false;
    std::string Label;  // of the file system
    std::string Model;  // of the drive
};

// A mount that the computer shows as one of its drives.
struct Volume {
    std::string MountPoint;
    std::string Device;  // the mount's source
    std::string FileSystem;
    std::string Label;
    std::string Model;
    VolumeKind Kind = VolumeKind::Fixed;
    bool Removable = false;
    bool ReadOnly = false;
    uint64_t DeviceNumber = 0;  // makedev(major, minor)

    bool operator==(const Volume&) const = default;
};

using DeviceInfoSource = std::function<DeviceInfo(uint32_t major, uint32_t minor)>;

// The drives among the mounts: the root file system, the volume that holds the
// home folder (when it is not the root's), and what is mounted at /media/X,
// /media/<user>/X, /run/media/<user>/X or /mnt/X; never a pseudo file system.
// A later mount on the same point hides an earlier one. Sorted: system, home,
// then by mount point. deviceInfo null asks udev.
std::vector<Volume> SelectVolumes(const std::vector<MountEntry>& mounts, const std::string& homeFolder,
                                  const DeviceInfoSource& deviceInfo = nullptr);

// udev's and sysfs's knowledge of a block device (cached while it is mounted).
DeviceInfo QueryBlockDevice(uint32_t major, uint32_t minor);

struct VolumeChange {
    std::vector<Volume> Added;
    std::vector<Volume> Removed;
};

// The process-wide watch on the mount table. The table is read again whenever
// the kernel signals a change (the mount table file becomes ready for
// priority reading); a table from another file (tests) is watched with
// inotify on its folder. Listeners are called on the monitor's own thread, or
// on the thread that calls Rescan or one of the setters below.
//
// The monitor's thread runs only while somebody listens: it ends with the last
// listener, with Stop (the program's teardown), and at the latest when the
// program exits, before anything that is destroyed at exit could go from under it.
class VolumeMonitor {
public:
    using Listener = std::function<void(const VolumeChange& change)>;

    static VolumeMonitor& Instance();
    ~VolumeMonitor();
    VolumeMonitor(const VolumeMonitor&) = delete;
    VolumeMonitor& operator=(const VolumeMonitor&) = delete;

    // The drives now (read afresh while nobody listens).
    std::vector<Volume> Volumes();
    // Every mount now.
    std::vector<MountEntry> Mounts();
    // True when path is the mount point of an automounter's trigger.
    bool IsAutomountPoint(const std::string& path);

    // Starts the watch with the first listener; any thread. Returns its id.
    int AddListener(Listener listener);
    // Once this returns, the listener is not running and will not be called;
    // the last one ends the watch. Not from inside a listener.
    void RemoveListener(int id);
    // Ends the watch and waits for its thread; another listener starts it again.
    void Stop();
    // True while the monitor's thread watches.
    bool Watching();

    // Reads the table from another file from now on ("" goes back to the
    // kernel's) and tells the listeners what that changed. Tests also set
    // where device information comes from (null: udev).
    void SetMountInfoFile(const std::string& file);
    void SetDeviceInfoSource(DeviceInfoSource source);
    // Reads the table again at once and tells the listeners of changes.
    void Rescan();

    // The home folder whose volume counts as the home volume ("" asks the
    // files layer); for tests.
    void SetHomeFolder(const std::string& home);
    // For tests: a call the monitor's thread makes each time it has read the
    // table, before it picks the drives from it (a pause there holds the thread
    // in the middle of its work).
    void SetReadHook(std::function<void()> hook);

private:
    VolumeMonitor();
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform::devices
