// The editor's side of the layout, cover and background views and of the
// designer's drops, selection and popup menus: filling and sizing the views
// for the open book and wiring their events.
#include "photobook/editor/PhotoBookBase.h"

#include "core/FileUtils.h"
#include "core/UVOErrors.h"
#include "photobook/designer/ProductDesigner.h"
#include "photobook/editor/EditorDragObjects.h"
#include "photobook/editor/EditorPictureViews.h"
#include "photobook/editor/EditorThumbViews.h"
#include "photobook/editor/PageThumbView.h"
#include "photobook/render/LayoutView.h"
#include "pictures/listviews/ThumbView.h"
#include "pictures/views/ImageViewEx.h"
#include "ui/XVResource.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QSignalBlocker>

namespace {

// Belongs in a catch block; the method name ends up in the error's location, so pass the name of
// the step that failed.
void RecordViewFailure(const char* method) {
    TUVOError error;
    CurrentExceptionToError(std::string("Base_PhotoBook_2_0.TPhotoBookBase.") + method, error);
    SetError(error.Code, error.Location, error.Detail, error.Extra, error);
}

void SetPlaceholders(TAreaThumbView& view) {
    view.SetRenderInfoPictureFN(ExpandPathPlaceholder("{Data}/Images/PhotoBook/EmptyPhoto.jpg"));
    view.SetRenderInfoPictureStretch(true);
    view.SetRenderInfoTextFN(ExpandPathPlaceholder("{Data}/Images/PhotoBook/EmptyText.bmp"));
}

}  // namespace

void TPhotoBookBase::PrepareEditorViews() {
    // Layout thumbnails keep the proportions of the page thumbnails: with a layout width of 120
    // and pages of 200 by 100 the height is 120 * 100 / 200 = 60. A page width of 0 would divide
    // by zero, so the page height is used as it is.
    const int layoutHeight = PageThumbWidth > 0 ? LayoutThumbWidth * PageThumbHeight / PageThumbWidth : PageThumbHeight;
    if (Designer) {
        Designer->PictureArea_CanRotate = GetPBCanRotate();
        Designer->LabelArea_CanRotate = GetPBCanRotate();
        // The picture is loaded while it is still null, so preparing the views again does not load
        // it twice. A failed load leaves it null: the rest of the setup goes on and the next call
        // tries again.
        if (Designer->LabelArea_WarningPng.isNull()) {
            try {
                const std::string data = ResourceManager().GetResourceStream("Images/Warning.png");
                Designer->LabelArea_WarningPng.loadFromData(reinterpret_cast<const uchar*>(data.data()),
                                                            static_cast<int>(data.size()));
            } catch (...) {
                Designer->LabelArea_WarningPng = QImage();
            }
        }
    }
    for (TAreaThumbView* view : {CoverColorView.data(), CoverLayoutView.data()}) {
        if (!view) continue;
        view->SetThumbWidth(LayoutThumbWidth);
        view->SetThumbHeight(layoutHeight);
        view->SetThumbOffsetX(ThumbOffsetX);
        view->SetThumbOffsetY(ThumbOffsetY);
        SetPlaceholders(*view);
    }
    // Hands over the cover lists and, with a layout view present, fills and applies the layout
    // filter.
    AttachBookViews();
    // Needed for a screen without a layout view, where AttachBookViews skips the filter. With one,
    // the combo is refilled and stands on its first entry again, the same entry the list was just
    // filtered by.
    FillLayoutFilter();
    if (LayoutView) {
        LayoutView->SetThumbWidth(LayoutThumbWidth);
        LayoutView->SetThumbHeight(layoutHeight);
        SetPlaceholders(*LayoutView);
    }
    if (BackgroundFolderCombo) {
        std::vector<std::string> captions, folders;
        FillBackgroundFolders(captions, folders);
        // Filling the combo would otherwise emit currentIndexChanged, which ConnectEditorViews
        // ties to ShowBackgroundFolder, and a folder would be opened while the list is half
        // filled.
        const QSignalBlocker block(BackgroundFolderCombo.data());
        BackgroundFolderCombo->clear();
        for (size_t i = 0; i < captions.size(); ++i)
            BackgroundFolderCombo->addItem(QString::fromStdString(captions[i]), QString::fromStdString(folders[i]));
        BackgroundFolderCombo->setCurrentIndex(0);
    }
    if (BackgroundThumbView) {
        BackgroundThumbView->SetThumbWidth(LayoutThumbWidth);
        BackgroundThumbView->SetThumbHeight(layoutHeight);
    }
    if (EmptyPageButton) EmptyPageButton->setVisible(CanOptimizeEmptyPages);
    UpdatePictureButtons();
}

// Without a picture view the buttons keep the state they have. Adding needs a selection, selecting
// needs at least one picture.
void TPhotoBookBase::UpdatePictureButtons() {
    if (!PictureView) return;
    if (AddPicturesButton) AddPicturesButton->setEnabled(PictureView->Selection().Count() > 0);
    if (SelectAllButton) SelectAllButton->setEnabled(PictureView->Count() > 0);
}

// The views work on raw pointers to pages and layouts owned elsewhere. Run this before those
// objects are replaced or freed, and AttachBookViews once the new ones are in place; the page
// thumbnails are detached here but not attached there.
void TPhotoBookBase::DetachBookViews() {
    if (Designer) Designer->SetPageDef(nullptr);
    for (TAreaThumbView* view : {LayoutView.data(), CoverColorView.data(), CoverLayoutView.data()})
        if (view) view->SetAreaDefs(nullptr);
    if (PageThumbView) PageThumbView->SetAreaDefs(nullptr);
}

void TPhotoBookBase::AttachBookViews() {
    // The view receives the address of this member vector, whose entries point into
    // CoverBackgrounds. The pages stay owned there, so the vector has to be rebuilt whenever that
    // list changes; the same holds for the cover layouts below.
    coverColorDefs_.clear();
    for (const auto& page : CoverBackgrounds) coverColorDefs_.push_back(page.get());
    if (CoverColorView) CoverColorView->SetAreaDefs(&coverColorDefs_);
    coverLayoutDefs_.clear();
    for (const auto& page : CoverLayouts) coverLayoutDefs_.push_back(page.get());
    if (CoverLayoutView) CoverLayoutView->SetAreaDefs(&coverLayoutDefs_);
    if (LayoutView) {
        // The filter entries come first, because ApplyLayoutFilter reads its range from them or
        // from the combo they fill.
        FillLayoutFilter();
        ApplyLayoutFilter();
    }
}

void TPhotoBookBase::ShowBackgroundFolder() {
    if (!BackgroundThumbView) return;
    // Entry 0, an empty combo (index -1) and a missing combo lead to the whole background folder.
    // From entry 1 on, the folder name comes from the item's data, not from its caption.
    const int index = BackgroundFolderCombo ? BackgroundFolderCombo->currentIndex() : 0;
    if (index > 0) {
        BackgroundThumbView->SetSearchSubDirs(false);
        BackgroundThumbView->SetDirectory(BackgroundFolder(BackgroundFolderCombo->currentData().toString().toStdString()));
    } else {
        // The whole background folder, with its sub-folders.
        BackgroundThumbView->SetSearchSubDirs(true);
        BackgroundThumbView->SetDirectory(BackgroundFolder(""));
    }
}

// The handlers capture this object and in part the view itself, and they are stored in the views.
// DisconnectEditorViews has to clear them before this object goes while the views live on. A view
// that is not of the editor's own class fails the cast and gets no handlers.
void TPhotoBookBase::ConnectEditorViews() {
    if (Designer) {
        Designer->OnDragOver = [this](QObject* sender, TDragObject* source, int x, int y, TDragState, bool& accept) {
            try {
                DesignerDragOver(sender, source, x, y, accept);
            } catch (...) {
                // A check that failed half way may have left accept set, so the drop is refused
                // explicitly.
                accept = false;
                RecordViewFailure("DesignerDragOver");
            }
        };
        Designer->OnDragDrop = [this](QObject* sender, TDragObject* source, int x, int y) {
            try {
                DesignerDragDrop(sender, source, x, y);
            } catch (...) {
                RecordViewFailure("DesignerDragDrop");
            }
        };
        Designer->OnSelect = [this](QObject*) { DesignerSelected(); };
        Designer->OnShowPopupMenu = [this](QObject* area) { DesignerPopup(area); };
        Designer->OnDblClick = [this](QObject* area) {
            // The edit action is given no area, so a double-click on an area other than the
            // selected one is ignored.
            if (!Designer || area != Designer->SelectedArea()) return;
            try {
                ActionGraphicEditExecute();
            } catch (...) {
                RecordViewFailure("ActionGraphicEditExecute");
            }
        };
    }
    if (auto* view = dynamic_cast<TLayoutThumbView*>(LayoutView.data())) {
        view->OnStartDrag = [this, view](int index) -> std::unique_ptr<TDragObject> {
            // The index counts the entries shown, which may be a filtered selection, so the
            // definition is fetched through the view and not from Layouts.
            TAreaDef* layout = view->ItemDef(view->Item(index));
            if (!layout) return nullptr;
            return std::make_unique<TLayoutDragObject>(view, layout);
        };
        view->OnDblClick = [this](int) { ActionTransferLayoutExecute(); };
    }
    if (auto* view = dynamic_cast<TLayoutThumbView*>(CoverLayoutView.data())) {
        view->OnStartDrag = [view](int index) -> std::unique_ptr<TDragObject> {
            // An entry of this list is a whole cover page; the drag carries its first print, and a
            // page without prints cannot be dragged.
            auto* entry = dynamic_cast<TPageDef*>(view->ItemDef(view->Item(index)));
            if (!entry || entry->Prints.Count() == 0) return nullptr;
            return std::make_unique<TCoverLayoutDragObject>(view, entry->Prints[0]);
        };
        view->OnDblClick = [this](int) { ActionTransferCoverLayoutExecute(); };
        // The two cover lists show the current cover, so a new layout makes the colour list out of
        // date, and a new colour the layout list. Each list's drag therefore reloads the other
        // one, without asking whether the drop was accepted.
        view->OnEndDrag = [this] { ReloadCoverBackgrounds(); };
    }
    if (auto* view = dynamic_cast<TLayoutThumbView*>(CoverColorView.data())) {
        view->OnStartDrag = [view](int index) -> std::unique_ptr<TDragObject> {
            TAreaDef* entry = view->ItemDef(view->Item(index));
            if (!entry) return nullptr;
            return std::make_unique<TCoverBkgndDragObject>(view, entry->Photo.get());
        };
        view->OnDblClick = [this](int) { ActionTransferCoverColorExecute(); };
        view->OnEndDrag = [this] { ReloadCoverLayouts(); };
    }
    if (auto* view = dynamic_cast<TEditorThumbView*>(BackgroundThumbView.data())) {
        view->OnStartDrag = [view](const std::string& path) -> std::unique_ptr<TDragObject> {
            return std::make_unique<TBackGndFileDragObject>(view, path);
        };
        view->OnDblClick = [this](int) { ActionTransferBkGndExecute(); };
    }
    if (auto* view = dynamic_cast<TEditorThumbView*>(PictureThumbView.data())) {
        // OnStartDrag stays unset on this view, so a drag from it carries the picture files
        // themselves.
        view->OnDblClick = [this](int) { InsertPicturesFromView(true); };
        view->OnKeyPress = [this](QKeyEvent* event) {
            // Ctrl+Enter opens the preview of the picture view.
            if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
                (event->modifiers() & Qt::ControlModifier))
                host_.OpenPicturePreview(PictureView ? static_cast<QWidget*>(PictureView.data()) : nullptr);
        };
    }
    if (PictureView) {
        PictureView->OnDblClick = [this](TImageView*) { InsertPicturesFromView(true); };
        PictureView->OnSelectionChanged = [this](TImageView*) {
            UpdatePictureButtons();
            host_.UpdatePicturePreview(PictureView.data());
        };
        // The number of pictures can change without a change of selection, and the select-all
        // button depends on that number.
        PictureView->OnScanFinished = [this](TImageView*) { UpdatePictureButtons(); };
    }
    if (BackgroundFolderCombo)
        QObject::connect(BackgroundFolderCombo.data(), &QComboBox::currentIndexChanged, this,
                         [this](int) { ShowBackgroundFolder(); });
    if (LayoutFilterCombo)
        QObject::connect(LayoutFilterCombo.data(), &QComboBox::currentIndexChanged, this,
                         [this](int) { ApplyLayoutFilter(); });
}

// Undoes ConnectEditorViews. Thumbnail work is stopped first, then the handlers are emptied, so
// that the views hold no more calls into this object. A handler added there needs its counterpart
// here.
void TPhotoBookBase::DisconnectEditorViews() {
    for (TAreaThumbView* view : {LayoutView.data(), CoverColorView.data(), CoverLayoutView.data()})
        if (view) view->StopThumbnails();
    for (TThumbView* view : {BackgroundThumbView.data(), PictureThumbView.data()})
        if (view) view->StopThumbGen();
    for (TAreaThumbView* area : {LayoutView.data(), CoverLayoutView.data(), CoverColorView.data()})
        if (auto* view = dynamic_cast<TLayoutThumbView*>(area)) {
            view->OnStartDrag = nullptr;
            view->OnDblClick = nullptr;
            view->OnEndDrag = nullptr;
        }
    for (TThumbView* grid : {BackgroundThumbView.data(), PictureThumbView.data()})
        if (auto* view = dynamic_cast<TEditorThumbView*>(grid)) {
            view->OnStartDrag = nullptr;
            view->OnDblClick = nullptr;
            view->OnKeyPress = nullptr;
        }
    if (PictureView) {
        PictureView->OnDblClick = nullptr;
        PictureView->OnSelectionChanged = nullptr;
        PictureView->OnScanFinished = nullptr;
    }
    if (Designer) {
        Designer->OnDragOver = nullptr;
        Designer->OnDragDrop = nullptr;
        Designer->OnSelect = nullptr;
        Designer->OnShowPopupMenu = nullptr;
        Designer->OnDblClick = nullptr;
    }
    // Removes the combo's connections to this object and leaves those to other receivers in place.
    if (BackgroundFolderCombo) QObject::disconnect(BackgroundFolderCombo.data(), nullptr, this, nullptr);
    if (LayoutFilterCombo) QObject::disconnect(LayoutFilterCombo.data(), nullptr, this, nullptr);
}
