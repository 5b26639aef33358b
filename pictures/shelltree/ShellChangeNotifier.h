#pragma once
// The folder change notifier of the shell controls: it watches one folder
// (optionally everything below it) on a worker thread and runs its change
// method on the main thread, once for a burst of changes.
#include "core/Threads.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

enum TNotifyFilter : uint32_t {
    nfFileNameChange = 0x01,
    nfDirNameChange = 0x02,
    nfAttributeChange = 0x04,
    nfSizeChange = 0x08,
    nfWriteChange = 0x10,
    nfSecurityChange = 0x100,
};
using TNotifyFilters = uint32_t;  // a set of TNotifyFilter, as the change-notification flags

class TShellChangeThread;

class TCustomShellChangeNotifier {
public:
    TCustomShellChangeNotifier();
    virtual ~TCustomShellChangeNotifier();
    TCustomShellChangeNotifier(const TCustomShellChangeNotifier&) = delete;
    TCustomShellChangeNotifier& operator=(const TCustomShellChangeNotifier&) = delete;

    // The watched folder ("" watches nothing until a folder is set).
    const std::string& Root() const { return root_; }
    void SetRoot(const std::string& root);
    bool WatchSubTree() const { return watchSubTree_; }
    void SetWatchSubTree(bool value);
    TNotifyFilters NotifyFilters() const { return filters_; }
    void SetNotifyFilters(TNotifyFilters value);
    // Setting the change method starts the watch (main thread).
    void SetOnChange(std::function<void()> onChange);
    const std::function<void()>& OnChange() const { return onChange_; }

    // The worker, for tests: null until a change method is set.
    std::shared_ptr<TShellChangeThread> Thread() const { return thread_; }

private:
    void Change();

    std::string root_;
    bool watchSubTree_ = true;
    TNotifyFilters filters_ = nfFileNameChange | nfDirNameChange;
    std::function<void()> onChange_;
    std::shared_ptr<TShellChangeThread> thread_;
};

class TShellChangeNotifier : public TCustomShellChangeNotifier {
public:
    using TCustomShellChangeNotifier::TCustomShellChangeNotifier;
};

// Waits on the folder's change notification and a wake descriptor in one
// poll; on a change runs the change method on the main thread, then drops
// what arrived meanwhile. A folder the system refuses to watch is logged
// once and the thread waits for new settings. Ends itself when terminated.
class TShellChangeThread : public TUVOThread {
public:
    explicit TShellChangeThread(std::function<void()> changeMethod);
    ~TShellChangeThread() override;

    // Main thread: new settings, taken up at the thread's next turn.
    void SetDirectoryOptions(const std::string& directory, bool watchSubTree, uint32_t notifyFlags);
    // Detaches the change method and wakes the thread so that it ends at once.
    void Detach();
    // True while a folder is watched with the latest settings given (tests).
    bool Watching() const;
    // How many times the change method was asked for (tests).
    int ChangesReported() const;

protected:
    void Execute() override;
    void TerminatedSet() override { Wake(); }

private:
    void Wake();
    struct State;
    std::unique_ptr<State> state_;
};
