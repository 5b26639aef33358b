#pragma once
// The whole program as a person runs it, for the road tests: a program folder
// laid out from the checkout's sample data with the lab's address pointing at
// the local lab a test started, the application object with its main window on
// it, and the event loop run (with the calls posted to the main thread) until a
// condition holds.
#include "app/Application.h"
#include "app/MainWindow.h"
#include "platform/messages/Messages.h"
#include "tests/common/EventWaits.h"
#include "tests/common/TestSupport.h"
#include "tests/common/Waits.h"

#include <QApplication>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace testsupport {

// folder/Data is a copy of data/ and folder/Resources its resource folder, as
// the demo run lays them out; the data's lab addresses (the start page's teaser's
// among them) name the lab's port.
inline void LayOutProgramFolder(const std::filesystem::path& folder, int labPort) {
    namespace fs = std::filesystem;
    fs::create_directories(folder);
    fs::copy(SourceFolder() / "data", folder / "Data", fs::copy_options::recursive);
    fs::rename(folder / "Data" / "Resources", folder / "Resources");
    const std::string from = "127.0.0.1:8411", to = "127.0.0.1:" + std::to_string(labPort);
    for (const char* file : {"XChg.dat", "AppIni.dat", "Overview.xnf"}) {
        const fs::path path = folder / "Data" / file;
        std::string text = ReadFile(path);
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
        WriteFile(path, text);
    }
}

// The application object on the program folder with its main window, as the
// program's entry makes them (protocol type 0, legacy carts "qmv").
inline std::unique_ptr<TUVOApp> StartProgramIn(const std::filesystem::path& folder) {
    TUVOAppArgs args;
    args.ShortName = "qmv";
    args.ProgramFolder = folder;
    args.ProtocolType = 0;
    args.LegacyCartImport = [](const std::string& fileName) {
        TUVOApp* current = GetApp();
        return current && current->ImportLegacyCart(fileName);
    };
    args.MainFormClass = [] {
        auto* form = new TMainForm();
        return TMainFormRef{form, form->Handle()};
    };
    return std::make_unique<TUVOApp>(args);
}

// False when the bound ran out first: the one named (at least the shared least wait), times
// the shared factor (tests/common/Waits.h).
inline bool RunEventsUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + WaitBound(std::chrono::milliseconds(timeoutMs));
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        platform::messages::ProcessPendingCalls();
        platform::messages::WaitServingCalls(done, std::chrono::milliseconds(10));
    }
    QApplication::processEvents();
    platform::messages::ProcessPendingCalls();
    return true;
}

}  // namespace testsupport
