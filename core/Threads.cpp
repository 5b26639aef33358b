#include "core/Threads.h"

#include "core/DebugUtils.h"
#include "core/UVOErrors.h"
#include "platform/messages/Messages.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"

#include <cstdlib>
#include <map>
#include <vector>

namespace messages = platform::messages;

void InstallMainThreadFailureHandler() {
    messages::SetFailureHandler([](std::exception_ptr error, const char* where) {
        TUVOError record;
        try {
            std::rethrow_exception(error);
        } catch (...) {
            CurrentExceptionToError(std::string("OtherUtils.MainThread.") + where, record);
        }
    });
}

namespace {

// Installed at unit start too, for programs without the application object.
const bool failureHandlerInstalled = [] {
    InstallMainThreadFailureHandler();
    return true;
}();

// Records the failure that is being handled. A report log that cannot be
// written (its folder gone, a link planted in its place) fails the record too:
// from a worker that must not end the program, so the record is given up.
void RecordThreadFailure(const char* place) {
    try {
        TUVOError error;
        CurrentExceptionToError(place, error);
    } catch (...) {
    }
}

// A thread's own report lines: one that cannot be written is recorded (as far
// as that goes) and the thread goes on, its end handling included.
void ReportOwnLine(int32_t threadId, const std::string& text, const char* place) {
    try {
        ReportFromThread(threadId, text);
    } catch (...) {
        RecordThreadFailure(place);
    }
}

// The workers that run, and the threads of those that were freed on their own
// thread and still wait to be joined. Never destroyed: workers end while the
// program ends.
struct TThreadRegistry {
    std::mutex lock;
    std::condition_variable changed;
    uint64_t nextSerial = 1;
    std::map<uint64_t, std::weak_ptr<TUVOThread>> running;
    std::vector<std::pair<uint64_t, std::thread>> unjoined;
};

TThreadRegistry& Registry() {
    static TThreadRegistry* registry = new TThreadRegistry;
    return *registry;
}

// The running entry of the worker on this thread; 0 elsewhere.
thread_local uint64_t currentSerial = 0;

// Joins the threads that were left to be joined once they are past their end.
void JoinEndedThreads() {
    TThreadRegistry& r = Registry();
    std::vector<std::thread> ended;
    {
        std::lock_guard<std::mutex> guard(r.lock);
        for (auto it = r.unjoined.begin(); it != r.unjoined.end();) {
            if (r.running.count(it->first)) {
                ++it;
                continue;
            }
            ended.push_back(std::move(it->second));
            it = r.unjoined.erase(it);
        }
    }
    for (std::thread& thread : ended)
        thread.join();
}

// The workers that run, but for the one on this thread. The caller lets go of
// them without the registry's lock: a last owner joins the thread there.
std::vector<std::shared_ptr<TUVOThread>> OtherRunningThreads() {
    TThreadRegistry& r = Registry();
    std::vector<std::shared_ptr<TUVOThread>> threads;
    std::lock_guard<std::mutex> guard(r.lock);
    for (const auto& [serial, thread] : r.running)
        if (serial != currentSerial)
            if (auto t = thread.lock())
                threads.push_back(std::move(t));
    return threads;
}

// The last thing a worker's thread does.
void LeaveRegistry(uint64_t serial) {
    TThreadRegistry& r = Registry();
    {
        std::lock_guard<std::mutex> guard(r.lock);
        r.running.erase(serial);
    }
    r.changed.notify_all();
    messages::WakeMainThread();
}

}  // namespace

TUVOThread::TUVOThread(std::string name) : Name(std::move(name)) {}

TUVOThread::~TUVOThread() {
    if (thread_.joinable()) {
        // The last owner may be the thread itself, as it lets go of itself: then
        // the thread is joined later, once it has left the registry.
        if (thread_.get_id() == std::this_thread::get_id()) {
            TThreadRegistry& r = Registry();
            std::lock_guard<std::mutex> guard(r.lock);
            r.unjoined.emplace_back(serial_, std::move(thread_));
        } else {
            thread_.join();
        }
    }
}

void TUVOThread::Resume() {
    JoinEndedThreads();
    std::unique_lock<std::mutex> held(lock_);
    if (started_)
        return;
    started_ = true;
    self_ = shared_from_this();
    {
        TThreadRegistry& r = Registry();
        std::lock_guard<std::mutex> guard(r.lock);
        serial_ = r.nextSerial++;
        r.running[serial_] = self_;
    }
    thread_ = std::thread([this] { Run(); });
    finishedChanged_.wait(held, [this] { return threadId_.load() != 0; });
    static const bool stoppedAtExit = std::atexit(StopAllThreads) == 0;
    (void)stoppedAtExit;
}

bool TUVOThread::Suspended() const {
    std::lock_guard<std::mutex> guard(lock_);
    return !started_;
}

void TUVOThread::Terminate() {
    terminated_ = true;
    TerminatedSet();
}

bool TUVOThread::Finished() const {
    std::lock_guard<std::mutex> guard(lock_);
    return finished_;
}

void TUVOThread::Run() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        threadId_ = platform::process::CurrentThreadId();
        currentSerial = serial_;
    }
    finishedChanged_.notify_all();
    ReportOwnLine(static_cast<int32_t>(ThreadID()), Name + " Thread start", "OtherUtils.TUVOThread.Create");
    try {
        Execute();
    } catch (...) {
        RecordThreadFailure("OtherUtils.TUVOThread.Execute");
    }
    try {
        DoTerminate();
    } catch (...) {
        RecordThreadFailure("OtherUtils.TUVOThread.DoTerminate");
    }
    std::shared_ptr<TUVOThread> me;
    {
        std::lock_guard<std::mutex> guard(lock_);
        me = std::move(self_);
        finished_ = true;
    }
    finishedChanged_.notify_all();
    messages::WakeMainThread();
    const uint64_t serial = currentSerial;
    // Nothing of this object may be touched after this: it may go with it.
    me.reset();
    LeaveRegistry(serial);
}

void TUVOThread::DoTerminate() {
    const auto id = static_cast<int32_t>(ThreadID());
    ReportOwnLine(id, Name + " DoTerminate start", "OtherUtils.TUVOThread.DoTerminate");
    bool hasHandler;
    {
        std::lock_guard<std::mutex> guard(lock_);
        hasHandler = static_cast<bool>(onTerminate_);
    }
    if (hasHandler) {
        // The handler is taken on the main thread, so that a StopThread there
        // that cleared it first is always seen.
        Synchronize([this] {
            std::function<void()> handler;
            {
                std::lock_guard<std::mutex> guard(lock_);
                handler = std::move(onTerminate_);
                onTerminate_ = nullptr;
            }
            if (handler)
                handler();
        });
    }
    ReportOwnLine(id, Name + " DoTerminate stop", "OtherUtils.TUVOThread.DoTerminate");
}

void TUVOThread::WaitFor() { WaitFor(std::chrono::milliseconds::max()); }

bool TUVOThread::WaitFor(std::chrono::milliseconds timeout) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!started_)
            return false;
        if (thread_.get_id() == std::this_thread::get_id())
            return false;
    }
    auto finished = [this] {
        std::lock_guard<std::mutex> guard(lock_);
        return finished_;
    };
    bool ended;
    if (messages::IsMainThread()) {
        ended = messages::WaitServingCalls(finished, timeout);
    } else {
        std::unique_lock<std::mutex> held(lock_);
        if (timeout == std::chrono::milliseconds::max()) {
            finishedChanged_.wait(held, [this] { return finished_; });
            ended = true;
        } else {
            ended = finishedChanged_.wait_for(held, timeout, [this] { return finished_; });
        }
    }
    if (ended) {
        std::lock_guard<std::mutex> guard(joinLock_);
        if (thread_.joinable())
            thread_.join();
    }
    return ended;
}

void TUVOThread::Synchronize(const std::function<void()>& call) { messages::RunOnMainThread(call); }

void TUVOThread::SetOnTerminate(std::function<void()> handler) {
    std::lock_guard<std::mutex> guard(lock_);
    onTerminate_ = std::move(handler);
}

void TUVOThread::ClearOnTerminate() { SetOnTerminate(nullptr); }

void StopThread(std::shared_ptr<TUVOThread>& thread, bool wait) {
    std::shared_ptr<TUVOThread> stopping = std::move(thread);
    thread.reset();
    if (!stopping)
        return;
    stopping->ClearOnTerminate();
    stopping->Terminate();
    if (stopping->Suspended())
        stopping->Resume();
    if (wait)
        stopping->WaitFor();
}

void StopAllThreads() {
    TThreadRegistry& r = Registry();
    std::vector<std::shared_ptr<TUVOThread>> running = OtherRunningThreads();
    for (const auto& thread : running) {
        thread->ClearOnTerminate();
        thread->Terminate();
    }
    running.clear();
    // A worker that ends the program waits for the others, not for itself.
    auto othersEnded = [&r] {
        return r.running.empty() || (r.running.size() == 1 && r.running.count(currentSerial) == 1);
    };
    // A worker stuck in a call that knows no end does not hold the program up
    // for ever: it is named in the report log and left behind.
    constexpr std::chrono::seconds patience(10);
    bool ended;
    if (messages::IsMainThread()) {
        ended = messages::WaitServingCalls(
            [&] {
                std::lock_guard<std::mutex> guard(r.lock);
                return othersEnded();
            },
            patience);
    } else {
        std::unique_lock<std::mutex> held(r.lock);
        ended = r.changed.wait_for(held, patience, othersEnded);
    }
    if (!ended) {
        std::vector<std::shared_ptr<TUVOThread>> left = OtherRunningThreads();
        std::string names;
        for (const auto& t : left)
            names += (names.empty() ? "" : ", ") + t->Name;
        left.clear();
        try {
            WriteReport("OtherUtils.StopAllThreads: still running at the end: " + names);
        } catch (...) {
        }
    }
    JoinEndedThreads();
}

void WaitWithMessages(int32_t milliseconds) {
    messages::WaitProcessingEvents(std::chrono::milliseconds(milliseconds > 0 ? milliseconds : 0));
}

void GetDataFolder(const std::string& regKey, const std::string& name, std::string& folder) {
    if (IsDebugMode() || regKey.empty()) {
        folder = platform::process::ProgramFolder().string() + "/" + name + "/";
        return;
    }
    try {
        auto key = platform::registry::RegistryKey::Open(platform::registry::Hive::LocalMachine, regKey, false);
        if (key && key->GetDataType("DataFolder") == platform::registry::ValueType::String)
            folder = key->ReadString("DataFolder");
    } catch (const std::exception&) {
        // An unreadable registry leaves the folder as it was.
    }
}

uint8_t MedianOfBytes(uint8_t* bytes, int32_t high) {
    const int32_t k = (high + 1) / 2;
    int32_t lo = 0;
    int32_t hi = high;
    for (;;) {
        const uint8_t pivot = bytes[(lo + hi) / 2];
        int32_t i = lo;
        int32_t j = hi;
        do {
            while (bytes[i] < pivot)
                ++i;
            while (bytes[j] > pivot)
                --j;
            if (i <= j) {
                std::swap(bytes[i], bytes[j]);
                ++i;
                --j;
            }
        } while (i <= j);
        if (lo < j && k <= j)
            hi = j;
        else if (i < hi && i <= k)
            lo = i;
        else
            break;
    }
    return bytes[k];
}
