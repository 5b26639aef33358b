#include "app/GuardedApplication.h"

#include "app/Application.h"
#include "app/windows/MessageBox.h"
#include "core/UVOErrors.h"

#include <QWidget>

#include <exception>

namespace {
constexpr const char* kPlace = "GuardedApplication.TGuardedApplication.HandleException";
}  // namespace

TGuardedApplication::TGuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

void TGuardedApplication::ApplyHintHidePause(QObject* receiver) {
    static const char* const kOwnDuration = "albaroHintHidePause";
    for (auto* widget = qobject_cast<QWidget*>(receiver); widget; widget = widget->parentWidget())
        // A duration a control chose itself stays; one it has from here follows the pause.
        if (widget->toolTipDuration() < 0 || widget->property(kOwnDuration).toBool()) {
            widget->setToolTipDuration(hintHidePause_);
            widget->setProperty(kOwnDuration, true);
        }
}

bool TGuardedApplication::notify(QObject* receiver, QEvent* event) {
    if (event->type() == QEvent::ToolTip)
        ApplyHintHidePause(receiver);
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        TUVOError error;
        ExceptionToError(e, kPlace, error);
        HandleException(e.what());
    } catch (...) {
        TUVOError error;
        CurrentExceptionToError(kPlace, error);
        HandleException(error.Detail);
    }
    return false;
}

void TGuardedApplication::HandleException(const std::string& message) {
    // A handler that fails again while its message is up (a paint under the box)
    // must not stack up boxes.
    if (showing_)
        return;
    showing_ = true;
    try {
        if (ShowException) {
            ShowException(message);
        } else if (TUVOApp* app = GetApp(); app && app->MessageBoxCallback) {
            app->MessageBoxCallback(app->Title, HtmlEscapeText(message), 0, 1, {TAppMsgDlgBtn::bOK}, 0, 0, 0,
                                    false);
        } else {
            ::ShowMessageBox(activeWindow(), "", HtmlEscapeText(message), 0, 1, {TAppMsgDlgBtn::bOK}, 0, 0, 0,
                             false);
        }
    } catch (...) {
        // the box itself failed: the failure stays recorded
    }
    showing_ = false;
}
