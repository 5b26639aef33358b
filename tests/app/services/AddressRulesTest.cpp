// The zip-code rules of the region: modes, length, pattern, the key and text
// filters of a zip edit, and the country box.
#include "app/services/AddressRules.h"

#include "app/Application.h"
#include "tests/app/TestApp.h"
#include "tests/common/TestSupport.h"

#include <QComboBox>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

// Each test runs the free zip functions against its own TTestApp. A rule goes into the app's
// settings or into a region file, and the next call must already follow it, since nothing is
// reloaded in between. The filters change a key or a line edit in place, while the getters and the
// pattern check return their answer. Where a region file and a setting disagree, the region file
// wins.
class AddressRulesTest : public ::testing::Test {
protected:
    void Rule(const std::string& name, const std::string& value) { app.SetSetting(name, value); }
    // A region file whose first region's zip element carries the attributes.
    void RegionFile(const std::string& zipAttributes) {
        // The attributes are pasted in as they are, so the caller supplies the quotes around the
        // values.
        testsupport::WriteFile(std::filesystem::path(GetApp()->DataFolder) / "AppRgn.dat",
                               "<root><regions><region ext=\"DE\"><zip " + zipAttributes +
                                   "/></region></regions></root>");
    }
    TTestApp app;
};

TEST_F(AddressRulesTest, ZipModesAllowTheirCharactersInUpperCase) {
    // Mode names match in either case, as "alphanum" and "NUMERIC" show, and an empty or unknown
    // name means Numeric. The backspace counts as allowed, so a typed digit can still be taken
    // back.
    struct Case {
        const char* setting;
        int32_t mode;
        const char16_t* allowed;
        const char16_t* refused;
    } cases[] = {
        {"", zipmode::Numeric, u"0189\b", u"aZ -ä"},
        {"Nonsense", zipmode::Numeric, u"5", u"a"},
        {"AllChars", zipmode::AllChars, u"aZ -ä!", u""},
        {"alphanum", zipmode::AlphaNum, u"09azAZ\b", u" -äÄ"},
        {"alphanumspace", zipmode::AlphaNumSpace, u"9z ", u"-é"},
        {"NUMERIC", zipmode::Numeric, u"3", u"x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        Rule("zipmode", c.setting);
        EXPECT_EQ(GetZipMode(), c.mode);
        for (const char16_t* ch = c.allowed; *ch; ++ch) {
            // Works on a copy because the filter overwrites its argument: a refused key comes back
            // as 0.
            char16_t key = *ch;
            FilterZipKey(key);
            EXPECT_EQ(key, *ch);
        }
        for (const char16_t* ch = c.refused; *ch; ++ch) {
            char16_t key = *ch;
            FilterZipKey(key);
            EXPECT_EQ(key, 0) << int(*ch);
        }
    }
}

TEST_F(AddressRulesTest, TheRegionFileGoesBeforeTheSetting) {
    Rule("zipmode", "AllChars");
    Rule("ziplength", "7");
    EXPECT_EQ(GetZipLength(), 7);
    RegionFile("zipmode=\"AlphaNum\" ziplength=\"4\"");
    EXPECT_EQ(GetZipMode(), zipmode::AlphaNum);
    EXPECT_EQ(GetZipLength(), 4);
}

TEST_F(AddressRulesTest, ALengthThatIsNoNumberGivesFive) {
    // The whole text has to be a number: "4x" gives 5, not 4.
    for (const char* text : {"", "abc", "4x", " "}) {
        Rule("ziplength", text);
        EXPECT_EQ(GetZipLength(), 5) << text;
    }
}

TEST_F(AddressRulesTest, PastedTextKeepsOnlyTheAllowedCharactersInOrder) {
    QLineEdit edit;
    edit.setText("12a34 5");
    int changes = 0;
    // Connected after the first setText, so the count of 1 is the filter's own single write.
    QObject::connect(&edit, &QLineEdit::textChanged, [&] { ++changes; });
    FilterZipText(&edit);
    EXPECT_EQ(edit.text(), "12345");
    EXPECT_EQ(changes, 1);
    FilterZipText(&edit);  // nothing to remove: not written again
    EXPECT_EQ(changes, 1);
    Rule("zipmode", "AlphaNum");
    edit.setText("ab-1");
    FilterZipText(&edit);
    EXPECT_EQ(edit.text(), "ab1");  // lower case stays lower case
}

TEST_F(AddressRulesTest, ThePatternDecidesAndWithoutOneTheTextMustNotBeEmpty) {
    EXPECT_FALSE(CheckZipRegExp(""));
    EXPECT_TRUE(CheckZipRegExp("x"));
    Rule("regexp", "^[0-9]{5}$");
    EXPECT_FALSE(CheckZipRegExp("1234"));
    EXPECT_TRUE(CheckZipRegExp("12345"));
    Rule("regexp", "[0-9]{4}");  // unanchored: a match anywhere
    EXPECT_TRUE(CheckZipRegExp("CH-8001"));
    // A broken pattern is no rule: any code that is there passes.
    Rule("regexp", "[0-9");
    EXPECT_TRUE(CheckZipRegExp("12345"));
    EXPECT_FALSE(CheckZipRegExp(""));
}

TEST_F(AddressRulesTest, APatternThatBacktracksWithoutEndRefusesInTime) {
    Rule("regexp", "(a+)+$");
    // The nested repeats can split 40 letters in a huge number of ways before the "!" rules out a
    // match. The short text below shows that the same pattern still accepts.
    EXPECT_FALSE(CheckZipRegExp(std::string(40, 'a') + "!"));
    EXPECT_TRUE(CheckZipRegExp("aaa"));
}

TEST_F(AddressRulesTest, TheCountryBoxShowsTheCountryListAndTheZipEditItsLength) {
    GetApp()->CountryList = {{"Deutschland", "DE"}, {"Österreich", "AT"}};
    Rule("ziplength", "4");
    QComboBox combo;
    // An entry from before the call; the count of 2 proves that it is removed.
    combo.addItem("alt");
    QLineEdit zip;
    FillCountryCombo(&zip, &combo);
    ASSERT_EQ(combo.count(), 2);
    EXPECT_EQ(combo.itemText(1), QString::fromUtf8("Österreich"));
    // The item data is the position in CountryList, not the country code.
    EXPECT_EQ(combo.itemData(1).toInt(), 1);
    EXPECT_EQ(combo.currentIndex(), 0);
    EXPECT_EQ(zip.maxLength(), 4);
}

}  // namespace
