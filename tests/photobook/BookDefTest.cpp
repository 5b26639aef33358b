// Prints, pages and the book: lists and events, page arithmetic, page counts,
// stamped page numbers, picture usages, layout changes.
#include "core/FileUsageDB.h"
#include "photobook/ProductDef.h"
#include "tests/common/TestSupport.h"
#include "tests/photobook/DefTestSupport.h"

#include <gtest/gtest.h>

#include <QImage>

namespace {

// Exercises the book model in memory: MakePrint and MakeBook build a book of known geometry, and
// the tests change it and compare page counts, tags, positions and label texts. The tests on page
// numbers and file usages rely on how page definitions map to printed pages: the one at index i
// carries page 2i-2 on the left and 2i-1 on the right, so index 2 holds pages 2 and 3. Elements
// are handed to their owner by unique_ptr, and the tests go on using raw pointers to them. Two
// tests first save small image files for their photos to refer to.
std::unique_ptr<TPrintDef> MakePrint(TPageDef* page, int32_t tag, double cx) {
    auto print = std::make_unique<TPrintDef>(page);
    SetRect(*print, cx, 100, 200, 200);
    print->Tag = tag;
    print->AddPicture(nullptr, -1);
    return print;
}

// A book of `pageDefs` page definitions laid out as a book is: a cover, inner
// spreads (tag 7) with a left (tag 1) and a right print (tag 2), and a last
// page with only its left print.
void MakeBook(TPhotoBookDef& book, int pageDefs) {
    // The pages are 400 wide, so a left print centred at 100 covers 0 to 200 and a right one at
    // 300 covers 200 to 400. Index 0 is tested first, so a book of one page definition gets a
    // cover and no last page.
    for (int i = 0; i < pageDefs; ++i) {
        auto page = std::make_unique<TPageDef>(&book);
        SetRect(*page, 200, 100, 400, 200);
        // Moving a unique_ptr hands over the object without relocating it, so this pointer still
        // reaches the page once the book owns it.
        TPageDef* p = page.get();
        book.AddPage(std::move(page), -1);
        if (i == 0) {
            p->AddPrint(MakePrint(p, 0, 200), -1);
        } else if (i == pageDefs - 1) {
            p->Tag = tagLeftSide;
            p->AddPrint(MakePrint(p, tagLeftSide, 100), -1);
        } else {
            p->Tag = tagLeftSide | tagRightSide | tagDoublePage;
            p->AddPrint(MakePrint(p, tagLeftSide, 100), -1);
            p->AddPrint(MakePrint(p, tagRightSide, 300), -1);
        }
    }
}

TEST(BookDef, PageArithmetic) {
    struct Case {
        int pages, pageDefs;
    };
    // Two pages share one definition and two more definitions come on top: 16 gives 8 + 2 = 10, an
    // odd 17 rounds up to 9 + 2 = 11, and 0 pages still leave the two extra ones.
    for (const Case& c : {Case{16, 10}, Case{17, 11}, Case{24, 14}, Case{18, 11}, Case{0, 2}}) {
        EXPECT_EQ(TPhotoBookDef::PageDefsForPages(c.pages), c.pageDefs) << c.pages;
    }
    // The way back: (10 - 2) * 2 = 16.
    EXPECT_EQ(TPhotoBookDef::PagesForPageDefs(10), 16);
    TPhotoBookDef book;
    MakeBook(book, 10);
    EXPECT_EQ(book.GetPageCount(), 16);
    EXPECT_EQ(book.GetMinPageDefs(), 10);
    // No limits were set on this book, so the defaults count: at most 100 pages, which is 100 / 2
    // + 2 = 52 definitions.
    EXPECT_EQ(book.GetMaxPageDefs(), 52);
    EXPECT_TRUE(book.Pages[0]->IsCover());
    EXPECT_FALSE(book.Pages[1]->IsCover());
}

TEST(BookDef, SetPageCountGrowsAndShrinksWithTheTagBits) {
    TPhotoBookDef book;
    MakeBook(book, 10);
    // 20 pages need 20 / 2 + 2 = 12 page definitions, two more than now. The old last page at
    // index 9 then lies in the middle, so it has to become a full spread, and a new last page must
    // follow.
    book.SetPageCount(20);
    ASSERT_EQ(book.Pages.Count(), 12);
    TPageDef* former = book.Pages[9];
    ASSERT_EQ(former->Prints.Count(), 2);
    EXPECT_EQ(former->Tag & (tagRightSide | tagDoublePage), tagRightSide | tagDoublePage);
    EXPECT_EQ(former->Prints[1]->Tag, tagRightSide);
    EXPECT_EQ(former->Prints[1]->ClientHCenter, 300);  // where page 8 has its right print
    EXPECT_EQ(former->Prints[1]->Pictures.Count(), 1);
    // The photo of an added page must point back to that very page and not to another one in the
    // book.
    for (int i : {10, 11}) EXPECT_EQ(book.Pages[i]->Photo->Owner, book.Pages[i]);
    EXPECT_EQ(book.Pages[10]->Prints.Count(), 2);
    EXPECT_EQ(book.Pages[10]->Tag & 7, 7);
    TPageDef* last = book.Pages[11];
    EXPECT_EQ(last->Prints.Count(), 1);
    EXPECT_EQ(last->Tag & 7, 1);
    EXPECT_EQ(book.GetPageCount(), 20);

    // Back to 10 definitions. The page now at the end must lose its right print together with the
    // right and double-page bits, or its tag would promise a side it no longer has.
    book.SetPageCount(16);
    ASSERT_EQ(book.Pages.Count(), 10);
    // Fetched again, because the list has just lost two entries and the old pointer may name one
    // of them.
    last = book.Pages[9];
    EXPECT_EQ(last->Prints.Count(), 1);
    EXPECT_EQ(last->Tag & (tagRightSide | tagDoublePage), 0);
    // Asking for the count the book already has changes nothing.
    book.SetPageCount(16);
    EXPECT_EQ(book.Pages.Count(), 10);
}

TEST(BookDef, SetPageCountEdgeCases) {
    TPhotoBookDef tiny;
    MakeBook(tiny, 1);
    // A lone cover leaves no spread or last page to work from, so the request for 20 pages is
    // ignored.
    tiny.SetPageCount(20);
    EXPECT_EQ(tiny.Pages.Count(), 1);
    // The page before the last has no right print to copy the position from:
    // the new right print goes half the page's width right of the left one.
    TPhotoBookDef book;
    MakeBook(book, 3);
    // This takes away the right print whose position would be copied, which leads to the fallback:
    // 100 + 400 / 2 = 300.
    book.Pages[1]->DeletePrint(1);
    book.SetPageCount(4);
    ASSERT_EQ(book.Pages.Count(), 4);
    ASSERT_EQ(book.Pages[2]->Prints.Count(), 2);
    EXPECT_EQ(book.Pages[2]->Prints[1]->ClientHCenter, 300);
}

TEST(BookDef, PageLimitsGrowBeforeTheLastPageAndShrinkFromTheEnd) {
    TPhotoBookDef book;
    MakeBook(book, 10);
    // Kept to prove that the same object is still the last page after growing. SetPageCount
    // behaves differently: it turns the old last page into a spread.
    TPageDef* last = book.Pages[9];
    book.SetPageLimits(20, 100, true, false);
    ASSERT_EQ(book.Pages.Count(), 12);
    EXPECT_EQ(book.Pages[11], last);
    EXPECT_EQ(book.Pages[10]->Prints.Count(), 2);
    // A maximum of 8 pages allows 8 / 2 + 2 = 6 page definitions.
    book.SetPageLimits(1, 8, false, true);
    EXPECT_EQ(book.Pages.Count(), 6);
}

TEST(PrintDef, ListsAndEvents) {
    TPrintDef print(nullptr);
    SetRect(print, 100, 50, 200, 100);
    // Events are logged as text made of sign, list letter and index, so one comparison at the end
    // checks kind, order and position together.
    std::vector<std::string> events;
    print.OnPictureAdded = [&](TDefObject*, int i) { events.push_back("+p" + std::to_string(i)); };
    print.OnPictureDeleted = [&](TDefObject*, int i) { events.push_back("-p" + std::to_string(i)); };
    print.OnLabelAdded = [&](TDefObject*, int i) { events.push_back("+l" + std::to_string(i)); };
    EXPECT_EQ(print.AddPicture(nullptr, -1), 0);
    TPictureDef* made = print.Pictures[0];
    EXPECT_EQ(made->ClientHCenter, 100);
    EXPECT_EQ(made->ClientVCenter, 50);
    EXPECT_EQ(made->ClientHSize, 100);
    EXPECT_EQ(made->ClientVSize, 50);
    EXPECT_EQ(print.AddPicture(nullptr, 0), 0);  // inserted in front
    EXPECT_EQ(print.Pictures[1], made);
    EXPECT_EQ(print.AddPicture(nullptr, 7), 2);  // out of range: appended
    print.AddLabel(nullptr, -1);
    // With three pictures in the list, 5 and -1 are out of range. Deleting ignores them without an
    // event, whereas adding takes such an index as an append.
    print.DeletePicture(5);
    print.DeletePicture(-1);
    print.DeletePicture(1);
    EXPECT_EQ(events, (std::vector<std::string>{"+p0", "+p0", "+p2", "+l0", "-p1"}));
    // Two pictures are left, but neither has a photo and the label has no text, so the print
    // counts as empty. Text in a label is enough to change that.
    EXPECT_FALSE(print.HasPicture());
    print.Labels[0]->Paragraphs.Add("text");
    EXPECT_TRUE(print.HasPicture());
    // Must come before the clearing: with the handlers gone, removing the last two pictures logs
    // nothing and the count stays at five.
    print.DetachEvents();
    print.ClearPictures();
    EXPECT_EQ(events.size(), 5u);
}

TEST(BookDef, PageNumbersAreStampedOnTheirSidesOnly) {
    // Declared first and so destroyed last: the measurer outlives the books whose labels are laid
    // out with it.
    FixedMeasurer measurer;
    TPhotoBookDef book;
    // These labels are the templates for stamping. They are placed in page coordinates, and the
    // side bit in their tag picks the print that receives a copy.
    book.DocumentElements = std::make_unique<TPrintDef>(nullptr);
    auto left = std::make_unique<TLabelDef>(book.DocumentElements.get());
    SetRect(*left, 20, 190, 30, 8);
    left->Tag = tagPageNumber | tagLeftSide;
    left->Paragraphs.SetItems({"{lPageNo}"});
    book.DocumentElements->AddLabel(std::move(left), -1);
    auto right = std::make_unique<TLabelDef>(book.DocumentElements.get());
    SetRect(*right, 380, 190, 30, 8);
    right->Tag = tagPageNumber | tagRightSide;
    right->Paragraphs.SetItems({"{rPageNo}"});
    book.DocumentElements->AddLabel(std::move(right), -1);

    MakeBook(book, 10);
    EXPECT_EQ(book.Pages[2]->Prints[0]->Labels.Count(), 0);  // no page numbers yet
    book.HasPageNumbers = true;
    for (const auto& page : book.Pages) page->StampDocumentElements();
    TPrintDef* leftPrint = book.Pages[2]->Prints[0];
    TPrintDef* rightPrint = book.Pages[2]->Prints[1];
    ASSERT_EQ(leftPrint->Labels.Count(), 1);
    ASSERT_EQ(rightPrint->Labels.Count(), 1);
    EXPECT_TRUE(leftPrint->Labels[0]->Generated);
    // Lines holds the text with the placeholder already replaced: for index 2 that is 2 * 2 - 2 =
    // 2 on the left and 3 on the right.
    EXPECT_EQ(leftPrint->Labels[0]->Lines, std::vector<std::string>{"2"});
    EXPECT_EQ(rightPrint->Labels[0]->Lines, std::vector<std::string>{"3"});
    // The right print's label moves into the print's own frame (print left edge 200).
    EXPECT_EQ(rightPrint->Labels[0]->ClientHCenter, 180);
    EXPECT_EQ(book.Pages[0]->Prints[0]->Labels.Count(), 0);  // tag 0: nothing stamped

    // Stamping again replaces, never doubles.
    book.Pages[2]->StampDocumentElements();
    EXPECT_EQ(leftPrint->Labels.Count(), 1);

    // Inserting a page renumbers the pages behind it.
    auto page = std::make_unique<TPageDef>(&book);
    // The print goes in before the page joins the book, because AddPage itself stamps the numbers
    // and no separate stamping call follows here.
    page->AddPrint(MakePrint(page.get(), tagLeftSide, 100), -1);
    book.AddPage(std::move(page), 2);
    EXPECT_EQ(book.Pages[2]->Prints[0]->Labels[0]->Lines, std::vector<std::string>{"2"});
    EXPECT_EQ(book.Pages[3]->Prints[0]->Labels[0]->Lines, std::vector<std::string>{"4"});
    EXPECT_EQ(book.Pages[3]->Prints[1]->Labels[0]->Lines, std::vector<std::string>{"5"});
    // The spread pushed to index 3 returns to index 2, and its right number falls from 5 back to
    // 3.
    book.DeletePage(2);
    EXPECT_EQ(book.Pages[2]->Prints[1]->Labels[0]->Lines, std::vector<std::string>{"3"});

    // A copy of the book carries its page numbers.
    TPhotoBookDef copy;
    copy.Assign(book);
    EXPECT_EQ(copy.Pages.Count(), 10);
    // One label, neither lost nor doubled by copying; its number follows from the index as 2 * 4 -
    // 1 = 7.
    EXPECT_EQ(copy.Pages[4]->Prints[1]->Labels.Count(), 1);
    EXPECT_EQ(copy.Pages[4]->Prints[1]->Labels[0]->Lines, std::vector<std::string>{"7"});
}

TEST(BookDef, FileUsagesNameTheBookPages) {
    QImage image(8, 6, QImage::Format_RGB888);
    image.fill(Qt::red);
    std::string file = (testsupport::TempFolder() / "u.jpg").string();
    ASSERT_TRUE(image.save(QString::fromStdString(file)));
    TPhotoBookDef book;
    MakeBook(book, 4);
    // The same file sits on both sides of one spread. The usages must stay two separate entries,
    // since they belong to different printed pages.
    book.Pages[2]->Prints[0]->Pictures[0]->Photo->SetPhoto({file, file, false, "", paOutsideDefault});
    book.Pages[2]->Prints[1]->Pictures[0]->Photo->SetPhoto({file, file, false, "", paOutsideDefault});
    TFileUsageDB& db = GetFileUsageDB();
    db.SetPhotoBook([&](TFileUsageDB& d) {
        for (const auto& page : book.Pages) {
            // A fresh entry for each page, so nothing carries over from the page before.
            TFileUsageEntry entry{"Photobook", 0, "", 1};
            page->AddFileUsage(entry);
        }
    });
    int i = db.FindFile(file);
    ASSERT_GE(i, 0);
    const TFileUsageList* list = db.GetList(i);
    ASSERT_EQ(list->Count(), 2);
    EXPECT_EQ(list->Get(0)->Page, 2);
    EXPECT_EQ(list->Get(1)->Page, 3);
    // The database is shared through a global accessor, so the book's entries are taken out again
    // before other tests use it.
    db.ClearPhotoBook();
}

TEST(BookDef, PicturesMoveIntoANewLayoutByTag) {
    QImage image(40, 30, QImage::Format_RGB888);
    image.fill(Qt::blue);
    std::vector<std::string> files;
    for (int i = 0; i < 3; ++i) {
        files.push_back((testsupport::TempFolder() / ("t" + std::to_string(i) + ".jpg")).string());
        ASSERT_TRUE(image.save(QString::fromStdString(files.back())));
    }
    TPageDef oldPage(nullptr), newPage(nullptr);
    oldPage.AddPrint(MakePrint(&oldPage, 101, 100), -1);
    oldPage.AddPrint(MakePrint(&oldPage, 102, 300), -1);
    oldPage.AddPrint(MakePrint(&oldPage, 0, 300), -1);  // untagged: its pictures go to the pool
    // Each print gets a different file, so the file name found later shows which print it came
    // from.
    oldPage.Prints[0]->Pictures[0]->Photo->SetPhoto({files[0], files[0], false, "", paOutsideDefault});
    oldPage.Prints[1]->Pictures[0]->Photo->SetPhoto({files[1], files[1], false, "", paOutsideDefault});
    oldPage.Prints[2]->Pictures[0]->Photo->SetPhoto({files[2], files[2], false, "", paOutsideDefault});
    oldPage.Prints[0]->Pictures[0]->Photo->ClientHCenter = 42;  // a placement of its own

    newPage.AddPrint(MakePrint(&newPage, 201, 100), -1);  // same remainder: placed anew
    newPage.AddPrint(MakePrint(&newPage, 102, 300), -1);  // same tag: copied as it is
    newPage.AddPrint(MakePrint(&newPage, 0, 300), -1);
    newPage.Prints[0]->ClientHSize = 50;
    newPage.Prints[0]->Pictures[0]->ClientHSize = 30;
    // Tags 101 and 201 differ but leave the same remainder 1 when divided by 100, so they match
    // loosely; 102 matches exactly.
    TransferPhotosToPageDef(oldPage, newPage);
    const TPhotoDef& placed = *newPage.Prints[0]->Pictures[0]->Photo;
    EXPECT_EQ(placed.FileName, files[0]);
    // The old centre 42 is dropped: the photo is centred in the new field, which is 30 wide, so 30
    // / 2 = 15.
    EXPECT_NEAR(placed.ClientHCenter, 15, 1e-9);
    const TPhotoDef& copied = *newPage.Prints[1]->Pictures[0]->Photo;
    EXPECT_EQ(copied.FileName, files[1]);
    EXPECT_EQ(copied.ClientHCenter, oldPage.Prints[1]->Pictures[0]->Photo->ClientHCenter);
    EXPECT_EQ(newPage.Prints[2]->Pictures[0]->Photo->FileName, files[2]);
    // Same tags on both sides copy the placement unchanged.
    TPageDef again(nullptr);
    again.AddPrint(MakePrint(&again, 101, 100), -1);
    TransferPhotosToPageDef(oldPage, again);
    EXPECT_EQ(again.Prints[0]->Pictures[0]->Photo->ClientHCenter, 42);
}

}  // namespace
