// Taking back the customer's changes, one at a time. A step is everything one
// change did to the book's pages: a layout, a cover colour or cover layout,
// pictures placed, a picture moved in its field or between fields, a text
// inserted or edited. Before a page first changes in a step its copy is kept
// (for the page the designer shows, the copy taken when the change began);
// "Rückgängig" puts the copies of the latest step back. A step ends when the
// customer starts the next thing (a mouse press or a key anywhere in the
// program but in the text dialog a change opened), when an action or a layout
// begins, and before "Rückgängig" runs.
// The history ends whenever the book's list of pages changes (pages added,
// removed, moved or a new book), since the copies belong to their pages; a new
// page count keeps what it holds of the pages that stay as they were.
#include "photobook/editor/PhotoBookBase.h"

#include "core/DataFiles.h"
#include "photobook/PhotoBookFiles.h"
#include "photobook/designer/ProductDesigner.h"

#include <QCoreApplication>
#include <QEvent>

#include <algorithm>

namespace {

// Enough to take back a run of tries; older steps go first.
constexpr size_t kUndoSteps = 20;

// What a page stores: equal texts mean nothing the customer sees has changed.
std::string PageText(const TPageDef& page) {
    XMLDocument doc;
    XMLNode root = doc.CreateDocumentElement("page_def");
    int64_t total = 0;
    const_cast<TPageDef&>(page).SaveTo(root, "", total, false, 0);
    return doc.Xml();
}

std::unique_ptr<TPageDef> CopyOf(const TPageDef& page) {
    auto copy = std::make_unique<TPageDef>(nullptr);
    copy->Assign(page);
    copy->Collage = page.Collage;
    return copy;
}

void AddFiles(const TPageDef& page, std::vector<std::string>& files) {
    auto add = [&](const TPhotoDef& photo) {
        if (!photo.FileName.empty()) files.push_back(photo.FileName);
    };
    ForEachPhoto(page, add);
}

}  // namespace

TPageDef* TPhotoBookBase::DesignerPage() const {
    if (!Designer || !Book) return nullptr;
    TPageDef* page = Designer->GetPageDef();
    return page && Book->Pages.IndexOf(page) >= 0 ? page : nullptr;
}

void TPhotoBookBase::TakeUndoBaseline() {
    TPageDef* page = DesignerPage();
    undoBaseline_.Page = page;
    undoBaseline_.Copy = page ? CopyOf(*page) : nullptr;
}

void TPhotoBookBase::JoinUndoStep(TPageDef* page) {
    if (!page || undoing_ || !Book || Book->Pages.IndexOf(page) < 0) return;
    for (const TUndoPage& entry : openStep_)
        if (entry.Page == page) return;
    // The designer's page as it stood when this change began.
    if (undoBaseline_.Page == page && undoBaseline_.Copy) {
        openStep_.push_back({page, std::move(undoBaseline_.Copy)});
        undoBaseline_.Page = nullptr;
        return;
    }
    openStep_.push_back({page, CopyOf(*page)});
}

void TPhotoBookBase::RememberPages(const std::vector<int>& indices) {
    if (!Book) return;
    EndUndoStep();
    JoinUndoPages(indices);
}

void TPhotoBookBase::JoinUndoPages(const std::vector<int>& indices) {
    if (!Book) return;
    for (int index : indices)
        if (index >= 0 && index < Book->Pages.Count()) JoinUndoStep(Book->Pages[index]);
}

void TPhotoBookBase::ForgetLastPages() {
    // Nothing changed: the copies are the pages as they are.
    openStep_.clear();
    TakeUndoBaseline();
}

void TPhotoBookBase::EndUndoStep() {
    if (!openStep_.empty()) {
        std::vector<TUndoPage> step;
        for (TUndoPage& entry : openStep_) {
            if (!Book || Book->Pages.IndexOf(entry.Page) < 0) continue;
            // A page that was touched but reads as before (a picture's sizes
            // read late, a text laid out anew) is no change of the customer's.
            if (entry.Copy->Collage == entry.Page->Collage && PageText(*entry.Copy) == PageText(*entry.Page)) continue;
            step.push_back(std::move(entry));
        }
        openStep_.clear();
        if (!step.empty()) {
            if (undoSteps_.size() >= kUndoSteps) undoSteps_.erase(undoSteps_.begin());
            undoSteps_.push_back(std::move(step));
        }
        TakeUndoBaseline();
    } else if (undoBaseline_.Page != DesignerPage() || !undoBaseline_.Copy) {
        TakeUndoBaseline();
    }
}

void TPhotoBookBase::ClearUndo() {
    undoSteps_.clear();
    openStep_.clear();
    TakeUndoBaseline();
}

void TPhotoBookBase::KeepUndoOfPages(const std::vector<TPageDef*>& kept) {
    auto keep = [&](std::vector<TUndoPage>& step) {
        step.erase(std::remove_if(step.begin(), step.end(),
                                  [&](const TUndoPage& entry) {
                                      return std::find(kept.begin(), kept.end(), entry.Page) == kept.end();
                                  }),
                   step.end());
    };
    keep(openStep_);
    for (auto& step : undoSteps_) keep(step);
    undoSteps_.erase(std::remove_if(undoSteps_.begin(), undoSteps_.end(),
                                    [](const std::vector<TUndoPage>& step) { return step.empty(); }),
                     undoSteps_.end());
    TakeUndoBaseline();
}

bool TPhotoBookBase::CanUndo() const { return !undoSteps_.empty() || !openStep_.empty(); }

void TPhotoBookBase::Undo() {
    EndUndoStep();
    if (undoSteps_.empty() || !Book) return;
    std::vector<TUndoPage> step = std::move(undoSteps_.back());
    undoSteps_.pop_back();
    // The selected area may belong to a print that goes.
    if (Designer) Designer->SetSelected(nullptr);
    bool cover = false;
    undoing_ = true;
    struct TReset {
        bool& flag;
        ~TReset() { flag = false; }
    } reset{undoing_};
    for (TUndoPage& entry : step) {
        const int index = Book->Pages.IndexOf(entry.Page);
        if (index < 0) continue;
        entry.Page->Assign(*entry.Copy);
        entry.Page->Collage = entry.Copy->Collage;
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
    TakeUndoBaseline();
}

std::vector<std::string> TPhotoBookBase::UndoFiles() const {
    std::vector<std::string> files;
    for (const auto& step : undoSteps_)
        for (const TUndoPage& entry : step) AddFiles(*entry.Copy, files);
    for (const TUndoPage& entry : openStep_) AddFiles(*entry.Copy, files);
    if (undoBaseline_.Copy) AddFiles(*undoBaseline_.Copy, files);
    return files;
}

bool TPhotoBookBase::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
            // The customer starts the next thing: what came before is one step.
            if (!undoing_ && !editingText_) {
                try {
                    EndUndoStep();
                } catch (...) {
                    // the step stays open; nothing of the book is lost
                }
            }
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

void TPhotoBookBase::WatchInteractions() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}
