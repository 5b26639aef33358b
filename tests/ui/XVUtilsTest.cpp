/*
 * Checks the small helpers for reading design attributes, parsing their keywords, choosing button
 * fonts and hotkeys, and filling text masks. The attribute tests share one element parsed before
 * each test, which holds good, empty and malformed values; the other tests call free functions and
 * need no setup. Larger groups run from tables of cases, with the failing case named in the
 * output.
 */
#include "ui/XVUtils.h"

#include "core/SysUtils.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

class AttributeReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        doc = platform::xml::Document::Parse(R"(<e s="text" empty="" i="42" neg="-7" hex="$1FFFFFFF" ox="0xFF"
                                        bad="12px" t="TRUE" f="false" yes="yes" fl="3,5" fp="2.25"/>)");
        node = doc.DocumentElement();
    }
    platform::xml::Document doc;
    TXVNode node;
};

TEST_F(AttributeReaderTest, DefaultWhenAbsentOrEmptyValueWhenPresent) {
    // Each reader's result is turned into a string, so one table can hold all four value types.
    struct Case {
        const char* name;
        std::function<std::string()> read;
        std::string expected;
    };
    // The name is captured by value because the outer lambda's parameter is gone by the time the
    // loop calls read.
    auto str = [&](const char* a) { return [&, a] { return ReadStrAttr(node, a, "def"); }; };
    auto num = [&](const char* a) { return [&, a] { return std::to_string(ReadIntAttr(node, a, 5)); }; };
    // The present values are tested with the opposite default, so returning the default by mistake
    // would show.
    auto flag = [&](const char* a, bool def) {
        return [&, a, def] { return std::string(ReadBoolAttr(node, a, def) ? "true" : "false"); };
    };
    // Expected values pass through std::to_string as well, so both sides have the same number of
    // decimals.
    auto real = [&](const char* a) { return [&, a] { return std::to_string(ReadFloatAttr(node, a, 1.5)); }; };
    const std::vector<Case> cases = {
        {"str present", str("s"), "text"},
        {"str empty", str("empty"), "def"},
        {"str absent", str("none"), "def"},
        {"int present", num("i"), "42"},
        {"int negative", num("neg"), "-7"},
        {"int hex dollar", num("hex"), std::to_string(0x1FFFFFFF)},
        {"int hex 0x", num("ox"), "255"},
        {"int empty", num("empty"), "5"},
        {"int absent", num("none"), "5"},
        {"bool TRUE", flag("t", false), "true"},
        {"bool false", flag("f", true), "false"},
        {"bool empty", flag("empty", true), "true"},
        {"bool absent", flag("none", false), "false"},
        {"float comma", real("fl"), std::to_string(3.5)},
        {"float point", real("fp"), std::to_string(2.25)},
        {"float absent", real("none"), std::to_string(1.5)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.read(), c.expected) << c.name;
    EXPECT_TRUE(HasAttr(node, "s"));
    // An empty value counts as absent, which is why the readers return their default for it.
    EXPECT_FALSE(HasAttr(node, "empty"));
    EXPECT_FALSE(HasAttr(node, "none"));
}

TEST_F(AttributeReaderTest, BadValuesRaiseTheReadersErrors) {
    try {
        // Trailing characters make the whole value invalid; it is not read as 12.
        ReadIntAttr(node, "bad", 0);
        FAIL() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message, "'12px' ist kein gültiger Integerwert");
    }
    try {
        ReadBoolAttr(node, "yes", false);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "Wrong attribute content:  Boolean yes");
    }
    // 4294967296 is 2 to the power of 32 and would wrap to 0 in 32 bits; 2147483648 is just one
    // above the largest value.
    EXPECT_THROW(StrToInt("4294967296"), EConvertError);
    EXPECT_THROW(StrToInt("2147483648"), EConvertError);
    // Written as a difference because 2147483648 does not fit an int, so the literal with a minus
    // sign would have a wider type.
    EXPECT_EQ(StrToInt("-2147483648"), -2147483647 - 1);
    EXPECT_THROW(StrToInt(""), EConvertError);
    // A hex prefix without digits is no number.
    EXPECT_THROW(StrToInt("$"), EConvertError);
}

TEST(EnumerationParserTest, WordsInAnyCaseAndTheErrorText) {
    EXPECT_EQ(ParseFillSpace("stretch"), TFillSpace::Stretch);
    EXPECT_EQ(ParseAlign("Center"), taCenter);
    EXPECT_EQ(ParseBackPainting("ParentColor"), TBackPainting::ParentColor);
    EXPECT_EQ(ParseBufferMethod("VCL"), TBufferMethod::Vcl);
    EXPECT_EQ(ParseCenterDrawing("image"), TCenterDrawing::Image);
    // Parsers for a choice of two words return a bool: "image" gives true here, and "left" gives
    // false for the resize direction.
    EXPECT_TRUE(ParseFillStyle("IMAGE"));
    EXPECT_FALSE(ParseResizeDirection("left"));
    EXPECT_TRUE(ParseValueLabelMode("fixed_interval"));
    EXPECT_EQ(ParsePenStyle("clear"), TPenStyle::Clear);
    // Pins the number as well as the name: a new value placed before Clear would shift it.
    EXPECT_EQ(uint8_t(ParsePenStyle("clear")), 5);
    EXPECT_EQ(ParseIndivImageUsage("iconBottom"), TIndivImageUsage::IconBottom);
    EXPECT_EQ(ParseFillMode("tilerightbottom"), TFillMode::TileRightBottom);
    EXPECT_EQ(ParseVAlign("bottom"), TVAlign::Bottom);
    EXPECT_EQ(ParseUseCaption("ashint"), TUseCaption::AsHint);
    EXPECT_TRUE(ParseSplitterPosition("horizontal"));

    struct Bad {
        std::function<void()> parse;
        std::string message;
    };
    const std::vector<Bad> bad = {
        {[] { ParseBackPainting("solid"); }, "Wrong attribute content:  BackPainting solid"},
        {[] { ParseResizeDirection("up"); }, "Wrong attribute content:  FillStyle up"},
        {[] { ParseFillStyle("both"); }, "Wrong attribute content:  FillStyle both"},
        {[] { ParseAlign(""); }, "Wrong attribute content:  Align "},
        {[] { ParsePenStyle("dashdot"); }, "Wrong attribute content:  PenStyle dashdot"},
        {[] { ParseUseCaption("caption"); }, "Wrong attribute content:  UseCaption caption"},
    };
    for (const Bad& b : bad) {
        try {
            b.parse();
            // Records the failure and goes on, so the remaining cases still run; FAIL would leave
            // the test.
            ADD_FAILURE() << "no error for " << b.message;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message, b.message);
        }
    }
}

TEST(ButtonHelperTest, PointInRectAndStateFonts) {
    // QRect::right() would give 9 here, as Qt counts the last pixel. The test uses left plus
    // width, 10, and excludes all four edges, so 1 to 9 are inside.
    const QRect r(0, 0, 10, 10);  // Left 0, Top 0, Right 10, Bottom 10
    EXPECT_FALSE(PointInRect(0, 5, r));
    EXPECT_TRUE(PointInRect(1, 1, r));
    EXPECT_TRUE(PointInRect(9, 9, r));
    EXPECT_FALSE(PointInRect(10, 5, r));
    EXPECT_FALSE(PointInRect(5, 10, r));
    // Between the edges 5 and 6 there is no whole number, so a rectangle of one pixel contains no
    // point.
    EXPECT_FALSE(PointInRect(6, 6, QRect(5, 5, 1, 1)));

    // Indexed by button state: 0 is up, 4 down and 8 disabled. States 3 to 7 share font 1.
    const int expected[] = {5, 2, 3, 1, 1, 1, 1, 1, 0};
    for (int state = 0; state < 9; ++state)
        EXPECT_EQ(StateFontIndex(state), expected[state]) << state;
    // A state outside 0 to 8 gets the font of the up state.
    EXPECT_EQ(StateFontIndex(9), 5);
    EXPECT_EQ(StateFontIndex(-1), 5);
}

TEST(ButtonHelperTest, AcceleratorOfACaption) {
    struct Case {
        const char* caption;
        const char* hotkey;
    };
    // A doubled ampersand is literal text, so in "&&&Mehr" the first two form a pair and the third
    // marks M. With several marks the last one wins, and one at the end marks nothing. "Ü" takes
    // more than one byte in UTF-8 and has to come back whole.
    const Case cases[] = {
        {"&OK", "O"},          {"Ab&brechen", "b"},  {"Fotos && Bilder", ""}, {"&&&Mehr", "M"},
        {"Ende&", ""},         {"", ""},             {"&Über", "Ü"},          {"&A und &B", "B"},
        {"Tom && &Jerry", "J"}, {"ohne", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetHotkey(c.caption), c.hotkey) << c.caption;
    EXPECT_TRUE(IsAccel("o", "&OK"));
    // Case is ignored beyond ASCII too.
    EXPECT_TRUE(IsAccel("ü", "&Über"));
    EXPECT_FALSE(IsAccel("&", "Fotos && Bilder"));
    // Without a hotkey GetHotkey returns an empty string, which must not match an empty key.
    EXPECT_FALSE(IsAccel("", "ohne"));
}

TEST(FormatTextTest, DataTextsAreNeverFormats) {
    EXPECT_EQ(FormatText("Buttons/%s_%s.png", {"Ok", "Up"}), "Buttons/Ok_Up.png");
    // A mask from a data file with other format directives keeps them as text.
    EXPECT_EQ(FormatText("%d%n%x/%s", {"Up"}), "%d%n%x/Up");
    // Placeholders without an argument become empty.
    EXPECT_EQ(FormatText("%s/%s/%s", {"a"}), "a//");
    // Inserted text is not scanned again, so a "%s" within an argument stays as it is.
    EXPECT_EQ(FormatText("Node %s has no style.", {"%s%s%n"}), "Node %s%s%n has no style.");
    EXPECT_EQ(FormatText("100%", {}), "100%");
}

}  // namespace
