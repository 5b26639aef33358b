// The photo-book editor's auto-save of a book of camera pictures (4000 x 3000 JPEGs),
// as the editor runs it on the main thread 15 s after a change: the argument is the
// number of pictures (4 for a smoke run, 100 for the goal). The auto-save must freeze
// the editor for less than 100 ms with 100 pictures; the whole call runs on the main
// thread, so its wall time is the time the editor does not answer. "auto-save folder
// bytes" is what lies in the auto-save's picture folder afterwards (the originals are
// named where they lie, not copied). For comparison, the customer's save of the same
// book into a fresh file copies every picture once.
#include "core/FileUtils.h"
#include "photobook/PhotoBookData.h"
#include "photobook/PhotoBookFiles.h"
#include "photobook/editor/PhotoBookBase.h"
#include "platform/files/Files.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>

namespace fs = std::filesystem;

namespace {

// A host without windows: no questions, no notices; the auto-save folder in the bench's folder.
class QuietHost : public TPhotoBookHost {
public:
    explicit QuietHost(std::string autoSaveFolder) : autoSaveFolder_(std::move(autoSaveFolder)) {}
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
    std::string AutoSaveFolder() override { return autoSaveFolder_; }
    void WriteRegistryString(const std::string&, const std::string&) override {}
    int64_t FreeBytes(const std::string&) override { return INT64_MAX; }
    bool IsPathWriteProtected(const std::string&) override { return false; }

private:
    std::string autoSaveFolder_;
};

fs::path Root() { return platform::files::PrivateTempRoot() / "bench-book-autosave"; }

// One camera picture: 12 megapixels of gradients and shapes, about as heavy as a camera's JPEG.
const std::string& CameraPicture() {
    static const std::string file = [] {
        fs::create_directories(Root());
        QImage image(4000, 3000, QImage::Format_RGB888);
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, 4000, 3000);
        gradient.setColorAt(0, QColor(30, 90, 160));
        gradient.setColorAt(1, QColor(230, 190, 120));
        painter.fillRect(image.rect(), gradient);
        for (int i = 0; i < 400; ++i)
            painter.fillRect((i * 397) % 3900, (i * 211) % 2900, 60 + i % 90, 40 + i % 70,
                             QColor((i * 37) % 256, (i * 91) % 256, (i * 53) % 256));
        painter.end();
        const std::string path = (Root() / "camera.jpg").string();
        image.save(QString::fromStdString(path), "JPG", 92);
        return path;
    }();
    return file;
}

// A book whose picture fields show count camera pictures of a folder, two to a print.
struct TBookFixture {
    explicit TBookFixture(int count) {
        folder = Root() / ("camera-" + std::to_string(count));
        fs::remove_all(folder);
        fs::create_directories(folder);
        book = std::make_unique<TPhotoBookDef>();
        const int pages = (count + 1) / 2 + 1;  // the cover without pictures
        int n = 0;
        for (int p = 0; p < pages; ++p) {
            auto page = std::make_unique<TPageDef>(book.get());
            page->ClientHSize = 400;
            page->ClientVSize = 200;
            auto print = std::make_unique<TPrintDef>(page.get());
            print->ClientHCenter = 200;
            print->ClientVCenter = 100;
            print->ClientHSize = 400;
            print->ClientVSize = 200;
            print->Tag = 1;
            for (int k = 0; k < 2 && p > 0; ++k) print->AddPicture(nullptr, -1);
            for (const auto& picture : print->Pictures) {
                if (n >= count) break;
                // Names of their own, as a card holds them; the bytes are the one picture's.
                const fs::path file = folder / ("IMG_" + std::to_string(1000 + n++) + ".JPG");
                fs::create_hard_link(CameraPicture(), file);
                picture->Photo->SetPhoto({file.string(), file.string(), false, "", paOutsideDefault});
            }
            page->AddPrint(std::move(print), -1);
            book->AddPage(std::move(page), -1);
        }
        book->ProductId = "books.a4";
    }
    ~TBookFixture() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    fs::path folder;
    std::unique_ptr<TPhotoBookDef> book;
};

int64_t BytesBelow(const fs::path& folder) {
    int64_t bytes = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec)) bytes += static_cast<int64_t>(it->file_size(ec));
    return bytes;
}

void BM_BookAutoSave(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    TBookFixture fixture(count);
    const fs::path autoSave = Root() / "AutoSave";
    fs::remove_all(autoSave);
    fs::create_directories(autoSave);
    QuietHost host(autoSave.string() + "/");
    TPhotoBookData& data = PhotoBookData();
    data.NewBook = true;
    data.BookFile.clear();
    TPhotoBookBase editor(host);
    editor.Book = std::move(fixture.book);
    editor.SetModified(true);
    editor.AutoSave();  // the first auto-save of the book, as after its first change
    for (auto _ : state) editor.AutoSave();
    state.counters["pictures"] = count;
    state.counters["auto-save folder bytes"] =
        static_cast<double>(BytesBelow(GetDocFilesFolder(editor.AutoSaveFile())));
    editor.Book.reset();
    fs::remove_all(autoSave);
}
BENCHMARK(BM_BookAutoSave)->Arg(4)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

// The customer's save of the same book into a file of its own: every picture copied once.
void BM_BookSaveWithCopies(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    TBookFixture fixture(count);
    const fs::path target = Root() / "Saved";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(target);
        fs::create_directories(target);
        TPhotoBookDef book;
        book.Assign(*fixture.book);
        state.ResumeTiming();
        SavePhotoBookDef(&book, (target / "Fotobuch.pbf").string());
    }
    state.counters["pictures"] = count;
    fs::remove_all(target);
}
BENCHMARK(BM_BookSaveWithCopies)->Arg(4)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::error_code ec;
    fs::remove_all(Root(), ec);
    return 0;
}
