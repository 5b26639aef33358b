/*
 * Shows the start-up picture until a deadline has passed, then gives way to the main window. The
 * constructor starts the timer at once, but its ticks do nothing while Tag is 0. Once Tag holds a
 * tick such as SplashDeadline computes, the first timer call at or after it enables MainWindow,
 * hides the form and schedules its deletion.
 */
#include "app/windows/Splash.h"

#include "app/Application.h"
#include "core/DebugUtils.h"
#include "core/ResStrings.h"
#include "core/UVOErrors.h"
#include "platform/process/Process.h"
#include "ui/XVForms.h"
#include "ui/XVImage.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <algorithm>

uint64_t SplashDeadline(uint64_t startTick, uint64_t nowTick, int64_t minSplashTime,
                        int64_t minSplashOverlap) {
    const uint64_t byStart = startTick + static_cast<uint64_t>(std::max<int64_t>(minSplashTime, 0));
    const uint64_t byEnd = nowTick + static_cast<uint64_t>(std::max<int64_t>(minSplashOverlap, 0));
    // The later limit wins: start 1000, now 4000, minimum 2000 and overlap 500 give 3000 and 4500,
    // so 4500; with now at 1200 it is 3000 against 1700, so 3000.
    return std::max<uint64_t>({byStart, byEnd, 1});
}

TSplashForm::TSplashForm(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName("SplashForm");
    SetFormClassName(this, "TSplashForm");
    setWindowTitle(QString::fromStdString(ResString(62000)));
    QFont font("Arial");
    font.setPixelSize(13);
    setFont(font);
    resize(406, 226);
    LinkToResources(this);

    SplashImage = new TXVImage(this);
    SplashImage->setObjectName("SplashImage");
    SplashImage->setGeometry(0, 0, 406, 226);
    SplashImage->SetAutoSize(true);
    SplashImage->SetResourceID("Misc/splash.png");

    StepLabel = new TXVLabel(this);
    StepLabel->setObjectName("StepLabel");
    StepLabel->move(14, 193);
    StepLabel->SetStyle("Standard");
    StepLabel->SetTransparent(true);
    StepLabel->SetColor(clWhite);
    TXVFont labelFont = StepLabel->LabelFont();
    labelFont.Color = clWhite;
    StepLabel->SetLabelFont(labelFont);
    StepLabel->SetCaption(ResString(62009));
    StepLabel->setVisible(false);

    SplashTimer = new QTimer(this);
    SplashTimer->setObjectName("SplashTimer");
    SplashTimer->setInterval(50);
    QObject::connect(SplashTimer, &QTimer::timeout, this, [this] { SplashTimerTimer(); });
    SplashTimer->start();

    TFormConfig::ApplyFormConfig(this, 0);
    // Runs last because it takes the window size from the picture, which must have been loaded and
    // configured by then.
    FormCreate();
}

void TSplashForm::FormCreate() {
    resize(SplashImage->width(), SplashImage->height());
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

void TSplashForm::SplashTimerTimer() {
    try {
        if (Tag == 0 || platform::process::GetTickCount64() < Tag)
            return;
        SplashTimer->stop();
        if (MainWindow)
            MainWindow->setEnabled(true);
        hide();
        // Deletion waits for the event loop, since this code still runs inside a signal of the
        // form's own timer.
        deleteLater();
    } catch (const std::exception& e) {
        TUVOError error;
        ExceptionToError(e, "FrmSplash.TSplashForm.SplashTimerTimer", error);
    }
}

// The timer's way out is hide(), which sends no close event and so is not blocked here.
void TSplashForm::closeEvent(QCloseEvent* event) { event->ignore(); }

void TSplashForm::mousePressEvent(QMouseEvent*) {}
