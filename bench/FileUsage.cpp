// The picture-usage database behind the thumbnail views' "in use" marks: one
// collection of a 10,000-print cart and a 200-page book (four pictures a page,
// half of them also printed), then 20,000 lookups, present and missing names
// mixed. Goal: the whole under 50 ms.
#include "core/FileUsageDB.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

std::string PictureName(int i) { return "/home/user/Bilder/Urlaub 2026/IMG_" + std::to_string(100000 + i) + ".JPG"; }

void CollectAndLookUp(benchmark::State& state) {
    std::vector<std::string> prints, pages, lookups;
    for (int i = 0; i < 10000; ++i) prints.push_back(PictureName(i));
    for (int i = 0; i < 800; ++i) pages.push_back(PictureName(i % 2 ? i : 20000 + i));
    for (int i = 0; i < 20000; ++i) lookups.push_back(PictureName(i % 3 ? i : 40000 + i));

    TFileUsageDB db;
    db.SetCart([&](TFileUsageDB& d) {
        for (size_t i = 0; i < prints.size(); ++i)
            d.AddUsage(prints[i], {"prints", -1, i % 2 ? "10x15" : "13x18", 1 + static_cast<int>(i % 3)});
    });
    db.SetPhotoBook([&](TFileUsageDB& d) {
        for (size_t i = 0; i < pages.size(); ++i)
            d.AddUsage(pages[i], {"Photobook", static_cast<int>(i / 4), "", 1});
    });
    for (auto _ : state) {
        db.Invalidate();
        int found = 0;
        for (const std::string& name : lookups) found += db.FindFile(name) >= 0;
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(CollectAndLookUp)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
