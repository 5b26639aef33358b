// The change notifier: one call on the main thread for a burst of changes, a
// new root watched at once, and an end that does not wait.
#include "pictures/shelltree/ShellChangeNotifier.h"
#include "core/PIDLTools.h"
#include "tests/common/EventWaits.h"
#include "tests/pictures/shelltree/ShellTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace shelltest;

namespace {

struct TCounter {
    int calls = 0;
    bool offMainThread = false;
    std::function<void()> Method() {
        return [this] {
            ++calls;
            if (std::this_thread::get_id() != mainThread)
                offMainThread = true;
        };
    }
    std::thread::id mainThread = std::this_thread::get_id();
};

// A notice arrives as soon as it comes; the bound only ends a wait for one that never does.
constexpr int kNoticeBound = 30000;
// Where nothing must come, a notice that would come is given this long: on a slow machine a
// late one is missed, but nothing that works fails.
constexpr std::chrono::milliseconds kQuietWindow{200};

// Until the worker watches with the settings given last.
bool WaitWatching(TShellChangeNotifier& notifier) {
    return WaitUntil([&] { return notifier.Thread() && notifier.Thread()->Watching(); }, kNoticeBound);
}

}  // namespace

TEST(ShellChangeNotifierTest, ABurstOfChangesIsOneCallOnTheMainThread) {
    const fs::path folder = testsupport::SandboxFolder() / "watched";
    fs::create_directories(folder);
    TCounter counter;
    TShellChangeNotifier notifier;
    notifier.SetWatchSubTree(false);
    notifier.SetRoot(folder.string());
    EXPECT_EQ(notifier.Thread(), nullptr);  // no change method, no thread
    notifier.SetOnChange(counter.Method());
    ASSERT_TRUE(WaitWatching(notifier));

    for (int i = 0; i < 30; ++i)
        testsupport::WriteFile(folder / ("bild" + std::to_string(i) + ".jpg"), "x");
    fs::create_directory(folder / "neu");
    EXPECT_TRUE(WaitUntil([&] { return counter.calls > 0; }, kNoticeBound));
    testsupport::RunEventsFor(kQuietWindow);
    EXPECT_EQ(counter.calls, 1);
    EXPECT_FALSE(counter.offMainThread);

    // Writing into a file is no name change: the default filters leave it out.
    testsupport::WriteFile(folder / "bild0.jpg", "changed");
    testsupport::RunEventsFor(kQuietWindow);
    EXPECT_EQ(counter.calls, 1);
    fs::remove(folder / "bild1.jpg");
    EXPECT_TRUE(WaitUntil([&] { return counter.calls == 2; }, kNoticeBound));
}

TEST(ShellChangeNotifierTest, ANewRootIsWatchedInsteadOfTheOld) {
    const fs::path first = testsupport::SandboxFolder() / "first";
    const fs::path second = testsupport::SandboxFolder() / "second";
    fs::create_directories(first);
    fs::create_directories(second);
    TCounter counter;
    TShellChangeNotifier notifier;
    notifier.SetWatchSubTree(false);
    notifier.SetRoot(first.string());
    notifier.SetOnChange(counter.Method());
    ASSERT_TRUE(WaitWatching(notifier));
    notifier.SetRoot(second.string());
    ASSERT_TRUE(WaitWatching(notifier));
    testsupport::WriteFile(first / "a.jpg", "x");
    testsupport::RunEventsFor(kQuietWindow);
    EXPECT_EQ(counter.calls, 0);
    testsupport::WriteFile(second / "b.jpg", "x");
    EXPECT_TRUE(WaitUntil([&] { return counter.calls >= 1; }, kNoticeBound));

    // With the sub-tree watched, a change below counts too. On a busy machine the file's
    // creation and its writing may come as two notices: each step waits for one more.
    testsupport::RunEventsFor(kQuietWindow);
    int before = counter.calls;
    fs::create_directories(second / "unter");
    EXPECT_TRUE(WaitUntil([&] { return counter.calls > before; }, kNoticeBound));
    notifier.SetWatchSubTree(true);
    ASSERT_TRUE(WaitWatching(notifier));
    testsupport::RunEventsFor(kQuietWindow);
    before = counter.calls;
    testsupport::WriteFile(second / "unter" / "c.jpg", "x");
    EXPECT_TRUE(WaitUntil([&] { return counter.calls > before; }, kNoticeBound));
}

TEST(ShellChangeNotifierTest, AFolderThatCannotBeWatchedWaitsForTheNextRoot) {
    const fs::path folder = testsupport::SandboxFolder() / "later";
    TCounter counter;
    TShellChangeNotifier notifier;
    notifier.SetWatchSubTree(false);
    notifier.SetRoot(folder.string());  // not there yet
    notifier.SetOnChange(counter.Method());
    ASSERT_NE(notifier.Thread(), nullptr);
    EXPECT_FALSE(notifier.Thread()->Watching());
    EXPECT_FALSE(notifier.Thread()->Finished());
    fs::create_directories(folder);
    notifier.SetRoot(folder.string() + "/");
    ASSERT_TRUE(WaitWatching(notifier));
    testsupport::WriteFile(folder / "a.jpg", "x");
    EXPECT_TRUE(WaitUntil([&] { return counter.calls == 1; }, kNoticeBound));
}

TEST(ShellChangeNotifierTest, DestroyingTheNotifierWhileItWaitsReturnsAtOnceAndEndsTheThread) {
    const fs::path folder = testsupport::SandboxFolder() / "watched";
    fs::create_directories(folder);
    TCounter counter;
    std::shared_ptr<TShellChangeThread> thread;
    {
        auto notifier = std::make_unique<TShellChangeNotifier>();
        notifier->SetWatchSubTree(false);
        notifier->SetRoot(folder.string());
        notifier->SetOnChange(counter.Method());
        ASSERT_TRUE(WaitWatching(*notifier));
        thread = notifier->Thread();
        // A change is pending when the notifier goes: its call must not come any more.
        testsupport::WriteFile(folder / "a.jpg", "x");
        QElapsedTimer timer;
        timer.start();
        notifier.reset();
        // Waiting for the worker, which waits for the main thread to take the change, would never end.
        EXPECT_LT(timer.elapsed(), testsupport::WaitBound().count());
    }
    EXPECT_TRUE(WaitUntil([&] { return thread->Finished(); }, kNoticeBound));
    testsupport::RunEventsFor(kQuietWindow);
    EXPECT_EQ(counter.calls, 0);
}
