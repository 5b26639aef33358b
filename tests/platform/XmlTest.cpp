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
    EXPECT_TRUE(root.LastChild().IsTextElement());
    EXPECT_FALSE(root.IsTextElement());
    EXPECT_EQ(root.Parent().Type(), NodeType::Document);
    EXPECT_EQ(doc.Version(), "1.0");
    EXPECT_EQ(doc.Encoding(), "");
}

TEST(XmlDocument, BrokenTextRaisesParseError) {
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
    EXPECT_EQ(cp.DocumentElement().Text(), "\u20ac Gr\u00f6\u00dfe");
    EXPECT_EQ(cp.Encoding(), "UTF-8");  // the text in memory is UTF-8 now
    auto latin = Document::Parse("<?xml version='1.0' encoding='ISO-8859-1'?><t v=\"\xe4\">Gr\xf6\xdf" "e \xa4</t>");
    EXPECT_EQ(latin.DocumentElement().Text(), "Gr\u00f6\u00dfe \u00a4");
    EXPECT_EQ(latin.DocumentElement().Attribute("v").value(), "\u00e4");
    auto utf8 = Document::Parse("<?xml version=\"1.0\" encoding=\"UTF-8\"?><t>\u00f6</t>");
    EXPECT_EQ(utf8.DocumentElement().Text(), "\u00f6");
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
    EXPECT_EQ(doc.Xml(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><a k=\"v&lt;&quot;\">t</a><b x=\"1\"/></root>");
    EXPECT_EQ(doc.Xml(true), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n  <a k=\"v&lt;&quot;\">t</a>\n  <b x=\"1\" />\n</root>\n");

    Document other;
    auto copy = other.CreateDocumentElement("x").AppendCopy(a);
    a.SetAttribute("k", "changed");
    EXPECT_EQ(copy.Attribute("k").value(), "v<\"");
    EXPECT_EQ(copy.Text(), "t");

    auto reread = Document::Parse(doc.Xml(true));
    EXPECT_EQ(reread.DocumentElement().ChildElement("a").Attribute("k").value(), "changed");
    root.RemoveChild(root.ChildElement("b"));
    EXPECT_EQ(root.ChildCount(), 1u);
}

TEST(XmlDocument, NodeKeepsItsDocumentAlive) {
    Node node;
    {
        auto doc = Document::Parse("<r><c>kept</c></r>");
        node = doc.DocumentElement().FirstChild();
    }
    EXPECT_EQ(node.Text(), "kept");
}

TEST(Windows1252, RoundTripsAndReplacesWhatItLacks) {
    EXPECT_EQ(platform::Utf8ToWindows1252("Pr\u00fcf \u20ac\u2122"), "Pr\xfc" "f \x80\x99");
    EXPECT_EQ(platform::Utf8ToWindows1252("\u4e2d"), "?");
    EXPECT_EQ(platform::Utf8ToWindows1252("a\xffz"), "a\xffz");  // no UTF-8: kept as bytes
    std::string all;
    for (int b = 1; b < 256; ++b)
        all += static_cast<char>(b);
    EXPECT_EQ(platform::Utf8ToWindows1252(platform::Windows1252ToUtf8(all)), all);
}
