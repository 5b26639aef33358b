/*
 * Watches for memory cards and cameras and tells one listener when they come or go. The
 * constructor records the cards and listed cameras that are present without reporting them, then
 * starts a thread that sleeps in poll() on a wake pipe, the kernel's mount table and udev's USB
 * events. Each scan compares the fresh state with the remembered one and reports the differences.
 * The remembered state has no lock: the constructor uses it before the thread starts, and
 * afterwards it belongs to the thread. The destructor writes to the pipe and joins the thread
 * before it closes the descriptors.
 */
#include "platform/devices/DeviceMonitor.h"

#include <libudev.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <poll.h>
#include <set>
#include <sstream>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace platform::devices {

namespace {

// Replacement files are not polled for changes, so they are read again at this interval, about
// five times a second.
constexpr int kFixturePollMs = 200;

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadWhole(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Looks at the first character alone, since a sysfs value ends with a newline ("1\n"). A missing
// attribute counts as no.
bool ReadsOne(const std::string& file) {
    const std::string text = ReadWhole(file);
    return !text.empty() && text[0] == '1';
}

// An unset variable and an empty one look alike; both leave the option at its real source.
std::string EnvOr(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// port -> model
std::map<std::string, std::string> ParseCameras(const std::string& text) {
    // The line "Some Camera", a tab and "usb:001,004" gives the port usb:001,004 with the model
    // "Some Camera". A line without a tab is a port on its own, a line with nothing after the tab
    // is dropped, and for a repeated port the last line wins.
    std::map<std::string, std::string> cameras;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) {
            if (!line.empty())
                cameras[line] = line.rfind("disk:", 0) == 0 ? "Directory Browse" : "";
        } else if (tab + 1 < line.size()) {
            cameras[line.substr(tab + 1)] = line.substr(0, tab);
        }
    }
    return cameras;
}

// The mount id is part of the key, so a card taken out and mounted again at the same place under a
// new id is reported as removed and then arrived, even if both happened between two reads.
std::string Key(const MountEntry& m) { return m.MountPoint + '\n' + m.Source + '\n' + std::to_string(m.Id); }

}  // namespace

// Asks sysfs first, for the device itself and then for the disk a partition belongs to, and udev
// last. A replacement sysfs folder decides alone, so that the machine's real devices cannot change
// the answer.
bool IsCardMount(const MountEntry& mount, const std::string& sysfsRoot) {
    if (mount.Major == 0 || IsPseudoFileSystem(mount.FileSystem))
        return false;  // no block device behind it: a network share, tmpfs, ...
    const std::string root = sysfsRoot.empty() ? "/sys" : sysfsRoot;
    const std::string node = root + "/dev/block/" + std::to_string(mount.Major) + ":" + std::to_string(mount.Minor);
    if (ReadsOne(node + "/removable"))
        return true;
    if (::access((node + "/partition").c_str(), F_OK) == 0) {
        char resolved[4096];
        if (::realpath(node.c_str(), resolved)) {
            // The resolved folder of a partition lies inside that of its disk (.../sdb/sdb1), so
            // its parent has the disk's "removable" attribute.
            const std::string disk = std::string(resolved) + "/..";
            if (ReadsOne(disk + "/removable"))
                return true;
        }
    }
    if (!sysfsRoot.empty())
        return false;
    const DeviceInfo info = QueryBlockDevice(mount.Major, mount.Minor);
    // udev's answer counts optical discs as removable too, so they are taken out here.
    return info.Removable && !info.Optical;
}

struct DeviceMonitor::State {
    DeviceMonitorOptions options;
    Listener listener;
    int wake[2] = {-1, -1};
    std::thread thread;

    // The last text read is kept so that an unchanged table is neither parsed nor looked up in
    // sysfs again.
    std::string mountText;
    std::map<std::string, MountEntry> cards;  // key -> mount
    std::string cameraText;
    std::map<std::string, std::string> cameras;  // port -> model (fixture list)
    // Filled when a camera is added, so that its port can still be told when the remove event
    // names nothing but the syspath.
    std::map<std::string, std::string> usbCameras;  // syspath -> port

    std::string MountFile() const {
        return options.MountInfoFile.empty() ? "/proc/self/mountinfo" : options.MountInfoFile;
    }

    // New and gone cards; with report false only remembers the table.
    int mountFd = -1;  // the kernel's table, read through the descriptor that is polled

    // Goes back to the start of the open table and reads to the end. Without the descriptor, as
    // with a replacement file, the file is opened anew on each call.
    std::string ReadMounts() {
        if (mountFd < 0)
            return ReadWhole(MountFile());
        std::string text;
        char buffer[16384];
        ::lseek(mountFd, 0, SEEK_SET);
        for (;;) {
            const ssize_t n = ::read(mountFd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            text.append(buffer, static_cast<size_t>(n));
        }
        return text;
    }

    void ScanMounts(bool report) {
        const std::string text = ReadMounts();
        if (text == mountText)
            return;
        mountText = text;
        std::map<std::string, MountEntry> now;
        for (MountEntry& m : ParseMountInfo(text))
            if (IsCardMount(m, options.SysfsRoot))
                now.emplace(Key(m), std::move(m));
        // Removals are reported before arrivals, so a card replaced at the same mount point ends
        // as present for a listener that follows the events in order.
        if (report) {
            for (const auto& [key, m] : cards)
                if (!now.count(key))
                    listener({DeviceEvent::Kind::CardRemoved, m.MountPoint, {}, {}});
            for (const auto& [key, m] : now)
                if (!cards.count(key))
                    listener({DeviceEvent::Kind::CardArrived, m.MountPoint, {}, {}});
        }
        cards = std::move(now);
    }

    void ScanCameraList(bool report) {
        if (options.CameraListFile.empty())
            return;
        const std::string text = ReadWhole(options.CameraListFile);
        if (text == cameraText)
            return;
        cameraText = text;
        auto now = ParseCameras(text);
        if (report) {
            for (const auto& [port, model] : cameras)
                if (!now.count(port))
                    listener({DeviceEvent::Kind::CameraRemoved, {}, port, model});
            for (const auto& [port, model] : now)
                if (!cameras.count(port))
                    listener({DeviceEvent::Kind::CameraArrived, {}, port, model});
        }
        cameras = std::move(now);
    }

    void UsbEvent(udev_device* dev) {
        const char* action = udev_device_get_action(dev);
        const char* syspath = udev_device_get_syspath(dev);
        if (!action || !syspath)
            return;
        // For a device that udev marks as a camera, BUSNUM "001" and DEVNUM "004" give the port
        // "usb:001,004". Going through numbers and %03d keeps the three-digit form whatever
        // padding the properties have.
        if (std::strcmp(action, "add") == 0) {
            if (!udev_device_get_property_value(dev, "ID_GPHOTO2"))
                return;
            const char* bus = udev_device_get_property_value(dev, "BUSNUM");
            const char* devnum = udev_device_get_property_value(dev, "DEVNUM");
            if (!bus || !devnum)
                return;
            char port[32];
            std::snprintf(port, sizeof port, "usb:%03d,%03d", std::atoi(bus), std::atoi(devnum));
            const char* model = udev_device_get_property_value(dev, "ID_MODEL_FROM_DATABASE");
            if (!model)
                model = udev_device_get_property_value(dev, "ID_MODEL");
            usbCameras[syspath] = port;
            listener({DeviceEvent::Kind::CameraArrived, {}, port, model ? model : ""});
        } else if (std::strcmp(action, "remove") == 0) {
            // Other USB devices are removed as well; a syspath that was not recorded on arrival is
            // ignored.
            auto it = usbCameras.find(syspath);
            if (it == usbCameras.end())
                return;
            listener({DeviceEvent::Kind::CameraRemoved, {}, it->second, {}});
            usbCameras.erase(it);
        }
    }

    void Run() {
        const bool kernelTable = options.MountInfoFile.empty();
        udev* context = nullptr;
        udev_monitor* monitor = nullptr;
        // udev is left out as soon as a camera list or a sysfs folder is given, so real cameras do
        // not mix with replaced sources.
        if (options.CameraListFile.empty() && options.SysfsRoot.empty()) {
            context = udev_new();
            if (context && (monitor = udev_monitor_new_from_netlink(context, "udev"))) {
                udev_monitor_filter_add_match_subsystem_devtype(monitor, "usb", "usb_device");
                if (udev_monitor_enable_receiving(monitor) < 0) {
                    udev_monitor_unref(monitor);
                    monitor = nullptr;
                }
            }
        }
        const bool fixtures = !kernelTable || !options.CameraListFile.empty();
        for (;;) {
            pollfd fds[3];
            int count = 0;
            // The wake pipe has the fixed index 0; the other two move up when one is missing,
            // hence the index variables.
            fds[count++] = {wake[0], POLLIN, 0};
            const int mountIndex = mountFd >= 0 ? count : -1;
            // The kernel signals a changed mount table as POLLPRI and POLLERR, not as readable
            // data.
            if (mountFd >= 0)
                fds[count++] = {mountFd, POLLPRI, 0};
            const int udevIndex = monitor ? count : -1;
            if (monitor)
                fds[count++] = {udev_monitor_get_fd(monitor), POLLIN, 0};
            const int ready = ::poll(fds, static_cast<nfds_t>(count), fixtures ? kFixturePollMs : -1);
            if (ready < 0 && errno != EINTR)
                break;
            // The byte is not read: one write means the end, and this is tested before a scan
            // could call the listener again.
            if (fds[0].revents)
                break;
            try {
                if (mountIndex >= 0 && (fds[mountIndex].revents & (POLLPRI | POLLERR)))
                    ScanMounts(true);
                if (!kernelTable)
                    ScanMounts(true);
                ScanCameraList(true);
                if (udevIndex >= 0 && (fds[udevIndex].revents & POLLIN))
                    if (udev_device* dev = udev_monitor_receive_device(monitor)) {
                        UsbEvent(dev);
                        udev_device_unref(dev);
                    }
            } catch (...) {
                // A listener's failure does not end the watch.
            }
        }
        if (monitor)
            udev_monitor_unref(monitor);
        if (context)
            udev_unref(context);
    }
};

DeviceMonitor::DeviceMonitor(DeviceMonitorOptions options, Listener listener) : state_(std::make_unique<State>()) {
    state_->options = std::move(options);
    state_->listener = std::move(listener);
    if (::pipe2(state_->wake, O_CLOEXEC) != 0)
        throw std::runtime_error("Cannot open a pipe for the device watch");
    if (state_->options.MountInfoFile.empty())
        state_->mountFd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    // These first scans run before the thread exists, so they share its state without a lock.
    state_->ScanMounts(false);
    state_->ScanCameraList(false);
    state_->thread = std::thread([s = state_.get()] { s->Run(); });
}

DeviceMonitor::~DeviceMonitor() {
    const char byte = 1;
    (void)!::write(state_->wake[1], &byte, 1);
    // The thread uses the state and its descriptors through a plain pointer, so it has to be
    // finished before they are closed.
    if (state_->thread.joinable())
        state_->thread.join();
    ::close(state_->wake[0]);
    ::close(state_->wake[1]);
    if (state_->mountFd >= 0)
        ::close(state_->mountFd);
}

DeviceMonitorOptions DeviceMonitor::OptionsFromEnvironment() {
    return {EnvOr("ALBARO_DD_MOUNTINFO"), EnvOr("ALBARO_DD_SYSFS"), EnvOr("ALBARO_DD_CAMERAS")};
}

}  // namespace platform::devices
