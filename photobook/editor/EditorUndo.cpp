// Taking back the editor's layout changes: before a layout, a cover colour or
// a cover layout replaces prints, copies of the pages it touches are kept;
// "Rückgängig" puts the latest of them back. The history ends whenever the
// book's list of pages changes (pages added, removed, moved or a new book),
// since the copies belong to the pages they were taken from.
#include "photobook/editor/PhotoBookBase.h"

#include "photobook/designer/ProductDesigner.h"

namespace {

// Enough to take back a run of tries; older steps go first.
constexpr size_t kUndoSteps = 20;

}  // namespace

void TPhotoBookBase::RememberPages(const std::vector<int>& indices) {
    if (!Book) return;
    std::vector<TUndoPage> step;
    for (int index : indices) {
        if (index < 0 || index >= Book->Pages.Count()) continue;
        TPageDef* page = Book->Pages[index];
        auto copy = std::make_unique<TPageDef>(nullptr);
        copy->Assign(*page);
        step.push_back({page, std::move(copy), page->Collage});
    }
    if (step.empty()) return;
    if (undoSteps_.size() >= kUndoSteps) undoSteps_.erase(undoSteps_.begin());
    undoSteps_.push_back(std::move(step));
}

void TPhotoBookBase::ForgetLastPages() {
    if (!undoSteps_.empty()) undoSteps_.pop_back();
}

void TPhotoBookBase::ClearUndo() { undoSteps_.clear(); }

void TPhotoBookBase::Undo() {
    if (undoSteps_.empty() || !Book) return;
    std::vector<TUndoPage> step = std::move(undoSteps_.back());
    undoSteps_.pop_back();
    // The selected area may belong to a print that goes.
    if (Designer) Designer->SetSelected(nullptr);
    bool cover = false;
    for (TUndoPage& entry : step) {
        const int index = Book->Pages.IndexOf(entry.Page);
        if (index < 0) continue;
        entry.Page->Assign(*entry.Copy);
        entry.Page->Collage = entry.Collage;
        entry.Page->Photo->Changed();
        RedrawPageThumb(index);
        if (index == 0) cover = true;
    }
    // The cover lists show copies of the cover as it is now.
    if (cover) {
        ReloadCoverBackgrounds();
        ReloadCoverLayouts();
    }
    UpdateAllPageStatus();
    Modified = true;
}
