#include "pictures/devices/CameraProvider.h"

#include "pictures/devices/DevCheckHandler.h"
#include "pictures/shelltree/ShellNamespace.h"
#include "platform/camera/Camera.h"
#include "platform/devices/DeviceMonitor.h"

#include <atomic>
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

std::atomic<int> detectionsStarted{0};

class TCameraProvider : public TShellProvider {
public:
    ~TCameraProvider() override { Stop(); }

    std::string Id() const override { return CameraProviderId; }
    // The cameras found so far. The first ask starts the first detection, off the asking thread: the
    // camera drivers' list is loaded only once cameras are asked for, not at the program's start.
    // The trees are told when it found any.
    std::vector<TShellProviderItem> Items() const override {
        AskedFor();
        std::lock_guard<std::mutex> guard(lock_);
        return items_;
    }
    PNamespaceFolder BindItem(const std::string&, const TShellIDList& absolute) const override {
        return std::make_shared<TCameraFolder>(absolute);
    }

    // Starts the first detection unless it has been started.
    void AskedFor() const {
        if (asked_.exchange(true))
            return;
        std::lock_guard<std::mutex> guard(threadLock_);
        if (stopped_)
            return;
        ++detectionsStarted;
        first_ = std::thread([this] {
            if (const_cast<TCameraProvider*>(this)->Refresh())
                NotifyShellProvidersChanged();
        });
    }
    bool Asked() const { return asked_.load(); }

    // True when the cameras changed.
    bool Refresh() {
        asked_ = true;  // what this finds serves the first ask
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

    // No detection starts any more; one that runs is waited for.
    void Stop() {
        std::thread first;
        {
            std::lock_guard<std::mutex> guard(threadLock_);
            stopped_ = true;
            first = std::move(first_);
        }
        if (first.joinable())
            first.join();
    }

private:
    mutable std::mutex lock_;
    std::vector<TShellProviderItem> items_;
    mutable std::atomic<bool> asked_{false};
    mutable std::mutex threadLock_;
    mutable std::thread first_;  // the first detection
    bool stopped_ = false;
};

struct TProviderState {
    std::shared_ptr<TCameraProvider> provider;
    std::unique_ptr<platform::devices::DeviceMonitor> monitor;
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
    try {
        state->monitor = std::make_unique<platform::devices::DeviceMonitor>(
            platform::devices::DeviceMonitor::OptionsFromEnvironment(),
            [provider](const platform::devices::DeviceEvent& event) {
                using Kind = platform::devices::DeviceEvent::Kind;
                // Before anyone asked for cameras there is nothing to bring up to date: the first ask
                // detects them all.
                if ((event.What == Kind::CameraArrived || event.What == Kind::CameraRemoved) && provider->Asked())
                    RefreshAndTell(provider);
            });
    } catch (const std::exception&) {
        // Without the watch the cameras of the first detection stay listed.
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
    old->provider->Stop();
    UnregisterShellProvider(CameraProviderId);
    delete old;
}

int CameraDetectionsStarted() { return detectionsStarted.load(); }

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
