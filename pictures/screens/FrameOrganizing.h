#pragma once
// The organising screen (page 48): the picture folder tree with its two tabs,
// the thumbnail grid with its zoom slider and tool buttons, the keyword filter
// and the keyword editor of the selected pictures. The logic lives in the
// controller (TCtxOrganizing); the frame builds the controls and passes events on.
#include "app/Navigation.h"
#include "pictures/foldertree/UVOShellTreeView.h"
#include "ui/XVStdCtrls.h"

#include <QPointer>

#include <string>
#include <vector>

class QListWidget;
class QMenu;
class QScrollArea;
class TXVButton;
class TXVImageView;
class TXVLabel;
class TXVPanel;
class TXVZoomSlider;

// The folder tree of the screen: it tells the screen after every selection change.
class TOrganizingTree : public TUVOSHellTreeView {
public:
    using TUVOSHellTreeView::TUVOSHellTreeView;
    std::function<void(const std::string& folder)> OnFolderChanged;

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
};

class TFrameOrganizing : public TFrame {
public:
    explicit TFrameOrganizing(QWidget* parent = nullptr);
    ~TFrameOrganizing() override;

    void Open(int32_t pageId, const std::vector<std::string>& arguments) override;
    intptr_t WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

    // The grid shows the folder (the tree follows when it can).
    void ShowFolder(const std::string& folder);
    const std::string& Folder() const;
    void EditButtonClick();
    void MyPicturesTabClick();
    void MyComputerTabClick();
    // Enables the buttons that follow the selection.
    void SelectionChanged();

    TXVPanel* LeftPanel = nullptr;
    TXVButton* MyPicturesTabButton = nullptr;
    TXVButton* MyComputerTabButton = nullptr;
    TOrganizingTree* TreeView = nullptr;
    TXVLabel* FilterLabel = nullptr;
    QListWidget* KeywordFilterBox = nullptr;
    TXVButton* SelAllButton = nullptr;
    TXVButton* SelNoneButton = nullptr;
    TXVCheckBox* RecursiveSearchCheckBox = nullptr;

    TXVPanel* CenterPanel = nullptr;
    TXVPanel* ToolPanel = nullptr;
    TXVButton* DeleteButton = nullptr;
    TXVButton* CutButton = nullptr;
    TXVButton* CopyButton = nullptr;
    TXVButton* PasteButton = nullptr;
    TXVButton* EditButton = nullptr;
    TXVButton* OrderButton = nullptr;
    TXVButton* SlideshowButton = nullptr;
    TXVButton* RecorderButton = nullptr;
    TXVLabel* FolderLabel = nullptr;
    TXVImageView* ImageViewer = nullptr;
    TXVPanel* SliderPanel = nullptr;
    TXVZoomSlider* ZoomSlider = nullptr;

    TXVPanel* RightPanel = nullptr;
    TXVLabel* KeywordTitleLabel = nullptr;
    QScrollArea* KeywordEditor = nullptr;
    QWidget* KeywordContent = nullptr;
    TXVLabel* KeywordMasterLabel = nullptr;
    TXVLabel* KeywordCountMasterLabel = nullptr;
    // The count labels' format as the frame is built; the template row's caption shows a
    // count once the rows are filled.
    static constexpr const char* KeywordCountText = "(%d)";
    TXVButton* KeywordAddMasterButton = nullptr;
    TXVButton* KeywordRemoveMasterButton = nullptr;
    TXVLabel* NewKeywordLabel = nullptr;
    TXVEdit* NewKeywordEdit = nullptr;
    TXVButton* NewKeywordButton = nullptr;
    QMenu* ViewMenu = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void UpdateToolButtons();
    bool treeAttached_ = false;
    bool rememberedPath_ = false;  // the shared tree had a folder when this screen first attached
    std::string handedPath_;  // the folder the tree was handed before its first showing
    bool visited_ = false;
};
