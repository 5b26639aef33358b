/*
 * Exercises the worker thread class with its stop functions, the limited stack, the byte median
 * and the calls that other threads post to the main thread. The small worker classes end in
 * different ways: by leaving a loop of calls into the main thread, by returning at once, by being
 * woken from a condition, or after a delay. The tests run on the main thread, so wherever a worker
 * may block in Synchronize they wait through something that serves its calls; a plain sleep would
 * leave both sides stuck. State that workers share with a test is atomic, and what happens during
 * program exit is read from a child process's stderr.
 */
#include "core/DebugUtils.h"
#include "core/Threads.h"
#include "core/UVOErrors.h"
#include "platform/messages/Messages.h"
#include "tests/common/DeathTests.h"
#include "tests/common/Waits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Reads the log as raw bytes, so positions found in it follow the order in which lines were
// written. A log that does not exist gives an empty string, which the callers' find checks then
// report.
std::string ReportLog() {
    std::ifstream in(GetLogFolder() / "Reports.log", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A worker that asks the main thread to run something until it is told to stop.
class TChattyThread : public TUVOThread {
public:
    // The counter is held by reference, so the caller must keep it alive until the worker has
    // ended, not merely until StopThread returns.
    explicit TChattyThread(std::atomic<int>& served) : TUVOThread("Chatty"), served_(served) {}
    std::atomic<bool> sawTerminate{false};
    std::atomic<bool> executed{false};
    // Optional and not owned. The flag it points to must outlive this object, as the destructor
    // writes to it; null means that nobody is watching.
    std::atomic<bool>* destroyed = nullptr;
    ~TChattyThread() override {
        if (destroyed)
            *destroyed = true;
    }

protected:
    // Termination is checked only between passes, so a worker blocked in Synchronize cannot notice
    // it until the main thread has run the call. If termination was requested before the start,
    // the loop body never runs and the counter stays 0. sawTerminate is reached only by leaving
    // the loop normally.
    void Execute() override {
        executed = true;
        while (!Terminated()) {
            // The increment is inside the posted function, so the counter shows calls the main
            // thread has really run, not calls the worker has asked for.
            Synchronize([this] { ++served_; });
            std::this_thread::sleep_for(1ms);
        }
        sawTerminate = true;
    }

private:
    std::atomic<int>& served_;
};

class TOneShotThread : public TUVOThread {
public:
    TOneShotThread() : TUVOThread("OneShot") {}

protected:
    void Execute() override {}
};

// A worker that waits for work on a condition of its own until it is terminated.
class TIdleThread : public TUVOThread {
public:
    TIdleThread() : TUVOThread("Idle") {}
    // Set while lock_ is held. Once a test reads true, the worker is either still holding the lock
    // on its way into the wait or already asleep, so a wake-up sent through TerminatedSet reaches
    // it.
    std::atomic<bool> waiting{false};

protected:
    void Execute() override {
        std::unique_lock<std::mutex> held(lock_);
        waiting = true;
        // The predicate is tested before sleeping and after each wake-up, so an early termination
        // returns at once and a spurious wake-up goes back to sleep.
        wake_.wait(held, [this] { return Terminated(); });
        // The death test looks for this exact text, as it does for the slow worker's line; change
        // them together.
        std::fputs("the idle worker ended\n", stderr);
    }
    // Taking and dropping the lock before notifying closes a gap: a worker that has just read
    // Terminated as false keeps lock_ until it is asleep, so this thread gets the lock only when
    // the notification can be received. Without that step the notification could fall between
    // check and sleep, and the worker would never wake. Terminated must already be true here, or
    // the predicate sends the worker back to sleep.
    void TerminatedSet() override {
        { std::lock_guard<std::mutex> guard(lock_); }
        wake_.notify_all();
    }

private:
    // Guards no data; it only orders the worker's check of Terminated against the notification.
    std::mutex lock_;
    std::condition_variable wake_;
};

// A worker that takes its time to wind down once it is terminated.
class TSlowEndingThread : public TUVOThread {
public:
    TSlowEndingThread() : TUVOThread("SlowEnding") {}

protected:
    void Execute() override {
        while (!Terminated())
            std::this_thread::sleep_for(1ms);
        // Keeps the worker alive well after StopThread without waiting has returned, so that the
        // program's exit really overlaps with it.
        std::this_thread::sleep_for(300ms);
        std::fputs("the slow worker ended\n", stderr);
    }
};

// The program ends (exit, its statics still to go) with a worker that waits
// for work, held by an owner that is never freed, and one that was let go and
// still winds down.
[[noreturn]] void EndWhileWorkersRun() {
    // The shared_ptr itself lives on the heap and is never deleted, so no owner's destructor ends
    // this worker; only the handling at exit can.
    auto* owner = new std::shared_ptr<TIdleThread>(TUVOThread::Create<TIdleThread>(false));
    // Exit code 2 separates a worker that never got to its wait from the expected code 0.
    if (!platform::messages::WaitServingCalls([&] { return (*owner)->waiting.load(); }, testsupport::WaitBound()))
        std::exit(2);
    auto slow = TUVOThread::Create<TSlowEndingThread>(false);
    StopThread(slow, false);
    // std::exit destroys statics but not this function's locals, so nothing here cleans up on the
    // way out.
    std::exit(0);
}

TEST(TUVOThreadTest, ReportsItsStartAndEndAndRunsOnTerminateOnTheMainThread) {
    bool onMain = false;
    // Created suspended so that the handler is in place before the worker can possibly end.
    auto thread = TUVOThread::Create<TOneShotThread>(true);
    thread->SetOnTerminate([&] { onMain = platform::messages::IsMainThread(); });
    thread->Resume();
    const uint32_t id = thread->ThreadID();
    EXPECT_NE(id, 0u);
    // The handler needs the main thread, which is sitting in this very call, so the wait has to
    // run it.
    thread->WaitFor();
    EXPECT_TRUE(thread->Finished());
    EXPECT_TRUE(onMain);

    const std::string log = ReportLog();
    // The thread's id is part of the searched text, which keeps report lines of other workers from
    // matching.
    const std::string prefix = "Thread ID: " + std::to_string(id) + " is reporting: OneShot";
    const auto start = log.find(prefix + " Thread start");
    const auto endStart = log.find(prefix + " DoTerminate start");
    const auto endStop = log.find(prefix + " DoTerminate stop");
    ASSERT_NE(start, std::string::npos) << log;
    ASSERT_NE(endStart, std::string::npos) << log;
    ASSERT_NE(endStop, std::string::npos) << log;
    EXPECT_LT(start, endStart);
    EXPECT_LT(endStart, endStop);
}

TEST(TUVOThreadTest, AReportLogThatCannotBeWrittenDoesNotEndTheProgram) {
    // A link in the log's place: every report line fails to be written.
    const std::filesystem::path folder = GetLogFolder();
    std::filesystem::create_directories(folder);
    const std::filesystem::path victim = folder.parent_path() / "victim";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // link is made.
    std::ofstream(victim) << "keep";
    // This overload throws if Reports.log already exists, so the test needs a log folder in which
    // nothing has been reported yet.
    std::filesystem::create_symlink(victim, folder / "Reports.log");
    bool onTerminate = false;
    auto thread = TUVOThread::Create<TOneShotThread>(true);
    thread->SetOnTerminate([&] { onTerminate = true; });
    thread->Resume();
    thread->WaitFor();
    EXPECT_TRUE(thread->Finished());
    EXPECT_TRUE(onTerminate);
    std::ifstream in(victim);
    std::string kept;
    std::getline(in, kept);
    // An unchanged first line shows that reports were not written through the link into its
    // target.
    EXPECT_EQ(kept, "keep");
}

TEST(TUVOThreadTest, StopThreadWithWaitServesAWorkerThatWaitsForTheMainThread) {
    std::atomic<int> served{0};
    bool terminateHandlerRan = false;
    auto thread = TUVOThread::Create<TChattyThread>(false, served);
    thread->SetOnTerminate([&] { terminateHandlerRan = true; });
    // Let the worker block on the main thread at least once.
    ASSERT_TRUE(platform::messages::WaitServingCalls([&] { return served > 0; }, testsupport::WaitBound()));
    auto* raw = thread.get();
    // Watches without owning; a second shared_ptr here would keep the worker alive and spoil the
    // checks below.
    std::weak_ptr<TChattyThread> watch = thread;
    std::atomic<bool> destroyed{false};
    raw->destroyed = &destroyed;
    // The worker may be blocked in Synchronize at this moment. A wait that did not serve calls
    // would deadlock: the main thread waiting for the worker, the worker for the main thread.
    StopThread(thread, true);
    EXPECT_EQ(thread, nullptr);
    EXPECT_TRUE(watch.expired());
    EXPECT_TRUE(destroyed);
    EXPECT_FALSE(terminateHandlerRan);  // a stopped thread does not call back
}

TEST(TUVOThreadTest, StopThreadWithoutWaitLetsTheThreadGoWhenItEnds) {
    std::atomic<int> served{0};
    std::atomic<bool> destroyed{false};
    auto thread = TUVOThread::Create<TChattyThread>(false, served);
    thread->destroyed = &destroyed;
    std::weak_ptr<TChattyThread> watch = thread;
    StopThread(thread, false);
    EXPECT_EQ(thread, nullptr);
    // The worker may still be waiting on the main thread: serve it until it is gone.
    EXPECT_TRUE(platform::messages::WaitServingCalls([&] { return destroyed.load(); }, testsupport::WaitBound()));
    // Needs no further wait: the last owner is gone before the destructor that sets the flag
    // begins.
    EXPECT_TRUE(watch.expired());
}

TEST(TUVOThreadTest, StopThreadStartsASuspendedThreadSoThatItSeesTheRequest) {
    std::atomic<int> served{0};
    auto thread = TUVOThread::Create<TChattyThread>(true, served);
    EXPECT_TRUE(thread->Suspended());
    EXPECT_FALSE(thread->executed);
    // StopThread empties the pointer it is given, so a second owner is needed to read the worker's
    // flags afterwards.
    std::shared_ptr<TChattyThread> keep = thread;
    StopThread(thread, true);
    EXPECT_TRUE(keep->executed);
    EXPECT_TRUE(keep->sawTerminate);
    // The request was there before the worker's first check, so it ran Execute without a single
    // pass of the loop.
    EXPECT_EQ(served.load(), 0);
    EXPECT_TRUE(keep->Finished());

    std::shared_ptr<TUVOThread> none;
    StopThread(none, true);  // nothing to stop
    EXPECT_EQ(none, nullptr);
}

TEST(TUVOThreadTest, TerminateWakesAWorkerThatWaitsForWork) {
    auto thread = TUVOThread::Create<TIdleThread>(false);
    ASSERT_TRUE(platform::messages::WaitServingCalls([&] { return thread->waiting.load(); }, testsupport::WaitBound()));
    thread->Terminate();
    // The bounded wait turns a lost wake-up into a failed check instead of a test that hangs.
    EXPECT_TRUE(thread->WaitFor(testsupport::WaitBound()));
}

TEST(TUVOThreadTest, StopAllThreadsEndsTheWorkersStillHeldAndThoseLetGo) {
    std::atomic<int> served{0};
    std::atomic<bool> letGoDestroyed{false};
    auto letGo = TUVOThread::Create<TChattyThread>(false, served);
    letGo->destroyed = &letGoDestroyed;
    bool handlerRan = false;
    auto held = TUVOThread::Create<TIdleThread>(false);
    held->SetOnTerminate([&] { handlerRan = true; });
    // Both workers must be in their typical state first: one asleep on its condition, the other
    // already calling into the main thread.
    ASSERT_TRUE(platform::messages::WaitServingCalls([&] { return held->waiting.load() && served > 0; },
                                                     testsupport::WaitBound()));
    StopThread(letGo, false);
    // Has to wake the idle worker and also serve the chatty one, which no longer has an owner in
    // this test.
    StopAllThreads();
    EXPECT_TRUE(letGoDestroyed);
    EXPECT_TRUE(held->Finished());
    EXPECT_FALSE(handlerRan);  // what it would call back may be gone by now
}

TEST(TUVOThreadDeathTest, AProgramThatEndsWhileWorkersRunWaitsForThemBeforeItsStaticsGo) {
    testsupport::UseFreshDeathTestChildren();
    using ::testing::HasSubstr;
    // Whether exit and workers collide is a matter of timing, so three child processes give a race
    // more chances to show.
    for (int round = 0; round < 3; ++round)
        EXPECT_EXIT(EndWhileWorkersRun(), ::testing::ExitedWithCode(0),
                    ::testing::AllOf(HasSubstr("the idle worker ended"), HasSubstr("the slow worker ended"),
                                     testsupport::NoSanitizerReport()))
            << "round " << round;
}

TEST(TLimitedStackTest, KeepsOnlyTheNewestObjects) {
    struct Tracked {
        Tracked(int i, std::vector<int>* f) : id(i), freed(f) {}
        int id;
        std::vector<int>* freed;
        ~Tracked() { freed->push_back(id); }
    };
    // Declared outside the block because objects still on the stack write their id here when the
    // stack is destroyed.
    std::vector<int> freed;
    {
        TLimitedStack<Tracked> stack;
        EXPECT_EQ(stack.Limit(), 10);
        for (int i = 1; i <= 10; ++i)
            stack.Push(std::make_unique<Tracked>(i, &freed));
        EXPECT_FALSE(stack.Trimmed());
        // With ten objects held, the eleventh push drops the oldest, id 1, and the count stays 10.
        stack.Push(std::make_unique<Tracked>(11, &freed));
        EXPECT_EQ(freed, std::vector<int>{1});
        EXPECT_TRUE(stack.Trimmed());
        EXPECT_EQ(stack.Count(), 10);

        // A lower limit trims at once: of ids 2 to 11 only 9, 10 and 11 stay, and 2 to 8 are freed
        // oldest first.
        stack.SetLimit(3);
        EXPECT_EQ(freed, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
        EXPECT_EQ(stack.Peek()->id, 11);

        // Pop hands over ownership, so id 11 is freed by the reset below; clearing the list after
        // that leaves only what Clear frees.
        std::unique_ptr<Tracked> popped = stack.Pop();
        EXPECT_EQ(popped->id, 11);
        EXPECT_EQ(stack.Count(), 2);
        popped.reset();
        freed.clear();
        stack.Clear();
        EXPECT_EQ(freed, (std::vector<int>{9, 10}));
        EXPECT_EQ(stack.Pop(), nullptr);
        EXPECT_TRUE(stack.Trimmed());  // never cleared
    }
}

TEST(MedianOfBytesTest, PutsTheMiddleRankInPlace) {
    uint8_t small[] = {3, 1, 2};
    // The second argument is the highest index, not the count: 2 stands for three bytes, whose
    // middle rank is index 1.
    EXPECT_EQ(MedianOfBytes(small, 2), 2);
    EXPECT_EQ(small[1], 2);

    uint8_t one[] = {7};
    EXPECT_EQ(MedianOfBytes(one, 0), 7);

    // A fixed seed gives the same bytes in each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int n : {2, 4, 9, 25, 49, 100}) {
        std::vector<uint8_t> bytes(n);
        for (auto& b : bytes)
            b = static_cast<uint8_t>(random() % 6);  // many equal values
        std::vector<uint8_t> sorted = bytes;
        std::sort(sorted.begin(), sorted.end());
        // For an even count this is the upper of the two middle ranks: with n = 4 the highest
        // index is 3 and k is 2.
        const int k = n / 2;
        EXPECT_EQ(MedianOfBytes(bytes.data(), n - 1), sorted[k]) << n;
        EXPECT_EQ(bytes[k], sorted[k]);
        // The array is only partitioned around k, not sorted: nothing before it is larger and
        // nothing after it is smaller.
        for (int i = 0; i < k; ++i)
            EXPECT_LE(bytes[i], bytes[k]);
        for (int i = k + 1; i < n; ++i)
            EXPECT_GE(bytes[i], bytes[k]);
    }
}

TEST(MainThreadCallTest, AFailingPostedCallIsRecordedAsTheLastError) {
    // The exception must not escape from ProcessPendingCalls; it is turned into a record with code
    // 2 and the exception's text as detail.
    platform::messages::PostToMainThread([] { throw EInOutError("disk gone"); });
    platform::messages::ProcessPendingCalls();
    const TUVOError last = GetLastErrorRecord();
    EXPECT_EQ(last.Location, "OtherUtils.MainThread.PostedCall");
    EXPECT_EQ(last.Detail, "disk gone");
    EXPECT_EQ(last.Code, 2);
}

TEST(WaitWithMessagesTest, WaitsWithoutSpinningAndRunsPostedCalls) {
    bool ran = false;
    // Joining first makes sure that the call is queued before the wait begins. It is the main
    // thread that sets the flag, so a plain bool is enough.
    std::thread([&] { platform::messages::PostToMainThread([&] { ran = true; }); }).join();
    // The waiting thread's own processor time: other threads of the process (workers an earlier
    // test left idle, a sanitizer's) have no part in whether this wait spins.
    auto threadCpu = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
    };
    const double cpuStart = threadCpu();
    const auto start = std::chrono::steady_clock::now();
    WaitWithMessages(300);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const double cpuSeconds = threadCpu() - cpuStart;
    EXPECT_GE(elapsed, 300ms);
    // A busy loop would use about 0.3 s of processor time in a 300 ms wait; the bound is half of
    // that.
    EXPECT_LT(cpuSeconds, 0.15);
    EXPECT_TRUE(ran);
    EXPECT_EQ(BoolToInt(true), 1);
    EXPECT_EQ(BoolToInt(false), 0);
}

}  // namespace
