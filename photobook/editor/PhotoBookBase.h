#pragma once
// The core of the photo-book editor: the open book with its product's design
// resources and fonts, saving (also under a new name and as an auto-save
// copy), the may-leave question, the hand-over to the cart and the book's
// picture usages. The photo-book screen owns one per visit and forwards its
// window messages; views are optional attachments of that screen.
//
// The page operations (page count and price steps, adding, removing and
// reordering pages, inserting pictures, removing empty pages) work on the book
// alone and keep the attached page strip, designer and page-count combo in
// step when they are there.
#include "photobook/ProductDef.h"
#include "photobook/editor/FontAttr.h"
#include "photobook/editor/PriceSteps.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QPoint>
#include <QRect>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QComboBox;
class QEvent;
class QMenu;
class QPainter;
class QWidget;
class TAreaThumbView;
class TDragObject;
class TGraphicArea;
class TImageViewEx;
class TImgStdListView;
class TModCustomShellTreeView;
class TPageArea;
class TPictureArea;
class TPrintArea;
class TThumbView;
class TPageDragObject;
class TPageThumbView;
class TPhotoFileDragObject;
class TProductDesigner;
class TProductItem;
class TProductItemList;
class TWinArea;
struct TListItem;

// The message-box answers and button sets the editor uses.
enum class TBookAnswer { Yes, No, Cancel, Ok };
enum class TBookButtons { Ok, YesNo, YesNoCancel };
enum class TBookHeader { Warning, Confirm, Information };

// What the editor needs of the program around it: the application object's
// services. The program installs its own; tests install a recording one.
class TPhotoBookHost {
public:
    virtual ~TPhotoBookHost() = default;
    // A setting of the application's settings list ("" when absent).
    virtual std::string GetSetting(const std::string& name) = 0;
    virtual TProductItemList* Catalogue() = 0;
    virtual TBookAnswer ShowMessage(const std::string& title, const std::string& text, TBookButtons buttons,
                                    TBookHeader header) = 0;
    // The save dialog; nothing when the user cancels.
    virtual std::optional<std::string> AskSaveFileName(const std::string& proposed) = 0;
    // Progress notice: code 4 opens it with the text, code 1 closes it.
    virtual void Notify(uint8_t code, const std::string& text) = 0;
    // Posts a message to the host screen's window (runs after the caller returns).
    virtual void PostToScreen(unsigned message, intptr_t wParam) = 0;
    // The application object's command (8 "IncludePhotobook").
    virtual void Navigate(int command) = 0;
    virtual void SaveCartSilently() = 0;
    virtual std::string AutoSaveFolder() = 0;  // with its trailing delimiter
    virtual void WriteRegistryString(const std::string& name, const std::string& value) = 0;
    virtual int64_t FreeBytes(const std::string& path) = 0;
    virtual bool IsPathWriteProtected(const std::string& folder) = 0;
    // The pending messages run (without user input) during long steps.
    virtual void ProcessMessages() {}
    // The application's picture preview: closed on every drag over and drop
    // on the designer, opened for a picture view, filled from the views.
    virtual void ClosePicturePreview() {}
    virtual void OpenPicturePreview(QWidget* /*view*/) {}
    virtual void PreviewFromView(QWidget* /*listView*/, QWidget* /*imageView*/) {}
    virtual void UpdatePicturePreview(QWidget* /*view*/) {}
};

// An entry of the layout filter: its text and the picture-count range packed
// in two 16-bit halves (low: minimum, high: maximum).
struct TLayoutFilterEntry {
    std::string Text;
    int32_t Range = 0;
    static int32_t Pack(int minimum, int maximum) { return (maximum << 16) | (minimum & 0xFFFF); }
    int Minimum() const { return static_cast<int16_t>(Range & 0xFFFF); }
    int Maximum() const { return static_cast<int16_t>((Range >> 16) & 0xFFFF); }
};

// Window messages the editor handles.
constexpr unsigned WM_PBActivate = 1125;
constexpr unsigned WM_PBCanLeave = 1126;
constexpr unsigned WM_PBIncludeInCart = 1128;
constexpr unsigned WM_PBAutoSave = 1136;
constexpr unsigned WM_PBCartButton = 1147;
constexpr intptr_t kIncludeInCartParam = 7845;
constexpr int kCommandIncludePhotobook = 8;

class TPhotoBookBase : public QObject {
public:
    explicit TPhotoBookBase(TPhotoBookHost& host, QObject* parent = nullptr);
    ~TPhotoBookBase() override;

    // Opens the book PhotoBookData() names. False when the open ended: OpenError
    // then holds the message the caller shows ("" when there is none to show, or
    // the reading message was shown already); the editor holds no book then.
    bool LoadPhotoBook(bool prepare, bool load);
    // A new book of another product in the same editor.
    bool NewBookForProduct(TProductItem* product);
    // Runs once after an open, when the screen is entered.
    void FirstShow();

    void SavePhotoBook(bool force, bool reduced);
    void SavePhotoBookAs(const std::string& fileName, bool reduced);
    void AutoSave();
    // The desktop session ends and nobody can be asked: a changed book with a file of the
    // user's is saved there; one without (or whose save failed) goes into the auto-save
    // copy, and the answer is true: that copy must outlive the program.
    bool SaveForSessionEnd();
    // The may-leave answer: 0 may leave, 1 stay.
    int CanLeave(bool closing);
    void ActionCartExecute();
    // Reports every picture of the book to the usage database.
    void CollectFileUsage();
    // The forwarded window messages; the result is the message's answer.
    intptr_t HandleMessage(unsigned message, intptr_t wParam, intptr_t lParam);

    void SetModified(bool value) { Modified = value; }
    // The program around the editor (its messages, settings and services).
    TPhotoBookHost& Host() const { return host_; }
    bool HasPicture() const;
    std::string AutoSaveFile() const;
    // The book has no unsaved work left (saved, or let go by the customer): its auto-save
    // copy goes, so that no later start brings it back.
    void DropAutoSave();

    int CurrentPage = -1;
    bool Modified = false;
    bool FirstShowPending = false;
    std::unique_ptr<TPhotoBookDef> Book;
    std::vector<std::unique_ptr<TSizeDef>> Layouts;  // TPrintDef and TPageDef in file order
    TFontAttrList Fonts;
    std::vector<std::unique_ptr<TPageDef>> CoverBackgrounds;
    std::vector<std::unique_ptr<TPageDef>> CoverLayouts;

    std::string LayoutsFile, CoverBackgroundsFile, CoverLayoutsFile, PageThumbBackFile, BookBindingFile,
        PageOverlayFile, CoverOverlayFile;
    QImage PageThumbBack, BookBinding, PageOverlay, CoverOverlay;  // null when missing

    int PageThumbWidth = 0;
    int PageThumbHeight = 40;
    int LayoutThumbWidth = 177;
    int ThumbOffsetX = 3;
    int ThumbOffsetY = 1;
    int LayoutFilterMaxPictures = 8;

    int32_t PriceModel = 0;
    bool WizardSmallAvailable = false;
    bool CanAutoExpandPageCount = true;
    bool CanOptimizeEmptyPages = true;

    std::string OpenError;
    // Runs the small wizard at the first show (installed by the wizard's owner).
    std::function<void(TPhotoBookBase& editor)> OnRunWizard;

    void LoadLayouts();
    void LoadFonts();
    void LoadCoverBackgrounds();
    void LoadCoverLayouts();
    void LoadPageThumbBackBmp();
    // "Alle" first, then the background folders' product texts, sorted by
    // folder name; Folders holds the folder names ("" for "Alle").
    void FillBackgroundFolders(std::vector<std::string>& captions, std::vector<std::string>& folders) const;
    // The folder an entry of the background list shows.
    std::string BackgroundFolder(const std::string& folderName) const;

    // ---- attachments (not owned; every operation skips an absent one)
    QPointer<TPageThumbView> PageThumbView;
    QPointer<TProductDesigner> Designer;
    QPointer<QComboBox> PageCountCombo;
    // Hidden in price model 1 (the add and remove page buttons).
    std::vector<QPointer<QWidget>> PageButtons;
    // The host's page-changed callback (CurrentPage changed).
    std::function<void()> OnPageChanged;
    // The price list of a product item (the application object's, through the
    // order interface); unset, every step costs -1.
    TPriceListFunction PriceListFunction;

    // Fills and configures the attached views for the open book / wires and
    // unwires their events.
    void PrepareViews();
    void ConnectViews();
    void DisconnectViews();

    // ---- page count and price steps
    TPhotobookSizeList* GetPriceSteps();
    // A fresh list of the steps of the book's product (the caller owns it).
    std::unique_ptr<TPhotobookSizeList> BuildPriceSteps() const;
    // The page-count combo's entries: the copies of the steps, in combo order.
    std::vector<TPhotobookSize> PageCountEntries;
    static std::string PageCountText(int pages);
    void FillPageCountCombo();
    void SelectPageCountEntry();
    void PageCountStepChosen();
    // Sets the page count by the price model; requested -1: none.
    void ChangePageCount(const TPhotobookSize& step, int requested);
    // index -1: CurrentPage.
    void AddPage(int index);
    void RemovePage(int index);
    void ActionPageAddExecute();
    void ActionPageRemoveExecute();
    bool ActionPageAddEnabled() const;
    bool ActionPageRemoveEnabled() const;
    // Fills the empty picture fields from print firstPrint of page on (through
    // the last page with toEnd), growing the book when allowed; true when at
    // least one picture was placed.
    bool InsertPictures(const TPhotoFileDragObject& files, int page, bool toEnd, int firstPrint);
    // "Leere Seiten entfernen".
    void RemoveEmptyPages();
    bool CanRemoveEmptyPages();
    bool ActionPageCountOptimizationEnabled();
    bool BookHasNoPicture() const;

    // ---- the page strip
    void SetCurrentPage(int index);
    // "Umschlag", "1", "2 + 3", ..., the last single page.
    std::string PageCaption(int index) const;
    // The strip selected the item at index.
    void PageThumbViewSelect(int index);
    void UpdatePageStatus(TListItem* item);
    void UpdateAllPageStatus();
    void UpdateCurrentPageStatus();
    // The problem text of a page's problem state ("" for none).
    static std::string PageProblemText(int state);
    // The strip's info tip for the item at index.
    std::string PageThumbViewInfoTip(int index) const;
    // Page drags in the strip: the drag object of the item at index (null when
    // it cannot move), acceptance over the item at index (-1: none), the end,
    // and the drop.
    std::unique_ptr<TPageDragObject> PageStripStartDrag(int index);
    bool PageStripDragOver(TDragObject* source, int index);
    void PageStripEndDrag();
    void PageStripDrop(TDragObject* source, int index);
    // Moves the page definition at from to the drop position to; false when
    // that changes nothing.
    bool MovePage(int from, int to);
    void RefreshPageStrip();
    // The designer changed the page.
    void DesignerChanged();
    // Adds the page-warning overlay to the strip's images when it is missing.
    void AddPageWarningOverlay();
    int PageWarningIndex() const { return pageWarningIndex_; }

    // ---- the decoration of the designer's page
    void LoadPageFrameBitmaps();
    void LoadOverlays();
    void DrawPageFrame(QPainter& canvas, const QRect& rect) const;
    void DrawBinding(QPainter& canvas, int x, int height) const;
    void DrawOverlay(QPainter& canvas, bool cover, int width, int height) const;
    static void DrawSpine(QPainter& canvas, int x, int top, int height);
    // The designer's paint event (the frame around the page) and the paint of
    // its page and print areas (spine, binding, overlays, thumbnail).
    void DesignerPaint(QObject* sender);
    void DesignerPaintArea(QObject* sender);
    // Copies the designer's drawing of the current page into its thumbnail
    // (soon after the paint that asks for it, in one go for all its areas).
    void UpdateThumbFromDesigner(TWinArea* area);
    int PageFrameWidth() const;
    int PageFrameHeight() const;
    // The eight frame pieces (corners, then left, right, top and bottom border)
    // and the top and bottom middle pieces; null ones are not drawn.
    std::vector<QImage> PageFrame;
    QImage PageFrameTopMid, PageFrameBottomMid;
    QImage PageWarning;  // null when it cannot be read


    // ---- layout application and content transfer
    // More attachments (not owned; absent ones are skipped): the layout,
    // cover colour and cover layout views, the background view, the picture
    // sources and the two combos of the layout and background lists.
    QPointer<TAreaThumbView> LayoutView;
    QPointer<TAreaThumbView> CoverColorView;
    QPointer<TAreaThumbView> CoverLayoutView;
    QPointer<TThumbView> BackgroundThumbView;
    QPointer<TThumbView> PictureThumbView;
    QPointer<TImageViewEx> PictureView;
    QPointer<TImgStdListView> PictureListView;
    // A plain folder tree beside the picture thumbnail view (the picture folder tree
    // of the photo-book screen is the shared one and goes its own way).
    QPointer<TModCustomShellTreeView> FolderTree;
    QPointer<QComboBox> LayoutFilterCombo;
    QPointer<QComboBox> BackgroundFolderCombo;
    // Shown only when empty pages may be removed; enabled with a selected
    // picture / with any picture in the picture view.
    QPointer<QWidget> EmptyPageButton;
    QPointer<QWidget> AddPicturesButton;
    QPointer<QWidget> SelectAllButton;
    // The host's callbacks: edit a picture / a text, the selection changed
    // (the selected picture's photo, or null).
    std::function<void(TPhotoDef* photo)> OnEditPicture;
    std::function<void(TLabelDef* label)> OnEditText;
    std::function<void(TPhotoDef* photo)> OnSelectionChanged;
    // Refreshes the folder trees of the picture side (F5 there).
    std::function<void()> OnRefreshFileSystemViews;

    // Copies of the layouts the layout view shows (the filter's choice).
    std::vector<std::unique_ptr<TPrintDef>> FilteredLayouts;
    std::vector<TLayoutFilterEntry> LayoutFilterEntries;

    // Drags over and drops on the designer; target is the area under the mouse.
    void DesignerDragOver(QObject* target, TDragObject* source, int x, int y, bool& accept);
    void DesignerDragDrop(QObject* target, TDragObject* source, int x, int y);
    bool DropOnPrint(TPrintArea* area, TDragObject* source, int x, int y);
    bool DropOnPage(TPageArea* area, TDragObject* source, int x, int y);
    // A layout dropped on the page area; x decides the side. Where the layout
    // has fewer fields than the replaced prints have pictures or texts, the
    // customer is asked first; the change can be taken back.
    bool ApplyLayoutToPage(TPageArea* area, const TPrintDef& layout, int x, int y);
    // True when nothing would be lost, or the customer agrees to lose it.
    bool ConfirmLayoutLoss(const TPageDef& page, const TPrintDef& layout, bool left);
    // The same for the prints a layout replaces all at once (the cover's).
    bool ConfirmContentLoss(const std::vector<const TPrintDef*>& prints, const TPrintDef& layout);
    // The same on a page definition alone: the side left or right.
    bool ApplyLayoutToPageSide(TPageDef& page, const TPrintDef& layout, bool left);
    bool ApplyDoublePageLayout(TPageDef& page, const TPrintDef& layout);
    bool ApplyHalfLayout(TPageDef& page, const TPrintDef& layout, bool left);
    bool SplitDoublePage(TPageDef& page, const TPrintDef& layout, bool left);
    // The layout for every page from first on (the cover never).
    void ApplyLayoutFrom(const TPrintDef& layout, int first);
    // A layout on a page without the designer (the wizard's book builder).
    bool ApplyLayoutToPageDef(TPageDef& page, const TPrintDef& layout);
    // The background of one print, then the page's backgrounds fitted.
    void SetPrintBackgroundFile(TPrintDef& print, const std::string& fileName);
    // Moves the contents of sources into targets (pictures or texts).
    static void CarryContent(const std::vector<TPictureDef*>& targets, const std::vector<TPictureDef*>& sources);
    static void CarryContent(const std::vector<TLabelDef*>& targets, const std::vector<TLabelDef*>& sources);
    // The old print's background for the new one that has none.
    static void CarryBackground(const TPrintDef& oldPrint, TPrintDef& newPrint);
    bool ApplyCoverColor(const TPhotoDef& background);
    bool ApplyCoverLayout(const TPrintDef& print);
    // "0.jpg" removes the background.
    void SetPrintBackground(TPrintArea* area, const std::string& fileName);
    void FitPrintBackgrounds(TPageDef& page);
    // Every print of every inner page gets the file as background ("0.jpg" too).
    void SetBackgroundForAllPages(const std::string& fileName);
    // Free placement of dropped pictures at (x, y) of the print area.
    bool AddPictureAreas(TPrintArea* area, const TPhotoFileDragObject& files, int x, int y);
    // The same on the print: (x, y) in millimetres; the fields made, in order.
    std::vector<TPictureDef*> AddPictureFields(TPrintDef& print, const TPhotoFileDragObject& files, double x, double y);
    void InsertPicturesFromView(bool selectedOnly);
    void FillLayoutFilter();
    void ApplyLayoutFilter();
    void FilterLayouts(int minimum, int maximum);
    // The entries of the views the layout and background actions take.
    TPrintDef* SelectedLayout() const;
    std::string SelectedBackgroundFile() const;
    std::string SelectedPictureFile() const;
    TAreaDef* SelectedCoverColor() const;
    TAreaDef* SelectedCoverLayout() const;
    void RedrawPageThumb(int index);
    // The cover lists copy the current cover: each change of the cover
    // reloads the other list, with its view.
    void ReloadCoverBackgrounds();
    void ReloadCoverLayouts();
    // The background view shows the folder of the combo's entry.
    void ShowBackgroundFolder();
    void UpdatePictureButtons();

    // ---- taking back the customer's changes
    // Each change (a layout, the cover's colour or layout, pictures placed or
    // moved, a text inserted or edited) is one step; Undo puts the pages of the
    // latest step back as they were before it. RememberPages begins a new step
    // with copies of the pages a change is about to replace; JoinUndoPages adds
    // pages to the step under way; the designer's changes join it by
    // themselves. A step ends when the customer starts the next thing (a mouse
    // press or a key), when an action begins and before Undo. A change of the
    // book's page list ends the history.
    void RememberPages(const std::vector<int>& indices);
    void JoinUndoPages(const std::vector<int>& indices);
    void ForgetLastPages();  // the change did not happen after all
    void EndUndoStep();
    void ClearUndo();
    // After pages were added or taken off the book's end: the steps keep what they hold of the
    // pages that stayed as they were (all but the last before and after), the rest goes.
    void KeepUndoOfPages(const std::vector<TPageDef*>& kept);
    bool CanUndo() const;
    void Undo();
    // The picture files the kept copies name: a save keeps them in the book's
    // picture folder, since an undo may bring them back.
    std::vector<std::string> UndoFiles() const;
    // "Rückgängig" (Ctrl+Z); beside the action list, enabled while a step is kept.
    QAction* ActionUndo = nullptr;

    // ---- the editor's actions, in the order of the action list
    QAction* ActionLayoutFree = nullptr;
    QAction* ActionLayoutFixed = nullptr;
    QAction* ActionTVShowPreview = nullptr;
    QAction* ActionInsertSelectedPictures = nullptr;
    QAction* ActionInsertAllPictures = nullptr;
    QAction* ActionTransferCoverLayout = nullptr;
    QAction* ActionTransferCoverColor = nullptr;
    QAction* ActionTransferLayout = nullptr;
    QAction* ActionTransferLayoutToAll = nullptr;
    QAction* ActionTransferBkGnd = nullptr;
    QAction* ActionTransferBkGndToAll = nullptr;
    QAction* ActionTransferPicToBkGnd = nullptr;
    QAction* ActionTransferPicToBkGndToAll = nullptr;
    QAction* ActionBkgndRemove = nullptr;
    QAction* ActionGraphicEdit = nullptr;
    QAction* ActionGraphicRemove = nullptr;
    QAction* ActionPictureEmpty = nullptr;
    QAction* ActionPictureFitToPhoto = nullptr;
    QAction* ActionPictureToFront = nullptr;
    QAction* ActionPictureToBack = nullptr;
    QAction* ActionPictureLevelUp = nullptr;
    QAction* ActionPictureLevelDown = nullptr;
    QAction* ActionTextEmpty = nullptr;
    QAction* ActionTextInsert = nullptr;
    QAction* ActionTextInsertFromPopup = nullptr;
    QAction* ActionPictureMoveUp = nullptr;
    QAction* ActionPictureMoveDown = nullptr;
    QAction* ActionPictureMoveLeft = nullptr;
    QAction* ActionPictureMoveRight = nullptr;
    QAction* ActionPictureZoomIn = nullptr;
    QAction* ActionPictureZoomOut = nullptr;
    QAction* ActionSaveAs = nullptr;
    QAction* ActionPictureReset = nullptr;
    QAction* ActionPageRemove = nullptr;
    QAction* ActionPageAdd = nullptr;
    QAction* ActionPageNext = nullptr;
    QAction* ActionPagePrevious = nullptr;
    QAction* ActionCart = nullptr;
    QAction* ActionRefreshThumbs = nullptr;
    QAction* ActionSelectAllThumbs = nullptr;
    QAction* ActionPageCountOptimization = nullptr;
    QAction* ActionRefreshFileSystemViews = nullptr;
    QAction* ActionSaveAsReduced = nullptr;
    QAction* ActionPictureAreaInsertFromPopup = nullptr;
    // All 44, in list order; owned by the editor (Qt children).
    std::vector<QAction*> ActionList1;
    // Every enabled rule in one pass (the application's idle hook runs it).
    void ActionList1Update();

    void ActionLayoutModusExecute();
    void ActionTVShowPreviewExecute();
    void ActionTransferCoverLayoutExecute();
    void ActionTransferCoverColorExecute();
    void ActionTransferLayoutExecute();
    void ActionTransferLayoutToAllExecute();
    void ActionTransferBkGndExecute();
    void ActionTransferBkGndToAllExecute();
    void ActionTransferPicToBkGndExecute();
    void ActionTransferPicToBkGndToAllExecute();
    void ActionBkgndRemoveExecute();
    void ActionGraphicEditExecute();
    void ActionGraphicRemoveExecute();
    void ActionPictureEmptyExecute();
    void ActionPictureFitToPhotoExecute();
    // d: +1000 to front, -1000 to back, +1 and -1 one level.
    void ActionPictureStackExecute(int d);
    void ActionTextEmptyExecute();
    void ActionTextInsertExecute();
    void ActionPictureResetExecute();
    void ActionPageNextExecute();
    void ActionPagePreviousExecute();
    void ActionRefreshThumbsExecute();
    void ActionRefreshFileSystemViewsExecute();
    void ActionSelectAllThumbsExecute();
    // Runs the host's text dialog on the field; a text box on a freely placed
    // page that had no text yet then grows to fit it (FitTextFieldToText).
    void EditTextField(TLabelDef& label);
    // Sizes a text field to its text: at least as wide as it is and as wide as
    // its widest paragraph, as high as its lines, within its print (5 units
    // inside) and with its top-left corner kept.
    void FitTextFieldToText(TLabelDef& label);
    // A text field of 50 x 20 with its top-left corner at (x, y), kept 5 inside.
    TLabelDef* AddTextField(TPrintDef& print, double y, double x);
    // kind 0: a text field, 1: a picture field at the popup point.
    void InsertFromPopup(QAction* item, int kind);
    void MovePictureInStack(TPictureDef& picture, int oldIndex, int newIndex);
    // The page definition at CurrentPage, null when CurrentPage is no page.
    TPageDef* CurrentPageDef() const;
    // The area the last popup menu was composed for, and where it opened
    // (screen coordinates).
    QPointer<QObject> PopupArea;
    QPoint PopupPoint;

private:
    void LoadResources();
    void FitPageCountToStep();
    void ClearDesignerPage();
    void ShowCurrentPage();
    // The strip's list follows the book's page definitions.
    void SyncPageDefs();
    // CurrentPage within the page definitions after a change of the page list.
    void ClampCurrentPage();
    bool ShrinkCheck(int pages);
    void GrowForMissingPictures(int missing);
    void RemoveTrailingEmptyPages(int pages);
    std::unique_ptr<TPageDef> NewPageFrom(const TPageDef& current);
    int StripCount() const;
    void CopyDesignerToThumb();
    bool IsTemplateTarget(const std::string& file) const;
    int32_t SettingInt(const std::string& name, int32_t def);

    TPhotoBookHost& host_;
    std::string templateFile_;  // the product's "Default.pbd" of a new book
    std::unique_ptr<TPhotobookSizeList> priceSteps_;
    std::vector<TAreaDef*> pageDefs_;  // the strip's definitions: the book's pages
    void CreateActions();
    void PrepareEditorViews();
    // Before the book or its lists are replaced / after they were read anew.
    void DetachBookViews();
    void AttachBookViews();
    void ConnectEditorViews();
    void DisconnectEditorViews();
    void DropFromAction(TPrintArea* printArea, std::unique_ptr<TDragObject> object);
    TPrintArea* BackgroundTargetArea() const;
    void DesignerSelected();
    void DesignerPopup(QObject* area);
    bool ConfirmAllPages(const char* text);
    struct TUndoPage {
        TPageDef* Page = nullptr;  // the book's page the copy belongs to
        std::unique_ptr<TPageDef> Copy;  // with the page's free-placement flag
    };
    // The designer's page, or null when it shows none of the book's pages.
    TPageDef* DesignerPage() const;
    void TakeUndoBaseline();
    void JoinUndoStep(TPageDef* page);
    // Mouse presses and keys anywhere in the program end the step under way.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void WatchInteractions();
    std::vector<std::vector<TUndoPage>> undoSteps_;
    std::vector<TUndoPage> openStep_;  // the step under way
    TUndoPage undoBaseline_;           // the designer's page as the step under way found it
    bool undoing_ = false;
    bool keepUndoOnSync_ = false;  // the strip's new page list comes with a history already fitted to it
    bool editingText_ = false;  // the text dialog is open: what is typed there belongs to the change that opened it
    std::vector<TAreaDef*> filteredDefs_;  // the layout view's list
    std::vector<TAreaDef*> coverColorDefs_, coverLayoutDefs_;
    int pageWarningIndex_ = -1;
    bool updatingActions_ = false;
    bool thumbCopyPending_ = false;
    bool copyingThumb_ = false;  // the designer paints for the thumbnail copy
};
