// The "-F" list file of a start on arbitrary files: the pictures it names, one
// a line, go to the prints (with "-PRINTS" or "-TEASER") or, each as a product
// picture of the product group's default variant, to the products page (with
// "-PRODUCTS" or "-PRODUCTTEASER"), as the main window applies the command line.
// The first byte picks the switch; the rest is the file. A relative line names a
// picture in the start folder; a line whose name holds "nopic" is taken for a file
// that is no picture. Besides the sanitizers' findings, a run fails when the
// pictures that arrive are not the file's picture lines, when the lines naming no
// picture go unmentioned (or are mentioned with none), or when a picture's name
// does not reach the products page whole.
#include "app/Navigation.h"
#include "tests/fuzz/WidgetFuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

using namespace fuzzsupport;

namespace {

struct TCall {
    int32_t Page = 0;
    std::vector<std::string> Arguments;
};

TAppNavigation* navigation = nullptr;
std::vector<TCall> calls;
std::vector<std::string> added;
int adds = 0;
std::vector<std::string> errors;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    StartWidgets(argc, argv);
    navigation = new TAppNavigation;
    navigation->NavigateCallback = [](int32_t page, const std::vector<std::string>& arguments) {
        calls.push_back({page, arguments});
    };
    navigation->AddPrintsToCart = [](const std::vector<std::string>& pictures) {
        added = pictures;
        ++adds;
    };
    navigation->DefaultVariantId = [](const std::string& group) {
        return group == "Lumbrio" ? std::string("Lumbrio.cup.white") : std::string();
    };
    navigation->IsPictureFile = [](const std::string& file) { return file.find("nopic") == std::string::npos; };
    navigation->ShowError = [](const std::string& text) { errors.push_back(text); };
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const char* const switches[] = {"-PRINTS", "-TEASER", "-PRODUCTS", "-PRODUCTTEASER"};
    const int mode = data[0] % 4;
    const fs::path file = Scratch() / "Bilder.txt";
    WriteBytes(file, data + 1, size - 1);
    std::vector<std::string> lines;
    size_t noPictures = 0;
    {
        std::istringstream in(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty()) continue;
            fs::path picture = line;
            if (picture.is_relative()) picture = Scratch() / picture;
            const std::string name = picture.lexically_normal().string();
            if (name.find("nopic") == std::string::npos)
                lines.push_back(name);
            else
                ++noPictures;
        }
    }
    calls.clear();
    added.clear();
    errors.clear();
    adds = 0;
    // Relative, as a start from the customer's folder names it.
    if (!navigation->ApplyCommandLine({switches[mode], "-F", "Bilder.txt"}, "/data/", Scratch()))
        Fail("a start with a list file did nothing");
    if (errors.size() != (noPictures ? 1u : 0u))
        Fail(noPictures ? "lines naming no picture went unmentioned" : "a list file that was there could not be read",
             errors.empty() ? std::string() : errors.front());
    if (mode < 2) {
        if (adds != 1 || added != lines) Fail("the prints got other pictures than the list file's lines");
        return 0;
    }
    if (adds != 0) Fail("pictures of a product list went to the prints");
    if (calls.size() != lines.size()) Fail("not every picture of the list reached the products page");
    for (size_t i = 0; i < lines.size(); ++i) {
        const int32_t page = i + 1 < lines.size() ? pages::ProductPicture : pages::AddProduct;
        if (calls[i].Page != page ||
            calls[i].Arguments != std::vector<std::string>{"Lumbrio.cup.white", lines[i], ""})
            Fail("a picture's name does not reach the products page whole", lines[i]);
    }
    return 0;
}
