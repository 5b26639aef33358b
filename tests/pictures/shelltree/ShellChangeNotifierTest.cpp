// The change notifier: one call on the main thread for a burst of changes, a
// new root watched at once, and an end that does not wait.
#include "pictures/shelltree/ShellChangeNotifier.h"
#include "core/PIDLTools.h"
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

bool WaitWatching(TShellChangeNotifier& notifier) {
    return WaitUntil([&] { return notifier.Thread() && notifier.Thread()->Watching(); }, 1000);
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
    EXPECT_TRUE(WaitUntil([&] { return counter.calls > 0; }, 1000));
    QTest::qWait(300);
    EXPECT_EQ(counter.calls, 1);
    EXPECT_FALSE(counter.offMainThread);

    // Writing into a file is no name change: the default filters leave it out.
    testsupport::WriteFile(folder / "bild0.jpg", "changed");
    QTest::qWait(200);
    EXPECT_EQ(counter.calls, 1);
    fs::remove(folder / "bild1.jpg");
    EXPECT_TRUE(WaitUntil([&] { return counter.calls == 2; }, 1000));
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
    QTest::qWait(300);
    testsupport::WriteFile(first / "a.jpg", "x");
    QTest::qWait(200);
    EXPECT_EQ(counter.calls, 0);
    testsupport::WriteFile(second / "b.jpg", "x");
    EXPECT_TRUE(WaitUntil([&] { return counter.calls == 1; }, 1000));

    // With the sub-tree watched, a change below counts too.
    fs::create_directories(second / "unter");
    EXPECT_TRUE(WaitUntil([&] { return counter.calls == 2; }, 1000));
    notifier.SetWatchSubTree(true);
    QTest::qWait(300);
    testsupport::WriteFile(second / "unter" / "c.jpg", "x");
    EXPECT_TRUE(WaitUntil([&] { return counter.calls == 3; }, 1000));
}

TEST(ShellChangeNotifierTest, AFolderThatCannotBeWatchedWaitsForTheNextRoot) {
    const fs::path folder = testsupport::SandboxFolder() / "later";
    TCounter counter;
    TShellChangeNotifier notifier;
    notifier.SetWatchSubTree(false);
    notifier.SetRoot(folder.string());  // not there yet
    notifier.SetOnChange(counter.Method());
    QTest::qWait(100);
    ASSERT_NE(notifier.Thread(), nullptr);
    EXPECT_FALSE(notifier.Thread()->Watching());
    EXPECT_FALSE(notifier.Thread()->Finished());
    fs::create_directories(folder);
    notifier.SetRoot(folder.string() + "/");
    ASSERT_TRUE(WaitWatching(notifier));
    testsupport::WriteFile(folder / "a.jpg", "x");
    EXPECT_TRUE(WaitUntil([&] { return counter.calls == 1; }, 1000));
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
        EXPECT_LT(timer.elapsed(), 50);
    }
    EXPECT_TRUE(WaitUntil([&] { return thread->Finished(); }, 1000));
    QTest::qWait(100);
    EXPECT_EQ(counter.calls, 0);
}
