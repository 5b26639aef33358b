// The regular-expression layer: a search anywhere, anchors of the pattern's own,
// UTF-8 text, and a clear error for a pattern that does not compile.
#include "platform/regex/Regex.h"

#include <gtest/gtest.h>

namespace {

using platform::regex::Regex;
using platform::regex::RegexError;

TEST(Regex, SearchesAnywhereUnlessThePatternAnchors) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    } cases[] = {
        {"[0-9]{5}", "D-10115 Berlin", true},
        {"^[0-9]{5}$", "10115", true},
        {"^[0-9]{5}$", "1011", false},
        {"^[0-9]{5}$", "101155", false},
        {"^[A-Z]{1,2}[0-9]", "SW1A 1AA", true},
        {"^Stra(ss|ß)e$", "Straße", true},
        {"", "anything", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Regex(c.pattern).Search(c.text), c.match) << c.pattern << " / " << c.text;
    EXPECT_TRUE(platform::regex::Search("b+", "abbbc"));
}

TEST(Regex, ABrokenPatternRaisesAndBrokenTextDoesNotMatch) {
    EXPECT_THROW(Regex("[0-9"), RegexError);
    EXPECT_THROW(platform::regex::Search("(", "x"), RegexError);
    EXPECT_FALSE(Regex(".").Search("\xff\xfe"));
}

}  // namespace

namespace {

TEST(Regex, ABacktrackingPatternStopsAtItsLimitInsteadOfHanging) {
    const std::string text = std::string(40, 'a') + "!";
    EXPECT_THROW(Regex("(a+)+$").Search(text), platform::regex::RegexLimitError);
    EXPECT_THROW(Regex("^(a|aa)+$").Search(text), platform::regex::RegexLimitError);
    // A limit is a RegexError too, so callers that only know broken patterns still catch it.
    EXPECT_THROW(platform::regex::Search("(a+)+$", text), RegexError);
    // Ordinary searches stay far below the limit.
    EXPECT_TRUE(Regex("(a+)+$").Search("aaaa"));
    EXPECT_TRUE(Regex("^[0-9]{5}$").Search("10115"));
}

}  // namespace
