/*
 * Turns a mount table into the list of volumes worth showing and keeps that list current. Table
 * text is parsed into mount entries, these are filtered and classified with udev's facts about
 * their devices, and the monitor compares the result with the stored one to tell its listeners
 * what was added or removed. While the watch thread runs, the stored lists answer queries;
 * otherwise a query reads the table first. Where locks are nested, lifeLock comes before callLock
 * and callLock before lock. Listeners are called with lock released, so they may query the
 * monitor.
 */
#include "platform/devices/Volumes.h"

#include "platform/files/SpecialFolders.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <libudev.h>
#include <limits>
#include <map>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace platform::devices {

namespace {

// ReadNow compares the path in use with this one to decide whether a failed read counts as an
// empty table.
constexpr const char* KernelMountTable = "/proc/self/mountinfo";

// "\040" and its kin, as the kernel writes blanks, tabs, newlines and backslashes.
std::string Unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // "\040" becomes 0 * 64 + 4 * 8 + 0 = 32, a blank. A first digit of at most 3 keeps the
        // value within a byte, and a backslash without three such digits after it is kept as it
        // is.
        if (text[i] == '\\' && i + 3 < text.size()) {
            const char a = text[i + 1], b = text[i + 2], c = text[i + 3];
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                out += static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
                i += 3;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// The fields are views into the line, so the text behind it must outlive them. A run of blanks
// counts as one separator and yields no empty field.
std::vector<std::string_view> SplitBlanks(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
            ++at;
        if (at >= line.size())
            break;
        size_t end = at;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t')
            ++end;
        fields.push_back(line.substr(at, end - at));
        at = end;
    }
    return fields;
}

// A number that does not fit an int does not parse: the kernel writes none.
bool ParseInt(std::string_view text, int& value) {
    if (text.empty())
        return false;
    int v = 0;
    for (char c : text) {
        // The test comes before the multiplication, so v cannot overflow. At v = 214748364 a 7
        // passes, as (2147483647 - 7) / 10 is 214748364, but an 8 gives 214748363 and is refused.
        // A sign is refused too, and value is left alone on failure.
        if (c < '0' || c > '9' || v > (std::numeric_limits<int>::max() - (c - '0')) / 10)
            return false;
        v = v * 10 + (c - '0');
    }
    value = v;
    return true;
}

// The path's components ("/a/b" gives "a", "b").
std::vector<std::string> Components(const std::string& path) {
    std::vector<std::string> parts;
    size_t at = 0;
    while (at < path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos)
            end = path.size();
        // Doubled and trailing slashes give no component: "/media//x/" is "media", "x".
        if (end > at)
            parts.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

// The character after the prefix must be a slash: "/media/a" holds "/media/a/b" but not
// "/media/ab". The root needs its own case, because its one slash is already part of the prefix.
bool IsPrefixFolder(const std::string& folder, const std::string& path) {
    if (folder == "/")
        return !path.empty() && path.front() == '/';
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
}

// Where removable media and the administrator's mounts show up.
bool IsMediaLocation(const std::string& mountPoint, bool& desktopMedia) {
    // The depth decides: "/media/STICK", "/media/user/STICK" and "/run/media/user/STICK" are the
    // desktop's places, while "/mnt/data" is accepted with desktopMedia left false. The parent
    // folders themselves, such as "/mnt", do not count.
    const std::vector<std::string> parts = Components(mountPoint);
    desktopMedia = false;
    if (parts.size() >= 2 && parts.size() <= 3 && parts[0] == "media") {
        desktopMedia = true;
        return true;
    }
    if (parts.size() == 4 && parts[0] == "run" && parts[1] == "media") {
        desktopMedia = true;
        return true;
    }
    return parts.size() == 2 && parts[0] == "mnt";
}

// The monitor's thread reads these tables until the program's last moment:
// constant arrays have no destructor that could run before it ends.
constexpr std::string_view NetworkFileSystems[] = {"nfs",   "nfs4",       "cifs",      "smb3",       "smbfs",
                                                   "ncpfs", "afs",        "ceph",      "glusterfs",  "davfs",
                                                   "9p",    "fuse.sshfs", "fuse.rclone", "fuse.davfs2"};

// SelectVolumes drops these except at "/", so a system whose root is an overlay still shows its
// system volume. IsCardMount turns them down as well.
constexpr std::string_view PseudoFileSystems[] = {
    "proc",       "sysfs",     "devtmpfs",  "devpts",     "cgroup",       "cgroup2",    "securityfs",
    "debugfs",    "tracefs",   "configfs",  "fusectl",    "pstore",       "bpf",        "mqueue",
    "hugetlbfs",  "autofs",    "binfmt_misc", "efivarfs", "nsfs",         "rpc_pipefs", "selinuxfs",
    "ramfs",      "nfsd",      "fuse.gvfsd-fuse", "fuse.portal", "fuse.xdg-document-portal", "overlay",
    "squashfs",   "devfs",     "usbfs",     "cpuset",     "xenfs",        "zonefs"};

// Compares whole names, so "fuse.portal" is found while a bare "fuse" is not.
template <size_t N>
bool InTable(const std::string_view (&table)[N], std::string_view name) {
    return std::find(std::begin(table), std::end(table), name) != std::end(table);
}

bool IsNetworkFileSystem(const std::string& fs) { return InTable(NetworkFileSystems, fs); }

// Compares whole items between commas. In "rw,errors=remount-ro" the option "ro" is not found,
// which a plain substring search would get wrong.
bool HasOption(const std::string& options, const std::string& option) {
    size_t at = 0;
    while (at <= options.size()) {
        size_t end = options.find(',', at);
        if (end == std::string::npos)
            end = options.size();
        if (options.compare(at, end - at, option) == 0)
            return true;
        at = end + 1;
    }
    return false;
}

// udev's "\x20" escapes in the *_ENC properties.
std::string DecodeUdev(const char* text) {
    std::string out;
    if (!text)
        return out;
    for (const char* p = text; *p; ++p) {
        // The tests run from left to right and stop at the terminating NUL, so a cut-off escape at
        // the end is not read past. "My\x20Card" becomes "My Card".
        if (p[0] == '\\' && p[1] == 'x' && std::isxdigit(static_cast<unsigned char>(p[2])) &&
            std::isxdigit(static_cast<unsigned char>(p[3]))) {
            const char hex[3] = {p[2], p[3], 0};
            out += static_cast<char>(std::strtol(hex, nullptr, 16));
            p += 3;
            continue;
        }
        out += *p;
    }
    return out;
}

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\t'))
        text.pop_back();
    size_t start = 0;
    while (start < text.size() && text[start] == ' ')
        ++start;
    return text.substr(start);
}

// Known stays false when udev cannot be asked or has no such device; SelectVolumes relies on this
// to tell an unknown device from a fixed one.
DeviceInfo QueryUdev(uint32_t major, uint32_t minor) {
    DeviceInfo info;
    if (major == 0)
        return info;  // an anonymous device: tmpfs, a network share, a subvolume
    udev* context = udev_new();
    if (!context)
        return info;
    if (udev_device* dev = udev_device_new_from_devnum(context, 'b', makedev(major, minor))) {
        info.Known = true;
        auto prop = [&](const char* name) {
            const char* v = udev_device_get_property_value(dev, name);
            return std::string(v ? v : "");
        };
        // The encoded property comes first because it keeps characters that the plain one
        // replaces.
        info.Label = DecodeUdev(udev_device_get_property_value(dev, "ID_FS_LABEL_ENC"));
        if (info.Label.empty())
            info.Label = prop("ID_FS_LABEL");
        info.Model = Trimmed(DecodeUdev(udev_device_get_property_value(dev, "ID_MODEL_ENC")));
        if (info.Model.empty()) {
            info.Model = prop("ID_MODEL");
            // The plain model name has underscores in place of blanks, so they are turned back; an
            // underscore that belongs to the name is lost with them.
            std::replace(info.Model.begin(), info.Model.end(), '_', ' ');
        }
        info.Optical = prop("ID_CDROM") == "1" || prop("ID_TYPE") == "cd";
        // A USB disk counts as removable even when its sysfs attribute says 0, as that attribute
        // speaks of the medium and not of the cable.
        info.Removable = info.Optical || prop("ID_BUS") == "usb" || prop("ID_DRIVE_FLASH_SD") == "1" ||
                         prop("ID_DRIVE_MEDIA_FLASH_SD") == "1";
        const char* devtype = udev_device_get_devtype(dev);
        // The attributes read below belong to the whole disk, so a partition goes up to its
        // parent. libudev ties the parent's lifetime to dev: it must not be released on its own,
        // nor used after dev is.
        udev_device* disk = devtype && std::strcmp(devtype, "disk") == 0
                                ? dev
                                : udev_device_get_parent_with_subsystem_devtype(dev, "block", "disk");
        if (disk) {
            const char* removable = udev_device_get_sysattr_value(disk, "removable");
            if (removable && removable[0] == '1')
                info.Removable = true;
            if (info.Model.empty())
                if (const char* model = udev_device_get_sysattr_value(disk, "device/model"))
                    info.Model = Trimmed(model);
        }
        udev_device_unref(dev);
    }
    udev_unref(context);
    return info;
}

// What udev told of each mounted device. Never destroyed: the watches' threads
// may still ask while the program ends.
struct DeviceCache {
    std::mutex lock;
    // Keyed by makedev(major, minor). The lock guards this map alone and is not held while udev is
    // asked.
    std::map<uint64_t, DeviceInfo> entries;
};

DeviceCache& TheDeviceCache() {
    static DeviceCache* cache = new DeviceCache;
    return *cache;
}

// Forgets what is cached for devices that are no longer mounted, so that a
// new medium under the same device number is asked afresh.
void PruneDeviceCache(const std::vector<MountEntry>& mounts) {
    std::set<uint64_t> mounted;
    for (const MountEntry& m : mounts)
        mounted.insert(makedev(m.Major, m.Minor));
    DeviceCache& cache = TheDeviceCache();
    std::lock_guard<std::mutex> guard(cache.lock);
    // erase returns the entry after the removed one, so the loop moves on in both branches without
    // touching a dead iterator.
    for (auto it = cache.entries.begin(); it != cache.entries.end();)
        it = mounted.count(it->first) ? std::next(it) : cache.entries.erase(it);
}

// Seeks to the start first, so one open descriptor can serve for polling and for repeated reading.
// After a failure the text may hold a part of the table and must not be used.
bool ReadFd(int fd, std::string& text) {
    text.clear();
    if (::lseek(fd, 0, SEEK_SET) < 0)
        return false;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        text.append(buffer, static_cast<size_t>(n));
    }
}

bool ReadTableFile(const std::string& file, std::string& text) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ReadFd(fd, text);
    ::close(fd);
    return ok;
}

// What makes a volume the same one across two reads. Another device at the same mount point gives
// one removal and one addition, whereas a new label or a switch to read-only changes the stored
// list without a message to the listeners.
std::string KeyOf(const Volume& v) { return v.MountPoint + '\n' + std::to_string(v.DeviceNumber) + '\n' + v.FileSystem; }

}  // namespace

// A line that does not have the expected form is skipped and the rest are still used, so one odd
// line does not empty the list. The order of the table is kept, which SelectVolumes needs for
// mounts on top of each other.
std::vector<MountEntry> ParseMountInfo(std::string_view text) {
    std::vector<MountEntry> entries;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        const std::vector<std::string_view> f = SplitBlanks(text.substr(at, end - at));
        at = end + 1;
        // id parent major:minor root mount-point options [optional...] - fstype source super-options
        if (f.size() < 10)
            continue;
        MountEntry e;
        if (!ParseInt(f[0], e.Id) || !ParseInt(f[1], e.ParentId))
            continue;
        const size_t colon = f[2].find(':');
        int major = 0, minor = 0;
        if (colon == std::string_view::npos || !ParseInt(f[2].substr(0, colon), major) ||
            !ParseInt(f[2].substr(colon + 1), minor))
            continue;
        e.Major = static_cast<uint32_t>(major);
        e.Minor = static_cast<uint32_t>(minor);
        // Paths are unescaped after the line is split; done earlier, a blank in a folder name
        // would tear the field in two.
        e.Root = Unescape(f[3]);
        e.MountPoint = Unescape(f[4]);
        e.Options = std::string(f[5]);
        // A varying number of optional fields ends with a lone "-". In "25 1 8:2 / / rw shared:1 -
        // ext4 /dev/sda2 rw" it is at index 7, so the type is field 8, the source field 9 and the
        // super options field 10.
        size_t dash = 6;
        while (dash < f.size() && f[dash] != "-")
            ++dash;
        // The type and the source must follow the dash. A line without a dash ends up here too,
        // because dash then equals the number of fields.
        if (dash + 3 > f.size())
            continue;
        e.FileSystem = Unescape(f[dash + 1]);
        e.Source = Unescape(f[dash + 2]);
        e.SuperOptions = dash + 3 < f.size() ? std::string(f[dash + 3]) : std::string();
        if (e.MountPoint.empty() || e.MountPoint.front() != '/')
            continue;
        entries.push_back(std::move(e));
    }
    return entries;
}

bool IsPseudoFileSystem(const std::string& fs) { return InTable(PseudoFileSystems, fs); }

// The lock is released while udev is asked, so a slow answer does not hold up other threads. Two
// threads may then ask for the same device, and the later answer is stored. An unknown device is
// cached as well, until PruneDeviceCache finds it gone from the table.
DeviceInfo QueryBlockDevice(uint32_t major, uint32_t minor) {
    const uint64_t key = makedev(major, minor);
    DeviceCache& cache = TheDeviceCache();
    {
        std::lock_guard<std::mutex> guard(cache.lock);
        auto it = cache.entries.find(key);
        if (it != cache.entries.end())
            return it->second;
    }
    DeviceInfo info = QueryUdev(major, minor);
    std::lock_guard<std::mutex> guard(cache.lock);
    cache.entries[key] = info;
    return info;
}

std::vector<Volume> SelectVolumes(const std::vector<MountEntry>& mounts, const std::string& homeFolder,
                                  const DeviceInfoSource& deviceInfo) {
    // The topmost mount of each point.
    std::map<std::string, const MountEntry*> top;
    // A later entry for the same point replaces the earlier one, so the mount on top is left. The
    // pointers lead into mounts, which must stay unchanged while this runs.
    for (const MountEntry& m : mounts)
        top[m.MountPoint] = &m;

    // The volume of the home folder: the deepest real mount above it.
    std::string homeMount;
    if (!homeFolder.empty()) {
        for (const auto& [point, m] : top) {
            // The root is left out, so a home folder on the root file system gives no volume of
            // its own. With mounts at "/" and "/home", the home "/home/user" gives "/home".
            if (point == "/" || IsPseudoFileSystem(m->FileSystem) || !IsPrefixFolder(point, homeFolder))
                continue;
            // Every candidate is a prefix of the same path, so the longer one is the deeper one.
            if (point.size() > homeMount.size())
                homeMount = point;
        }
    }

    std::vector<Volume> volumes;
    for (const auto& [point, m] : top) {
        bool desktopMedia = false;
        const bool system = point == "/";
        const bool home = !homeMount.empty() && point == homeMount;
        // IsMediaLocation is not asked for the root or the home volume, so desktopMedia stays
        // false for them and does not make an unknown device removable.
        if (!system && !home && !IsMediaLocation(point, desktopMedia))
            continue;
        if (!system && IsPseudoFileSystem(m->FileSystem))
            continue;
        Volume v;
        v.MountPoint = point;
        v.Device = m->Source;
        v.FileSystem = m->FileSystem;
        v.DeviceNumber = makedev(m->Major, m->Minor);
        // A mount can be read-only by itself or because its whole file system is, and the table
        // lists the two in separate fields.
        v.ReadOnly = HasOption(m->Options, "ro") || HasOption(m->SuperOptions, "ro");
        const DeviceInfo info = deviceInfo ? deviceInfo(m->Major, m->Minor) : QueryBlockDevice(m->Major, m->Minor);
        v.Label = info.Label;
        v.Model = info.Model;
        // The file system tells a disc too, which helps when udev has no record of the drive.
        const bool optical = info.Optical || m->FileSystem == "iso9660" || m->FileSystem == "udf";
        // What the desktop mounted under its media folders is removable unless
        // udev knows the device as a fixed one.
        v.Removable = optical || info.Removable || (desktopMedia && !info.Known);
        // The first match wins, so the order matters: a home folder on NFS is Home and not
        // Network, and a disc has to be tested as Optical before Removable, because optical also
        // sets Removable.
        if (system)
            v.Kind = VolumeKind::System;
        else if (home)
            v.Kind = VolumeKind::Home;
        else if (IsNetworkFileSystem(m->FileSystem))
            v.Kind = VolumeKind::Network;
        else if (optical)
            v.Kind = VolumeKind::Optical;
        else if (v.Removable)
            v.Kind = VolumeKind::Removable;
        else
            v.Kind = VolumeKind::Fixed;
        volumes.push_back(std::move(v));
    }
    // The system volume comes first, then home, then the rest by mount point. Mount points are
    // unique here, so the order is the same on each run.
    auto rank = [](const Volume& v) { return v.Kind == VolumeKind::System ? 0 : v.Kind == VolumeKind::Home ? 1 : 2; };
    std::stable_sort(volumes.begin(), volumes.end(), [&](const Volume& a, const Volume& b) {
        if (rank(a) != rank(b))
            return rank(a) < rank(b);
        return a.MountPoint < b.MountPoint;
    });
    return volumes;
}

// --- The monitor ------------------------------------------------------------------

struct VolumeMonitor::State {
    std::mutex lock;  // guards the fields below
    std::string file;  // "" for the kernel's table
    std::string home;
    DeviceInfoSource deviceInfo;
    std::function<void()> readHook;
    std::vector<MountEntry> mounts;
    std::vector<Volume> volumes;
    std::map<int, Listener> listeners;
    int nextId = 1;
    bool running = false;  // the thread watches and has not been asked to end
    bool stop = false;
    bool reopen = false;
    // The default value means that no thread is known, and it equals the id of no running thread.
    std::thread::id threadId;

    // Held while the thread is started or ended, never by the thread itself.
    std::mutex lifeLock;
    std::thread thread;  // guarded by lifeLock
    std::mutex callLock;  // held while listeners run
    // Made by the first StartThread and kept when the thread ends, so that later threads use it
    // again; the monitor's destructor closes it.
    int wakeFd = -1;

    // TableFile and HomeFolder read guarded fields without locking, so lock must be held by the
    // caller. TableFileLocked takes it itself and must be called without it.
    std::string TableFile() const { return file.empty() ? KernelMountTable : file; }
    std::string HomeFolder() const {
        return home.empty() ? platform::files::SpecialFolderPath(platform::files::SpecialFolder::Home).string() : home;
    }

    // Takes lock, which is not recursive, so callers must not hold it.
    bool OnThread() {
        std::lock_guard<std::mutex> guard(lock);
        return threadId == std::this_thread::get_id();
    }

    // Adds to the counter of the eventfd. Several wakes before the thread looks become one, so the
    // reason is passed in stop and reopen, which must be set before this call.
    void Wake() {
        if (wakeFd >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] ssize_t n = ::write(wakeFd, &one, sizeof one);
        }
    }

    // Takes a freshly read table; tells the listeners what changed. Once the
    // thread is asked to end, it tells nobody any more.
    void Apply(const std::string& text, bool onThread) {
        std::vector<MountEntry> newMounts = ParseMountInfo(text);
        // Comes before SelectVolumes, whose device queries would otherwise be answered with facts
        // of a medium that is gone.
        PruneDeviceCache(newMounts);
        DeviceInfoSource source;
        std::string homeFolder;
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> guard(lock);
            // The settings are copied under the lock, so the hook and the device queries can run
            // without it and may take their time.
            source = deviceInfo;
            homeFolder = HomeFolder();
            if (onThread)
                hook = readHook;
        }
        if (hook)
            hook();
        std::vector<Volume> newVolumes = SelectVolumes(newMounts, homeFolder, source);
        VolumeChange change;
        {
            std::lock_guard<std::mutex> guard(lock);
            std::set<std::string> oldKeys, newKeys;
            for (const Volume& v : volumes)
                oldKeys.insert(KeyOf(v));
            for (const Volume& v : newVolumes)
                newKeys.insert(KeyOf(v));
            for (const Volume& v : newVolumes)
                if (!oldKeys.count(KeyOf(v)))
                    change.Added.push_back(v);
            for (const Volume& v : volumes)
                if (!newKeys.count(KeyOf(v)))
                    change.Removed.push_back(v);
            // The new lists are in place before a listener is called, so one that asks the monitor
            // during the call does not get the old state.
            mounts = std::move(newMounts);
            volumes = std::move(newVolumes);
        }
        if (change.Added.empty() && change.Removed.empty())
            return;
        // Lets one round of calls run at a time, and gives RemoveListener something to wait on.
        std::lock_guard<std::mutex> calling(callLock);
        std::vector<Listener> toCall;
        {
            std::lock_guard<std::mutex> guard(lock);
            // Asked again after the wait for callLock, since a stop may have come in the meantime.
            // Reads on a caller's thread are not silenced by it.
            if (onThread && stop)
                return;
            // Calls go to copies, so a listener may add or remove listeners while it runs. One
            // removed by another listener during this round is still called once more.
            for (const auto& [id, l] : listeners)
                toCall.push_back(l);
        }
        for (const Listener& l : toCall) {
            // A listener that throws does not keep the others from being told, and does not end
            // the watch thread.
            try {
                l(change);
            } catch (...) {
            }
        }
    }

    void Run() {
        int sourceFd = -1;  // the kernel table, or inotify on a file's folder
        bool kernel = true;
        std::string watchedName;
        // Chooses the source by the current setting and replaces the old descriptor. It runs once
        // at the start and again when SetMountInfoFile asks for it.
        auto open = [&] {
            if (sourceFd >= 0)
                ::close(sourceFd);
            sourceFd = -1;
            std::string table;
            {
                std::lock_guard<std::mutex> guard(lock);
                table = TableFile();
                kernel = file.empty();
            }
            if (kernel) {
                sourceFd = ::open(table.c_str(), O_RDONLY | O_CLOEXEC);
            } else {
                const size_t slash = table.rfind('/');
                // The folder is watched and not the file, so that a file created later or replaced
                // by a rename is noticed. For "/tmp/t/mounts" the folder is "/tmp/t" and the name
                // to wait for is "mounts".
                const std::string folder = slash == std::string::npos || slash == 0 ? "/" : table.substr(0, slash);
                watchedName = slash == std::string::npos ? table : table.substr(slash + 1);
                sourceFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
                if (sourceFd >= 0 &&
                    ::inotify_add_watch(sourceFd, folder.c_str(),
                                        IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_MODIFY) < 0) {
                    ::close(sourceFd);
                    // Without a descriptor the loop below falls back to reading the table at
                    // intervals.
                    sourceFd = -1;
                }
            }
        };
        auto read = [&] {
            std::string text;
            bool ok;
            if (kernel && sourceFd >= 0)
                ok = ReadFd(sourceFd, text);
            else
                ok = ReadTableFile(TableFileLocked(), text);
            // A replacement file that cannot be read is applied as an empty table, which removes
            // the volumes in the list. A failed read of the kernel's table changes nothing.
            if (ok || !kernel)
                Apply(ok ? text : std::string(), true);
        };
        // The watch is set up before the first read, so a change between the two still wakes the
        // loop.
        open();
        read();
        for (;;) {
            // The kernel's table reports a change as an exceptional condition, while inotify has
            // data to read.
            pollfd fds[2] = {{wakeFd, POLLIN, 0}, {sourceFd, static_cast<short>(kernel ? POLLPRI : POLLIN), 0}};
            // With a source the thread sleeps until something happens. Without one it waits on the
            // wake descriptor alone, for at most a second, and a timeout then leads to a read.
            const int n = ::poll(fds, sourceFd >= 0 ? 2 : 1, sourceFd >= 0 ? -1 : 1000);
            if (n < 0 && errno != EINTR)
                break;
            bool doRead = sourceFd < 0 && n == 0;  // no watch: look now and then
            if (n > 0 && (fds[0].revents & POLLIN)) {
                uint64_t count;
                // Reading sets the counter back to zero; without this, poll would return at once
                // again and again.
                [[maybe_unused]] ssize_t r = ::read(wakeFd, &count, sizeof count);
                bool reopenNow;
                {
                    std::lock_guard<std::mutex> guard(lock);
                    // The break also releases the guard, so the code after the loop can take the
                    // lock once more.
                    if (stop)
                        break;
                    // The request is taken and cleared under one lock, so one made during open()
                    // is kept for the next pass.
                    reopenNow = reopen;
                    reopen = false;
                }
                if (reopenNow)
                    open();
                doRead = doRead || reopenNow;
            }
            if (n > 0 && sourceFd >= 0 && fds[1].revents) {
                if (kernel) {
                    doRead = true;
                } else {
                    // The events are read in place through a cast, so the buffer needs their
                    // alignment.
                    alignas(inotify_event) char buffer[4096];
                    for (;;) {
                        const ssize_t got = ::read(sourceFd, buffer, sizeof buffer);
                        // The descriptor does not block, so the read fails once the queue is
                        // empty, and that ends the inner loop.
                        if (got <= 0)
                            break;
                        for (ssize_t at = 0; at < got;) {
                            const auto* ev = reinterpret_cast<const inotify_event*>(buffer + at);
                            // An event is its fixed part plus len bytes of name, so the next one
                            // starts after both.
                            at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
                            // Other files in the folder are ignored. An overflow means that events
                            // were lost, perhaps the one for this file, so the table is read to be
                            // sure.
                            if ((ev->len && watchedName == ev->name) || (ev->mask & IN_Q_OVERFLOW))
                                doRead = true;
                        }
                    }
                }
            }
            if (doRead)
                read();
        }
        if (sourceFd >= 0)
            ::close(sourceFd);
        std::lock_guard<std::mutex> guard(lock);
        // Matters when the loop ended because poll failed: queries go back to reading the table
        // themselves, and StartThread may start a new thread.
        running = false;
    }

    std::string TableFileLocked() {
        std::lock_guard<std::mutex> guard(lock);
        return TableFile();
    }

    // Reads the table on the caller's thread (while nobody listens).
    // A table file that cannot be read counts as empty, the kernel's never.
    void ReadNow() {
        // Passing false to Apply leaves out the read hook and lets listeners be called on this
        // thread even after a stop.
        std::string text;
        const std::string table = TableFileLocked();
        if (ReadTableFile(table, text) || table != KernelMountTable)
            Apply(text, false);
    }

    // With lifeLock held, never on the thread: asks the thread to end and waits
    // until it has (a listener it is calling returns first).
    void EndThread() {
        // A thread that has ended by itself is still joinable and must be joined before the member
        // takes a new one.
        if (!thread.joinable())
            return;
        {
            std::lock_guard<std::mutex> guard(lock);
            stop = true;
            running = false;
        }
        Wake();
        // lock is free here, because the thread needs it to see stop and to leave Run.
        thread.join();
        std::lock_guard<std::mutex> guard(lock);
        // An id may be given to a later thread, which must not be taken for the watch thread.
        threadId = {};
    }

    // With lifeLock held: starts the thread unless it watches already.
    void StartThread() {
        {
            std::lock_guard<std::mutex> guard(lock);
            if (running)
                return;
        }
        EndThread();  // one that ended on its own
        if (wakeFd < 0)
            wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wakeFd < 0)
            return;
        // The first table is read before the thread answers, so that the
        // listener's first look at Volumes() agrees with what it is told later.
        ReadNow();
        {
            // The lock is held until threadId is stored. Run takes the same lock first of all, so
            // no listener runs on the new thread before OnThread can recognise it.
            std::lock_guard<std::mutex> guard(lock);
            stop = false;
            reopen = false;
            running = true;
            thread = std::thread([this] { Run(); });
            threadId = thread.get_id();
        }
        // The thread ends before anything that is destroyed at exit could go
        // from under it.
        static const bool stopsAtExit = std::atexit([] { VolumeMonitor::Instance().Stop(); }) == 0;
        (void)stopsAtExit;
    }
};

VolumeMonitor& VolumeMonitor::Instance() {
    // When a watch is started through this object, it is complete before StartThread registers its
    // exit handler. Such handlers run in reverse order, so the thread is stopped before the
    // destructor runs.
    static VolumeMonitor monitor;
    return monitor;
}

VolumeMonitor::VolumeMonitor() : state_(std::make_unique<State>()) {}

VolumeMonitor::~VolumeMonitor() {
    Stop();
    // Closed after Stop, which joins the thread that polls it.
    if (state_->wakeFd >= 0)
        ::close(state_->wakeFd);
}

bool VolumeMonitor::Watching() {
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->running;
}

// While the thread watches, this costs no read. Otherwise the table is read now, and that read
// also reports changes to listeners still registered.
std::vector<Volume> VolumeMonitor::Volumes() {
    if (!Watching())
        state_->ReadNow();
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->volumes;
}

std::vector<MountEntry> VolumeMonitor::Mounts() {
    if (!Watching())
        state_->ReadNow();
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->mounts;
}

// Goes through the mounts and not the volumes, because autofs is dropped from the latter. A share
// mounted over the point does not hide its autofs entry. The path must match exactly, so a
// trailing slash gives false.
bool VolumeMonitor::IsAutomountPoint(const std::string& path) {
    for (const MountEntry& m : Mounts())
        if (m.FileSystem == "autofs" && m.MountPoint == path)
            return true;
    return false;
}

// Ids count up from 1 and are not reused. The listener is entered before the thread is started, so
// differences found by StartThread's first read already reach it, on the caller's thread.
int VolumeMonitor::AddListener(Listener listener) {
    int id;
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        id = state_->nextId++;
        state_->listeners[id] = std::move(listener);
    }
    // On the watch thread lifeLock must not be taken: another thread may hold it in EndThread
    // while waiting for this very one.
    if (!state_->OnThread()) {
        std::lock_guard<std::mutex> life(state_->lifeLock);
        state_->StartThread();
    }
    return id;
}

// Called from another thread, it returns once the removed listener is no longer running. On the
// watch thread it cannot wait for itself, so it just leaves the request to stop.
void VolumeMonitor::RemoveListener(int id) {
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        state_->listeners.erase(id);
        if (std::this_thread::get_id() == state_->threadId) {
            // From inside a listener: the thread ends once the call is over.
            if (state_->listeners.empty()) {
                state_->stop = true;
                state_->running = false;
                state_->Wake();
            }
            return;
        }
    }
    std::lock_guard<std::mutex> life(state_->lifeLock);
    bool last;
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        // Looked up again under lifeLock, because a listener may have been added since the erase
        // and still needs the thread.
        last = state_->listeners.empty();
    }
    if (last)
        state_->EndThread();
    // Waits for a call that may be running now on another thread.
    std::lock_guard<std::mutex> calling(state_->callLock);
}

// Ends the watch but keeps the listeners registered; the next AddListener starts a thread that
// serves them again. From inside a listener it sets the flags and returns without joining.
void VolumeMonitor::Stop() {
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        if (state_->threadId == std::this_thread::get_id()) {
            state_->stop = true;
            state_->running = false;
            state_->Wake();
            return;
        }
    }
    std::lock_guard<std::mutex> life(state_->lifeLock);
    state_->EndThread();
}

// The thread is woken to move its watch to the new file, and the read on this thread makes the new
// table visible when the call returns. An empty name goes back to the kernel's table.
void VolumeMonitor::SetMountInfoFile(const std::string& file) {
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        state_->file = file;
        state_->reopen = true;
    }
    state_->Wake();
    state_->ReadNow();
}

// The volumes are worked out again at once from the new source. An empty function brings back
// QueryBlockDevice and its cache.
void VolumeMonitor::SetDeviceInfoSource(DeviceInfoSource source) {
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        state_->deviceInfo = std::move(source);
    }
    state_->ReadNow();
}

void VolumeMonitor::SetHomeFolder(const std::string& home) {
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        state_->home = home;
    }
    state_->ReadNow();
}

// The hook runs on the watch thread after a table is parsed and before its volumes are chosen,
// with no lock held. Setting it causes no read.
void VolumeMonitor::SetReadHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->readHook = std::move(hook);
}

// Reads on the caller's thread even while the watch runs, so listeners told of a difference run on
// that thread too.
void VolumeMonitor::Rescan() { state_->ReadNow(); }

}  // namespace platform::devices
