#pragma once
// Device detection and picture import: the program's side of the device check
// program "dd", the copy of a card's or a camera's pictures into a folder,
// and the small device routines of the folder tree.
//
// TDevCheckHandler (one per process, main thread) has a hidden window that
// the device check program reaches from its own process. In modes 1 and 2 it
// finds "dd" by its window name "Device Check" or starts it from the program
// folder; dd reports each new card (its mount point) or camera (its port) with
// the 520-byte device record, and the handler raises OnDevice, which opens the
// import dialog. The chosen copy runs in TFileCopyThread with the progress
// dialog; when it has made the target folder, OnTargetFolder gets it (the
// folder tree shows it).
#include "core/Threads.h"
#include "pictures/devices/DeviceChangeInfo.h"
#include "platform/base/Types.h"

#include <QPointer>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The device check exchange.
inline constexpr uint32_t WM_DevCheckHandle = 0x40D;     // 1037: the peer's handle in wParam, the program's mode in lParam
inline constexpr uint32_t WM_DevCheckFound = 0x40E;      // 1038: raise OnDevice
inline constexpr uint32_t WM_DevCheckEnd = 0x40F;        // 1039: the program ends
inline constexpr uint32_t WM_DevCheckStartCopy = 0x410;  // 1040: start the stored copy
inline constexpr uint32_t WM_DevCheckPaste = 0x411;      // 1041: paste the clipboard into the target
inline constexpr uint32_t WM_DevCheckCopied = 0x412;     // 1042: the target folder exists

// The window name of the device check program.
inline constexpr const char* DeviceCheckWindowName = "Device Check";

struct TFileCopyInfo {
    std::string TargetFolder;
    std::vector<std::string> Extensions;  // without dot, any case
    int32_t Depth = 99;
    int32_t Flags = 136;  // FOF_FILESONLY | FOF_RENAMEONCOLLISION
    std::string Reserved;
    std::string SourceName;  // filled by the copy thread
};

// What a copy did; also what its closing message tells.
struct TFileCopyResult {
    int Copied = 0;
    int Skipped = 0;
    int Failed = 0;
    bool FileCopy = false;  // files of a card or pasted ones, not a camera's pictures
    // The files of a card that are not taken (not JPEG pictures), below its root:
    // they stay on the card, and the message names them.
    std::vector<std::string> LeftOnCard;
    bool Cancelled = false;
    bool Ended = false;
    std::string Error;  // why it stopped or did not start
};

// The text of the closing message.
std::string CopyResultText(const TFileCopyResult& result);

class TProgressDialog;

class TFileCopyThread : public TUVOThread {
public:
    // The hooks run on the main thread (posted).
    struct Hooks {
        std::function<void(const std::string& folder)> TargetFolder;
        std::function<void(const std::string& text)> Message;
    };
    TFileCopyThread(TFileCopyInfo info, const TDeviceChangeInfo& device, QPointer<QWidget> owner, Hooks hooks,
                    std::vector<std::string> pasteFiles = {});

    const TFileCopyInfo& Info() const { return info_; }
    // After the end: what was done.
    TFileCopyResult Result() const;
    // Stops the copy soon (the program ends).
    void Cancel() { cancel_ = true; }

protected:
    void Execute() override;

private:
    bool Cancelled() const;
    void Tell(const std::string& text);
    void CopyFiles(const std::vector<std::string>& files, const std::string& target, TFileCopyResult& result);
    void CopyCamera(const std::string& target, TFileCopyResult& result);

    TFileCopyInfo info_;
    TDeviceChangeInfo device_;
    QPointer<QWidget> owner_;
    Hooks hooks_;
    std::vector<std::string> pasteFiles_;
    std::atomic<bool> cancel_{false};
    TProgressDialog* dialog_ = nullptr;  // while it runs, this thread only
    mutable std::mutex resultLock_;
    TFileCopyResult result_;
};

// The files of a card to copy: below root down to depth levels, the names
// with one of the extensions (any case), in name order; no link is followed
// and no dot-named file or folder is taken. skipped gets the other files, as
// paths below root.
std::vector<std::string> ListCardFiles(const std::string& root, const std::vector<std::string>& extensions,
                                       int depth, std::vector<std::string>* skipped = nullptr);

class TDevCheckHandler {
public:
    ~TDevCheckHandler();
    TDevCheckHandler(const TDevCheckHandler&) = delete;
    TDevCheckHandler& operator=(const TDevCheckHandler&) = delete;

    // 0 never, 1 while the program runs, 2 always (dd stays after the program).
    void SetMode(int32_t mode);
    int32_t Mode() const { return mode_; }

    void StartCopy(const TFileCopyInfo& info);
    // The last device reported.
    const TDeviceChangeInfo& Device() const { return device_; }
    // As if reported: stored, then OnDevice on the next turn of the event loop.
    void HandleDeviceRecord(const TDeviceChangeInfo& info);
    // The card's volume label (or its folder name), the camera's model; "" for nothing.
    std::string GetDeviceDisplayName() const;

    platform::WindowHandle Handle() const { return window_; }
    // dd's window, once known.
    platform::WindowHandle DevCheckWindow() const { return devCheckWindow_; }
    // dd answered since it was last told the mode: it knows whether it outlives the program.
    bool ModeHeard() const { return modeHeard_; }
    std::shared_ptr<TFileCopyThread> RunningCopy() const { return copy_; }

    // Program end: a running copy is cancelled and waited for (at most limit),
    // dd hears 1039 and, in modes 0 and 1, WM_CLOSE.
    void Shutdown(std::chrono::milliseconds limit = std::chrono::seconds(5));

    std::function<void()> OnDevice;
    // The owner of the progress dialogs (the main window).
    QPointer<QWidget> RequestingWidget;
    // Gets the target folder of a copy (1042); the main window shows it in the folder tree.
    std::function<void(const std::string& folder)> OnTargetFolder;
    // Shows a message of the import; null: a message box over RequestingWidget.
    std::function<void(const std::string& text)> ShowMessage;

    // The device check program; tests point it at the built one.
    static void SetDevCheckProgram(const std::string& path);

private:
    friend TDevCheckHandler* GetDevCheckHandler();
    TDevCheckHandler();
    intptr_t WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam);
    void Connect();
    // Tells dd the mode (whether it outlives the program); its answer makes the mode heard.
    void TellMode();
    bool StartedProgramRuns();
    void Message(const std::string& text);

    TDeviceChangeInfo device_;
    platform::WindowHandle devCheckWindow_ = 0;
    platform::WindowHandle window_ = 0;
    int32_t mode_ = 0;
    bool modeHeard_ = false;
    int startedPid_ = 0;
    std::shared_ptr<TFileCopyThread> copy_;
    TFileCopyInfo copyInfo_;
};

// The handler, made on first use; ExistingDevCheckHandler does not make it.
TDevCheckHandler* GetDevCheckHandler();
TDevCheckHandler* ExistingDevCheckHandler();
void FreeDevCheckHandler();

// The camera of an identifier among the attached ones: its model
// (wantDisplayName) or its port; "" when it is not attached. The identifier
// may carry the folder tree's "<provider>/" before the port.
std::string FindCameraItem(const std::string& deviceName, bool wantDisplayName);

// --- Device routines of the folder tree and the disc recorder -------------------

// The events of the device watch as the device record tells them.
inline constexpr uint32_t DBT_DEVICEARRIVAL = 0x8000;
inline constexpr uint32_t DBT_DEVICEREMOVECOMPLETE = 0x8004;
inline constexpr uint32_t DBT_DEVTYP_VOLUME = 2;
inline constexpr uint32_t DBT_DEVTYP_DEVICEINTERFACE = 5;

// Calls the window's handler with a device record (lParam points to it, valid
// during the call; wParam the event) whenever a drive or a camera comes or
// goes. Returns a handle for UnregisterDeviceNotifications; 0 when it fails.
uintptr_t RegisterDeviceNotifications(platform::WindowHandle window);
void UnregisterDeviceNotifications(uintptr_t handle);
// The message such a window gets.
inline constexpr uint32_t WM_DEVICECHANGE = 0x0219;

// The folder tree's camera items: the shell namespace names a camera
// "/provider/camera/<port>"; these tell whether an item is one and which.
inline constexpr const char* CameraProviderId = "camera";
bool IsCameraFolderItem(const std::vector<std::string>& absoluteId);
std::string GetWiaDeviceIdOfItem(const std::vector<std::string>& absoluteId);
