/*
 * Switches the program's texts between the built-in ones and those of a language pack, and also
 * produces packs from text tables. A pack file is read into a TResModule, its header version is
 * compared with the program's, and only then does it become the source that resource string
 * lookups ask. One TKLocUtils object, reached through GetLocUtils, holds the pack in force under a
 * mutex. In the other direction, ParseTextTable yields header data and texts, which
 * BuildLanguagePack turns into the same byte layout the loader expects, so both sides must change
 * together.
 */
#include "core/Language.h"

#include "core/ResStrings.h"
#include "core/StringUtils.h"
#include "platform/base/Utf8.h"
#include "platform/base/Windows1252.h"
#include "platform/files/Files.h"
#include "platform/process/Process.h"

#include <cstring>
#include <filesystem>
#include <mutex>

namespace {

// Eight characters without a terminating zero, so each use has to pass the length 8 along.
constexpr char PackMagic[8] = {'A', 'L', 'B', 'L', 'N', 'G', '0', '1'};
const char* const LibHeaderName = "VIZ_LIBSETTINGS_";
const char* const ExeHeaderName = "VIZ_EXESETTINGS_";
const char* const StringTableName = "STRINGTABLE";

// Reads little-endian fields; running past the end is the class library's read error.
class Reader {
public:
    explicit Reader(std::string_view data) : data_(data) {}
    size_t Position() const { return pos_; }
    size_t Size() const { return data_.size(); }
    // Returns a view into the caller's buffer, which must outlive it. The check subtracts instead
    // of adding to pos_, so a huge length from a damaged file cannot wrap round; pos_ never
    // exceeds the size.
    std::string_view Bytes(size_t n) {
        if (n > data_.size() - pos_)
            throw EReadError("Stream read error");
        auto out = data_.substr(pos_, n);
        pos_ += n;
        return out;
    }
    uint16_t U16() {
        auto b = Bytes(2);
        // The casts to uint8_t keep bytes from 0x80 up from being sign-extended where char is
        // signed. The bytes 2D 04 give 0x042D, which is 1069.
        return static_cast<uint16_t>(uint8_t(b[0]) | (uint8_t(b[1]) << 8));
    }
    uint32_t U32() {
        auto b = Bytes(4);
        // Each byte is widened to uint32_t before shifting, as a top byte of 0x80 or more would
        // not fit a signed int after a shift by 24.
        return uint32_t(uint8_t(b[0])) | (uint32_t(uint8_t(b[1])) << 8) | (uint32_t(uint8_t(b[2])) << 16) |
               (uint32_t(uint8_t(b[3])) << 24);
    }

private:
    std::string_view data_;
    size_t pos_ = 0;
};

void PutU16(std::string& out, uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Walks the code units in pairs of bytes and joins surrogate pairs into one character; an odd last
// byte is ignored.
std::string Utf16LeToUtf8(std::string_view bytes) {
    std::string out;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char32_t c = uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8);
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
            char32_t low = uint8_t(bytes[i + 2]) | (uint8_t(bytes[i + 3]) << 8);
            if (low >= 0xDC00 && low < 0xE000) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of 2
                // below skips the low half, which the loop would otherwise read as a character of
                // its own.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        platform::AppendUtf8(out, c);
    }
    return out;
}

// UTF-8 to UTF-16LE code units; M is their count.
std::string Utf8ToUtf16Le(std::string_view text, uint16_t& units) {
    std::string out;
    units = 0;
    // Counts code units, not bytes, because the header record stores the native name's length that
    // way; a character beyond U+FFFF counts as two.
    auto put = [&](char32_t u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
        ++units;
    };
    for (size_t i = 0; i < text.size();) {
        auto b = uint8_t(text[i]);
        char32_t c;
        // The lead byte's top bits give the sequence length: C3 >> 5 is 6, so C3 BC is two bytes
        // long and decodes to (3 << 6) | 0x3C = 0xFC.
        size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 4;
        // A sequence cut off by the end of the text is taken as a single byte, which keeps the
        // loop below from reading past the end.
        if (i + len > text.size())
            len = 1;
        c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        for (size_t k = 1; k < len; ++k)
            c = (c << 6) | (uint8_t(text[i + k]) & 0x3F);
        i += len;
        if (c >= 0x10000) {
            // Splits the character into a surrogate pair: 0x1F600 leaves 0xF600, whose upper bits
            // give D83D and whose lower ten give DE00.
            c -= 0x10000;
            put(0xD800 + (c >> 10));
            put(0xDC00 + (c & 0x3FF));
        } else {
            put(c);
        }
    }
    return out;
}

// Guards the current_ pointer of TKLocUtils, for both the switch and the readers.
std::mutex locMutex;

}  // namespace

ELULoadResLibError::ELULoadResLibError(const std::string& fileName)
    : ELocUtilsError("Error loading resource file \"" + fileName + "\"") {}

ELUInvalidResLibrary::ELUInvalidResLibrary(const std::string& fileName)
    : ELocUtilsError("Invalid resource file format \"" + fileName + "\"") {}

ELUOutOfVersion::ELUOutOfVersion(const std::string& fileName)
    : ELocUtilsError(fileName.empty()
                         ? std::string("The version of the resource file is invalid. Please, update the file and try again")
                         : "The version of the resource file \"" + fileName +
                               "\" is invalid. Please, update the file and try again") {}

const std::string* TResModule::Find(std::string_view name) const {
    auto it = Resources.find(std::string(name));
    return it == Resources.end() ? nullptr : &it->second;
}

// Checks only the layout; the header record is left to ReadHeader, so a module that loads may
// still be refused later. Every failure to read the file or its fields comes out as
// ELULoadResLibError.
std::shared_ptr<TResModule> TResModule::LoadDataFile(const std::string& fileName) {
    std::string bytes;
    try {
        bytes = platform::files::ReadWholeFile(fileName);
    } catch (const std::exception&) {
        throw ELULoadResLibError(fileName);
    }
    auto module = std::make_shared<TResModule>();
    module->FileName = fileName;
    try {
        Reader r(bytes);
        if (r.Bytes(8) != std::string_view(PackMagic, 8))
            throw ELULoadResLibError(fileName);
        uint32_t count = r.U32();
        for (uint32_t i = 0; i < count; ++i) {
            std::string name(r.Bytes(r.U16()));
            // A resource name that occurs twice keeps its last data.
            module->Resources[name] = std::string(r.Bytes(r.U32()));
        }
        // A pack without a string table still loads, with Strings left empty.
        if (auto* table = module->Find(StringTableName)) {
            Reader t(*table);
            uint32_t texts = t.U32();
            for (uint32_t i = 0; i < texts; ++i) {
                int id = static_cast<int>(t.U32());
                module->Strings[id] = std::string(t.Bytes(t.U32()));
            }
        }
    } catch (const EReadError&) {
        // A damaged pack cannot be loaded at all.
        throw ELULoadResLibError(fileName);
    }
    return module;
}

std::shared_ptr<const TResModule> TResModule::Program() {
    // Built once, on the first call, and shared afterwards. The header goes through
    // BuildHeaderRecord so that ReadHeader can treat the program and a pack alike.
    static const std::shared_ptr<const TResModule> program = [] {
        auto m = std::make_shared<TResModule>();
        m->FileName = platform::process::ProgramFile().string();
        TDLLInfoItem info{ProgramResVersion, ProgramLanguageId, "German (Germany)", "Deutsch", 0};
        m->Resources[ExeHeaderName] = BuildHeaderRecord(false, info);
        return std::shared_ptr<const TResModule>(m);
    }();
    return program;
}

TKLocUtils::TKLocUtils()
    : MainInstance(TResModule::Program()),
      ExePath(platform::process::ProgramFile().string()),
      ResourceFolder(platform::process::ProgramFolder().string()) {}

void TKLocUtils::LoadByExtension(const std::string& ext) {
    auto name = std::filesystem::path(ExePath).filename();
    name.replace_extension("." + ext);
    // Our program file has no extension: the language extension is simply appended.
    LoadByFile((std::filesystem::path(ResourceFolder) / name).string());
}

void TKLocUtils::LoadByFile(const std::string& fileName) {
    if (fileName.empty()) {
        SetResourceInstance(nullptr);
        return;
    }
    auto library = TResModule::LoadDataFile(fileName);
    // On any refusal the loaded pack is simply dropped; the texts in force stay.
    if (!IsSameVersion(*MainInstance, *library))
        throw ELUOutOfVersion(fileName);
    SetResourceInstance(std::move(library));
}

// Fills info field by field, so after an exception it may hold part of the new values.
void TKLocUtils::ReadHeader(const TResModule& module, bool isLibrary, TDLLInfoItem& info) const {
    const char* name = isLibrary ? LibHeaderName : ExeHeaderName;
    const char* magic = isLibrary ? "LDLL" : "KEXE";
    const std::string* data = module.Find(name);
    if (!data)
        throw ELUInvalidResLibrary(module.FileName);
    // A header record cut short fails with the stream's read error.
    Reader r(*data);
    if (r.Bytes(4) != magic)
        throw ELUInvalidResLibrary(module.FileName);
    info.Version = static_cast<int32_t>(r.U32());
    info.LanguageId = r.U16();
    // The language name's length counts bytes, whereas the native name's below counts two-byte
    // units and is doubled.
    info.LanguageName = platform::Windows1252ToUtf8(r.Bytes(r.U16()));
    uint16_t m = r.U16();
    info.NativeName = Utf16LeToUtf8(r.Bytes(size_t(m) * 2));
    info.Extra = 0;
    // With exactly 4 bytes left there is only the reserved field and Extra stays 0; with 8 left
    // the last four are read as Extra.
    if (r.Position() + 4 < r.Size()) {
        r.Bytes(4);
        info.Extra = static_cast<int32_t>(r.U32());
    }
}

bool TKLocUtils::IsSameVersion(const TResModule& module, const TResModule& library) const {
    TDLLInfoItem program, lib;
    // Only the program's own module, recognised by its address, is read with the program header;
    // any other module passed here must carry the library header.
    ReadHeader(module, &module != MainInstance.get(), program);
    ReadHeader(library, true, lib);
    return program.Version == lib.Version;
}

void TKLocUtils::SetResourceInstance(std::shared_ptr<const TResModule> library) {
    {
        // The lock covers just the pointer and is released before the text source is set.
        std::lock_guard lock(locMutex);
        current_ = library;
    }
    if (!library) {
        SetResStringSource(nullptr);
        return;
    }
    // The lambda holds its own reference, so the pack's texts stay alive as long as this source is
    // installed, even after current_ has moved on. An id the pack lacks yields nullopt instead of
    // an empty text.
    SetResStringSource([library](int id) -> std::optional<std::string> {
        auto it = library->Strings.find(id);
        if (it == library->Strings.end())
            return std::nullopt;
        return it->second;
    });
}

std::shared_ptr<const TResModule> TKLocUtils::CurrentLibrary() const {
    // The caller gets a shared reference, so the pack stays valid for it even if another one is
    // put in force meanwhile.
    std::lock_guard lock(locMutex);
    return current_;
}

TKLocUtils& GetLocUtils() {
    static TKLocUtils instance;
    return instance;
}

// Writes the fields in the order ReadHeader takes them. Both names are converted first, since
// their lengths precede them in converted form.
std::string BuildHeaderRecord(bool isLibrary, const TDLLInfoItem& info) {
    std::string out = isLibrary ? "LDLL" : "KEXE";
    PutU32(out, static_cast<uint32_t>(info.Version));
    PutU16(out, info.LanguageId);
    auto name = platform::Utf8ToWindows1252(info.LanguageName);
    PutU16(out, static_cast<uint16_t>(name.size()));
    out += name;
    uint16_t units = 0;
    auto native = Utf8ToUtf16Le(info.NativeName, units);
    PutU16(out, units);
    out += native;
    PutU32(out, 0);  // reserved
    // Extra is written even when it is 0, so records built here always have 8 bytes after the
    // native name.
    PutU32(out, static_cast<uint32_t>(info.Extra));
    return out;
}

// The texts go out in ascending id order, as the map holds them; with no texts the table is just a
// count of zero.
std::string BuildLanguagePack(const TDLLInfoItem& info, const std::map<int, std::string>& texts) {
    std::string table;
    PutU32(table, static_cast<uint32_t>(texts.size()));
    for (const auto& [id, text] : texts) {
        PutU32(table, static_cast<uint32_t>(id));
        PutU32(table, static_cast<uint32_t>(text.size()));
        table += text;
    }
    std::string out(PackMagic, 8);
    // Must equal the number of entries in the list below, because the loader reads exactly this
    // many resources.
    PutU32(out, 2);
    for (const auto& [name, data] : {std::pair<std::string, std::string>{LibHeaderName, BuildHeaderRecord(true, info)},
                                     std::pair<std::string, std::string>{StringTableName, table}}) {
        PutU16(out, static_cast<uint16_t>(name.size()));
        out += name;
        PutU32(out, static_cast<uint32_t>(data.size()));
        out += data;
    }
    return out;
}

// Later header lines overwrite earlier ones of the same key, but a repeated text id is an error.
TTextTable ParseTextTable(std::string_view text) {
    TTextTable table;
    size_t lineNo = 0;
    for (const auto& raw : SplitString(text, "\n")) {
        // Counted before blank and comment lines are skipped, so the number in an error message
        // includes them.
        ++lineNo;
        std::string line = raw;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Trim serves only to detect blank lines; the line itself keeps its spaces, so a "#" marks
        // a comment only in the first column.
        if (Trim(line).empty() || line[0] == '#')
            continue;
        auto fail = [&](const std::string& why) {
            throw Exception("text table line " + std::to_string(lineNo) + ": " + why);
        };
        if (line[0] == '@') {
            auto space = line.find(' ');
            // For "@version 1069" the space is at index 8, so 7 characters from index 1 give
            // "version". Without a space the whole rest is the key and the value is empty.
            std::string key = line.substr(1, space == std::string::npos ? std::string::npos : space - 1);
            std::string value = space == std::string::npos ? "" : Trim(line.substr(space + 1));
            int32_t number = 0;
            if (key == "name")
                table.Info.LanguageName = value;
            else if (key == "native")
                table.Info.NativeName = value;
            else if ((key == "version" || key == "language" || key == "extra") && TryStrToInt(value, number)) {
                if (key == "version")
                    table.Info.Version = number;
                else if (key == "language")
                    table.Info.LanguageId = static_cast<uint16_t>(number);
                else
                    table.Info.Extra = number;
            } else {
                fail("unknown header field or value \"" + line + "\"");
            }
            continue;
        }
        auto tab = line.find('\t');
        int32_t id = 0;
        // Only the first tab separates id and text; later ones belong to the text.
        if (tab == std::string::npos || !TryStrToInt(line.substr(0, tab), id) || id < 0)
            fail("expected <id><TAB><text>");
        std::string value;
        for (size_t i = tab + 1; i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size()) {
                char e = line[++i];
                // Any other escaped character stands for itself, so a doubled backslash gives one.
                // A single backslash at the end of the line has nothing to escape and is kept.
                value += e == 'n' ? '\n' : e == 't' ? '\t' : e;
            } else {
                value += line[i];
            }
        }
        if (!table.Texts.emplace(id, value).second)
            fail("id " + std::to_string(id) + " twice");
    }
    return table;
}
