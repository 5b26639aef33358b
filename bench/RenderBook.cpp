// Rendering a 40-page A4 photo book (22 spreads of 420 x 297 mm, four pictures
// and a text on each side, 12-megapixel JPEGs) with the render engine, side by
// side with libvips composing the same spreads:
//   - print resolution (300 dpi, spreads of 4961 x 3508) on one core and on all
//     cores, each spread saved as a JPEG of quality 90, with the peak memory;
//     beside them one engine that scales its pictures on all cores, and one core
//     drawing every spread into the same canvas (a fresh picture's first touch
//     is costly where page faults are);
//   - the preview (1000 pixels wide), cold and with the pictures cached;
//   - the page strip's 22 thumbnails (40 x 40) from cold files against
//     vipsthumbnail --size 40 on the same pictures, one thread each.
//
//   bench_RenderBook [folder=$TMPDIR/albaro-bench-renderbook]
//
// Every measurement runs in a child process of its own, so that each peak
// memory figure is its own. Pages per second count A4 sides (two per spread).
#include "bench/BenchSize.h"
#include "photobook/ProductDef.h"
#include "photobook/render/LayoutView.h"
#include "photobook/render/RenderEngine.h"
#include "pictures/ImageUtils.h"
#include "platform/graphics/JpegCodec.h"
#include "platform/process/Process.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifdef ALBARO_HAVE_VIPS
#include <vips/vips.h>
#endif

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A spread shows eight pictures, so the 24 files are used up after three spreads and then come
// round again.
const int kPictureWidth = bench::SmokeSize(4000, 800), kPictureHeight = bench::SmokeSize(3000, 600),
          kPictureFiles = bench::SmokeSize(24, 4);
const int kSpreads = bench::SmokeSize(22, 2), kSides = 2 * kSpreads;
constexpr double kSpreadW = 420, kSpreadH = 297;
// Pixels per millimetre, about 11.81. A spread of 420 x 297 mm becomes 4960.6 x 3507.9, rounded to
// 4961 x 3508.
constexpr double kDpi300 = 300 / 25.4;
constexpr int kPreviewWidth = 1000;

// ---- pictures -------------------------------------------------------------------------

QImage MakePicture(unsigned seed) {
    QImage image(kPictureWidth, kPictureHeight, QImage::Format_RGB888);
    // Each call has a generator of its own, so several threads can make pictures at once and the
    // same seed gives the same picture again.
    std::minstd_rand noise(seed);
    for (int y = 0; y < kPictureHeight; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < kPictureWidth; ++x) {
            const int n = static_cast<int>(noise() % 24);
            // The seed shifts the red ramp, so the files differ from each other, and the mask lets
            // the sum wrap round. With seed 7 and no noise, the right edge has 254 + 91 = 345,
            // which becomes 89.
            row[3 * x] = static_cast<uchar>((x * 255 / kPictureWidth + n + seed * 13) & 0xFF);
            row[3 * x + 1] = static_cast<uchar>((y * 255 / kPictureHeight + n) & 0xFF);
            // The exclusive or of the coordinates draws a pattern of blocks with hard edges. Its
            // value can reach 511 before the noise is added, and the cast keeps the low eight
            // bits.
            row[3 * x + 2] = static_cast<uchar>(((x ^ y) >> 3) + n);
        }
    }
    return image;
}

// Fills the list of names completely before the threads start, because they read it without a
// lock. Files already there are not made again, so a change of picture size needs an empty folder.
std::vector<std::string> PreparePictures(const fs::path& folder) {
    fs::create_directories(folder);
    std::vector<std::string> files;
    for (int i = 0; i < kPictureFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "photo%02d.jpg", i);
        files.push_back((folder / name).string());
    }
    // Shared by all workers: next++ hands each index to exactly one of them, so no file is written
    // twice and a quick worker simply takes more.
    std::atomic<int> next{0};
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t)
        workers.emplace_back([&] {
            for (int i = next++; i < kPictureFiles; i = next++)
                if (!fs::exists(files[i]))
                    platform::graphics::SaveJpeg(MakePicture(static_cast<unsigned>(i) + 7), files[i], 90);
        });
    // All files must be complete before they are read below, and no worker may be left when
    // InChild forks later.
    for (auto& w : workers) w.join();
    for (const auto& f : files) {  // warm the page cache: both sides read from memory
        std::ifstream in(f, std::ios::binary);
        char buf[1 << 16];
        // The last read of a file is usually a short one: it fails but leaves gcount above 0, so
        // the loop goes on once more and ends at the next read, which brings nothing.
        while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        }
    }
    return files;
}

// ---- the book -----------------------------------------------------------------------------

struct TField {
    // cx and cy are the centre of the field, not its corner; VipsRender takes off half the size to
    // get the corner.
    double cx, cy, w, h;  // mm on the spread
    std::string file;
};

// Two sides of 210 x 297 mm; on each a 2 x 2 grid of picture fields and a text below.
std::vector<TField> SpreadFields(int spread, const std::vector<std::string>& files) {
    // Both renderers get their layout from here, which keeps the pictures and their places the
    // same on the two sides of the comparison.
    std::vector<TField> fields;
    const double margin = 12, gap = 6, textBand = 24;
    // Gives fields of (210 - 24 - 6) / 2 = 90 mm by (297 - 24 - 6 - 24) / 2 = 121.5 mm.
    const double w = (210 - 2 * margin - gap) / 2, h = (297 - 2 * margin - gap - textBand) / 2;
    for (int side = 0; side < 2; ++side)
        for (int k = 0; k < 4; ++k) {
            // k % 2 is the column and k / 2, divided as integers, the row. For side 1 and k = 3
            // the corner is at 210 + 12 + 96 = 318 mm and 12 + 127.5 = 139.5 mm.
            const double left = side * 210 + margin + (k % 2) * (w + gap);
            const double top = margin + (k / 2) * (h + gap);
            // Runs through the files in order and wraps at the end: spread 2 finishes with 16 + 4
            // + 3 = 23, and spread 3 starts at 24 % 24 = 0.
            const int index = (spread * 8 + side * 4 + k) % static_cast<int>(files.size());
            fields.push_back({left + w / 2, top + h / 2, w, h, files[static_cast<size_t>(index)]});
        }
    return fields;
}

// Builds one page per spread, with a print for each side that holds four pictures and a label.
// Nothing is drawn here, and the callers that build a book do it before their clock starts.
std::vector<std::unique_ptr<TPageDef>> MakeBook(const std::vector<std::string>& files) {
    std::vector<std::unique_ptr<TPageDef>> pages;
    for (int s = 0; s < kSpreads; ++s) {
        auto page = std::make_unique<TPageDef>(nullptr);
        page->ClientHCenter = kSpreadW / 2;
        page->ClientVCenter = kSpreadH / 2;
        page->ClientHSize = kSpreadW;
        page->ClientVSize = kSpreadH;
        const std::vector<TField> fields = SpreadFields(s, files);
        for (int side = 0; side < 2; ++side) {
            auto print = std::make_unique<TPrintDef>(page.get());
            // The centre of the side on the spread: 105 mm for the left one and 315 mm for the
            // right one.
            print->ClientHCenter = 105 + 210 * side;
            print->ClientVCenter = kSpreadH / 2;
            print->ClientHSize = 210;
            print->ClientVSize = kSpreadH;
            print->Tag = side == 0 ? tagLeftSide : tagRightSide;
            for (int k = 0; k < 4; ++k) {
                const TField& f = fields[static_cast<size_t>(side * 4 + k)];
                auto picture = std::make_unique<TPictureDef>(print.get());
                // SpreadFields counts from the left edge of the spread, but a picture is placed
                // within its own side, so the right side's offset is taken off: 363 mm becomes 153
                // mm.
                picture->ClientHCenter = f.cx - side * 210;
                picture->ClientVCenter = f.cy;
                picture->ClientHSize = f.w;
                picture->ClientVSize = f.h;
                // The raw pointer is taken before the move, which leaves picture empty; the photo
                // is then set through it once the field belongs to the print.
                TPictureDef* field = picture.get();
                print->AddPicture(std::move(picture), -1);
                field->Photo->SetPhoto({f.file, f.file, false, "", paOutsideDefault});
            }
            auto label = std::make_unique<TLabelDef>(print.get());
            label->ClientHCenter = 105;
            // The centre lies at 275 mm, so the 16 mm high label reaches from 267 to 283 mm, below
            // the pictures, which end at 261 mm.
            label->ClientVCenter = 297 - 12 - 10;
            label->ClientHSize = 186;
            label->ClientVSize = 16;
            label->Font.SetSize(16);
            TLabelDef* text = label.get();
            print->AddLabel(std::move(label), -1);
            text->SetAlignment(taCenter);
            text->Paragraphs.Add("Seite " + std::to_string(2 * s + side) + " - Sommer am Meer");
            page->AddPrint(std::move(print), -1);
        }
        pages.push_back(std::move(page));
    }
    return pages;
}

// ---- measuring --------------------------------------------------------------------------------

long CurrentRssKb() {
    // The second number in statm is the resident size in pages. With pages of 4096 bytes each
    // counts as 4 kB; if the file can't be read the result is 0.
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Linux gives ru_maxrss in kilobytes. It is the highest value since the process began and doesn't
// fall again, so two measurements in one process would share the larger peak.
long PeakRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void WritePlain(const fs::path& file, const std::string& data) {
    std::ofstream out(file, std::ios::binary);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// InChild sends this struct through a pipe as raw bytes. It must stay made of plain values: a
// string or a pointer would mean nothing in the parent process. Figures that a measurement doesn't
// take stay 0.
struct TResult {
    double seconds = 0;
    long peakKb = 0;
    long firstHalfKb = 0;   // highest resident size over the first half of the spreads
    long secondHalfKb = 0;  // and over the second half
    double warmMs = 0;      // preview: per spread with cached pictures
    double warmRenderMs = 0;
};

// The image server's part for the preview: pictures kept at the large cache's
// box (384) or, above it, at the size asked for.
class TCachingSource : public TPictureSource {
public:
    // Looks the picture up by name and box, and decodes it only when it is missing.
    QImage GetBitmapSync(const std::string& fileName, int32_t size) override {
        // Requests up to 384 share one entry, so a size of 100 and one of 300 both give the
        // picture kept at 384. A request for 700 gets an entry of its own.
        const int32_t box = size <= 384 ? 384 : size;
        const auto key = std::make_pair(fileName, box);
        {
            // The lock covers the lookup but not the decoding, so other threads can go on
            // meanwhile. Two threads that miss the same key may both decode it; the later one then
            // replaces an equal entry.
            std::lock_guard lock(mutex_);
            auto it = cache_.find(key);
            if (it != cache_.end()) return it->second;
        }
        QImage decoded = inner_.GetBitmapSync(fileName, box);
        // The source may give back more than was asked for. The longer side is then brought to the
        // box and the other follows in proportion, at least 1 pixel: 4000 x 3000 at 384 becomes
        // 384 x 288.
        if (!decoded.isNull() && std::max(decoded.width(), decoded.height()) > box)
            decoded = TImageUtils::StretchBitmap(decoded, decoded.width() >= decoded.height() ? box
                                                                                               : std::max(1, static_cast<int>(std::lround(double(box) * decoded.width() / decoded.height()))),
                                                 decoded.width() >= decoded.height()
                                                     ? std::max(1, static_cast<int>(std::lround(double(box) * decoded.height() / decoded.width())))
                                                     : box);
        std::lock_guard lock(mutex_);
        cache_[key] = decoded;
        return decoded;
    }
    // Waits for the picture instead of announcing it later, so a preview is drawn with its
    // pictures in the first pass and the request is not needed.
    QImage GetBitmapOrNotify(const std::string& fileName, int32_t size, bool, const TPictureRequest&) override {
        return GetBitmapSync(fileName, size);
    }

private:
    std::mutex mutex_;
    std::map<std::pair<std::string, int32_t>, QImage> cache_;
    TDecodingPictureSource inner_;
};

// Into canvas, made anew unless it has the spread's size already (the page's white fill covers it all).
void RenderSpreadInto(QImage& canvas, TRenderEngine& engine, TPageDef& page, double scale) {
    const int w = static_cast<int>(std::nearbyint(kSpreadW * scale));
    const int h = static_cast<int>(std::nearbyint(kSpreadH * scale));
    // A new QImage of this kind has undefined pixels, so the canvas depends on the page being
    // painted over its whole area.
    if (canvas.width() != w || canvas.height() != h) canvas = QImage(w, h, QImage::Format_RGB888);
    // The painter ends when the function returns, so the callers may encode the canvas right
    // afterwards.
    QPainter painter(&canvas);
    engine.RenderDef(painter, &page, scale, RenderInfoCartPreview);
}

QImage RenderSpread(TRenderEngine& engine, TPageDef& page, double scale) {
    QImage canvas;
    RenderSpreadInto(canvas, engine, page, scale);
    return canvas;
}

// threads engines, one spread each at a time; each engine scales its pictures on scaleThreads threads; with
// keepCanvas a worker draws every spread into the same canvas instead of a fresh one.
TResult OursRender(const std::vector<std::string>& files, const fs::path& out, unsigned threads, double scale,
                   int scaleThreads = 1, bool keepCanvas = false) {
    fs::create_directories(out);
    // Built before the clock starts. The workers share the book without a lock, which works
    // because each spread, and so each page, goes to one worker only.
    auto book = MakeBook(files);
    TResult result;
    std::atomic<int> next{0};
    std::mutex rssLock;
    const auto start = Clock::now();
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            // One engine per worker, so no engine is used by two threads.
            TRenderEngine engine;
            engine.ScaleThreads = scaleThreads;
            // Declared outside the loop so that with keepCanvas it lives on: RenderSpreadInto
            // finds the right size from the second spread on and allocates nothing.
            QImage spread;
            for (int s = next++; s < kSpreads; s = next++) {
                RenderSpreadInto(spread, engine, *book[static_cast<size_t>(s)], scale);
                WritePlain(out / ("spread" + std::to_string(s) + ".jpg"), platform::graphics::EncodeJpeg(spread, 90));
                // Gives the pixels back, so the next spread has to allocate its canvas again.
                if (!keepCanvas) spread = QImage();
                const long rss = CurrentRssKb();
                std::lock_guard lock(rssLock);
                // With 22 spreads, 0 to 10 count for the first half and the rest for the second. A
                // second figure well above the first shows memory growing with the number of
                // spreads. The reference points into the shared result, so it is used under the
                // lock.
                long& half = s < kSpreads / 2 ? result.firstHalfKb : result.secondHalfKb;
                half = std::max(half, rss);
            }
        });
    for (auto& w : workers) w.join();
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.peakKb = PeakRssKb();
    return result;
}

// Draws the book once with an empty picture cache and then five more times with a filled one. The
// caching source must be in place before the first spread, and the cold round has to come first
// because it fills the cache for the others.
TResult OursPreview(const std::vector<std::string>& files, const fs::path& out) {
    fs::create_directories(out);
    SetPictureSource(std::make_shared<TCachingSource>());
    auto book = MakeBook(files);
    // 1000 / 420 is about 2.38 pixels per millimetre, which gives spreads of 1000 x 707.
    const double scale = kPreviewWidth / kSpreadW;
    TRenderEngine engine;
    TResult result;
    auto start = Clock::now();
    for (int s = 0; s < kSpreads; ++s) {
        QImage spread = RenderSpread(engine, *book[static_cast<size_t>(s)], scale);
        WritePlain(out / ("cold" + std::to_string(s) + ".jpg"), platform::graphics::EncodeJpeg(spread, 90));
    }
    // Covers the whole first round. Since the 24 files repeat after three spreads, later spreads
    // of this round can already find their pictures in the cache.
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    constexpr int kRounds = 5;
    double render = 0;
    start = Clock::now();
    for (int r = 0; r < kRounds; ++r)
        for (int s = 0; s < kSpreads; ++s) {
            const auto t0 = Clock::now();
            QImage spread = RenderSpread(engine, *book[static_cast<size_t>(s)], scale);
            // Adds up the drawing alone; the clock around the whole loop also counts encoding and
            // writing, and the two are reported as separate figures.
            render += std::chrono::duration<double>(Clock::now() - t0).count();
            WritePlain(out / ("warm" + std::to_string(s) + ".jpg"), platform::graphics::EncodeJpeg(spread, 90));
        }
    // An average over 5 * 22 = 110 spreads.
    result.warmMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / (kRounds * kSpreads);
    result.warmRenderMs = render * 1000 / (kRounds * kSpreads);
    result.peakKb = PeakRssKb();
    SetPictureSource(nullptr);
    return result;
}

// Unlike OursPreview it sets no caching source, so the strip doesn't profit from pictures kept by
// an earlier measurement. One engine and one job serve all thumbnails, on the calling thread.
TResult OursStrip(const std::vector<std::string>& files) {
    auto book = MakeBook(files);
    TRenderEngine engine;
    TThumbJob job;
    const auto start = Clock::now();
    for (int s = 0; s < kSpreads; ++s) {
        const QImage thumb = TAreaThumbGen::RenderThumbnail(engine, *book[static_cast<size_t>(s)], job, nullptr);
        if (thumb.isNull()) std::fprintf(stderr, "thumbnail %d failed\n", s);
    }
    TResult result;
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.peakKb = PeakRssKb();
    return result;
}

#ifdef ALBARO_HAVE_VIPS
// The same spreads: each picture shrunk on load, centre-cropped to its field and
// inserted on white; the spread saved as a JPEG of quality 90. Texts are left out.
TResult VipsRender(const std::vector<std::string>& files, const fs::path& out, double scale) {
    fs::create_directories(out);
    TResult result;
    // Rounded just as in RenderSpreadInto, so both sides compose spreads of the same pixel size.
    const int w = static_cast<int>(std::nearbyint(kSpreadW * scale));
    const int h = static_cast<int>(std::nearbyint(kSpreadH * scale));
    const auto start = Clock::now();
    for (int s = 0; s < kSpreads; ++s) {
        VipsImage* black = nullptr;
        VipsImage* spread = nullptr;
        // vips_black gives zeros in three bands, and inverting them gives 255, the white ground of
        // the page.
        if (vips_black(&black, w, h, "bands", 3, nullptr) || vips_invert(black, &spread, nullptr)) {
            std::fprintf(stderr, "vips: %s\n", vips_error_buffer());
            return result;
        }
        // The inverted image holds its own reference to its input, so ours can go at once. The
        // same holds for thumb and the previous spread after each insertion below.
        g_object_unref(black);
        for (const TField& f : SpreadFields(s, files)) {
            // Corner and size are rounded separately: at 300 dpi the first field starts at 12 mm =
            // 142 pixels and is 90 mm = 1063 pixels wide.
            const int left = static_cast<int>(std::nearbyint((f.cx - f.w / 2) * scale));
            const int top = static_cast<int>(std::nearbyint((f.cy - f.h / 2) * scale));
            const int fw = static_cast<int>(std::nearbyint(f.w * scale));
            const int fh = static_cast<int>(std::nearbyint(f.h * scale));
            VipsImage* thumb = nullptr;
            VipsImage* joined = nullptr;
            // With the crop option the picture fills the field completely and what sticks out is
            // cut off evenly on both sides, rather than leaving a white edge.
            if (vips_thumbnail(f.file.c_str(), &thumb, fw, "height", fh, "crop", VIPS_INTERESTING_CENTRE, nullptr) ||
                vips_insert(spread, thumb, &joined, left, top, nullptr)) {
                std::fprintf(stderr, "vips: %s\n", vips_error_buffer());
                return result;
            }
            g_object_unref(thumb);
            g_object_unref(spread);
            // Each insertion becomes the ground for the next, so after the loop spread stands for
            // a chain of eight insertions.
            spread = joined;
        }
        const std::string file = (out / ("spread" + std::to_string(s) + ".jpg")).string();
        // libvips works on demand: the steps above mainly describe the image, and most of the
        // pixel work happens while it is saved here. The clock therefore has to include the
        // saving.
        if (vips_jpegsave(spread, file.c_str(), "Q", 90, nullptr)) std::fprintf(stderr, "vips: %s\n", vips_error_buffer());
        g_object_unref(spread);
        const long rss = CurrentRssKb();
        long& half = s < kSpreads / 2 ? result.firstHalfKb : result.secondHalfKb;
        half = std::max(half, rss);
    }
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.peakKb = PeakRssKb();
    return result;
}
#endif

// Hands all pictures to a single vipsthumbnail process, repeats included: 22 spreads with 8
// pictures make 176 arguments. The peak memory stays 0, because the work is done outside the
// measuring process.
TResult VipsThumbnails(const std::vector<std::string>& files, const fs::path& out) {
    fs::create_directories(out);
    // vipsthumbnail puts the input's base name in place of %s, so a picture that comes up again
    // overwrites its earlier thumbnail.
    std::vector<std::string> args = {"--size", "40", "-o", (out / "%s.jpg").string()};
    for (int s = 0; s < kSpreads; ++s)
        for (const TField& f : SpreadFields(s, files)) args.push_back(f.file);
    // Set in the environment so that the started program inherits it. As this runs within InChild,
    // the bench's main process keeps its own environment.
    setenv("VIPS_CONCURRENCY", "1", 1);
    TResult result;
    const auto start = Clock::now();
    const int pid = platform::process::StartProgram("/usr/bin/vipsthumbnail", args);
    if (platform::process::WaitForProgram(pid) != 0) std::fprintf(stderr, "vipsthumbnail failed\n");
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return result;
}

// Runs one measurement in a child process and returns what it reports.
template <class F>
TResult InChild(bool qt, bool vips, F&& measure) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    // The child gets a copy of everything measure refers to, such as the list of files. A fork
    // carries over only the calling thread, so the parent must have no workers running at this
    // point.
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // Qt keeps references to argc and argv, so they are declared before app and outlive it.
        int argc = 1;
        char name[] = "bench_RenderBook";
        char* argv[] = {name, nullptr};
        std::unique_ptr<QGuiApplication> app;
        // Made in the child: the parent has no application object, and every measurement starts
        // with a fresh one.
        if (qt) app = std::make_unique<QGuiApplication>(argc, argv);
#ifdef ALBARO_HAVE_VIPS
        if (vips) {
            setenv("VIPS_CONCURRENCY", "1", 1);
            if (VIPS_INIT(name)) _exit(3);
            // Turns off the cache of operations. Otherwise libvips could reuse the result for a
            // picture that comes round again, and the figure would no longer stand for the full
            // work.
            vips_cache_set_max(0);
        }
#endif
        const TResult result = measure();
        if (write(fds[1], &result, sizeof result) != static_cast<ssize_t>(sizeof result)) _exit(2);
        // Leaves without running destructors or flushing stdio, so output buffered in the parent
        // before the fork isn't written a second time.
        _exit(0);
    }
    // The parent must close its writing end: only then does read return at once with nothing,
    // instead of waiting for ever, when the child dies without reporting.
    close(fds[1]);
    TResult result;
    // Blocks until the child has finished its work. If the report doesn't arrive whole, a message
    // goes out and the figures can't be relied on.
    if (read(fds[0], &result, sizeof result) != static_cast<ssize_t>(sizeof result))
        std::fprintf(stderr, "a measurement did not report\n");
    close(fds[0]);
    int status = 0;
    // Collects the ended child, so measurements run strictly one after the other and no zombie
    // process stays behind.
    waitpid(pid, &status, 0);
    return result;
}

double Mb(long kb) { return kb / 1024.0; }

}  // namespace

int main(int argc, char** argv) {
    platform::process::SetCommandLine(argc, argv);
    // Line by line even when the output goes to a file or pipe, so finished lines are out before
    // the next fork. It has to be set before the first output.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const char* tmp = std::getenv("TMPDIR");
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::path(tmp ? tmp : "/tmp") / "albaro-bench-renderbook";
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::printf("preparing %d pictures of %d x %d in %s\n", kPictureFiles, kPictureWidth, kPictureHeight,
                folder.string().c_str());
    const std::vector<std::string> files = PreparePictures(folder / "pictures");

    std::printf("\n300 dpi: %d spreads of 4961 x 3508 (%d A4 pages), JPEG quality 90\n", kSpreads, kSides);
    // The four runs of our engine write to the same folder and overwrite each other's spreads;
    // that works because InChild waits for each to end.
    const TResult one = InChild(true, false, [&] { return OursRender(files, folder / "ours300", 1, kDpi300); });
    const TResult all = InChild(true, false, [&] { return OursRender(files, folder / "ours300", cores, kDpi300); });
    std::printf("  albaro, 1 core    %6.2f pages/s  peak %6.0f MB  (resident first half %.0f, second half %.0f MB)\n",
                kSides / one.seconds, Mb(one.peakKb), Mb(one.firstHalfKb), Mb(one.secondHalfKb));
    // The memory goal grows with the engines running at once: 100 + 160 = 260 MB for one core, 740
    // MB for four.
    std::printf("  albaro, %u cores  %6.2f pages/s  peak %6.0f MB  (goal: <= %.0f MB)\n", cores, kSides / all.seconds,
                Mb(all.peakKb), 100.0 + 160.0 * cores);
    // One worker again, but with its picture scaling spread over all cores: this shows what is
    // gained within a spread, where the run before gained by drawing several at once.
    const TResult banded = InChild(true, false, [&] {
        return OursRender(files, folder / "ours300", 1, kDpi300, static_cast<int>(cores));
    });
    std::printf("  albaro, 1 spread at a time, pictures scaled on %u threads  %6.2f pages/s  peak %6.0f MB\n", cores,
                kSides / banded.seconds, Mb(banded.peakKb));
    const TResult kept = InChild(true, false, [&] { return OursRender(files, folder / "ours300", 1, kDpi300, 1, true); });
    std::printf("  albaro, 1 core, one canvas for every spread  %6.2f pages/s  peak %6.0f MB\n", kSides / kept.seconds,
                Mb(kept.peakKb));
#ifdef ALBARO_HAVE_VIPS
    const TResult vips = InChild(false, true, [&] { return VipsRender(files, folder / "vips300", kDpi300); });
    std::printf("  libvips, 1 core   %6.2f pages/s  peak %6.0f MB  (no texts)\n", kSides / vips.seconds,
                Mb(vips.peakKb));
    // Compares the one-core run with libvips, which InChild also holds to one thread.
    std::printf("  albaro / libvips time: %.2fx (goal: <= 1.30x)\n", one.seconds / vips.seconds);
#endif
    std::printf("  goals: >= 1 page/s on one core, >= 5 pages/s on all, <= 260 MB on one core, no growth\n");

    std::printf("\npreview: spreads %d pixels wide\n", kPreviewWidth);
    const TResult preview = InChild(true, false, [&] { return OursPreview(files, folder / "preview"); });
    std::printf("  albaro, cached pictures  %6.2f ms per spread (render only %.2f ms; goal: <= 15 ms)\n",
                preview.warmMs, preview.warmRenderMs);
    std::printf("  albaro, cold             %6.1f ms per spread\n", preview.seconds * 1000 / kSpreads);
#ifdef ALBARO_HAVE_VIPS
    const TResult vipsPreview =
        InChild(false, true, [&] { return VipsRender(files, folder / "vipspreview", kPreviewWidth / kSpreadW); });
    // VipsRender keeps no pictures between spreads, so it is set against the cold round of our
    // preview and not the warm ones.
    std::printf("  libvips, cold            %6.1f ms per spread\n", vipsPreview.seconds * 1000 / kSpreads);
    std::printf("  albaro / libvips cold: %.2fx (goal: <= 1.30x)\n", preview.seconds / vipsPreview.seconds);
#endif

    std::printf("\npage strip: %d thumbnails of 40 x 40 from cold files, one thread\n", kSpreads);
    const TResult strip = InChild(true, false, [&] { return OursStrip(files); });
    std::printf("  albaro                   %6.1f ms\n", strip.seconds * 1000);
    // The program is optional; without it only our own time is printed.
    if (fs::exists("/usr/bin/vipsthumbnail")) {
        const TResult thumbs = InChild(false, false, [&] { return VipsThumbnails(files, folder / "vipsthumbs"); });
        // The two sides count differently: 176 picture thumbnails here against 22 spread
        // thumbnails that show the same 176 pictures, so the ratio below compares total times.
        std::printf("  vipsthumbnail --size 40  %6.1f ms (%d pictures)\n", thumbs.seconds * 1000, kSpreads * 8);
        std::printf("  albaro / vipsthumbnail: %.2fx (goal: <= 1.50x)\n", strip.seconds / thumbs.seconds);
    }
    return 0;
}
