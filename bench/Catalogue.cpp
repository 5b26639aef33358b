// Loading a catalogue of 2,000 products (400 products with four variants each
// and 400 without) beside the XML library's own parse of the same file, which
// is the floor the catalogue reader builds on.
#include "photobook/ProductItem.h"
#include "platform/files/Files.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Built on the first call and kept, so both benchmarks work on the same bytes. Eight groups of 250
// make 2,000 product elements.
const std::string& CatalogueText() {
    static const std::string text = [] {
        std::string t = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<productsdef version=\"1.0\">\n";
        int products = 0;
        for (int g = 0; g < 8; ++g) {
            t += "  <group id=\"g" + std::to_string(g) + "\" dispname=\"Gruppe " + std::to_string(g) +
                 "\" edit=\"prints\" maxproducts=\"99\">\n    <subgroup name=\"Format\" defchild=\"p0\"/>\n";
            for (int p = 0; p < 250; ++p, ++products) {
                // Ids restart in every group, p0 to p249, so a product is identified only together
                // with its group; defchild "p0" therefore exists in each.
                const std::string id = "p" + std::to_string(p);
                t += "    <product id=\"" + id + "\" dispname=\"Produkt " + id + "\" size=\"10x15\" ratio=\"2-3\"";
                // Odd products are closed at once, even ones get four items: p1 is a single
                // element, p0 holds v0 to v3. That makes 4,000 items in all.
                if (p % 2) {
                    t += "/>\n";
                    continue;
                }
                // The literal is split because a hex escape takes in every hex digit that follows,
                // and the "c" of "che" is one.
                t += ">\n      <subgroup name=\"Oberfl\xc3\xa4" "che\" select=\"radio\" defchild=\"v0\"/>\n";
                for (int v = 0; v < 4; ++v)
                    t += "      <item id=\"v" + std::to_string(v) + "\" dispname=\"Variante " + std::to_string(v) +
                         "\"/>\n";
                t += "    </product>\n";
            }
            t += "  </group>\n";
        }
        return t + "</productsdef>\n";
    }();
    return text;
}

const std::string& CatalogueFile() {
    static const std::string file = [] {
        fs::path folder = platform::files::PrivateTempRoot() / "bench-catalogue";
        fs::create_directories(folder);
        fs::path path = folder / ProductsFileName;
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its path is returned. Binary mode keeps its length equal to the text's, which the
        // byte rates rely on.
        std::ofstream(path, std::ios::binary) << CatalogueText();
        return path.string();
    }();
    return file;
}

void BM_ReadProductsXML(benchmark::State& state) {
    // Fetched before the loop, so that generating and writing the file is not timed.
    const std::string& file = CatalogueFile();
    for (auto _ : state) {
        auto list = ReadProductsXML(file);
        benchmark::DoNotOptimize(list->GetCount());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(CatalogueText().size()));
}
BENCHMARK(BM_ReadProductsXML)->Unit(benchmark::kMillisecond);

void BM_PlainXmlParse(benchmark::State& state) {
    const std::string& file = CatalogueFile();
    for (auto _ : state) {
        // A fresh document for each pass, so its construction and release are part of the measured
        // time.
        pugi::xml_document doc;
        benchmark::DoNotOptimize(doc.load_file(file.c_str()));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(CatalogueText().size()));
}
BENCHMARK(BM_PlainXmlParse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
