#include "pictures/foldertree/UVOShellTreeView.h"

#include "core/DebugUtils.h"
#include "pictures/foldertree/FolderDrops.h"

#include "core/FileUtils.h"
#include "core/StringList.h"
#include "core/StringUtils.h"

#include <QItemSelectionModel>
#include <QMetaObject>

#include <atomic>
#include <filesystem>

namespace {

std::atomic<bool> blockOnCreate{false};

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
    void setCurrentIndex(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override {
        if (!tree_->selectionBlocked_)
            QItemSelectionModel::setCurrentIndex(index, command);
    }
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

TUVOSHellTreeView::TUVOSHellTreeView(QWidget* parent) : TModCustomShellTreeView(parent) {
    QItemSelectionModel* old = selectionModel();
    setSelectionModel(new TBlockingSelectionModel(model(), this));
    delete old;
    SetAutoRefresh(false);
    selectionBlocked_ = blockOnCreate.load();
}

TUVOSHellTreeView::~TUVOSHellTreeView() = default;

void TUVOSHellTreeView::SetBlockOnCreate(bool value) { blockOnCreate = value; }
bool TUVOSHellTreeView::BlockOnCreate() { return blockOnCreate; }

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
        if (node->Count() == 0)
            Expand(node);
        node = ChildWithCaption(node, list[i]);
    }
    if (node && node->Text() == list[0])
        Select(node);
    setUpdatesEnabled(updates);
}

void TUVOSHellTreeView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    TModCustomShellTreeView::currentChanged(current, previous);
    if (busy_ || !Model()->NodeOf(current))
        return;
    if (OnSelectionDone)
        OnSelectionDone(this);
}

void TUVOSHellTreeView::RefreshTree() {
    if (busy_ || !TopNode())
        return;
    busy_ = true;
    try {
        RefreshNode(TopNode());
    } catch (const std::exception& e) {
        WriteReport(std::string("MyShellCtrls.TUVOSHellTreeView.RefreshTree: ") + e.what());
    }
    busy_ = false;
}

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
    newFolderParent_ = node->Data()->AbsoluteID();
    newFolderPath_ = path;
    busy_ = false;
    // The watcher's refresh may come later or not at all (a folder not watched): post one ourselves.
    QMetaObject::invokeMethod(this, [this] { WMTreeRefresh(); }, Qt::QueuedConnection);
    return path;
}

void TUVOSHellTreeView::WMTreeRefresh() {
    if (!newFolderPending_) {
        RefreshTree();
        return;
    }
    newFolderPending_ = false;
    try {
        TShellTreeNode* parent = FindNodeByPIDL(newFolderParent_);
        if (!parent)
            return;
        busy_ = true;
        parent = RefreshNode(parent);
        if (parent && parent->Count() == 0)
            Expand(parent);
        busy_ = false;
        const std::string name = std::filesystem::path(newFolderPath_).filename().string();
        TShellTreeNode* child = ChildWithCaption(parent, name);
        if (!child)
            return;
        Expand(parent);
        Select(child);
        edit(IndexOf(child));
    } catch (const std::exception& e) {
        busy_ = false;
        WriteReport(std::string("MyShellCtrls.TUVOSHellTreeView.WMTreeRefresh: ") + e.what());
    }
}

// ---------------------------------------------------------------------------

TTreeViewServer::TTreeViewServer(std::string nodePath) : nodePath_(std::move(nodePath)) {}

void TTreeViewServer::Attach(TUVOSHellTreeView* tree, bool restoreRoot) {
    try {
        if (tree_ && tree_ != tree)
            tree_->OnSelectionDone = nullptr;
        tree_ = tree;
        if (!tree)
            return;
        tree->OnSelectionDone = [this](TUVOSHellTreeView* t) { SelectionDone(t); };
        tree->SetSelectionBlocked(false);
        if (!rootText_.empty() && rootText_ != tree->Root() && restoreRoot)
            tree->SetRoot(rootText_);
        if (!pendingPath_.empty())
            tree->SetPath(std::exchange(pendingPath_, std::string()));
        else if (!nodePath_.empty())
            tree->SetNodePath(nodePath_);
    } catch (...) {
        // The tree keeps what it showed.
    }
}

void TTreeViewServer::Detach(TUVOSHellTreeView* tree) {
    if (tree_ == tree) {
        tree->OnSelectionDone = nullptr;
        tree_ = nullptr;
    }
}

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

void TTreeViewServer::SetRoot(const std::string& rootText) {
    if (!tree_)
        return;
    rootText_ = rootText;
    tree_->SetRoot(rootText);
}

void TTreeViewServer::ShowMyComputer() {
    if (!tree_)
        return;
    const bool block = !nodePath_.empty();
    if (block)
        tree_->SetSelectionBlocked(true);
    try {
        SetRoot("rfDesktop");
    } catch (...) {
        tree_->SetSelectionBlocked(false);
        throw;
    }
    tree_->SetSelectionBlocked(false);
    if (!nodePath_.empty())
        tree_->SetNodePath(nodePath_);
}

bool TTreeViewServer::IsDesktopRoot() const { return tree_ && SameText(tree_->Root(), "rfDesktop"); }

void TTreeViewServer::SelectionDone(TUVOSHellTreeView* tree) {
    if (tree == tree_ && IsDesktopRoot())
        nodePath_ = tree->GetNodePath();
}

void TTreeViewServer::SelectMyPicturesFolder(TUVOSHellTreeView* tree) {
    if (!tree)
        return;
    const std::string pictures = GetMyPicturesFolder();
    if (pictures.empty())
        return;
    namespace fs = std::filesystem;
    const std::string home = fs::path(pictures).parent_path().string();
    TShellTreeNode* top = tree->TopNode();
    TShellTreeNode* documents = nullptr;
    for (int i = 0; top && i < top->Count(); ++i) {
        TShellFolder* folder = top->Item(i)->Data();
        if (folder && folder->GetPath() == home) {
            documents = top->Item(i);
            break;
        }
    }
    if (!documents) {
        tree->SetPath(pictures);
        return;
    }
    tree->Expand(documents);
    const std::string name = fs::path(pictures).filename().string();
    TShellTreeNode* found = nullptr;
    for (int i = 0; i < documents->Count(); ++i)
        if (SameText(documents->Item(i)->Text(), name))
            found = documents->Item(i);
    if (found) {
        tree->Select(found);
    } else {
        tree->Collapse(documents);
        tree->SetPath(pictures);
    }
}
