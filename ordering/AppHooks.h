#pragma once
// Where the order engine reaches the program on top: the progress display
// (NotifyApp) and the upload screen (PostAppStatus) live in app/, which installs
// these hooks at start-up. Without them nothing is shown.
#include "ordering/HttpClient.h"

#include <cstdint>
#include <functional>
#include <string>

// Progress notification codes the order engine sends.
namespace OrderNotify {
inline constexpr uint8_t Done = 1;       // closes the progress display
inline constexpr uint8_t Cancelled = 2;  // closes it: the requests were cancelled
inline constexpr uint8_t Server = 3;     // request mode, with a cancel button
}  // namespace OrderNotify

using TOrderCancel = std::function<void()>;
using TNotifyAppHook =
    std::function<void(uint8_t code, const std::string& text, float fraction, const TOrderCancel& cancel)>;
// kind 2 shows the upload screen, 0 updates it, 1 closes it.
using TAppStatusHook = std::function<void(uint8_t kind, const TUploadStatus& status, const TOrderCancel& cancel)>;

void SetNotifyAppHook(TNotifyAppHook hook);
void SetAppStatusHook(TAppStatusHook hook);

// A price as the program shows it (the application's FormatPrice): with or
// without the currency, as plain text or HTML. Without a hook: "%.2f", with
// " €" or "&nbsp;&euro;" after it.
using TFormatPriceHook = std::function<std::string(bool withCurrency, bool html, float value)>;
// A setting of the application's settings list by name ("" when absent).
using TSettingHook = std::function<std::string(const std::string& name)>;
void SetFormatPriceHook(TFormatPriceHook hook);
void SetSettingHook(TSettingHook hook);
std::string OrderFormatPrice(bool withCurrency, bool html, float value);
std::string OrderSetting(const std::string& name);

// Any thread; the hook decides how the main window learns of it.
void OrderNotifyApp(uint8_t code, const std::string& text = {}, float fraction = 0, const TOrderCancel& cancel = {});
void OrderPostAppStatus(uint8_t kind, const TUploadStatus& status = {}, const TOrderCancel& cancel = {});
