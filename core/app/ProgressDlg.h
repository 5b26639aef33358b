#pragma once
// The progress window with its modes, and the main window's answer to WM_AppNotify.
#include "core/app/FormUtils.h"

#include <QDialog>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QLabel;
class QProgressBar;
class QTextBrowser;
class QTimer;
class TAppSettings;
class TXVButton;
class TXVPanel;

class TProgressForm : public QDialog {
public:
    explicit TProgressForm(QWidget* parent = nullptr, const TAppSettings* settings = nullptr);

    // Takes text and cancel from the notification slot, then SetMode.
    void SetModeFromNotify(uint8_t mode);
    void SetMode(uint8_t mode);
    // Gauge position: fraction x 100, rounded.
    void SetProgress(float fraction);
    void CancelButtonClick();

    // Runs when the window has no cancel handler (the application's default cancel).
    std::function<void()> DefaultCancel;

    TXVPanel* BackgroundPanel = nullptr;
    TXVButton* HeaderButton = nullptr;
    QLabel* DescriptionLabel = nullptr;
    QProgressBar* Gauge = nullptr;
    TXVButton* CancelButton = nullptr;
    QLabel* Animate = nullptr;
    QWidget* NetProgressPanel = nullptr;
    QTextBrowser* Animation = nullptr;
    std::string Text;
    uint8_t Mode = 0;
    TCancelHandler Cancel;

protected:
    void closeEvent(QCloseEvent* event) override;  // the user cannot close it
    void reject() override;
    void showEvent(QShowEvent* event) override;

private:
    void HideAll();
    int LabelTop(const char* key, int defaultTop) const;
    std::string TextOr(int id, const char* builtIn) const;
    const TAppSettings* settings_;
};

// What the main window does with WM_AppNotify: creates, switches, fills and frees
// the progress window, and disables the input window while it is up.
class TAppNotifyHandler {
public:
    explicit TAppNotifyHandler(QWidget* mainWindow);
    ~TAppNotifyHandler();

    intptr_t HandleAppNotify(uintptr_t wParam, intptr_t lParam);

    TProgressForm* ProgressForm() const { return progress_.data(); }
    // Sets the application's cancel flag (code 1 or 10 with a negative fraction).
    std::function<void()> SetCancelFlag;
    std::function<void()> DefaultCancel;
    const TAppSettings* Settings = nullptr;

private:
    void EnableInputWindow(bool enabled);
    void ShowDelayed();
    QPointer<QWidget> main_;
    QPointer<TProgressForm> progress_;
    std::unique_ptr<QTimer> delay_;
    uint64_t scanTick_ = 0;
};
