// The language library on arbitrary language packs, and the pack tool's text
// tables: a file that starts with the pack's magic is loaded as the program
// loads a pack beside it, anything else is read as a text table and built into
// a pack. Besides the sanitizers' findings, a run fails when a refused pack
// changed the texts in force, when a pack in force does not give its texts,
// when a pack built from a table does not load with the table's texts, or when
// a reader raises anything but its own errors (and the read error of a header cut short).
#include "core/Language.h"
#include "core/ResStrings.h"
#include "core/ResStringTable.h"
#include "platform/files/Files.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <typeinfo>

namespace fs = std::filesystem;
using namespace fuzzsupport;

namespace {

// Ids of built-in texts that the program shows.
constexpr int kTexts[] = {62000, 62422, 511104, 311712};

// What a pack's text shows: the text itself, unless it fills in other values than the
// built-in text, which then serves in its place.
std::string Expected(int id, const std::string& packText) {
    const std::string builtIn(GermanResString(id).value_or(""));
    return FormatConversions(packText) == FormatConversions(builtIn) ? packText : builtIn;
}

std::string Shown() {
    std::string text;
    for (int id : kTexts) text += ResString(id) + "\n";
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path file = Scratch() / "albaro.ENU";
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    TKLocUtils& loc = GetLocUtils();
    loc.LoadByFile("");
    const std::string builtIn = Shown();

    if (bytes.substr(0, 8) != "ALBLNG01") {
        TTextTable table;
        try {
            table = ParseTextTable(bytes);
        } catch (const Exception&) {
            return 0;  // a line the table does not take
        } catch (const std::exception& e) {
            Fail(std::string("the text table raised ") + typeid(e).name(), e.what());
        }
        table.Info.Version = ProgramResVersion;
        platform::files::WriteFileAtomically(file, BuildLanguagePack(table.Info, table.Texts),
                                             platform::files::Durability::ToSystem);
        try {
            loc.LoadByFile(file.string());
        } catch (const std::exception& e) {
            Fail(std::string("a pack built from a table does not load: ") + e.what());
        }
        for (const auto& [id, text] : table.Texts)
            if (ResString(id) != Expected(id, text)) Fail("a pack built from a table gives another text", std::to_string(id));
        loc.LoadByFile("");
        return 0;
    }

    WriteBytes(file, data, size);
    bool loaded = true;
    try {
        loc.LoadByFile(file.string());
    } catch (const ELocUtilsError&) {
        loaded = false;
    } catch (const EReadError&) {
        loaded = false;  // a header record cut short
    } catch (const std::exception& e) {
        Fail(std::string("the pack raised ") + typeid(e).name(), e.what());
    }
    if (!loaded) {
        if (loc.CurrentLibrary()) Fail("a refused pack is in force");
        if (Shown() != builtIn) Fail("a refused pack changed the texts");
        return 0;
    }
    const auto library = loc.CurrentLibrary();
    if (!library) Fail("a loaded pack is not in force");
    for (int id : kTexts) {
        auto it = library->Strings.find(id);
        if (it != library->Strings.end() && ResString(id) != Expected(id, it->second))
            Fail("a pack in force does not give its text");
    }
    TDLLInfoItem info;
    loc.ReadHeader(*library, true, info);
    loc.LoadByFile("");
    if (Shown() != builtIn) Fail("the built-in texts do not come back");
    return 0;
}
