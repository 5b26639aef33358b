/*
 * Shows progress of long work and reacts to the notifications that report it. TAppNotifyHandler
 * decodes each notification, creates the form on demand, passes it the mode and fraction, and
 * frees it when a finishing code arrives. The form takes its text and cancel handler from the
 * notification slot and arranges its controls by mode. Scan progress is delayed by a timer so that
 * short scans show no window, and the input window is disabled meanwhile.
 */
#include "core/app/ProgressDlg.h"

#include "core/AppSettings.h"
#include "core/DebugUtils.h"
#include "core/ResStrings.h"
#include "core/app/AppUtils.h"
#include "core/app/UVO_Cls_2_0.h"
#include "platform/process/Process.h"
#include "ui/XVButton.h"
#include "ui/XVCtrls.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QTextBrowser>
#include <QTimer>

#include <cmath>

// Texts of the progress window: 62440 and up.
TProgressForm::TProgressForm(QWidget* parent, const TAppSettings* settings) : QDialog(parent), settings_(settings) {
    if (!settings_ && GetApp())
        settings_ = GetApp()->Settings.get();
    setWindowTitle("Vantogo");
    setWindowFlag(Qt::WindowStaysOnTopHint);
    resize(326, 254);
    BackgroundPanel = new TXVPanel(this);
    BackgroundPanel->SetStyle("ContentBox");
    BackgroundPanel->setGeometry(0, 0, 326, 254);
    HeaderButton = new TXVButton(BackgroundPanel);
    HeaderButton->SetStyle("HeaderDesc");
    HeaderButton->SetCaption(ResString(62440, "Bitte warten..."));
    HeaderButton->SetIndivImageID("ProgressDlg");
    HeaderButton->move(10, 9);
    DescriptionLabel = new QLabel(BackgroundPanel);
    DescriptionLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    DescriptionLabel->setWordWrap(true);
    DescriptionLabel->setGeometry(19, 72, 288, 60);
    Animate = new QLabel(BackgroundPanel);  // the file-copy animation's place
    Animate->setGeometry(100, 60, 126, 60);
    NetProgressPanel = new QWidget(BackgroundPanel);
    NetProgressPanel->setGeometry(13, 50, 300, 100);
    NetProgressPanel->hide();
    Animation = new QTextBrowser(NetProgressPanel);
    Animation->setGeometry(0, 0, 300, 100);
    Animation->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Animation->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Gauge = new QProgressBar(BackgroundPanel);
    Gauge->setTextVisible(false);
    Gauge->setGeometry(13, 180, 300, 16);
    CancelButton = new TXVButton(BackgroundPanel);
    CancelButton->SetStyle("Footer");
    CancelButton->SetCaption(ResString(62403, "Abbrechen"));
    CancelButton->SetIndivImageID("Cancel");
    CancelButton->move(120, 212);
    CancelButton->OnClick = [this](TXVButton*) { CancelButtonClick(); };
}

// Clears the controls that differ between modes; the header and cancel button are left alone. A
// mode that calls this must show its own controls afterwards.
void TProgressForm::HideAll() {
    NetProgressPanel->hide();
    DescriptionLabel->hide();
    Animate->hide();
    Gauge->hide();
}

// The settings can override a label position. Missing, non-numeric or out-of-range values give
// defaultTop; std::stoi stops at the first non-digit, so "160px" still counts as 160.
int TProgressForm::LabelTop(const char* key, int defaultTop) const {
    const std::string value = settings_ ? settings_->Values(key) : std::string();
    if (value.empty())
        return defaultTop;
    try {
        return std::stoi(value);
    } catch (const std::exception&) {
        return defaultTop;
    }
}

std::string TProgressForm::TextOr(int id, const char* builtIn) const {
    return Text.empty() ? ResString(id, builtIn) : Text;
}

// Text and Cancel are stored before SetMode, because it reads Text for the label. Both are
// replaced each time, so an empty text brings back the built-in wording.
void TProgressForm::SetModeFromNotify(uint8_t mode) {
    TAppNotifyData data = GetAppNotifyData();
    Text = data.Text;
    Cancel = std::move(data.Cancel);
    SetMode(mode);
}

void TProgressForm::SetMode(uint8_t mode) {
    // Qt hides a visible window when its flags change, so it has to be shown again;
    // HandleAppNotify checks visibility after setting the mode.
    if (IsDebugMode())
        setWindowFlag(Qt::WindowStaysOnTopHint, false);
    // Undoes the position an earlier mode gave the label. Mode 6 relies on this, since it sets no
    // position itself.
    DescriptionLabel->move(DescriptionLabel->x(), 72);
    DescriptionLabel->resize(308, DescriptionLabel->height());
    Mode = mode;
    // Modes 4 and 5 share one case below and differ only in this button.
    CancelButton->setVisible(mode != 4 && mode != 11);
    const char* cartText =
        "Die ausgewählten Bilder werden in den Warenkorb kopiert. Dieser Vorgang kann je nach Größe und Menge der "
        "Bilder längere Zeit dauern. Bitte haben Sie ein wenig Geduld...";
    auto showLabel = [this](const std::string& text, int top) {
        DescriptionLabel->setText(QString::fromStdString(text).toHtmlEscaped());
        DescriptionLabel->move(DescriptionLabel->x(), top);
        DescriptionLabel->show();
    };
    auto showNet = [this] {
        NetProgressPanel->show();
        Animation->show();
        Animation->setHtml("<img src=\"Animations/Comm.gif\">");
    };
    switch (mode) {
    case 3:
        HideAll();
        showLabel(TextOr(62441, "Derzeit werden Daten mit dem Server ausgetauscht. Bitte haben Sie ein wenig Geduld..."),
                  LabelTop("prgdlg_description_label_net", 160));
        showNet();
        break;
    case 4:
    case 5:
        HideAll();
        Gauge->setRange(0, 100);
        Gauge->show();
        showLabel(TextOr(62442, "Die Bilddaten werden berechnet. Je nach Größe des Bildes und "
                                "Rechnergeschwindigkeit kann dies eine Weile dauern. Bitte haben Sie ein wenig "
                                "Geduld..."),
                  LabelTop("prgdlg_description_label_cal", 70));
        break;
    // Changes the text alone and keeps whichever controls the previous mode left visible.
    case 6:
        DescriptionLabel->setText(QString::fromStdString(TextOr(62443, cartText)).toHtmlEscaped());
        break;
    case 8:
        HideAll();
        showLabel(TextOr(62443, cartText), LabelTop("prgdlg_description_label_cart", 145));
        Animate->show();
        Gauge->setRange(0, 100);
        Gauge->show();
        break;
    // Reads the resource text directly, so a text from the notification is not used in this mode.
    case 11:
        HideAll();
        showLabel(ResString(62444, "Die Bilddaten werden berechnet. Bitte haben sie ein wenig Geduld..."),
                  LabelTop("prgdlg_description_label_cal", 160));
        showNet();
        break;
    default: break;
    }
}

// A fraction of 0.256 becomes 26. Exact halves go to the even number in the default rounding mode,
// so 0.125 gives 12. QProgressBar ignores values outside its range.
void TProgressForm::SetProgress(float fraction) {
    Gauge->setValue(int(std::nearbyint(double(fraction) * 100)));
    update();
}

// The handler from the notification takes precedence over DefaultCancel; with neither set, a click
// does nothing.
void TProgressForm::CancelButtonClick() {
    if (Cancel)
        Cancel(CancelButton);
    else if (DefaultCancel)
        DefaultCancel();
}

void TProgressForm::closeEvent(QCloseEvent* event) {
    // Only the main window ends it, by freeing it when the work is done.
    event->ignore();
}

// QDialog calls this on Escape; the empty body keeps the window open.
void TProgressForm::reject() {}

void TProgressForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The cancel handler receives the button and may disable it, so each showing starts with it
    // usable.
    CancelButton->setEnabled(true);
}

TAppNotifyHandler::TAppNotifyHandler(QWidget* mainWindow) : main_(mainWindow) {}

// The form is created without a parent, so this handler has to free it; the QPointer is null if it
// is already gone.
TAppNotifyHandler::~TAppNotifyHandler() { delete progress_.data(); }

// An open modal form takes the input, so it is switched in place of the main window. Either may be
// missing, in which case nothing happens.
void TAppNotifyHandler::EnableInputWindow(bool enabled) {
    QWidget* top = TopModalForm();
    if (!enabled) {
        if (QWidget* input = top ? top : main_.data())
            input->setEnabled(false);
        return;
    }
    if (top)
        top->setEnabled(true);
    else if (main_)
        main_->setEnabled(true);
}

void TAppNotifyHandler::ShowDelayed() {
    // Also called directly before the timeout, so the pending timer is stopped to avoid a second
    // run.
    if (delay_)
        delay_->stop();
    if (progress_ && !progress_->isVisible()) {
        progress_->show();
        progress_->raise();
    }
    if (main_)
        main_->setEnabled(false);
}

// The low byte of lParam is the code and wParam carries the fraction. A negative fraction leaves
// the gauge alone, but with a finishing code it sets the cancel flag.
intptr_t TAppNotifyHandler::HandleAppNotify(uintptr_t wParam, intptr_t lParam) {
    const float fraction = WParamToFraction(wParam);
    const auto code = uint8_t(lParam);
    if (code == AppNotify::Done || code == AppNotify::ScanDone) {
        WriteReport(code == AppNotify::Done ? "psHide" : "psHideImageViewProgress", "IV");
        scanTick_ = platform::process::GetTickCount64();
        if (progress_) {
            // Without this a pending timeout would still call ShowDelayed and disable the main
            // window after the work has ended.
            if (delay_)
                delay_->stop();
            // Done frees the window in any mode, ScanDone only one in Scan mode. Deleting it nulls
            // the QPointer, so the next mode notification makes a new form.
            if (code == AppNotify::Done || progress_->Mode == AppNotify::Scan) {
                EnableInputWindow(true);
                delete progress_.data();
            }
        }
        if (fraction < 0 && SetCancelFlag)
            SetCancelFlag();
        return 0;
    }
    if (code != AppNotify::Progress) {
        // A visible window keeps its mode: a notification for another mode is dropped together
        // with its fraction.
        if (progress_ && progress_->isVisible() && progress_->Mode != code)
            return 0;
        if (!progress_) {
            progress_ = new TProgressForm(nullptr, Settings);
            // Copied when the form is made; a handler assigned later reaches only the next form.
            progress_->DefaultCancel = DefaultCancel;
        }
        progress_->SetModeFromNotify(code);
        if (code != AppNotify::Scan) {
            if (!progress_->isVisible()) {
                progress_->show();
                EnableInputWindow(false);
            }
        } else {
            if (!delay_) {
                delay_ = std::make_unique<QTimer>();
                delay_->setSingleShot(true);
                QObject::connect(delay_.get(), &QTimer::timeout, [this] { ShowDelayed(); });
            }
            // Starts the wait once per run of the timer, so further scan notifications do not push
            // the showing back.
            if (!delay_->isActive()) {
                scanTick_ = platform::process::GetTickCount64();
                delay_->start(550);
                EnableInputWindow(false);
                progress_->setWindowFlag(Qt::WindowStaysOnTopHint, false);
            }
            // If the scan keeps the event loop from running, the timer cannot fire, so elapsed
            // time is checked as well: started at 1000, a notification at 1600 is 600 ms later and
            // shows the window.
            if (platform::process::GetTickCount64() - scanTick_ > 550)
                ShowDelayed();
        }
    }
    // Progress notifications come straight here and never create a window; without one the
    // fraction is dropped.
    if (fraction >= 0 && progress_)
        progress_->SetProgress(fraction);
    return 0;
}
