// The program's entry: the instance checks, the start guard, the application
// object and the message loop.
#include "core/DebugUtils.h"
#include "core/Threads.h"
#include "core/ResStrings.h"
#include "core/UVOErrors.h"
#include "app/windows/Splash.h"
#include "app/LaunchMarker.h"
#include "app/MainWindow.h"
#include "app/OneTime.h"
#include "app/screens/ShellScreens.h"
#include "app/StartGuard.h"
#include "app/Application.h"
#include "app/GuardedApplication.h"
#include "ordering/screens/OrderingScreens.h"
#include "ordering/xtci/XTCI.h"
#include "photobook/screens/PhotobookScreens.h"
#include "pictures/screens/PictureScreens.h"
#include "platform/messages/EndSignals.h"
#include "platform/process/Process.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdlib>
#include <iostream>
#include <memory>

namespace {

bool CanShowWindows() {
    const char* platformName = std::getenv("QT_QPA_PLATFORM");
    if (platformName && std::string(platformName) == "offscreen")
        return false;  // nobody would see the box, and nobody could close it
    return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
}

// The message of a failure that ends the program: standard error, the report log
// and, where there is a screen, a message box (information: a notice, no failure).
void ShowFatal(const std::string& message, int argc, char** argv, bool information = false) {
    std::cerr << message << std::endl;
    try {
        WriteReport(message);
    } catch (const std::exception&) {
    }
    if (!CanShowWindows())
        return;
    std::unique_ptr<QApplication> ownApp;
    if (!qApp) {
        ownApp = std::make_unique<QApplication>(argc, argv);
        // A log-out while the box is up closes it: the program ends as it would.
        WatchSessionEnd();
    }
    if (information)
        QMessageBox::information(nullptr, "Vantogo", QString::fromStdString(message));
    else
        QMessageBox::critical(nullptr, "Vantogo", QString::fromStdString(message));
    if (ownApp)
        platform::messages::StopWatchingEndSignals();
}

}  // namespace

int main(int argc, char** argv) {
    platform::process::SetCommandLine(argc, argv);
    // The order protocol of protocol type 0 and its kind of exchange entries.
    RegisterXTCIProtocol();
    // The screens of the order road.
    RegisterOrderingScreens();
    // The picture screens: the organising screen.
    RegisterPictureScreens();
    // The photo-book and product screens: the photo-products screen.
    RegisterPhotobookScreens();
    if (!OneTimeCheck())
        return 0;

    try {
        SetLoaderFailureHandler([&](const std::string& message) { ShowFatal(message, argc, argv); });
        if (!StartGuard(LoaderFileName, LaunchMarker)) {
            if (AnotherInstanceRuns()) {
                // The running program shows its window (when it has one yet); this start says why
                // no second one opens.
                const bool shown = ShowRunningInstance();
                ShowFatal(ResString(110510, "Das Programm läuft bereits."), argc, argv, shown);
                return 0;
            }
            return LoaderStartFailed() ? 1 : 0;
        }
    } catch (const std::exception& e) {
        ShowFatal(e.what(), argc, argv);
        return 1;
    }

    // A log-out or shut-down (TERM) or a closed terminal (HUP) ends the program as the end of a
    // session does, also during the start-up: its boxes close unanswered and the start stops.
    platform::messages::CatchEndSignals();
    TGuardedApplication application(argc, argv);
    WatchSessionEnd();
    RegisterShellScreens();
    std::unique_ptr<TUVOApp> app;
    try {
        TUVOAppArgs args;
        args.SplashClass = [] { return new TSplashForm(); };
        args.MainFormClass = [] {
            auto* form = new TMainForm();
            return TMainFormRef{form, form->Handle()};
        };
        args.ProtocolType = 0;
        args.ShortName = "qmv";
        // Legacy cart files go into the application's cart through its import.
        args.LegacyCartImport = [](const std::string& fileName) {
            TUVOApp* current = GetApp();
            return current && current->ImportLegacyCart(fileName);
        };
        app = std::make_unique<TUVOApp>(args);
    } catch (const std::exception& e) {
        ShowFatal(e.what(), argc, argv);
        platform::messages::StopWatchingEndSignals();
        return 1;
    }
    // 4. Hints stay up three times as long as the class library keeps them.
    application.SetHintHidePause(application.HintHidePause() * 3);
    int exitCode = 0;
    if (!app->Terminated) {
        NameRunningInstance(app->MainWindow);
        EndSessionAtExit(true);
        exitCode = application.exec();
        EndSessionAtExit(false);
    }
    platform::messages::StopWatchingEndSignals();
    // The main window goes before the application object, as the class library does it.
    delete app->MainForm();
    app.reset();
    // Workers that were let go without waiting end before anything they may read.
    StopAllThreads();
    return exitCode;
}
