#include "core/AppSettings.h"
#include "app/AppUtils.h"
#include "app/FormUtils.h"
#include "app/windows/MessageBox.h"
#include "app/windows/ProgressWindow.h"
#include "pictures/imageserver/ImageServer.h"
#include "pictures/imageserver/ProgressHook.h"
#include "pictures/views/ImageViewEx.h"
#include "platform/messages/Messages.h"
#include "ui/XVButton.h"
#include "ui/XVImage.h"
#include "ui/XVForms.h"
#include "ui/XVTable.h"

#include "tests/common/EventWaits.h"
#include "tests/ui/UiWidgetSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>
#include <QLineEdit>
#include <QWidget>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

namespace msg = platform::messages;

namespace {
// A main window stand-in that hands WM_AppNotify to the handler.
struct TNotifyFixture : ::testing::Test {
    QWidget mainWindow;
    TAppNotifyHandler handler{&mainWindow};
    platform::WindowHandle window = 0;
    std::vector<std::pair<float, int>> seen;
    bool cancelFlag = false;
    void SetUp() override {
        handler.SetCancelFlag = [this] { cancelFlag = true; };
        window = msg::RegisterWindow([this](uint32_t m, uintptr_t w, intptr_t l) -> intptr_t {
            if (m != WM_AppNotify)
                return 0;
            seen.emplace_back(WParamToFraction(w), int(l));
            return handler.HandleAppNotify(w, l);
        });
        SetAppNotifyWindow(window);
    }
    void TearDown() override {
        SetAppNotifyWindow(0);
        msg::UnregisterWindow(window);
    }
};
}  // namespace

TEST_F(TNotifyFixture, MainThreadActsAtOnceWorkerPosts) {
    NotifyApp(AppNotify::Calculate, "Rechne", 0.25f);
    ASSERT_EQ(seen.size(), 1u);  // handled before NotifyApp returned
    ASSERT_TRUE(handler.ProgressForm());
    EXPECT_TRUE(handler.ProgressForm()->isVisible());
    EXPECT_FALSE(handler.ProgressForm()->CancelButton->isVisible());
    EXPECT_EQ(handler.ProgressForm()->DescriptionLabel->Caption(), "Rechne");
    EXPECT_FALSE(mainWindow.isEnabled());

    std::thread worker([] { NotifyApp(AppNotify::Progress, "", 0.5f); });
    worker.join();
    EXPECT_EQ(seen.size(), 1u);  // posted, not yet handled
    ASSERT_TRUE(testsupport::Settle());
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].first, 0.5f);
}

TEST_F(TNotifyFixture, AWorkersNoticeFromBeforeTheEndDoesNotReopenTheWindow) {
    // A request's worker announces the server exchange, then ends; its end reaches the main
    // thread as a synchronous call, which is served before the notice it posted.
    std::thread worker([] {
        NotifyApp(AppNotify::Server, "", 0);
        msg::RunOnMainThread([] { NotifyApp(AppNotify::Done, "", 0); });
    });
    while (!msg::WaitServingCalls([&] { return !seen.empty(); }, std::chrono::milliseconds(20))) {
    }
    worker.join();
    ASSERT_TRUE(testsupport::Settle());  // the notice it posted has run
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].second, AppNotify::Done);
    EXPECT_FALSE(handler.ProgressForm());
    EXPECT_TRUE(mainWindow.isEnabled());

    // A notice made after the end opens the window as before.
    std::thread later([] { NotifyApp(AppNotify::Server, "", 0); });
    later.join();
    ASSERT_TRUE(testsupport::Settle());
    ASSERT_EQ(seen.size(), 2u);
    ASSERT_TRUE(handler.ProgressForm());
    EXPECT_TRUE(handler.ProgressForm()->isVisible());
    NotifyApp(AppNotify::Done, "", 0);
    EXPECT_FALSE(handler.ProgressForm());
}

// A scan thread's last progress notice may reach the main thread after the scan's end
// was told there: it neither shows the progress window again nor keeps the window disabled.
TEST_F(TNotifyFixture, AScansNoticeFromBeforeItsEndDoesNotDisableTheWindowAgain) {
    NotifyApp(AppNotify::Scan, "", -1);
    EXPECT_FALSE(mainWindow.isEnabled());
    std::thread worker([] { NotifyApp(AppNotify::Scan, "", 0.9f); });
    worker.join();
    NotifyApp(AppNotify::ScanDone, "", 0);  // on the main thread, before the posted notice
    EXPECT_TRUE(mainWindow.isEnabled());
    msg::WaitProcessingEvents(std::chrono::milliseconds(700));
    EXPECT_FALSE(handler.ProgressForm());
    EXPECT_TRUE(mainWindow.isEnabled());

    // The next scan's notices count again.
    std::thread next([] { NotifyApp(AppNotify::Scan, "", 0.1f); });
    next.join();
    ASSERT_TRUE(testsupport::Settle());
    EXPECT_TRUE(handler.ProgressForm());
    EXPECT_FALSE(mainWindow.isEnabled());
    NotifyApp(AppNotify::ScanDone, "", 0);
    EXPECT_TRUE(mainWindow.isEnabled());
}

namespace {
// Holds the first notice of the first scan thread until opened, as a busy machine may
// hold a thread that has just started.
struct TNoticeGate {
    std::mutex lock;
    std::condition_variable changed;
    bool used = false;
    bool held = false;
    bool open = false;
    void Pass() {
        std::unique_lock guard(lock);
        if (std::exchange(used, true))
            return;
        held = true;
        changed.notify_all();
        changed.wait(guard, [this] { return open; });
    }
    bool Held() {
        std::lock_guard guard(lock);
        return held;
    }
    void Open() {
        std::lock_guard guard(lock);
        open = true;
        changed.notify_all();
    }
};

// Runs the main loop until done() or the shared bound has passed; returns done().
bool PumpUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + testsupport::WaitBound();
    while (!done() && std::chrono::steady_clock::now() < end)
        msg::WaitProcessingEvents(std::chrono::milliseconds(10));
    return done();
}
}  // namespace

// A scan that the view gives up on (it moves on to another folder or is freed) still ends
// the progress it started, also when its first notice comes after everything else.
TEST_F(TNotifyFixture, AnAbandonedScanEndsItsProgress) {
    enum class TAbandon { SwitchFolder, FreeView, FreeViewWhileTheScanGoesOn };
    for (const TAbandon abandon : {TAbandon::SwitchFolder, TAbandon::FreeView, TAbandon::FreeViewWhileTheScanGoesOn}) {
        SCOPED_TRACE(static_cast<int>(abandon));
        NotifyApp(AppNotify::Done, "", 0);  // each case begins without a progress window
        const std::filesystem::path root = std::filesystem::path(std::getenv("ALBARO_HOME")) / "abandoned";
        std::filesystem::create_directories(root / "first");
        std::filesystem::create_directories(root / "second");
        const auto gate = std::make_shared<TNoticeGate>();
        struct TUnhook {
            ~TUnhook() { SetPicturesNotify(nullptr); }
        } unhook;
        SetPicturesNotify([gate](uint8_t code, const std::string& text, float fraction, TPicturesCancel cancel) {
            if (!msg::IsMainThread())
                gate->Pass();
            NotifyApp(code, text, fraction, std::move(cancel));
        });
        TImageServerOptions options;
        options.PreloadWorkers = 1;
        options.WatchFolders = false;
        auto server = TImageServer::Create(options);
        auto view = std::make_unique<TImageViewEx>(nullptr, server);
        struct TOpen {
            std::shared_ptr<TNoticeGate> gate;
            ~TOpen() { gate->Open(); }
        } openAtEnd{gate};

        view->SetFolder((root / "first").string());
        ASSERT_TRUE(PumpUntil([&] { return gate->Held(); }));
        switch (abandon) {
        case TAbandon::SwitchFolder:
            view->SetFolder((root / "second").string());
            ASSERT_TRUE(PumpUntil([&] { return !view->ScanRunning(); }));
            break;
        case TAbandon::FreeView:
            view.reset();
            break;
        case TAbandon::FreeViewWhileTheScanGoesOn:
            server->SetClientWindow(window);  // a later view listens now: the scan goes on
            view.reset();
            break;
        }
        const size_t before = seen.size();
        gate->Open();
        const auto scanNoticeCame = [&] {
            for (size_t i = before; i < seen.size(); ++i)
                if (seen[i].second == AppNotify::Scan)
                    return true;
            return false;
        };
        EXPECT_TRUE(PumpUntil([&] { return scanNoticeCame() && !handler.ProgressForm() && mainWindow.isEnabled(); }));
        msg::WaitProcessingEvents(std::chrono::milliseconds(700));  // past the scan window's delay
        EXPECT_FALSE(handler.ProgressForm());
        EXPECT_TRUE(mainWindow.isEnabled());
        EXPECT_FALSE(server->FullScanRunning());
    }
}

TEST_F(TNotifyFixture, ProgressDecisions) {
    NotifyApp(AppNotify::Calculate, std::string(300, 'x'), 0.1f);
    EXPECT_EQ(GetAppNotifyData().Text.size(), 255u);
    EXPECT_EQ(handler.ProgressForm()->Text.size(), 255u);
    // Another mode while the window is up is ignored, its fraction too.
    NotifyApp(AppNotify::Server, "", 0.9f);
    EXPECT_EQ(handler.ProgressForm()->Mode, 4);
    EXPECT_EQ(handler.ProgressForm()->Gauge->Progress(), 10);
    // The scan finishing leaves a window of another mode up.
    NotifyApp(AppNotify::ScanDone, "", 0);
    EXPECT_TRUE(handler.ProgressForm());
    // Done closes it; without a value (-1) it is still no cancel.
    NotifyApp(AppNotify::Done, "", -1);
    EXPECT_FALSE(handler.ProgressForm());
    EXPECT_FALSE(cancelFlag);
    EXPECT_TRUE(mainWindow.isEnabled());
}

TEST_F(TNotifyFixture, OnlyACancelledNoticeSetsTheCancelFlag) {
    // The ends of scans and thumbnails, with or without a value, come at any time
    // during other work: none of them cancels it.
    for (uint8_t code : {AppNotify::Done, AppNotify::ScanDone})
        for (float fraction : {-1.0f, 0.0f, 1.0f}) {
            NotifyApp(AppNotify::CartCopy, "x", 0.5f);
            NotifyApp(code, "", fraction);
            EXPECT_FALSE(cancelFlag) << int(code) << " " << fraction;
        }
    NotifyApp(AppNotify::CartCopy, "x", 0.5f);
    ASSERT_TRUE(handler.ProgressForm());
    NotifyApp(AppNotify::Cancelled, "", 0);
    EXPECT_TRUE(cancelFlag);
    EXPECT_FALSE(handler.ProgressForm());
    EXPECT_TRUE(mainWindow.isEnabled());
}

TEST_F(TNotifyFixture, QuickScanNeverShowsTheWindow) {
    NotifyApp(AppNotify::Scan, "", -1);
    ASSERT_TRUE(handler.ProgressForm());
    EXPECT_FALSE(handler.ProgressForm()->isVisible());
    EXPECT_FALSE(mainWindow.isEnabled());
    NotifyApp(AppNotify::ScanDone, "", 0);
    EXPECT_FALSE(handler.ProgressForm());
    EXPECT_TRUE(mainWindow.isEnabled());
    msg::WaitProcessingEvents(std::chrono::milliseconds(600));
    EXPECT_TRUE(mainWindow.isEnabled());
}

// A modal window of the main window (the photo-book wizard) takes input again when a
// scan ends: whether the scan began before it opened or while it was up, and whether
// the scan lasted long enough to show the progress window or not.
TEST_F(TNotifyFixture, AModalWindowTakesInputAgainAfterTheScan) {
    struct Case {
        const char* name;
        bool modalFirst;
        bool longScan;  // on until the progress window shows
    };
    const Case cases[] = {
        {"a quick scan in the modal window", true, false},
        {"a long scan in the modal window", true, true},
        {"a quick scan begun before the modal window", false, false},
        {"a long scan begun before the modal window", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* modal = new QDialog(&mainWindow);
        if (c.modalFirst) PushModalForm(modal);
        NotifyApp(AppNotify::Scan, "", -1);
        if (!c.modalFirst) PushModalForm(modal);
        modal->show();
        if (c.longScan) {
            ASSERT_TRUE(PumpUntil([&] { return handler.ProgressForm() && handler.ProgressForm()->isVisible(); }));
        }
        EXPECT_FALSE(modal->isEnabled()) << "held while the scan runs";
        NotifyApp(AppNotify::ScanDone, "", 0);
        EXPECT_TRUE(modal->isEnabled());
        EXPECT_FALSE(handler.ProgressForm());
        PopModalForm();
        delete modal;
        EXPECT_TRUE(mainWindow.isEnabled());
    }
}

TEST(ProgressForm, RefusesToCloseAndCancelsThroughTheDefault) {
    TProgressForm form;
    bool cancelled = false;
    form.DefaultCancel = [&] { cancelled = true; };
    form.show();
    form.close();
    EXPECT_TRUE(form.isVisible());
    form.CancelButton->Click();
    EXPECT_TRUE(cancelled);
    form.SetMode(11);
    EXPECT_FALSE(form.CancelButton->isVisible());
    EXPECT_EQ(form.DescriptionLabel->y(), 160);
    form.SetMode(5);
    EXPECT_TRUE(form.CancelButton->isVisible());
    EXPECT_EQ(form.DescriptionLabel->y(), 70);
}

// The notice of a silent lab, then the line moving again: the waiting text comes back,
// and "Wiederholen" and "Abbrechen" keep their places, so that a press meant for one
// never lands on the other.
TEST(ProgressForm, OnceOfferedRetryAndCancelKeepTheirPlacesWhenTheLineMovesAgain) {
    TProgressForm form;
    int retried = 0;
    form.RetryStalled = [&] { ++retried; };
    form.SetMode(AppNotify::Server);
    form.show();
    const std::string waiting = form.DescriptionLabel->Caption();
    const QRect cancelAlone = form.CancelButton->geometry();
    form.CheckSilence(TProgressForm::NoAnswerNoticeMs - 1);
    EXPECT_FALSE(form.NoAnswerShown());
    EXPECT_FALSE(form.RetryButton->isVisible());
    form.CheckSilence(TProgressForm::NoAnswerNoticeMs);
    ASSERT_TRUE(form.NoAnswerShown());
    ASSERT_TRUE(form.RetryButton->isVisible());
    const QRect cancelAt = form.CancelButton->geometry();
    const QRect retryAt = form.RetryButton->geometry();
    EXPECT_LE(cancelAt.right(), retryAt.left());
    EXPECT_NE(cancelAt, cancelAlone) << "the pair is laid out side by side";
    form.CheckSilence(0);
    EXPECT_FALSE(form.NoAnswerShown());
    EXPECT_EQ(form.DescriptionLabel->Caption(), waiting);
    EXPECT_TRUE(form.RetryButton->isVisible());
    EXPECT_EQ(form.CancelButton->geometry(), cancelAt);
    EXPECT_EQ(form.RetryButton->geometry(), retryAt);
    // The line falls silent again: the notice again, the buttons where they are.
    form.CheckSilence(TProgressForm::NoAnswerNoticeMs + 1000);
    EXPECT_TRUE(form.NoAnswerShown());
    EXPECT_EQ(form.CancelButton->geometry(), cancelAt);
    form.RetryButton->Click();
    EXPECT_EQ(retried, 1);
    EXPECT_FALSE(form.RetryButton->isVisible());
    EXPECT_EQ(form.DescriptionLabel->Caption(), waiting);
}

TEST(ErrorDialog, WorkerErrorReachesTheBoxWithItsGermanText) {
    std::string shown;
    const auto window = msg::RegisterWindow([](uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; });
    SetErrorDialogWindow(window);
    InstallErrorDialogHandler([&](int32_t, const TErrorMsgParams& params) {
        EXPECT_TRUE(msg::IsMainThread());
        TFormInfoBox box;
        box.Fill(HtmlEscapeText(params.Text), 0, 1, params.Buttons, 360, 300, false);
        shown = box.Browser->toPlainText().toStdString();
        return 1;
    });
    int result = -1;
    std::thread worker([&] {
        TUVOError error;
        MakeError(47, "Test.Worker", "", "", error);
        result = ShowError(error);
    });
    msg::WaitServingCalls([&] { return result != -1; }, std::chrono::seconds(10));
    worker.join();
    InstallErrorDialogHandler({});
    SetErrorDialogWindow(0);
    msg::UnregisterWindow(window);
    EXPECT_EQ(result, 1);
    EXPECT_NE(shown.find("Es konnte keine Session mit dem Server hergestellt werden."), std::string::npos) << shown;
}

namespace {
// The progress window over pictures and a form configuration of the test's own.
struct TProgressResourceTest : SkinnedWidgetTest {
    void TearDown() override {
        ClearFormConfigs();
        SkinnedWidgetTest::TearDown();
    }
};

QColor FrameColor(int frame) { return QColor::fromHsv(frame * 11, 255, 255); }
}  // namespace

TEST_F(TProgressResourceTest, FileCopyAnimationPlaysTheStripFrames) {
    QImage strip(31 * 10, 8, QImage::Format_RGB888);
    for (int f = 0; f < 31; ++f)
        for (int x = 0; x < 10; ++x)
            for (int y = 0; y < 8; ++y)
                strip.setPixelColor(f * 10 + x, y, FrameColor(f));
    PutPicture("Animations/FileCopy.png", strip);

    TProgressForm form;
    form.SetMode(8);
    EXPECT_TRUE(form.Animate->isVisibleTo(&form));
    ASSERT_TRUE(form.Animate->Active());
    const int start = form.Animate->Frame();
    EXPECT_TRUE(PumpUntil([&] { return form.Animate->Frame() != start; })) << "the animation stands still";
    const int frame = form.Animate->Frame();
    const QImage shown = form.Animate->grab().toImage();
    EXPECT_EQ(shown.pixel(shown.width() / 2, shown.height() / 2), FrameColor(frame).rgb());
    form.SetMode(4);
    EXPECT_FALSE(form.Animate->Active());
}

TEST_F(TProgressResourceTest, FormConfigurationAppliesAtCreation) {
    ReadFormsConfigText(R"(<FormConfig><form name="TProgressForm" width="400" height="300">
                             <control name="HeaderButton" top="150" left="20"/></form></FormConfig>)");
    TProgressForm form;
    EXPECT_EQ(form.size(), QSize(400, 300));
    EXPECT_EQ(form.HeaderButton->pos(), QPoint(20, 150));
}

TEST_F(TProgressResourceTest, ScreenCursorComesBackWhenTheWindowGoes) {
    ASSERT_FALSE(QApplication::overrideCursor());
    {
        TProgressForm form;
        form.show();
        ASSERT_TRUE(QApplication::overrideCursor());
        QApplication::changeOverrideCursor(Qt::WaitCursor);  // the work sets the screen cursor
    }
    EXPECT_FALSE(QApplication::overrideCursor());
}

TEST_F(TProgressResourceTest, MessageBoxLiftsTheProgressWindowOffTopWhileItIsUp) {
    TProgressForm form;
    form.show();
    ASSERT_TRUE(form.StaysOnTop());
    bool onTopDuringBox = true, visibleDuringBox = false;
    QTimer::singleShot(0, [&] {
        onTopDuringBox = form.StaysOnTop();
        visibleDuringBox = form.isVisible();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = dynamic_cast<TFormInfoBox*>(w); box && box->isVisible())
                box->Buttons.at(0)->Click();
    });
    EXPECT_EQ(ShowMessageBox(nullptr, "", "Weiter?", 0, 3, {TAppMsgDlgBtn::bOK}, 0, 0, 0, false), 1);
    EXPECT_FALSE(onTopDuringBox);
    EXPECT_TRUE(visibleDuringBox);
    EXPECT_TRUE(form.StaysOnTop());
    EXPECT_TRUE(form.isVisible());
}

TEST_F(TProgressResourceTest, ProgressWindowInTheSampleDesign) {
    const auto data = testsupport::SourceFolder() / "data";
    UseProgramFolder(data, data);
    ResourceManager().LoadDesign();
    TAppSettings settings;
    TProgressForm form(nullptr, &settings);
    form.SetMode(8);
    form.SetProgress(0.4f);
    form.show();
    EXPECT_TRUE(PumpUntil([&] { return form.Animate->Frame() > 0; })) << "the animation stands still";
    const QImage shot = form.grab().toImage();
    if (const char* folder = std::getenv("ALBARO_SCREENSHOT_DIR"))
        shot.save(QString::fromUtf8(folder) + "/progress.png");
    EXPECT_GT(form.Animate->Frame(), 0);
    EXPECT_EQ(form.Gauge->Progress(), 40);
    EXPECT_TRUE(form.CancelButton->isVisible());
    EXPECT_EQ(shot.pixel(5, 100), QColor(Qt::white).rgb());
    // The communication animation of the sample data is a moving picture.
    form.SetMode(3);
    EXPECT_TRUE(form.NetProgressPanel->isVisibleTo(&form));
    const QUrl comm("Animations/Comm.gif");
    const QImage first = form.Animation->document()->resource(QTextDocument::ImageResource, comm).value<QImage>();
    QImage later;
    EXPECT_TRUE(PumpUntil([&] {
        later = form.Animation->document()->resource(QTextDocument::ImageResource, comm).value<QImage>();
        return !later.isNull() && later != first;
    })) << "the picture stands still";
    ASSERT_FALSE(later.isNull());
    EXPECT_NE(first, later);
    if (const char* folder = std::getenv("ALBARO_SCREENSHOT_DIR"))
        form.grab().save(QString::fromUtf8(folder) + "/progress-server.png");
}

// A scan disables the window while it runs; the control that had the keyboard (the folder
// tree a person walks with the arrow keys) has it again when the scan ends.
TEST_F(TNotifyFixture, TheControlThatHadTheKeyboardHasItAgainAfterTheScan) {
    auto* tree = new QLineEdit(&mainWindow);
    new QLineEdit(&mainWindow);
    mainWindow.show();
    mainWindow.activateWindow();
    tree->setFocus();
    ASSERT_TRUE(PumpUntil([&] { return tree->hasFocus(); })) << "the control never got the keyboard";
    NotifyApp(AppNotify::Scan, "", -1);
    ASSERT_FALSE(mainWindow.isEnabled());
    NotifyApp(AppNotify::ScanDone, "", 0);
    ASSERT_TRUE(mainWindow.isEnabled());
    EXPECT_TRUE(tree->hasFocus());
    EXPECT_EQ(QApplication::focusWidget(), tree);
}
