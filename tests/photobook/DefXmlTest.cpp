// The definition XML: what is written and what is omitted, reading back, the
// old text form, pictures found in the picture folder.
#include "core/UVOErrors.h"
#include "core/DataFiles.h"
#include "photobook/ProductDef.h"
#include "tests/common/TestSupport.h"
#include "tests/photobook/DefTestSupport.h"

#include <gtest/gtest.h>

#include <QImage>

#include <numbers>

namespace {

// Checks the definition XML in both directions: elements are written into a fresh document and
// their attributes compared, and small XML texts are parsed and loaded into elements. Attr returns
// a marker text for a missing attribute, so an omitted value can be told from an empty one. The
// label tests need the fixed measurer, because a label's lines depend on text widths. The photo
// tests share a fixture that saves a real picture of 400 x 300 pixels, since loading looks for the
// file on disk and refitting uses its ratio.
std::string Attr(const XMLNode& node, const char* name) { return node.Attribute(name).value_or("<absent>"); }

TEST(DefXml, ZeroValuesAreOmittedAndFloatsRounded) {
    struct Case {
        const char* name;
        double cx, cy, w, h;
        std::vector<std::pair<const char*, const char*>> expected;
    };
    // 123.456 becomes 123.46 and 12345.678 becomes 12345.68, with a point as decimal sign and no
    // grouping of thousands.
    const Case cases[] = {
        {"all zero", 0, 0, 0, 0,
         {{"client_h_center", "<absent>"}, {"client_v_center", "<absent>"}, {"client_h_size", "<absent>"},
          {"client_v_size", "<absent>"}, {"tag", "<absent>"}, {"tag_string", "<absent>"}, {"fixed_pos", "<absent>"},
          {"fixed", "<absent>"}, {"angle", "<absent>"}, {"version", "<absent>"}}},
        {"rounded to hundredths", 123.456, 0.004, 12345.678, 1.005,
         {{"client_h_center", "123.46"}, {"client_h_size", "12345.68"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new document for each case, so an attribute left from the case before cannot hide an
        // omission.
        XMLDocument doc;
        XMLNode node = doc.CreateDocumentElement("picture_def");
        TPictureDef field(nullptr);
        SetRect(field, c.cx, c.cy, c.w, c.h);
        field.WriteXML(node, false);
        for (const auto& [attr, value] : c.expected) EXPECT_EQ(Attr(node, attr), value) << attr;
    }
    XMLDocument doc;
    XMLNode node = doc.CreateDocumentElement("picture_def");
    TPictureDef field(nullptr);
    field.SetAngle(0.5);
    field.Tag = 257;
    field.TagString = "x";
    field.Fixed = true;
    // With true as the second argument the version is written too; the cases above pass false and
    // expect none. The angle is held in radians but stored in degrees: 0.5 * 180 / pi = 28.648,
    // rounded to 28.65.
    field.WriteXML(node, true);
    EXPECT_EQ(Attr(node, "angle"), "28.65");
    EXPECT_EQ(Attr(node, "tag"), "257");
    EXPECT_EQ(Attr(node, "tag_string"), "x");
    EXPECT_EQ(Attr(node, "fixed"), "True");
    EXPECT_EQ(Attr(node, "version"), "1.1");
}

TEST(DefXml, LabelWritesFontAndTextAndReadsItBack) {
    FixedMeasurer measurer;
    TLabelDef label(nullptr);
    SetRect(label, 50, 20, 60, 20);
    label.SetWordWrap(false);
    label.Font.SetColor(0x0000FF);
    // The style is stored as the number of its combined bits, so bold with italic reads as 3 in
    // the file.
    label.Font.SetStyle(TDefFont::fsBold | TDefFont::fsItalic);
    label.Paragraphs.SetItems({"Hallo", "Welt"});
    XMLDocument doc;
    XMLNode node = doc.CreateDocumentElement("label_def");
    int64_t total = 0;
    label.InternalSaveTo(node, "", total, false, false, 0);
    EXPECT_EQ(Attr(node, "wordwrap"), "False");
    XMLNode font = node.ChildElement("font");
    // The colour is written as its plain hexadecimal value behind a dollar sign, without swapping
    // bytes into red-green-blue order.
    EXPECT_EQ(Attr(font, "color"), "$0000FF");
    EXPECT_EQ(Attr(font, "alignment"), "1");  // left, as a label made in code
    EXPECT_EQ(Attr(font, "style"), "3");
    EXPECT_EQ(Attr(font, "size"), "12");
    // One child for each paragraph. The broken lines are stored next to them in an element of
    // their own.
    ASSERT_EQ(node.ChildElement("text").ChildElements().size(), 2u);
    ASSERT_TRUE(node.ChildElement("lines"));
    std::vector<std::string> order;
    for (const XMLNode& child : node.ChildElements()) order.push_back(child.Name());
    // The order of the child elements is part of the format that this test pins down, so a new
    // child has to be placed with care.
    EXPECT_EQ(order, (std::vector<std::string>{"photo_def", "font", "text", "lines"}));

    TLabelDef back(nullptr);
    back.LoadFrom(node, "", 11000);
    EXPECT_FALSE(back.GetWordWrap());
    EXPECT_EQ(back.Font.GetColor(), 0x0000FF);
    EXPECT_EQ(back.Font.GetStyle(), 3);
    EXPECT_EQ(back.GetAlignment(), taLeftJustify);
    EXPECT_EQ(back.Paragraphs.Items(), (std::vector<std::string>{"Hallo", "Welt"}));
    // Equal lines can be expected only because both labels are measured by the same fixed
    // measurer.
    EXPECT_EQ(back.Lines, label.Lines);
}

TEST(DefXml, LabelReadingRules) {
    FixedMeasurer measurer;
    struct Case {
        const char* name;
        const char* xml;
        int64_t version;
        std::vector<std::string> paragraphs;
        TAlignment alignment;
    };
    // In the raw string \n is a backslash and an n, not a line break, and the old form drops it
    // from the end of a text. In the second case the element's own version 1.1 wins over the 10000
    // passed in, so the old form is not read and no paragraph results. A missing alignment reads
    // as centred, unlike the left alignment of a label made in code.
    const Case cases[] = {
        {"old text form", R"(<label_def><text value="Zeile 1\n"/><text value="Zeile 2"/></label_def>)", 10000,
         {"Zeile 1", "Zeile 2"}, taCenter},
        {"1.1 without text", R"(<label_def version="1.1"><text value="x"/></label_def>)", 10000, {}, taCenter},
        {"paragraphs", R"(<label_def><font alignment="3"/><text><paragraph value="a"/></text></label_def>)", 11000,
         {"a"}, taCenter},
        {"alignment 0 is centre", R"(<label_def><font alignment="0"/></label_def>)", 11000, {}, taCenter},
        {"right", R"(<label_def><font alignment="2"/></label_def>)", 11000, {}, taRightJustify},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        XMLDocument doc = XMLDocument::Parse(c.xml);
        TLabelDef label(nullptr);
        label.LoadFrom(doc.DocumentElement(), "", c.version);
        EXPECT_EQ(label.Paragraphs.Items(), c.paragraphs);
        EXPECT_EQ(label.GetAlignment(), c.alignment);
        // What the XML leaves out falls back to word wrap on and Arial.
        EXPECT_TRUE(label.GetWordWrap());
        EXPECT_EQ(label.Font.GetName(), "Arial");
        // Loading must not leave the label in its updating state.
        EXPECT_FALSE(label.Updating);
    }
}

TEST(DefXml, PrintAndBookAttributes) {
    XMLDocument doc = XMLDocument::Parse(
        R"(<photobook_def min_page_count="0" product_id="pb.a4">)"
        R"(<page_def collage="True"><print_def layout_variant="WITHTEXT_Symmetric" wizard_exclusive="True" tag="2"/>)"
        R"(<print_def layout_variant="odd"/></page_def></photobook_def>)");
    TPhotoBookDef book;
    book.LoadFrom(doc.DocumentElement(), "", -1, -1, kDefVersion10);
    // A stored 0 is not taken as a minimum but replaced by 16, and the missing maximum becomes
    // 100.
    EXPECT_EQ(book.MinPageCount, 16);
    EXPECT_EQ(book.MaxPageCount, 100);
    EXPECT_EQ(book.ProductId, "pb.a4");
    ASSERT_EQ(book.Pages.Count(), 1);
    EXPECT_TRUE(book.Pages[0]->FirstPage);
    EXPECT_TRUE(book.Pages[0]->Collage);
    TPrintDef* print = book.Pages[0]->Prints[0];
    // Variant names are matched without regard to case; an unknown name such as "odd" gives 0
    // instead of an error.
    EXPECT_EQ(print->LayoutVariant, 2);
    EXPECT_TRUE(print->WizardExclusive);
    EXPECT_EQ(book.Pages[0]->Prints[1]->LayoutVariant, 0);

    XMLDocument out;
    XMLNode root = out.CreateDocumentElement("photobook_def");
    int64_t total = 0;
    book.SaveTo(root, "", total, -1, -1, false, 0);
    XMLNode printNode = root.ChildElement("page_def").ChildElement("print_def");
    // Written back in lower case, whatever the spelling was when read. Only the root carries the
    // version, not the print inside it.
    EXPECT_EQ(Attr(printNode, "layout_variant"), "withtext_symmetric");
    EXPECT_EQ(Attr(printNode, "version"), "<absent>");
    EXPECT_EQ(Attr(root, "version"), "1.1");
    // The corrected minimum is saved, not the 0 that was read.
    EXPECT_EQ(Attr(root, "min_page_count"), "16");
}

TEST(DefXml, BrokenAttributesNameTheReader) {
    // The text "many" cannot be read as a number, which must end in an exception and not in a
    // default value.
    XMLDocument doc = XMLDocument::Parse(R"(<photobook_def min_page_count="many"/>)");
    TPhotoBookDef book;
    try {
        book.LoadFrom(doc.DocumentElement(), "", -1, -1, kDefVersion10);
        FAIL() << "no exception";
    } catch (const EUVOException& e) {
        // The location names the class and method that was reading, so an error report leads to
        // the element at fault.
        EXPECT_EQ(e.Error.Location, "ProductDef.TPhotoBookDef.LoadFrom");
        EXPECT_NE(e.Error.Detail.find("XML-Datei korrupt: "), std::string::npos);
    }
    // The same error is also kept as the last error record, which can still be read after the
    // exception was caught.
    EXPECT_EQ(GetLastErrorRecord().Location, "ProductDef.TPhotoBookDef.LoadFrom");
}

// The fixture gives each test its own square field of 100 x 100 and a picture of ratio 4:3 in a
// folder, so a refitted photo cannot have the shape of its field.
class PhotoXml : public ::testing::Test {
protected:
    void SetUp() override {
        folder = (testsupport::TempFolder() / "pics").string();
        std::filesystem::create_directories(folder);
        QImage image(400, 300, QImage::Format_RGB888);
        image.fill(Qt::gray);
        picture = folder + "/p.jpg";
        ASSERT_TRUE(image.save(QString::fromStdString(picture)));
        SetRect(field, 50, 50, 100, 100);
    }
    // The parsed document is kept in the fixture so that it lives as long as the returned node is
    // used. The next call replaces it, so do not go on using a node from an earlier call.
    XMLNode Photo(const std::string& xml) {
        doc = XMLDocument::Parse(xml);
        return doc.DocumentElement();
    }
    std::string folder, picture;
    XMLDocument doc;
    TPictureDef field{nullptr};
};

TEST_F(PhotoXml, PictureNamesAreFoundOnlyInThePictureFolder) {
    struct Case {
        const char* name;
        std::string filename;
        std::string folder;
        bool found;
    };
    // A relative name is joined to the folder and the result must lie inside it. Backslashes count
    // as separators, so sub\..\p.jpg comes down to p.jpg although no folder sub exists. The sixth
    // name passes through the picture folder but ends one level too high, so the whole path
    // decides and not its beginning. An absolute path needs no folder.
    const Case cases[] = {
        {"bare name in the folder", "p.jpg", folder, true},
        {"bare name without a folder", "p.jpg", "", false},
        {"absolute path", picture, "", true},
        {"backslashes", "sub\\..\\p.jpg", folder, true},
        {"leaving the folder", "../../etc/passwd", folder, false},
        {"leaving it, then back", "../pics/../../pics/p.jpg", folder, false},
        {"a folder, not a file", ".", folder, false},
        {"missing", "q.jpg", folder, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        XMLNode node = Photo("<photo_def><file filename=\"" + c.filename + "\"/></photo_def>");
        field.Photo->LoadFrom(node, c.folder, kDefVersion10);
        // The same photo is loaded again and again, so a miss after a hit also shows that the
        // earlier picture is dropped.
        EXPECT_EQ(field.Photo->HasPicture(), c.found);
        EXPECT_FALSE(field.Photo->IsTemp);
    }
}

TEST_F(PhotoXml, StoredPlacementOrRefit) {
    // pos_align 6 refits to the picture's real ratio; 1 keeps the stored rectangle.
    XMLNode node = Photo(R"(<photo_def client_h_center="10" client_h_size="20" client_v_size="20" pos_align="6">)"
                         R"(<file filename="p.jpg"/></photo_def>)");
    field.Photo->LoadFrom(node, folder, kDefVersion10);
    // Filling the 100 x 100 field from outside sets the height to 100 and the width to 100 * 400 /
    // 300 = 133.33, centred at 50. The stored 20 and 10 are ignored.
    EXPECT_NEAR(field.Photo->ClientHSize, 400.0 / 3, 1e-9);
    EXPECT_NEAR(field.Photo->ClientHCenter, 50, 1e-9);
    node = Photo(R"(<photo_def client_h_center="10" client_h_size="20" client_v_size="20" pos_align="1">)"
                 R"(<file filename="p.jpg"/></photo_def>)");
    field.Photo->LoadFrom(node, folder, kDefVersion10);
    EXPECT_EQ(field.Photo->ClientHSize, 20);
    EXPECT_EQ(field.Photo->ClientHCenter, 10);
}

TEST_F(PhotoXml, WrittenByBareNameInsideTheTargetFolder) {
    field.Photo->SetPhoto({picture, picture, false, "", paOutsideDefault});
    XMLDocument out;
    XMLNode node = out.CreateDocumentElement("photo_def");
    // The picture already lies in the target folder, so its bare name is enough to find it again
    // there. The full path is kept beside it as the original name.
    field.Photo->WriteXMLTo(node, folder, false);
    XMLNode file = node.ChildElement("file");
    EXPECT_EQ(Attr(file, "filename"), "p.jpg");
    EXPECT_EQ(Attr(file, "original_filename"), picture);
    EXPECT_EQ(Attr(file, "width"), "400");
    // The paOutsideDefault given to SetPhoto is stored as 6, the value that refits the picture on
    // loading.
    EXPECT_EQ(Attr(node, "pos_align"), "6");
    XMLNode elsewhere = out.CreateDocumentElement("photo_def");
    field.Photo->WriteXMLTo(elsewhere, "", false);
    // Without a target folder there is nothing to be relative to, so the full path is written.
    EXPECT_EQ(Attr(elsewhere.ChildElement("file"), "filename"), picture);
    // An empty photo writes nothing into a target folder.
    TPictureDef empty(nullptr);
    XMLNode none = out.CreateDocumentElement("photo_def");
    empty.Photo->WriteXMLTo(none, folder, false);
    EXPECT_EQ(none.AttributeCount(), 0u);
    EXPECT_FALSE(none.HasChildNodes());
}

}  // namespace
