#pragma once
// The small photo-book wizard: its controller TWizardBase drives the wizard
// form (the pages, the choices of cover colour, title and picture, background,
// layout and picture folders, the fill display) and lets the book builder
// fill a new, empty book in the photo-book editor. ShowPhotobookWizard runs
// the whole wizard for an editor.
//
// The form holds no logic: when it is created it fills a TWizardControls with
// its controls, hands them to the controller that is running
// (GetWizardBase()) and calls Init. The program installs the application
// object's services (TWizardServices) and registers the form class at
// start-up; this folder includes nothing above it.
#include "photobook/editor/PriceSteps.h"
#include "photobook/wizard/WizardBuilder.h"
#include "ui/XVStdCtrls.h"

#include <QObject>
#include <QPointer>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QDialog;
class QEvent;
class QKeyEvent;
class TAreaDef;
class TAreaThumbView;
class TCustomListViewEx;
class TImageViewEx;
class TPageDef;
class TPhotoBookBase;
class TPrintDef;
class TThumbView;
class TTreeViewServer;
class TUVOSHellTreeView;
class TXVButton;
class TXVHtmlViewer;
class TXVLabel;
class TXVPanel;
class TXVPhotobookGauge;

// The controls of the wizard form the controller uses (none owned). Every
// pointer may be null; the controller then skips what needs it.
struct TWizardControls {
    QDialog* Form = nullptr;

    // The page panel and its seven pages.
    TXVPanel* ContentPanel = nullptr;
    TXVPanel* IntroPage = nullptr;
    TXVPanel* CoverColorPage = nullptr;
    TXVPanel* CoverPicturePage = nullptr;
    TXVPanel* BackgroundSelectPage = nullptr;
    TXVPanel* LayoutPage = nullptr;
    TXVPanel* PictureSelectPage = nullptr;
    TXVPanel* FinishPage = nullptr;

    // The footer buttons, the two folder buttons of the picture page and the
    // header (the step title).
    TXVButton* YesButton = nullptr;
    TXVButton* NoButton = nullptr;
    TXVButton* NextButton = nullptr;
    TXVButton* BackButton = nullptr;
    TXVButton* CancelButton = nullptr;
    TXVButton* CreateButton = nullptr;
    TXVButton* ReadyButton = nullptr;
    TXVButton* AddFolderButton = nullptr;
    TXVButton* RemoveFolderButton = nullptr;
    TXVButton* HeaderButton = nullptr;

    // Intro page: the turn-off check box and its label (null when the box
    // carries its own text); the intro text.
    TXVCheckBox* TurnWizardOffCheckbox = nullptr;
    QWidget* TurnWizardOffLabel = nullptr;
    TXVHtmlViewer* IntroHtmlViewer = nullptr;

    // Cover colour page.
    TAreaThumbView* CoverBkgndView = nullptr;

    // Cover picture page: the title with its caption, the page's explanation,
    // the folder tree and its pictures.
    TXVEdit* CoverTextEdit = nullptr;
    QWidget* CoverTextLabel = nullptr;
    TXVLabel* CoverPictureText = nullptr;
    TUVOSHellTreeView* TreeView2 = nullptr;
    TImageViewEx* PicImageView2 = nullptr;

    // Background page: the folder choice, the backgrounds and the text.
    TXVComboBox* BkGndCombo = nullptr;
    TThumbView* BkThumbView = nullptr;
    TXVHtmlViewer* BackgroundHtmlViewer = nullptr;

    // Layout page.
    TXVComboBox* PicsPerPageCombo = nullptr;
    TXVCheckBox* LayoutWithLabelsCheckbox = nullptr;
    TAreaThumbView* LayoutView = nullptr;

    // Picture page: the folder tree and its pictures, the sort choice, the
    // price and fill labels and the panel the gauge is made in.
    TUVOSHellTreeView* TreeView = nullptr;
    TImageViewEx* PicImageView = nullptr;
    TXVRadioButton* SortChronologicallyRB = nullptr;
    TXVRadioButton* SortAlphabeticallyRB = nullptr;
    TXVLabel* PriceLabel = nullptr;
    TXVLabel* FilledPagesLabel = nullptr;
    TXVPanel* GaugePlaceholder = nullptr;
};

// What the wizard needs of the program around it (the application object's
// services). Unset entries fall back to a plain behaviour: no cart prices
// recalculated, no shared folder tree, prices as "0,00", the registry's
// defaults, a form made without its configuration and run with exec().
struct TWizardServices {
    std::function<void()> UpdateCartPrices;
    std::function<TTreeViewServer*()> GetTreeViewServer;
    std::function<void(TUVOSHellTreeView* tree, bool restoreRoot)> AttachFolderTree;
    // A price with currency, as plain text.
    std::function<std::string(double price)> FormatPrice;
    std::function<bool(const std::string& name, bool defaultValue)> ReadRegistryBool;
    std::function<void(const std::string& name, bool value)> WriteRegistryBool;
    // Makes the form through the given class and applies its form configuration.
    std::function<QDialog*(const std::function<QDialog*()>& formClass)> CreateForm;
    std::function<void(QWidget* form)> PushModalForm;
    std::function<void()> PopModalForm;
    // Shows the form modally; its result (QDialog::Accepted after OK).
    std::function<int(QDialog& form)> RunModal;
};
void SetWizardServices(TWizardServices services);
TWizardServices& WizardServices();

// The wizard form class (the main window registers it when it is created);
// an empty function unregisters it.
using TWizardFormClass = std::function<QDialog*()>;
void RegisterPhotobookWizardForm(TWizardFormClass formClass);
const TWizardFormClass& PhotobookWizardFormClass();

// Runs the wizard for a new book of the editor. Without force the registry
// value "ShowPhotobookWizard" false skips it (true). False when there is no
// form class or the book's price model is not 1; otherwise true when the
// form closed with OK.
bool ShowPhotobookWizard(TPhotoBookBase& editor, bool force);

// Connects the editor's first show with the wizard.
void InstallPhotobookWizard(TPhotoBookBase& editor);

class TWizardBase;
// The controller and the input of the wizard that is open (null when none).
TWizardBase* GetWizardBase();
TUserInput* GetWizardUserInput();
// Makes a controller and its input the open wizard's for its lifetime (the
// entry uses it; so may tests of the form).
class TWizardScope {
public:
    TWizardScope(TWizardBase* wizard, TUserInput* input);
    ~TWizardScope();
    TWizardScope(const TWizardScope&) = delete;
    TWizardScope& operator=(const TWizardScope&) = delete;

private:
    TWizardBase* previousWizard_;
    TUserInput* previousInput_;
};

class TWizardBase : public QObject {
public:
    explicit TWizardBase(TPhotoBookBase& editor);
    ~TWizardBase() override;

    // The form's controls; the form sets them before Init.
    TWizardControls Controls;
    // The input the choices go to (ShowPhotobookWizard's; may be set by tests).
    TUserInput* UserInput = nullptr;

    // Once, at form creation: gauge, events, lists, texts, the intro page.
    void Init();
    void ShowPage(TXVPanel* page);
    TXVPanel* CurrentPage() const { return currentPage_; }
    // Copies the choices of page into the input (every page's for null).
    void CollectInput(TXVPanel* page);
    void UpdateFill();
    bool CanAddFolder(bool quiet);
    bool IsBookFull(bool countPartialPage) const;
    void AddFolder();
    void RemoveLastFolder();
    void FillPicsPerPageCombo();
    void FilterLayouts();
    bool HasCoverPicture() const;
    // The cover takes a title (its first print has a text field).
    bool HasCoverTitle() const;
    // "Erstellen".
    void CreateClick();

    // The footer buttons' moves.
    void YesClick();
    void NextClick();
    void BackClick();
    // The form closes: the turn-off notice and the registry value.
    void FormClosed();

    // Layout page: the text check after a new combo choice and after a click
    // on the text check box.
    void PicsPerPageSelect();
    void LayoutWithLabelsClick();

    // Thumbnail views: the chosen entry is the first with an overlay other
    // than -1 (-1 when none); choosing moves the mark there.
    static int ChosenIndex(const TCustomListViewEx& view);
    static void ChooseIndex(TCustomListViewEx& view, int index);
    // The views' focus, thumbnail-made and key events (the keys reach the
    // controller through its event filter on the views).
    void ViewItemFocused(TCustomListViewEx& view, int index);
    void ViewThumbnailMade(TCustomListViewEx& view, int index);
    // True when the key was consumed.
    bool ViewKeyDown(TCustomListViewEx& view, int key);

    // The folder tree's and picture view's events of the picture page.
    void TreeViewChange();
    void PicImageViewScanFinished();
    void SortClick();

    // Pictures per page: the chosen layout's picture-field count (0 none).
    int PicturesPerPage() const;
    int LargestPageCount() const;
    int SmallestPageCount() const;
    // The path of the folder selected in TreeView.
    virtual std::string SelectedFolder() const;

    TPhotoBookBase& Editor;
    std::unique_ptr<TPhotobookSizeList> PriceSteps;
    // Added folders with their picture counts (TPictureCountObject), in the order added.
    TObjectsOwningStringList AddedFolders;
    std::vector<std::unique_ptr<TImageDirectory>> ImageDirectories;
    int TotalPictures = 0;
    // The picture files of the folder PicImageView shows.
    std::vector<std::string> CurrentFolderFiles;
    // For every picture count 1 ... 250 and variant 1 ... 4 a layout of the
    // editor's Layouts (null none); index [count][variant].
    static constexpr int kMaxLayoutPictures = 250;
    std::vector<std::array<TPrintDef*, 5>> LayoutTable;
    // Copies of the layouts LayoutView shows.
    std::vector<std::unique_ptr<TPrintDef>> OfferedLayouts;
    std::string NodePath;
    uint32_t SelectionBorderColor = 255;
    int SelectionBorderWidth = 3;
    TXVPhotobookGauge* Gauge = nullptr;  // made in GaugePlaceholder
    bool CoverViewInitialised = false;
    bool TurnOffNoticeShown = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int PicsPerPageValue() const;
    void UpdateNextEnabling();
    bool LayoutAvailable(int count, int variant) const;
    void UpdateTextCheckEnabling();
    void UpdateAddFolderEmphasis();
    void TurnOffNotice();
    void ShowButtons(TXVPanel* page);
    void BindEvents();
    void UnbindEvents();
    void SetUpLayoutView();
    void ShowBackgroundFolder();
    void Message(const std::string& text, bool warning = false);

    TXVPanel* currentPage_ = nullptr;
    QPointer<TUVOSHellTreeView> previousTree_;
    std::vector<std::string> backgroundFolders_;
    std::vector<TAreaDef*> offeredDefs_;
    std::vector<TAreaDef*> coverDefs_;
    std::vector<QMetaObject::Connection> connections_;
    bool choosing_ = false;
};
