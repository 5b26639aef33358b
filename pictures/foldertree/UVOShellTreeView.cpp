/*
 * Runs the folder tree: keeps it in step with the disk, passes the chosen folder to the picture
 * list and grid, takes drops and carries out menu commands. Watcher and drive notices arrive as
 * posted messages, which WndProc turns into a refresh of the changed folders or of the whole tree.
 * While busy_ is set, refreshes return at once and selection changes are not passed on. A refresh
 * may replace nodes, so work that spans one finds its node again by id or ID list. TTreeViewServer
 * remembers the chosen folder as a path of Desktop captions and restores it on the tree attached
 * to it.
 */
#include "pictures/foldertree/UVOShellTreeView.h"

#include "core/DebugUtils.h"
#include "core/FileUtils.h"
#include "core/PIDLTools.h"
#include "core/StringList.h"
#include "core/StringUtils.h"
#include "core/UVOErrors.h"
#include "pictures/PictureFiles.h"
#include "pictures/devices/DeviceChangeInfo.h"
#include "pictures/dragdrop/DragObjects.h"
#include "pictures/foldertree/FolderDrops.h"
#include "pictures/foldertree/ImgStdListView.h"
#include "platform/devices/Volumes.h"
#include "platform/files/ChangeNotification.h"
#include "platform/messages/Messages.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMetaObject>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>

#include <atomic>
#include <filesystem>

namespace messages = platform::messages;
namespace fs = std::filesystem;

namespace {

// The constructor copies this into selectionBlocked_, so a change reaches trees built afterwards;
// a tree that already exists is switched with SetSelectionBlocked.
std::atomic<bool> blockOnCreate{false};

// Compares captions exactly and returns the first match, so of two children with the same caption
// the later one is not reached. A null node gives null, which lets a failed lookup be passed in.
TShellTreeNode* ChildWithCaption(TShellTreeNode* node, const std::string& caption) {
    for (int i = 0; node && i < node->Count(); ++i)
        if (node->Item(i)->Text() == caption)
            return node->Item(i);
    return nullptr;
}

}  // namespace

// Refuses every change of the current item or the selection while the tree is blocked,
// whether it comes from the mouse, the keyboard or the program.
class TUVOSHellTreeView::TBlockingSelectionModel : public QItemSelectionModel {
public:
    TBlockingSelectionModel(QAbstractItemModel* model, TUVOSHellTreeView* tree)
        : QItemSelectionModel(model, tree), tree_(tree) {}
    // The flag is read at each call, and a refused change is dropped rather than kept for later.
    // Whoever lifts the block has to select the wanted node itself, as
    // TTreeViewServer::ShowMyComputer does.
    void setCurrentIndex(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override {
        if (!tree_->selectionBlocked_)
            QItemSelectionModel::setCurrentIndex(index, command);
    }
    // Both overloads are needed, since Qt selects by single index as well as by range.
    void select(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override {
        if (!tree_->selectionBlocked_)
            QItemSelectionModel::select(index, command);
    }
    void select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command) override {
        if (!tree_->selectionBlocked_)
            QItemSelectionModel::select(selection, command);
    }

private:
    TUVOSHellTreeView* tree_;
};

namespace {

// The caption edit ends when its editor loses the focus, except when the
// window is only disabled for a moment (a progress notice while the new
// folder's pictures are looked for): then it goes on and takes the focus
// back once the window is enabled again.
// The edit starts with the whole name selected, so that typing replaces it,
// and keeps it so until the person has typed.
class TCaptionEditDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        auto* line = qobject_cast<QLineEdit*>(editor);
        // A row that changes while it is edited (a refresh) keeps what was typed.
        if (line && line->isModified())
            return;
        QStyledItemDelegate::setEditorData(editor, index);
        // The base class has just written the caption, which leaves the line edit unmodified. That
        // state lasts until the first typed character, and eventFilter uses it to decide whether
        // to select again.
        if (line)
            line->selectAll();
    }

protected:
    // The base filter commits and closes the editor on FocusOut, so that event must be kept from
    // it while the editor is disabled. Returning false still lets the editor itself handle the
    // event.
    bool eventFilter(QObject* object, QEvent* event) override {
        if (auto* editor = qobject_cast<QWidget*>(object)) {
            if (event->type() == QEvent::FocusOut && !editor->isEnabled())
                return false;
            // Disabling a window disables its children too, so the editor gets this event when the
            // window is enabled again. The focus is taken only if no other widget holds it, so
            // that a field the person went to meanwhile keeps it.
            if (event->type() == QEvent::EnabledChange && editor->isEnabled() && editor->isVisible() &&
                !QApplication::focusWidget()) {
                editor->setFocus(Qt::OtherFocusReason);
                // Losing the focus took the selection away.
                if (auto* line = qobject_cast<QLineEdit*>(editor); line && !line->isModified())
                    line->selectAll();
            }
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }
};

}  // namespace

TUVOSHellTreeView::TUVOSHellTreeView(QWidget* parent) : TModCustomShellTreeView(parent) {
    // setSelectionModel leaves the former model alive, so it is fetched before the exchange and
    // deleted after it, when the view no longer uses it.
    QItemSelectionModel* old = selectionModel();
    setSelectionModel(new TBlockingSelectionModel(model(), this));
    delete old;
    SetAutoRefresh(false);
    setItemDelegate(new TCaptionEditDelegate(this));
    selectionBlocked_ = blockOnCreate.load();
    // The handle lets the watcher and the volume listener reach the tree by posted message; the
    // tree work is done in WndProc when the message is delivered.
    window_ = messages::RegisterWindow(
        [this](uint32_t message, uintptr_t wParam, intptr_t lParam) { return WndProc(message, wParam, lParam); });
    autoExpandTimer_ = new QTimer(this);
    autoExpandTimer_->setInterval(autoExpandTime_);
    autoExpandTimer_->setSingleShot(false);
    connect(autoExpandTimer_, &QTimer::timeout, this, [this] { AutoExpandTimer(); });
    connect(this, &QTreeView::expanded, this, &TUVOSHellTreeView::NodeWasExpanded);
    // DropFolder and DropFiles do their file work through this replaceable function. The default
    // asks for an operation that can be undone; with an empty function both report false.
    RunFileOperation = [](const std::vector<std::string>& sources, const std::string& target, bool move) {
        return ShellFileOperation(0, sources, {target}, FOF_ALLOWUNDO, move ? FO_MOVE : FO_COPY);
    };
    // Drives coming and going refresh the tree; a drive taken away under the selection empties the views.
    const platform::WindowHandle handle = window_;
    // The listener only sets a flag and posts a message. selectionLost_ is raised when a removed
    // mount point equals the one currentChanged stored last; an empty selectedVolume_ means that
    // no volume was found for the selection, and it must match nothing.
    volumeListener_ = platform::devices::VolumeMonitor::Instance().AddListener(
        [this, handle](const platform::devices::VolumeChange& change) {
            {
                std::lock_guard<std::mutex> guard(removedLock_);
                for (const auto& volume : change.Removed)
                    if (!selectedVolume_.empty() && volume.MountPoint == selectedVolume_)
                        selectionLost_ = true;
            }
            messages::PostMessage(handle, WM_TreeRefresh, kRefreshAll);
        });
    GetDragManager().RegisterTarget(this, this);
}

TUVOSHellTreeView::~TUVOSHellTreeView() {
    // Whatever posts messages goes before the window it posts to: first the volume listener, then
    // the watcher, and the window is unregistered last.
    platform::devices::VolumeMonitor::Instance().RemoveListener(volumeListener_);
    if (watcher_)
        StopThread(watcher_, true);
    if (listView_)
        listView_->SetUVOShellTreeView(nullptr);
    messages::UnregisterWindow(window_);
}

void TUVOSHellTreeView::SetBlockOnCreate(bool value) { blockOnCreate = value; }
bool TUVOSHellTreeView::BlockOnCreate() { return blockOnCreate; }

// Collects the captions from the node upwards, so the deepest comes first: Trip below Pictures
// below Desktop gives Trip, Pictures, Desktop. extra is put before them all and stands for a child
// that need not exist yet, as when DropFolder notes the future place of a moved folder.
std::string TUVOSHellTreeView::GetNodePath(TShellTreeNode* node, const std::string& extra) const {
    if (!node)
        return {};
    TStringList list;
    list.QuoteChar = '|';
    if (!extra.empty())
        list.Add(extra);
    for (TShellTreeNode* n = node; n && n != Model()->Root(); n = n->Parent())
        list.Add(n->Text());
    return list.DelimitedText();
}

// Reads the list from its end, where the last caption must be that of the tree's top node, or
// nothing happens. With Trip, Pictures, Desktop the loop looks for Pictures at index 1 and for
// Trip at index 0. A caption that is not found makes node null, and the selection stays as it was.
void TUVOSHellTreeView::SetNodePath(const std::string& path) {
    TStringList list;
    list.QuoteChar = '|';
    list.SetDelimitedText(path);
    TShellTreeNode* node = TopNode();
    if (list.Empty() || !node || node->Text() != list[list.Count() - 1])
        return;
    const bool updates = updatesEnabled();
    setUpdatesEnabled(false);
    for (int i = list.Count() - 2; i >= 0 && node; --i) {
        // A node without children may just not be listed yet, so it is expanded before its
        // captions are compared.
        if (node->Count() == 0)
            Expand(node);
        TShellTreeNode* child = ChildWithCaption(node, list[i]);
        // A folder made after its parent was listed.
        if (!child && MergeNode(node))
            child = ChildWithCaption(node, list[i]);
        node = child;
    }
    if (node && node->Text() == list[0])
        Select(node);
    setUpdatesEnabled(updates);
}

// The volume is stored even while busy_ is set, because the volume listener may compare against it
// at any time; the rest is skipped then. Otherwise the folder is watched and shown in the list and
// the grid. OnSelectionDone comes last, also after an error caught on the way.
void TUVOSHellTreeView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    TModCustomShellTreeView::currentChanged(current, previous);
    TShellTreeNode* node = Model()->NodeOf(current);
    {
        const std::string volume = VolumeOf(node);
        std::lock_guard<std::mutex> guard(removedLock_);
        selectedVolume_ = volume;
    }
    if (busy_ || !node)
        return;
    try {
        // The chosen folder shows what comes into it, though it had nothing to expand.
        const std::string path = NodePath(node);
        // With an error code, is_directory answers false for a folder that is gone or unreadable
        // instead of throwing.
        std::error_code ec;
        if (!path.empty() && fs::is_directory(path, ec)) {
            WatchFolder(path);
            WatchListedFolders(node);
        }
        if (listView_ && node->Data())
            listView_->UpdateListView(node->Data()->AbsoluteID());
        if (ITreePictureGrid* grid = ImageView())
            grid->SetGridDirectory(NodePath(node));
    } catch (const std::exception& e) {
        TUVOError error;
        ExceptionToError(e, "MyShellCtrls.TUVOSHellTreeView.Change", error);
    }
    if (OnSelectionDone)
        OnSelectionDone(this);
}

// busy_ shuts out a second refresh and keeps selection changes caused by the merging from reaching
// the list and the grid. An error is written to the report and not passed on, so that control
// still reaches the line that resets the flag.
void TUVOSHellTreeView::RefreshTree() {
    if (busy_ || !TopNode())
        return;
    busy_ = true;
    try {
        // Every listed folder is listed again; what did not change stays as it is.
        MergeNode(TopNode(), true);
    } catch (const std::exception& e) {
        WriteReport(std::string("MyShellCtrls.TUVOSHellTreeView.RefreshTree: ") + e.what());
    }
    busy_ = false;
}

// Collects first and merges afterwards, as merging may destroy nodes the walk still has to visit.
// Ids are kept instead of pointers for the same reason: FindById gives null for a node that an
// earlier merge removed, and it is passed over.
void TUVOSHellTreeView::RefreshFolders(const std::vector<std::string>& paths) {
    if (busy_ || !TopNode())
        return;
    busy_ = true;
    try {
        // Every node that shows one of the folders (a folder may be reached on
        // several ways: through the home item and through its volume).
        std::vector<uint64_t> nodes;
        std::vector<uint64_t> unlisted;
        std::vector<TShellTreeNode*> walk{TopNode()};
        while (!walk.empty()) {
            TShellTreeNode* node = walk.back();
            walk.pop_back();
            const bool changed = std::find(paths.begin(), paths.end(), NodePath(node)) != paths.end();
            if (!node->Filled()) {
                // Its first sub-folder: listed, so that it can be expanded.
                if (changed)
                    unlisted.push_back(node->Id());
                continue;
            }
            if (changed)
                nodes.push_back(node->Id());
            for (int i = 0; i < node->Count(); ++i)
                walk.push_back(node->Item(i));
        }
        for (uint64_t id : nodes)
            if (TShellTreeNode* node = Model()->FindById(id))
                MergeNode(node);
        for (uint64_t id : unlisted)
            if (TShellTreeNode* node = Model()->FindById(id))
                StartFillFolderNode(node);
    } catch (const std::exception& e) {
        WriteReport(std::string("MyShellCtrls.TUVOSHellTreeView.RefreshTree: ") + e.what());
    }
    busy_ = false;
}

// Makes the folder at once but leaves showing it to WMTreeRefresh, which finds newFolderPending_
// set. Returns the new path, or an empty one for a node without a file path. An exception from
// CreateNewFolder goes on to the caller after busy_ is reset.
std::string TUVOSHellTreeView::CreateFolder(TShellTreeNode* node) {
    if (!node || !node->Data() || node->Data()->GetPath().empty())
        return {};
    busy_ = true;
    std::string path;
    try {
        path = CreateNewFolder(node->Data()->GetPath());
    } catch (...) {
        busy_ = false;
        throw;
    }
    newFolderPending_ = true;
    // The parent is kept as an ID list, since its node may be replaced before the queued refresh
    // runs.
    newFolderParent_ = node->Data()->AbsoluteID();
    newFolderPath_ = path;
    busy_ = false;
    // The watcher's refresh may come later or not at all (a folder not watched): post one ourselves.
    QMetaObject::invokeMethod(this, [this] { WMTreeRefresh(); }, Qt::QueuedConnection);
    return path;
}

// Serves two cases: with newFolderPending_ set it lists the parent again, selects the new folder
// and starts its caption edit, otherwise it is an ordinary refresh. After CreateFolder both the
// queued call and a message from the watcher may arrive. The first one takes the pending folder;
// the second finds the flag cleared and waits for the edit to end.
void TUVOSHellTreeView::WMTreeRefresh() {
    if (!newFolderPending_) {
        // A caption edit (the new folder's rename, say) ends before the tree changes.
        if (state() == QAbstractItemView::EditingState || editPending_) {
            ++refreshesHeldForEdit_;
            // Tried again after 500 ms until the edit is over. TakeChanged is not called before
            // that and refreshAll_ stays set, so the delay uses up nothing that was noted for this
            // refresh.
            QTimer::singleShot(500, this, [this] { WMTreeRefresh(); });
            return;
        }
        // The folders the watcher saw change, else (drives, a refresh asked for) all of them.
        std::vector<std::string> changed;
        // The watcher names folders by index, and watchOrder_ turns the index back into the path
        // given to WatchFolder. An index outside the list is passed over.
        if (watcher_)
            for (int32_t index : watcher_->TakeChanged())
                if (index >= 0 && size_t(index) < watchOrder_.size())
                    changed.push_back(watchOrder_[size_t(index)]);
        if (changed.empty() || refreshAll_)
            RefreshTree();
        else
            RefreshFolders(changed);
        refreshAll_ = false;
        return;
    }
    newFolderPending_ = false;
    try {
        TShellTreeNode* parent = FindNodeByPIDL(newFolderParent_);
        if (!parent)
            return;
        // busy_ covers the listing only. It is cleared before Select below, so that choosing the
        // new folder goes through currentChanged in full and updates the list and the grid.
        busy_ = true;
        // A listed parent is merged, which adds the new folder to the nodes already there; a
        // parent that was not listed has nothing to merge with and is expanded.
        if (parent->Filled())
            MergeNode(parent);
        else
            Expand(parent);
        busy_ = false;
        const std::string name = std::filesystem::path(newFolderPath_).filename().string();
        TShellTreeNode* child = ChildWithCaption(parent, name);
        if (!child)
            return;
        Expand(parent);
        Select(child);
        StartCaptionEditWhenFree(child->Data()->AbsoluteID(), 20);
    } catch (const std::exception& e) {
        busy_ = false;
        WriteReport(std::string("MyShellCtrls.TUVOSHellTreeView.WMTreeRefresh: ") + e.what());
    }
}

// ---------------------------------------------------------------------------

TTreeViewServer::TTreeViewServer(std::string nodePath) : nodePath_(std::move(nodePath)) {}

// Moves the server to another tree, or to none for null. The tree left behind loses its handler,
// so its later selections no longer change nodePath_. A path waiting from NavigateTo wins over the
// remembered one.
void TTreeViewServer::Attach(TUVOSHellTreeView* tree, bool restoreRoot) {
    if (tree_ && tree_ != tree)
        tree_->OnSelectionDone = nullptr;
    tree_ = tree;
    if (!tree)
        return;
    // What the tree shows on its way there (its top after a new root) is no folder
    // anybody chose: the path is taken before.
    const std::string path = nodePath_;
    try {
        tree->SetSelectionBlocked(false);
        if (!rootText_.empty() && rootText_ != tree->Root() && restoreRoot)
            tree->SetRoot(rootText_);
        // A page attaches its tree before the tree is first shown.
        tree->EnsureBuilt();
        if (!pendingPath_.empty()) {
            // The handler is set before this navigation, because the requested folder is a choice
            // to be remembered. For a restored path it is set after the selection instead, so that
            // nodes passed on the way do not overwrite nodePath_.
            tree->OnSelectionDone = [this](TUVOSHellTreeView* t) { SelectionDone(t); };
            tree->SetPath(std::exchange(pendingPath_, std::string()));
            return;
        }
        if (!path.empty())
            SelectNodePath(*tree, path);
    } catch (...) {
        // The tree keeps what it showed.
    }
    tree->OnSelectionDone = [this](TUVOSHellTreeView* t) { SelectionDone(t); };
}

// Only the attached tree is let go, so a late call for a tree that was already exchanged leaves
// the present one connected.
void TTreeViewServer::Detach(TUVOSHellTreeView* tree) {
    if (tree_ == tree) {
        tree->OnSelectionDone = nullptr;
        tree_ = nullptr;
    }
}

// Without a tree the path waits in pendingPath_ for Attach, and the result is false. With one,
// std::exchange empties pendingPath_ before SetPath runs, so a path that makes it throw is not
// tried again at the next Attach.
bool TTreeViewServer::NavigateTo(const std::string& path) {
    pendingPath_ = path;
    if (!tree_)
        return false;
    try {
        tree_->SetPath(std::exchange(pendingPath_, std::string()));
        return true;
    } catch (...) {
        return false;
    }
}

// rootText_ is kept so that Attach can give the same root to the next tree. Without a tree the
// call does nothing and remembers nothing.
void TTreeViewServer::SetRoot(const std::string& rootText) {
    if (!tree_)
        return;
    rootText_ = rootText;
    tree_->SetRoot(rootText);
}

// Makes the Desktop the root and goes back to the folder chosen before. The path is copied first
// and the selection blocked during the change, since a node selected on the way could reach
// SelectionDone and replace nodePath_. With no path to return to, the tree is left free to select
// a node of its own.
void TTreeViewServer::ShowMyComputer() {
    if (!tree_)
        return;
    const std::string path = nodePath_;
    const bool block = !path.empty();
    if (block)
        tree_->SetSelectionBlocked(true);
    try {
        SetRoot("rfDesktop");
    } catch (...) {
        // The block has to be lifted on failure too, or the tree would refuse later selections.
        tree_->SetSelectionBlocked(false);
        throw;
    }
    tree_->SetSelectionBlocked(false);
    if (!path.empty())
        SelectNodePath(*tree_, path);
}

bool TTreeViewServer::IsDesktopRoot() const { return tree_ && SameText(tree_->Root(), "rfDesktop"); }

// Called through OnSelectionDone. A selection that yields no path leaves the last remembered one
// in place, so there is still something to restore.
void TTreeViewServer::SelectionDone(TUVOSHellTreeView* tree) {
    if (tree != tree_)
        return;
    const std::string path = DesktopNodePath(*tree, tree->Selected());
    if (path.empty())
        return;
    nodePath_ = path;
}

// Gives the same kind of path whatever root the tree has. Under another root than the Desktop,
// prefixes of the absolute ID list are named: an item three elements deep is named by its first
// three, then two, then one, and the empty list names the Desktop itself. That is deepest first,
// the order GetNodePath uses.
std::string TTreeViewServer::DesktopNodePath(const TUVOSHellTreeView& tree, TShellTreeNode* node) {
    if (!node)
        return {};
    if (SameText(tree.Root(), "rfDesktop"))
        return tree.GetNodePath(node);
    if (!node->Data())
        return {};
    // The captions of the item and its ancestors as the Desktop's tree names them.
    const TShellIDList& absolute = node->Data()->AbsoluteID();
    const PNamespaceFolder desktop = GetDesktopNamespaceFolder();
    TStringList list;
    list.QuoteChar = '|';
    for (size_t n = absolute.Count(); n > 0; --n) {
        TShellIDList prefix;
        prefix.Items.assign(absolute.Items.begin(), absolute.Items.begin() + long(n));
        list.Add(GetItemDisplayName(desktop.get(), prefix, SHGDN_INFOLDER));
    }
    list.Add(GetItemDisplayName(desktop.get(), {}, SHGDN_INFOLDER));
    return list.DelimitedText();
}

// Under another root the captions need not match the tree's own nodes, so the walk goes through
// the namespace folders and gathers an absolute ID list. The answer is read back from the tree:
// true means that the node now selected has exactly this path, not merely that the walk succeeded.
bool TTreeViewServer::SelectNodePath(TUVOSHellTreeView& tree, const std::string& path) {
    if (SameText(tree.Root(), "rfDesktop")) {
        tree.SetNodePath(path);
    } else {
        // Walked down the namespace by the captions, then shown in this tree's way.
        TStringList list;
        list.QuoteChar = '|';
        list.SetDelimitedText(path);
        PNamespaceFolder folder = GetDesktopNamespaceFolder();
        if (list.Empty() || GetItemDisplayName(folder.get(), {}, SHGDN_INFOLDER) != list[list.Count() - 1])
            return false;
        TShellIDList absolute;
        for (int i = list.Count() - 2; i >= 0; --i) {
            if (!folder)
                return false;
            std::vector<TShellEnumItem> items;
            // The tree's own object types limit the listing, so the walk does not pass through a
            // kind of item the tree leaves out.
            folder->EnumObjects(ObjectTypesToFlags(tree.ObjectTypes()), items);
            const TShellEnumItem* match = nullptr;
            for (const TShellEnumItem& item : items)
                if (GetItemDisplayName(folder.get(), {{item.Element}}, SHGDN_INFOLDER) == list[i]) {
                    match = &item;
                    break;
                }
            if (!match)
                return false;
            // match points into items, which ends with this pass, so the element is copied and the
            // next folder bound here.
            const TShellIDList child{{match->Element}};
            absolute = ConcatShellIDs(absolute, child);
            folder = folder->BindToObject(child, match->Folder);
        }
        const std::string file = GetDesktopNamespaceFolder()->ChildPath(absolute);
        // An item without a file path can only be named by its ID list.
        if (!file.empty())
            tree.SetPath(file);
        else
            tree.SetPathFromPIDL(absolute);
    }
    TShellTreeNode* selected = tree.Selected();
    return selected && DesktopNodePath(tree, selected) == path;
}

void TTreeViewServer::SelectMyPicturesFolder(TUVOSHellTreeView* tree) { SelectMyPicturesNode(tree); }

// --- The picture folder tree: links, watches, drops and commands ---------------------------

void TUVOSHellTreeView::StartCaptionEditWhenFree(const TShellIDList& item, int tries) {
    // A popup menu still up (the one the command came from), or a window not yet given back its
    // focus after it, would take the edit's focus and end it; a listing still under way would
    // replace the node being edited.
    editPending_ = true;
    // Called with 20 tries, this waits 20 x 50 ms, about a second, and then starts the edit
    // regardless. editPending_ stays set meanwhile, so WMTreeRefresh holds refreshes back. At the
    // end the node is found again by its ID list; if it is gone, no edit begins.
    if ((QApplication::activePopupWidget() || !window()->isActiveWindow() || Busy()) && tries > 0) {
        QTimer::singleShot(50, this, [this, item, tries] { StartCaptionEditWhenFree(item, tries - 1); });
        return;
    }
    editPending_ = false;
    if (TShellTreeNode* node = FindNodeByPIDL(item)) {
        setFocus();
        edit(IndexOf(node));
    }
}

intptr_t TUVOSHellTreeView::WndProc(uint32_t message, uintptr_t wParam, intptr_t) {
    try {
        if (message == WM_TreeRefresh) {
            bool lost = false;
            {
                // The flag is taken and cleared in one step, and the lock released before
                // SelectionVolumeRemoved. That method selects a node, currentChanged then locks
                // removedLock_ itself, and a std::mutex must not be locked twice by one thread.
                std::lock_guard<std::mutex> guard(removedLock_);
                std::swap(lost, selectionLost_);
            }
            if (lost)
                SelectionVolumeRemoved();
            // Noted in a member, because a caption edit may hold the refresh back, and the later
            // call no longer has the message's wParam.
            if (wParam == kRefreshAll)
                refreshAll_ = true;
            WMTreeRefresh();
        } else if (message == WM_TreeSelectMoveTarget) {
            WMSelectMoveTarget();
        }
    } catch (const std::exception& e) {
        TUVOError error;
        ExceptionToError(e, "MyShellCtrls.TUVOSHellTreeView.WndProc", error);
    }
    return 0;
}

// The parent folder is asked for the path of its child. A null node or one without data gives an
// empty string, and callers also take an empty result to mean that there is no folder on disk to
// work with.
std::string TUVOSHellTreeView::NodePath(TShellTreeNode* node) const {
    if (!node || !node->Data())
        return {};
    return node->Data()->GetParentIShellFolder()->ChildPath(node->Data()->RelativeID());
}

void TUVOSHellTreeView::WMSelectMoveTarget() {
    if (!moveTargetPath_.empty())
        SetNodePath(moveTargetPath_);
}

// A volume element in the ID list decides first, otherwise the longest mount point that holds the
// path. With mounts /media and /media/card, /media/card/DCIM gives /media/card. The added slash
// keeps /media/card2 from matching /media/card. The root mount is left out of this search, so a
// folder found under it alone gives an empty string.
std::string TUVOSHellTreeView::VolumeOf(TShellTreeNode* node) const {
    if (!node || !node->Data())
        return {};
    std::string mount;
    for (const std::string& element : node->Data()->AbsoluteID().Items)
        if (IsVolumeElement(element, &mount))
            return mount;
    const std::string path = NodePath(node);
    if (path.empty())
        return {};
    for (const auto& volume : platform::devices::VolumeMonitor::Instance().Volumes()) {
        const std::string& m = volume.MountPoint;
        if (m != "/" && (path == m || path.rfind(m + "/", 0) == 0) && m.size() > mount.size())
            mount = m;
    }
    return mount;
}

void TUVOSHellTreeView::SelectionVolumeRemoved() {
    // The drive went from under the selection: nothing it showed is left, and Computer is selected.
    if (listView_)
        listView_->ClearList();
    if (ITreePictureGrid* grid = ImageView())
        grid->ClearGrid();
    // busy_ covers the refresh alone. Computer is looked up a second time because the refresh may
    // have replaced its node, and it is selected after the flag is cleared, so that currentChanged
    // passes it on.
    busy_ = true;
    TShellTreeNode* computer = FindNodeByPIDL({{ComputerElement}});
    if (computer) {
        RefreshNode(computer);
        computer = FindNodeByPIDL({{ComputerElement}});
    }
    busy_ = false;
    if (computer)
        Select(computer);
}

// Adds two things to the base class's work: a watch on a folder listed below a watched parent, and
// the ForcedChildren mark. The mark goes from parent to child as each level is listed, so folders
// deep below Computer get it without a walk up the tree.
void TUVOSHellTreeView::InitFolderNode(TShellTreeNode* node, const TShellIDList& relative, TShellTreeNode* parentNode,
                                       bool knownFolder) {
    TModCustomShellTreeView::InitFolderNode(node, relative, parentNode, knownFolder);
    TShellFolder* data = node->Data();
    TShellFolder* parent = parentNode ? parentNode->Data() : nullptr;
    if (!data || !parent || !data->ShellFolder())
        return;
    // Listed under a watched folder (its listing came after it was opened, or anew).
    if (knownFolder) {
        std::error_code ec;
        if (const std::string path = NodePath(node); !path.empty() && watched_.count(NodePath(parentNode)) &&
                                                      fs::is_directory(path, ec))
            WatchFolder(path, true);
    }
    // Drives under Computer, and every folder below them, are examined by listing them (the
    // tree's probe does it on its worker) rather than by what they report of themselves.
    if (parent->ForcedChildren || GetItemClassID(parent->AbsoluteID()) == CLSID_MyComputer) {
        data->ForcedChildren = true;
    }
}

// Opening a folder watches it and then the folders directly in it. The order matters:
// WatchListedFolders does nothing for a node whose own path is not in watched_.
void TUVOSHellTreeView::NodeWasExpanded(const QModelIndex& index) {
    TShellTreeNode* node = Model()->NodeOf(index);
    const std::string path = NodePath(node);
    std::error_code ec;
    if (!path.empty() && fs::is_directory(path, ec)) {
        WatchFolder(path);
        WatchListedFolders(node);
    }
}

// The folders listed under a watched one: a sub-folder made in one of them gives it the
// arrow to open it, where it stayed a leaf until the tree was built anew.
void TUVOSHellTreeView::WatchListedFolders(TShellTreeNode* node) {
    // A parent that the limit kept out of watched_ gets no watches for its children either. Only
    // one level is taken; deeper folders follow when their own parent is opened, chosen or listed
    // under a watch.
    if (!node || !watched_.count(NodePath(node)))
        return;
    std::error_code ec;
    for (int i = 0; i < node->Count(); ++i)
        if (const std::string path = NodePath(node->Item(i)); !path.empty() && fs::is_directory(path, ec))
            WatchFolder(path, true);
}

// Adds a folder to the single watcher, which is created with the first one. watched_ tells whether
// a path is watched, and watchOrder_ gives the path for a watcher index, so the two must be
// changed together. listed marks a folder merely seen below a watched one.
void TUVOSHellTreeView::WatchFolder(const std::string& path, bool listed) {
    constexpr size_t kMaxWatched = 512;
    constexpr size_t kMaxListedWatched = 384;
    // Listed folders are refused from 384 on, which keeps the last 512 - 384 = 128 places for
    // folders that are opened or chosen. A folder beyond its limit is simply not watched; its
    // changes show at the next full refresh.
    if (watched_.count(path) || watched_.size() >= (listed ? kMaxListedWatched : kMaxWatched))
        return;
    try {
        if (!watcher_) {
            watcher_ = TDirWatcherThread::Create(window_, WM_TreeRefresh, path, false, platform::files::ChangeDirName,
                                                 nullptr, "TUVOSHellTreeView.Create");
            // A folder that changes all the time (the temporary folder) still shows its changes.
            watcher_->SetLongestWait(1000);
            watched_.insert(path);
            // The folder the watcher is created with takes place 0.
            watchOrder_.push_back(path);
        } else if (const int32_t index = watcher_->AddFolder(path, false, platform::files::ChangeDirName);
                   index >= 0) {
            watched_.insert(path);
            // The watcher chooses the index, so the list is stretched to reach it: index 5 makes a
            // list of four entries six long, while index 2 keeps the length and replaces that
            // entry.
            watchOrder_.resize(std::max(watchOrder_.size(), size_t(index) + 1));
            watchOrder_[size_t(index)] = path;
        }
    } catch (const std::exception& e) {
        TUVOError error;
        ExceptionToError(e, "MyShellCtrls.TUVOSHellTreeView.CanExpand", error);
    }
}

std::vector<std::string> TUVOSHellTreeView::WatchedFolders() const { return {watched_.begin(), watched_.end()}; }

void TUVOSHellTreeView::AfterNodeRename(TShellTreeNode* node, const std::string& newText) {
    ITreePictureGrid* grid = ImageView();
    if (grid && node && node->Data()) {
        // The data has the new path by now while the node still shows the old caption, so the old
        // path is put together from both: /pics/B with the caption A gives /pics/A. This has to
        // come before the base class call, which may change the caption.
        const std::string newPath = node->Data()->GetPath();
        const std::string oldPath = fs::path(newPath).parent_path().string() + "/" + node->Text();
        const std::string directory = grid->GridDirectory();
        const std::string after = DirectoryAfterRename(directory, oldPath, newPath);
        TModCustomShellTreeView::AfterNodeRename(node, newText);
        if (after != directory)
            grid->SetGridDirectory(after);
    } else {
        TModCustomShellTreeView::AfterNodeRename(node, newText);
    }
    // The selected folder's new name is the one to remember.
    if (node && node == Selected() && OnSelectionDone)
        OnSelectionDone(this);
}

// --- Links ---------------------------------------------------------------------------

void TUVOSHellTreeView::SetImgStdListView(TImgStdListView* list) {
    if (listView_ == list)
        return;
    TImgStdListView* old = listView_.data();
    // The new link is stored before either list is told, so a call back into this method for the
    // same list ends at the first test. The old list is released only if it still points here, as
    // it may belong to another tree by now.
    listView_ = list;
    if (old && old->UVOShellTreeView() == this)
        old->SetUVOShellTreeView(nullptr);
    if (list && list->UVOShellTreeView() != this)
        list->SetUVOShellTreeView(this);
}

TImgStdListView* TUVOSHellTreeView::ImgStdListView() const { return listView_.data(); }

// Drops the link without calling the list back. A call from a list that is not the linked one
// changes nothing.
void TUVOSHellTreeView::ForgetImgStdListView(TImgStdListView* list) {
    if (listView_ == list)
        listView_ = nullptr;
}

void TUVOSHellTreeView::SetImageView(QObject* grid) { imageView_ = grid; }

// imageView_ is held as a plain QObject, so the result is null when nothing is linked and also
// when the object lacks this interface. Callers have to test it.
ITreePictureGrid* TUVOSHellTreeView::ImageView() const { return dynamic_cast<ITreePictureGrid*>(imageView_.data()); }

// One view showing all types, list or grid, is enough to list them all. The leading :: reaches the
// free function, which the method of the same name would hide.
void TUVOSHellTreeView::ListPictureFiles(const std::string& folder, std::vector<std::string>& list) const {
    const bool all = (listView_ && listView_->ExtTypes()) || (ImageView() && ImageView()->GridShowsAllTypes());
    ::ListPictureFiles(folder, all, list, true);
}

// Works on the node the context menu was opened for; without one, or when it is no folder on disk,
// the list is left as it was.
void TUVOSHellTreeView::ListContextFolderPictures(std::vector<std::string>& list) const {
    const std::string path = NodePath(ContextNode());
    std::error_code ec;
    if (!path.empty() && fs::is_directory(path, ec))
        ListPictureFiles(path, list);
}

// --- Drags -------------------------------------------------------------------------------

void TUVOSHellTreeView::SetAutoExpandNodesOnDragOver(bool value) {
    // Switching off also ends a countdown under way, or the node below the drag would still open.
    autoExpand_ = value;
    if (!value)
        autoExpandTimer_->stop();
}

void TUVOSHellTreeView::SetAutoExpandNodesTime(int value) {
    if (value < 0)
        return;
    autoExpandTime_ = value;
    autoExpandTimer_->setInterval(value);
}

// The timer repeats, so it is stopped first to open the node once. hoverNodeId_ keeps its value,
// which stops DragOver from starting the countdown again for the same node. The node is found by
// id because it may have gone during the drag.
void TUVOSHellTreeView::AutoExpandTimer() {
    autoExpandTimer_->stop();
    if (TShellTreeNode* node = Model()->FindById(hoverNodeId_))
        Expand(node);
}

// Gives null when the selection is no folder on disk, and mouseMoveEvent then starts no drag.
// Otherwise the object carries this one folder, marked as a folder so that DragDrop sends it to
// DropFolder.
std::unique_ptr<TPhotoFileDragObject> TUVOSHellTreeView::CreateDragObject() {
    const std::string path = GetSelectedPath();
    std::error_code ec;
    if (path.empty() || !fs::is_directory(path, ec))
        return nullptr;
    auto object = std::make_unique<TPhotoFileDragObject>(this);
    object->SetShellDrag(false);
    object->SetIsFolder(true);
    object->AddFile(path, path);
    return object;
}

void TUVOSHellTreeView::EndDrag(IDragTarget*, QPoint) {}

// accept starts as false, and an early return leaves it so unless a shell drag has just set it.
// pos is in the tree's coordinates, while indexAt and the scroll test need those of the viewport.
void TUVOSHellTreeView::DragOver(TDragObject* source, QPoint pos, TDragState state, bool& accept) {
    accept = false;
    const QPoint point = viewport()->mapFrom(this, pos);
    // Within 15 pixels of an edge the tree scrolls a line.
    constexpr int kScrollEdge = 15;
    if (state == dsDragMove) {
        // In a viewport 300 pixels high, a y below 15 scrolls up and a y above 285 scrolls down.
        if (point.y() < kScrollEdge) {
            verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
            viewport()->update();
        } else if (point.y() > viewport()->height() - kScrollEdge) {
            verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
            viewport()->update();
        }
    }
    if (state == dsDragLeave) {
        autoExpandTimer_->stop();
        hoverNode_ = nullptr;
        hoverNodeId_ = 0;
        return;
    }
    TShellTreeNode* node = Model()->NodeOf(indexAt(point));
    if (autoExpand_ && node) {
        const bool children = node->HasChildren() || node->Count() > 0;
        // While the timer runs, reaching another node stops it and starts it anew if that node has
        // children, so the wait counts from the arrival. Once it has run out, it starts only for a
        // different node with children, and resting on the node just opened does not count down
        // again.
        if (autoExpandTimer_->isActive()) {
            if (node->Id() != hoverNodeId_) {
                autoExpandTimer_->stop();
                hoverNode_ = node;
                hoverNodeId_ = node->Id();
                if (children)
                    autoExpandTimer_->start();
            }
        } else if (children && node->Id() != hoverNodeId_) {
            autoExpandTimer_->start();
            hoverNode_ = node;
            hoverNodeId_ = node->Id();
        }
    }
    auto* object = dynamic_cast<TPhotoFileDragObject*>(source);
    if (!node || !object)
        return;
    const std::string target = NodePath(node);
    // A shell drag needs the context menu of its items, because DropShellItems copies by invoking
    // a verb on it. Other drags need at least one file.
    if (object->IsShellDrag) {
        accept = AcceptFileDragObject && object->ItemsContextMenu && !target.empty();
        return;
    }
    if (object->FileCount() == 0)
        return;
    object->DropDriveRelation = object->DriveRelationTo(target);
    if (!AcceptFileDragObject || target.empty())
        return;
    accept = !(object->IsFolder && IsDropIntoItself(object->FileNames, target));
}

// busy_ is set for the whole drop: the file work lets messages run, and a refresh arriving then
// must not replace the nodes in use. Updates are held back as well and put back to what they were.
void TUVOSHellTreeView::DragDrop(TDragObject* source, QPoint pos) {
    autoExpandTimer_->stop();
    auto* object = dynamic_cast<TPhotoFileDragObject*>(source);
    TShellTreeNode* node = Model()->NodeOf(indexAt(viewport()->mapFrom(this, pos)));
    if (!object || !node)
        return;
    const bool shift = source->ShiftState() & Qt::ShiftModifier;
    const bool ctrl = source->ShiftState() & Qt::ControlModifier;
    busy_ = true;
    const bool updates = updatesEnabled();
    setUpdatesEnabled(false);
    try {
        // A shell drag that is marked as a folder goes to DropFolder, like one begun in the tree.
        if (object->IsShellDrag && !object->IsFolder)
            DropShellItems(*object, node);
        else if (object->IsFolder)
            DropFolder(*object, node, shift, ctrl);
        else
            DropFiles(*object, node, shift, ctrl);
    } catch (const std::exception& e) {
        TUVOError error;
        ExceptionToError(e, "MyShellCtrls.TUVOSHellTreeView.DragDrop", error);
    }
    setUpdatesEnabled(updates);
    busy_ = false;
}

bool TUVOSHellTreeView::DropFolder(TPhotoFileDragObject& object, TShellTreeNode* node, bool shift, bool ctrl) {
    if (object.FileCount() == 0)
        return false;
    const std::string source = object.FileNameAt(0);
    const std::string target = NodePath(node);
    const TFolderDropAction action = DecideFolderDrop(source, target, shift, ctrl);
    // Any other decision ends the drop before the list, the grid or the selection is touched.
    if (action != TFolderDropAction::Move && action != TFolderDropAction::Copy)
        return false;
    if (listView_)
        listView_->PauseThread();
    const bool move = action == TFolderDropAction::Move;
    if (move) {
        // The moved folder is selected again under its new parent once the tree has caught up.
        clearSelection();
        if (listView_)
            listView_->ClearList();
        if (ITreePictureGrid* grid = ImageView())
            grid->ClearGrid();
        // Noted before the move: /pics/Trip dropped on Archive gives Trip, Archive and the
        // captions above it, though Trip is not there yet.
        moveTargetPath_ = GetNodePath(node, Trim(fs::path(source).filename().string()));
    }
    const bool done = RunFileOperation && RunFileOperation({source}, target, move);
    // Told once the operation is over: the file work lets messages run while it goes on.
    messages::PostMessage(window_, WM_TreeRefresh, kRefreshAll);
    // Both messages are posted because DragDrop still holds busy_, and a refresh called from here
    // would return at once. The refresh goes first, so that the tree can take in the folder before
    // WMSelectMoveTarget looks for it.
    if (move)
        messages::PostMessage(window_, WM_TreeSelectMoveTarget);
    return done;
}

// True only when the file operation ran and reported success; a decision other than move or copy
// leaves it false. The list's thread is paused before the files are touched and continued
// afterwards, also when nothing was done.
bool TUVOSHellTreeView::DropFiles(TPhotoFileDragObject& object, TShellTreeNode* node, bool shift, bool ctrl) {
    const std::string target = NodePath(node);
    if (listView_)
        listView_->PauseThread();
    bool done = false;
    const TFolderDropAction action = DecideFileDrop(object.FileNames, target, shift, ctrl);
    if (action == TFolderDropAction::Move || action == TFolderDropAction::Copy)
        done = RunFileOperation && RunFileOperation(object.FileNames, target, action == TFolderDropAction::Move);
    if (listView_)
        listView_->ContinueThread();
    return done;
}

// The dragged items' own context menu does the copying, so the shift and ctrl keys play no part
// here. A target that is no existing folder is refused first.
bool TUVOSHellTreeView::DropShellItems(TPhotoFileDragObject& object, TShellTreeNode* node) {
    const std::string target = NodePath(node);
    std::error_code ec;
    if (target.empty() || !fs::is_directory(target, ec) || !object.ItemsContextMenu)
        return false;
    return object.ItemsContextMenu->InvokeVerb("copy", target);
}

void TUVOSHellTreeView::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    pressPoint_ = event->position().toPoint();
    TModCustomShellTreeView::mousePressEvent(event);
}

void TUVOSHellTreeView::mouseMoveEvent(QMouseEvent* event) {
    if (pressed_ && (event->buttons() & Qt::LeftButton) &&
        (event->position().toPoint() - pressPoint_).manhattanLength() >= QApplication::startDragDistance()) {
        // Cleared before the drag object is made, so one press tries to begin a drag once, even
        // when CreateDragObject gives null.
        pressed_ = false;
        if (!GetDragManager().Dragging())
            if (auto object = CreateDragObject()) {
                GetDragManager().BeginDrag(this, std::move(object), event->globalPosition().toPoint());
                return;
            }
    }
    TModCustomShellTreeView::mouseMoveEvent(event);
}

void TUVOSHellTreeView::keyPressEvent(QKeyEvent* event) {
    // Keys go to the tree's own handling (keyboard navigation, F2); F5 refreshes.
    if (event->key() == Qt::Key_F5) {
        // Lists the whole tree again, whether or not the watcher reported a change.
        RefreshTree();
        event->accept();
        return;
    }
    TModCustomShellTreeView::keyPressEvent(event);
}

// --- Menu commands ------------------------------------------------------------------------

void TUVOSHellTreeView::ConnectItem(QAction*& slot, QAction* item, int command) {
    // The destroyed handler writes to slot long after this method has returned, so slot must refer
    // to a member of the tree and not to a local variable. The former action is disconnected
    // first, or it would go on running its command.
    if (slot)
        slot->disconnect(this);
    slot = item;
    if (item) {
        connect(item, &QAction::triggered, this, [this, command] { RunCommand(command); });
        connect(item, &QObject::destroyed, this, [&slot] { slot = nullptr; });
    }
}

void TUVOSHellTreeView::SetMenuItemCopy(QAction* item) { ConnectItem(menuCopy_, item, tcCopy); }
void TUVOSHellTreeView::SetMenuItemCut(QAction* item) { ConnectItem(menuCut_, item, tcCut); }
void TUVOSHellTreeView::SetMenuItemPaste(QAction* item) { ConnectItem(menuPaste_, item, tcPaste); }
void TUVOSHellTreeView::SetMenuItemDelete(QAction* item) { ConnectItem(menuDelete_, item, tcDelete); }
void TUVOSHellTreeView::SetMenuItemRename(QAction* item) { ConnectItem(menuRename_, item, tcRename); }
void TUVOSHellTreeView::SetMenuItemCreateFolder(QAction* item) { ConnectItem(menuCreateFolder_, item, tcNewFolder); }
void TUVOSHellTreeView::SetMenuItemRefresh(QAction* item) { ConnectItem(menuRefresh_, item, tcRefresh); }
void TUVOSHellTreeView::SetMenuItemImportImages(QAction* item) { ConnectItem(menuImport_, item, tcImport); }

// The SetMenuItem calls replace the actions in their slots, so building a menu again moves the
// commands to the new actions and disconnects the former ones.
QMenu* TUVOSHellTreeView::CreateDefaultPopupMenu() {
    auto* menu = new QMenu(this);
    menu->setObjectName("TreeViewPopupMenu");
    SetMenuItemCopy(menu->addAction(QStringLiteral("&Kopieren")));
    SetMenuItemCut(menu->addAction(QStringLiteral("&Ausschneiden")));
    SetMenuItemPaste(menu->addAction(QStringLiteral("&Einfügen")));
    SetMenuItemDelete(menu->addAction(QStringLiteral("&Löschen")));
    SetMenuItemRename(menu->addAction(QStringLiteral("&Umbenennen")));
    menu->addSeparator();
    SetMenuItemCreateFolder(menu->addAction(QStringLiteral("&Neuer Ordner")));
    SetMenuItemImportImages(menu->addAction(QStringLiteral("Bilder &importieren")));
    menu->addSeparator();
    QAction* refresh = menu->addAction(QStringLiteral("A&ktualisieren"));
    refresh->setShortcut(QKeySequence(Qt::Key_F5));
    SetMenuItemRefresh(refresh);
    PopupMenu = menu;
    return menu;
}

// An id whose node has gone gives null, just as 0 does.
TShellTreeNode* TUVOSHellTreeView::ContextNode() const {
    return contextNodeId_ ? Model()->FindById(contextNodeId_) : nullptr;
}

// Remembers the node by id for the command chosen later and enables the actions to suit it. Copy,
// cut, delete, new folder and rename need a file path; paste also needs files on the clipboard.
// Slots without an action are skipped.
void TUVOSHellTreeView::PrepareContextMenu(TShellTreeNode* node) {
    contextNodeId_ = node ? node->Id() : 0;
    const std::string path = NodePath(node);
    const bool files = node && !path.empty();
    for (QAction* item : {menuCopy_, menuCut_, menuDelete_, menuCreateFolder_, menuRename_})
        if (item)
            item->setEnabled(files);
    if (menuPaste_)
        menuPaste_->setEnabled(files && ClipboardHoldsFiles());
    // Import is judged apart from the others, because a device need not have a file path: the kind
    // of item counts, and whether there is a handler to receive it.
    if (menuImport_) {
        bool device = false;
        if (node && node->Data() && HasDeviceImportHandler()) {
            const TShellItemKind kind = node->Data()->Kind();
            device = kind == TShellItemKind::RemovableVolume || kind == TShellItemKind::Device;
        }
        menuImport_->setEnabled(device);
    }
}

void TUVOSHellTreeView::contextMenuEvent(QContextMenuEvent* event) {
    if (!PopupMenu) {
        TModCustomShellTreeView::contextMenuEvent(event);
        return;
    }
    TShellTreeNode* node = Model()->NodeOf(indexAt(viewport()->mapFrom(this, event->pos())));
    PrepareContextMenu(node);
    // popup returns at once and the chosen action arrives later through RunCommand, so the node
    // must be noted and the actions set before this call.
    PopupMenu->popup(event->globalPos());
    event->accept();
}

// Sends a record of the device that holds the node. A node with a file path stands for its longest
// mount point, or for the path itself if none holds it. Without a path the ID list is read from
// the top, and the first volume or provider element decides; with neither, nothing is sent.
void TUVOSHellTreeView::ImportPictures(TShellTreeNode* node) {
    if (!node || !node->Data())
        return;
    const std::string path = NodePath(node);
    if (!path.empty()) {
        // A card drive: the mount point that holds the folder stands for its drive.
        std::string drive;
        for (const auto& volume : platform::devices::VolumeMonitor::Instance().Volumes()) {
            const std::string& mount = volume.MountPoint;
            // Unlike in VolumeOf, the root mount counts here. It gets no second slash, since a
            // path such as /home/x does not begin with two.
            const bool holds = path == mount || path.rfind(mount == "/" ? mount : mount + "/", 0) == 0;
            if (holds && mount.size() > drive.size())
                drive = mount;
        }
        SendDeviceRecord(DriveDeviceRecord(drive.empty() ? path : drive));
        return;
    }
    std::string provider, key, mount;
    for (const std::string& element : node->Data()->AbsoluteID().Items) {
        if (IsVolumeElement(element, &mount)) {
            SendDeviceRecord(DriveDeviceRecord(mount));
            return;
        }
        if (IsProviderElement(element, &provider, &key)) {
            SendDeviceRecord(CameraDeviceRecord(provider + "/" + key));
            return;
        }
    }
}

// Works on the context menu's node, or on the selected one when there is none. Refresh needs no
// node and is handled before that test. The node's id is noted early, because the node may no
// longer exist after a paste or delete.
void TUVOSHellTreeView::RunCommand(int command) {
    TShellTreeNode* node = ContextNode();
    if (!node)
        node = Selected();
    if (command == tcRefresh) {
        RefreshTree();
        return;
    }
    if (!node || !node->Data())
        return;
    const uint64_t nodeId = node->Id();
    try {
        if (command == tcNewFolder) {
            // CreateFolder handles busy_ itself and queues its own refresh, so this command leaves
            // before the shared steps below.
            CreateFolder(node);
            contextNodeId_ = 0;
            lastCommand_ = command;
            return;
        }
        if (command == tcImport)
            ImportPictures(node);
        if (command == tcRename) {
            Select(node);
            StartCaptionEditWhenFree(node->Data()->AbsoluteID(), 20);
        }
        busy_ = true;
        const std::string path = NodePath(node);
        if (!path.empty() && command <= tcDelete) {
            if (command == tcPaste) {
                // A folder cut before goes away from under the list when it was the one shown.
                if (lastCommand_ == tcCut && listView_ && Selected() && Selected()->Id() == lastCommandNodeId_)
                    listView_->ClearList();
                PasteIntoFolder(path);
            } else {
                static const char* const verbs[] = {"copy", "paste", "cut", "delete"};
                const fs::path p(path);
                // The command number is the index into verbs, so tcCopy, tcPaste, tcCut and
                // tcDelete must keep the values 0 to 3 in this order. The path is split for the
                // call: /pics/Trip gives the folder /pics and the name Trip.
                InvokeShellVerbOnFiles(p.parent_path().string(), {p.filename().string()}, verbs[command]);
            }
            // Posted rather than called, as busy_ is still set and RefreshTree would return at
            // once. Copy and cut only fill the clipboard, so they need no refresh.
            if (command == tcPaste || command == tcDelete)
                messages::PostMessage(window_, WM_TreeRefresh, kRefreshAll);
        }
    } catch (const std::exception& e) {
        TUVOError error;
        ExceptionToError(e, "MyShellCtrls.TUVOSHellTreeView.MenuItemClick", error);
    }
    // Kept for the next command: a paste after a cut compares this id with the selected node. The
    // context node is forgotten, so that a command given later without the menu goes to the
    // selection.
    lastCommandNodeId_ = nodeId;
    contextNodeId_ = 0;
    busy_ = false;
    lastCommand_ = command;
}
