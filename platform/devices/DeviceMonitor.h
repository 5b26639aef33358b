#pragma once
// Memory cards and cameras coming and going, for the device check program.
//
// A card is a new mount of a removable disk (sysfs "removable", or udev's USB,
// MMC or flash properties); network and pseudo file systems and optical
// discs are no cards, and nothing is ever mounted here. A camera is a USB
// device that udev marks as one (libgphoto2's ID_GPHOTO2); its identifier is
// the camera port "usb:BUS,DEV".
//
// Tests replace the three sources: a mount table file, a sysfs folder and a
// camera list file (lines as platform/camera reads them), all read again
// whenever they change.
#include <functional>
#include <memory>
#include <string>

#include "platform/devices/Volumes.h"

namespace platform::devices {

struct DeviceMonitorOptions {
    std::string MountInfoFile;   // "" the kernel's
    std::string SysfsRoot;       // "" "/sys" (and udev)
    std::string CameraListFile;  // "" udev's USB cameras
};

struct DeviceEvent {
    enum class Kind { CardArrived, CardRemoved, CameraArrived, CameraRemoved };
    Kind What = Kind::CardArrived;
    std::string MountPoint;  // of a card
    std::string CameraPort;  // of a camera
    std::string Model;       // of a camera, when the list tells it
};

// Whether the mount is of a removable disk, by sysfs under sysfsRoot; with the
// real sysfs udev is asked too.
bool IsCardMount(const MountEntry& mount, const std::string& sysfsRoot);

class DeviceMonitor {
public:
    using Listener = std::function<void(const DeviceEvent& event)>;

    // Starts watching; what is there already is no arrival. The listener runs
    // on the monitor's own thread.
    DeviceMonitor(DeviceMonitorOptions options, Listener listener);
    // Returns once the listener is not running any more.
    ~DeviceMonitor();
    DeviceMonitor(const DeviceMonitor&) = delete;
    DeviceMonitor& operator=(const DeviceMonitor&) = delete;

    // The options that the variables ALBARO_DD_MOUNTINFO, ALBARO_DD_SYSFS and
    // ALBARO_DD_CAMERAS give (set only by tests).
    static DeviceMonitorOptions OptionsFromEnvironment();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform::devices
