#pragma once
// What the fuzz drivers share: a private home and scratch folder for the run,
// the bundled catalogue, a small real picture, and the check that ends a run
// with a report the fuzzer keeps.
#include "core/DebugUtils.h"
#include "photobook/ProductItem.h"
#include "photobook/TextMeasurer.h"
#include "platform/graphics/JpegCodec.h"

#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

namespace fuzzsupport {

namespace fs = std::filesystem;

// A folder of this run, below $TMPDIR; the home and the temporary root live in it.
inline const fs::path& Scratch() {
    static const fs::path folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        fs::path f = fs::path(tmp && *tmp == '/' ? tmp : "/tmp") / ("albaro-fuzz-" + std::to_string(::getpid()));
        fs::create_directories(f / "home");
        setenv("ALBARO_HOME", (f / "home").c_str(), 1);
        setenv("TMPDIR", f.c_str(), 1);
        return f;
    }();
    return folder;
}

// Plain XML files that the checks can read; text measured with a fixed advance.
inline void Start() {
    Scratch();
    TDebugSwitches switches;
    switches.DisableEncrypting = true;
    switches.EnableReportLog = false;  // the readers' reports of refused input are expected here
    SetDebugSwitches(switches);
    SetDebugOutputSink([](const std::string&) {});
    SetTextMeasurer(std::make_unique<TFixedAdvanceMeasurer>(0.5));
}

// The bundled "data/Products.dat"; ALBARO_SOURCE_DIR names the checkout.
inline TProductItemList& Catalogue() {
    static const std::unique_ptr<TProductItemList> products = [] {
        const char* source = std::getenv("ALBARO_SOURCE_DIR");
        const fs::path file = (source ? fs::path(source) : fs::current_path()) / "data" / "Products.dat";
        auto list = ReadProductsXML(file.string());
        if (!list) {
            std::fprintf(stderr, "no catalogue at %s: set ALBARO_SOURCE_DIR\n", file.c_str());
            std::abort();
        }
        return list;
    }();
    return *products;
}

// A product the driver names: one the catalogue no longer has would turn every
// input that uses it into a refused one, so the run stops at once instead.
inline TProductItem* Product(const std::string& id) {
    TProductItem* item = nullptr;
    if (!Catalogue().FindById(id, item) || !item) {
        std::fprintf(stderr, "the catalogue has no product \"%s\": the driver names one it no longer has\n", id.c_str());
        std::abort();
    }
    return item;
}

// A small JPEG at file, made again when a run removed it.
inline void EnsurePicture(const fs::path& file) {
    std::error_code ec;
    if (fs::is_regular_file(fs::symlink_status(file, ec))) return;
    fs::remove_all(file, ec);
    fs::create_directories(file.parent_path(), ec);
    QImage image(16, 12, QImage::Format_RGB888);
    image.fill(QColor(90, 120, 200));
    platform::graphics::SaveJpeg(image, file.string(), 80);
}

inline void WriteBytes(const fs::path& file, const uint8_t* data, size_t size) {
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                    static_cast<std::streamsize>(size));
}

// The text with every number in quotes replaced by "#": placements are stored to
// two decimals and re-applied when read, so they may move by a hundredth each
// round; what must stay is everything else.
inline std::string WithoutNumbers(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '"') {
            const size_t end = text.find('"', i + 1);
            const std::string value = text.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
            const bool number = !value.empty() && value.find_first_not_of("-+.0123456789eE") == std::string::npos;
            out += number ? "\"#\"" : "\"" + value + "\"";
            i = end == std::string::npos ? text.size() : end + 1;
        } else {
            out += text[i++];
        }
    }
    return out;
}

// The first line where two texts differ, from each.
inline std::string Difference(const std::string& a, const std::string& b) {
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    const size_t start = a.rfind('\n', at) == std::string::npos ? 0 : a.rfind('\n', at) + 1;
    auto line = [&](const std::string& text) { return text.substr(start, text.find('\n', at) - start); };
    return "before: " + line(a) + "\nafter:  " + line(b);
}

// A broken promise of the readers: reported, and the run ends with the input kept.
[[noreturn]] inline void Fail(const std::string& what, const std::string& detail = {}) {
    std::fprintf(stderr, "fuzz check failed: %s\n%s\n", what.c_str(), detail.c_str());
    std::abort();
}

}  // namespace fuzzsupport
