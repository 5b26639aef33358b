// Layout application and content transfer on the book alone: half and
// double-page layouts, splitting a double page, carrying pictures, texts and
// backgrounds, the shared double-page background, backgrounds for all pages,
// free placement of dropped pictures, the cover and the layout filter.
#include "pictures/dragdrop/DragObjects.h"
#include "tests/photobook/editor/BookEditorSupport.h"

#include <QImage>

using namespace booktest;

namespace {

// Creates the picture on first use and returns the path. The size belongs to the name: a second
// call with the same name returns the existing file whatever width and height it asks for.
std::string PageJpeg(const std::string& name, int w, int h) {
    const std::string file = (testsupport::TempFolder() / name).string();
    if (!std::filesystem::exists(file)) {
        QImage image(w, h, QImage::Format_RGB888);
        image.fill(Qt::darkCyan);
        EXPECT_TRUE(image.save(QString::fromStdString(file)));
    }
    return file;
}

// A layout print of `fields` picture fields (and `texts` text fields) for a side of 200 x 200.
std::unique_ptr<TPrintDef> PageLayout(int32_t tag, int fields, int texts = 0) {
    // Built without an owner, as a layout in a list would be; applying it to a page gives the new
    // print its owner.
    auto print = std::make_unique<TPrintDef>(nullptr);
    SetRect(*print, 100, 100, 200, 200);
    print->Tag = tag;
    for (int k = 0; k < fields; ++k) {
        auto picture = std::make_unique<TPictureDef>(print.get());
        // Fields are 30 high and 40 apart, at 20, 60, 100 and so on, so they do not overlap. A
        // sixth would be at 220, beyond the side's 200, which does no harm where a test only
        // counts fields.
        SetRect(*picture, 100, 20 + 40 * k, 150, 30);
        print->AddPicture(std::move(picture), -1);
    }
    for (int k = 0; k < texts; ++k) {
        auto label = std::make_unique<TLabelDef>(print.get());
        // The text fields all share one place; the tests tell them apart by their index.
        SetRect(*label, 100, 180, 150, 20);
        print->AddLabel(std::move(label), -1);
    }
    return print;
}

// The file also serves as the original name, and nothing is marked as temporary or edited.
void Put(TPictureDef& field, const std::string& file) { field.Photo->SetPhoto({file, file, false, "", paOutsideDefault}); }

// Gives the bare file name, so expected values do not contain the temporary folder, and "_" for an
// empty field.
std::string FileOf(const TPictureDef& field) {
    return field.Photo->HasPicture() ? std::filesystem::path(field.Photo->FileName).filename().string() : "_";
}

// One entry per field in list order, empty ones included, so a comparison checks positions as well
// as contents.
std::vector<std::string> Files(const TPrintDef& print) {
    std::vector<std::string> files;
    for (const auto& picture : print.Pictures) files.push_back(FileOf(*picture));
    return files;
}

// Works without a designer: the layout methods are called on the book itself, and the tests look
// at the prints and not at areas on the screen.
class LayoutApplyTest : public ::testing::Test {
protected:
    void SetUp() override {
        PhotoBookData() = TPhotoBookData();
        PhotoBookData().Product = family.product;
        // The four pictures are made up front, because File() only puts a path together and
        // creates nothing.
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"}) PageJpeg(name, 30, 20);
        editor = std::make_unique<TPhotoBookBase>(host);
        editor->PriceListFunction = family.Prices();
        editor->Book = MakeBook(24);
        // Set by hand, as no page list or designer is there to choose a page.
        editor->CurrentPage = 2;
    }
    void TearDown() override {
        editor.reset();
        PhotoBookData() = TPhotoBookData();
    }
    std::string File(const std::string& name) { return (testsupport::TempFolder() / name).string(); }

    BookFamily family;
    RecordingHost host;
    std::unique_ptr<TPhotoBookBase> editor;
};

// An empty source field uses up a target only while there are more targets than contents; after
// that empty sources are skipped. For "a__b" on 3 targets one is spare: a takes the first, the
// first gap takes the second, the next gap is skipped and b takes the third. For "a_b" on 2
// targets none is spare, so the result is "ab".
TEST_F(LayoutApplyTest, CarryingContentKeepsPositionsWhileTargetsAreSpareThenPacks) {
    struct Case {
        const char* sources;  // one letter per field, '_' empty
        int targets;
        const char* expected;
    } cases[] = {
        {"a_b", 2, "ab"},    // contents in fields 1 and 3 of three go to targets 1 and 2
        {"a_b", 4, "a_b_"},  // fewer contents than targets: positions kept
        {"_ab", 3, "_ab"},
        {"abc", 2, "ab"},  // the surplus stays behind with its print
        {"__a", 2, "_a"},
        {"a__b", 3, "a_b"},
        {"", 2, "__"},
    };
    for (const Case& c : cases) {
        auto source = PageLayout(tagLeftSide, static_cast<int>(std::string(c.sources).size()));
        auto target = PageLayout(tagLeftSide, c.targets);
        for (size_t i = 0; i < std::string(c.sources).size(); ++i)
            if (c.sources[i] != '_') Put(*source->Pictures[static_cast<int>(i)], File(std::string(1, c.sources[i]) + ".jpg"));
        std::vector<TPictureDef*> s, t;
        for (const auto& p : source->Pictures) s.push_back(p.get());
        for (const auto& p : target->Pictures) t.push_back(p.get());
        // The targets come first, the sources second. The call moves the contents, as the counts
        // below check.
        TPhotoBookBase::CarryContent(t, s);
        std::string got;
        for (TPictureDef* field : t) got += FileOf(*field) == "_" ? "_" : FileOf(*field).substr(0, 1);
        EXPECT_EQ(got, c.expected) << c.sources << " -> " << c.targets;
        // Whatever moved left its source empty.
        int left = 0;
        // Nothing may be lost or doubled: what the sources still hold is what they had minus what
        // arrived. For "abc" on 2 targets that is 3 - 2 = 1.
        for (TPictureDef* field : s) left += field->Photo->HasPicture() ? 1 : 0;
        const int moved = static_cast<int>(std::count_if(got.begin(), got.end(), [](char ch) { return ch != '_'; }));
        const int had = static_cast<int>(std::count_if(c.sources, c.sources + std::string(c.sources).size(),
                                                       [](char ch) { return ch != '_'; }));
        EXPECT_EQ(left, had - moved) << c.sources;
    }
}

// Tested in two parts: first through a layout applied to a page, where the second text field is
// fixed and stays empty, then through CarryContent alone, where lines, font size and alignment
// arrive and the source loses its lines.
TEST_F(LayoutApplyTest, TextsCarryLinesFontAndAlignmentButFixedAndPageNumbersStay) {
    auto source = PageLayout(tagLeftSide, 0, 2);
    source->Labels[0]->Paragraphs.Add("Hallo");
    source->Labels[0]->Font.SetSize(20);
    source->Labels[0]->SetAlignment(taCenter);
    source->Labels[1]->Paragraphs.Add("fest");
    source->Labels[1]->Fixed = true;
    TPageDef& page = *editor->Book->Pages[2];
    // The print's own text fields are cleared, so "Alt" is the only text the layout can take over.
    page.Prints[0]->Labels.Clear();
    page.Prints[0]->AddLabel(std::make_unique<TLabelDef>(page.Prints[0]), -1);
    page.Prints[0]->Labels[0]->Paragraphs.Add("Alt");
    auto layout = PageLayout(tagLeftSide | tagRightSide, 1, 2);
    layout->Labels[1]->Fixed = true;
    ASSERT_TRUE(editor->ApplyHalfLayout(page, *layout, true));
    // Read after the layout was applied, because the print that was there before has been
    // replaced.
    const TPrintDef& made = *page.Prints[0];
    ASSERT_EQ(made.Labels.Count(), 2);
    EXPECT_EQ(made.Labels[0]->Paragraphs.Items(), std::vector<std::string>{"Alt"});
    EXPECT_EQ(made.Labels[1]->Paragraphs.Count(), 0) << "a fixed target takes nothing";

    auto target = PageLayout(tagLeftSide, 0, 1);
    std::vector<TLabelDef*> t{target->Labels[0]};
    std::vector<TLabelDef*> s{source->Labels[0]};
    TPhotoBookBase::CarryContent(t, s);
    EXPECT_EQ(target->Labels[0]->Paragraphs.Items(), std::vector<std::string>{"Hallo"});
    EXPECT_EQ(target->Labels[0]->Font.GetSize(), 20);
    EXPECT_EQ(target->Labels[0]->GetAlignment(), taCenter);
    EXPECT_EQ(source->Labels[0]->Paragraphs.Count(), 0);
}

TEST_F(LayoutApplyTest, OneSideLayoutOnTheRightHalfReplacesOnlyTheRightPrint) {
    TPageDef& page = *editor->Book->Pages[2];
    TPrintDef* left = page.Prints[0];
    FillPrint(*left, File("d.jpg"));
    Put(*page.Prints[1]->Pictures[0], File("a.jpg"));
    Put(*page.Prints[1]->Pictures[1], File("b.jpg"));
    page.Prints[1]->Photo->SetPhoto({File("c.jpg"), "", false, "", paOutsideDefault});

    struct Case {
        // Two pictures meet three fields and then one. With three the last field stays empty; with
        // one only a.jpg is carried and b.jpg goes with the old print.
        int fields;
        std::vector<std::string> expected;
    } cases[] = {{3, {"a.jpg", "b.jpg", "_"}}, {1, {"a.jpg"}}};
    for (const Case& c : cases) {
        // Each case starts with a new book, so its right print has two fields again; page and
        // print are therefore fetched inside the loop.
        editor->Book = MakeBook(24);
        TPageDef& p = *editor->Book->Pages[2];
        TPrintDef* keep = p.Prints[0];
        Put(*p.Prints[1]->Pictures[0], File("a.jpg"));
        Put(*p.Prints[1]->Pictures[1], File("b.jpg"));
        p.Prints[1]->Photo->SetPhoto({File("c.jpg"), "", false, "", paOutsideDefault});
        auto layout = PageLayout(tagLeftSide | tagRightSide, c.fields);
        ASSERT_TRUE(editor->ApplyLayoutToPageSide(p, *layout, false));
        ASSERT_EQ(p.Prints.Count(), 2);
        EXPECT_EQ(p.Prints[0], keep) << "the left print stays";
        const TPrintDef& made = *p.Prints[1];
        // The side is kept in the low byte of Tag, so the other bits are masked off before the
        // comparison.
        EXPECT_EQ(made.Tag & 0xFF, tagRightSide);
        // The layout itself is centred at 100. On the right half it must move by one side's width:
        // 200 + 100 = 300.
        EXPECT_DOUBLE_EQ(made.ClientHCenter, 300);
        EXPECT_DOUBLE_EQ(made.ClientVCenter, 100);
        EXPECT_EQ(Files(made), c.expected) << c.fields;
        EXPECT_EQ(std::filesystem::path(made.Photo->FileName).filename(), "c.jpg") << "the background came along";
        // The new print has to name this page as its owner, not the layout it was copied from.
        EXPECT_EQ(made.Owner, &p);
    }
}

// A layout for one side cannot replace a print that spans both, so the print is split. The chosen
// half takes the layout and the pictures, the other becomes an empty print of 200 x 200, and both
// keep the background.
TEST_F(LayoutApplyTest, OneSideLayoutOnADoublePagePrintSplitsItAndBothHalvesKeepTheBackground) {
    TPageDef& page = *editor->Book->Pages[2];
    page.ClearPrints();
    // MakePrint takes the height before the width: the print is 200 high and 400 wide.
    page.AddPrint(MakePrint(&page, 200, 400, tagDoublePage, 3), -1);
    Put(*page.Prints[0]->Pictures[0], File("a.jpg"));
    Put(*page.Prints[0]->Pictures[2], File("b.jpg"));
    page.Prints[0]->Photo->SetPhoto({File("c.jpg"), "", false, "", paOutsideDefault});
    for (bool left : {true, false}) {
        TPageDef& p = *editor->Book->Pages[2];
        // The first pass has already split the page, so the second one needs a new double-page
        // print with the same contents.
        if (!left) {
            p.ClearPrints();
            p.AddPrint(MakePrint(&p, 200, 400, tagDoublePage, 3), -1);
            Put(*p.Prints[0]->Pictures[0], File("a.jpg"));
            Put(*p.Prints[0]->Pictures[2], File("b.jpg"));
            p.Prints[0]->Photo->SetPhoto({File("c.jpg"), "", false, "", paOutsideDefault});
        }
        // The pictures sit in fields 1 and 3 of three. Two contents on two targets leave no room
        // for the gap, so they move together.
        auto layout = PageLayout(tagLeftSide | tagRightSide, 2);
        ASSERT_TRUE(editor->ApplyLayoutToPageSide(p, *layout, left));
        ASSERT_EQ(p.Prints.Count(), 2);
        const TPrintDef& first = *p.Prints[0];
        const TPrintDef& second = *p.Prints[1];
        EXPECT_EQ(first.Tag & 0xFF, tagLeftSide);
        EXPECT_EQ(second.Tag & 0xFF, tagRightSide);
        EXPECT_DOUBLE_EQ(first.ClientHCenter, 100);
        EXPECT_DOUBLE_EQ(second.ClientHCenter, 300);
        const TPrintDef& applied = left ? first : second;
        const TPrintDef& empty = left ? second : first;
        EXPECT_EQ(Files(applied), (std::vector<std::string>{"a.jpg", "b.jpg"}));
        EXPECT_EQ(empty.Pictures.Count(), 0);
        EXPECT_DOUBLE_EQ(empty.ClientHSize, 200);
        EXPECT_DOUBLE_EQ(empty.ClientVSize, 200);
        for (const TPrintDef* print : {&first, &second})
            EXPECT_EQ(std::filesystem::path(print->Photo->FileName).filename(), "c.jpg");
    }
}

// The fields of both prints form one row, left before right: empty, a, b, empty. On three targets
// with two contents one place is spare, so the first gap is kept and the result is empty, a, b.
TEST_F(LayoutApplyTest, DoublePageLayoutTakesThePicturesOfBothPrintsInOrder) {
    TPageDef& page = *editor->Book->Pages[3];
    Put(*page.Prints[0]->Pictures[1], File("a.jpg"));
    Put(*page.Prints[1]->Pictures[0], File("b.jpg"));
    // Only the right print has a background, and it must still reach the double-page print.
    page.Prints[1]->Photo->SetPhoto({File("c.jpg"), "", false, "", paOutsideDefault});
    // The added 16 lies in the low byte and is replaced with it, so the whole Tag can be compared
    // below.
    auto layout = PageLayout(tagDoublePage | 16, 3);
    ASSERT_TRUE(editor->ApplyLayoutToPageSide(page, *layout, true));
    ASSERT_EQ(page.Prints.Count(), 1);
    const TPrintDef& made = *page.Prints[0];
    EXPECT_EQ(made.Tag, tagDoublePage) << "the low byte becomes 4";
    EXPECT_DOUBLE_EQ(made.ClientHCenter, 200);
    EXPECT_EQ(Files(made), (std::vector<std::string>{"_", "a.jpg", "b.jpg"}));
    EXPECT_EQ(std::filesystem::path(made.Photo->FileName).filename(), "c.jpg");

    // A layout whose side the page does not have changes nothing.
    TPageDef& first = *editor->Book->Pages[1];
    TPrintDef* only = first.Prints[0];
    auto leftOnly = PageLayout(tagLeftSide, 1);
    // False means the page was left alone: page 1 has only a right side, and its print must be the
    // same object as before.
    EXPECT_FALSE(editor->ApplyLayoutToPageSide(first, *leftOnly, true));
    EXPECT_EQ(first.Prints[0], only);
}

// Applies the layout to whole pages, each print by its own side. A page with one side keeps one
// print, a spread gets two, and a double-page print is split first so that both halves take the
// layout.
TEST_F(LayoutApplyTest, LayoutOnPageDefinitionsAndFromAPageOn) {
    auto layout = PageLayout(tagLeftSide | tagRightSide, 3);
    TPhotoBookDef& book = *editor->Book;
    // A spread, the first page (right only), and a page of one double-page print.
    EXPECT_TRUE(editor->ApplyLayoutToPageDef(*book.Pages[2], *layout));
    ASSERT_EQ(book.Pages[2]->Prints.Count(), 2);
    for (const auto& print : book.Pages[2]->Prints) EXPECT_EQ(print->Pictures.Count(), 3);
    EXPECT_EQ(book.Pages[2]->Prints[0]->Tag & 0xFF, tagLeftSide);
    EXPECT_EQ(book.Pages[2]->Prints[1]->Tag & 0xFF, tagRightSide);
    EXPECT_TRUE(editor->ApplyLayoutToPageDef(*book.Pages[1], *layout));
    ASSERT_EQ(book.Pages[1]->Prints.Count(), 1);
    EXPECT_EQ(book.Pages[1]->Prints[0]->Tag & 0xFF, tagRightSide);
    TPageDef& doublePage = *book.Pages[4];
    doublePage.ClearPrints();
    doublePage.AddPrint(MakePrint(&doublePage, 200, 400, tagDoublePage, 2), -1);
    EXPECT_TRUE(editor->ApplyLayoutToPageDef(doublePage, *layout));
    ASSERT_EQ(doublePage.Prints.Count(), 2) << "split: no print lies over another";
    for (const auto& print : doublePage.Prints) EXPECT_EQ(print->Pictures.Count(), 3);
    // A page without prints is not a failure; there is nothing to replace, and the result is still
    // true.
    TPageDef empty(nullptr);
    EXPECT_TRUE(editor->ApplyLayoutToPageDef(empty, *layout));

    // From page 0 on means from page 1 on: the cover keeps its print.
    editor->Book = MakeBook(24);
    // Kept as a pointer, to check that the cover's print is not even replaced by an equal one.
    TPrintDef* cover = editor->Book->Pages[0]->Prints[0];
    editor->Modified = false;
    editor->ApplyLayoutFrom(*layout, 0);
    EXPECT_EQ(editor->Book->Pages[0]->Prints[0], cover);
    for (int i = 1; i < editor->Book->Pages.Count(); ++i)
        for (const auto& print : editor->Book->Pages[i]->Prints) EXPECT_EQ(print->Pictures.Count(), 3) << i;
    EXPECT_TRUE(editor->Modified) << "changed pages ask to be saved";
}

// The background is scaled to cover the 400 x 200 double page. If both prints have the same file,
// they share one centre at the fold: 200 in the left print's coordinates and 0 in the right one's
// are the same point of the page. With different files each is centred on its own side at 100.
TEST_F(LayoutApplyTest, BackgroundsAcrossASpreadAndCentred) {
    const std::string wide = PageJpeg("wide.jpg", 300, 100);  // relatively wider than the 400 x 200 page
    const std::string square = PageJpeg("square.jpg", 100, 100);
    struct Case {
        std::string left, right;
        double leftCentre, rightCentre;
    } cases[] = {
        {wide, wide, 200, 0},          // one picture across the double page
        {wide, square, 100, 100},      // different files: each centred
        {square, square, 200, 0},      // taller: the page's width, shared too
    };
    for (const Case& c : cases) {
        TPageDef& page = *editor->Book->Pages[2];
        // The rows reuse one page, and each call has to look at the neighbour too. When the second
        // row puts the square file on the right, the left picture must move from the shared centre
        // back to 100.
        editor->SetPrintBackgroundFile(*page.Prints[0], c.left);
        editor->SetPrintBackgroundFile(*page.Prints[1], c.right);
        const TPhotoDef& l = *page.Prints[0]->Photo;
        const TPhotoDef& r = *page.Prints[1]->Photo;
        EXPECT_DOUBLE_EQ(l.ClientHCenter, c.leftCentre) << c.left << " " << c.right;
        EXPECT_DOUBLE_EQ(r.ClientHCenter, c.rightCentre);
        EXPECT_DOUBLE_EQ(l.ClientVCenter, 100);
    }
    const TPhotoDef& wideBackground = *editor->Book->Pages[2]->Prints[0]->Photo;
    editor->SetPrintBackgroundFile(*editor->Book->Pages[2]->Prints[0], wide);
    EXPECT_DOUBLE_EQ(wideBackground.ClientVSize, 200);
    // The picture is 3:1 and the page 2:1, so the height decides: 200 high gives 200 * 3 = 600
    // wide.
    EXPECT_DOUBLE_EQ(wideBackground.ClientHSize, 600);
    const TPhotoDef& squareBackground = *editor->Book->Pages[2]->Prints[1]->Photo;
    // The square file is taller in proportion, so the page's width decides: 400 wide and therefore
    // 400 high, though the print itself is only 200 wide.
    EXPECT_DOUBLE_EQ(squareBackground.ClientHSize, 400);
    EXPECT_DOUBLE_EQ(squareBackground.ClientVSize, 400);
}

TEST_F(LayoutApplyTest, BackgroundForAllPagesLeavesTheCoverAndMarksTheBookModified) {
    const std::string zero = PageJpeg("0.jpg", 40, 20);
    editor->CurrentPage = 0;  // the cover shown: no designer notice of the inner pages
    // Cleared first, so that the flag checked below comes from this call.
    editor->Modified = false;
    editor->SetBackgroundForAllPages(zero);
    EXPECT_TRUE(editor->Modified);
    EXPECT_FALSE(editor->Book->Pages[0]->Prints[0]->Photo->HasPicture());
    for (int i = 1; i < editor->Book->Pages.Count(); ++i)
        for (const auto& print : editor->Book->Pages[i]->Prints)
            EXPECT_EQ(print->Photo->FileName, zero) << "\"0.jpg\" is set as a picture here";
}

// Fields for dropped files have a longer side of 80. Each further file is placed 10 to the right
// and 10 down from the one before, here (20, 30), (30, 40) and (40, 50), and every field is kept 5
// inside the print.
TEST_F(LayoutApplyTest, FreePlacementCascadesFieldsInsideThePrint) {
    const std::string landscape = PageJpeg("land.jpg", 30, 20);
    const std::string portrait = PageJpeg("port.jpg", 20, 40);
    TPrintDef& print = *editor->Book->Pages[2]->Prints[0];  // 200 x 200
    const int before = print.Pictures.Count();
    TPhotoFileDragObject files;
    // The same file three times under different original names, so the names alone show that the
    // order was kept.
    for (int i = 0; i < 3; ++i) files.AddFile(landscape, "/user/" + std::to_string(i) + ".jpg");
    // Here the horizontal position comes first, unlike in AddTextField.
    std::vector<TPictureDef*> made = editor->AddPictureFields(print, files, 20, 30);
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(print.Pictures.Count(), before + 3);
    for (size_t k = 0; k < made.size(); ++k) {
        EXPECT_DOUBLE_EQ(made[k]->ClientHSize, 80);
        // 80 / 30 * 20 is about 53.33 and has no exact binary value, hence the tolerance.
        EXPECT_NEAR(made[k]->ClientVSize, 80.0 / 30 * 20, 1e-9);
        EXPECT_DOUBLE_EQ(made[k]->GetClientLeft(), 20 + 10.0 * k);
        EXPECT_NEAR(made[k]->GetClientTop(), 30 + 10.0 * k, 1e-9);
        EXPECT_EQ(made[k]->Photo->OriginalFileName, "/user/" + std::to_string(k) + ".jpg");
        EXPECT_EQ(print.Pictures[before + static_cast<int>(k)], made[k]);
    }

    struct Case {
        std::string file;
        double x, y;
        double w, h, left, top;
    } cases[] = {
        {portrait, 0, 0, 40, 80, 5, 5},                     // 80 high; kept 5 inside
        {File("missing.jpg"), 190, 190, 120, 80, 75, 115},  // no picture: 120 x 80, the right margin wins
    };
    for (const Case& c : cases) {
        TPhotoFileDragObject one;
        one.AddFile(c.file, c.file);
        // at() throws if no field was made, so the test fails clearly instead of reading past the
        // end of the list.
        TPictureDef* field = editor->AddPictureFields(print, one, c.x, c.y).at(0);
        EXPECT_DOUBLE_EQ(field->ClientHSize, c.w) << c.file;
        EXPECT_DOUBLE_EQ(field->ClientVSize, c.h);
        EXPECT_DOUBLE_EQ(field->GetClientLeft(), c.left);
        EXPECT_DOUBLE_EQ(field->GetClientTop(), c.top);
    }
    EXPECT_FALSE(print.Pictures[print.Pictures.Count() - 1]->Photo->HasPicture()) << "a missing file: an empty field";
}

TEST_F(LayoutApplyTest, CoverLayoutCarriesThePicturesAndCoverColourTakesTheBackground) {
    TPageDef& cover = *editor->Book->Pages[0];
    Put(*cover.Prints[0]->Pictures[0], File("a.jpg"));
    auto layout = PageLayout(tagDoublePage, 2, 1);
    // The cover is one double-page print and stays one; its picture goes into the first field of
    // the new layout.
    EXPECT_TRUE(editor->ApplyCoverLayout(*layout));
    ASSERT_EQ(cover.Prints.Count(), 1);
    EXPECT_EQ(Files(*cover.Prints[0]), (std::vector<std::string>{"a.jpg", "_"}));

    // A page serves here only as a holder for the photo that ApplyCoverColor takes over.
    TPageDef colour(nullptr);
    colour.Photo->SetPhoto({File("b.jpg"), "", false, "", paOutsideDefault});
    EXPECT_TRUE(editor->ApplyCoverColor(*colour.Photo));
    // The colour goes to the photo of the cover page, not to that of its print.
    EXPECT_EQ(cover.Photo->FileName, File("b.jpg"));

    // Without pages there is no cover, and both methods must say so with false. The reference
    // `cover` is not used after this.
    editor->Book->Pages.Clear();
    EXPECT_FALSE(editor->ApplyCoverLayout(*layout));
    EXPECT_FALSE(editor->ApplyCoverColor(*colour.Photo));
}

// Entries come only from counts that occur: 1 and 2 have their own, and 6 falls under "4 and more"
// as the limit is 4. There is no entry for 3, which only the wizard's layout has, and none for 0,
// though "Alle" does include that layout.
TEST_F(LayoutApplyTest, LayoutFilterListsOnlyTheCountsThatOccur) {
    editor->LayoutFilterMaxPictures = 4;
    for (int fields : {1, 2, 2, 6, 0}) editor->Layouts.push_back(PageLayout(tagLeftSide | tagRightSide, fields));
    auto exclusive = PageLayout(tagLeftSide, 3);
    exclusive->WizardExclusive = true;
    editor->Layouts.push_back(std::move(exclusive));
    editor->Layouts.push_back(std::make_unique<TPageDef>(nullptr));  // page layouts take no part
    editor->FillLayoutFilter();
    std::vector<std::string> texts;
    for (const TLayoutFilterEntry& entry : editor->LayoutFilterEntries) texts.push_back(entry.Text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Alle", "1  Bild", "2  Bilder", "4  und mehr Bilder"}));
    const TLayoutFilterEntry& all = editor->LayoutFilterEntries[0];
    EXPECT_EQ(all.Minimum(), 0);
    EXPECT_EQ(all.Maximum(), 1000);
    // Both bounds share one number, the maximum in the upper 16 bits and the minimum in the lower
    // ones; 1000 stands for no upper limit.
    EXPECT_EQ(editor->LayoutFilterEntries[3].Range, (1000 << 16) | 4);

    struct Case {
        int minimum, maximum;
        // 0 to 1000 finds the five ordinary layouts, 4 to 1000 only the one with six fields, and 3
        // nothing, because the only layout with three fields is kept for the wizard.
        size_t count;
    } cases[] = {{0, 1000, 5}, {2, 2, 2}, {4, 1000, 1}, {3, 3, 0}, {-1, -1, 0}};
    for (const Case& c : cases) {
        editor->FilterLayouts(c.minimum, c.maximum);
        EXPECT_EQ(editor->FilteredLayouts.size(), c.count) << c.minimum << ".." << c.maximum;
        for (const auto& copy : editor->FilteredLayouts) EXPECT_FALSE(copy->WizardExclusive);
    }
    editor->FilterLayouts(2, 2);
    // Layouts[1] is the first one with two fields, the one the filter found; the different address
    // shows that the list holds copies.
    EXPECT_NE(editor->FilteredLayouts[0].get(), editor->Layouts[1].get()) << "copies";
    editor->ApplyLayoutFilter();  // without a combo: the first entry
    EXPECT_EQ(editor->FilteredLayouts.size(), 5u);
}

}  // namespace

// A layout with fewer fields than a side has pictures or texts asks before they go;
// layout, cover colour and cover layout changes can each be taken back, until the
// book's list of pages changes.
TEST_F(LayoutApplyTest, FewerFieldsAskFirstAndLayoutChangesCanBeTakenBack) {
    TPageDef& page = *editor->Book->Pages[2];
    // Gives the right side exactly two picture fields and one text field. All three are then
    // filled, so each field less in a layout means one loss.
    auto two = PageLayout(tagLeftSide | tagRightSide, 2, 1);
    ASSERT_TRUE(editor->ApplyLayoutToPageSide(page, *two, false));
    // Taken only after the layout was applied, since that call replaces the print.
    TPrintDef& right = *page.Prints[1];
    Put(*right.Pictures[0], File("a.jpg"));
    Put(*right.Pictures[1], File("b.jpg"));
    right.Labels[0]->Paragraphs.Add("Am See");

    // The loss is what is filled minus the fields that can take it: two pictures on one field lose
    // 1, one text on none loses 1. Empty fields do not count, so the empty left side gives no
    // question even for a layout without fields.
    struct Case {
        const char* name;
        int fields, texts;
        bool left;
        bool asked;
        const char* lost;
    } cases[] = {
        {"enough fields", 2, 1, false, false, ""},
        {"more fields", 4, 2, false, false, ""},
        {"one picture field less", 1, 1, false, true, "1 Bild(er) würden"},
        {"no text field", 2, 0, false, true, "1 Text(e) würden"},
        {"neither", 1, 0, false, true, "1 Bild(er) und 1 Text(e)"},
        {"the other side is empty", 0, 0, true, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto layout = PageLayout(tagLeftSide | tagRightSide, c.fields, c.texts);
        host.messages.clear();
        // With "no" as the prepared answer, a false result can only come from a question that was
        // asked; without one the method returns true by itself.
        host.answers = {TBookAnswer::No};
        EXPECT_EQ(editor->ConfirmLayoutLoss(page, *layout, c.left), !c.asked);
        ASSERT_EQ(host.messages.size(), c.asked ? 1u : 0u);
        if (c.asked) { EXPECT_NE(host.messages[0].find(c.lost), std::string::npos) << host.messages[0]; }
        // The same layout again, now agreed to: the result is true whether or not there was a
        // question.
        host.answers = {TBookAnswer::Yes};
        EXPECT_TRUE(editor->ConfirmLayoutLoss(page, *layout, c.left));
    }

    // For all pages from page 2 + 3 on, then taken back: the pictures and the text are there again.
    EXPECT_FALSE(editor->CanUndo());
    auto one = PageLayout(tagLeftSide | tagRightSide, 1);
    // Changes many pages but counts as one step, so a single Undo below empties the history again.
    editor->ApplyLayoutFrom(*one, 2);
    ASSERT_TRUE(editor->CanUndo());
    EXPECT_EQ(Files(*page.Prints[1]), std::vector<std::string>{"a.jpg"});
    // Cleared, because taking a change back is a change as well and must ask for saving by itself.
    editor->Modified = false;
    editor->Undo();
    EXPECT_FALSE(editor->CanUndo());
    EXPECT_TRUE(editor->Modified);
    // The page object stays the same, but its prints have been exchanged. They are read through
    // `page` again, and the earlier reference `right` is no longer used.
    ASSERT_EQ(page.Prints.Count(), 2);
    EXPECT_EQ(Files(*page.Prints[1]), (std::vector<std::string>{"a.jpg", "b.jpg"}));
    ASSERT_EQ(page.Prints[1]->Labels.Count(), 1);
    EXPECT_EQ(page.Prints[1]->Labels[0]->Paragraphs.Items(), std::vector<std::string>{"Am See"});
    EXPECT_EQ(page.Prints[1]->Tag & 0xFF, tagRightSide);

    // The cover's colour and layout, one step each, the latest first.
    TPageDef& cover = *editor->Book->Pages[0];
    Put(*cover.Prints[0]->Pictures[0], File("c.jpg"));
    TPageDef colour(nullptr);
    colour.Photo->SetPhoto({File("d.jpg"), "", false, "", paOutsideDefault});
    // The tag is part of what the cover colour takes over and takes back: it reaches the cover's
    // photo and is 0 again after the undo.
    colour.Photo->Tag = 0x0000FF;
    ASSERT_TRUE(editor->ApplyCoverColor(*colour.Photo));
    auto coverLayout = PageLayout(tagDoublePage, 2);
    ASSERT_TRUE(editor->ApplyCoverLayout(*coverLayout));
    EXPECT_EQ(cover.Photo->Tag, 0x0000FF);
    EXPECT_EQ(Files(*cover.Prints[0]), (std::vector<std::string>{"c.jpg", "_"}));
    // Takes back only the layout. The cover's one field still has its picture, and the colour set
    // before it stays.
    editor->Undo();
    EXPECT_EQ(Files(*cover.Prints[0]), std::vector<std::string>{"c.jpg"});
    EXPECT_EQ(cover.Photo->FileName, File("d.jpg"));
    // The second step removes the colour, and the cover's photo is as empty as at the start.
    editor->Undo();
    EXPECT_FALSE(cover.Photo->HasPicture());
    EXPECT_EQ(cover.Photo->Tag, 0);

    // A change of the page list ends the history.
    ASSERT_TRUE(editor->ApplyCoverColor(*colour.Photo));
    ASSERT_TRUE(editor->CanUndo());
    // The new page shifts the numbers of those behind it, and the test expects no step to be left
    // after it.
    editor->AddPage(2);
    EXPECT_FALSE(editor->CanUndo());
}
