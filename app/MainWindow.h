#pragma once
// The program's main window: the button bar across the top and the client
// panel in which the screens are shown one at a time, and the page switcher
// that turns a page id and its arguments into a screen.
//
// Screens of the subsystems register a factory per page id; a page without a
// factory is refused with a report line and leaves the current screen.
#include "app/FormUtils.h"
#include "app/Navigation.h"
#include "app/windows/ProgressWindow.h"

#include <QPointer>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class TAppSettings;
class TAppTourForm;
class TCartItemData;
class TDialogForm;
class TPicPreview;
class TPKernelForm;
class TProductItem;
class TRegConfiguration;
class TXVButton;
class TXVImage;
class TXVPanel;
class TUpsellingForm;

// Registers the screen of a page; the main window makes it on first use and keeps it.
void RegisterPageFactory(int32_t pageId, TFrameFactory factory);
void UnregisterPageFactory(int32_t pageId);

// The screens that pages 3 and 4 show by the product's edit type register under these keys.
namespace screens {
inline constexpr int32_t SetupPrints = 1003;    // prints (edit type 1)
inline constexpr int32_t SetupProducts = 1004;  // photo products and photo books (edit types 2 and 3)
inline constexpr int32_t DocumentBrowser = 1002;  // page 2 with a document that is no XNF page
}  // namespace screens

// A setup screen that selects a picture folder in its folder tree (pages 3 and 4 with a folder).
class IFolderSelectScreen {
public:
    virtual ~IFolderSelectScreen() = default;
    virtual void SelectFolder(const std::string& folder) = 0;
};
// The products setup screen: its notice flag, set by the overview notice.
class IOverviewNoticeScreen {
public:
    virtual ~IOverviewNoticeScreen() = default;
    virtual void SetOverviewNotice() = 0;
};
// The order overview: an error text to show (page 14 with "ShowError").
class IErrorTextScreen {
public:
    virtual ~IErrorTextScreen() = default;
    virtual void ShowErrorText(const std::string& text) = 0;
};

// What the page switcher asks of the cart and of the photo-book services. An
// empty hook is a service that is not there: the cart-mix check allows, nothing
// is added to the cart, the cart counts as empty, the book file dialog is Qt's.
struct TPageServices {
    // May the item (temporary, of the product asked for) join the cart? Asks the user itself.
    std::function<bool(const TCartItemData& item)> CheckCartMix;
    // Page 3 on a product that is no group: it goes into the cart at once.
    std::function<void(TProductItem* product)> AddProductToCart;
    std::function<bool()> CartIsEmpty;
    // Page 6: the chosen photo-book file ("" when cancelled); filter as "Name (*.pbf)|*.pbf".
    std::function<std::string(const std::string& filter)> ChoosePhotoBookFile;
};
TPageServices& PageServices();

// Registers the frame of a page shown in a dialog: help 9, settings 10, prices 11,
// product information 17, forgotten password 27, terms 28, card check code 29, user
// data 30, picture import 43, disc backup 49.
// The frame's Open gets the page's arguments before it is shown.
void RegisterDialogFrameFactory(int32_t pageId, TFrameFactory factory);
void UnregisterDialogFrameFactory(int32_t pageId);

// The screen shown while an order is uploaded: it follows the upload status.
class TUploadScreen : public TFrame {
public:
    using TFrame::TFrame;
    virtual void RefreshStatus(const TAppStatusRecord& status) { (void)status; }
    TCancelHandler Cancel;  // the upload's cancel handler
};
using TUploadScreenFactory = std::function<TUploadScreen*(QWidget* owner)>;
// Set by the order subsystem; without one an upload runs with the button bar locked only.
void SetUploadScreenFactory(TUploadScreenFactory factory);

// The XNF page the start screen shows; initially "{Data}/Overview.xnf".
std::string& CurrentXNFPageFile();
// Set while a CD order runs: the cart and organizing buttons keep their state.
inline bool CDOrderRunning = false;

// Where screens are hosted (the main window's client panel); nullptr without a main window.
QWidget* MainScreenHost();

// Message 0x412: a folder for the shared folder tree. The folder goes into one
// slot (the newest wins), never as a pointer inside the message. Any thread.
inline constexpr uint32_t WM_TreeViewFolder = 0x412;
void PostTreeViewFolder(platform::WindowHandle mainWindow, const std::string& folder);
std::string TakeTreeViewFolder();

// A second start of the program asks the running one to show its window (see the start guard).
inline constexpr uint32_t WM_ShowRunningInstance = 0x4D0;  // 1232

class TMainForm : public TMessageWidget {
public:
    // navigation: the dispatcher the window serves; settings and configuration:
    // nullptr takes the application object's.
    explicit TMainForm(TAppNavigation* navigation = nullptr, QWidget* parent = nullptr,
                       const TAppSettings* settings = nullptr, TRegConfiguration* configuration = nullptr);
    ~TMainForm() override;

    TXVPanel* ButtonPanel = nullptr;
    TXVImage* Logo1 = nullptr;
    TXVImage* Logo2 = nullptr;
    TXVButton* OverviewButton = nullptr;
    TXVButton* CartButton = nullptr;
    TXVButton* PricelistButton = nullptr;
    TXVButton* SettingsButton = nullptr;
    TXVButton* WebsiteButton = nullptr;
    TXVButton* UpdateButton = nullptr;
    TXVButton* HelpButton = nullptr;
    TXVButton* OrganizingButton = nullptr;
    TXVButton* IntroButton = nullptr;
    TXVButton* CloseButton = nullptr;
    TXVPanel* MainFrame = nullptr;

    std::string CurrentDocument;
    bool UploadActive = false;
    bool ImportPending = false;
    bool NavButtonsLocked = false;
    int ProgressDelay = 550;
    Qt::WindowFlags SavedFormStyle;

    // The page switcher.
    void NavigateTo(int32_t pageId, const std::vector<std::string>& arguments);
    // The screen of a page once it has been made.
    TFrame* Screen(int32_t pageId) const;
    TUploadScreen* UploadScreen() const { return upload_.data(); }
    TPKernelForm* ProviderForm() const;
    TPicPreview* PicPreview() const;
    TUpsellingForm* UpsellingForm() const;
    // The tour window while it is up (page 40).
    TAppTourForm* TourForm() const;
    // The dialog window of a page once it has been made (27, 30, 9, 10).
    TDialogForm* PageDialog(int32_t pageId) const;
    TAppNotifyHandler& Notify() { return notify_; }

    // The message box of the application object and the info-box handler.
    int ShowMessageBox(const std::string& title, const std::string& text, uint8_t textMode, uint8_t kind,
                       const std::vector<TAppMsgDlgBtn>& buttons, int32_t width, int32_t height, int32_t reserved,
                       bool scrollable);
    int DoShowInfoBox(QObject* sender, const std::string& text, const std::string& title, uint8_t kind,
                      const std::vector<TAppMsgDlgBtn>& buttons);
    // Busy: the main window, or the topmost modal window, takes no input.
    void EnableForProgress(bool busy);
    std::string TakePendingFolder();

    intptr_t WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

    bool FormCloseQuery();
    void FormClose();
    // The desktop session ends (a log-out or shut-down sends TERM, a closed terminal HUP):
    // nobody answers a question any more. The current screen and the cart keep what they
    // can without one, message boxes are answered at once, windows over this one close as
    // cancelled, and the window closes without its questions; the program's loops then end
    // (the caller's part), and it ends as after "Schließen". A second call does nothing.
    void EndSession();
    bool EndingSession() const { return endingSession_; }
    void OverviewButtonClick();
    void CartButtonClick();
    void PricelistButtonClick();
    void SettingsButtonClick();
    void HelpButtonClick();
    void UpdateButtonClick();
    void IntroButtonClick();
    void WebsiteButtonClick();
    void OrganizingButtonClick();
    void CloseButtonClick();
    void OnAppActivate();
    void OnAppDeActivate();

    // Asks whether the window may close while the order road runs (an upload, a request);
    // empty: it may.
    std::function<bool(bool uploading)> QueryCloseWhileOrdering;
    // Asks whether the cart may be closed (save question); empty: it may.
    std::function<bool()> QuerySaveCartOnClose;
    // Runs the manual online update; empty: the update is not available.
    std::function<void()> RunManualUpdate;
    // At the end of a session: keeps the cart without a question; true when that left an
    // auto-save copy for the next start. Empty: nothing to keep.
    std::function<bool()> SaveCartForSessionEnd;
    // At the end of a session, after the screen and the cart: whether each left an
    // auto-save copy for the next start.
    std::function<void(bool screenCopyKept, bool cartCopyKept)> SessionEnded;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    TXVButton* MakeButton(const char* name, int captionId, const char* picture, int left);
    void UpdateButtons();
    void AppStatus(uintptr_t kind);
    void RestorePlacement();
    void StorePlacement();
    std::string Setting(const char* name) const;
    void DefaultCancel();
    // The page's frame in its dialog, made once and kept; false without a frame.
    bool ShowKeptDialog(int32_t pageId, bool modal, bool sizeable, const std::vector<std::string>& arguments,
                        const std::function<void(TDialogForm*)>& beforeShow = {});
    // Over a modal window the help is that window's child, so that it takes input.
    void PlaceHelpDialog(TDialogForm* form);
    // The page's frame in a new dialog, modal, freed afterwards; false without a frame.
    bool ShowNewDialog(int32_t pageId, const std::vector<std::string>& arguments);
    // Pages 27 and 30: "Open" shows the kept dialog modally, "Close" closes it.
    bool OpenOrCloseDialog(int32_t pageId, const std::vector<std::string>& arguments, bool freeFrame);
    void ShowProductPage(int32_t pageId, const std::vector<std::string>& arguments, bool& refused,
                         const std::function<void(int32_t)>& show);
    void OpenPhotoBookPage(const std::vector<std::string>& arguments, bool& refused);
    void OverviewNotice();
    void ClosePicPreview();

    TAppNavigation& nav_;
    const TAppSettings* settings_;
    TRegConfiguration* configuration_;
    TAppNotifyHandler notify_;
    std::map<int32_t, QPointer<TFrame>> screens_;
    QPointer<TUploadScreen> upload_;
    std::map<int32_t, QPointer<TDialogForm>> dialogs_;
    QPointer<TPKernelForm> provider_;
    QPointer<TPicPreview> preview_;
    QPointer<TUpsellingForm> upselling_;
    QPointer<TAppTourForm> tour_;
    QPointer<QObject> helpKeeper_;  // gives the help back to the desktop when its modal owner goes
    std::string pendingFolder_;
    bool ownOpenUrl_ = false;  // the navigation's callbacks this window set
    bool ownSetting_ = false;
    bool xnfShown_ = false;  // the start screen shows an XNF page, not a document
    bool endingSession_ = false;
};
