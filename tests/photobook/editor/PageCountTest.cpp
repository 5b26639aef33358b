// The editor's page count without views: price steps from a step table, the
// price models, adding and removing pages, growing for inserted pictures and
// removing empty pages.
#include "photobook/editor/PriceSteps.h"
#include "pictures/dragdrop/DragObjects.h"
#include "tests/photobook/editor/BookEditorSupport.h"

#include <QComboBox>

using namespace booktest;

namespace {

// The book data is one global shared by all tests, so it is reset both before and after each test.
// The second reset matters because Product refers to the family held by this fixture, which dies
// with the test.
class PageCountTest : public ::testing::Test {
protected:
    void SetUp() override {
        PhotoBookData() = TPhotoBookData();
        PhotoBookData().Product = family.product;
        picture = PictureFile();
    }
    void TearDown() override { PhotoBookData() = TPhotoBookData(); }

    // Builds an editor around a fresh book, with the first inner page selected, since index 0 is
    // the cover. The editor uses the fixture's host, so messages from several editors in one test
    // collect in the same list.
    std::unique_ptr<TPhotoBookBase> Editor(int pages, int priceModel) {
        auto editor = std::make_unique<TPhotoBookBase>(host);
        editor->PriceModel = priceModel;
        editor->PriceListFunction = family.Prices();
        editor->Book = MakeBook(pages);
        editor->CurrentPage = 1;
        return editor;
    }
    // Returns a copy because the list that owns the step is gone when the function returns. With
    // the unchanged family, index 0 is the step from 24 to 48 pages and index 1 the one from 50 to
    // 72.
    TPhotobookSize Step(int index) {
        auto steps = ::BuildPriceSteps(family.product, family.Prices());
        return *(*steps)[index];
    }
    // Every entry points to the same picture file and only the user path differs, "/user/0.jpg",
    // "/user/1.jpg" and so on, so the tests can count placed pictures but not tell them apart.
    std::unique_ptr<TPhotoFileDragObject> Files(int count) {
        auto files = std::make_unique<TPhotoFileDragObject>();
        for (int i = 0; i < count; ++i) files->AddFile(picture, "/user/" + std::to_string(i) + ".jpg");
        return files;
    }

    BookFamily family;
    // Collects the texts shown to the user and supplies the replies from its answers. The messages
    // stay until cleared, so a test that counts them a second time has to empty the list first.
    RecordingHost host;
    std::string picture;
};

TEST(PriceStepsTest, ListKeepsTheOrderOfEqualMinimaAndFindsTheSmallestReachingStep) {
    // The constructor takes the minimum, the price and the maximum. The prices 1 to 4 are not
    // realistic amounts; they number the steps in the order they are added, so the checks below
    // can identify them.
    TPhotobookSizeList list;
    list.Add(std::make_unique<TPhotobookSize>(50, 1, 72));
    list.Add(std::make_unique<TPhotobookSize>(24, 2, 48));
    list.Add(std::make_unique<TPhotobookSize>(50, 3, 96));
    list.Add(std::make_unique<TPhotobookSize>(24, 4, 40));
    ASSERT_EQ(list.Count(), 4);
    // Sorted by minimum: both steps from 24 come before both from 50, and within each pair the one
    // added first stays first, which gives 2, 4, 1, 3.
    const TCurrency order[] = {2, 4, 1, 3};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(list[i]->Price, order[i]) << i;

    // Only the maximum decides whether a step reaches a page count. 10 pages lie below every
    // minimum and still get step 2, and 49, between the steps, gets step 1 with its maximum of 72.
    // For 40 pages steps 2 and 4 both reach, and the earlier in the list wins.
    struct Case {
        int pages;
        TCurrency price;  // -1: none
    } cases[] = {{10, 2}, {40, 2}, {48, 2}, {49, 1}, {72, 1}, {73, 3}, {96, 3}, {97, -1}};
    for (const Case& c : cases) {
        TPhotobookSize* step = FindPriceStep(&list, c.pages);
        EXPECT_EQ(step ? step->Price : -1, c.price) << c.pages;
    }
    EXPECT_EQ(FindPriceStep(nullptr, 10), nullptr);
    // A currency value is an integer in ten-thousandths, so 29.95 becomes 299500. Rounding goes to
    // the nearest unit: the float 29.95f is slightly more than 29.95 and still gives 299500, while
    // -1.23456 gives -12346, where cutting off would give -12345.
    EXPECT_EQ(CurrencyFromDouble(29.95), 299500);
    EXPECT_EQ(CurrencyFromDouble(static_cast<double>(29.95f)), 299500) << "a price list's single precision";
    EXPECT_EQ(CurrencyFromDouble(-1.23456), -12346);
}

TEST_F(PageCountTest, StepsOfTheFamilyWithTheirPricesAndFailures) {
    auto steps = ::BuildPriceSteps(family.product, family.Prices());
    ASSERT_EQ(steps->Count(), 2);
    EXPECT_EQ((*steps)[0]->MinPages, 24);
    EXPECT_EQ((*steps)[0]->MaxPages, 48);
    EXPECT_EQ((*steps)[0]->Price, CurrencyFromDouble(29.95f));
    EXPECT_EQ((*steps)[1]->MinPages, 50);
    EXPECT_EQ((*steps)[1]->MaxPages, 72);

    // A price list that fails costs -1, and the step is still offered.
    family.prices.erase("books.a4.l");
    // Prices are stored in the steps when the list is built, so the list has to be built again to
    // see the changed price list.
    steps = ::BuildPriceSteps(family.product, family.Prices());
    ASSERT_EQ(steps->Count(), 2);
    EXPECT_EQ((*steps)[1]->Price, -1);
    // Without a price function the result is the same -1 as for a failing price list.
    EXPECT_EQ(GetStepPrice((*family.product->Children)[0], nullptr), -1);

    // An item without an article of its own is priced by its parent.
    TProductItem* item = (*family.product->Children)[0];
    // The article is moved from the child to its parent, and a price is added under the parent's
    // key. 19.5 becomes 195000, a value no other entry of this test yields, so it shows that the
    // parent was asked.
    const TProductArticle* article = item->Article;
    item->Article = nullptr;
    family.product->Article = article;
    family.prices["books.a4"] = 19.5f;
    EXPECT_EQ(GetStepPrice(item, family.Prices()), 195000);
    item->Article = article;

    EXPECT_TRUE(::BuildPriceSteps(nullptr, family.Prices())->Empty());
    // With a minimum of 0 neither child has a page range any more. The parent still carries the
    // article lent to it above, so that is cleared as well.
    family.small.MinPageCount = 0;
    family.large.MinPageCount = 0;
    family.product->Article = nullptr;
    EXPECT_TRUE(::BuildPriceSteps(family.product, family.Prices())->Empty()) << "no family with a page range";
}

TEST_F(PageCountTest, PriceModelOneChoosesStepsInTheComboAndAsksBeforeLosingPages) {
    auto editor = Editor(48, 1);
    QComboBox combo;
    editor->PageCountCombo = &combo;
    // The connection lets the later setCurrentIndex calls reach the editor as if the user had
    // chosen an entry. Each entry shows the largest page count of its step, 48 and 72.
    editor->ConnectViews();
    editor->FillPageCountCombo();
    ASSERT_EQ(combo.count(), 2);
    EXPECT_EQ(combo.itemText(0).toStdString(), "48 Seiten");
    EXPECT_EQ(combo.itemText(1).toStdString(), "72 Seiten");
    EXPECT_EQ(combo.currentIndex(), 0);
    // A book inside a step but below its maximum shows that step; beyond every step, none.
    editor->Book->SetPageCount(30);
    editor->SelectPageCountEntry();
    EXPECT_EQ(combo.currentIndex(), 0);
    editor->Book->SetPageCount(80);
    editor->SelectPageCountEntry();
    EXPECT_EQ(combo.currentIndex(), -1);
    editor->Book->SetPageCount(48);
    editor->SelectPageCountEntry();

    // In this price model choosing a step sets the book to the maximum of that step, here 72, and
    // the global book data follows.
    combo.setCurrentIndex(1);
    EXPECT_EQ(editor->Book->GetPageCount(), 72);
    EXPECT_EQ(PhotoBookData().PageCount, 72);
    EXPECT_TRUE(editor->Modified);
    EXPECT_TRUE(host.messages.empty()) << "growing asks nothing";

    // An edited page beyond page 48: No keeps the 72 pages and the combo's choice.
    FillPage(*editor->Book->Pages[30], picture);
    // A 48-page book ends at index 48 / 2 + 1 = 25, so a selection at 33 lies in the part to be
    // deleted and has to move even though the answer is No.
    editor->CurrentPage = 33;
    host.answers = {TBookAnswer::No};
    combo.setCurrentIndex(0);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_NE(host.messages[0].find("Dieser Vorgang löscht mehrere Seiten"), std::string::npos);
    EXPECT_EQ(editor->Book->GetPageCount(), 72);
    // The combo had already switched to entry 0 when the question came up, so after a No the
    // editor has to set it back to match the unchanged book.
    EXPECT_EQ(combo.currentIndex(), 1);
    EXPECT_EQ(editor->CurrentPage, 25) << "the selection moved to the page that ends a 48-page book";

    host.answers = {TBookAnswer::Yes};
    combo.setCurrentIndex(0);
    EXPECT_EQ(editor->Book->GetPageCount(), 48);
    EXPECT_EQ(PhotoBookData().PageCount, 48);
    EXPECT_EQ(combo.currentIndex(), 0);
    EXPECT_LE(editor->CurrentPage, editor->Book->Pages.Count() - 1);

    // Nothing edited beyond: shrinking asks nothing.
    combo.setCurrentIndex(1);
    host.messages.clear();
    combo.setCurrentIndex(0);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(editor->Book->GetPageCount(), 48);
}

TEST_F(PageCountTest, PriceModelZeroClampsTheRequestAndOtherModelsChangeNothing) {
    // Model 0 clamps the request to the range of the step: -1 becomes 24, 100 becomes 48, 30
    // stays, and 10 in the second step becomes 50. Model 1 ignores the request and takes the
    // maximum, so 10 gives 72. Model 2 leaves the book at 24.
    struct Case {
        int model, pages, step, requested, expected;
    } cases[] = {
        {0, 48, 0, -1, 24}, {0, 24, 0, 100, 48}, {0, 24, 0, 30, 30}, {0, 24, 1, 10, 50},
        {0, 40, 0, 30, 30},  // a shrink inside the step
        {1, 24, 1, 10, 72}, {2, 24, 1, -1, 24},
    };
    for (const Case& c : cases) {
        auto editor = Editor(c.pages, c.model);
        editor->ChangePageCount(Step(c.step), c.requested);
        EXPECT_EQ(editor->Book->GetPageCount(), c.expected) << c.model << " " << c.pages << " " << c.requested;
    }
}

TEST_F(PageCountTest, AddingAndRemovingPages) {
    auto editor = Editor(24, 0);
    TPhotoBookDef& book = *editor->Book;
    const int defs = book.Pages.Count();

    editor->CurrentPage = 0;
    // An argument of -1 means the current page. On the cover nothing is inserted, but the
    // selection moves to page 1, and the next call relies on that.
    editor->AddPage(-1);
    EXPECT_EQ(book.Pages.Count(), defs) << "nothing before page 1";
    EXPECT_EQ(editor->CurrentPage, 1);

    // After page 1: a double page made from the single page.
    editor->AddPage(-1);
    ASSERT_EQ(book.Pages.Count(), defs + 1);
    EXPECT_EQ(editor->CurrentPage, 2);
    {
        TPageDef& added = *book.Pages[2];
        EXPECT_EQ(added.Tag, 7);
        ASSERT_EQ(added.Prints.Count(), 2);
        EXPECT_EQ(added.Prints[0]->Tag, tagLeftSide);
        EXPECT_EQ(added.Prints[1]->Tag, tagRightSide);
        // The double page is 400 wide, so each print covers 200 and the centres lie at 100 and
        // 300. A right print left at the position of the single page would cover the left one.
        EXPECT_DOUBLE_EQ(added.Prints[0]->ClientHCenter, 100);  // a quarter of the width
        EXPECT_DOUBLE_EQ(added.Prints[1]->ClientHCenter, 300);
        EXPECT_EQ(added.Prints[1]->Pictures.Count(), 2);
    }

    // After a double page: a copy of its layout without its pictures.
    FillPage(*book.Pages[2], picture);
    editor->AddPage(-1);
    ASSERT_EQ(book.Pages.Count(), defs + 2);
    EXPECT_EQ(editor->CurrentPage, 3);
    EXPECT_EQ(book.Pages[3]->Tag, 7);
    EXPECT_EQ(book.Pages[3]->Prints.Count(), 2);
    EXPECT_TRUE(IsPageEmpty(*book.Pages[3]));
    EXPECT_FALSE(IsPageEmpty(*book.Pages[2]));
    EXPECT_TRUE(editor->Modified);

    // On the last page: a new double page before it, made from the single page.
    const int last = book.Pages.Count() - 1;
    // The pointer is kept to show that the last page itself moves one index up and is not replaced
    // by a copy. The new page takes its old index and becomes the selected one.
    TPageDef* lastPage = book.Pages[last];
    editor->AddPage(last);
    ASSERT_EQ(book.Pages.Count(), defs + 3);
    EXPECT_EQ(book.Pages[last + 1], lastPage);
    TPageDef& added = *book.Pages[last];
    EXPECT_EQ(editor->CurrentPage, last);
    ASSERT_EQ(added.Prints.Count(), 2);
    EXPECT_EQ(added.Tag, 7);
    EXPECT_EQ(added.Prints[0]->Tag, tagLeftSide);
    EXPECT_EQ(added.Prints[1]->Tag, tagRightSide);
    EXPECT_DOUBLE_EQ(added.Prints[0]->ClientHCenter, 100);
    EXPECT_DOUBLE_EQ(added.Prints[1]->ClientHCenter, 300);

    // Removing: never the cover, page 1 or the last page; the selection stays in range.
    const int count = book.Pages.Count();
    editor->CurrentPage = 1;
    editor->RemovePage(-1);
    EXPECT_EQ(book.Pages.Count(), count);
    editor->CurrentPage = count - 1;
    editor->RemovePage(-1);
    EXPECT_EQ(book.Pages.Count(), count);
    // Index count - 2 is the last double page, the highest index that may be removed.
    editor->CurrentPage = count - 2;
    editor->RemovePage(-1);
    EXPECT_EQ(book.Pages.Count(), count - 1);
    EXPECT_LT(editor->CurrentPage, book.Pages.Count());

    // The enabled rules.
    editor->CurrentPage = 0;
    EXPECT_FALSE(editor->ActionPageAddEnabled());
    EXPECT_FALSE(editor->ActionPageRemoveEnabled());
    editor->CurrentPage = 1;
    EXPECT_TRUE(editor->ActionPageAddEnabled());
    EXPECT_FALSE(editor->ActionPageRemoveEnabled());
    editor->CurrentPage = 2;
    EXPECT_TRUE(editor->ActionPageRemoveEnabled());
    // The limits are moved to the current size instead of resizing the book. The selection stays
    // on a double page, so only the limits can disable the two actions.
    book.MinPageCount = book.GetPageCount();
    EXPECT_FALSE(editor->ActionPageRemoveEnabled()) << "at the smallest size";
    book.MaxPageCount = book.GetPageCount();
    EXPECT_FALSE(editor->ActionPageAddEnabled()) << "at the largest size";
}

TEST_F(PageCountTest, InsertingPicturesGrowsTheBookToTheWholeStep) {
    // A print has two picture fields, so each added page brings two. In the first case 20 pictures
    // lack a field and 10 more pages would do, but the book grows by the whole step to 48. In the
    // second, 10 free and 48 new fields cannot hold 200 pictures, so it stops at 72 and reports
    // it. An expected placed of 0 means that the number is not checked.
    struct Case {
        const char* name;
        int pages, empty, files;
        bool autoExpand;
        int expectedPages, placed;
        std::vector<std::string> messages;  // the starts of the messages shown
    } cases[] = {
        {"30 pictures, 10 empty fields", 24, 10, 30, true, 48, 30, {}},
        {"beyond the largest step", 48, 10, 200, true, 72, 0, {"Es können nicht alle Bilder", "Ab Ihrer Einfügeposition"}},
        {"auto-expand off", 24, 10, 30, false, 24, 10, {"Ab Ihrer Einfügeposition"}},
        {"enough room", 24, 10, 5, true, 24, 5, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.messages.clear();
        // Reset for each case, so that the value compared at the end must have been written by the
        // growth in this round.
        PhotoBookData().PageCount = 0;
        auto editor = Editor(c.pages, 1);
        editor->CanAutoExpandPageCount = c.autoExpand;
        TPhotoBookDef& book = *editor->Book;
        // Everything filled but the first c.empty fields after the cover.
        for (const auto& page : book.Pages) FillPage(*page, picture);
        int left = c.empty;
        for (int i = 1; i < book.Pages.Count() && left > 0; ++i)
            for (const auto& print : book.Pages[i]->Prints)
                for (const auto& field : print->Pictures)
                    if (left > 0) {
                        field->ClearPicture();
                        --left;
                    }
        const int before = PlacedPictures(book);
        auto files = Files(c.files);
        // The pictures go in from page 1 onward, starting at print 0, and continue over the
        // following pages. The result is true when at least one picture was placed, even if others
        // were left out.
        EXPECT_EQ(editor->InsertPictures(*files, 1, true, 0), true);
        EXPECT_EQ(book.GetPageCount(), c.expectedPages);
        if (c.placed > 0) { EXPECT_EQ(PlacedPictures(book) - before, c.placed); }
        ASSERT_EQ(host.messages.size(), c.messages.size());
        for (size_t i = 0; i < c.messages.size(); ++i)
            EXPECT_EQ(host.messages[i].rfind(c.messages[i], 0), 0u) << host.messages[i];
        if (c.autoExpand && c.expectedPages != c.pages) { EXPECT_EQ(PhotoBookData().PageCount, c.expectedPages); }
    }
}

TEST_F(PageCountTest, EveryPictureLeftOutIsReportedWithItsCount) {
    // Beyond the largest step the book grows to 72 pages and still has too little room.
    auto editor = Editor(48, 1);
    TPhotoBookDef& book = *editor->Book;
    // With every field taken, only the fields gained by growing can receive pictures.
    for (const auto& page : book.Pages) FillPage(*page, picture);
    auto files = Files(200);
    editor->InsertPictures(*files, 1, true, 0);
    // 48 -> 72 pages: the old last page became a double page (2 fields more), 11 new double pages (44) and the new last page (2).
    ASSERT_EQ(host.messages.size(), 2u);
    // The growth yields 2 + 44 + 2 = 48 fields, and 200 - 48 = 152 pictures are left over. The
    // first message announces that not all pictures fit, the second gives the count.
    EXPECT_NE(host.messages[1].find(" 152 Bild(er) wurde daher nicht eingefügt"), std::string::npos) << host.messages[1];

    // Only page 2: the book does not grow for a walk that ends on that page.
    host.messages.clear();
    auto small = Editor(24, 1);
    auto three = Files(6);
    // The false confines the insertion to page 2, and the 1 starts it at the right print. Two of
    // the six pictures fit and four are reported, although the other pages are empty.
    EXPECT_TRUE(small->InsertPictures(*three, 2, false, 1));
    EXPECT_EQ(small->Book->GetPageCount(), 24);
    EXPECT_EQ(PlacedPictures(*small->Book), 2) << "the right print's two fields";
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_NE(host.messages[0].find(" 4 Bild(er)"), std::string::npos);
}

TEST_F(PageCountTest, GrowthNeedsStepsAndFieldsOnTheLastDoublePage) {
    // No step family: the page count stays, the pictures left out are reported.
    auto editor = Editor(24, 1);
    // Without a product no price steps can be built, so there is no size to grow to. As nothing is
    // placed either, the insertion returns false.
    PhotoBookData().Product = nullptr;
    for (const auto& page : editor->Book->Pages) FillPage(*page, picture);
    auto files = Files(3);
    EXPECT_FALSE(editor->InsertPictures(*files, 1, true, 0));
    EXPECT_EQ(editor->Book->GetPageCount(), 24);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_NE(host.messages[0].find(" 3 Bild(er)"), std::string::npos);

    // A last double page without picture fields adds no room: no growth.
    PhotoBookData().Product = family.product;
    host.messages.clear();
    auto textOnly = Editor(24, 1);
    TPhotoBookDef& book = *textOnly->Book;
    for (const auto& page : book.Pages) FillPage(*page, picture);
    // Index Count() - 2 is the last double page, whose layout new double pages follow.
    // ClearPictures takes away the fields themselves, not only the pictures in them.
    for (const auto& print : book.Pages[book.Pages.Count() - 2]->Prints) print->ClearPictures();
    EXPECT_FALSE(textOnly->InsertPictures(*files, 1, true, 0));
    EXPECT_EQ(book.GetPageCount(), 24);
    EXPECT_EQ(host.messages.size(), 1u);
}

TEST_F(PageCountTest, EmptinessCountsPicturesAndTextsButNotBackgroundsOrPageNumbers) {
    auto editor = Editor(24, 1);
    TPhotoBookDef& book = *editor->Book;
    TPageDef& page = *book.Pages[3];
    EXPECT_TRUE(IsPageEmpty(page));
    EXPECT_TRUE(BookHasNoPicture(book));
    // Two notions of content are compared. IsPageEmpty ignores both kinds of background, while
    // PageHasContent ignores that of a print but counts that of the page itself.
    page.Prints[1]->Photo->SetPhoto({picture, picture, false, "", paOutsideDefault});
    EXPECT_TRUE(IsPageEmpty(page)) << "a print's background";
    EXPECT_FALSE(PageHasContent(page));
    page.Photo->SetPhoto({picture, picture, false, "", paOutsideDefault});
    EXPECT_TRUE(IsPageEmpty(page)) << "the page's background";
    EXPECT_TRUE(PageHasContent(page)) << "a shrink would lose the page's background";

    auto label = std::make_unique<TLabelDef>(page.Prints[0]);
    SetRect(*label, 50, 50, 80, 20);
    // The print takes ownership of the label in the next statement, so a plain pointer is kept to
    // change the label afterwards.
    TLabelDef* text = label.get();
    page.Prints[0]->AddLabel(std::move(label), -1);
    text->Generated = true;
    text->Paragraphs.Add("{lPageNo}");
    EXPECT_TRUE(IsPageEmpty(page)) << "a page number is nobody's text";
    text->Generated = false;
    EXPECT_FALSE(IsPageEmpty(page));
    // Both backgrounds set above are still in place here, so this also shows that a background
    // picture does not count as a picture of the book.
    EXPECT_TRUE(BookHasNoPicture(book)) << "texts do not count";
    FillPrint(*book.Pages[5]->Prints[0], picture);
    EXPECT_FALSE(BookHasNoPicture(book));
    EXPECT_FALSE(editor->BookHasNoPicture());
}

// Content: the page definitions holding pictures, "L" and "R" for one side only.
struct EmptyCase {
    const char* name;
    int pages;
    std::vector<std::pair<int, char>> content;
    int inner, trailing;
    bool enabled;
    int expectedPages;
};

TEST_F(PageCountTest, RemovingEmptyPages) {
    std::vector<std::pair<int, char>> first10;
    for (int i = 1; i <= 10; ++i) first10.push_back({i, 'B'});
    std::vector<std::pair<int, char>> upTo24;
    for (int i = 1; i <= 24; ++i) upTo24.push_back({i, 'B'});
    std::vector<std::pair<int, char>> halfEmpty = upTo24;
    halfEmpty.push_back({25, 'L'});
    std::vector<std::pair<int, char>> gap;
    for (int i = 1; i <= 25; ++i)
        if (i != 5) gap.push_back({i, 'B'});
    // 72 pages end at index 37; with content up to 10, the double pages 11 to 36 are the 26
    // trailing ones. The book shrinks to 48, the maximum of the step that holds the content, not
    // to 24. In the 50-page book the empty right half of 25 and the empty last page 26 count as
    // one spread, and removing it leaves page 48 as the last.
    const EmptyCase cases[] = {
        {"an empty double page between two edited ones", 48, gap, 1, 0, true, 48},
        {"trailing double pages down to the step that holds the content", 72, first10, 0, 26, true, 48},
        {"a half-empty last double page beside an empty last page", 50, halfEmpty, 0, 1, true, 48},
        {"a full book", 48, upTo24, 0, 0, false, 48},
    };
    for (const EmptyCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto editor = Editor(c.pages, 1);
        TPhotoBookDef& book = *editor->Book;
        for (auto [index, side] : c.content) {
            if (side == 'B')
                FillPage(*book.Pages[index], picture);
            else
                FillPrint(*book.Pages[index]->Prints[side == 'L' ? 0 : 1], picture);
        }
        // The content list stops at index 24, so the last page, index 25, gets its pictures here.
        // The name is turned into a string because comparing two char pointers would compare
        // addresses.
        if (c.name == std::string("a full book")) FillPage(*book.Pages[book.Pages.Count() - 1], picture);
        const int pictures = PlacedPictures(book);
        EXPECT_EQ(CountEmptyInnerPages(book, false), c.inner);
        EXPECT_EQ(CountTrailingEmptySpreads(book), c.trailing);
        EXPECT_EQ(editor->CanRemoveEmptyPages(), c.enabled);
        EXPECT_EQ(editor->ActionPageCountOptimizationEnabled(), c.enabled);
        // Starting on the last page puts the selection outside the book once it shrinks, for
        // example 37 when 72 pages become 48 and the last index is 25.
        editor->CurrentPage = book.Pages.Count() - 1;
        editor->RemoveEmptyPages();
        EXPECT_EQ(book.GetPageCount(), c.expectedPages);
        EXPECT_EQ(PlacedPictures(book), pictures) << "no picture is lost";
        EXPECT_EQ(PhotoBookData().PageCount, c.expectedPages);
        EXPECT_LT(editor->CurrentPage, book.Pages.Count());
        // A second run must find nothing to do, even though the 48-page book with content up to
        // index 10 still has empty pages: they belong to the step.
        EXPECT_FALSE(editor->CanRemoveEmptyPages()) << "nothing left to remove";
        const TPageDef& last = *book.Pages[book.Pages.Count() - 1];
        // A book has to end with a single left page. In the half-empty case a former double page
        // takes that place, so it must lose its right print and the tags that go with it.
        EXPECT_EQ(last.Prints.Count(), 1);
        EXPECT_TRUE(last.Tag & tagLeftSide);
        EXPECT_FALSE(last.Tag & (tagRightSide | tagDoublePage));
    }
}

TEST_F(PageCountTest, EmptyPageRemovalWithoutStepsKeepsTheCount) {
    auto editor = Editor(40, 0);
    // The steps decide which size a book may shrink to. Without a product there are none, so
    // nearly all of the 40 pages being empty changes nothing and the action stays disabled.
    PhotoBookData().Product = nullptr;
    FillPage(*editor->Book->Pages[2], picture);
    editor->RemoveEmptyPages();
    EXPECT_EQ(editor->Book->GetPageCount(), 40);
    EXPECT_FALSE(editor->ActionPageCountOptimizationEnabled());
}

}  // namespace
