/*
 * Turns inotify events on a folder into waits that end only on changes a filter asks for. The
 * constructor translates the filter into an event mask and opens one inotify descriptor, which
 * serves the folder and, for a subtree, its subfolders. WaitForAny polls the descriptors of
 * several notifications and has TakeEvents drain the ready ones. The mask lets through more than
 * the filter wants, so events are tested again as they are read. TakeEvents also keeps the map
 * from watch descriptor to folder current, because an event carries just that descriptor and a
 * name.
 */
#include "platform/files/ChangeNotification.h"

#include "platform/base/Error.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace platform::files {

namespace {

constexpr uint32_t NameEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

// File and folder names share the same bits here, since inotify tells the two apart only by
// IN_ISDIR on the event itself; Wanted makes that split later.
uint32_t InotifyMask(uint32_t filter, bool subtree) {
    uint32_t mask = 0;
    if (filter & (ChangeFileName | ChangeDirName))
        mask |= NameEvents;
    if (filter & ChangeCreation)
        mask |= IN_CREATE;
    if (filter & (ChangeSize | ChangeLastWrite))
        mask |= IN_MODIFY | IN_CLOSE_WRITE;
    if (filter & (ChangeAttributes | ChangeSecurity))
        mask |= IN_ATTRIB;
    if (filter & ChangeLastAccess)
        mask |= IN_ACCESS;
    // New folders of a watched tree must be watched too, and a watched folder
    // that goes away must be noticed.
    if (subtree)
        mask |= IN_CREATE | IN_MOVED_TO;
    // IN_ONLYDIR makes the watch fail on anything but a folder, so the constructor throws when it
    // is given a file.
    return mask | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
}

// Whether one event is what the filter asks for.
bool Wanted(uint32_t filter, uint32_t event) {
    const bool isDir = event & IN_ISDIR;
    if (event & NameEvents) {
        // With a filter of ChangeFileName alone, a new subfolder arrives as IN_CREATE with
        // IN_ISDIR, finds ChangeDirName unset and is not reported.
        if (isDir ? (filter & ChangeDirName) : (filter & ChangeFileName))
            return true;
        if ((event & IN_CREATE) && (filter & ChangeCreation))
            return true;
    }
    if ((event & (IN_MODIFY | IN_CLOSE_WRITE)) && (filter & (ChangeSize | ChangeLastWrite)) && !isDir)
        return true;
    if ((event & IN_ATTRIB) && (filter & (ChangeAttributes | ChangeSecurity)))
        return true;
    if ((event & IN_ACCESS) && (filter & ChangeLastAccess))
        return true;
    return false;
}

}  // namespace

ChangeNotification::ChangeNotification(const fs::path& folder, bool subtree, uint32_t filter)
    : folder_(folder), subtree_(subtree), filter_(filter), inotifyMask_(InotifyMask(filter, subtree)) {
    // Non-blocking is required: TakeEvents reads until the queue is empty, and a blocking
    // descriptor would hang on that last read.
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0)
        throw FileError(std::string("Cannot watch for changes: ") + std::strerror(errno));
    const int wd = ::inotify_add_watch(fd_, folder.c_str(), inotifyMask_);
    if (wd < 0) {
        // close may overwrite errno, and the destructor does not run for a constructor that
        // throws, so both are dealt with here.
        const int err = errno;
        ::close(fd_);
        throw FileError("Cannot watch the folder \"" + folder.string() + "\": " + std::strerror(err));
    }
    watches_[wd] = folder;
    if (subtree) {
        std::error_code ec;
        // Each folder is watched before increment descends into it, so a subfolder made meanwhile
        // is met by the walk or arrives as an event.
        for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_directory(ec) && !it->is_symlink(ec))
                Watch(it->path());
        }
    }
}

ChangeNotification::~ChangeNotification() {
    if (fd_ >= 0)
        ::close(fd_);
}

void ChangeNotification::Watch(const fs::path& folder) {
    // Watching the same folder twice yields the same descriptor, so a repeat merely rewrites its
    // map entry.
    const int wd = ::inotify_add_watch(fd_, folder.c_str(), inotifyMask_ | IN_DONT_FOLLOW);
    if (wd >= 0)
        watches_[wd] = folder;
}

bool ChangeNotification::TakeEvents() {
    alignas(inotify_event) char buffer[16 * 1024];
    bool wanted = false;
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // len includes the padding after the name: a 16-byte header with len 16 advances by
            // 32. Advancing first keeps the continue branches below from looping on one event.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                wanted = true;  // changes were lost: report that something changed
                continue;
            }
            // The kernel sends this last for a watch that has ended, so its descriptor can be
            // forgotten.
            if (event->mask & IN_IGNORED) {
                watches_.erase(event->wd);
                continue;
            }
            if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
                auto it = watches_.find(event->wd);
                if (it != watches_.end() && it->second == folder_)
                    wanted = true;  // the watched folder itself went
                continue;
            }
            if (subtree_ && (event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)) && event->len) {
                auto it = watches_.find(event->wd);
                if (it != watches_.end())
                    Watch(it->second / event->name);
            }
            if (Wanted(filter_, event->mask))
                wanted = true;
        }
    }
    return wanted;
}

int ChangeNotification::WaitForAny(const std::vector<std::shared_ptr<ChangeNotification>>& notifications,
                                   std::chrono::milliseconds timeout, std::vector<int>* all) {
    if (all)
        all->clear();
    if (notifications.empty())
        return WaitFailed;
    using Clock = std::chrono::steady_clock;
    // A fixed deadline keeps interrupted polls and unwanted events from stretching the wait.
    const auto deadline = Clock::now() + timeout;
    std::vector<pollfd> fds;
    for (const auto& n : notifications)
        fds.push_back({n->fd_, POLLIN, 0});
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Clipped at zero because poll takes a negative time-out as waiting without end.
        const int ms = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        const int ready = ::poll(fds.data(), fds.size(), ms);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return WaitFailed;
        }
        if (ready == 0)
            return WaitTimeout;
        int signalled = WaitTimeout;
        for (size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].revents & (POLLERR | POLLNVAL))
                return WaitFailed;
            // Every ready notification is read, so that none stays signalled
            // by changes of this same moment.
            if ((fds[i].revents & POLLIN) && notifications[i]->TakeEvents()) {
                if (signalled == WaitTimeout)
                    signalled = static_cast<int>(i);
                if (all)
                    all->push_back(static_cast<int>(i));
            }
        }
        // Descriptors can be ready with nothing but unwanted events; the wait then goes on for the
        // time that is left.
        if (signalled != WaitTimeout)
            return signalled;
        if (Clock::now() >= deadline)
            return WaitTimeout;
    }
}

}  // namespace platform::files
