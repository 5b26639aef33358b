// Dragging elements in the product designer: the real designer (offscreen
// unless a display is set) at 1600 x 1000 on an A4 collage spread with 8
// picture fields holding 12-megapixel pictures and 4 text fields. The bench's
// picture source holds the pictures decoded, as the image server's cache does,
// and hands out reductions it keeps per size step.
//
//   bench_DesignerDrag [steps=200]
//
// Each step sends one mouse move 1 pixel on (the handle held; 100 steps one
// way, then 100 back) and runs the event loop until the designer has painted; the time is from the mouse event
// to the finished repaint. Four drags: move (a band), corner resize, rotate
// (the rotation handle) and text resize (a text field's right handle).
// Goals: medians of 4, 10, 16 and 10 ms at most, 95th percentile at most
// twice the median, no picture decoded during a drag. As a floor the run
// reports QPainter::drawImage of the same area bitmaps.
//
// A fifth drag pans the picture of the sample mug (data/Products.dat) in a
// designer of the photo-products screen's shape, 700 pixels wide: every paint
// draws the mug's mask (data/Images/Masks/Mug.png) and restarts the screen's
// design-thumbnail refresh, which renders once the designer has been quiet for
// 250 ms. The photo (4:3 in a wide area) pans up and down. Goal: the move's,
// 4 ms; no refresh during the drag and one after it, which is reported.
#include "bench/BenchSize.h"
#include "core/DebugUtils.h"
#include "photobook/PictureSource.h"
#include "photobook/ProductDef.h"
#include "photobook/designer/ProductDesigner.h"
#include "photobook/designer/ProductMaskPainter.h"
#include "photobook/ProductItem.h"
#include "core/FileUtils.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPictureW = 4000, kPictureH = 3000;
constexpr int kDesignerW = 1600, kDesignerH = 1000;

QImage MakePicture(unsigned seed) {
    QImage image(kPictureW, kPictureH, QImage::Format_RGB888);
    std::minstd_rand noise(seed);
    for (int y = 0; y < kPictureH; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < kPictureW; ++x) {
            const int n = static_cast<int>(noise() % 24);
            row[3 * x] = static_cast<uchar>((x * 255 / kPictureW + n + seed * 29) & 0xFF);
            row[3 * x + 1] = static_cast<uchar>((y * 255 / kPictureH + n) & 0xFF);
            row[3 * x + 2] = static_cast<uchar>(((x ^ y) >> 4) + n);
        }
    }
    return image;
}

// Holds every picture decoded, with its halvings down to a sixteenth made at
// once; a request gets the smallest of them that still covers it. Files it
// does not hold are decoded and counted, as are halvings made later.
class THeldSource : public TPictureSource {
public:
    void Hold(const std::string& file, QImage image) {
        QImage level = image;
        for (int k = 1; k <= 4; ++k) reduced_[{file, k}] = level = Halve(level);
        held_[file] = std::move(image);
    }
    QImage GetBitmapSync(const std::string& fileName, int32_t size) override { return Get(fileName, size); }
    QImage GetBitmapOrNotify(const std::string& fileName, int32_t size, bool, const TPictureRequest&) override {
        return Get(fileName, size);
    }
    int Decodes = 0;
    int Reductions = 0;

private:
    // Each pixel the mean of a 2 x 2 block (24-bit).
    static QImage Halve(const QImage& in) {
        QImage out(in.width() / 2, in.height() / 2, QImage::Format_RGB888);
        for (int y = 0; y < out.height(); ++y) {
            const uchar* a = in.constScanLine(2 * y);
            const uchar* b = in.constScanLine(2 * y + 1);
            uchar* o = out.scanLine(y);
            for (int x = 0; x < 3 * out.width(); ++x) {
                const int i = (x / 3) * 6 + x % 3;
                o[x] = static_cast<uchar>((a[i] + a[i + 3] + b[i] + b[i + 3] + 2) / 4);
            }
        }
        return out;
    }
    QImage Get(const std::string& fileName, int32_t size) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = held_.find(fileName);
        if (it == held_.end()) {
            ++Decodes;
            return decoder_.GetBitmapSync(fileName, size);
        }
        const QImage& full = it->second;
        int level = 0;
        while (level < 4 && std::max(full.width(), full.height()) >> (level + 1) >= size) ++level;
        if (level == 0) return full;
        QImage& kept = reduced_[{fileName, level}];
        if (kept.isNull()) {
            ++Reductions;
            kept = Halve(full);
            for (int k = 1; k < level; ++k) kept = Halve(kept);
        }
        return kept;
    }
    std::mutex mutex_;
    std::map<std::string, QImage> held_;
    std::map<std::pair<std::string, int>, QImage> reduced_;
    TDecodingPictureSource decoder_;
};

struct TSpread {
    TSpread() : page(std::make_unique<TPageDef>(nullptr)) {
        page->ClientHCenter = 210;
        page->ClientVCenter = 148.5;
        page->ClientHSize = 420;
        page->ClientVSize = 297;
        page->Collage = true;
        for (int side = 0; side < 2; ++side) {
            auto print = std::make_unique<TPrintDef>(page.get());
            print->ClientHCenter = 105 + 210 * side;
            print->ClientVCenter = 148.5;
            print->ClientHSize = 210;
            print->ClientVSize = 297;
            print->Tag = side == 0 ? 1 : 2;
            TPrintDef* p = print.get();
            page->AddPrint(std::move(print), -1);
            for (int i = 0; i < 4; ++i) {
                auto picture = std::make_unique<TPictureDef>(p);
                picture->ClientHCenter = i % 2 == 0 ? 58.5 : 151.5;
                picture->ClientVCenter = i < 2 ? 72 : 190;
                picture->ClientHSize = 87;
                picture->ClientVSize = 110;
                p->AddPicture(std::move(picture), -1);
            }
            for (int i = 0; i < 2; ++i) {
                auto label = std::make_unique<TLabelDef>(p);
                label->ClientHCenter = 105;
                label->ClientVCenter = i == 0 ? 262 : 282;
                label->ClientHSize = 160;
                label->ClientVSize = i == 0 ? 16 : 12;
                label->Font.SetSize(i == 0 ? 22 : 14);
                p->AddLabel(std::move(label), -1);
                p->Labels[i]->Paragraphs.Add(i == 0 ? "Summer at the lake" : "with the whole family, July");
            }
        }
    }
    std::unique_ptr<TPageDef> page;
};

void SendMouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// A pixel well inside the handle map's region of a code (the one nearest the
// region's centre whose neighbours share its code), in print pixels.
QPoint HandleAt(TEditFrame* frame, int code) {
    frame->GetHitCode(0, 0);
    const QImage& map = frame->HandleMap();
    auto codeAt = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < map.width() && y < map.height() ? qRed(map.pixel(x, y)) : -1;
    };
    double sx = 0, sy = 0;
    long n = 0;
    for (int y = 0; y < map.height(); ++y)
        for (int x = 0; x < map.width(); ++x)
            if (codeAt(x, y) == code) {
                sx += x;
                sy += y;
                ++n;
            }
    if (n == 0) return QPoint(-1, -1);
    sx /= static_cast<double>(n);
    sy /= static_cast<double>(n);
    QPoint best(-1, -1);
    double bestDistance = 1e18;
    for (int y = 0; y < map.height(); ++y)
        for (int x = 0; x < map.width(); ++x) {
            bool inside = true;
            for (int dy = -2; dy <= 2 && inside; ++dy)
                for (int dx = -2; dx <= 2 && inside; ++dx) inside = codeAt(x + dx, y + dy) == code;
            const double d = (x - sx) * (x - sx) + (y - sy) * (y - sy);
            if (inside && d < bestDistance) {
                bestDistance = d;
                best = QPoint(x, y);
            }
        }
    if (best.x() < 0) return best;
    return frame->BoundsRect().topLeft() + best;
}

// The process's CPU time (all its threads) in milliseconds.
double CpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct TResult {
    const char* name;
    double goal;
    double median = 0, p95 = 0, max = 0, cpuMedian = 0, cpuP95 = 0;
    int decodes = 0, reductions = 0;
    bool ok = false;
};

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(std::ceil(p * static_cast<double>(v.size())) - 1));
    return v[i];
}

class TBench {
public:
    TBench(TProductDesigner& designer, THeldSource& source, std::function<void(QObject*)> paintEx = {})
        : designer_(designer), source_(source) {
        designer_.OnPaintEx = [this, paintEx](QObject* sender) {
            ++paints_;
            if (paintEx) paintEx(sender);
        };
    }

    // Presses the handle of the selected element and drags it step by step.
    TResult Drag(const char* name, double goal, TGraphicArea* area, int code, QPoint step, int steps) {
        TResult result{name, goal};
        // ALBARO_BENCH_ONLY names the one drag to run (for profiling).
        const char* only = std::getenv("ALBARO_BENCH_ONLY");
        if (only && *only && std::string(only) != name) {
            result.ok = true;
            return result;
        }
        TPrintArea* print = area->PrintArea();
        area->Select(true);
        Settle();
        auto* frame = dynamic_cast<TEditFrame*>(area->Frame());
        if (!frame) {
            std::printf("%-14s no edit frame\n", name);
            return result;
        }
        QPoint at = HandleAt(frame, code);
        if (at.x() < 0) {
            std::printf("%-14s no handle %d\n", name, code);
            return result;
        }
        SendMouse(print, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
        SendMouse(print, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        Settle();
        const int decodes = source_.Decodes, reductions = source_.Reductions;
        std::vector<double> times, cpu;
        times.reserve(static_cast<size_t>(steps));
        cpu.reserve(static_cast<size_t>(steps));
        for (int i = 0; i < steps; ++i) {
            // There and back in runs of 100 steps, so the element stays on the page.
            at += (i / 100) % 2 == 0 ? step : -step;
            const int before = paints_;
            const double c0 = CpuMs();
            const auto t0 = Clock::now();
            SendMouse(print, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
            // Until the designer has painted what the step changed.
            for (int spin = 0; spin < 50 && paints_ == before; ++spin) QApplication::processEvents();
            QApplication::processEvents();
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            cpu.push_back(CpuMs() - c0);
        }
        SendMouse(print, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        Settle();
        result.decodes = source_.Decodes - decodes;
        result.reductions = source_.Reductions - reductions;
        result.median = Percentile(times, 0.5);
        result.p95 = Percentile(times, 0.95);
        result.max = *std::max_element(times.begin(), times.end());
        result.cpuMedian = Percentile(cpu, 0.5);
        result.cpuP95 = Percentile(cpu, 0.95);
        result.ok = result.median <= goal && result.p95 <= 2 * result.median && result.decodes == 0;
        std::printf("%-14s median %6.2f ms  p95 %6.2f ms  max %6.2f ms  (goal %4.1f, p95 <= %5.2f)  cpu median %5.2f, "
                    "p95 %5.2f ms  decodes %d, reductions %d  %s\n",
                    name, result.median, result.p95, result.max, goal, 2 * result.median, result.cpuMedian,
                    result.cpuP95, result.decodes, result.reductions, result.ok ? "ok" : "MISSED");
        return result;
    }

    // Presses inside the picture area and pans its photo step by step.
    TResult Pan(const char* name, double goal, TPictureArea* area, QPoint step, int steps) {
        TResult result{name, goal};
        TPrintArea* print = area->PrintArea();
        QPoint at = area->BoundsRect().center();
        SendMouse(print, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
        SendMouse(print, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        Settle();
        const int decodes = source_.Decodes;
        std::vector<double> times;
        for (int i = 0; i < steps; ++i) {
            at += (i / 100) % 2 == 0 ? step : -step;
            const int before = paints_;
            const auto t0 = Clock::now();
            SendMouse(print, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
            for (int spin = 0; spin < 50 && paints_ == before; ++spin) QApplication::processEvents();
            QApplication::processEvents();
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
        SendMouse(print, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        Settle();
        result.decodes = source_.Decodes - decodes;
        result.median = Percentile(times, 0.5);
        result.p95 = Percentile(times, 0.95);
        result.max = *std::max_element(times.begin(), times.end());
        result.ok = result.median <= goal && result.p95 <= 2 * result.median && result.decodes == 0;
        std::printf("%-14s median %6.2f ms  p95 %6.2f ms  max %6.2f ms  (goal %4.1f, p95 <= %5.2f)  decodes %d  %s\n",
                    name, result.median, result.p95, result.max, goal, 2 * result.median, result.decodes,
                    result.ok ? "ok" : "MISSED");
        return result;
    }

    void Settle() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }

private:
    TProductDesigner& designer_;
    THeldSource& source_;
    int paints_ = 0;
};

// The floor: the element areas' bitmaps drawn with QPainter::drawImage onto a
// designer-sized image, as often as the drags painted.
void Floor(TProductDesigner& designer, int steps) {
    std::vector<std::pair<QPoint, QImage>> bitmaps;
    QImage shot = designer.grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (TPrintArea* print : designer.PageArea()->PrintAreas()) {
        const QPoint origin = print->mapTo(&designer, QPoint(0, 0));
        for (TPictureArea* a : print->PictureAreas())
            bitmaps.push_back({origin + a->BoundsRect().topLeft(),
                               shot.copy(QRect(origin + a->BoundsRect().topLeft(), a->BoundsRect().size()))});
        for (TLabelArea* a : print->LabelAreas())
            bitmaps.push_back({origin + a->BoundsRect().topLeft(),
                               shot.copy(QRect(origin + a->BoundsRect().topLeft(), a->BoundsRect().size()))});
    }
    QImage target(kDesignerW, kDesignerH, QImage::Format_RGB32);
    target.fill(Qt::white);
    std::vector<double> all, one;
    for (int i = 0; i < steps; ++i) {
        auto t0 = Clock::now();
        {
            QPainter p(&target);
            for (const auto& [pos, image] : bitmaps) p.drawImage(pos + QPoint(i % 2, 0), image);
        }
        all.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        t0 = Clock::now();
        {
            QPainter p(&target);
            p.drawImage(bitmaps.front().first + QPoint(i % 2, 0), bitmaps.front().second);
        }
        one.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::printf("floor: drawImage of all %zu area bitmaps median %.2f ms, p95 %.2f ms; of one picture area "
                "(%d x %d) median %.3f ms\n",
                bitmaps.size(), Percentile(all, 0.5), Percentile(all, 0.95), bitmaps.front().second.width(),
                bitmaps.front().second.height(), Percentile(one, 0.5));
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    // The report entries of the render engine stay off: they would time the log, not the designer.
    TDebugSwitches switches = GetDebugSwitches();
    switches.EnableReportMsg = false;
    switches.EnableReportLog = false;
    SetDebugSwitches(switches);
    const int steps = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;

    const fs::path folder = fs::temp_directory_path() / "albaro-bench-designerdrag";
    fs::create_directories(folder);
    auto source = std::make_shared<THeldSource>();
    std::vector<std::string> files;
    const auto t0 = Clock::now();
    for (int i = 0; i < 8; ++i) {
        const fs::path file = folder / ("picture" + std::to_string(i + 1) + ".jpg");
        QImage picture;
        if (fs::exists(file)) picture.load(QString::fromStdString(file.string()));
        if (picture.size() != QSize(kPictureW, kPictureH)) {
            picture = MakePicture(static_cast<unsigned>(i + 1));
            picture.save(QString::fromStdString(file.string()), "JPG", 90);
        }
        source->Hold(file.string(), picture.convertToFormat(QImage::Format_RGB888));
        files.push_back(file.string());
    }
    std::printf("8 pictures of %d x %d held decoded (%.1f s)\n", kPictureW, kPictureH,
                std::chrono::duration<double>(Clock::now() - t0).count());
    SetPictureSource(source);

    TSpread spread;
    int k = 0;
    for (const auto& print : spread.page->Prints)
        for (const auto& picture : print->Pictures) {
            TPhotoDef::TPhotoSource photo;
            photo.FileName = files[static_cast<size_t>(k++)];
            photo.OriginalFileName = photo.FileName;
            photo.PosAlign = paOutsideDefault;
            picture->Photo->SetPhoto(photo);
        }

    TResult results[4];
    {
        TProductDesigner designer;
        designer.PictureArea_CanSelect = true;
        designer.PictureArea_CanRotate = true;
        designer.LabelArea_CanSelect = true;
        designer.SetPaintGrid(true);
        designer.resize(kDesignerW, kDesignerH);
        designer.show();
        designer.SetPageDef(spread.page.get());
        TBench bench(designer, *source);
        bench.Settle();
        std::printf("designer %d x %d, scale %.3f px/mm, %d steps per drag\n", kDesignerW, kDesignerH,
                    designer.Scale(), steps);
        TPrintArea* left = designer.PageArea()->PrintArea(0);
        TPrintArea* right = designer.PageArea()->PrintArea(1);
        // Each drag on an element of its own, all with their pictures painted once already.
        results[0] = bench.Drag("move", 4, left->PictureArea(0), hcBodyRight, QPoint(1, 0), steps);
        results[1] = bench.Drag("corner resize", 10, left->PictureArea(3), hcBottomRight, QPoint(1, 1), steps);
        results[2] = bench.Drag("rotate", 16, right->PictureArea(0), hcRotate, QPoint(1, 0), steps);
        results[3] = bench.Drag("text resize", 10, right->LabelArea(0), hcRight, QPoint(-1, 0), steps);
        Floor(designer, steps);
        designer.SetPageDef(nullptr);
    }
    // The mug of the sample catalogue with its mask, in the photo-products screen's designer.
    TResult mug{"mug pan", 4};
    {
        // The checkout's data folder: $ALBARO_SOURCE_DIR, else the one above the build folder.
        const char* root = std::getenv("ALBARO_SOURCE_DIR");
        const fs::path data = (root && *root ? fs::path(root)
                                             : fs::canonical("/proc/self/exe").parent_path().parent_path().parent_path()) /
                              "data";
        std::string dataFolder;
        RegisterPathPlaceholder(dataFolder, "{Data}", data.string());
        std::unique_ptr<TProductItemList> catalogue = ReadProductsXML((data / "Products.dat").string());
        TProductItem* product = nullptr;
        catalogue->FindById("products.mug", product);
        TProductPageDef page(nullptr);
        page.Assign(*product->ConfPage);
        TPhotoDef::TPhotoSource photo;
        photo.FileName = photo.OriginalFileName = files[0];
        photo.PosAlign = paOutsideDefault;
        page.Prints[0]->Pictures[0]->Photo->SetPhoto(photo);

        TProductDesigner designer;
        designer.AlwaysSelectPicture = true;
        designer.PictureArea_CanSelect = true;
        // As the screen has it for a design of one picture: no frame, no dragging the photo out.
        designer.Frame_BorderColor = kRenderNoColor;
        designer.PictureArea_AutoStartDrag = false;
        designer.resize(700, static_cast<int>(std::nearbyint(700 * page.ClientVSize / page.ClientHSize)));
        designer.show();
        designer.SetPageDef(&page);
        TProductMaskPainter painter;
        std::unique_ptr<QImage> thumbnail;
        bool rendering = false;
        int refreshes = 0;
        double refreshMs = 0;
        QTimer refresh;
        refresh.setSingleShot(true);
        refresh.setInterval(250);
        QObject::connect(&refresh, &QTimer::timeout, [&] {
            rendering = true;
            const auto r0 = Clock::now();
            // The screen's refresh: the page area painted as printed and shrunk into the row's thumbnail.
            QWidget* area = designer.PageArea();
            QImage shot(area->width() + 1, area->height() + 1, QImage::Format_RGB888);
            shot.fill(Qt::white);
            designer.HideOverlays = true;
            {
                QPainter p(&shot);
                area->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
            }
            designer.HideOverlays = false;
            const double f = std::min(500.0 / shot.width(), 80.0 / shot.height());
            thumbnail = std::make_unique<QImage>(shot.scaled(static_cast<int>(std::nearbyint(shot.width() * f)),
                                                             static_cast<int>(std::nearbyint(shot.height() * f)),
                                                             Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
            refreshMs = std::chrono::duration<double, std::milli>(Clock::now() - r0).count();
            rendering = false;
            ++refreshes;
        });
        TBench bench(designer, *source, [&](QObject* sender) {
            painter.Paint(sender, product, &page);
            if (!rendering) refresh.start();
        });
        bench.Settle();
        // On the mug the hand pans the photo inside its one picture area.
        mug = bench.Pan("mug pan", 4, designer.PageArea()->PrintArea(0)->PictureArea(0), QPoint(0, 1), steps);
        const int during = refreshes;
        const auto quiet = Clock::now();
        while (refreshes == during && Clock::now() - quiet < std::chrono::seconds(2)) QApplication::processEvents();
        std::printf("mug: mask %s, %d thumbnail refreshes during the drag, one after it: %.2f ms (%d x %d)\n",
                    painter.MaskPicture().isNull() ? "MISSING" : "drawn", during, refreshMs,
                    thumbnail ? thumbnail->width() : 0, thumbnail ? thumbnail->height() : 0);
        mug.ok = mug.ok && !painter.MaskPicture().isNull() && during == 0 && refreshes == 1;
        designer.SetPageDef(nullptr);
        ClearPathPlaceholders();
    }
    SetPictureSource(nullptr);
    bool ok = mug.ok;
    for (const TResult& r : results) ok = ok && r.ok;
    std::printf("%s\n", ok ? "all goals met" : "goals missed");
    return bench::GoalsExitCode(ok);
}
