#pragma once
// The photo-book screen (page 7): the photo-book editor as the user sees it. It
// builds the editor's views and controls, creates the editor core and opens the
// book in its constructor (a book that cannot be opened leaves the construction,
// so the previous screen stays), forwards the screen messages to the core,
// switches the left tab pages between cover and inner pages, shows the quality
// of the selected picture and opens the text dialog, the picture editor and the
// book preview. The page switcher makes it anew on every visit.
#include "app/MainWindow.h"
#include "app/Navigation.h"
#include "photobook/editor/PhotoBookBase.h"

#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QComboBox;
class QMenu;
class TAreaThumbView;
class TFramePBPreview;
class TLabelDef;
class TPageThumbView;
class TPhotoDef;
class TProductDesigner;
class TThumbView;
class TUVOSHellTreeView;
class TXVButton;
class TXVImage;
class TXVImageView;
class TXVLabel;
class TXVPanel;
class TXVSplitter;
class QCheckBox;

class TFramePhotoBook : public TFrame, public IFolderSelectScreen, public TPhotoBookHost {
public:
    explicit TFramePhotoBook(QWidget* parent = nullptr);
    ~TFramePhotoBook() override;

    intptr_t WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    void SelectFolder(const std::string& folder) override;

    void FrameEnter();
    void UpdateTabs();
    // The hint under "Text einfügen" shows while the button rests on an inner page.
    void UpdateInsertTextHint();
    void ShowTab(int tab);
    void ShowQuality(TPhotoDef* photo);
    void EditPicture(TPhotoDef* photo);
    void EditText(TLabelDef* label);
    void PreviewButtonClick();
    void CoverLayoutShow();
    void CoverBkgndShow();
    void BackGndPageShow();

    TPhotoBookBase* Editor() const { return editor_.get(); }
    TFramePBPreview* PreviewFrame() const;
    int TabButtonLeft = 5;
    int TabButtonSpace = 1;
    int SelectedTab = 0;
    // The visible tab buttons in their order from the left.
    std::vector<TXVButton*> ArrangedTabs() const;
    // The picture the quality icon shows ("Quality/Disabled.png" without one).
    std::string QualityResource() const;
    // The editor's action of that name (null when it has none).
    QAction* FindAction(const std::string& name) const;

    // Replaceable for tests: the text dialog's run (true after OK) and the picture editor.
    std::function<int(QDialog& dialog)> RunTextDialog;
    std::function<bool(TPhotoDef* photo)> RunPictureEditor;
    // The save dialog (replaceable for tests); nothing when cancelled.
    std::function<std::optional<std::string>(const std::string& proposed)> ChooseSaveFile;

    // ---- TPhotoBookHost: the application object's services
    std::string GetSetting(const std::string& name) override;
    TProductItemList* Catalogue() override;
    TBookAnswer ShowMessage(const std::string& title, const std::string& text, TBookButtons buttons,
                            TBookHeader header) override;
    std::optional<std::string> AskSaveFileName(const std::string& proposed) override;
    void Notify(uint8_t code, const std::string& text) override;
    void PostToScreen(unsigned message, intptr_t wParam) override;
    void Navigate(int command) override;
    void SaveCartSilently() override;
    std::string AutoSaveFolder() override;
    void WriteRegistryString(const std::string& name, const std::string& value) override;
    int64_t FreeBytes(const std::string& path) override;
    bool IsPathWriteProtected(const std::string& folder) override;
    void ProcessMessages() override;
    void ClosePicturePreview() override;
    void OpenPicturePreview(QWidget* view) override;
    void UpdatePicturePreview(QWidget* view) override;
    void PreviewFromView(QWidget* listView, QWidget* imageView) override;

    // ---- controls
    TXVPanel* BackPanel = nullptr;
    TXVPanel* ContentBox = nullptr;
    TXVPanel* BackGndPage = nullptr;
    TXVPanel* BackGndTitlePanel = nullptr;
    QComboBox* ComboBox1 = nullptr;
    TThumbView* BkThumbView = nullptr;
    TXVPanel* CoverBkgndPage = nullptr;
    TAreaThumbView* CoverBkgndView = nullptr;
    TXVPanel* LayoutPage = nullptr;
    TXVPanel* LayoutTitlePanel = nullptr;
    QComboBox* LayoutFilterComboBox = nullptr;
    TAreaThumbView* LayoutView = nullptr;
    TXVPanel* PicturePage = nullptr;
    TUVOSHellTreeView* TreeView = nullptr;
    TXVSplitter* TreeSplitter = nullptr;
    TXVImageView* ThumbImageView = nullptr;
    TXVPanel* PictureButtonPanel = nullptr;
    TXVButton* SelectAllImagesButton = nullptr;
    TXVButton* AddImagesButton = nullptr;
    TXVPanel* CoverLayoutPage = nullptr;
    TAreaThumbView* CoverLayoutView = nullptr;

    TXVButton* CoverBkgndTabButton = nullptr;
    TXVButton* CoverLayoutTabButton = nullptr;
    TXVButton* PicturesTabButton = nullptr;
    TXVButton* LayoutTabButton = nullptr;
    TXVButton* BackGndTabButton = nullptr;

    TXVPanel* PhotoBookContent = nullptr;
    TXVLabel* TitleLabel = nullptr;
    TXVButton* UndoButton = nullptr;
    TPageThumbView* PageThumbView = nullptr;
    TProductDesigner* ProductDesigner = nullptr;
    TXVPanel* ControlPanel = nullptr;
    TXVButton* ZoomOutButton = nullptr;
    TXVButton* ZoomInButton = nullptr;
    TXVButton* UpButton = nullptr;
    TXVButton* LeftButton = nullptr;
    TXVButton* RightButton = nullptr;
    TXVButton* DownButton = nullptr;
    TXVImage* QualityImage = nullptr;
    TXVButton* EditButton = nullptr;
    TXVButton* LockButton = nullptr;
    QCheckBox* LockCheckBox = nullptr;
    TXVLabel* LockLabel = nullptr;
    TXVButton* InsertTextBnt = nullptr;
    TXVLabel* InsertTextHint = nullptr;  // shown while a text needs free placement
    TXVButton* PreviousButton = nullptr;
    TXVButton* NextButton = nullptr;
    TXVButton* NewPageButton = nullptr;
    TXVButton* RemovePageButton = nullptr;
    TXVPanel* FooterPanel = nullptr;
    TXVLabel* PageCountLabel = nullptr;
    QComboBox* PageCountSelectCB = nullptr;
    TXVButton* EmptyPageOptimizationButton = nullptr;
    TXVButton* ReducedSaveTestButton = nullptr;
    TXVButton* PreviewButton = nullptr;
    TXVButton* SaveButton = nullptr;
    TXVButton* CartButton = nullptr;

    QMenu* TreeViewPopupMenu = nullptr;
    QMenu* ThumbPopupMenu = nullptr;
    QMenu* LayoutPopup = nullptr;
    QMenu* BackgndPopup = nullptr;
    QMenu* CoverBkgndPopup = nullptr;
    QMenu* CoverLayoutPopup = nullptr;
    QMenu* CommonPopup = nullptr;
    QMenu* LableAreaPopup = nullptr;
    QMenu* PictureAreaPopup = nullptr;

    // Auto-save: the screen sends itself 1136 this long after the first change
    // that is not auto-saved yet: short, since a crash loses what came after the last one
    // (the copy names its pictures where they lie and takes milliseconds), as the cart's.
    int AutoSaveDelayMs = 3 * 1000;
    bool AutoSaveArmed() const { return autoSaveTimer_.isActive(); }
    // Counts the changes the designer reports (the auto-save's trigger).
    int ChangeCount() const { return changeCount_; }

protected:
    void focusInEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void LayoutFooter();
    void BuildLeftColumn();
    void BuildContent();
    void BuildMenus();
    void BindActions();
    void BindButton(TXVButton* button, const char* action, bool followEnabled = true);
    void FillMenu(QMenu* menu, const std::vector<const char*>& actions);
    void WireEditor();
    void TabButtonClick(TXVButton* button);
    void SelectionChanged();
    void CheckAutoSave();
    TXVPanel* PageOfTab(TXVButton* button) const;
    static int IntSetting(const std::string& text, int def, const char* name);

    std::unique_ptr<TPhotoBookBase> editor_;
    QPointer<TFramePBPreview> preview_;
    std::string qualityResource_ = "Quality/Disabled.png";
    QTimer autoSaveTimer_;
    QTimer watchTimer_;
    int changeCount_ = 0;
    int savedChangeCount_ = 0;
    int savedPageCount_ = -1;
    bool autoSavedOnce_ = false;
    bool coverTabs_ = false;  // the cover's tabs are shown
};
