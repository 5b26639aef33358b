// Stepping through the spreads of a 40-page book in the photo-book preview, with
// the pictures already in the cache (as the image server holds them after the
// first look): one step is the next spread rendered into a 1000 x 560 paint box.
// Goal: at most 20 ms per step.
#include "photobook/PictureSource.h"
#include "photobook/ProductDef.h"
#include "photobook/editor/PhotoBookBase.h"
#include "photobook/screens/PBPreview.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

namespace fs = std::filesystem;

namespace {

// The image server's part: each picture decoded once per size, then kept.
class CachedPictureSource : public TPictureSource {
public:
    // The lock is held through the decoding too, so two threads asking for the same picture decode
    // it once and the second gets the stored image. The size is part of the key: one file asked
    // for at two sizes is decoded twice and kept twice.
    QImage GetBitmapSync(const std::string& fileName, int32_t size) override {
        std::lock_guard lock(mutex_);
        auto key = std::make_pair(fileName, size);
        auto found = cache_.find(key);
        if (found != cache_.end()) return found->second;
        QImage image = decoder_.GetBitmapSync(fileName, size);
        cache_[key] = image;
        return image;
    }
    // Answers at once with the finished picture, decoding it in the caller if need be, so the
    // request is ignored and no later notification follows.
    QImage GetBitmapOrNotify(const std::string& fileName, int32_t size, bool, const TPictureRequest&) override {
        return GetBitmapSync(fileName, size);
    }

private:
    // Guards both the map and the decoder below.
    std::mutex mutex_;
    TDecodingPictureSource decoder_;
    // Nothing is ever evicted. Handing out an entry is cheap because copies of a QImage share
    // their pixels.
    std::map<std::pair<std::string, int32_t>, QImage> cache_;
};

// Answers the editor without a user or a dialog: questions are cancelled, settings are empty,
// there is no catalogue and disk space never runs out.
class QuietHost : public TPhotoBookHost {
public:
    std::string GetSetting(const std::string&) override { return {}; }
    TProductItemList* Catalogue() override { return nullptr; }
    TBookAnswer ShowMessage(const std::string&, const std::string&, TBookButtons, TBookHeader) override {
        return TBookAnswer::Cancel;
    }
    std::optional<std::string> AskSaveFileName(const std::string&) override { return std::nullopt; }
    void Notify(uint8_t, const std::string&) override {}
    void PostToScreen(unsigned, intptr_t) override {}
    void Navigate(int) override {}
    void SaveCartSilently() override {}
    std::string AutoSaveFolder() override { return {}; }
    void WriteRegistryString(const std::string&, const std::string&) override {}
    int64_t FreeBytes(const std::string&) override { return INT64_MAX; }
    bool IsPathWriteProtected(const std::string&) override { return false; }
};

// Takes the centre, not a corner: 300, 105, 600, 210 covers 0 to 600 across and 0 to 210 down.
void SetRect(TSizeDef& def, double cx, double cy, double w, double h) {
    def.ClientHCenter = cx;
    def.ClientVCenter = cy;
    def.ClientHSize = w;
    def.ClientVSize = h;
}

// Four camera-sized pictures in a folder of the run's own.
std::vector<std::string> Pictures() {
    const fs::path folder = fs::temp_directory_path() / "albaro-bench-pbpreview";
    fs::create_directories(folder);
    std::vector<std::string> files;
    const QColor colours[] = {QColor(60, 120, 80), QColor(180, 120, 60), QColor(70, 90, 160), QColor(150, 60, 90)};
    for (int i = 0; i < 4; ++i) {
        const fs::path file = folder / ("p" + std::to_string(i) + ".jpg");
        // Files from an earlier run are used again, so a change to the drawing below shows only
        // once the folder is emptied.
        if (!fs::exists(file)) {
            QImage image(3000, 2000, QImage::Format_RGB888);
            image.fill(colours[i]);
            QPainter p(&image);
            p.fillRect(400 + 300 * i, 300, 900, 700, colours[(i + 1) % 4]);
            // The painter has to let go of the image before it is saved.
            p.end();
            image.save(QString::fromStdString(file.string()), "JPEG", 85);
        }
        files.push_back(file.string());
    }
    return files;
}

// 40 pages: the cover, page 1, 19 double pages of two prints with two fields each, the last page.
std::unique_ptr<TPhotoBookDef> MakeBook(const std::vector<std::string>& files) {
    auto book = std::make_unique<TPhotoBookDef>();
    const int defs = TPhotoBookDef::PageDefsForPages(40);
    int n = 0;
    for (int i = 0; i < defs; ++i) {
        auto page = std::make_unique<TPageDef>(book.get());
        SetRect(*page, 300, 105, 600, 210);
        // The book takes over the page in the next line, which leaves the unique_ptr empty; the
        // prints are added through this pointer.
        TPageDef* p = page.get();
        book->AddPage(std::move(page), -1);
        for (int side = 0; side < 2; ++side) {
            auto print = std::make_unique<TPrintDef>(p);
            // Centres 150 and 450 at a width of 300: the two prints meet at 300, the middle of the
            // page.
            SetRect(*print, 150 + 300 * side, 105, 300, 210);
            for (int k = 0; k < 2; ++k) {
                auto picture = std::make_unique<TPictureDef>(print.get());
                // Measured within the print, hence the same for both sides: the fields cover 10 to
                // 100 and 110 to 200 down.
                SetRect(*picture, 150, 55 + 100 * k, 260, 90);
                TPictureDef* field = picture.get();
                print->AddPicture(std::move(picture), -1);
                // The count runs on across prints and pages. With four fields to a page, each page
                // shows all four files, so the cache needs only four pictures per size.
                const std::string& file = files[size_t(n++ % 4)];
                field->Photo->SetPhoto({file, file, false, "", paOutsideDefault});
            }
            p->AddPrint(std::move(print), -1);
        }
    }
    return book;
}

// The library may call this several times while it settles the number of iterations, and each call
// starts with an empty cache, hence the untimed round before the loop. The host is declared before
// the editor and the editor before the preview, so that each outlives the one that refers to it.
void BM_PreviewStep(benchmark::State& state) {
    SetPictureSource(std::make_shared<CachedPictureSource>());
    QuietHost host;
    TPhotoBookBase editor(host);
    editor.Book = MakeBook(Pictures());
    TPBPreviewBase preview(nullptr);
    preview.SetPhotoBook(&editor);
    QImage paintBox(1000, 560, QImage::Format_RGB32);
    // The painter ends with each step; the next one could not begin on the same image while it was
    // still active.
    auto step = [&] {
        preview.NextSpread();
        QPainter canvas(&paintBox);
        preview.RenderSpread(&canvas, paintBox.width(), paintBox.height());
    };
    // Once round the book: every picture is in the cache at the preview's size.
    for (int i = 0; i < preview.SpreadCount(); ++i) step();
    for (auto _ : state) {
        step();
        benchmark::DoNotOptimize(paintBox.constBits());
    }
    state.counters["spreads"] = preview.SpreadCount();
    SetPictureSource(nullptr);
}
BENCHMARK(BM_PreviewStep)->Unit(benchmark::kMillisecond);

}  // namespace

// Written out instead of BENCHMARK_MAIN because the application object must exist before the
// benchmarks run. The platform is set before it, as its constructor reads the variable; the final
// 0 keeps a value the caller has already set.
int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
