// The settings files on arbitrary files: the bytes are read as "AppIni.dat"
// (merged over the bundled one, as a data folder's file is), as the region
// file "AppRgn.dat" and as the product texts "ProdTexts.dat", and every setting
// of the key table is read through its reading. Besides the sanitizers'
// findings, a run fails when a reader raises anything but its own errors, or
// when a file that was refused changed the settings in force.
#include "core/AppSettings.h"
#include "core/FileUtils.h"
#include "core/UVOErrors.h"
#include "platform/files/Files.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <typeinfo>

namespace fs = std::filesystem;
using namespace fuzzsupport;

namespace {

template <class F>
bool Own(const char* what, F&& body) {
    try {
        body();
        return true;
    } catch (const Exception&) {
    } catch (const platform::Error&) {
    } catch (const std::exception& e) {
        Fail(std::string(what) + " raised " + typeid(e).name() + ": " + e.what());
    }
    return false;
}

std::string Readings(const TAppSettings& settings) {
    std::string text;
    for (const TSettingKey& key : AppIniKeys()) {
        text += std::string(key.Name) + "=" + settings.GetText(key) + "|" + std::to_string(settings.GetInt(key)) + "|" +
                std::to_string(settings.GetBool(key)) + "|" + std::to_string(settings.GetFloat(key)) + "|" +
                std::to_string(settings.IsOn(key)) + "\n";
    }
    text += settings.GetAppTitle() + "|" + std::to_string(settings.GetEmptyProductsMode()) + "|" +
            std::to_string(settings.GetQualityFactor().Scale) + "|" + std::to_string(settings.GetQualityFactor().Factor);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Start();
    const fs::path data = Scratch() / "settings" / "Data";
    fs::create_directories(data);
    std::string folder;
    RegisterPathPlaceholder(folder, "{Data}", data.string());
    RegisterPathPlaceholder(folder, "{DataLng}", data.string());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path folder = Scratch() / "settings" / "Data";
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const char* source = std::getenv("ALBARO_SOURCE_DIR");
    static const std::string bundled = platform::files::ReadWholeFile(
        (source ? fs::path(source) : fs::current_path()) / "data" / "AppIni.dat");

    TAppSettings settings;
    settings.MergeData(bundled);
    const std::string listed = settings.Text();
    // The readings follow from the values alone: a refused file leaves the values as they were.
    if (!Own("AppIni.dat", [&] { settings.MergeData(bytes); }) && settings.Text() != listed)
        Fail("a refused settings file changed the settings");
    Readings(settings);

    // The region file and the product texts, from the data folder.
    for (const char* name : {"AppRgn.dat", "ProdTexts.dat"}) WriteBytes(folder / name, data, size);
    Own("AppRgn.dat", [&] { GetRegionRule(settings, "pattern"); });
    Own("AppRgn.dat", [&] { SelectRegionExt("{Data}\\AppRgn.dat", (Scratch() / "settings").string()); });
    ProductTexts().Clear();
    Own("ProdTexts.dat", [&] { LoadProductTexts("ProdTexts.dat"); });
    for (int i = 0; i < ProductTexts().Count() && i < 50; ++i) GetProductText(ProductTexts().Names(i));
    ProductTexts().Clear();
    return 0;
}
