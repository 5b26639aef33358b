#pragma once
// The prints screen (page 4 for a prints group): on the left the picture folder
// tree and the thumbnails of the chosen folder, on the right the order list
// with one row per print of the group, below it the panel that applies a
// quantity, a format and the online-album choice to every print, the
// index-print title, the cart total and the buttons to load and save the cart
// and to go on to the order.
#include "app/MainWindow.h"
#include "app/Navigation.h"
#include "ordering/prints/PrintsOrder.h"
#include "pictures/dragdrop/DragManager.h"
#include "pictures/foldertree/UVOShellTreeView.h"

#include <QPointer>

#include <memory>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QSplitter;
class TCartItemData;
class TControlListView;
class TFrameItemPrints;
class TProductItem;
class TXVButton;
class TXVImageView;
class TXVLabel;
class TXVPanel;
class TXVZoomSlider;

// Rebuild the order list (wParam 3: without progress display).
inline constexpr uint32_t WM_RebuildPrintsList = 0x46C;  // 1132
// Save the cart silently (the cart auto-save).
inline constexpr uint32_t WM_SaveSilently = 0x470;  // 1136
// Refresh the thumbnails from the folder tree.
inline constexpr uint32_t WM_RefreshFromTree = 0x482;  // 1154

// The folder tree of the screen: it tells the screen after every selection change.
class TPrintsTreeView : public TUVOSHellTreeView {
public:
    using TUVOSHellTreeView::TUVOSHellTreeView;
    std::function<void()> OnFolderChanged;

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
};

class TFrameSetupPrints : public TFrame, public IFolderSelectScreen, public IDragTarget {
public:
    explicit TFrameSetupPrints(QWidget* owner = nullptr);
    ~TFrameSetupPrints() override;

    intptr_t WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    void Open(int32_t pageId, const std::vector<std::string>& arguments) override;

    // The row routine of the screen's order list (Kind 1 just added, 0 listed again).
    void AddRow(int kind, TCartItemData* item, QWidget*& row, bool isFirst, bool isLast);
    TAddRowProc RowProc();
    void DeleteRowClick(QWidget* sender);
    void RefreshRows();
    void PricesChanged();
    void UpdatePriceLabel();
    void UpdateApplyUpDown();
    // Selects the folder in the tree; an invalid one is ignored.
    void SelectFolder(const std::string& path) override;
    // A further print of the picture, with the default quantity and format (message 0x480).
    void AddFurtherPrint(const std::string& fileName);
    // The rows of the order list, in grid order.
    std::vector<TFrameItemPrints*> Rows() const;
    TProductItem* PrintsGroup() const { return group_; }

    // Event handlers.
    void ApplyButtonClick();
    void UpDownButtonClick(TXVButton* sender);
    void ApplyQuantityEditKeyPress(char16_t& key);
    void ApplyQuantityEditExit();
    void AddFolderExecute(bool fromMenu);
    void AddImagesButtonClick();
    void AddSelectedActionExecute();
    void ThumbImageViewRefresh();
    void ThumbImageViewSelectionChanged();
    void ShowPreviewMenuItemClick();
    void TreeViewChange();
    void MyComputerTabButtonClick();
    void MyPicturesTabButtonClick();
    void IndexCaptionEditChange();
    void IndexCaptionInfoButtonClick();
    void CartButtonClick();
    void SaveCartButtonClick();
    void LoadCartButtonClick();
    // Drags: the rows step aside while a drag runs, so that the drop reaches the list.
    void ShellStartDrag();
    void DragEnded();
    // IDragTarget (the order list)
    void DragOver(TDragObject* source, QPoint pos, TDragState state, bool& accept) override;
    void DragDrop(TDragObject* source, QPoint pos) override;

    TXVPanel* MainPanel = nullptr;
    TXVPanel* SelectionContent = nullptr;
    QSplitter* Splitter = nullptr;
    TPrintsTreeView* TreeView = nullptr;
    TXVImageView* ThumbImageView = nullptr;
    TXVZoomSlider* ZoomSlider = nullptr;
    TXVButton* AddDirButton = nullptr;
    TXVButton* AddImagesButton = nullptr;
    TXVButton* MyComputerTabButton = nullptr;
    TXVButton* MyPicturesTabButton = nullptr;
    TXVPanel* CartContent = nullptr;
    TXVLabel* CartTitleLabel = nullptr;
    TControlListView* OrderScrollBox = nullptr;
    TXVPanel* AllPanel = nullptr;
    TXVLabel* AllLabel = nullptr;
    TXVLabel* QuantityLabel = nullptr;
    TXVLabel* FormatLabel = nullptr;
    TXVLabel* IndexCaptionLabel = nullptr;
    TXVEdit* ApplyQuantityEdit = nullptr;
    TXVButton* IncreaseButton = nullptr;
    TXVButton* DecreaseButton = nullptr;
    TXVComboBox* ApplyFormatCombo = nullptr;
    TXVCheckBox* ApplyArchiveCheckBox = nullptr;
    TXVButton* ApplyButton = nullptr;
    TXVEdit* IndexCaptionEdit = nullptr;
    TXVButton* IndexCaptionInfoButton = nullptr;
    TXVLabel* PriceLabel = nullptr;
    TXVButton* LoadCartButton = nullptr;
    TXVButton* SaveCartButton = nullptr;
    TXVButton* CartButton = nullptr;

    QAction* TreeViewRefresh = nullptr;
    QAction* ThumbViewRefresh = nullptr;
    QAction* AddFolderAction = nullptr;
    QAction* AddFolderMenuItem = nullptr;  // the tree menu's entry: the folder clicked on
    QAction* SelectAllAction = nullptr;
    QAction* AddSelectedAction = nullptr;
    QAction* AddImagesMenuItem = nullptr;
    QAction* ShowPreviewMenuItem = nullptr;
    QMenu* ThumbPopupMenu = nullptr;
    QMenu* TreeViewPopupMenu = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Activate(uintptr_t mode);
    // The cart's prints listed again (when the cart or the group changed): laid out once,
    // the list at its first row. The result is BuildOrderList's.
    bool ListCartRows(bool quiet);
    void AddFiles(std::vector<std::string>& files, bool batchLayout);
    void EnableRows(bool enabled);
    void FocusList();

    std::unique_ptr<TPrintsBase> printsBase_;
    TProductItem* group_ = nullptr;
    std::string lastFolder_;
    bool treeAttached_ = false;
    bool dragging_ = false;
    int rowsMade_ = 0;  // rows AddRow made, ever
};
