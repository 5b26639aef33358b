#pragma once
// The whole program as a person runs it, for the road tests: a program folder
// laid out from the checkout's sample data with the lab's address pointing at
// the local lab a test started, the application object with its main window on
// it, and the event loop run (with the calls posted to the main thread) until a
// condition holds.
#include "app/Application.h"
#include "app/MainWindow.h"
#include "platform/messages/Messages.h"
#include "tests/common/EventWaits.h"
#include "tests/common/TestSupport.h"
#include "tests/common/Waits.h"

#include <QApplication>

#include <sched.h>
#include <sys/mount.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// folder/Data is a copy of data/ and folder/Resources its resource folder, as
// the demo run lays them out; the data's lab addresses (the start page's teaser's
// among them) name the lab's port.
inline void LayOutProgramFolder(const std::filesystem::path& folder, int labPort) {
    namespace fs = std::filesystem;
    fs::create_directories(folder);
    fs::copy(SourceFolder() / "data", folder / "Data", fs::copy_options::recursive);
    fs::rename(folder / "Data" / "Resources", folder / "Resources");
    const std::string from = "127.0.0.1:8411", to = "127.0.0.1:" + std::to_string(labPort);
    for (const char* file : {"XChg.dat", "AppIni.dat", "Overview.xnf"}) {
        const fs::path path = folder / "Data" / file;
        std::string text = ReadFile(path);
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
        WriteFile(path, text);
    }
}

// The application object on the program folder with its main window, as the
// program's entry makes them (protocol type 0, legacy carts "qmv").
inline std::unique_ptr<TUVOApp> StartProgramIn(const std::filesystem::path& folder) {
    TUVOAppArgs args;
    args.ShortName = "qmv";
    args.ProgramFolder = folder;
    args.ProtocolType = 0;
    args.LegacyCartImport = [](const std::string& fileName) {
        TUVOApp* current = GetApp();
        return current && current->ImportLegacyCart(fileName);
    };
    args.MainFormClass = [] {
        auto* form = new TMainForm();
        return TMainFormRef{form, form->Handle()};
    };
    return std::make_unique<TUVOApp>(args);
}

// What a folder holds: every entry's relative path with its kind, size, time and bytes.
inline std::map<std::string, std::string> FolderState(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> state;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        if (entry.is_directory()) {
            state[name] = "folder";
            continue;
        }
        state[name] = std::to_string(entry.last_write_time().time_since_epoch().count()) + " " + ReadFile(entry.path());
    }
    return state;
}
// The entries that came, went or changed between two states.
inline std::vector<std::string> ChangedEntries(const std::map<std::string, std::string>& before,
                                               const std::map<std::string, std::string>& after) {
    std::vector<std::string> changed;
    for (const auto& [name, what] : before)
        if (auto it = after.find(name); it == after.end() || it->second != what)
            changed.push_back(name);
    for (const auto& [name, what] : after)
        if (!before.count(name))
            changed.push_back(name);
    return changed;
}

// The folder made read-only for this thread and the threads it starts, as a system-installed
// program folder is for its user (root ignores permission bits, not a read-only mount): a
// bind mount in a private mount namespace. Active() is false where there is none.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const std::filesystem::path& folder) : folder_(folder) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return;
        if (::mount(folder_.c_str(), folder_.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
            return;
        mounted_ = true;
        active_ = ::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    }
    ~ReadOnlyFolder() {
        if (mounted_)
            ::umount2(folder_.c_str(), MNT_DETACH);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
    bool Active() const { return active_; }

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
    bool active_ = false;
};

// False when the bound ran out first: the one named (at least the shared least wait), times
// the shared factor (tests/common/Waits.h).
inline bool RunEventsUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + WaitBound(std::chrono::milliseconds(timeoutMs));
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        platform::messages::ProcessPendingCalls();
        platform::messages::WaitServingCalls(done, std::chrono::milliseconds(10));
    }
    QApplication::processEvents();
    platform::messages::ProcessPendingCalls();
    return true;
}

}  // namespace testsupport
