#pragma once
// The picture folder tree (TUVOSHellTreeView) beside every picture grid: the
// shell folder tree with caption paths that survive a rebuild, a selection
// block that holds until a page's server attaches the tree, and a callback
// after every handled selection change. TTreeViewServer keeps what the trees
// of several pages share: the root, the caption path of the selected folder
// ("LastTreeViewPath") and a folder waiting to be selected.
#include "pictures/shelltree/ShellTreeView.h"

#include <functional>
#include <string>

// Posted to the tree by its folder watcher and the device events: refresh (and
// the rename of a new folder); select the moved folder again.
inline constexpr uint32_t WM_TreeRefresh = 1126;
inline constexpr uint32_t WM_TreeSelectMoveTarget = 1127;

class TUVOSHellTreeView : public TModCustomShellTreeView {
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
    // Refreshes the whole tree from its first node, unless the tree is busy with a change of its own.
    void RefreshTree();
    // The new-folder command: makes "Neuer Ordner" (or the first free " (1)", " (2)", ...) in the
    // node's folder; the refresh that follows selects it and starts its caption edit.
    std::string CreateFolder(TShellTreeNode* node);
    // Message 1126: with a new folder pending its parent is refreshed and its rename started,
    // otherwise the whole tree is refreshed.
    void WMTreeRefresh();
    bool IsBusy() const { return busy_; }

    // Called after every handled selection change (the server's).
    std::function<void(TUVOSHellTreeView* tree)> OnSelectionDone;

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    class TBlockingSelectionModel;
    bool selectionBlocked_ = false;
    bool busy_ = false;
    bool newFolderPending_ = false;
    TShellIDList newFolderParent_;
    std::string newFolderPath_;
};

class TTreeViewServer {
public:
    // nodePath: the stored "LastTreeViewPath".
    explicit TTreeViewServer(std::string nodePath = {});

    // Attaches a page's tree: lifts its block, restores the remembered root (when asked),
    // then selects the waiting folder or else the node path. Failures keep what the tree showed.
    void Attach(TUVOSHellTreeView* tree, bool restoreRoot);
    // Remembers the folder and selects it at once when a tree is attached; true when applied.
    bool NavigateTo(const std::string& path);
    void SetRoot(const std::string& rootText);
    void ShowMyComputer();
    bool IsDesktopRoot() const;
    // Opens the user's home item and selects the pictures folder below it.
    void SelectMyPicturesFolder(TUVOSHellTreeView* tree);

    const std::string& NodePath() const { return nodePath_; }
    TUVOSHellTreeView* Tree() const { return tree_; }
    void Detach(TUVOSHellTreeView* tree);

private:
    void SelectionDone(TUVOSHellTreeView* tree);

    std::string nodePath_;
    QPointer<TUVOSHellTreeView> tree_;
    std::string rootText_;
    std::string pendingPath_;
};
