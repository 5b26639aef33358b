#pragma once
// Screens, the frame protocol and the dispatcher behind commands and page ids.
//
// A screen (TFrame) is a widget with a window handle; it receives the frame
// messages through its one virtual handler WndProc. The navigation object owns
// the command table, the current and previous screen, and ShowFrame, which
// asks the current screen whether it may be left (0x466), activates the new
// one (0x465), applies the new one's form configuration once, and then tells
// the old one it is left (0x46A).
#include "app/Commands.h"
#include "platform/base/Types.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Messages of the frame protocol.
inline constexpr uint32_t WM_FrameActivate = 0x465;      // wParam 0 shown, 3 update, 4 dialog, 5 upload
inline constexpr uint32_t WM_FrameCanLeave = 0x466;      // wParam 1 when closing; answer 0 to allow
inline constexpr uint32_t WM_FrameSelectItem = 0x467;    // wParam: the item to select
inline constexpr uint32_t WM_FrameDeactivate = 0x46A;
inline constexpr uint32_t WM_FramePrintsAdded = 0x46C;
inline constexpr uint32_t WM_LockNavButtons = 0x46D;     // wParam 0 unlock, 1 lock
inline constexpr uint32_t WM_DialogToggle = 0x476;
inline constexpr uint32_t WM_CartButton = 0x47B;         // answer 1 when the screen handled it
inline constexpr uint32_t WM_AppMustClose = 0x47C;
inline constexpr uint32_t WM_StoreListReady = 0x47E;
// The desktop session ends: the current screen keeps what it can without asking; it
// answers 1 when that left an auto-save copy the next start must take up.
inline constexpr uint32_t WM_FrameSessionEnd = 0x4B0;
// A screen may answer an error dialog itself (above 0) when it gets WM_ShowErrorDialog:
// wParam the error code, lParam a const TErrorMsgParams* valid only during the call
// (sent on the main thread only).

// A widget that receives window messages through one virtual handler. The
// handle is valid from construction until destruction; messages to it after
// that are dropped.
class TMessageWidget : public QWidget {
public:
    explicit TMessageWidget(QWidget* parent = nullptr);
    ~TMessageWidget() override;
    platform::WindowHandle Handle() const { return handle_; }

    // Answers a message; the default answers 0.
    virtual intptr_t WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam);

private:
    platform::WindowHandle handle_ = 0;
};

// A screen shown in the main window's client panel.
class TFrame : public TMessageWidget {
public:
    explicit TFrame(QWidget* parent = nullptr) : TMessageWidget(parent) {}
    // The page switcher has shown the screen for the page with these arguments.
    virtual void Open(int32_t pageId, const std::vector<std::string>& arguments) {
        (void)pageId;
        (void)arguments;
    }
    // The start page asks its screen to rebuild its page (0x498).
    virtual void RefreshPage() {}

    // The help topic of the screen: the help opens on it (0: the first page).
    int32_t HelpContext = 0;
};

using TFrameFactory = std::function<TFrame*(QWidget* owner)>;
// The page switcher: page id and argument list.
using TPageSwitcher = std::function<void(int32_t pageId, const std::vector<std::string>& arguments)>;
// Applies a new screen's form configuration (bounds mode 0).
using TFormConfigApplier = std::function<void(QWidget* screen)>;
// Opens an address with the desktop's handler.
using TUrlOpener = std::function<void(const std::string& url)>;

class TAppNavigation {
public:
    TAppNavigation();

    TCommandTable Commands;
    TPageSwitcher NavigateCallback;      // the main window's page switcher
    TFormConfigApplier ApplyFormConfig;  // empty: screens keep their design
    TUrlOpener OpenUrl;
    // Settings read by the dispatcher ("terms_link", "service_description").
    std::function<std::string(const std::string& name)> Setting;
    QPointer<TFrame> CurrentFrame;
    QPointer<TFrame> PreviousFrame;
    // The screen a page switch is showing, from its activation until it is the current one:
    // what its activation posted to itself may arrive in between, from events the activation lets run.
    QPointer<TFrame> ShowingFrame;

    // Parses the command text and navigates to its page; false for an unknown name.
    bool ExecuteCommand(const std::string& text);
    // For a control whose hint is its command (skinned buttons, images, labels and
    // the XNF viewer, which holds a clicked link); others: false.
    bool ExecuteControlCommand(QWidget* control);
    // Handles the pages it owns and passes the rest to the page switcher.
    bool Navigate(int32_t pageId, const std::string& argumentText = {});

    bool CanLeaveCurrentFrame(bool closing);
    void DeactivateCurrentFrame();
    // Shows the screen of the variable (made by the factory on first use) in
    // the panel; nullptr when the current screen refused to be left.
    TFrame* ShowFrame(QWidget* panel, QPointer<TFrame>& screen, const TFrameFactory& factory);

    // Applies the command-line view switches; true when one led to an action.
    // dataFolder is "{Data}" with a trailing "/"; a relative "-D" folder, "-F" list file
    // or picture of that list lies in startFolder (the folder the program was started
    // in; empty: the current folder). A folder that is not there and lines of the list
    // that name no picture are told.
    bool ApplyCommandLine(const std::vector<std::string>& arguments, const std::string& dataFolder,
                          const std::filesystem::path& startFolder = {});
    // Tells the customer of a failure (an error box); empty: only the report log has it.
    std::function<void(const std::string& text)> ShowError;
    // Whether a file of a "-F" list is a picture the program reads; unset: any file is.
    std::function<bool(const std::string& file)> IsPictureFile;
    // Adds the pictures of a "-F" list file to the cart as prints; set by the order subsystem.
    std::function<void(const std::vector<std::string>& pictures)> AddPrintsToCart;
    // The full id of a catalogue group's default variant ("" when the catalogue has no such group);
    // the pictures of a "-F" list for a product go to it.
    std::function<std::string(const std::string& groupId)> DefaultVariantId;
    // Command 8: puts the book the editor handed over into the cart before the order page.
    std::function<void()> IncludePhotobookInCart;
    // Pages 2 and 12: true when it has dealt with the page (asked about the cart's
    // incomplete products and shown the page, or stopped on No); false: shown as usual.
    std::function<bool(int32_t pageId, const std::vector<std::string>& arguments)> NavigateCartPage;

private:
    bool OpenSettingOrSwitch(int32_t pageId, const char* setting, const std::vector<std::string>& arguments);
};

// The process-wide navigation of the application.
TAppNavigation& AppNavigation();
