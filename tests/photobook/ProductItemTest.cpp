// The product catalogue read from small "Products.dat" files in the test's data folder.
#include "photobook/ProductItem.h"

#include "../common/TestSupport.h"
#include "core/UVOErrors.h"
#include "core/DataFiles.h"
#include "ordering/ExchangeData.h"
#include "ordering/xtci/XTCIArticle.h"
#include "photobook/PhotoBookFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testsupport::DataFolder;
using testsupport::WriteFile;

namespace {

// Wraps the groups in the root element and the version that the reader insists on, so the tests
// write just the part they are about.
std::string Catalogue(const std::string& groups) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<productsdef version=\"1.0\">" + groups + "</productsdef>";
}

// Each call overwrites the same file, which is no longer needed once the list is built, so one
// test can load several catalogues in turn. The file name matters, because it appears in the
// reader's error messages.
std::unique_ptr<TProductItemList> Load(const std::string& text) {
    const fs::path file = DataFolder() / "Products.dat";
    WriteFile(file, text);
    return ReadProductsXML(file.string());
}

// Turns the outcome of a load into text. The marker "(loaded)" keeps a load that went through
// apart from one that failed with an empty or unexpected message.
std::string LoadError(const std::string& text) {
    try {
        Load(text);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(loaded)";
}

// A failed lookup is reported with its path but does not end the test. The returned node belongs
// to the list and must not be used after it.
TProductItem* Find(const TProductItemList& list, const std::string& path) {
    TProductItem* item = nullptr;
    EXPECT_TRUE(list.FindById(path, item)) << path;
    return item;
}

// Prints in two formats with a finish each; a calendar family; a mug.
const char* const Sample = R"(
  <group id="prints" dispname="Abzüge" edit="prints" maxproducts="500">
    <subgroup name="Format" defchild="10x15"/>
    <product id="9x13" dispname="9x13" ratio="2-3">
      <subgroup name="Oberfläche" select="radio" defchild="matt"/>
      <item id="glossy" dispname="Glänzend"/>
      <item id="matt" dispname="Matt"/>
    </product>
    <product id="10x15" dispname="10x15" edit="books" maxproducts="5">
      <subgroup name="Oberfläche" defchild="glossy"/>
      <item id="glossy" dispname="Glänzend"/>
      <item id="matt" dispname="Matt" maxproducts="0"/>
      <item id="hidden" dispname="Verborgen" hidden="true"/>
    </product>
  </group>
  <group id="products">
    <subgroup name="Produkt" defchild="mug"/>
    <product id="mug" dispname="Tasse" dispname_pl="Tassen" InsideDefault="false" teaser="yes"/>
    <product id="calendar" dispname="Kalender" calmonth="1" calyear="2027">
      <subgroup name="Farbe" select="CHECK" defchild="white"/>
      <item id="white" dispname="Weiß"/>
    </product>
  </group>)";

}  // namespace

// The root name is compared without regard to case, but the version is compared as text: "1.00"
// and "1" are refused although they are the same number. A wrong root and a wrong version have
// messages of their own.
TEST(ProductCatalogueTest, RootNameInAnyCaseAndVersionExactly10) {
    struct Case {
        std::string root;
        std::string version;  // "-" for none
        std::string error;    // "" when accepted
    };
    const std::vector<Case> cases = {
        {"productsdef", "1.0", ""},
        {"ProductsDef", "1.0", ""},
        {"productsdef", "1.00", "wrong file format (Products.dat)"},
        {"productsdef", "1", "wrong file format (Products.dat)"},
        {"productsdef", "-", "wrong file format (Products.dat)"},
        {"products", "1.0", "wrong content (Products.dat)"},
    };
    for (const Case& c : cases) {
        const std::string version = c.version == "-" ? "" : " version=\"" + c.version + "\"";
        // The note element beside the group is unknown to the reader and is skipped, so the count
        // stays at 1.
        const std::string text =
            "<" + c.root + version + "><group id=\"prints\"/><note id=\"x\"/></" + c.root + ">";
        if (c.error.empty()) {
            auto list = Load(text);
            ASSERT_EQ(list->GetCount(), 1) << c.root;
            EXPECT_EQ(list->GetItem(0)->Id, "prints");
        } else {
            EXPECT_EQ(LoadError(text), c.error) << c.root << " " << c.version;
        }
    }
}

// Two failures are covered: no file at all, which relies on the data folder holding none when the
// test starts, and a file that breaks off before its elements are closed. Either way the reader
// throws and does not return an empty list.
TEST(ProductCatalogueTest, UnreadableFileRaisesThroughTheDataFileReader) {
    EXPECT_ANY_THROW(ReadProductsXML((DataFolder() / "Products.dat").string()));
    WriteFile(DataFolder() / "Products.dat", "<productsdef version=\"1.0\"><group id=\"a\">");
    EXPECT_ANY_THROW(ReadProductsXML((DataFolder() / "Products.dat").string()));
}

TEST(ProductCatalogueTest, NodesCarryTheirAttributesAndInheritEditType) {
    auto list = Load(Catalogue(Sample));
    ASSERT_EQ(list->GetCount(), 2);
    TProductItem* prints = list->GetItem(0);
    TProductItem* products = list->GetItem(1);
    EXPECT_EQ(prints->EditType, etPrints);
    EXPECT_EQ(products->EditType, etProducts);  // no "edit"
    // A product takes its group's edit type even when it names its own.
    TProductItem* p10x15 = Find(*list, "prints.10x15");
    // The product says edit="books", but the group's "prints" wins and also goes down to the
    // leaves.
    EXPECT_EQ(p10x15->EditType, etPrints);
    EXPECT_EQ(Find(*list, "prints.10x15.matt")->EditType, etPrints);
    EXPECT_EQ(Find(*list, "products.calendar.white")->EditType, etProducts);

    EXPECT_EQ(prints->Level, 0);
    EXPECT_EQ(p10x15->Level, 1);
    EXPECT_EQ(Find(*list, "prints.10x15.matt")->Level, 2);
    EXPECT_EQ(Find(*list, "prints.10x15.matt")->Root, prints);
    EXPECT_EQ(prints->Root, prints);
    EXPECT_EQ(Find(*list, "prints.9x13.glossy")->GetFullId(), "prints.9x13.glossy");

    EXPECT_EQ(prints->SubgroupName, "Format");
    // A subgroup without "select" gives smCombo. The calendar's "CHECK" in capitals shows that the
    // mode is matched without regard to case.
    EXPECT_EQ(prints->SelectMode, smCombo);
    EXPECT_EQ(Find(*list, "prints.9x13")->SelectMode, smRadio);
    EXPECT_EQ(Find(*list, "products.calendar")->SelectMode, smCheck);
    // The default child is named by id in the file and held as a pointer to the child node itself.
    EXPECT_EQ(prints->DefaultChild, p10x15);
    EXPECT_EQ(Find(*list, "prints.9x13")->GetRatio(), "2-3");

    TProductItem* mug = Find(*list, "products.mug");
    EXPECT_TRUE(mug->InsideDefault);  // present at all, whatever its value
    EXPECT_FALSE(Find(*list, "products.calendar")->InsideDefault);
    EXPECT_FALSE(mug->Teaser);  // neither true, false nor a number
    EXPECT_EQ(mug->GetPluralName(), "Tassen");
    // Without dispname_pl the plural falls back to the ordinary name.
    EXPECT_EQ(Find(*list, "products.calendar")->GetPluralName(), "Kalender");
    EXPECT_FALSE(mug->HasChildren());
    // -1 stands for "not set on this node". GetMaxProducts goes up to the ancestors in that case.
    EXPECT_EQ(mug->MaxProducts, -1);

    // Calendar data come down from the parent when a node has none.
    EXPECT_EQ(Find(*list, "products.calendar.white")->CalMonth, 1);
    EXPECT_EQ(Find(*list, "products.calendar.white")->CalYear, 2027);
    // Neither the mug nor its group names a month, which leaves 0.
    EXPECT_EQ(mug->CalMonth, 0);
}

TEST(ProductCatalogueTest, MaxProductsFallsBackToTheNearestAncestorThatSetsIt) {
    auto list = Load(Catalogue(Sample));
    EXPECT_EQ(Find(*list, "prints.10x15.glossy")->GetMaxProducts(), 5);
    EXPECT_EQ(Find(*list, "prints.10x15.matt")->GetMaxProducts(), 0);
    EXPECT_EQ(Find(*list, "prints.9x13.matt")->GetMaxProducts(), 500);
    EXPECT_EQ(Find(*list, "products.mug")->GetMaxProducts(), -1);
}

TEST(ProductCatalogueTest, ErrorsInsideTheGroupsFailTheWholeLoadAndAreRecorded) {
    struct Case {
        const char* name;
        std::string groups;
        std::string message;  // what the message holds
    };
    // The cases break one rule at a time: a node with children needs a subgroup, the subgroup must
    // name a default child, that child must exist, and an override needs a product before it.
    const std::vector<Case> cases = {
        {"edit type", R"(<group id="g" edit="cards"/>)", "Invalid edit type"},
        {"children without subgroup", R"(<group id="g"><product id="p"><item id="i"/></product></group>)",
         "subgroup info required for parents"},
        {"default child unknown",
         R"(<group id="g"><subgroup name="n" defchild="zz"/><product id="p"/></group>)",
         "DefaultChild zz not found"},
        {"subgroup without defchild", R"(<group id="g"><subgroup name="n"/><product id="p"/></group>)",
         "Required attribute \"defchild\""},
        {"select mode",
         R"(<group id="g"><subgroup name="n" select="list" defchild="p"/><product id="p"/></group>)",
         "Invalid select mode"},
        {"override first",
         R"(<group id="g"><override id="x"/><subgroup name="n" defchild="p"/><product id="p"/></group>)",
         "No calendar-product found to override"},
        {"missing id", R"(<group id="g"><subgroup name="n" defchild="p"/><product dispname="P"/></group>)",
         "Required attribute \"id\""},
        {"no integer", R"(<group id="g" maxproducts="many"/>)", ""},
        {"mask without file", R"(<group id="g"><conf><mask x="1"/></conf></group>)",
         "Required attribute \"file\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string message = LoadError(Catalogue(c.groups));
        // For the integer case the expected text is empty, and find() finds an empty text
        // anywhere. This check is what proves there that the load failed.
        EXPECT_NE(message, "(loaded)");
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        // The reader leaves its failure in the global error record as well as throwing, so the
        // record can still be read after LoadError has caught the exception.
        const TUVOError last = GetLastErrorRecord();
        EXPECT_EQ(last.Code, 1);
        EXPECT_EQ(last.Location, "OnlineUpdate.ReadProductsXML");
    }
}

// The value "left" is no number. The exception carries the place in the page's own reader, while
// the global record checked in the test before names the catalogue reader.
TEST(ProductCatalogueTest, ConfPageErrorsNameTheirPlace) {
    try {
        Load(Catalogue(R"(<group id="g"><conf><mask file="m.png" x="left"/></conf></group>)"));
        // Reached when nothing was thrown. An exception of another type is not caught below and
        // fails the test as well.
        FAIL();
    } catch (const EUVOException& e) {
        EXPECT_EQ(e.Error.Location, "UVOProdCls_2_0.TProductPageDef.LoadFrom");
    }
}

TEST(ProductCatalogueTest, ConfPageReadsThePageWithMaskAndCalendarData) {
    auto list = Load(Catalogue(R"(
      <group id="g">
        <conf client_h_size="300" client_v_size="200" calendar="1" def_bg_color="white">
          <mask file="{Data}/mask.png" x="4" y="-2"/>
          <print_def client_h_size="100" tag="101"/>
          <print_def client_h_size="100" tag="102"/>
        </conf>
        <subgroup name="n" defchild="p"/>
        <product id="p"><conf calendar="2"/></product>
      </group>)"));
    // The page belongs to the group node, so this pointer is good while the list lives.
    TProductPageDef* page = list->GetItem(0)->ConfPage.get();
    ASSERT_NE(page, nullptr);
    EXPECT_DOUBLE_EQ(page->ClientHSize, 300);
    ASSERT_EQ(page->Prints.Count(), 2);
    EXPECT_EQ(page->Prints[1]->Tag, 102);
    EXPECT_TRUE(page->Calendar);
    EXPECT_EQ(page->DefBgColor, "white");
    // The reader keeps the {Data} placeholder as written; it is not replaced by a folder here.
    EXPECT_EQ(page->MaskFile, "{Data}/mask.png");
    EXPECT_EQ(page->MaskX, 4);
    EXPECT_EQ(page->MaskY, -2);
    // calendar="2" does not make a calendar page, whereas "1" on the group's page does.
    EXPECT_FALSE(Find(*list, "g.p")->ConfPage->Calendar);

    TProductPageDef copy(nullptr);
    // Assign has to carry over the mask and the calendar mark as well as the prints.
    copy.Assign(*page);
    EXPECT_EQ(copy.Prints.Count(), 2);
    EXPECT_EQ(copy.MaskFile, page->MaskFile);
    EXPECT_TRUE(copy.Calendar);
}

namespace {

// Builds a calendar product and a mug in one group. The calendar has 13 prints, tagged 100 and 101
// to 112, and its colour variant has a page with the same tags. The given element comes straight
// after the calendar, because an override acts on the product before it. The last override does
// the same to the mug and renames it "Becher".
std::string CalendarWithOverride(const std::string& overrideElement) {
    std::string prints = "<print_def tag=\"100\"/>";
    for (int m = 1; m <= 12; ++m) prints += "<print_def tag=\"" + std::to_string(100 + m) + "\"/>";
    return Catalogue(R"(
      <group id="products">
        <subgroup name="n" defchild="cal"/>
        <product id="cal" dispname="Kalender" calmonth="1">
          <conf calendar="1">)" + prints + R"(</conf>
          <subgroup name="Farbe" defchild="white"/>
          <item id="white" dispname="Weiß"><conf calendar="1">)" + prints + R"(</conf></item>
        </product>
        )" + overrideElement + R"(
        <product id="mug" dispname="Tasse">
          <conf><print_def tag="1"/><print_def tag="2"/></conf>
        </product>
        <override dispname="Becher"/>
      </group>)");
}

// The tags come back in page order, so comparing two lists also compares the order of the prints.
// The node must have a page, since there is no check for null.
std::vector<int32_t> Tags(const TProductItem* item) {
    std::vector<int32_t> tags;
    for (const auto& print : item->ConfPage->Prints) tags.push_back(print->Tag);
    return tags;
}

}  // namespace

// With copy="true" the product before the override is copied with its variants, and the new values
// go to the copy. The copy stands right after its model, so the three children are cal, cal_nov
// and mug.
TEST(ProductCatalogueTest, OverrideWithCopyAddsARenumberedCalendar) {
    auto list = Load(CalendarWithOverride(
        R"(<override copy="true" id="cal_nov" dispname="Kalender ab November" calmonth="11" calyear="2027"/>)"));
    TProductItem* group = list->GetItem(0);
    ASSERT_EQ(group->Children->GetCount(), 3);
    EXPECT_EQ(group->Children->GetItem(1)->Id, "cal_nov");

    // Tag 100 is not a month and stays. The months move on by 11 - 1 = 10 and wrap after twelve:
    // 101 becomes 111, 102 becomes 112, and 103 starts again at 101.
    const std::vector<int32_t> fromNovember = {100, 111, 112, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110};
    TProductItem* november = Find(*list, "products.cal_nov");
    EXPECT_EQ(november->DispName, "Kalender ab November");
    EXPECT_EQ(november->DispNamePl, "Kalender ab November");  // empty plural takes the name
    EXPECT_EQ(november->CalMonth, 11);
    EXPECT_EQ(november->CalYear, 2027);
    EXPECT_EQ(Tags(november), fromNovember);
    TProductItem* novemberWhite = Find(*list, "products.cal_nov.white");
    EXPECT_EQ(novemberWhite->CalMonth, 11);
    EXPECT_EQ(Tags(novemberWhite), fromNovember);
    // The copied tree must point into itself. If the default child still pointed at the original's
    // variant, the copy would lead back to the January calendar.
    EXPECT_EQ(novemberWhite->Parent, november);
    EXPECT_EQ(november->DefaultChild, novemberWhite);
    EXPECT_EQ(novemberWhite->GetFullId(), "products.cal_nov.white");

    // The copied calendar keeps its values.
    TProductItem* original = Find(*list, "products.cal");
    EXPECT_EQ(original->DispName, "Kalender");
    EXPECT_EQ(original->CalMonth, 1);
    // The first month in the original is still 101 and, in its variant below, the last is still
    // 112, so the copy shares no prints with it.
    EXPECT_EQ(Tags(original)[1], 101);
    EXPECT_EQ(Tags(Find(*list, "products.cal.white"))[12], 112);
}

TEST(ProductCatalogueTest, CalendarMonthsFarBeyondTwelveWrapLikeSmallOnes) {
    // 2147483647 is month 7 once wrapped: (2147483647 - 1) mod 12 = 6.
    auto july = Load(CalendarWithOverride(R"(<override copy="true" id="c" calmonth="7"/>)"));
    auto extreme = Load(CalendarWithOverride(R"(<override copy="true" id="c" calmonth="2147483647"/>)"));
    EXPECT_EQ(Tags(Find(*extreme, "products.c")), Tags(Find(*july, "products.c")));
    // Month 7 moves the tags on by six, so the first month print goes from 101 to 107.
    EXPECT_EQ(Tags(Find(*extreme, "products.c"))[1], 107);
    // The wrapped month is what the node stores, not the large number from the file.
    EXPECT_EQ(Find(*extreme, "products.c")->CalMonth, 7);
    // The large month arrives here in two ways: from the group, from which the product inherits
    // it, and from an override without copy that changes the product itself. Prints 101 and 102
    // still move on by just six months, to 107 and 108.
    auto fromFile = Load(Catalogue(R"(<group id="g" calmonth="2147483647"><subgroup name="n" defchild="p"/>
        <product id="p"><conf><print_def tag="101"/><print_def tag="102"/></conf></product>
        <override calmonth="2147483647"/></group>)"));
    EXPECT_EQ(Tags(Find(*fromFile, "g.p")), (std::vector<int32_t>{107, 108}));
}

// Links are expanded by copying, so a master that contains itself would never end. The second
// catalogue has no loop, but each master holds two links to the one before: m17 alone would hold 2
// to the power of 17, or 131072, copies of m0. The limit on the number of elements stops it, and
// it does so although the group uses none of these masters.
TEST(ProductCatalogueTest, LinksThatLoopOrExplodeFailTheLoad) {
    const std::string looping = Catalogue(R"(
      <master mid="frame" orgname="print_def"><link mref="frame"/></master>
      <group id="g"><subgroup name="n" defchild="p"/><product id="p"><conf><link mref="frame"/></conf></product></group>)");
    EXPECT_EQ(LoadError(looping), "master frame links to itself");
    std::string masters = R"(<master mid="m0" orgname="print_def"/>)";
    for (int i = 1; i <= 30; ++i)
        masters += "<master mid=\"m" + std::to_string(i) + "\" orgname=\"print_def\"><link mref=\"m" +
                   std::to_string(i - 1) + "\"/><link mref=\"m" + std::to_string(i - 1) + "\"/></master>";
    EXPECT_EQ(LoadError(Catalogue(masters + R"(<group id="g"/>)")), "links expand to more than 100000 elements");
}

// An override without copy changes the product in place, so the mug is renamed and the group still
// has two children. The mug has no calendar, so its tags are left alone.
TEST(ProductCatalogueTest, OverrideOfANonCalendarKeepsItsPrintTags) {
    auto list = Load(CalendarWithOverride(""));
    TProductItem* mug = Find(*list, "products.mug");
    EXPECT_EQ(mug->DispName, "Becher");
    EXPECT_EQ(Tags(mug), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(list->GetItem(0)->Children->GetCount(), 2);
}

TEST(ProductCatalogueTest, LookupsByFullIdAndVariant) {
    auto list = Load(Catalogue(Sample));
    TProductItem* item = nullptr;
    EXPECT_TRUE(list->FindById("PRINTS.9x13", item));
    EXPECT_EQ(item->Id, "9x13");
    EXPECT_TRUE(list->FindById("prints.10X15.MATT", item));
    EXPECT_EQ(item->GetFullId(), "prints.10x15.matt");
    // A failed lookup also sets the pointer to null, so the node found before does not linger in
    // it.
    EXPECT_FALSE(list->FindById("products.mug.big", item));  // the mug has no variants
    EXPECT_EQ(item, nullptr);
    EXPECT_FALSE(list->FindById("cards", item));
    EXPECT_EQ(list->IndexOfId("PRODUCTS"), 1);
    EXPECT_EQ(list->IndexOfId("cards"), -1);

    // An unknown variant falls back to the default variant of its product.
    EXPECT_TRUE(list->FindByIdOrParent("prints.9x13.silk", item, 0));
    EXPECT_EQ(item->GetFullId(), "prints.9x13.matt");
    // A path that is found is returned as it is, even when it names a product and not a leaf.
    // Defaults come into play when a part of the path is unknown.
    EXPECT_TRUE(list->FindByIdOrParent("prints.9x13", item, 0));
    EXPECT_EQ(item->GetFullId(), "prints.9x13");
    // The product 20x30 is unknown, so the group's default 10x15 stands in for it, and then that
    // product's own default variant.
    EXPECT_TRUE(list->FindByIdOrParent("prints.20x30.silk", item, 0));
    EXPECT_EQ(item->GetFullId(), "prints.10x15.glossy");
    // Without a known group there is nothing to take a default from.
    EXPECT_FALSE(list->FindByIdOrParent("cards.a6", item, 0));

    // Paths name leaves; missing parts take the default child.
    TProductItem* prints = list->GetItem(0);
    // ResolvePath goes further than the lookups above: it continues to a leaf, so "prints.9x13"
    // ends at matt and "prints" at 10x15 and then glossy.
    EXPECT_EQ(prints->ResolvePath("prints.9x13.glossy")->GetFullId(), "prints.9x13.glossy");
    EXPECT_EQ(prints->ResolvePath("prints.9x13")->GetFullId(), "prints.9x13.matt");
    EXPECT_EQ(prints->ResolvePath("prints")->GetFullId(), "prints.10x15.glossy");
    EXPECT_EQ(prints->ResolvePath("prints.a0.glossy")->GetFullId(), "prints.10x15.glossy");
    EXPECT_EQ(prints->GetDefaultLeaf()->GetFullId(), "prints.10x15.glossy");

    TProductItem* owner = nullptr;
    // The search climbs from the node itself upwards to the first one that has a child of this id.
    // The leaf has no children and its product has no 10x15, so the group is the owner. The next
    // call finds the owner at the starting node.
    EXPECT_TRUE(Find(*list, "prints.9x13.glossy")->FindOwnerOfChild("10X15", owner));
    EXPECT_EQ(owner, prints);
    EXPECT_TRUE(Find(*list, "prints.9x13")->FindOwnerOfChild("matt", owner));
    EXPECT_EQ(owner->Id, "9x13");
    // The mug exists but in another group, which climbing from this node does not reach.
    EXPECT_FALSE(Find(*list, "prints.9x13")->FindOwnerOfChild("mug", owner));
}

TEST(ProductCatalogueTest, NameListsSkipHiddenNodes) {
    auto list = Load(Catalogue(Sample));
    const TProductItemList& finishes = *Find(*list, "prints.10x15")->Children;
    TProductNameList names;
    // The result is the position in the list of names just filled, again compared without regard
    // to case. It need not match the child's index, because hidden nodes take no place in the
    // list.
    EXPECT_EQ(finishes.FillNamesSelectId(names, "MATT"), 1);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].Name, "Glänzend");
    // The hidden variant exists but has no entry to select, hence -1.
    EXPECT_EQ(finishes.FillNamesSelectId(names, "hidden"), -1);
    // The item lies two levels below the groups in this list, so the entry of the group that
    // contains it is selected.
    EXPECT_EQ(list->FillNamesSelectItem(names, Find(*list, "products.calendar.white")), 1);
    EXPECT_EQ(finishes.FillNamesSelectItem(names, Find(*list, "prints.10x15.matt")), 1);
    // This matt belongs to another product. An equal id is not enough when selecting by item.
    EXPECT_EQ(finishes.FillNamesSelectItem(names, Find(*list, "prints.9x13.matt")), -1);

    TStringList ids;
    ids.Add("old");
    // The earlier content of the list is replaced, so "old" is gone. Unlike the names, the ids
    // include the hidden variant.
    finishes.GetFullIds(ids, true);
    EXPECT_EQ(ids.Text(), "prints.10x15.glossy\nprints.10x15.matt\nprints.10x15.hidden\n");
}

// A leaf two levels down and a group are both filled beforehand, so clearing just one end of the
// tree would be noticed. The unit price goes back to -1, not to 0.
TEST(ProductCatalogueTest, CartTotalsAreClearedThroughTheWholeTree) {
    auto list = Load(Catalogue(Sample));
    TProductItem* leaf = Find(*list, "prints.9x13.matt");
    leaf->CartQuantity = 3;
    leaf->CartAmount = 1.5;
    leaf->CartUnitPrice = -2;
    list->GetItem(0)->CartQuantity = 3;
    list->ClearCartTotals();
    EXPECT_EQ(leaf->CartQuantity, 0);
    EXPECT_EQ(leaf->CartAmount, 0);
    EXPECT_EQ(leaf->CartUnitPrice, -1);
    EXPECT_EQ(list->GetItem(0)->CartQuantity, 0);
}

TEST(ProductCatalogueTest, CopiesAreDeepAndMapTheirDefaultChild) {
    auto list = Load(Catalogue(Sample));
    TProductItem* source = Find(*list, "prints.9x13");
    TXchg article;
    source->Article = &article;
    // The copy gets the group as its parent, which is where its Root comes from, but it is not
    // entered among the group's children.
    TProductItem copy(source->Parent, *source);
    // The link to the article stays with the source and has to be made anew for the copy.
    EXPECT_EQ(copy.Article, nullptr);
    ASSERT_TRUE(copy.HasChildren());
    EXPECT_EQ(copy.Children->GetCount(), 2);
    // In the source the default is matt, the second variant. The pointer has to be translated to
    // the copy's own second child; a plain copy would point into the source's tree.
    EXPECT_EQ(copy.DefaultChild, copy.Children->GetItem(1));
    EXPECT_EQ(copy.DefaultChild->Parent, &copy);
    EXPECT_EQ(copy.DefaultChild->Root, list->GetItem(0));
    EXPECT_EQ(copy.SubgroupName, "Oberfläche");
    EXPECT_EQ(copy.Ratio, "2-3");
}

namespace {

// Makes an entry with the given id, width and page limits. Limits left at 0 mean that the article
// brings no page range.
std::unique_ptr<TXchg> Article(const std::string& id, float width, int32_t minPages = 0, int32_t maxPages = 0) {
    auto xchg = std::make_unique<TXchg>();
    xchg->Id = id;
    xchg->Type = "xtci";
    xchg->Group = GroupOfId(id);
    xchg->Width = width;
    xchg->MinPageCount = minPages;
    xchg->MaxPageCount = maxPages;
    return xchg;
}

// What the order interface does after a product update: each entry to the node of its id.
void Link(TProductItemList& list, const TXchgList& entries) {
    for (const auto& entry : entries) {
        TProductItem* item = nullptr;
        // The node keeps a plain pointer while the entry stays owned by the list of entries, so
        // the entries must not go before the nodes are last used. An entry without a node is
        // passed over.
        if (list.FindById(entry->Id, item)) item->Article = entry.get();
    }
}

}  // namespace

// Three articles sit on different levels of one branch. The matt variant has its own with 153,
// glossy takes the 152 of its product, and 9x13 has none on either level and gets the group's 1.
TEST(ProductCatalogueTest, NodesReachTheirArticleThroughTheNearestAncestor) {
    auto list = Load(Catalogue(Sample));
    TXchgList entries;
    entries.push_back(Article("prints", 1));
    entries.push_back(Article("prints.10x15", 152));
    entries.push_back(Article("prints.10x15.matt", 153));
    Link(*list, entries);

    EXPECT_FLOAT_EQ(Find(*list, "prints.10x15.glossy")->GetFormatWidth(), 152);
    EXPECT_FLOAT_EQ(Find(*list, "prints.10x15.matt")->GetFormatWidth(), 153);
    EXPECT_FLOAT_EQ(Find(*list, "prints.9x13.glossy")->GetFormatWidth(), 1);
    EXPECT_EQ(Find(*list, "prints.9x13.glossy")->GetXchg(), entries[0].get());
    // Nothing above: a shared empty entry, never null.
    const TProductArticle* none = Find(*list, "products.mug")->GetXchg();
    ASSERT_NE(none, nullptr);
    // Nodes of different products share the one empty entry, so the same address comes back for
    // both.
    EXPECT_EQ(none, Find(*list, "products.calendar.white")->GetXchg());
    EXPECT_FLOAT_EQ(none->Width, 0);
    EXPECT_EQ(Find(*list, "products.mug")->GetMinBookPages(), 0);
}

// A node stays when an article sits on it, above it or below it. The article on "prints" keeps
// that whole group, while the one on the white calendar keeps its way up to "products" and lets
// the mug go.
TEST(ProductCatalogueTest, PruningDropsWhatNoArticleCovers) {
    auto list = Load(Catalogue(Sample));
    TXchgList entries;
    entries.push_back(Article("prints", 1));  // the group keeps everything
    entries.push_back(Article("products.calendar.white", 1));
    Link(*list, entries);
    PruneUnofferedProducts(*list);
    // This is fatal because the lines below reach into both groups by index.
    ASSERT_EQ(list->GetCount(), 2);
    EXPECT_EQ(list->GetItem(0)->Children->GetCount(), 2);
    TProductItem* products = list->GetItem(1);
    ASSERT_EQ(products->Children->GetCount(), 1);
    EXPECT_EQ(products->Children->GetItem(0)->Id, "calendar");
    // The default child ("mug") went; the remaining child takes its place.
    EXPECT_EQ(products->DefaultChild, products->Children->GetItem(0));
    EXPECT_EQ(products->GetDefaultLeaf()->GetFullId(), "products.calendar.white");

    entries.clear();
    // This list is never linked to any article, so even the groups go and it ends empty.
    auto again = Load(Catalogue(Sample));
    PruneUnofferedProducts(*again);
    EXPECT_EQ(again->GetCount(), 0);
}

// The three variants cover 24 to 46, 48 to 72 and 74 to 96 pages. The range of the family runs
// from the smallest minimum to the largest maximum, here 24 to 96, even though 47 and 73 belong to
// no variant.
TEST(ProductCatalogueTest, PageCountsChooseTheBookSizeVariant) {
    auto list = Load(Catalogue(R"(
      <group id="books" edit="books">
        <subgroup name="n" defchild="a4"/>
        <product id="a4" dispname="A4">
          <subgroup name="Umfang" defchild="s48"/>
          <item id="s24"/>
          <item id="s48"/>
          <item id="s96"/>
        </product>
      </group>)"));
    TXchgList entries;
    entries.push_back(Article("books.a4.s24", 0, 24, 46));
    entries.push_back(Article("books.a4.s48", 0, 48, 72));
    entries.push_back(Article("books.a4.s96", 0, 74, 96));
    Link(*list, entries);
    TProductItem* family = Find(*list, "books.a4");
    int32_t minPages = 0, maxPages = 0;
    GetBookPageRange(family, minPages, maxPages);
    EXPECT_EQ(minPages, 24);
    EXPECT_EQ(maxPages, 96);
    struct Case {
        int32_t pages;
        const char* variant;
    };
    // Counts outside the whole range go to the nearest end: 2 pages give s24 and 500 give s96. The
    // 73 in the gap gives s48, because the file names that one as the default.
    const std::vector<Case> cases = {{2, "books.a4.s24"},  {30, "books.a4.s24"},  {48, "books.a4.s48"},
                                     {73, "books.a4.s48"}, {96, "books.a4.s96"}, {500, "books.a4.s96"}};
    for (const Case& c : cases) {
        // 73 lies between two steps: the family's default variant.
        EXPECT_EQ(GetBookVariantForPageCount(family, c.pages)->GetFullId(), c.variant) << c.pages;
        // Starting from a single variant gives the same answers, so the choice is made among the
        // variants of its family and not just within the item passed in.
        EXPECT_EQ(GetBookVariantForPageCount(Find(*list, "books.a4.s96"), c.pages)->GetFullId(), c.variant);
    }
    // No range anywhere: the item's own default leaf.
    auto plain = Load(Catalogue(Sample));
    // The variables still hold 24 and 96 from the call above, so the 0 shows that the function
    // writes its results even when there is no range.
    GetBookPageRange(Find(*plain, "prints.9x13"), minPages, maxPages);
    EXPECT_EQ(maxPages, 0);
    EXPECT_EQ(GetBookVariantForPageCount(Find(*plain, "prints.9x13"), 40)->GetFullId(), "prints.9x13.matt");
}

// The default variant is white, and a picture name ending in "_white" takes the id of the variant
// it is used in, so jan_white.jpg becomes jan_blue.jpg. A name already in blue stays as it is, and
// a print without a picture keeps its empty name. The files need not exist; the change is made to
// the text alone.
TEST(ProductCatalogueTest, CalendarColourVariantsRenameTheirPictures) {
    auto list = Load(Catalogue(R"(
      <group id="cal">
        <subgroup name="n" defchild="white"/>
        <product id="white"/>
        <product id="blue">
          <conf calendar="1" def_bg_color="white">
            <print_def tag="101"><photo_def><file filename="/pics/jan_white.jpg"/></photo_def></print_def>
            <print_def tag="102"><photo_def><file filename="/pics/feb_blue.jpg"/></photo_def></print_def>
            <print_def tag="103"/>
          </conf>
        </product>
      </group>)"));
    TProductItem* blue = list->GetItem(0)->ResolvePath("cal.blue");
    ASSERT_EQ(blue->Id, "blue");
    EXPECT_EQ(blue->ConfPage->Prints[0]->Photo->FileName, "/pics/jan_blue.jpg");
    EXPECT_EQ(blue->ConfPage->Prints[1]->Photo->FileName, "/pics/feb_blue.jpg");
    EXPECT_EQ(blue->ConfPage->Prints[2]->Photo->FileName, "");
}

// Checks that the two data files shipped in the source tree agree with each other: entries find
// their nodes, groups survive pruning and book templates state the page ranges of their articles.
TEST(ProductCatalogueTest, SampleCatalogueMatchesTheSampleExchangeData) {
    const fs::path data = testsupport::SourceFolder() / "data";
    auto list = ReadProductsXML((data / "Products.dat").string());
    XMLDocument xchg = ReadXMLDocument((data / "XChg.dat").string());
    RegisterXTCIArticleClass();
    TXchgList entries;
    LoadXchgList(xchg, entries);
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(entries.empty());
    for (const auto& entry : entries) {
        TProductItem* item = nullptr;
        EXPECT_TRUE(list->FindById(entry->Id, item)) << entry->Id;
    }
    Link(*list, entries);
    // The count is taken before pruning. If it is the same afterwards, each group has at least one
    // article that keeps it.
    const int groups = list->GetCount();
    PruneUnofferedProducts(*list);
    EXPECT_EQ(list->GetCount(), groups);

    // Every group kind is there (the gifts and the Lumbrio wall pictures are products), and
    // every book family has its template.
    std::vector<int32_t> editTypes;
    for (const auto& group : *list) editTypes.push_back(group->EditType);
    // The order is part of the check, since the types are collected in the order of the groups in
    // the file.
    EXPECT_EQ(editTypes, (std::vector<int32_t>{etPrints, etProducts, etProducts, etBooks}));
    int books = 0;
    for (const auto& family : *Find(*list, "books")->Children) {
        ++books;
        ASSERT_FALSE(family->ResFolder.empty()) << family->Id;
        std::string folder = family->ResFolder;
        // Replaces the first characters by the data folder, as many as "{Data}" is long. It relies
        // on the folder beginning with that placeholder.
        folder.replace(0, std::string("{Data}").size(), data.string());
        // The catalogue may write folders with backslashes, which are not separators on every
        // platform.
        for (char& c : folder)
            if (c == '\\') c = '/';
        auto book = LoadPhotoBookDef(folder + "/Default.pbd");
        ASSERT_NE(book, nullptr) << folder;
        EXPECT_GE(book->Pages.Count(), 3);
        // The family's page range: its own article's, or that of its page steps.
        int32_t minPages = 0, maxPages = 0;
        GetBookPageRange(family.get(), minPages, maxPages);
        // The template states a minimum number of pages of its own, and it has to agree with the
        // one the articles give.
        EXPECT_EQ(book->MinPageCount, minPages) << family->Id;
    }
    // Besides fixing the number of families, this proves that the loop above has run.
    EXPECT_EQ(books, 3);
    // The family whose variants are page steps, each with its own article.
    int32_t minPages = 0, maxPages = 0;
    GetBookPageRange(Find(*list, "books.classic"), minPages, maxPages);
    EXPECT_EQ(minPages, 24);
    EXPECT_EQ(maxPages, 96);
    // The steps of this family do not overlap: s48 ends at 48 pages, and s96 begins at 74.
    // Together they give the 24 to 96 above.
    EXPECT_EQ(Find(*list, "books.classic.s48")->GetMaxBookPages(), 48);
    EXPECT_EQ(Find(*list, "books.classic.s96")->GetMinBookPages(), 74);
    // Cover kinds with their own page steps: the family is the cover kind.
    GetBookPageRange(Find(*list, "books.a4"), minPages, maxPages);
    EXPECT_EQ(minPages, 24);
    EXPECT_EQ(maxPages, 96);
    // This family has cover kinds with page steps below them. Starting from the family, the search
    // settles on the hardcover and then takes its step for 30 pages. In the next check the cover
    // kind is given, and the search stays within it.
    EXPECT_EQ(GetBookVariantForPageCount(Find(*list, "books.a4"), 30)->GetFullId(), "books.a4.hardcover.s32");
    EXPECT_EQ(GetBookVariantForPageCount(Find(*list, "books.square.softcover"), 60)->GetFullId(),
              "books.square.softcover.s60");

    // The July calendar is a renumbered copy of the January one.
    TProductItem* july = Find(*list, "products.calendar.a4_jul");
    ASSERT_NE(july->ConfPage, nullptr);
    // The print tagged 100 is no month and keeps its place. The others move on by six: 101 becomes
    // 107, and 112 wraps round to 106.
    EXPECT_EQ(july->ConfPage->Prints[0]->Tag, 100);
    EXPECT_EQ(july->ConfPage->Prints[1]->Tag, 107);
    EXPECT_EQ(july->ConfPage->Prints[12]->Tag, 106);
    // The January calendar still begins at 101, so the renumbering touched just the copy.
    EXPECT_EQ(Find(*list, "products.calendar.a4_jan")->ConfPage->Prints[1]->Tag, 101);
}
