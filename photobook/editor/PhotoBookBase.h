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
#include <QRect>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QPainter;
class QWidget;
class TDragObject;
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
    // The may-leave answer: 0 may leave, 1 stay.
    int CanLeave(bool closing);
    void ActionCartExecute();
    // Reports every picture of the book to the usage database.
    void CollectFileUsage();
    // The forwarded window messages; the result is the message's answer.
    intptr_t HandleMessage(unsigned message, intptr_t wParam, intptr_t lParam);

    void SetModified(bool value) { Modified = value; }
    bool HasPicture() const;
    std::string AutoSaveFile() const;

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

private:
    void LoadResources();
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
    int pageWarningIndex_ = -1;
    bool thumbCopyPending_ = false;
    bool copyingThumb_ = false;  // the designer paints for the thumbnail copy
};
