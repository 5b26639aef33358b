#include "ordering/cart/LegacyCart.h"

#include "core/StringUtils.h"
#include "core/SysUtils.h"
#include "core/UVOErrors.h"
#include "photobook/PhotoBookFiles.h"
#include "platform/base/Windows1252.h"
#include "platform/files/Files.h"

#include <algorithm>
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

bool Taken(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// The cart file the import saves: "<name>.psc" beside the legacy file, or, where a cart
// of that name (or its files folder) is there already, "<name> (2).psc" and on: the
// customer's cart and its pictures stay as they are.
std::string FreeCartFile(const fs::path& folder, const std::string& name) {
    for (int n = 1;; ++n) {
        const std::string base = n == 1 ? name : name + " (" + std::to_string(n) + ")";
        const std::string file = (folder / (base + "." + kCartFileExt)).string();
        if (!Taken(file) && !Taken(GetDocFilesFolder(file))) return file;
    }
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
            // A repeated section adds to the first.
            const auto [at, added] = index_.try_emplace(LowerCase(name), sections_.size());
            if (added) sections_.push_back({name, {}});
            current = &sections_[at->second];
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

const TLegacyIniFile::TSection* TLegacyIniFile::FindSection(const std::string& section) const {
    const auto at = index_.find(LowerCase(section));
    return at == index_.end() ? nullptr : &sections_[at->second];
}

const std::string* TLegacyIniFile::Find(const std::string& section, const std::string& name) const {
    const TSection* s = FindSection(section);
    if (!s) return nullptr;
    for (const auto& [key, value] : s->Values)
        if (SameText(key, name)) return &value;
    return nullptr;
}

std::vector<int32_t> TLegacyIniFile::NumberedSections(int32_t limit) const {
    std::vector<int32_t> numbers;
    for (const TSection& s : sections_) {
        int32_t n = 0;
        if (TryStrToInt(s.Name, n) && n >= 0 && n < limit && std::to_string(n) == s.Name) numbers.push_back(n);
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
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

    // A picture the legacy file names anywhere counts only when it is one this
    // program can read: the save would copy it, and an order send it.
    auto setPicture = [](TPhotoDef& photo, const TPhotoDef::TPhotoSource& source) {
        photo.SetPhoto(source);
        if (photo.PixelWidth <= 0 || photo.PixelHeight <= 0) photo.HasFile = false;
    };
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
        // Only the sections the file holds are visited: a count of two thousand
        // million in a short file must not keep the import busy. A missing
        // section is an item without lines, which prints skip; a photo product
        // cannot be one, so the first gap is read (and fails) as before.
        std::vector<int32_t> numbers;
        if (account == 0 || account == 1 || account == 2) numbers = ini.NumberedSections(count);
        if (account == 1) {
            size_t gap = 0;
            while (gap < numbers.size() && numbers[gap] == static_cast<int32_t>(gap)) ++gap;
            numbers.resize(gap);
            if (static_cast<int32_t>(gap) < count) numbers.push_back(static_cast<int32_t>(gap));
        }
        for (const int32_t n : numbers) {
            const std::string section = std::to_string(n);
            const std::vector<std::string> quantities = SplitCommas(ini.ReadString(section, "Quantity", ""));
            const std::vector<std::string> products = SplitCommas(ini.ReadString(section, "Product", ""));
            const int32_t lines = ini.ReadInteger(section, "Items", 0);
            const std::string picture = PictureName(ini.ReadString(section, "Filename", ""), legacyFolder);
            const std::string original = PictureName(ini.ReadString(section, "OrigFilename", ""), legacyFolder);
            const TPhotoDef::TPhotoSource source{picture, original, false, "", paOutsideDefault};
            if (account == 0 || account == 2) {
                // A line count beyond the lists the section holds fails at the
                // first line it lacks, without room made for the rest.
                const int32_t held =
                    static_cast<int32_t>(std::min<size_t>({products.size(), quantities.size(), INT32_MAX}));
                auto item = std::make_unique<TPrintCartItemData>();
                item->SetLineCount(std::min(lines, held));
                for (int32_t i = 0; i < lines; ++i) {
                    TProductItem* product = find(At(products, static_cast<size_t>(i), "Product"), teaser);
                    const std::string& quantity = At(quantities, static_cast<size_t>(i), "Quantity");
                    item->Lines[static_cast<size_t>(i)].Product = product;
                    item->Lines[static_cast<size_t>(i)].Quantity = BoundedPrintQuantity(StrToInt(quantity));
                }
                if (lines <= 0) continue;  // an item without lines has nothing to order
                item->SetProductItem(item->Lines[0].Product);
                setPicture(*item->GetPictureDef()->Photo, source);
                copies.push_back({picture, original, item->GetPictureDef()->Photo.get()});
                scratch.AddItem(std::move(item));
            } else if (account == 1) {
                TProductItem* product = find(At(products, 0, "Product"), false);
                auto item = std::make_unique<TProductCartItemData>(product);
                item->SetProductItem(product);
                item->Lines[0].Quantity = BoundedItemQuantity(StrToInt(At(quantities, 0, "Quantity")));
                TProductPageDef* page = item->GetPageDef();
                TPictureDef* field = nullptr;
                if (page && page->Prints.Count() > 0 && page->Prints[0]->Pictures.Count() > 0)
                    field = page->Prints[0]->Pictures[0];
                if (field) {
                    setPicture(*field->Photo, source);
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
    const std::string cartFile = FreeCartFile(legacyFolder, legacyFile.stem().string());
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
