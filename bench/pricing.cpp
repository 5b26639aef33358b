// The local pricing on the sample data folder: a cart of 1,000 prints priced
// through the order interface, and the HTML price list of the sample catalogue.
// Goal: each under 20 ms. No outside tool does either, so there is no peer.
#include "bench/SampleCatalogue.h"
#include "core/FileUtils.h"
#include "ordering/OrderInterface.h"
#include "ordering/cart/Cart.h"
#include "ordering/xtci/XTCI.h"
#include "photobook/ProductItem.h"
#include "platform/files/Files.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace {

// The sample data folder: ALBARO_SOURCE_DIR/data, else data/ of the current folder.
fs::path SampleData() {
    const char* source = std::getenv("ALBARO_SOURCE_DIR");
    return (source ? fs::path(source) : fs::current_path()) / "data";
}

// Sets up the priced cart once: copies the data, reads the products, lets the interface update
// them, then fills the cart. The members are destroyed in reverse order, so the order and the cart
// go before the products they point to. The cart's callback captures this, so the object must stay
// where it was built.
struct TPricedSample {
    TPricedSample() {
        const fs::path folder = platform::files::PrivateTempRoot() / "bench-pricing";
        // Clears what an earlier run left: copy_file fails if its target exists. Working on copies
        // also keeps the sample folder itself unchanged.
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (const char* name : {"XChg.dat", "Products.dat", "al1.dat", "tl1.dat", "al2.dat", "tl2.dat"})
            fs::copy_file(SampleData() / name, folder / name);
        std::string data;
        RegisterPathPlaceholder(data, "{Data}", folder.string());
        RegisterXTCIProtocol();
        Products = ReadProductsXML((folder / "Products.dat").string());
        Interface = std::make_unique<TUVOOrderInterface>(ProtocolTypeXTCI, "de", "de_DE", 0,
                                                         ResourceFolderReader({folder}));
        Interface->UpdateProductsSync(*Products);
        PruneUnofferedProducts(*Products);
        Cart = std::make_unique<TCart>([this] { return Products.get(); }, 1);
        // Taken after the pruning, because these are pointers into the product list and must not
        // refer to an entry that was removed.
        const std::vector<TProductItem*> formats = CataloguePrintFormats(*Products);
        for (int i = 0; i < 1000; ++i) {
            TProductItem* product = formats[size_t(i) % formats.size()];
            auto item = std::make_unique<TPrintCartItemData>();
            item->SetProductItem(product);
            // Quantities go 1, 2, 3 in turn, so the 1,000 cart items stand for 1,999 prints. The
            // formats also take turns, which spreads the items over the catalogue.
            item->Lines[0].Quantity = 1 + i % 3;
            Cart->AddItem(std::move(item));
        }
        Order.Cart = Cart.get();
    }

    std::unique_ptr<TProductItemList> Products;
    std::unique_ptr<TUVOOrderInterface> Interface;
    std::unique_ptr<TCart> Cart;
    TUVOOrder Order;
};

// Built on the first call and shared by both benchmarks. Each calls it before its timed loop, so
// the set-up is not measured.
TPricedSample& Sample() {
    static TPricedSample sample;
    return sample;
}

void BM_CalculateCart1000Prints(benchmark::State& state) {
    TPricedSample& sample = Sample();
    for (auto _ : state) {
        sample.Interface->CalculateCart(sample.Order);
        // Using the total keeps the compiler from dropping the work whose result nobody reads.
        benchmark::DoNotOptimize(sample.Cart->GetTotalPrice());
    }
}
BENCHMARK(BM_CalculateCart1000Prints)->Unit(benchmark::kMillisecond);

void BM_HTMLPriceListOfTheSampleCatalogue(benchmark::State& state) {
    TPricedSample& sample = Sample();
    std::string html;
    for (auto _ : state) {
        sample.Interface->GetHTMLPriceList(*sample.Products, 650, html, "");
        benchmark::DoNotOptimize(html.size());
    }
    // The size of the last page, reported beside the time so that a faster run with a shorter list
    // is noticed.
    state.counters["bytes"] = static_cast<double>(html.size());
}
BENCHMARK(BM_HTMLPriceListOfTheSampleCatalogue)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
