/*
 * Ties the thumbnail grid to a shared image server and runs shell verbs on the selected files. A
 * folder or option change ends in StartScanWith; the answer comes back through the scan-done
 * handler or, for later changes, as a window message, and both lead through TakeServerList to
 * LoadImages. The folder's full list is kept apart from the filtered clones on show. Calls out to
 * the owner, the listeners or the message loop may free the view, so the code after them tests a
 * weak reference to alive_ before touching a member. The actions at the end use ShellAction,
 * CanExecute and StartScan.
 */
#include "pictures/views/ImageViewEx.h"

#include "core/FileOperations.h"
#include "core/FileUtils.h"
#include "core/PIDLTools.h"
#include "core/ResStrings.h"
#include "core/StringUtils.h"
#include "core/SysUtils.h"
#include "core/UVOErrors.h"
#include "pictures/ImageUtils.h"
#include "pictures/imageserver/ImageServer.h"
#include "pictures/imageserver/ProgressHook.h"
#include "platform/messages/Messages.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QShowEvent>
#include <QGuiApplication>
#include <QMenu>

#include <algorithm>
#include <utility>
#include <initializer_list>

namespace messages = platform::messages;

namespace {

constexpr const char* kUnit = "ImageViewEx.TImageViewEx.";

// Belongs inside a catch block, since it works on the exception being handled. It ends exceptions
// at the borders to Qt events, window messages and server callbacks.
void Swallow(const char* method) {
    TUVOError error;
    CurrentExceptionToError(std::string(kUnit) + method, error);
}

// Takes either kind of slash: "a/b\c.jpg" gives "c.jpg". A name without a slash comes back whole,
// and a path ending in a slash gives an empty string.
std::string BareName(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Null without a server, which the constructor turns into its exception. shared_from_this needs a
// server that a shared_ptr already owns.
std::shared_ptr<TImageServer> ProcessServer() {
    TImageServer* server = GetImageServer();
    return server ? server->shared_from_this() : nullptr;
}

// Null for Paste, SelectAll and unknown kinds. ShellAction relies on that to tell the verbs that
// run on the selected files from the rest.
const char* VerbOf(int32_t kind) {
    switch (kind) {
        case ImageViewShell::Copy: return "copy";
        case ImageViewShell::Cut: return "cut";
        case ImageViewShell::Delete: return "delete";
        default: return nullptr;
    }
}

}  // namespace

// ----------------------------------------------------------------- construction

TImageViewEx::TImageViewEx(QWidget* parent) : TImageViewEx(parent, ProcessServer()) {}

TImageViewEx::TImageViewEx(QWidget* parent, const std::shared_ptr<TImageServer>& server) : TImageView(parent) {
    // Raised before the window and the drop target are registered: a constructor that throws runs
    // no destructor, so nothing would take them back.
    if (!server)
        throw Exception("ImageView could not assign ImageServer");
    // Held weakly: the view does not keep the server alive, so each use locks it through Server()
    // and must cope with null.
    server_ = server;
    // The server lists a folder by name; the view shows that order unless a
    // screen asks for another (a picture whose keywords change keeps its place).
    SetSortOrder(2, false);
    // The callback holds a bare this, so the destructor has to unregister the window.
    window_ = messages::RegisterWindow(
        [this](uint32_t message, uintptr_t wParam, intptr_t lParam) { return WndProc(message, wParam, lParam); });
    GetDragManager().RegisterTarget(this, this);
}

TImageViewEx::~TImageViewEx() {
    // Set first, because the steps below can call back into the view; EndDrag, the drag handlers,
    // LoadImages and StateChanged test this flag.
    destroying_ = true;
    if (DragManagerExists()) {
        // A drag from or over this view ends here, before any of it is gone.
        TDragManager& manager = GetDragManager();
        manager.ForgetTarget(this);
        manager.UnregisterTarget(this);
        manager.ForgetSource(this);
    }
    *alive_ = false;
    // The guards test expired(), not the value, so it is this reset that tells the scan handler
    // and any running load or listener loop that the view is gone.
    alive_.reset();
    messages::UnregisterWindow(window_);
    if (const auto server = Server()) {
        // Only the scan this view asked for last: a later view's scan has made
        // that view the client.
        if (scanRunning_ && server->ClientWindow() == window_)
            server->StopScans();
        server->ClearClientWindow(window_);
    }
    // Nobody hears of the last selection change.
    OnSelectionChanged = nullptr;
    listeners_.clear();
    ClearSelection();
    // The items point into the list: nothing reads them from here on.
    imageList_.reset();
    pendingList_.reset();
}

// The message serves as a bare signal: its parameters are ignored, and ListChanged fetches the
// state from the server itself.
intptr_t TImageViewEx::WndProc(uint32_t message, uintptr_t, intptr_t) {
    if (message != WM_ImageListChanged)
        return 0;
    try {
        ListChanged();
    } catch (...) {
        Swallow("WMImageListChanged");
    }
    return 0;
}

// ---------------------------------------------------------------- folder and scans

void TImageViewEx::SetFolder(const std::string& folder) {
    if (folder == folder_)
        return;
    // Folder and options are both set before the scan starts, since StartScan reads them from the
    // members.
    folder_ = folder;
    options_ = 0;
    // While suspended the folder is just remembered; SetScanSuspended(false) scans it later.
    if (!scanSuspended_)
        StartScan(false);
}

void TImageViewEx::ChangeFolder(const std::string& folder) {
    if (folder == folder_)
        return;
    folder_ = folder;
    options_ = 0;
    StartScan(false);
}

void TImageViewEx::SetAllImageTypes(bool value) {
    if (value == allImageTypes_)
        return;
    // Unlike SetFolder, the three option setters do not look at scanSuspended_: a change scans at
    // once if a folder is set.
    allImageTypes_ = value;
    StartScan(false);
}

void TImageViewEx::SetRecursive(bool value) {
    if (value == recursive_)
        return;
    recursive_ = value;
    StartScan(false);
}

void TImageViewEx::SetKeywordsNeeded(bool value) {
    if (value == keywordsNeeded_)
        return;
    keywordsNeeded_ = value;
    StartScan(false);
}

void TImageViewEx::SetScanSuspended(bool value) {
    if (value == scanSuspended_)
        return;
    scanSuspended_ = value;
    if (!value)
        StartScan(false);
}

void TImageViewEx::StartScan(bool force) {
    // An empty folder asks for nothing, so the pictures on show stay until ClearImages or another
    // load.
    if (!folder_.empty())
        StartScanWith(folder_, options_, force, {}, keywordsNeeded_, allImageTypes_, recursive_);
}

void TImageViewEx::StartScanWith(const std::string& folder, int32_t options, bool force, const TImageFilter& filter,
                                 bool keywordsNeeded, bool allTypes, bool recursive) {
    const auto server = Server();
    if (!server)
        return;
    // All of this state is set before the server is called, because the answer may come inside
    // StartDirectoryScan and ScanFinished already reads it.
    scanRunning_ = true;
    // A one-shot mark: showEvent sets showRescan_ just before its scan, and the exchange moves it
    // to this scan and clears it. The next ordinary scan therefore reloads the grid even if the
    // list is the same.
    keepIfSame_ = std::exchange(showRescan_, false);
    // These four values identify the scan when ServerHoldsFolder and ServerScansFolder ask whose
    // list the server has. The filter and the keyword option are not among them, so a difference
    // in those alone goes unnoticed there.
    scanFolder_ = folder;
    scanOptions_ = options;
    scanRecursive_ = recursive;
    scanAllTypes_ = allTypes;
    scanAsked_ = true;
    TScanSettings settings;
    settings.Directory = folder;
    settings.Options = options;
    settings.Recursive = recursive;
    settings.AllTypes = allTypes;
    settings.KeywordsNeeded = keywordsNeeded;
    settings.OnFilter = filter;
    // The server keeps the handler: it must not reach a view that is gone.
    const std::weak_ptr<bool> alive = alive_;
    settings.OnScanDone = [this, alive](TImageServer&) {
        if (alive.expired()) {
            // Nobody loads the list: the scan's progress ends here.
            PicturesNotify(PicturesNotifyCode::ScanDone);
            return;
        }
        try {
            ScanFinished();
        } catch (...) {
            Swallow("ScanFinished");
        }
    };
    server->StartDirectoryScan(settings, force);
    // An answer at once has loaded the list and told the owner, who may have freed the view.
    if (alive.expired())
        return;
    // From here the server reports list changes to this view. The destructor also compares this
    // window to decide whether a running scan is its own to stop.
    server->SetClientWindow(window_);
}

void TImageViewEx::ScanFinished() {
    if (destroying_)
        return;
    // scanRunning_ stays true until the postponed call has run.
    if (loading_) {
        // A load lets pending messages run: this one waits for its end.
        afterLoad_.push_back([this] { ScanFinished(); });
        return;
    }
    const std::weak_ptr<bool> alive = alive_;
    // Back on an unchanged folder (the view was shown again): the grid keeps
    // what it shows, its scroll position and its selection.
    const bool keep = std::exchange(keepIfSame_, false);
    // TakeServerList stands first so that it runs in every case and folderImages_ is brought up to
    // date. The grid is left alone only if the list is unchanged, the scan came from showEvent and
    // a list is already on show; an ordinary scan with an unchanged list still loads.
    if (TakeServerList() || !keep || !imageList_) {
        LoadFromServer({});
        if (alive.expired())
            return;
    } else {
        // The scan's progress ends as a load would end it.
        PicturesNotify(PicturesNotifyCode::ScanDone);
        if (alive.expired())
            return;
    }
    // Cleared after the load, so an OnRefresh handler called during it still sees ScanRunning() as
    // true.
    scanRunning_ = false;
    // The last step, as the owner may free the view in this call.
    if (OnScanFinished)
        OnScanFinished(this);
}

// Handles a change the server reports without a scan asked for here, so it leaves scanRunning_
// alone.
void TImageViewEx::ListChanged() {
    if (destroying_)
        return;
    if (loading_) {
        afterLoad_.push_back([this] { ListChanged(); });
        return;
    }
    // A change of another view's folder (this view was the last to load) is not this one's.
    if (!ServerHoldsFolder())
        return;
    const std::weak_ptr<bool> alive = alive_;
    // The result does not matter here: a reported change reloads the grid even if the compared
    // fields are equal.
    TakeServerList();
    LoadFromServer({});
    if (!alive.expired() && OnScanFinished)
        OnScanFinished(this);
}

bool TImageViewEx::ServerHoldsFolder() const {
    const auto server = Server();
    return server && scanAsked_ && server->HoldsListOf(scanFolder_, scanOptions_, scanRecursive_, scanAllTypes_);
}

// Compares the server's current settings, whereas ServerHoldsFolder asks about the list it holds.
// showEvent needs this one to see whether another view has pointed the server elsewhere.
bool TImageViewEx::ServerScansFolder() const {
    const auto server = Server();
    if (!server || !scanAsked_)
        return false;
    const TScanSettings& s = server->Settings();
    return s.Directory == scanFolder_ && s.Options == scanOptions_ && s.Recursive == scanRecursive_ &&
           s.AllTypes == scanAllTypes_;
}

// False has two meanings: the server does not hold this view's folder, or its list equals the one
// kept. In both cases folderImages_ stays as it was.
bool TImageViewEx::TakeServerList() {
    const auto server = Server();
    if (!server || !ServerHoldsFolder())
        return false;
    std::unique_ptr<TAbstractImageList> list = server->GetImageList();
    // Compares position by position, so the same two files in swapped order count as a change.
    // Keywords are not compared.
    auto same = [](const TAbstractImageList& a, const TAbstractImageList& b) {
        if (a.Count() != b.Count())
            return false;
        for (int32_t i = 0; i < a.Count(); ++i) {
            const TAbstractImage* x = a.Items(i);
            const TAbstractImage* y = b.Items(i);
            if (x->FileName != y->FileName || x->FileDate != y->FileDate || x->Width != y->Width ||
                x->Height != y->Height)
                return false;
        }
        return true;
    };
    if (folderImages_ && same(*folderImages_, *list))
        return false;  // the keywords edited on the kept pictures stay with them
    folderImages_ = std::move(list);
    return true;
}

void TImageViewEx::showEvent(QShowEvent* event) {
    TImageView::showEvent(event);
    // A spontaneous show comes from the window system, such as a restored window, and needs no
    // scan. A folder stored during a suspension has not been scanned yet, so scanFolder_ differs
    // and it is left to the end of the suspension.
    if (event->spontaneous() || folder_.empty() || scanSuspended_ || !scanAsked_ || scanFolder_ != folder_)
        return;
    try {
        if (!ServerScansFolder()) {
            showRescan_ = true;
            StartScan(false);
        }
    } catch (...) {
        Swallow("Show");
    }
}

// ---------------------------------------------------------------------- pictures

void TImageViewEx::LoadFromServer(const TImageFilter& filter) {
    // Covers a call before the first report. If the server holds nothing for this view either, an
    // empty list is loaded.
    if (!folderImages_)
        TakeServerList();
    // The grid gets clones, so a filter narrows what is shown while folderImages_ keeps the whole
    // folder for the next filter.
    LoadImages(folderImages_ ? folderImages_->FilteredCopy(filter) : std::make_unique<TAbstractImageList>());
}

void TImageViewEx::ClearImages() { LoadImages(std::make_unique<TAbstractImageList>()); }

// Null does nothing here, while a null unique_ptr in the other overload empties the grid.
void TImageViewEx::LoadImages(const TAbstractImageList* list) {
    if (list)
        LoadImages(list->FilteredCopy());
}

// Replaces the list in a fixed order: grid, ownership, state listeners, OnRefresh, progress end,
// then whatever was put off meanwhile. Only one load runs at a time; loading_ guards against a
// second one from a message handled during the first.
void TImageViewEx::LoadImages(std::unique_ptr<TAbstractImageList> list) {
    if (!list)
        list = std::make_unique<TAbstractImageList>();
    if (destroying_)
        return;
    if (loading_) {
        // Asked for from a message the load let run: the newest list comes next.
        pendingList_ = std::move(list);
        return;
    }
    if (Updating())
        return;  // as the grid: no load inside an update
    const std::weak_ptr<bool> alive = alive_;
    const auto server = Server();
    // No list-change message may come in while the list is replaced.
    if (server)
        server->ClearClientWindow(window_);
    // Until this is cleared, new lists go to pendingList_ and scan results or list changes to
    // afterLoad_.
    loading_ = true;
    TImageView::LoadImages(list.get());
    if (alive.expired())
        return;
    // Cleared before anyone is told, so that a handler asking for another list gets its load at
    // once.
    loading_ = false;
    // Told of changes only while the server holds this view's folder.
    if (server && ServerHoldsFolder())
        server->SetClientWindow(window_);
    // The old list goes only now: the grid's items pointed into it until the load.
    imageList_ = std::move(list);
    StateChanged();
    if (alive.expired())
        return;
    if (OnRefresh)
        OnRefresh(this);
    if (alive.expired())
        return;
    PicturesNotify(PicturesNotifyCode::ScanDone);
    if (alive.expired())
        return;
    if (pendingList_) {
        // Moved out first, so the nested load finds pendingList_ empty and does not load the same
        // list again.
        auto next = std::move(pendingList_);
        LoadImages(std::move(next));
        if (alive.expired())
            return;
    }
    // The calls run from a local vector: one of them may start a load that adds to afterLoad_,
    // which would upset a loop over the member. A nested load above may already have run them, and
    // then this is empty.
    auto deferred = std::move(afterLoad_);
    afterLoad_.clear();
    for (auto& call : deferred) {
        call();
        if (alive.expired())
            return;
    }
}

// Compares addresses, not file names: the grid's items point at the pictures inside imageList_. An
// index out of range or a view without a list gives false.
bool TImageViewEx::IsImageSelected(int32_t index) const {
    if (!imageList_ || index < 0 || index >= imageList_->Count())
        return false;
    const TAbstractImage* picture = imageList_->Items(index);
    for (const TImageInfo* item : Selection())
        if (item->Image == picture)
            return true;
    return false;
}

// ------------------------------------------------------------------------- hint

void TImageViewEx::GetImageHint(TImageInfo* item) {
    const std::string& file = item->FileName();
    if (file.empty())
        return;
    const TAbstractImage* picture = item->Image;
    // A width or height of 0 or less counts as unreadable and puts a fixed text in place of the
    // dimensions.
    const bool readable = picture->Width > 0 && picture->Height > 0;
    std::string text = FillPlaceholders(ResString(310601), {BareName(file)}) + "\r\n" +
                       (readable ? FillPlaceholders(ResString(310602), {std::to_string(picture->Width),
                                                                         std::to_string(picture->Height)})
                                 : ResString(310605));
    if (showExtendedHint_) {
        const int64_t size = GetFileSize64(file);
        // A negative size leaves the line out; an empty file still shows its 0 bytes.
        if (size >= 0)
            text += "\r\n" + FillPlaceholders(ResString(310603), {FormatByteSize(size)});
        try {
            if (const auto info = TImageUtils::GetPictureInfoText(file)) {
                std::string lines;
                for (const std::string& line : info->Lines())
                    lines += line + "\r\n";
                // Each line was added with a line break, so the last break is cut here, and
                // information made up of blank lines adds nothing.
                lines = Trim(lines);
                if (!lines.empty())
                    text += "\r\n" + lines;
            }
        } catch (...) {
            // A broken EXIF block costs only its lines.
        }
    }
    if (IsDamagedItem(item))
        text += "\r\n" + ResString(310604);
    // Stored before the base call, so the base method meets the finished text.
    item->Hint = text;
    TImageView::GetImageHint(item);
}

// ------------------------------------------------------------------------ dragging

std::unique_ptr<TPhotoFileDragObject> TImageViewEx::CreateDragObject() const {
    // The drag object wants a source it can change; building it changes nothing in the view, so
    // the method stays const.
    auto object = std::make_unique<TPhotoFileDragObject>(const_cast<TImageViewEx*>(this));
    for (const TImageInfo* item : Selection()) {
        const std::string& file = item->FileName();
        if (!file.empty())
            object->AddFile(file, file, 0, false, "");
    }
    return object;
}

bool TImageViewEx::DoStartDrag() {
    if (OnStartDrag)
        OnStartDrag(this);
    // Forgets the previous drag's result before the new one starts, so an old target cannot be
    // taken for this drag's.
    lastDropTarget_ = nullptr;
    lastDropPos_ = QPoint();
    // The drag runs on in the manager; it tells EndDrag how it ended.
    return GetDragManager().BeginDrag(this, CreateDragObject(), mapToGlobal(DragStartPos()));
}

void TImageViewEx::EndDrag(IDragTarget* target, QPoint pos) {
    // Stored before the base call, because OnEndDrag handlers read both values. The target is not
    // owned, so the pointer is good only as long as the target lives.
    lastDropTarget_ = target;
    lastDropPos_ = pos;
    if (!destroying_)
        TImageView::EndDrag();
}

void TImageViewEx::DragOver(TDragObject* source, QPoint pos, TDragState state, bool& accept) {
    // Refusal is the default: it holds without a handler and when the handler leaves accept alone.
    accept = false;
    if (OnDragOver && !destroying_)
        OnDragOver(this, source, pos, state, accept);
}

void TImageViewEx::DragDrop(TDragObject* source, QPoint pos) {
    if (OnDragDrop && !destroying_)
        OnDragDrop(this, source, pos);
}

// --------------------------------------------------------------------- shell actions

int32_t TImageViewEx::ShellAction(int32_t kind) {
    int32_t result = 1;
    if (kind == ImageViewShell::Paste) {
        result = PasteIntoFolder(folder_);
    } else if (kind == ImageViewShell::SelectAll) {
        SelectAll();
        // Leaves before the error handling, as selecting runs no shell verb that could fail.
        return 0;
    } else if (const char* verb = VerbOf(kind)) {
        std::vector<std::string> names;
        // Names are passed relative to folder_; with a recursive scan the selected files may lie
        // in its subfolders.
        for (const TImageInfo* item : Selection())
            names.push_back(RelativePathToFolder(folder_, item->FileName()));
        result = InvokeShellVerbOnFiles(folder_, names, verb);
    } else {
        return 1;
    }
    // File operations tell the user of their failures through the installed
    // observer; the clipboard verbs, and every verb without one, are told here.
    const bool reported = kind != ImageViewShell::Copy && kind != ImageViewShell::Cut && HasFileOperationObserverFactory();
    // Delete or Paste with an observer factory installed shows no dialog here; Copy and Cut do so
    // even with one. Other result codes go back to the caller without a message.
    if (result == ShellVerbFailed && !reported) {
        TUVOError error;
        // VerbOf gives null for Paste, hence the spelled-out name.
        SetError(2, std::string(kUnit) + "ShellAction", VerbOf(kind) ? VerbOf(kind) : "paste", {}, error);
        ShowErrorDialog(error, ResString(kind == ImageViewShell::Copy || kind == ImageViewShell::Cut ? 310621 : 310622),
                        {TAppMsgDlgBtn::bOK});
    }
    return result;
}

// Copy, Cut and Delete share one answer, which TImageViewItemAction builds on. Unknown kinds are
// refused.
bool TImageViewEx::CanExecute(int32_t kind) const {
    switch (kind) {
        case ImageViewShell::Paste: return ClipboardHoldsFiles();
        case ImageViewShell::SelectAll: return Count() > 0;
        case ImageViewShell::Copy:
        case ImageViewShell::Cut:
        case ImageViewShell::Delete: return !Selection().Empty();
        default: return false;
    }
}

// ------------------------------------------------------------------------ events

void TImageViewEx::SelectionChangedNotice() { StateChanged(); }

void TImageViewEx::contextMenuEvent(QContextMenuEvent* event) {
    // The pointer turns null by itself when the menu's owner deletes it, and the base class then
    // handles the click.
    if (!popupMenu_) {
        TImageView::contextMenuEvent(event);
        return;
    }
    try {
        // Brings the actions that follow the view up to date before the menu shows them.
        StateChanged();
        popupMenu_->popup(event->globalPos());
        event->accept();
    } catch (...) {
        Swallow("ContextPopup");
    }
}

int TImageViewEx::AddStateListener(std::function<void()> listener) {
    // Ids start at 1 and are not reused after a removal, so TImageViewAction can use 0 for "not
    // registered".
    const int id = nextListener_++;
    listeners_.emplace_back(id, std::move(listener));
    return id;
}

void TImageViewEx::RemoveStateListener(int id) {
    listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(), [id](const auto& l) { return l.first == id; }),
                     listeners_.end());
}

void TImageViewEx::StateChanged() {
    if (destroying_)
        return;
    // A listener may remove others (or itself): each is looked up before its call.
    std::vector<int> ids;
    // The round covers the listeners present now; one added during a call is first told at the
    // next change.
    for (const auto& l : listeners_)
        ids.push_back(l.first);
    const std::weak_ptr<bool> alive = alive_;
    for (const int id : ids) {
        auto it = std::find_if(listeners_.begin(), listeners_.end(), [id](const auto& l) { return l.first == id; });
        if (it == listeners_.end())
            continue;
        // A copy, because a listener that removes itself would otherwise destroy the function
        // while it runs.
        const auto call = it->second;
        // Caught per listener, so one that fails does not keep the others from being told.
        try {
            call();
        } catch (...) {
            Swallow("StateChanged");
        }
        if (alive.expired())
            return;
    }
}

// ----------------------------------------------------------------------- actions

TImageViewAction::TImageViewAction(QObject* parent) : QAction(parent) {
    // Stays disabled until SetImageView binds a view that allows the operation.
    setEnabled(false);
    connect(this, &QAction::triggered, this, [this] {
        try {
            Execute();
        } catch (...) {
            TUVOError error;
            CurrentExceptionToError("ImageViewEx.TImageViewAction.Execute", error);
        }
    });
}

// The listener holds a bare this, so it must leave the view before the action is gone.
TImageViewAction::~TImageViewAction() {
    if (view_ && listener_)
        view_->RemoveStateListener(listener_);
}

void TImageViewAction::SetImageView(TImageViewEx* view) {
    if (view == view_.data())
        return;
    if (view_ && listener_)
        view_->RemoveStateListener(listener_);
    // Without this, the end of the former view would later unbind the action from its new one.
    disconnect(destroyed_);
    // An id means something only to the view that gave it out.
    listener_ = 0;
    view_ = view;
    if (view) {
        if (followsView_)
            listener_ = view->AddStateListener([this] { Update(); });
        // The signal comes from the QObject destructor, when the picture view part is already
        // gone. The handler therefore just forgets the view and its listener id, without calling
        // RemoveStateListener.
        destroyed_ = connect(view, &QObject::destroyed, this, [this] {
            view_ = nullptr;
            listener_ = 0;
            Update();
        });
    }
    Update();
}

bool TImageViewAction::HandlesTarget(QObject* target) const { return dynamic_cast<TImageViewEx*>(target) != nullptr; }

void TImageViewAction::Execute() {
    if (TImageViewEx* view = view_.data())
        ExecuteOn(*view);
}

void TImageViewAction::Update() {
    const TImageViewEx* view = view_.data();
    setEnabled(view && EnabledFor(*view));
}

bool TImageViewItemAction::EnabledFor(const TImageViewEx& view) const {
    // Copy stands in for Cut and Delete too, as CanExecute gives the same answer for all three.
    return view.CanExecute(ImageViewShell::Copy);
}

TImageViewCopy::TImageViewCopy(QObject* parent) : TImageViewItemAction(parent) {
    setText(QString::fromStdString(ResString(310610)));
    setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
}

void TImageViewCopy::ExecuteOn(TImageViewEx& view) { SetLastResult(view.ShellAction(ImageViewShell::Copy)); }

TImageViewCut::TImageViewCut(QObject* parent) : TImageViewItemAction(parent) {
    setText(QString::fromStdString(ResString(310611)));
    setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));
}

void TImageViewCut::ExecuteOn(TImageViewEx& view) { SetLastResult(view.ShellAction(ImageViewShell::Cut)); }

TImageViewDelete::TImageViewDelete(QObject* parent) : TImageViewItemAction(parent) {
    setText(QString::fromStdString(ResString(310612)));
    setShortcut(QKeySequence(Qt::Key_Delete));
}

void TImageViewDelete::ExecuteOn(TImageViewEx& view) { SetLastResult(view.ShellAction(ImageViewShell::Delete)); }

TImageViewPaste::TImageViewPaste(QObject* parent) : TImageViewAction(parent) {
    setText(QString::fromStdString(ResString(310613)));
    setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
    // The selection does not matter here; the clipboard does.
    SetFollowsView(false);
    // The clipboard needs a GUI application. Without one the connection is skipped, and the action
    // checks its state only when Update is called.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (QClipboard* clipboard = QGuiApplication::clipboard())
            connect(clipboard, &QClipboard::dataChanged, this, [this] { Update(); });
}

void TImageViewPaste::ExecuteOn(TImageViewEx& view) { SetLastResult(view.ShellAction(ImageViewShell::Paste)); }

bool TImageViewPaste::EnabledFor(const TImageViewEx& view) const { return view.CanExecute(ImageViewShell::Paste); }

TImageViewSelectAll::TImageViewSelectAll(QObject* parent) : TImageViewAction(parent) {
    setText(QString::fromStdString(ResString(310614)));
    setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
}

// The result is not stored, since LastResult is kept for shell verbs.
void TImageViewSelectAll::ExecuteOn(TImageViewEx& view) { view.ShellAction(ImageViewShell::SelectAll); }

bool TImageViewSelectAll::EnabledFor(const TImageViewEx& view) const {
    return view.CanExecute(ImageViewShell::SelectAll);
}

TImageViewRefresh::TImageViewRefresh(QObject* parent) : TImageViewAction(parent) {
    setText(QString::fromStdString(ResString(310615)));
    setShortcut(QKeySequence(Qt::Key_F5));
}

// Without ForceReScan the server may answer from the list it already has, in which case the load
// happens inside this call.
void TImageViewRefresh::ExecuteOn(TImageViewEx& view) { view.StartScan(ForceReScan); }

// Enabled for a view without a folder as well; StartScan then does nothing.
bool TImageViewRefresh::EnabledFor(const TImageViewEx&) const { return true; }

TImageViewActions CreateImageViewActions(TImageViewEx* view, QObject* parent) {
    TImageViewActions actions;
    actions.Copy = new TImageViewCopy(parent);
    actions.Cut = new TImageViewCut(parent);
    actions.Paste = new TImageViewPaste(parent);
    actions.Delete = new TImageViewDelete(parent);
    actions.SelectAll = new TImageViewSelectAll(parent);
    actions.Refresh = new TImageViewRefresh(parent);
    // Without a view the actions are still created, but stay disabled and keep their default
    // shortcut context.
    for (TImageViewAction* action : actions.All()) {
        action->SetImageView(view);
        if (view) {
            // The keys work while the view (or a child of it) has the focus.
            action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            // addAction does not take ownership: the actions belong to parent and can outlive the
            // view, which then leaves them disabled.
            view->addAction(action);
        }
    }
    return actions;
}
