// The online update's answers on arbitrary answers: the package lists of the
// update server's answer and the information page shown in a message box.
// Besides the sanitizers' findings, a run fails when the answer's reader raises
// anything but its own "Could not parse Update-Repsonse!", keeps packages of
// an answer it refused, or when a page keeps an address of a local file.
#include "ordering/update/OnlineUpdate.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <typeinfo>

namespace fs = std::filesystem;
using namespace fuzzsupport;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const fs::path app = Scratch() / "update-answer";
    static const bool made = fs::create_directories(app / "Data") || true;
    (void)made;
    TUpdateApplication update(TUpdateSettings{}, app.string(), {}, (app / "Data").string());
    TUpdateFiles files;
    files.Direct.push_back({"left/over.zip", "", "data", 0, ""});
    try {
        update.ParseResponse(text, files);
    } catch (const Exception& e) {
        if (std::strcmp(e.what(), "Could not parse Update-Repsonse!") != 0) Fail("the answer raised", e.what());
        if (!files.Direct.empty() || !files.Indirect.empty() || !files.Optional.empty())
            Fail("a refused answer left packages");
    } catch (const std::exception& e) {
        Fail(std::string("the answer raised ") + typeid(e).name(), e.what());
    }
    if (!update.LastAnswerText.empty() && (!files.Direct.empty() || !files.Indirect.empty() || !files.Optional.empty()))
        Fail("an answer with an error code left packages");
    for (const TUpdateFileList* list : {&files.Direct, &files.Indirect, &files.Optional})
        for (const TUpdateFileBase& file : *list) TUpdateApplication::IsSafePackageName(file.Name);

    int32_t width = 0, height = 0;
    ReadInfoWindowSize(text, width, height);
    if (width < 0 || height < 0 || width > 1000000 || height > 1000000)
        Fail("an information window of a senseless size", std::to_string(width) + " x " + std::to_string(height));
    const std::string page = NeutralisePageResources(text);
    for (size_t at = 0; at + 5 <= page.size(); ++at)
        if (strncasecmp(page.c_str() + at, "file:", 5) == 0) Fail("a page keeps a local file's address", page);
    return 0;
}
