#pragma once
// The photo-products screen (page 4 for a products group): the picture browser
// (folder tree and thumbnails), the product designer for the cart item being
// edited with its picture buttons and print-quality icon, one combo box per
// variant level, the quantity, and the order list with one row per cart item
// of the group. Every product being designed is an item of the cart already;
// the screen edits the items in place.
#include "app/MainWindow.h"
#include "app/Navigation.h"
#include "photobook/screens/FrameItemProducts.h"
#include "pictures/foldertree/UVOShellTreeView.h"
#include "ui/XVStdCtrls.h"

#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMenu;
class QAction;
class TCartItemData;
class TLabelDef;
class TProductCartItemData;
class TProductDesigner;
class TProductItem;
class TProductMaskPainter;
class TXVButton;
class TXVImage;
class TXVImageView;
class TXVLabel;
class TXVPanel;
class TXVZoomSlider;

// Messages of the screen besides the frame protocol.
inline constexpr uint32_t WM_ProductsRebuildList = 0x46B;   // 1131
inline constexpr uint32_t WM_ProductsSaveCart = 0x470;      // 1136
inline constexpr uint32_t WM_ProductsThumbnail = 0x487;     // 1159
// Posted after an activation that found no item of the group.
inline constexpr uint32_t WM_ProductsShowGroupPage = 0x4A0;

// Writes a text field; true when the text was taken. Without one set here the
// photo-book editor's text dialog asks, with the photo books' fonts.
using TLabelTextEditor = std::function<bool(QWidget* parent, TLabelDef* label)>;
void SetProductLabelEditor(TLabelTextEditor editor);

// The folder tree of the screen: tells the screen after every selection change.
class TProductsTree : public TUVOSHellTreeView {
public:
    using TUVOSHellTreeView::TUVOSHellTreeView;
    std::function<void()> OnFolderChanged;

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
};

class TFrameSetupProducts : public TFrame, public IFolderSelectScreen, public IOverviewNoticeScreen {
public:
    explicit TFrameSetupProducts(QWidget* parent = nullptr);
    ~TFrameSetupProducts() override;

    intptr_t WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    void Open(int32_t pageId, const std::vector<std::string>& arguments) override;
    void SelectFolder(const std::string& path) override;
    void SetOverviewNotice() override { leaveInfoPending_ = true; }

    // The row callback of the order-list builder: kind 0 listed again, 1 just added.
    TFrameItemProducts* AddOrderRow(int kind, TCartItemData* item, bool isFirst, bool isLast);
    void SetActiveRow(TFrameItemProducts* row);
    void BuildParamCombos(int count);
    void UpdatePriceLabel();
    void ShowIncompleteItem(TCartItemData* item);
    void AddProductIfEmpty();
    // A new item of the product in the cart with its row, made the active one
    // (page 3 with a product); nothing when the group's maximum is reached.
    TProductCartItemData* AddProduct(TProductItem* product);

    TFrameItemProducts* ActiveRow() const { return activeRow_.data(); }
    TProductCartItemData* CurrentItem() const { return currentItem_; }
    TProductItem* CurrentGroup() const { return currentGroup_; }
    std::vector<TFrameItemProducts*> Rows() const;
    int ParamLevelCount() const;  // the parameter panels shown
    TXVComboBox* ParamComboAt(int index) const;
    TXVLabel* ParamLabelAt(int index) const;
    TProductMaskPainter* MaskPainter() const { return maskPainter_; }
    int32_t RowHeightLimit() const { return rowHeightLimit_; }
    // The design thumbnail waits for the designer to be idle.
    bool ThumbnailPending() const { return thumbTimer_->isActive(); }

    // Handlers (public for the menus and tests).
    void AddPicturesToDesign(bool fromDrop);
    void PictureButtonClick(int tag);
    void EditPictureOrLabel();
    void QuantityChanged();
    void DeleteButtonClick();
    void ParamComboChange(QComboBox* combo);
    void UpdateAddPictureControls();
    void SelectionFeedback();

    // Controls.
    TXVPanel* LeftPanel = nullptr;
    TXVButton* MyComputerTabButton = nullptr;
    TXVButton* MyPicturesTabButton = nullptr;
    TProductsTree* TreeView = nullptr;
    QMenu* TreePopupMenu = nullptr;
    TXVImageView* ThumbImageView = nullptr;
    QMenu* ThumbPopupMenu = nullptr;
    QAction* TakePictureAction = nullptr;   // "&Bild übernehmen"
    QAction* RefreshAction = nullptr;
    QAction* PreviewAction = nullptr;       // "&Vorschau anzeigen"
    TXVZoomSlider* XVZoomSlider1 = nullptr;
    TXVButton* AddImageButton = nullptr;
    TXVPanel* CenterPanel = nullptr;
    TXVPanel* ToolPanel = nullptr;
    TXVButton* UpButton = nullptr;
    TXVButton* LeftButton = nullptr;
    TXVButton* RightButton = nullptr;
    TXVButton* DownButton = nullptr;
    TXVButton* ZoomInButton = nullptr;
    TXVButton* ZoomOutButton = nullptr;
    TXVButton* ResetButton = nullptr;
    TXVButton* EditButton = nullptr;
    TXVImage* QualityImage = nullptr;
    TScrollBox* DesignScroller = nullptr;
    TProductDesigner* ProductDesigner = nullptr;
    TXVPanel* BottomPanel = nullptr;
    TXVLabel* QuantityTitle = nullptr;
    TXVComboBox* QuantityCombo = nullptr;
    TXVPanel* ParamPanel = nullptr;
    TXVLabel* ParamLabel = nullptr;
    TXVComboBox* ParamCombo = nullptr;
    TXVButton* AddProductButton = nullptr;
    TXVButton* DeleteButton = nullptr;
    TXVPanel* RightPanel = nullptr;
    TXVLabel* OrderTitle = nullptr;
    TScrollBox* OrderScrollBox = nullptr;
    TXVButton* LoadCartButton = nullptr;
    TXVButton* SaveCartButton = nullptr;
    TXVLabel* SumLabel = nullptr;
    TXVLabel* PriceLabel = nullptr;
    TXVButton* CartButton = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    intptr_t Activate(uintptr_t mode);
    intptr_t CanLeave(bool closing);
    intptr_t DeleteItemMessage(int64_t itemId);
    void MakeRowActive(platform::WindowHandle rowHandle);
    void ParamLevel(QWidget* control, int level);
    void RebuildOrderList(bool quiet);
    void ThumbnailRefresh();
    void DesignerPaintEx(QObject* sender);
    void DesignerChange();
    void OrderListResize();
    void SetTabs();
    void ScrollRowIntoView(TFrameItemProducts* row);
    void FreeRows();
    void LoadCart();
    TFrameItemProducts* FindRow(platform::WindowHandle handle) const;
    void CartChanged(TFrameItemProducts* row);
    void FitDesignerHeight();

    int32_t rowHeightLimit_ = 400;
    TProductMaskPainter* maskPainter_ = nullptr;  // owned (a child object)
    QPointer<TFrameItemProducts> activeRow_;
    bool rendering_ = false;
    TProductCartItemData* currentItem_ = nullptr;
    TProductItem* currentGroup_ = nullptr;
    bool leaveInfoPending_ = false;
    std::vector<TXVPanel*> paramPanels_;
    std::vector<TXVLabel*> paramLabels_;
    std::vector<TXVComboBox*> paramCombos_;
    QTimer* thumbTimer_ = nullptr;
    bool treeAttached_ = false;
    bool fillingCombos_ = false;
    bool settingQuantity_ = false;
};
