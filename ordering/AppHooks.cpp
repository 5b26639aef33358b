/*
 * Keeps four process-wide callbacks under one mutex and forwards calls to them. Each forwarder
 * copies its hook under the lock and calls the copy after releasing it, so a hook may call back
 * into these functions without a deadlock. A hook that was just replaced can therefore still run
 * through a copy taken earlier.
 */
#include "ordering/AppHooks.h"

#include <cstdio>
#include <mutex>

namespace {
std::mutex hookLock;
TNotifyAppHook notifyHook;
TAppStatusHook statusHook;
TFormatPriceHook formatPriceHook;
TSettingHook settingHook;
}  // namespace

void SetFormatPriceHook(TFormatPriceHook hook) {
    std::lock_guard lock(hookLock);
    formatPriceHook = std::move(hook);
}

void SetSettingHook(TSettingHook hook) {
    std::lock_guard lock(hookLock);
    settingHook = std::move(hook);
}

std::string OrderFormatPrice(bool withCurrency, bool html, float value) {
    TFormatPriceHook hook;
    {
        std::lock_guard lock(hookLock);
        hook = formatPriceHook;
    }
    // Calling an empty std::function would throw, hence the test and the plain formatting below:
    // 2.5 with currency gives "2.50 €".
    if (hook)
        return hook(withCurrency, html, value);
    // The largest float has 39 digits before the point; with sign, decimals and terminator it
    // needs 44 bytes.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", static_cast<double>(value));
    std::string text = buffer;
    if (withCurrency)
        text += html ? "&nbsp;&euro;" : " €";
    return text;
}

std::string OrderSetting(const std::string& name) {
    TSettingHook hook;
    {
        std::lock_guard lock(hookLock);
        hook = settingHook;
    }
    return hook ? hook(name) : std::string();
}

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
