/*
 * Shows a part of the shell namespace as a Qt tree whose folders are listed when they are first
 * opened. The widget creates nodes through the model; the model maps them to Qt indexes and keeps
 * a table of ids, so that work finishing late finds its node again or learns that it is gone. Two
 * worker threads read the disk, one for whole listings and one for asking whether a folder has
 * children; they touch no node and hand results back by queued calls. A listing goes from
 * StartFillFolderNode through ListingDone to ApplyListing, which then resumes the expansions,
 * selection and scroll position that waited for it. While updating_, loadingRoot_ or refreshing_
 * is set, selection changes made by the tree itself are kept from the linked controls or the
 * change notifier.
 */
#include "pictures/shelltree/ShellTreeView.h"

#include "core/FileUtils.h"
#include "core/StringUtils.h"
#include "core/UVOErrors.h"
#include "platform/devices/Volumes.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>

namespace {

// How long an expansion waits for a listing before it lets the worker finish it.
constexpr auto QuickListing = std::chrono::milliseconds(20);

std::string SetPathError(const std::string& text) {
    return "Fehler beim Festlegen des Pfades: \"" + text + "\"";
}

}  // namespace

// One worker thread that runs jobs in order; pending jobs are cancelled on destruction.
class TShellTreeWorker {
public:
    using Job = std::function<void(const std::atomic<bool>& cancel)>;

    // The thread starts in Run at once; that works because thread_ is declared after all the
    // members that Run uses.
    TShellTreeWorker() : thread_([this] { Run(); }) {}
    ~TShellTreeWorker() {
        {
            // stop_ changes under the lock, so Run cannot test it, miss the change and then go to
            // sleep. Jobs still in the queue are dropped without running.
            std::lock_guard<std::mutex> guard(lock_);
            stop_ = true;
            jobs_.clear();
        }
        // The job now running sees this at its next check of cancel and ends early. The join still
        // waits for it, so a job may use its captured pointers until it returns.
        cancel_ = true;
        wake_.notify_all();
        thread_.join();
    }
    void Post(Job job) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            jobs_.push_back(std::move(job));
        }
        wake_.notify_one();
    }
    // A job leaves the queue and sets running_ under one hold of the lock, so a job just taken is
    // never counted as idle.
    bool Idle() {
        std::lock_guard<std::mutex> guard(lock_);
        return jobs_.empty() && !running_;
    }

private:
    void Run() {
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> held(lock_);
                wake_.wait(held, [this] { return stop_ || !jobs_.empty(); });
                // Tested before the queue, so no further job starts once destruction has begun.
                if (stop_)
                    return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
                running_ = true;
            }
            // Runs without the lock, so Post and Idle do not have to wait for a slow listing.
            job(cancel_);
            std::lock_guard<std::mutex> guard(lock_);
            running_ = false;
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool stop_ = false;
    bool running_ = false;
    std::atomic<bool> cancel_{false};
    std::thread thread_;
};

// The result of one listing, shared by the worker's job and listings_. The worker writes items and
// ok before it sets finished, all under the lock, and writes nothing afterwards; that is why
// ApplyListing may read it without locking. The job holds its own reference, so clearing listings_
// does not pull the object away from the worker.
struct TModCustomShellTreeView::Listing {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    bool ok = false;
    std::vector<TShellEnumItem> items;
};

// --- Nodes ----------------------------------------------------------------------------------

TShellTreeNode::~TShellTreeNode() {
    // Children go first, each taking itself out of the model's table in turn. After Forget,
    // FindById answers nullptr for this id, which is how late results notice that the node is
    // gone.
    children_.clear();
    if (model_)
        model_->Forget(this);
}

// The row is searched for among the siblings, so the cost grows with the size of the folder. A
// node that has its parent_ but is not inserted yet, as during InitFolderNode, gives -1; a node
// without a parent gives 0.
int TShellTreeNode::Index() const {
    if (!parent_)
        return 0;
    const auto& siblings = parent_->children_;
    for (size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i].get() == this)
            return static_cast<int>(i);
    return -1;
}

// The invisible root is not counted: a top node is at level 0, its children at level 1.
int TShellTreeNode::Level() const {
    int level = 0;
    for (const TShellTreeNode* p = parent_; p && p->parent_; p = p->parent_)
        ++level;
    return level;
}

void TShellTreeNode::SetText(const std::string& text) {
    text_ = text;
    if (model_)
        model_->NodeChanged(this);
}

// Marks the node settled even when the value stays the same, so that a probe still under way
// cannot overrule what is now known.
void TShellTreeNode::SetHasChildren(bool value) {
    settled_ = true;
    if (hasChildren_ == value)
        return;
    hasChildren_ = value;
    if (model_ && parent_)
        model_->ExpanderChanged();
}

// --- Model ------------------------------------------------------------------------------------

TShellTreeModel::TShellTreeModel(TModCustomShellTreeView* tree) : QAbstractItemModel(tree), tree_(tree) {}

// The nodes are destroyed here, while the table and selected_ still exist, because each node's
// destructor calls Forget.
TShellTreeModel::~TShellTreeModel() {
    nodes_.clear();
    root_.children_.clear();
}

// The internal pointer is a node only in this model's own indexes, so an index of another model
// gives nullptr.
TShellTreeNode* TShellTreeModel::NodeOf(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<TShellTreeNode*>(index.internalPointer());
}

// The invisible root has the invalid index, as Qt expects of the parent of top rows. A node not
// inserted yet gets it too, which makes NodeChanged do nothing for it.
QModelIndex TShellTreeModel::IndexOf(const TShellTreeNode* node) const {
    if (!node || node == &root_ || !node->parent_)
        return {};
    const int row = node->Index();
    if (row < 0)
        return {};
    return createIndex(row, 0, const_cast<TShellTreeNode*>(node));
}

// Ids come from a counter and not from addresses, so a result for a deleted node cannot land on a
// newer node at the same address.
TShellTreeNode* TShellTreeModel::FindById(uint64_t id) const {
    auto it = nodes_.find(id);
    return it == nodes_.end() ? nullptr : it->second;
}

QModelIndex TShellTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0)
        return {};
    const TShellTreeNode* p = parent.isValid() ? NodeOf(parent) : &root_;
    if (!p || row >= p->Count())
        return {};
    return createIndex(row, 0, p->Item(row));
}

QModelIndex TShellTreeModel::parent(const QModelIndex& child) const {
    const TShellTreeNode* node = NodeOf(child);
    if (!node || !node->parent_ || node->parent_ == &root_)
        return {};
    return IndexOf(node->parent_);
}

int TShellTreeModel::rowCount(const QModelIndex& parent) const {
    if (parent.column() > 0)
        return 0;
    const TShellTreeNode* p = parent.isValid() ? NodeOf(parent) : &root_;
    return p ? p->Count() : 0;
}

int TShellTreeModel::columnCount(const QModelIndex&) const { return 1; }

// A folder not listed yet has no rows but still reports children while hasChildren_ is set; this
// is what gives it an expander to click. Once it is filled, its real rows alone decide.
bool TShellTreeModel::hasChildren(const QModelIndex& parent) const {
    if (!parent.isValid())
        return !root_.children_.empty();
    if (parent.column() > 0)
        return false;
    const TShellTreeNode* p = NodeOf(parent);
    return p && (p->Count() > 0 || (p->hasChildren_ && !p->filled_) );
}

QVariant TShellTreeModel::data(const QModelIndex& index, int role) const {
    const TShellTreeNode* node = NodeOf(index);
    if (!node)
        return {};
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return QString::fromStdString(node->text_);
        case Qt::DecorationRole:
            if (!useShellImages_)
                return {};
            // The selected node shows its own image when it has one; a negative SelectedIndex
            // falls back to the normal image.
            return ShellImage(node == selected_ && node->SelectedIndex >= 0 ? node->SelectedIndex : node->ImageIndex);
        default:
            return {};
    }
}

// The text is not stored here. SetEditing renames the item, and the node's text changes only after
// that has worked; true means that the edit was taken, not that the rename succeeded.
bool TShellTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    TShellTreeNode* node = NodeOf(index);
    if (!node || role != Qt::EditRole)
        return false;
    tree_->SetEditing(node, value.toString().toStdString());
    return true;
}

Qt::ItemFlags TShellTreeModel::flags(const QModelIndex& index) const {
    const TShellTreeNode* node = NodeOf(index);
    if (!node)
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Top nodes and the virtual items keep their names.
    const auto& rel = node->data_ ? node->data_->RelativeID() : TShellIDList{};
    // A node without data gives an empty list and keeps its name. The test for empty has to come
    // before back(), which needs an element.
    if (node->parent_ != &root_ && !rel.Empty() && !IsVirtualElement(rel.Items.back()))
        f |= Qt::ItemIsEditable;
    // Said only of a folder that has been listed. A probe's "no" is not enough, since MergeListing
    // may have the folder probed again.
    if (!node->hasChildren_ && node->filled_)
        f |= Qt::ItemNeverHasChildren;
    return f;
}

// The node is in the id table at once but belongs to the caller until InsertNodes takes it. A node
// dropped before that removes itself from the table.
std::unique_ptr<TShellTreeNode> TShellTreeModel::NewNode() {
    auto node = std::make_unique<TShellTreeNode>();
    node->model_ = this;
    node->id_ = nextId_++;
    nodes_[node->id_] = node.get();
    return node;
}

// selected_ is cleared as well, because SetSelectedNode would otherwise announce a change of a
// node that no longer exists.
void TShellTreeModel::Forget(TShellTreeNode* node) {
    nodes_.erase(node->id_);
    if (selected_ == node)
        selected_ = nullptr;
}

// Takes ownership of the nodes and puts them side by side from row on, which is clamped to the
// rows present; a null parent means the top level.
void TShellTreeModel::InsertNodes(TShellTreeNode* parent, int row, std::vector<std::unique_ptr<TShellTreeNode>> nodes) {
    if (nodes.empty())
        return;
    if (!parent)
        parent = &root_;
    row = std::clamp(row, 0, parent->Count());
    // Qt wants the last row included: three nodes inserted at row 2 are announced as rows 2 to 4.
    beginInsertRows(IndexOf(parent), row, row + static_cast<int>(nodes.size()) - 1);
    // The parent is set before endInsertRows, since the view asks for indexes and parents as soon
    // as it hears of the new rows.
    for (auto& n : nodes)
        n->parent_ = parent;
    parent->children_.insert(parent->children_.begin() + row, std::make_move_iterator(nodes.begin()),
                             std::make_move_iterator(nodes.end()));
    endInsertRows();
}

// The node must have been inserted, as its row is used directly. Its whole subtree goes with it,
// so pointers to nodes below it are dead afterwards.
void TShellTreeModel::RemoveNode(TShellTreeNode* node) {
    if (!node || !node->parent_)
        return;
    TShellTreeNode* parent = node->parent_;
    const int row = node->Index();
    beginRemoveRows(IndexOf(parent), row, row);
    // The node leaves the list now but lives until endRemoveRows has returned, so what runs on
    // that signal does not meet a destroyed node.
    std::unique_ptr<TShellTreeNode> gone = std::move(parent->children_[static_cast<size_t>(row)]);
    parent->children_.erase(parent->children_.begin() + row);
    endRemoveRows();
    gone.reset();
}

void TShellTreeModel::Clear() {
    beginResetModel();
    root_.children_.clear();
    selected_ = nullptr;
    endResetModel();
}

void TShellTreeModel::NodeChanged(TShellTreeNode* node) {
    const QModelIndex i = IndexOf(node);
    if (i.isValid())
        emit dataChanged(i, i);
}

// Both nodes are repainted because the image depends on being selected. selected_ changes first,
// so that the old node is already drawn with its normal image.
void TShellTreeModel::SetSelectedNode(TShellTreeNode* node) {
    TShellTreeNode* old = selected_;
    selected_ = node;
    if (old && old != node)
        NodeChanged(old);
    if (node)
        NodeChanged(node);
}

void TShellTreeModel::SetUseShellImages(bool value) {
    useShellImages_ = value;
    if (!root_.children_.empty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0));
}

void TShellTreeModel::ExpanderChanged() {
    // The view reads whether a row has children only when it lays out.
    emit layoutAboutToBeChanged();
    emit layoutChanged();
}

// --- The tree -------------------------------------------------------------------------------------

TModCustomShellTreeView::TModCustomShellTreeView(QWidget* parent)
    : QTreeView(parent),
      model_(new TShellTreeModel(this)),
      lister_(std::make_unique<TShellTreeWorker>()),
      prober_(std::make_unique<TShellTreeWorker>()) {
    setObjectName("ShellTreeView");
    setModel(model_);
    setHeaderHidden(true);
    setUniformRowHeights(true);
    setEditTriggers(QAbstractItemView::EditKeyPressed);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // The signal comes for the user's click and for calls of expand() alike, so NodeExpanded is
    // the one place that starts a listing on opening.
    connect(this, &QTreeView::expanded, this, &TModCustomShellTreeView::NodeExpanded);
    // The listener runs on some worker thread; the queued call brings the work over to the
    // widget's thread.
    computerListener_ = AddComputerChangeListener([this] {
        QMetaObject::invokeMethod(this, [this] { ComputerChanged(); }, Qt::QueuedConnection);
    });
}

TModCustomShellTreeView::~TModCustomShellTreeView() {
    // The order matters. The listener goes first, and this call returns only when it is not
    // running any more, so nothing of it can reach a half-destroyed tree. Then the workers are
    // joined while the members that their jobs reach through this still exist.
    RemoveComputerChangeListener(computerListener_);
    notifier_.reset();
    lister_.reset();
    prober_.reset();
    listings_.clear();
}

void TModCustomShellTreeView::showEvent(QShowEvent* event) {
    QTreeView::showEvent(event);
    // The tree is built when it is first shown. The exception is caught because it must not pass
    // through Qt's event handling; if no root folder could be made, built_ stays false and the
    // next show tries again.
    if (!built_) {
        try {
            RebuildFromRoot();
        } catch (const std::exception& e) {
            TUVOError error;
            ExceptionToError(e, "ShellCtrls_1_1.TModCustomShellTreeView.CreateWnd", error);
        }
    }
}

// The same root in other letter case is ignored once the tree is built. An invalid root leaves
// through the exception of RebuildFromRoot, before the linked controls hear of it.
void TModCustomShellTreeView::SetRoot(const std::string& root) {
    if (QString::fromStdString(root).compare(QString::fromStdString(root_), Qt::CaseInsensitive) == 0 && built_)
        return;
    previousRoot_ = root_;
    root_ = root;
    RebuildFromRoot();
    // A linked control that answers by setting this tree's path is turned away by SetPathFromPIDL
    // while this is set.
    updating_ = true;
    MoveLinks({}, true);
    updating_ = false;
}

void TModCustomShellTreeView::SetObjectTypes(TShellObjectTypes value) {
    objectTypes_ = value;
    if (built_)
        RebuildFromRoot();
}

void TModCustomShellTreeView::SetUseShellImages(bool value) {
    useShellImages_ = value;
    model_->SetUseShellImages(value);
}

void TModCustomShellTreeView::SetShellComboBox(QObject* control) { comboBox_ = control; }
void TModCustomShellTreeView::SetShellListView(QObject* control) { listView_ = control; }

// Tells the linked list view and combo box of a new root or a new folder; with root set, absolute
// is not used. A control that is missing or does not implement the interface is passed over.
void TModCustomShellTreeView::MoveLinks(const TShellIDList& absolute, bool root) {
    for (QObject* o : {listView_.data(), comboBox_.data()}) {
        auto* linked = dynamic_cast<IShellLinkedControl*>(o);
        if (!linked)
            continue;
        if (root)
            linked->SetRootFromLink(root_);
        else
            linked->SetPathFromPIDL(absolute);
    }
}

// Emptying listings_ makes the results still to come void: ListingDone looks for its job there
// first. The waiting expansions, selection and scroll position belonged to the old nodes and are
// dropped with them.
void TModCustomShellTreeView::ClearNodes() {
    setUpdatesEnabled(false);
    model_->Clear();
    listings_.clear();
    pendingExpand_.clear();
    havePendingSelect_ = false;
    havePendingTop_ = false;
    setUpdatesEnabled(true);
}

// Rebuilds the tree from a single top node. When the new root is invalid, the tree is still
// rebuilt from the folder it had before, if any, and the exception is thrown at the end, so the
// caller learns of it and the tree stays usable.
void TModCustomShellTreeView::RebuildFromRoot() {
    std::string held;
    try {
        auto fresh = CreateRootShellFolder(rootFolder_.get(), previousRoot_, root_);
        rootFolder_ = std::move(fresh);
    } catch (const EInvalidPath& e) {
        held = e.Message;
    }
    if (rootFolder_) {
        // Keeps currentChanged from moving the notifier and SetPathFromPIDL from acting while the
        // nodes are being replaced; updating_ keeps the linked controls out.
        loadingRoot_ = true;
        updating_ = true;
        ClearNodes();
        auto top = model_->NewNode();
        top->data_ = std::make_unique<TShellFolder>(nullptr, rootFolder_->ShellFolder(), rootFolder_->AbsoluteID());
        top->data_->KnownFolder = true;
        top->text_ = top->data_->GetDisplayText();
        if (useShellImages_) {
            top->ImageIndex = top->data_->GetShellImageIndex(false);
            top->SelectedIndex = top->data_->GetShellImageIndex(false, true);
        }
        // When files are shown too, the expander appears without subfolders, because the folder
        // may still hold files.
        top->hasChildren_ = top->data_->HasSubFolders() || (objectTypes_ & otNonFolders);
        top->settled_ = true;
        TShellTreeNode* topNode = top.get();
        std::vector<std::unique_ptr<TShellTreeNode>> nodes;
        nodes.push_back(std::move(top));
        model_->InsertNodes(nullptr, 0, std::move(nodes));
        // Waits for the listing, so the first level is there when the rebuild returns.
        Expand(topNode);
        Select(topNode);
        updating_ = false;
        loadingRoot_ = false;
        built_ = true;
        // Set by hand, because currentChanged left the monitor alone while loadingRoot_ was set.
        // StartNotifier has to follow built_ and the end of loadingRoot_, as it refuses to watch
        // otherwise.
        nodeToMonitor_ = topNode->Data()->AbsoluteID();
        haveNodeToMonitor_ = true;
        StartNotifier();
    }
    if (!held.empty())
        throw EInvalidPath(held);
}

void TModCustomShellTreeView::EnsureBuilt() {
    if (!built_)
        RebuildFromRoot();
}

// Gives a node its data, text, images and expander from one relative list. The node's parent_ must
// be set already. A node whose data_ is empty afterwards was refused by OnAddFolder, and the
// callers then drop it.
void TModCustomShellTreeView::InitFolderNode(TShellTreeNode* node, const TShellIDList& relative,
                                             TShellTreeNode* parentNode, bool knownFolder) {
    TShellFolder* parentData = parentNode->Data();
    PNamespaceFolder folder;
    if (knownFolder && parentData->ShellFolder())
        folder = parentData->ShellFolder()->BindToObject(relative, true);
    node->data_ = std::make_unique<TShellFolder>(parentData, folder, relative);
    node->data_->KnownFolder = knownFolder && folder;
    node->text_ = node->data_->GetDisplayText();
    if (useShellImages_) {
        node->ImageIndex = node->data_->GetShellImageIndex(false);
        node->SelectedIndex = node->data_->GetShellImageIndex(false, true);
        // An index of 0 for the selected state is taken as no image of its own.
        if (node->SelectedIndex == 0)
            node->SelectedIndex = node->ImageIndex;
    }
    // A folder shows an expander until a probe or an expansion tells; nothing else ever has one.
    node->hasChildren_ = folder != nullptr;
    node->settled_ = folder == nullptr;
    if (OnAddFolder) {
        bool canAdd = true;
        OnAddFolder(this, node->data_.get(), canAdd);
        if (!canAdd)
            node->data_.reset();
    }
}

// Opens the waiting folders found below the given node, and passes over the list until nothing
// more can be opened, since opening one folder may bring in the next. With A and A/B waiting, A is
// listed first and B found on the following pass; if A is slow, A/B stays in the list until
// ApplyListing calls again for A.
void TModCustomShellTreeView::ExpandPending(TShellTreeNode* below) {
    bool progress = true;
    while (progress && !pendingExpand_.empty()) {
        progress = false;
        for (size_t i = 0; i < pendingExpand_.size(); ++i) {
            TShellTreeNode* n = FindNodeByPIDL(pendingExpand_[i], below);
            if (!n)
                continue;
            // Taken out before the listing starts, because a quick listing comes back here through
            // ApplyListing and would meet the same entry again.
            pendingExpand_.erase(pendingExpand_.begin() + static_cast<long>(i));
            StartFillFolderNode(n);
            if (n->filled_) {
                if (n->Count() > 0)
                    expand(IndexOf(n));
            } else {
                n->expandWhenFilled_ = true;
            }
            progress = true;
            // The nested calls may have changed the list, so the search starts again from its
            // beginning.
            break;
        }
    }
}

// Turns a finished, sorted listing into child nodes, and is used by the waiting and the background
// way alike. The follow-up steps come after the insertion because they look for the new children.
void TModCustomShellTreeView::ApplyListing(TShellTreeNode* node, Listing& listing) {
    // Set before anything else, so that a nested request to fill this node returns at once.
    node->filled_ = true;
    node->filling_ = false;
    std::vector<std::unique_ptr<TShellTreeNode>> children;
    children.reserve(listing.items.size());
    for (const TShellEnumItem& item : listing.items) {
        auto child = model_->NewNode();
        child->parent_ = node;  // for InitFolderNode; set again on insertion
        InitFolderNode(child.get(), TShellIDList{{item.Element}}, node, item.Folder);
        // A child that OnAddFolder refused is destroyed at the end of this pass and never reaches
        // the view.
        if (child->data_)
            children.push_back(std::move(child));
    }
    const bool any = !children.empty();
    model_->InsertNodes(node, node->Count(), std::move(children));
    // If all children were refused or the folder is empty, the expander goes away.
    node->SetHasChildren(any || node->Count() > 0);
    if (!any)
        model_->NodeChanged(node);
    StartProbes(node);
    if (node->expandWhenFilled_) {
        node->expandWhenFilled_ = false;
        if (any)
            expand(IndexOf(node));
        ExpandPending(node);
    }
    if (havePendingTop_)
        if (TShellTreeNode* t = FindNodeByPIDL(pendingTop_, node)) {
            havePendingTop_ = false;
            SetTopItem(t);
        }
    if (havePendingSelect_) {
        TShellTreeNode* standIn = model_->FindById(pendingSelectStandIn_);
        if (Selected() != standIn) {
            havePendingSelect_ = false;  // the user has chosen another folder
        } else if (TShellTreeNode* s = FindNodeByPIDL(pendingSelect_, node)) {
            havePendingSelect_ = false;
            Select(s);
            scrollTo(IndexOf(s));
        }
    }
}

// Lists a folder and returns when it is filled, in contrast to StartFillFolderNode, which may
// leave the work to the worker.
void TModCustomShellTreeView::FillFolderNode(TShellTreeNode* node) {
    if (!node || node->filled_)
        return;
    // When the worker is already listing this folder, its result is awaited instead of reading the
    // folder a second time. ListingDone takes it out of listings_, so the call that the worker has
    // queued finds nothing left to do.
    if (node->filling_) {
        auto it = listings_.find(node->fillJob_);
        if (it != listings_.end()) {
            std::shared_ptr<Listing> listing = it->second;
            std::unique_lock<std::mutex> held(listing->lock);
            listing->done.wait(held, [&] { return listing->finished; });
            // The lock is released before the result is applied; the local reference keeps the
            // listing alive after ListingDone has erased it from the map.
            held.unlock();
            ListingDone(node->id_, node->fillJob_);
            return;
        }
        node->filling_ = false;
    }
    TShellFolder* data = node->Data();
    // An item without a folder counts as filled with nothing, so it is not asked again.
    if (!data || !data->ShellFolder()) {
        node->filled_ = true;
        node->SetHasChildren(false);
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Listing listing;
    const PNamespaceFolder& folder = data->ShellFolder();
    listing.ok = folder->EnumObjects(ObjectTypesToFlags(objectTypes_), listing.items);
    std::sort(listing.items.begin(), listing.items.end(),
              [&](const TShellEnumItem& a, const TShellEnumItem& b) { return folder->CompareItems(a, b) < 0; });
    // Painting is held back so that a large folder appears in one step.
    setUpdatesEnabled(false);
    ApplyListing(node, listing);
    setUpdatesEnabled(true);
    QApplication::restoreOverrideCursor();
}

// Lists a folder on the worker but gives it a short time to finish. On return the caller has to
// look at filled_: set, the children are there; not set, they arrive later through ListingDone.
void TModCustomShellTreeView::StartFillFolderNode(TShellTreeNode* node) {
    if (!node || node->filled_ || node->filling_)
        return;
    TShellFolder* data = node->Data();
    if (!data || !data->ShellFolder()) {
        node->filled_ = true;
        node->SetHasChildren(false);
        return;
    }
    auto listing = std::make_shared<Listing>();
    const uint64_t job = nextJob_++;
    listings_[job] = listing;
    node->filling_ = true;
    node->fillJob_ = job;
    const uint64_t nodeId = node->id_;
    PNamespaceFolder folder = data->ShellFolder();
    const uint32_t flags = ObjectTypesToFlags(objectTypes_);
    // The job carries the node's id, its own number and the folder, not the node, which may be
    // deleted while the listing runs.
    lister_->Post([this, listing, folder, flags, nodeId, job](const std::atomic<bool>& cancel) {
        std::vector<TShellEnumItem> items;
        const bool ok = folder->EnumObjects(flags, items, &cancel);
        // Sorted here, so that a large folder does not hold up the widget's thread.
        std::sort(items.begin(), items.end(),
                  [&](const TShellEnumItem& a, const TShellEnumItem& b) { return folder->CompareItems(a, b) < 0; });
        {
            std::lock_guard<std::mutex> guard(listing->lock);
            listing->items = std::move(items);
            listing->ok = ok;
            listing->finished = true;
        }
        listing->done.notify_all();
        // Sent even when the wait below already took the result; ListingDone does nothing the
        // second time.
        QMetaObject::invokeMethod(this, [this, nodeId, job] { ListingDone(nodeId, job); }, Qt::QueuedConnection);
    });
    // The worker runs its jobs in order, so a quick folder can also exceed this wait when a slow
    // one is ahead of it.
    std::unique_lock<std::mutex> held(listing->lock);
    const bool quick = listing->done.wait_for(held, QuickListing, [&] { return listing->finished; });
    held.unlock();
    if (quick)
        ListingDone(nodeId, job);
}

// Takes a finished listing once. The erase makes later calls for the same job harmless, and a node
// that is gone, already filled or waiting for another job is left as it is.
void TModCustomShellTreeView::ListingDone(uint64_t nodeId, uint64_t job) {
    auto it = listings_.find(job);
    if (it == listings_.end())
        return;  // taken already, or the tree was cleared
    std::shared_ptr<Listing> listing = it->second;
    listings_.erase(it);
    TShellTreeNode* node = model_->FindById(nodeId);
    if (!node || node->fillJob_ != job || node->filled_)
        return;
    ApplyListing(node, *listing);
}

// Has the second worker ask whether each folder not settled yet has anything in it. Opening
// folders does not wait for this, since listings have a worker of their own.
void TModCustomShellTreeView::StartProbes(TShellTreeNode* parent) {
    const uint32_t flags = ObjectTypesToFlags(objectTypes_);
    for (int i = 0; i < parent->Count(); ++i) {
        TShellTreeNode* child = parent->Item(i);
        if (child->settled_ || !child->Data() || !child->Data()->ShellFolder())
            continue;
        PNamespaceFolder folder = child->Data()->ShellFolder();
        const uint64_t id = child->id_;
        ++probesPending_;
        prober_->Post([this, folder, flags, id](const std::atomic<bool>& cancel) {
            bool has = true;  // unknown stays "maybe"
            const std::string path = folder->FileSystemPath();
            // An automounter's trigger is not touched: listing it would mount it.
            if (path.empty() || !platform::devices::VolumeMonitor::Instance().IsAutomountPoint(path)) {
                std::vector<TShellEnumItem> items;
                // One item is enough for the answer, so the listing stops at the first. A folder
                // that cannot be read keeps its expander.
                if (folder->EnumObjects(flags, items, &cancel, 1))
                    has = !items.empty();
            }
            QMetaObject::invokeMethod(this, [this, id, has] { ProbeDone(id, has); }, Qt::QueuedConnection);
        });
    }
}

// Gathers probe answers and applies them together, because every expander change makes the view
// lay out anew. If five probes end close to each other, the first starts a 30 ms timer, the other
// four only add their answers, and one layout follows; the last probe outstanding starts it
// without delay.
void TModCustomShellTreeView::ProbeDone(uint64_t nodeId, bool hasChildren) {
    --probesPending_;
    probeResults_.emplace_back(nodeId, hasChildren);
    if (probeResults_.size() > 1)
        return;  // a batch is on its way
    QTimer::singleShot(probesPending_ > 0 ? 30 : 0, this, [this] {
        bool changed = false;
        for (auto [id, has] : probeResults_) {
            TShellTreeNode* node = model_->FindById(id);
            // A listing or SetHasChildren that came while the timer ran knows better than the
            // probe.
            if (!node || node->filled_ || node->settled_)
                continue;
            node->settled_ = true;
            if (node->hasChildren_ != has) {
                // Set directly, because SetHasChildren would announce a layout change for each
                // node.
                node->hasChildren_ = has;
                changed = true;
            }
        }
        probeResults_.clear();
        if (changed)
            model_->ExpanderChanged();
    });
}

// Asks at every stage where work can be. The workers are asked as well, since ClearNodes empties
// listings_ while a job may still be running.
bool TModCustomShellTreeView::Busy() const {
    return !listings_.empty() || probesPending_ > 0 || !probeResults_.empty() || !lister_->Idle() ||
           !prober_->Idle();
}

void TModCustomShellTreeView::NodeExpanded(const QModelIndex& index) {
    TShellTreeNode* node = model_->NodeOf(index);
    if (!node)
        return;
    if (OnExpanding) {
        bool allow = true;
        OnExpanding(node, allow);
        if (!allow) {
            // Qt reports an expansion after it has happened, so a refusal has to close the row
            // again.
            collapse(index);
            return;
        }
    }
    // With a slow folder the row stays open and empty, and its children appear when the listing is
    // done.
    if (!node->filled_)
        StartFillFolderNode(node);
    if (node->filled_ && node->Count() == 0)
        node->SetHasChildren(false);
}

// Blocks until the folder is listed, so the caller can use the children at once. An empty folder
// is not opened.
void TModCustomShellTreeView::Expand(TShellTreeNode* node) {
    if (!node)
        return;
    FillFolderNode(node);
    if (node->Count() > 0)
        expand(IndexOf(node));
}

void TModCustomShellTreeView::Collapse(TShellTreeNode* node) { collapse(IndexOf(node)); }

bool TModCustomShellTreeView::IsExpanded(const TShellTreeNode* node) const {
    const QModelIndex i = IndexOf(node);
    return i.isValid() && isExpanded(i);
}

QModelIndex TModCustomShellTreeView::IndexOf(const TShellTreeNode* node) const { return model_->IndexOf(node); }

int TModCustomShellTreeView::TopCount() const { return model_->Root()->Count(); }

TShellTreeNode* TModCustomShellTreeView::TopNode(int index) const {
    TShellTreeNode* root = model_->Root();
    return index >= 0 && index < root->Count() ? root->Item(index) : nullptr;
}

// Qt's current index is what counts here; the model keeps its own selected_ just for the images.
TShellTreeNode* TModCustomShellTreeView::Selected() const { return model_->NodeOf(currentIndex()); }

void TModCustomShellTreeView::Select(TShellTreeNode* node) {
    const QModelIndex i = IndexOf(node);
    if (!i.isValid())
        return;
    setCurrentIndex(i);
}

// The node at the upper left corner of the viewport, or nullptr when no row is there.
TShellTreeNode* TModCustomShellTreeView::TopItem() const { return model_->NodeOf(indexAt(QPoint(1, 1))); }

void TModCustomShellTreeView::SetTopItem(TShellTreeNode* node) {
    const QModelIndex i = IndexOf(node);
    if (i.isValid())
        scrollTo(i, QAbstractItemView::PositionAtTop);
}

TShellFolder* TModCustomShellTreeView::GetSelectedFolder() const {
    TShellTreeNode* node = Selected();
    return node ? node->Data() : nullptr;
}

std::string TModCustomShellTreeView::GetSelectedPath() const {
    TShellFolder* folder = GetSelectedFolder();
    return folder ? folder->GetPath() : std::string();
}

void TModCustomShellTreeView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTreeView::currentChanged(current, previous);
    TShellTreeNode* node = model_->NodeOf(current);
    model_->SetSelectedNode(node);
    if (!node || !node->Data())
        return;
    if (!updating_) {
        TShellFolder* folder = node->Data();
        // When a file is selected, the linked controls are moved to the folder that holds it.
        if (!folder->IsFolderItem() && node->parent_ && node->parent_->Data())
            folder = node->parent_->Data();
        updating_ = true;
        MoveLinks(folder->AbsoluteID(), false);
        updating_ = false;
    }
    // A rebuild and a refresh select nodes for their own purposes and set the monitor themselves
    // when they are done.
    if (!loadingRoot_ && !refreshing_)
        UpdateMonitor(node);
}

// Searches the nodes already present and lists nothing. Below a node it goes on only if that
// node's list is a prefix of the one sought: for {"/home", "a"} it enters "/home" and leaves out
// "/computer". The start node itself can be the answer.
TShellTreeNode* TModCustomShellTreeView::FindNodeByPIDL(const TShellIDList& absolute, TShellTreeNode* start) const {
    std::function<TShellTreeNode*(TShellTreeNode*)> walk = [&](TShellTreeNode* node) -> TShellTreeNode* {
        if (node->Data() && node->Data()->AbsoluteID() == absolute)
            return node;
        // Only below a node whose list leads towards the one sought.
        if (node->Data() && !ShellIDStartsWith(absolute, node->Data()->AbsoluteID()) &&
            !node->Data()->AbsoluteID().Empty())
            return nullptr;
        for (int i = 0; i < node->Count(); ++i)
            if (TShellTreeNode* found = walk(node->Item(i)))
                return found;
        return nullptr;
    };
    if (start)
        return walk(start);
    for (int i = 0; i < TopCount(); ++i)
        if (TShellTreeNode* found = walk(TopNode(i)))
            return found;
    return nullptr;
}

// A path can be reached in several ways, the preferred first, and the first one lying below this
// tree's root is taken. A tree rooted at Computer thus goes through the volume, even for a path in
// the home folder. If none lies below the root, the preferred one is tried.
void TModCustomShellTreeView::SetPath(const std::string& path) {
    std::vector<TShellIDList> routes = RoutesToPath(path);
    if (path.rfind("::{", 0) == 0)
        if (auto parsed = ParseDisplayName(path))
            routes.push_back(*parsed);
    if (routes.empty())
        throw EInvalidPath(SetPathError(path));
    // The way that lies below this tree's root, when there is one.
    const TShellIDList* chosen = &routes.front();
    if (rootFolder_)
        for (const auto& r : routes)
            if (ShellIDStartsWith(r, rootFolder_->AbsoluteID())) {
                chosen = &r;
                break;
            }
    SetPathFromPIDL(*chosen);
}

// Opens the folders on the way to an item from the top down, then selects it. Nothing is selected
// when a part of the way does not exist.
void TModCustomShellTreeView::SetPathFromPIDL(const TShellIDList& absolute) {
    // Calls that come back from linked controls, or arrive during a rebuild, end here.
    if (updating_ || loadingRoot_)
        return;
    TShellTreeNode* selected = Selected();
    if (selected && selected->Data() && selected->Data()->AbsoluteID() == absolute)
        return;
    updating_ = true;
    TShellTreeNode* node = TopNode(0);
    const std::vector<TShellIDList> prefixes = GetShellIDPrefixes(absolute);
    bool waiting = false;
    for (size_t i = 0; i < prefixes.size() && node; ++i) {
        TShellTreeNode* found = ChildFor(node, prefixes[i]);
        // Prefixes above the tree's own root have no node, for example the Desktop's empty list in
        // a tree rooted at Home; the walk goes on with the next one.
        if (!found)
            continue;
        StartFillFolderNode(found);
        if (!found->filled_) {
            // A folder slow to list: the way goes on, and the path is selected, once it is listed.
            found->expandWhenFilled_ = true;
            // This folder opens by its flag when its listing arrives, and the prefixes after it
            // wait in pendingExpand_. For a way of three folders that stops at the first, the
            // other two are stored.
            pendingExpand_.insert(pendingExpand_.end(), prefixes.begin() + static_cast<long>(i) + 1, prefixes.end());
            pendingSelect_ = absolute;
            havePendingSelect_ = true;
            // 0 records that nothing was selected when the request was made.
            pendingSelectStandIn_ = selected ? selected->id_ : 0;
            waiting = true;
            break;
        }
        if (found->Count() > 0)
            expand(IndexOf(found));
        node = found;
    }
    TShellTreeNode* target = !waiting && node ? ChildFor(node, absolute) : nullptr;
    if (target) {
        Select(target);
        scrollTo(IndexOf(target));
    }
    updating_ = false;
    // updating_ is already off, but a linked control that answers with the same list is stopped by
    // the comparison with the selected item above.
    if (target)
        MoveLinks(target->Data()->AbsoluteID(), false);
}

// Replaces a folder's node by a newly listed one and brings back what was open, selected and on
// top. The node passed in is destroyed, and pointers to it or below it are dead; callers go on
// with the node returned. An item without a folder is left alone and gives nullptr.
TShellTreeNode* TModCustomShellTreeView::RefreshNode(TShellTreeNode* node) {
    if (!node || !node->Data() || !node->Data()->ShellFolder())
        return nullptr;
    auto listOf = [](TShellTreeNode* n, TShellIDList& list) {
        if (n && n->Data()) {
            list = n->Data()->AbsoluteID();
            return true;
        }
        return false;
    };
    TShellIDList topList, selectedList;
    const bool haveTop = listOf(TopItem(), topList);
    const bool haveSelected = listOf(Selected(), selectedList);
    std::vector<TShellIDList> expanded;
    // Parents are recorded before their children, the order in which they have to be opened again.
    std::function<void(TShellTreeNode*)> collect = [&](TShellTreeNode* n) {
        if (IsExpanded(n) && n->Data())
            expanded.push_back(n->Data()->AbsoluteID());
        for (int i = 0; i < n->Count(); ++i)
            collect(n->Item(i));
    };
    collect(node);
    const bool wasExpanded = IsExpanded(node);

    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The old values are put back at the end, so a refresh inside another operation does not lift
    // that operation's guards.
    const bool wasUpdating = updating_;
    const bool wasRefreshing = refreshing_;
    updating_ = true;
    refreshing_ = true;
    setUpdatesEnabled(false);
    TShellFolder* old = node->Data();
    TShellTreeNode* parentNode = node->parent_ == model_->Root() ? nullptr : node->parent_;
    auto fresh = model_->NewNode();
    TShellFolder* parentData = parentNode ? parentNode->Data() : nullptr;
    // The folder is bound anew through its parent. If that fails, the old folder object serves on,
    // so the node still has something to list.
    PNamespaceFolder folder =
        BindItemShellFolder(old->GetParentIShellFolder().get(), old->RelativeID());
    if (!folder)
        folder = old->ShellFolder();
    fresh->data_ = std::make_unique<TShellFolder>(parentData, folder, old->RelativeID());
    fresh->data_->KnownFolder = true;
    fresh->data_->ForcedChildren = old->ForcedChildren;
    fresh->text_ = fresh->data_->GetDisplayText();
    fresh->ImageIndex = node->ImageIndex;
    fresh->SelectedIndex = node->SelectedIndex;
    if (useShellImages_) {
        fresh->ImageIndex = fresh->data_->GetShellImageIndex(false);
        fresh->SelectedIndex = fresh->data_->GetShellImageIndex(false, true);
    }
    fresh->hasChildren_ = true;
    TShellTreeNode* freshNode = fresh.get();
    std::vector<std::unique_ptr<TShellTreeNode>> one;
    one.push_back(std::move(fresh));
    // Inserted at the old node's row and so in front of it. Both carry the same list until the old
    // one is removed, and a search from the top meets the new one first.
    model_->InsertNodes(node->parent_ == model_->Root() ? nullptr : node->parent_, node->Index(), std::move(one));
    FillFolderNode(freshNode);
    // Below it, folders are opened again as expansions do: a slow one when its listing is done.
    for (const TShellIDList& list : expanded)
        if (!(list == freshNode->Data()->AbsoluteID()))
            pendingExpand_.push_back(list);
    if (wasExpanded)
        Expand(freshNode);
    ExpandPending(freshNode);
    // Removed only now, so that the parent is not left without this row in between. Qt moves the
    // current index away by itself, which the guards keep from the linked controls.
    model_->RemoveNode(node);
    if (haveSelected) {
        TShellTreeNode* s = FindNodeByPIDL(selectedList);
        // The new node stands in while the selected item is not there yet, and ApplyListing moves
        // the selection on when the item turns up.
        Select(s ? s : freshNode);
        // Inside a folder still being listed: selected once it is there, unless the user chose meanwhile.
        pendingSelect_ = s ? TShellIDList{} : selectedList;
        havePendingSelect_ = !s;
        pendingSelectStandIn_ = s ? 0 : freshNode->id_;
    }
    if (haveTop) {
        TShellTreeNode* t = FindNodeByPIDL(topList);
        if (t)
            SetTopItem(t);
        // The same for the scroll position: it waits until a listing brings the item that was on
        // top.
        havePendingTop_ = !t;
        pendingTop_ = topList;
    }
    setUpdatesEnabled(true);
    updating_ = wasUpdating;
    refreshing_ = wasRefreshing;
    // The notifier keeps watching unless the selection moved to another folder.
    if (!refreshing_)
        UpdateMonitor(Selected());
    QApplication::restoreOverrideCursor();
    return freshNode;
}

// Brings a listed folder's rows in line with a new sorted listing. Nodes whose element is still
// there are kept as they are, so their expansion, selection and children survive, unlike in
// RefreshNode. Returns whether a row was added or removed.
bool TModCustomShellTreeView::MergeListing(TShellTreeNode* node, const std::vector<TShellEnumItem>& items) {
    auto elementOf = [](const TShellTreeNode* child) -> const std::string* {
        const TShellFolder* data = child->Data();
        return data && !data->RelativeID().Empty() ? &data->RelativeID().Items.back() : nullptr;
    };
    bool changed = false;
    std::set<std::string> wanted;
    for (const TShellEnumItem& item : items)
        wanted.insert(item.Element);
    // Goes from the end, since removing a row shifts those behind it.
    for (int i = node->Count() - 1; i >= 0; --i) {
        const std::string* element = elementOf(node->Item(i));
        if (element && wanted.count(*element))
            continue;
        model_->RemoveNode(node->Item(i));
        changed = true;
    }
    int row = 0;
    for (const TShellEnumItem& item : items) {
        int at = -1;
        // Both sides are in order, so the search starts behind the last match. With rows a, c and
        // a listing a, b, c: a is found at row 0, b is not found and inserted at row 1, and c is
        // found at row 2.
        for (int k = row; k < node->Count() && at < 0; ++k)
            if (const std::string* element = elementOf(node->Item(k)); element && *element == item.Element)
                at = k;
        if (at >= 0) {
            row = at + 1;
            continue;
        }
        auto child = model_->NewNode();
        child->parent_ = node;  // for InitFolderNode; set again on insertion
        InitFolderNode(child.get(), TShellIDList{{item.Element}}, node, item.Folder);
        if (!child->data_)
            continue;
        std::vector<std::unique_ptr<TShellTreeNode>> one;
        one.push_back(std::move(child));
        model_->InsertNodes(node, row, std::move(one));
        ++row;
        changed = true;
    }
    node->SetHasChildren(node->Count() > 0);
    // What a probe found of the folders not listed yet may be old: an empty card
    // has its folders written after it came, a folder gets one from outside.
    for (int i = 0; i < node->Count(); ++i)
        if (!node->Item(i)->filled_)
            node->Item(i)->settled_ = false;
    // Runs after settled_ was cleared, as StartProbes passes over settled nodes.
    StartProbes(node);
    return changed;
}

// Reads a listed folder again and merges the changes; with below set, the listed folders under it
// follow. A folder never listed is left out, because its first listing will be current anyway.
bool TModCustomShellTreeView::MergeNode(TShellTreeNode* node, bool below) {
    if (!node || !node->filled_ || !node->Data() || !node->Data()->ShellFolder())
        return false;
    bool changed = false;
    KeepRowsInPlace([&] {
        // Ids instead of pointers, so that a node removed by a merge or its events is noticed when
        // its turn comes. The list grows while it is worked through, parents ahead of their
        // children.
        std::vector<uint64_t> nodes{node->id_};
        for (size_t i = 0; i < nodes.size(); ++i) {
            TShellTreeNode* n = model_->FindById(nodes[i]);
            if (!n || !n->filled_ || !n->Data() || !n->Data()->ShellFolder())
                continue;
            const PNamespaceFolder& folder = n->Data()->ShellFolder();
            std::vector<TShellEnumItem> items;
            if (!folder->EnumObjects(ObjectTypesToFlags(objectTypes_), items))
                continue;  // unreadable now: what it showed stays
            std::sort(items.begin(), items.end(),
                      [&](const TShellEnumItem& a, const TShellEnumItem& b) { return folder->CompareItems(a, b) < 0; });
            // MergeListing stands on the left so that it runs even when an earlier folder has
            // already changed.
            changed = MergeListing(n, items) || changed;
            if (below)
                for (int k = 0; k < n->Count(); ++k)
                    if (n->Item(k)->filled_)
                        nodes.push_back(n->Item(k)->id_);
        }
    });
    return changed;
}

// Runs a change and then scrolls so that the row under the mouse, or else the top row, stays where
// it was on the screen. The row is remembered by id, as the change may delete it; then the
// position is left alone.
void TModCustomShellTreeView::KeepRowsInPlace(const std::function<void()>& change) {
    const QPoint mouse = viewport()->mapFromGlobal(QCursor::pos());
    TShellTreeNode* anchor = viewport()->rect().contains(mouse) ? model_->NodeOf(indexAt(mouse)) : nullptr;
    if (!anchor)
        anchor = TopItem();
    const uint64_t id = anchor ? anchor->id_ : 0;
    const int before = anchor ? visualRect(IndexOf(anchor)).top() : 0;
    change();
    TShellTreeNode* again = id ? model_->FindById(id) : nullptr;
    if (!again)
        return;
    const QRect now = visualRect(IndexOf(again));
    if (!now.isValid() || now.top() == before)
        return;
    QScrollBar* bar = verticalScrollBar();
    const int rowHeight = std::max(now.height(), 1);
    const int moved = now.top() - before;
    // The scroll bar counts pixels or rows, depending on the mode. A row that moved from 40 to 80
    // at a height of 20 needs 40 pixels or 2 rows; rows of uniform height make the division come
    // out right.
    bar->setValue(bar->value() + (verticalScrollMode() == QAbstractItemView::ScrollPerPixel ? moved : moved / rowHeight));
}

// Finds an item below parent and, if it is missing, reads the folder again once, for an item made
// since the listing. This is done only when parent is the item's direct folder, since reading it
// would not bring up anything deeper.
TShellTreeNode* TModCustomShellTreeView::ChildFor(TShellTreeNode* parent, const TShellIDList& absolute) {
    TShellTreeNode* found = FindNodeByPIDL(absolute, parent);
    if (found || !parent || !parent->filled_ || !parent->Data() ||
        !(StripLastShellID(absolute) == parent->Data()->AbsoluteID()))
        return found;
    MergeNode(parent);
    return FindNodeByPIDL(absolute, parent);
}

void TModCustomShellTreeView::RefreshSelected() {
    // Not under an open menu or a running verb: they hold the selected item.
    if (verbRunning_ || OpenShellContextMenu()) {
        // However many changes are reported meanwhile, one timer runs; it tries again every 100 ms
        // until the menu or verb is finished.
        if (!refreshPending_) {
            refreshPending_ = true;
            QTimer::singleShot(100, this, [this] {
                refreshPending_ = false;
                RefreshSelected();
            });
        }
        return;
    }
    if (TShellTreeNode* node = Selected())
        RefreshNode(node);
}

void TModCustomShellTreeView::ComputerChanged() {
    const TShellIDList computer{{ComputerElement}};
    TShellTreeNode* node = FindNodeByPIDL(computer);
    // If Computer has not been listed yet, there is nothing to update; its first listing shows the
    // current state.
    if (node && node->filled_)
        MergeNode(node);
}

// The path to watch: that of the monitored node, or of the top node if that one is gone. From a
// file it climbs to the folder that holds it.
std::string TModCustomShellTreeView::MonitorPath() const {
    TShellTreeNode* node = haveNodeToMonitor_ ? FindNodeByPIDL(nodeToMonitor_) : nullptr;
    if (!node)
        node = TopNode(0);
    while (node && node->Data() && !node->Data()->ShellFolder())
        node = node->parent_ == model_->Root() ? nullptr : node->parent_;
    if (!node || !node->Data())
        return {};
    return node->Data()->GetParentIShellFolder()->ChildPath(node->Data()->RelativeID());
}

void TModCustomShellTreeView::UpdateMonitor(TShellTreeNode* node) {
    if (!node || !node->Data())
        return;
    const TShellIDList list = node->Data()->AbsoluteID();
    // The lists are compared and not the nodes, because a refresh replaces the node of the same
    // folder; the running notifier then stays.
    if (haveNodeToMonitor_ && list == nodeToMonitor_ && notifier_)
        return;
    nodeToMonitor_ = list;
    haveNodeToMonitor_ = true;
    StartNotifier();
}

void TModCustomShellTreeView::SetAutoRefresh(bool value) {
    autoRefresh_ = value;
    StartNotifier();
}

void TModCustomShellTreeView::StartNotifier() {
    // The old notifier goes before the conditions are tested, so turning off AutoRefresh also ends
    // the watching.
    notifier_.reset();
    if (!autoRefresh_ || loadingRoot_ || !built_)
        return;
    notifier_ = std::make_unique<TShellChangeNotifier>();
    // Only the folder itself is watched, not what lies deeper.
    notifier_->SetWatchSubTree(false);
    notifier_->SetRoot(MonitorPath());
    // Queued: the refresh replaces this notifier's node and may replace the notifier itself.
    notifier_->SetOnChange(
        [this] { QMetaObject::invokeMethod(this, [this] { RefreshSelected(); }, Qt::QueuedConnection); });
}

void TModCustomShellTreeView::SetEditing(TShellTreeNode* node, const std::string& text) {
    // The call comes from Qt's editor through setData, so a failed rename is shown to the user
    // here instead of being thrown through Qt.
    try {
        RenameNode(node, text);
    } catch (const std::exception& e) {
        TUVOError error;
        ExceptionToError(e, "ShellCtrls_1_1.TModCustomShellTreeView.Edit", error);
        ShowRenameError(e.what());
    }
}

void TModCustomShellTreeView::RenameNode(TShellTreeNode* node, const std::string& newText) {
    if (!node || !node->Data())
        return;
    std::string text = newText;
    // The handler may change the text or empty it; an empty or unchanged text leaves the item as
    // it is.
    if (OnEdited)
        OnEdited(node, text);
    if (text.empty() || text == node->Text())
        return;
    if (node->Data()->RenameItem(text)) {
        // The node is looked up again by id, so that AfterNodeRename is free to replace or remove
        // it.
        const uint64_t id = node->id_;
        AfterNodeRename(node, text);
        // The children's items still name the old folder.
        node = model_->FindById(id);
        if (node && node->filled_ && node->Count() > 0)
            RefreshNode(node);
    }
}

void TModCustomShellTreeView::AfterNodeRename(TShellTreeNode* node, const std::string& newText) {
    node->SetText(newText);
}

void TModCustomShellTreeView::ShowRenameError(const std::string& message) {
    QMessageBox::warning(this, QStringLiteral("Umbenennen"), QString::fromStdString(message));
}

// The handler is asked just for items that can be edited, and its refusal keeps the editor from
// opening.
bool TModCustomShellTreeView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    if (OnEditing && index.isValid() && (model_->flags(index) & Qt::ItemIsEditable)) {
        bool allow = true;
        OnEditing(model_->NodeOf(index), allow);
        if (!allow) return false;
    }
    return QTreeView::edit(index, trigger, event);
}

void TModCustomShellTreeView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        const QModelIndex i = indexAt(event->position().toPoint());
        // Qt's menu event comes separately, so the item is made current on the press and the menu
        // then belongs to the item under the mouse.
        if (i.isValid())
            setCurrentIndex(i);
    }
    QTreeView::mousePressEvent(event);
}

void TModCustomShellTreeView::contextMenuEvent(QContextMenuEvent* event) {
    if (!AutoContextMenus || contextMenuPolicy() != Qt::DefaultContextMenu) {
        QTreeView::contextMenuEvent(event);
        return;
    }
    const QModelIndex i = indexAt(event->pos());
    // Where no row lies under the position, the menu is for the item already selected.
    if (i.isValid())
        setCurrentIndex(i);
    if (TShellFolder* folder = GetSelectedFolder()) {
        try {
            // The event's position is relative to the viewport, while the menu is given this
            // widget.
            ShowShellContextMenu(this, folder, viewport()->mapTo(this, event->pos()));
        } catch (const std::exception& e) {
            TUVOError error;
            ExceptionToError(e, "ShellCtrls_1_1.TModCustomShellTreeView.WMContextMenu", error);
        }
    }
    event->accept();
}

void TModCustomShellTreeView::BeforeVerb(const std::string& verb, bool& handled) {
    // Set before any return. RefreshSelected puts refreshes off until AfterVerb clears it, so each
    // BeforeVerb needs its AfterVerb, also when the verb failed.
    verbRunning_ = true;
    TShellTreeNode* node = Selected();
    if (!node || !node->Data())
        return;
    if (verb == "rename") {
        // Renaming is done in the row's own editor; handled tells the caller that nothing is left
        // to do.
        edit(IndexOf(node));
        handled = true;
    } else if (verb == "open" && node->Data()->ShellFolder()) {
        // A folder opens in the tree itself.
        Expand(node);
        handled = true;
    }
}

void TModCustomShellTreeView::AfterVerb(const std::string& verb, bool succeeded) {
    verbRunning_ = false;
    TShellTreeNode* node = Selected();
    if (!succeeded || !node || !node->Data())
        return;
    if (verb == "delete") {
        const std::string path = node->Data()->GetParentIShellFolder()->ChildPath(node->Data()->RelativeID());
        struct stat st {};
        // The row goes only when the item is really gone from the disk. lstat does not follow
        // links, so a link whose target is missing still counts as present. A virtual item has no
        // path and keeps its row.
        if (!path.empty() && ::lstat(path.c_str(), &st) != 0)
            model_->RemoveNode(node);
    } else if (verb == "paste") {
        // Brings in the pasted items without closing anything. If the folder was never listed,
        // this does nothing.
        MergeNode(node);
    }
}

// Looks among the direct children already listed and opens nothing, so the caller expands the
// parent first. The key is either a class identifier, which finds a virtual folder whatever its
// caption, or the caption itself.
TShellTreeNode* FindShellChildNode(TShellTreeNode* parentNode, const std::string& key) {
    if (!parentNode)
        return nullptr;
    for (int i = 0; i < parentNode->Count(); ++i) {
        TShellTreeNode* child = parentNode->Item(i);
        const TShellFolder* folder = child->Data();
        if (!folder)
            continue;
        const std::string classId = GetItemClassID(folder->AbsoluteID());
        // A caption is a file name: compared exactly.
        if ((!classId.empty() && SameText(classId, key)) || child->Text() == key)
            return child;
    }
    return nullptr;
}

// Selects the pictures folder below the documents node when it is a child there, and otherwise
// goes to it by its path. Without a pictures folder or a documents node the selection stays as it
// was.
void SelectMyPicturesNode(TModCustomShellTreeView* tree) {
    if (!tree)
        return;
    std::string pictures = GetMyPicturesFolder();
    // A path ending in "/" has an empty file name, so "/a/Bilder/" is cut to "/a/Bilder" to give
    // "Bilder"; a single "/" is kept.
    while (pictures.size() > 1 && pictures.back() == '/')
        pictures.pop_back();
    if (pictures.empty())
        return;
    TShellTreeNode* documents = FindShellChildNode(tree->TopNode(), CLSID_MyDocuments);
    if (!documents)
        return;
    // Waits for the listing, so the children can be searched on the next line.
    tree->Expand(documents);
    if (TShellTreeNode* found = FindShellChildNode(documents, std::filesystem::path(pictures).filename().string())) {
        tree->Select(found);
    } else {
        // The documents node was opened just for the search and is closed again. SetPath throws
        // EInvalidPath when the folder does not exist, and this passes on to the caller.
        tree->Collapse(documents);
        tree->SetPath(pictures);
    }
    // The tree's change handling with no node follows on Windows; here a change without a
    // node changes nothing, so it is left out.
}
