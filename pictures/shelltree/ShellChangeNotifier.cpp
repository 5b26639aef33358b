/*
 * Watches a folder on a worker thread that sleeps in poll until the folder changes or somebody
 * wakes it. The notifier keeps root, subtree flag and filters on the main thread and hands them
 * over as one set; the worker takes them up by replacing its notification object. The settings are
 * shared under one lock, whereas the change method is set, cleared and called on the main thread
 * only. On destruction the notifier detaches its method first, because that method refers to the
 * notifier.
 */
#include "pictures/shelltree/ShellChangeNotifier.h"

#include "core/DebugUtils.h"
#include "platform/files/ChangeNotification.h"

#include <cerrno>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// The one lock of every change thread's settings.
std::mutex& SettingsLock() {
    static std::mutex lock;
    return lock;
}

// Folders the system refused to watch: each is reported once.
bool FirstRefusal(const std::string& directory) {
    static std::mutex lock;
    static std::set<std::string> refused;
    std::lock_guard<std::mutex> guard(lock);
    // insert reports true only for a folder not yet in the set, which lives as long as the
    // program.
    return refused.insert(directory).second;
}

}  // namespace

struct TShellChangeThread::State {
    int wakeFd = -1;
    // Guarded by SettingsLock().
    std::string directory;
    bool watchSubTree = false;
    uint32_t notifyFlags = 0;
    // Set with new settings and cleared when the worker applies them; several changes in between
    // lead to one replacement, with the last values.
    bool settingsChanged = false;
    bool watching = false;
    // Main thread only.
    std::function<void()> changeMethod;
    std::atomic<int> reported{0};
};

TShellChangeThread::TShellChangeThread(std::function<void()> changeMethod)
    : TUVOThread("TCustomShellChangeNotifier.SetWatchSubTree"), state_(std::make_unique<State>()) {
    state_->changeMethod = std::move(changeMethod);
    // The descriptor is a counter: several wakes add up and a single read clears them.
    // Non-blocking mode keeps that read from hanging.
    state_->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

TShellChangeThread::~TShellChangeThread() {
    if (state_->wakeFd >= 0)
        ::close(state_->wakeFd);
}

void TShellChangeThread::SetDirectoryOptions(const std::string& directory, bool watchSubTree, uint32_t notifyFlags) {
    {
        std::lock_guard<std::mutex> guard(SettingsLock());
        state_->directory = directory;
        state_->watchSubTree = watchSubTree;
        state_->notifyFlags = notifyFlags;
        state_->settingsChanged = true;
    }
    // Woken after the lock is released, so the worker does not run straight into a held lock.
    Wake();
}

void TShellChangeThread::Detach() {
    // The method goes before the thread is told to end: a call already queued for the main thread
    // then finds it empty and does nothing.
    state_->changeMethod = nullptr;
    Terminate();
}

bool TShellChangeThread::Watching() const {
    std::lock_guard<std::mutex> guard(SettingsLock());
    // New settings make this false until the worker has applied them, even if the old folder is
    // still being watched.
    return state_->watching && !state_->settingsChanged;
}

int TShellChangeThread::ChangesReported() const { return state_->reported.load(); }

void TShellChangeThread::Wake() {
    if (state_->wakeFd >= 0) {
        // An eventfd takes exactly eight bytes a write, hence the 64-bit value.
        const uint64_t one = 1;
        (void)!::write(state_->wakeFd, &one, sizeof one);
    }
}

void TShellChangeThread::Execute() {
    std::unique_ptr<platform::files::ChangeNotification> notification;
    auto apply = [&] {
        // Under the settings lock: the notification is replaced by one for the current settings.
        std::lock_guard<std::mutex> guard(SettingsLock());
        // Cleared under the same lock that guards the settings read below, so a change arriving
        // later sets it again and is not lost.
        state_->settingsChanged = false;
        // The old watch goes first; with an empty folder or a refusal there is then no
        // notification, and the loop waits for a wake alone.
        notification.reset();
        state_->watching = false;
        if (state_->directory.empty())
            return;
        try {
            notification = std::make_unique<platform::files::ChangeNotification>(
                state_->directory, state_->watchSubTree, state_->notifyFlags);
            state_->watching = true;
        } catch (const std::exception& e) {
            if (FirstRefusal(state_->directory))
                WriteReport("ShellCtrls_1_1.TShellChangeThread.Execute: " + std::string(e.what()));
        }
    };
    apply();
    while (!Terminated()) {
        // Without a notification poll gets only the first entry; the timeout of -1 lets it wait
        // without limit.
        pollfd fds[2] = {{state_->wakeFd, POLLIN, 0}, {notification ? notification->Handle() : -1, POLLIN, 0}};
        const int ready = ::poll(fds, notification ? 2 : 1, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;  // a failed wait ends the watch
        }
        // The counter must be emptied, or the next poll would return at once and the loop would
        // spin.
        if (fds[0].revents & POLLIN) {
            uint64_t count = 0;
            (void)!::read(state_->wakeFd, &count, sizeof count);
        }
        if (Terminated())
            break;
        if (notification && (fds[1].revents & POLLIN) && notification->TakeChanges()) {
            state_->reported.fetch_add(1);
            Synchronize([this] {
                // On the main thread: a notifier that has gone has detached its method.
                if (!Terminated() && state_->changeMethod)
                    state_->changeMethod();
            });
            // What arrived while the method ran is what it has just seen: one call a burst.
            if (notification)
                notification->TakeChanges();
        } else if (notification && (fds[1].revents & (POLLERR | POLLNVAL))) {
            // A descriptor in error would end each poll immediately, so it is dropped and the
            // thread waits for new settings.
            notification.reset();
        }
        bool changed;
        {
            // Only the flag is read under the lock; apply takes the same non-recursive mutex
            // itself and would deadlock if called in here.
            std::lock_guard<std::mutex> guard(SettingsLock());
            changed = state_->settingsChanged;
        }
        if (changed)
            apply();
    }
    std::lock_guard<std::mutex> guard(SettingsLock());
    state_->watching = false;
}

// --- The notifier ---------------------------------------------------------------------------

TCustomShellChangeNotifier::TCustomShellChangeNotifier() = default;

TCustomShellChangeNotifier::~TCustomShellChangeNotifier() {
    // The thread ends by itself; nobody waits for it here.
    if (thread_) {
        thread_->Detach();
        thread_.reset();
    }
}

// Before the thread exists the values just stay in the fields; SetOnChange hands them over later.
void TCustomShellChangeNotifier::Change() {
    if (thread_)
        thread_->SetDirectoryOptions(root_, watchSubTree_, filters_);
}

void TCustomShellChangeNotifier::SetRoot(const std::string& root) {
    if (root == root_)
        return;  // paths are compared exactly
    root_ = root;
    Change();
}

void TCustomShellChangeNotifier::SetWatchSubTree(bool value) {
    watchSubTree_ = value;
    Change();
}

void TCustomShellChangeNotifier::SetNotifyFilters(TNotifyFilters value) {
    filters_ = value;
    Change();
}

// A running thread is kept. Its method reads onChange_ at call time, so a replacement takes effect
// without a restart, and an empty one silences the calls while the watch goes on.
void TCustomShellChangeNotifier::SetOnChange(std::function<void()> onChange) {
    onChange_ = std::move(onChange);
    if (!onChange_ || thread_)
        return;
    thread_ = TUVOThread::Create<TShellChangeThread>(true, [this] {
        if (onChange_)
            onChange_();
    });
    // The settings go in before Resume, so that the worker's first apply already finds the folder.
    thread_->SetDirectoryOptions(root_, watchSubTree_, filters_);
    thread_->Resume();
}
