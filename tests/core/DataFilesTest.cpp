/*
 * Checks reading and writing of XML data files and the helpers built on them. A file's leading
 * bytes decide how its content is unscrambled, unzipped or taken as it is before it reaches the
 * parser; saving goes the other way, and many tests save, read back and compare. Others feed in
 * damaged, oversized or looping input and check the exact error fields or message. The later tests
 * cover declarations, formatting, attribute conversion, link expansion, pruning and merging into
 * name and value lists. The scrambler key, report log and path placeholders are process-wide, so
 * tests restore them or compare the log before and after.
 */
#include "core/DebugUtils.h"
#include "core/FileUtils.h"
#include "core/StringUtils.h"
#include "core/SysUtils.h"
#include "core/UVOErrors.h"
#include "core/DataFiles.h"
#include "platform/zip/Zip.h"
#include "tests/common/TestSupport.h"
#include "tests/common/ZipStreams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <csignal>
#include <sys/resource.h>

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::SandboxFolder;
using testsupport::WriteFile;

namespace {

std::string Fixture(const std::string& name) {
    return ReadFile(testsupport::FixturesFolder() / "datafiles" / name);
}

// Each search resumes one character after the last hit, so overlapping hits count: "aa" is found
// twice in "aaa".
int CountOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        ++n;
    return n;
}

class DataFiles : public ::testing::Test {
protected:
    void SetUp() override {
        SetDebugSwitches(TDebugSwitches{});
        SetScramblerKey("Pr\u00fcfkey");  // the key the fixtures were made with
    }
    // Runs after a failed assertion too, so tests in this class may change the key without
    // restoring it themselves.
    void TearDown() override { SetScramblerKey(BuiltInScramblerKey); }
    std::string File(const std::string& name) const { return (SandboxFolder() / name).string(); }
    // Returns the whole log, or an empty string before the first report. Tests cut off the earlier
    // part with substr(before.size()), which relies on the log only growing during the test.
    static std::string Reports() {
        auto log = GetLogFolder() / "Reports.log";
        return fs::exists(log) ? ReadFile(log) : std::string();
    }
};

// A failed ASSERT_TRUE leaves just this helper, not the calling test, so a loop over several files
// goes on to the next one. The early return also keeps the checks below from running on a missing
// root.
void ExpectCartFixture(const XMLDocument& doc) {
    auto root = doc.DocumentElement();
    ASSERT_TRUE(root);
    EXPECT_EQ(root.Name(), "cart");
    auto item = root.ChildElement("item");
    EXPECT_EQ(GetXMLAttrStr(item, "name", ""), "Gr\u00f6\u00dfe");
    EXPECT_EQ(GetXMLAttrInt(item, "n", 0), 3);
}

}  // namespace

TEST_F(DataFiles, EveryContainerFormDecodes) {
    for (const char* name : {"plain.xml", "scrambled-short.dat", "scrambled-long.dat", "zipped-short.dat",
                             "zipped-long.dat", "encrypted.dat"}) {
        SCOPED_TRACE(name);
        XMLDocument doc;
        ReadXMLDocument((testsupport::FixturesFolder() / "datafiles" / name).string(), doc);
        ExpectCartFixture(doc);
        std::string buffer;
        // The decoded bytes must equal the plain fixture exactly, which is stricter than the
        // parsed check above: a lost line end or stray padding would show here.
        EXPECT_EQ(DecodeXMLStream(Fixture(name), buffer), Fixture("plain.xml"));
    }
}

TEST_F(DataFiles, ZipMadeByLibzipReMagicked) {
    // The second entry has another root element, so the check for cart fails if the reader takes
    // the wrong entry.
    auto zip = platform::zip::BuildArchive({{"doc.xml", Fixture("plain.xml")}, {"second.xml", "<x/>"}});
    // Bytes 6 and 7 hold libzip's compression-level hint; the long magic writes zeros there, which is fine.
    ASSERT_EQ(zip.substr(0, 6), std::string("PK\x03\x04\x14\x00", 6));
    // Each magic is as long as the piece it replaces, four or eight bytes. The rest keeps its
    // position, so the offsets in the zip's central directory still fit.
    for (auto magic : {std::string("ZQCz") + zip.substr(4), std::string("ZQCr\x3e\xa9\x68\xf4", 8) + zip.substr(8)}) {
        XMLDocument doc;
        ReadXMLDocumentFromStream(magic, doc);
        ExpectCartFixture(doc);
    }
}

TEST_F(DataFiles, ZipsWrittenAsAStreamReadInEitherContainer) {
    // Sizes after the data: the long magic also clears the flag that says so.
    auto zip = testsupport::MakeZip({{"doc.xml", Fixture("plain.xml")}}, true);
    for (auto magic : {std::string("ZQCz") + zip.substr(4), std::string("ZQCr\x3e\xa9\x68\xf4", 8) + zip.substr(8)}) {
        XMLDocument doc;
        ReadXMLDocumentFromStream(magic, doc);
        ExpectCartFixture(doc);
    }
}

TEST_F(DataFiles, AZipBombIsRefusedBeforeItInflates) {
    // 300 << 20 is 314,572,800 bytes, above the 256 MB (268,435,456) that the message names.
    auto bomb = testsupport::MakeZip({{"doc.xml", "", uint64_t(300) << 20}}, false);
    WriteFile(File("Products.dat"), "ZQCz" + bomb.substr(4));
    try {
        ReadXMLDocument(File("Products.dat"));
        FAIL() << "no exception";
    } catch (const EUVOException& e) {
        EXPECT_EQ(e.Error.Location, "XMLUtils2.ReadXMLDocument");
        EXPECT_EQ(e.Error.Detail, "Invalid file format: the packed text inflates to more than 256 MB");
    }
}

// The nesting limit has to stop the parser with an ordinary error. Location names the reading
// function, Extra the class of the inner error and Detail carries its message, which is how a
// caller learns why the file was refused.
TEST_F(DataFiles, ADeeplyNestedFileIsRefusedWithTheReadersError) {
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += "<group id=\"g\">";
    for (int i = 0; i < 5000; ++i)
        text += "</group>";
    WriteFile(File("deep.xml"), "<productsdef version=\"1.0\">" + text + "</productsdef>");
    try {
        ReadXMLDocument(File("deep.xml"));
        FAIL() << "no exception";
    } catch (const EUVOException& e) {
        EXPECT_EQ(e.Error.Code, 2);
        EXPECT_EQ(e.Error.Location, "XMLUtils2.ReadXMLDocument");
        EXPECT_EQ(e.Error.Extra, "EDOMParseError");
        EXPECT_NE(e.Error.Detail.find("nested deeper than"), std::string::npos) << e.Error.Detail;
    }
}

// Text that XML cannot hold is repaired on saving and reported in one line with the counts. Here
// 0x01 and 0x1B are dropped (2), the Latin-1 bytes F6 and DF each become U+FFFD (2), and the
// vertical tab 0x0B becomes a blank (1).
TEST_F(DataFiles, SavedFilesAreXml10ThatLibxml2Accepts) {
    XMLDocument doc;
    auto root = doc.CreateDocumentElement("cart");
    auto item = root.AppendElement("item");
    // The literal is split before the e because a hex escape takes every hex digit that follows;
    // "\xDFe" would be read as one number.
    item.SetAttribute("name", "Gr\xF6\xDF" "e\x01");  // Latin-1 bytes and a control character
    item.SetAttribute("note", "line one\r\nline two\tend");
    item.AppendText("text\x0B\x1B[0m and \xC3\xA4");
    const std::string before = Reports();
    SaveXMLDocument(doc, File("cart.xml"), false, true);
    const std::string reports = Reports().substr(before.size());
    EXPECT_EQ(CountOf(reports, "XMLUtils2.SaveXMLDocument: 2 characters that XML does not allow dropped, "
                               "2 bytes that are no UTF-8 replaced, 1 vertical tabs or form feeds written as blanks"),
              1)
        << reports;

    ASSERT_EQ(std::system("command -v xmllint >/dev/null"), 0) << "xmllint (libxml2-utils) is needed";
    // The messages of xmllint go to lint.txt, whose text is printed if the check fails. The quotes
    // keep a sandbox path with blanks in one piece.
    const std::string command = "xmllint --noout '" + File("cart.xml") + "' 2>'" + File("lint.txt") + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << ReadFile(File("lint.txt"));

    XMLDocument back;
    ReadXMLDocument(File("cart.xml"), back);
    auto readItem = back.DocumentElement().ChildElement("item");
    EXPECT_EQ(readItem.Attribute("name").value(), "Gr\xEF\xBF\xBD\xEF\xBF\xBD" "e");
    // XML readers turn raw line breaks and tabs in attribute values into blanks, so this checks
    // that CR, LF and tab come through saving and reading unchanged.
    EXPECT_EQ(readItem.Attribute("note").value(), "line one\r\nline two\tend");
    EXPECT_EQ(readItem.Text(), "text [0m and \xC3\xA4");
    // A clean document writes no report line.
    const std::string clean = Reports();
    SaveXMLDocument(back, File("again.xml"), false, true);
    EXPECT_EQ(Reports(), clean);
}

TEST_F(DataFiles, LineBreaksOfWordProcessorsKeepWordsApartAndANulIsReported) {
    struct Case {
        std::string Value, Written;
    };
    // The values with a NUL are built with an explicit length, since a string made from the bare
    // literal would end at the first NUL.
    const std::vector<Case> cases = {
        {"Sommer\x0BUrlaub", "Sommer Urlaub"},         // a line break pasted from a word processor
        {"Seite eins\x0C" "Seite zwei", "Seite eins Seite zwei"},  // a page break
        {std::string("vor\0nach", 8), "vornach"},      // a NUL no longer cuts the value short
        {std::string("\0\0Ende", 6), "Ende"},
    };
    for (const auto& c : cases) {
        XMLDocument doc;
        auto root = doc.CreateDocumentElement("book");
        // The value goes in by three routes: an attribute, AppendText and SetText. Each count in
        // the report is therefore three times that of the value: "vor\0nach" holds one NUL and
        // reports 3, "\0\0Ende" holds two and reports 6.
        root.SetAttribute("title", c.Value);
        root.AppendElement("text").AppendText(c.Value);
        root.AppendElement("label").SetText(c.Value);
        const std::string before = Reports();
        SaveXMLDocument(doc, File("book.xml"), true, true, 1);
        const std::string reports = Reports().substr(before.size());
        const size_t nuls = std::count(c.Value.begin(), c.Value.end(), '\0');
        if (nuls)
            EXPECT_EQ(CountOf(reports, " " + std::to_string(3 * nuls) + " NUL characters left out of the values"), 1)
                << reports;
        else
            EXPECT_EQ(CountOf(reports, "3 vertical tabs or form feeds written as blanks"), 1) << reports;
        auto back = ReadXMLDocument(File("book.xml")).DocumentElement();
        // The "?" tells a missing attribute from one that was written empty.
        EXPECT_EQ(back.Attribute("title").value_or("?"), c.Written);
        EXPECT_EQ(back.ChildElement("text").Text(), c.Written);
        EXPECT_EQ(back.ChildElement("label").Text(), c.Written);
    }
}

TEST_F(DataFiles, ShortFilesAndOtherMagicBytes) {
    std::string buffer;
    // Fewer than 4 bytes: handed on unchanged, and the parser refuses them.
    EXPECT_EQ(DecodeXMLStream("<a", buffer), "<a");
    // The unique_ptr lives until the end of the full expression, which gives the call a throwaway
    // document to fill.
    EXPECT_THROW(ReadXMLDocumentFromStream("", *std::make_unique<XMLDocument>()), EUVOException);
    // 4 to 7 bytes are compared on the bytes present: a 4-byte document is fine.
    XMLDocument doc;
    ReadXMLDocumentFromStream("<a/>", doc);
    EXPECT_EQ(doc.DocumentElement().Name(), "a");
    // "ZQCr" with any other four bytes after it: scrambled from byte 4.
    auto body = XorScrambleString(GetScramblerKey(), "\xff\xfe\xfd\xfc<r/>", 0);
    EXPECT_EQ(DecodeXMLStream("ZQCr" + body, buffer), "\xff\xfe\xfd\xfc<r/>");
    // Only seven bytes in all, fewer than an eight-byte magic. The input must still count as
    // scrambled, and the comparison with the longer magic must not run past its end.
    EXPECT_EQ(DecodeXMLStream("ZQCr" + XorScrambleString(GetScramblerKey(), "<r>", 0), buffer), "<r>");
}

TEST_F(DataFiles, CorruptZipGivesInvalidFileFormatWithTheReadersPlace) {
    auto bytes = Fixture("zipped-short.dat");
    // Thirty bytes is the fixed part of a zip entry header, so the file keeps its magic but ends
    // before the entry's name and data. The error then comes from the unpacking and not from the
    // parser.
    WriteFile(File("broken.dat"), bytes.substr(0, 30));
    try {
        XMLDocument doc;
        ReadXMLDocument(File("broken.dat"), doc);
        FAIL() << "no exception";
    } catch (const EUVOException& e) {
        EXPECT_EQ(e.Error.Code, 2);
        EXPECT_EQ(e.Error.Location, "XMLUtils2.ReadXMLDocument");
        EXPECT_EQ(e.Error.Detail, "Invalid file format");
        EXPECT_EQ(e.Error.Extra, "Exception");
    }
}

// Callers can tell the cases apart: content that does not parse raises EUVOException with code 2,
// while a file that cannot be opened raises EFOpenError.
TEST_F(DataFiles, ParseFailureIsWrappedAndMissingFileIsAnOpenError) {
    WriteFile(File("bad.xml"), "<a><b></a>");
    try {
        ReadXMLDocument(File("bad.xml"));
        FAIL() << "no exception";
    } catch (const EUVOException& e) {
        EXPECT_EQ(e.Error.Code, 2);
        EXPECT_EQ(e.Error.Location, "XMLUtils2.ReadXMLDocument");
        EXPECT_EQ(e.Error.Extra, "EDOMParseError");
    }
    EXPECT_THROW(ReadXMLDocument(File("missing.xml")), EFOpenError);
    // A wrong passphrase decodes to garbage, which the parser refuses.
    SetScramblerKey("otherkey");
    EXPECT_THROW(ReadXMLDocumentFromStream(Fixture("encrypted.dat"), *std::make_unique<XMLDocument>()),
                 EUVOException);
}

TEST_F(DataFiles, SavedFormsReadBack) {
    XMLDocument doc;
    auto root = doc.CreateDocumentElement("book");
    SetXMLAttrStr(root.AppendElement("page"), "title", "\u00dcbersicht & mehr");
    // The head is what the saved file must start with. Unencrypted files start as plain XML;
    // encrypted ones start with ZQCr. Method 1 has an eight-byte magic ending in f5, where the zip
    // containers above end in f4. For methods 0 and 7 just the first four bytes are compared, and
    // reading back proves the rest.
    struct Form { bool encrypt; bool reformat; uint8_t method; std::string head; };
    for (const auto& f : {Form{false, true, 0, "<?xml"}, Form{false, false, 0, "<?xml"},
                          Form{true, true, 0, "ZQCr"}, Form{true, true, 1, std::string("ZQCr\x3e\xa9\x68\xf5", 8)},
                          Form{true, false, 7, "ZQCr"}}) {
        SCOPED_TRACE(std::to_string(f.encrypt) + " " + std::to_string(f.method));
        SaveXMLDocument(doc, File("book.xml"), f.encrypt, f.reformat, f.method);
        auto bytes = ReadFile(File("book.xml"));
        EXPECT_EQ(bytes.substr(0, f.head.size()), f.head);
        XMLDocument back;
        ReadXMLDocument(File("book.xml"), back);
        EXPECT_EQ(back.DocumentElement().ChildElement("page").Attribute("title").value(), "\u00dcbersicht & mehr");
        EXPECT_EQ(back.Encoding(), "UTF-8");
        EXPECT_EQ(back.Version(), "1.0");
    }
    // Plain saving declares UTF-8.
    SaveXMLDocument(doc, File("plain.xml"), false, true);
    EXPECT_EQ(ReadFile(File("plain.xml")).rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
}

// A document without a root is saved as a bare declaration, and reading that back gives a document
// without a root instead of an error. An input of no bytes at all is refused, as the test of short
// files checks.
TEST_F(DataFiles, EmptyDocumentIsSavedAsAReadableDeclaration) {
    XMLDocument doc;
    SaveXMLDocument(doc, File("empty.xml"), false, true);
    EXPECT_EQ(ReadFile(File("empty.xml")), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    XMLDocument back;
    ReadXMLDocument(File("empty.xml"), back);
    EXPECT_FALSE(back.DocumentElement());
}

// A save that fails part-way must raise and leave the previous file byte for byte as it was.
TEST_F(DataFiles, FailedSaveLeavesTheOldFileWhole) {
    XMLDocument doc;
    doc.CreateDocumentElement("old");
    SaveXMLDocument(doc, File("keep.xml"), false, false);
    auto before = ReadFile(File("keep.xml"));
    XMLDocument other;
    // The 4000-character filler takes the output well past the 1000-byte limit set below. SIGXFSZ
    // has to be ignored first, because its default action ends the process; ignored, the write
    // merely returns an error.
    other.CreateDocumentElement("new").SetAttribute("filler", std::string(4000, 'x'));
    // A file-size limit makes the write fail part-way, for any user (root too).
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    // Copies the old limits and lowers just the soft one. The hard limit stays, so the process may
    // raise the soft limit again afterwards without special rights.
    rlimit small = old;
    small.rlim_cur = 1000;
    ::setrlimit(RLIMIT_FSIZE, &small);
    try {
        SaveXMLDocument(other, File("keep.xml"), false, false);
        // ADD_FAILURE and not FAIL, which would return from the test at once and leave the size
        // limit in force for the tests that follow.
        ADD_FAILURE() << "saving past the size limit succeeded";
    } catch (const EUVOException& e) {
        EXPECT_EQ(e.Error.Location, "XMLUtils2.SaveXMLDocument");
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(ReadFile(File("keep.xml")), before);
}

// An existing encoding is replaced, a missing one is added at the end of the declaration, and text
// without a declaration gets a whole one in front. Empty text becomes just the declaration. A
// declaration that is never closed, as in "<?broken", is handed back unchanged.
TEST(XMLDeclaration, EncodingIsSetOrAdded) {
    struct { const char* in; const char* out; } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>"},
        {"<?xml version=\"1.0\"?><a/>", "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><a/>"},
        {"<a/>", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>"},
        {"", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"},
        {"<?broken", "<?broken"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SetXMLDeclarationEncoding(c.in, "UTF-8"), c.out) << c.in;
}

// Formatting keeps the declaration as it is and adds none where there was none. Malformed text
// raises the parser's own ParseError, without the EUVOException wrapping that file reading adds.
TEST(XMLFormatting, TheTextIsIndentedAndItsDeclarationKept) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a><b x=\"1\"/><c>t</c></a>",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a>\n  <b x=\"1\" />\n  <c>t</c>\n</a>\n"},
        // Version, standalone and encoding stay as they stand; the text is read as the UTF-8 it is.
        {"<?xml version=\"1.1\" standalone=\"yes\" encoding=\"ISO-8859-1\"?><a>\u00dc</a>",
         "<?xml version=\"1.1\" standalone=\"yes\" encoding=\"ISO-8859-1\"?>\n<a>\u00dc</a>\n"},
        {"<a><b/></a>", "<a>\n  <b />\n</a>\n"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatXMLText(c.in), c.out) << c.in;
    EXPECT_THROW(FormatXMLText("<a><b></a>"), platform::xml::ParseError);
}

// Zero, an empty string and false are stored by writing no attribute, so reading gives the
// caller's default. A stored 0 read with default 7 comes back as 7: a value survives the round
// trip only if the reader's default is the zero value too.
TEST(XMLAttributes, AbsentMeansTheDefaultAndZeroIsNotWritten) {
    XMLDocument doc;
    auto e = doc.CreateDocumentElement("e");
    SetXMLAttrInt(e, "i0", 0);
    SetXMLAttrFloat(e, "f0", 0.0);
    SetXMLAttrStr(e, "s0", "");
    SetXMLAttrBool(e, "b0", false);
    EXPECT_EQ(e.AttributeCount(), 0u);
    EXPECT_EQ(GetXMLAttrInt(e, "i0", 7), 7);
    EXPECT_EQ(GetXMLAttrFloat(e, "f0", 2.5), 2.5);
    EXPECT_EQ(GetXMLAttrStr(e, "s0", "d"), "d");
    EXPECT_TRUE(GetXMLAttrBool(e, "b0", true));

    SetXMLAttrInt(e, "i", -12);
    SetXMLAttrStr(e, "s", "x y");
    SetXMLAttrBool(e, "b", true);
    EXPECT_EQ(e.Attribute("i").value(), "-12");
    EXPECT_EQ(e.Attribute("b").value(), "True");
    EXPECT_EQ(GetXMLAttrInt(e, "i", 0), -12);
    EXPECT_EQ(GetXMLAttrStr(e, "s", ""), "x y");
    EXPECT_TRUE(GetXMLAttrBool(e, "b", false));

    struct { const char* text; bool value; } bools[] = {{"true", true}, {"FALSE", false}, {"0", false}, {"-1", true}};
    for (const auto& b : bools) {
        e.SetAttribute("v", b.text);
        // The default is the opposite of the expected value, so a reader that ignored the text and
        // gave the default would fail.
        EXPECT_EQ(GetXMLAttrBool(e, "v", !b.value), b.value) << b.text;
    }
    e.SetAttribute("v", "maybe");
    EXPECT_THROW(GetXMLAttrBool(e, "v", false), EConvertError);
    e.SetAttribute("v", "abc");
    EXPECT_THROW(GetXMLAttrInt(e, "v", 0), EConvertError);
    // An empty attribute counts as absent for a float and gives the default, whereas the
    // unreadable integer above raises.
    e.SetAttribute("v", "");
    EXPECT_EQ(GetXMLAttrFloat(e, "v", 4.0), 4.0);
}

// Halves round away from zero, so -0.005 gives "-0.01". Trailing zeros are dropped, and a negative
// value that rounds to nothing is written as "0" without a sign.
TEST(XMLAttributes, FloatsAreRoundedToTwoDecimalsWithEveryDigit) {
    struct { double value; const char* text; } cases[] = {
        {1.236, "1.24"}, {1.2345, "1.23"}, {1234.56, "1234.56"}, {1.2, "1.2"}, {5.0, "5"},
        {-1.236, "-1.24"}, {-1.2345, "-1.23"}, {-10.0, "-10"}, {-0.005, "-0.01"}, {0.001, "0"}, {-0.001, "0"},
        {98765.4321, "98765.43"}, {0.05, "0.05"}, {-98765.4321, "-98765.43"},
    };
    XMLDocument doc;
    auto e = doc.CreateDocumentElement("e");
    // All rows write the same attribute. If 0.001 were treated like 0.0 and not written, the text
    // "-0.01" of the row before would still stand and the row would fail.
    for (const auto& c : cases) {
        SetXMLAttrFloat(e, "f", c.value);
        EXPECT_EQ(e.Attribute("f").value_or("(none)"), c.text) << c.value;
    }
    e.SetAttribute("f", "3,5");
    EXPECT_DOUBLE_EQ(GetXMLAttrFloat(e, "f", 0), 3.5);
}

// A value saved and read again, a hundred times over, stays what it was the first
// time it was saved: a turn of -10 degrees, picture centres left of the origin.
TEST(XMLAttributes, AFloatSavedAndReadAHundredTimesKeepsItsValue) {
    XMLDocument doc;
    auto e = doc.CreateDocumentElement("e");
    for (double start : {-10.0, -1.236, -0.5, -273.15, -0.01, 0.49, 12.345, 1e6 + 0.125}) {
        SetXMLAttrFloat(e, "f", start);
        const std::string first = e.Attribute("f").value_or("(none)");
        double value = start;
        // Each round reads the value just written, so a rounding that drifts by 0.01 each time
        // would add up over the hundred rounds.
        for (int save = 0; save < 100; ++save) {
            SetXMLAttrFloat(e, "f", value);
            value = GetXMLAttrFloat(e, "f", 0);
        }
        EXPECT_EQ(e.Attribute("f").value_or("(none)"), first) << start;
        EXPECT_DOUBLE_EQ(value, GetXMLAttrFloat(e, "f", 0)) << start;
        // Two decimals allow an error of at most half a hundredth. 1000000.125 lies exactly
        // between two results and uses all of the 0.005, so the extra 1e-9 absorbs the binary
        // representation error.
        EXPECT_NEAR(value, start, 0.005 + 1e-9) << start;
    }
}

TEST(XMLFloat, EitherSeparatorAndTheDefaultWithOneReportLine) {
    SetDebugSwitches(TDebugSwitches{});
    EXPECT_DOUBLE_EQ(StrToFloatDefAllSep("3,5", 0), 3.5);
    EXPECT_DOUBLE_EQ(StrToFloatDefAllSep("3.5", 0), 3.5);
    EXPECT_DOUBLE_EQ(StrToFloatDefAllSep("-2", 0), -2.0);
    auto log = GetLogFolder() / "Reports.log";
    // The log may be missing until the first report, so its earlier text is read only if it
    // exists. After the failed conversion it must be there.
    auto before = fs::exists(log) ? ReadFile(log) : std::string();
    EXPECT_DOUBLE_EQ(StrToFloatDefAllSep("abc", 9.5), 9.5);
    auto after = ReadFile(log);
    EXPECT_EQ(CountOf(after, "XMLUtils.StrToFloatDefAllSep") - CountOf(before, "XMLUtils.StrToFloatDefAllSep"), 1);
    EXPECT_EQ(GetLastErrorRecord().Code, 1);
    EXPECT_DOUBLE_EQ(StrToFloatDefAllSep("1e30", 1.0), 1.0);  // above 1e25 counts as unreadable
}

// A link is replaced by a copy of the master whose mid matches its mref, ignoring letter case. The
// copy takes its element name from the master's orgname. The link's attributes win over the
// master's, so color is green while width stays 5; mid and orgname are left out, and mref is kept.
// The master's children come before the link's own.
TEST(XMLLinks, LinksAreExpandedFromAncestorsAndInsideCopies) {
    auto doc = XMLDocument::Parse(R"(<root>
        <master mid="M1" orgname="frame" color="red" width="5"><border w="1"/></master>
        <master mid="m2" orgname="pic" kind="inner"><link mref="M1" color="blue"/></master>
        <page>
          <link mref="m1" color="green" mid="x" orgname="ignored"><extra/></link>
          <text>t</text>
          <link mref="M2"/>
        </page>
    </root>)");
    auto page = doc.DocumentElement().ChildElement("page");
    // Just the page is passed in. The masters are its siblings, so they have to be found by
    // looking upwards through the ancestors.
    ExpandXMLLinks(page);
    auto children = page.ChildElements();
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(children[0].Name(), "text");  // expanded links move to the end
    auto frame = children[1];
    EXPECT_EQ(frame.Name(), "frame");
    EXPECT_EQ(frame.Attribute("color").value(), "green");
    EXPECT_EQ(frame.Attribute("width").value(), "5");
    EXPECT_EQ(frame.Attribute("mref").value(), "m1");
    EXPECT_FALSE(frame.HasAttribute("mid"));
    EXPECT_FALSE(frame.HasAttribute("orgname"));
    auto frameChildren = frame.ChildElements();
    ASSERT_EQ(frameChildren.size(), 2u);
    EXPECT_EQ(frameChildren[0].Name(), "border");
    EXPECT_EQ(frameChildren[1].Name(), "extra");
    // The link inside the master's copy is expanded after the copy is placed.
    auto pic = children[2];
    EXPECT_EQ(pic.Name(), "pic");
    auto inner = pic.ChildElement("frame");
    ASSERT_TRUE(inner);
    // The nested link sets its own color, which overrides the red of master M1 in the same way as
    // at the top level.
    EXPECT_EQ(inner.Attribute("color").value(), "blue");
    EXPECT_FALSE(pic.ChildElement("link"));
}

// A master reached again while its own copy is being expanded would never end, so it raises. The
// loop is found through several masters, through links deeper inside a master, and when the mref
// differs in case, as "B" and "b" do.
TEST(XMLLinks, LinksIntoTheirOwnMasterChainAreRefused) {
    struct TCase {
        const char* name;
        const char* xml;
    };
    const TCase cases[] = {
        {"a master that links to itself",
         R"(<r><master mid="a" orgname="x"><link mref="a"/></master><page><link mref="a"/></page></r>)"},
        {"two masters that link to each other",
         R"(<r><master mid="a" orgname="x"><link mref="B"/></master><master mid="b" orgname="y"><link mref="a"/></master>
            <page><link mref="a"/></page></r>)"},
        {"a loop of three, reached through a page",
         R"(<r><page><link mref="a"/></page><master mid="a" orgname="x"><i><link mref="b"/></i></master>
            <master mid="b" orgname="y"><link mref="c"/></master><master mid="c" orgname="z"><link mref="a"/></master></r>)"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = XMLDocument::Parse(c.xml);
        try {
            ExpandXMLLinks(doc.DocumentElement());
            FAIL() << "no exception";
        } catch (const Exception& e) {
            EXPECT_NE(e.Message.find("links to itself"), std::string::npos) << e.Message;
        }
    }
    // The same master used twice side by side, and inside another master's copy, is no loop.
    auto fine = XMLDocument::Parse(R"(<r><master mid="a" orgname="x"><leaf/></master>
        <master mid="b" orgname="y"><link mref="a"/><link mref="a"/></master>
        <page><link mref="b"/><link mref="a"><link mref="a"/></link></page></r>)");
    ExpandXMLLinks(fine.DocumentElement());
    auto page = fine.DocumentElement().ChildElement("page");
    // Master b holds two links to a, so y gets two x elements with a leaf each. In the second link
    // of the page, the inner link is the link's own child and not part of master a, so using a
    // there again is allowed.
    EXPECT_EQ(page.Xml(), "<page><y mref=\"b\"><x mref=\"a\"><leaf/></x><x mref=\"a\"><leaf/></x></y>"
                          "<x mref=\"a\"><leaf/><x mref=\"a\"><leaf/></x></x></page>");
}

// Loop detection does not help here, as no master repeats along a path. Two more limits stop such
// input: the number of elements made, 100000, and the depth of nested links, 256, which the chain
// of 400 masters exceeds.
TEST(XMLLinks, AnExplodingExpansionIsCut) {
    // Each master holds two links to the one before: 2^40 elements if expanded.
    std::string xml = R"(<r><master mid="m0" orgname="e"/>)";
    for (int i = 1; i <= 40; ++i)
        xml += "<master mid=\"m" + std::to_string(i) + "\" orgname=\"e\"><link mref=\"m" + std::to_string(i - 1) +
               "\"/><link mref=\"m" + std::to_string(i - 1) + "\"/></master>";
    xml += R"(<page><link mref="m40"/></page></r>)";
    auto doc = XMLDocument::Parse(xml);
    try {
        ExpandXMLLinks(doc.DocumentElement());
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "links expand to more than 100000 elements");
    }
    // Links nested deeper than a document may be.
    std::string chain = "<r>";
    for (int i = 0; i < 400; ++i)
        chain += "<master mid=\"n" + std::to_string(i) + "\" orgname=\"e\"><link mref=\"n" + std::to_string(i + 1) + "\"/></master>";
    chain += R"(<master mid="n400" orgname="e"/><page><link mref="n0"/></page></r>)";
    auto deep = XMLDocument::Parse(chain);
    try {
        ExpandXMLLinks(deep.DocumentElement().ChildElement("page"));
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "links nested deeper than 256 levels");
    }
}

TEST(XMLLinks, MissingMasterRaises) {
    auto doc = XMLDocument::Parse(R"(<root><link mref="nope" master="nope"/></root>)");
    try {
        ExpandXMLLinks(doc.DocumentElement());
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "master nope not found");
    }
}

// Elements are judged after their children have been pruned: c becomes empty once d is gone, and
// then a does too. An attribute keeps its element even when its value is empty, so g stays and
// with it e.
TEST(XMLPrune, EmptyElementsGoTextAndAttributesStay) {
    auto doc = XMLDocument::Parse(
        "<r><a><b/><c><d/></c></a><keep x=\"1\"/><t>text</t><e><f/><g y=\"\"/></e></r>");
    auto root = doc.DocumentElement();
    RemoveEmptyXMLElements(root);
    EXPECT_EQ(root.Xml(), "<r><keep x=\"1\"/><t>text</t><e><g y=\"\"/></e></r>");
    // The node itself stays even when it ends up empty.
    auto lone = XMLDocument::Parse("<r><a/></r>");
    RemoveEmptyXMLElements(lone.DocumentElement());
    EXPECT_TRUE(lone.DocumentElement());
    EXPECT_EQ(lone.DocumentElement().ChildCount(), 0u);
}

// The first call creates the list, as the pointer starts out null. In the second document apptitle
// replaces AppTitle regardless of case, the empty homeurl removes its name and new is added, so
// the count is 2 again. A document whose root is not ini changes nothing.
TEST(XMLIni, MergesValuesAndAnEmptyElementRemovesAName) {
    std::unique_ptr<TStringList> list;
    IniDocumentToStrings(list, XMLDocument::Parse("<ini><AppTitle>One</AppTitle><homeurl>h</homeurl></ini>"));
    ASSERT_TRUE(list);
    IniDocumentToStrings(list, XMLDocument::Parse("<ini><apptitle>Two</apptitle><homeurl/><new>n</new></ini>"));
    EXPECT_EQ(list->Values("APPTITLE"), "Two");
    EXPECT_FALSE(list->HasName("homeurl"));
    EXPECT_EQ(list->Values("new"), "n");
    EXPECT_EQ(list->Count(), 2);
    IniDocumentToStrings(list, XMLDocument::Parse("<other><x>1</x></other>"));
    EXPECT_EQ(list->Count(), 2);
}

// A missing settings file is a normal case: the list stays as it was and nothing is raised. The
// second half reads a file saved in scrambled form, so ReadIniFile decodes as well.
TEST_F(DataFiles, ReadIniFileSkipsAMissingFile) {
    TStringList list;
    ReadIniFile(list, File("none.dat"));
    EXPECT_EQ(list.Count(), 0);
    XMLDocument doc;
    doc.CreateDocumentElement("ini").AppendElement("key").AppendText("v");
    SaveXMLDocument(doc, File("AppIni.dat"), true, true, 0);
    ReadIniFile(list, File("AppIni.dat"));
    EXPECT_EQ(list.Values("key"), "v");
}

TEST(TXMLDocTest, ChildrenAndAttributes) {
    TXMLDoc d;
    d.Root = d.Doc.CreateDocumentElement("request");
    auto user = d.AddChild(d.Root, "user", "anna");
    d.AddChild(d.Root, "active", "YES");
    auto group = d.AddChild(d.Root, "group");
    d.AddChild(group, "member", "x");
    // Adding to an empty node gives an empty node back and does not raise.
    EXPECT_FALSE(d.AddChild(XMLNode(), "lost"));
    d.SetAttribute(user, "id", "17");
    d.SetAttribute(user, "bad", "x1");
    EXPECT_EQ(d.GetChildText(d.Root, "user"), "anna");
    EXPECT_EQ(d.GetChildText(d.Root, "group"), "");  // holds an element, not only text
    EXPECT_EQ(d.GetChildText(d.Root, "missing"), "");
    EXPECT_TRUE(d.GetChildBool(d.Root, "active"));
    // Text that is no truth value reads as false here, whereas GetXMLAttrBool raises for a word
    // such as "maybe".
    EXPECT_FALSE(d.GetChildBool(d.Root, "user"));
    EXPECT_TRUE(d.FindAttribute(user, "id"));
    EXPECT_EQ(d.GetAttribute(user, "none"), "");
    EXPECT_EQ(d.GetAttributeInt(user, "id"), 17);
    // An absent number attribute gives 0, but one that is present and unreadable raises.
    EXPECT_EQ(d.GetAttributeInt(user, "none"), 0);
    EXPECT_THROW(d.GetAttributeInt(user, "bad"), EConvertError);
    auto lines = d.GetXML();
    ASSERT_GE(lines.size(), 3u);
    // The lines start with the root element, without a declaration, and are indented by two blanks
    // for each level.
    EXPECT_EQ(lines[0], "<request>");
    EXPECT_EQ(lines[1], "  <user id=\"17\" bad=\"x1\">anna</user>");
}

TEST_F(DataFiles, PathsWithAPlaceholderAreExpanded) {
    std::string folder;
    RegisterPathPlaceholder(folder, "{Data}", (SandboxFolder() / "data").string());
    fs::create_directories(SandboxFolder() / "data" / "sub");
    XMLDocument doc;
    doc.CreateDocumentElement("ini").AppendElement("k").AppendText("v");
    // The placeholder was registered as {Data}; its name matches regardless of case, and the
    // backslashes become folder separators. The check for the file on disk below makes sure that
    // no file with backslashes in its name was written instead.
    SaveXMLDocument(doc, "{data}\\sub\\AppIni.dat", true, true, 0);
    EXPECT_TRUE(fs::exists(SandboxFolder() / "data" / "sub" / "AppIni.dat"));
    TStringList list;
    ReadIniFile(list, "{Data}\\sub\\AppIni.dat");
    EXPECT_EQ(list.Values("k"), "v");
    // The teardown of this test class resets just the scrambler key, so the placeholder has to be
    // removed here.
    ClearPathPlaceholders();
}
