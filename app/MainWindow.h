#pragma once
// The program's main window: the button bar across the top and the client
// panel in which the screens are shown one at a time, and the page switcher
// that turns a page id and its arguments into a screen.
//
// Screens of the subsystems register a factory per page id; a page without a
// factory is refused with a report line and leaves the current screen.
#include "app/FormUtils.h"
#include "app/Navigation.h"
#include "app/ProgressWindow.h"

#include <QPointer>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class TAppSettings;
class TDialogForm;
class TPKernelForm;
class TRegConfiguration;
class TXVButton;
class TXVImage;
class TXVPanel;

// Registers the screen of a page; the main window makes it on first use and keeps it.
void RegisterPageFactory(int32_t pageId, TFrameFactory factory);
void UnregisterPageFactory(int32_t pageId);

// Registers the frame of a page shown in a dialog: help 9, settings 10, prices 11,
// product information 17, terms 28, card check code 29, picture import 43, disc backup 49.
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

    // Asks whether the cart may be closed (save question); empty: it may.
    std::function<bool()> QuerySaveCartOnClose;
    // Runs the manual online update; empty: the update is not available.
    std::function<void()> RunManualUpdate;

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
    bool ShowKeptDialog(int32_t pageId, bool modal, bool sizeable, const std::vector<std::string>& arguments);
    // The page's frame in a new dialog, modal, freed afterwards; false without a frame.
    bool ShowNewDialog(int32_t pageId, const std::vector<std::string>& arguments);

    TAppNavigation& nav_;
    const TAppSettings* settings_;
    TRegConfiguration* configuration_;
    TAppNotifyHandler notify_;
    std::map<int32_t, QPointer<TFrame>> screens_;
    QPointer<TUploadScreen> upload_;
    std::map<int32_t, QPointer<TDialogForm>> dialogs_;
    QPointer<TPKernelForm> provider_;
    std::string pendingFolder_;
    bool xnfShown_ = false;  // the start screen shows an XNF page, not a document
};
