// Scrolling the thumbnail grid beside a stock QListView in icon mode, both with the
// same cached pictures, in a 1920 x 1080 window:
//
//   bench_imagegrid                      the measurements (offscreen unless a display is set)
//   bench_imagegrid --screenshot a.png b.png
//                                        60 generated pictures: mode 0 with shadows, captions,
//                                        a selection and the focus, part-way down (a.png);
//                                        mode 2 zoomed to 1.5 (b.png)
//
// Each frame scrolls by 40 pixels and runs the event loop until it has painted.
// ALBARO_BENCH_FRAMES sets the number of frames (240), ALBARO_BENCH_GRID_ONLY=1
// leaves the list view out (for profiling). Goals: fast frames
// median 8 ms and 95th percentile 16 ms at most, and no slower than the list view;
// the quality pass when idle within 60 ms; a mouse move over 100,000 pictures
// within 1 ms.
#include "bench/BenchSize.h"
#include "pictures/imageserver/AbstractImage.h"
#include "pictures/views/ImageView.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

// A picture whose thumbnails are always cached: the grid's best case, as when
// the image server's caches hold the folder.
class TCachedImage : public TAbstractImage {
public:
    // The two pictures are kept as plain pointers, not copied, so the TPictures they come from
    // must outlive every image and clone. The reported size is that of the large picture, so the
    // grid lays out cells by its shape.
    TCachedImage(const std::string& name, const QImage* small, const QImage* large) : small_(small), large_(large) {
        SetFileName(name);
        Width = large->width();
        Height = large->height();
        BitDepth = 24;
    }
    // A request up to 96 pixels gets the small picture, whose long side is 96, and a larger one
    // gets the 384-pixel picture. The result is not scaled to the size asked for: 97 and 300 both
    // return 384 pixels.
    QImage GetBitmap(int32_t size) override { return size <= 96 ? *small_ : *large_; }
    QImage GetBitmapAvailable(int32_t size, const TImageRequest&) override { return GetBitmap(size); }
    void Preload(int32_t, const TImageRequest&) override {}
    bool IsPlaceholder(const QImage&) const override { return false; }
    std::unique_ptr<TAbstractImage> Clone() const override {
        return std::make_unique<TCachedImage>(FileName, small_, large_);
    }

private:
    const QImage* small_;
    const QImage* large_;
};

// Generated pictures: a gradient, a few shapes and the number, 384 pixels on the long side.
QImage MakePicture(int i, bool portrait) {
    const int w = portrait ? 288 : 384, h = portrait ? 384 : 288;
    QImage image(w, h, QImage::Format_RGB888);
    QPainter p(&image);
    QLinearGradient gradient(0, 0, w, h);
    // Steps of 47 degrees share no factor with 360, so no starting hue comes twice within 360
    // pictures. Picture 8, for example, gets 376 % 360 = 16.
    gradient.setColorAt(0, QColor::fromHsv((i * 47) % 360, 150, 230));
    gradient.setColorAt(1, QColor::fromHsv((i * 47 + 120) % 360, 200, 120));
    p.fillRect(image.rect(), gradient);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor::fromHsv((i * 47 + 200) % 360, 120, 250));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPoint(w / 3, h / 2), w / 6, w / 6);
    p.setBrush(QColor(255, 255, 255, 120));
    p.drawRect(w / 2, h / 4, w / 3, h / 2);
    p.setPen(Qt::white);
    QFont font("DejaVu Sans", 48, QFont::Bold);
    p.setFont(font);
    p.drawText(image.rect(), Qt::AlignCenter, QString::number(i + 1));
    return image;
}

// Owns the bitmaps that all the lists point into. The vectors are filled in the constructor and
// must not grow or move afterwards, since the images hold addresses of their elements.
struct TPictures {
    explicit TPictures(int distinct) {
        for (int i = 0; i < distinct; ++i) {
            // One picture in three is upright (1, 4, 7 and so on), so the grid has to place both
            // shapes. An upright one of 288 x 384 becomes 72 x 96 in the small set.
            large.push_back(MakePicture(i, i % 3 == 1));
            small.push_back(large.back().scaled(large.back().size().scaled(96, 96, Qt::KeepAspectRatio),
                                                Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        }
    }
    // Makes a list of any length from the few bitmaps by going round them: with 50 pictures, entry
    // 50 shows picture 0 again. So 100,000 entries cost little picture memory, while each still
    // has its own name and date.
    std::unique_ptr<TAbstractImageList> List(int count) const {
        auto list = std::make_unique<TAbstractImageList>();
        for (int i = 0; i < count; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "/pictures/Picture %05d.jpg", i + 1);
            const size_t k = static_cast<size_t>(i) % large.size();
            auto image = std::make_unique<TCachedImage>(name, &small[k], &large[k]);
            image->SetFileDate(45000 + i);
            list->Add(std::move(image));
        }
        return list;
    }
    std::vector<QImage> large, small;
};

// The stock view's model: the same pictures as 128-pixel pixmaps.
class TPixmapModel : public QAbstractListModel {
public:
    // The scaling is done here, before the scrolling is timed, so the stock view only has to draw
    // ready pixmaps. A QPixmap needs the QApplication to exist already.
    TPixmapModel(int count, const TPictures& pictures) : count_(count) {
        for (const QImage& image : pictures.large)
            pixmaps_.push_back(QPixmap::fromImage(
                image.scaled(image.size().scaled(128, 128, Qt::KeepAspectRatio), Qt::IgnoreAspectRatio,
                             Qt::SmoothTransformation)));
    }
    // A valid parent has no rows, which keeps the model a flat list.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : count_; }
    QVariant data(const QModelIndex& index, int role) const override {
        // Only the picture is given. The other roles stay empty, so the stock view has no caption
        // to lay out or draw.
        if (role == Qt::DecorationRole)
            return pixmaps_[static_cast<size_t>(index.row()) % pixmaps_.size()];
        return {};
    }

private:
    int count_;
    std::vector<QPixmap> pixmaps_;
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The main thread's processor time in milliseconds: steadier than the wall clock
// on a busy machine.
double CpuMs() {
    // This clock counts the calling thread alone. Work done on other threads shows in the wall
    // time but not here.
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct TStats {
    double median, p95, max;
};

// Takes a copy because it sorts. The values must not be empty, as the last one is read. Of 240
// times, the median is index 120 and the 95th percentile index 228, which leaves 11 slower frames
// above it; the min() keeps the index inside the vector.
TStats Summarise(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    auto at = [&](double q) { return times[std::min(times.size() - 1, static_cast<size_t>(q * times.size()))]; };
    return {at(0.5), at(0.95), times.back()};
}

// Read before main starts, so the variable has to be set in the environment of the process. It
// must give at least one frame, because Summarise needs a value.
const int kFrames = std::getenv("ALBARO_BENCH_FRAMES") ? std::atoi(std::getenv("ALBARO_BENCH_FRAMES")) : 240;
constexpr int kStep = 40;

// Returns the wall times of whole frames, from the scroll call until the event loop has handled
// what was pending. The view's own render and paint figures and the thread's processor time come
// back through the references.
TStats ScrollGrid(TImageView& view, TStats& render, TStats& paint, TStats& cpuTime) {
    std::vector<double> times, renders, paints, scrolls, cpu;
    for (int f = 0; f < kFrames; ++f) {
        const double cpuStart = CpuMs();
        const auto start = Clock::now();
        view.ScrollVert(kStep);
        scrolls.push_back(Ms(Clock::now() - start));
        QApplication::processEvents();
        times.push_back(Ms(Clock::now() - start));
        cpu.push_back(CpuMs() - cpuStart);
        // Read after the events have run, so that the figures are those of the paint this scroll
        // caused and not of the one before.
        renders.push_back(view.PaintStats().LastRenderMs);
        paints.push_back(view.PaintStats().LastPaintMs);
    }
    cpuTime = Summarise(cpu);
    render = Summarise(renders);
    paint = Summarise(paints);
    return Summarise(times);
}

TStats ScrollList(QListView& list, TStats& cpuTime) {
    std::vector<double> times, cpu;
    QScrollBar* bar = list.verticalScrollBar();
    for (int f = 0; f < kFrames; ++f) {
        const double cpuStart = CpuMs();
        const auto start = Clock::now();
        // The bar stops at its maximum, and frames after that would move nothing. 2000 pictures in
        // 13 columns make 154 rows of 138 pixels, about 21,250 in all, while 240 frames travel
        // only 9600.
        bar->setValue(bar->value() + kStep);
        QApplication::processEvents();
        times.push_back(Ms(Clock::now() - start));
        cpu.push_back(CpuMs() - cpuStart);
    }
    cpuTime = Summarise(cpu);
    return Summarise(times);
}

// Measures both views at one list length and tells whether all the goals were met. The list is
// declared before the view, so it is destroyed after the view that was given a bare pointer to it.
bool RunSize(const TPictures& pictures, int count) {
    auto list = pictures.List(count);
    TImageView view;
    view.SetBorderStyle(TImageViewBorder::None);
    view.resize(1920, 1080);
    view.SetColumnCount(13);
    view.SetImageArrangement(2);
    view.SetShowHint(true);
    view.show();
    QApplication::processEvents();
    auto loadStart = Clock::now();
    view.LoadImages(list.get());
    const double load = Ms(Clock::now() - loadStart);
    // Paints once, lets the idle work run and paints again before the statistics are reset, so the
    // cost of the first showing stays out of the scrolling frames.
    view.repaint();
    view.IdleStep();
    view.repaint();
    view.ResetPaintStats();

    TStats render{}, paint{}, gridCpu{}, listCpu{};
    const TStats grid = ScrollGrid(view, render, paint, gridCpu);
    // The quality pass once the moving stopped.
    view.IdleStep();
    // The clock starts after the idle step, so the figure covers the repaint alone. repaint()
    // paints at once, without waiting for the event loop.
    const auto qualityStart = Clock::now();
    view.repaint();
    const double quality = Ms(Clock::now() - qualityStart);

    // Mouse moves over the pictures, with hints on.
    std::vector<double> moves;
    for (int i = 0; i < 2000; ++i) {
        // Strides of 37 and 53 pixels wrap round at 1900 and 1060, so the points stay within 5 to
        // 1904 across and 5 to 1064 down, inside the window. Move 1 is at (42, 58), move 52 at
        // (29, 641).
        const QPointF at(5 + (i * 37) % 1900, 5 + (i * 53) % 1060);
        QMouseEvent move(QEvent::MouseMove, at, view.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        const auto start = Clock::now();
        // sendEvent calls the handler directly, so the time holds no waiting in the event queue.
        QApplication::sendEvent(&view, &move);
        moves.push_back(Ms(Clock::now() - start));
    }
    const TStats move = Summarise(moves);
    // Hidden so that it has nothing to paint while the stock view's frames run through the same
    // event loop.
    view.hide();

    TStats other{};
    if (!std::getenv("ALBARO_BENCH_GRID_ONLY")) {
    // Declared before the view that uses it, so it is destroyed after it.
    TPixmapModel model(count, pictures);
    QListView stock;
    stock.setViewMode(QListView::IconMode);
    stock.setIconSize(QSize(128, 128));
    // A width of 1920 holds 13 columns of 138 pixels, as 14 would need 1932. That matches the 13
    // columns set for the grid, so both views draw about as many pictures a frame.
    stock.setGridSize(QSize(138, 138));
    stock.setUniformItemSizes(true);
    stock.setMovement(QListView::Static);
    stock.setResizeMode(QListView::Adjust);
    // Makes one unit of the scroll bar a pixel; without it the step of 40 would not be the
    // distance the grid moves.
    stock.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    stock.setModel(&model);
    stock.resize(1920, 1080);
    stock.show();
    QApplication::processEvents();
    stock.viewport()->repaint();
    other = ScrollList(stock, listCpu);
    }

    std::printf("%7d pictures: load %.1f ms\n", count, load);
    std::printf("   grid fast frames  median %6.2f ms  p95 %6.2f ms  max %6.2f ms\n", grid.median, grid.p95, grid.max);
    std::printf("     processor time  median %6.2f ms  p95 %6.2f ms; render median %6.2f ms  p95 %6.2f ms\n",
                gridCpu.median, gridCpu.p95, render.median, render.p95);
    std::printf("   QListView frames  median %6.2f ms  p95 %6.2f ms  max %6.2f ms\n", other.median, other.p95,
                other.max);
    std::printf("     processor time  median %6.2f ms  p95 %6.2f ms\n", listCpu.median, listCpu.p95);
    std::printf("   quality pass %6.2f ms; mouse move median %.4f ms, p95 %.4f ms, max %.4f ms\n", quality, move.median,
                move.p95, move.max);
    // The goals are judged on wall times. The processor times, the maxima and the loading time are
    // only printed.
    const bool ok = grid.median <= 8 && grid.p95 <= 16 && grid.median <= other.median && quality <= 60 &&
                    move.p95 <= 1;
    std::printf("   %s\n", ok ? "goals met" : "GOALS MISSED");
    return ok;
}

// Sixty different pictures, one for each entry, go through a single view. What is set for the
// first file, such as shadows, captions and selection, therefore still holds for the second unless
// changed in between.
int Screenshots(const char* first, const char* second) {
    TPictures pictures(60);
    auto list = std::make_unique<TAbstractImageList>();
    for (int i = 0; i < 60; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/pictures/Holiday %02d - a long caption.jpg", i + 1);
        auto image = std::make_unique<TCachedImage>(name, &pictures.small[static_cast<size_t>(i)],
                                                    &pictures.large[static_cast<size_t>(i)]);
        image->SetFileDate(45000 + i);
        list->Add(std::move(image));
    }
    TImageView view;
    view.resize(1000, 700);
    view.SetColumnCount(6);
    view.SetImageSpacingX(14);
    view.SetImageSpacingY(24);
    view.SetShowCaptions(true);
    view.SetShadowColor(0x606060);
    view.SetShadowOffsetX(4);
    view.SetShadowOffsetY(4);
    view.SetShadowBlur(3);
    view.SetShadowEnabled(true);
    view.SetFrameEnabled(true);
    view.SetFrameColor(0x7A9CD1);
    view.SetSelectionFrameColor(0x111172);
    view.SetSelectionFrameWidth(3);
    view.show();
    // Keyboard focus belongs to the active window, so the window is activated and its events
    // handled before setFocus() is called.
    view.activateWindow();
    QApplication::processEvents();
    view.LoadImages(list.get());
    view.setFocus();
    view.ScrollVert(420);
    view.FocusCell({4, 4});
    view.Selection().BeginUpdate();
    for (int i : {20, 26, 33})
        view.Selection().Add(view.Items()[i]);
    view.Selection().EndUpdate();
    // As in RunSize, the idle step stands between two paints, so that the grab follows the paint
    // made after it.
    view.repaint();
    view.IdleStep();
    view.repaint();
    QApplication::processEvents();
    bool ok = view.grab().save(first);

    view.SetImageArrangement(2);
    view.SetViewScale(1.5f);
    view.repaint();
    view.IdleStep();
    view.repaint();
    QApplication::processEvents();
    // The save stands before the && so that the second file is written even when the first one
    // failed.
    ok = view.grab().save(second) && ok;
    std::printf("%s, %s: %s\n", first, second, ok ? "written" : "NOT WRITTEN");
    return bench::GoalsExitCode(ok);
}

}  // namespace

int main(int argc, char** argv) {
    // Qt chooses its platform when the QApplication is constructed, so this has to come first. A
    // display or a platform already set is left alone.
    if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    if (argc >= 4 && std::strcmp(argv[1], "--screenshot") == 0)
        return Screenshots(argv[2], argv[3]);
    TPictures pictures(50);
    bool ok = RunSize(pictures, 2000);
    // The longer run stands before the && so that it is measured and printed even when the shorter
    // one missed a goal. Both share the same 50 pictures.
    ok = RunSize(pictures, 100000) && ok;
    return bench::GoalsExitCode(ok);
}
