// Cart items: totals in single precision, incomplete designs, changing a
// product's product, print items, book references and the book preview.
#include "ordering/cart/CartItems.h"

#include "core/StringUtils.h"
#include "core/UVOErrors.h"
#include "photobook/PhotoBookFiles.h"
#include "tests/ordering/CartTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace fs = std::filesystem;
using carttest::Find;
using carttest::MakeJpeg;

namespace {

// The renderer installed with SetCartPreviewRenderer outlasts the call that set it, and the ones
// installed below hold a pointer into their test's fixture. The registered reset goes back to
// none, which NothingIsDrawnWithoutARenderer also starts from. The constant is never read; it
// exists so that the registration runs during static initialisation.
const bool resetRenderer = testsupport::AddStateReset([] { SetCartPreviewRenderer(nullptr); });

// Each test loads a catalogue of its own, because some tests write into its nodes, such as the
// design tags of the posters. Items are locals of the test body, so they are gone before the
// catalogue whose products they point to.
class CartItems : public ::testing::Test {
protected:
    void SetUp() override { catalogue = carttest::LoadSampleCatalogue(); }
    TProductItem* Product(const std::string& id) { return Find(*catalogue, id); }

    carttest::FixedMeasurer measurer;
    std::unique_ptr<TProductItemList> catalogue;
};

// ---- totals

TEST_F(CartItems, NewItemHasOneLineOfQuantityOneAndTotalsZero) {
    TCartItemData item;
    ASSERT_EQ(item.GetLineCount(), 1);
    EXPECT_EQ(item.Lines[0].Quantity, 1);
    EXPECT_EQ(item.Lines[0].UnitPrice, 0.0f);
    EXPECT_EQ(item.GetProductItem(), nullptr);
    EXPECT_EQ(item.GetTotalPrice(), 0.0f);
    EXPECT_EQ(item.GetPreview(), nullptr);
    EXPECT_FALSE(item.IsIncomplete());
}

// The totals are compared exactly, not within a tolerance, so adding up in double and rounding
// once at the end would show. The third case also has a line of quantity 0 with a price of 9,
// which must add nothing.
TEST_F(CartItems, TotalPriceIsSummedInSinglePrecisionSteps) {
    struct Case {
        std::vector<std::pair<int32_t, float>> lines;
        float expected;  // the same sums done in float
        double inDouble;  // what a double sum would give
    };
    const std::vector<Case> cases = {
        {{{3, 0.1f}, {1, 0.7f}}, 3 * 0.1f + 0.7f, 3.0 * double(0.1f) + double(0.7f)},
        // 2^24 + 1 is no float: the single step loses the 1 that a double keeps.
        {{{1, 16777216.0f}, {1, 1.0f}}, 16777216.0f, 16777217.0},
        {{{2, 0.19f}, {5, 0.25f}, {0, 9.0f}}, 2 * 0.19f + 5 * 0.25f, 2.0 * double(0.19f) + 5.0 * double(0.25f)},
    };
    for (const Case& c : cases) {
        TCartItemData item;
        item.SetLineCount(static_cast<int>(c.lines.size()));
        for (size_t i = 0; i < c.lines.size(); ++i) {
            item.Lines[i].Quantity = c.lines[i].first;
            item.Lines[i].UnitPrice = c.lines[i].second;
            item.Lines[i].Product = Product("prints.10x15.glossy");
        }
        EXPECT_EQ(item.GetTotalPrice(), c.expected);
        // Only where the float sum and the double sum really differ can the total be told apart
        // from a double one; where both agree, this check would fail for a correct total.
        if (static_cast<double>(c.expected) != c.inDouble) { EXPECT_NE(static_cast<double>(item.GetTotalPrice()), c.inDouble); }
    }
}

// The first line gives 2 * 1.5 = 3. The second would add 4 * 2 = 8 and make it 11, but a line with
// no product is left out whatever its quantity and price are.
TEST_F(CartItems, LineWithoutProductCountsNothing) {
    TCartItemData item;
    item.SetLineCount(2);
    item.Lines[0] = {2, 1.5f, Product("prints.9x13.matt"), {}, false, false};
    item.Lines[1] = {4, 2.0f, nullptr, {}, false, false};
    EXPECT_EQ(item.GetTotalPrice(), 3.0f);
}

TEST_F(CartItems, SetLineCountAddsEmptyLines) {
    TCartItemData item;
    item.SetLineCount(3);
    ASSERT_EQ(item.GetLineCount(), 3);
    EXPECT_EQ(item.Lines[2].Quantity, 0);
    EXPECT_EQ(item.Lines[2].Product, nullptr);
    item.SetLineCount(1);
    EXPECT_EQ(item.GetLineCount(), 1);
    EXPECT_EQ(item.Lines[0].Quantity, 1);
}

// The group id is the topmost part of the product's path, here "books" for "books.a4.softcover",
// and follows each call. Clearing the product clears it too, so no group of an earlier product
// lingers.
TEST_F(CartItems, SetProductItemSetsLineZeroAndTheGroupId) {
    TCartItemData item;
    item.SetProductItem(Product("books.a4.softcover"));
    EXPECT_EQ(item.GetProductItem(), Product("books.a4.softcover"));
    EXPECT_EQ(item.GroupId, "books");
    item.SetProductItem(nullptr);
    EXPECT_EQ(item.GroupId, "");
}

// ---- rows

struct RecordingRow : TCartRowControl {
    // The row keeps a reference to the caller's flag and sets it in its destructor, so the flag
    // has to outlive the row.
    explicit RecordingRow(bool& freed) : freed_(freed) {}
    ~RecordingRow() override { freed_ = true; }
    platform::WindowHandle GetHandle() const override { return 77; }
    bool& freed_;
};

// Ownership is checked both ways. In the first block the row dies with the item. In the second,
// ReleaseRowFrame hands the row to the caller and leaves the item with none, so the end of the
// item must not touch it and only the reset frees it.
TEST_F(CartItems, ItemFreesItsRowAndCanHandItBack) {
    bool freed = false;
    {
        TCartItemData item;
        item.SetRowFrame(std::make_unique<RecordingRow>(freed));
        EXPECT_EQ(item.GetRowFrame()->GetHandle(), 77u);
    }
    EXPECT_TRUE(freed);

    bool kept = false;
    std::unique_ptr<TCartRowControl> row;
    {
        TCartItemData item;
        item.SetRowFrame(std::make_unique<RecordingRow>(kept));
        row = item.ReleaseRowFrame();
        EXPECT_EQ(item.GetRowFrame(), nullptr);
    }
    EXPECT_FALSE(kept);
    row.reset();
    EXPECT_TRUE(kept);
}

TEST_F(CartItems, ItemIdsAreDistinct) {
    TCartItemData a, b;
    EXPECT_NE(a.GetItemId(), 0);
    EXPECT_NE(a.GetItemId(), b.GetItemId());
}

// ---- prints

TEST_F(CartItems, PrintItemHasOnePictureAndClearedOptions) {
    TPrintCartItemData item;
    ASSERT_NE(item.GetPictureDef(), nullptr);
    EXPECT_EQ(item.GetPictureDef()->Owner, &item);
    // The count is 1 before a photo is set and still 1 afterwards: it counts picture places, not
    // the photos in them.
    EXPECT_EQ(item.GetPictureCount(), 1);
    item.GetPictureDef()->Photo->SetPhoto({MakeJpeg("a.jpg"), MakeJpeg("a.jpg"), false, "", paOutsideDefault});
    EXPECT_EQ(item.GetPictureCount(), 1);
    EXPECT_FALSE(item.BorderOption || item.Ratio23 || item.Ratio34 || item.ResetRatios);
}

TEST_F(CartItems, PrintItemSavesItsPictureIntoTheItemElement) {
    TPrintCartItemData item;
    const std::string picture = MakeJpeg("pics/b.jpg");
    item.GetPictureDef()->Photo->SetPhoto({picture, picture, false, "", paOutsideDefault});
    const fs::path folder = testsupport::TempFolder() / "Warenkorb-Dateien";
    // The target folder has to exist before the save; the next test shows that saving into a
    // missing one raises an exception.
    fs::create_directories(folder);
    XMLDocument doc;
    XMLNode node = doc.CreateDocumentElement("item");
    int64_t total = 0;
    item.SaveTo(node, folder.string(), total, false, sfWriteFiles | 2);
    ASSERT_TRUE(node.FirstChild());
    EXPECT_EQ(node.ChildElements().front().Name(), "photo_def");
    // The source lies in a subfolder "pics", but the copy sits directly in the target folder under
    // its bare file name. The byte total is passed in by reference and grows with what was saved.
    EXPECT_TRUE(fs::exists(folder / "b.jpg"));
    EXPECT_GT(total, 0);
}

// The folder is never created, so copying the picture fails. The exception is caught by hand
// rather than with EXPECT_THROW because its Location is part of what is checked; FAIL() is reached
// only if SaveTo returns normally.
TEST_F(CartItems, PrintItemSaveFailureCarriesItsPlace) {
    TPrintCartItemData item;
    const std::string picture = MakeJpeg("c.jpg");
    item.GetPictureDef()->Photo->SetPhoto({picture, picture, false, "", paOutsideDefault});
    XMLDocument doc;
    int64_t total = 0;
    const std::string missing = (testsupport::TempFolder() / "no" / "such-Dateien").string();
    try {
        item.SaveTo(doc.CreateDocumentElement("item"), missing, total, false, sfWriteFiles);
        FAIL() << "a picture that cannot be copied must fail the save";
    } catch (const EUVOException& e) {
        EXPECT_EQ(e.Error.Location, "UVOProdCls_2_0.TPrintCartItemData.SaveTo");
    }
}

// ---- products

TEST_F(CartItems, ProductItemTakesTheDefaultLeafAndItsDesign) {
    // The item is built with a group node, yet ends up with a leaf below it, while the group id
    // stays that of the top node. The design is a copy because tests and users fill pictures into
    // it; with a shared one, a photo set here would appear in the catalogue's layout.
    TProductCartItemData item(Product("products"));
    EXPECT_EQ(item.GetProductItem(), Product("products.mug"));
    EXPECT_EQ(item.GroupId, "products");
    ASSERT_NE(item.GetPageDef(), nullptr);
    ASSERT_EQ(item.GetPageDef()->Prints.Count(), 1);
    EXPECT_EQ(item.GetPageDef()->Prints[0]->Pictures.Count(), 1);
    EXPECT_NE(item.GetPageDef(), Product("products.mug")->ConfPage.get()) << "the item owns a copy";
}

// One picture area with no photo is enough to make the item incomplete. The mug has a single area,
// so filling that one turns the answer.
TEST_F(CartItems, ProductWithAnEmptyPictureAreaIsIncomplete) {
    TProductCartItemData item(Product("products.mug"));
    EXPECT_TRUE(item.IsIncomplete());
    TPictureDef& field = *item.GetPageDef()->Prints[0]->Pictures[0];
    const std::string picture = MakeJpeg("mug.jpg");
    field.Photo->SetPhoto({picture, picture, false, "", paOutsideDefault});
    EXPECT_FALSE(item.IsIncomplete());
}

TEST_F(CartItems, ProductWithLabelsOnlyIsComplete) {
    TProductCartItemData item(Product("products.mug"));
    TPrintDef& print = *item.GetPageDef()->Prints[0];
    // With its picture areas removed, the print has nothing left to fill, so a label alone does
    // not make the item incomplete.
    print.ClearPictures();
    auto label = std::make_unique<TLabelDef>(&print);
    label->Paragraphs.SetItems({"Alles Gute"});
    print.AddLabel(std::move(label), -1);
    EXPECT_FALSE(item.IsIncomplete());
}

// Equal tags above zero mark two designs as interchangeable, so only the product changes and the
// user's work stays as it is, size included. The tags are set before the item is built, since the
// item copies the catalogue's design at that point.
TEST_F(CartItems, SetProductWithTheSamePositiveTagKeepsTheDesign) {
    Product("products.poster.a3")->ConfPage->Tag = 7;
    Product("products.poster.a2")->ConfPage->Tag = 7;
    TProductCartItemData item(Product("products.poster.a3"));
    const std::string picture = MakeJpeg("poster.jpg");
    item.GetPageDef()->Prints[0]->Pictures[0]->Photo->SetPhoto({picture, picture, false, "", paOutsideDefault});
    TProductPageDef* design = item.GetPageDef();
    const double width = design->ClientHSize;

    item.SetProduct(Product("products.poster.a2"));
    EXPECT_EQ(item.GetProductItem(), Product("products.poster.a2"));
    EXPECT_EQ(item.GetPageDef(), design) << "the very design object stays";
    EXPECT_EQ(design->ClientHSize, width);
    EXPECT_EQ(design->Prints[0]->Pictures[0]->Photo->FileName, picture);
}

TEST_F(CartItems, SetProductRebuildsTheDesignForTagZeroOrAnotherTag) {
    struct Case {
        int32_t fromTag, toTag;
    };
    // Equal tags do not suffice: 0 to 0 rebuilds as well, because zero never counts as a match.
    // The other two pairs differ, once with both tags positive and once with a zero target.
    for (const Case c : {Case{0, 0}, Case{7, 8}, Case{7, 0}}) {
        Product("products.poster.a3")->ConfPage->Tag = c.fromTag;
        Product("products.poster.a2")->ConfPage->Tag = c.toTag;
        TProductCartItemData item(Product("products.poster.a3"));
        const std::string picture = MakeJpeg("poster.jpg");
        item.GetPageDef()->Prints[0]->Pictures[0]->Photo->SetPhoto({picture, picture, false, "", paOutsideDefault});
        const TProductPageDef* design = item.GetPageDef();

        item.SetProduct(Product("products.poster.a2"));
        ASSERT_NE(item.GetPageDef(), nullptr);
        EXPECT_NE(item.GetPageDef(), design) << c.fromTag << " -> " << c.toTag;
        EXPECT_EQ(item.GetPageDef()->ClientHSize, 420) << "the new product's layout";
        // The pictures go over into the new layout (print tags match).
        EXPECT_EQ(item.GetPageDef()->Prints[0]->Pictures[0]->Photo->FileName, picture);
    }
}

// Here a null product is ignored and both product and design stay, in contrast to SetProductItem,
// where null clears the group id.
TEST_F(CartItems, SetProductWithoutProductChangesNothing) {
    TProductCartItemData item(Product("products.mug"));
    const TProductPageDef* design = item.GetPageDef();
    item.SetProduct(nullptr);
    EXPECT_EQ(item.GetProductItem(), Product("products.mug"));
    EXPECT_EQ(item.GetPageDef(), design);
}

// This product yields no design, but the item still gets a page definition, with no prints in it.
// Having no picture areas, it counts as complete.
TEST_F(CartItems, ProductWithoutDesignAnywhereGetsAnEmptyOne) {
    TProductCartItemData item(Product("books.a4"));
    ASSERT_NE(item.GetPageDef(), nullptr);
    EXPECT_EQ(item.GetPageDef()->Prints.Count(), 0);
    EXPECT_FALSE(item.IsIncomplete());
}

// ---- book references

TEST_F(CartItems, BookReferenceWritesFileNameAndPageCountInOrder) {
    TPhotoBookRefCartItemData item;
    item.BookFile = "/home/anna/Urlaub.pbf";
    item.PageCount = 26;
    XMLDocument doc;
    XMLNode node = doc.CreateDocumentElement("item");
    EXPECT_TRUE(item.SaveTo(node));
    const auto attributes = node.Attributes();
    // Attributes are compared by position, so their order is fixed as well as their number. The
    // item has no product here, and saving succeeds all the same.
    ASSERT_EQ(attributes.size(), 2u);
    EXPECT_EQ(attributes[0], std::make_pair(std::string("filename"), std::string("/home/anna/Urlaub.pbf")));
    EXPECT_EQ(attributes[1], std::make_pair(std::string("pagecount"), std::string("26")));
}

TEST_F(CartItems, BookReferenceReadsBackAndTakesTheBookVariant) {
    XMLDocument doc = XMLDocument::Parse(R"(<item filename="C:\Bücher\Urlaub.pbf" pagecount="30"/>)");
    TPhotoBookRefCartItemData item;
    // The product has to be set before LoadFrom, which looks for the book variant below it:
    // "books.a4" becomes its leaf "books.a4.hardcover.s24". The next test shows the result false
    // when there is no product.
    item.SetProductItem(Product("books.a4"));
    EXPECT_TRUE(item.LoadFrom(doc.DocumentElement()));
    EXPECT_EQ(item.BookFile, "C:/Bücher/Urlaub.pbf") << "both separators read as folder separators";
    EXPECT_EQ(item.PageCount, 30);
    EXPECT_EQ(item.GetProductItem(), Product("books.a4.hardcover.s24")) << "without the lab's page ranges: the default";
    EXPECT_EQ(item.GroupId, "books");
}

TEST_F(CartItems, BookReferenceWithoutAttributesOrProduct) {
    XMLDocument doc = XMLDocument::Parse("<item/>");
    TPhotoBookRefCartItemData item;
    EXPECT_FALSE(item.LoadFrom(doc.DocumentElement())) << "no product to find a variant of";
    EXPECT_EQ(item.BookFile, "");
    EXPECT_EQ(item.PageCount, 0);

    // A missing page count reads as 0, but one that is present and not a number raises an error
    // instead of falling back to 0.
    XMLDocument bad = XMLDocument::Parse(R"(<item filename="x.pbf" pagecount="viele"/>)");
    EXPECT_THROW(item.LoadFrom(bad.DocumentElement()), EConvertError);
}

// ---- the book preview

// Draws a pattern that tells every pixel apart; counts its calls.
struct PatternRenderer {
    int Calls = 0;
    double Scale = 0;
    double PageWidth = 0;
    TCartPreviewRenderer Get() {
        // The returned function refers to this object, so the object must live as long as the
        // function is installed. Red repeats every 256 columns, but blue separates the halves: in
        // a spread 301 pixels wide, columns 0 and 256 share their red and differ in blue. Green
        // holds the row, which stays below 150.
        return [this](const TPageDef& page, QImage& target, double scale) {
            ++Calls;
            Scale = scale;
            PageWidth = page.GetClientWidth();
            for (int y = 0; y < target.height(); ++y)
                for (int x = 0; x < target.width(); ++x)
                    target.setPixelColor(x, y, QColor(x % 256, y, x < target.width() / 2 ? 0 : 255));
        };
    }
};

class BookPreview : public CartItems {
protected:
    // A book whose cover spread is width x 200 mm.
    std::string MakeBook(const std::string& name, double width) {
        // All three pages get the same size, so the width the renderer sees does not depend on
        // which page is drawn. A second call with the same name writes over the first book, which
        // the caching test relies on.
        TPhotoBookDef book;
        for (int i = 0; i < 3; ++i) {
            auto page = std::make_unique<TPageDef>(&book);
            page->ClientHCenter = width / 2;
            page->ClientVCenter = 100;
            page->ClientHSize = width;
            page->ClientVSize = 200;
            book.AddPage(std::move(page), -1);
        }
        const std::string file = (testsupport::TempFolder() / name).string();
        SavePhotoBookDef(&book, file);
        return file;
    }
    PatternRenderer renderer;
};

TEST_F(BookPreview, IsTheRightHalfOfTheCoverSpread150PixelsHigh) {
    SetCartPreviewRenderer(renderer.Get());
    // 400 mm gives a spread of 300 pixels and a preview of 150. 401 mm gives 300.75, rounded to
    // 301; the half is 150 again, cut from column 150, and the last column drops out. 150 mm gives
    // 112.5, a tie left to Round, and either neighbour halves to 56.
    for (double width : {400.0, 401.0, 150.0}) {
        TPhotoBookRefCartItemData item;
        item.BookFile = MakeBook("Urlaub.pbf", width);
        const QImage* preview = item.GetPreview();
        ASSERT_NE(preview, nullptr) << width;
        const int spreadWidth = static_cast<int>(Round(150 * width / 200));
        EXPECT_EQ(preview->height(), 150);
        EXPECT_EQ(preview->width(), spreadWidth / 2);
        EXPECT_EQ(preview->format(), QImage::Format_RGB888);
        // The scale comes from the rounded pixel width, so for 401 mm it is 301 / 401 and not the
        // plain 150 / 200.
        EXPECT_DOUBLE_EQ(renderer.Scale, spreadWidth / width);
        EXPECT_EQ(renderer.PageWidth, width);

        QImage spread(spreadWidth, 150, QImage::Format_RGB888);
        // This draws the expected spread with the same renderer and so overwrites its Scale and
        // PageWidth. The checks on both have to stand before it.
        renderer.Get()(TPageDef(nullptr), spread, 1);
        EXPECT_EQ(*preview, spread.copy(spreadWidth / 2, 0, spreadWidth / 2, 150)) << width;
    }
}

TEST_F(BookPreview, IsKeptUntilTheBookFileChanges) {
    SetCartPreviewRenderer(renderer.Get());
    TPhotoBookRefCartItemData item;
    item.BookFile = MakeBook("Urlaub.pbf", 400);
    ASSERT_NE(item.GetPreview(), nullptr);
    ASSERT_NE(item.GetPreview(), nullptr);
    EXPECT_EQ(renderer.Calls, 1) << "a second call draws nothing";

    // The new book bears a later time, whatever the clock and the file system's grain.
    const auto written = fs::last_write_time(item.BookFile);
    // The path in the item stays the same, so only the file itself can reveal the change. The old
    // time is read before this call because writing the book replaces it.
    MakeBook("Urlaub.pbf", 300);
    fs::last_write_time(item.BookFile, written + std::chrono::seconds(2));
    const QImage* preview = item.GetPreview();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(renderer.Calls, 2);
    EXPECT_EQ(preview->width(), 112) << "drawn from the new cover, 225 pixels wide";
}

// A preview already drawn must not be served once its file is gone. The next steps put unusable
// files under the same name, then empty the name; each gives null instead of an exception, so a
// caller only has to check for null.
TEST_F(BookPreview, DeletedOrBrokenBookGivesNoPreviewAndRaisesNothing) {
    SetCartPreviewRenderer(renderer.Get());
    TPhotoBookRefCartItemData item;
    item.BookFile = MakeBook("Urlaub.pbf", 400);
    ASSERT_NE(item.GetPreview(), nullptr);
    fs::remove(item.BookFile);
    EXPECT_EQ(item.GetPreview(), nullptr);

    testsupport::WriteFile(item.BookFile, "kein Fotobuch");
    EXPECT_NO_THROW(EXPECT_EQ(item.GetPreview(), nullptr));
    testsupport::WriteFile(item.BookFile, "<photobook_def version=\"1.1\"/>");
    EXPECT_NO_THROW(EXPECT_EQ(item.GetPreview(), nullptr)) << "a book without pages";

    item.BookFile.clear();
    EXPECT_EQ(item.GetPreview(), nullptr);
}

TEST_F(BookPreview, NothingIsDrawnWithoutARenderer) {
    TPhotoBookRefCartItemData item;
    item.BookFile = MakeBook("Urlaub.pbf", 400);
    // This null must not be remembered as the answer for the file: the book does not change before
    // the next call, which has to draw all the same.
    EXPECT_EQ(item.GetPreview(), nullptr);
    SetCartPreviewRenderer(renderer.Get());
    EXPECT_NE(item.GetPreview(), nullptr) << "asked again once one is there";
}

}  // namespace
