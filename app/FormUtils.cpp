#include "app/FormUtils.h"

#include "core/SysUtils.h"
#include "ordering/AppHooks.h"
#include "ordering/HttpClient.h"
#include "platform/messages/Messages.h"
#include "ui/XVLayout.h"

#include <QCoreApplication>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace {
std::atomic<platform::WindowHandle> statusWindow{0};
std::atomic<platform::WindowHandle> notifyWindow{0};
// Both record slots are written and read whole under this lock, so the main
// thread never sees a record half written by a worker.
std::mutex recordLock;
TAppStatusRecord statusSlot;
TAppNotifyData notifySlot;
std::mutex handlerLock;
TInfoBoxHandler infoBoxHandler;
bool processingEvents = false;
// Every notification gets a number when it is made. The main thread serves a worker's
// synchronous calls (such as the end of an order request, which reports "done") before the
// notifications it posted earlier; those older than the last "done" are dropped, so a stale
// "server" notice cannot open a progress window after its work has ended.
std::atomic<uint64_t> notifyCount{0};
uint64_t lastDone = 0;  // main thread only
uint64_t lastScanDone = 0;  // main thread only: a scan's notices from before its end are stale

std::string Cut255(const std::string& text) { return text.size() > 255 ? text.substr(0, 255) : text; }
}  // namespace

void SetAppStatusWindow(platform::WindowHandle handle) { statusWindow = handle; }
void SetAppNotifyWindow(platform::WindowHandle handle) { notifyWindow = handle; }

void PostAppStatus(uint8_t kind, const TAppStatusRecord& status) {
    {
        std::lock_guard lock(recordLock);
        // The upload's cancel comes with the record that shows the screen (kind 2); the
        // progress records after it carry none. One of them may replace that record before
        // the main window reads it, and the screen keeps the cancel it is shown with: so a
        // progress record keeps the cancel of the record it replaces.
        TCancelHandler cancel = kind == 0 && !status.Cancel ? statusSlot.Cancel : status.Cancel;
        statusSlot = status;
        statusSlot.FileName = Cut255(status.FileName);
        statusSlot.Cancel = std::move(cancel);
    }
    if (const auto window = statusWindow.load())
        platform::messages::PostMessage(window, WM_AppStatus, kind, 0);
}

TAppStatusRecord GetAppStatus() {
    std::lock_guard lock(recordLock);
    return statusSlot;
}

uintptr_t FractionToWParam(float fraction) {
    uint32_t bits;
    std::memcpy(&bits, &fraction, sizeof bits);
    return bits;
}

float WParamToFraction(uintptr_t wParam) {
    const auto bits = uint32_t(wParam);
    float fraction;
    std::memcpy(&fraction, &bits, sizeof fraction);
    return fraction;
}

void NotifyApp(uint8_t code, const std::string& text, float fraction, TCancelHandler cancel) {
    {
        std::lock_guard lock(recordLock);
        notifySlot.Text = Cut255(text);
        notifySlot.Cancel = std::move(cancel);
    }
    const auto window = notifyWindow.load();
    const uint64_t number = ++notifyCount;
    const bool done = code == AppNotify::Done || code == AppNotify::Cancelled;
    const bool scanDone = code == AppNotify::ScanDone;
    if (!platform::messages::IsMainThread()) {
        if (window && platform::messages::IsWindow(window))
            platform::messages::PostToMainThread([=] {
                if (done)
                    lastDone = std::max(lastDone, number);
                else if (number < lastDone)
                    return;
                if (scanDone)
                    lastScanDone = std::max(lastScanDone, number);
                else if (code == AppNotify::Scan && number < lastScanDone)
                    return;
                platform::messages::SendMessage(window, WM_AppNotify, FractionToWParam(fraction), code);
            });
        return;
    }
    if (done)
        lastDone = number;
    if (scanDone)
        lastScanDone = number;
    if (window)
        platform::messages::SendMessage(window, WM_AppNotify, FractionToWParam(fraction), code);
    // Lets the progress window repaint during long loops on the main thread,
    // without user input and never re-entered.
    if (QCoreApplication::instance() && !processingEvents) {
        processingEvents = true;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        processingEvents = false;
    }
}

// The next number (notifyCount + 1) is the first one that counts again.
void EndPendingNotifications() { lastDone = std::max(lastDone, notifyCount.load() + 1); }

TAppNotifyData GetAppNotifyData() {
    std::lock_guard lock(recordLock);
    return notifySlot;
}

void SetInfoBoxHandler(TInfoBoxHandler handler) {
    std::lock_guard lock(handlerLock);
    infoBoxHandler = std::move(handler);
}

int ShowInfoBox(QObject* sender, const std::string& text, const std::string& title, uint8_t kind,
                const std::vector<TAppMsgDlgBtn>& buttons) {
    TInfoBoxHandler handler;
    {
        std::lock_guard lock(handlerLock);
        handler = infoBoxHandler;
    }
    return handler ? handler(sender, text, title, kind, buttons) : 0;
}

void InstallErrorDialogHandler(TErrorDialogHandler handler) {
    if (!handler) {
        SetErrorDialogSender({});
        return;
    }
    SetErrorDialogSender([handler](platform::WindowHandle window, int32_t code, const TErrorMsgParams& params) {
        int result = 0;
        platform::messages::RunOnMainThread([&] {
            if (platform::messages::IsWindow(window))
                result = handler(code, params);
        });
        return result;
    });
}

void ConnectUploadStatus() {
    GetINA().SetStatusPoster([](uint8_t kind, const TUploadStatus& status) {
        TAppStatusRecord record;
        record.CurrentFileFraction = status.CurrentFileFraction;
        record.TotalFraction = status.TotalFraction;
        record.FileName = status.FileName;
        record.TotalBytes = status.TotalBytes;
        record.FileCount = int32_t(status.FileCount);
        record.FileIndex = int32_t(status.FileIndex);
        PostAppStatus(kind, record);
    });
}

namespace {
TCancelHandler ToCancelHandler(const TOrderCancel& cancel) {
    if (!cancel)
        return {};
    return [cancel](QObject*) { cancel(); };
}
}  // namespace

void ConnectOrderNotifications() {
    SetNotifyAppHook([](uint8_t code, const std::string& text, float fraction, const TOrderCancel& cancel) {
        NotifyApp(code, text, fraction, ToCancelHandler(cancel));
    });
    SetAppStatusHook([](uint8_t kind, const TUploadStatus& status, const TOrderCancel& cancel) {
        TAppStatusRecord record;
        record.CurrentFileFraction = status.CurrentFileFraction;
        record.TotalFraction = status.TotalFraction;
        record.FileName = status.FileName;
        record.TotalBytes = status.TotalBytes;
        record.FileCount = int32_t(status.FileCount);
        record.FileIndex = int32_t(status.FileIndex);
        record.Cancel = ToCancelHandler(cancel);
        PostAppStatus(kind, record);
    });
}

TBoundsRect GetContentsBounds(const QWidget* panel, int32_t marginX, int32_t marginY) {
    TBoundsRect bounds;
    if (!panel)
        return bounds;
    const QList<QWidget*> children = panel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    if (children.isEmpty())
        return bounds;
    bool any = false;
    for (const QWidget* child : children) {
        if (child->isHidden() || child->isWindow())
            continue;
        const QRect g = child->geometry();
        const TBoundsRect r{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
        if (!any) {
            bounds = r;
            any = true;
        } else {
            bounds.Left = std::min(bounds.Left, r.Left);
            bounds.Top = std::min(bounds.Top, r.Top);
            bounds.Right = std::max(bounds.Right, r.Right);
            bounds.Bottom = std::max(bounds.Bottom, r.Bottom);
        }
    }
    bounds.Left -= marginX;
    bounds.Top -= marginY;
    return bounds;
}

void ShiftPanelContents(QWidget* panel, const TBoundsRect& bounds, bool centerHorizontally, bool centerVertically) {
    if (!panel)
        return;
    // Integer division rounds toward zero, as the class library's div does.
    const int32_t dx = centerHorizontally ? (panel->width() - bounds.Width()) / 2 - bounds.Left : -bounds.Left;
    const int32_t dy = centerVertically ? (panel->height() - bounds.Height()) / 2 - bounds.Top : -bounds.Top;
    if (dx == 0 && dy == 0)
        return;
    for (QWidget* child : panel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child->isWindow())
            continue;
        SetControlBounds(child, child->geometry().translated(dx, dy));
    }
}

void CenterPanelContents(QWidget* panel, int32_t marginX, int32_t marginY) {
    ShiftPanelContents(panel, GetContentsBounds(panel, marginX, marginY), true, true);
}

QWidget* CloneComponent(const QWidget* instance, QWidget* newParent) {
    QWidget* copy = CloneControl(instance, newParent);
    if (!copy)
        throw Exception("The control \"" + (instance ? instance->objectName().toStdString() : std::string()) +
                        "\" cannot be copied");
    copy->setProperty("Tag", instance->property("Tag"));
    return copy;
}

QWidget* ParentOf(QWidget* control) { return control ? control->parentWidget() : nullptr; }

QWidget* GetTopParent(QWidget* control) {
    while (QWidget* parent = ParentOf(control))
        control = parent;
    return control;
}
