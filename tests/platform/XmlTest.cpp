/*
 * Checks the XML reader and writer through round trips: text goes in through Document::Parse, is
 * inspected through Node handles, and often goes back out through Xml() to be parsed again. The
 * expected strings are exact bytes, so they pin down encoding, escaping and layout at once. The
 * reader accepts forbidden characters that the writer then drops or replaces, and the tests hold
 * the two to these different rules. The Windows-1252 conversion is checked on its own as a
 * byte-for-byte round trip.
 */
#include "platform/base/Windows1252.h"
#include "platform/xml/Xml.h"

#include <gtest/gtest.h>

using platform::xml::Document;
using platform::xml::Node;
using platform::xml::NodeType;
using platform::xml::ParseError;

TEST(XmlDocument, ParsesElementsAttributesAndText) {
    auto doc = Document::Parse("<?xml version=\"1.0\"?>\n<root a=\"1\">\n  <child>x &amp; y</child>\n  <child/>\n</root>");
    auto root = doc.DocumentElement();
    ASSERT_TRUE(root);
    EXPECT_EQ(root.Name(), "root");
    EXPECT_EQ(root.Attribute("a").value_or("?"), "1");
    EXPECT_FALSE(root.Attribute("b").has_value());
    // Whitespace between elements is no node.
    ASSERT_EQ(root.ChildCount(), 2u);
    EXPECT_EQ(root.FirstChild().Text(), "x & y");
    EXPECT_TRUE(root.FirstChild().IsTextElement());
    // An element with no content at all counts as a text element too, just like one that holds a
    // single run of text.
    EXPECT_TRUE(root.LastChild().IsTextElement());
    EXPECT_FALSE(root.IsTextElement());
    EXPECT_EQ(root.Parent().Type(), NodeType::Document);
    EXPECT_EQ(doc.Version(), "1.0");
    // The declaration names a version but no encoding, and the result is an empty string rather
    // than an assumed "UTF-8".
    EXPECT_EQ(doc.Encoding(), "");
}

TEST(XmlDocument, BrokenTextRaisesParseError) {
    // Empty and blank texts are errors here, although a declaration without an element parses. The
    // last case fails because the attribute value has no quotes.
    for (const char* text : {"", "   ", "<a>", "<a></b>", "no xml", "<a x=1/>"}) {
        EXPECT_THROW(Document::Parse(text), ParseError) << text;
    }
}

TEST(XmlDocument, DeclarationAloneIsAnEmptyDocument) {
    auto doc = Document::Parse("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    EXPECT_FALSE(doc.DocumentElement());
    EXPECT_EQ(doc.Encoding(), "UTF-8");
}

TEST(XmlDocument, SingleByteEncodingsAreReadAsDeclared) {
    // "€ Größe" in Windows-1252 and "Größe ¤" in ISO-8859-1 (A4 is the currency sign there).
    auto cp = Document::Parse("<?xml version=\"1.0\" encoding=\"windows-1252\"?><t>\x80 Gr\xf6\xdf" "e</t>");
    // The input literal is split before the "e" because that letter is a hex digit: "\xdfe" would
    // be read as one escape that does not fit a char.
    EXPECT_EQ(cp.DocumentElement().Text(), "\u20ac Gr\u00f6\u00dfe");
    EXPECT_EQ(cp.Encoding(), "UTF-8");  // the text in memory is UTF-8 now
    auto latin = Document::Parse("<?xml version='1.0' encoding='ISO-8859-1'?><t v=\"\xe4\">Gr\xf6\xdf" "e \xa4</t>");
    EXPECT_EQ(latin.DocumentElement().Text(), "Gr\u00f6\u00dfe \u00a4");
    // Attribute values go through the same conversion as element text: the single byte E4 comes
    // back as the two UTF-8 bytes of U+00E4.
    EXPECT_EQ(latin.DocumentElement().Attribute("v").value(), "\u00e4");
    auto utf8 = Document::Parse("<?xml version=\"1.0\" encoding=\"UTF-8\"?><t>\u00f6</t>");
    EXPECT_EQ(utf8.DocumentElement().Text(), "\u00f6");
}

TEST(XmlDocument, OnlyTheDeclarationNamesTheEncoding) {
    // A leading instruction named "xml..." is no declaration, and a pseudo-attribute
    // without "=" names nothing: the UTF-8 text stays as it is, read once or again.
    for (const char* head : {"<?xmlN8platform version=\"1.0\" encoding=\"ISO-8859-1\"?>",
                             "<?xml-stylesheet href=\"a\" encoding=\"ISO-8859-1\"?>",
                             "<?xmlN8platform encoding\"ISO-8859-1\" encoding=\"UTF-8\" ?>"}) {
        const std::string text = std::string(head) + "<t>Gr\u00f6\u00dfe</t>";
        auto doc = Document::Parse(text);
        EXPECT_EQ(doc.DocumentElement().Text(), "Gr\u00f6\u00dfe") << head;
        // The second pass feeds the writer's output back in. If either pass took the head for a
        // declaration, each UTF-8 byte of the umlaut would be converted as a Latin-1 character and
        // the text would come back doubled.
        EXPECT_EQ(Document::Parse(doc.Xml()).DocumentElement().Text(), "Gr\u00f6\u00dfe") << head;
    }
    // Blanks around "=" and any blank after "<?xml" still declare it.
    auto spaced = Document::Parse("<?xml\tversion=\"1.0\" encoding = 'ISO-8859-1'?><t>\xe4</t>");
    EXPECT_EQ(spaced.DocumentElement().Text(), "\u00e4");
}

TEST(XmlDocument, BuildsCopiesAndSerialises) {
    Document doc;
    EXPECT_TRUE(doc.IsEmpty());
    EXPECT_EQ(doc.Xml(), "");
    auto root = doc.CreateDocumentElement("root");
    auto a = root.AppendElement("a");
    a.SetAttribute("k", "v<\"");
    a.AppendText("t");
    root.AppendElement("b").SetAttribute("x", "1");
    doc.SetVersion("1.0");
    doc.SetEncoding("UTF-8");
    // The compact form puts nothing between elements. The indented form below uses two blanks a
    // level, a blank before "/>" and a final line end, but keeps the text element "a" on one line
    // so that its text gains no whitespace.
    EXPECT_EQ(doc.Xml(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><a k=\"v&lt;&quot;\">t</a><b x=\"1\"/></root>");
    EXPECT_EQ(doc.Xml(true), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n  <a k=\"v&lt;&quot;\">t</a>\n  <b x=\"1\" />\n</root>\n");

    Document other;
    // The copy crosses into another document and takes attributes and text along. The later change
    // to "a" must not reach it, which shows that the two share no storage.
    auto copy = other.CreateDocumentElement("x").AppendCopy(a);
    a.SetAttribute("k", "changed");
    EXPECT_EQ(copy.Attribute("k").value(), "v<\"");
    EXPECT_EQ(copy.Text(), "t");

    // Reading the indented form shows that the added line breaks and blanks do not disturb the
    // lookup of "a".
    auto reread = Document::Parse(doc.Xml(true));
    EXPECT_EQ(reread.DocumentElement().ChildElement("a").Attribute("k").value(), "changed");
    root.RemoveChild(root.ChildElement("b"));
    EXPECT_EQ(root.ChildCount(), 1u);
}

TEST(XmlDocument, NodeKeepsItsDocumentAlive) {
    Node node;
    {
        auto doc = Document::Parse("<r><c>kept</c></r>");
        // The handle outlives the local Document, so it has to hold a share of the tree itself.
        // Without that, the Text() call after the block would read freed memory.
        node = doc.DocumentElement().FirstChild();
    }
    EXPECT_EQ(node.Text(), "kept");
}

TEST(Windows1252, RoundTripsAndReplacesWhatItLacks) {
    // The euro sign becomes the byte 80 and the trade mark sign 99. The literal is split before
    // "f" for the same hex digit reason as above.
    EXPECT_EQ(platform::Utf8ToWindows1252("Pr\u00fcf \u20ac\u2122"), "Pr\xfc" "f \x80\x99");
    // The character takes three bytes in UTF-8 but yields a single question mark, so replacement
    // goes by character and not by byte.
    EXPECT_EQ(platform::Utf8ToWindows1252("\u4e2d"), "?");
    EXPECT_EQ(platform::Utf8ToWindows1252("a\xffz"), "a\xffz");  // no UTF-8: kept as bytes
    // Holds the 255 byte values from 1 to 255. Some of them, such as 81 and 8D, have no character
    // assigned in Windows-1252, and they must still survive the trip to UTF-8 and back.
    std::string all;
    for (int b = 1; b < 256; ++b)
        all += static_cast<char>(b);
    EXPECT_EQ(platform::Utf8ToWindows1252(platform::Windows1252ToUtf8(all)), all);
}

namespace {

// Builds well-formed text with the given number of elements inside one another: a depth of 2 gives
// "<e><e></e></e>".
std::string Nested(size_t depth) {
    std::string text;
    for (size_t i = 0; i < depth; ++i)
        text += "<e>";
    for (size_t i = 0; i < depth; ++i)
        text += "</e>";
    return text;
}

}  // namespace

TEST(XmlDocument, NestingIsRefusedPastItsLimit) {
    const size_t limit = platform::xml::MaxNestingDepth;
    EXPECT_NO_THROW(Document::Parse(Nested(limit)));
    for (size_t depth : {limit + 1, size_t(100000)}) {
        SCOPED_TRACE(depth);
        // A plain EXPECT_THROW would accept a ParseError of another cause. Catching it here lets
        // the message prove that the depth was the reason.
        try {
            Document::Parse(Nested(depth));
            FAIL() << "no exception";
        } catch (const ParseError& e) {
            EXPECT_NE(std::string(e.what()).find("nested deeper than"), std::string::npos) << e.what();
        }
    }
    // Many elements side by side are no nesting.
    std::string wide = "<r>";
    // Gives 10001 elements in all but a depth of just three, so a limit that counted elements
    // instead of open levels would show up here.
    for (int i = 0; i < 5000; ++i)
        wide += "<e><f/></e>";
    EXPECT_NO_THROW(Document::Parse(wide + "</r>"));
}

TEST(XmlDocument, TheWriterMendsWhatXml10Forbids) {
    platform::xml::TextRepairs none;
    auto clean = Document::Parse("<r a=\"M\xC3\xBCller\">tab\there</r>");
    EXPECT_EQ(clean.Xml(false, &none), "<r a=\"M\xC3\xBCller\">tab\there</r>");
    EXPECT_FALSE(none.Any());

    Document doc;
    auto root = doc.CreateDocumentElement("r");
    root.SetAttribute("bell", "a\x07z");
    // Line ends in an attribute have to be written as character references, because an XML parser
    // turns literal ones into blanks. The text read back at the end depends on this.
    root.SetAttribute("lines", "one\r\ntwo");
    root.SetAttribute("latin", "M\xFCller");  // a Latin-1 byte, no UTF-8
    root.AppendText("x\x01y\x1F \xEF\xBF\xBF \xED\xA0\x80!");  // U+FFFF, a surrogate
    auto child = root.AppendElement("c");
    child.AppendText("\xC3");  // a cut sequence
    platform::xml::TextRepairs repairs;
    const std::string text = doc.Xml(false, &repairs);
    // The two blanks after "xy" are those that stood on either side of the dropped U+FFFF.
    EXPECT_EQ(text, "<r bell=\"az\" lines=\"one&#13;&#10;two\" latin=\"M\xEF\xBF\xBDller\">xy  "
                    "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD!<c>\xEF\xBF\xBD</c></r>");
    // Counted by character: U+FFFF is three bytes long but adds one.
    EXPECT_EQ(repairs.DroppedCharacters, 4u);  // BEL, 0x01, 0x1F, U+FFFF
    // Counted by byte, each with a replacement character of its own: one for FC, three for the
    // surrogate ED A0 80 and one for the lone C3.
    EXPECT_EQ(repairs.ReplacedBytes, 5u);
    // The document itself keeps what it holds; a node is written mended too.
    EXPECT_EQ(root.Attribute("bell").value(), "a\x07z");
    EXPECT_EQ(child.Xml(), "<c>\xEF\xBF\xBD</c>");
    // What is written reads back.
    auto back = Document::Parse(text);
    EXPECT_EQ(back.DocumentElement().Attribute("lines").value(), "one\r\ntwo");
    EXPECT_EQ(back.DocumentElement().Attribute("bell").value(), "az");
}

TEST(XmlDocument, TheReaderStaysLenient) {
    // Character references XML 1.0 forbids and stray bytes, as old files may hold them.
    auto doc = Document::Parse("<r a=\"&#1;\">M\xFCller&#7;</r>");
    EXPECT_EQ(doc.DocumentElement().Attribute("a").value(), "\x01");
    // With no encoding declared, the stray byte FC passes through unconverted, so text held in
    // memory is not guaranteed to be valid UTF-8.
    EXPECT_EQ(doc.DocumentElement().Text(), "M\xFCller\x07");
}
