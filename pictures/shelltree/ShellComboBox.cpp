/*
 * Shows a shell folder tree as an indented drop-down list and keeps it in step with a linked tree
 * and list view. folders_ runs parallel to the combo rows, and each folder refers to its parent,
 * so rows are added through InsertItem and removed through ClearItems. Choosing a folder rebuilds
 * the list from the root and opens just the branch leading to that folder. building_ silences
 * selection signals during changes made by the code, updating_ stops linked controls from sending
 * a change round in circles, and popupShown_ holds changes back while the list is open.
 */
#include "pictures/shelltree/ShellComboBox.h"

#include "core/DebugUtils.h"
#include "core/PIDLTools.h"
#include "core/UVOErrors.h"
#include "pictures/shelltree/ShellListView.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>

namespace {

// The row's level is stored in the item's data under this role, where the delegate reads it.
constexpr int kIndentRole = Qt::UserRole + 1;
constexpr int kIndentStep = 10;  // pixels a level

// Draws each item of the drop-down list moved right by its level.
class TIndentDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem moved(option);
        // Only the left edge moves: an item of level 3 starts 30 pixels further right and loses
        // that width.
        moved.rect.adjust(index.data(kIndentRole).toInt() * kIndentStep, 0, 0, 0);
        QStyledItemDelegate::paint(painter, moved, index);
    }
};

}  // namespace

TCustomShellComboBox::TCustomShellComboBox(QWidget* parent) : QComboBox(parent) {
    setItemDelegate(new TIndentDelegate(this));
    setIconSize(QSize(16, 16));
    setMaxVisibleItems(20);
    // This signal also comes for changes made by code, hence the flags tested in SelectionChanged;
    // activated comes only from the user, even when the same item is picked again.
    connect(this, &QComboBox::currentIndexChanged, this, [this](int) { SelectionChanged(); });
    connect(this, &QComboBox::activated, this, [this](int) { Activated(); });
}

TCustomShellComboBox::~TCustomShellComboBox() {
    // Set before ClearItems, which restores the value it finds; the flag therefore stays on for
    // the rest of the destruction.
    building_ = true;
    ClearItems();
}

void TCustomShellComboBox::showEvent(QShowEvent* event) {
    QComboBox::showEvent(event);
    // The list is built at the first show unless a SetRoot has done so already. After a failure
    // built_ is still false, so the next show tries again.
    if (built_) return;
    try {
        BuildItems();
    } catch (const std::exception& e) {
        TUVOError error;
        ExceptionToError(e, "ShellCtrls_1_1.TCustomShellComboBox.CreateWnd", error);
    }
}

// Gives null for an index out of range, such as the -1 of a combo without a selection.
TShellFolder* TCustomShellComboBox::Folder(int index) const {
    return index >= 0 && index < Count() ? folders_[static_cast<size_t>(index)].get() : nullptr;
}

int TCustomShellComboBox::Indent(int index) const { return itemData(index, kIndentRole).toInt(); }

// Searches from the end, so of two equal entries the lower one is found; -1 means none.
int TCustomShellComboBox::IndexOfPIDL(const TShellIDList& absolute) const {
    for (int i = Count() - 1; i >= 0; --i)
        if (folders_[static_cast<size_t>(i)]->AbsoluteID() == absolute) return i;
    return -1;
}

void TCustomShellComboBox::ClearItems() {
    // The old value is put back instead of false, because callers such as BuildItems have the flag
    // on already and still need it afterwards.
    const bool was = building_;
    building_ = true;
    clear();
    // Children refer to their parents: the last made go first.
    while (!folders_.empty()) folders_.pop_back();
    building_ = was;
}

// The handler may replace the shell's image, but is asked only while shell images are on. A
// negative result means no icon.
int TCustomShellComboBox::ImageIndexOf(int index) {
    int image = useShellImages_ ? Folder(index)->GetShellImageIndex(false) : -1;
    if (OnGetImageIndex && useShellImages_) OnGetImageIndex(this, index, image);
    return image;
}

// Puts folder and row in at the same index, which the other methods rely on. A position beyond the
// end is pulled back: 7 in a list of 3 becomes 3.
int TCustomShellComboBox::InsertItem(int at, std::unique_ptr<TShellFolder> folder) {
    at = std::clamp(at, 0, Count());
    // Level and text are read first, as the pointer is empty after the move.
    const int level = folder->Level();
    const QString text = QString::fromStdString(folder->GetDisplayText());
    folders_.insert(folders_.begin() + at, std::move(folder));
    const bool was = building_;
    building_ = true;
    insertItem(at, text);
    setItemData(at, level, kIndentRole);
    const int image = ImageIndexOf(at);
    if (image >= 0) setItemIcon(at, ShellImage(image));
    building_ = was;
    return at;
}

// Adds one level only, directly below the parent's row. The parent pointer stays valid while
// folders_ grows, because the vector moves the owning pointers and not the folders themselves.
void TCustomShellComboBox::AddChildren(int index) {
    TShellFolder* parent = Folder(index);
    if (!parent || !parent->ShellFolder()) return;
    const TNamespaceFolder* folder = parent->ShellFolder().get();
    std::vector<TShellEnumItem> items;
    if (!folder->EnumObjects(ObjectTypesToFlags(objectTypes_), items)) {
        // One unreadable folder leaves only its own children out.
        unread_.push_back(parent->GetPath());
        WriteReport("TCustomShellComboBox: Ordner \"" + parent->GetPath() + "\" kann nicht gelesen werden");
        return;
    }
    // Items that compare equal keep the order in which they were listed.
    std::stable_sort(items.begin(), items.end(),
                     [folder](const auto& a, const auto& b) { return folder->CompareItems(a, b) < 0; });
    int at = index + 1;
    for (const TShellEnumItem& item : items) {
        const TShellIDList relative{{item.Element}};
        PNamespaceFolder child = folder->BindToObject(relative, item.Folder);
        auto made = std::make_unique<TShellFolder>(parent, child, relative);
        // Known as a folder only if the entry says so and binding it gave a folder object.
        made->KnownFolder = item.Folder && child;
        InsertItem(at++, std::move(made));
    }
}

// The root's children are shown, and under the desktop root those of the computer entry too, so
// that list starts with two open levels.
void TCustomShellComboBox::FillItems() {
    AddChildren(0);
    if (QString::fromStdString(root_).compare("rfDesktop", Qt::CaseInsensitive) == 0) {
        const int computer = IndexOfPIDL(TShellIDList{{ComputerElement}});
        if (computer >= 0) AddChildren(computer);
    }
}

void TCustomShellComboBox::BuildItems() {
    const bool was = building_;
    building_ = true;
    try {
        // Made before anything is cleared: if the root cannot be created, the exception leaves the
        // old rows in place.
        std::unique_ptr<TShellFolder> fresh = CreateRootShellFolder(rootFolder_.get(), previousRoot_, root_);
        ClearItems();
        unread_.clear();
        rootFolder_ = std::move(fresh);
        // Row 0 gets an object of its own without a parent, so clearing the rows does not destroy
        // rootFolder_.
        InsertItem(0, std::make_unique<TShellFolder>(nullptr, rootFolder_->ShellFolder(), rootFolder_->AbsoluteID()));
        FillItems();
        setCurrentIndex(0);
        built_ = true;
    } catch (...) {
        building_ = was;
        throw;
    }
    building_ = was;
}

void TCustomShellComboBox::SetRoot(const std::string& root) {
    // The same root in other letter case is no change, but before the first build even an equal
    // root goes on and builds the list.
    if (built_ && QString::fromStdString(root).compare(QString::fromStdString(root_), Qt::CaseInsensitive) == 0)
        return;
    previousRoot_ = root_;
    root_ = root;
    BuildItems();
    if (updating_) return;
    // While this is set, a root sent back by a linked control is not passed on a second time.
    updating_ = true;
    try {
        if (tree_) tree_->SetRoot(root_);
        if (auto* list = dynamic_cast<IShellLinkedControl*>(list_.data())) list->SetRootFromLink(root_);
    } catch (const std::exception& e) {
        TUVOError error;
        ExceptionToError(e, "ShellCtrls_1_1.TCustomShellComboBox.SetRoot", error);
    }
    updating_ = false;
}

void TCustomShellComboBox::SetRootFromLink(const std::string& rootText) {
    try {
        SetRoot(rootText);
    } catch (const std::exception&) {
        // The box keeps its root.
    }
}

// Before the first build the value is only stored; BuildItems uses it later.
void TCustomShellComboBox::SetObjectTypes(TShellObjectTypes value) {
    objectTypes_ = value;
    if (built_) BuildItems();
}

void TCustomShellComboBox::SetUseShellImages(bool value) {
    useShellImages_ = value;
    for (int i = 0; i < Count(); ++i) {
        const int image = ImageIndexOf(i);
        // With shell images off the index is -1 and an empty icon removes the old one.
        setItemIcon(i, image >= 0 ? ShellImage(image) : QIcon());
    }
}

void TCustomShellComboBox::SetShellTreeView(TModCustomShellTreeView* tree) {
    if (tree_ == tree) return;
    if (tree_) tree_->SetShellComboBox(nullptr);
    // Stored before the tree is told, so a call back with the same tree ends at the first test.
    tree_ = tree;
    if (tree) tree->SetShellComboBox(this);
}

void TCustomShellComboBox::SetShellListView(TCustomShellListView* list) {
    if (list_ == list) return;
    if (auto* old = dynamic_cast<TCustomShellListView*>(list_.data())) old->SetShellComboBox(nullptr);
    list_ = list;
    if (list) list->SetShellComboBox(this);
}

// Rebuilds the list, looks for the deepest ancestor of the folder that has a row, and inserts the
// missing levels below it one by one. With desktop and computer listed and a target two levels
// under the computer, the search stops at the computer; its child goes into the next row and the
// target into the one after that.
void TCustomShellComboBox::RebuildAlong(const TShellIDList& absolute) {
    BuildItems();
    const std::vector<TShellIDList> prefixes = GetShellIDPrefixes(absolute);
    int found = -1;
    size_t k = prefixes.size();
    while (k > 0) {
        --k;
        found = IndexOfPIDL(prefixes[k]);
        if (found >= 0) break;
    }
    // With no ancestor in the list the root stays selected, as BuildItems left it.
    if (found < 0) return;
    const bool was = building_;
    building_ = true;
    // Returns the new row, or -1 when the parent cannot have children; that ends the loop below.
    auto insertAfter = [&](int at, const TShellIDList& list) {
        TShellFolder* parent = Folder(at);
        if (!parent || !parent->ShellFolder()) return -1;
        const TShellIDList relative = CopyLastShellID(list);
        PNamespaceFolder folder = BindItemShellFolder(parent->ShellFolder().get(), relative);
        return InsertItem(at + 1, std::make_unique<TShellFolder>(parent, folder, relative));
    };
    int at = found;
    for (size_t j = k + 1; j < prefixes.size() && at >= 0; ++j) at = insertAfter(at, prefixes[j]);
    // Adds the folder itself if the prefixes have not already brought it in.
    if (at >= 0 && IndexOfPIDL(absolute) < 0) insertAfter(at, absolute);
    const int target = IndexOfPIDL(absolute);
    // Selected while building_ is on, so linked controls hear nothing from here; Activated reports
    // the choice itself.
    if (target >= 0) setCurrentIndex(target);
    building_ = was;
}

void TCustomShellComboBox::SetPathFromPIDL(const TShellIDList& absolute) {
    if (updating_) return;
    // The folder is already selected: a rebuild would only close and reopen the same branch.
    if (TShellFolder* selected = SelectedFolder(); selected && selected->AbsoluteID() == absolute) return;
    updating_ = true;
    try {
        RebuildAlong(absolute);
    } catch (const std::exception& e) {
        TUVOError error;
        ExceptionToError(e, "ShellCtrls_1_1.TCustomShellComboBox.SetPathFromPIDL", error);
    }
    updating_ = false;
}

void TCustomShellComboBox::SelectionChanged() {
    if (building_ || updating_ || popupShown_) return;
    TShellFolder* selected = SelectedFolder();
    if (!selected) return;
    const TShellIDList absolute = selected->AbsoluteID();
    // The tree and the list may answer with SetPathFromPIDL on this box, which returns at once
    // while this is set.
    updating_ = true;
    if (tree_) tree_->SetPathFromPIDL(absolute);
    if (auto* list = dynamic_cast<IShellLinkedControl*>(list_.data())) list->SetPathFromPIDL(absolute);
    updating_ = false;
}

void TCustomShellComboBox::Activated() {
    TShellFolder* selected = SelectedFolder();
    if (!selected) return;
    // A copy is needed, since RebuildAlong destroys the selected folder object along with all
    // other rows.
    const TShellIDList absolute = selected->AbsoluteID();
    updating_ = true;
    try {
        RebuildAlong(absolute);
    } catch (const std::exception& e) {
        TUVOError error;
        ExceptionToError(e, "ShellCtrls_1_1.TCustomShellComboBox.Click", error);
    }
    updating_ = false;
    // Called by hand after updating_ is off, because the index changes during the rebuild were
    // suppressed.
    SelectionChanged();
}

void TCustomShellComboBox::showPopup() {
    // Set before the list opens, so that index changes while it is open do not move the linked
    // controls.
    popupShown_ = true;
    QComboBox::showPopup();
}

void TCustomShellComboBox::hidePopup() {
    QComboBox::hidePopup();
    // Cleared only after the base class has closed the list, so changes during closing are still
    // held back.
    popupShown_ = false;
}
