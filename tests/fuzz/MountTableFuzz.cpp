// The mount table on arbitrary tables: what anyone who mounts a stick writes
// into it (its name becomes the mount point) is read as the volume monitor reads
// the kernel's table, picked into the computer's drives, shown under Computer in
// the folder trees, tested as a memory card by the device check program and
// packed into its device record. Besides the sanitizers' findings, a run fails
// when the mounts read do not come back whole from the table written again in
// the kernel's form, when a drive is none of the mounts, when Computer lists
// other drives than the monitor or names a drive by a path that is not its own,
// or when a record carries another mount point than the card's.
#include "pictures/devices/DeviceChangeInfo.h"
#include "pictures/shelltree/ShellNamespace.h"
#include "platform/devices/DeviceMonitor.h"
#include "platform/devices/Volumes.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

namespace devices = platform::devices;
using namespace fuzzsupport;

namespace {

// The kernel's escape of a path field: blank, tab, newline and backslash as "\ooo".
std::string Escaped(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\\') {
            const char code[5] = {'\\', char('0' + (c >> 6)), char('0' + ((c >> 3) & 7)), char('0' + (c & 7)), 0};
            out += code;
        } else {
            out += char(c);
        }
    }
    return out;
}

std::string Line(const devices::MountEntry& m) {
    return std::to_string(m.Id) + " " + std::to_string(m.ParentId) + " " + std::to_string(m.Major) + ":" +
           std::to_string(m.Minor) + " " + Escaped(m.Root) + " " + Escaped(m.MountPoint) + " " + m.Options + " - " +
           Escaped(m.FileSystem) + " " + Escaped(m.Source) + " " + m.SuperOptions + "\n";
}

// Device facts that follow from the device number, so each input says what it gets.
devices::DeviceInfo FakeDevice(uint32_t major, uint32_t minor) {
    devices::DeviceInfo info;
    info.Known = minor % 2 == 0;
    info.Removable = minor % 3 == 0;
    info.Optical = minor % 5 == 0;
    if (minor % 7 == 0) info.Label = "Karte " + std::to_string(major);
    return info;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Start();
    auto& monitor = devices::VolumeMonitor::Instance();
    monitor.SetDeviceInfoSource(FakeDevice);
    monitor.SetHomeFolder("/home/kunde");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<devices::MountEntry> mounts = devices::ParseMountInfo(text);
    std::string again;
    for (const devices::MountEntry& m : mounts) {
        if (m.MountPoint.empty() || m.MountPoint.front() != '/') Fail("a mount point that is no absolute path", m.MountPoint);
        // Fields the kernel never leaves empty and that hold no blank: written again they must read the same.
        if (m.Options.empty() || m.FileSystem.empty() || m.Source.empty() || m.Root.empty()) continue;
        again += Line(m);
    }
    for (const devices::MountEntry& m : devices::ParseMountInfo(again)) {
        bool found = false;
        for (const devices::MountEntry& original : mounts) found = found || original == m;
        if (!found) Fail("a mount written in the kernel's form reads back otherwise", Line(m));
    }

    // The drives as the folder trees get them.
    const fs::path table = Scratch() / "mountinfo";
    WriteBytes(table, data, size);
    auto& monitor = devices::VolumeMonitor::Instance();
    monitor.SetMountInfoFile(table.string());
    monitor.Rescan();
    const std::vector<devices::Volume> volumes = monitor.Volumes();
    std::set<std::string> points;
    for (const devices::MountEntry& m : monitor.Mounts()) points.insert(m.MountPoint);
    std::set<std::string> drives;
    for (const devices::Volume& v : volumes) {
        if (!points.count(v.MountPoint)) Fail("a drive that is none of the mounts", v.MountPoint);
        if (!drives.insert(v.MountPoint).second) Fail("a drive listed twice", v.MountPoint);
        std::string point;
        if (!IsVolumeElement(VolumeElement(v.MountPoint), &point) || point != v.MountPoint)
            Fail("the namespace names a drive by another mount point", v.MountPoint + " / " + point);
    }
    if (const PNamespaceFolder computer = BindAbsolute(TShellIDList{{ComputerElement}})) {
        std::vector<TShellEnumItem> items;
        computer->EnumObjects(0x20 | 0x40, items);
        std::set<std::string> listed;
        for (const TShellEnumItem& item : items) {
            std::string point;
            if (!IsVolumeElement(item.Element, &point)) continue;
            listed.insert(point);
            const TShellIDList child{{item.Element}};
            computer->GetDisplayNameOf(child, 0);
            if (computer->GetDisplayNameOf(child, 0x8000) != point)
                Fail("Computer gives a drive another path than its mount point", point);
            computer->GetAttributesOf(child, 0xFFFFFFFF);
            computer->KindOf(child, true);
        }
        if (listed != drives) Fail("Computer lists other drives than the volume monitor");
    }

    // The device check program's view: a card's mount point goes into its record whole or not at all.
    // Its sysfs marks the devices of even minor numbers removable.
    const fs::path sysfs = Scratch() / "sys";
    std::error_code ec;
    fs::remove_all(sysfs, ec);
    for (size_t i = 0; i < mounts.size() && i < 64; ++i) {
        const fs::path node = sysfs / "dev" / "block" / (std::to_string(mounts[i].Major) + ":" + std::to_string(mounts[i].Minor));
        fs::create_directories(node, ec);
        std::ofstream(node / "removable") << (mounts[i].Minor % 2 == 0 ? "1\n" : "0\n");
    }
    for (const devices::MountEntry& m : mounts) {
        if (!devices::IsCardMount(m, sysfs.string()) || m.MountPoint.size() > 255) continue;
        const TDeviceChangeInfo record = DriveDeviceRecord(m.MountPoint);
        if (DeviceKindOf(record) != 1 || GetShortString(record.DrivePath) != m.MountPoint)
            Fail("the device record carries another mount point than the card's", m.MountPoint);
    }
    return 0;
}
