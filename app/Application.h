#pragma once
// The one application object: its constructor is the program's start-up, its
// destructor the orderly teardown.
#include "app/windows/Splash.h"
#include "core/AppInfo.h"
#include "core/AppSettings.h"
#include "core/RegConfiguration.h"
#include "core/UVOUser.h"
#include "core/UVOErrors.h"
#include "ordering/OrderRecords.h"
#include "ordering/cart/Cart.h"
#include "ordering/prints/PrintsOrder.h"
#include "photobook/ProductItem.h"
#include "ui/XVPicture.h"
#include "platform/base/Types.h"

#include <QPointer>
#include <QTimer>

class TTreeViewServer;
class TUVOSHellTreeView;
class TProductDesigner;
class TPageDef;
class QImage;
class QComboBox;
class QPainter;
class QRect;
class TCartItemData;
class TPhotoBookRefCartItemData;
class TThumbView;
class TXVListBox;

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class TUVOCommonBase {
public:
    virtual ~TUVOCommonBase() = default;
};

class QWidget;
class TImageViewEx;
class TCartFileUI;
class TProductDesigner;
class QComboBox;
class TMagRasCon;
class TUVOOrderInterface;
class TXVResLink;
struct TXVResManWrapper;

namespace platform::registry {
class SecretStore;
}

// The routine that imports a legacy cart file into the cart.
using TLegacyCartImport = std::function<bool(const std::string& fileName)>;
// Makes the splash; empty: no splash.
using TSplashFactory = std::function<TSplashForm*()>;

// The main window as the application object sees it: the form and its message handle.
struct TMainFormRef {
    QWidget* Form = nullptr;
    platform::WindowHandle Handle = 0;
};
// Makes the main window (it becomes the application's main form).
using TMainFormFactory = std::function<TMainFormRef()>;

// The page switcher of the main window: page id and argument list.
using TNavigateCallback = std::function<void(int32_t pageId, const std::vector<std::string>& arguments)>;
// The main window's message box: title, text, text mode, kind, buttons, width,
// height, reserved, scrollable; the answer is the modal result.
using TMessageBoxCallback =
    std::function<int(const std::string& title, const std::string& text, uint8_t textMode, uint8_t kind,
                      const std::vector<TAppMsgDlgBtn>& buttons, int32_t width, int32_t height,
                      int32_t reserved, bool scrollable)>;

struct TUVOAppArgs {
    TSplashFactory SplashClass;
    TMainFormFactory MainFormClass;
    uint8_t ProtocolType = 0;
    TLegacyCartImport LegacyCartImport;
    std::string ShortName;
    // The folder the program runs from; empty: the program file's folder.
    std::filesystem::path ProgramFolder;
};

// The language settings as the start-up fills them.
class TUVOAppLngSet {
public:
    bool LoadLanguageFiles = false;
    std::string CountryCode;
    std::string LanguageCode;
    std::string ResourceExt;
    std::string ResourceDirectory;
    std::string ResourceFile;
};

class TUVOApp : public TUVOCommonBase {
public:
    explicit TUVOApp(const TUVOAppArgs& args);
    ~TUVOApp() override;
    TUVOApp(const TUVOApp&) = delete;
    TUVOApp& operator=(const TUVOApp&) = delete;

    TNavigateCallback NavigateCallback;    // set by the main window when it is made
    TMessageBoxCallback MessageBoxCallback;  // set by the main window when it is made
    bool CartModified = false;
    bool CartWasEmpty = false;
    std::string IndexPrintText;
    bool DesignerBorderSaved = false;
    uint32_t DesignerBorderColor = 0;
    std::unique_ptr<TProductItemList> Products;  // the product catalogue
    // Catalogues replaced by a reload, kept for the items and screens that point into them.
    std::vector<std::unique_ptr<TProductItemList>> RetiredProducts;
    std::unique_ptr<TCart> Cart;                 // made at start-up; opening a cart file replaces it
    std::unique_ptr<TUVOOrderInterface> OrderInterface;
    TUVOUser User;
    TUVOOrder Order;  // the order being prepared
    // Filled by the order requests; the address forms' country boxes show CountryList.
    TUVOCountryList CountryList;
    TUVOPaymentInfoList PaymentInfoList;
    TUVOCreditCardTypeList CreditCardTypeList;
    std::function<void()> OnCartChanged;
    std::unique_ptr<TAppSettings> Settings;
    TLegacyCartImport LegacyCartImport;
    std::string ShortName;
    float LastCartTotal = 0;
    bool CancelRequested = false;
    int32_t CurrentAction = 0;
    int32_t NextAction = 0;
    uint8_t ProtocolType = 0;
    std::string TempCartFile;
    platform::WindowHandle MainWindow = 0;
    platform::WindowHandle SecondWindow = 0;  // nothing sets it
    platform::WindowHandle ProviderWindow = 0;
    uint32_t DialUpConnection = 0;
    std::string UserName;
    std::string AutoSaveCartFile;
    std::string AutoSaveBookFile;
    std::string Title;
    const TAppInfo* AppInfo = nullptr;
    int32_t NextActionAfterLogin = 0;
    bool LocalPricing = false;
    bool PreviewOpen = false;
    std::unique_ptr<TUVOAppLngSet> LanguageSet;
    bool ReverseDialogButtonOrder = false;
    std::string RegistryDataFolder;
    std::unique_ptr<TPNGObjectEx> ArrowPicture;  // "Images/ArrowOnPicture.png", when the resources have it
    QWidget* Gauge = nullptr;
    bool SettingsLoaded = false;
    std::string DataFolder;     // "{Data}" with a trailing "/"
    std::string DataLngFolder;  // "{DataLng}" with a trailing "/"
    std::unique_ptr<TRegConfiguration> Configuration;
    // The data module's settings of the resource manager; the windows' resource links point to it.
    std::shared_ptr<TXVResManWrapper> XVResManWrapper;
    QPointer<QWidget> CurrentFrame;
    QPointer<QWidget> PreviousFrame;
    bool DeviceStart = false;
    // The start brought back a photo book of a run that did not end properly.
    bool BookRestoredAtStart = false;

    // The folder-tree state the screens' trees share; made at first use from "LastTreeViewPath",
    // which the teardown writes back.
    std::unique_ptr<TTreeViewServer> TreeViewServer;
    TTreeViewServer* GetTreeViewServer();
    void AttachFolderTree(TUVOSHellTreeView* tree, bool restoreRoot);

    // Start-up asked the program to end (fatal data errors, the end of the desktop session).
    bool Terminated = false;

    // The end of a desktop session (TERM or HUP) at any moment of the program's life. During
    // the start-up the start stops at its next step: the windows up close unanswered, no box
    // is shown any more, and what a run that ended badly left for the restore stays as it is
    // for the next start, which asks again (nobody answered). Once the start has taken it up,
    // and after the start, the main window ends the session.
    void EndSession();
    // The desktop session ends (here or through the main window): nobody answers a box any more.
    bool SessionEnding() const;

    const std::filesystem::path& ProgramFolder() const { return programFolder_; }
    TSplashForm* Splash() const { return splash_.data(); }
    QWidget* MainForm() const { return mainForm_.data(); }

    // The language the program speaks: its language pack's, else German (a Windows language id).
    uint16_t ProgramLanguage() const;
    void ApplyProxySettings();
    void LoadUserData();
    // The answer to an error-dialog request: the current screen's when it gives
    // one above 0 (only while no modal window is up), else the message box's.
    int WMShowError(int32_t code, const TErrorMsgParams& params);
    // Reads DataFolder + "Products.dat"; the catalogue is replaced only when that succeeds.
    void LoadProducts();
    // Writes the user record to the registry configuration.
    void SaveUserData();
    // The settings screen's save (SettingsServices.cpp): every control of the
    // screen whose Tag is above 10 is written by its kind in one batch and gets
    // its kind Tag back; then the configuration is re-read, the proxy applied
    // and the account data saved.
    void SaveSettings(QWidget* settingsScreen);
    // The message box with the resource page "Help/JPG2000.htm".
    void ShowJPEG2000Info();
    // Set by the device detection while it runs: switches it to a "DD State" mode.
    std::function<void(int32_t mode)> SwitchDeviceDetection;
    // Device detection (DeviceServices.cpp): with "usedevcheck" the handler in the
    // "DD State" mode, its reports opening page 43; the folder tree's import always.
    void StartDeviceDetection();
    void StopDeviceDetection();

    // The order interface (OrderServices.cpp). Creates it once (protocol type,
    // "languagecode", "locale", "prices_check_after_x_days"), links the catalogue to
    // the lab's articles from the stored price lists and drops what no article
    // covers; outdated prices are offered an update. Failures raise.
    void InitializeOrderInterface();
    // The expo folder of "{Data}/ExpoMode.dat" to the order interface; never fails.
    void ReadExpoMode();
    // Fills the order record before an order or a pricing.
    // forOrder false: for pricing only; the order's time, folder and "LastTmpOrderDir" stay.
    void PrepareOrder(bool forOrder = true);
    // The order record, then the cart priced by the order interface (synchronously).
    void UpdateCartPrices(bool flag);
    void GetPriceList(const TProductItem* product, TPriceList& prices);
    // The HTML price list of the catalogue with the setting "pricelist_style"; html
    // stays as it was when it cannot be built (the error is shown).
    void GetHTMLPriceList(int32_t width, std::string& html);
    // Deletes the order folder and forgets it: "LastTmpOrderDir" is cleared when it names
    // it, and it leaves the kept orders; false when there was none.
    bool DeleteTempOrderFolder();
    // The same for the folder of any order (Order.OrderFolder or an earlier one).
    bool DeleteOrderFolder(const std::string& folder);
    // The folder of the order whose confirmation is up: it goes, resume.dat with the order
    // number in it, once the customer leaves the confirmation (the page's deactivation).
    std::string ConfirmedOrderFolder;
    void ConfirmationLeft();
    // The order interface's cancel question and its cancel completion.
    void AskCancelTransfer();
    void OrderInterfaceCancelled(TUVOError& error);

    // Order actions (OrderActions.cpp): each records what it does (CurrentAction)
    // and what follows its success (NextAction), starts its request through the
    // order interface and returns at once; OrderInterfaceActionDone goes on.
    void StartRegistration();
    void Login();
    void RequestUserLogin(int32_t nextAction);
    void RequestUserRegistration();
    void RequestOrderLists(int32_t action);
    void RequestUpdateUserData();
    void RequestSecurityQuestion(const std::string& email);
    void RequestNewPassword(const std::string& answer);
    // The product update after an online update (action 113): its end finishes the
    // update run (114), or finishes it and logs in (126).
    void RequestProductUpdate();
    void RequestProductUpdateThenLogin();
    // The completion handler of every order action (main thread).
    void OrderInterfaceActionDone(TUVOError& error);
    // Runs the next action, or with retry the current one again.
    void ContinueOrderAction(bool retry);
    // The page switcher with the single argument "Open" / "Close".
    void OpenPage(int32_t pageId);
    void ClosePage(int32_t pageId);
    // The CD order page (16), with the disc recorder made first.
    void ShowCDBurnPage();
    // The online order (109, then 112): only with a working Internet connection, and
    // after the orders that may have reached the lab are told (not again for a retry).
    void RequestOnlineOrder(bool retry = false);
    // The upload of ResumeInfo continued in its old session (120, then 112).
    void RequestResumeOrder();
    // Start-up: each kept order that may have reached the lab, then the one in
    // "LastTmpOrderDir": an interrupted upload is offered to be resumed; an order the
    // lab had finished already shows its confirmation. An order whose finish went out
    // unrecorded is first asked of the lab (RequestOrderState).
    void CheckResumeOrder();
    // Start-up, when the settings file was damaged: the customer is told that the
    // settings were reset, and the order folders it named are found again in the
    // orders folder (FindOrdersAgain).
    void TellDamagedSettings();
    void FindOrdersAgain();
    // Asks the lab what it holds of ResumeInfo's order (122); ResumeOrderStateKnown follows.
    void RequestOrderState();
    // The lab's answer: a placed order shows its confirmation, a refusal the question
    // whether the customer settles the order, any other the resume question.
    void ResumeOrderStateKnown();
    // The resume question. When the order may have arrived already, it says so, and
    // "Nein" keeps the order folder, so that the next start asks the lab again.
    void AskResumeOrder(bool mayHaveArrived);
    // What the lab said of ResumeInfo's order.
    TLabOrderAnswer ResumeLabAnswer;
    // The orders the start accounts for, one after the other (CheckNextStartOrder):
    // the earlier orders that may have arrived, then the one of "LastTmpOrderDir".
    std::vector<std::string> StartOrderChecks;
    void CheckNextStartOrder();
    // ResumeInfo is an earlier order than the cart's: its confirmation leaves the cart.
    bool ResumedOrderIsEarlier = false;
    // A confirmation page was shown at this start: a further placed order is told in a box.
    bool StartConfirmationShown = false;

    // Orders that may have reached the lab, kept until the lab has answered for them
    // (PendingOrders.cpp): the registry value "PendingOrderDirs" names their folders,
    // oldest first; "LastTmpOrderDir" names the order of this run beside them.
    std::vector<std::string> PendingOrderFolders();
    void KeepPendingOrder(const std::string& folder);
    void ForgetPendingOrder(const std::string& folder);
    // An order in the folder whose finish went out and whose number is not recorded is
    // kept among them (before "LastTmpOrderDir" names another order).
    void KeepIfItMayHaveArrived(const std::string& folder);
    // Before a new online order: the kept orders are told with their date and value, and
    // the lab may be asked about them now (the new order then waits). True: it goes out.
    bool MayOrderBesidePendingOrders();
    // The lab asked about each kept order in turn (123), its answer told.
    void AskPendingOrdersNow();
    void AskNextPendingOrder();
    void PendingOrderStateKnown();
    std::vector<std::string> PendingOrdersToAsk;
    std::shared_ptr<TUVOOrderResume> PendingAsked;
    TLabOrderAnswer PendingLabAnswer;
    // The lab refused to tell of the order (it knows its session no more): what it
    // answered, and what that means. True when the customer settles it (its folder then
    // goes); otherwise it stays, and the next start asks again.
    bool AskToSettleRefusedOrder(const TUVOOrderResume& resume, const TLabOrderAnswer& answer);
    // A placed order told in a box with its number; its folder goes.
    void TellPlacedOrder(const TUVOOrderResume& resume, const std::string& number, const std::string& more = {});

    // The main window is to close (uploading: an upload runs). True when nothing of the
    // order road runs. An upload may be stopped for it (it resumes at the next start; the
    // window closes once it has ended); any other request is told to be waited for.
    bool MayCloseWhileOrdering(bool uploading);
    // The upload to resume: read at start-up, or left behind by an order that failed
    // after its declaration (a Retry then resumes it).
    std::shared_ptr<TUVOOrderResume> ResumeInfo;
    // The customer stopped an upload to end the program: the window closes once it has ended.
    bool CloseAfterCancel = false;
    // "Wiederholen" while the lab did not answer: the running requests are cut, and
    // the request that fails for it is sent again without asking.
    void RetryStalledRequest();
    bool RetryAfterStall = false;
    // The coupon of the order checked with the server (101), then the login page; without
    // a coupon the login page at once.
    void RequestCheckCoupon();
    // The pickup stores near a zip code or a place into stores (its own action, so that
    // Retry repeats the search); the current screen gets WM_StoreListReady when they are in.
    // The list must live until then (the store search screen's own, kept with the screen).
    void RequestPickupStoreList(TUVOPickupStoreList& stores, const std::string& zip, const std::string& city);
    // The connection check of the order road: true when the server can be reached.
    bool CheckInternetConnection();
    // An active dial-up connection with a name is remembered in DialUpConnection.
    bool IsDialUpConnected();
    // After a sent order: the remembered dial-up connection is hung up ("AutoDisconnect"
    // or after the question); failures are ignored.
    void HangUpDialUp();
    // The dial-up component (made at start-up).
    std::unique_ptr<TMagRasCon> RasConnection;

    // The quality level of a picture for a print (PictureQuality.cpp): 0 best to
    // levels - 1, by the setting "quality_factor"; the definition model's rating.
    int32_t GetPictureQuality(int64_t printWidth, int64_t printHeight, double scale, int32_t pictureWidth,
                              int32_t pictureHeight, int32_t levels);

    // Disc recorder and CD orders (DiscServices.cpp).
    // True when the recorder found a writable drive; otherwise the "no writer" box
    // (the backup's text with forBackup) and false.
    bool CheckDiscRecorder(bool forBackup);
    // Multisession mode 1 ("cd_burn_allow_multisession", default true) or 2, the
    // further setting 0, DVDs as "cd_burn_allow_dvd" (default true), no ISO entry.
    void ConfigureDiscRecorder();
    // Starts the CD order made here (CurrentAction 111, NextAction 115).
    void RequestCDOrderOffline();

    // Picture preview and picture views (PictureServices.cpp).
    // Shows the page (37 preview, 39 update) with the control's selected picture
    // when forced or "ShowPicturePreview" is on; the main window gets the focus back.
    void ShowPicturePreviewPage(int32_t page, QWidget* control, bool force);
    void OpenPicturePreview(QWidget* control, bool force);
    void UpdatePicturePreview(QWidget* control, bool force);  // only while the preview is open
    void ClosePicturePreview();
    // For views' events: the first of sender and view that is set.
    void PreviewFromView(QWidget* sender, QWidget* imageView, bool force);
    void UpdatePreviewFromView(QWidget* sender, QWidget* imageView, bool force);
    // "ExtTypes" becomes the picture view's all-types switch; with refresh it scans again.
    void ApplyExtTypes(TImageViewEx* imageView, bool refresh);

    // Cart files (CartServices.cpp). Modes of CartHandling: 1 new (asks to save
    // changes), 2 open, 3 save, 4 delete cart and file after a question, 5 the
    // same without it; failures are recorded as error 206 and give false. Mode 3 gives
    // whether the save worked; box, when given, loses its rows with the cart's items.
    bool CartHandling(int32_t mode, QWidget* box = nullptr);
    void SaveCartAs();
    void OpenCart();
    // The cart's auto-save copy (AutoSaveCartFile, by reference) without dialog or progress
    // window: a save the customer did not ask for never writes the cart's own file. An
    // empty cart leaves no copy. 0, or -1 on failure.
    int64_t SaveCartSilently();
    // Every change of the cart is auto-saved this long after the first change not saved yet.
    int CartAutoSaveDelayMs = 3 * 1000;
    // Arms the cart's auto-save unless it is armed already.
    void AutoSaveCartSoon();
    // The save question at exit; false on Cancel.
    bool QuerySaveCartOnClose();
    // The desktop session ends and nobody can be asked: a changed cart goes into its
    // auto-save copy (its own file stays as the customer saved it), and the answer is
    // true: that copy must outlive the run.
    bool SaveCartForSessionEnd();
    // After the book's screen and the cart kept what they could at the end of a session:
    // the teardown leaves the auto-save copies kept (the book's, the cart's), and a sign
    // beside them tells the next start to take them up again without calling the end an
    // incorrect one.
    void SessionEnded(bool bookKept, bool cartKept);
    // That sign: the auto-save folder + "AutoSave.ended".
    std::string SessionEndMarker() const;
    // The auto-save book and cart outlive this run (set by SessionEnded).
    bool KeepAutoSaveBook = false;
    bool KeepAutoSaveCart = false;
    // The save question when a setup screen is left ("query_save_products_on_exit").
    bool QuerySaveCartOnLeave();
    // Empties the cart (null: the application's) and the catalogue's ordered quantities;
    // the application's cart, emptied, no longer has the file it came from.
    void ClearCart(TCart* cart = nullptr);
    // The cart emptied after an order was placed; a copy restored after a crash goes with it.
    void ClearCartAfterOrder();
    void SetIndexPrintText(const std::string& text);
    // The catalogue node of a lab format id, through the order interface; null when none.
    TProductItem* FindProductByFormatId(const std::string& formatId, bool teaserOnly);
    // Imports a legacy cart file into the cart (the legacy routine the entry passes);
    // failures are shown. True when imported.
    bool ImportLegacyCart(const std::string& fileName);
    // The dialogs, message boxes and progress of the cart file routines; the
    // start-up installs the program's, tests may put their own in its place.
    void SetCartFileUI(std::unique_ptr<TCartFileUI> ui);
    TCartFileUI& CartUI();

    // Product designer services (DesignerServices.cpp).
    // Gives the designer the page and selects its first picture area. Under two
    // picture areas the element frames are off (clNone) and pictures are not
    // dragged out; otherwise the frame colour the designer had when first seen
    // here is back. Then the designer's OnChange runs with a null sender (the
    // application object).
    void SetDesignerPageDef(TProductDesigner* designer, TPageDef* pageDef);
    // Each file in turn into a picture area; only the first may replace a picture.
    void InsertPicturesIntoDesigner(const std::vector<std::string>& fileList, TProductDesigner* designer,
                                    bool replaceFirst);
    // One picture into the designer: with a selection only the selected picture
    // area takes it (when empty, or with replace); without one the first empty
    // picture area, or with replace the first one. False when none took it.
    bool InsertPictureIntoDesigner(const std::string& file, TProductDesigner* designer, bool replace);
    // The page area (the first print area when the page has two or more prints)
    // as printed, one pixel larger than the control, scaled by
    // min(500 / width, 80 / height) into bitmap (24-bit). Nothing without a page
    // or for a control without a size.
    void RenderDesignerThumbnail(QImage& bitmap, TProductDesigner* designer);

    // The services the screens call are virtual: tests put recording ones in their place.

    // Photo books (PhotoBookServices.cpp).
    // The editor (page 7) with a book file: the one the dialog gives (nothing when
    // it is cancelled), or without a dialog the auto-saved book when there is one,
    // opened as a book the user has not saved.
    virtual void OpenPhotoBook(const std::function<std::string()>& dialog);
    // The editor with the book of a cart item; the item is updated when the book goes back.
    void EditPhotobookCartItem(TPhotoBookRefCartItemData* item);
    // May a book of the product join the cart? False for an unknown id.
    virtual bool CanAddPhotoBookOfProduct(const std::string& productId);
    virtual bool IsPBLockCheckBoxVisible() const;
    // Page 5: the photo-book data for a new book of the product (no file, no
    // cart item, not the user's file; the page count stays).
    void PrepareNewPhotobook(const std::string& productId);
    // Page 8: the edited book into the cart (a new reference item or the edited one).
    void IncludePhotobookInCart();
    // Start-up: the cart and the book a run that did not end properly left behind.
    void RecoverAfterAbnormalEnd();

    // Products (ProductServices.cpp).
    // The information topics of a product or of the help index ("Help") into
    // the lists and the list box (its first line selected); the topic to show.
    int GetProductInfoTopics(const std::string& resourceName, const std::string& topic, int splitColumn,
                             TXVListBox* listBox, std::vector<std::string>& infoFiles, std::vector<std::string>& ids,
                             std::vector<std::string>& captions);
    void DrawTopicListItem(TXVListBox* listBox, int index, const std::string& text,
                           const std::vector<QRect>& rowRects, QPainter& painter);
    // The product's children, by display name.
    void FillSubProductList(const std::string& productId, std::vector<std::pair<std::string, TProductItem*>>& list);
    // In a format box whose entries carry their product items: the entry of the
    // line's product or of an ancestor, else the one named by "StdFormat", else the first.
    void SelectFormatItem(int lineIndex, QComboBox& comboBox, TCartItemData& item);

    // Picture lists: "ExtTypes" to the thumbnail list, or without one to the picture view.
    void ApplyExtTypes(TThumbView* thumbView, TImageViewEx* imageView, bool refresh);
    // The device detection found a card or camera: the picture import (page 43).
    virtual void DeviceFound();

    // Windows and resources (WindowServices.cpp).
    void ReverseButtons(std::vector<TAppMsgDlgBtn>& buttons) const;
    // A resource file's contents; raises when it is missing.
    std::string GetResourceStream(const std::string& name);
    void LoadResourceText(const std::string& name, std::string& text);
    // "min_constraints_height" and "min_constraints_width", where set, as the window's minimum.
    virtual void ApplyMinConstraints(QWidget* window) const;
    virtual void HidePriceLabels(const std::vector<QWidget*>& labels) const;
    virtual void ApplyZoomSliderSetting(QWidget* slider) const;
    bool IsCouponVisible() const;
    void ExpandTextFieldsDefault(const std::string& text, std::string& result) const;
    // Decrypted files and order folders left in the private temporary root.
    void DeleteTempFiles();
    // A row procedure that makes no row (pictures added from a list file).
    static void NoRowRefresh(QWidget* screen, int kind, TCartItemData* item, QWidget*& row, bool isFirst,
                             bool isLast);

    // Start-up and teardown steps (StartupSteps.cpp): the tour unless "-dd"
    // started the program, and the organising context's end.
    void RunLateStartupSteps();
    void ReleaseOrganizingContext();

    // Cart services (CartContents.cpp): what the setup and order screens ask of the cart.
    // The product group of the order list built last; with the cart's change flag it decides a rebuild.
    TProductItem* LastOrderListGroup = nullptr;
    // The internal payment types (decimal text) of the entries FillPaymentTypeCombo shows, in its order.
    std::vector<std::string> PaymentTypes;
    bool UploadFinished = false;
    // A screen's price display, refreshed whenever the cart changes (set on activation).
    std::function<void()> OnPriceDisplay;
    // The row routine of a screen's order list: kind 1 for an item just added, 0 for
    // one listed again; row gets the row made (see TAddRowProc).
    using TCartRowProc = TAddRowProc;
    // A row's refresh after its product changed: the row's screen, the product box, a flag.
    using TRowRefreshProc = std::function<void(QWidget* rowScreen, QWidget* comboBox, bool changed)>;
    // "confirm_cart_item_deletion" 1 asks first; true when the item may go.
    bool ConfirmCartItemDeletion(int32_t width = 0, int32_t height = 0);
    // Removes and frees the item with its row; an item no longer in the cart is left alone.
    void DeleteCartItem(TCartItemData* item);
    // The deletion a row posts (WM_DeleteCartItem carries the item's id); a gone item is ignored.
    void WMDeleteCartItem(int64_t itemId);
    // A designed product of the product into the cart, when one more may be added; the row follows.
    void AddProductToCart(TProductItem* product, const TCartRowProc& rowProc, QWidget* screen);
    // With newProduct: the designer's page let go and the item moved to it; then the row refreshed.
    void SetCartItemProduct(QWidget* comboBox, TProductCartItemData* item, TProductDesigner* designer,
                            const TRowRefreshProc& rowRefresh, QWidget* rowScreen, TProductItem* newProduct);
    TCartItemData* GetCartItem(int index) const;
    // Prepares a print item for one picture (group, quantity, format, album flag, picture);
    // with addToCart the cart takes it (item is then empty). Raises "No print article found".
    bool InitPrintItem(std::unique_ptr<TPrintCartItemData>& item, const std::string& fileName,
                       const TPictureDef* pictureDef, bool addToCart, const std::string& formatSuffix);
    // Rebuilds a setup screen's order list when the cart changed or the group is another; true
    // when an item of the group was listed (false when nothing was rebuilt).
    bool BuildOrderList(QWidget* box, TProductItem* group, bool quiet, const TCartRowProc& rowProc,
                        QWidget* screen);
    // Empties the cart (null: the application's) and the box's rows.
    void ClearCart(TCart* cart, QWidget* box);
    // The cart marked changed, the price display told, the prices recalculated, then proc.
    void CartChanged(const std::function<void(QWidget*)>& proc = {}, QWidget* screen = nullptr);
    void InitUpdateCartData(TUpdateCartData& data);
    // The cart's summary rows in the form "cart_summary_type".
    bool GetCartSummary(TCartSummaryArray& summary);
    // The cancel of a prints batch: the flag set, the progress closed, the screen told (0x465, 5).
    void CancelAddPrints();
    // Deletes a cart or book file with its picture folder.
    void DeleteFileAndFolder(const std::string& fileName);

    // Prices and order (OrderServices.cpp).
    // Cart total + coupon (+ shipping); 0 on failure or below 0. True when it differs from the last one.
    bool GetCartTotal(float& total, bool withShipping);
    void GetShippingCharges(TUVOShippingCharges& charges) const;
    // The order summary as an HTML page, with the price-change note when priceUpdated.
    void GetOrderSummaryHTML(bool priceUpdated, std::string& html);
    // True without "ShowUpselling" or without a hint; otherwise page 23 with the hint and false.
    bool CheckUpselling();
    // Whether the item may join the cart; a mix the order interface refuses is asked about.
    bool CheckCartMix(const TCartItemData* item);
    // "allow_empty_products_in_cart": 2 remove, 1 warn, 0 allow.
    uint8_t GetEmptyProductsMode() const;
    // 0 valid, 153 a field empty, 150 number too short, 151 expired, 152 check code too short.
    int32_t CheckCreditCardData(const TUVOCreditCardData& card) const;
    void FillPaymentTypeCombo(QComboBox* comboBox);
    uint8_t GetPaymentType(const std::string& name) const;
    bool GetAutoDisconnect();
    void SetAutoDisconnect(bool value);
    // The progress window closed after an upload.
    void UploadScreenClosed();
    void StepGauge();
    // Pages 2 and 12 with "allow_empty_products_in_cart" removing incomplete products:
    // asked first; Yes shows the page and deletes them. False when there is nothing to ask.
    bool NavigateCartPage(int32_t pageId, const std::vector<std::string>& arguments);
    // The program's services to the prints routines, installed at start-up.
    std::unique_ptr<TPrintsAppServices> PrintsServices;

private:
    void Startup(const TUVOAppArgs& args);
    void ShowSplashStep(const std::string& text);
    void LoadLanguage();
    void LocateDataFolder();
    void HideSplash();
    void SetSplashDeadline();
    void CreateMainWindow(const TMainFormFactory& mainFormClass);
    // Invalid product or price data: offers the update; false when the program must end.
    bool OfferDataUpdate(const std::string& text);
    // Start-up step 25: the cart (and the photo book) of a run that did not end properly;
    // without the message when a session end kept them. False when the desktop session
    // ended at the message: nothing was taken up.
    bool RecoverAutoSavedCart(bool tell = true);
    // True when the desktop session ended during the start: the start stops here (Terminated),
    // the main window keeping what the start had taken up.
    bool StartEndsWithSession();
    // Teardown steps 4 and 6.
    void ReleaseCart();
    // The cart's dialogs and questions to the main window: its close question,
    // Ctrl+O and Ctrl+S for opening and saving a cart file.
    void ConnectCartCommands();
    bool QueryCartChanges();
    int ShowCartBox(const std::string& title, const std::string& text, uint8_t kind,
                    const std::vector<TAppMsgDlgBtn>& buttons, int32_t width, int32_t height);

    std::unique_ptr<TCartFileUI> cartFileUI_;
    // The cart's auto-save copy was written this run, or the cart was restored from it: the
    // file is this run's to replace or delete.
    bool autoSaveCartWritten_ = false;
    std::unique_ptr<QTimer> cartAutoSaveTimer_;
    // The restore step has taken up what the last run left (or found nothing): from then on the
    // auto-save book is this run's, and a normal end lets it go.
    bool recoveryDone_ = false;
    bool starting_ = true;
    bool sessionEnding_ = false;
    // The store search a Retry repeats.
    TUVOPickupStoreList* pickupStores_ = nullptr;
    std::string pickupZip_;
    std::string pickupCity_;

    std::filesystem::path programFolder_;
    // Where the configuration keeps passwords; none keeps them scrambled in the user's hive.
    std::unique_ptr<platform::registry::SecretStore> secrets_;
    QPointer<TSplashForm> splash_;
    QPointer<QWidget> mainForm_;
    QPointer<QWidget> stepLabel_;
    bool stepLabelSearched_ = false;
    uint64_t startTick_ = 0;
    uint64_t lastStepTick_ = 0;
    int64_t minSplashTime_ = 1000;
    int64_t minSplashOverlap_ = 1000;
};

// Posted to the main window at the end of start-up: apply the command line, refresh the start page.
inline constexpr uint32_t WM_ApplyCommandLine = 0x474;
inline constexpr uint32_t WM_RefreshStartPage = 0x498;

// The process-wide application object; nullptr before it is made and after it is freed.
TUVOApp* GetApp();

// From now on a TERM or HUP (a desktop's log-out or shut-down, a closed terminal) ends the
// program as the end of a session does, at any moment: through the application object's
// EndSession, or, while there is none, by cancelling the dialogs up and ending the message
// loop. Needs the Qt application object.
void WatchSessionEnd();

// While armed (the entry arms it around its main loop), an exit() from inside the program's
// main thread ends the session first as a TERM does: the windowing layer ends the process so
// when its display goes away, which at a log-out may come before the TERM is read.
void EndSessionAtExit(bool armed);

// Puts the resource link "XVResLink1" on a form: the form takes the design's
// "Standard" font, and the link points to the application's resource settings.
TXVResLink* LinkToResources(QWidget* form);

// Deletes the temporary order folders ("tmp_order_*") and decrypted temporary files
// ("UVO*.dec") directly in the given folder (the private temporary root): only the
// entries themselves, never anything a link points to. Failures are ignored.
void DeleteTempLeftovers(const std::filesystem::path& tempRoot);

// The window rules of the settings, which the application object's services apply
// with its own settings: "min_constraints_height" and "min_constraints_width", where
// set, as the window's minimum; the price labels hidden when "show_prices" is "0".
void ApplyMinConstraints(const TAppSettings& settings, QWidget* window);
void HidePriceLabels(const TAppSettings& settings, const std::vector<QWidget*>& labels);

// The organising screen's process-wide context lives above the application object:
// its screens say here how it is freed at the end (null: nothing to free).
void SetOrganizingContextRelease(std::function<void()> release);
