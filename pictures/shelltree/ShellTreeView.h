#pragma once
// The shell folder tree (TModCustomShellTreeView): the namespace from a root
// (default the Desktop) as a tree of folders, filled when a node is first
// expanded, with the shell's pictures, renaming in place, the shell context
// menu, and a change notifier that refreshes the selected folder. A linked
// combo box and list view follow its selection.
//
// Listing never blocks the main thread for long: a folder whose listing takes
// longer than a few dozen milliseconds is filled when its listing, made on a
// worker, is done. Whether a folder has sub-folders is found out on a second
// worker (stopping at the first one); until then its node shows an expander.
#include "pictures/shelltree/ShellChangeNotifier.h"
#include "pictures/shelltree/ShellFolder.h"

#include <QAbstractItemModel>
#include <QPointer>
#include <QTreeView>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class TModCustomShellTreeView;
class TShellTreeModel;
class TShellTreeWorker;

// A control that follows the tree (the shell combo box and list view).
class IShellLinkedControl {
public:
    virtual ~IShellLinkedControl() = default;
    virtual void SetRootFromLink(const std::string& rootText) = 0;
    virtual void SetPathFromPIDL(const TShellIDList& absolute) = 0;
};

class TShellTreeNode {
public:
    TShellTreeNode() = default;
    ~TShellTreeNode();
    TShellTreeNode(const TShellTreeNode&) = delete;
    TShellTreeNode& operator=(const TShellTreeNode&) = delete;
    TShellFolder* Data() const { return data_.get(); }
    TShellTreeNode* Parent() const { return parent_; }
    int Count() const { return static_cast<int>(children_.size()); }
    TShellTreeNode* Item(int index) const { return children_[static_cast<size_t>(index)].get(); }
    int Index() const;
    int Level() const;
    // Stable while the node exists (TShellTreeModel::FindById finds it again).
    uint64_t Id() const { return id_; }
    const std::string& Text() const { return text_; }
    void SetText(const std::string& text);
    bool HasChildren() const { return hasChildren_; }
    void SetHasChildren(bool value);
    // Filled: its children were listed (or it has none to list).
    bool Filled() const { return filled_; }
    bool Filling() const { return filling_; }
    int ImageIndex = -1;
    int SelectedIndex = -1;
    int OverlayIndex = -1;

private:
    friend class TShellTreeModel;
    friend class TModCustomShellTreeView;
    std::unique_ptr<TShellFolder> data_;
    TShellTreeNode* parent_ = nullptr;
    std::vector<std::unique_ptr<TShellTreeNode>> children_;
    TShellTreeModel* model_ = nullptr;
    std::string text_;
    uint64_t id_ = 0;
    bool hasChildren_ = false;
    bool settled_ = false;  // the expander is known, not guessed
    bool filled_ = false;
    bool filling_ = false;
    bool expandWhenFilled_ = false;
    uint64_t fillJob_ = 0;
};

class TShellTreeModel : public QAbstractItemModel {
public:
    explicit TShellTreeModel(TModCustomShellTreeView* tree);
    ~TShellTreeModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    TShellTreeNode* NodeOf(const QModelIndex& index) const;
    QModelIndex IndexOf(const TShellTreeNode* node) const;
    TShellTreeNode* Root() { return &root_; }
    TShellTreeNode* FindById(uint64_t id) const;

    // Adds children at row of parent (null: top level), taking them.
    void InsertNodes(TShellTreeNode* parent, int row, std::vector<std::unique_ptr<TShellTreeNode>> nodes);
    void RemoveNode(TShellTreeNode* node);
    void Clear();
    void NodeChanged(TShellTreeNode* node);
    std::unique_ptr<TShellTreeNode> NewNode();
    // The decoration uses the selected image for this node.
    void SetSelectedNode(TShellTreeNode* node);
    void SetUseShellImages(bool value);
    void ExpanderChanged();

private:
    friend class TShellTreeNode;
    void Forget(TShellTreeNode* node);
    TModCustomShellTreeView* tree_;
    TShellTreeNode root_;
    std::unordered_map<uint64_t, TShellTreeNode*> nodes_;
    uint64_t nextId_ = 1;
    TShellTreeNode* selected_ = nullptr;
    bool useShellImages_ = true;
};

class TModCustomShellTreeView : public QTreeView, public IShellVerbHook {
public:
    using TAddFolderEvent = std::function<void(TModCustomShellTreeView* sender, TShellFolder* folder, bool& canAdd)>;
    using TEditedEvent = std::function<void(TShellTreeNode* node, std::string& text)>;
    using TExpandingEvent = std::function<void(TShellTreeNode* node, bool& allowExpansion)>;
    using TEditingEvent = std::function<void(TShellTreeNode* node, bool& allowEdit)>;

    explicit TModCustomShellTreeView(QWidget* parent = nullptr);
    ~TModCustomShellTreeView() override;

    const std::string& Root() const { return root_; }
    // Ignored when equal; otherwise rebuilds (raising EInvalidPath with the root restored on failure).
    void SetRoot(const std::string& root);
    TShellObjectTypes ObjectTypes() const { return objectTypes_; }
    virtual void SetObjectTypes(TShellObjectTypes value);
    bool AutoContextMenus = true;
    bool UseShellImages() const { return useShellImages_; }
    void SetUseShellImages(bool value);
    bool AutoRefresh() const { return autoRefresh_; }
    void SetAutoRefresh(bool value);
    // The linked controls: QObjects that implement IShellLinkedControl (null to unlink).
    void SetShellComboBox(QObject* control);
    void SetShellListView(QObject* control);
    TAddFolderEvent OnAddFolder;
    TEditedEvent OnEdited;
    TExpandingEvent OnExpanding;
    // Asked before a caption edit starts (by key, menu or code); clearing allowEdit refuses it.
    TEditingEvent OnEditing;
    using QTreeView::edit;

    // Lists a node's children now (on the calling thread).
    void FillFolderNode(TShellTreeNode* node);
    // Fills a node as an expansion does: at once when the listing is quick, else when its worker is done.
    void StartFillFolderNode(TShellTreeNode* node);
    void RebuildFromRoot();
    // Builds the tree from its root now when it has not been (it is built when first shown).
    void EnsureBuilt();
    // Builds the node and everything below it anew (its item and its children's
    // items changed: a rename); the selection and the expanded folders come back.
    TShellTreeNode* RefreshNode(TShellTreeNode* node);
    // Lists a listed folder again and takes in only what changed: children that
    // are gone leave, new ones come in at their place, every other node stays
    // as it is (expanded, selected, being edited). The row under the mouse (or
    // at the top) stays where it is on the screen. With below, the listed
    // folders under the node are listed again too. True when anything changed.
    bool MergeNode(TShellTreeNode* node, bool below = false);
    void RefreshSelected();
    TShellTreeNode* FindNodeByPIDL(const TShellIDList& absolute, TShellTreeNode* start = nullptr) const;
    TShellFolder* GetSelectedFolder() const;
    std::string GetSelectedPath() const;
    // A plain absolute path (made canonical, never given to a shell); EInvalidPath when it does not parse.
    void SetPath(const std::string& path);
    // Opens the way to the item and selects it; through a folder slow to list the way goes on
    // once it is listed (unless the user selects another node meanwhile).
    void SetPathFromPIDL(const TShellIDList& absolute);

    // Nodes.
    int TopCount() const;
    TShellTreeNode* TopNode(int index = 0) const;
    TShellTreeNode* Selected() const;
    void Select(TShellTreeNode* node);
    bool IsExpanded(const TShellTreeNode* node) const;
    // Expands a node, filling it first (synchronously).
    void Expand(TShellTreeNode* node);
    void Collapse(TShellTreeNode* node);
    // The first node shown at the top of the view.
    TShellTreeNode* TopItem() const;
    void SetTopItem(TShellTreeNode* node);
    TShellTreeModel* Model() const { return model_; }
    QModelIndex IndexOf(const TShellTreeNode* node) const;
    // Gives a node's item a new name as a finished caption edit does; a failed rename raises.
    void RenameNode(TShellTreeNode* node, const std::string& newText);
    // True while a listing or a probe is outstanding (tests and benchmarks).
    bool Busy() const;
    const TShellFolder* RootFolder() const { return rootFolder_.get(); }
    TShellChangeNotifier* Notifier() const { return notifier_.get(); }

    // IShellVerbHook
    void BeforeVerb(const std::string& verb, bool& handled) override;
    void AfterVerb(const std::string& verb, bool succeeded) override;

protected:
    // Sets up a new child node of parentNode for relative (one element).
    virtual void InitFolderNode(TShellTreeNode* node, const TShellIDList& relative, TShellTreeNode* parentNode,
                                bool knownFolder);
    virtual void ClearNodes();
    virtual void AfterNodeRename(TShellTreeNode* node, const std::string& newText);
    // Tells the user of a failed caption edit (a message box).
    virtual void ShowRenameError(const std::string& message);

    void showEvent(QShowEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    friend class TShellTreeModel;
    struct Listing;
    void NodeExpanded(const QModelIndex& index);
    void ApplyListing(TShellTreeNode* node, Listing& listing);
    bool MergeListing(TShellTreeNode* node, const std::vector<TShellEnumItem>& items);
    // The child of a listed node for an item one element below it; a node that
    // does not have it yet is listed again first (the folder was made meanwhile).
    TShellTreeNode* ChildFor(TShellTreeNode* parent, const TShellIDList& absolute);
    // Runs a change of the rows and puts the row under the mouse (else the top
    // row) back where it was on the screen.
    void KeepRowsInPlace(const std::function<void()>& change);
    // Opens again the folders of pendingExpand_ found below a node.
    void ExpandPending(TShellTreeNode* below);
    void StartProbes(TShellTreeNode* parent);
    void ProbeDone(uint64_t nodeId, bool hasChildren);
    void ListingDone(uint64_t nodeId, uint64_t job);
    void StartNotifier();
    void ComputerChanged();
    void MoveLinks(const TShellIDList& absolute, bool root);
    std::string MonitorPath() const;
    void UpdateMonitor(TShellTreeNode* node);
    void SetEditing(TShellTreeNode* node, const std::string& text);

    TShellTreeModel* model_;
    std::string root_ = "rfDesktop";
    std::string previousRoot_ = "rfDesktop";
    std::unique_ptr<TShellFolder> rootFolder_;
    TShellObjectTypes objectTypes_ = otFolders;
    bool loadingRoot_ = false;
    bool updating_ = false;
    bool built_ = false;
    bool autoRefresh_ = true;
    bool useShellImages_ = true;
    bool verbRunning_ = false;
    bool refreshing_ = false;
    bool refreshPending_ = false;
    QPointer<QObject> comboBox_;
    QPointer<QObject> listView_;
    std::unique_ptr<TShellChangeNotifier> notifier_;
    TShellIDList nodeToMonitor_;
    bool haveNodeToMonitor_ = false;
    std::unique_ptr<TShellTreeWorker> lister_;
    std::unique_ptr<TShellTreeWorker> prober_;
    std::unordered_map<uint64_t, std::shared_ptr<Listing>> listings_;
    uint64_t nextJob_ = 1;
    int probesPending_ = 0;
    std::vector<std::pair<uint64_t, bool>> probeResults_;
    int computerListener_ = 0;
    // What a refresh could not open again at once: folders still being listed.
    std::vector<TShellIDList> pendingExpand_;
    TShellIDList pendingSelect_;
    bool havePendingSelect_ = false;
    uint64_t pendingSelectStandIn_ = 0;
    TShellIDList pendingTop_;
    bool havePendingTop_ = false;
};

// The first child of parentNode whose item has the class identifier key (any case) or
// whose caption is key; children without an item are skipped. nullptr when none matches.
TShellTreeNode* FindShellChildNode(TShellTreeNode* parentNode, const std::string& key);
// Selects the user's pictures folder: below the home item of the tree's first node when
// the home node lists it, else by its path (the home node closed again). Nothing without
// a pictures folder or a home node.
void SelectMyPicturesNode(TModCustomShellTreeView* tree);
