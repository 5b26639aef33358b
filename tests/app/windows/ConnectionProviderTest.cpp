/*
 * Drives the window that asks a connection provider for a connection and holds the caller until
 * there is an answer. A fake provider takes the window's handle on registration and reports
 * readiness by posting a state message to it. The connect message returns once state 2 has arrived
 * or the user cancels in the progress window, and it answers 1 in both cases. A second window
 * plays the main window, through which the progress window is shown and removed. It must exist
 * before the connect message is sent.
 */
#include "app/windows/ConnectionProvider.h"
#include "app/windows/ProgressWindow.h"
#include "platform/messages/Messages.h"

#include <gtest/gtest.h>

#include <QTimer>

namespace msg = platform::messages;

namespace {
class TFakeKernel : public platform::netprovider::Kernel {
public:
    int32_t Register(platform::WindowHandle window) override {
        Window = window;
        // An arbitrary id; the first test expects it back from the form and in the connection
        // request.
        return 42;
    }
    void RequestConnection(int32_t id, int32_t value) override {
        Requests.emplace_back(id, value);
        // The message is posted, not sent, so it is handled only when the form's wait processes
        // messages. When ReadyAtOnce is false the request is just recorded and nothing ever
        // answers it.
        if (ReadyAtOnce)
            msg::PostMessage(Window, platform::netprovider::RegisterWindowMessage("TO_KERNEL_WM_STATE_CHANGED"), 2);
    }
    platform::WindowHandle Window = 0;
    bool ReadyAtOnce = false;
    std::vector<std::pair<int32_t, int32_t>> Requests;
};

// The main window's side of the progress notifications.
class TNotifyWindow : public TMessageWidget {
public:
    TNotifyWindow() : notify(this) { SetAppNotifyWindow(Handle()); }
    // The notify window is a global setting. It is reset here so that no notification goes to a
    // handle that has been destroyed.
    ~TNotifyWindow() override { SetAppNotifyWindow(0); }
    intptr_t WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
        return message == WM_AppNotify ? notify.HandleAppNotify(wParam, lParam) : 0;
    }
    TAppNotifyHandler notify;
};
}  // namespace

TEST(PKernelForm, ConnectWaitsForTheReadyStateOrACancel) {
    TNotifyWindow main;
    auto kernel = std::make_unique<TFakeKernel>();
    // The raw pointer is taken before the move, as the form owns the fake from then on. It is good
    // only as long as the form keeps its provider.
    TFakeKernel* fake = kernel.get();
    TPKernelForm form(&main, std::move(kernel));
    ASSERT_TRUE(form.HasKernel());
    EXPECT_EQ(fake->Window, form.Handle());
    EXPECT_EQ(form.RegistrationId(), 42);
    EXPECT_FALSE(form.isVisible());

    fake->ReadyAtOnce = true;
    EXPECT_EQ(msg::SendMessage(form.Handle(), WM_ProviderConnect), 1);
    EXPECT_EQ(form.KernelState(), 2);
    EXPECT_EQ(fake->Requests, (std::vector<std::pair<int32_t, int32_t>>{{42, 1}}));
    EXPECT_EQ(main.notify.ProgressForm(), nullptr) << "the progress window goes with the answer";

    // Not ready: the progress window's cancel ends the wait, the answer is still 1.
    msg::SendMessage(form.Handle(), form.Message(0), 1);
    fake->ReadyAtOnce = false;
    bool sawProgress = false;
    // Looks until the progress window is up, however late it comes.
    QTimer look;
    look.setInterval(10);
    QObject::connect(&look, &QTimer::timeout, [&] {
        TProgressForm* progress = main.notify.ProgressForm();
        // The form may exist before it is visible. Returning without stopping the timer means
        // another look 10 ms later.
        if (!progress || !progress->isVisible())
            return;
        // Stopped before the click, so that the cancel happens once.
        look.stop();
        sawProgress = progress->Mode == AppNotify::Server;
        progress->CancelButtonClick();
    });
    // The timer has to run before the message is sent, because SendMessage does not return during
    // the wait and the timeouts are served from inside it.
    look.start();
    EXPECT_EQ(msg::SendMessage(form.Handle(), WM_ProviderConnect), 1);
    look.stop();
    EXPECT_TRUE(sawProgress);
    // The cancel is cleared again after the wait, so it cannot end the next connect early.
    EXPECT_FALSE(form.Cancelled);
    // A cancel leaves the provider's state alone: it is still the 1 sent before the wait.
    EXPECT_EQ(form.KernelState(), 1);
}

TEST(PKernelForm, WithoutAProviderTheWindowAnswersAtOnce) {
    TNotifyWindow main;
    platform::WindowHandle handle = 0;
    // Declared after main, so the form is destroyed while its parent still exists and is not
    // deleted a second time by it.
    std::unique_ptr<TPKernelForm> form(TPKernelForm::Create(&main, handle));
    EXPECT_EQ(handle, form->Handle());
    EXPECT_FALSE(form->HasKernel()) << "the system has no connection provider";
    EXPECT_EQ(msg::SendMessage(handle, WM_ProviderConnect), 1);
    EXPECT_EQ(form->windowTitle(), "PKernelForm");
}

TEST(PKernelForm, DisconnectReleasesTheProviderAndTheOtherKernelMessagesAreSwallowed) {
    TNotifyWindow main;
    auto kernel = std::make_unique<TFakeKernel>();
    TFakeKernel* fake = kernel.get();
    TPKernelForm form(&main, std::move(kernel));
    ASSERT_TRUE(form.HasKernel());
    // Starts at 1 because message 0 is the state message, the one that would change KernelState.
    // The value 2 sent with the others would show up as the state if one of them were mistaken for
    // it.
    for (size_t i = 1; i < TPKernelForm::MessageNames().size(); ++i)
        EXPECT_EQ(msg::SendMessage(form.Handle(), form.Message(i), 2), 0) << TPKernelForm::MessageNames()[i];
    EXPECT_EQ(form.KernelState(), 0) << "only the state message changes the state";
    msg::SendMessage(form.Handle(), WM_ProviderDisconnect);
    EXPECT_FALSE(form.HasKernel());
    // Connecting afterwards asks no provider and still answers 1.
    EXPECT_EQ(msg::SendMessage(form.Handle(), WM_ProviderConnect), 1);
    (void)fake;
}
