/*
 * Links the connection provider's messages with a blocking wait. The constructor registers the
 * message numbers and then the window's handle; WndProc stores the state the provider reports, and
 * Connect polls that stored state while it keeps events running. A connection request is answered
 * with 1 whether or not a provider was reached, so the answer does not tell the two apart.
 */
#include "app/windows/ConnectionProvider.h"

#include "core/DebugUtils.h"
#include "core/UVOErrors.h"
#include "app/FormUtils.h"
#include "platform/messages/Messages.h"

#include <chrono>
#include <thread>

namespace {
constexpr int32_t KernelReady = 2;
}

// The position counts: WndProc reads entry 0 as the state message and swallows the others, so a
// new name must not go in front of it.
const std::array<const char*, 8>& TPKernelForm::MessageNames() {
    static const std::array<const char*, 8> names = {
        "TO_KERNEL_WM_STATE_CHANGED",      "TO_KERNEL_WM_EXIT_APPLICATION", "TO_KERNEL_WM_END_DIALOG",
        "TO_KERNEL_WM_USERCHANGE",         "TO_KERNEL_WM_APPACTIVATE",      "TO_KERNEL_WM_SHUTDOWN_RESPONSE",
        "TO_KERNEL_WM_TRIGGER_STARTCENTER", "TO_KERNEL_WM_WATCHDOG_REQUEST"};
    return names;
}

TPKernelForm::TPKernelForm(QWidget* owner, std::unique_ptr<platform::netprovider::Kernel> kernel)
    : TMessageWidget(owner), pKernel(kernel ? std::move(kernel) : platform::netprovider::CreateKernel()) {
    setObjectName("PKernelForm");
    setWindowTitle("PKernelForm");
    setWindowFlag(Qt::Window);
    hide();
    // The numbers are in place before Register hands out the handle, so a state message that
    // follows at once is recognised.
    for (size_t i = 0; i < messages_.size(); ++i)
        messages_[i] = platform::netprovider::RegisterWindowMessage(MessageNames()[i]);
    try {
        registrationId_ = pKernel->Register(Handle());
    } catch (const std::exception& e) {
        // Without a provider the program runs on its own connection.
        TUVOError error;
        ExceptionToError(e, "BasePKernel.TPKernelForm.Create", error);
        // An empty pKernel marks running without a provider; Connect and HasKernel test it.
        pKernel.reset();
    }
}

TPKernelForm::~TPKernelForm() = default;

TPKernelForm* TPKernelForm::Create(QWidget* mainForm, platform::WindowHandle& handle) {
    auto* form = new TPKernelForm(mainForm);
    handle = form->Handle();
    return form;
}

intptr_t TPKernelForm::WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message == messages_[0]) {
        kernelState_ = int32_t(wParam);
        return 0;
    }
    for (size_t i = 1; i < messages_.size(); ++i)
        if (message == messages_[i])
            return 0;
    switch (message) {
        case WM_ProviderConnect:
            return Connect();
        case WM_ProviderDisconnect:
            pKernel.reset();
            return 0;
        default:
            return TMessageWidget::WndProc(message, wParam, lParam);
    }
}

intptr_t TPKernelForm::Connect() {
    // Events run during the wait and may destroy this window, so the callback and the loop both go
    // through the guarded pointer.
    QPointer<TPKernelForm> self(this);
    NotifyApp(AppNotify::Server, "", -1, [self](QObject*) {
        if (self)
            self->Cancelled = true;
    });
    try {
        if (!pKernel) {
            WriteReport("connection provider: not available, connecting without it");
        } else {
            pKernel->RequestConnection(registrationId_, 1);
            // The state message and the cancel button are handled meanwhile.
            while (self && self->kernelState_ != KernelReady && !self->Cancelled)
                platform::messages::WaitProcessingEvents(std::chrono::milliseconds(100));
        }
    } catch (const std::exception& e) {
        TUVOError error;
        ExceptionToError(e, "BasePKernel.TPKernelForm.Connect", error);
    }
    if (self)
        self->Cancelled = false;
    // Reached after a ready state, a cancel and an exception alike, so the Server notice above is
    // followed by Done in each case.
    NotifyApp(AppNotify::Done, "", 0);
    return 1;
}
