#include "ordering/cart/LegacyCart.h"

#include "core/StringUtils.h"
#include "core/SysUtils.h"
#include "core/UVOErrors.h"
#include "photobook/PhotoBookFiles.h"
#include "platform/base/Windows1252.h"
#include "platform/files/Files.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr const char* kPlace = "Base_Cart.LoadOldCart";

std::string Trimmed(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
    return std::string(text.substr(b, e - b));
}

std::vector<std::string> SplitCommas(const std::string& text) {
    std::vector<std::string> parts;
    if (text.empty()) return parts;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        parts.push_back(Trimmed(std::string_view(text).substr(start, comma - start)));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return parts;
}

const std::string& At(const std::vector<std::string>& list, size_t index, const char* what) {
    if (index >= list.size())
        throw EStringListError(std::string("Listenindex überschreitet das Maximum (") + std::to_string(index) +
                               ") in \"" + what + "\"");
    return list[index];
}

// A picture name of the legacy file: backslashes as separators, a relative name
// taken from the legacy file's folder.
std::string PictureName(const std::string& stored, const fs::path& folder) {
    if (stored.empty()) return {};
    fs::path path(platform::files::FromDataPath(stored));
    if (path.is_relative()) path = folder / path;
    return path.lexically_normal().string();
}

struct TWaitCursor {
    explicit TWaitCursor(TCartFileUI& ui) : ui_(ui) { ui_.SetWaitCursor(true); }
    ~TWaitCursor() { ui_.SetWaitCursor(false); }
    TCartFileUI& ui_;
};

}  // namespace

// ---- TLegacyIniFile ---------------------------------------------------------------------

TLegacyIniFile::TLegacyIniFile(std::string_view bytes) {
    const std::string text = platform::Windows1252ToUtf8(bytes);
    TSection* current = nullptr;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = Trimmed(std::string_view(text).substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line[0] == ';') continue;
        if (line.front() == '[') {
            const size_t close = line.find(']');
            const std::string name = Trimmed(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            current = nullptr;
            for (TSection& section : sections_)
                if (SameText(section.Name, name)) current = &section;  // a repeated section adds to the first
            if (!current) {
                sections_.push_back({name, {}});
                current = &sections_.back();
            }
            continue;
        }
        const size_t equals = line.find('=');
        if (!current || equals == std::string::npos) continue;
        std::string value = Trimmed(line.substr(equals + 1));
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        current->Values.emplace_back(Trimmed(line.substr(0, equals)), std::move(value));
    }
}

TLegacyIniFile TLegacyIniFile::FromFile(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in) throw EFOpenError("Die Datei \"" + fileName + "\" kann nicht geöffnet werden.");
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return TLegacyIniFile(bytes);
}

const std::string* TLegacyIniFile::Find(const std::string& section, const std::string& name) const {
    for (const TSection& s : sections_) {
        if (!SameText(s.Name, section)) continue;
        for (const auto& [key, value] : s.Values)
            if (SameText(key, name)) return &value;
        return nullptr;
    }
    return nullptr;
}

bool TLegacyIniFile::ValueExists(const std::string& section, const std::string& name) const {
    return Find(section, name) != nullptr;
}

std::string TLegacyIniFile::ReadString(const std::string& section, const std::string& name,
                                       const std::string& def) const {
    const std::string* value = Find(section, name);
    return value ? *value : def;
}

int32_t TLegacyIniFile::ReadInteger(const std::string& section, const std::string& name, int32_t def) const {
    const std::string* value = Find(section, name);
    int32_t result = def;
    if (!value || !TryStrToInt(*value, result)) return def;
    return result;
}

// ---- LoadOldCart ------------------------------------------------------------------------

bool LoadOldCart(const std::string& fileName, TCart& cart, const TFormatIdLookup& lookup, TCartFileUI& ui) {
    std::error_code ec;
    // 1.
    if (fileName.empty() || !fs::is_regular_file(fileName, ec)) return false;
    TWaitCursor wait(ui);
    const fs::path legacyFile = fs::absolute(fs::path(fileName), ec).lexically_normal();
    const fs::path legacyFolder = legacyFile.parent_path();
    const TLegacyIniFile ini = TLegacyIniFile::FromFile(legacyFile.string());

    // 2.
    const int32_t account = ini.ReadInteger("General", "Account", 0);
    const int32_t count = ini.ReadInteger("General", "Items", 0);
    const bool teaser = account == 2;

    auto find = [&](const std::string& formatId, bool teaserOnly) {
        TProductItem* product = lookup ? lookup(formatId, teaserOnly) : nullptr;
        if (!product)
            throw EUVOException(2, kPlace, "Das Format \"" + formatId + "\" ist nicht bekannt.");
        return product;
    };

    // 3. Into a cart of their own: a failure leaves the user's cart as it was.
    struct TUsageBack {
        TCart& Cart;
        ~TUsageBack() { Cart.RegisterFileUsage(); }
    } usageBack{cart};  // outlives the scratch cart, which takes the usage registry over
    TCart scratch(cart.GetCatalogueSource(), 1);
    struct TCopy {
        std::string LegacyFile;    // "Filename"
        std::string OriginalFile;  // "OrigFilename"
        const TPhotoDef* Photo;
    };
    std::vector<TCopy> copies;
    try {
        for (int32_t n = 0; n < count; ++n) {
            const std::string section = std::to_string(n);
            const std::vector<std::string> quantities = SplitCommas(ini.ReadString(section, "Quantity", ""));
            const std::vector<std::string> products = SplitCommas(ini.ReadString(section, "Product", ""));
            const int32_t lines = ini.ReadInteger(section, "Items", 0);
            const std::string picture = PictureName(ini.ReadString(section, "Filename", ""), legacyFolder);
            const std::string original = PictureName(ini.ReadString(section, "OrigFilename", ""), legacyFolder);
            const TPhotoDef::TPhotoSource source{picture, original, false, "", paOutsideDefault};
            if (account == 0 || account == 2) {
                auto item = std::make_unique<TPrintCartItemData>();
                item->SetLineCount(lines);
                for (int32_t i = 0; i < lines; ++i) {
                    TProductItem* product = find(At(products, static_cast<size_t>(i), "Product"), teaser);
                    item->Lines[static_cast<size_t>(i)].Product = product;
                    item->Lines[static_cast<size_t>(i)].Quantity =
                        StrToInt(At(quantities, static_cast<size_t>(i), "Quantity"));
                }
                if (lines <= 0) continue;  // an item without lines has nothing to order
                item->SetProductItem(item->Lines[0].Product);
                item->GetPictureDef()->Photo->SetPhoto(source);
                copies.push_back({picture, original, item->GetPictureDef()->Photo.get()});
                scratch.AddItem(std::move(item));
            } else if (account == 1) {
                TProductItem* product = find(At(products, 0, "Product"), false);
                auto item = std::make_unique<TProductCartItemData>(product);
                item->SetProductItem(product);
                item->Lines[0].Quantity = StrToInt(At(quantities, 0, "Quantity"));
                TProductPageDef* page = item->GetPageDef();
                TPictureDef* field = nullptr;
                if (page && page->Prints.Count() > 0 && page->Prints[0]->Pictures.Count() > 0)
                    field = page->Prints[0]->Pictures[0];
                if (field) {
                    field->Photo->SetPhoto(source);
                    copies.push_back({picture, original, field->Photo.get()});
                }
                scratch.AddItem(std::move(item));
            }
            // other accounts: the item is skipped
        }
    } catch (const std::exception& e) {
        throw EUVOException::CreateFromException(e, kPlace);
    }

    // 4.
    const std::string cartFile = (legacyFolder / (legacyFile.stem().string() + "." + kCartFileExt)).string();
    scratch.FileName = cartFile;
    scratch.IndexPrint = cart.IndexPrint;
    if (scratch.Save(false, cfWriteFile) == -1) {
        return false;  // the save has told the user; nothing is deleted
    }

    // 5. A legacy copy goes only when it lay in the legacy folder, was a copy
    // of another file and its picture now has its copy in the new files folder.
    const fs::path filesFolder = fs::path(GetDocFilesFolder(cartFile)).lexically_normal();
    std::set<fs::path> doomed;
    for (const TCopy& copy : copies) {
        if (copy.LegacyFile.empty()) continue;
        const fs::path legacy = fs::path(copy.LegacyFile).lexically_normal();
        if (legacy.parent_path() != legacyFolder || copy.LegacyFile == copy.OriginalFile) continue;
        const fs::path now = fs::path(copy.Photo->FileName).lexically_normal();
        if (now.parent_path() != filesFolder || !fs::is_regular_file(now, ec)) continue;
        doomed.insert(legacy);
    }

    const bool wasEmpty = cart.IsEmpty();
    while (!scratch.IsEmpty()) cart.AddItem(scratch.TakeItem(scratch.GetItem(0)));
    if (wasEmpty) cart.FileName = cartFile;  // the file holds exactly this cart
    cart.SetModified(true);

    for (const fs::path& file : doomed)
        if (fs::is_regular_file(fs::symlink_status(file, ec))) fs::remove(file, ec);
    fs::remove(legacyFile, ec);
    return true;
}
