// The order declaration and the order text of one fixture cart: prints, a print
// kept in the album, a product with three pictures, a calendar and a photo book,
// rendered from real pictures into a real order folder.
#include "ordering/xtci/OrderTXT.h"
#include "ordering/xtci/XTCIRequest.h"

#include "labserver/xtci/XtciOrderDeclaration.h"

#include "core/UVOErrors.h"
#include "ordering/AppHooks.h"
#include "ordering/OrderRecords.h"
#include "ordering/cart/Cart.h"
#include "ordering/cart/CartItems.h"
#include "ordering/xtci/XTCIArticle.h"
#include "photobook/PhotoBookFiles.h"
#include "photobook/ProductDef.h"
#include "pictures/Jpeg2000.h"
#include "platform/process/Process.h"
#include "tests/ordering/CartTestSupport.h"

#include <QImage>

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// The id is pasted into the XML unescaped, so it must hold no characters with a meaning in XML.
// The product starts without an article; SetUp links one to it.
std::unique_ptr<TProductItem> MakeProduct(const std::string& id) {
    auto doc = XMLDocument::Parse("<product id=\"" + id + "\" dispname=\"" + id + "\"/>");
    return std::make_unique<TProductItem>(nullptr, 0, doc.DocumentElement());
}

// Each article gets two prices: input source 0 under artId and input source 1 under artId + 1.
// MakeArticle(100, ...) thus yields 100 for an online order and 101 for source 1. Ids passed in
// must therefore lie at least 2 apart.
std::unique_ptr<TXTCIArticle> MakeArticle(int32_t artId, float width, float height, const std::string& head) {
    auto article = std::make_unique<TXTCIArticle>();
    article->Width = width;
    article->Height = height;
    // The rendered size follows from this: a side of 180 mm becomes 180 * 2 = 360 pixels.
    article->DotsPerMM = 2;
    article->Description = "Article " + std::to_string(artId);
    article->OrderTxtInfo.Head = head;
    // The cast drops the decimals, so a width of 100 gives SIZE=100 and not the six decimals
    // std::to_string writes for a float.
    article->OrderTxtInfo.Lines = {"SIZE=" + std::to_string(static_cast<int>(width))};
    article->KeyAccountId = "77";
    for (int32_t source : {0, 1}) {
        TXTCIArtPriceInfo info;
        info.InputSource = source;
        info.DeliveryType = 1;
        info.ArtId = artId + source;
        info.Price = 0.25f;
        info.CampaignNo = 9;
        article->AddPriceInfo(info);
    }
    // The price for input source 0 is preset. The loop above must have run first, or there is no
    // element 0.
    article->CurrentPriceInfo = article->PriceInfos[0];
    return article;
}

// A real JPEG of width x height pixels.
std::string Picture(const std::string& name, int width, int height) {
    const fs::path file = testsupport::TempFolder() / "pictures" / name;
    // The name may carry folders of its own, as AddBook's background does, so the whole parent
    // path is created and not just "pictures".
    fs::create_directories(file.parent_path());
    QImage image(width, height, QImage::Format_RGB888);
    // A QImage made from a size alone has undefined pixels until it is filled.
    image.fill(QColor(40, 90, 160));
    // A failed save is reported, but the path is still returned, so later failures in the same
    // test may only be a result of this one.
    EXPECT_TRUE(platform::graphics::SaveJpeg(image, file.string(), 90));
    return file.string();
}

// Position and size are those of the centre and the full extent, in the owner's coordinates. The
// owner is passed as a plain pointer; the caller holds the field until it hands it to AddPicture.
std::unique_ptr<TPictureDef> Field(TDefObject* owner, const std::string& file, double cx, double cy, double w,
                                   double h) {
    auto field = std::make_unique<TPictureDef>(owner);
    field->ClientHCenter = cx;
    field->ClientVCenter = cy;
    field->ClientHSize = w;
    field->ClientVSize = h;
    // With an empty file name the field keeps its place and size but gets no photo.
    if (!file.empty())
        field->Photo->SetPhoto({file, file, false, "", paOutsideDefault});
    return field;
}

// A sheet of 200 x 200 that spans 0 to 200 vertically. With cx = 100 it covers 0 to 200
// horizontally, with cx = 300 it covers 200 to 400, which puts two sheets side by side on a 400
// wide book page.
std::unique_ptr<TPrintDef> Sheet(TDefObject* owner, double cx, int32_t tag) {
    auto print = std::make_unique<TPrintDef>(owner);
    print->ClientHCenter = cx;
    print->ClientVCenter = 100;
    print->ClientHSize = 200;
    print->ClientVSize = 200;
    print->Tag = tag;
    return print;
}

// SetUp prepares products, articles and an order with an empty cart; each test then fills the cart
// and adjusts the order before it builds a document. The order and the products refer to articles
// and cart by plain pointers, and the fixture's members own them.
class OrderDocuments : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* id : {"p10x15", "p13x18", "mug", "calendar", "book"})
            products[id] = MakeProduct(id);
        articles["p10x15"] = MakeArticle(100, 100, 150, "[PRINT_10x15]");
        articles["p13x18"] = MakeArticle(200, 130, 180, "[PRINT_13x18]");
        articles["mug"] = MakeArticle(300, 200, 100, "[MUG]");
        articles["calendar"] = MakeArticle(400, 200, 200, "[CALENDAR]");
        articles["book"] = MakeArticle(500, 200, 200, "[BOOK]");
        // Every product id needs an entry in articles: operator[] would quietly add an empty one
        // for a missing id, and the product would be left with a null article.
        for (auto& [id, product] : products)
            product->Article = articles[id].get();
        // The calendar starts in December 2009, which the tests find again as start_month 12 and
        // start_year 2009, and as PERIOD=12/2009.
        products["calendar"]->CalMonth = 12;
        products["calendar"]->CalYear = 2009;
        // Shipping has prices like any other article, so an online order declares transfer_id 900
        // (900 + source 0).
        shipping = MakeArticle(900, 0, 0, "");
        coupon = MakeArticle(950, 0, 0, "");

        // The trailing slash is needed because the tests form file paths by plain concatenation,
        // as in folder + "File_1.jpg".
        folder = (testsupport::TempFolder() / "tmp_order_20260101120000").string() + "/";
        fs::create_directories(folder);
        order.OnlineOrder = true;
        order.DeliveryType = TDeliveryType::dtPostalDelivery;
        order.ShippingCharges.ShippingArticle = shipping.get();
        // The declaration test expects this value 2 to appear as payment_id 3.
        order.Payment.PaymentType = 2;
        order.OrderFolder = folder;
        order.ProductLineLanguage = "de";
        // The whole part counts days and the fraction is the time of day, so .5 is noon. The order
        // text shows it as DATETIME=20081218120000.
        order.OrderTimeStamp = 39800.5;  // 18 Dec 2008, 12:00
        TUVOUserAddress address;
        address.Firstname = "Eva";
        address.Lastname = "Muster";
        // The street holds a line break followed by a section header. Written as it is, it would
        // open a second [PAYMENT] section in the order text; the text test checks that it stays on
        // one line.
        address.Street = "Hauptstr. 1\r\n[PAYMENT]";
        address.Zip = "12345";
        address.City = "Berlin";
        // With this one address the declaration has no shipping_address; the progress test adds a
        // second address to get one.
        order.Customer.Addresses.push_back(address);
        cart = std::make_unique<TCart>([] { return nullptr; }, 1);
        order.Cart = cart.get();
    }

    // Adds one print with one picture and one or two order lines. Two lines become two positions
    // in the declaration but share a single rendered file, which is why first.jpg is announced
    // twice as File_1.jpg.
    TPrintCartItemData* AddPrint(const std::string& file, bool album, bool twoLines) {
        auto item = std::make_unique<TPrintCartItemData>();
        // The line count has to be set before Lines is indexed below.
        item->SetLineCount(twoLines ? 2 : 1);
        item->Lines[0] = {3, 0, products["p10x15"].get(), {}};
        if (twoLines)
            item->Lines[1] = {1, 0, products["p13x18"].get(), {}};
        item->SaveInAlbum = album;
        TPictureDef* area = item->GetPictureDef();
        // Only a starting size: rendering refits the area to the picture and the ordered format.
        area->ClientHSize = 100;
        area->ClientVSize = 100;
        area->Photo->SetPhoto({file, file, false, "", paInsideDefault});
        // The plain pointer is taken before the move, since item is empty afterwards. It is good
        // only as long as the cart keeps the item.
        auto* raw = item.get();
        cart->AddItem(std::move(item));
        return raw;
    }

    // Puts all prints on a single page. Pictures are named id, print, underscore, index: the mug's
    // second picture is mug0_1.jpg, a name the test with unreadable pictures relies on.
    void AddProduct(const std::string& id, int prints, int picturesEach) {
        auto item = std::make_unique<TProductCartItemData>(products[id].get());
        item->SetProductItem(products[id].get());
        auto page = std::make_unique<TProductPageDef>(nullptr);
        page->ClientHSize = 200;
        page->ClientVSize = 200;
        for (int p = 0; p < prints; ++p) {
            auto print = Sheet(page.get(), 100, 0);
            // Centres lie 50 apart at a width of 40, so three pictures cover 20 to 60, 70 to 110
            // and 120 to 160 without touching and stay within the 200 wide sheet.
            for (int i = 0; i < picturesEach; ++i)
                print->AddPicture(Field(print.get(), Picture(id + std::to_string(p) + "_" + std::to_string(i) + ".jpg", 60, 40),
                                        40 + 50 * i, 100, 40, 40),
                                  -1);
            page->AddPrint(std::move(print), -1);
        }
        item->SetPageDef(std::move(page));
        cart->AddItem(std::move(item));
    }

    // Cover with a title, one spread: a bundled background on the right side, a
    // picture, one whose file has gone (renders at width 0), another picture, a label.
    void AddBook() {
        // The definition lives only in this method. The cart item gets just the path of the saved
        // file, so whatever the order needs from the book has to come from disk.
        TPhotoBookDef book;
        // For this file, 4711, the tests expect the background id 6711 in both documents.
        const std::string background = Picture("Data/Images/Backgrounds/4711.jpg", 50, 50);
        // Page k = 0 is the cover and gives no parts. The halves of the others are numbered 2 * (k
        // - 1) + side: k = 1 gives pages 0 and 1, k = 2 gives 2 and 3. The pictures and the label
        // on the right of k = 1 therefore all report page 1.
        for (int k = 0; k < 3; ++k) {
            auto page = std::make_unique<TPageDef>(&book);
            page->ClientHCenter = 200;
            page->ClientVCenter = 100;
            page->ClientHSize = 400;
            page->ClientVSize = 200;
            for (int side = 0; side < 2; ++side) {
                // Centres at 100 and 300 split the 400 wide page into halves, and the tag tells
                // left from right.
                auto print = Sheet(page.get(), 100 + 200 * side, side ? tagRightSide : tagLeftSide);
                print->Photo->SetPhoto({background, background, false, "", paOutsideDefault});
                if (k == 0 && side == 1) {
                    auto title = std::make_unique<TLabelDef>(print.get());
                    title->ClientHCenter = 100;
                    title->ClientVCenter = 50;
                    title->ClientHSize = 100;
                    title->ClientVSize = 20;
                    title->Tag = 5;
                    print->AddLabel(std::move(title), -1);
                }
                if (k == 1 && side == 1) {
                    print->AddPicture(Field(print.get(), Picture("book1.jpg", 60, 40), 50, 50, 60, 40), -1);
                    // The file must exist while the book is built and saved; it is taken away only
                    // afterwards, below.
                    const std::string gone = Picture("gone.jpg", 60, 40);
                    print->AddPicture(Field(print.get(), gone, 120, 50, 40, 40), -1);
                    // This picture comes after the missing one and shows that no file number is
                    // used up: it becomes File_20.jpg, directly after book1's File_19.jpg.
                    print->AddPicture(Field(print.get(), Picture("book2.jpg", 60, 40), 100, 150, 60, 40), -1);
                    auto label = std::make_unique<TLabelDef>(print.get());
                    label->ClientHCenter = 100;
                    label->ClientVCenter = 100;
                    label->ClientHSize = 120;
                    label->ClientVSize = 20;
                    label->Paragraphs.SetItems({"Sommer"});
                    label->Font.SetStyle(TDefFont::fsBold);
                    print->AddLabel(std::move(label), -1);
                }
                page->AddPrint(std::move(print), -1);
            }
            book.AddPage(std::move(page), -1);
        }
        bookFile = (testsupport::TempFolder() / "Urlaub.pbf").string();
        SavePhotoBookDef(&book, bookFile);
        // The saved book keeps copies; the one that goes is the copy of gone.jpg.
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(bookFile).parent_path()))
            if (entry.path().filename().string().find("gone") != std::string::npos &&
                entry.path().string().find("pictures") == std::string::npos)
                fs::remove(entry.path());
        // The loop above passes over every path containing "pictures", so the original is removed
        // here. With either file left, the picture could still be found.
        fs::remove(testsupport::TempFolder() / "pictures" / "gone.jpg");
        auto item = std::make_unique<TPhotoBookRefCartItemData>();
        item->SetProductItem(products["book"].get());
        item->BookFile = bookFile;
        cart->AddItem(std::move(item));
    }

    // Five items give six positions, as the first print has two lines. Files are numbered through
    // the whole cart: prints 1 and 2, mug 3 to 5, calendar 6 to 18, book 19 and 20. Changing a
    // count or the order here shifts the file names that the tests expect.
    void FullCart() {
        AddPrint(Picture("first.jpg", 1200, 800), true, true);
        AddPrint(Picture("second.jpg", 200, 300), false, false);
        AddProduct("mug", 1, 3);
        AddProduct("calendar", 13, 1);
        AddBook();
    }

    // Picks the positions out of the root's direct children, which also include payment and
    // delivery data, and keeps their document order.
    static std::vector<XMLNode> Positions(const TXTCIRequest& request) {
        std::vector<XMLNode> result;
        for (const XMLNode& child : request.Root.ChildElements())
            if (child.Name() == "orderposition")
                result.push_back(child);
        return result;
    }
    static std::vector<XMLNode> Parts(const XMLNode& position) {
        return position.ChildElement("parts").ChildElements();
    }
    static std::string Attr(const XMLNode& node, const char* name) { return node.Attribute(name).value_or("<none>"); }

    // Members are destroyed in reverse order: the order goes first, then the cart, then the
    // articles and products they point to. Keep this sequence when adding members.
    std::map<std::string, std::unique_ptr<TProductItem>> products;
    std::map<std::string, std::unique_ptr<TXTCIArticle>> articles;
    std::unique_ptr<TXTCIArticle> shipping;
    std::unique_ptr<TXTCIArticle> coupon;
    std::unique_ptr<TCart> cart;
    TUVOOrder order;
    std::string folder;
    // Empty until AddBook has run; tests that look for the book's copies need FullCart or AddBook
    // first.
    std::string bookFile;
    carttest::FixedMeasurer measurer;
};

TEST_F(OrderDocuments, DeclarationAnnouncesEveryPositionAndFileAsRendered) {
    FullCart();
    TXTCIOrderdeclarationRequest request("http://lab.example/dtd/");
    request.SetOcsid("S1");
    request.SetOrderData(order, true, false);

    const auto root = request.Root;
    // An online order has input source 0, which also selects the article ids: 100 and 200 here
    // rather than 101 and 201.
    EXPECT_EQ(request.GetChildText(root, "input_source"), "0");
    EXPECT_EQ(request.GetChildText(root, "delivery_type"), "1");
    EXPECT_EQ(request.GetChildText(root, "loc_id"), "0");
    EXPECT_EQ(request.GetChildText(root, "transfer_id"), "900");
    EXPECT_EQ(request.GetChildText(root, "payment_id"), "3");
    // These elements appear only when the order has a matching coupon, payment type or second
    // address, and this one has none of them.
    EXPECT_FALSE(request.FindChild(root, "couponid"));
    EXPECT_FALSE(request.FindChild(root, "campaign_no"));
    EXPECT_FALSE(request.FindChild(root, "cc_info"));
    EXPECT_FALSE(request.FindChild(root, "debit_info"));
    EXPECT_FALSE(request.FindChild(root, "shipping_address"));

    const auto positions = Positions(request);
    // An assertion that ends the test, because the checks below index positions 0 to 5.
    ASSERT_EQ(positions.size(), 6u);
    for (size_t i = 0; i < positions.size(); ++i)
        EXPECT_EQ(Attr(positions[i], "pos"), std::to_string(i));
    // One print of two lines: both announce File_1.jpg.
    for (int i : {0, 1}) {
        const auto parts = Parts(positions[i]);
        ASSERT_EQ(parts.size(), 1u);
        EXPECT_EQ(Attr(parts[0], "order_part_id"), "0");
        EXPECT_EQ(Attr(parts[0], "filename"), "File_1.jpg");
        EXPECT_EQ(Attr(parts[0], "text"), "first.jpg");
        // The announced size is compared with the file on disk, so it has to be taken after the
        // picture was rendered.
        EXPECT_EQ(Attr(parts[0], "filesize"), std::to_string(fs::file_size(folder + "File_1.jpg")));
    }
    EXPECT_EQ(Attr(positions[0], "art_id"), "100");
    EXPECT_EQ(Attr(positions[1], "art_id"), "200");
    // The album flag belongs to the print, but only its first line carries it: the second line
    // names the same file and would otherwise archive it twice. Position 2 is the print without
    // the flag.
    EXPECT_EQ(Attr(positions[0], "archive"), "1");
    EXPECT_EQ(Attr(positions[1], "archive"), "0");
    EXPECT_EQ(Attr(positions[2], "archive"), "0");
    // Short side at 180 mm (the larger format) and 2 dots per mm: the area was
    // fitted to 270 x 180 mm and the 1200 x 800 picture reduced to 540 x 360.
    QImage first(QString::fromStdString(folder + "File_1.jpg"));
    EXPECT_EQ(first.size(), QSize(540, 360));
    // Rendering changes the cart item itself. AddPrint set 100 x 100; the short side becomes 180
    // and the long side 180 * 1200 / 800 = 270.
    EXPECT_NEAR(static_cast<TPrintCartItemData*>(cart->GetItem(0))->GetPictureDef()->ClientVSize, 180, 1e-9);
    EXPECT_NEAR(static_cast<TPrintCartItemData*>(cart->GetItem(0))->GetPictureDef()->ClientHSize, 270, 1e-9);
    // Numbers count files, not positions: the two lines before this one used up only File_1.jpg.
    EXPECT_EQ(Attr(Parts(positions[2])[0], "filename"), "File_2.jpg");

    // The mug: three pictures, no page numbers.
    const auto mug = Parts(positions[3]);
    ASSERT_EQ(mug.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Attr(mug[i], "order_part_id"), std::to_string(i));
        EXPECT_EQ(Attr(mug[i], "filename"), "File_" + std::to_string(3 + i) + ".jpg");
        EXPECT_EQ(Attr(mug[i], "position_page"), "<none>");
    }
    // The calendar: print 12 (the 13th) at page 0, the others at p + 1.
    const auto calendar = Parts(positions[4]);
    ASSERT_EQ(calendar.size(), 13u);
    EXPECT_EQ(Attr(calendar[0], "position_page"), "1");
    EXPECT_EQ(Attr(calendar[11], "position_page"), "12");
    EXPECT_EQ(Attr(calendar[12], "position_page"), "0");
    const auto imprio = positions[4].ChildElement("imprio");
    EXPECT_EQ(Attr(imprio, "start_year"), "2009");
    EXPECT_EQ(Attr(imprio, "start_month"), "12");
    EXPECT_EQ(Attr(imprio, "language"), "de");
    EXPECT_EQ(Attr(imprio, "montage"), "1");

    // The book: no "bg" from the cover; the spread's two backgrounds; the gone
    // picture gives no part and the next picture takes its number.
    const auto book = Parts(positions[5]);
    // Type and page are joined into one string per part, so a single comparison checks kinds,
    // pages, number and sequence together. On a page half the background comes first, then the
    // pictures, then the text.
    std::vector<std::string> kinds;
    for (const auto& part : book)
        kinds.push_back(Attr(part, "type") + "@" + Attr(part, "position_page"));
    EXPECT_EQ(kinds, (std::vector<std::string>{"bg@0", "bg@1", "file@1", "file@1", "text@1", "bg@2", "bg@3"}));
    EXPECT_EQ(Attr(book[0], "background_id"), "6711");
    // Prints, mug and calendar take 2 + 3 + 13 = 18 files, so the book starts at 19.
    EXPECT_EQ(Attr(book[2], "filename"), "File_19.jpg");
    EXPECT_EQ(Attr(book[3], "filename"), "File_20.jpg");
    EXPECT_FALSE(fs::exists(folder + "File_21.jpg"));
    // The position is the centre of the field and not its corner: at centre 50 and width 60 the
    // left edge would be 20.
    EXPECT_EQ(Attr(book[2], "position_x"), "50");
    EXPECT_EQ(Attr(book[2], "position_y"), "50");
    EXPECT_EQ(Attr(book[2], "width"), "60");
    EXPECT_EQ(Attr(book[4], "text"), "Sommer");
    EXPECT_EQ(Attr(book[4], "font_style"), "b");
    // AddBook sets neither colour nor alignment on the label, so black and left are the defaults.
    EXPECT_EQ(Attr(book[4], "font_color"), "000000");
    EXPECT_EQ(Attr(book[4], "alignment"), "left");
    const auto bookImprio = positions[5].ChildElement("imprio");
    EXPECT_EQ(Attr(bookImprio, "max_page"), "2");
    EXPECT_EQ(Attr(bookImprio, "show_page_no"), "0");
    EXPECT_EQ(Attr(bookImprio, "title_position"), "<none>");  // the title is on the cover's right print
    EXPECT_EQ(Attr(bookImprio, "color"), "000000");
}

TEST_F(OrderDocuments, FirstPassOnlyTotalsTheWork) {
    FullCart();
    TXTCIOrderdeclarationRequest request("http://lab.example/dtd/");
    TXMLDoc scratch;
    // CreateCartOrder adds to an existing element, so the scratch document needs a root first.
    scratch.Doc.CreateDocumentElement("test");
    double work = 0;
    // With false for rendering, the call writes no file and only adds up the effort in work.
    request.CreateCartOrder(scratch.Doc.DocumentElement(), order, false, work);
    EXPECT_TRUE(fs::is_empty(folder));
    // 2 prints, 3 + 13 product pictures, 2 book pictures and the gone one (not readable: no work).
    EXPECT_NEAR(work, 20 * 0.1 + (1200 * 800 + 200 * 300 + 16 * 60 * 40 + 2 * 60 * 40) * 0.000002, 1e-6);
}

TEST_F(OrderDocuments, CDDeclarationJpeg2000CardAndErrors) {
    AddPrint(Picture("first.jpg", 300, 200), true, true);
    // An offline order is declared with input source 1.
    order.OnlineOrder = false;
    order.JPEG2000 = true;
    // The converter folder is not part of the order or the request, so it outlives them and is
    // reset once the files are checked.
    SetJP2ConverterFolder(platform::process::ProgramFolder().parent_path() / "bin");
    order.Payment.PaymentType = ptCreditCard;
    order.CardData.Number = "4111";
    order.Coupon.CouponId = "SUMMER";
    order.Coupon.CouponArticle = coupon.get();
    TXTCICDOrderdeclarationRequest request("http://lab.example/dtd/");
    request.SetOrdertxt(true);
    request.SetOrderData(order, true, false);
    EXPECT_EQ(request.GetAttribute(request.Root, "ordertxt"), "yes");
    EXPECT_EQ(request.GetChildText(request.Root, "input_source"), "1");
    EXPECT_EQ(request.GetChildText(request.Root, "couponid"), "SUMMER");
    // The campaign number comes from the coupon article's price, which MakeArticle sets to 9.
    EXPECT_EQ(request.GetChildText(request.Root, "campaign_no"), "9");
    EXPECT_EQ(request.GetChildText(request.FindChild(request.Root, "cc_info"), "cc_number"), "4111");
    for (const auto& position : Positions(request)) {
        // The print is marked for the album, yet this kind of declaration carries no archive
        // attribute at all.
        EXPECT_EQ(Attr(position, "archive"), "<none>");
        EXPECT_EQ(Attr(Parts(position)[0], "filename"), "File_1.jp2");
    }
    EXPECT_TRUE(fs::exists(folder + "File_1.jp2"));
    SetJP2ConverterFolder({});

    // The copy refers to the same cart; only the delivery type differs, so the error can come from
    // nothing else.
    TUVOOrder unknown = order;
    unknown.DeliveryType = TDeliveryType::dtUnknown;
    TXTCIOrderdeclarationRequest other("http://lab.example/dtd/");
    // Caught by hand rather than with EXPECT_THROW, because the location and the text of the error
    // are checked too.
    try {
        other.SetOrderData(unknown, false, false);
        FAIL();
    } catch (const EUVOException& e) {
        EXPECT_EQ(e.Error.Location, "XTCI.TXTCIOrderdeclarationRequest.SetOrderData");
        EXPECT_NE(ErrorToText(e.Error).find("XTCI Orderdeclaration: Unknown delivery type."), std::string::npos)
            << ErrorToText(e.Error);
    }
}

// A picture that was readable when it was placed and cannot be read when the order is
// made (a print's, a product's, a book's): the order stops and names it, instead of
// reaching the lab without it.
TEST_F(OrderDocuments, APictureThatCannotBeReadStopsTheOrderAndIsNamed) {
    FullCart();
    const fs::path pictures = testsupport::TempFolder() / "pictures";
    fs::path bookCopy;
    // The book's folder is the temp folder itself, which also holds the originals. Paths
    // containing "pictures" are skipped so that only the copy made on saving is found.
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(bookFile).parent_path()))
        if (entry.path().filename().string().find("book1") != std::string::npos &&
            entry.path().string().find("pictures") == std::string::npos)
            bookCopy = entry.path();
    ASSERT_FALSE(bookCopy.empty()) << "the book keeps a copy of its picture";
    // One picture for each way into the order: print, product and book. The book's copy is looked
    // up by "book1" alone, as its full file name is chosen when the book is saved.
    const std::vector<std::pair<fs::path, std::string>> broken = {
        {pictures / "second.jpg", "second.jpg"}, {pictures / "mug0_1.jpg", "mug0_1.jpg"}, {bookCopy, "book1"}};
    for (const auto& [file, named] : broken) {
        SCOPED_TRACE(file.string());
        ASSERT_TRUE(fs::exists(file));
        const std::string bytes = testsupport::ReadFile(file);
        // The file stays in place but no longer holds an image. That must stop the order, unlike
        // gone.jpg in the book, which is missing altogether and is passed over.
        testsupport::WriteFile(file, "no picture any more");
        TXTCIOrderdeclarationRequest request("http://lab.example/dtd/");
        try {
            request.SetOrderData(order, true, false);
            // ADD_FAILURE lets the test go on, so the picture is still restored below; FAIL would
            // return at once.
            ADD_FAILURE() << "the order went on without the picture";
        } catch (const EUVOException& e) {
            EXPECT_EQ(e.Error.Code, 401);
            const std::string text = ErrorToText(e.Error);
            // The message is in German: "cannot be read".
            EXPECT_NE(text.find("kann nicht gelesen werden"), std::string::npos) << text;
            EXPECT_NE(text.find(named), std::string::npos) << text;
        }
        // Restored before the next round, or the next order would stop at this picture again and
        // name the wrong one.
        testsupport::WriteFile(file, bytes);
        // Pictures ahead of the broken one may already have been rendered, so the folder is
        // emptied for the next attempt.
        for (const auto& entry : fs::directory_iterator(folder))
            fs::remove(entry.path());
    }
    // Whole again, the same cart is declared.
    TXTCIOrderdeclarationRequest request("http://lab.example/dtd/");
    EXPECT_NO_THROW(request.SetOrderData(order, true, false));
}

TEST_F(OrderDocuments, CancelStopsTheRenderingBeforeTheNextPicture) {
    AddPrint(Picture("first.jpg", 300, 200), false, false);
    AddPrint(Picture("second.jpg", 300, 200), false, false);
    TXTCIOrderdeclarationRequest request("http://lab.example/dtd/");
    TXMLDoc target;
    target.Doc.CreateDocumentElement("x");
    double work = 0;
    // The request to cancel is kept outside the order and the request object. It is cleared first
    // so that the test starts from a known state, then set before any rendering begins.
    ClearOrderRenderingCancel();
    RequestOrderRenderingCancel();
    try {
        request.CreateCartOrder(target.Doc.DocumentElement(), order, true, work);
        FAIL();
    } catch (const EUVOException& e) {
        // Code 112 marks a cancelled order, as opposed to 401 for an unreadable picture.
        EXPECT_EQ(e.Error.Code, 112);
    }
    EXPECT_FALSE(fs::exists(folder + "File_1.jpg"));
    // Without this the cancel would still be pending for the next test that renders.
    ClearOrderRenderingCancel();
}

TEST_F(OrderDocuments, OrderTextOfTheSameCart) {
    FullCart();
    order.OnlineOrder = false;
    order.Payment.Id = "";
    TOrderTXTGenerator generator;
    double work = 0;
    // The first pass renders nothing and only totals the work, which the second pass takes as its
    // whole.
    generator.GenerateOrderTXT(order, work, 0.001f, false, true);
    EXPECT_TRUE(fs::is_empty(folder));
    double done = 0;
    // The maximum keeps the total at 0.001 or more, even if the first pass had found no work.
    generator.GenerateOrderTXT(order, done, static_cast<float>(std::max(work, 0.001)), true, true);
    const auto& text = order.OrderText;
    auto has = [&](const std::string& line) { return std::find(text.begin(), text.end(), line) != text.end(); };
    auto count = [&](const std::string& line) { return std::count(text.begin(), text.end(), line); };
    EXPECT_EQ(text[0], "[MAIN]");
    EXPECT_EQ(text[1], "CUSTOMERID=CM");
    EXPECT_TRUE(has("KEYACCOUNTID=77"));
    EXPECT_TRUE(has("CHARACTERSET=2"));
    EXPECT_TRUE(has("DATETIME=20081218120000"));
    EXPECT_TRUE(has("STATUS=00"));
    EXPECT_EQ(count("METHOD=RE") + count("METHOD=CC") + count("METHOD=LE"), 0);
    EXPECT_EQ(count("[PAYMENT]"), 1);
    // Carriage return and line feed each become a space, hence the two spaces. The section name is
    // left in the text but no longer stands on a line of its own.
    EXPECT_TRUE(has("STREET=Hauptstr. 1  [PAYMENT]"));
    // The print: two blocks, both File_1.jpg with the original's full path.
    EXPECT_EQ(count("FILE=File_1.jpg"), 2);
    EXPECT_EQ(count("ORGFILE=" + (testsupport::TempFolder() / "pictures" / "first.jpg").string()), 2);
    EXPECT_TRUE(has("[PRINT_13x18]"));
    // The mug's three pictures.
    const auto mug = std::find(text.begin(), text.end(), "[MUG]");
    // Must end the test on failure, since the lines below step on from this iterator.
    ASSERT_NE(mug, text.end());
    // Files have the same numbers as in the declaration. The first key has no number, the
    // following ones are FILE2 and FILE3.
    EXPECT_EQ(*(mug + 5), "FILE=File_3.jpg");
    EXPECT_EQ(*(mug + 6), "FILE2=File_4.jpg");
    EXPECT_EQ(*(mug + 7), "FILE3=File_5.jpg");
    EXPECT_TRUE(has("PERIOD=12/2009"));
    // The book: first picture FILE with ALPAGE1, second FILE2 with ALPAGE2.
    const auto bookStart = std::find(text.begin(), text.end(), "[BOOK]");
    ASSERT_NE(bookStart, text.end());
    // The book is the last item, so a copy from its header to the end keeps the searches below
    // from matching lines of earlier items.
    std::vector<std::string> book(bookStart, text.end());
    auto at = [&](const std::string& line) { return std::find(book.begin(), book.end(), line) != book.end(); };
    EXPECT_TRUE(at("FILE=File_19.jpg"));
    EXPECT_TRUE(at("ALPAGE1=1"));
    EXPECT_TRUE(at("FILE2=File_20.jpg"));
    EXPECT_TRUE(at("ALPAGE2=1"));
    EXPECT_TRUE(at("ALREARID1=6711"));
    EXPECT_TRUE(at("ALFREETEXT1=Sommer"));
    // The same label reads differently in the two documents: "b" and "000000" in the declaration,
    // "B" and "0,0,0" here.
    EXPECT_TRUE(at("ALFONTSTYLE1=B"));
    EXPECT_TRUE(at("ALFONTCOLOR1=0,0,0"));
    EXPECT_TRUE(at("ALCOLOR=1"));
    // No line may contain a control character, line breaks and tabs included. The cast matters
    // where char is signed: bytes of UTF-8 letters would be negative and fail the check.
    for (const auto& line : text)
        for (char c : line)
            EXPECT_GE(static_cast<unsigned char>(c), 0x20) << line;

    // The cart item refers to this product, so the change reaches the next text without rebuilding
    // the cart. March also shows that the month is padded to two digits.
    products["calendar"]->CalMonth = 3;
    products["calendar"]->CalYear = 2008;
    double again = 0;
    // This call fills order.OrderText anew, so the iterators taken from it above must not be used
    // from here on.
    generator.GenerateOrderTXT(order, again, 0.001f, false, true);
    EXPECT_NE(std::find(order.OrderText.begin(), order.OrderText.end(), "PERIOD=03/2008"), order.OrderText.end());
}

TEST_F(OrderDocuments, OrderTextRefusesALineWithoutArticle) {
    AddPrint(Picture("first.jpg", 300, 200), false, false);
    // The article is removed after the print was added, as the line points to the product and
    // finds the article only when the text is made.
    products["p10x15"]->Article = nullptr;
    TOrderTXTGenerator generator;
    double work = 0;
    try {
        // The refusal already comes in the pass that renders nothing.
        generator.GenerateOrderTXT(order, work, 0.001f, false, true);
        FAIL();
    } catch (const EUVOException& e) {
        EXPECT_NE(ErrorToText(e.Error).find("p10x15"), std::string::npos) << ErrorToText(e.Error);
    }
}

TEST_F(OrderDocuments, LabServerReadsThePositionsAndFilesAsBuilt) {
    FullCart();
    order.Payment.PaymentType = ptCreditCard;
    order.CardData = {"VISA", "Eva Muster", "4111111111111111", "12", "30", "123"};
    TXTCIOrderdeclarationRequest request("http://lab.example/dtd/");
    request.SetOcsid("S1");
    request.SetOrderData(order, true, false);
    const std::string body = request.GetText();

    // The key account's articles and shipping prices as the lab has them.
    labserver::XtciOrderRules rules;
    // Has to match the KeyAccountId that MakeArticle gives every article.
    rules.KeyAccount = "77";
    // Rebuilds the id scheme of MakeArticle, id + source for both sources, so the lab knows
    // exactly the numbers the order can use. Only 900 is a shipping price.
    for (int32_t id : {100, 200, 300, 400, 500, 900})
        for (int32_t source : {0, 1})
            (id == 900 ? rules.Transfers : rules.Articles).push_back({id + source, source, 1, 0});
    rules.CardBrands = {"VISA"};
    rules.Secure = true;
    const auto read = labserver::ReadXtciDeclaration(body, rules);
    EXPECT_TRUE(read.Accepted()) << read.Error;
    EXPECT_EQ(read.Code, "0");
    ASSERT_EQ(read.Positions.size(), 6u);
    EXPECT_EQ(read.Positions[1].ArtId, 200);
    EXPECT_EQ(read.Positions[0].Archive, "1");
    EXPECT_EQ(read.Positions[0].Parts[0].FileName, "File_1.jpg");
    EXPECT_EQ(read.Positions[0].Parts[0].FileSize, static_cast<int64_t>(fs::file_size(folder + "File_1.jpg")));
    EXPECT_EQ(read.Files.size(), 20u);  // File_1 to File_20, each once
    for (const auto& name : read.Files)
        EXPECT_TRUE(fs::exists(folder + name)) << name;
    EXPECT_TRUE(read.HasCardData);

    // Card data over plain http, an article of another key account, a broken count.
    using labserver::XtciDeclarationFault;
    // Each case below changes one thing in a copy of the accepted rules or body, so the reported
    // fault can have only that cause.
    labserver::XtciOrderRules plain = rules;
    plain.Secure = false;
    EXPECT_EQ(labserver::ReadXtciDeclaration(body, plain).Fault, XtciDeclarationFault::CardOverHttp);
    labserver::XtciOrderRules fewer = rules;
    // Only article 100 is left, so position 1 with article 200 is the first one the lab does not
    // know.
    fewer.Articles = {{100, 0, 1, 0}};
    EXPECT_EQ(labserver::ReadXtciDeclaration(body, fewer).Fault, XtciDeclarationFault::Article);
    std::string skipped = body;
    // Positions must count up without gaps: 0, 7, 2 is refused. The search text and its
    // replacement both have 7 characters.
    skipped.replace(skipped.find("pos=\"1\""), 7, "pos=\"7\"");
    EXPECT_EQ(labserver::ReadXtciDeclaration(skipped, rules).Fault, XtciDeclarationFault::Position);
    std::string renamed = body;
    // A file name with a folder part is refused. The replacement has 10 characters, like
    // File_2.jpg.
    renamed.replace(renamed.find("File_2.jpg"), 10, "../x2.jpg!");
    EXPECT_EQ(labserver::ReadXtciDeclaration(renamed, rules).Fault, XtciDeclarationFault::File);
}

TEST_F(OrderDocuments, ProgressShippingAddressDebitAndTitle) {
    AddPrint(Picture("first.jpg", 300, 200), false, false);
    AddPrint(Picture("second.jpg", 300, 200), false, false);
    std::vector<std::pair<int, float>> notices;
    bool cancellable = false;
    // The hook holds references to notices and cancellable, so it has to be taken out again before
    // these locals go out of scope.
    SetNotifyAppHook([&](uint8_t code, const std::string&, float fraction, const TOrderCancel& cancel) {
        notices.emplace_back(code, fraction);
        if (code == 5)
            cancellable = static_cast<bool>(cancel);
    });
    // The second address in the list is the one declared as shipping_address.
    TUVOUserAddress shippingAddress;
    shippingAddress.Firstname = "Jörg";
    shippingAddress.Lastname = "Groß";
    shippingAddress.Street = "Am Hang 3";
    order.Customer.Addresses.push_back(shippingAddress);
    order.Payment.PaymentType = ptDebit;
    order.DebitData.Holder = "Jörg Groß";
    order.DebitData.AccountNumber = "123456";
    order.OrderTitle = "Urlaub";
    TXTCIOrderdeclarationRequest request("http://lab.example/dtd/");
    request.SetOrderData(order, true, true);
    SetNotifyAppHook({});

    // Code 5 with a cancel, then one code 0 per picture, rising to the whole.
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_EQ(notices[0].first, 5);
    EXPECT_TRUE(cancellable);
    EXPECT_EQ(notices[1].first, 0);
    EXPECT_EQ(notices[2].first, 0);
    EXPECT_GT(notices[1].second, 0.4f);
    EXPECT_LT(notices[1].second, notices[2].second);
    // The fixed 0.001 must count as done too: 0.44 of 0.441 would give only 0.998 and miss the
    // tolerance.
    EXPECT_NEAR(notices[2].second, 1.0f, 1e-4);
    // Each picture costs 0.1 + 60000 * 0.000002 = 0.22, so the total is 0.441 and the first notice
    // falls near one half.
    EXPECT_NEAR(request.TotalWork, 0.001 + 2 * (0.1 + 300 * 200 * 0.000002), 1e-5);

    const XMLNode address = request.FindChild(request.Root, "shipping_address");
    ASSERT_TRUE(address);
    std::vector<std::string> names;
    for (const auto& [name, value] : address.Attributes())
        names.push_back(name);
    // The address sets only first name, last name and street, yet all 17 attributes are written,
    // in exactly this sequence.
    EXPECT_EQ(names, (std::vector<std::string>{"description", "salutation", "title", "firstname", "lastname",
                                               "street", "zip", "city", "city_part", "country", "iso_country",
                                               "phone", "cellularphone", "company_name", "state_province", "fax",
                                               "imei"}));
    EXPECT_EQ(Attr(address, "lastname"), "Groß");
    EXPECT_EQ(request.GetChildText(request.Root, "title"), "Urlaub");
    const XMLNode debit = request.FindChild(request.Root, "debit_info");
    EXPECT_EQ(request.GetChildText(debit, "debit_holder"), "Jörg Groß");
    EXPECT_EQ(request.GetChildText(debit, "debit_account_number"), "123456");
    // The order of the body: payment data last, after the positions.
    const auto children = request.Root.ChildElements();
    EXPECT_EQ(children.back().Name(), "debit_info");
}

TEST_F(OrderDocuments, OrderTextKeepsUtf8AsItIs) {
    AddPrint(Picture("first.jpg", 300, 200), false, false);
    // Changes the customer's own address from SetUp; its last name appears under the key NAME.
    order.Customer.Addresses[0].Lastname = "Groß";
    order.Customer.Addresses[0].City = "Köln";
    TOrderTXTGenerator generator;
    double work = 0;
    generator.GenerateOrderTXT(order, work, 0.001f, false, true);
    const auto& text = order.OrderText;
    // The comparison is byte by byte, so a conversion to another character set or a replaced
    // umlaut would fail here.
    EXPECT_NE(std::find(text.begin(), text.end(), "NAME=Groß"), text.end());
    EXPECT_NE(std::find(text.begin(), text.end(), "CITY=Köln"), text.end());
    EXPECT_NE(std::find(text.begin(), text.end(), "[PRINT_10x15]"), text.end());
    EXPECT_NE(std::find(text.begin(), text.end(), "DESCRIPTION=Article 100"), text.end());
}

}  // namespace
