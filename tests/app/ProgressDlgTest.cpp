/*
 * Drives notifications and errors from the main thread and from workers, and checks the windows
 * they bring up. The fixture registers a message window as the target of NotifyApp; its callback
 * notes each fraction and passes the raw parameters to the handler, which creates, updates or
 * drops the progress form and locks or frees the main window. A worker's notification takes effect
 * only once the main thread processes events. Errors go another way: the worker waits in ShowError
 * while the main thread serves the call and hands back the answer.
 */
#include "core/app/FormUtils.h"
#include "core/app/FrmInfoBox.h"
#include "core/app/ProgressDlg.h"
#include "platform/messages/Messages.h"
#include "ui/XVButton.h"
#include "ui/XVImage.h"
#include "ui/XVTable.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QTextBrowser>
#include <QWidget>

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
            // Noted before the handler decides, so seen also counts messages the handler then
            // ignores.
            seen.emplace_back(WParamToFraction(w), int(l));
            return handler.HandleAppNotify(w, l);
        });
        SetAppNotifyWindow(window);
    }
    void TearDown() override {
        // The target is taken away before its window goes, so no later notification is aimed at a
        // handle that is gone.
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
    // The join would hang if NotifyApp waited for the main thread, which processes no events until
    // the wait below.
    worker.join();
    EXPECT_EQ(seen.size(), 1u);  // posted, not yet handled
    msg::WaitProcessingEvents(std::chrono::milliseconds(50));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].first, 0.5f);
}

TEST_F(TNotifyFixture, ProgressDecisions) {
    // 300 characters are cut to 255, in the shared data and in the form alike.
    NotifyApp(AppNotify::Calculate, std::string(300, 'x'), 0.1f);
    EXPECT_EQ(GetAppNotifyData().Text.size(), 255u);
    EXPECT_EQ(handler.ProgressForm()->Text.size(), 255u);
    // Another mode while the window is up is ignored, its fraction too.
    NotifyApp(AppNotify::Server, "", 0.9f);
    EXPECT_EQ(handler.ProgressForm()->Mode, 4);
    // The gauge counts in percent: 0.1 gave 10, and taking the ignored 0.9 would have given 90.
    EXPECT_EQ(handler.ProgressForm()->Gauge->Progress(), 10);
    // The scan finishing leaves a window of another mode up.
    NotifyApp(AppNotify::ScanDone, "", 0);
    EXPECT_TRUE(handler.ProgressForm());
    // Done with -1 closes it and sets the cancel flag.
    NotifyApp(AppNotify::Done, "", -1);
    EXPECT_FALSE(handler.ProgressForm());
    EXPECT_TRUE(cancelFlag);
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
    // Events run for 600 ms after the scan's end, so anything still pending from it would show as
    // a locked main window.
    msg::WaitProcessingEvents(std::chrono::milliseconds(600));
    EXPECT_TRUE(mainWindow.isEnabled());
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
    // One form goes through both modes, so SetMode has to set the button and the label position
    // each time: hidden and 160 for 11, shown and 70 for 5.
    form.SetMode(11);
    EXPECT_FALSE(form.CancelButton->isVisible());
    EXPECT_EQ(form.DescriptionLabel->y(), 160);
    form.SetMode(5);
    EXPECT_TRUE(form.CancelButton->isVisible());
    EXPECT_EQ(form.DescriptionLabel->y(), 70);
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
    // Joining first would deadlock: the worker's ShowError returns only after the handler has run
    // on this thread.
    msg::WaitServingCalls([&] { return result != -1; }, std::chrono::seconds(10));
    worker.join();
    // The handler refers to locals of this test, so it is removed before they go.
    InstallErrorDialogHandler({});
    SetErrorDialogWindow(0);
    msg::UnregisterWindow(window);
    EXPECT_EQ(result, 1);
    EXPECT_NE(shown.find("Es konnte keine Session mit dem Server hergestellt werden."), std::string::npos) << shown;
}
