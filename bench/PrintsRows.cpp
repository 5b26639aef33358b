// How many rows the prints screen takes at speed: the real screen on the sample
// data of the program (its application object, the catalogue's prices, the
// image server's thumbnails), offscreen, for growing folders of pictures:
//   (a) "Ordner in Warenkorb" on the folder: every picture a print with its row
//       (goal: 30 ms a picture on average, the batch's progress display and
//       cancel button up meanwhile);
//   (b) paging down through all rows, each step painted with the thumbnails it
//       shows for the first time, then up again with them at hand (goal: a
//       step, 95th percentile with the thumbnails at hand, within 1.5 times
//       that of the smallest folder: what a step costs is the rows it shows,
//       not the rows the list holds);
//   (c) a row's format changed in its box: the cart priced again, every row's
//       hint and the price label brought up to date (goal 250 ms);
//   (d) "OK" of "Alle Fotos anpassen" with another format for every print
//       (goal 1 s);
// with the process's peak memory. The largest folder that meets every goal is
// the figure for the limit "WindowsUserHandle_Limit_For_OrderScrollBox_Item_Count"
// of the shipped AppIni.dat.
//
//   bench_PrintsRows [folder=$TMPDIR/albaro-bench-rows] [sizes=500,1000,2000,3000]
// The pictures are made on the first run (hard links of one 12-megapixel picture).
#include "app/Application.h"
#include "app/AppUtils.h"
#include "app/services/OrderProductSelection.h"
#include "bench/BenchSize.h"
#include "bench/PeakMemory.h"
#include "core/DebugUtils.h"
#include "ordering/cart/OrderGlobals.h"
#include "ordering/screens/prints/FrameItemPrints.h"
#include "ordering/screens/prints/FrameSetupPrints.h"
#include "ordering/xtci/XTCI.h"
#include "photobook/ProductItem.h"
#include "pictures/views/XVImageView.h"
#include "platform/graphics/JpegCodec.h"
#include "platform/messages/Messages.h"
#include "platform/process/Process.h"
#include "ui/ControlListView.h"
#include "ui/XVButton.h"
#include "ui/XVStdCtrls.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const int kWidth = bench::SmokeSize(4000, 800), kHeight = bench::SmokeSize(3000, 600);

double Ms(Clock::time_point since) { return std::chrono::duration<double, std::milli>(Clock::now() - since).count(); }

void Verdict(const char* what, bool ok) { std::printf("  -> %-56s %s\n", what, ok ? "ok" : "NOT MET"); }

// Runs the events (and the calls posted to the main thread) until done, at most limitMs.
bool RunUntil(const std::function<bool()>& done, int limitMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
        if (Clock::now() > end)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        platform::messages::ProcessPendingCalls();
    }
    return true;
}

void Settle() {
    for (int i = 0; i < 3; ++i) {
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        platform::messages::ProcessPendingCalls();
    }
}

// A folder of count pictures: hard links of one 12-megapixel JPEG, so that a folder of
// thousands costs the disk one picture.
fs::path MakeFolder(const fs::path& root, int count) {
    const fs::path master = root / "master.jpg";
    fs::create_directories(root);
    if (!fs::exists(master)) {
        QImage image(kWidth, kHeight, QImage::Format_RGB888);
        QPainter painter(&image);
        for (int y = 0; y < kHeight; y += 100)
            painter.fillRect(0, y, kWidth, 100, QColor::fromHsv((y / 100) * 12 % 360, 150, 210));
        painter.fillRect(kWidth / 4, kHeight / 4, kWidth / 2, kHeight / 2, QColor(240, 220, 180));
        painter.end();
        if (!platform::graphics::SaveJpeg(image, master.string(), 85))
            std::fprintf(stderr, "cannot write %s\n", master.c_str());
    }
    const fs::path folder = root / std::to_string(count);
    fs::create_directories(folder);
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%05d.jpg", i);
        const fs::path file = folder / name;
        if (!fs::exists(file))
            fs::create_hard_link(master, file);
    }
    return folder;
}

double Percentile(std::vector<double> v, int p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, v.size() * size_t(p) / 100)];
}

struct TResult {
    int Rows = 0;
    double AddMs = 0, ColdStepP95 = 0, StepP95 = 0, FormatMs = 0, ApplyMs = 0, PeakMB = 0;
    bool Ok(double firstStepP95) const {
        return Rows > 0 && AddMs <= 30.0 * Rows && StepP95 <= 1.5 * firstStepP95 && FormatMs <= 250 && ApplyMs <= 1000;
    }
};

TResult Measure(TUVOApp& app, const fs::path& folder, int count) {
    TResult result;
    app.CartHandling(1);
    TFrameSetupPrints screen;
    screen.resize(1024, 720);
    screen.show();
    platform::messages::SendMessage(screen.Handle(), WM_FrameActivate, 0);
    screen.TreeView->SetPath(folder.string());
    if (!RunUntil([&] { return screen.ThumbImageView->Count() == count; }, 120000))
        std::fprintf(stderr, "the grid shows %d of %d pictures\n", screen.ThumbImageView->Count(), count);
    Settle();

    // (a)
    auto start = Clock::now();
    screen.AddDirButton->Click();
    Settle();
    result.AddMs = Ms(start);
    result.Rows = int(screen.Rows().size());
    if (app.Cart->GetCount() != count || result.Rows != count)
        std::fprintf(stderr, "%d pictures: %d prints, %d rows\n", count, app.Cart->GetCount(), result.Rows);

    // (b)
    TControlListView* list = screen.OrderScrollBox;
    list->VScroll(lsTop);
    Settle();
    // Down with every thumbnail decoded on its first paint, then up with them in the cache.
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<double> steps;
        const int code = pass == 0 ? lsPageDown : lsPageUp;
        const int32_t end = pass == 0 ? list->MaxScrollOffset() : 0;
        while (list->ScrollOffset() != end) {
            start = Clock::now();
            list->VScroll(code);
            list->viewport()->repaint();
            QApplication::processEvents();
            steps.push_back(Ms(start));
        }
        (pass == 0 ? result.ColdStepP95 : result.StepP95) = Percentile(steps, 95);
    }

    // (c) the first row's format, as the box's choice delivers it.
    if (TFrameItemPrints* row = screen.Rows().empty() ? nullptr : screen.Rows().front()) {
        const int other = row->FormatCombo->findText("13x18");
        start = Clock::now();
        row->FormatCombo->setCurrentIndex(other);
        emit row->FormatCombo->activated(other);
        Settle();
        result.FormatMs = Ms(start);
    }

    // (d)
    screen.ApplyFormatCombo->setCurrentIndex(screen.ApplyFormatCombo->findText("9x13"));
    start = Clock::now();
    screen.ApplyButton->Click();
    Settle();
    result.ApplyMs = Ms(start);
    result.PeakMB = PeakMegabytes();

    app.CartModified = false;
    app.CartHandling(1);
    Settle();
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    platform::process::SetCommandLine(argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication qt(argc, argv);
    const char* tmp = std::getenv("TMPDIR");
    const fs::path root = argc > 1 ? fs::path(argv[1]) : fs::path(tmp ? tmp : "/tmp") / "albaro-bench-rows";
    std::vector<int> sizes = {500, 1000, 2000, 3000};
    if (argc > 2) {
        sizes.clear();
        std::stringstream list(argv[2]);
        for (std::string size; std::getline(list, size, ',');)
            sizes.push_back(std::atoi(size.c_str()));
    }
    const char* source = std::getenv("ALBARO_SOURCE_DIR");
    const fs::path checkout = source ? fs::path(source) : platform::process::ProgramFolder().parent_path().parent_path();

    // The program on a copy of the sample data, its own home, no window of its own.
    const fs::path program = root / "program";
    fs::remove_all(program);
    fs::create_directories(program);
    fs::copy(checkout / "data", program / "Data", fs::copy_options::recursive);
    // Its own home and runtime folder: a program running beside it is no second start of it.
    for (const char* folder : {"home", "tmp"})
        fs::create_directories(root / folder);
    setenv("ALBARO_HOME", (root / "home").c_str(), 1);
    setenv("TMPDIR", (root / "tmp").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root / "tmp").c_str(), 1);
    TDebugSwitches switches;
    switches.DisableEncrypting = true;
    switches.EnableReportLog = true;
    SetDebugSwitches(switches);
    RegisterXTCIProtocol();
    QWidget form;
    TUVOAppArgs args;
    args.ShortName = "qmv";
    args.ProgramFolder = program;
    args.MainFormClass = [&form] { return TMainFormRef{&form, 0}; };
    TUVOApp app(args);
    if (app.Terminated) {
        std::fprintf(stderr, "the program did not start on %s (see %s)\n", program.c_str(),
                     (GetLogFolder() / "Reports.log").c_str());
        return 1;
    }
    app.LocalPricing = true;
    app.MessageBoxCallback = [](const std::string&, const std::string& text, uint8_t, uint8_t,
                                const std::vector<TAppMsgDlgBtn>&, int32_t, int32_t, int32_t, bool) {
        std::fprintf(stderr, "box: %s\n", text.c_str());
        return 1;
    };
    // No limit of the list may stop the largest folder.
    app.Settings->SetValue("WindowsUserHandle_Limit_For_OrderScrollBox_Item_Count", "100000");
    TProductItem* prints = nullptr;
    if (!SelectOrderProduct("prints", prints)) {
        std::fprintf(stderr, "no prints in the sample catalogue\n");
        return 1;
    }

    int figure = 0;
    double baseline = -1;  // the smallest folder's page step
    bool met = true;
    std::printf("%6s %10s %14s %12s %10s %10s %9s\n", "rows", "add ms", "first p95 ms", "step p95 ms", "format ms",
                "apply ms", "peak MB");
    for (int count : sizes) {
        const fs::path folder = MakeFolder(root / "pictures", count);
        const TResult r = Measure(app, folder, count);
        std::printf("%6d %10.0f %14.2f %12.2f %10.1f %10.0f %9.0f\n", r.Rows, r.AddMs, r.ColdStepP95, r.StepP95,
                    r.FormatMs, r.ApplyMs, r.PeakMB);
        std::fflush(stdout);
        if (baseline < 0)
            baseline = r.StepP95;
        // The figure is the last folder of an unbroken run of folders that meet every goal.
        met = met && r.Rows == count && r.Ok(baseline);
        if (met)
            figure = count;
    }
    std::printf("goals: 30 ms a picture added, a page step within 1.5 times the smallest folder's, 250 ms a row's "
                "format, 1 s apply to all\n");
    std::printf("the largest folder meeting every goal: %d rows\n", figure);
    Verdict("1,000 rows at speed", figure >= 1000);
    return 0;
}
