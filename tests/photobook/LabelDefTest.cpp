// Text fields: filtering, line breaking with the fixed-advance measurer,
// the text limit, page numbers, the characters a saved book keeps.
#include "core/DebugUtils.h"
#include "photobook/LabelText.h"
#include "photobook/PhotoBookFiles.h"
#include "photobook/ProductDef.h"
#include "tests/common/TestSupport.h"
#include "tests/photobook/DefTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// With the fixed measurer a 12-point font advances 2.116 mm per character: a
// 22 mm wide field holds 10 characters per line, a 15 mm high one 3 lines.
class LabelLines : public ::testing::Test {
protected:
    // No test refers to this member by name; it is there for its lifetime, so that the widths
    // below come from a fixed advance and not from a real font. gtest builds a new fixture object
    // for each test, so each one starts with its own measurer.
    FixedMeasurer measurer;
};

TEST_F(LabelLines, BreaksParagraphsIntoLines) {
    struct Case {
        const char* name;
        std::vector<std::string> paragraphs;
        bool wordWrap;
        double height;
        std::vector<std::string> lines;
        bool overflow;
    };
    // Ten characters fit a line. In "full field" the cut after "one two th" falls back to the
    // blank at 7, "three four" fills its line exactly, "five six" is the third and last line, and
    // the rest makes the overflow. A hyphen is a break too, but unlike a blank it is kept and
    // opens the next line. At a height of 4 mm not even one line of 4.76 mm fits, so there are no
    // lines.
    const Case cases[] = {
        {"word break", {"Hello World"}, true, 15, {"Hello", "World"}, false},
        {"hyphen starts the next line", {"abcdef-ghijkl"}, true, 15, {"abcdef", "-ghijkl"}, false},
        {"hard break without blanks", {"abcdefghijklmnop"}, true, 15, {"abcdefghij", "klmnop"}, false},
        {"no wrap keeps what fits", {"Hello World again"}, false, 15, {"Hello Worl"}, true},
        {"full field", {"one two three four five six seven eight"}, true, 15,
         {"one two", "three four", "five six"}, true},
        {"paragraph after a full field", {"a", "b", "c", "d"}, true, 15, {"a", "b", "c"}, true},
        {"empty paragraph is a blank line", {"a", "", "b"}, true, 15, {"a", "", "b"}, false},
        {"trimmed", {"   padded   "}, true, 15, {"padded"}, false},
        {"too low for one line", {"x"}, true, 4, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TLabelDef label(nullptr);
        // The rectangle is given by its centre and its size, in millimetres: 22 wide around x =
        // 20.
        SetRect(label, 20, 20, 22, c.height);
        label.SetWordWrap(c.wordWrap);
        label.Paragraphs.SetItems(c.paragraphs);
        EXPECT_EQ(label.Lines, c.lines);
        EXPECT_EQ(label.Overflow, c.overflow);
        // The overflow is reported for the argument 1 only; with 0 the label has no problem even
        // when text was cut off.
        EXPECT_EQ(label.FindProblem(1) != nullptr, c.overflow);
        EXPECT_EQ(label.FindProblem(0), nullptr);
    }
}

TEST_F(LabelLines, ChangesReMeasureAndNotifyOnce) {
    TLabelDef label(nullptr);
    SetRect(label, 20, 20, 22, 15);
    EventLog log;
    // The handler is attached after the rectangle is set, so the counts below start with the first
    // change of the text.
    label.SetOnChange(log.Handler());
    label.Paragraphs.SetItems({"Hello World"});
    EXPECT_EQ(label.Lines.size(), 2u);
    EXPECT_EQ(log.Events.size(), 1u);
    label.SetWordWrap(false);
    EXPECT_EQ(label.Lines, std::vector<std::string>{"Hello Worl"});
    // Setting a value the label already has must not notify. Text, wrap and alignment give three
    // events although five setters ran.
    label.SetWordWrap(false);
    label.SetAlignment(taCenter);
    label.SetAlignment(taCenter);
    EXPECT_EQ(log.Events.size(), 3u);
    // At 6 points a character takes 1.058 mm, so 20 fit into 22 mm and the 11 of "Hello World"
    // stand on one line, with word wrap still off. A change inside the font object has to reach
    // the label for that, and counts as one event.
    label.Font.SetSize(6);  // twice the characters per line
    EXPECT_EQ(label.Lines, std::vector<std::string>{"Hello World"});
    EXPECT_EQ(log.Events.size(), 4u);
    // For a text field, having a picture means having text; clearing the picture empties the lines
    // as well.
    EXPECT_TRUE(label.HasPicture());
    label.ClearPicture();
    EXPECT_FALSE(label.HasPicture());
    EXPECT_TRUE(label.Lines.empty());
}

TEST_F(LabelLines, LineGeometry) {
    TLabelDef label(nullptr);
    SetRect(label, 50, 50, 40, 20);
    // 12 points over 2.835 points per millimetre are 4.233 mm; times 1.125 that makes a line of
    // 4.762 mm.
    EXPECT_NEAR(label.GetLineHeight(), 12 / 2.835 * 1.125, 1e-12);
    EXPECT_EQ(label.GetMaxLines(), 4);  // 20 mm over 4.76 mm lines
    label.SetAlignment(taCenter);
    TDoublePoint p = label.GetLineAnchor(1);
    EXPECT_NEAR(p.x, 20, 1e-9);
    EXPECT_NEAR(p.y, label.GetLineHeight(), 1e-9);
    label.SetAlignment(taRightJustify);
    EXPECT_NEAR(label.GetLineAnchor(0).x, 40, 1e-9);
}

// Each umlaut takes two bytes in UTF-8, so a limit counted in bytes would leave only "äö"; the
// expected four letters show that characters are counted.
TEST_F(LabelLines, TextLimitCutsWholeCharacters) {
    int32_t saved = PBMaxTextLength;
    PBMaxTextLength = 4;
    TLabelDef label(nullptr);
    SetRect(label, 20, 20, 40, 15);
    label.Paragraphs.SetItems({"äöüäöü"});
    // The limit can be put back before the check, because the lines were laid out when the
    // paragraphs were set.
    PBMaxTextLength = saved;
    EXPECT_EQ(label.Lines, std::vector<std::string>{"äöüä"});
}

TEST(LabelText, FilterByWindows1252Codes) {
    bool saved = PBEnableCp1252Charset;
    struct Case {
        const char* in;
        bool cp1252;
        const char* out;
    };
    // The literals are split after each hex escape because the escape would otherwise swallow the
    // following letter: "\x01b" is the single character 0x1B.
    const Case cases[] = {
        {"a\x01" "b\x7f" "c", false, "abc"},         // control characters and DEL go
        {"Grüße ©", false, "Grüße ©"},               // codes 160 to 255 stay
        {"5 €, „x“", false, "5 , x"},                // codes 128 to 159 need the switch
        {"5 €, „x“", true, "5 €, „x“"},
        {"\u0090\u4e2d!", true, "!"},                // no Windows-1252 code at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        PBEnableCp1252Charset = c.cp1252;
        EXPECT_EQ(FilterLabelText(c.in), c.out);
    }
    PBEnableCp1252Charset = saved;
}

TEST(LabelText, BeyondTheCodePageOnlyWhatTheFontDraws) {
    bool saved = PBEnableCp1252Charset;
    const auto latinOnly = [](char32_t c) { return c < 0x250; };  // a font with the Latin letters alone
    PBEnableCp1252Charset = false;
    // With the switch off the font has no say: Ł and ź go although it draws them, and so does the
    // dash. Only ó, d and the two blanks are left.
    EXPECT_EQ(CharsToUtf8(FilterLabelChars(U"Łódź – 中", latinOnly)), "ód  ");
    PBEnableCp1252Charset = true;
    // Now Ł and ź stay because the font draws them, and the dash stays because the code page has
    // it, although the font test refuses U+2013. The Chinese character has neither ground.
    EXPECT_EQ(CharsToUtf8(FilterLabelChars(U"Łódź – 中", latinOnly)), "Łódź – ");
    // U+0085 and U+2028 each become a blank, hence two of them; U+0090 goes even though this font
    // claims to draw everything.
    EXPECT_EQ(CharsToUtf8(FilterLabelChars(U"a\u0085\u2028\u0090b", [](char32_t) { return true; })), "a  b")
        << "control characters never, a line break as a blank";
    EXPECT_EQ(CharsToUtf8(FilterLabelChars(U"Łx")), "x") << "without a font nothing beyond the code page";
    PBEnableCp1252Charset = saved;
}

// A letter typed or pasted with its accent as a second character keeps the
// accent: the two become the code page's one letter before the filter, with the
// Windows-1252 switch off and on; an accent without a letter of its own goes
// unless the font draws it.
TEST(LabelText, ALetterAndItsCombiningAccentBecomeOneLetter) {
    const bool saved = PBEnableCp1252Charset;
    const auto anyFont = [](char32_t) { return true; };
    for (const bool cp1252 : {false, true}) {
        SCOPED_TRACE(cp1252 ? "Windows-1252 on" : "Windows-1252 off");
        PBEnableCp1252Charset = cp1252;
        EXPECT_EQ(CharsToUtf8(FilterLabelChars(U"Cafe\u0301 am See", anyFont)), "Caf\u00e9 am See");
        EXPECT_EQ(CharsToUtf8(FilterLabelChars(U"A\u030Angstro\u0308m")), "\u00c5ngstr\u00f6m");
        EXPECT_EQ(FilterLabelText("Cafe\xcc\x81"), "Caf\u00e9");
    }
    PBEnableCp1252Charset = false;
    // There is no single letter for q with a tilde, so the accent stays a character of its own,
    // and with the switch off even a font that draws it cannot keep it.
    EXPECT_EQ(CharsToUtf8(FilterLabelChars(U"q\u0303", anyFont)), "q") << "no such letter in the code page";
    PBEnableCp1252Charset = true;
    EXPECT_EQ(CharsToUtf8(FilterLabelChars(U"q\u0303", anyFont)), "q\u0303") << "the font draws the accent";
    EXPECT_EQ(CharsToUtf8(FilterLabelChars(U"q\u0303")), "q") << "without a font nothing beyond the code page";
    PBEnableCp1252Charset = saved;
}

// The characters of the code page the book texts use, typed into a text field,
// stand on the page (its lines) and come back from the saved book as typed, in
// the scrambled and in the plain book file.
TEST(LabelText, CodePageCharactersSurviveTheTextTheSaveAndTheReopen) {
    const bool saved = PBEnableCp1252Charset;
    PBEnableCp1252Charset = true;  // as the sample data has it
    struct Case {
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        {"en dash", "Urlaub 2026 – Sommer"},
        {"em dash", "Ja — nein"},
        {"typographic quotes", "„Sommer“ ‚am‘ “See” ‘x’"},
        {"guillemets", "»Herbst« ‹Wald›"},
        {"euro sign and per mille", "5 € und 3 ‰"},
        {"umlauts and sharp s", "Grüße aus Köln: ÄÖÜäöüß"},
        {"the rest of 128 to 159", "… • ™ † ‡ ƒ ˆ ˜ Š š Œ œ Ž ž Ÿ"},
        {"Latin-1", "© ® ° ± µ ½ ¿ é ñ"},
        {"beyond the code page, in the font", "Łódź Ωmega"},
    };
    const std::filesystem::path folder = testsupport::SandboxFolder();
    int n = 0;
    for (const bool plain : {false, true}) {
        TDebugSwitches switches;
        switches.DisableEncrypting = plain;
        SetDebugSwitches(switches);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (plain ? " (plain file)" : " (scrambled file)"));
            TPhotoBookDef book;
            TLabelDef& label = AddTextPage(book);
            label.Paragraphs.SetItems({c.text});
            // The comparison is with one single line, so a case added here must be short enough
            // for the field as well as made of characters the filter keeps.
            ASSERT_EQ(label.Lines, std::vector<std::string>{c.text}) << "on the page";

            // The counter runs on through both passes, so no book is written over one saved by an
            // earlier case.
            const std::string file = (folder / ("Text" + std::to_string(n++) + ".pbf")).string();
            SavePhotoBookDef(&book, file);
            std::unique_ptr<TPhotoBookDef> read = LoadPhotoBookDef(file);
            ASSERT_TRUE(read);
            ASSERT_EQ(read->Pages.Count(), 1);
            const TLabelDef& back = *read->Pages[0]->Prints[0]->Labels[0];
            // Paragraphs and lines are compared separately, to tell a character lost in the file
            // from one lost in laying out the page.
            EXPECT_EQ(back.Paragraphs.Items(), std::vector<std::string>{c.text}) << "in the file";
            EXPECT_EQ(back.Lines, std::vector<std::string>{c.text}) << "on the reopened page";
        }
    }
    SetDebugSwitches({});
    PBEnableCp1252Charset = saved;
}

// A character that breaks a line inside a paragraph (a pasted vertical tab, a
// line separator) parts the words on the laid-out line the engine draws and the
// order sends, as the blank the book file keeps for it does.
TEST(LabelText, LineBreakingCharactersPartTheWordsOnTheLaidOutLine) {
    const bool saved = PBEnableCp1252Charset;
    PBEnableCp1252Charset = true;
    struct Case {
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        {"tab", "Zeile eins\tZeile zwei"},
        {"vertical tab", "Zeile eins\vZeile zwei"},
        {"form feed", "Zeile eins\fZeile zwei"},
        {"line feed", "Zeile eins\nZeile zwei"},
        {"carriage return", "Zeile eins\rZeile zwei"},
        {"next line", "Zeile eins\u0085Zeile zwei"},
        {"line separator", "Zeile eins\u2028Zeile zwei"},
        {"paragraph separator", "Zeile eins\u2029Zeile zwei"},
    };
    const std::filesystem::path folder = testsupport::SandboxFolder();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPhotoBookDef book;
        TLabelDef& label = AddTextPage(book);
        label.Paragraphs.SetItems({c.text});
        EXPECT_EQ(label.Lines, std::vector<std::string>{"Zeile eins Zeile zwei"}) << "on the page";

        const std::string file = (folder / ("Break" + std::to_string(n++) + ".pbf")).string();
        SavePhotoBookDef(&book, file);
        std::unique_ptr<TPhotoBookDef> read = LoadPhotoBookDef(file);
        ASSERT_TRUE(read);
        const TLabelDef& back = *read->Pages[0]->Prints[0]->Labels[0];
        EXPECT_EQ(back.Lines, std::vector<std::string>{"Zeile eins Zeile zwei"}) << "on the reopened page";
        // The character must not split the paragraph in two on the way through the file.
        ASSERT_EQ(back.Paragraphs.Count(), 1);
        // The stored paragraph is filtered before it is compared, so the check holds whether the
        // file keeps the character itself or a blank in its place.
        EXPECT_EQ(FilterLabelText(back.Paragraphs.Items()[0]), back.Lines[0]) << "the stored paragraph";
    }
    // The other control characters still go.
    EXPECT_EQ(FilterLabelText("a\x02" "b\x01" "c\x7f"), "abc");
    PBEnableCp1252Charset = saved;
}

TEST(LabelText, WordBreakPositions) {
    EXPECT_EQ(FindWordBreak(U"abc", 5), 3u);
    // The result is the number of characters the line takes. Four would fit, "ab c", but the last
    // blank among them is at index 2, so the line is "ab".
    EXPECT_EQ(FindWordBreak(U"ab cd ef", 4), 2u);
    EXPECT_EQ(FindWordBreak(U"ab cd ef", 5), 5u);  // the blank just after the fitting part
    EXPECT_EQ(FindWordBreak(U"abcdefgh", 4), 4u);
    EXPECT_EQ(FindWordBreak(U" abcdefg", 4), 4u);  // position 1 is never a break
    EXPECT_EQ(LeftChars("äbc", 1), "ä");
    EXPECT_EQ(CharCount("äbc"), 3u);
}

// A 16-page book: page definitions 0 (cover) to 9.
class PageNumbers : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 10; ++i) {
            auto page = std::make_unique<TPageDef>(&book);
            // The tests pick prints by their index, so this order matters: 0 is the left side, 1
            // the right, 2 has no side and 3 spans both.
            for (int32_t tag : {tagLeftSide, tagRightSide, 0, tagDoublePage}) {
                auto print = std::make_unique<TPrintDef>(page.get());
                print->Tag = tag;
                page->AddPrint(std::move(print), -1);
            }
            book.AddPage(std::move(page), -1);
        }
    }
    std::string Replace(int page, int print, const std::string& text) {
        return ReplacePageNumbers(book.Pages[page]->Prints[print], text);
    }
    TPhotoBookDef book;
};

TEST_F(PageNumbers, ReplacedBySide) {
    // Page definition n carries the numbers 2n - 2 on the left and 2n - 1 on the right: 0 and 1
    // for n = 1, 4 and 5 for n = 3, 16 and 17 for n = 9. A placeholder for a side the print does
    // not cover becomes empty text.
    EXPECT_EQ(Replace(1, 0, "p{lPageNo}"), "p0");
    EXPECT_EQ(Replace(1, 1, "{rPageNo}|{lPageNo}"), "1|");
    EXPECT_EQ(Replace(9, 1, "{rPageNo}"), "17");
    EXPECT_EQ(Replace(9, 0, "{lPageNo}-{lPageNo}"), "16-16");
    EXPECT_EQ(Replace(3, 2, "[{lPageNo}{rPageNo}]"), "[]");
    EXPECT_EQ(Replace(3, 3, "{lPageNo}+{rPageNo}"), "4+5");
    EXPECT_EQ(Replace(3, 3, "{LPAGENO}"), "{LPAGENO}");
    EXPECT_EQ(ReplacePageNumbers(nullptr, "{lPageNo}"), "{lPageNo}");
    // A page outside a book has no number, so the placeholder vanishes; a print without a page,
    // like no print at all, leaves the text as it is.
    TPageDef loosePage(nullptr);
    TPrintDef print(&loosePage);
    print.Tag = tagLeftSide;
    EXPECT_EQ(ReplacePageNumbers(&print, "a{lPageNo}b"), "ab");
    TPrintDef loosePrint(nullptr);
    EXPECT_EQ(ReplacePageNumbers(&loosePrint, "{lPageNo}"), "{lPageNo}");
}

TEST_F(PageNumbers, LabelsMeasureWithTheirPageNumbers) {
    FixedMeasurer measurer;
    TPrintDef* print = book.Pages[9]->Prints[1];
    // The label is never added to the print; the parent passed here is enough for it to find its
    // page number.
    auto label = std::make_unique<TLabelDef>(print);
    SetRect(*label, 20, 20, 22, 15);
    label->Paragraphs.SetItems({"Seite {rPageNo}"});
    // The numbers go in before the line is broken: "Seite 17" has 8 characters and fits the 10 of
    // the line, while the 15 of the raw text would have wrapped at the blank.
    EXPECT_EQ(label->Lines, std::vector<std::string>{"Seite 17"});
}

TEST(QtMeasurer, NarrowGlyphsFitMoreThanWideOnes) {
    TQtTextMeasurer qt;
    // The size is in millimetres, 12 points being 4.233 mm. Real glyph widths depend on the fonts
    // installed, so the checks compare results with each other and expect exact counts only where
    // the whole text fits or is empty.
    TMeasureFont font{"Arial", 0, 12 / 2.835};
    size_t narrow = qt.FitCharacters("iiiiiiiiiiiiiiiiiiii", font, 20);
    size_t wide = qt.FitCharacters("MMMMMMMMMMMMMMMMMMMM", font, 20);
    EXPECT_GT(narrow, wide);
    EXPECT_GT(wide, 0u);
    EXPECT_LE(qt.FitCharacters("MMMMMMMMMMMMMMMMMMMM", font, 10), wide);
    EXPECT_EQ(qt.FitCharacters("ab", font, 1000), 2u);
    EXPECT_EQ(qt.FitCharacters("", font, 1000), 0u);
}

}  // namespace
