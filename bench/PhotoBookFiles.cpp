// Opening and saving a 100-page photo book with 300 pictures (2000 x 1500 JPEGs).
// Neither may decode a picture: for comparison the run also times one full decode,
// so "decode x 300" shows what a decoding open or save would cost.
#include "photobook/PhotoBookFiles.h"
#include "platform/files/Files.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

struct Fixture {
    fs::path root;
    std::string bookFile;
    std::string sample;

    Fixture() {
        root = platform::files::PrivateTempRoot() / "bench-photobook";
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
                    if (n >= 300) break;
                    fs::path file = root / "pictures" / ("p" + std::to_string(n++) + ".jpg");
                    fs::copy_file(sample, file);
                    picture->Photo->SetPhoto({file.string(), file.string(), false, "", paOutsideDefault});
                }
        bookFile = (root / "Book.pbf").string();
        SavePhotoBookDef(&book, bookFile);  // the first save copies the pictures
    }
};

Fixture& GetFixture() {
    static Fixture fixture;
    return fixture;
}

void BM_OpenBook(benchmark::State& state) {
    Fixture& f = GetFixture();
    for (auto _ : state) {
        auto book = LoadPhotoBookDef(f.bookFile);
        benchmark::DoNotOptimize(book);
    }
    state.counters["pictures/s"] = benchmark::Counter(300.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OpenBook)->Unit(benchmark::kMillisecond);

void BM_SaveBook(benchmark::State& state) {
    Fixture& f = GetFixture();
    auto book = LoadPhotoBookDef(f.bookFile);
    for (auto _ : state) SavePhotoBookDef(book.get(), f.bookFile);
    state.counters["pictures/s"] = benchmark::Counter(300.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SaveBook)->Unit(benchmark::kMillisecond);

void BM_DecodeOnePicture(benchmark::State& state) {
    Fixture& f = GetFixture();
    for (auto _ : state) benchmark::DoNotOptimize(QImage(QString::fromStdString(f.sample)));
}
BENCHMARK(BM_DecodeOnePicture)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    fs::remove_all(GetFixture().root);
    return 0;
}
