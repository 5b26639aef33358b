#include "pictures/devices/CameraProvider.h"

#include "pictures/devices/DevCheckHandler.h"
#include "pictures/shelltree/ShellNamespace.h"
#include "platform/camera/Camera.h"
#include "platform/devices/DeviceMonitor.h"

#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A camera's folder in the namespace: nothing below it.
class TCameraFolder : public TNamespaceFolder {
public:
    using TNamespaceFolder::TNamespaceFolder;
    bool EnumObjects(uint32_t, std::vector<TShellEnumItem>&, const std::atomic<bool>*, size_t) const override {
        return true;
    }

protected:
    uint32_t ElementAttributes(const std::string&) const override { return 0; }
    PNamespaceFolder BindElement(const std::string&, bool) const override { return nullptr; }
    std::string ElementPath(const std::string&) const override { return {}; }
};

class TCameraProvider : public TShellProvider {
public:
    std::string Id() const override { return CameraProviderId; }
    std::vector<TShellProviderItem> Items() const override {
        std::lock_guard<std::mutex> guard(lock_);
        return items_;
    }
    PNamespaceFolder BindItem(const std::string&, const TShellIDList& absolute) const override {
        return std::make_shared<TCameraFolder>(absolute);
    }

    // True when the cameras changed.
    bool Refresh() {
        std::vector<TShellProviderItem> now;
        try {
            for (const auto& camera : platform::camera::Autodetect()) {
                // A card with a DCIM folder is listed as a camera too: it is already a volume.
                if (camera.Model == "Mass Storage Camera")
                    continue;
                now.push_back({camera.Port, camera.Model.empty() ? camera.Port : camera.Model});
            }
        } catch (...) {
            return false;
        }
        std::lock_guard<std::mutex> guard(lock_);
        const bool changed = now.size() != items_.size() ||
                             !std::equal(now.begin(), now.end(), items_.begin(), [](const auto& a, const auto& b) {
                                 return a.Key == b.Key && a.DisplayName == b.DisplayName;
                             });
        items_ = std::move(now);
        return changed;
    }

private:
    mutable std::mutex lock_;
    std::vector<TShellProviderItem> items_;
};

struct TProviderState {
    std::shared_ptr<TCameraProvider> provider;
    std::unique_ptr<platform::devices::DeviceMonitor> monitor;
    std::thread first;  // the first detection, off the main thread
};

std::mutex stateLock;
TProviderState* state = nullptr;

void RefreshAndTell(const std::shared_ptr<TCameraProvider>& provider) {
    if (provider->Refresh())
        NotifyShellProvidersChanged();
}

}  // namespace

void StartCameraProvider() {
    std::lock_guard<std::mutex> guard(stateLock);
    if (state)
        return;
    state = new TProviderState;
    state->provider = std::make_shared<TCameraProvider>();
    RegisterShellProvider(state->provider);
    auto provider = state->provider;
    state->first = std::thread([provider] { RefreshAndTell(provider); });
    try {
        state->monitor = std::make_unique<platform::devices::DeviceMonitor>(
            platform::devices::DeviceMonitor::OptionsFromEnvironment(),
            [provider](const platform::devices::DeviceEvent& event) {
                using Kind = platform::devices::DeviceEvent::Kind;
                if (event.What == Kind::CameraArrived || event.What == Kind::CameraRemoved)
                    RefreshAndTell(provider);
            });
    } catch (const std::exception&) {
        // Without the watch the cameras of the start stay listed.
    }
}

void StopCameraProvider() {
    TProviderState* old = nullptr;
    {
        std::lock_guard<std::mutex> guard(stateLock);
        std::swap(old, state);
    }
    if (!old)
        return;
    old->monitor.reset();
    if (old->first.joinable())
        old->first.join();
    UnregisterShellProvider(CameraProviderId);
    delete old;
}

void RefreshCameraProvider() {
    std::shared_ptr<TCameraProvider> provider;
    {
        std::lock_guard<std::mutex> guard(stateLock);
        if (state)
            provider = state->provider;
    }
    if (provider)
        RefreshAndTell(provider);
}
