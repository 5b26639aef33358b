/*
 * Checks the free text functions of the core: scrambling and DES, splitting and number parsing,
 * file names that are not UTF-8, and the name order shown to people. Most tests run a table of
 * inputs and expected results, while the cipher tests compare with fixture files, so that a
 * mistake made alike in both directions still shows. The expected texts fix edge cases that
 * callers may depend on, such as empty keys, missing separators and overflowing numbers.
 */
#include "core/DebugUtils.h"
#include "core/StringUtils.h"
#include "core/SysUtils.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

// Takes two digits at a time, so "4a6f" gives two bytes. A single character left at the end, such
// as a newline, is dropped.
std::string FromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

std::string Fixture(const std::string& name) {
    return testsupport::ReadFile(testsupport::FixturesFolder() / "datafiles" / name);
}

// The third character is two bytes in UTF-8 but one, 0xFC, in Windows-1252, so the fixtures match
// only if the key is converted first.
const std::string Key = "Pr\u00fcfkey";  // the fixtures' key, given in UTF-8

}  // namespace

// XOR with the same key bytes twice restores the text, so one function serves for both directions.
TEST(XorScrambler, ModesAreTheirOwnInverse) {
    std::string text = "Some <xml/> text \x01\xff";
    for (int mode : {0, 1}) {
        auto once = XorScrambleString("secretkey", text, mode);
        EXPECT_NE(once, text);
        EXPECT_EQ(XorScrambleString("secretkey", once, mode), text);
    }
    // Mode 1 at i = 0 with a 9-byte key and a 9-byte text: 9 XOR 9 cancels.
    auto nine = XorScrambleString("ABCDEFGHI", "abcdefghi", 1);
    EXPECT_EQ(nine[0], static_cast<char>('a' ^ 'A'));
    // At i = 1 the two lengths cancel again and the position itself, 1, remains in the XOR.
    EXPECT_EQ(nine[1], static_cast<char>('b' ^ 'B' ^ 1));
    EXPECT_EQ(XorScrambleString("key", "", 0), "");
}

TEST(XorScrambler, KeyIsTakenAsWindows1252Bytes) {
    // Python's XOR over the key's Windows-1252 bytes made this fixture.
    auto plain = Fixture("plain.xml");
    // The first four bytes of the file are not part of the scrambled text.
    auto scrambled = Fixture("scrambled-short.dat").substr(4);
    EXPECT_EQ(XorScrambleString(Key, plain, 0), scrambled);
}

TEST(XorScrambler, EmptyKeyLeavesTextAndReports) {
    EXPECT_EQ(XorScrambleString("", "text", 0), "text");
    // The text comes back unchanged, so the log entry is the only sign that nothing was scrambled.
    auto logs = testsupport::ReadFile(GetLogFolder() / "Reports.log");
    EXPECT_NE(logs.find("empty key"), std::string::npos);
}

TEST(DesCfb8, KnownAnswerFromOpenSSL) {
    auto expected = FromHex(Fixture("des-cfb8-hello.hex"));
    EXPECT_EQ(DESEncryptString(Key, "Hello, world", 1), expected);
    std::string back = expected;
    // Decrypts in place; the result has as many bytes as the input.
    DESDecryptBuffer(Key, back.data(), back.size(), 1);
    EXPECT_EQ(back, "Hello, world");
    // The whole encrypted fixture: magic, then the body.
    EXPECT_EQ(DESEncryptString(Key, Fixture("plain.xml"), 1), Fixture("encrypted.dat").substr(8));
}

TEST(DesCfb8, LengthAndModes) {
    // CFB with 8-bit feedback works byte by byte and needs no padding, so one byte in gives one
    // byte out.
    auto one = DESEncryptString("k", "x", 1);
    ASSERT_EQ(one.size(), 1u);
    DESDecryptBuffer("k", one.data(), one.size(), 1);
    EXPECT_EQ(one, "x");
    // Mode 0 leaves the text as it is.
    EXPECT_EQ(DESEncryptString("k", "plain", 0), "plain");
    EXPECT_EQ(DESEncryptString("k", "", 1), "");
}

TEST(StringUtils, SplitJoinAndTokens) {
    // Each separator found starts another part, even an empty one, so the result has at least one
    // part.
    EXPECT_EQ(SplitString("a;;b", ";"), (TStringArray{"a", "", "b"}));
    EXPECT_EQ(SplitString("a;", ";"), (TStringArray{"a", ""}));
    EXPECT_EQ(SplitString("", ";"), (TStringArray{""}));
    EXPECT_EQ(SplitString("abc", ""), (TStringArray{"abc"}));
    EXPECT_EQ(SplitString("a<>b<>c", "<>"), (TStringArray{"a", "b", "c"}));
    EXPECT_EQ(JoinStrings({"a", "", "b"}, ", "), "a, , b");
    EXPECT_EQ(JoinStrings(std::vector<std::string>{}, ","), "");
    // A text without the separator is returned for any index, as with "10" and 5, whereas an index
    // past the end of a separated text gives an empty token.
    struct { const char* text; int index; const char* token; } tokens[] = {
        {"10.20.30", 0, "10"}, {"10.20.30", 1, "20"}, {"10.20.30", 2, "30"}, {"10.20.30", 3, ""},
        {"10", 0, "10"}, {"10", 5, "10"}, {"a..b", 1, ""}, {"a..b", 2, "b"}, {".x", 0, ""},
    };
    for (const auto& t : tokens)
        EXPECT_EQ(GetToken(t.text, '.', t.index), t.token) << t.text << " " << t.index;
}

TEST(StringUtils, TrueTexts) {
    for (const char* yes : {"true", "TRUE", "Yes", "YES", "1"})
        EXPECT_TRUE(IsTrueText(yes)) << yes;
    // Blanks are not trimmed, and of the numbers only 1 counts as true.
    for (const char* no : {"on", "", "0", "false", " true", "2"})
        EXPECT_FALSE(IsTrueText(no)) << no;
}

TEST(StringUtils, ByteSizes) {
    // The figure keeps about three digits: two decimals for 5, one for 20 and none for 100. MB is
    // the largest unit here, so 3 << 30 bytes show as 3072 MB.
    EXPECT_EQ(FormatByteSize(100, ','), "100 Byte");
    EXPECT_EQ(FormatByteSize(5, ','), "5,00 Byte");
    EXPECT_EQ(FormatByteSize(1536, ','), "1,50 kB");
    EXPECT_EQ(FormatByteSize(20 * 1024, '.'), "20.0 kB");
    EXPECT_EQ(FormatByteSize(3LL << 30, ','), "3072 MB");
}

TEST(StringUtils, HostsAddressesAndMarkers) {
    // Scheme, path and query are cut off, but a port or user name stays.
    EXPECT_EQ(ExtractURLHost("https://shop.example:8443/path/x?y=1"), "shop.example:8443");
    EXPECT_EQ(ExtractURLHost("http://host?q=1"), "host");
    EXPECT_EQ(ExtractURLHost("http://user@host/"), "user@host");

    // The last word is a house number only if it follows a blank and begins with a digit.
    // Otherwise the whole line is the street.
    struct { const char* line; const char* street; const char* number; } addresses[] = {
        {"Hauptstra\u00dfe 5", "Hauptstra\u00dfe", "5"},
        {"Am Markt 12a  ", "Am Markt", "12a"},
        {"Am Markt", "Am Markt", ""},
        {"Postfach7", "Postfach7", ""},
        {"", "", ""},
    };
    for (const auto& a : addresses) {
        EXPECT_EQ(ExtractStreetName(a.line), a.street) << a.line;
        EXPECT_EQ(ExtractHouseNumber(a.line), a.number) << a.line;
    }

    const std::string proxy = "http=a:80;https=b:443";
    // No semicolon follows the https entry, so the result runs to the end of the text.
    EXPECT_EQ(ExtractBetween(proxy, "https=", ";", false), "b:443");
    EXPECT_EQ(ExtractBetween(proxy, "http=", ";", false), "a:80");
    EXPECT_EQ(ExtractBetween(proxy, "http=", ";", true), "http=a:80;");
    std::string s = "name.ext.bak";
    // Cuts in place at the first match and leaves the text alone if there is none.
    CutAtSubstring(".", s);
    EXPECT_EQ(s, "name");
    CutAtSubstring("zz", s);
    EXPECT_EQ(s, "name");
}

TEST(StringUtils, NumberAndBooleanTexts) {
    EXPECT_EQ(StrToInt(" 42"), 42);
    EXPECT_EQ(StrToInt("-7"), -7);
    EXPECT_EQ(StrToInt("$1F"), 31);
    EXPECT_EQ(StrToInt("0x10"), 16);
    EXPECT_THROW(StrToInt("4 2"), EConvertError);
    EXPECT_THROW(StrToInt("99999999999"), EConvertError);
    // Hex input may fill all 32 bits and is then read as signed, giving -1. One digit more
    // overflows and throws.
    EXPECT_EQ(StrToInt("$FFFFFFFF"), -1);
    EXPECT_THROW(StrToInt("$100000000"), EConvertError);
    EXPECT_EQ(StrToIntDef("", 5), 5);
    EXPECT_DOUBLE_EQ(StrToFloat("3,5", ','), 3.5);
    EXPECT_DOUBLE_EQ(StrToFloat(" -1.25e2 "), -125.0);
    // Without a second argument the decimal point is expected, so a comma is an error.
    EXPECT_THROW(StrToFloat("3,5"), EConvertError);
    EXPECT_THROW(StrToFloat("inf"), EConvertError);
    EXPECT_TRUE(StrToBool("TRUE"));
    EXPECT_FALSE(StrToBool("0"));
    // Any number other than zero is true, not just 1 or -1.
    EXPECT_TRUE(StrToBool("-2"));
    EXPECT_TRUE(StrToBoolDef("yes", true));
    EXPECT_FALSE(StrToBoolDef("", false));
}

TEST(FileNameText, NamesThatAreNotUtf8SurviveTheXmlExactly) {
    struct Case {
        std::string name, text, utf8;
    };
    // An escaped byte b becomes the character U+F700 + b, so 0xFC turns into U+F7FC, bytes ef 9f
    // bc. In the utf8 column, a name that is not valid UTF-8 is read as Windows-1252. The literals
    // are split after \xfc because the c that follows would count as another hex digit.
    const std::vector<Case> cases = {
        {"plain.jpg", "plain.jpg", "plain.jpg"},
        {"Brücke & <Tal>.jpg", "Brücke & <Tal>.jpg", "Brücke & <Tal>.jpg"},
        {"Br\xfc" "cke.jpg", "Br\xef\x9f\xbc" "cke.jpg", "Brücke.jpg"},
        {"tab\there", "tab\there", "tab\there"},
        {"bell\x07", "bell\xef\x9c\x87", "bell\x07"},
        // A character of the escapes' own range is escaped byte by byte.
        {"\xef\x9c\x80", "\xef\x9f\xaf\xef\x9e\x9c\xef\x9e\x80", "\xef\x9c\x80"},
        {"cut\xe2\x82", "cut\xef\x9f\xa2\xef\x9e\x82", "cutâ‚"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FileNameToText(c.name), c.text);
        EXPECT_EQ(FileNameFromText(c.text), c.name);
        EXPECT_EQ(FileNameAsUtf8(c.name), c.utf8);
    }
    // Any bytes at all come back as they were.
    uint32_t seed = 73;
    // The seed is fixed, so a failing name comes up again in the next run. Lengths go from 0 to
    // 16.
    for (int round = 0; round < 2000; ++round) {
        std::string name;
        for (int i = 0; i < round % 17; ++i) {
            seed = seed * 1103515245 + 12345;
            name += static_cast<char>((seed >> 16) & 0xFF);
        }
        const std::string text = FileNameToText(name);
        ASSERT_EQ(FileNameFromText(text), name);
        // The stored form is UTF-8 an XML file can hold.
        ASSERT_EQ(FileNameAsUtf8(text), text);
        // Below 0x20, XML 1.0 allows only tab, line feed and carriage return.
        for (const char c : text) ASSERT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r');
    }
}

TEST(StringUtils, NamesCompareAsAPersonReadsThem) {
    struct Case {
        const char* a;
        const char* b;
        int order;  // of a against b
    };
    const Case cases[] = {
        // Case does not decide the order, only a tie.
        {"abgeschnitten", "Müller-Äpfel", -1},
        {"apfel", "Birne", -1},
        {"Zoo", "zebra", 1},
        {"Müller", "müller", -1},
        // Umlauts and accents go with their letters, ß as ss.
        {"Ärger", "apfel", 1},
        {"Ärger", "Asche", -1},
        {"Öl", "Ofen", 1},  // "ol" after "of"
        {"Übung", "Uhr", -1},
        {"Straße", "Strasse 1", -1},
        {"Café", "Cafe", 1},
        {"Café", "Cafes", -1},
        // Numbers by their value, before letters; leading zeros do not count.
        {"Bild 2", "Bild 10", -1},
        {"IMG_0009", "IMG_10", -1},
        {"IMG_010", "IMG_10", -1},
        {"2024-07-01", "2024-7-2", -1},
        {"100 Tage", "Abend", -1},
        {"Bild", "Bild 1", -1},
        {"x", "x", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(CompareNamesAsRead(c.a, c.b), c.order);
        // Swapping the names must flip the sign, which sorting relies on.
        EXPECT_EQ(CompareNamesAsRead(c.b, c.a), -c.order);
        // Names that differ only in a tie-break may share a sort key, so keys are compared only
        // where they differ; then their byte order must agree with the comparison.
        if (c.order != 0 && NameSortKey(c.a) != NameSortKey(c.b)) {
            EXPECT_EQ(NameSortKey(c.a) < NameSortKey(c.b), c.order < 0);
        }
    }
}
