#pragma once
// The worker-thread base of the system, the routine that stops any worker,
// a stack that keeps only its newest objects, and a few small routines.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

// A call that fails on the main thread (a posted call, a message handler) is
// recorded like every other failure (last error, report log); it never crosses
// the event loop.
void InstallMainThreadFailureHandler();

// Base of every worker thread. A thread is always held by shared pointers: the
// running thread holds one to itself until it has finished, so an owner that
// lets go of it early never frees a running thread, and nothing frees it twice.
// Every thread that was started is joined in the end, at the latest by
// StopAllThreads.
//
// Create with TUVOThread::Create<T>(createSuspended, constructor arguments...);
// a suspended thread starts with Resume().
class TUVOThread : public std::enable_shared_from_this<TUVOThread> {
public:
    explicit TUVOThread(std::string name);
    virtual ~TUVOThread();
    TUVOThread(const TUVOThread&) = delete;
    TUVOThread& operator=(const TUVOThread&) = delete;

    template <class T, class... Args>
    static std::shared_ptr<T> Create(bool createSuspended, Args&&... args) {
        auto thread = std::make_shared<T>(std::forward<Args>(args)...);
        if (!createSuspended)
            thread->Resume();
        return thread;
    }

    // Starts a thread created suspended; does nothing once it runs.
    void Resume();
    bool Suspended() const;

    // Asks the thread to end; Execute looks at Terminated() and returns.
    void Terminate();
    bool Terminated() const { return terminated_.load(); }
    bool Finished() const;

    // Waits until Execute has returned and the end handling is done. On the main
    // thread the calls that the worker runs there are served meanwhile.
    // Not from the thread itself, nor for a thread that was never started.
    void WaitFor();
    // The same with a time-out; false when the thread still runs.
    bool WaitFor(std::chrono::milliseconds timeout);

    // Runs a call on the main thread while this thread waits for it.
    void Synchronize(const std::function<void()>& call);

    // Runs on the main thread after Execute has returned, unless cleared first.
    void SetOnTerminate(std::function<void()> handler);
    void ClearOnTerminate();

    uint32_t ThreadID() const { return threadId_.load(); }
    const std::string Name;

protected:
    virtual void Execute() = 0;
    // Called by Terminate, on the caller's thread, once Terminated() holds: a
    // thread that waits for work wakes its wait here, so that it sees the request.
    virtual void TerminatedSet() {}
    // Runs at the end of the thread, in its own context: reports, then has the
    // main thread run the OnTerminate handler.
    virtual void DoTerminate();

private:
    void Run();

    mutable std::mutex lock_;
    std::mutex joinLock_;
    std::condition_variable finishedChanged_;
    std::thread thread_;
    std::shared_ptr<TUVOThread> self_;  // held while the thread runs
    std::function<void()> onTerminate_;
    std::atomic<bool> terminated_{false};
    std::atomic<uint32_t> threadId_{0};
    uint64_t serial_ = 0;  // its entry among the running threads
    bool started_ = false;
    bool finished_ = false;
};

// Stops a worker: clears its OnTerminate handler, asks it to terminate, starts
// it when it was created suspended (so that it sees the request), and with wait
// set waits for its end. The reference is cleared either way; without wait the
// thread goes when it has finished.
void StopThread(std::shared_ptr<TUVOThread>& thread, bool wait);

template <class T>
void StopThread(std::shared_ptr<T>& thread, bool wait) {
    std::shared_ptr<TUVOThread> base = std::move(thread);
    thread.reset();
    StopThread(base, wait);
}

// Asks every worker that still runs to terminate (its OnTerminate handler
// cleared) and waits until each has ended and is joined; on the main thread the
// calls they run there are served meanwhile. One that has not ended after ten
// seconds is named in the report log and left. The program calls it before
// main returns; it also runs at exit, before the statics that were there when
// the first worker started are destroyed.
void StopAllThreads();

// A stack that owns its objects and keeps only the newest Limit of them.
template <class T>
class TLimitedStack {
public:
    TLimitedStack() = default;
    explicit TLimitedStack(int32_t limit) : limit_(limit) {}

    void SetLimit(int32_t limit) {
        limit_ = limit;
        Trim();
    }
    int32_t Limit() const { return limit_; }
    // Set once pushing or lowering the limit dropped objects; never cleared.
    bool Trimmed() const { return trimmed_; }

    void Push(std::unique_ptr<T> item) { PushItem(std::move(item)); }
    virtual void PushItem(std::unique_ptr<T> item) {
        items_.push_back(std::move(item));
        Trim();
    }
    // Hands the newest object back to the caller; empty when the stack is.
    std::unique_ptr<T> Pop() {
        if (items_.empty())
            return nullptr;
        std::unique_ptr<T> item = std::move(items_.back());
        items_.pop_back();
        return item;
    }
    T* Peek() const { return items_.empty() ? nullptr : items_.back().get(); }
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    // Frees every object, oldest first.
    void Clear() {
        while (!items_.empty())
            items_.pop_front();
    }
    virtual ~TLimitedStack() { Clear(); }

private:
    void Trim() {
        while (Count() > limit_ && !items_.empty()) {
            items_.pop_front();
            trimmed_ = true;
        }
    }

    std::deque<std::unique_ptr<T>> items_;
    int32_t limit_ = 10;
    bool trimmed_ = false;
};

// Keeps the main thread's event loop running for the given time without
// spinning; a quit request ends the wait at once and still ends the main loop.
void WaitWithMessages(int32_t milliseconds);

// The data folder: in debug mode or without regKey the program folder's
// subfolder name (with a trailing "/"); otherwise the value "DataFolder" of
// regKey in the machine's registry when it has one; else folder stays.
void GetDataFolder(const std::string& regKey, const std::string& name, std::string& folder);

// Rearranges bytes[0..high] so that bytes[(high + 1) / 2] holds the element of
// that rank in sorted order, and returns it.
uint8_t MedianOfBytes(uint8_t* bytes, int32_t high);

template <class T>
void SwapBitmaps(T& a, T& b) {
    std::swap(a, b);
}

inline int32_t BoolToInt(bool value) { return value ? 1 : 0; }
