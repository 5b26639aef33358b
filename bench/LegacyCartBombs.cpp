// Legacy carts whose counts promise more than the file holds: a section's
// "Items=100000000" and "Items=1111111111" and a "[General] Items=2147483647"
// without sections must each end in well under a second and without the
// memory the counts promise; before the counts were bounded the first took 7 s
// and 4.7 GB, the second asked for 53 GB and the third kept the import busy for
// minutes. Beside them, for scale, an honest cart of 200 print items.
//
//   bench_LegacyCartBombs [--benchmark_filter=...]
//
// The counter "peak_MB" is the process's peak resident memory after the runs.
#include "ordering/cart/LegacyCart.h"

#include "core/DebugUtils.h"
#include "photobook/ProductItem.h"
#include "platform/files/Files.h"
#include "platform/graphics/JpegCodec.h"

#include "bench/PeakMemory.h"

#include <benchmark/benchmark.h>

#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>


namespace fs = std::filesystem;

namespace {

fs::path Folder() {
    static const fs::path folder = [] {
        fs::path f = platform::files::PrivateTempRoot() / "bench-legacycart";
        fs::remove_all(f);
        fs::create_directories(f);
        return f;
    }();
    return folder;
}

TProductItemList& Catalogue() {
    static const std::unique_ptr<TProductItemList> products = [] {
        const char* source = std::getenv("ALBARO_SOURCE_DIR");
        const fs::path data = (source ? fs::path(source) : fs::current_path()) / "data";
        return ReadProductsXML((data / "Products.dat").string());
    }();
    return *products;
}

// Every format id names the same print. Without it every cart would be refused
// for its format before its counts are read: the run stops at once instead.
TProductItem* AnyPrint(const std::string&, bool) {
    static TProductItem* const product = [] {
        TProductItem* found = nullptr;
        if (!Catalogue().FindById("prints.10x15", found) || !found) {
            std::fprintf(stderr, "the catalogue has no print \"prints.10x15\"\n");
            std::abort();
        }
        return found;
    }();
    return product;
}

const std::string& Picture() {
    static const std::string file = [] {
        const std::string f = (Folder() / "picture.jpg").string();
        QImage image(64, 48, QImage::Format_RGB888);
        image.fill(QColor(90, 120, 200));
        platform::graphics::SaveJpeg(image, f, 90);
        return f;
    }();
    return file;
}

// Imports text as a legacy file into a fresh cart; true when it was taken.
bool Import(const std::string& name, const std::string& text) {
    const fs::path file = Folder() / name;
    std::ofstream(file, std::ios::binary) << text;
    TCart cart([] { return &Catalogue(); }, 1);
    TCartFileUI ui;
    try {
        return LoadOldCart(file.string(), cart, AnyPrint, ui);
    } catch (const std::exception&) {
        return false;
    }
}

std::string Section(int n, const std::string& items) {
    return "[" + std::to_string(n) + "]\nQuantity=1\nProduct=102\nItems=" + items + "\nFilename=" + Picture() +
           "\nOrigFilename=" + Picture() + "\n";
}

void BM_SectionLineCountOfAHundredMillion(benchmark::State& state) {
    for (auto _ : state)
        if (Import("lines.qmv", "[General]\nItems=1\n" + Section(0, "100000000")))
            state.SkipWithError("the bomb was imported");
    state.counters["peak_MB"] = PeakMegabytes();
}
BENCHMARK(BM_SectionLineCountOfAHundredMillion)->Unit(benchmark::kMillisecond);

void BM_SectionLineCountOfAThousandMillion(benchmark::State& state) {
    for (auto _ : state)
        if (Import("morelines.qmv", "[General]\nItems=1\n" + Section(0, "1111111111")))
            state.SkipWithError("the bomb was imported");
    state.counters["peak_MB"] = PeakMegabytes();
}
BENCHMARK(BM_SectionLineCountOfAThousandMillion)->Unit(benchmark::kMillisecond);

void BM_ItemCountOfTwoThousandMillionWithoutSections(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Import("items.qmv", "[General]\nAccount=0\nItems=2147483647\n"));
    state.counters["peak_MB"] = PeakMegabytes();
}
BENCHMARK(BM_ItemCountOfTwoThousandMillionWithoutSections)->Unit(benchmark::kMillisecond);

void BM_TwoHundredPrintItems(benchmark::State& state) {
    std::string text = "[General]\nItems=200\n";
    for (int n = 0; n < 200; ++n) text += Section(n, "1");
    for (auto _ : state)
        if (!Import("honest.qmv", text)) state.SkipWithError("the honest cart was refused");
    state.counters["peak_MB"] = PeakMegabytes();
}
BENCHMARK(BM_TwoHundredPrintItems)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
