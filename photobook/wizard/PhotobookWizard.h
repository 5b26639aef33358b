#pragma once
// The dialog of the small photo-book wizard: a header with the step title, a
// page panel with the seven pages (intro, cover colour, cover picture and
// title, background, layout, pictures, finish) and a row of footer buttons.
// It holds no logic of its own: when it is made it hands its controls to the
// wizard's controller that is running, which binds their events, and then
// takes its final height without moving its bottom-anchored controls.
#include "ui/XVStdCtrls.h"

#include <QDialog>

class QEvent;
class TAreaThumbView;
class TThumbView;
class TUVOSHellTreeView;
class TXVButton;
class TXVHtmlViewer;
class TXVImage;
class TXVImageView;
class TXVLabel;
class TXVPanel;
class TXVPage;
class TXVSplitter;
class TShellTreeNode;

class TPhotobookWizard : public QDialog {
public:
    static constexpr int kClientWidth = 642;
    static constexpr int kDesignHeight = 466;
    static constexpr int kClientHeight = 461;
    static constexpr int kTitleLength = 40;

    explicit TPhotobookWizard(QWidget* owner = nullptr);
    ~TPhotobookWizard() override;

    // Both folder trees refuse the in-place edit of folder names.
    static void TreeView2Editing(TShellTreeNode* node, bool& allowEdit);

    TXVPanel* BackgroundPanel = nullptr;
    TXVButton* HeaderButton = nullptr;
    TXVCheckBox* TurnWizardOffCheckbox = nullptr;
    TXVLabel* TurnWizardOffLabel = nullptr;
    TXVPanel* ContentPanel = nullptr;

    TXVPage* IntroPage = nullptr;
    TXVImage* IntroImage = nullptr;
    TXVLabel* IntroTitleLabel = nullptr;
    TXVHtmlViewer* IntroHtmlViewer = nullptr;

    TXVPage* CoverColorPage = nullptr;
    TXVPanel* CoverBkgndPanel = nullptr;
    TXVLabel* NoCoverLabel = nullptr;
    TAreaThumbView* CoverBkgndView = nullptr;

    TXVPage* CoverPicturePage = nullptr;
    TXVLabel* CoverTextLabel = nullptr;
    TXVLabel* CoverPictureText = nullptr;
    TXVEdit* CoverTextEdit = nullptr;
    TUVOSHellTreeView* TreeView2 = nullptr;
    TXVSplitter* CoverSplitter = nullptr;
    TXVImageView* PicImageView2 = nullptr;

    TXVPage* BackgroundSelectPage = nullptr;
    TXVComboBox* BkGndCombo = nullptr;
    TThumbView* BkThumbView = nullptr;
    TXVHtmlViewer* BackgroundHtmlViewer = nullptr;

    TXVPage* LayoutPage = nullptr;
    TXVComboBox* PicsPerPageCombo = nullptr;
    TXVCheckBox* LayoutWithLabelsCheckbox = nullptr;
    TXVCheckBox* ExperimentalCheckBox = nullptr;
    TXVImage* ExampleImage = nullptr;
    TAreaThumbView* LayoutView = nullptr;

    TXVPage* PictureSelectPage = nullptr;
    TXVLabel* PriceLabel = nullptr;
    TXVLabel* FilledPagesLabel = nullptr;
    TXVRadioButton* SortChronologicallyRB = nullptr;
    TXVRadioButton* SortAlphabeticallyRB = nullptr;
    TXVLabel* SortDateLabel = nullptr;
    TXVLabel* SortNameLabel = nullptr;
    TXVPanel* GaugePlaceholder = nullptr;
    TUVOSHellTreeView* TreeView = nullptr;
    TXVImageView* PicImageView = nullptr;
    TXVButton* AddFolderButton = nullptr;
    TXVButton* RemoveFolderButton = nullptr;

    TXVPage* FinishPage = nullptr;

    TXVButton* CancelButton = nullptr;
    TXVButton* NextButton = nullptr;
    TXVButton* BackButton = nullptr;
    TXVButton* YesButton = nullptr;
    TXVButton* NoButton = nullptr;
    TXVButton* CreateButton = nullptr;
    TXVButton* ReadyButton = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateIntroPage();
    void CreateCoverColorPage();
    void CreateCoverPicturePage();
    void CreateBackgroundSelectPage();
    void CreateLayoutPage();
    void CreatePictureSelectPage();
    void CreateFinishPage();
    void CreateFooter();
    // The controls go to the running controller, which then sets itself up.
    void HandOverControls();
    // The height from the design to the final one; the footer stays in place.
    void ShrinkToClientHeight();
};
