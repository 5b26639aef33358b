#pragma once
// The upload screen: shown over the main window while an online order's
// pictures go to the lab. It shows the current picture with its own progress,
// the progress of all pictures, "n / m", the transfer rate and the estimated
// remaining time, and offers the upload's cancel. The figures come from the
// application status that the upload posts; the main window shows the screen
// on status 2, refreshes it on 0 and frees it on 1.
#include "app/FormUtils.h"
#include "app/MainWindow.h"
#include "ui/XVStdCtrls.h"

#include <QColor>
#include <QImage>
#include <QWidget>

#include <array>
#include <cstdint>
#include <string>

class QTimer;
class TXVButton;
class TXVLabel;
class TXVPanel;

// A plain bar gauge in one colour, without text.
class TUploadGauge : public QWidget {
public:
    explicit TUploadGauge(QWidget* parent = nullptr);
    void SetProgress(int percent);  // clamped to 0..100
    int Progress() const { return progress_; }
    QColor ForeColor{216, 0, 21};

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int progress_ = 0;
};

// The current picture: fitted into its box, centred on silver.
class TUploadThumbnail : public QWidget {
public:
    explicit TUploadThumbnail(QWidget* parent = nullptr);
    void SetPicture(const QImage& picture);
    const QImage& Picture() const { return picture_; }
    QColor BackColor{192, 192, 192};

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage picture_;
};

// The rate and remaining-time rules of the screen, on their own for the tests.
namespace uploadcalc {
// Bytes per millisecond between two samples, rounded half up to one decimal.
double Rate(float fraction, float oldestFraction, uint64_t totalBytes, uint64_t elapsedMs, uint64_t oldestElapsedMs);
// "12.5 KB/s" with the platform's decimal separator; no decimals for a whole number.
std::string RateText(double rate);
// "-" below 10 s, else the minutes (" min") or seconds (" sek") left at the average rate.
std::string RemainingText(uint64_t elapsedMs, float fraction, uint64_t totalBytes);
}  // namespace uploadcalc

class TUploadFrame : public TUploadScreen {
public:
    explicit TUploadFrame(QWidget* parent = nullptr);

    void RefreshStatus(const TAppStatusRecord& status) override { UpdateProgress(0, status); }
    // Mode 2 (shown) takes the cancel method as well.
    void UpdateProgress(int mode, const TAppStatusRecord& status);
    // One tick of the 1000 ms timer, `elapsedMs` after the screen was made.
    void Tick(uint64_t elapsedMs);
    // The check each tick makes of the line (silence: NetworkSilenceMs()): after the
    // progress window's NoAnswerNoticeMs the screen says that the lab does not answer
    // and offers "Wiederholen" beside "Abbrechen".
    // Once offered, "Wiederholen" stays when the line moves again; only the notice goes.
    void CheckSilence(int64_t silenceMs);
    bool NoAnswerShown() const { return noAnswerShown_; }
    bool RetryOffered() const;

    TXVPanel* ContentPanel = nullptr;
    TXVLabel* TitleLabel = nullptr;
    TXVLabel* InfoLabel = nullptr;
    TUploadThumbnail* UploadImage = nullptr;
    TXVLabel* ImageCaption = nullptr;
    TUploadGauge* ImageProgress = nullptr;
    TXVLabel* ImageProgressLabel = nullptr;
    TXVLabel* TotalCaption = nullptr;
    TUploadGauge* TotalProgress = nullptr;
    TXVLabel* SpeedCaption = nullptr;
    TXVLabel* SpeedLabel = nullptr;
    TXVLabel* TimeCaption = nullptr;
    TXVLabel* TimeLabel = nullptr;
    TXVCheckBox* AutoDisconnectCheck = nullptr;
    TXVButton* CancelUploadButton = nullptr;
    TXVLabel* NoAnswerLabel = nullptr;
    TXVButton* RetryUploadButton = nullptr;
    QTimer* Timer1 = nullptr;

    // The file whose thumbnail is shown.
    const std::string& ShownFile() const { return shownFile_; }

private:
    void CancelClicked();
    void RetryClicked();
    void ShowNoAnswer(bool shown);
    void OfferRetry(bool offered);

    QPoint cancelPos_;
    bool noAnswerShown_ = false;
    uint64_t startTick_ = 0;
    std::string shownFile_;
    float totalFraction_ = 0;
    uint64_t totalBytes_ = 0;
    std::array<uint64_t, 11> sampleTimes_{};
    std::array<float, 11> sampleFractions_{};
};

// Registers the screen with the main window (SetUploadScreenFactory).
void RegisterUploadScreen();
