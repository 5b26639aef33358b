/*
 * Shows a running picture upload with two progress bars, a thumbnail, the speed and the estimated
 * time left. UpdateProgress takes in each status record, paints the bars and keeps the total
 * fraction and size; a one-second timer calls Tick, which turns these into speed and time through
 * the functions in uploadcalc. Tick also checks how long the line has been silent, which brings up
 * a notice and a retry button next to the cancel button. RegisterUploadScreen installs the factory
 * through which the upload screen is created.
 */
#include "ordering/screens/UploadFrame.h"

#include "app/Application.h"
#include "app/windows/ProgressWindow.h"
#include "core/DebugUtils.h"
#include "ordering/HttpClient.h"
#include "ordering/screens/ScreenSupport.h"
#include "pictures/ImageUtils.h"
#include "platform/process/Process.h"
#include "ui/XVButton.h"
#include "ui/XVCtrls.h"
#include "ui/XVForms.h"
#include "ui/XVImage.h"
#include "ui/XVLayout.h"

#include <QLocale>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

using namespace screens;

namespace {
constexpr int Width = 580, Height = 380;
constexpr int ThumbSize = 200;
constexpr int TimerInterval = 1000;
}  // namespace

TUploadGauge::TUploadGauge(QWidget* parent) : QWidget(parent) { setObjectName("UploadGauge"); }

void TUploadGauge::SetProgress(int percent) {
    // Values outside 0 to 100 are cut off, which keeps the bar inside its frame in paintEvent; an
    // unchanged value causes no repaint.
    percent = std::clamp(percent, 0, 100);
    if (percent == progress_)
        return;
    progress_ = percent;
    update();
}

void TUploadGauge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect();
    p.fillRect(r, Qt::white);
    p.setPen(QColor(128, 128, 128));
    p.drawRect(r.adjusted(0, 0, -1, -1));
    const int inner = r.width() - 2;
    // The frame takes one pixel on each side. A gauge 250 wide has 248 inside, so 50 percent fills
    // 124 pixels; fractions of a pixel are dropped.
    const int filled = inner * progress_ / 100;
    if (filled > 0)
        p.fillRect(QRect(1, 1, filled, r.height() - 2), ForeColor);
}

TUploadThumbnail::TUploadThumbnail(QWidget* parent) : QWidget(parent) { setObjectName("UploadThumbnail"); }

void TUploadThumbnail::SetPicture(const QImage& picture) {
    picture_ = picture;
    update();
}

void TUploadThumbnail::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), BackColor);
    if (picture_.isNull())
        return;
    // The picture is fitted into the box but not enlarged beyond its own size. In a box of 200 by
    // 200, one of 1000 by 500 is drawn as 200 by 100, while one of 100 by 50 keeps its size;
    // either is centred.
    const QSize size = picture_.size().scaled(this->size(), Qt::KeepAspectRatio).boundedTo(picture_.size());
    const QRect target((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height());
    p.drawImage(target, picture_);
}

namespace uploadcalc {

// Bytes per millisecond equal kilobytes of 1000 bytes per second, so no further factor is needed.
// Going from 0.25 to 0.5 of 4,000,000 bytes within 10,000 ms gives 1,000,000 / 10,000 = 100 KB/s.
// A fraction that falls back counts as no gain, and the span is at least 1 ms, which rules out a
// division by zero.
double Rate(float fraction, float oldestFraction, uint64_t totalBytes, uint64_t elapsedMs, uint64_t oldestElapsedMs) {
    const double gained = std::max(static_cast<double>(fraction) - static_cast<double>(oldestFraction), 0.0);
    const double span = std::max(static_cast<double>(elapsedMs) - static_cast<double>(oldestElapsedMs), 1.0);
    const double rate = gained * static_cast<double>(totalBytes) / span;
    // Rounds to one decimal, halves upwards.
    return std::floor(rate * 10.0 + 0.5) / 10.0;
}

std::string RateText(double rate) {
    // Working in whole tenths avoids stray digits: 12.5 becomes 125, shown as 12, the locale's
    // decimal point and 5. A rate of 100.0 has no tenths and is shown as "100 KB/s".
    const long long tenths = std::llround(rate * 10.0);
    std::string text = std::to_string(tenths / 10);
    if (tenths % 10 != 0)
        text += QLocale().decimalPoint().toStdString() + std::to_string(std::llabs(tenths % 10));
    return text + " KB/s";
}

std::string RemainingText(uint64_t elapsedMs, float fraction, uint64_t totalBytes) {
    // In the first ten seconds the average says too little, so no estimate is given.
    if (elapsedMs < 10000)
        return "-";
    const double total = static_cast<double>(totalBytes);
    // The estimate uses the average since the start, not the recent rate of the speed label. With
    // a quarter of 4,000,000 bytes sent after 20,000 ms it is 50 bytes per ms; the other 3,000,000
    // take 60,000 ms, shown as "1 min". The lower limit of 0.001 keeps the division valid while
    // nothing has been sent.
    const double average = std::max(total * fraction / std::max<double>(static_cast<double>(elapsedMs), 1.0), 0.001);
    const auto remaining =
        static_cast<long long>(std::llround(std::max(1.0 - static_cast<double>(fraction), 0.0) * total / average));
    // Both units are cut, not rounded: 119,999 ms reads "1 min" and 59,999 ms reads "59 sek".
    if (remaining >= 60000)
        return std::to_string(remaining / 60000) + " min";
    return std::to_string(remaining / 1000) + " sek";
}

}  // namespace uploadcalc

TUploadFrame::TUploadFrame(QWidget* parent) : TUploadScreen(parent) {
    setObjectName("UploadFrame");
    SetFormClassName(this, "TUploadFrame");
    resize(Width, Height);
    EnableAlignment(this);
    // The zero point of the elapsed time that the timer hands to Tick.
    startTick_ = platform::process::GetTickCount64();

    ContentPanel = MakePanel(this, "ContentPanel", "ContentBox", QRect(0, 0, Width, Height));
    TitleLabel = MakeLabel(ContentPanel, "TitleLabel", Text(513700, "Übertragung Ihrer Fotos"), "caption",
                           QRect(20, 16, Width - 40, 26));
    InfoLabel = MakeLabel(ContentPanel, "InfoLabel", Text(513701, "Ihre Bilder werden nun übertragen."), "standard",
                          QRect(20, 48, Width - 40, 20));

    UploadImage = new TUploadThumbnail(ContentPanel);
    UploadImage->setObjectName("UploadImage");
    SetControlBounds(UploadImage, QRect(20, 80, ThumbSize, ThumbSize));

    const int x = 240;
    const int w = Width - x - 20;
    ImageCaption = MakeLabel(ContentPanel, "ImageCaption", Text(513702, "Übertragungsstatus aktuelles Bild"),
                             "standard", QRect(x, 80, w, 20));
    ImageProgress = new TUploadGauge(ContentPanel);
    ImageProgress->setObjectName("ImageProgress");
    SetControlBounds(ImageProgress, QRect(x, 104, w - 70, 18));
    ImageProgressLabel = MakeLabel(ContentPanel, "ImageProgressLabel", "1 / 1", "standard",
                                   QRect(x + w - 62, 103, 62, 20));
    TotalCaption = MakeLabel(ContentPanel, "TotalCaption", Text(513703, "Übertragungsstatus aller Bilder"),
                             "standard", QRect(x, 140, w, 20));
    TotalProgress = new TUploadGauge(ContentPanel);
    TotalProgress->setObjectName("TotalProgress");
    SetControlBounds(TotalProgress, QRect(x, 164, w - 70, 18));
    SpeedCaption = MakeLabel(ContentPanel, "SpeedCaption", Text(513704, "Aktuelle Übertragungsgeschwindigkeit: "),
                             "standard", QRect(x, 204, 230, 20));
    SpeedLabel = MakeLabel(ContentPanel, "SpeedLabel", "", "standard", QRect(x + 232, 204, w - 232, 20));
    TimeCaption = MakeLabel(ContentPanel, "TimeCaption", Text(513705, "Geschätzte Restdauer:"), "standard",
                            QRect(x, 230, 230, 20));
    TimeLabel = MakeLabel(ContentPanel, "TimeLabel", "-", "standard", QRect(x + 232, 230, w - 232, 20));

    AutoDisconnectCheck = MakeCheckBox(ContentPanel, "AutoDisconnectCheck",
                                       Text(513706, "DFÜ-Verbindung nach Übertragung automatisch beenden."),
                                       QRect(20, 300, Width - 200, 22));
    // No dial-up connection is ever active here: the box stays unchecked and hidden.
    AutoDisconnectCheck->setChecked(false);
    AutoDisconnectCheck->hide();

    CancelUploadButton = MakeButton(ContentPanel, "CancelUploadButton", Text(513707, "Abbrechen"), "Footer",
                                    QPoint(0, 0));
    CancelUploadButton->SetIndivImageID("CancelF");
    CancelUploadButton->move(Width - 20 - CancelUploadButton->width(), Height - 16 - CancelUploadButton->height());
    SetControlBounds(CancelUploadButton, CancelUploadButton->geometry());
    CancelUploadButton->OnClick = [this](TXVButton*) { CancelClicked(); };
    // The place of the cancel button at the right edge, to which OfferRetry returns it when the
    // retry button goes.
    cancelPos_ = CancelUploadButton->pos();

    // A line that stays silent is told as the progress window tells it, with the way to
    // send the picture again beside the cancel.
    NoAnswerLabel = MakeLabel(ContentPanel, "NoAnswerLabel",
                              Text(513708, "Das Labor antwortet nicht. Sie können weiter warten, das Bild mit "
                                           "\"Wiederholen\" noch einmal senden oder mit \"Abbrechen\" aufhören."),
                              "standard", QRect(20, 288, Width - 40, 34), true);
    NoAnswerLabel->hide();
    RetryUploadButton = MakeButton(ContentPanel, "RetryUploadButton", Text(513709, "Wiederholen"), "Footer",
                                   QPoint(0, 0));
    // The retry button is laid out at the same right edge as the cancel button. They do not
    // overlap because OfferRetry moves the cancel button aside whenever it shows this one.
    RetryUploadButton->move(Width - 20 - RetryUploadButton->width(), cancelPos_.y());
    SetControlBounds(RetryUploadButton, RetryUploadButton->geometry());
    RetryUploadButton->OnClick = [this](TXVButton*) { RetryClicked(); };
    RetryUploadButton->hide();

    CentreContentsOnResize(this);

    // The frame owns the timer, so the ticks end with the frame and the captured pointer stays
    // valid.
    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(TimerInterval);
    QObject::connect(Timer1, &QTimer::timeout, this, [this] { Tick(platform::process::GetTickCount64() - startTick_); });
    Timer1->start();

    LinkToResources(this);
}

// Bars, thumbnail and picture count change at once, while speed and time wait for the next Tick.
// The cancel handler is taken from the record only in mode 2; other modes leave the current one in
// place.
void TUploadFrame::UpdateProgress(int mode, const TAppStatusRecord& status) {
    // 2.
    ImageProgress->SetProgress(static_cast<int>(std::lround(status.CurrentFileFraction * 100.0)));
    TotalProgress->SetProgress(static_cast<int>(std::lround(status.TotalFraction * 100.0)));
    // 3. A new picture: its thumbnail.
    if (status.FileName != shownFile_) {
        // The name is noted before loading, so a picture that cannot be loaded is tried once and
        // not again with each status record for the same file.
        shownFile_ = status.FileName;
        QImage picture;
        if (TImageUtils* utils = GetImageUtils(); utils && !shownFile_.empty()) {
            try {
                int w = 0, h = 0;
                picture = utils->LoadScaledBitmap(shownFile_, ThumbSize, ThumbSize, w, h);
            } catch (const std::exception&) {
                picture = QImage();  // the box stays silver
            }
        }
        UploadImage->SetPicture(picture);
    }
    // 4.
    if (mode == 2)
        Cancel = status.Cancel;
    // 5.
    totalFraction_ = status.TotalFraction;
    // Kept for Tick, which has no status record of its own.
    totalBytes_ = status.TotalBytes;
    ImageProgressLabel->SetCaption(std::to_string(status.FileIndex) + " / " + std::to_string(status.FileCount));
}

// The speed is measured against the oldest sample before the window moves on, so it covers the
// whole window and is steadier than the gain of a single second.
void TUploadFrame::Tick(uint64_t elapsedMs) {
    // 2.
    const double rate = uploadcalc::Rate(totalFraction_, sampleFractions_[0], totalBytes_, elapsedMs, sampleTimes_[0]);
    SpeedLabel->SetCaption(uploadcalc::RateText(rate));
    // 3.
    std::rotate(sampleTimes_.begin(), sampleTimes_.begin() + 1, sampleTimes_.end());
    std::rotate(sampleFractions_.begin(), sampleFractions_.begin() + 1, sampleFractions_.end());
    // After the shift to the left the oldest sample sits at the end and is overwritten by the
    // newest: times 0, 1000, 2000 become 1000, 2000, 3000. Both arrays shift together, so one
    // index names the same moment in each.
    sampleTimes_.back() = elapsedMs;
    sampleFractions_.back() = totalFraction_;
    // 4.
    TimeLabel->SetCaption(uploadcalc::RemainingText(elapsedMs, totalFraction_, totalBytes_));
    CheckSilence(NetworkSilenceMs());
}

void TUploadFrame::CheckSilence(int64_t silenceMs) {
    // The limit is the progress window's own, so both windows speak up after the same silence. The
    // notice goes away when the line moves again.
    const bool silent = silenceMs >= TProgressForm::NoAnswerNoticeMs;
    ShowNoAnswer(silent);
    // Once offered, "Wiederholen" keeps its place beside "Abbrechen" when the line moves
    // again: neither button jumps under the pointer of a customer about to press it.
    if (silent)
        OfferRetry(true);
}

void TUploadFrame::ShowNoAnswer(bool shown) {
    // Tick comes here every second; leaving early when nothing changes keeps the report to one
    // entry per silence.
    if (shown == noAnswerShown_)
        return;
    noAnswerShown_ = shown;
    NoAnswerLabel->setVisible(shown);
    if (shown)
        WriteReport("the upload screen tells that the lab does not answer");
}

void TUploadFrame::OfferRetry(bool offered) {
    // isHidden tells the button's own state, whereas isVisible would also be false while the whole
    // screen is not shown.
    if (offered == !RetryUploadButton->isHidden())
        return;
    RetryUploadButton->setVisible(offered);
    // Side by side as in the progress window: "Abbrechen", then "Wiederholen" at the edge.
    const int gap = 10;
    // The cancel button goes 10 pixels to the left of the retry button, or back to its own place
    // at the edge.
    const QPoint cancelAt =
        offered ? QPoint(RetryUploadButton->x() - gap - CancelUploadButton->width(), cancelPos_.y()) : cancelPos_;
    CancelUploadButton->move(cancelAt);
    // The stored bounds have to follow the move, as they did in the constructor.
    SetControlBounds(CancelUploadButton, CancelUploadButton->geometry());
}

bool TUploadFrame::RetryOffered() const { return !RetryUploadButton->isHidden(); }

void TUploadFrame::RetryClicked() {
    // Notice and button are withdrawn before the request is repeated. If the line is still silent
    // at a later Tick, CheckSilence brings both back.
    ShowNoAnswer(false);
    OfferRetry(false);
    // The picture's transfer is cut, and the order goes on from it.
    if (TUVOApp* app = GetApp())
        app->RetryStalledRequest();
}

// The local copy of the handler stays alive through the call even if the screen is destroyed, so
// nothing after the call may touch the screen. Without a handler the click does nothing.
void TUploadFrame::CancelClicked() {
    // The question it asks runs the event loop, and an upload that ends meanwhile takes
    // this screen with it: the handler must not live in the screen while it runs.
    if (const auto cancel = Cancel)
        cancel(this);
}

void RegisterUploadScreen() {
    // The owner becomes the Qt parent of the new screen and deletes it with itself, unless the
    // screen is deleted earlier.
    SetUploadScreenFactory([](QWidget* owner) -> TUploadScreen* { return new TUploadFrame(owner); });
}
