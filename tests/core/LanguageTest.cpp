#include "core/DebugUtils.h"
#include "core/Language.h"
#include "core/ResStringTable.h"
#include "core/ResStrings.h"
#include "core/UVOErrors.h"
#include "platform/files/Files.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <regex>
#include <set>

namespace fs = std::filesystem;
using testsupport::SandboxFolder;

namespace {

TDLLInfoItem English(int32_t version = ProgramResVersion) {
    return {version, 1033, "English (United States)", "English", 0};
}

class LanguagePack : public ::testing::Test {
protected:
    void SetUp() override {
        loc.ExePath = (SandboxFolder() / "albaro").string();
        loc.ResourceFolder = SandboxFolder().string();
    }
    void TearDown() override { loc.SetResourceInstance(nullptr); }
    std::string Write(const std::string& name, const std::string& bytes) {
        auto file = (SandboxFolder() / name).string();
        platform::files::WriteFileAtomically(file, bytes);
        return file;
    }
    template <typename E>
    std::string MessageOf(const std::string& file) {
        try {
            loc.LoadByFile(file);
        } catch (const E& e) {
            return e.Message;
        }
        return "(no exception)";
    }
    TKLocUtils loc;
};

}  // namespace

TEST_F(LanguagePack, TheShippedEnglishTableReplacesTheGermanTexts) {
    auto table = ParseTextTable(testsupport::ReadFile(testsupport::SourceFolder() / "data" / "lang" / "albaro.ENU.txt"));
    // The table is a full translation of the built-in texts and names no other id.
    for (const auto& e : GermanResStrings())
        EXPECT_TRUE(table.Texts.count(e.Id)) << "untranslated id " << e.Id;
    for (const auto& [id, text] : table.Texts)
        EXPECT_TRUE(GermanResString(id).has_value()) << "unknown id " << id;

    EXPECT_EQ(ResString(61000), "Kein Fehler");
    Write("albaro.ENU", BuildLanguagePack(table.Info, table.Texts));
    loc.LoadByExtension("ENU");
    EXPECT_EQ(ResString(61000), "No error");
    EXPECT_EQ(ResString(61000, "Kein Fehler"), "No error");
    EXPECT_EQ(FormatErrorMessage(TUVOError{0, "", "", ""}, false), "No error");
    TDLLInfoItem info;
    loc.ReadHeader(*loc.CurrentLibrary(), true, info);
    EXPECT_EQ(info.LanguageId, 1033);
    EXPECT_EQ(info.NativeName, "English");

    loc.LoadByFile("");
    EXPECT_EQ(ResString(61000), "Kein Fehler");
}

namespace {

// Every way the program's code shows a text: the helpers that take a text id, and the
// number each adds to the id it is given (StartupText(1, ...) shows 62001).
const std::map<std::string, int>& TextHelpers() {
    static const std::map<std::string, int> helpers = {
        {"ResString", 0}, {"Text", 0}, {"Res", 0}, {"TextOr", 0}, {"StartupText", 62000}};
    return helpers;
}

struct NamedText {
    int Id;
    std::string File;
};

// The ids the sources under the system's folders give the text helpers: as numbers, as
// a file's named constants ("ResPending + 2"), and in tables of ids with their German texts. helpersFound: every function there that
// passes an id parameter on to ResString or another helper.
std::vector<NamedText> TextIdsInSources(std::set<std::string>* helpersFound = nullptr) {
    std::string names;
    for (const auto& [name, base] : TextHelpers())
        names += (names.empty() ? "" : "|") + name;
    const std::regex call("\\b(" + names + R"()\(\s*(\d+|[A-Za-z_]\w*)(?:\s*\+\s*(\d+))?\s*[,)])");
    // An id given with its German text, wherever it goes: a table ({513303, "Vorname: *"},
    // std::pair{514102, "Warenkorb..."}) or a screen's own helper (pair(..., 514504, "Auftrags-Nummer:", ...)).
    const std::regex listed(R"((?:^|[^\w.])(\d{5,6}),\s*")");
    const std::regex constant(R"(constexpr\s+(?:int|int32_t)\s+(\w+)\s*=\s*(\d+)\s*;)");
    const std::regex helper("\\b(\\w+)\\((?:int|int32_t) (\\w+)[^)]*\\)\\s*(?:const\\s*)?\\{[^}]*\\b(?:" + names +
                            ")\\(\\s*(?:\\w+\\s*\\+\\s*)?\\2\\b");
    std::vector<NamedText> found;
    for (const char* folder : {"core", "ui", "pictures", "photobook", "ordering", "app"}) {
        for (const auto& entry : fs::recursive_directory_iterator(testsupport::SourceFolder() / folder)) {
            if (entry.path().extension() != ".cpp" && entry.path().extension() != ".h")
                continue;
            const std::string source = testsupport::ReadFile(entry.path());
            std::map<std::string, int> constants;
            for (std::sregex_iterator it(source.begin(), source.end(), constant), end; it != end; ++it)
                constants[(*it)[1]] = std::stoi((*it)[2]);
            for (std::sregex_iterator it(source.begin(), source.end(), call), end; it != end; ++it) {
                const std::string given = (*it)[2];
                int id = 0;
                const int base = TextHelpers().at((*it)[1]);
                if (std::isdigit(static_cast<unsigned char>(given[0]))) {
                    if (base == 0 && given.size() < 5)
                        continue;  // a column or an index, not a text id
                    id = std::stoi(given);
                }
                else if (auto c = constants.find(given); c != constants.end())
                    id = c->second;
                else
                    continue;  // a variable: its values are named where they are made
                if ((*it)[3].matched)
                    id += std::stoi((*it)[3]);
                id += base;
                found.push_back({id, entry.path().filename().string()});
            }
            if (entry.path().filename() != "ResStringTable.cpp")
                for (std::sregex_iterator it(source.begin(), source.end(), listed), end; it != end; ++it)
                    found.push_back({std::stoi((*it)[1]), entry.path().filename().string()});
            if (helpersFound)
                for (std::sregex_iterator it(source.begin(), source.end(), helper), end; it != end; ++it)
                    helpersFound->insert((*it)[1]);
        }
    }
    return found;
}

}  // namespace

TEST(BuiltInTexts, EveryTextTheProgramNamesIsInTheGermanTable) {
    const auto& table = GermanResStrings();
    EXPECT_TRUE(std::is_sorted(table.begin(), table.end(), [](const auto& a, const auto& b) { return a.Id < b.Id; }));
    EXPECT_EQ(std::adjacent_find(table.begin(), table.end(), [](const auto& a, const auto& b) { return a.Id == b.Id; }),
              table.end());
    // A text id missing from the table cannot be translated: a pack naming it is refused.
    std::set<std::string> helpers;
    const std::vector<NamedText> named = TextIdsInSources(&helpers);
    EXPECT_GT(named.size(), 700u);
    std::set<int> missing;
    for (const NamedText& text : named)
        if (!GermanResString(text.Id).has_value() && missing.insert(text.Id).second)
            ADD_FAILURE() << "no built-in text " << text.Id << " (" << text.File << ")";
    EXPECT_EQ(missing.size(), 0u);
    // A helper that shows a text by its id is one this test reads the calls of.
    for (const std::string& helper : helpers)
        EXPECT_TRUE(TextHelpers().count(helper) || helper == "GermanResString")
            << helper << " shows texts by id: add it to TextHelpers()";
    EXPECT_TRUE(helpers.count("Text") && helpers.count("Res") && helpers.count("TextOr") && helpers.count("StartupText"));
}

TEST(BuiltInTexts, TheEnglishTableFillsInWhatTheGermanTextsFillIn) {
    auto table = ParseTextTable(testsupport::ReadFile(testsupport::SourceFolder() / "data" / "lang" / "albaro.ENU.txt"));
    for (const auto& [id, text] : table.Texts) {
        if (auto german = GermanResString(id)) {
            EXPECT_EQ(FormatConversions(text), FormatConversions(*german)) << "text " << id << ": " << text;
        }
    }
}

TEST(BuiltInTexts, AnIdGivenWithItsOwnGermanTextNamesNoOtherTextOfTheTable) {
    // A call that carries its German text (ResString or a screen's Text with a default) and an id
    // of the table shows the table's text instead: the two must be the same text.
    const std::regex call(R"re(\b(?:ResString|Text)\((\d+),\s*"((?:[^"\\]|\\.)*)")re");
    int checked = 0;
    for (const char* folder : {"core", "ui", "pictures", "photobook", "ordering", "app"}) {
        for (const auto& entry : fs::recursive_directory_iterator(testsupport::SourceFolder() / folder)) {
            if (entry.path().extension() != ".cpp" && entry.path().extension() != ".h")
                continue;
            const std::string source = testsupport::ReadFile(entry.path());
            for (std::sregex_iterator it(source.begin(), source.end(), call), end; it != end; ++it) {
                const std::string start = (*it)[2];
                const auto text = GermanResString(std::stoi((*it)[1]));
                if (!text || start.find('\\') != std::string::npos)
                    continue;
                ++checked;
                EXPECT_EQ(std::string(text->substr(0, start.size())), start)
                    << "text id " << (*it)[1] << " in " << entry.path().filename().string()
                    << " belongs to another text";
            }
        }
    }
    EXPECT_GT(checked, 30);
}

TEST_F(LanguagePack, ASecondPackReplacesTheFirst) {
    loc.LoadByFile(Write("one.ENU", BuildLanguagePack(English(), {{61000, "No error"}, {61112, "Cancelled"}})));
    EXPECT_EQ(ResString(61112), "Cancelled");
    loc.LoadByFile(Write("two.FRA", BuildLanguagePack(English(), {{61000, "Aucune erreur"}})));
    EXPECT_EQ(ResString(61000), "Aucune erreur");
    EXPECT_EQ(ResString(61112), "Abbruch durch Benutzer");  // the first pack is gone entirely
}

TEST(FormatConversionsTest, NamesWhatATextFillsInInOrder) {
    struct Case {
        const char* Text;
        const char* Conversions;
    };
    for (const Case& c : std::vector<Case>{{"kein Wert", ""},
                                           {"vom %s mit %d Produkten im Wert von %.2f €", "sdf"},
                                           {"Fortschritt: %d %%", "d"},
                                           {"%5s und %-3i, %lu", "sdd"},
                                           {"%*d", "*d"},
                                           {"%2$s %1$s", "$s$s"},
                                           {"20 % Rabatt", "?"},
                                           {"am Ende %", "?"}})
        EXPECT_EQ(FormatConversions(c.Text), c.Conversions) << c.Text;
}

// Texts are filled in as formats: a pack's text that fills in other values than the
// built-in one (a "%s" where a number goes, one more "%s") would read what was never
// given. The built-in text serves then, and the report log says so.
TEST_F(LanguagePack, APackTextThatFillsInOtherValuesGivesWayToTheBuiltInText) {
    const int resumeText = 512731;  // "... vom %s mit %d Produkten im Gesamtwert von %.2f € ..."
    const auto german = GermanResString(resumeText);
    ASSERT_TRUE(german.has_value());
    ASSERT_EQ(FormatConversions(*german), "sdf");
    loc.LoadByFile(Write("bad.ENU", BuildLanguagePack(English(), {{resumeText, "Your cart of %s with %s products worth %s %s"},
                                                                  {510614, "Erasing the CD ...\nProgress: %d %%"},
                                                                  {61000, "No error"}})));
    EXPECT_EQ(ResString(resumeText), std::string(*german));
    EXPECT_EQ(ResString(resumeText, *german), std::string(*german));
    EXPECT_EQ(ResString(510614), "Erasing the CD ...\nProgress: %d %%") << "the same values in other words are taken";
    EXPECT_EQ(ResString(61000), "No error");
    const fs::path log = GetLogFolder() / "Reports.log";
    ASSERT_TRUE(fs::exists(log));
    const std::string report = testsupport::ReadFile(log);
    EXPECT_NE(report.find("the text 512731 fills in other values"), std::string::npos) << report;
    EXPECT_EQ(report.find("the text 510614"), std::string::npos);
}

TEST_F(LanguagePack, RefusedPacksRaiseAndLeaveTheTextsInForce) {
    // With no pack loaded, a refused one leaves the German texts.
    EXPECT_THROW(loc.LoadByFile(Write("old.ENU", BuildLanguagePack(English(1068), {{61000, "Old"}}))), ELUOutOfVersion);
    EXPECT_THROW(loc.LoadByFile((SandboxFolder() / "none.ENU").string()), ELULoadResLibError);
    EXPECT_EQ(ResString(61000), "Kein Fehler");
    EXPECT_EQ(loc.CurrentLibrary(), nullptr);

    loc.LoadByFile(Write("good.ENU", BuildLanguagePack(English(), {{61000, "No error"}})));

    auto wrongVersion = Write("v1070.ENU", BuildLanguagePack(English(1070), {{61000, "Wrong"}}));
    EXPECT_EQ(MessageOf<ELUOutOfVersion>(wrongVersion),
              "The version of the resource file \"" + wrongVersion + "\" is invalid. Please, update the file and try again");

    auto pack = BuildLanguagePack(English(), {{61000, "Bad"}});
    auto magicAt = pack.find("LDLL");
    ASSERT_NE(magicAt, std::string::npos);
    pack.replace(magicAt, 4, "KEXE");
    auto badMagic = Write("magic.ENU", pack);
    EXPECT_EQ(MessageOf<ELUInvalidResLibrary>(badMagic), "Invalid resource file format \"" + badMagic + "\"");

    auto noHeader = BuildLanguagePack(English(), {{61000, "Bad"}});
    noHeader.replace(noHeader.find("VIZ_LIBSETTINGS_"), 16, "VIZ_XXXSETTINGS_");
    EXPECT_EQ(MessageOf<ELUInvalidResLibrary>(Write("nohead.ENU", noHeader)).substr(0, 29),
              "Invalid resource file format ");

    auto missing = (SandboxFolder() / "missing.ENU").string();
    EXPECT_EQ(MessageOf<ELULoadResLibError>(missing), "Error loading resource file \"" + missing + "\"");
    EXPECT_THROW(loc.LoadByFile(Write("garbage.ENU", "MZ this is no pack")), ELULoadResLibError);
    auto cut = BuildLanguagePack(English(), {{61000, "Cut"}});
    EXPECT_THROW(loc.LoadByFile(Write("cut.ENU", cut.substr(0, cut.size() - 2))), ELULoadResLibError);
    // A header record whose language name runs past its end: the pack is whole, its header is
    // not, and reading it fails as a stream that ends early does.
    auto longName = BuildLanguagePack(English(), {{61000, "Long"}});
    const size_t nameLength = longName.find("LDLL") + 4 + 4 + 2;
    longName[nameLength] = '\xff';
    longName[nameLength + 1] = '\x7f';
    auto shortHeader = Write("short.ENU", longName);
    EXPECT_EQ(MessageOf<EReadError>(shortHeader), "Stream read error");

    EXPECT_EQ(ResString(61000), "No error");  // the good pack is still in force
    EXPECT_EQ(ELUOutOfVersion().Message,
              "The version of the resource file is invalid. Please, update the file and try again");
}

TEST_F(LanguagePack, HeaderExtraValueNeedsMoreThanFourBytesAfterTheNativeName) {
    auto full = BuildHeaderRecord(true, {ProgramResVersion, 1033, "Fran\u00e7ais", "Fran\u00e7ais", 77});
    const size_t afterNative = full.size() - 8;
    struct Case { size_t size; int32_t extra; bool readError; };
    for (const auto& c : {Case{full.size(), 77, false}, Case{afterNative + 4, 0, false},
                          Case{afterNative, 0, false}, Case{afterNative + 6, 0, true}}) {
        TResModule module;
        module.FileName = "x";
        module.Resources["VIZ_LIBSETTINGS_"] = full.substr(0, c.size);
        TDLLInfoItem info;
        if (c.readError) {
            EXPECT_THROW(loc.ReadHeader(module, true, info), EReadError);
            continue;
        }
        loc.ReadHeader(module, true, info);
        EXPECT_EQ(info.Extra, c.extra) << c.size;
        EXPECT_EQ(info.LanguageName, "Fran\u00e7ais");
        EXPECT_EQ(info.NativeName, "Fran\u00e7ais");
    }
    TDLLInfoItem program;
    loc.ReadHeader(*loc.MainInstance, false, program);
    EXPECT_EQ(program.Version, 1069);
    EXPECT_EQ(program.LanguageId, 1031);
    EXPECT_EQ(program.LanguageName, "German (Germany)");
    EXPECT_EQ(program.NativeName, "Deutsch");
}

TEST(TextTable, ParsesHeaderTextsAndEscapes) {
    auto t = ParseTextTable("# comment\n@version 1069\r\n@language 1036\n@name French\n@native Fran\u00e7ais\n"
                            "61000\tAucune erreur\n61001\ttwo\\nlines\\ttab\\\\\n");
    EXPECT_EQ(t.Info.Version, 1069);
    EXPECT_EQ(t.Info.LanguageId, 1036);
    EXPECT_EQ(t.Info.NativeName, "Fran\u00e7ais");
    EXPECT_EQ(t.Texts.at(61001), "two\nlines\ttab\\");
    EXPECT_THROW(ParseTextTable("61000 no tab"), Exception);
    EXPECT_THROW(ParseTextTable("1\ta\n1\tb"), Exception);
    EXPECT_THROW(ParseTextTable("@colour blue"), Exception);
}

// Slips a customer met in the German texts: in the built-in table, in the texts the
// program's sources carry, and in the shipped data files and pages, where a price also
// needs its "€" (the order summary's price a piece too: "zu je %s:" was one without it).
TEST(BuiltInTexts, TheShippedGermanTextsHaveNoSlipsACustomerMet) {
    const char* const slips[] = {"forfahren",        "neuen Password ",       "Fobuch",
                                 "gepeichert",       "AutoPlayTime:",         "mehr als %d Bilder",
                                 "befinden sich %s, die", "Beim Scheiben",    "Seicherplatz",
                                 "kompatibeles",     "Ihre persönliche Daten", "löschen sie das",
                                 "Bilder oder mehr Bilder", "zu je %s:"};
    for (const auto& e : GermanResStrings())
        for (const char* slip : slips)
            EXPECT_EQ(std::string(e.Text).find(slip), std::string::npos) << e.Id << ": " << slip;
    int sources = 0;
    for (const char* folder : {"core", "ui", "pictures", "photobook", "ordering", "app"})
        for (const auto& entry : fs::recursive_directory_iterator(testsupport::SourceFolder() / folder)) {
            if (entry.path().extension() != ".cpp" && entry.path().extension() != ".h")
                continue;
            ++sources;
            const std::string source = testsupport::ReadFile(entry.path());
            for (const char* slip : slips)
                EXPECT_EQ(source.find(slip), std::string::npos) << entry.path().filename().string() << ": " << slip;
        }
    EXPECT_GT(sources, 30);
    // "Ab <b>{[price]products.mug}</b>." reads "Ab 12.99." on the page.
    const std::regex bare(R"(\{\[price\][^}]*\}(?!\s*(€|&euro;)))");
    int pages = 0, texts = 0;
    for (const auto& entry : fs::recursive_directory_iterator(testsupport::SourceFolder() / "data")) {
        const std::string extension = entry.path().extension().string();
        const bool page = extension == ".html" || extension == ".htm";
        if (!page && extension != ".dat" && extension != ".xnf" && extension != ".txt")
            continue;
        ++texts;
        const std::string text = testsupport::ReadFile(entry.path());
        for (const char* slip : slips)
            EXPECT_EQ(text.find(slip), std::string::npos) << entry.path().filename().string() << ": " << slip;
        if (!page)
            continue;
        ++pages;
        EXPECT_FALSE(std::regex_search(text, bare)) << entry.path().filename().string();
    }
    EXPECT_GT(pages, 1);
    EXPECT_GT(texts, pages);
}
