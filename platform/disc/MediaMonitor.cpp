// Media changes of the optical drives from udev's monitor, read on the main
// thread when its socket has data.
#include "platform/disc/Disc.h"

#include <QSocketNotifier>
#include <libudev.h>

#include <cstring>

namespace platform::disc {

// Owns the udev handles and the notifier. Each stays null if setup stops before reaching it, and a
// null Notifier is what Listening() reports as false.
struct TMediaMonitor::TImpl {
    udev* Udev = nullptr;
    udev_monitor* Monitor = nullptr;
    std::unique_ptr<QSocketNotifier> Notifier;

    ~TImpl() {
        // The notifier must go before the monitor, whose release closes the descriptor being
        // watched. Left to member destruction, it would outlive that descriptor.
        Notifier.reset();
        if (Monitor)
            udev_monitor_unref(Monitor);
        if (Udev)
            udev_unref(Udev);
    }
};

TMediaMonitor::TMediaMonitor(TCallback callback) : impl_(std::make_unique<TImpl>()), callback_(std::move(callback)) {
    impl_->Udev = udev_new();
    if (!impl_->Udev)
        return;
    impl_->Monitor = udev_monitor_new_from_netlink(impl_->Udev, "udev");
    if (!impl_->Monitor)
        return;
    // Set before receiving is enabled, so the socket filter is in place from the first event;
    // partitions have another devtype and are dropped.
    udev_monitor_filter_add_match_subsystem_devtype(impl_->Monitor, "block", "disk");
    if (udev_monitor_enable_receiving(impl_->Monitor) < 0) {
        udev_monitor_unref(impl_->Monitor);
        impl_->Monitor = nullptr;
        return;
    }
    const int fd = udev_monitor_get_fd(impl_->Monitor);
    impl_->Notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    // Takes one device per activation; if more are queued, the socket stays readable and the
    // notifier fires again.
    QObject::connect(impl_->Notifier.get(), &QSocketNotifier::activated, [this] {
        udev_device* device = udev_monitor_receive_device(impl_->Monitor);
        if (!device)
            return;
        const char* action = udev_device_get_action(device);
        const char* sysName = udev_device_get_sysname(device);
        const char* change = udev_device_get_property_value(device, "DISK_MEDIA_CHANGE");
        const char* ejectRequest = udev_device_get_property_value(device, "DISK_EJECT_REQUEST");
        // Copied because udev's strings belong to the device and die with the unref below.
        const std::string actionText = action ? action : "";
        const std::string name = sysName ? sysName : "";
        const bool mediaChange = (change && std::strcmp(change, "1") == 0) ||
                                 (ejectRequest && std::strcmp(ejectRequest, "1") == 0);
        udev_device_unref(device);
        HandleEvent(actionText, name, mediaChange);
    });
}

TMediaMonitor::~TMediaMonitor() = default;

bool TMediaMonitor::Listening() const { return impl_ && impl_->Notifier != nullptr; }

void TMediaMonitor::HandleEvent(const std::string& action, const std::string& sysName, bool mediaChange) {
    // Searching back from position 0 makes this a prefix test: "sr0" gives 0 and passes, "sda"
    // gives npos and is ignored.
    if (sysName.rfind("sr", 0) != 0)
        return;
    const bool arrivalOrRemoval = action == "add" || action == "remove";
    // A "change" without either media flag is ignored, while "add" and "remove" count regardless
    // of it.
    if ((arrivalOrRemoval || (action == "change" && mediaChange)) && callback_)
        callback_();
}

}  // namespace platform::disc
