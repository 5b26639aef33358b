// Opening and saving a 100-page photo book with 300 pictures (2000 x 1500 JPEGs).
// Neither may decode a picture: for comparison the run also times one full decode,
// so "decode x 300" shows what a decoding open or save would cost. The editor's
// full open (product resources, fonts, cover lists) of the same book runs beside
// the plain open; its goal is at most 1.5 times the plain open, and it may read
// the picture files no more often than the plain open does (which reads only
// their headers): inotify on the picture folder counts the reads of both, and
// "extra picture reads" must stay 0, so no picture is decoded.
#include "core/FileUtils.h"
#include "ordering/cart/OrderGlobals.h"
#include "photobook/PhotoBookFiles.h"
#include "photobook/ProductItem.h"
#include "photobook/editor/PhotoBookBase.h"
#include "platform/files/Files.h"
#include "ui/XVResource.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>

#include <filesystem>
#include <fstream>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Builds a photo book and a small product folder on disk once, then times the plain open, the
// editor's open, the save and a single JPEG decode against them. The benchmarks share one lazily
// built fixture, so the cost of making pictures stays outside their timed loops. The constructor
// fills and saves the book first, then writes the product data and registers it with the global
// resource manager, which the editor's open relies on. That open also takes its input from the
// global PhotoBookData and a host that answers without a user, while inotify events are compared
// with those of one plain open.
struct Fixture {
    fs::path root;
    std::string bookFile;
    std::string sample;

    Fixture() {
        root = platform::files::PrivateTempRoot() / "bench-photobook";
        // Leftovers of an interrupted run must go first: copy_file below throws when its target
        // already exists.
        fs::remove_all(root);
        fs::create_directories(root / "pictures");
        QImage image(2000, 1500, QImage::Format_RGB888);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
        sample = (root / "sample.jpg").string();
        image.save(QString::fromStdString(sample), "JPG", 85);
        TPhotoBookDef book;
        for (int p = 0; p < 52; ++p) {  // 52 page definitions hold 100 pages
            auto page = std::make_unique<TPageDef>(&book);
            page->ClientHSize = 400;
            page->ClientVSize = 200;
            for (int side = 0; side < 2; ++side) {
                auto print = std::make_unique<TPrintDef>(page.get());
                // The two prints tile the 400-wide page: centres 100 and 300 with width 200 cover
                // 0 to 200 and 200 to 400. Their tags are 1 and 2.
                print->ClientHCenter = 100 + 200 * side;
                print->ClientVCenter = 100;
                print->ClientHSize = 200;
                print->ClientVSize = 200;
                print->Tag = side + 1;
                for (int k = 0; k < 3; ++k) print->AddPicture(nullptr, -1);
                page->AddPrint(std::move(print), -1);
            }
            book.AddPage(std::move(page), -1);
        }
        int n = 0;
        for (const auto& page : book.Pages)
            for (const auto& print : page->Prints)
                for (const auto& picture : print->Pictures) {
                    // The book has 52 x 2 x 3 = 312 picture places, so the last two pages (12
                    // places) get no photo. The break leaves only the innermost loop, but n stays
                    // at 300, so the remaining prints stop at once too.
                    if (n >= 300) break;
                    fs::path file = root / "pictures" / ("p" + std::to_string(n++) + ".jpg");
                    fs::copy_file(sample, file);
                    picture->Photo->SetPhoto({file.string(), file.string(), false, "", paOutsideDefault});
                }
        // Group id and product id joined by a dot; both must match the ids WriteProduct puts into
        // Products.dat.
        book.ProductId = "books.a4";
        bookFile = (root / "Book.pbf").string();
        SavePhotoBookDef(&book, bookFile);  // the first save copies the pictures
        WriteProduct();
    }

    // A data folder with one A4 product and its resources as the editor reads them.
    void WriteProduct() {
        fs::path data = root / "data";
        fs::path product = data / "A4";
        fs::create_directories(product);
        // The temporary stream closes at the end of the statement, so each file is complete on
        // disk before anything reads it.
        auto write = [](const fs::path& file, const std::string& text) { std::ofstream(file) << text; };
        write(data / "Products.dat",
              "<productsdef version=\"1.0\"><group id=\"books\"><subgroup name=\"F\" defchild=\"a4\"/>"
              "<product id=\"a4\" resfolder=\"{Data}/A4\"/></group></productsdef>");
        // One print definition serves the 40 page layouts and the 8 cover layouts. Its picture,
        // 180 wide and centred at 100, spans 10 to 190 and leaves a margin of 10 inside the
        // 200-wide print.
        std::string print =
            "<print_def client_h_center=\"100\" client_v_center=\"100\" client_h_size=\"200\" "
            "client_v_size=\"200\"><picture_def client_h_center=\"100\" client_v_center=\"100\" "
            "client_h_size=\"180\" client_v_size=\"180\"/></print_def>";
        std::string layouts = "<pb_layouts>";
        for (int i = 0; i < 40; ++i) layouts += print;
        write(product / "Layouts.pbl", layouts + "</pb_layouts>");
        std::string covers = "<pb_cover_bkgnds>";
        for (int i = 0; i < 8; ++i) covers += "<photo_def filename=\"{Data}/A4/c" + std::to_string(i) + ".jpg\"/>";
        write(product / "CoverBkgnds.pbc", covers + "</pb_cover_bkgnds>");
        std::string coverLayouts = "<pb_cover_layouts>";
        for (int i = 0; i < 8; ++i) coverLayouts += print;
        write(product / "CoverLayouts.pbl", coverLayouts + "</pb_cover_layouts>");
        write(data / "PBFonts.dat",
              "<pbfonts><font name=\"Liberation Sans\"><size value=\"12\"/></font>"
              "<font name=\"DejaVu Sans\"><size value=\"12\"/></font></pbfonts>");
        QImage small(120, 40, QImage::Format_RGB888);
        small.fill(Qt::lightGray);
        small.save(QString::fromStdString((product / "PageThmb.bmp").string()));
        QImage overlay(400, 200, QImage::Format_ARGB32);
        overlay.fill(Qt::transparent);
        for (const char* name : {"BookBinding.png", "PageOverlay.png", "CoverOverlay.png"})
            overlay.save(QString::fromStdString((product / name).string()));
        std::string withDelimiter;
        // {Data} is registered before ReadProductsXML below, because the product's resfolder is
        // written with it.
        RegisterPathPlaceholder(withDelimiter, "{Data}", data.string());
        // The lambda holds its own copy of the path, since the resolver outlives this function's
        // local variable.
        ResourceManager().SetDataFolderResolver([data](const std::string&) { return data.string() + "/"; });
        ResourceManager().UpdateFolders();
        catalogue = ReadProductsXML((data / "Products.dat").string());
    }

    // Owns the product list; QuietHost only borrows the raw pointer, so the fixture has to outlive
    // every host.
    std::unique_ptr<TProductItemList> catalogue;
};

// A host without windows: no questions, no notices.
class QuietHost : public TPhotoBookHost {
public:
    explicit QuietHost(TProductItemList* catalogue) : catalogue_(catalogue) {}
    std::string GetSetting(const std::string&) override { return {}; }
    TProductItemList* Catalogue() override { return catalogue_; }
    TBookAnswer ShowMessage(const std::string&, const std::string&, TBookButtons, TBookHeader) override {
        // Every question is answered with Cancel, so a load that asks something cannot stall the
        // run.
        return TBookAnswer::Cancel;
    }
    std::optional<std::string> AskSaveFileName(const std::string&) override { return std::nullopt; }
    void Notify(uint8_t, const std::string&) override {}
    void PostToScreen(unsigned, intptr_t) override {}
    void Navigate(int) override {}
    void SaveCartSilently() override {}
    std::string AutoSaveFolder() override { return {}; }
    void WriteRegistryString(const std::string&, const std::string&) override {}
    // The largest possible value, so that a check for disk space does not stop the editor.
    int64_t FreeBytes(const std::string&) override { return INT64_MAX; }
    bool IsPathWriteProtected(const std::string&) override { return false; }

private:
    TProductItemList* catalogue_;
};

// Counts reads of the files in one folder while it lives.
class ReadCounter {
public:
    explicit ReadCounter(const std::string& folder) {
        // Non-blocking, because Drain reads until the queue is empty; a blocking descriptor would
        // hang on that last read.
        fd_ = inotify_init1(IN_NONBLOCK);
        // Opens count as well as reads, and the watch covers the folder's direct entries, not its
        // subfolders. The kernel merges identical successive events that are still unread, so the
        // totals are events, not read calls.
        if (fd_ >= 0) inotify_add_watch(fd_, folder.c_str(), IN_ACCESS | IN_OPEN);
    }
    ~ReadCounter() {
        if (fd_ >= 0) close(fd_);
    }
    // Returns the number of events since the last call and empties the queue. Without a descriptor
    // it returns 0.
    int64_t Drain() {
        alignas(inotify_event) char buffer[4096];
        int64_t events = 0;
        for (;;) {
            ssize_t n = fd_ >= 0 ? read(fd_, buffer, sizeof buffer) : -1;
            if (n <= 0) break;
            for (char* p = buffer; p < buffer + n;) {
                auto* event = reinterpret_cast<inotify_event*>(p);
                ++events;
                // Events vary in length: a file name of len bytes, padding included, follows the
                // fixed part, so the step must add both.
                p += sizeof(inotify_event) + event->len;
            }
        }
        return events;
    }

private:
    int fd_ = -1;
};

// The static is built on the first call and reused, also when the library calls a benchmark
// function several times to settle its iteration count.
Fixture& GetFixture() {
    static Fixture fixture;
    return fixture;
}

void BM_OpenBook(benchmark::State& state) {
    Fixture& f = GetFixture();
    for (auto _ : state) {
        // The book is destroyed at the end of each iteration, so the time includes freeing it.
        auto book = LoadPhotoBookDef(f.bookFile);
        benchmark::DoNotOptimize(book);
    }
    // kIsRate divides by the elapsed time: 10 opens in 0.5 s give 3000 / 0.5 = 6000 pictures/s.
    state.counters["pictures/s"] = benchmark::Counter(300.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OpenBook)->Unit(benchmark::kMillisecond);

void BM_OpenBookInEditor(benchmark::State& state) {
    Fixture& f = GetFixture();
    QuietHost host(f.catalogue.get());
    ReadCounter counter(GetDocFilesFolder(f.bookFile));
    // Empties the queue so that the baseline holds the events of the one untimed plain open that
    // follows.
    counter.Drain();
    benchmark::DoNotOptimize(LoadPhotoBookDef(f.bookFile));
    const int64_t plainReads = counter.Drain();
    int64_t reads = 0;
    for (auto _ : state) {
        // This state is global, so it is set again for each iteration; every open then starts from
        // the same three values.
        PhotoBookData().BookFile = f.bookFile;
        PhotoBookData().NewBook = false;
        PhotoBookData().ProductId.clear();
        TPhotoBookBase editor(host);
        if (!editor.LoadPhotoBook(false, true)) state.SkipWithError(editor.OpenError.c_str());
        benchmark::DoNotOptimize(editor.Book);
        // Draining each time also keeps the kernel's bounded event queue from filling up over many
        // iterations.
        reads += counter.Drain();
    }
    state.counters["pictures/s"] = benchmark::Counter(300.0 * state.iterations(), benchmark::Counter::kIsRate);
    // Mean events per editor open minus those of the plain open: 6000 events in 10 iterations
    // against a baseline of 600 give 0. The max guards against dividing by zero iterations.
    state.counters["extra picture reads"] =
        static_cast<double>(reads) / static_cast<double>(std::max<int64_t>(state.iterations(), 1)) -
        static_cast<double>(plainReads);
}
BENCHMARK(BM_OpenBookInEditor)->Unit(benchmark::kMillisecond);

void BM_SaveBook(benchmark::State& state) {
    Fixture& f = GetFixture();
    // Loaded once outside the loop, so only the saving is timed; each save overwrites the same
    // book file.
    auto book = LoadPhotoBookDef(f.bookFile);
    for (auto _ : state) SavePhotoBookDef(book.get(), f.bookFile);
    state.counters["pictures/s"] = benchmark::Counter(300.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SaveBook)->Unit(benchmark::kMillisecond);

void BM_DecodeOnePicture(benchmark::State& state) {
    Fixture& f = GetFixture();
    // Covers reading the file as well as decoding it. The result is for one picture and has to be
    // multiplied by 300 for comparison with the book.
    for (auto _ : state) benchmark::DoNotOptimize(QImage(QString::fromStdString(f.sample)));
}
BENCHMARK(BM_DecodeOnePicture)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Must be set before the application object is constructed, as Qt chooses its platform plugin
    // there. A value already in the environment is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // If a filter selected no benchmark that uses the fixture, this call builds it before its
    // folder is removed.
    fs::remove_all(GetFixture().root);
    return 0;
}
