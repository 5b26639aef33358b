#include "core/Language.h"
#include "core/ResStringTable.h"
#include "core/ResStrings.h"
#include "core/UVOErrors.h"
#include "platform/files/Files.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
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

TEST(BuiltInTexts, EveryTextTheProgramNamesIsInTheGermanTable) {
    const auto& table = GermanResStrings();
    EXPECT_TRUE(std::is_sorted(table.begin(), table.end(), [](const auto& a, const auto& b) { return a.Id < b.Id; }));
    EXPECT_EQ(std::adjacent_find(table.begin(), table.end(), [](const auto& a, const auto& b) { return a.Id == b.Id; }),
              table.end());
    // A text id missing from the table cannot be translated: a pack naming it is refused.
    const std::regex call(R"(ResString\((\d+)[,)])");
    std::set<int> named;
    for (const char* folder : {"core", "ui", "pictures", "photobook", "ordering", "app"}) {
        for (const auto& entry : fs::recursive_directory_iterator(testsupport::SourceFolder() / folder)) {
            if (entry.path().extension() != ".cpp" && entry.path().extension() != ".h")
                continue;
            const std::string source = testsupport::ReadFile(entry.path());
            for (std::sregex_iterator it(source.begin(), source.end(), call), end; it != end; ++it)
                named.insert(std::stoi((*it)[1]));
        }
    }
    EXPECT_GT(named.size(), 30u);
    for (int id : named)
        EXPECT_TRUE(GermanResString(id).has_value()) << "no built-in text " << id;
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
