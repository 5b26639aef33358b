#pragma once
// The shell list view (TCustomShellListView): one folder's items, folders
// first in name order, with the shell's pictures, the detail columns "Name",
// "Größe", "Typ" and "Geändert", type-ahead, keyboard navigation, renaming in
// place and the shell context menu. It follows a linked shell tree and combo
// box and moves them when it goes to another folder.
//
// The model is lazy: a listing keeps for each item only what the listing
// found and its name; the item's shell object, its picture and its details
// are made when a row is shown, so a folder of 100,000 files opens at once.
#include "pictures/shelltree/ShellChangeNotifier.h"
#include "pictures/shelltree/ShellFolder.h"
#include "pictures/shelltree/ShellTreeView.h"

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QTreeView>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TCustomShellListView;

enum class TViewStyle { vsIcon, vsSmallIcon, vsList, vsReport };

class TShellListModel : public QAbstractTableModel {
public:
    explicit TShellListModel(TCustomShellListView* view);
    ~TShellListModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    struct Row {
        TShellEnumItem Item;
        std::string Name;
        std::string Upper;  // for the type-ahead
        std::unique_ptr<TShellFolder> Folder;
        bool DetailsRead = false;
    };
    struct Column {
        std::string Title;
        int Chars = 10;
        Qt::Alignment Align = Qt::AlignLeft;
    };
    void Reset(std::vector<Row> rows);
    void SetColumns(std::vector<Column> columns);
    const std::vector<Column>& Columns() const { return columns_; }
    int Count() const { return static_cast<int>(rows_.size()); }
    const Row& RowAt(int index) const { return rows_[static_cast<size_t>(index)]; }
    // The row's shell object, made on first use.
    TShellFolder* Folder(int index) const;
    void RowChanged(int index);
    // Rows whose details were read (tests and benchmarks).
    int DetailsReadCount() const { return detailsRead_; }

private:
    QIcon IconOf(int index) const;
    TCustomShellListView* view_;
    mutable std::vector<Row> rows_;
    std::vector<Column> columns_;
    mutable QHash<int, QIcon> icons_;  // by shell image index
    mutable int detailsRead_ = 0;
};

class TCustomShellListView : public QTreeView, public IShellLinkedControl, public IShellVerbHook {
public:
    using TAddFolderEvent = std::function<void(TCustomShellListView* sender, TShellFolder* folder, bool& canAdd)>;

    explicit TCustomShellListView(QWidget* parent = nullptr);
    ~TCustomShellListView() override;

    const std::string& Root() const { return root_; }
    // Ignored when equal (case-insensitive); EInvalidPath with the old root kept when it cannot be opened.
    void SetRoot(const std::string& root);
    TShellObjectTypes ObjectTypes() const { return objectTypes_; }
    void SetObjectTypes(TShellObjectTypes value);
    bool AutoContextMenus = true;
    bool AutoNavigate = true;
    bool Sorted = true;
    bool AutoRefresh() const { return autoRefresh_; }
    void SetAutoRefresh(bool value);
    TViewStyle ViewStyle() const { return viewStyle_; }
    void SetViewStyle(TViewStyle value);
    TAddFolderEvent OnAddFolder;

    // The linked controls; linking asks the other side to link back.
    void SetShellTreeView(TModCustomShellTreeView* tree);
    void SetShellComboBox(QObject* combo);
    TModCustomShellTreeView* ShellTreeView() const { return tree_.data(); }

    // The folder shown.
    TShellFolder* RootFolder() const { return rootFolder_.get(); }
    void Navigate(const TShellIDList& target);
    void GoUp();
    void Refresh();
    void EditSelected();
    TShellFolder* SelectedFolder() const;
    int SelectedIndex() const;
    void SetSelectedIndex(int index);
    int Count() const { return model_->Count(); }
    TShellFolder* Folder(int index) const;
    std::string ItemText(int index) const;
    // Type-ahead: the first item from start on (wrapping when asked) whose
    // name begins with text, case ignored; -1 when none.
    int FindItem(const std::string& text, int start, bool wrap) const;
    TShellListModel* Model() const { return model_; }
    TShellChangeNotifier* Notifier() const { return notifier_.get(); }
    // Listings made (tests: links move without loops).
    int Populations() const { return populations_; }

    // IShellLinkedControl
    void SetRootFromLink(const std::string& rootText) override;
    void SetPathFromPIDL(const TShellIDList& absolute) override;
    // IShellVerbHook
    void BeforeVerb(const std::string& verb, bool& handled) override;
    void AfterVerb(const std::string& verb, bool succeeded) override;

protected:
    virtual void Populate();
    // Tells the user of a failed rename.
    virtual void ShowRenameError(const std::string& message);
    void keyPressEvent(QKeyEvent* event) override;
    void keyboardSearch(const QString& search) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    friend class TShellListModel;
    void RootChanged();
    void BuildColumns();
    void Open(int index);
    void StartNotifier();
    void Rename(int index, const std::string& text);

    TShellListModel* model_;
    std::string root_ = "rfDesktop";
    std::string previousRoot_ = "rfDesktop";
    std::unique_ptr<TShellFolder> rootFolder_;
    TShellObjectTypes objectTypes_ = otFolders | otNonFolders;
    TViewStyle viewStyle_ = TViewStyle::vsReport;
    bool autoRefresh_ = false;
    bool updating_ = false;
    bool settingRoot_ = false;
    bool built_ = false;
    int populations_ = 0;
    QPointer<TModCustomShellTreeView> tree_;
    QPointer<QObject> combo_;
    std::unique_ptr<TShellChangeNotifier> notifier_;
    QString search_;  // the type-ahead text typed so far
    QElapsedTimer sinceLastKey_;
};
