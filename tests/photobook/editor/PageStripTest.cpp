// The editor's page strip and the decoration of the designer's page: captions,
// reordering by drag, page status with its overlay and tip, the designer's
// drawing as the current page's thumbnail, and the spine, frame and binding
// checked by their pixels.
#include "core/FileUtils.h"
#include "photobook/designer/ProductDesigner.h"
#include "photobook/editor/PageThumbView.h"
#include "pictures/dragdrop/DragObjects.h"
#include "tests/common/EventWaits.h"
#include "tests/photobook/editor/BookEditorSupport.h"
#include "ui/XVResource.h"

#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

using namespace booktest;
namespace fs = std::filesystem;

namespace {

// The variable exists so that its initialiser registers the reset at program start. The fixture's
// TearDown leaves the rating hook alone, and one test stores a lambda there that refers to its
// local variables, so the hook has to be cleared here. A drag that a failed test left running is
// cancelled too, if there is a drag manager at all.
const bool resetPageStrip = testsupport::AddStateReset([] {
    if (DragManagerExists()) GetDragManager().CancelDrag();
    PBPrintQualityRating = nullptr;
});

// Without a border colour the default QColor is invalid and the picture stays plain; otherwise the
// outermost pixel on all four sides is recoloured. Missing folders are created, so a test can name
// a path below a data folder that is still empty.
void WriteBitmap(const fs::path& file, int w, int h, QColor color, QColor border = QColor()) {
    fs::create_directories(file.parent_path());
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(color);
    if (border.isValid())
        for (int x = 0; x < w; ++x)
            for (int y = 0; y < h; ++y)
                if (x == 0 || y == 0 || x == w - 1 || y == h - 1) image.setPixelColor(x, y, border);
    EXPECT_TRUE(image.save(QString::fromStdString(file.string()), "BMP"));
}

// Runs the editor on a book built in memory, without loading one through the host. Open builds the
// strip, the editor and, on request, the designer, and connects them; the helpers then compare the
// strip with the book by page identity. Bitmaps a test wants to see used must be written before
// Open, which loads them, and strip, designer and editor are torn down in the reverse of their
// dependency.
class PageStripTest : public ::testing::Test {
protected:
    void SetUp() override {
        data = testsupport::DataFolder();
        std::string withDelimiter;
        RegisterPathPlaceholder(withDelimiter, "{Data}", data.string());
        ResourceManager().SetDataFolderResolver([this](const std::string&) { return data.string() + "/"; });
        ResourceManager().UpdateFolders();
        PhotoBookData() = TPhotoBookData();
        PhotoBookData().Product = family.product;
        picture = PictureFile();
    }
    void TearDown() override {
        // The editor holds plain pointers to the designer and the strip, so it is destroyed before
        // them.
        editor.reset();
        designer.reset();
        strip.reset();
        ResourceManager().Reset();
        PhotoBookData() = TPhotoBookData();
    }

    // An editor of a book of `pages` with the strip attached (and the designer when asked).
    void Open(int pages, bool withDesigner = false) {
        // A test may call Open several times, and the old editor still points at the strip that
        // the next line replaces.
        editor.reset();
        strip = std::make_unique<TPageThumbView>();
        strip->SetArrangement(iaTop);
        strip->resize(1200, 110);
        // Without the flag the designer is not created, so in a fresh fixture the editor is handed
        // a null pointer and works with the strip alone.
        if (withDesigner) {
            designer = std::make_unique<TProductDesigner>();
            designer->SetExtraSpace(8);
            designer->resize(600, 360);
        }
        editor = std::make_unique<TPhotoBookBase>(host);
        editor->PriceListFunction = family.Prices();
        // The book is assigned before the views are connected and prepared, because the strip's
        // items are built from its pages.
        editor->Book = MakeBook(pages);
        editor->PageThumbWidth = 80;
        editor->PageThumbHeight = 40;
        editor->PageThumbView = strip.get();
        editor->Designer = designer.get();
        // Reads the frame files as they are at this moment; files written after Open have no
        // effect on the frame.
        editor->LoadPageFrameBitmaps();
        editor->ConnectViews();
        editor->PrepareViews();
    }
    std::vector<std::string> Captions() const {
        std::vector<std::string> captions;
        for (int i = 0; i < strip->Count(); ++i) captions.push_back(strip->Item(i)->Caption);
        return captions;
    }
    // The strip's items show the book's pages in order.
    void ExpectStripFollowsBook() {
        // The count is asserted first since the loop indexes both lists with the same number. A
        // failure here leaves just this helper, and the calling test goes on.
        ASSERT_EQ(strip->Count(), editor->Book->Pages.Count());
        for (int i = 0; i < strip->Count(); ++i)
            EXPECT_EQ(strip->ItemDef(strip->Item(i)), editor->Book->Pages[i]) << i;
    }
    QPoint ItemCentre(int index) const {
        // ImageRect is in the coordinates of the scrolled content; subtracting the scroll offset
        // gives a point in the viewport, where mouse and help events are sent.
        return strip->ImageRect(strip->Item(index)).center() - strip->ScrollOffset();
    }

    fs::path data;
    BookFamily family;
    RecordingHost host;
    std::string picture;
    // Members are destroyed in reverse order, so having the strip and the designer ahead of the
    // editor keeps the editor's pointers valid even without TearDown.
    std::unique_ptr<TPageThumbView> strip;
    std::unique_ptr<TProductDesigner> designer;
    std::unique_ptr<TPhotoBookBase> editor;
};

TEST_F(PageStripTest, CaptionsOfA24PageBook) {
    Open(24);
    // A book of 24 pages has 14 strip entries: the cover, page 1, eleven double pages from 2 + 3
    // to 22 + 23, and page 24. The double page at index i therefore starts with page 2i - 2, so
    // index 3 is 4 + 5 and index 6 is 10 + 11.
    std::vector<std::string> expected = {"Umschlag", "1"};
    for (int i = 2; i <= 22; i += 2) expected.push_back(std::to_string(i) + " + " + std::to_string(i + 1));
    expected.push_back("24");
    EXPECT_EQ(Captions(), expected);
    ExpectStripFollowsBook();
    EXPECT_EQ(strip->GetSelectedIndex(), 0);
    EXPECT_EQ(editor->CurrentPage, 0);
}

TEST_F(PageStripTest, ReorderingByDrop) {
    // A page lands in front of the one it is dropped on. Moving forward, its own removal shifts
    // the target down by one, so 3 onto 6 ends at 5 and 3 onto 4 stays at 3; moving backward there
    // is no shift, so 6 onto 3 ends at 3. Index 13 is the single last page, which must stay last,
    // hence 12.
    struct Case {
        const char* name;
        int from, over;
        bool accepted;
        int landsAt;  // -1: nothing changes
    } cases[] = {
        {"4 + 5 onto 10 + 11 lands before it", 3, 6, true, 5},
        {"onto its own position", 3, 3, true, -1},
        {"onto the next position", 3, 4, true, -1},
        {"10 + 11 onto 4 + 5", 6, 3, true, 3},
        {"onto the last page: before it", 3, 13, true, 12},
        {"onto 2 + 3 at the front", 6, 2, true, 2},
        {"onto page 1", 3, 1, false, -1},
        {"onto the cover", 3, 0, false, -1},
        {"nowhere", 3, -1, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new book for each case, so that the indices in the table refer to the original order.
        Open(24);
        TPhotoBookDef& book = *editor->Book;
        // The pointers identify the pages after the move; reordering changes their places in the
        // list but keeps the objects.
        std::vector<TPageDef*> before;
        for (const auto& page : book.Pages) before.push_back(page.get());
        std::unique_ptr<TPageDragObject> drag = editor->PageStripStartDrag(c.from);
        ASSERT_TRUE(drag);
        EXPECT_EQ(drag->PageDef, before[static_cast<size_t>(c.from)]);
        EXPECT_EQ(editor->PageStripDragOver(drag.get(), c.over), c.accepted);
        // A refused position must also take away the drop mark, so -1 is expected there.
        EXPECT_EQ(strip->DropIndex(), c.accepted ? c.over : -1);
        // The drop is carried out for refused positions as well, to show that it checks the target
        // itself and does not rely on the drag-over answer.
        editor->PageStripDrop(drag.get(), c.over);
        EXPECT_EQ(strip->DropIndex(), -1);
        if (c.landsAt < 0) {
            for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(book.Pages[static_cast<int>(i)], before[i]) << i;
            // A drop that is accepted but leaves the page where it was must not mark the book as
            // changed.
            EXPECT_FALSE(editor->Modified);
        } else {
            EXPECT_EQ(book.Pages[c.landsAt], before[static_cast<size_t>(c.from)]);
            EXPECT_EQ(book.Pages.Count(), static_cast<int>(before.size()));
            EXPECT_EQ(editor->CurrentPage, c.landsAt);
            EXPECT_EQ(strip->GetSelectedIndex(), c.landsAt);
            EXPECT_TRUE(editor->Modified);
        }
        ExpectStripFollowsBook();
    }
}

TEST_F(PageStripTest, CoverFirstAndLastPageCannotBeDragged) {
    Open(24);
    // In a 24-page book these are the cover, page 1 and page 24; 2 and 12 below are the first and
    // last double pages, the outer limits of what can move.
    for (int fixed : {0, 1, 13}) EXPECT_FALSE(editor->PageStripStartDrag(fixed)) << fixed;
    for (int movable : {2, 12}) EXPECT_TRUE(editor->PageStripStartDrag(movable)) << movable;
    // Dragged picture files follow other rules than a dragged page: the cover accepts them, and
    // just a position outside the pages is refused.
    TPhotoFileDragObject files;
    files.AddFile(picture, picture);
    EXPECT_TRUE(editor->PageStripDragOver(&files, 0)) << "pictures go onto any page";
    EXPECT_FALSE(editor->PageStripDragOver(&files, -1));
}

TEST_F(PageStripTest, APageDraggedWithTheMouseMovesInTheBook) {
    Open(24);
    strip->show();
    QApplication::processEvents();
    TPageDef* moved = editor->Book->Pages[3];
    QWidget* viewport = strip->viewport();
    const QPoint start = ItemCentre(3);
    // The press selects the page; the drag starts once the mouse has moved.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(start), QPointF(viewport->mapToGlobal(start)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &press);
    EXPECT_EQ(editor->CurrentPage, 3);
    // A few pixels more than Qt's drag distance, so that the move counts as the start of a drag
    // and not as a shaky click.
    const QPoint away = start + QPoint(QApplication::startDragDistance() + 5, 0);
    // A move event names no button of its own; the held left button is reported in the button
    // state, as Qt does for real mouse moves.
    QMouseEvent move(QEvent::MouseMove, QPointF(away), QPointF(viewport->mapToGlobal(away)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    ASSERT_TRUE(GetDragManager().Dragging());
    // From here the drag manager is driven directly, with global positions, because a drag in
    // progress is no longer steered by events sent to the strip.
    GetDragManager().DragTo(viewport->mapToGlobal(ItemCentre(6)));
    EXPECT_EQ(strip->DropIndex(), 6);
    GetDragManager().DragDone(true);
    EXPECT_FALSE(GetDragManager().Dragging());
    // The page came from index 3 and was dropped on index 6, so it ends up at 5, one lower because
    // of its own removal.
    EXPECT_EQ(editor->Book->Pages[5], moved);
    EXPECT_EQ(strip->DropIndex(), -1);
    ExpectStripFollowsBook();
}

TEST_F(PageStripTest, PicturesDroppedOnAPageFillItAndTheFollowingPages) {
    Open(24);
    TPhotoFileDragObject files;
    // All six entries use the same existing picture but carry different original names, which
    // makes it possible to tell below which file went where.
    for (int i = 0; i < 6; ++i) files.AddFile(picture, "/user/" + std::to_string(i) + ".jpg");
    editor->PageStripDrop(&files, 4);
    EXPECT_EQ(PlacedPictures(*editor->Book), 6);
    EXPECT_TRUE(IsPageEmpty(*editor->Book->Pages[3]));
    EXPECT_FALSE(IsPageEmpty(*editor->Book->Pages[4]));
    EXPECT_FALSE(IsPageEmpty(*editor->Book->Pages[5]));
    // The files are placed in order: four go onto the page at index 4, and the fifth and sixth
    // fill the first print of the next one, so the last name sits in its second field.
    EXPECT_EQ(editor->Book->Pages[5]->Prints[0]->Pictures[1]->Photo->OriginalFileName, "/user/5.jpg");
    EXPECT_TRUE(editor->Modified);
}

TEST_F(PageStripTest, PageNumbersAreRightAtOnceAfterAReorder) {
    FixedMeasurer measurer;
    Open(24);
    TPhotoBookDef& book = *editor->Book;
    book.HasPageNumbers = true;
    // The elements defined here belong to the document as a whole; stamping copies them onto the
    // prints as labels marked Generated, and those are what the test reads.
    book.DocumentElements = std::make_unique<TPrintDef>(nullptr);
    auto number = std::make_unique<TLabelDef>(book.DocumentElements.get());
    SetRect(*number, 100, 190, 60, 15);
    number->Tag = tagPageNumber | tagLeftSide | tagRightSide;
    number->Paragraphs.Add("{lPageNo}{rPageNo}");
    book.DocumentElements->AddLabel(std::move(number), -1);
    for (const auto& page : book.Pages) page->StampDocumentElements();
    // Returns an empty string when the print has no generated label and a dash when the label has
    // no lines, so a failure shows which of the two it was.
    auto numberOf = [&](int page, int print) {
        for (const auto& label : book.Pages[page]->Prints[print]->Labels)
            if (label->Generated) return label->Lines.empty() ? std::string("-") : label->Lines[0];
        return std::string();
    };
    ASSERT_EQ(numberOf(4, 0), "6");
    EXPECT_TRUE(editor->MovePage(3, 6));
    // The numbers belong to the positions, not to the pages that moved: index 3 starts with 4,
    // index 4 with 6, and so on. Checking right after the move shows that no further step is
    // needed to renumber.
    const std::pair<int, const char*> expected[] = {{3, "4"}, {4, "6"}, {5, "8"}, {6, "10"}};
    for (auto [page, left] : expected) EXPECT_EQ(numberOf(page, 0), left) << page;
    // The second print of a double page is its right half, so at index 5 it carries 9 next to the
    // 8 on the left.
    EXPECT_EQ(numberOf(5, 1), "9");
}

TEST_F(PageStripTest, TheWarningOverlayAndTheTipComeAndGo) {
    FixedMeasurer measurer;
    // Has to exist before Open, since the editor picks up its bitmaps from the data folder.
    WriteBitmap(data / "Images" / "PageThumbWarning.bmp", 12, 12, Qt::red);
    Open(24);
    strip->show();
    TPhotoBookDef& book = *editor->Book;
    TPageDef& page = *book.Pages[3];
    FillPrint(*page.Prints[0], picture);
    int rating = 4;
    // The hook refers to the local variable, so the test can turn the picture from poor (4) to
    // good (0) later without installing another function.
    PBPrintQualityRating = [&](int64_t, int64_t, double, int32_t, int32_t, int) { return rating; };
    auto label = std::make_unique<TLabelDef>(page.Prints[1]);
    SetRect(*label, 100, 100, 20, 6);
    // The plain pointer is taken before ownership passes to the print, because the label is still
    // changed and checked afterwards.
    TLabelDef* text = label.get();
    page.Prints[1]->AddLabel(std::move(label), -1);
    // The field is just 20 x 6, far too small for this sentence, and UpdateLines is what works out
    // the overflow that the page status reports.
    text->Paragraphs.Add("Ein Text, der nicht in sein Feld passt, und noch mehr");
    text->UpdateLines();
    ASSERT_TRUE(text->Overflow);

    editor->UpdateAllPageStatus();
    ASSERT_GE(editor->PageWarningIndex(), 0);
    // An item stores the number of an overlay slot, here 1, and the image list maps that slot to
    // the image holding the warning. The two numbers must not be mixed up.
    EXPECT_EQ(strip->LargeImages().OverlayImage(1), editor->PageWarningIndex());
    EXPECT_EQ(strip->Item(3)->OverlayIndex, 1);
    EXPECT_EQ(strip->Item(2)->OverlayIndex, -1);
    // With both problems present the picture line comes before the text line, and no line break
    // follows the last one.
    EXPECT_EQ(editor->PageThumbViewInfoTip(3),
              "Auf dieser Seite gibt es folgende Probleme: \r\nBilder in geringer Qualität sind vorhanden.\r\nText "
              "wurde abgeschnitten.");
    EXPECT_EQ(editor->PageThumbViewInfoTip(2), "");
    // The warning shows over the thumbnail, the rest of the overlay lets the thumbnail through.
    const QImage shown = strip->viewport()->grab().toImage();
    const QRect image = strip->ImageRect(strip->Item(3)).translated(-strip->ScrollOffset());
    EXPECT_EQ(shown.pixelColor(image.topLeft() + QPoint(3, 3)), QColor(Qt::red));
    // Magenta stands for the transparent part of the overlay; it must not turn up in the corner
    // that the 12 x 12 warning does not reach.
    EXPECT_NE(shown.pixelColor(image.bottomRight() - QPoint(3, 3)), QColor(0xFF, 0x00, 0xFF));
    const QRect other = strip->ImageRect(strip->Item(2)).translated(-strip->ScrollOffset());
    EXPECT_NE(shown.pixelColor(other.topLeft() + QPoint(3, 3)), QColor(Qt::red));

    // Only the text cut: one line; the designer's change refreshes the current page.
    rating = 0;
    // DesignerChanged looks at the current page, so the page whose rating has changed must be made
    // current first.
    editor->CurrentPage = 3;
    editor->DesignerChanged();
    EXPECT_TRUE(editor->Modified);
    EXPECT_EQ(editor->PageThumbViewInfoTip(3), "Auf dieser Seite gibt es folgende Probleme: \r\nText wurde abgeschnitten.");
    // Without text nothing can overflow, and as the picture is rated 0 by now, both reasons for
    // the warning are gone.
    text->Paragraphs.Clear();
    text->UpdateLines();
    editor->DesignerChanged();
    EXPECT_EQ(strip->Item(3)->OverlayIndex, -1);
    EXPECT_EQ(editor->PageThumbViewInfoTip(3), "");
}

TEST_F(PageStripTest, TheStripsTipIsThePagesProblemText) {
    Open(24);
    strip->show();
    QApplication::processEvents();
    FillPrint(*editor->Book->Pages[2]->Prints[0], picture);
    PBPrintQualityRating = [](int64_t, int64_t, double, int32_t, int32_t, int) { return 4; };
    editor->UpdateAllPageStatus();
    std::vector<std::string> asked;
    // The editor's handler is copied before the wrapper replaces it; the wrapper calls the copy,
    // since calling the member would make it call itself.
    auto tip = strip->OnInfoTip;
    strip->OnInfoTip = [&](int index) {
        asked.push_back(std::to_string(index));
        return tip(index);
    };
    for (int index : {2, 3}) {
        const QPoint at = ItemCentre(index);
        QHelpEvent help(QEvent::ToolTip, at, strip->viewport()->mapToGlobal(at));
        QApplication::sendEvent(strip->viewport(), &help);
    }
    // One request per help event is expected, also for the page without problems, whose text is
    // simply empty.
    EXPECT_EQ(asked, (std::vector<std::string>{"2", "3"}));
    EXPECT_NE(tip(2).find("Bilder in geringer Qualität"), std::string::npos);
    EXPECT_EQ(tip(3), "");
}

TEST_F(PageStripTest, WithoutTheWarningBitmapTheTipStaysAndNoOverlayIsDrawn) {
    Open(24);
    FillPrint(*editor->Book->Pages[2]->Prints[0], picture);
    // 3 is the mildest rating that still counts as poor, so this also covers the boundary.
    PBPrintQualityRating = [](int64_t, int64_t, double, int32_t, int32_t, int) { return 3; };
    editor->UpdateAllPageStatus();
    // Open ran without the bitmap in the data folder, so there is no image for the overlay slot to
    // refer to, while the tip is made from the page status alone.
    EXPECT_EQ(editor->PageWarningIndex(), -1);
    EXPECT_EQ(strip->LargeImages().OverlayImage(1), -1);
    EXPECT_EQ(editor->PageThumbViewInfoTip(2),
              "Auf dieser Seite gibt es folgende Probleme: \r\nBilder in geringer Qualität sind vorhanden.");
}

TEST_F(PageStripTest, PageCountChangesKeepTheStripAndTheSelectionInStep) {
    Open(48, true);
    editor->PriceModel = 1;
    designer->show();
    // A 48-page book has 26 strip entries, and index 20 is a double page that the 24-page book
    // with its 14 entries no longer has. The selection must therefore fall back to the last index,
    // 13.
    strip->SetSelectedIndex(20);
    ASSERT_EQ(editor->CurrentPage, 20);
    EXPECT_EQ(designer->GetPageDef(), editor->Book->Pages[20]);
    editor->ChangePageCount(TPhotobookSize(24, 0, 24), -1);
    ASSERT_EQ(editor->Book->GetPageCount(), 24);
    ExpectStripFollowsBook();
    EXPECT_EQ(editor->CurrentPage, 13) << "the page that ends the smaller book";
    EXPECT_EQ(strip->GetSelectedIndex(), 13);
    EXPECT_EQ(designer->GetPageDef(), editor->Book->Pages[13]);
    EXPECT_EQ(Captions().back(), "24");

    editor->ActionPageAddExecute();  // on the last page: a double page before it
    ExpectStripFollowsBook();
    // The new double page takes index 13, and the single last page moves on to index 14 and
    // becomes page 26.
    EXPECT_EQ(Captions()[13], "24 + 25");
    EXPECT_EQ(Captions().back(), "26");
    EXPECT_EQ(designer->GetPageDef(), editor->Book->Pages[editor->CurrentPage]);
}

TEST_F(PageStripTest, SelectingAPageShowsItInTheDesignerWithItsEmptyText) {
    Open(24, true);
    designer->show();
    EXPECT_EQ(designer->GetPageDef(), editor->Book->Pages[0]);
    EXPECT_EQ(designer->LabelArea_EmptyText, "Ihr Titel");
    int changes = 0;
    // Installed after Open, so the counter covers the one selection below and not the page shown
    // at the start.
    editor->OnPageChanged = [&] { ++changes; };
    strip->SetSelectedIndex(4);
    EXPECT_EQ(editor->CurrentPage, 4);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(designer->GetPageDef(), editor->Book->Pages[4]);
    EXPECT_EQ(designer->LabelArea_EmptyText, "Ihr Text");
    const std::vector<TAreaDef*> queue = strip->ThumbGen()->Queue();
    // The generator may already have worked off its queue by now, so the order can be checked only
    // while something is waiting.
    if (!queue.empty()) { EXPECT_EQ(queue.front(), editor->Book->Pages[0]) << "the old page first"; }
}

// Pixels of the designer showing page 2 + 3, at the page area's vertical middle.
struct Decorated {
    QImage image;
    QRect page;  // the page area in the designer
};

Decorated PaintDesigner(TProductDesigner& designer) {
    // Showing the designer and handling the pending events lets its layout settle before the
    // picture is taken and the page area's position is read.
    designer.show();
    QApplication::processEvents();
    return {designer.grab().toImage(), designer.PageArea()->geometry()};
}

TEST_F(PageStripTest, WithoutOverlaysTheSpineIsDrawnAtTheMiddle) {
    Open(24, true);
    strip->SetSelectedIndex(2);
    const Decorated shot = PaintDesigner(*designer);
    const int y = shot.page.top() + shot.page.height() / 2;
    const int middle = shot.page.left() + shot.page.width() / 2;
    // The spine is three pixels wide, black with a grey line on either side; at a distance of 3
    // pixels the page itself has to show again.
    const QColor grey(0x80, 0x80, 0x80), black(0, 0, 0);
    EXPECT_EQ(shot.image.pixelColor(middle - 1, y), grey);
    EXPECT_EQ(shot.image.pixelColor(middle, y), black);
    EXPECT_EQ(shot.image.pixelColor(middle + 1, y), grey);
    EXPECT_NE(shot.image.pixelColor(middle + 3, y), grey);
    EXPECT_NE(shot.image.pixelColor(middle - 3, y), grey);
    // The spine runs over the page's whole height.
    EXPECT_EQ(shot.image.pixelColor(middle, shot.page.top()), black);
    // QRect's bottom is the last row inside the page, so no pixel has to be subtracted.
    EXPECT_EQ(shot.image.pixelColor(middle, shot.page.bottom()), black);
}

TEST_F(PageStripTest, FrameBindingAndOverlayAroundThePage) {
    const char* corners[] = {"LT", "RT", "LB", "RB"};
    // The frame is put together from four corners, four borders and a middle piece for the top.
    // Each kind has its own colour, so a single pixel tells which piece was drawn where, and all
    // are 6 pixels high, which gives the frame size checked after Open.
    for (const char* c : corners)
        WriteBitmap(data / "BackGrounds" / (std::string("Photobook_") + c + "Corner.bmp"), 6, 6, Qt::blue);
    for (const char* b : {"L", "R", "T", "B"})
        WriteBitmap(data / "BackGrounds" / (std::string("Photobook_") + b + "Border.bmp"), 6, 6, Qt::green);
    WriteBitmap(data / "BackGrounds" / "Photobook_TMid.bmp", 4, 6, Qt::yellow);
    Open(24, true);
    EXPECT_EQ(editor->PageFrameWidth(), 6);
    EXPECT_EQ(editor->PageFrameHeight(), 6);
    // A binding 10 x 100 px drawn as tall as the page, centred on the spine; a page overlay.
    QImage binding(10, 100, QImage::Format_ARGB32);
    binding.fill(QColor(255, 0, 0));
    editor->BookBinding = binding;
    QImage overlay(20, 20, QImage::Format_ARGB32);
    // The overlay is transparent except for one pixel at its left edge, so it does not hide the
    // binding in the middle.
    overlay.fill(QColor(0, 0, 0, 0));
    overlay.setPixelColor(0, 10, QColor(0, 128, 0));
    editor->PageOverlay = overlay;
    strip->SetSelectedIndex(2);
    const Decorated shot = PaintDesigner(*designer);
    const QRect page = shot.page;
    const int y = page.top() + page.height() / 2;
    EXPECT_EQ(shot.image.pixelColor(page.left() - 6, page.top() - 6), QColor(Qt::blue)) << "the top-left corner";
    // The right and bottom coordinates are the last ones inside the page, so adding 6 reaches the
    // outermost pixel of the corner, just as subtracting 6 does at the top left.
    EXPECT_EQ(shot.image.pixelColor(page.right() + 6, page.bottom() + 6), QColor(Qt::blue));
    EXPECT_EQ(shot.image.pixelColor(page.left() - 3, y), QColor(Qt::green)) << "the left border";
    EXPECT_EQ(shot.image.pixelColor(page.left() + 20, page.top() - 3), QColor(Qt::green)) << "the top border";
    EXPECT_EQ(shot.image.pixelColor(page.left() + page.width() / 2, page.top() - 3), QColor(Qt::yellow));
    // With an overlay there is no spine line, and the binding covers the middle.
    const int middle = page.left() + page.width() / 2;
    EXPECT_EQ(shot.image.pixelColor(middle, y), QColor(255, 0, 0));
    EXPECT_EQ(shot.image.pixelColor(middle, page.top() + 1), QColor(255, 0, 0));
    // The binding must stay a narrow strip: at 40 pixels from the spine it may not show, although
    // it was stretched to the page's height.
    EXPECT_NE(shot.image.pixelColor(middle + 40, y), QColor(255, 0, 0));
}

TEST_F(PageStripTest, TheThumbnailFollowsTheDesignersDrawing) {
    Open(24, true);
    strip->ThumbGen()->Stop();  // only the designer's copy reaches the images from here on
    designer->show();
    strip->SetSelectedIndex(3);
    ASSERT_EQ(editor->CurrentPage, 3);
    FillPage(*editor->Book->Pages[3], picture);  // dark green pictures
    // This merely requests a paint; the drawing and the copy into the thumbnail happen while
    // events are pumped below.
    designer->update();
    // Somewhere in the thumbnail the pictures' green shows, once the copy has followed the paints.
    auto green = [&] {
        // The image is looked up again on each call, so the count refers to the thumbnail as it is
        // now and not to an earlier copy.
        const QImage& image = strip->LargeImages().Image(strip->Item(3)->ImageIndex);
        int count = 0;
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y) {
                const QColor c = image.pixelColor(x, y);
                if (c.green() > 60 && c.red() < 40 && c.blue() < 40) ++count;
            }
        return count;
    };
    // Waits for the result and not for a fixed time: it ends as soon as more than 50 pixels are
    // green, and the count is printed if that does not happen within the limit.
    EXPECT_TRUE(testsupport::PumpUntil([&] { return green() > 50; }, 30000)) << green();
}

}  // namespace
