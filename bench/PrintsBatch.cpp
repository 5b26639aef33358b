// Adding a folder of camera pictures as prints, offscreen, files in the page cache:
//   (a) 300 pictures of 12 megapixels added to the cart with their rows in an
//       order list in batch mode (goal 3 s, median of 3 rounds);
//   (b) the header reading of that batch alone beside vipsheader on the same
//       files, started in the same run (goal: within 2x);
//   (c) paging down and up through 400 rows of the list, each step painted
//       (goal 16 ms a step, 95th percentile).
//
//   bench_PrintsBatch [folder=$TMPDIR/albaro-bench-prints]
// The pictures are made on the first run.
#include "bench/BenchSize.h"
#include "ordering/cart/OrderGlobals.h"
#include "ordering/prints/PrintsOrder.h"
#include "pictures/ImageUtils.h"
#include "platform/graphics/JpegCodec.h"
#include "platform/process/Process.h"
#include "ui/ControlListView.h"

#include <QApplication>
#include <QLabel>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The smoke run: 6 small pictures, one round, in a folder of their own.
const int kPictures = bench::SmokeSize(300, 6), kWidth = bench::SmokeSize(4000, 400),
          kHeight = bench::SmokeSize(3000, 300), kRounds = bench::SmokeSize(3, 1),
          kPagingRows = bench::SmokeSize(400, 8);

// Reads a steady clock, so a change of the system time during a round can't shorten or lengthen a
// figure.
double Ms(Clock::time_point since) { return std::chrono::duration<double, std::milli>(Clock::now() - since).count(); }

void Verdict(const char* what, bool ok) { std::printf("  -> %-56s %s\n", what, ok ? "ok" : "NOT MET"); }

// Writes one picture, copies it under the other names and then reads every file through once, so
// that our header reader and vipsheader both find the files in memory. Files already there are
// kept as they are: after a change of kWidth or kHeight the folder must be emptied, or
// HeaderReading reports each picture as not read.
std::vector<std::string> MakePictures(const fs::path& folder) {
    fs::create_directories(folder);
    const fs::path first = folder / "IMG_0000.jpg";
    if (!fs::exists(first)) {
        std::printf("making %d pictures of %dx%d in %s...\n", kPictures, kWidth, kHeight, folder.c_str());
        QImage image(kWidth, kHeight, QImage::Format_RGB888);
        // The fixed seed gives the same noise on every run, so the files made on different
        // machines hold the same picture before compression.
        std::mt19937 random(7);
        for (int y = 0; y < kHeight; ++y) {
            uchar* line = image.scanLine(y);
            for (int x = 0; x < kWidth; ++x) {
                // Red rises from left to right and green from top to bottom, each staying within a
                // byte: at x = 3999 of 4000 the value is 3999 * 255 / 4000 = 254.
                line[3 * x] = uchar(x * 255 / kWidth);
                line[3 * x + 1] = uchar(y * 255 / kHeight);
                // Noise of 0 to 63. Without it the picture would be two smooth ramps, which JPEG
                // packs into far less data than a camera picture takes.
                line[3 * x + 2] = uchar(random() & 63);
            }
        }
        if (!platform::graphics::SaveJpeg(image, first.string(), 85))
            std::fprintf(stderr, "cannot write %s\n", first.c_str());
    }
    std::vector<std::string> files;
    for (int i = 0; i < kPictures; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04d.jpg", i);
        const fs::path file = folder / name;
        if (!fs::exists(file))
            fs::copy_file(first, file);
        files.push_back(file.string());
    }
    std::vector<char> buffer(1 << 16);
    for (const std::string& file : files) {
        const int fd = ::open(file.c_str(), O_RDONLY);
        // The bytes are thrown away; the reading alone matters. read gives 0 at the end of the
        // file and -1 on an error, and both end the loop, while a file that did not open is
        // skipped.
        while (fd >= 0 && ::read(fd, buffer.data(), buffer.size()) > 0) {
        }
        if (fd >= 0)
            ::close(fd);
    }
    return files;
}

// The application object's part as the program does it, without a window.
class BenchServices : public TPrintsAppServices {
public:
    // The cart is given a function that refers to the catalogue, so the catalogue must outlive
    // this object; in main it is declared first and therefore destroyed last.
    explicit BenchServices(TProductItemList& catalogue) : cart([&catalogue] { return &catalogue; }, 1) {}
    TCart* Cart() override { return &cart; }
    // Fills the item with the default format, one copy and the picture's path. With addToCart the
    // ownership moves to the cart, so the caller must not use the item afterwards; otherwise it
    // stays with the caller. PrintOrderInfos().PrintsProduct has to be set before the first call.
    bool InitPrintItem(std::unique_ptr<TPrintCartItemData>& item, const std::string& fileName, const std::string&,
                       bool addToCart) override {
        item->SetProductItem(PrintOrderInfos().PrintsProduct->GetDefaultLeaf());
        item->Lines[0].Quantity = 1;
        item->GetPictureDef()->Photo->SetPhoto({fileName, fileName, false, "", paOutsideDefault});
        if (addToCart)
            cart.AddItem(std::move(item));
        return true;
    }
    void CartChanged() override {}
    void SelectFormatItem(int, TXVComboBox& combo, TCartItemData&) override { combo.setCurrentIndex(0); }
    // Accepts whatever quantity is asked for and only raises a zero to one.
    bool CheckMaxQuantity(int32_t& quantity, TProductItem*, bool, bool, int32_t) override {
        if (quantity == 0)
            quantity = 1;
        return true;
    }
    void ShowWarning(const std::string&, const std::string& text, int32_t, int32_t) override {
        std::fprintf(stderr, "warning: %s\n", text.c_str());
    }
    bool CancelRequested() override { return cancel; }
    void SetCancelRequested(bool value) override { cancel = value; }
    void CancelAddPrints() override { cancel = true; }
    void NotifyApp(uint8_t, const std::string&, float, const std::function<void()>&) override {}
    // Gives the same answer for every name, so a numeric limit read through it stands at 1000,
    // above the 300 pictures of the batch.
    std::string Setting(const std::string&) override { return "1000"; }
    bool CheckLowMemory(const TUVOError&) override { return false; }

    TCart cart;
    bool cancel = false;
};

// A plain label in place of the real row, so the batch time covers the list's work but not that of
// the real row's controls. Two of these widths make up the 360 pixels that main gives the list
// besides its extra 20.
QWidget* MakeRow() {
    auto* row = new QLabel("Abzug");
    row->resize(180, 115);
    return row;
}

// Times the whole pass over the files. The width is compared too, so a reader that succeeds with a
// wrong size is reported; the time is returned in either case.
double HeaderReading(const std::vector<std::string>& files) {
    const auto start = Clock::now();
    for (const std::string& file : files) {
        int w = 0, h = 0, d = 0;
        if (!GetImageUtils()->GetPictureInfo(file, w, h, d) || w != kWidth)
            std::fprintf(stderr, "header of %s not read\n", file.c_str());
    }
    return Ms(start);
}

// vipsheader over the files in one process (its output thrown away), or -1.
double VipsHeader(const std::vector<std::string>& files) {
    // Descriptor 1 is pointed at /dev/null before the program starts, because a child takes over
    // its parent's descriptors. The saved copy is put back after the try block, so the bench's own
    // output returns even when starting the program throws.
    const int saved = ::dup(1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::close(null);
    // Stays -1 when the program can't be started or ends with an exit code other than 0.
    double ms = -1;
    try {
        // The clock also covers the start of the process, so that belongs to the vipsheader
        // figure.
        const auto start = Clock::now();
        const int pid = platform::process::StartProgram("/usr/bin/vipsheader", files);
        if (platform::process::WaitForProgram(pid) == 0)
            ms = Ms(start);
    } catch (const std::exception&) {
    }
    ::dup2(saved, 1);
    ::close(saved);
    return ms;
}

// Sorts its own copy, so the caller's order is kept. {5, 1, 3} gives 3; with an even count the
// upper of the two middle values is taken, and an empty list gives 0.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    platform::process::SetCommandLine(argc, argv);
    // Has to come before QApplication, which picks its platform when it is made. The last argument
    // 0 leaves a platform chosen from outside in force.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const char* tmp = std::getenv("TMPDIR");
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::path(tmp ? tmp : "/tmp") / bench::SmokeSize<std::string>("albaro-bench-prints", "albaro-bench-prints-smoke");
    const char* source = std::getenv("ALBARO_SOURCE_DIR");
    const fs::path root = source ? fs::path(source) : platform::process::ProgramFolder().parent_path().parent_path();
    auto catalogue = ReadProductsXML((root / "data" / "Products.dat").string());
    if (!catalogue) {
        std::fprintf(stderr, "no catalogue under %s\n", root.c_str());
        return 1;
    }
    TProductItem* prints = nullptr;
    catalogue->FindById("prints", prints);
    PrintOrderInfos().PrintsProduct = prints;
    BenchServices services(*catalogue);
    SetPrintsAppServices(&services);

    const std::vector<std::string> pictures = MakePictures(folder);

    // (a) the batch with its rows.
    std::vector<double> batches;
    for (int round = 0; round < kRounds; ++round) {
        // The cart outlives the rounds, unlike the list. Without this the second round would end
        // with 600 items and fail the count check below.
        services.cart.Clear();
        TControlListView list;
        list.SetRowsPerLine(2);
        list.resize(2 * 180 + 20, 322);
        list.show();
        // Showing the list is finished here, outside the timed part.
        QApplication::processEvents();
        // Each round hands over a copy, so pictures stays complete for the later rounds and for
        // part (b), whatever the call does with its list.
        std::vector<std::string> files = pictures;
        const TAddRowProc addRow = [&list](QWidget*, int, TCartItemData*, QWidget*& row, bool, bool) {
            row = MakeRow();
            list.AddControl(row);
        };
        const auto start = Clock::now();
        AddImagesAsPrints(files, &list, addRow, nullptr);
        // Layout and painting that the batch left in the event queue count as part of its time.
        QApplication::processEvents();
        batches.push_back(Ms(start));
        if (services.cart.GetCount() != kPictures || list.ControlCount() != kPictures)
            std::fprintf(stderr, "round %d: %d items, %d rows\n", round, services.cart.GetCount(), list.ControlCount());
    }
    const double batch = Median(batches);
    std::printf("(a) %d pictures of %d MP with rows in batch mode: %.0f ms (median of %d)\n", kPictures,
                kWidth * kHeight / 1'000'000, batch, kRounds);
    Verdict("300 pictures as prints within 3 s", batch <= 3000);

    // (b) the header reading alone, beside vipsheader.
    std::vector<double> ours, theirs;
    for (int round = 0; round < kRounds; ++round) {
        // The two readers take turns within each round, so a slow spell of the machine tends to
        // hit both.
        ours.push_back(HeaderReading(pictures));
        theirs.push_back(VipsHeader(pictures));
    }
    const double header = Median(ours), vips = Median(theirs);
    std::printf("(b) picture headers: %.1f ms; vipsheader on the same files: %.1f ms\n", header, vips);
    // A failed run counts as -1 and sorts to the front: {-1, 40, 42} still has the median 40,
    // while two failures of three give -1 and no comparison is made.
    if (vips > 0)
        Verdict("within 2x of vipsheader", header <= 2 * vips);
    else
        std::printf("  (vipsheader missing or failed: libvips-tools gives the comparison)\n");

    // (c) paging through 400 rows.
    TControlListView list;
    list.SetRowsPerLine(2);
    list.resize(2 * 180 + 20, 322);
    list.show();
    list.SetTag(1);
    for (int i = 0; i < kPagingRows; ++i)
        list.AddControl(MakeRow());
    list.SetTag(0);
    list.PlaceControls(true);
    list.VScroll(lsTop);
    QApplication::processEvents();
    std::vector<double> steps;
    for (int pass = 0; pass < 2; ++pass) {
        const int code = pass == 0 ? lsPageDown : lsPageUp;
        const int32_t end = pass == 0 ? list.MaxScrollOffset() : 0;
        // The loop ends only when the offset equals end exactly, so it relies on the last page
        // step stopping at the limit of the range.
        while (list.ScrollOffset() != end) {
            const auto start = Clock::now();
            list.VScroll(code);
            // repaint paints at once, where update would only queue the painting, so each step's
            // time includes drawing its rows.
            list.viewport()->repaint();
            QApplication::processEvents();
            steps.push_back(Ms(start));
        }
    }
    std::sort(steps.begin(), steps.end());
    // Needs the ascending order made just above, as does steps.back() for the maximum. With 40
    // steps the index is 40 * 95 / 100 = 38, the 39th smallest time.
    const double p95 = steps.empty() ? 0 : steps[std::min(steps.size() - 1, steps.size() * 95 / 100)];
    std::printf("(c) %zu page steps through %d rows: median %.2f ms, 95th percentile %.2f ms, max %.2f ms\n",
                steps.size(), kPagingRows, Median(steps), p95, steps.empty() ? 0 : steps.back());
    Verdict("16 ms a step (95th percentile)", p95 <= 16);

    // The registered pointer refers to a local object, so it is taken back before services goes
    // out of scope.
    SetPrintsAppServices(nullptr);
    ClearOrderGlobals();
    return 0;
}
