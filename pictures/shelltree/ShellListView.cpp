/*
 * Shows one shell folder as a lazy table model under a tree view, and keeps a linked tree and
 * combo box on the same folder. SetRoot and Navigate both swap rootFolder_ and end in RootChanged,
 * which moves the linked controls, lists the items through Populate and then sets the columns. The
 * rows' shell objects are built on the root folder, so the model is emptied before rootFolder_ is
 * replaced. updating_ marks a change in progress and stops linked controls from sending it back.
 * An edited name goes from the model's setData to Rename in the view.
 */
#include "pictures/shelltree/ShellListView.h"

#include "core/PIDLTools.h"
#include "core/UVOErrors.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QMessageBox>
#include <QMouseEvent>

#include <algorithm>

namespace {

// Goes through QString so that letters outside ASCII change too: "ö" becomes "Ö". Row names and
// typed text must both pass through here, or FindItem's byte comparison would miss matches.
std::string Upper(const std::string& text) { return QString::fromStdString(text).toUpper().toStdString(); }

// An empty text or "-1" leaves the cell blank. Other sizes round up to whole KB with German
// grouping: 1 gives "1 KB", 1025 gives "2 KB" and 1263616 gives "1.234 KB".
std::string SizeText(const std::string& bytes) {
    if (bytes.empty() || bytes == "-1") return {};
    const long long n = std::atoll(bytes.c_str());
    const long long kb = (n + 1023) / 1024;
    return QLocale(QLocale::German).toString(kb).toStdString() + " KB";
}

// ext brings its dot along: ".txt" becomes "TXT-Datei". An empty text or a lone dot gives the
// plain "Datei".
std::string TypeText(const std::string& ext, bool folder) {
    if (folder) return "Dateiordner";
    if (ext.size() < 2) return "Datei";
    return Upper(ext.substr(1)) + "-Datei";
}

}  // namespace

// ---- TShellListModel ------------------------------------------------------------------------

TShellListModel::TShellListModel(TCustomShellListView* view) : QAbstractTableModel(view), view_(view) {}

TShellListModel::~TShellListModel() = default;

int TShellListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TShellListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : std::max<int>(1, static_cast<int>(columns_.size()));
}

// The old rows and the shell objects they own die here, so pointers got from Folder are dead after
// this call. Views lose their selection too, hence the saving of the row number around it.
void TShellListModel::Reset(std::vector<Row> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    detailsRead_ = 0;
    endResetModel();
}

void TShellListModel::SetColumns(std::vector<Column> columns) {
    beginResetModel();
    columns_ = std::move(columns);
    endResetModel();
}

// Makes the row's object on first use and keeps it in the row; rows_ is mutable for that. An index
// out of range gives null, so callers may pass SelectedIndex's -1 straight in.
TShellFolder* TShellListModel::Folder(int index) const {
    if (index < 0 || index >= Count()) return nullptr;
    Row& row = rows_[static_cast<size_t>(index)];
    if (!row.Folder) {
        TShellFolder* root = view_->RootFolder();
        if (!root) return nullptr;
        const TShellIDList relative{{row.Item.Element}};
        PNamespaceFolder folder;
        // Only items listed as folders are bound; true says that the listing has already found a
        // folder. For a file the pointer stays null, and KnownFolder stays false.
        if (row.Item.Folder && root->ShellFolder()) folder = root->ShellFolder()->BindToObject(relative, true);
        row.Folder = std::make_unique<TShellFolder>(root, folder, relative);
        row.Folder->KnownFolder = row.Item.Folder && folder;
    }
    return row.Folder.get();
}

void TShellListModel::RowChanged(int index) {
    emit dataChanged(this->index(index, 0), this->index(index, columnCount() - 1));
}

// Kept by shell image index, so rows that share a picture cost one ShellImage call.
QIcon TShellListModel::IconOf(int image) const {
    auto it = icons_.find(image);
    if (it != icons_.end()) return *it;
    QIcon icon = ShellImage(image);
    icons_.insert(image, icon);
    return icon;
}

// Qt asks for cells as they are painted, so the costly parts wait until here: the picture makes
// the row's shell object, and the first display of a detail column reads that row's details.
QVariant TShellListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= Count()) return {};
    const int column = index.column();
    Row& row = rows_[static_cast<size_t>(index.row())];
    if (column == 0) {
        if (role == Qt::DisplayRole || role == Qt::EditRole) return QString::fromStdString(row.Name);
        if (role == Qt::DecorationRole) {
            TShellFolder* folder = Folder(index.row());
            return folder ? IconOf(folder->GetShellImageIndex(view_->ViewStyle() == TViewStyle::vsIcon)) : QIcon();
        }
        return {};
    }
    if (role == Qt::TextAlignmentRole && column < static_cast<int>(columns_.size()))
        return QVariant::fromValue(columns_[static_cast<size_t>(column)].Align | Qt::AlignVCenter);
    if (role != Qt::DisplayRole) return {};
    TShellFolder* folder = Folder(index.row());
    if (!folder) return {};
    if (!row.DetailsRead) {
        // Set before the load: an item that fails is then left blank instead of being tried again
        // at each repaint. Rename clears the flag to have the new details read.
        row.DetailsRead = true;
        ++detailsRead_;
        try {
            folder->LoadColumnDetails(view_->RootFolder(), reinterpret_cast<uintptr_t>(view_), 4);
        } catch (const std::exception&) {
            return {};  // the item went meanwhile: no details
        }
    }
    if (folder->Details().empty()) return {};
    try {
        // The numbers follow the order in which BuildColumns pushes its columns. A column added
        // there needs a case here.
        switch (column) {
            case 1: return QString::fromStdString(SizeText(folder->GetDetail(1)));
            case 2: return QString::fromStdString(TypeText(folder->GetDetail(2), row.Item.Folder));
            case 3: return QString::fromStdString(folder->GetDetail(3));
            default: return {};
        }
    } catch (const std::exception&) {
        return {};
    }
}

QVariant TShellListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(columns_.size())) return {};
    if (role == Qt::DisplayRole) return QString::fromStdString(columns_[static_cast<size_t>(section)].Title);
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(columns_[static_cast<size_t>(section)].Align);
    return {};
}

// An empty name is turned down. Otherwise Rename does the work and reports a failure itself, so
// true only means that the text was passed on.
bool TShellListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid() || index.column() != 0) return false;
    const std::string text = value.toString().toStdString();
    if (text.empty()) return false;
    view_->Rename(index.row(), text);
    return true;
}

Qt::ItemFlags TShellListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (index.column() == 0) f |= Qt::ItemIsEditable;
    return f;
}

// ---- TCustomShellListView -------------------------------------------------------------------

TCustomShellListView::TCustomShellListView(QWidget* parent) : QTreeView(parent), model_(new TShellListModel(this)) {
    setModel(model_);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);  // rows are measured once: only shown rows are asked for
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    setIconSize(QSize(16, 16));
    header()->setStretchLastSection(false);
}

TCustomShellListView::~TCustomShellListView() {
    // The notifier goes first so that no change report starts a refresh during teardown.
    notifier_.reset();
    // The model is a Qt child and outlives this class's members. Emptied here, the row objects go
    // while the root folder they were made with still exists.
    model_->Reset({});
}

// The root is listed on the first show, unless SetRoot or Navigate has already set built_. An
// exception ends here as an error record, because it must not leave a Qt event handler.
void TCustomShellListView::showEvent(QShowEvent* event) {
    QTreeView::showEvent(event);
    if (built_) return;
    try {
        std::string root = root_;
        root_.clear();
        SetRoot(root);
    } catch (const std::exception& e) {
        TUVOError error;
        ExceptionToError(e, "ShellCtrls_1_1.TCustomShellListView.CreateWnd", error);
    }
}

// Makes the new folder before touching the rows: if that throws, the listing on screen stays. The
// equality test waits for built_, so the first call gets through even with the default text.
void TCustomShellListView::SetRoot(const std::string& root) {
    if (built_ && QString::fromStdString(root).compare(QString::fromStdString(root_), Qt::CaseInsensitive) == 0)
        return;
    previousRoot_ = root_.empty() ? root : root_;
    root_ = root;
    std::unique_ptr<TShellFolder> fresh = CreateRootShellFolder(rootFolder_.get(), previousRoot_, root_);
    model_->Reset({});
    rootFolder_ = std::move(fresh);
    // Set before RootChanged: a linked control that answers with the same root then ends at the
    // comparison at the top.
    built_ = true;
    // Makes RootChanged pass on the root text instead of an ID list. It is cleared again below
    // because RootChanged returns early during an update.
    settingRoot_ = true;
    RootChanged();
    settingRoot_ = false;
}

void TCustomShellListView::SetRootFromLink(const std::string& rootText) {
    try {
        SetRoot(rootText);
    } catch (const std::exception&) {
        // The linked control keeps its own root; this list keeps its folder.
    }
}

void TCustomShellListView::SetObjectTypes(TShellObjectTypes value) {
    if (value == objectTypes_) return;
    objectTypes_ = value;
    if (rootFolder_) Refresh();
}

// tree_ is set before the tree is told, so a call back with the same pointer ends at the first
// test instead of going round.
void TCustomShellListView::SetShellTreeView(TModCustomShellTreeView* tree) {
    if (tree_ == tree) return;
    if (tree_) tree_->SetShellListView(nullptr);
    tree_ = tree;
    if (tree) tree->SetShellListView(this);
}

void TCustomShellListView::SetShellComboBox(QObject* combo) { combo_ = combo; }

// Leaves the state as it found it when the target can't be bound; root_ keeps its text in either
// case. The new folder hangs directly below the desktop, with the whole list as its relative ID.
void TCustomShellListView::Navigate(const TShellIDList& target) {
    // A copy: the list given may belong to an item that goes with the old folder.
    const TShellIDList absolute = target;
    PNamespaceFolder folder = BindAbsolute(absolute);
    if (!folder) return;
    model_->Reset({});  // the items refer to the folder shown: they go first
    rootFolder_ = std::make_unique<TShellFolder>(GetDesktopShellFolder(), folder, absolute);
    built_ = true;
    RootChanged();
}

// During this list's own change a call from a linked control is only the echo and is dropped. The
// same folder again needs no new listing.
void TCustomShellListView::SetPathFromPIDL(const TShellIDList& absolute) {
    if (updating_) return;
    if (rootFolder_ && rootFolder_->AbsoluteID() == absolute) return;
    Navigate(absolute);
}

// The desktop is the empty list and has nothing above it. Elsewhere one element is dropped:
// {"/home", "Desktop"} goes to {"/home"}, then to the desktop.
void TCustomShellListView::GoUp() {
    if (!rootFolder_ || rootFolder_->AbsoluteID().Empty()) return;
    Navigate(StripLastShellID(rootFolder_->AbsoluteID()));
}

// Exceptions from the linked controls are turned into an error record and go no further, so this
// list is still filled when a link fails.
void TCustomShellListView::RootChanged() {
    if (updating_) return;
    updating_ = true;
    const bool refresh = autoRefresh_;
    // Stops the watch on the old folder. This also overwrites autoRefresh_, so the wish is kept in
    // refresh; restoring it below starts a watch on the new folder.
    SetAutoRefresh(false);
    try {
        if (settingRoot_) {
            if (tree_) tree_->SetRoot(root_);
            if (auto* combo = dynamic_cast<IShellLinkedControl*>(combo_.data())) combo->SetRootFromLink(root_);
        } else if (rootFolder_) {
            const TShellIDList absolute = rootFolder_->AbsoluteID();
            if (tree_) tree_->SetPathFromPIDL(absolute);
            if (auto* combo = dynamic_cast<IShellLinkedControl*>(combo_.data())) combo->SetPathFromPIDL(absolute);
        }
    } catch (const std::exception& e) {
        TUVOError error;
        ExceptionToError(e, "ShellCtrls_1_1.TCustomShellListView.RootChanged", error);
    }
    settingRoot_ = false;
    Populate();
    BuildColumns();
    SetAutoRefresh(refresh);
    updating_ = false;
}

void TCustomShellListView::Populate() {
    ++populations_;
    std::vector<TShellListModel::Row> rows;
    if (rootFolder_ && rootFolder_->ShellFolder()) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const TNamespaceFolder* folder = rootFolder_->ShellFolder().get();
        std::vector<TShellEnumItem> items;
        // A folder that can't be opened is shown empty.
        if (!folder->EnumObjects(ObjectTypesToFlags(objectTypes_), items)) items.clear();
        rows.reserve(items.size());
        for (TShellEnumItem& item : items) {
            TShellListModel::Row row;
            row.Name = GetItemDisplayName(folder, TShellIDList{{item.Element}}, SHGDN_INFOLDER);
            row.Upper = Upper(row.Name);
            row.Item = std::move(item);
            rows.push_back(std::move(row));
        }
        if (Sorted) {
            std::stable_sort(rows.begin(), rows.end(), [folder](const auto& a, const auto& b) {
                // Folders come before files whatever their names. Within each group the folder's
                // own comparison decides, which lets Computer keep its volume order.
                if (a.Item.Folder != b.Item.Folder) return a.Item.Folder;
                return folder->CompareItems(a.Item, b.Item) < 0;
            });
        }
        QApplication::restoreOverrideCursor();
    }
    model_->Reset(std::move(rows));
    if (OnAddFolder) {
        // The handler sees each item's shell object: they are made here, and the refused ones go.
        std::vector<TShellListModel::Row> kept;
        std::vector<TShellListModel::Row> all;
        for (int i = 0; i < model_->Count(); ++i) model_->Folder(i);
        // Take the rows out, judge them, put back what stays.
        for (int i = 0; i < model_->Count(); ++i) {
            bool canAdd = true;
            OnAddFolder(this, model_->Folder(i), canAdd);
            if (!canAdd) continue;
            TShellListModel::Row row;
            // A row owns its shell object and can't be copied, so only the plain parts are taken
            // and the object is made again on demand. If nothing was refused, the model keeps its
            // rows, objects included.
            const auto& source = model_->RowAt(i);
            row.Item = source.Item;
            row.Name = source.Name;
            row.Upper = source.Upper;
            kept.push_back(std::move(row));
        }
        if (static_cast<int>(kept.size()) != model_->Count()) model_->Reset(std::move(kept));
    }
}

void TCustomShellListView::BuildColumns() {
    std::vector<TShellListModel::Column> columns;
    const bool fileSystem = rootFolder_ && rootFolder_->ShellFolder() &&
                            !rootFolder_->ShellFolder()->FileSystemPath().empty();
    columns.push_back({"Name", 25, Qt::AlignLeft});
    if (fileSystem) {
        columns.push_back({"Größe", 10, Qt::AlignRight});
        columns.push_back({"Typ", 10, Qt::AlignLeft});
        columns.push_back({"Geändert", 14, Qt::AlignLeft});
    }
    if (columns.size() != model_->Columns().size() ||
        !std::equal(columns.begin(), columns.end(), model_->Columns().begin(),
                    [](const auto& a, const auto& b) { return a.Title == b.Title; })) {
        // A new set of columns resets the rows' view: keep the selection out of it.
        const int selected = SelectedIndex();
        model_->SetColumns(columns);
        SetSelectedIndex(selected);
    }
    const int unit = fontMetrics().horizontalAdvance(QLatin1Char('X'));
    // Widths count X characters of the current font: with an X of 8 pixels, Name's 25 give 200
    // pixels.
    for (size_t i = 0; i < columns.size(); ++i) setColumnWidth(static_cast<int>(i), columns[i].Chars * unit);
    // Applied again so that detail columns just added are hidden in the styles that show the name
    // alone.
    SetViewStyle(viewStyle_);
}

void TCustomShellListView::SetViewStyle(TViewStyle value) {
    viewStyle_ = value;
    const bool report = value == TViewStyle::vsReport;
    header()->setVisible(report);
    for (int i = 1; i < model_->columnCount(); ++i) setColumnHidden(i, !report);
    setIconSize(value == TViewStyle::vsIcon ? QSize(32, 32) : QSize(16, 16));
}

// The flag stays on for a folder that can't be watched. RootChanged comes here after each change,
// so the watch starts at the next folder with a path.
void TCustomShellListView::SetAutoRefresh(bool value) {
    autoRefresh_ = value;
    if (!value) {
        notifier_.reset();
        return;
    }
    StartNotifier();
}

void TCustomShellListView::StartNotifier() {
    notifier_.reset();
    if (!rootFolder_ || !rootFolder_->ShellFolder() || rootFolder_->ShellFolder()->FileSystemPath().empty()) return;
    notifier_ = std::make_unique<TShellChangeNotifier>();
    notifier_->SetWatchSubTree(false);
    notifier_->SetRoot(rootFolder_->ShellFolder()->FileSystemPath());
    // Queued: the refresh replaces this notifier.
    notifier_->SetOnChange([this] { QMetaObject::invokeMethod(this, [this] { Refresh(); }, Qt::QueuedConnection); });
}

// Binds the folder afresh from a copy of its ID list. The selection comes back by row number, not
// by item, and only if the list is still long enough.
void TCustomShellListView::Refresh() {
    if (!rootFolder_) return;
    const int selected = SelectedIndex();
    clearSelection();
    const TShellIDList absolute = rootFolder_->AbsoluteID();
    model_->Reset({});
    rootFolder_.reset();
    Navigate(absolute);
    if (selected >= 0 && selected < Count()) SetSelectedIndex(selected);
}

int TCustomShellListView::SelectedIndex() const {
    const QModelIndexList rows = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TCustomShellListView::SetSelectedIndex(int index) {
    if (index < 0 || index >= Count()) {
        clearSelection();
        return;
    }
    const QModelIndex i = model_->index(index, 0);
    selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(i);
}

TShellFolder* TCustomShellListView::Folder(int index) const { return model_->Folder(index); }

std::string TCustomShellListView::ItemText(int index) const {
    return index >= 0 && index < Count() ? model_->RowAt(index).Name : std::string();
}

TShellFolder* TCustomShellListView::SelectedFolder() const { return Folder(SelectedIndex()); }

// The start is clamped, so a row past the end searches from the last one. Wrapping covers the rows
// before start, so a row is tested at most once.
int TCustomShellListView::FindItem(const std::string& text, int start, bool wrap) const {
    const int count = Count();
    if (count == 0 || text.empty()) return -1;
    const std::string key = Upper(text);
    start = std::clamp(start, 0, count - 1);
    auto matches = [&](int i) { return model_->RowAt(i).Upper.compare(0, key.size(), key) == 0; };
    for (int i = start; i < count; ++i)
        if (matches(i)) return i;
    if (wrap)
        for (int i = 0; i < start; ++i)
            if (matches(i)) return i;
    return -1;
}

void TCustomShellListView::keyboardSearch(const QString& search) {
    if (!sinceLastKey_.isValid() || sinceLastKey_.elapsed() > QApplication::keyboardInputInterval())
        search_.clear();
    sinceLastKey_.restart();
    search_ += search;
    const QString buffer = search_;
    const int current = SelectedIndex();
    // A new first letter looks from the next item on; a longer text keeps the current one when it still fits.
    int start = buffer.size() == 1 ? current + 1 : std::max(current, 0);
    // Behind the last row the search goes on at the first. Without a selection current is -1, and
    // the search begins at 0.
    if (start >= Count()) start = 0;
    const int found = FindItem(buffer.toStdString(), start, true);
    if (found >= 0) SetSelectedIndex(found);
}

void TCustomShellListView::EditSelected() {
    const int index = SelectedIndex();
    if (index >= 0) edit(model_->index(index, 0));
}

void TCustomShellListView::ShowRenameError(const std::string& message) {
    QMessageBox::warning(this, QString(), QString::fromStdString(message));
}

// Unchanged text starts no file operation. After a failure the user is told and the row stays as
// it was.
void TCustomShellListView::Rename(int index, const std::string& text) {
    TShellFolder* folder = Folder(index);
    if (!folder || text == model_->RowAt(index).Name) return;
    try {
        if (!folder->RenameItem(text)) return;
    } catch (const std::exception& e) {
        ShowRenameError(e.what());
        return;
    }
    // The item keeps its place; its name and element follow the new one.
    auto& row = const_cast<TShellListModel::Row&>(model_->RowAt(index));
    row.Item.Element = folder->RelativeID().Items.back();
    row.Name = folder->GetDisplayText();
    row.Upper = Upper(row.Name);
    row.DetailsRead = false;
    model_->RowChanged(index);
}

void TCustomShellListView::Open(int index) {
    TShellFolder* folder = Folder(index);
    if (!folder) return;
    // Navigate empties the model and so destroys folder itself: nothing may use it after that
    // call.
    if (folder->IsFolderItem())
        Navigate(folder->AbsoluteID());
    else
        folder->RunDefaultVerb();  // only documents reach their handler: nothing is executed
}

void TCustomShellListView::keyPressEvent(QKeyEvent* event) {
    if (AutoNavigate) {
        // While a name is being edited, Backspace and Enter belong to the editor.
        const bool editing = state() == QAbstractItemView::EditingState;
        switch (event->key()) {
            case Qt::Key_Backspace:
                if (!editing) {
                    GoUp();
                    event->accept();
                    return;
                }
                break;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                if (editing) break;
                if (event->modifiers() & Qt::AltModifier) {
                    if (TShellFolder* folder = SelectedFolder()) RunShellMenuVerb(this, folder, "properties");
                    event->accept();
                    return;
                }
                if (SelectedIndex() >= 0) Open(SelectedIndex());
                event->accept();
                return;
            case Qt::Key_F5:
                Refresh();
                event->accept();
                return;
            default: break;
        }
    }
    QTreeView::keyPressEvent(event);
}

void TCustomShellListView::mouseDoubleClickEvent(QMouseEvent* event) {
    const QModelIndex at = indexAt(event->position().toPoint());
    if (AutoNavigate && at.isValid() && SelectedIndex() == at.row()) {
        Open(at.row());
        event->accept();
        return;
    }
    QTreeView::mouseDoubleClickEvent(event);
}

void TCustomShellListView::contextMenuEvent(QContextMenuEvent* event) {
    TShellFolder* folder = SelectedFolder();
    if (AutoContextMenus && folder) {
        ShowShellContextMenu(this, folder, viewport()->mapTo(this, event->pos()));
        event->accept();
        return;
    }
    QTreeView::contextMenuEvent(event);
}

void TCustomShellListView::BeforeVerb(const std::string& verb, bool& handled) {
    if (verb == "rename") {
        EditSelected();
        handled = true;
    }
    // "open" changes no current folder: the handler is given the full path.
}

// These verbs change the folder's contents, and no watch reports that while AutoRefresh is off.
void TCustomShellListView::AfterVerb(const std::string& verb, bool succeeded) {
    if (succeeded && (verb == "delete" || verb == "paste")) Refresh();
}
