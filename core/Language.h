#pragma once
// The language library: a language pack beside the program file replaces the
// program's built-in German texts.
//
// A pack is pure data (loading it never runs code), named like the program file
// with the language extension ("albaro.ENU" beside "albaro"). Layout, little-endian:
//   8 bytes   "ALBLNG01"
//   u32       number of resources
//   per resource: u16 name length, name (ASCII), u32 size, the resource's bytes
// Resources: "VIZ_LIBSETTINGS_", the header record (below), and "STRINGTABLE":
//   u32 count, then per text: u32 id, u32 length, the text (UTF-8).
// Header record: "LDLL" (the program's own: "KEXE"), i32 version, u16 language id,
// u16 N, N bytes language name (Windows-1252), u16 M, 2M bytes native name (UTF-16LE),
// 4 bytes reserved, i32 extra value (present only when more than 4 bytes follow the native name).
#include "core/SysUtils.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

constexpr int32_t ProgramResVersion = 1069;
constexpr uint16_t ProgramLanguageId = 1031;

class ELocUtilsError : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "ELocUtilsError"; }
};
class ELULoadResLibError : public ELocUtilsError {
public:
    explicit ELULoadResLibError(const std::string& fileName);
    const char* ClassName() const noexcept override { return "ELULoadResLibError"; }
};
class ELUInvalidResLibrary : public ELocUtilsError {
public:
    explicit ELUInvalidResLibrary(const std::string& fileName);
    const char* ClassName() const noexcept override { return "ELUInvalidResLibrary"; }
};
class ELUOutOfVersion : public ELocUtilsError {
public:
    explicit ELUOutOfVersion(const std::string& fileName = {});
    const char* ClassName() const noexcept override { return "ELUOutOfVersion"; }
};

struct TDLLInfoItem {
    int32_t Version = 0;
    uint16_t LanguageId = 0;
    std::string LanguageName;  // UTF-8
    std::string NativeName;    // UTF-8
    int32_t Extra = 0;
};

// A module's named resources: the program's own, or those of a loaded pack.
class TResModule {
public:
    std::string FileName;
    std::map<std::string, std::string> Resources;
    std::unordered_map<int, std::string> Strings;  // from "STRINGTABLE"

    const std::string* Find(std::string_view name) const;
    // Reads a pack file. Throws ELULoadResLibError when it is missing or no pack.
    static std::shared_ptr<TResModule> LoadDataFile(const std::string& fileName);
    // The program module: its header "VIZ_EXESETTINGS_" and no texts of its own.
    static std::shared_ptr<const TResModule> Program();
};

class TKLocUtils {
public:
    TKLocUtils();

    std::shared_ptr<const TResModule> MainInstance;
    std::string ExePath;         // the program file
    std::string ResourceFolder;  // where packs are looked for: the program folder

    // ResourceFolder + the program file's name with "." + ext in place of its extension.
    void LoadByExtension(const std::string& ext);
    // "" goes back to the built-in texts. A pack of another version or format is
    // refused, and the texts in force stay.
    void LoadByFile(const std::string& fileName);
    void ReadHeader(const TResModule& module, bool isLibrary, TDLLInfoItem& info) const;
    bool IsSameVersion(const TResModule& module, const TResModule& library) const;
    // Makes the library (nullptr: the program itself) the source of the texts;
    // a library in force before is released.
    void SetResourceInstance(std::shared_ptr<const TResModule> library);
    // The library in force; nullptr while the built-in texts apply.
    std::shared_ptr<const TResModule> CurrentLibrary() const;

private:
    std::shared_ptr<const TResModule> current_;
};

TKLocUtils& GetLocUtils();

// The header record's bytes, as a pack carries them.
std::string BuildHeaderRecord(bool isLibrary, const TDLLInfoItem& info);
// A whole pack file's bytes.
std::string BuildLanguagePack(const TDLLInfoItem& info, const std::map<int, std::string>& texts);

// A text table: "@version 1069", "@language 1033", "@name ...", "@native ...",
// "@extra 0" lines for the header; "<id><TAB><text>" lines for the texts, with
// \n, \t and \\ escapes; "#" lines are comments. Throws Exception naming the
// line for anything else.
struct TTextTable {
    TDLLInfoItem Info;
    std::map<int, std::string> Texts;
};
TTextTable ParseTextTable(std::string_view text);
