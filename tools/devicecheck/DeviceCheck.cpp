// The device check program "dd": watches for memory cards and cameras and
// reports each one that arrives to the program, with the 520-byte device
// record, through its window "Device Check".
//
// The program hands its window's handle as the only argument, or by 1037 to a
// running dd; WM_CLOSE ends dd; 1039 says the program ends (dd goes on: the
// program sends WM_CLOSE too unless dd is to outlive it). A device that
// arrives while no program listens starts the program through the Loader
// with "-dd", and the report waits until that program tells its handle.
// A 1037 of the program with 2 in lParam says that dd is to outlive it; a
// program that goes without 1039 (killed, crashed) ends dd unless it said so.
#include "pictures/devices/DevCheckHandler.h"
#include "pictures/devices/DeviceChangeInfo.h"
#include "platform/devices/DeviceMonitor.h"
#include "platform/messages/Endpoints.h"
#include "platform/messages/Messages.h"
#include "platform/process/Process.h"

#include <QCoreApplication>
#include <QTimer>

#include <csignal>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <string>

namespace msg = platform::messages;

namespace {

struct TDeviceCheck {
    platform::WindowHandle window = 0;
    platform::WindowHandle exported = 0;
    platform::WindowHandle program = 0;
    std::deque<TDeviceChangeInfo> pending;
    bool programStarted = false;
    bool outlive = false;  // the program's mode 2: dd goes on after the program
    int unreachable = 0;   // looks in a row that found the program gone

    void Deliver() {
        while (program && !pending.empty()) {
            if (!msg::SendCopyData(program, exported, 0, &pending.front(), sizeof(TDeviceChangeInfo))) {
                program = 0;  // it has gone without saying so
                break;
            }
            pending.pop_front();
        }
        if (!program && !pending.empty() && !programStarted)
            StartProgram();
    }

    void StartProgram() {
        programStarted = true;
        std::string loader = (platform::process::ProgramFolder() / "Loader").string();
        if (const char* test = std::getenv("ALBARO_DD_LOADER"); test && *test)
            loader = test;
        try {
            platform::process::StartProgram(loader, {"-dd"}, platform::process::ProgramFolder());
        } catch (const std::exception& e) {
            std::cerr << "dd: " << e.what() << std::endl;
        }
    }

    void Arrived(const platform::devices::DeviceEvent& event) {
        using Kind = platform::devices::DeviceEvent::Kind;
        const std::string& text = event.What == Kind::CardArrived ? event.MountPoint : event.CameraPort;
        // A name that does not fit the record would be cut into another one.
        if (text.empty() || text.size() > 255)
            return;
        TDeviceChangeInfo info =
            event.What == Kind::CardArrived ? DriveDeviceRecord(text) : CameraDeviceRecord(text);
        pending.push_back(info);
        Deliver();
    }

    // A look at the program every second: one that went without saying so (1039) was
    // killed or crashed, and dd, which lives only as long as it, ends too.
    void WatchProgram() {
        if (!program || msg::PostMessage(program, 0)) {
            unreachable = 0;
            return;
        }
        if (++unreachable < 2)
            return;
        unreachable = 0;
        program = 0;
        if (!outlive)
            QCoreApplication::quit();
    }

    intptr_t WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
        switch (message) {
            case WM_DevCheckHandle:
                program = static_cast<platform::WindowHandle>(wParam);
                programStarted = false;
                unreachable = 0;
                outlive = lParam == 2;
                if (program)
                    msg::PostMessage(program, WM_DevCheckHandle, exported);
                Deliver();
                return 0;
            case WM_DevCheckEnd:
                program = 0;
                programStarted = false;
                return 0;
            case msg::WM_CLOSE:
                QCoreApplication::quit();
                return 0;
            default:
                return 0;
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    platform::process::SetCommandLine(argc, argv);
    std::signal(SIGCHLD, SIG_IGN);  // the programs it starts are not waited for
    QCoreApplication app(argc, argv);
    platform::WindowHandle program = 0;
    if (argc > 1)
        program = std::strtoull(argv[1], nullptr, 10);

    bool running = false;
    auto once = platform::process::NamedMutex::Create("DeviceCheck", running);
    if (running) {
        // One dd watches for everybody: pass the program on to it.
        if (const platform::WindowHandle other = msg::FindWindowByName(DeviceCheckWindowName); other && program)
            msg::PostMessage(program, WM_DevCheckHandle, other), msg::PostMessage(other, WM_DevCheckHandle, program);
        return 0;
    }

    TDeviceCheck check;
    try {
        check.window = msg::RegisterWindow(
            [&check](uint32_t message, uintptr_t wParam, intptr_t lParam) { return check.WndProc(message, wParam, lParam); });
        check.exported = msg::ExportWindow(check.window);
        msg::NameWindow(check.window, DeviceCheckWindowName);
    } catch (const std::exception& e) {
        std::cerr << "dd: " << e.what() << std::endl;
        return 1;
    }
    if (program) {
        check.program = program;
        msg::PostMessage(program, WM_DevCheckHandle, check.exported);
    }
    std::unique_ptr<platform::devices::DeviceMonitor> monitor;
    try {
        monitor = std::make_unique<platform::devices::DeviceMonitor>(
            platform::devices::DeviceMonitor::OptionsFromEnvironment(),
            [&check](const platform::devices::DeviceEvent& event) {
                using Kind = platform::devices::DeviceEvent::Kind;
                if (event.What != Kind::CardArrived && event.What != Kind::CameraArrived)
                    return;
                msg::PostToMainThread([&check, event] { check.Arrived(event); });
            });
    } catch (const std::exception& e) {
        std::cerr << "dd: " << e.what() << std::endl;
        return 1;
    }
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&check] { check.WatchProgram(); });
    watch.start(1000);
    const int result = app.exec();
    monitor.reset();
    msg::UnnameWindow(DeviceCheckWindowName);
    msg::CloseEndpoint();
    return result;
}
