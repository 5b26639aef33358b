/*
 * Shows how far long work has come and keeps the user from starting anything else meanwhile.
 * TAppNotifyHandler receives the notifications: a start code creates a TProgressForm or switches
 * its mode and disables the input window, a fraction moves the gauge, and an end code enables the
 * input again and frees the form. The form registers itself in existingProgress, through which
 * TProgressOnTopPause finds it when another window needs to be in front. While a request to the
 * server runs, a timer in the form watches for silence and offers to send again.
 */
#include "app/windows/ProgressWindow.h"

#include "core/AppSettings.h"
#include "core/DebugUtils.h"
#include "core/ResStrings.h"
#include "core/StringUtils.h"
#include "app/AppUtils.h"
#include "app/Application.h"
#include "ordering/HttpClient.h"
#include "platform/process/Process.h"
#include "ui/XVButton.h"
#include "ui/XVCtrls.h"
#include "ui/XVForms.h"
#include "ui/XVImage.h"
#include "ui/XVLayout.h"
#include "ui/XVResource.h"
#include "ui/XVTable.h"

#include <algorithm>

#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QCursor>
#include <QMovie>
#include <QPainter>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {
// A QPointer turns null by itself when the form is deleted, so the destructor need not clear it. A
// form created later takes the place of an earlier one.
QPointer<TProgressForm> existingProgress;
constexpr const char* FileCopyStripID = "Animations/FileCopy.png";
constexpr const char* CommAnimationID = "Animations/Comm.gif";
}  // namespace

TProgressForm* ExistingProgressForm() { return existingProgress.data(); }

TFileCopyAnimation::TFileCopyAnimation(QWidget* parent) : QWidget(parent) {
    timer_.setInterval(FrameInterval);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
        // Counts from 0 to StopFrame - 1 and starts over; max keeps the remainder from dividing by
        // zero when StopFrame is 0.
        frame_ = (frame_ + 1) % std::max(1, StopFrame);
        update();
    });
}

void TFileCopyAnimation::SetActive(bool active) {
    if (active == timer_.isActive())
        return;
    if (active) {
        // The strip is loaded at the first start and kept for later ones. If it could not be
        // loaded it stays null, nothing is painted, and the next start tries again.
        if (strip_.isNull()) {
            TPictureRef picture(ResourceManager().GetPicture(FileCopyStripID));
            if (picture && picture->Picture.Graphic())
                strip_ = picture->Picture.Graphic()->Image;
        }
        frame_ = 0;
        timer_.start();
    } else {
        timer_.stop();
    }
    update();
}

void TFileCopyAnimation::paintEvent(QPaintEvent*) {
    if (strip_.isNull() || StopFrame <= 0)
        return;
    // The frames lie side by side in the strip. With a strip 480 wide and StopFrame 8 each is 60
    // wide, frame 3 begins at 180, and in a widget 300 wide it is drawn at 120.
    const int frameWidth = strip_.width() / StopFrame;
    if (frameWidth <= 0)
        return;
    QPainter painter(this);
    const QRect source(frame_ * frameWidth, 0, frameWidth, strip_.height());
    const QPoint at((width() - frameWidth) / 2, (height() - strip_.height()) / 2);
    painter.drawImage(at, strip_, source);
}

// Texts of the progress window: 62440 and up.
TProgressForm::TProgressForm(QWidget* parent, const TAppSettings* settings) : QDialog(parent), settings_(settings) {
    if (!settings_ && GetApp())
        settings_ = GetApp()->Settings.get();
    // From here on ExistingProgressForm finds this window, even before it is shown.
    existingProgress = this;
    setWindowTitle(QString::fromStdString(ResString(62000)));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    resize(326, 254);
    EnableAlignment(this);
    BackgroundPanel = new TXVPanel(this);
    BackgroundPanel->setObjectName("BackgroundPanel");
    BackgroundPanel->SetStyle("ContentBox");
    BackgroundPanel->setGeometry(0, 0, 326, 254);
    SetAlign(BackgroundPanel, TAlign::alClient);
    HeaderButton = new TXVButton(BackgroundPanel);
    HeaderButton->setObjectName("HeaderButton");
    HeaderButton->SetStyle("HeaderDesc");
    HeaderButton->SetCaption(ResString(62440));
    HeaderButton->SetIndivImageID("ProgressDlg");
    HeaderButton->move(10, 9);
    DescriptionLabel = new TXVLabel(BackgroundPanel);
    DescriptionLabel->setObjectName("DescriptionLabel");
    DescriptionLabel->SetStyle("StandardCenter");
    DescriptionLabel->SetAutoSize(false);
    DescriptionLabel->SetWordWrap(true);
    DescriptionLabel->SetAlignment(taCenter);
    DescriptionLabel->setGeometry(9, 72, 308, 60);
    Animate = new TFileCopyAnimation(BackgroundPanel);
    Animate->setObjectName("Animate");
    Animate->setGeometry(13, 72, 300, 64);
    Animate->hide();
    NetProgressPanel = new QWidget(BackgroundPanel);
    NetProgressPanel->setObjectName("NetProgressPanel");
    NetProgressPanel->setGeometry(13, 50, 300, 100);
    NetProgressPanel->hide();
    Animation = new TXVHtmlViewer(NetProgressPanel);
    Animation->setObjectName("Animation");
    Animation->setGeometry(0, 0, 300, 100);
    Animation->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Animation->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Animation->setFrameShape(QFrame::NoFrame);
    Animation->setTextInteractionFlags(Qt::NoTextInteraction);
    Gauge = new TXVGauge(BackgroundPanel);
    Gauge->setObjectName("Gauge");
    SetControlBounds(Gauge, QRect(13, 204, 300, 16));
    SetAnchors(Gauge, {true, false, true, true});
    CancelButton = new TXVButton(BackgroundPanel);
    CancelButton->setObjectName("CancelButton");
    CancelButton->SetStyle("Footer");
    CancelButton->SetCaption(ResString(62403));
    CancelButton->SetIndivImageID("Cancel");
    CancelButton->move((326 - CancelButton->width()) / 2, 222);
    SetAnchors(CancelButton, {false, false, false, true});
    CancelButton->OnClick = [this](TXVButton*) { CancelButtonClick(); };
    RetryButton = new TXVButton(BackgroundPanel);
    RetryButton->setObjectName("RetryButton");
    RetryButton->SetStyle("Footer");
    RetryButton->SetCaption(Trim(ResString(62404)));
    // Both buttons share one place while only "Abbrechen" is shown; PlaceButtons sets them side by
    // side once the second is offered.
    RetryButton->move(CancelButton->pos());
    SetAnchors(RetryButton, {false, false, false, true});
    RetryButton->OnClick = [this](TXVButton*) { RetryButtonClick(); };
    RetryButton->hide();
    // A line that stays silent is told within seconds, not at the end of the request's limit.
    silenceTimer_ = new QTimer(this);
    // The timer is only prepared here; SetMode starts it for a server request and stops it for
    // every other mode.
    silenceTimer_->setInterval(1000);
    QObject::connect(silenceTimer_, &QTimer::timeout, this, [this] { CheckSilence(NetworkSilenceMs()); });
    SetFormClassName(this, "TProgressForm");
    LinkToResources(this);
    TFormConfig::ApplyFormConfig(this, 1);
}

TProgressForm::~TProgressForm() {
    ClearAnimation();
    // Takes back the one cursor that showEvent pushed. Without the flag, a form that was never
    // shown would remove a cursor set by someone else.
    if (cursorSaved_)
        QApplication::restoreOverrideCursor();
}

bool TProgressForm::StaysOnTop() const { return windowFlags().testFlag(Qt::WindowStaysOnTopHint); }

void TProgressForm::SetStayOnTop(bool onTop) {
    if (StaysOnTop() == onTop)
        return;
    // Changing the flags of a shown window hides it: show it again at once.
    const bool visible = isVisible();
    // While this is set, showEvent does nothing of its own: the renewed show is not a new start
    // and must not enable a cancel button that has been disabled.
    restyling_ = true;
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (visible)
        show();
    restyling_ = false;
}

void TProgressForm::ShowCommAnimation() {
    NetProgressPanel->show();
    Animation->show();
    // Frees the movie and buffer of an earlier call before new ones are made. It also empties the
    // view, so it has to come before setHtml.
    ClearAnimation();
    Animation->setHtml(QStringLiteral("<img src=\"%1\">").arg(CommAnimationID));
    // The view shows a picture's first frame; the movie puts each next frame in its place.
    std::string data;
    try {
        data = ResourceManager().GetResourceStream(CommAnimationID);
    } catch (const std::exception&) {
        return;
    }
    commData_ = new QBuffer(this);
    commData_->setData(data.data(), qsizetype(data.size()));
    commMovie_ = new QMovie(commData_, QByteArray(), this);
    // A picture that is invalid or has a single frame stays as the view shows it. A frameCount of
    // 0 means that the format does not tell the number, and such a movie is played. The objects
    // are kept until the next ClearAnimation.
    if (!commMovie_->isValid() || commMovie_->frameCount() == 1)
        return;
    QObject::connect(commMovie_, &QMovie::frameChanged, this, [this] {
        // The resource is stored under the same name as the img tag's source; with another name
        // the view would go on showing the first frame.
        Animation->document()->addResource(QTextDocument::ImageResource, QUrl(CommAnimationID),
                                           commMovie_->currentImage());
        Animation->viewport()->update();
    });
    commMovie_->start();
}

void TProgressForm::ClearAnimation() {
    // The movie reads from commData_, so it has to be deleted before the buffer. Both pointers are
    // set to null, which lets this run repeatedly and again from the destructor.
    if (commMovie_) {
        commMovie_->stop();
        delete commMovie_;
        commMovie_ = nullptr;
    }
    delete commData_;
    commData_ = nullptr;
    if (Animation)
        Animation->clear();
}

// Clears the area for a new mode, which then shows the parts it needs. The buttons are not
// touched; SetMode decides about them itself.
void TProgressForm::HideAll() {
    NetProgressPanel->hide();
    DescriptionLabel->hide();
    Animate->SetActive(false);
    Animate->hide();
    Gauge->hide();
}

int TProgressForm::LabelTop(const char* key, int defaultTop) const {
    const std::string value = settings_ ? settings_->Values(key) : std::string();
    if (value.empty())
        return defaultTop;
    try {
        // A number at the start is enough: "150px" gives 150. Text that does not begin with a
        // number, or one too large for int, throws and gives the default.
        return std::stoi(value);
    } catch (const std::exception&) {
        return defaultTop;
    }
}

std::string TProgressForm::TextOr(int id) const {
    return Text.empty() ? ResString(id) : Text;
}

void TProgressForm::SetModeFromNotify(uint8_t mode) {
    TAppNotifyData data = GetAppNotifyData();
    // Text and Cancel have to be in place before SetMode, which reads Text through TextOr. Cancel
    // is replaced even by an empty one, and CancelButtonClick then falls back to DefaultCancel.
    Text = data.Text;
    Cancel = std::move(data.Cancel);
    SetMode(mode);
}

void TProgressForm::PlaceButtons() {
    const int gap = 10;
    // With both buttons 100 wide and a panel of 326 the row takes 210, so they stand at 58 and
    // 168. "Abbrechen" alone stands at 113.
    const int width = CancelButton->width() + (RetryButton->isVisible() ? gap + RetryButton->width() : 0);
    const int left = (BackgroundPanel->width() - width) / 2;
    CancelButton->move(left, CancelButton->y());
    RetryButton->move(left + CancelButton->width() + gap, CancelButton->y());
}

void TProgressForm::ShowNoAnswer(bool shown) {
    // CheckSilence calls this every second. Without this return a second call would save the
    // notice itself as waitingText_, and the real text could not come back.
    if (shown == noAnswerShown_)
        return;
    noAnswerShown_ = shown;
    if (shown) {
        waitingText_ = DescriptionLabel->Caption();
        DescriptionLabel->SetCaption(ResString(62445, "Das Labor antwortet nicht. Sie können weiter warten, die "
                                                      "Anfrage mit \"Wiederholen\" neu senden oder mit "
                                                      "\"Abbrechen\" aufhören."));
        WriteReport("the progress window tells that the lab does not answer");
    } else {
        DescriptionLabel->SetCaption(waitingText_);
    }
}

void TProgressForm::OfferRetry(bool offered) {
    const bool shown = offered && RetryStalled != nullptr;
    // isHidden looks at the button's own state, whereas isVisible would also be false whenever the
    // window is not shown. Without a RetryStalled callback the button is not offered.
    if (shown == !RetryButton->isHidden())
        return;
    RetryButton->setVisible(shown);
    PlaceButtons();
}

void TProgressForm::CheckSilence(int64_t silenceMs) {
    if (Mode != AppNotify::Server)
        return;
    const bool silent = silenceMs >= NoAnswerNoticeMs;
    ShowNoAnswer(silent);
    // Once offered, "Wiederholen" keeps its place beside "Abbrechen" when the line moves
    // again: neither button jumps under the pointer of a customer about to press it.
    if (silent)
        OfferRetry(true);
}

void TProgressForm::RetryButtonClick() {
    // The waiting text returns and the button goes before the request is repeated. If the line
    // stays silent, the next CheckSilence brings both back.
    ShowNoAnswer(false);
    OfferRetry(false);
    if (RetryStalled)
        RetryStalled();
}

void TProgressForm::SetMode(uint8_t mode) {
    if (IsDebugMode())
        SetStayOnTop(false);
    // Has to come before the new mode sets its text: taking back the notice restores the old
    // caption, which would otherwise overwrite the new one.
    ShowNoAnswer(false);
    OfferRetry(false);
    if (mode == AppNotify::Server)
        silenceTimer_->start();
    else
        silenceTimer_->stop();
    DescriptionLabel->move(DescriptionLabel->x(), 72);
    DescriptionLabel->resize(308, DescriptionLabel->height());
    Mode = mode;
    // Modes 4 and 11 cannot be cancelled. This is also the one difference between the display of
    // modes 4 and 5, which share a case below.
    CancelButton->setVisible(mode != 4 && mode != 11);
    auto showLabel = [this](const std::string& text, int top) {
        DescriptionLabel->SetCaption(text);
        DescriptionLabel->move(DescriptionLabel->x(), top);
        DescriptionLabel->show();
    };
    switch (mode) {
    case 3:
        HideAll();
        showLabel(TextOr(62441),
                  LabelTop("prgdlg_description_label_net", 160));
        ShowCommAnimation();
        break;
    case 4:
    case 5:
        HideAll();
        Gauge->show();
        showLabel(TextOr(62442),
                  LabelTop("prgdlg_description_label_cal", 70));
        break;
    // Only the text changes; the animation and gauge of the mode before stay as they are.
    case 6:
        DescriptionLabel->SetCaption(TextOr(62443));
        break;
    case 8:
        HideAll();
        showLabel(TextOr(62443), LabelTop("prgdlg_description_label_cart", 145));
        Animate->show();
        Animate->SetActive(true);
        Gauge->show();
        break;
    case 11:
        HideAll();
        // This mode has a fixed text and ignores the one that came with the notification.
        showLabel(ResString(62444), LabelTop("prgdlg_description_label_cal", 160));
        ShowCommAnimation();
        break;
    default: break;
    }
}

void TProgressForm::SetProgress(float fraction) {
    // A fraction from 0 to 1 becomes whole percent: 0.126 gives 13. The range is not checked here.
    Gauge->SetProgress(int(std::nearbyint(double(fraction) * 100)));
    update();
}

void TProgressForm::CancelButtonClick() {
    // The cancel action that came with the current work goes first, DefaultCancel is used only
    // without one. The window stays open either way; an end code to HandleAppNotify removes it.
    if (Cancel)
        Cancel(CancelButton);
    else if (DefaultCancel)
        DefaultCancel();
}

void TProgressForm::closeEvent(QCloseEvent* event) {
    // Only the main window ends it, by freeing it when the work is done.
    event->ignore();
}

// Escape leads here and is ignored; QDialog's own reject would hide the window while the work goes
// on.
void TProgressForm::reject() {}

void TProgressForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (restyling_)
        return;
    CancelButton->setEnabled(true);
    if (!cursorSaved_) {
        // The work may change the screen cursor while the window is up; the cursor
        // pushed here is what the window's end brings back.
        const QCursor* current = QApplication::overrideCursor();
        QApplication::setOverrideCursor(current ? *current : QCursor(Qt::ArrowCursor));
        cursorSaved_ = true;
    }
}

TProgressOnTopPause::TProgressOnTopPause() : form_(ExistingProgressForm()) {
    // Only a pause that really took the window down puts it back. With two message boxes nested,
    // the inner one finds it already lowered and leaves the restoring to the outer one.
    if (form_ && form_->isVisible() && form_->StaysOnTop()) {
        wasOnTop_ = true;
        form_->SetStayOnTop(false);
    }
}

TProgressOnTopPause::~TProgressOnTopPause() {
    if (form_ && wasOnTop_)
        form_->SetStayOnTop(true);
}

TAppNotifyHandler::TAppNotifyHandler(QWidget* mainWindow) : main_(mainWindow) {}

// The form is created without a parent, so no other window frees it.
TAppNotifyHandler::~TAppNotifyHandler() { delete progress_.data(); }

void TAppNotifyHandler::EnableInputWindow(bool enabled) {
    QWidget* top = TopModalForm();
    if (!enabled) {
        if (QWidget* input = top ? top : main_.data()) {
            // Disabling a window takes the keyboard from the control that had it (the folder
            // tree, while the chosen folder's pictures are looked for); it gets it back after.
            if (disabled_.empty())
                if (QWidget* focused = QApplication::focusWidget(); focused && input->isAncestorOf(focused))
                    focus_ = focused;
            input->setEnabled(false);
            // Each window is listed once, although both HandleAppNotify and ShowDelayed may
            // disable it during the same work.
            if (std::find(disabled_.begin(), disabled_.end(), input) == disabled_.end())
                disabled_.emplace_back(input);
        }
        return;
    }
    // The windows disabled since the work began come back as well: a modal window opened
    // since then is the main window's child and would stay disabled with it.
    for (const QPointer<QWidget>& input : disabled_)
        if (input)
            input->setEnabled(true);
    disabled_.clear();
    if (top)
        top->setEnabled(true);
    else if (main_)
        main_->setEnabled(true);
    // The focus goes back only after the windows are enabled, and only if no other control has
    // taken it meanwhile. The exchange empties focus_, so the next work does not return to an old
    // control.
    if (QPointer<QWidget> focus = std::exchange(focus_, nullptr);
        focus && !QApplication::focusWidget() && focus->isVisible() && focus->isEnabled())
        focus->setFocus(Qt::OtherFocusReason);
}

void TAppNotifyHandler::ShowDelayed() {
    // Either the timer or a late scan notification gets here first; stopping the timer keeps it
    // from firing a second time.
    if (delay_)
        delay_->stop();
    if (progress_ && !progress_->isVisible()) {
        progress_->show();
        progress_->raise();
    }
    EnableInputWindow(false);
}

intptr_t TAppNotifyHandler::HandleAppNotify(uintptr_t wParam, intptr_t lParam) {
    const float fraction = WParamToFraction(wParam);
    // The low byte of lParam is the code; wParam carries the fraction.
    const auto code = uint8_t(lParam);
    if (code == AppNotify::Done || code == AppNotify::Cancelled || code == AppNotify::ScanDone) {
        const bool ends = code != AppNotify::ScanDone;
        WriteReport(ends ? "psHide" : "psHideImageViewProgress", "IV");
        scanTick_ = platform::process::GetTickCount64();
        if (progress_) {
            if (delay_)
                delay_->stop();
            // The end of a scan removes only a window in scan mode, so it does not close one that
            // shows an order's request. A scan that ends within 550 ms is never seen: its timer is
            // stopped and the hidden form deleted.
            if (ends || progress_->Mode == AppNotify::Scan) {
                EnableInputWindow(true);
                delete progress_.data();
            }
        }
        // A scan's or a thumbnail's end is no cancel, whatever the fraction says.
        if (code == AppNotify::Cancelled && SetCancelFlag)
            SetCancelFlag();
        return 0;
    }
    if (code != AppNotify::Progress) {
        // An order's declaration follows the preparation of its pictures: the request
        // takes the window over, with its own cancel and the watch over a silent line.
        const bool requestAfterPreparation =
            progress_ && progress_->Mode == AppNotify::CalculateCancel && code == AppNotify::Server;
        // A visible window belongs to the work that opened it, so another code is dropped together
        // with its fraction. A form still hidden in the delay of a scan is taken over by the new
        // mode.
        if (progress_ && progress_->isVisible() && progress_->Mode != code && !requestAfterPreparation)
            return 0;
        if (!progress_) {
            progress_ = new TProgressForm(nullptr, Settings);
            // Handed over before the first mode is set, because OfferRetry offers nothing without
            // RetryStalled.
            progress_->DefaultCancel = DefaultCancel;
            progress_->RetryStalled = RetryStalled;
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
            // The input is disabled at once, but the window waits 550 ms, so that short scans do
            // not make it flash up.
            if (!delay_->isActive()) {
                scanTick_ = platform::process::GetTickCount64();
                delay_->start(550);
                EnableInputWindow(false);
                progress_->SetStayOnTop(false);
            }
            // The timer fires only when the event loop runs. A scan that keeps the thread busy
            // shows the window from here, with its first notification after more than 550 ms.
            if (platform::process::GetTickCount64() - scanTick_ > 550)
                ShowDelayed();
        }
    }
    // A negative fraction means that none was given. The Progress code comes straight here and is
    // dropped if there is no window.
    if (fraction >= 0 && progress_)
        progress_->SetProgress(fraction);
    return 0;
}
