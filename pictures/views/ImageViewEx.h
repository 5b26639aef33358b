#pragma once
// The picture view: the thumbnail grid bound to the process-wide image server.
// It shows one folder (with its subfolders when asked), scans again when its
// options change, reloads when the server reports a changed folder, builds an
// extended hint per picture, starts picture drags, and runs the shell's copy,
// cut, paste and delete on the selected files. Six ready-made actions drive it
// from menus and shortcuts.
//
// Everything here runs on the main thread; the server's scan results arrive
// as calls and window messages on it.
#include "pictures/dragdrop/DragObjects.h"
#include "pictures/imageserver/AbstractImage.h"
#include "pictures/views/ImageView.h"
#include "platform/base/Types.h"

#include <QAction>
#include <QMenu>
#include <QMimeData>  // the drag objects hand it out by unique_ptr
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TImageServer;
class TImageViewEx;

// A drag over the view (pos in the view's coordinates); accept comes in false.
using TViewDragOverEvent =
    std::function<void(TImageViewEx* sender, TDragObject* source, QPoint pos, TDragState state, bool& accept)>;
// A drag the view accepted was dropped on it.
using TViewDragDropEvent = std::function<void(TImageViewEx* sender, TDragObject* source, QPoint pos)>;

// The kinds of ShellAction and CanExecute.
namespace ImageViewShell {
inline constexpr int32_t Copy = 0;
inline constexpr int32_t Paste = 1;
inline constexpr int32_t Cut = 2;
inline constexpr int32_t Delete = 3;
inline constexpr int32_t SelectAll = 5;
}  // namespace ImageViewShell

// A drag of pictures starts from the view through the program's drag manager
// with the selected files; the view is also a drop target, which takes what
// its OnDragOver accepts.
class TImageViewEx : public TImageView, public IDragSource, public IDragTarget {
public:
    // Takes the process-wide server (GetImageServer).
    explicit TImageViewEx(QWidget* parent = nullptr);
    // Takes the given server (tests, or a view of its own source). Raises
    // "ImageView could not assign ImageServer" without one.
    TImageViewEx(QWidget* parent, const std::shared_ptr<TImageServer>& server);
    ~TImageViewEx() override;

    // --- Folder and scan options
    // A different folder (compared exactly) is stored with Options 0 and,
    // unless scans are suspended, scanned.
    void SetFolder(const std::string& folder);
    // The same, scanning even while scans are suspended.
    void ChangeFolder(const std::string& folder);
    const std::string& Folder() const { return folder_; }
    void SetAllImageTypes(bool value);
    bool AllImageTypes() const { return allImageTypes_; }
    void SetRecursive(bool value);
    bool Recursive() const { return recursive_; }
    void SetKeywordsNeeded(bool value);
    bool KeywordsNeeded() const { return keywordsNeeded_; }
    // While suspended, SetFolder only stores; lifting it scans.
    void SetScanSuspended(bool value);
    bool ScanSuspended() const { return scanSuspended_; }
    // The scan option passed to the server (0 after every folder change); stored only.
    void SetOptions(int32_t value) { options_ = value; }
    int32_t Options() const { return options_; }

    // Scans Folder (nothing while it is empty).
    void StartScan(bool force);
    // Asks the server for the folder's list; the view loads it when the server
    // reports back, at once when the server needed no new scan.
    void StartScanWith(const std::string& folder, int32_t options, bool force, const TImageFilter& filter,
                       bool keywordsNeeded, bool allTypes, bool recursive);
    // A scan this view asked for has not reported back yet.
    bool ScanRunning() const { return scanRunning_; }

    // --- Pictures
    // Loads the pictures of the view's folder that the filter accepts: clones
    // of the list the server last reported for this view's scan. Another view
    // pointing the shared server at its own folder takes nothing from this one.
    void LoadFromServer(const TImageFilter& filter = {});
    // The whole list of the view's folder (clones whose keywords the server's
    // pictures share); null before the first report. The organising screen
    // counts and changes keywords on it.
    const TAbstractImageList* FolderImages() const { return folderImages_.get(); }
    // The server's live list is the one of this view's last scan.
    bool ServerHoldsFolder() const;
    void ClearImages();
    // Shows the list, which the view keeps until the next load.
    void LoadImages(std::unique_ptr<TAbstractImageList> list);
    // A list the caller keeps: the view shows clones of it.
    void LoadImages(const TAbstractImageList* list) override;
    // The list shown (the view's own).
    const TAbstractImageList* ImageList() const { return imageList_.get(); }
    // The picture at index of ImageList belongs to a selected item.
    bool IsImageSelected(int32_t index) const;
    // Null once the server is gone.
    std::shared_ptr<TImageServer> Server() const { return server_.lock(); }
    // The window the server reports list changes to.
    platform::WindowHandle Window() const { return window_; }

    // --- Shell actions (kinds of ImageViewShell)
    // Copy, cut and delete run on the selected files; paste into Folder; select
    // all. The verb's result: 0 done, 1 nothing to run it on, else the failure
    // or cancel code of the shell helpers (a failure has been shown to the user).
    int32_t ShellAction(int32_t kind);
    bool CanExecute(int32_t kind) const;

    // --- Hint and look
    // Adds the file size and the picture's EXIF and keyword lines to the hint.
    void SetShowExtendedHint(bool value) { showExtendedHint_ = value; }
    bool ShowExtendedHint() const { return showExtendedHint_; }
    // The zoom slider's scale, kept as it set it (1.0 at start).
    double ZoomFactor = 1.0;
    // The menu shown on a right click (not owned).
    void SetPopupMenu(QMenu* menu) { popupMenu_ = menu; }
    QMenu* PopupMenu() const { return popupMenu_; }

    // --- Dragging
    // The drag object of the selected pictures, in selection order, each file as
    // its own source; empty without a selection.
    std::unique_ptr<TPhotoFileDragObject> CreateDragObject() const;
    // The target that took the last drag's drop; null when it ended without one
    // (read in OnEndDrag), and the point in the target's coordinates.
    IDragTarget* LastDropTarget() const { return lastDropTarget_; }
    QPoint LastDropPos() const { return lastDropPos_; }
    // The view as a drop target: without OnDragOver nothing is accepted.
    TViewDragOverEvent OnDragOver;
    TViewDragDropEvent OnDragDrop;
    using TImageView::EndDrag;
    // IDragSource: the drag from this view ended.
    void EndDrag(IDragTarget* target, QPoint pos) override;
    // IDragTarget
    void DragOver(TDragObject* source, QPoint pos, TDragState state, bool& accept) override;
    void DragDrop(TDragObject* source, QPoint pos) override;

    // --- Events
    // After every list load.
    TViewNotifyEvent OnRefresh;
    // After a scan result or a folder change was loaded.
    TViewNotifyEvent OnScanFinished;

    // Listeners of what the actions' enabling depends on (selection, items);
    // the id removes one again.
    int AddStateListener(std::function<void()> listener);
    void RemoveStateListener(int id);

protected:
    // Tells OnStartDrag (its answer is not needed), then drags the selection.
    bool DoStartDrag() override;
    void GetImageHint(TImageInfo* item) override;
    void SelectionChangedNotice() override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // A view shown again takes the shared server back to its folder, so that
    // the folder's changes on disk reach it again.
    void showEvent(QShowEvent* event) override;

private:
    // Takes the server's list as the folder's when the server holds it; true
    // when that list differs from the one taken before.
    bool TakeServerList();
    bool ServerScansFolder() const;
    void ScanFinished();
    void ListChanged();
    void StateChanged();
    intptr_t WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam);

    std::weak_ptr<TImageServer> server_;
    platform::WindowHandle window_ = 0;
    std::unique_ptr<TAbstractImageList> imageList_;
    std::unique_ptr<TAbstractImageList> folderImages_;
    // What the last scan this view asked for was of.
    std::string scanFolder_;
    int32_t scanOptions_ = 0;
    bool scanRecursive_ = false;
    bool scanAllTypes_ = false;
    bool scanAsked_ = false;
    bool keepIfSame_ = false;  // the running scan only takes the server back
    bool showRescan_ = false;
    std::unique_ptr<TAbstractImageList> pendingList_;  // asked for while a load ran
    std::vector<std::function<void()>> afterLoad_;     // scan results that came in during a load
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::string folder_;
    int32_t options_ = 0;
    bool scanRunning_ = false;
    bool allImageTypes_ = false;
    bool recursive_ = false;
    bool keywordsNeeded_ = false;
    bool showExtendedHint_ = false;
    bool scanSuspended_ = false;
    bool destroying_ = false;
    bool loading_ = false;
    QPointer<QMenu> popupMenu_;
    IDragTarget* lastDropTarget_ = nullptr;
    QPoint lastDropPos_;
    std::vector<std::pair<int, std::function<void()>>> listeners_;
    int nextListener_ = 1;
};

// --- Actions for menus and shortcuts ------------------------------------------------

// An action on a picture view. Without a view it does nothing and is disabled.
class TImageViewAction : public QAction {
public:
    explicit TImageViewAction(QObject* parent = nullptr);
    ~TImageViewAction() override;

    void SetImageView(TImageViewEx* view);
    TImageViewEx* ImageView() const { return view_.data(); }
    // Any picture view is a target.
    virtual bool HandlesTarget(QObject* target) const;
    // Runs the operation on the view (nothing without one).
    void Execute();
    // Enables the action as its view allows now.
    void Update();
    // The result of the last operation that ran a shell verb (0 when none ran).
    int32_t LastResult() const { return lastResult_; }

protected:
    virtual void ExecuteOn(TImageViewEx& view) = 0;
    virtual bool EnabledFor(const TImageViewEx& view) const = 0;
    void SetLastResult(int32_t value) { lastResult_ = value; }
    // Off: the action does not follow the view's selection and items (set before SetImageView).
    void SetFollowsView(bool value) { followsView_ = value; }

private:
    QPointer<TImageViewEx> view_;
    int listener_ = 0;
    QMetaObject::Connection destroyed_;
    int32_t lastResult_ = 0;
    bool followsView_ = true;
};

// The actions that need a selection.
class TImageViewItemAction : public TImageViewAction {
public:
    using TImageViewAction::TImageViewAction;

protected:
    bool EnabledFor(const TImageViewEx& view) const override;
};

// "Kopieren", Ctrl+C: the selected files onto the clipboard.
class TImageViewCopy : public TImageViewItemAction {
public:
    explicit TImageViewCopy(QObject* parent = nullptr);

protected:
    void ExecuteOn(TImageViewEx& view) override;
};

// "Ausschneiden", Ctrl+X: the selected files onto the clipboard for moving.
class TImageViewCut : public TImageViewItemAction {
public:
    explicit TImageViewCut(QObject* parent = nullptr);

protected:
    void ExecuteOn(TImageViewEx& view) override;
};

// "Entfernen", Del: the selected files into the trash.
class TImageViewDelete : public TImageViewItemAction {
public:
    explicit TImageViewDelete(QObject* parent = nullptr);

protected:
    void ExecuteOn(TImageViewEx& view) override;
};

// "Einfügen", Ctrl+V: the clipboard's files into the view's folder; enabled
// while the clipboard holds local files.
class TImageViewPaste : public TImageViewAction {
public:
    explicit TImageViewPaste(QObject* parent = nullptr);

protected:
    void ExecuteOn(TImageViewEx& view) override;
    bool EnabledFor(const TImageViewEx& view) const override;
};

// "Alle auswählen", Ctrl+A; enabled while the view has pictures.
class TImageViewSelectAll : public TImageViewAction {
public:
    explicit TImageViewSelectAll(QObject* parent = nullptr);

protected:
    void ExecuteOn(TImageViewEx& view) override;
    bool EnabledFor(const TImageViewEx& view) const override;
};

// "Aktualisieren", F5: scans the folder again (in full with ForceReScan).
class TImageViewRefresh : public TImageViewAction {
public:
    explicit TImageViewRefresh(QObject* parent = nullptr);
    bool ForceReScan = false;

protected:
    void ExecuteOn(TImageViewEx& view) override;
    bool EnabledFor(const TImageViewEx& view) const override;
};

// The six actions for a view, made with parent and bound to view, in menu
// order: copy, cut, paste, delete, select all, refresh.
struct TImageViewActions {
    TImageViewCopy* Copy = nullptr;
    TImageViewCut* Cut = nullptr;
    TImageViewPaste* Paste = nullptr;
    TImageViewDelete* Delete = nullptr;
    TImageViewSelectAll* SelectAll = nullptr;
    TImageViewRefresh* Refresh = nullptr;
    std::vector<TImageViewAction*> All() const { return {Copy, Cut, Paste, Delete, SelectAll, Refresh}; }
};
TImageViewActions CreateImageViewActions(TImageViewEx* view, QObject* parent);
