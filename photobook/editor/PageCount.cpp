// The editor's page count: price steps, the page-count combo, adding and
// removing pages, growing the book for inserted pictures and removing empty
// pages down to the cheapest step that holds the content.
#include "photobook/editor/PhotoBookBase.h"

#include "photobook/PhotoBookData.h"
#include "photobook/designer/ProductDesigner.h"
#include "photobook/editor/PageThumbView.h"
#include "pictures/dragdrop/DragObjects.h"

#include <QComboBox>
#include <QSignalBlocker>

#include <algorithm>

namespace {

constexpr const char* kShrinkQuestion =
    "Dieser Vorgang löscht mehrere Seiten aus Ihrem Fotobuch. Einige dieser Seiten wurden von Ihnen bereits "
    "bearbeitet. Möchten Sie wirklich fortfahren?";
constexpr const char* kNotAllInserted =
    "Ab Ihrer Einfügeposition besteht nicht mehr genug Platz im Fotobuch zum Einfügen aller gewählten Bilder. %d "
    "Bild(er) wurde daher nicht eingefügt. Sie können die Seitenanzahl Ihres Fotobuchs vergrößern oder ein weiteres "
    "Fotobuch erstellen und Ihrer Bestellung zufügen.";
constexpr const char* kMaximumReached =
    "Es können nicht alle Bilder eingefügt werden. Die maximale Größe des Fotobuchs ist erreicht. Sie können ein "
    "weiteres Fotobuch erstellen und Ihrer Bestellung zufügen.";

// Decides for ShrinkCheck whether a print holds something the user would lose. Any filled picture
// counts at once, while a label counts only if it was not generated, so generated labels never
// trigger the question.
bool PrintHasContent(const TPrintDef& print) {
    for (const auto& picture : print.Pictures)
        if (picture->HasPicture()) return true;
    for (const auto& label : print.Labels)
        if (!label->Generated && label->HasPicture()) return true;
    return false;
}

// Counts all picture fields, filled or not, from print fromPrint on; a negative fromPrint is taken
// as 0. With onlyFirst the loop stops after that one print, and a page without prints gives 0.
int PictureFields(const TPageDef& page, int fromPrint, bool onlyFirst) {
    int count = 0;
    for (int i = std::max(fromPrint, 0); i < page.Prints.Count(); ++i) {
        count += page.Prints[i]->Pictures.Count();
        if (onlyFirst) break;
    }
    return count;
}

// Uses the same test as the filling loop in InsertPictures (Photo->HasPicture()), so the sum is
// the number of pictures that loop can place. Both must change together, or the book grows by the
// wrong amount.
int EmptyPictureFields(const TPageDef& page, int fromPrint) {
    int count = 0;
    for (int i = std::max(fromPrint, 0); i < page.Prints.Count(); ++i)
        for (const auto& picture : page.Prints[i]->Pictures)
            if (!picture->Photo->HasPicture()) ++count;
    return count;
}

}  // namespace

// The text is also a lookup key: SelectPageCountEntry finds the combo item by comparing it with
// this result, so items and lookup must both be made here.
std::string TPhotoBookBase::PageCountText(int pages) { return std::to_string(pages) + " Seiten"; }

std::unique_ptr<TPhotobookSizeList> TPhotoBookBase::BuildPriceSteps() const {
    return ::BuildPriceSteps(PhotoBookData().Product, PriceListFunction);
}

// Builds the list on the first call and keeps it in priceSteps_, which owns it. Callers get a
// borrowed pointer and must not delete it; code that needs freshly built steps calls
// BuildPriceSteps() instead.
TPhotobookSizeList* TPhotoBookBase::GetPriceSteps() {
    if (!priceSteps_) priceSteps_ = BuildPriceSteps();
    return priceSteps_.get();
}

// Called before pages are deleted, so that the designer does not go on showing a page that is
// about to disappear.
void TPhotoBookBase::ClearDesignerPage() {
    if (Designer) Designer->SetPageDef(nullptr);
}

int TPhotoBookBase::StripCount() const {
    if (PageThumbView) return PageThumbView->Count();
    return Book ? Book->Pages.Count() : 0;
}

// Needed after anything that shortens the book. Without a book, or with an empty one, a current
// page of 0 or more becomes -1.
void TPhotoBookBase::ClampCurrentPage() {
    const int count = Book ? Book->Pages.Count() : 0;
    if (CurrentPage >= count) SetCurrentPage(count - 1);
}

void TPhotoBookBase::FillPageCountCombo() {
    if (PriceModel != 1 || !PageCountCombo) return;
    std::unique_ptr<TPhotobookSizeList> steps = BuildPriceSteps();
    {
        // Clearing and refilling would otherwise emit index changes for each intermediate state.
        // PageCountEntries is rebuilt in the same loop, because PageCountStepChosen uses the combo
        // index directly as an index into it.
        const QSignalBlocker block(PageCountCombo.data());
        PageCountCombo->clear();
        PageCountEntries.clear();
        for (const auto& step : *steps) {
            PageCountEntries.push_back(*step);
            PageCountCombo->addItem(QString::fromStdString(PageCountText(step->MaxPages)));
        }
    }
    SelectPageCountEntry();
}

// The entry of the book's page count; a book between the steps' maxima (a new
// book from its template) shows the step it falls into.
void TPhotoBookBase::SelectPageCountEntry() {
    if (!PageCountCombo || !Book) return;
    const QSignalBlocker block(PageCountCombo.data());
    const int pages = Book->GetPageCount();
    int index = PageCountCombo->findText(QString::fromStdString(PageCountText(pages)));
    // Runs only when the exact text was not found, and stops at the first range that fits. With
    // entries 20 to 28 and 29 to 36, a book of 30 pages shows the second one. If no range fits,
    // the index stays -1 and the combo shows no selection.
    for (int i = 0; index < 0 && i < static_cast<int>(PageCountEntries.size()); ++i) {
        const TPhotobookSize& entry = PageCountEntries[static_cast<size_t>(i)];
        if (entry.MinPages <= pages && pages <= entry.MaxPages) index = i;
    }
    PageCountCombo->setCurrentIndex(index);
}

void TPhotoBookBase::PageCountStepChosen() {
    if (!PageCountCombo) return;
    const int index = PageCountCombo->currentIndex();
    if (index < 0 || index >= static_cast<int>(PageCountEntries.size())) return;
    // A copy, because ChangePageCount takes a reference and an element of PageCountEntries would
    // dangle if FillPageCountCombo cleared the vector during the change.
    const TPhotobookSize step = PageCountEntries[static_cast<size_t>(index)];
    ChangePageCount(step, -1);
}

// With price model 1 the book always takes the step's maximum and requested is ignored. With model
// 0 requested is limited to the step: for 28 to 36 pages, 40 gives 36 and -1 gives 28. Other
// models change nothing.
void TPhotoBookBase::ChangePageCount(const TPhotobookSize& step, int requested) {
    if (!Book) return;
    int target = 0;
    if (PriceModel == 1) {
        target = step.MaxPages;
    } else if (PriceModel == 0) {
        target = requested > step.MaxPages ? step.MaxPages : std::max(requested, step.MinPages);
    } else {
        return;
    }
    const int current = Book->GetPageCount();
    // Growing or keeping the size needs no consent; only a smaller target goes through
    // ShrinkCheck, which may ask the user.
    if (target >= current || ShrinkCheck(target)) {
        ClearDesignerPage();
        EndUndoStep();
        // Pages come and go at the book's end only: the others stay the same objects, as they were,
        // but for the last one before and after (it gains or loses its right side).
        std::vector<TPageDef*> before;
        for (const auto& page : Book->Pages) before.push_back(page.get());
        PhotoBookData().PageCount = step.MaxPages;
        Book->SetPageCount(target);
        // Collects the pages whose undo history stays valid: those present before and after,
        // without the old last page (before.back()) and the new last page (the loop ends one
        // short). Pointers in before may belong to pages deleted by SetPageCount, so they are only
        // compared, never dereferenced.
        std::vector<TPageDef*> kept;
        for (int i = 0; i + 1 < Book->Pages.Count() && !before.empty(); ++i)
            if (TPageDef* page = Book->Pages[i];
                page != before.back() && std::find(before.begin(), before.end(), page) != before.end())
                kept.push_back(page);
        KeepUndoOfPages(kept);
        if (Book->GetPageCount() != current) Modified = true;
        ClampCurrentPage();
        keepUndoOnSync_ = true;
        // Clears keepUndoOnSync_ when the block is left, even by an exception, so that only the
        // refresh below runs with the flag set.
        struct TReset {
            bool& flag;
            ~TReset() { flag = false; }
        } reset{keepUndoOnSync_};
        RefreshPageStrip();
        SelectPageCountEntry();
    } else {
        // The user declined or shrinking was not possible, so the combo goes back from the chosen
        // entry to the book's real page count.
        SelectPageCountEntry();
    }
}

// True when the book may shrink to pages: nothing the user made lies beyond,
// or the user agrees to lose it.
bool TPhotoBookBase::ShrinkCheck(int pages) {
    // Index of the page that would become the last one. For 26 pages c is 14, so everything from
    // index 15 on would go.
    const int c = pages / 2 + 1;
    const int last = Book->Pages.Count() - 1;
    if (last < c) return false;
    if (CurrentPage >= c) SetCurrentPage(c);
    const TPageDef& end = *Book->Pages[c];
    // Page c would survive with its left side only, so its second print counts as lost content
    // too. The pages behind it are then checked whole until the first one with content.
    bool safe = end.Prints.Count() < 2 || !PrintHasContent(*end.Prints[1]);
    for (int i = c + 1; safe && i <= last; ++i)
        if (PageHasContent(*Book->Pages[i])) safe = false;
    if (safe) return true;
    return host_.ShowMessage("", kShrinkQuestion, TBookButtons::YesNo, TBookHeader::Confirm) == TBookAnswer::Yes;
}

// Returns a double page laid out like current, still owned by the caller. A layout with a single
// print that is not itself a double page is doubled: the copy goes to the right half, so at a
// width of 400 the prints are centred at 100 and 300.
std::unique_ptr<TPageDef> TPhotoBookBase::NewPageFrom(const TPageDef& current) {
    auto page = std::make_unique<TPageDef>(Book.get());
    page->AssignLayout(current);
    if (page->Prints.Count() == 1 && !(page->Prints[0]->Tag & tagDoublePage)) {
        TPrintDef* first = page->Prints[0];
        auto second = std::make_unique<TPrintDef>(page.get());
        second->Assign(*first);
        const double width = page->GetClientWidth();
        first->SetClientHCenter(width / 4);
        second->SetClientHCenter(width * 3 / 4);
        first->Tag = tagLeftSide;
        second->Tag = tagRightSide;
        page->AddPrint(std::move(second), -1);
    }
    page->Tag = tagLeftSide | tagRightSide | tagDoublePage;
    return page;
}

// Inserts behind the source page, or before it when the source is the last page, so the last page
// stays last. With 15 pages, source 5 gives position 6 and source 14 gives position 14. Nothing is
// inserted at positions 0 and 1.
void TPhotoBookBase::AddPage(int index) {
    if (!Book) return;
    const int from = index == -1 ? CurrentPage : index;
    int i = from;
    const int count = Book->Pages.Count();
    if (i != count - 1) ++i;
    if (1 < i && i < count && from >= 0 && from < count) Book->AddPage(NewPageFrom(*Book->Pages[from]), i);
    SyncPageDefs();
    SetCurrentPage(i);
    Modified = true;
}

void TPhotoBookBase::RemovePage(int index) {
    if (!Book) return;
    const int i = index == -1 ? CurrentPage : index;
    if (CurrentPage > 1 && i >= 0 && i < Book->Pages.Count() - 1) {
        ClearDesignerPage();
        Book->DeletePage(i);
        SyncPageDefs();
        Modified = true;
    }
    ClampCurrentPage();
}

void TPhotoBookBase::ActionPageAddExecute() {
    ClearDesignerPage();
    AddPage(-1);
    RefreshPageStrip();
}

void TPhotoBookBase::ActionPageRemoveExecute() {
    ClearDesignerPage();
    RemovePage(-1);
    RefreshPageStrip();
}

bool TPhotoBookBase::ActionPageAddEnabled() const {
    return Book && 0 < CurrentPage && CurrentPage < StripCount() && Book->Pages.Count() < Book->GetMaxPageDefs();
}

// The bounds leave out the first two pages and the last one, and the book must be above its
// minimum number of page objects.
bool TPhotoBookBase::ActionPageRemoveEnabled() const {
    return Book && 1 < CurrentPage && CurrentPage < StripCount() - 1 && Book->Pages.Count() > Book->GetMinPageDefs();
}

// The leading :: selects the free function; without it the name would find this member again. No
// book counts as a book without pictures.
bool TPhotoBookBase::BookHasNoPicture() const { return !Book || ::BookHasNoPicture(*Book); }

// Fills empty picture fields in page and print order, starting at firstPrint of the given page,
// and skips filled ones. Returns true if at least one picture was placed, even when others found
// no room.
bool TPhotoBookBase::InsertPictures(const TPhotoFileDragObject& files, int page, bool toEnd, int firstPrint) {
    if (!Book || page < 0 || page >= Book->Pages.Count()) return false;
    // Every file with its extra data; a drag object that only names its files gives them plain.
    std::vector<TPhotoFileData> entries;
    if (files.Files.Count() == files.FileCount()) {
        for (int i = 0; i < files.Files.Count(); ++i) entries.push_back(*files.Files.Items(i));
    } else {
        for (const std::string& name : files.FileNames) entries.push_back({name, name, "", false, 0});
    }
    if (entries.empty()) return false;

    // Growing only helps a walk that reaches the end of the book.
    if (CanAutoExpandPageCount && toEnd) {
        int empty = 0;
        // firstPrint applies to the starting page only; later pages count from their first print.
        // With 6 files and 4 empty fields, the book is grown for the missing 2.
        for (int i = page; i < Book->Pages.Count(); ++i) empty += EmptyPictureFields(*Book->Pages[i], i == page ? firstPrint : 0);
        if (empty < static_cast<int>(entries.size())) GrowForMissingPictures(static_cast<int>(entries.size()) - empty);
    }

    size_t next = 0;
    // Must be read after the growth above, so that the walk includes the new pages.
    const int lastPage = toEnd ? Book->Pages.Count() - 1 : page;
    for (int i = page; i <= lastPage && next < entries.size(); ++i) {
        TPageDef& target = *Book->Pages[i];
        bool placed = false;
        for (int k = i == page ? std::max(firstPrint, 0) : 0; k < target.Prints.Count() && next < entries.size(); ++k) {
            for (const auto& picture : target.Prints[k]->Pictures) {
                if (next >= entries.size()) break;
                if (picture->Photo->HasPicture()) continue;
                if (!placed) JoinUndoStep(&target);  // the page as it was, for "Rückgängig"
                const TPhotoFileData& entry = entries[next++];
                picture->Photo->SetPhoto(
                    {entry.FileName, entry.SourceFileName, entry.IsTemp, entry.UneditedFileName, paDefault});
                placed = true;
            }
        }
        if (placed && PageThumbView) PageThumbView->QueueThumbnail(i, false);
    }
    if (next < entries.size()) {
        std::string text = kNotAllInserted;
        // The text must contain %d: without it find returns npos and replace throws. With 5 files
        // and 3 fields filled, the message names 2.
        text.replace(text.find("%d"), 2, std::to_string(entries.size() - next));
        host_.ShowMessage("", text, TBookButtons::Ok, TBookHeader::Information);
    }
    if (next > 0) Modified = true;
    return next > 0;
}

// Grows the book to the whole step that holds `missing` more pictures.
void TPhotoBookBase::GrowForMissingPictures(int missing) {
    const int count = Book->Pages.Count();
    if (count < 3) return;
    TPhotobookSizeList* steps = GetPriceSteps();
    if (!steps || steps->Empty()) return;
    // Starts with the fields of the last page's first print, then adds one double page's worth per
    // round. With 1 field there, 2 per double page and 5 missing, c runs 1, 3, 5 and f ends at 3,
    // so the goal is 6 pages more.
    int c = PictureFields(*Book->Pages[count - 1], 0, true);
    // The fields a page like the last double page brings (its prints as they are).
    const int d = PictureFields(*Book->Pages[count - 2], 0, false);
    // Without fields on the model page c would never rise and the loop below would not end.
    if (d <= 0) return;
    int f = 1;
    while (c < missing) {
        c += d;
        ++f;
    }
    const int current = Book->GetPageCount();
    int g = current + 2 * f;
    const int largest = steps->Last()->MaxPages;
    if (largest < g) {
        host_.ShowMessage("", kMaximumReached, TBookButtons::Ok, TBookHeader::Warning);
        // After the warning the book still grows as far as the largest step, so that at least some
        // of the pictures find room.
        g = largest;
    }
    TPhotobookSize* step = FindPriceStep(steps, g);
    if (!step) return;
    // A growth never shrinks a book that lies beyond its steps already.
    if (step->MaxPages > current) {
        const TPhotobookSize chosen = *step;
        ChangePageCount(chosen, chosen.MaxPages);
    }
    PhotoBookData().PageCount = Book->GetPageCount();
    SelectPageCountEntry();
}

// Removes empty double pages from the end, always the one before the last page, which itself stays
// in place. It stops at the goal, at the first page with content or below four page objects, so
// the book may remain longer than pages.
void TPhotoBookBase::RemoveTrailingEmptyPages(int pages) {
    while (Book->GetPageCount() > pages && Book->Pages.Count() >= 4 &&
           IsPageEmpty(*Book->Pages[Book->Pages.Count() - 2]))
        Book->DeletePage(Book->Pages.Count() - 2);
    const int count = Book->Pages.Count();
    // Two pages too many can still be saved by merging the end: an empty last page goes, and the
    // double page before it gives up its empty right side.
    if (Book->GetPageCount() != pages + 2 || count < 4) return;
    const TPageDef& last = *Book->Pages[count - 1];
    TPageDef& spread = *Book->Pages[count - 2];
    // Worked out before the deletions, since last refers to the page that DeletePage(count - 1)
    // removes.
    const bool lastEmpty = last.Prints.Count() == 0 || IsPrintEmpty(*last.Prints[0]);
    if (lastEmpty && spread.Prints.Count() == 2 && IsPrintEmpty(*spread.Prints[1])) {
        // The half-empty double page becomes the last single page.
        Book->DeletePage(count - 1);
        spread.DeletePrint(1);
        spread.Tag = (spread.Tag & ~(tagRightSide | tagDoublePage)) | tagLeftSide;
    }
}

void TPhotoBookBase::RemoveEmptyPages() {
    if (!Book) return;
    ClearDesignerPage();
    const int before = Book->GetPageCount();
    CountEmptyInnerPages(*Book, true);
    SyncPageDefs();
    const int a = Book->GetPageCount();
    const int k = CountTrailingEmptySpreads(*Book);
    std::unique_ptr<TPhotobookSizeList> steps = BuildPriceSteps();
    // The step is chosen for the pages left without the empty trailing ones. With a = 36 and k = 3
    // it is looked up for 30: a maximum of 32 trims the book to 32, a maximum of 36 leaves it
    // alone, and one of 40 fills it up to 40.
    if (TPhotobookSize* step = FindPriceStep(steps.get(), a - 2 * k)) {
        const TPhotobookSize chosen = *step;
        if (chosen.MaxPages < a)
            RemoveTrailingEmptyPages(chosen.MaxPages);
        else if (a < chosen.MaxPages)
            ChangePageCount(chosen, chosen.MaxPages);
    }
    if (Book->GetPageCount() != before) Modified = true;
    ClampCurrentPage();
    // Stores the count actually reached, because trimming does not set it and may stop before the
    // step's maximum.
    PhotoBookData().PageCount = Book->GetPageCount();
    SelectPageCountEntry();
    RefreshPageStrip();
}

// Asks without changing the book whether RemoveEmptyPages would help. Empty inner pages are
// enough; otherwise the trailing ones must lead to a smaller step. With 36 pages and 4 empty
// double pages at the end, the step for 28 must have a maximum below 36.
bool TPhotoBookBase::CanRemoveEmptyPages() {
    if (!Book) return false;
    const int i = CountEmptyInnerPages(*Book, false);
    const int c = Book->GetPageCount();
    const int k = CountTrailingEmptySpreads(*Book);
    if (i > 0) return true;
    // Only the steps' page ranges matter here (the rule runs on every idle pass).
    TPhotobookSize* step = FindPriceStep(GetPriceSteps(), c - 2 * i - 2 * k);
    return step && step->MaxPages < c;
}

// The trailing walk of the action's rule counts whole empty double pages only,
// which would leave a half-empty last double page unreachable; the rule asks
// what the removal itself would find.
bool TPhotoBookBase::ActionPageCountOptimizationEnabled() {
    if (!Book || Book->Pages.Count() < 3) return false;
    TPhotobookSizeList* steps = GetPriceSteps();
    return steps && !steps->Empty() && CanRemoveEmptyPages();
}
