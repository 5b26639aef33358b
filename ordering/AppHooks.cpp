#include "ordering/AppHooks.h"

#include <mutex>

namespace {
std::mutex hookLock;
TNotifyAppHook notifyHook;
TAppStatusHook statusHook;
}  // namespace

void SetNotifyAppHook(TNotifyAppHook hook) {
    std::lock_guard lock(hookLock);
    notifyHook = std::move(hook);
}

void SetAppStatusHook(TAppStatusHook hook) {
    std::lock_guard lock(hookLock);
    statusHook = std::move(hook);
}

void OrderNotifyApp(uint8_t code, const std::string& text, float fraction, const TOrderCancel& cancel) {
    TNotifyAppHook hook;
    {
        std::lock_guard lock(hookLock);
        hook = notifyHook;
    }
    if (hook)
        hook(code, text, fraction, cancel);
}

void OrderPostAppStatus(uint8_t kind, const TUploadStatus& status, const TOrderCancel& cancel) {
    TAppStatusHook hook;
    {
        std::lock_guard lock(hookLock);
        hook = statusHook;
    }
    if (hook)
        hook(kind, status, cancel);
}
