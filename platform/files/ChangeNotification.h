#pragma once
// Change notifications on a folder (and optionally everything below it), on
// inotify. A notification is signalled once a change that its filter asks for
// has happened since the last wait; waiting again takes the next ones.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::files {

namespace fs = std::filesystem;

// What to be told of; the values of the system's change-notification flags.
enum ChangeFilter : uint32_t {
    ChangeFileName = 0x001,    // a file created, deleted or renamed
    ChangeDirName = 0x002,     // a folder created, deleted or renamed
    ChangeAttributes = 0x004,
    ChangeSize = 0x008,
    ChangeLastWrite = 0x010,
    ChangeLastAccess = 0x020,
    ChangeCreation = 0x040,
    ChangeSecurity = 0x100,
};

class ChangeNotification {
public:
    // Throws platform::FileError when the folder cannot be watched.
    ChangeNotification(const fs::path& folder, bool subtree, uint32_t filter);
    ~ChangeNotification();
    ChangeNotification(const ChangeNotification&) = delete;
    ChangeNotification& operator=(const ChangeNotification&) = delete;

    const fs::path& Folder() const { return folder_; }

    // For a wait on the notification together with other descriptors: the
    // descriptor becomes readable when changes are pending; TakeChanges reads
    // them all and tells whether any passes the filter.
    int Handle() const { return fd_; }
    bool TakeChanges() { return TakeEvents(); }

    static constexpr int WaitTimeout = -1;
    static constexpr int WaitFailed = -2;
    // Waits until one of the notifications is signalled and returns its index;
    // WaitTimeout after the time-out, WaitFailed when a wait is impossible
    // (no notifications, or the system refused). Every notification signalled
    // at that moment is read; signalled (when given) receives all their indexes.
    static int WaitForAny(const std::vector<std::shared_ptr<ChangeNotification>>& notifications,
                          std::chrono::milliseconds timeout, std::vector<int>* signalled = nullptr);

private:
    // Reads what is pending; true when any of it passes the filter.
    bool TakeEvents();
    void Watch(const fs::path& folder);

    fs::path folder_;
    bool subtree_;
    uint32_t filter_;
    uint32_t inotifyMask_;
    int fd_ = -1;
    std::map<int, fs::path> watches_;  // watch descriptor -> folder
};

}  // namespace platform::files
