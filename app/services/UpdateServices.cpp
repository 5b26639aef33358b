// The online update's host over the application object: settings, message box,
// progress, registry configuration, the cart saved and reloaded around a data
// update, the catalogue replaced without leaving anything pointing into the old one.
#include "app/services/UpdateServices.h"

#include "app/AppUtils.h"
#include "app/Application.h"
#include "app/FormUtils.h"
#include "app/MainWindow.h"
#include "app/Navigation.h"
#include "core/DebugUtils.h"
#include "core/UVOErrors.h"
#include "ordering/OrderInterface.h"
#include "ordering/cart/CartFile.h"
#include "ordering/cart/OrderGlobals.h"
#include "ordering/update/UpdateRun.h"
#include "platform/messages/Messages.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <exception>
#include <filesystem>
#include <memory>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Lets the online update work on the application object: ConnectOnlineUpdate installs one host,
// and the update calls back into it for settings, messages, progress and the cart. Around a data
// update SaveCartForUpdate has to come before ReloadAfterUpdate, which reloads the cart only after
// a recorded success. The reload goes through the catalogue, the order interface, the cart and
// then the screens' product pointers, because the later steps look products up in the new
// catalogue.
std::string WithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

// Between calls the host carries cartSaved_ and ownFile_, so the save and the reload of one update
// must go through the same instance. The application object must outlive it.
class TAppUpdateHost : public TOnlineUpdateHost {
public:
    explicit TAppUpdateHost(TUVOApp& app) : app_(app) {}

    std::string Setting(const std::string& name) override {
        return app_.Settings ? app_.Settings->Values(name) : std::string();
    }
    bool CheckInternetConnection() override { return ::CheckInternetConnection(); }
    int MessageBox(const TUpdateMessage& m) override {
        // With no way to ask, the answer is 0, so callers must not take 0 for a pressed button.
        if (!app_.MessageBoxCallback) return 0;
        std::vector<TAppMsgDlgBtn> buttons = m.YesNo ? std::vector<TAppMsgDlgBtn>{TAppMsgDlgBtn::bYes, TAppMsgDlgBtn::bNo}
                                                     : std::vector<TAppMsgDlgBtn>{TAppMsgDlgBtn::bOK};
        return app_.MessageBoxCallback(app_.Title, m.Text, m.TextMode, m.Kind, buttons, m.Width, m.Height, 0, false);
    }
    void ShowError(const TUVOError& error) override { ::ShowError(error); }
    void Notify(uint8_t code, const std::function<void()>& cancel) override {
        TCancelHandler handler;
        // An empty function must not be wrapped: the handler would look usable and throw when
        // called.
        if (cancel)
            handler = [cancel](QObject*) { cancel(); };
        NotifyApp(code, "", -1, handler);
    }
    std::string ConfigValue(const std::string& name) override {
        return app_.Configuration ? app_.Configuration->Values(name) : std::string();
    }
    void WriteConfigValue(const std::string& name, const std::string& value) override {
        if (app_.Configuration) app_.Configuration->WriteElement(name, value, false);
    }
    bool HasConfigValue(const std::string& name) override {
        return app_.Configuration && app_.Configuration->IsStored(name);
    }
    std::string ProgramFolder() override { return WithSlash(app_.ProgramFolder().string()); }
    std::string DataFolder() override { return WithSlash(app_.DataFolder); }
    std::string LanguageFolder() override {
        // Both paths end in a slash before they are compared, so "x/data" and "x/data/" count as
        // the same folder.
        const std::string folder = WithSlash(app_.DataLngFolder);
        // Without a language part of its own the data folder is inventoried once.
        return folder == DataFolder() ? std::string() : folder;
    }
    std::string Locale() override { return app_.LanguageSet ? app_.LanguageSet->LanguageCode : std::string(); }
    std::string ProgramVersion() override { return app_.AppInfo ? app_.AppInfo->ProductVersion : std::string(); }

    // Returns only when the work is finished, and an exception from the work reaches the caller in
    // either branch. User events are handled during the wait, so the caller must expect other code
    // to run in between.
    void RunAside(const std::function<void()>& work) override {
        // The local loop needs the Qt application and belongs to the main thread; elsewhere the
        // work simply runs in place.
        if (!QCoreApplication::instance() || !platform::messages::IsMainThread()) {
            work();
            return;
        }
        // The step runs in a thread of its own; meanwhile the windows (and the progress
        // display's cancel button) keep working in a local loop.
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::exception_ptr failure;
        // The references captured here stay valid because the worker is joined before this method
        // returns. An exception has to be caught inside the thread, since one leaving it would end
        // the program.
        std::thread worker([&, done] {
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
            *done = true;
        });
        QEventLoop loop;
        QTimer poll;
        // The main thread asks for the flag every 10 ms, so the worker never has to touch the
        // loop.
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (*done) loop.quit();
        });
        poll.start();
        // Work already finished needs no loop. If it finishes between this test and exec, the next
        // tick of the timer ends the loop.
        if (!*done) loop.exec();
        // Joined before the rethrow, as destroying a thread still joinable ends the program; the
        // join also makes failure readable here.
        worker.join();
        if (failure) std::rethrow_exception(failure);
    }

    void SaveCartForUpdate() override {
        cartSaved_ = false;
        if (!app_.Cart || app_.Cart->IsEmpty()) {
            // An empty cart counts as saved though no file is written, a missing cart does not.
            cartSaved_ = app_.Cart != nullptr;
            return;
        }
        // Nobody asked for a save: the cart goes into its auto-save copy, never into its own file.
        ownFile_ = app_.Cart->FileName;
        // Only -1 means failure; any other result allows the later reload to replace the cart in
        // memory.
        cartSaved_ = app_.SaveCartSilently() != -1;
        if (!cartSaved_)
            // The cart stays as it is; the old catalogue it points into is kept.
            WriteReport("OnlineUpdate-> the cart could not be saved before the data update; it is kept in memory");
    }

    // The catalogue, the order interface and the cart load each catch their own exceptions, so a
    // failure in one does not keep the following steps from running.
    void ReloadAfterUpdate(bool reloadCart, bool keepPrices) override {
        // The catalogue is replaced; the old one stays alive for whatever still points into it.
        try {
            app_.LoadProducts();
        } catch (const std::exception& e) {
            TUVOError error;
            ExceptionToError(e, "UVO_Class_2_0.TUVOApp.LoadProducts", error);
            ::ShowError(error);
        }
        try {
            app_.InitializeOrderInterface();
        } catch (const std::exception& e) {
            TUVOError error;
            ExceptionToError(e, "UVO_Cls_2_0.TUVOApp.InitializeOrderInterface", error);
            ::ShowError(error);
        }
        if (reloadCart && app_.Cart) {
            // The current screen is told before the cart is emptied below, while the old items
            // still exist.
            if (TFrame* screen = AppNavigation().CurrentFrame.data())
                platform::messages::SendMessage(screen->Handle(), WM_UpdateActivate, 1);
            TCart& cart = *app_.Cart;
            const std::string file = app_.AutoSaveCartFile;
            std::error_code ec;
            // If one of these conditions fails, the cart in memory is left untouched.
            if (cartSaved_ && !cart.IsEmpty() && !file.empty() && fs::exists(file, ec)) {
                // Reset before the cart is cleared, so that it cannot go on pointing at an item
                // that is removed.
                CurrentProductCartItem() = nullptr;
                // Taken before the clearing and loading, and put back after them, so that the
                // reload itself does not change whether the cart counts as modified.
                const bool modified = app_.CartModified;
                app_.ClearCart();
                cart.FileName = file;
                std::string message;
                try {
                    // The items are read against the new catalogue. A failure is only recorded, so
                    // the file name and the modified flag below are still restored.
                    cart.Load(file, app_.Products.get(), message, true);
                } catch (const std::exception& e) {
                    TUVOError error;
                    ExceptionToError(e, "Base_Cart.TCart.Load", error);
                    WriteReport("OnlineUpdate-> the cart could not be loaded again: " + std::string(e.what()));
                }
                if (!message.empty()) WriteReport("OnlineUpdate-> " + message);
                // The cart is still the one of the customer's file, as changed as before.
                cart.FileName = ownFile_;
                app_.CartModified = modified;
            }
            // The saved state is used up: another reload without a new save leaves the cart alone.
            cartSaved_ = false;
        }
        // Outside the cart branch, because the screens' products must follow the new catalogue
        // even when no cart is reloaded.
        RepointOrderGlobals();
        if (!keepPrices) app_.UpdateCartPrices(true);
    }

    void RequestProductUpdate(bool thenLogin) override {
        if (thenLogin)
            app_.RequestProductUpdateThenLogin();
        else
            app_.RequestProductUpdate();
    }
    void RequestUserLogin() override { app_.RequestUserLogin(104); }
    bool HasOrderInterface() override { return app_.OrderInterface != nullptr; }
    void CancelOrderInterface() override {
        if (app_.OrderInterface) app_.OrderInterface->Cancel();
    }
    void UpdateCartPrices() override {
        try {
            app_.UpdateCartPrices(true);
        } catch (const std::exception& e) {
            // A pricing failure goes into the report only and does not break off the caller.
            WriteReport("OnlineUpdate-> the cart prices could not be updated: " + std::string(e.what()));
        }
    }
    void PostToMainWindow(uint32_t message, uintptr_t wParam) override {
        if (app_.MainWindow) platform::messages::PostMessage(app_.MainWindow, message, wParam);
    }
    void PostToCurrentScreen(uint32_t message, uintptr_t wParam) override {
        if (TFrame* screen = AppNavigation().CurrentFrame.data())
            platform::messages::PostMessage(screen->Handle(), message, wParam);
    }
    void SendToWindow(platform::WindowHandle window, uint32_t message, uintptr_t wParam) override {
        // The window may have been closed since its handle was passed on, so it is checked at the
        // time of sending.
        if (platform::messages::IsWindow(window)) platform::messages::SendMessage(window, message, wParam);
    }
    void PostToWindow(platform::WindowHandle window, uint32_t message, uintptr_t wParam) override {
        if (platform::messages::IsWindow(window)) platform::messages::PostMessage(window, message, wParam);
    }
    void OpenUrl(const std::string& url) override { ::OpenURL(url, app_.MainWindow); }

private:
    // The current groups of the screens follow the new catalogue by their ids.
    void RepointOrderGlobals() {
        // Without a catalogue the pointers stay as they are, and so does a pointer whose id the
        // new catalogue does not find.
        if (!app_.Products) return;
        TProductItem* found = nullptr;
        auto& prints = PrintOrderInfos();
        if (!prints.PrintsProductId.empty() && app_.Products->FindById(prints.PrintsProductId, found) && found)
            prints.PrintsProduct = found;
        // Cleared so that the second lookup cannot pass off the prints product as its own result.
        found = nullptr;
        auto& products = ProductOrderInfo();
        if (!products.ProductId.empty() && app_.Products->FindById(products.ProductId, found) && found)
            products.Product = found;
    }

    TUVOApp& app_;
    // True from a successful save, or from an empty cart, until the reload has used it.
    bool cartSaved_ = false;
    std::string ownFile_;  // the cart's file while its auto-save copy carries it through the update
};

// Owns the host for as long as it is registered, since the registration gets a bare pointer.
std::unique_ptr<TAppUpdateHost> installed;

}  // namespace

void ConnectOnlineUpdate(TUVOApp& app) {
    installed = std::make_unique<TAppUpdateHost>(app);
    SetOnlineUpdateHost(installed.get());
    // The manual update is hooked up only if the main form exists by now, so the connection has to
    // follow its creation.
    if (auto* main = dynamic_cast<TMainForm*>(app.MainForm()))
        main->RunManualUpdate = [] { RunManualOnlineUpdate(); };
}

void DisconnectOnlineUpdate() {
    // Unregistered before it is destroyed, so that the update is not left with a dangling pointer.
    SetOnlineUpdateHost(nullptr);
    installed.reset();
}

// Serves as the main form's callback, so exceptions are recorded and shown here instead of
// escaping into the window code.
void RunManualOnlineUpdate() {
    try {
        RunOnlineUpdate(0, false, true, true);
    } catch (const std::exception& e) {
        TUVOError error;
        ExceptionToError(e, "OnlineUpdate.RunOnlineUpdate", error);
        ShowError(error);
    }
}

// Nothing is caught here: the result and any exception go straight to the caller.
bool StartPriceListUpdate(platform::WindowHandle window) { return RunPriceListUpdate(window); }
