#pragma once
// The progress window with its modes, and the main window's answer to WM_AppNotify.
#include "app/FormUtils.h"

#include <QDialog>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QImage>
#include <QTimer>
#include <QWidget>

class QBuffer;
class QMovie;
class TAppSettings;
class TXVButton;
class TXVGauge;
class TXVHtmlViewer;
class TXVLabel;
class TXVPanel;

// The file-copy animation: the frames of the strip picture "Animations/FileCopy.png"
// (StopFrame frames side by side) from the resource manager, played in a loop.
class TFileCopyAnimation : public QWidget {
public:
    explicit TFileCopyAnimation(QWidget* parent = nullptr);
    void SetActive(bool active);
    bool Active() const { return timer_.isActive(); }
    int Frame() const { return frame_; }  // 0 .. StopFrame - 1
    int StopFrame = 31;
    static constexpr int FrameInterval = 60;  // milliseconds

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage strip_;
    QTimer timer_;
    int frame_ = 0;
};

class TProgressForm : public QDialog {
public:
    explicit TProgressForm(QWidget* parent = nullptr, const TAppSettings* settings = nullptr);
    ~TProgressForm() override;

    // Takes text and cancel from the notification slot, then SetMode.
    void SetModeFromNotify(uint8_t mode);
    void SetMode(uint8_t mode);
    // Gauge position: fraction x 100, rounded.
    void SetProgress(float fraction);
    void CancelButtonClick();
    // Whether the window stays above the others; a visible window stays visible.
    void SetStayOnTop(bool onTop);
    bool StaysOnTop() const;

    // Runs when the window has no cancel handler (the application's default cancel).
    std::function<void()> DefaultCancel;
    // "Wiederholen" of the notice that the lab does not answer: the request is cut
    // and sent again.
    std::function<void()> RetryStalled;
    void RetryButtonClick();
    // While the window waits for the server (mode 3): whether the notice shows, and
    // the check the timer makes every second (silence: NetworkSilenceMs()). Once
    // offered, "Wiederholen" stays until the request is over or chosen; when the line
    // moves again only the notice goes.
    bool NoAnswerShown() const { return noAnswerShown_; }
    void CheckSilence(int64_t silenceMs);
    // The silence after which the customer is told (and offered to try again).
    static constexpr int64_t NoAnswerNoticeMs = 15000;

    TXVPanel* BackgroundPanel = nullptr;
    TXVButton* HeaderButton = nullptr;
    TXVLabel* DescriptionLabel = nullptr;
    TXVGauge* Gauge = nullptr;
    TXVButton* CancelButton = nullptr;
    TXVButton* RetryButton = nullptr;
    TFileCopyAnimation* Animate = nullptr;
    QWidget* NetProgressPanel = nullptr;
    TXVHtmlViewer* Animation = nullptr;
    std::string Text;
    uint8_t Mode = 0;
    TCancelHandler Cancel;

protected:
    void closeEvent(QCloseEvent* event) override;  // the user cannot close it
    void reject() override;
    void showEvent(QShowEvent* event) override;

private:
    void HideAll();
    void ShowCommAnimation();
    void ClearAnimation();
    int LabelTop(const char* key, int defaultTop) const;
    std::string TextOr(int id) const;
    const TAppSettings* settings_;
    bool cursorSaved_ = false;  // the screen cursor in use at show time is pushed
    bool restyling_ = false;
    QMovie* commMovie_ = nullptr;
    QBuffer* commData_ = nullptr;
    void PlaceButtons();
    void ShowNoAnswer(bool shown);
    void OfferRetry(bool offered);
    QTimer* silenceTimer_ = nullptr;
    bool noAnswerShown_ = false;
    std::string waitingText_;  // the description the notice replaces
};

// The progress window while one exists (nullptr when none).
TProgressForm* ExistingProgressForm();

// For its lifetime a visible progress window does not stay on top, so that a
// box shown meanwhile is not hidden behind it; restored afterwards.
class TProgressOnTopPause {
public:
    TProgressOnTopPause();
    ~TProgressOnTopPause();
    TProgressOnTopPause(const TProgressOnTopPause&) = delete;
    TProgressOnTopPause& operator=(const TProgressOnTopPause&) = delete;

private:
    QPointer<TProgressForm> form_;
    bool wasOnTop_ = false;
};

// What the main window does with WM_AppNotify: creates, switches, fills and frees
// the progress window, and disables the input window while it is up.
class TAppNotifyHandler {
public:
    explicit TAppNotifyHandler(QWidget* mainWindow);
    ~TAppNotifyHandler();

    intptr_t HandleAppNotify(uintptr_t wParam, intptr_t lParam);

    TProgressForm* ProgressForm() const { return progress_.data(); }
    // Sets the application's cancel flag (a Cancelled notice, never a Done or ScanDone).
    std::function<void()> SetCancelFlag;
    std::function<void()> DefaultCancel;
    std::function<void()> RetryStalled;
    const TAppSettings* Settings = nullptr;

private:
    void EnableInputWindow(bool enabled);
    void ShowDelayed();
    QPointer<QWidget> main_;
    std::vector<QPointer<QWidget>> disabled_;  // the input windows disabled for the work
    QPointer<QWidget> focus_;  // what had the keyboard before the work disabled its window
    QPointer<TProgressForm> progress_;
    std::unique_ptr<QTimer> delay_;
    uint64_t scanTick_ = 0;
};
