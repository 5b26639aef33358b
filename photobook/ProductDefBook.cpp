// Prints, pages and the photo book: lists, copies, page arithmetic, stamping
// of document elements, picture usages and layout changes.
#include "photobook/ProductDef.h"

#include "core/FileUsageDB.h"
#include "core/UVOErrors.h"

#include <algorithm>

// ---- TPrintDef ------------------------------------------------------------

TPrintDef::TPrintDef(TDefObject* owner) : TAreaDef(owner) {}

// Both lists are cleared directly instead of through ClearLabels and ClearPictures, so the
// deletion handlers are not called for a print that is being destroyed.
TPrintDef::~TPrintDef() {
    Labels.Clear();
    Pictures.Clear();
}

std::unique_ptr<TSizeDef> TPrintDef::CreateNew(TDefObject* owner) const { return std::make_unique<TPrintDef>(owner); }

// The copies go straight into Labels and Pictures, not through AddLabel and AddPicture, so
// OnLabelAdded and OnPictureAdded stay silent here. A source that is no TPrintDef leaves both
// lists as they are and is only passed on to the base class.
void TPrintDef::Assign(const TDefObject& source) {
    if (auto* s = dynamic_cast<const TPrintDef*>(&source)) {
        ClearLabels();
        for (const auto& label : s->Labels) {
            auto copy = std::make_unique<TLabelDef>(this);
            copy->Assign(*label);
            Labels.Add(std::move(copy));
        }
        ClearPictures();
        for (const auto& picture : s->Pictures) {
            // CreateNew is asked of the source picture itself, so a class derived from TPictureDef
            // can supply its own type. The static_cast relies on every picture's CreateNew
            // returning a TPictureDef or a descendant.
            std::unique_ptr<TSizeDef> made = picture->CreateNew(this);
            std::unique_ptr<TPictureDef> copy(static_cast<TPictureDef*>(made.release()));
            copy->Assign(*picture);
            Pictures.Add(std::move(copy));
        }
        LayoutVariant = s->LayoutVariant;
        WizardExclusive = s->WizardExclusive;
    }
    TAreaDef::Assign(source);
}

// A full copy is taken first and the nested pictures and labels are emptied afterwards. Only these
// children are cleared; the print's own photo is not touched here.
void TPrintDef::AssignLayout(const TPrintDef& source) {
    Assign(source);
    for (const auto& picture : Pictures) picture->ClearPicture();
    for (const auto& label : Labels) label->ClearPicture();
}

// Without a picture, a default one is made at half the print's size in its middle: a print of 200
// by 100 gets a picture of 100 by 50 centred at (100, 50). A picture passed in keeps its own
// geometry.
int TPrintDef::AddPicture(std::unique_ptr<TPictureDef> picture, int index) {
    if (!picture) {
        picture = std::make_unique<TPictureDef>(this);
        picture->ClientHCenter = ClientHSize / 2;
        picture->ClientVCenter = ClientVSize / 2;
        picture->ClientHSize = ClientHSize / 2;
        picture->ClientVSize = ClientVSize / 2;
    }
    // Only an index of an existing entry inserts. With three pictures, 1 inserts before the
    // second, while -1 and 3 both append; the position actually used is what the handler and the
    // caller receive.
    if (index >= 0 && index < Pictures.Count())
        Pictures.Insert(index, std::move(picture));
    else
        index = Pictures.Add(std::move(picture));
    if (OnPictureAdded) OnPictureAdded(this, index);
    return index;
}

// Follows the same rules as AddPicture, for a default size and centre as well as for the index.
int TPrintDef::AddLabel(std::unique_ptr<TLabelDef> label, int index) {
    if (!label) {
        label = std::make_unique<TLabelDef>(this);
        label->ClientHCenter = ClientHSize / 2;
        label->ClientVCenter = ClientVSize / 2;
        label->ClientHSize = ClientHSize / 2;
        label->ClientVSize = ClientVSize / 2;
    }
    if (index >= 0 && index < Labels.Count())
        Labels.Insert(index, std::move(label));
    else
        index = Labels.Add(std::move(label));
    if (OnLabelAdded) OnLabelAdded(this, index);
    return index;
}

void TPrintDef::DeletePicture(int index) {
    if (index < 0 || index >= Pictures.Count()) return;
    // The handler runs after the removal, so its index tells where the picture used to be; by then
    // another picture may sit there.
    Pictures.Delete(index);
    if (OnPictureDeleted) OnPictureDeleted(this, index);
}

void TPrintDef::DeleteLabel(int index) {
    if (index < 0 || index >= Labels.Count()) return;
    Labels.Delete(index);
    if (OnLabelDeleted) OnLabelDeleted(this, index);
}

void TPrintDef::ClearPictures() {
    // Deleting from the end keeps the remaining indexes valid, and each handler call gets the
    // index its picture really had.
    for (int i = Pictures.Count() - 1; i >= 0; --i) DeletePicture(i);
}

void TPrintDef::ClearLabels() {
    for (int i = Labels.Count() - 1; i >= 0; --i) DeleteLabel(i);
}

// A print whose owner is not a page has no index and gives -1. That is the case for the book's
// DocumentElements, which is created without an owner.
int TPrintDef::GetIndex() const {
    auto* page = dynamic_cast<TPageDef*>(Owner);
    return page ? page->Prints.IndexOf(this) : -1;
}

bool TPrintDef::IsOnCollagePage() const {
    auto* page = dynamic_cast<TPageDef*>(Owner);
    return page && page->Collage;
}

void TPrintDef::ClearPicture() {
    TAreaDef::ClearPicture();
    for (const auto& picture : Pictures) picture->ClearPicture();
    for (const auto& label : Labels) label->ClearPicture();
}

void TPrintDef::DetachEvents() {
    SetOnChange(nullptr);
    OnPictureAdded = nullptr;
    OnLabelAdded = nullptr;
    OnPictureDeleted = nullptr;
    OnLabelDeleted = nullptr;
    for (const auto& picture : Pictures) picture->DetachEvents();
    for (const auto& label : Labels) label->DetachEvents();
}

// Only the nested labels and pictures count here, whereas TPageDef::HasPicture also looks at the
// page's own photo.
bool TPrintDef::HasPicture() const {
    for (const auto& label : Labels)
        if (label->HasPicture()) return true;
    for (const auto& picture : Pictures)
        if (picture->HasPicture()) return true;
    return false;
}

// The search stops at the first hit and asks the labels before the pictures, so a problem in a
// label hides one in a picture until it is solved.
TSizeDef* TPrintDef::FindProblem(int kind) {
    for (const auto& label : Labels)
        if (TSizeDef* p = label->FindProblem(kind)) return p;
    for (const auto& picture : Pictures)
        if (TSizeDef* p = picture->FindProblem(kind)) return p;
    return nullptr;
}

void TPrintDef::AddFileUsage(const TFileUsageEntry& entry) const {
    for (const auto& picture : Pictures) picture->AddFileUsage(entry);
}

// Removes the labels stamped earlier and then copies the matching document elements afresh, so
// repeated calls do not pile up labels. A print outside a page, a page outside a book and a book
// without document elements are left unchanged.
void TPrintDef::StampDocumentElements() {
    auto* page = dynamic_cast<TPageDef*>(Owner);
    TPhotoBookDef* book = page ? page->GetPhotoBook() : nullptr;
    if (!book || !book->DocumentElements) return;
    // The loop runs backwards because DeleteLabel shifts the labels behind the deleted one. Labels
    // with a bit of tagDocumentMask go too, even if they are not marked as Generated.
    for (int i = Labels.Count() - 1; i >= 0; --i) {
        TLabelDef* label = Labels[i];
        if (label->Generated || (label->Tag & tagDocumentMask)) DeleteLabel(i);
    }
    int32_t mask = book->GetPageNumberMask();
    for (const auto& element : book->DocumentElements->Labels) {
        // An element must share one bit with the print's Tag and one with the book's page number
        // mask. A print with Tag 0 therefore receives no elements.
        if ((element->Tag & Tag) <= 0 || (element->Tag & mask) <= 0) continue;
        // The element is copied, so the book's own stays as it is. On a right-hand print the
        // centre is converted from the spread to the print: with ClientHCenter 300 and ClientHSize
        // 200 the print begins at 200, so an element at 250 lands at 50.
        auto label = std::make_unique<TLabelDef>(this);
        label->Assign(*element);
        label->Generated = true;
        // Document elements are laid out over the whole spread.
        if (Tag == tagRightSide) label->ClientHCenter -= ClientHCenter - ClientHSize / 2;
        // The plain pointer is taken before the move, because UpdateLines has to run after the
        // label has entered the print's list.
        TLabelDef* added = label.get();
        AddLabel(std::move(label), -1);
        added->UpdateLines();
    }
}

// ---- TPageDef -------------------------------------------------------------

TPageDef::TPageDef(TDefObject* owner) : TAreaDef(owner) {}

TPageDef::~TPageDef() { Prints.Clear(); }

std::unique_ptr<TSizeDef> TPageDef::CreateNew(TDefObject* owner) const { return std::make_unique<TPageDef>(owner); }

// Each copy is filled before AddPrint gets it, since AddPrint may stamp document elements and
// chooses them by the print's Tag. Going through AddPrint also raises OnPrintAdded for each copied
// print.
void TPageDef::Assign(const TDefObject& source) {
    if (auto* s = dynamic_cast<const TPageDef*>(&source)) {
        ClearPrints();
        for (const auto& print : s->Prints) {
            auto copy = std::make_unique<TPrintDef>(this);
            copy->Assign(*print);
            AddPrint(std::move(copy), -1);
        }
    }
    TAreaDef::Assign(source);
}

void TPageDef::AssignLayout(const TPageDef& source) {
    Assign(source);
    for (const auto& print : Prints) {
        for (const auto& picture : print->Pictures) picture->ClearPicture();
        for (const auto& label : print->Labels) label->ClearPicture();
    }
}

// The print must have its final Tag, centre and size before it comes here, as stamping reads them.
// In a book the print must not be null. The handler is called last and so sees the stamped labels.
int TPageDef::AddPrint(std::unique_ptr<TPrintDef> print, int index) {
    TPrintDef* added = print.get();
    if (index >= 0 && index < Prints.Count())
        Prints.Insert(index, std::move(print));
    else
        index = Prints.Add(std::move(print));
    if (GetPhotoBook()) added->StampDocumentElements();
    if (OnPrintAdded) OnPrintAdded(this, index);
    return index;
}

void TPageDef::DeletePrint(int index) {
    if (index < 0 || index >= Prints.Count()) return;
    Prints.Delete(index);
    if (OnPrintDeleted) OnPrintDeleted(this, index);
}

void TPageDef::ClearPrints() {
    for (int i = Prints.Count() - 1; i >= 0; --i) DeletePrint(i);
}

void TPageDef::StampDocumentElements() {
    for (const auto& print : Prints) print->StampDocumentElements();
}

int TPageDef::GetIndex() const {
    TPhotoBookDef* book = GetPhotoBook();
    return book ? book->Pages.IndexOf(this) : -1;
}

// The page definition at index 0 is the cover; a page outside a book never counts as one.
bool TPageDef::IsCover() const { return GetPhotoBook() && GetIndex() == 0; }

void TPageDef::ClearPicture() {
    TAreaDef::ClearPicture();
    for (const auto& print : Prints) print->ClearPicture();
}

void TPageDef::DetachEvents() {
    SetOnChange(nullptr);
    for (const auto& print : Prints) print->DetachEvents();
    OnPrintAdded = nullptr;
    OnPrintDeleted = nullptr;
}

bool TPageDef::HasPicture() const {
    if (Photo->HasPicture()) return true;
    for (const auto& print : Prints)
        if (print->HasPicture()) return true;
    return false;
}

TSizeDef* TPageDef::FindProblem(int kind) {
    for (const auto& print : Prints)
        if (TSizeDef* p = print->FindProblem(kind)) return p;
    return nullptr;
}

// Builds a bit set: 1 for a problem of kind 0, 2 for one of kind 1, and 3 if the page has both.
int TPageDef::GetProblemState() {
    int state = 0;
    if (FindProblem(0)) state |= 1;
    if (FindProblem(1)) state |= 2;
    return state;
}

void TPageDef::AddFileUsage(TFileUsageEntry& entry) const {
    int i = GetIndex();
    for (const auto& print : Prints) {
        // Pages count from 0 behind the cover, two to a definition: index 1 gives 0 and 1, and the
        // right side of index 3 gives 2 * 2 + 1 = 5. The cover would give -2 or -1 and is raised
        // to 0. An entry with a Detail keeps the Page its caller set.
        if (entry.Detail.empty()) entry.Page = std::max(0, 2 * (i - 1) + ((print->Tag & tagRightSide) ? 1 : 0));
        print->AddFileUsage(entry);
    }
}

// Refreshes the lines of labels already stamped without choosing the elements again. AddPage and
// DeletePage call it for pages whose index has shifted.
void TPageDef::UpdateGeneratedLabels() {
    for (const auto& print : Prints)
        for (const auto& label : print->Labels)
            if (label->Generated) label->UpdateLines();
}

// ---- TPhotoBookDef --------------------------------------------------------

TPhotoBookDef::TPhotoBookDef() = default;

TPhotoBookDef::~TPhotoBookDef() {
    DocumentElements.reset();
    Pages.Clear();
}

void TPhotoBookDef::Assign(const TDefObject& source) {
    auto* s = dynamic_cast<const TPhotoBookDef*>(&source);
    // Any other kind of source is left to the base class, and the pages and elements of this book
    // stay.
    if (!s) {
        TDefObject::Assign(source);
        return;
    }
    // The document elements come first, so that the copied pages are stamped
    // with the new book's elements rather than the old ones.
    DocumentElements.reset();
    if (s->DocumentElements) {
        // The elements have no owner, so stamping finds no page for them and cannot stamp them
        // with themselves.
        DocumentElements = std::make_unique<TPrintDef>(nullptr);
        DocumentElements->Assign(*s->DocumentElements);
    }
    HasPageNumbers = s->HasPageNumbers;
    Pages.Clear();
    for (const auto& page : s->Pages) {
        auto copy = std::make_unique<TPageDef>(this);
        copy->Assign(*page);
        AddPage(std::move(copy), -1);
    }
    // The limits are copied but not applied, so the book keeps exactly the pages of its source.
    ProductId = s->ProductId;
    MinPageCount = s->MinPageCount;
    MaxPageCount = s->MaxPageCount;
    // The handler is called once, after everything has been copied.
    if (OnChange) OnChange(this);
}

// An index outside the list appends, and the page must not be null. Stamping follows the
// insertion, when the page has its place in the book.
int TPhotoBookDef::AddPage(std::unique_ptr<TPageDef> page, int index) {
    TPageDef* added = page.get();
    if (index < 0 || index >= Pages.Count()) {
        index = Pages.Add(std::move(page));
    } else {
        Pages.Insert(index, std::move(page));
        // Every page from here on has moved back by one, so labels that depend on the position
        // need new lines. Appending moves no page and skips this.
        for (int i = index; i < Pages.Count(); ++i) Pages[i]->UpdateGeneratedLabels();
    }
    added->StampDocumentElements();
    return index;
}

void TPhotoBookDef::DeletePage(int index) {
    if (index >= 0 && index < Pages.Count()) Pages.Delete(index);
    // After the deletion the next page has taken over this index, so the refresh starts there. A
    // negative index deletes nothing and refreshes the whole book.
    for (int i = std::max(index, 0); i < Pages.Count(); ++i) Pages[i]->UpdateGeneratedLabels();
}

void TPhotoBookDef::SetPageLimits(int32_t minCount, int32_t maxCount, bool grow, bool shrink) {
    MinPageCount = minCount;
    MaxPageCount = maxCount;
    ApplyPageLimits(grow, shrink);
}

void TPhotoBookDef::ApplyPageLimits(bool grow, bool shrink) {
    if (grow) {
        while (Pages.Count() < GetMinPageDefs()) {
            auto page = std::make_unique<TPageDef>(this);
            // From three pages on, the new page takes its layout from the last but one. It is then
            // inserted before the last page, which stays last: with four pages, page 2 is the
            // model and the new page gets index 3.
            if (Pages.Count() > 2) page->AssignLayout(*Pages[Pages.Count() - 2]);
            AddPage(std::move(page), std::max(Pages.Count() - 1, 0));
        }
    }
    // Pages are dropped from the end. The lower bound of 0 matters: with a negative maximum the
    // loop would never finish once the list is empty.
    if (shrink) {
        while (Pages.Count() > std::max(GetMaxPageDefs(), 0)) DeletePage(Pages.Count() - 1);
    }
}

// Converts the pages into page definitions and grows or shrinks the end of the book. The last
// definition is kept to a single left side, so it must be completed before others follow it and
// trimmed again on the new last one.
void TPhotoBookDef::SetPageCount(int pages) {
    int target = PageDefsForPages(pages);
    int count = Pages.Count();
    if (target > count) {
        // Growing needs both a last page and the one before it as the model for the added pages.
        if (count < 2) return;
        TPageDef* last = Pages[count - 1];
        TPageDef* model = Pages[count - 2];
        if (last->Prints.Count() == 1) {
            TPrintDef* left = last->Prints[0];
            auto right = std::make_unique<TPrintDef>(last);
            // The right print starts as a copy of the left one with its pictures and labels
            // emptied. Only its position and Tag are then changed; in the fallback below, a left
            // centre of 100 on a page 400 wide gives 300.
            right->AssignLayout(*left);
            if (model->Prints.Count() >= 2) {
                right->ClientHCenter = model->Prints[1]->ClientHCenter;
                right->ClientVCenter = model->Prints[1]->ClientVCenter;
            } else {
                // No right print to copy the position from: the right side of a
                // spread lies half the page's width further right.
                right->ClientHCenter = left->ClientHCenter + last->ClientHSize / 2;
                right->ClientVCenter = left->ClientVCenter;
            }
            // Tag and centre are set before AddPrint, because stamping chooses the elements by the
            // Tag and shifts them by the centre.
            right->Tag = tagRightSide;
            last->AddPrint(std::move(right), 1);
            last->Tag |= tagRightSide | tagDoublePage;
        }
        // Read after the last page has been completed, so the added pages get the Tag of a full
        // spread if a right print was just added.
        int32_t tag = last->Tag;
        while (Pages.Count() < target) {
            auto page = std::make_unique<TPageDef>(this);
            page->AssignLayout(*model);
            TPageDef* added = page.get();
            AddPage(std::move(page), -1);
            added->Tag = tag;
        }
        TPageDef* newLast = Pages[Pages.Count() - 1];
        if (newLast->Prints.Count() == 2) newLast->Prints.Delete(1);
        // The other bits of the Tag survive; only the three side bits are replaced by the left
        // one.
        newLast->Tag = (newLast->Tag & ~(tagLeftSide | tagRightSide | tagDoublePage)) | tagLeftSide;
    } else if (target < count) {
        while (Pages.Count() > std::max(target, 0)) DeletePage(Pages.Count() - 1);
        // A target of 0 or less empties the book, and then there is no last page to trim.
        if (Pages.Count() == 0) return;
        TPageDef* last = Pages[Pages.Count() - 1];
        while (last->Prints.Count() > 1) last->Prints.Delete(last->Prints.Count() - 1);
        last->Tag &= ~(tagRightSide | tagDoublePage);
    }
}

// Moves photos in two rounds: first between prints with matching tags, then the rest from a pool
// into free places. The pool points into oldPage, which must therefore outlive the call and be a
// different object from newPage.
void TransferPhotosToPageDef(TPageDef& oldPage, TPageDef& newPage) {
    std::vector<const TPhotoDef*> pool;
    std::vector<const TPrintDef*> candidates;
    for (const auto& print : oldPage.Prints) {
        if (print->Tag <= 0) {
            for (const auto& picture : print->Pictures)
                if (picture->Photo->HasPicture()) pool.push_back(picture->Photo.get());
        } else {
            candidates.push_back(print.get());
        }
    }
    for (const auto& print : newPage.Prints) {
        if (print->Tag <= 0) continue;
        // Tags match by their remainder modulo 100, so 101 and 201 belong together. The first
        // candidate that fits is taken.
        auto it = std::find_if(candidates.begin(), candidates.end(),
                               [&](const TPrintDef* c) { return c->Tag % 100 == print->Tag % 100; });
        if (it == candidates.end()) continue;
        const TPrintDef* candidate = *it;
        bool sameTag = candidate->Tag == print->Tag;
        for (int k = 0; k < print->Pictures.Count() && k < candidate->Pictures.Count(); ++k) {
            const TPhotoDef& from = *candidate->Pictures[k]->Photo;
            if (!from.HasPicture()) continue;
            TPhotoDef& to = *print->Pictures[k]->Photo;
            // With equal tags the photo is taken over by Assign, without fitting it again.
            // Otherwise it is set anew and fitted to cover its new area.
            if (sameTag)
                to.Assign(from);
            else
                to.SetPhoto({from.FileName, from.OriginalFileName, from.IsTemp, "", paOutsideDefault});
        }
        // A matched print serves one new print only. What remains in candidates goes to the pool,
        // behind the photos of the untagged prints.
        candidates.erase(it);
    }
    for (const TPrintDef* candidate : candidates)
        for (const auto& picture : candidate->Pictures)
            if (picture->Photo->HasPicture()) pool.push_back(picture->Photo.get());
    size_t next = 0;
    for (const auto& print : newPage.Prints) {
        for (const auto& picture : print->Pictures) {
            if (next >= pool.size()) return;
            // A place already filled is passed over without using up a photo from the pool. Photos
            // left when the places run out are not placed.
            if (picture->Photo->HasPicture()) continue;
            const TPhotoDef& from = *pool[next++];
            picture->Photo->SetPhoto({from.FileName, from.OriginalFileName, from.IsTemp, "", paOutsideDefault});
        }
    }
}
