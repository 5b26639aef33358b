// The XNF viewer showing page after page, as the start page, the product
// information and the help show theirs: the resident memory per page, once
// with the event loop turning between two pages (as the program runs) and once
// with the pages shown in a row from one handler (a click that leads through
// pages before the loop comes back, a tour, a script).
//
//   bench_XnfPages [pages=1500]
//
// Each page is the sample start page or one of a few pages of every kind of
// element, its HTML areas downloading from a port where nothing listens.
// Goal: the memory bounded, whatever the pages do: with the event loop at most
// 1 KB per page between page 500 and the last; in a row at most 16 KB (what an
// HTML area's ended download leaves for the loop).
#include "app/AppUtils.h"
#include "app/screens/XNFView.h"
#include "core/DebugUtils.h"
#include "ordering/HttpClient.h"
#include "ui/XVResource.h"
#include "ui/XVTypes.h"

#include <QApplication>
#include <QEvent>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

double ResidentMB() {
    malloc_trim(0);
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

fs::path SourceData() {
    const char* source = std::getenv("ALBARO_SOURCE_DIR");
    return (source ? fs::path(source) : fs::current_path()) / "data";
}

// A page of every kind of element, count of each.
std::string KindsPage(int count) {
    std::string page = "<page bg_style=\"main\" leftspace=\"4\" topspace=\"4\">";
    for (int i = 0; i < count; ++i) {
        const std::string top = std::to_string(10 + 40 * i);
        page += "<contentbox left=\"10\" top=\"" + top + "\" width=\"300\" height=\"36\" style=\"box\">"
                "<image left=\"2\" top=\"2\" name=\"Overview/Prints.png\" onclick=\"Help(1)\"/>"
                "<text left=\"40\" top=\"2\" width=\"200\" height=\"30\" style=\"caption\">Zeile\\nzwei</text>"
                "<button left=\"250\" top=\"2\" style=\"standard\" text=\"Los\" onclick=\"Help(2)\"/></contentbox>";
        page += "<scrollbox left=\"320\" top=\"" + top + "\" width=\"120\" height=\"36\" color=\"255\">"
                "<text left=\"0\" top=\"0\" width=\"100\" height=\"80\">lang</text></scrollbox>";
    }
    page += "<html left=\"450\" top=\"10\" width=\"200\" height=\"100\"><res id=\"main\" url=\"http://127.0.0.1:9/p.html\"/>"
            "</html></page>";
    return page;
}

}  // namespace

int main(int argc, char** argv) {
    const int pages = argc > 1 ? std::atoi(argv[1]) : 1500;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    // The HTML areas' failed downloads report themselves: not on this table.
    TDebugSwitches switches;
    switches.EnableReportLog = false;
    SetDebugSwitches(switches);
    SetDebugOutputSink([](const std::string&) {});
    const fs::path folder = fs::temp_directory_path() / ("albaro-bench-xnf-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    PromptEnabled() = false;
    auto& manager = ResourceManager();
    manager.SetWarningHandler([](const std::string&) {});
    manager.SetProgramFolder(SourceData().string() + "/");
    const std::string data = folder.string();
    manager.SetDataFolderResolver([data](const std::string&) { return data; });
    manager.ResourceFile = "Resources";
    manager.DesignFile = "Design.dat";
    manager.SetLanguageExt("");
    manager.LoadDesign();
    GetINA().SetProxy("127.0.0.1", 9, "", "");
    SetDesktopOpener([](const std::string&) { return true; });

    std::vector<std::string> files;
    {
        std::ifstream in(SourceData() / "Overview.xnf", std::ios::binary);
        const std::string overview((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (int i = 0; i < 4; ++i) {
            const fs::path file = folder / ("page" + std::to_string(i) + ".xnf");
            std::ofstream(file, std::ios::binary) << (i == 0 ? overview : KindsPage(4 * i));
            files.push_back(file.string());
        }
    }

    std::printf("%-28s %8s %10s %10s %12s %16s\n", "run", "pages", "MB at 500", "MB at end", "KB per page",
                "MB after a turn");
    for (const bool loopTurns : {true, false}) {
        TXNFViewer viewer;
        viewer.resize(1000, 700);
        viewer.OnNavigateClick = [](QWidget*) {};
        viewer.show();
        double at500 = 0;
        for (int i = 1; i <= pages; ++i) {
            viewer.SetXNFFile(files[size_t(i) % files.size()]);
            if (loopTurns) {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                QCoreApplication::processEvents();
            }
            if (i == 500)
                at500 = ResidentMB();
        }
        const double atEnd = ResidentMB();
        // What waits for the event loop (the HTML areas' ended downloads) goes at its next turn.
        for (int turn = 0; turn < 3; ++turn) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
        const double afterTurn = ResidentMB();
        std::printf("%-28s %8d %10.1f %10.1f %12.1f %16.1f\n", loopTurns ? "event loop between pages" : "pages in a row",
                    pages, at500, atEnd, pages > 500 ? (atEnd - at500) * 1024.0 / (pages - 500) : 0.0, afterTurn);
        std::fflush(stdout);
        viewer.Clear();
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
    return 0;
}
