// Reading and writing a 5 MB data file in each container form, in MB/s, beside
// the XML library's own parse of the same plain text, which is the limit for
// plain files: our reader should stay within twice its time.
#include "core/DataFiles.h"
#include "platform/files/Files.h"
#include "platform/zip/Zip.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// Built on the first call and kept for the whole run, so the benchmarks that use it share one text
// and its construction is paid once.
const std::string& PlainText() {
    static const std::string text = [] {
        std::string t = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<products>\n";
        // The size is tested before each product, so the text ends on a whole product, slightly
        // above 5 MB.
        for (int i = 0; t.size() < 5 * 1024 * 1024; ++i) {
            t += "  <product id=\"P" + std::to_string(i) + "\" group=\"10.20." + std::to_string(i % 97) +
                 "\" price=\"" + std::to_string(i % 1000) + ".95\" active=\"True\">\n";
            // The literal is split before the "e" because a hex escape takes every hex digit that
            // follows, and \x9fe would not fit in a char.
            t += "    <name>Fotobuch Gr\xc3\xb6\xc3\x9f" "e " + std::to_string(i) + "</name>\n";
            t += "    <size width=\"210.5\" height=\"297\" unit=\"mm\"/>\n";
            t += "  </product>\n";
        }
        return t + "</products>\n";
    }();
    return text;
}

fs::path Folder() {
    static const fs::path folder = [] {
        fs::path f = platform::files::PrivateTempRoot() / "bench-datafiles";
        fs::create_directories(f);
        return f;
    }();
    return folder;
}

std::string ZipContainer(bool longMagic) {
    auto zip = platform::zip::BuildArchive({{"data.xml", PlainText()}});
    // The magic replaces as many leading bytes of the archive as it is long, 8 or 4, so everything
    // behind it keeps its offset.
    return longMagic ? std::string("ZQCr\x3e\xa9\x68\xf4", 8) + zip.substr(8) : "ZQCz" + zip.substr(4);
}

// The file of a container form, written once.
std::string FormFile(int form) {
    static const char* names[] = {"plain.xml", "scrambled.dat", "encrypted.dat", "zipped.dat", "zipped-long.dat"};
    fs::path file = Folder() / names[form];
    // A file already there is reused as it is; after a change to the text or the writer, delete it
    // to measure the new form.
    if (!fs::exists(file)) {
        if (form >= 3) {
            platform::files::WriteFileAtomically(file, ZipContainer(form == 4));
        } else {
            auto doc = XMLDocument::Parse(PlainText());
            SaveXMLDocument(doc, file.string(), form != 0, false, form == 2 ? 1 : 0);
        }
    }
    return file.string();
}

void PugixmlParse(benchmark::State& state) {
    const auto& text = PlainText();
    for (auto _ : state) {
        // The document is local to the loop, so each iteration also times freeing the tree.
        pugi::xml_document doc;
        benchmark::DoNotOptimize(doc.load_buffer(text.data(), text.size()));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void Read(benchmark::State& state) {
    auto file = FormFile(static_cast<int>(state.range(0)));
    auto size = fs::file_size(file);
    for (auto _ : state) {
        XMLDocument doc;
        ReadXMLDocument(file, doc);
        benchmark::DoNotOptimize(doc);
    }
    // Counts the bytes on disk, so a zipped form's rate refers to compressed data; compare forms
    // by time.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

void Write(benchmark::State& state) {
    int form = static_cast<int>(state.range(0));
    auto doc = XMLDocument::Parse(PlainText());
    auto file = (Folder() / "written.dat").string();
    for (auto _ : state) {
        // The zipped forms time building the archive from the text and leave doc unused; the
        // others time saving the parsed document.
        if (form >= 3)
            platform::files::WriteFileAtomically(file, ZipContainer(form == 4));
        else
            SaveXMLDocument(doc, file, form != 0, false, form == 2 ? 1 : 0);
    }
    // Counts the plain text for every form, unlike Read.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(PlainText().size()));
}

}  // namespace

BENCHMARK(PugixmlParse)->Unit(benchmark::kMillisecond);
// 0 plain, 1 scrambled, 2 DES-encrypted, 3 zipped, 4 zipped with the long magic.
BENCHMARK(Read)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(Write)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
