#pragma once
// The one channel through which any thread reports progress and upload status to
// the main window, and through which code without a window shows the message box.
#include "core/UVOErrors.h"
#include "platform/base/Types.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QObject;
class QWidget;

inline constexpr uint32_t WM_AppStatus = 1224;  // wParam: status kind 0, 1, 2
inline constexpr uint32_t WM_AppNotify = 1225;  // wParam: bits of a float fraction, lParam: code

// A cancel handler, called with the control that asked.
using TCancelHandler = std::function<void(QObject* sender)>;

// The upload status; one process-wide slot holds the last one.
struct TAppStatusRecord {
    float CurrentFileFraction = 0;
    float TotalFraction = 0;
    std::string FileName;  // at most 255 characters
    uint64_t TotalBytes = 0;  // of every file of the order
    int32_t FileCount = 0;
    int32_t FileIndex = 0;
    TCancelHandler Cancel;  // kind 2 only
};

struct TAppNotifyData {
    std::string Text;  // at most 255 characters
    TCancelHandler Cancel;
};

// Notification codes of WM_AppNotify: the kind of each notice. Only Cancelled
// (the user's cancel, or the order interface cancelling its requests) sets the
// application's cancel flag; the fraction is a progress value and nothing else
// (negative: none).
namespace AppNotify {
inline constexpr uint8_t Progress = 0, Done = 1, Cancelled = 2, Server = 3, Calculate = 4, CalculateCancel = 5,
                         CartCopy = 8, Scan = 9, ScanDone = 10;
}

void SetAppStatusWindow(platform::WindowHandle handle);
void SetAppNotifyWindow(platform::WindowHandle handle);

// Stores the record and posts WM_AppStatus; never waits. Any thread.
void PostAppStatus(uint8_t kind, const TAppStatusRecord& status);
TAppStatusRecord GetAppStatus();

// Stores text (cut to 255 characters) and cancel, then sends WM_AppNotify on the
// main thread (handled before it returns) or posts it from any other thread.
void NotifyApp(uint8_t code, const std::string& text = "", float fraction = -1, TCancelHandler cancel = {});
TAppNotifyData GetAppNotifyData();
// Makes every notification sent so far stale: one a worker posted before this call and
// that has not been handled yet no longer opens the progress window (main thread).
void EndPendingNotifications();

// The fraction carried in wParam.
uintptr_t FractionToWParam(float fraction);
float WParamToFraction(uintptr_t wParam);

using TInfoBoxHandler = std::function<int(QObject* sender, const std::string& text, const std::string& title,
                                          uint8_t kind, const std::vector<TAppMsgDlgBtn>& buttons)>;
void SetInfoBoxHandler(TInfoBoxHandler handler);
// The registered handler's answer; 0 without one.
int ShowInfoBox(QObject* sender, const std::string& text, const std::string& title, uint8_t kind,
                const std::vector<TAppMsgDlgBtn>& buttons);

// Routes the error dialog (1398) to a handler that runs on the main thread while
// the asking thread waits; requests to a window that is gone answer 0.
using TErrorDialogHandler = std::function<int(int32_t code, const TErrorMsgParams& params)>;
void InstallErrorDialogHandler(TErrorDialogHandler handler);

// Passes the HTTP client's upload status on as WM_AppStatus.
void ConnectUploadStatus();
// Lets the order engine reach NotifyApp and PostAppStatus.
void ConnectOrderNotifications();

// A rectangle as the class library keeps one: Right and Bottom lie just past the area.
struct TBoundsRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
    int32_t Width() const { return Right - Left; }
    int32_t Height() const { return Bottom - Top; }
    bool operator==(const TBoundsRect&) const = default;
};

// The union of the bounds of the panel's visible children (0,0,0,0 when none is
// visible), its Left reduced by marginX and its Top by marginY. A panel without
// any child gives 0,0,0,0 without the margins.
TBoundsRect GetContentsBounds(const QWidget* panel, int32_t marginX, int32_t marginY);
// Moves every child of the panel, visible or not, so that the bounds come to the
// panel's left (top) edge, or to its middle on a centred axis.
void ShiftPanelContents(QWidget* panel, const TBoundsRect& bounds, bool centerHorizontally, bool centerVertically);
// GetContentsBounds, then ShiftPanelContents centred on both axes.
void CenterPanelContents(QWidget* panel, int32_t marginX, int32_t marginY);

// A copy of the control (every control of the skinned set can copy itself: its
// properties and Tag), parented to newParent; any other control raises.
QWidget* CloneComponent(const QWidget* instance, QWidget* newParent);
// The end of the control's chain of parents; a control without a parent is its own top.
QWidget* GetTopParent(QWidget* control);
QWidget* ParentOf(QWidget* control);
// The control itself when it is a T (or derived from one), else its nearest parent
// that is; nullptr when there is none or control is nullptr.
template <class T>
T* FindParentOfClass(QWidget* control) {
    for (; control; control = ParentOf(control))
        if (auto* found = dynamic_cast<T*>(control))
            return found;
    return nullptr;
}
