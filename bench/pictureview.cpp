// The picture view on the image server bench's folder (2,000 camera-sized
// pictures), offscreen, with 4 decode workers and the files in the page cache:
//   (a) from SetFolder: when the list is in, when the first screen (48 cells of
//       128 pixels) shows its placeholders, and when every one of those cells
//       shows its exact thumbnail (goal 1.2 s);
//   (b) those 48 from the moment the list is in, beside vipsthumbnail --size 128
//       on the same 48 files in 4 processes, started in the same run (goal: no
//       slower);
//   (c) scrolling to the end and back by 40 pixels a frame while the thumbnails
//       come in (goals of the grid bench: median 8 ms, 95th percentile 16 ms).
//
//   bench_pictureview [folder=$TMPDIR/albaro-bench-imageserver]
//   bench_pictureview --screenshot menu.png hint.png [cursors.png]
//                     on a display (Xvfb): 24 generated pictures in a temporary
//                     folder, the context menu of the six actions (menu.png) and
//                     the extended hint of a picture (hint.png), grabbed from the
//                     screen; a sheet of the program's cursors with their indices
//
// bench_imageserver makes the pictures (its "pictures" folder) on its first run.
#include "bench/BenchSize.h"
#include "pictures/dragdrop/Cursors.h"
#include "pictures/imageserver/ImageServer.h"
#include "pictures/views/ImageViewEx.h"
#include "platform/exif/Exif.h"
#include "platform/graphics/JpegCodec.h"
#include "platform/messages/Messages.h"
#include "platform/process/Process.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QToolTip>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
namespace msg = platform::messages;
using Clock = std::chrono::steady_clock;

namespace {

// Eight columns by six rows are the 48 cells of the first screen. kWorkers is used for the image
// server's preload workers, and the comparison runs in the same number of processes.
constexpr int kCols = 8, kRows = 6, kCells = kCols * kRows, kSize = 128, kGap = 10, kWorkers = 4;
// Both counts are odd, so the middle element after sorting is a true median.
const int kRounds = bench::SmokeSize(3, 1);

double Ms(Clock::time_point since) { return std::chrono::duration<double, std::milli>(Clock::now() - since).count(); }

// Reads each file to its end and throws the bytes away, which leaves them in the page cache, so
// the rounds measure decoding and drawing and not the disk. An entry that can't be opened is
// skipped, and a failing read ends its loop.
void Warm(const fs::path& folder) {
    std::vector<char> buffer(1 << 16);
    for (const auto& entry : fs::directory_iterator(folder)) {
        const int fd = ::open(entry.path().c_str(), O_RDONLY);
        while (fd >= 0 && ::read(fd, buffer.data(), buffer.size()) > 0) {
        }
        if (fd >= 0)
            ::close(fd);
    }
}

// One turn of both queues: calls posted to this thread by the program's own message layer, then
// Qt's events for up to a millisecond. Thumbnails and paints need both to advance.
void Step() {
    msg::ProcessPendingCalls();
    QApplication::processEvents(QEventLoop::AllEvents, 1);
}

// Runs the event loop until done holds, and returns false once the limit has passed. The condition
// is tested first, so one that already holds succeeds at once. It is tested again after the step
// to avoid a needless wait, and the wait is a millisecond long at most, so Qt's events are not
// held up.
bool Pump(const std::function<bool()>& done, double limitMs = 60000) {
    const auto start = Clock::now();
    while (!done()) {
        if (Ms(start) > limitMs)
            return false;
        Step();
        if (!done())
            msg::WaitServingCalls(done, std::chrono::milliseconds(1));
    }
    return true;
}

// The items of the first screen: the cells that lie wholly inside the client area.
std::vector<TImageInfo*> FirstScreen(const TImageViewEx& view) {
    // Collected row by row. Positions without a picture give null and are left out, so a short
    // folder yields fewer items. The pointers are not owned here and are used while the view is
    // alive.
    std::vector<TImageInfo*> items;
    const QRect client(0, 0, view.ClientWidth(), view.ClientHeight());
    for (int row = 0; row < view.RowCount(); ++row)
        for (int col = 0; col < view.ColCount(); ++col)
            if (TImageInfo* item = view.ItemAt(col, row); item && client.contains(view.CellRect({col, row})))
                items.push_back(item);
    return items;
}

// The times are milliseconds from the same moment just before SetFolder, so differences between
// them are valid: Exact minus List is the time the thumbnails took after the listing. Files holds
// copies of the names because it outlives the view and is later given to vipsthumbnail.
struct TRound {
    double List = 0, Placeholders = 0, Exact = 0;
    int Cells = 0;
    std::vector<std::string> Files;
};

// Measures one opening of the folder with a server and a view of its own, so no round works on the
// objects of the one before. It fills the TRound by pumping the event loop up to three conditions
// in turn: listed, painted once more, and exact.
TRound OpenFolder(const fs::path& folder, QSize size) {
    TImageServerOptions options;
    options.WatchFolders = false;
    options.PreloadWorkers = kWorkers;
    auto server = TImageServer::Create(options);
    TImageViewEx view(nullptr, server);
    view.SetBorderStyle(TImageViewBorder::None);
    view.SetImageSize(kSize);
    view.SetRowHeight(kSize);
    view.SetImageSpacingX(kGap);
    view.SetImageSpacingY(kGap);
    view.SetImageArrangement(2);
    view.resize(size);
    view.show();
    // Handles the events of showing the window before the clock starts, so they don't count
    // towards the list time.
    QApplication::processEvents();

    TRound round;
    bool listed = false;
    // Set before SetFolder, so the end of the scan can't be missed.
    view.OnScanFinished = [&](TImageView*) { listed = true; };
    const auto start = Clock::now();
    view.SetFolder(folder.string());
    if (!Pump([&] { return listed; }))
        std::fprintf(stderr, "the folder was not listed\n");
    round.List = Ms(start);
    std::vector<TImageInfo*> screen = FirstScreen(view);
    round.Cells = static_cast<int>(screen.size());
    for (TImageInfo* item : screen)
        round.Files.push_back(item->FileName());
    // Placeholders: the first paint after the list was in.
    const int64_t passes = view.PaintStats().Passes;
    Pump([&] { return view.PaintStats().Passes > passes; });
    round.Placeholders = Ms(start);
    // Exact: every cell's thumbnail has arrived and was drawn.
    auto allExact = [&] {
        for (TImageInfo* item : screen)
            if (!item->BitmapArrived || !item->Painted)
                return false;
        return !view.NeedsRepaint();
    };
    if (!Pump(allExact))
        std::fprintf(stderr, "not every thumbnail of the first screen arrived\n");
    round.Exact = Ms(start);
    return round;
}

// Milliseconds for vipsthumbnail over the files in parallel processes, or -1.
double VipsThumbnails(const std::vector<std::string>& files, const fs::path& out, int processes) {
    fs::create_directories(out);
    // One thread per process, so four processes stand against four decode workers. The children
    // inherit the environment, so this must be set before they start; it is removed again after
    // the measurement.
    setenv("VIPS_CONCURRENCY", "1", 1);
    std::vector<int> pids;
    const auto start = Clock::now();
    for (int p = 0; p < processes; ++p) {
        // vipsthumbnail puts the input's base name in place of %s, so the outputs land in the
        // given folder under separate names.
        std::vector<std::string> args = {"--size", std::to_string(kSize), "-o", (out / "%s.jpg").string()};
        // Deals the files out in turn: with 48 files and 4 processes, process 0 takes 0, 4, 8 and
        // so on, and each gets 12.
        for (size_t i = static_cast<size_t>(p); i < files.size(); i += static_cast<size_t>(processes))
            args.push_back(files[i]);
        try {
            pids.push_back(platform::process::StartProgram("/usr/bin/vipsthumbnail", args));
        } catch (const std::exception&) {
            return -1;
        }
    }
    bool ok = true;
    // The wait stands to the left of &&, so the remaining processes are still waited for after one
    // has failed.
    for (const int pid : pids)
        ok = platform::process::WaitForProgram(pid) == 0 && ok;
    const double ms = Ms(start);
    unsetenv("VIPS_CONCURRENCY");
    return ok ? ms : -1;
}

// Frame times in milliseconds.
struct TStats {
    double median, p95, max;
};

// Takes the times by value because it sorts them. It needs at least one entry, which Scroll
// provides by timing a frame before it can leave its loop.
TStats Summarise(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    // The index is q times the count, rounded down and held at the last entry: of 200 frames the
    // median is entry 100 and the 95th percentile entry 190, counted from zero.
    auto at = [&](double q) { return times[std::min(times.size() - 1, static_cast<size_t>(q * times.size()))]; };
    return {at(0.5), at(0.95), times.back()};
}

// Scrolls to the end and back, a frame of 40 pixels at a time, the thumbnails coming in meanwhile.
TStats Scroll(const fs::path& folder, QSize size, int& frames) {
    // The same set-up as in OpenFolder, again with its own server and view, so the scrolling
    // begins while thumbnails are still being made.
    TImageServerOptions options;
    options.WatchFolders = false;
    options.PreloadWorkers = kWorkers;
    auto server = TImageServer::Create(options);
    TImageViewEx view(nullptr, server);
    view.SetBorderStyle(TImageViewBorder::None);
    view.SetImageSize(kSize);
    view.SetRowHeight(kSize);
    view.SetImageSpacingX(kGap);
    view.SetImageSpacingY(kGap);
    view.SetImageArrangement(2);
    view.resize(size);
    view.show();
    bool listed = false;
    view.OnScanFinished = [&](TImageView*) { listed = true; };
    view.SetFolder(folder.string());
    Pump([&] { return listed; });
    // Paints the listed folder once before the first timed frame.
    view.repaint();
    std::vector<double> times;
    // Down to the end first, then back up to the top.
    for (const int direction : {1, -1}) {
        for (;;) {
            const int before = view.ScrollY();
            // A frame covers the scroll call, the posted calls that deliver thumbnails, and Qt's
            // events with the painting. There is no pause between frames, so the view scrolls as
            // fast as it can while the thumbnails arrive.
            const auto start = Clock::now();
            view.ScrollVert(40 * direction);
            const double scrolled = Ms(start);
            const int64_t passes = view.PaintStats().Passes;
            const auto pending = Clock::now();
            msg::ProcessPendingCalls();
            const double calls = Ms(pending);
            QApplication::processEvents(QEventLoop::AllEvents, 1);
            times.push_back(Ms(start));
            // The trace splits a slow frame into its parts. It prints after the time was stored,
            // so the output does not lengthen the frame it reports.
            if (std::getenv("ALBARO_BENCH_TRACE") && times.back() > 16)
                std::printf("  slow frame %.1f ms: scroll %.1f, calls %.1f, paints %lld, last paint %.1f, render %.1f, cells %d, queued %d + %d\n",
                            times.back(), scrolled, calls, static_cast<long long>(view.PaintStats().Passes - passes),
                            view.PaintStats().LastPaintMs, view.PaintStats().LastRenderMs, view.PaintStats().LastCells,
                            server->SmallCache().QueuedCount(), server->LargeCache().QueuedCount());
            // The position did not change, so the end in this direction is reached. That last
            // frame is counted too: a range of 80 pixels takes frames to 40 and 80 and one that
            // stands still, three each way.
            if (view.ScrollY() == before)
                break;
        }
    }
    frames = static_cast<int>(times.size());
    return Summarise(times);
}

// ---- screenshots

void WriteGeneratedPicture(const fs::path& file, int i) {
    // Pictures 1, 5, 9 and so on, counted from zero, are upright and the others landscape, so the
    // view has both shapes to arrange.
    const int w = i % 4 == 1 ? 900 : 1200, h = i % 4 == 1 ? 1200 : 900;
    QImage image(w, h, QImage::Format_RGB888);
    QPainter p(&image);
    QLinearGradient gradient(0, 0, w, h);
    // The hue moves on by 47 degrees per picture and wraps at 360, so neighbours differ clearly:
    // picture 8 gets 376, which is 16.
    gradient.setColorAt(0, QColor::fromHsv((i * 47) % 360, 150, 230));
    gradient.setColorAt(1, QColor::fromHsv((i * 47 + 120) % 360, 200, 110));
    p.fillRect(image.rect(), gradient);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromHsv((i * 47 + 200) % 360, 120, 250));
    p.drawEllipse(QPoint(w / 3, h / 2), w / 6, w / 6);
    p.setBrush(QColor(255, 255, 255, 110));
    p.drawRect(w / 2, h / 4, w / 3, h / 2);
    p.setPen(Qt::white);
    p.setFont(QFont("DejaVu Sans", 120, QFont::Bold));
    p.drawText(image.rect(), Qt::AlignCenter, QString::number(i + 1));
    // The painter must let go of the image before it is saved.
    p.end();
    platform::graphics::SaveJpeg(image, file.string(), 88);
    // Written into the finished JPEG, so this has to follow SaveJpeg. The fields give the extended
    // hint camera and date values to show.
    platform::exif::ExifFields fields;
    fields.Make = "Albaro Optics";
    fields.Model = "Bench Camera";
    fields.DateTime = "2026:06:14 10:00:00";
    fields.DateTimeOriginal = "2026:06:14 09:41:07";
    platform::exif::WriteExifFields(file.string(), fields);
}

// Window 0 stands for the whole screen, so menus and tooltips, which are windows of their own, are
// in the picture. Returns false without a screen or when the file can't be saved.
bool GrabScreen(const char* path) {
    QApplication::processEvents();
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen && screen->grabWindow(0).save(path);
}

// The fifteen cursors of the table, each with its index and resource id; the hot spot in red.
bool CursorSheet(const char* path) {
    RegisterPictureCursors();
    std::vector<TCursor> indices;
    // Goes through the index range and keeps the indices that have a resource; the gaps give 0.
    for (TCursor index = 20; index <= 45; ++index)
        if (CursorResourceOf(index) != 0)
            indices.push_back(index);
    constexpr int kCell = 96;
    // Five columns and three rows of 96 pixels plus a footer of 30: 480 by 318, room for fifteen
    // cursors.
    QImage sheet(kCell * 5, kCell * 3 + 30, QImage::Format_RGB888);
    sheet.fill(QColor(0xE8, 0xEC, 0xF0));
    QPainter p(&sheet);
    p.setFont(QFont("DejaVu Sans", 9));
    for (size_t i = 0; i < indices.size(); ++i) {
        QPoint hot;
        const QPixmap pixmap = LoadCursorResource(CursorResourceOf(indices[i]), hot);
        // Fills the sheet row by row: cursor 7 goes to column 2 of row 1, at (192, 96).
        const QPoint cell(static_cast<int>(i % 5) * kCell, static_cast<int>(i / 5) * kCell);
        const QPoint at = cell + QPoint((kCell - pixmap.width()) / 2, 14);
        p.drawPixmap(at, pixmap);
        // LoadCursorResource fills in the hot spot relative to the pixmap. The mark is 3 by 3
        // pixels, so it starts one pixel up and left to be centred on it.
        p.fillRect(QRect(at + hot - QPoint(1, 1), QSize(3, 3)), Qt::red);
        p.setPen(Qt::black);
        p.drawText(QRect(cell.x(), cell.y() + 58, kCell, 30), Qt::AlignHCenter | Qt::AlignTop,
                   QString("%1 (id %2)").arg(indices[i]).arg(CursorResourceOf(indices[i])));
    }
    p.drawText(QRect(0, kCell * 3, sheet.width(), 30), Qt::AlignCenter,
               QString("%1 cursors; 28 and 29 not registered: %2, %3")
                   .arg(indices.size())
                   .arg(IsCursorRegistered(28) ? "registered" : "free")
                   .arg(IsCursorRegistered(29) ? "registered" : "free"));
    p.end();
    return sheet.save(path);
}

// Shows a real view on the display, drives it with events it sends itself, and grabs the screen
// twice. Returns 2 when the file names are missing, otherwise the exit code made from the success
// of the grabs and the optional cursor sheet.
int Screenshots(int argc, char** argv) {
    if (argc < 4) {
        std::printf("bench_pictureview --screenshot menu.png hint.png\n");
        return 2;
    }
    QApplication app(argc, argv);
    const char* tmp = std::getenv("TMPDIR");
    const fs::path folder = fs::path(tmp ? tmp : "/tmp") / "albaro-pictureview-shots" / "Urlaub 2026";
    fs::create_directories(folder);
    for (int i = 0; i < 24; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "Urlaub %02d.jpg", i + 1);
        // The folder is kept between runs and pictures already there are not written again. After
        // a change to WriteGeneratedPicture it must be deleted for the change to show.
        if (!fs::exists(folder / name))
            WriteGeneratedPicture(folder / name, i);
    }
    TImageServerOptions options;
    options.WatchFolders = false;
    options.PreloadWorkers = kWorkers;
    auto server = TImageServer::Create(options);
    QWidget window;
    window.setWindowTitle("Picture view");
    window.setGeometry(60, 40, 900, 640);
    // A child of the window, which deletes it, so there is no delete here.
    auto* view = new TImageViewEx(&window, server);
    view->setGeometry(0, 0, 900, 640);
    // The look the picture screens give the view.
    view->SetSelectionFrameColor(0x721111);
    view->SetSelectionFrameWidth(3);
    view->SetFocusFrameColor(0xFFFFFF);
    view->SetFocusFramePenStyle(TFramePenStyle::Dot);
    view->SetFrameEnabled(true);
    view->SetFrameColor(0xD19C7A);
    view->SetColumnCount(5);
    view->SetImageArrangement(2);
    view->SetImageSpacingX(10);
    view->SetImageSpacingY(15);
    view->SetShowCaptions(true);
    view->SetShadowEnabled(true);
    view->SetShadowOffsetX(3);
    view->SetShadowOffsetY(3);
    view->SetShadowBlur(3);
    view->SetShowHint(true);
    view->SetShowExtendedHint(true);
    view->SetDragMode(TViewDragMode::Automatic);
    QMenu menu;
    const TImageViewActions actions = CreateImageViewActions(view, &menu);
    menu.addAction(actions.Refresh);
    menu.addAction(actions.SelectAll);
    menu.addSeparator();
    menu.addAction(actions.Cut);
    menu.addAction(actions.Copy);
    menu.addAction(actions.Paste);
    menu.addSeparator();
    menu.addAction(actions.Delete);
    view->SetPopupMenu(&menu);
    window.show();
    bool listed = false;
    view->OnScanFinished = [&](TImageView*) { listed = true; };
    view->SetFolder(folder.string());
    Pump([&] { return listed; });
    // Waits up to 20 seconds until no painted picture lacks its thumbnail. Pictures that were not
    // painted are passed over, since they may lie outside the visible part.
    Pump([&] {
        for (const auto& item : view->Items())
            if (item->Painted && !item->BitmapArrived)
                return false;
        return true;
    }, 20000);
    view->IdleStep();
    view->repaint();
    // Positions counted from zero, so this selects the pictures numbered 7, 8 and 13.
    for (int i : {6, 7, 12})
        view->Selection().Add(view->Items()[i]);
    view->setFocus();
    view->repaint();

    // The context menu on the selection.
    TImageInfo* item = view->Items()[7];
    // CellRect counts from the client area and the event wants widget coordinates, so the client
    // area's corner is added.
    const QPoint at = view->CellRect({item->Col, item->Row}).center() + view->ClientRect().topLeft();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->mapToGlobal(at));
    QApplication::sendEvent(view, &event);
    Pump([&] { return menu.isVisible(); }, 2000);
    // A pause that keeps the event loop running, so the menu can finish drawing before the grab. A
    // plain sleep would hold up the painting.
    const auto until = Clock::now() + std::chrono::milliseconds(300);
    Pump([&] { return Clock::now() > until; });
    bool ok = GrabScreen(argv[2]);
    // Otherwise the menu would still cover the view in the second shot.
    menu.hide();

    // The extended hint of another picture, as the mouse comes to it.
    TImageInfo* hinted = view->Items()[1];
    const QPoint over = view->CellRect({hinted->Col, hinted->Row}).center() + view->ClientRect().topLeft();
    // The mouse first goes to the far corner of the 900 by 640 view and then onto the picture, so
    // the second step is a real change of place. The pointer itself is moved, and a move event is
    // also sent directly, so the view gets the position whatever the display delivers.
    for (const QPoint p : {QPoint(895, 635), over}) {
        QCursor::setPos(view->mapToGlobal(p));
        const auto moved = Clock::now() + std::chrono::milliseconds(150);
        Pump([&] { return Clock::now() > moved; });
        QMouseEvent move(QEvent::MouseMove, p, view->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view, &move);
    }
    std::printf("hint:\n%s\n", view->toolTip().toStdString().c_str());
    // Shows the tooltip straight away with the text the view has set, without relying on the hover
    // delay.
    QToolTip::showText(view->mapToGlobal(over + QPoint(12, 16)), view->toolTip(), view);
    const auto later = Clock::now() + std::chrono::milliseconds(600);
    Pump([&] { return Clock::now() > later; });
    // The grab stands before &&, so the second picture is taken even if the first one failed.
    ok = GrabScreen(argv[3]) && ok;
    if (argc > 4)
        ok = CursorSheet(argv[4]) && ok;
    std::printf("%s, %s: %s\n", argv[2], argv[3], ok ? "written" : "NOT WRITTEN");
    return bench::GoalsExitCode(ok);
}

// Prints the outcome and nothing more; a missed goal does not change the exit code.
void Verdict(const char* what, bool ok) { std::printf("  -> %-56s %s\n", what, ok ? "ok" : "NOT MET"); }

}  // namespace

int main(int argc, char** argv) {
    // Branches off before the offscreen platform is set, because the screenshots need a real
    // display.
    if (argc >= 3 && std::string(argv[1]) == "--screenshot")
        return Screenshots(argc, argv);
    // Qt reads this when the application object is created, so it must come first.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    platform::process::SetCommandLine(argc, argv);
    const char* tmp = std::getenv("TMPDIR");
    const fs::path root = argc > 1 ? fs::path(argv[1]) : fs::path(tmp ? tmp : "/tmp") / "albaro-bench-imageserver";
    const fs::path folder = root / "pictures";
    size_t files = 0;
    // The test is needed because iterating over a missing folder throws. Without the folder the
    // count stays 0 and the message below tells how to make it.
    if (fs::is_directory(folder))
        for (const auto& entry : fs::directory_iterator(folder))
            files += entry.path().extension() == ".jpg";
    const size_t wanted = bench::SmokeSize<size_t>(2000, 200);
    if (files < wanted) {
        std::printf("%s holds %zu pictures: run bench_imageserver first, which makes the %zu\n",
                    folder.string().c_str(), files, wanted);
        return 2;
    }
    // Eight columns of 128 pixels and six rows of the landscape pictures' height.
    const int rowHeight = kSize * 3 / 4;
    // The width is 10 + 8 * 138 + 20 = 1134 and the height 10 + 6 * 106 + 4 = 650, with a row
    // height of 96.
    const QSize size(kGap + kCols * (kSize + kGap) + 20, kGap + kRows * (rowHeight + kGap) + 4);
    Warm(folder);
    std::printf("picture view on %zu pictures in %s, %d x %d, %d decode workers, files warm\n", files,
                folder.string().c_str(), size.width(), size.height(), kWorkers);

    std::vector<TRound> rounds;
    for (int r = 0; r < kRounds; ++r) {
        rounds.push_back(OpenFolder(folder, size));
        const TRound& t = rounds.back();
        std::printf("(a) round %d: list in %.0f ms, placeholders %.0f ms, %d cells exact %.0f ms (%.0f ms after the list)\n",
                    r + 1, t.List, t.Placeholders, t.Cells, t.Exact, t.Exact - t.List);
    }
    // Sorted by the time to the exact thumbnails. The figures judged below all come from the one
    // middle round and are not mixed from several.
    std::sort(rounds.begin(), rounds.end(), [](const TRound& a, const TRound& b) { return a.Exact < b.Exact; });
    const TRound& median = rounds[rounds.size() / 2];
    // A different number of cells would make the other times incomparable with the goals, so this
    // is judged first.
    Verdict("48 cells on the first screen", median.Cells == kCells);
    Verdict("every cell exact within 1.2 s of SetFolder (median round)", median.Exact <= 1200);
    Verdict("placeholders within 50 ms of the list", median.Placeholders - median.List <= 50);

    std::vector<double> vips;
    for (int r = 0; r < kRounds; ++r)
        vips.push_back(VipsThumbnails(median.Files, root / "vips128", 4));
    // A failed run counts as -1 and sorts to the front. One failure in three still leaves a valid
    // time in the middle; two make the median -1, and the comparison is dropped.
    std::sort(vips.begin(), vips.end());
    const double vipsMedian = vips[vips.size() / 2];
    std::printf("(b) the 48 after the list: %.0f ms; vipsthumbnail --size %d in 4 processes: %.0f ms\n",
                median.Exact - median.List, kSize, vipsMedian);
    if (vipsMedian > 0)
        Verdict("no slower than vipsthumbnail", median.Exact - median.List <= vipsMedian);
    else
        std::printf("  (vipsthumbnail missing or failed: libvips-tools gives the comparison)\n");

    int frames = 0;
    const TStats scroll = Scroll(folder, size, frames);
    std::printf("(c) %d frames to the end and back: median %.2f ms, p95 %.2f ms, max %.2f ms\n", frames,
                scroll.median, scroll.p95, scroll.max);
    Verdict("frames median 8 ms, p95 16 ms at most", scroll.median <= 8 && scroll.p95 <= 16);
    return 0;
}
