#pragma once
// The hidden window through which the program talks to an outside connection
// provider: it registers with the provider and, on request (0x496), waits with
// the progress window until the provider reports the connection ready.
#include "app/Navigation.h"
#include "platform/netprovider/NetProvider.h"

#include <array>
#include <cstdint>
#include <memory>

inline constexpr uint32_t WM_ProviderConnect = 0x496;     // answers 1
inline constexpr uint32_t WM_ProviderDisconnect = 0x497;  // releases the provider

class TPKernelForm : public TMessageWidget {
public:
    // kernel: the provider; nullptr: the system's. A provider that cannot register
    // is recorded and released; the window stays and answers without it.
    explicit TPKernelForm(QWidget* owner, std::unique_ptr<platform::netprovider::Kernel> kernel = nullptr);
    ~TPKernelForm() override;

    // Makes the window and gives its handle.
    static TPKernelForm* Create(QWidget* mainForm, platform::WindowHandle& handle);

    intptr_t WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

    bool HasKernel() const { return pKernel != nullptr; }
    int32_t RegistrationId() const { return registrationId_; }
    int32_t KernelState() const { return kernelState_; }
    // The registered message numbers, in the order of their names.
    static const std::array<const char*, 8>& MessageNames();
    uint32_t Message(size_t index) const { return messages_[index]; }

    bool Cancelled = false;

private:
    intptr_t Connect();
    std::unique_ptr<platform::netprovider::Kernel> pKernel;
    int32_t registrationId_ = 0;
    int32_t kernelState_ = 0;
    std::array<uint32_t, 8> messages_{};
};
