// The editor's page strip: captions, selection, page status, reordering by
// drag and pictures dropped onto a page; and the views' wiring.
#include "photobook/editor/PhotoBookBase.h"

#include "photobook/designer/ProductDesigner.h"
#include "photobook/editor/PageThumbView.h"
#include "pictures/dragdrop/DragObjects.h"
#include "pictures/listviews/ThumbView.h"
#include "pictures/shelltree/ShellTreeView.h"
#include "ui/XVResource.h"

#include <QComboBox>
#include <QPainter>
#include <QWidget>

namespace {

constexpr const char* kProblemsHead = "Auf dieser Seite gibt es folgende Probleme: ";
constexpr const char* kLowQuality = "Bilder in geringer Qualität sind vorhanden.";
constexpr const char* kTextCut = "Text wurde abgeschnitten.";

// A null page counts as no cover, so callers can pass the result of a failed lookup straight in.
bool IsCoverPage(const TPageDef* page) { return page && (page->FirstPage || page->IsCover()); }

}  // namespace

// Only stores the index and tells OnPageChanged; the range is not checked and the designer is not
// switched. Callers that want the page on screen call ShowCurrentPage afterwards. Setting the same
// index again raises no notification.
void TPhotoBookBase::SetCurrentPage(int index) {
    if (index == CurrentPage) return;
    CurrentPage = index;
    if (OnPageChanged) OnPageChanged();
}

// Inner entries are spreads and carry two page numbers, while entry 1 and the last one carry a
// single number. With 12 entries, index 2 gives "2 + 3", index 10 gives "18 + 19" and index 11
// gives "20". Without a book n is 0, so every index from 2 on takes the single-number form.
std::string TPhotoBookBase::PageCaption(int index) const {
    const int n = Book ? Book->Pages.Count() : 0;
    if (index == 0) return "Umschlag";
    if (index == 1) return "1";
    if (index >= 2 && index < n - 1) return std::to_string(2 * index - 2) + " + " + std::to_string(2 * index - 1);
    return std::to_string(2 * index - 2);
}

// Rebuilds the plain pointer list that the strip shows from the pages the book owns. It has to run
// after each change of the page list, since pageDefs_ would otherwise keep the old order or
// pointers to pages that are gone.
void TPhotoBookBase::SyncPageDefs() {
    std::vector<TAreaDef*> pages;
    if (Book)
        for (const auto& page : Book->Pages) pages.push_back(page.get());
    // The kept copies of pages belong to the page list they were taken from.
    if (pages != pageDefs_ && !keepUndoOnSync_) ClearUndo();
    pageDefs_ = std::move(pages);
    if (!PageThumbView) return;
    // The view is given the address of pageDefs_, not a list of its own to compare. That address
    // stays the same from one sync to the next, so after the first time changed contents have to
    // be announced through UpdateItems.
    if (PageThumbView->AreaDefs() != &pageDefs_)
        PageThumbView->SetAreaDefs(&pageDefs_);
    else
        PageThumbView->UpdateItems(false);
}

// Brings the designer in line with CurrentPage. An index outside the book gives a null page, which
// empties the designer.
void TPhotoBookBase::ShowCurrentPage() {
    if (!Designer || !Book) return;
    TPageDef* page = CurrentPage >= 0 && CurrentPage < Book->Pages.Count() ? Book->Pages[CurrentPage] : nullptr;
    Designer->LabelArea_EmptyText = IsCoverPage(page) ? "Ihr Titel" : "Ihr Text";
    // Pages are compared by pointer, not by index, so a different page that has moved to the same
    // index is still loaded. If the page is unchanged, the undo baseline stays as it is.
    if (Designer->GetPageDef() != page) {
        Designer->SetPageDef(page);
        TakeUndoBaseline();
    }
}

// The index is stored before ShowCurrentPage reads it. The entry that was left gets a new
// thumbnail only if the index really changed.
void TPhotoBookBase::PageThumbViewSelect(int index) {
    if (!Book || index < 0 || index >= Book->Pages.Count()) return;
    const int old = CurrentPage;
    SetCurrentPage(index);
    ShowCurrentPage();
    if (PageThumbView && old != index) PageThumbView->QueueThumbnail(old, true);
}

// Bit 1 stands for pictures of low quality, bit 2 for cut text; other bits are ignored. State 3
// gives the heading and both lines, state 4 gives an empty string, which shows no tip.
std::string TPhotoBookBase::PageProblemText(int state) {
    if (!(state & 3)) return {};
    std::string text = kProblemsHead;
    if (state & 1) text += std::string("\r\n") + kLowQuality;
    if (state & 2) text += std::string("\r\n") + kTextCut;
    return text;
}

// Makes sure that overlay 1 of the image list is the warning picture. It is cheap to call before
// each status update, because it returns at once while the list still holds the picture under the
// remembered index.
void TPhotoBookBase::AddPageWarningOverlay() {
    if (!PageThumbView) return;
    TImageList& images = PageThumbView->LargeImages();
    if (pageWarningIndex_ >= 0 && pageWarningIndex_ < images.Count() && images.OverlayImage(1) == pageWarningIndex_)
        return;
    if (PageWarning.isNull()) {
        try {
            const std::string data = ResourceManager().GetResourceStream("Images/PageThumbWarning.bmp");
            PageWarning.loadFromData(reinterpret_cast<const uchar*>(data.data()), static_cast<int>(data.size()));
        } catch (...) {
            PageWarning = QImage();
        }
        // After a failed load nothing is registered and PageWarning stays null, so the next call
        // tries to load it again.
        if (PageWarning.isNull()) return;
    }
    // Drawn on the transparent colour, which the masked list turns see-through.
    QImage bitmap(images.Width(), images.Height(), QImage::Format_RGB888);
    // The fill must be the same colour as the mask passed to the image list below, or the area
    // around the warning sign would cover the thumbnail.
    bitmap.fill(QColor(0xFF, 0x00, 0xFF));
    {
        // The inner block ends the painter before the bitmap is handed to the image list.
        QPainter painter(&bitmap);
        painter.drawImage(0, 0, PageWarning);
    }
    // The image list may have been emptied since (a new thumbnail size): then it is added anew.
    if (pageWarningIndex_ >= 0 && pageWarningIndex_ < images.Count() && images.OverlayImage(1) == pageWarningIndex_)
        images.ReplaceMasked(pageWarningIndex_, bitmap, QColor(0xFF, 0x00, 0xFF));
    else
        pageWarningIndex_ = images.AddMasked(bitmap, QColor(0xFF, 0x00, 0xFF));
    images.SetOverlay(pageWarningIndex_, 1);
}

// Stores the result on the item itself: the overlay number for drawing and the problem text in the
// first sub-item, where PageThumbViewInfoTip reads it. The overlay has to be registered first,
// which both callers below do.
void TPhotoBookBase::UpdatePageStatus(TListItem* item) {
    if (!item || !PageThumbView) return;
    auto* page = dynamic_cast<TPageDef*>(PageThumbView->ItemDef(item));
    if (!page) return;
    const int state = page->GetProblemState();
    // The number is the overlay slot set in AddPageWarningOverlay, not an image index. State 2
    // gives 1, state 4 gives -1 and thus no overlay.
    item->OverlayIndex = state & 3 ? 1 : -1;
    if (item->SubItems.empty()) item->SubItems.emplace_back();
    item->SubItems[0] = PageProblemText(state);
    PageThumbView->viewport()->update();
}

void TPhotoBookBase::UpdateAllPageStatus() {
    if (!PageThumbView) return;
    AddPageWarningOverlay();
    for (int i = 0; i < PageThumbView->Count(); ++i) UpdatePageStatus(PageThumbView->Item(i));
}

void TPhotoBookBase::UpdateCurrentPageStatus() {
    if (!PageThumbView) return;
    AddPageWarningOverlay();
    UpdatePageStatus(PageThumbView->Item(CurrentPage));
}

std::string TPhotoBookBase::PageThumbViewInfoTip(int index) const {
    if (!PageThumbView) return {};
    const TListItem* item = PageThumbView->Item(index);
    return item && !item->SubItems.empty() ? item->SubItems[0] : std::string();
}

// Runs on the designer's OnChange. An edit there concerns the page on screen, so only that page's
// status is worked out again, not the whole strip's.
void TPhotoBookBase::DesignerChanged() {
    JoinUndoStep(DesignerPage());
    Modified = true;
    DesignerSelected();
    host_.ClosePicturePreview();
    UpdateCurrentPageStatus();
}

// A null result means that no drag starts. Entries 0 and 1 and the last one are fixed: with a
// StripCount() of 12, indexes 2 to 10 can be dragged. The check against Pages.Count() keeps the
// access below in range whatever the strip's count is.
std::unique_ptr<TPageDragObject> TPhotoBookBase::PageStripStartDrag(int index) {
    if (!Book || index < 2 || index >= StripCount() - 1 || index >= Book->Pages.Count()) return nullptr;
    return std::make_unique<TPageDragObject>(PageThumbView.data(), Book->Pages[index], index);
}

// Pictures may be dropped on any entry, the cover included, and show no insertion mark. A dragged
// page is accepted from index 2 on and marks the place where it would go in.
bool TPhotoBookBase::PageStripDragOver(TDragObject* source, int index) {
    if (dynamic_cast<TPhotoFileDragObject*>(source)) return index >= 0;
    if (!dynamic_cast<TPageDragObject*>(source)) return false;
    // Passing -1 on also removes a mark left from an earlier position.
    const int position = index < 2 ? -1 : index;
    if (PageThumbView) PageThumbView->SetDropIndex(position);
    return position >= 0;
}

void TPhotoBookBase::PageStripEndDrag() {
    if (PageThumbView) PageThumbView->SetDropIndex(-1);
}

// The target is a gap, not an entry: the page goes in before the entry that has index "to" while
// the page is still in the list. With 12 pages, "from" may be 2 to 10 and "to" 2 to 11, where 11
// puts it just before the last page. False means that nothing was changed.
bool TPhotoBookBase::MovePage(int from, int to) {
    if (!Book) return false;
    const int count = Book->Pages.Count();
    // The cover, the first and the last page stay where they are.
    if (from < 2 || from >= count - 1 || to < 2 || to > count - 1) return false;
    // The gaps directly before and after the page are where it already is.
    if (to == from || to == from + 1) return false;
    // Extract hands over ownership, so the page lives on in the local pointer until Insert takes
    // it back.
    std::unique_ptr<TPageDef> page = Book->Pages.Extract(from);
    // Taking the page out moves the later ones down by one. From 3 to gap 6 it is inserted at 5;
    // from 6 to gap 3 it is inserted at 3.
    const int at = to > from ? to - 1 : to;
    Book->Pages.Insert(at, std::move(page));
    // The pages between the two positions have new numbers.
    for (int i = std::min(from, at); i <= std::max(from, at); ++i) Book->Pages[i]->UpdateGeneratedLabels();
    // The new order differs from the stored list, so this also clears the undo copies unless
    // keepUndoOnSync_ is set.
    SyncPageDefs();
    if (PageThumbView) {
        PageThumbView->QueueThumbnail(at, false);
        PageThumbView->SetSelectedIndex(at);
    }
    // Needed even if CurrentPage already equals the new index: another page stood there before,
    // and ShowCurrentPage notices the different pointer.
    PageThumbViewSelect(at);
    Modified = true;
    return true;
}

void TPhotoBookBase::PageStripDrop(TDragObject* source, int index) {
    if (!Book) return;
    if (auto* page = dynamic_cast<TPageDragObject*>(source)) {
        // The marked gap must be read before PageStripEndDrag, which resets it to -1. Without a
        // view the entry under the pointer serves instead.
        const int position = PageThumbView ? PageThumbView->DropIndex() : index;
        PageStripEndDrag();
        if (position < 0) return;
        // The page is looked up by its pointer at drop time, so its index from the start of the
        // drag is not relied on. MovePage turns down results below 2.
        MovePage(Book->Pages.IndexOf(page->PageDef), position);
    } else if (auto* files = dynamic_cast<TPhotoFileDragObject*>(source)) {
        if (index < 0 || index >= Book->Pages.Count()) return;
        InsertPictures(*files, index, true, 0);
        Modified = true;
        UpdateAllPageStatus();
    }
}

// The order matters: ClampCurrentPage comes before the two uses of CurrentPage, and the page list
// is synced before thumbnails, selection and status refer to its entries.
void TPhotoBookBase::RefreshPageStrip() {
    ClampCurrentPage();
    if (PageThumbView) {
        SyncPageDefs();
        PageThumbView->QueueAllThumbnails();
        PageThumbView->SetSelectedIndex(CurrentPage);
        UpdateAllPageStatus();
    }
    ShowCurrentPage();
}

void TPhotoBookBase::PrepareViews() {
    if (PageThumbView) {
        PageThumbView->SetThumbOffsetX(ThumbOffsetX);
        PageThumbView->SetThumbOffsetY(ThumbOffsetY);
        PageThumbView->SetBackBmp(PageThumbBack);
        PageThumbView->SetThumbWidth(PageThumbWidth);
        PageThumbView->SetThumbHeight(PageThumbHeight);
        // Forgets the old overlay index, so that UpdateAllPageStatus adds the warning picture to
        // the list anew.
        pageWarningIndex_ = -1;
        SyncPageDefs();
        UpdateAllPageStatus();
        PageThumbView->SetSelectedIndex(0);
    }
    // Price model 1 offers the page count in a combo box and hides the page buttons; with other
    // models the combo box is hidden.
    if (PriceModel == 1) {
        for (const auto& button : PageButtons)
            if (button) button->hide();
        FillPageCountCombo();
    } else if (PageCountCombo) {
        PageCountCombo->hide();
    }
    PrepareEditorViews();
    // 12. A plain folder tree beside the thumbnails starts on the user's pictures.
    if (PictureThumbView && FolderTree)
        SelectMyPicturesNode(FolderTree);
}

// The callbacks capture this object, so DisconnectViews has to clear them before it goes away
// while the views live on.
void TPhotoBookBase::ConnectViews() {
    if (PageThumbView) {
        PageThumbView->OnGetCaption = [this](TAreaThumbView*, int index, std::string& caption) {
            caption = PageCaption(index);
        };
        PageThumbView->OnChange = [this](TListItem* item) {
            // A change is also reported for items that lose the selection; those are skipped, so
            // only the newly selected one switches the page.
            if (item && item->Selected && PageThumbView) PageThumbViewSelect(PageThumbView->IndexOf(item));
        };
        PageThumbView->OnStartDrag = [this](int index) -> std::unique_ptr<TDragObject> {
            return PageStripStartDrag(index);
        };
        PageThumbView->OnDragOverItem = [this](TDragObject* source, int index, TDragState state) {
            // Leaving the strip with a page removes the insertion mark. A leave that still has an
            // item under it is handled like a move over that item.
            if (state == dsDragLeave && dynamic_cast<TPageDragObject*>(source) && index < 0) {
                PageStripEndDrag();
                return false;
            }
            return PageStripDragOver(source, index);
        };
        PageThumbView->OnDropOnItem = [this](TDragObject* source, int index) { PageStripDrop(source, index); };
        PageThumbView->OnEndDrag = [this] { PageStripEndDrag(); };
        PageThumbView->OnInfoTip = [this](int index) { return PageThumbViewInfoTip(index); };
    }
    if (Designer) {
        Designer->OnPaint = [this](QObject* sender) { DesignerPaint(sender); };
        Designer->OnPaintEx = [this](QObject* sender) { DesignerPaintArea(sender); };
        Designer->OnChange = [this](QObject*) { DesignerChanged(); };
    }
    if (PageCountCombo)
        QObject::connect(PageCountCombo.data(), &QComboBox::currentIndexChanged, this,
                         [this](int) { PageCountStepChosen(); });
    ConnectEditorViews();
}

// Undoes ConnectViews, with the thumbnail work stopped before the callbacks are taken away.
void TPhotoBookBase::DisconnectViews() {
    if (PageThumbView) {
        PageThumbView->StopThumbnails();
        PageThumbView->OnGetCaption = nullptr;
        PageThumbView->OnChange = nullptr;
        PageThumbView->OnStartDrag = nullptr;
        PageThumbView->OnDragOverItem = nullptr;
        PageThumbView->OnDropOnItem = nullptr;
        PageThumbView->OnEndDrag = nullptr;
        PageThumbView->OnInfoTip = nullptr;
    }
    if (Designer) {
        // The page belongs to the book and the designer only points to it, so it has to let go
        // before the book can be freed.
        Designer->SetPageDef(nullptr);
        Designer->OnPaint = nullptr;
        Designer->OnPaintEx = nullptr;
        Designer->OnChange = nullptr;
    }
    // With no signal and no slot named, this cuts every connection from the combo box to this
    // object, including the lambda, for which it is the context.
    if (PageCountCombo) QObject::disconnect(PageCountCombo.data(), nullptr, this, nullptr);
    DisconnectEditorViews();
}
