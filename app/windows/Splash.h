#pragma once
// The splash window shown during start-up.
#include <QWidget>

#include <cstdint>

class QTimer;
class TXVImage;
class TXVLabel;

// The tick after which the splash closes: at least minSplashTime after the start
// and minSplashOverlap beyond the end of start-up. 64-bit steady ticks (never wrap);
// negative settings count as 0. Never 0, which means "no deadline yet".
uint64_t SplashDeadline(uint64_t startTick, uint64_t nowTick, int64_t minSplashTime,
                        int64_t minSplashOverlap);

class TSplashForm : public QWidget {
public:
    explicit TSplashForm(QWidget* parent = nullptr);

    // The deadline tick (0: none yet); the timer checks it every 50 ms.
    uint64_t Tag = 0;
    // Enabled when the splash closes itself.
    QWidget* MainWindow = nullptr;

    // The picture "Misc/splash.png" from the resources, sized to it.
    TXVImage* SplashImage = nullptr;
    // The start-up step texts; hidden unless the form configuration or the design shows it.
    TXVLabel* StepLabel = nullptr;
    QTimer* SplashTimer = nullptr;

    void FormCreate();
    void SplashTimerTimer();

protected:
    void closeEvent(QCloseEvent* event) override;  // the user cannot close the splash
    void mousePressEvent(QMouseEvent* event) override;
};
