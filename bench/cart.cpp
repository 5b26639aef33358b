// The cart file with 1,000 print items on the sample catalogue: the first save
// (1,000 picture copies) beside cp of the same pictures, a second save with the
// pictures in place, and a load beside pugixml's plain parse of the same XML.
// Goals: the first save within 1.5 x cp; the second save and the load under 0.5 s each.
#include "bench/BenchSize.h"
#include "bench/SampleCatalogue.h"
#include "core/DataFiles.h"
#include "core/FileUtils.h"
#include "ordering/cart/CartFile.h"
#include "photobook/PhotoBookFiles.h"
#include "photobook/ProductItem.h"
#include "platform/files/Files.h"
#include "platform/graphics/JpegCodec.h"

#include <benchmark/benchmark.h>

#include <QImage>

#include <pugixml.hpp>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace {

// Number of pictures made, of print items per cart and of items a load must bring back, so every
// benchmark here works on the same amount.
const int kItems = bench::SmokeSize(1000, 20);

// Without ALBARO_SOURCE_DIR the data folder is looked for under the current directory, so the
// benchmark then has to be started from the top of the source tree.
fs::path SampleData() {
    const char* source = std::getenv("ALBARO_SOURCE_DIR");
    return (source ? fs::path(source) : fs::current_path()) / "data";
}

// The folder, catalogue and pictures that all benchmarks share. The carts hold pointers into
// Products and a lambda on this object, so it has to outlive every cart made from it.
struct TSample {
    TSample() {
        root = platform::files::PrivateTempRoot() / "bench-cart";
        // Leftovers of an earlier run would give a first save pictures already in place, and would
        // make SavedCartFile take an old cart for its own.
        fs::remove_all(root);
        fs::create_directories(root / "pictures");
        Products = ReadProductsXML((SampleData() / "Products.dat").string());
        // Real JPEGs of about 40 KB, each a little different.
        for (int i = 0; i < kItems; ++i) {
            QImage image(320, 240, QImage::Format_RGB888);
            // The index i shifts each channel, so no picture equals its neighbour: at x = 10, y =
            // 3 picture 0 has (70, 15, 9) and picture 1 has (71, 18, 8). The & 255 keeps each
            // value within its channel.
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    image.setPixel(x, y, qRgb((x * 7 + i) & 255, (y * 5 + i * 3) & 255, (x ^ y ^ i) & 255));
            const std::string file = (root / "pictures" / ("IMG_" + std::to_string(10000 + i) + ".jpg")).string();
            platform::graphics::SaveJpeg(image, file, 90);
            Pictures.push_back(file);
        }
    }
    std::unique_ptr<TCart> MakeCart() {
        auto cart = std::make_unique<TCart>([this] { return Products.get(); }, 1);
        const std::vector<TProductItem*> formats = CataloguePrintFormats(*Products);
        for (int i = 0; i < kItems; ++i) {
            // The items go round the catalogue's print formats, of which there must be at least
            // one, and their quantities run 1, 2, 3, 1 and so on.
            TProductItem* product = formats[size_t(i) % formats.size()];
            auto item = std::make_unique<TPrintCartItemData>();
            item->SetProductItem(product);
            item->Lines[0].Quantity = 1 + i % 3;
            item->GetPictureDef()->Photo->SetPhoto({Pictures[i], Pictures[i], false, "", paOutsideDefault});
            cart->AddItem(std::move(item));
        }
        return cart;
    }
    fs::path root;
    std::unique_ptr<TProductItemList> Products;
    std::vector<std::string> Pictures;
    // Counted up by both the cp and the first save benchmark, so each iteration writes into a
    // folder of its own that holds no pictures yet.
    int runs = 0;
};

// Built on the first call. Each benchmark calls it ahead of its loop, where the clock is not yet
// running, so making the pictures is not measured.
TSample& Sample() {
    static TSample sample;
    return sample;
}

void BM_Cp1000Pictures(benchmark::State& state) {
    TSample& sample = Sample();
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path target = sample.root / ("cp" + std::to_string(sample.runs++));
        fs::create_directories(target);
        // The shell that std::system starts expands the *.jpg, so the measured time holds the
        // start of the shell and of cp as well as the copying.
        const std::string command = "cp " + (sample.root / "pictures").string() + "/*.jpg " + target.string();
        state.ResumeTiming();
        if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
    }
}

void BM_FirstSave(benchmark::State& state) {
    TSample& sample = Sample();
    for (auto _ : state) {
        state.PauseTiming();
        // A new cart for every iteration: one saved before would already have its pictures beside
        // its file.
        auto cart = sample.MakeCart();
        const fs::path folder = sample.root / ("first" + std::to_string(sample.runs++));
        fs::create_directories(folder);
        cart->FileName = (folder / "Bench.psc").string();
        state.ResumeTiming();
        if (cart->Save(true, cfWriteFile) != 0) state.SkipWithError("save failed");
    }
}

void BM_SecondSave(benchmark::State& state) {
    TSample& sample = Sample();
    auto cart = sample.MakeCart();
    const fs::path folder = sample.root / "second";
    fs::create_directories(folder);
    cart->FileName = (folder / "Bench.psc").string();
    // This save lies outside the loop and is not timed; it copies the pictures, so the loop
    // measures saves that find them there.
    cart->Save(true, cfWriteFile);
    for (auto _ : state)
        if (cart->Save(true, cfWriteFile) != 0) state.SkipWithError("save failed");
}

// Writes the cart on the first call and returns the same file afterwards, so BM_Load and
// BM_PugixmlParse read the same XML, and either can be run alone through a filter.
std::string SavedCartFile() {
    TSample& sample = Sample();
    const fs::path file = sample.root / "load" / "Bench.psc";
    if (!fs::exists(file)) {
        fs::create_directories(file.parent_path());
        auto cart = sample.MakeCart();
        cart->FileName = file.string();
        cart->Save(true, cfWriteFile);
    }
    return file.string();
}

void BM_Load(benchmark::State& state) {
    TSample& sample = Sample();
    const std::string file = SavedCartFile();
    for (auto _ : state) {
        // A fresh cart each time keeps the items from adding up over the iterations. Its
        // construction and destruction are timed too, as those of the document are in
        // BM_PugixmlParse.
        TCart cart([&] { return sample.Products.get(); }, 1);
        std::string message;
        if (!cart.Load(file, sample.Products.get(), message, true) || cart.GetCount() != kItems)
            state.SkipWithError("load failed");
    }
}

void BM_PugixmlParse(benchmark::State& state) {
    // The same XML as the file holds, parsed plain from memory.
    const std::string text = GetXMLText(ReadXMLDocument(SavedCartFile()));
    for (auto _ : state) {
        pugi::xml_document doc;
        // load_buffer parses a copy of its own, so text stays unchanged and every iteration gets
        // the same bytes.
        if (!doc.load_buffer(text.data(), text.size())) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(doc.first_child());
    }
}

}  // namespace

// Real time counts because cp works in a child process, whose processor time is not in this one's.
// The fixed iterations also bound the disk space: 5 copies of 1,000 pictures of about 40 KB are
// some 200 MB.
BENCHMARK(BM_Cp1000Pictures)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_FirstSave)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_SecondSave)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_PugixmlParse)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

BENCHMARK_MAIN();
