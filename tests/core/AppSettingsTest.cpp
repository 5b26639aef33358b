/*
 * Checks how settings are read from memory and from files. Small in-memory tables show how a key's
 * text becomes a switch, number, mode or factor, and which default applies when the text is
 * missing or unreadable. The folder tests point the {Data} placeholders at a sandbox, write small
 * XML files there and check how later folders override earlier ones and how region rules, language
 * texts and the expo folder are chosen. The last tests deal with the scrambler key. Placeholders,
 * product texts and the key outlive a single test, so the tests that change them put them back.
 */
#include "core/AppSettings.h"
#include "core/DebugUtils.h"
#include "core/FileUtils.h"
#include "core/DataFiles.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using testsupport::SandboxFolder;
using testsupport::WriteFile;

namespace {

// Builds settings purely from name and value pairs, without touching a file. With({}) gives an
// empty set, which is how the tests reach a key's default.
TAppSettings With(std::initializer_list<std::pair<const char*, const char*>> values) {
    TAppSettings s;
    for (const auto& [name, value] : values)
        s.SetValue(name, value);
    return s;
}

// Counts occurrences of the text, so a line that holds it twice counts twice. A log that does not
// exist yet counts as 0. The log may already hold lines from earlier tests, so callers compare a
// count taken before with one taken after.
int ReportLinesWith(const std::string& text) {
    auto log = GetLogFolder() / "Reports.log";
    if (!fs::exists(log))
        return 0;
    auto all = testsupport::ReadFile(log);
    int n = 0;
    for (auto p = all.find(text); p != std::string::npos; p = all.find(text, p + 1))
        ++n;
    return n;
}

class DataFolderTest : public ::testing::Test {
protected:
    // Clears the placeholders before registering, so that none from another test stays in force.
    // The folder behind {DataLng} is registered but not created; a test that needs it creates it.
    void SetUp() override {
        data = SandboxFolder() / "Data";
        fs::create_directories(data);
        std::string withDelimiter;
        ClearPathPlaceholders();
        RegisterPathPlaceholder(withDelimiter, "{Data}", data.string());
        RegisterPathPlaceholder(withDelimiter, "{DataLng}", data.string() + ".ENU");
    }
    void TearDown() override { ClearPathPlaceholders(); }
    fs::path data;
};

}  // namespace

TEST(SettingsReadings, EachKindReadsAsTheTableSays) {
    struct Case { std::string value; const TSettingKey& key; bool on; };
    // How a text reads depends on the key. "false" leaves ShowPrices on, where "0" turns it off,
    // but "FALSE" turns UseLzw off. Letter case can matter too: "True" is off for
    // EmptyCartAfterOrder and UseDevCheckTab but on for UseDevCheck. Unifying the readings would
    // change what existing settings files mean.
    const Case cases[] = {
        {"0", AppIni::ShowPrices, false},          {"false", AppIni::ShowPrices, true},
        {"", AppIni::ShowPrices, true},            {"false", AppIni::ShowCoupon, true},
        {"true", AppIni::EmptyCartAfterOrder, true}, {"True", AppIni::EmptyCartAfterOrder, false},
        {"TRUE", AppIni::LoadLanguageFiles, true}, {"true", AppIni::LanguageSetLoadFlag, false},
        {"True", AppIni::LanguageSetLoadFlag, true}, {"True", AppIni::UseDevCheck, true},
        {"True", AppIni::UseDevCheckTab, false},   {"true", AppIni::UseDevCheckTab, true},
        {"FALSE", AppIni::UseLzw, false},          {"7", AppIni::UseLzw, true},
        {"maybe", AppIni::UseLzw, true},           {"", AppIni::PBCanRotate, false},
        {"defaulton", AppIni::SaveImageInOnlineAlbum, true},
    };
    for (const auto& c : cases) {
        // A new object for each row, since several rows set the same name and must not see an
        // earlier value.
        TAppSettings s;
        s.SetValue(c.key.Name, c.value);
        EXPECT_EQ(s.IsOn(c.key), c.on) << c.key.Name << " = \"" << c.value << "\"";
    }

    EXPECT_EQ(With({}).GetInt(AppIni::CartHandlingMode), 1);
    EXPECT_EQ(With({{"cart_handling_mode", "2"}}).GetInt(AppIni::CartHandlingMode), 2);
    // Text that is no number gives the default instead of raising.
    EXPECT_EQ(With({{"cc_years", "many"}}).GetInt(AppIni::CCYears), 15);
    EXPECT_DOUBLE_EQ(With({}).GetFloat(AppIni::ImageRatio34), 0.75);
    EXPECT_DOUBLE_EQ(With({{"image_ratio_34", "0.8"}}).GetFloat(AppIni::ImageRatio34), 0.8);
    EXPECT_DOUBLE_EQ(With({{"image_ratio_34", "wide"}}).GetFloat(AppIni::ImageRatio34), 0.75);
    // One key, two defaults.
    EXPECT_DOUBLE_EQ(With({}).GetFloat(AppIni::ImageRatio34Tolerance), 0.004);
    // Both tolerance keys read the name image_ratio_34_tolerance. When it is absent each has its
    // own default, 0.004 or 0.006; once it is set to 0.01, the 2:3 key reads 0.01 as well.
    EXPECT_DOUBLE_EQ(With({}).GetFloat(AppIni::ImageRatio23Tolerance), 0.006);
    EXPECT_DOUBLE_EQ(With({{"image_ratio_34_tolerance", "0.01"}}).GetFloat(AppIni::ImageRatio23Tolerance), 0.01);
    EXPECT_EQ(With({}).GetText(AppIni::PriceListRowColor1), "#FFFFFF");
    EXPECT_EQ(With({{"SHOW_PRICES", "0"}}).Value(AppIni::ShowPrices), "0");  // names ignore case

    // "delete" and "FALSE" give mode 2 and "Allow" gives 0. The remaining texts give 1, including
    // an empty one and an unknown word.
    struct { const char* value; int mode; } empties[] = {
        {"delete", 2}, {"FALSE", 2}, {"Allow", 0}, {"Warn", 1}, {"", 1}, {"other", 1}};
    for (const auto& e : empties)
        EXPECT_EQ(With({{"allow_empty_products_in_cart", e.value}}).GetEmptyProductsMode(), e.mode) << e.value;

    EXPECT_EQ(With({{"quality_factor", "DORELL"}}).GetQualityFactor().Scale, 1);
    EXPECT_EQ(With({{"quality_factor", "tov"}}).GetQualityFactor().Scale, 2);
    // A factor may be written with a decimal comma.
    EXPECT_DOUBLE_EQ(With({{"quality_factor", "1,5"}}).GetQualityFactor().Factor, 1.5);
    EXPECT_DOUBLE_EQ(With({}).GetQualityFactor().Factor, 1.0);
}

TEST(SettingsReadings, AWindowSizeThatIsNoNumberFallsBackWithAReportLine) {
    // Starts from default debug switches, so that switches set by another test have no bearing on
    // the count below.
    SetDebugSwitches(TDebugSwitches{});
    EXPECT_EQ(With({}).GetInt(AppIni::MinConstraintsHeight), 600);
    EXPECT_EQ(With({{"min_constraints_width", "1024"}}).GetInt(AppIni::MinConstraintsWidth), 1024);
    int before = ReportLinesWith("min_constraints_width");
    EXPECT_EQ(With({{"min_constraints_width", "wide"}}).GetInt(AppIni::MinConstraintsWidth), 800);
    EXPECT_EQ(ReportLinesWith("min_constraints_width"), before + 1);
}

TEST_F(DataFolderTest, LaterFoldersOverrideAndAnEmptyElementRemovesAKey) {
    fs::create_directories(SandboxFolder() / "Resources");
    XMLDocument resources = XMLDocument::Parse(
        "<ini><apptitle>Studio</apptitle><homeurl>http://a.example/</homeurl><show_prices>0</show_prices></ini>");
    // Saved with encryption on, so this merge also goes through the decoding, while the data
    // folder's file is read as plain XML.
    SaveXMLDocument(resources, (SandboxFolder() / "Resources" / "AppIni.dat").string(), true, true, 0);
    // The data folder's file is named in other letter case, and plain.
    WriteFile(data / "appini.DAT", "<?xml version=\"1.0\"?><ini><apptitle/><homeurl>http://b.example/</homeurl></ini>");
    TAppSettings s;
    s.MergeFolder((SandboxFolder() / "program").string());  // no file: nothing changes
    s.MergeFolder((SandboxFolder() / "Resources").string());
    EXPECT_EQ(s.GetAppTitle(), "Studio");
    s.MergeFolder("{Data}");
    // The empty apptitle element removed the name taken from Resources, so the title is the
    // built-in default and not an empty string.
    EXPECT_EQ(s.GetAppTitle(), "Vantogo");
    EXPECT_FALSE(s.HasName("apptitle"));
    EXPECT_EQ(s.Value(AppIni::HomeUrl), "http://b.example/");
    // The second file does not mention show_prices, so the 0 merged from Resources stays: merging
    // works name by name and does not replace the whole set.
    EXPECT_FALSE(s.IsOn(AppIni::ShowPrices));
}

// A rule comes from the zip element of the first region in AppRgn.dat; later regions are not
// searched. Without the file, the element or the attribute, the setting of the same name answers.
TEST_F(DataFolderTest, RegionRulesFallBackToTheSetting) {
    auto settings = With({{"ziplength", "5"}, {"zipmode", "digits"}});
    EXPECT_EQ(GetRegionRule(settings, "ziplength"), "5");  // no region file
    WriteFile(data / "AppRgn.dat",
              "<root><regions><region ext=\"AT\"/><region ext=\"CH\"><zip ziplength=\"4\"/></region></regions></root>");
    EXPECT_EQ(GetRegionRule(settings, "ziplength"), "5");  // the first region has no zip element
    WriteFile(data / "AppRgn.dat",
              "<root><regions><region ext=\"AT\"><zip ziplength=\"4\"/></region></regions></root>");
    EXPECT_EQ(GetRegionRule(settings, "ziplength"), "4");
    // The fallback works for each attribute: the zip element has ziplength but no zipmode, so one
    // rule comes from the region and the other from the settings.
    EXPECT_EQ(GetRegionRule(settings, "zipmode"), "digits");
}

// A region whose Data.<ext> folder exists under the program folder wins. With no such folder the
// last region listed is taken, here LU, and a missing region file gives an empty string.
TEST_F(DataFolderTest, RegionSelectionPrefersAnExistingLanguageFolder) {
    auto program = SandboxFolder() / "program";
    fs::create_directories(program);
    WriteFile(data / "AppRgn.dat",
              "<root><regions><region ext=\"AT\"/><region ext=\"CH\"/><region ext=\"LU\"/></regions></root>");
    EXPECT_EQ(SelectRegionExt("{Data}\\AppRgn.dat", program.string()), "LU");
    fs::create_directories(program / "Data.CH");
    EXPECT_EQ(SelectRegionExt("{Data}\\AppRgn.dat", program.string()), "CH");
    EXPECT_EQ(SelectRegionExt("{Data}\\None.dat", program.string()), "");
}

TEST_F(DataFolderTest, ProductTextsTakeTheLanguageFolderOnlyWithARegionFile) {
    fs::create_directories(data.string() + ".ENU");
    WriteFile(data / "ProdTexts.dat", "<ini><pb_title>Fotobuch</pb_title><pb_cover>Umschlag</pb_cover></ini>");
    WriteFile(fs::path(data.string() + ".ENU") / "ProdTexts.dat", "<ini><pb_title>Photo book</pb_title></ini>");
    // The product texts are shared by the whole process, so they are emptied before and after, to
    // keep other tests' texts out and these from leaking.
    ProductTexts().Clear();
    LoadProductTexts("ProdTexts.dat");
    EXPECT_EQ(GetProductText("pb_title"), "Fotobuch");
    WriteFile(data / "AppRgn.dat", "<root><regions><region ext=\"ENU\"/></regions></root>");
    LoadProductTexts("ProdTexts.dat");
    EXPECT_EQ(GetProductText("pb_title"), "Photo book");
    // The language folder's file lacks pb_cover, so the text from the data folder stays. The
    // language file is laid over the base texts and does not replace them.
    EXPECT_EQ(GetProductText("pb_cover"), "Umschlag");
    EXPECT_EQ(GetProductText("unknown_key"), "unknown_key");
    ProductTexts().Clear();
}

// The file's first line names a folder, which counts only if it exists. The line end, here CR LF,
// is cut off and a slash is added.
TEST_F(DataFolderTest, ExpoModeNeedsAnExistingFolder) {
    EXPECT_EQ(ReadExpoMode(), "");  // no file
    WriteFile(data / "ExpoMode.dat", (SandboxFolder() / "missing").string() + "\nsecond line\n");
    EXPECT_EQ(ReadExpoMode(), "");
    fs::create_directories(SandboxFolder() / "expo");
    WriteFile(data / "ExpoMode.dat", (SandboxFolder() / "expo").string() + "\r\n");
    EXPECT_EQ(ReadExpoMode(), (SandboxFolder() / "expo").string() + "/");
}

TEST(ScramblerKeySetting, TakesTheSettingOrKeepsThePassphrase) {
    SetScramblerKey(BuiltInScramblerKey);
    SetScramblerKeySet(false);
    // Without a GlobalXOrKey setting the key stays as it was, yet the flag still becomes true: it
    // says the take-over has run, not that the key changed.
    TakeOverScramblerKey(With({}));
    EXPECT_EQ(GetScramblerKey(), BuiltInScramblerKey);
    EXPECT_TRUE(ScramblerKeySet());
    TakeOverScramblerKey(With({{"GlobalXOrKey", "Anderswo9"}}));
    EXPECT_EQ(GetScramblerKey(), "Anderswo9");
    // The key is process-wide and used to decode files, so later tests need the built-in one back.
    SetScramblerKey(BuiltInScramblerKey);
    SetScramblerKeySet(false);
}

// Ties the sample data to the constant: a GlobalXOrKey in that folder that differs from
// BuiltInScramblerKey fails here.
TEST(ScramblerKeySetting, TheSampleDataFolderSuppliesIt) {
    TAppSettings s;
    s.MergeFolder((testsupport::SourceFolder() / "data").string());
    EXPECT_EQ(s.Value(AppIni::GlobalXOrKey), BuiltInScramblerKey);
}
