#pragma once
// What the drivers of the windows' readers share: one application object
// (offscreen), the resource manager on the bundled resources with a data
// folder of the run, and the design's prompts answered without a window.
#include "core/SysUtils.h"
#include "platform/files/Files.h"
#include "tests/fuzz/FuzzSupport.h"
#include "ui/XVConsts.h"
#include "ui/XVResource.h"
#include "ui/XVTypes.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>

namespace fuzzsupport {

// The checkout's "data" folder (ALBARO_SOURCE_DIR names the checkout).
inline fs::path SourceData() {
    const char* source = std::getenv("ALBARO_SOURCE_DIR");
    return (source ? fs::path(source) : fs::current_path()) / "data";
}

// The data folder of the run, below the scratch folder.
inline const fs::path& RunData() {
    static const fs::path folder = [] {
        fs::path f = Scratch() / "Data";
        fs::create_directories(f);
        return f;
    }();
    return folder;
}

// The application object, the prompts and the resource manager: folder 1 is
// the bundled "Resources", folder 3 the run's data folder.
inline void StartWidgets(int* argc, char*** argv) {
    Start();
    static QApplication* app = new QApplication(*argc, *argv);
    (void)app;
    PromptEnabled() = true;
    SetStylePromptHandler([](const std::string&) { return TPromptAnswer::Yes; });
    SetStyleMessageHandler([](const std::string&, const std::string&) {});
    auto& manager = ResourceManager();
    manager.SetWarningHandler([](const std::string&) {});
    manager.SetProgramFolder(SourceData().string() + "/");
    const std::string data = RunData().string();
    manager.SetDataFolderResolver([data](const std::string&) { return data; });
    manager.ResourceFile = "Resources";
    manager.DesignFile = "Design.dat";
    manager.SetLanguageExt("");
    manager.UpdateFolders();
}

// The events the run left, the controls given to deleteLater among them: the
// application's event loop does this between two pages.
inline void SettleEvents() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

}  // namespace fuzzsupport
