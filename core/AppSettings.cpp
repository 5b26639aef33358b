/*
 * Merges settings from files, archives or raw bytes into one name=value list and reads them back
 * through typed keys. The merges add to the same list, so the order of the calls decides which
 * value wins. The typed readers start from the raw text and apply the key's default or word only
 * when reading, so an absent key and an empty one look alike to them. The free functions below use
 * the list for the passphrase and region rules, and read the region, product text and expo-mode
 * files themselves.
 */
#include "core/AppSettings.h"

#include "core/DebugUtils.h"
#include "core/FileUtils.h"
#include "core/UserCopies.h"
#include "core/ResStrings.h"
#include "core/StringUtils.h"
#include "core/DataFiles.h"
#include "platform/files/Files.h"

#include <filesystem>
#include <fstream>
#include <mutex>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int ResAppTitle = 62000;  // the built-in title, shared with the start-up texts

// "true"/"false" in any case, or a whole number.
bool ReadBoolean(std::string_view text, bool& value) {
    // On failure the value stays untouched, so a caller can preset it. Whole numbers other than 0
    // count as true.
    if (SameText(text, "true")) {
        value = true;
        return true;
    }
    if (SameText(text, "false")) {
        value = false;
        return true;
    }
    int64_t n = 0;
    if (TryStrToInt64(text, n)) {
        value = n != 0;
        return true;
    }
    return false;
}

std::string DataFile(const std::string& placeholder, const std::string& name) {
    return platform::files::FromDataPath(ExpandPathPlaceholder(placeholder + "\\" + name));
}

}  // namespace

const std::vector<TSettingKey>& AppIniKeys() {
    // Expands the same macro table that defines the AppIni constants, so a key added there appears
    // here too, in table order.
    static const std::vector<TSettingKey> keys = {
#define ALBARO_APPINI_ENTRY(id, name, reading, def, word) AppIni::id,
        ALBARO_APPINI_KEYS(ALBARO_APPINI_ENTRY)
#undef ALBARO_APPINI_ENTRY
    };
    return keys;
}

std::string TAppSettings::GetText(const TSettingKey& key) const {
    auto value = Value(key);
    return value.empty() ? std::string(key.Default) : value;
}

int32_t TAppSettings::GetInt(const TSettingKey& key) const {
    const int32_t def = StrToIntDef(key.Default, 0);
    auto value = Value(key);
    // Only a text that is present but malformed is reported: for a default of 800, "80o" gives 800
    // and a report line, while an empty text falls through to the plain reading and gives 800
    // silently.
    if (key.Reading == TSettingReading::WindowSize && !value.empty()) {
        int32_t n = 0;
        if (TryStrToInt(value, n))
            return n;
        // A window size that is no number must not stop the start.
        WriteReport("Setting \"" + std::string(key.Name) + "\" is no number (\"" + value + "\"), using " +
                    std::to_string(def));
        return def;
    }
    return StrToIntDef(value, def);
}

bool TAppSettings::GetBool(const TSettingKey& key) const {
    bool def = false;
    // An empty default is no boolean and leaves this false. With the default "true", the text "0"
    // gives false and "maybe" gives true.
    ReadBoolean(key.Default, def);
    bool value = def;
    return ReadBoolean(Value(key), value) ? value : def;
}

double TAppSettings::GetFloat(const TSettingKey& key) const {
    // Defaults are written in the key table with a point, whatever separator the user has; only
    // the setting's own text follows the user's.
    const double def = StrToFloatDef(key.Default, 0.0, '.');
    return StrToFloatDef(Value(key), def, UserDecimalSeparator());
}

bool TAppSettings::IsOn(const TSettingKey& key) const {
    auto value = Value(key);
    switch (key.Reading) {
    // An absent setting reads as "", which differs from "0" and so counts as on.
    case TSettingReading::NotZero: return value != "0";
    case TSettingReading::ExactText: return value == key.Word;
    case TSettingReading::AnyCase: return SameText(value, key.Word);
    case TSettingReading::Boolean: return GetBool(key);
    default: return !value.empty();
    }
}

std::string TAppSettings::GetAppTitle() const {
    auto title = Value(AppIni::AppTitle);
    return title.empty() ? ResString(ResAppTitle) : title;
}

int TAppSettings::GetEmptyProductsMode() const {
    // Takes the raw text and not the table's default; an absent setting ends in mode 1 through the
    // last return.
    auto value = Value(AppIni::AllowEmptyProductsInCart);
    if (SameText(value, "False") || SameText(value, "Delete"))
        return 2;
    if (SameText(value, "Allow"))
        return 0;
    return 1;
}

TAppSettings::TQualityFactor TAppSettings::GetQualityFactor() const {
    auto value = Value(AppIni::QualityFactor);
    if (SameText(value, "dorell"))
        return {1, 1.0};
    if (SameText(value, "tov"))
        return {2, 1.0};
    return {0, value.empty() ? 1.0 : StrToFloatDefAllSep(value, 1.0)};
}

void TAppSettings::MergeFile(const std::string& fileName) {
    ReadIniFile(*this, fileName);
}

void TAppSettings::MergeFolder(const std::string& folder, const TArchiveReader& fromArchive) {
    if (!folder.empty()) {
        auto file = fs::path(ReadablePath(platform::files::ResolveCaseInsensitive(
            fs::path(platform::files::FromDataPath(ExpandPathPlaceholder(folder))) / "AppIni.dat").string()));
        // A file in the folder wins and the archive is not asked. An empty folder name goes
        // straight to the archive, and when that gives nothing either, the list stays as it was.
        if (fs::is_regular_file(file)) {
            MergeFile(file.string());
            return;
        }
    }
    if (fromArchive)
        if (auto data = fromArchive())
            MergeData(*data);
}

void TAppSettings::MergeData(std::string_view data) {
    XMLDocument doc;
    ReadXMLDocumentFromStream(data, doc);
    IniDocumentToStrings(*this, doc);
}

void TakeOverScramblerKey(const TAppSettings& settings) {
    auto key = settings.Value(AppIni::GlobalXOrKey);
    if (key.empty())
        WriteReport("Setting \"GlobalXOrKey\" is empty; the data-file passphrase in force is kept");
    else
        SetScramblerKey(key);
    // Marked as set in both cases, also when the setting was empty and the old passphrase stays.
    SetScramblerKeySet(true);
}

namespace {

// The "region" elements of the region file's "regions", in document order.
std::vector<XMLNode> Regions(const XMLDocument& doc) {
    auto root = doc.DocumentElement();
    if (!root)
        return {};
    // The "regions" element may be the root itself or a direct child of it; without either the
    // result is empty.
    auto regions = root.Name() == "regions" ? root : root.ChildElement("regions");
    std::vector<XMLNode> out;
    if (regions)
        for (auto& r : regions.ChildElements())
            if (r.Name() == "region")
                out.push_back(r);
    return out;
}

}  // namespace

std::string GetRegionRule(const TAppSettings& settings, const std::string& name) {
    auto file = DataFile("{Data}", "AppRgn.dat");
    if (fs::exists(file)) {
        XMLDocument doc;
        ReadXMLDocument(file, doc);
        auto regions = Regions(doc);
        // Only the first region counts. A missing region, "zip" element or attribute falls through
        // to the settings, while an attribute that is present wins even when its text is empty.
        if (!regions.empty())
            if (auto zip = regions.front().ChildElement("zip"))
                if (auto value = zip.Attribute(name))
                    return *value;
    }
    return settings.Values(name);
}

std::string SelectRegionExt(const std::string& appRgnFile, const std::string& programFolder) {
    if (!fs::exists(platform::files::FromDataPath(ExpandPathPlaceholder(appRgnFile))))
        return {};
    XMLDocument doc;
    ReadXMLDocument(appRgnFile, doc);
    std::string last;
    for (const auto& region : Regions(doc)) {
        // Kept after the loop as the fallback. For the regions "de" and "at", an existing Data.de
        // gives "de"; with neither folder the result is "at". A last region without an extension
        // makes the fallback empty.
        last = region.Attribute("ext").value_or("");
        if (!last.empty() && fs::is_directory(fs::path(programFolder) / ("Data." + last)))
            return last;
    }
    return last;
}

TStringList& ProductTexts() {
    static TStringList texts;
    return texts;
}

void LoadProductTexts(const std::string& fileName) {
    ReadIniFile(ProductTexts(), "{Data}\\" + fileName);
    // The language file is read second so that its texts replace those of the same key from the
    // data folder.
    if (fs::exists(DataFile("{Data}", "AppRgn.dat")))
        ReadIniFile(ProductTexts(), "{DataLng}\\" + fileName);
}

std::string GetProductText(const std::string& key) {
    auto& texts = ProductTexts();
    int i = texts.IndexOfName(key);
    // Only a key that is not in the list falls back to its own name; an entry that is found
    // returns its text as it is.
    return i < 0 ? key : texts.ValueFromIndex(i);
}

std::string ReadExpoMode() {
    // The file system calls below may throw, for instance on a folder that cannot be examined; the
    // catch turns that into "no expo mode".
    try {
        auto file = DataFile("{Data}", "ExpoMode.dat");
        std::ifstream in(file);
        std::string line;
        if (!in || !std::getline(in, line))
            return {};
        line = Trim(line);
        if (line.empty())
            return {};
        auto folder = platform::files::FromDataPath(line);
        // A folder without its owner's write permission is read-only, also for a user
        // (root) whom the system would let write into it.
        if (!fs::is_directory(folder) || ::access(folder.c_str(), W_OK) != 0 ||
            (fs::status(folder).permissions() & fs::perms::owner_write) == fs::perms::none)
            return {};
        // The folder cannot be empty here, because an empty path is no directory, so back() has a
        // character to read.
        if (folder.back() != '/')
            folder += '/';
        return folder;
    } catch (...) {
        return {};
    }
}
