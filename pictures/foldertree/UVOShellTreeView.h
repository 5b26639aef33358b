#pragma once
// The picture folder tree (TUVOSHellTreeView) beside every picture grid: the
// shell folder tree with caption paths that survive a rebuild, a selection
// block that holds until a page's server attaches the tree, and a callback
// after every handled selection change. TTreeViewServer keeps what the trees
// of several pages share: the root, the caption path of the selected folder
// ("LastTreeViewPath") and a folder waiting to be selected.
#include "pictures/dragdrop/DragManager.h"
#include "pictures/shelltree/ShellTreeView.h"
#include "platform/base/Types.h"

#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QTimer;
class TDirWatcherThread;
class TImgStdListView;
class TPhotoFileDragObject;

// The picture grid a tree shows its folder in (the picture view's side of the link).
class ITreePictureGrid {
public:
    virtual ~ITreePictureGrid() = default;
    virtual std::string GridDirectory() const = 0;
    virtual void SetGridDirectory(const std::string& directory) = 0;
    virtual void ClearGrid() = 0;
    // The grid shows BMP, PNG and TIFF pictures besides JPEG.
    virtual bool GridShowsAllTypes() const = 0;
};

// Posted to the tree by its folder watcher and the device events: refresh (and
// the rename of a new folder); select the moved folder again.
inline constexpr uint32_t WM_TreeRefresh = 1126;
inline constexpr uint32_t WM_TreeSelectMoveTarget = 1127;

// The context menu's commands, by their numbers.
enum TTreeCommand : int {
    tcCopy = 0, tcPaste = 1, tcCut = 2, tcDelete = 3, tcRename = 4, tcRefresh = 5, tcNewFolder = 6, tcImport = 7,
};

class TUVOSHellTreeView : public TModCustomShellTreeView, public IDragTarget, public IDragSource {
public:
    explicit TUVOSHellTreeView(QWidget* parent = nullptr);
    ~TUVOSHellTreeView() override;

    // The block every new tree starts with (the setting "block_treeview_oncreate", read at start-up).
    static void SetBlockOnCreate(bool value);
    static bool BlockOnCreate();

    // The captions from a node up to its top node (Extra first when not empty), as a
    // delimited line quoted with "|"; "" for no node.
    std::string GetNodePath(TShellTreeNode* node, const std::string& extra = {}) const;
    std::string GetNodePath() const { return GetNodePath(Selected()); }
    // Walks such a line down from the top node (which must match the last entry exactly)
    // and selects the node reached; a path that does not lead anywhere changes nothing.
    void SetNodePath(const std::string& path);

    // While blocked every selection change is refused.
    bool SelectionBlocked() const { return selectionBlocked_; }
    void SetSelectionBlocked(bool value) { selectionBlocked_ = value; }
    // Lists every listed folder of the tree again, unless the tree is busy with a
    // change of its own; nodes that did not change stay as they are.
    void RefreshTree();
    // The same for the nodes of these folders (paths) alone.
    void RefreshFolders(const std::vector<std::string>& paths);
    // The new-folder command: makes "Neuer Ordner" (or the first free " (1)", " (2)", ...) in the
    // node's folder; the refresh that follows selects it and starts its caption edit.
    std::string CreateFolder(TShellTreeNode* node);
    // Message 1126: with a new folder pending its parent is refreshed and its rename started,
    // otherwise the whole tree is refreshed.
    void WMTreeRefresh();
    bool IsBusy() const { return busy_; }
    // How many refreshes waited for a caption edit to end (each tries again later).
    int RefreshesHeldForEdit() const { return refreshesHeldForEdit_; }
    // A caption edit waits for a popup menu, the focus or a listing before it starts.
    bool CaptionEditPending() const { return editPending_; }

    // Message 1127: selects the folder a drop moved.
    void WMSelectMoveTarget();
    const std::string& MoveTargetPath() const { return moveTargetPath_; }

    // Called after every handled selection change (the server's).
    std::function<void(TUVOSHellTreeView* tree)> OnSelectionDone;

    // --- Links
    TImgStdListView* ImgStdListView() const;
    // Links the folder thumbnail list both ways (null unlinks).
    void SetImgStdListView(TImgStdListView* list);
    void ForgetImgStdListView(TImgStdListView* list);
    // The picture grid: a QObject implementing ITreePictureGrid (null unlinks).
    void SetImageView(QObject* grid);
    ITreePictureGrid* ImageView() const;

    // The picture files of a folder as full paths: JPEG only, or with BMP, PNG and TIFF when
    // the linked list has ExtTypes on or the linked grid shows every picture type.
    void ListPictureFiles(const std::string& folder, std::vector<std::string>& list) const;
    // The same for the folder under the last context-menu click, when it is an existing folder.
    void ListContextFolderPictures(std::vector<std::string>& list) const;

    // --- Drag and drop
    bool AcceptFileDragObject = false;
    bool AutoExpandNodesOnDragOver() const { return autoExpand_; }
    void SetAutoExpandNodesOnDragOver(bool value);
    int AutoExpandNodesTime() const { return autoExpandTime_; }
    void SetAutoExpandNodesTime(int value);
    TShellTreeNode* HoverNode() const { return hoverNode_; }
    // IDragTarget
    void DragOver(TDragObject* source, QPoint pos, TDragState state, bool& accept) override;
    void DragDrop(TDragObject* source, QPoint pos) override;
    // IDragSource
    void EndDrag(IDragTarget* target, QPoint pos) override;
    // A drag object with the selected folder (null when it is no existing folder).
    std::unique_ptr<TPhotoFileDragObject> CreateDragObject();
    // Runs a file operation of a drop; the default through the shell's file operation (tests replace it).
    std::function<bool(const std::vector<std::string>& sources, const std::string& target, bool move)>
        RunFileOperation;

    // --- Menu commands
    void SetMenuItemCopy(QAction* item);
    void SetMenuItemCut(QAction* item);
    void SetMenuItemPaste(QAction* item);
    void SetMenuItemDelete(QAction* item);
    void SetMenuItemRename(QAction* item);
    void SetMenuItemCreateFolder(QAction* item);
    void SetMenuItemRefresh(QAction* item);
    void SetMenuItemImportImages(QAction* item);
    // The popup menu shown on a right click, its items enabled as they apply.
    QMenu* PopupMenu = nullptr;
    // A popup menu with all eight commands, assigned to the tree.
    QMenu* CreateDefaultPopupMenu();
    // Runs a command on the node under the last click, else on the selected node.
    void RunCommand(int command);
    // Sets the items up as a right click on the node would (tests call it without a menu popping up).
    void PrepareContextMenu(TShellTreeNode* node);
    TShellTreeNode* ContextNode() const;
    int LastCommand() const { return lastCommand_; }

    // --- Watches
    // The folders watched for folder-name changes (the expanded ones).
    std::vector<std::string> WatchedFolders() const;
    platform::WindowHandle Window() const { return window_; }

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void InitFolderNode(TShellTreeNode* node, const TShellIDList& relative, TShellTreeNode* parentNode,
                        bool knownFolder) override;
    void AfterNodeRename(TShellTreeNode* node, const std::string& newText) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    class TBlockingSelectionModel;
    intptr_t WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam);
    void NodeWasExpanded(const QModelIndex& index);
    // A listed folder is watched only while room is left for those opened later.
    void WatchFolder(const std::string& path, bool listed = false);
    void WatchListedFolders(TShellTreeNode* node);
    std::string VolumeOf(TShellTreeNode* node) const;
    void SelectionVolumeRemoved();
    void ConnectItem(QAction*& slot, QAction* item, int command);
    std::string NodePath(TShellTreeNode* node) const;
    bool DropFolder(TPhotoFileDragObject& object, TShellTreeNode* node, bool shift, bool ctrl);
    bool DropFiles(TPhotoFileDragObject& object, TShellTreeNode* node, bool shift, bool ctrl);
    bool DropShellItems(TPhotoFileDragObject& object, TShellTreeNode* node);
    void AutoExpandTimer();
    void StartCaptionEditWhenFree(const TShellIDList& item, int tries);
    void ImportPictures(TShellTreeNode* node);

    platform::WindowHandle window_ = 0;
    bool selectionBlocked_ = false;
    bool busy_ = false;
    bool editPending_ = false;  // a caption edit waits for a popup menu to go
    int refreshesHeldForEdit_ = 0;
    bool newFolderPending_ = false;
    TShellIDList newFolderParent_;
    std::string newFolderPath_;
    QPointer<TImgStdListView> listView_;
    QPointer<QObject> imageView_;
    uint64_t contextNodeId_ = 0;
    uint64_t lastCommandNodeId_ = 0;
    int lastCommand_ = -1;
    int lastCutIndex_ = -1;
    std::string moveTargetPath_;
    bool autoExpand_ = false;
    int autoExpandTime_ = 1000;
    QTimer* autoExpandTimer_ = nullptr;
    TShellTreeNode* hoverNode_ = nullptr;
    uint64_t hoverNodeId_ = 0;
    std::shared_ptr<TDirWatcherThread> watcher_;
    std::set<std::string> watched_;
    std::vector<std::string> watchOrder_;  // the watched folders by the watcher's index
    bool refreshAll_ = false;  // a refresh of every folder is asked for (drives changed)
    static constexpr uintptr_t kRefreshAll = 1;
    int volumeListener_ = 0;
    std::mutex removedLock_;  // guards the two below, which the volume watch reads
    std::string selectedVolume_;
    bool selectionLost_ = false;
    QPoint pressPoint_;
    bool pressed_ = false;
    QAction* menuCopy_ = nullptr;
    QAction* menuCut_ = nullptr;
    QAction* menuPaste_ = nullptr;
    QAction* menuDelete_ = nullptr;
    QAction* menuRename_ = nullptr;
    QAction* menuCreateFolder_ = nullptr;
    QAction* menuRefresh_ = nullptr;
    QAction* menuImport_ = nullptr;
};

class TTreeViewServer {
public:
    // nodePath: the stored "LastTreeViewPath".
    explicit TTreeViewServer(std::string nodePath = {});

    // Attaches a page's tree: lifts its block, restores the remembered root (when asked),
    // then selects the waiting folder, else the folder chosen last in any screen's tree
    // (also before a restart). Failures keep what the tree showed.
    void Attach(TUVOSHellTreeView* tree, bool restoreRoot);
    // Remembers the folder and selects it at once when a tree is attached; true when applied.
    bool NavigateTo(const std::string& path);
    // The folder that waits to be shown by the next tree that attaches ("" none).
    const std::string& PendingPath() const { return pendingPath_; }
    void SetRoot(const std::string& rootText);
    void ShowMyComputer();
    bool IsDesktopRoot() const;
    // Opens the user's home item and selects the pictures folder below it.
    void SelectMyPicturesFolder(TUVOSHellTreeView* tree);

    // The one folder of every screen's tree, as a caption path of the My Computer view,
    // whatever root the tree had.
    const std::string& NodePath() const { return nodePath_; }
    TUVOSHellTreeView* Tree() const { return tree_; }
    void Detach(TUVOSHellTreeView* tree);

    // A node's caption path as the My Computer view shows it, whatever the tree's root.
    static std::string DesktopNodePath(const TUVOSHellTreeView& tree, TShellTreeNode* node);
    // Selects the folder of such a caption path in a tree with any root; true when it did.
    static bool SelectNodePath(TUVOSHellTreeView& tree, const std::string& path);

private:
    void SelectionDone(TUVOSHellTreeView* tree);

    std::string nodePath_;
    QPointer<TUVOSHellTreeView> tree_;
    std::string rootText_;
    std::string pendingPath_;
};
