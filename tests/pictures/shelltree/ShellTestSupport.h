#pragma once
// What the shell-control tests share: a small tree of folders and files in the
// sandbox's home folder, and a fixture mount table with the root and a USB
// stick, so that Computer shows the same drives on every machine.
#include "platform/devices/Volumes.h"
#include "tests/common/Waits.h"
#include "tests/common/TestSupport.h"

#include <QApplication>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace shelltest {

namespace fs = std::filesystem;

inline platform::devices::DeviceInfo FixtureDevices(uint32_t major, uint32_t minor) {
    if (major == 8 && minor == 17)
        return {true, true, false, "USB-STICK", "Flash Disk"};
    return {true, false, false, "", "Disk"};
}

inline const char* RootMount() { return "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"; }
inline const char* StickMount() { return "30 27 8:17 / /media/ann/USB-STICK rw,nosuid - vfat /dev/sdb1 rw\n"; }

// Replaced in one step, as the kernel's table changes.
inline void WriteMountTable(const std::string& text) {
    const fs::path table = testsupport::SandboxFolder() / "mountinfo";
    testsupport::WriteFile(table.string() + ".new", text);
    fs::rename(table.string() + ".new", table);
}

// Home with Desktop (one entry), Pictures (Urlaub with Tag 1 and Tag 2, a
// read-only folder, a hidden folder, a link, a picture) and Documents.
struct TShellSandbox {
    fs::path Home, Desktop, Pictures;

    TShellSandbox() {
        Home = fs::weakly_canonical(testsupport::HomeFolder());
        Desktop = Home / "Desktop";
        Pictures = Home / "Pictures";
        fs::create_directories(Desktop / "Auf dem Desktop");
        fs::create_directories(Pictures / "Urlaub" / "Tag 1");
        fs::create_directories(Pictures / "Urlaub" / "Tag 2");
        fs::create_directories(Pictures / "Bild 10");
        fs::create_directories(Pictures / "Bild 9");
        fs::create_directories(Pictures / "Nur lesen");
        fs::permissions(Pictures / "Nur lesen", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                                   fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
        fs::create_directories(Pictures / ".versteckt");
        fs::create_directory_symlink(Pictures / "Urlaub", Pictures / "Verweis");
        testsupport::WriteFile(Pictures / "a.jpg", "not really a picture");
        fs::create_directories(Home / "Documents" / "Nur Dateien");
        testsupport::WriteFile(Home / "Documents" / "Nur Dateien" / "brief.txt", "Hallo");

        WriteMountTable(std::string(RootMount()) + StickMount());
        auto& monitor = platform::devices::VolumeMonitor::Instance();
        monitor.SetDeviceInfoSource(FixtureDevices);
        monitor.SetMountInfoFile((testsupport::SandboxFolder() / "mountinfo").string());
    }
    ~TShellSandbox() {
        std::error_code ec;
        fs::permissions(Pictures / "Nur lesen", fs::perms::owner_all, fs::perm_options::add, ec);
        auto& monitor = platform::devices::VolumeMonitor::Instance();
        monitor.SetMountInfoFile("");
        monitor.SetDeviceInfoSource(nullptr);
    }
};

// Runs the event loop until done() holds; false when the shared bound (at least the
// milliseconds named) passed first.
inline bool WaitUntil(const std::function<bool()>& done, int milliseconds = 60000) {
    const auto end = std::chrono::steady_clock::now() + testsupport::WaitBound(std::chrono::milliseconds(milliseconds));
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return done();
        QTest::qWait(5);
    }
    return true;
}

}  // namespace shelltest
