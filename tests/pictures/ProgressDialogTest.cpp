// The progress dialog driven from the main thread and from a worker: what it
// shows, cancel, OnCancel, and its end while the main thread waits.
#include "pictures/ProgressDialog.h"
#include "tests/common/EventWaits.h"
#include "core/UVOErrors.h"
#include "platform/messages/Messages.h"
#include "tests/common/TestSupport.h"
#include "ui/XVResource.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QProgressBar>
#include <QPushButton>

#include <future>
#include <thread>

namespace msg = platform::messages;
using namespace std::chrono_literals;

namespace {

// Drives one progress dialog through its public setters and checks the window it puts up, first
// from the main thread alone and then with the dialog living on a worker's stack. Values set on
// the dialog reach the window through the main thread's event loop, so the tests alternate between
// changing the dialog, running that loop and reading the widgets. The fixture supplies the parent
// widget and points the shared resource manager at the sample data, which has to happen before a
// dialog is executed.
class ProgressDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The sample data brings the design's file-copy strip.
        const std::string data = (testsupport::SourceFolder() / "data").string();
        auto& manager = ResourceManager();
        manager.SetWarningHandler([](const std::string&) {});
        manager.SetProgramFolder(data);
        // The resolver outlives this function inside the shared manager, so it captures the folder
        // by value; a reference would dangle after SetUp returns.
        manager.SetDataFolderResolver([data](const std::string&) { return data; });
        manager.ResourceFile = "Resources";
        manager.SetLanguageExt("");
        owner = std::make_unique<QWidget>();
        owner->resize(600, 400);
        owner->show();
    }
    void TearDown() override {
        // The owner goes first, taking its child windows with it; the short run of the loop then
        // handles events still queued while the resolver is in place.
        owner.reset();
        msg::WaitProcessingEvents(20ms);
        ResourceManager().SetDataFolderResolver({});
    }

    // Runs the event loop until done() or the time is up.
    static bool Until(const std::function<bool()>& done, std::chrono::milliseconds limit = 3000ms) {
        const auto end = std::chrono::steady_clock::now() + testsupport::WaitBound(limit);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            msg::WaitProcessingEvents(10ms);
        }
        return true;
    }

    std::unique_ptr<QWidget> owner;
};

}  // namespace

TEST_F(ProgressDialogTest, TheOwnerMustBeAWidget) {
    QObject notAWidget;
    try {
        TProgressDialog dialog(&notAWidget);
        // Without this, a constructor that throws nothing would let the test pass, since the catch
        // block would be skipped.
        FAIL() << "made without a widget";
    } catch (const EUVOException& e) {
        EXPECT_EQ(e.Error.Detail, "Error: Component must be owned by TForm or descendent of TForm QObject");
    }
    EXPECT_THROW(TProgressDialog(nullptr), EUVOException);
    EXPECT_NO_THROW(TProgressDialog(owner.get()));
}

TEST_F(ProgressDialogTest, LinesSetBeforeExecuteAreShownAndLongPathsAreShortenedInTheMiddle) {
    TProgressDialog dialog(owner.get());
    const std::string path = "/home/anna/Bilder/Urlaub an der Nordsee 2024/Tag 3 - Wattwanderung bei Ebbe/"
                             "Sonnenuntergang am Leuchtturm mit Möwen.jpg";
    dialog.SetTitle("Kopieren");
    dialog.SetLine1("IMG_0001.JPG");
    dialog.SetLine2(path);
    dialog.SetLine3("drei");
    dialog.SetTotal(200);
    dialog.SetCompleted(50);
    dialog.SetAnimation(4);
    dialog.SetModal(true);
    dialog.SetNoMinimize(true);
    // Before Execute there is no window and the values are held by the dialog alone. Line counts
    // from 1 while the window's Lines counts from 0, so Line(2) corresponds to Lines[1].
    EXPECT_EQ(dialog.Window(), nullptr);
    EXPECT_EQ(dialog.Line(2), path);
    dialog.Execute();
    TProgressDialogWindow* window = dialog.Window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(Until([&] { return window->isVisible(); }));
    EXPECT_EQ(window->windowTitle(), "Kopieren");
    EXPECT_EQ(window->Lines[0]->text(), "IMG_0001.JPG");
    EXPECT_EQ(window->Lines[1]->FullText().toStdString(), path);
    // The label keeps the full path apart from the text it displays; only the latter has the
    // ellipsis in place of its middle.
    const QString shown = window->Lines[1]->text();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith("/home/anna/"));
    EXPECT_TRUE(shown.endsWith("Möwen.jpg"));
    EXPECT_EQ(window->Lines[2]->text(), "drei");
    // The gauge runs in thousandths of the total: 50 of 200 gives 250, and 200 of 200 gives 1000
    // further down.
    EXPECT_EQ(window->Gauge->value(), 250);
    EXPECT_TRUE(window->Animate->isVisible());
    EXPECT_TRUE(window->Animate->Active());
    EXPECT_TRUE(window->Animate->HasStrip());
    EXPECT_EQ(window->windowModality(), Qt::ApplicationModal);
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(window->parentWidget(), owner.get());

    // Later changes reach the window.
    dialog.SetCompleted(200);
    dialog.SetLine1("IMG_0200.JPG");
    dialog.SetAnimation(0);
    // Only the gauge is waited for. The two checks after it read at once, so the line and the
    // hidden animation must have arrived by then.
    EXPECT_TRUE(Until([&] { return window->Gauge->value() == 1000; }));
    EXPECT_EQ(window->Lines[0]->text(), "IMG_0200.JPG");
    EXPECT_FALSE(window->Animate->isVisible());
}

TEST_F(ProgressDialogTest, TheRemainingTimeComesFromTheCounts) {
    // Estimates round up: 12 seconds become 15, 61 become 2 minutes, and 3661 leave 61 seconds
    // beyond the hour, hence one hour and 2 minutes. A negative count means no estimate yet.
    struct {
        int64_t seconds;
        std::string text;
    } cases[] = {
        {-1, "Verbleibende Zeit wird berechnet..."}, {1, "Noch etwa 5 Sekunden"},     {12, "Noch etwa 15 Sekunden"},
        {58, "Noch etwa eine Minute"},               {61, "Noch etwa 2 Minuten"},     {3599, "Noch etwa 60 Minuten"},
        {3661, "Noch etwa eine Stunde und 2 Minuten"}, {7300, "Noch etwa 2 Stunden und 2 Minuten"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatRemainingTime(c.seconds), c.text) << c.seconds;

    TProgressDialog dialog(owner.get());
    dialog.SetAutoTime(true);
    dialog.SetLine3("hidden by the estimate");
    dialog.SetTotal(1000);
    dialog.Execute();
    TProgressDialogWindow* window = dialog.Window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(Until([&] { return window->Lines[2]->text() == "Verbleibende Zeit wird berechnet..."; }));
    // A quarter done after the estimate's first wait: about three times as long to go.
    msg::WaitProcessingEvents(1600ms);
    // About 1.6 seconds for 250 of 1000 leaves roughly 3 x 1.6 = 4.8 seconds. The exact figure
    // depends on the machine's pace, so only the unit is checked.
    dialog.SetCompleted(250);
    EXPECT_TRUE(Until([&] { return window->Lines[2]->text().startsWith("Noch etwa"); }));
    EXPECT_TRUE(window->Lines[2]->text().endsWith("Sekunden")) << window->Lines[2]->text().toStdString();
}

TEST_F(ProgressDialogTest, AWorkerDrivesItAndSeesTheCancelAtOnceAndOnCancelRunsOnceOnTheMainThread) {
    std::atomic<bool> executed{false}, stop{false};
    std::atomic<bool> cancelSeen{false};
    int onCancelCalls = 0;
    bool onCancelOnMain = false;
    // A plain pointer suffices because the promise orders its write before the main thread's read.
    // It is valid only until stop is set, when the worker leaves its loop and destroys the dialog.
    TProgressDialog* shared = nullptr;
    std::promise<void> made;
    std::thread worker([&] {
        TProgressDialog dialog(owner.get());
        dialog.SetTitle("Kopieren von Kamera");
        dialog.SetLine1("Kopiervorgang wird vorbereitet");
        dialog.SetOnCancel([&] {
            ++onCancelCalls;
            onCancelOnMain = msg::IsMainThread();
        });
        dialog.Execute();
        shared = &dialog;
        executed = true;
        made.set_value();
        while (!stop) {
            if (dialog.Cancelled())
                cancelSeen = true;
            std::this_thread::sleep_for(5ms);
        }
    });
    // This wait serves no events, so Execute has to return on the worker before the window is up;
    // the window appears while the next line runs the loop.
    made.get_future().wait();
    ASSERT_TRUE(Until([&] { return shared->Window() && shared->Window()->isVisible(); }));
    TProgressDialogWindow* window = shared->Window();
    EXPECT_EQ(window->windowTitle(), "Kopieren von Kamera");
    EXPECT_EQ(window->Lines[0]->text(), "Kopiervorgang wird vorbereitet");

    window->CancelButton->click();
    // At once: the press itself sets the flag the worker looks at.
    EXPECT_TRUE(shared->Cancelled());
    EXPECT_TRUE(Until([&] { return cancelSeen.load(); }));
    EXPECT_FALSE(window->CancelButton->isEnabled());
    // Escape and the close box after that change nothing.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // sendEvent delivers synchronously and does not take ownership, which is why the event can
    // live on the stack.
    QApplication::sendEvent(window, &escape);
    window->close();
    ASSERT_TRUE(testsupport::Settle());  // what they posted has run
    EXPECT_EQ(onCancelCalls, 1);
    EXPECT_TRUE(onCancelOnMain);
    EXPECT_TRUE(window->isVisible());  // the work decides when it goes

    stop = true;
    worker.join();
    // The raw pointer is still good here, as the main thread was blocked in join and has run no
    // events since. The QPointer turns null once the loop deletes the window.
    QPointer<TProgressDialogWindow> gone = window;
    EXPECT_TRUE(Until([&] { return gone.isNull(); }));
}

TEST_F(ProgressDialogTest, TheCloseBoxCancelsToo) {
    TProgressDialog dialog(owner.get());
    dialog.SetCancelMessage("Der Vorgang wird beendet");
    dialog.SetLine1("a.jpg");
    dialog.Execute();
    ASSERT_NE(dialog.Window(), nullptr);
    dialog.Window()->close();
    EXPECT_TRUE(dialog.Cancelled());
    // Closing leaves the window in place and swaps the first line for the cancel message at once,
    // with no run of the event loop between.
    EXPECT_EQ(dialog.Window()->Lines[0]->text(), "Der Vorgang wird beendet");
}

TEST_F(ProgressDialogTest, DestroyedOnAWorkerWhileTheMainThreadJoinsIt) {
    // The main thread blocks in a plain join, serving nothing: the worker's
    // dialog must come and go without needing it.
    auto work = std::async(std::launch::async, [&] {
        TProgressDialog dialog(owner.get());
        dialog.SetLine1("a.jpg");
        dialog.SetOnCancel([] {});
        dialog.Execute();
        dialog.SetCompleted(1);
        std::this_thread::sleep_for(20ms);
    });
    // A bounded wait lets a stuck worker be reported as a failure here; it runs no Qt events, just
    // like a join. The get that follows rethrows an exception from the worker.
    EXPECT_EQ(work.wait_for(testsupport::WaitBound()), std::future_status::ready);
    work.get();
    // What it posted meanwhile is harmless once the loop runs again: no window stays.
    ASSERT_TRUE(testsupport::Settle());
    // Windows are made as children of the owner, so a leftover one would be found here.
    EXPECT_TRUE(owner->findChildren<TProgressDialogWindow*>().isEmpty());
}
