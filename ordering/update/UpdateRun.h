#pragma once
// An online update run and what connects it with the program: the manual run
// (mode 0), the price-data update (mode 1, with the cart saved before and
// reloaded after), the silent run before a login (mode 2), the end of a run and
// its cancel. The program on top installs its host; everything runs in the
// main thread, the long steps aside while the windows keep working.
#include "core/UVOErrors.h"
#include "ordering/update/OnlineUpdate.h"
#include "platform/base/Types.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TINA;

// What a run needs of the program.
class TOnlineUpdateHost {
public:
    virtual ~TOnlineUpdateHost() = default;

    virtual std::string Setting(const std::string& name) = 0;
    // The connection check (it reports its own failures).
    virtual bool CheckInternetConnection() = 0;
    virtual int MessageBox(const TUpdateMessage& message) = 0;
    virtual void ShowError(const TUVOError& error) = 0;
    // The progress display: 3 shows it with the cancel button (cancel), 1 closes it.
    virtual void Notify(uint8_t code, const std::function<void()>& cancel) = 0;
    // The registry configuration's values ("MD5Update", "MD5Info", the installer mark).
    virtual std::string ConfigValue(const std::string& name) = 0;
    virtual void WriteConfigValue(const std::string& name, const std::string& value) = 0;
    virtual bool HasConfigValue(const std::string& name) = 0;
    // Folders with a trailing "/"; the language folder may be empty.
    virtual std::string ProgramFolder() = 0;
    virtual std::string DataFolder() = 0;
    virtual std::string LanguageFolder() = 0;
    virtual std::string Locale() = 0;
    virtual std::string ProgramVersion() = 0;
    // The HTTP client; null: the process-wide one.
    virtual TINA* Http() { return nullptr; }
    // Runs a long step while the windows keep working; the default runs it at once.
    virtual void RunAside(const std::function<void()>& work) { work(); }

    // Data update: the cart to its file before; after it the catalogue, the order
    // interface's data and the cart again (reloadCart) and, unless keepPrices, the prices.
    virtual void SaveCartForUpdate() = 0;
    virtual void ReloadAfterUpdate(bool reloadCart, bool keepPrices) = 0;
    // The product update of the order interface (its end calls FinishOnlineUpdate),
    // thenLogin: followed by the login.
    virtual void RequestProductUpdate(bool thenLogin) = 0;
    virtual void RequestUserLogin() = 0;
    virtual bool HasOrderInterface() = 0;
    virtual void CancelOrderInterface() = 0;
    virtual void UpdateCartPrices() = 0;
    virtual void PostToMainWindow(uint32_t message, uintptr_t wParam) = 0;
    virtual void PostToCurrentScreen(uint32_t message, uintptr_t wParam) = 0;
    virtual void SendToWindow(platform::WindowHandle window, uint32_t message, uintptr_t wParam) = 0;
    virtual void PostToWindow(platform::WindowHandle window, uint32_t message, uintptr_t wParam) = 0;
    virtual void OpenUrl(const std::string& url) = 0;
};

// The host of the runs; null: no run starts. The caller keeps it alive while installed.
// Another host ends whatever run the former one left open.
void SetOnlineUpdateHost(TOnlineUpdateHost* host);
TOnlineUpdateHost* OnlineUpdateHost();

// Messages of a run.
inline constexpr uint32_t WM_UpdateActivate = 0x465;      // 1125: wParam 0 done, 1 cart goes, 3 data changed
inline constexpr uint32_t WM_UpdateRefreshStart = 0x498;  // 1176 to the main window

// One run; false when it did not start (no host, another run open, no connection,
// an update address that is not https).
bool RunOnlineUpdate(uint8_t mode, bool silent, bool showProgress, bool showInfo);
// The price-data update; window gets 1125 (wParam 0) when it ends or is cancelled.
// False when it did not start (another run is open).
bool RunPriceListUpdate(platform::WindowHandle window);
// Ends the open run: data reloaded, screens told, the closing message.
void FinishOnlineUpdate();
// The progress display's cancel button.
void CancelUpdate();
void BeginEndDataUpdate(bool begin, uint8_t mode, bool run, bool keepPrices);

// A run (or the product update that follows it) is open.
bool IsOnlineUpdateOpen();
bool UpdateCancelled();
// The state a run leaves for tests and for the product update's end.
struct TUpdateRunState {
    uint8_t Mode = 0;
    bool Silent = false;
    bool ShowProgress = false;
    bool LoginMode = false;
    bool DirectInstalled = false;
    bool IndirectInstalled = false;
    bool RefusedForRights = false;
    std::string InfoText;
    std::vector<std::string> Failures;
};
const TUpdateRunState& LastUpdateRun();
// A step of the open run failed (the product update after it): its end reports the
// failure instead of success. Nothing without an open run.
void ReportUpdateFailure(const std::string& text);
