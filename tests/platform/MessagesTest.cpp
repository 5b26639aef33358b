/*
 * Checks how calls and window messages get from worker threads to the main thread, whose part the
 * test's own thread plays. Workers post calls, or run them and wait for the answer; the test then
 * serves them through the Qt event loop or through one of the module's waits. What the served
 * calls record is mostly plain data, since it is changed in the test's thread. A worker that waits
 * for the main thread may be joined only after its calls have been served.
 */
#include "platform/messages/Messages.h"
#include "tests/common/Waits.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace msg = platform::messages;
using namespace std::chrono_literals;

namespace {

// Each test gets its own application object, as a program has one.
class MessagesTest : public ::testing::Test {
protected:
    void SetUp() override { app_ = std::make_unique<QCoreApplication>(argc_, argv_); }
    void TearDown() override {
        // Runs what is still queued while the application object exists, so nothing is left over
        // for the next test.
        msg::ProcessPendingCalls();
        app_.reset();
    }

    // Runs the event loop until done() holds (or ten seconds have passed).
    bool RunLoopUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + testsupport::WaitBound(10s);
        // done() is asked between rounds of events, each limited to about 20 ms, so a steady
        // stream of events cannot hold off the deadline for long.
        while (!done() && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Asked once more, so a condition met in the last round still counts.
        return done();
    }

    // QCoreApplication keeps referring to argc and argv, so they are members and are declared
    // before app_, which is therefore destroyed first.
    int argc_ = 1;
    char name_[8] = "test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QCoreApplication> app_;
};

TEST_F(MessagesTest, PostedCallsRunOnTheMainThreadInOrder) {
    std::vector<int> order;
    std::atomic<bool> onMain{true};
    std::thread worker([&] {
        for (int i = 0; i < 5; ++i)
            msg::PostToMainThread([&, i] {
                onMain = onMain && msg::IsMainThread();
                order.push_back(i);
            });
    });
    // Joining before the loop runs works because posting does not wait for the call.
    worker.join();
    EXPECT_TRUE(order.empty());  // nothing runs before the event loop does
    ASSERT_TRUE(RunLoopUntil([&] { return order.size() == 5; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(onMain);
}

TEST_F(MessagesTest, RunOnMainThreadReturnsAfterTheCallAndPassesItsException) {
    std::atomic<bool> done{false};
    bool ranOnMain = false;
    std::string caught;
    std::thread worker([&] {
        msg::RunOnMainThread([&] { ranOnMain = msg::IsMainThread(); });
        try {
            // Thrown on the main thread, caught here in the worker.
            msg::RunOnMainThread([] { throw std::runtime_error("refused"); });
        } catch (const std::runtime_error& e) {
            caught = e.what();
        }
        done = true;
    });
    // The loop must run before the join: the worker is blocked until the main thread serves it,
    // and joining first would leave each waiting for the other.
    ASSERT_TRUE(RunLoopUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_TRUE(ranOnMain);
    EXPECT_EQ(caught, "refused");
}

TEST_F(MessagesTest, MainThreadWaitingForAWorkerServesItsCalls) {
    std::atomic<bool> finished{false};
    int served = 0;
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i)
            msg::RunOnMainThread([&] { ++served; });
        // Set before the wake, so the main thread finds the condition true when it looks again.
        finished = true;
        msg::WakeMainThread();
    });
    // No event loop runs here: the wait itself must serve the worker.
    EXPECT_TRUE(msg::WaitServingCalls([&] { return finished.load(); }, testsupport::WaitBound()));
    worker.join();
    EXPECT_EQ(served, 3);
}

TEST_F(MessagesTest, WaitServingCallsGivesUpAfterItsTimeout) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(msg::WaitServingCalls([] { return false; }, 100ms));
    // Just the lower bound is checked, as a busy machine may return later.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
}

TEST_F(MessagesTest, MessagesReachTheirWindowAndAreDroppedOnceItIsGone) {
    std::vector<uint32_t> received;
    const auto window = msg::RegisterWindow([&](uint32_t m, uintptr_t w, intptr_t l) -> intptr_t {
        received.push_back(m);
        return static_cast<intptr_t>(w) + l;
    });
    ASSERT_TRUE(msg::IsWindow(window));

    intptr_t answer = 0;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // The window's procedure answers w + l, here 40 + 2 = 42, and SendMessage brings that back
        // to the worker.
        answer = msg::SendMessage(window, 1225, 40, 2);
        msg::PostMessage(window, 1224);
        done = true;
    });
    // PostMessage does not wait for delivery, so the worker being done is not enough; both
    // messages must have arrived.
    ASSERT_TRUE(RunLoopUntil([&] { return done.load() && received.size() == 2; }));
    worker.join();
    EXPECT_EQ(answer, 42);
    EXPECT_EQ(received, (std::vector<uint32_t>{1225, 1224}));

    // Queued while the window exists, delivered after it went: dropped.
    EXPECT_TRUE(msg::PostMessage(window, 2025));
    msg::UnregisterWindow(window);
    msg::ProcessPendingCalls();
    EXPECT_EQ(received.size(), 2u);
    EXPECT_FALSE(msg::IsWindow(window));
    EXPECT_FALSE(msg::PostMessage(window, 2025));
    EXPECT_EQ(msg::SendMessage(window, 2025), 0);

    // A new window never gets the old one's handle.
    const auto next = msg::RegisterWindow([](uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; });
    EXPECT_NE(next, window);
    msg::UnregisterWindow(next);
}

TEST_F(MessagesTest, FailingPostedCallGoesToTheFailureHandlerAndTheQueueGoesOn) {
    std::string where;
    msg::SetFailureHandler([&](std::exception_ptr, const char* w) { where = w; });
    bool after = false;
    msg::PostToMainThread([] { throw std::runtime_error("broken"); });
    msg::PostToMainThread([&] { after = true; });
    ASSERT_TRUE(RunLoopUntil([&] { return after; }));
    EXPECT_FALSE(where.empty());
    // The handler refers to the local `where`, so it must be removed before the test returns.
    msg::SetFailureHandler(nullptr);
}

TEST_F(MessagesTest, QuitDuringAnEventWaitEndsTheWaitAndTheMainLoop) {
    std::chrono::steady_clock::duration waited{};
    // The wait is far longer than the guard: only the quit ends it before the guard fires.
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(50, [] { QCoreApplication::quit(); });
        const auto start = std::chrono::steady_clock::now();
        msg::WaitProcessingEvents(3 * testsupport::WaitBound());
        waited = std::chrono::steady_clock::now() - start;
    });
    // Exit code 1 tells the guard's ending from the quit's, which makes exec() return 0.
    QTimer::singleShot(int(testsupport::WaitBound().count()), [] { QCoreApplication::exit(1); });  // guard
    EXPECT_EQ(QCoreApplication::exec(), 0) << "the quit did not end the wait";
    // The 50 ms timer is started before the clock is read, so the measured wait may fall slightly
    // short of 50.
    EXPECT_GE(waited, 40ms);
}

TEST_F(MessagesTest, EventWaitRunsTimersAndPostedCalls) {
    bool timer = false;
    bool posted = false;
    QTimer::singleShot(20, [&] { timer = true; });
    std::thread([&] { msg::PostToMainThread([&] { posted = true; }); }).join();
    const auto end = std::chrono::steady_clock::now() + testsupport::WaitBound();
    // Waits in slices of 200 ms, so both flags are looked at again between them.
    while (!(timer && posted) && std::chrono::steady_clock::now() < end)
        msg::WaitProcessingEvents(200ms);
    EXPECT_TRUE(timer);
    EXPECT_TRUE(posted);
}

}  // namespace
