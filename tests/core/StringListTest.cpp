/*
 * Checks how TStringList turns its entries into one delimited text and back. The first test writes
 * each list and reads the result again, the second reads texts the writer would not produce, and
 * the third covers the default quote.
 */
#include "core/StringList.h"

#include <gtest/gtest.h>

namespace {

// Uses a bar as quote, so the expected texts need no escapes.
TStringList Piped(std::vector<std::string> lines) {
    TStringList list;
    list.QuoteChar = '|';
    for (auto& line : lines)
        list.Add(line);
    return list;
}

}  // namespace

TEST(TStringListDelimited, QuotesEntriesWithDelimiterQuoteBlankOrControl) {
    struct Case {
        std::vector<std::string> lines;
        std::string text;
    };
    // A lone empty entry becomes "||" to stay distinct from an empty list, while an empty entry
    // beside others needs no quotes.
    const std::vector<Case> cases = {
        {{"Pictures", "home", "Desktop"}, "Pictures,home,Desktop"},
        {{"a,b", "c"}, "|a,b|,c"},
        {{"My Pictures", "x"}, "|My Pictures|,x"},
        {{"pipe|in", "y"}, "|pipe||in|,y"},
        {{"tab\there"}, "|tab\there|"},
        {{""}, "||"},
        {{"", "z"}, ",z"},
        {{"Persönlicher Ordner"}, "|Persönlicher Ordner|"},
        {{"Bilder", "Persönlicher Ordner", "Desktop"}, "Bilder,|Persönlicher Ordner|,Desktop"},
        {{}, ""},
    };
    for (const auto& c : cases) {
        TStringList list = Piped(c.lines);
        EXPECT_EQ(list.DelimitedText(), c.text);
        TStringList back;
        back.QuoteChar = '|';
        back.SetDelimitedText(c.text);
        EXPECT_EQ(back.Lines(), c.lines.empty() ? std::vector<std::string>{} : c.lines) << c.text;
    }
}

TEST(TStringListDelimited, ReadingSplitsOnUnquotedBlanksAndSkipsSpaceAroundEntries) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    // A trailing comma adds an empty entry. The length 3 keeps the zero byte in the string, and
    // reading stops there.
    const std::vector<Case> cases = {
        {"a b,c", {"a", "b", "c"}},
        {"  a ,  b  ", {"a", "b"}},
        {"a,", {"a", ""}},
        {"a,,b", {"a", "", "b"}},
        {"|x|y", {"x", "y"}},
        {"|unterminated", {"unterminated"}},
        {"|a||b|", {"a|b"}},
        {std::string("a\0b", 3), {"a"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        TStringList list;
        list.QuoteChar = '|';
        // Reading must replace existing entries, not append.
        list.Add("old");
        list.SetDelimitedText(c.text);
        EXPECT_EQ(list.Lines(), c.lines) << c.text;
    }
}

TEST(TStringListDelimited, DefaultQuoteIsDoubleQuote) {
    TStringList list;
    list.Add("a b");
    list.Add("c\"d");
    EXPECT_EQ(list.DelimitedText(), "\"a b\",\"c\"\"d\"");
}
