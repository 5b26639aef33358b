/*
 * Shows the progress of work that may run on another thread. TProgressDialog is the worker's side:
 * its setters write into a state shared by pointer, under that state's lock, and post a refresh to
 * the main thread. The window lives on the main thread, copies the state in Refresh and draws from
 * the copy. A cancel goes the other way: the window sets the Cancelled flag and posts the handler,
 * and the window stays open until the proxy is destroyed. Modal and NoMinimize are read once, when
 * the window is built, so they have to be set before Execute.
 */
#include "pictures/ProgressDialog.h"

#include "core/ResStrings.h"
#include "core/StringUtils.h"
#include "core/UVOErrors.h"
#include "platform/messages/Messages.h"
#include "ui/XVPicture.h"
#include "ui/XVResource.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>

namespace messages = platform::messages;

namespace {

constexpr const char* FileCopyStripID = "Animations/FileCopy.png";
// The bar counts in thousandths, so 64-bit totals such as byte counts need not fit its int range.
constexpr int GaugeSteps = 1000;
// The estimate waits this long, so that the first files' start-up does not set it.
constexpr auto EstimateDelay = std::chrono::milliseconds(1500);

}  // namespace

// Texts of the progress dialog: 312001 and up.
std::string FormatRemainingTime(int64_t seconds) {
    if (seconds < 0)
        return ResString(312002);
    if (seconds < 60) {
        // Rounds up to steps of five seconds, and never below 5: 1 gives 5 and 12 gives 15. From
        // 56 on the result would be 60, which is passed on as one minute instead.
        const int64_t rounded = std::max<int64_t>(5, (seconds + 4) / 5 * 5);
        if (rounded < 60)
            return FillPlaceholders(ResString(312003), {std::to_string(rounded)});
        seconds = 60;
    }
    // Minutes are rounded up too, so 61 seconds count as 2 minutes and 3601 as 61, which is split
    // into 1 hour and 1 minute.
    const int64_t minutes = (seconds + 59) / 60;
    if (minutes == 1)
        return ResString(312006);
    if (minutes <= 60)
        return FillPlaceholders(ResString(312004), {std::to_string(minutes)});
    if (minutes < 120)
        return FillPlaceholders(ResString(312007), {std::to_string(minutes % 60)});
    return FillPlaceholders(ResString(312005), {std::to_string(minutes / 60), std::to_string(minutes % 60)});
}

// --- the proxy ---------------------------------------------------------------------

TProgressDialog::TProgressDialog(QObject* owner) : state_(std::make_shared<TProgressDialogState>()) {
    // The cast gives null for a null owner as well as for one that is no widget, so both raise.
    auto* widget = qobject_cast<QWidget*>(owner);
    if (!widget) {
        const std::string className = owner ? owner->metaObject()->className() : "nil";
        throw EUVOException(1, "ProgressDialog.TProgressDialog.Create",
                            FillPlaceholders("Error: Component must be owned by TForm or descendent of TForm %s", {className}));
    }
    state_->Parent = widget;
}

TProgressDialog::~TProgressDialog() {
    // This copy keeps the state alive for the posted closure, which may run after the proxy is
    // gone.
    std::shared_ptr<TProgressDialogState> state = state_;
    bool running;
    {
        std::lock_guard<std::mutex> guard(state->Lock);
        // A show that is still queued checks this flag and then creates no window.
        state->Closed = true;
        // OnCancel is for a cancel only: run at the end it could neither wait for the main
        // thread (which may be joining this worker) nor outlive what its handler uses.
        state->OnCancel = nullptr;
        running = state->Running;
    }
    // The watch of the dialog ends with it: whoever still holds the flag sees it set.
    state->Cancelled = true;
    if (!running)
        return;
    auto close = [state] {
        if (TProgressDialogWindow* window = state->Window.data()) {
            // Marks the close as genuine; without it reject and closeEvent would take it for a
            // request to cancel.
            window->closing_ = true;
            window->hide();
            window->deleteLater();
            state->Window = nullptr;
        }
    };
    if (messages::IsMainThread())
        close();
    else
        messages::PostToMainThread(close);
}

// The path of every setter that affects the display. Calls made before the main thread gets to
// refresh share one posted update: a hundred SetCompleted calls in that time cause a single
// Refresh, which shows the last value.
template <class F>
void TProgressDialog::Change(F&& change) {
    bool post = false;
    {
        std::lock_guard<std::mutex> guard(state_->Lock);
        // Runs with the lock held, so the change must not call back into this object: the mutex is
        // not recursive.
        change(*state_);
        // Before Execute there is no window to update; the first Refresh picks up what was set
        // until then.
        if (state_->Running && !state_->UpdatePosted) {
            state_->UpdatePosted = true;
            post = true;
        }
    }
    if (!post)
        return;
    std::shared_ptr<TProgressDialogState> state = state_;
    messages::PostToMainThread([state] {
        {
            // The flag is cleared before Refresh reads the state. A change that comes during the
            // refresh therefore posts another one and is not lost.
            std::lock_guard<std::mutex> guard(state->Lock);
            state->UpdatePosted = false;
        }
        if (TProgressDialogWindow* window = state->Window.data())
            window->Refresh();
    });
}

void TProgressDialog::Execute() {
    std::shared_ptr<TProgressDialogState> state = state_;
    {
        std::lock_guard<std::mutex> guard(state->Lock);
        // A second call leaves the first window and its start time alone.
        if (state->Running)
            return;
        state->Running = true;
        state->Started = std::chrono::steady_clock::now();
    }
    // Called after the lock above is released, because the closure, the window's constructor and
    // Refresh each take it again.
    auto show = [state] {
        QWidget* parent;
        {
            std::lock_guard<std::mutex> guard(state->Lock);
            if (state->Closed)
                return;
            parent = state->Parent.data();
        }
        auto* window = new TProgressDialogWindow(state, parent ? parent->window() : nullptr);
        state->Window = window;
        // Filled before it is shown, so it does not appear with empty lines.
        window->Refresh();
        window->show();
        window->raise();
    };
    if (messages::IsMainThread())
        show();
    else
        messages::PostToMainThread(show);
}

void TProgressDialog::SetTitle(const std::string& text) {
    Change([&](TProgressDialogState& s) { s.Title = text; });
}
void TProgressDialog::SetLine1(const std::string& text) {
    Change([&](TProgressDialogState& s) { s.Lines[0] = text; });
}
void TProgressDialog::SetLine2(const std::string& text) {
    Change([&](TProgressDialogState& s) { s.Lines[1] = text; });
}
void TProgressDialog::SetLine3(const std::string& text) {
    Change([&](TProgressDialogState& s) { s.Lines[2] = text; });
}
void TProgressDialog::SetCancelMessage(const std::string& text) {
    Change([&](TProgressDialogState& s) { s.CancelMessage = text; });
}
void TProgressDialog::SetCompleted(int64_t completed) {
    Change([&](TProgressDialogState& s) { s.Completed = completed; });
}
void TProgressDialog::SetTotal(int64_t total) {
    Change([&](TProgressDialogState& s) { s.Total = total; });
}
void TProgressDialog::SetAnimation(int index) {
    // 0 hides the animation; every other value shows the same strip.
    Change([&](TProgressDialogState& s) { s.Animation = std::clamp(index, 0, 8); });
}
void TProgressDialog::SetModal(bool modal) {
    Change([&](TProgressDialogState& s) { s.Modal = modal; });
}
void TProgressDialog::SetAutoTime(bool autoTime) {
    Change([&](TProgressDialogState& s) { s.AutoTime = autoTime; });
}
void TProgressDialog::SetNoMinimize(bool noMinimize) {
    Change([&](TProgressDialogState& s) { s.NoMinimize = noMinimize; });
}
// Does not go through Change, as nothing on display depends on the handler.
void TProgressDialog::SetOnCancel(std::function<void()> handler) {
    std::lock_guard<std::mutex> guard(state_->Lock);
    state_->OnCancel = std::move(handler);
}

std::string TProgressDialog::Title() const {
    std::lock_guard<std::mutex> guard(state_->Lock);
    return state_->Title;
}
std::string TProgressDialog::Line(int index) const {
    std::lock_guard<std::mutex> guard(state_->Lock);
    // Lines count from 1; any other index gives an empty text.
    return index >= 1 && index <= 3 ? state_->Lines[index - 1] : std::string();
}
int64_t TProgressDialog::Completed() const {
    std::lock_guard<std::mutex> guard(state_->Lock);
    return state_->Completed;
}
int64_t TProgressDialog::Total() const {
    std::lock_guard<std::mutex> guard(state_->Lock);
    return state_->Total;
}
int TProgressDialog::Animation() const {
    std::lock_guard<std::mutex> guard(state_->Lock);
    return state_->Animation;
}
bool TProgressDialog::Running() const {
    std::lock_guard<std::mutex> guard(state_->Lock);
    return state_->Running;
}

// The pointer is set and cleared on the main thread without the lock, so this belongs on the main
// thread too.
TProgressDialogWindow* TProgressDialog::Window() const { return state_->Window.data(); }

// --- the window's parts ----------------------------------------------------------------

TElidedLabel::TElidedLabel(QWidget* parent) : QLabel(parent) {
    // Together with the Ignored policy this keeps a long path from widening the dialog; the text
    // is shortened to the width there is.
    setMinimumWidth(1);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Names that happen to contain markup are shown as they are.
    setTextFormat(Qt::PlainText);
}

void TElidedLabel::SetFullText(const QString& text) {
    // Refresh sets every line each time, so an unchanged text is dropped here without a new
    // layout.
    if (text == full_)
        return;
    full_ = text;
    setToolTip(text);
    Elide();
}

void TElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    // The shortening depends on the width, so it is redone from the full text, not from the text
    // already cut.
    Elide();
}

void TElidedLabel::Elide() { setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, std::max(1, width()))); }

TProgressAnimation::TProgressAnimation(QWidget* parent) : QWidget(parent) {
    timer_.setInterval(FrameInterval);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
        frame_ = (frame_ + 1) % Frames;
        update();
    });
    setFixedHeight(60);
}

void TProgressAnimation::SetActive(bool active) {
    if (active == timer_.isActive())
        return;
    if (active) {
        // Loaded at the first activation and kept. If loading fails the strip stays null, nothing
        // is painted, and the next activation tries again.
        if (strip_.isNull()) {
            try {
                if (ResourceManager().ResourceExists(FileCopyStripID)) {
                    TPictureRef picture(ResourceManager().GetPicture(FileCopyStripID));
                    if (picture && picture->Picture.Graphic())
                        strip_ = picture->Picture.Graphic()->Image;
                }
            } catch (const std::exception& e) {
                TUVOError error;
                ExceptionToError(e, "ProgressDialog.TProgressAnimation.SetActive", error);
            }
        }
        frame_ = 0;
        timer_.start();
    } else {
        timer_.stop();
    }
    update();
}

void TProgressAnimation::paintEvent(QPaintEvent*) {
    if (strip_.isNull())
        return;
    // The frames lie side by side in one image. A strip narrower than the number of frames gives 0
    // and is not drawn.
    const int frameWidth = strip_.width() / Frames;
    if (frameWidth <= 0)
        return;
    QPainter painter(this);
    const QRect source(frame_ * frameWidth, 0, frameWidth, strip_.height());
    painter.drawImage(QPoint((width() - frameWidth) / 2, (height() - strip_.height()) / 2), strip_, source);
}

// --- the window ------------------------------------------------------------------------------

TProgressDialogWindow::TProgressDialogWindow(std::shared_ptr<TProgressDialogState> state, QWidget* parent)
    : QDialog(parent), state_(std::move(state)) {
    setObjectName("ProgressDialog");
    bool modal, noMinimize;
    {
        std::lock_guard<std::mutex> guard(state_->Lock);
        modal = state_->Modal;
        noMinimize = state_->NoMinimize;
    }
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    if (!noMinimize)
        flags |= Qt::WindowMinimizeButtonHint;
    setWindowFlags(flags);
    setWindowModality(modal ? Qt::ApplicationModal : Qt::NonModal);
    // The window has to outlast a close, because the proxy's destructor is what deletes it.
    setAttribute(Qt::WA_DeleteOnClose, false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(6);
    Animate = new TProgressAnimation(this);
    layout->addWidget(Animate);
    for (int i = 0; i < 3; ++i) {
        Lines[i] = new TElidedLabel(this);
        Lines[i]->setObjectName(QString("Line%1").arg(i + 1));
        layout->addWidget(Lines[i]);
    }
    Gauge = new QProgressBar(this);
    Gauge->setRange(0, GaugeSteps);
    Gauge->setTextVisible(false);
    layout->addWidget(Gauge);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    CancelButton = new QPushButton(QString::fromStdString(ResString(312001)), this);
    CancelButton->setObjectName("CancelButton");
    buttons->addWidget(CancelButton);
    layout->addLayout(buttons);
    QObject::connect(CancelButton, &QPushButton::clicked, this, [this] { CancelClick(); });
    resize(420, 190);
    setMinimumWidth(320);

    // Keeps the remaining time moving while the work reports nothing new.
    clock_.setInterval(1000);
    QObject::connect(&clock_, &QTimer::timeout, this, [this] { Refresh(); });
    clock_.start();
}

void TProgressDialogWindow::Refresh() {
    std::string title, lines[3], cancelMessage;
    int64_t total, completed;
    int animation;
    bool autoTime;
    std::chrono::steady_clock::time_point started;
    {
        // Everything is copied in one go and the lock released before the widgets are touched, so
        // the worker does not wait for drawing.
        std::lock_guard<std::mutex> guard(state_->Lock);
        title = state_->Title;
        for (int i = 0; i < 3; ++i)
            lines[i] = state_->Lines[i];
        cancelMessage = state_->CancelMessage;
        total = state_->Total;
        completed = state_->Completed;
        animation = state_->Animation;
        autoTime = state_->AutoTime;
        started = state_->Started;
    }
    setWindowTitle(QString::fromStdString(title));
    const bool cancelled = state_->Cancelled.load();
    // After a cancel the message takes the place of all three lines. Without a message the lines
    // go on as before.
    if (cancelled && !cancelMessage.empty()) {
        lines[0] = cancelMessage;
        lines[1].clear();
        lines[2].clear();
    } else if (autoTime) {
        const auto elapsed = std::chrono::steady_clock::now() - started;
        // -1 stands for unknown and gets the text FormatRemainingTime has for negative values.
        int64_t remaining = -1;
        if (elapsed >= EstimateDelay && completed > 0 && total > completed) {
            const double seconds = std::chrono::duration<double>(elapsed).count();
            // Assumes the pace so far continues: 200 of 1000 done in 10 s leaves 10 / 200 * 800 =
            // 40 s.
            remaining = static_cast<int64_t>(seconds / double(completed) * double(total - completed) + 0.5);
        } else if (total > 0 && completed >= total) {
            remaining = 0;
        }
        // This overwrites whatever SetLine3 gave; at 0 the line is blank.
        lines[2] = remaining == 0 ? std::string() : FormatRemainingTime(remaining);
    }
    for (int i = 0; i < 3; ++i)
        Lines[i]->SetFullText(QString::fromStdString(lines[i]));
    // 250 of 2000 gives 125 steps. The clamp holds the bar at its end when more is reported than
    // the total, and a total of 0 leaves it empty.
    const int position =
        total > 0 ? static_cast<int>(std::clamp<double>(double(completed) / double(total), 0.0, 1.0) * GaugeSteps) : 0;
    Gauge->setValue(position);
    Animate->setVisible(animation != 0);
    // After a cancel the animation stays visible but stands still.
    Animate->SetActive(animation != 0 && !cancelled);
    CancelButton->setEnabled(!cancelled);
}

void TProgressDialogWindow::CancelClick() {
    // Button, Escape and the close box all end up here; the exchange lets only the first one
    // through.
    if (state_->Cancelled.exchange(true))
        return;
    Refresh();
    if (state_->OnCancelRan.exchange(true))
        return;
    std::shared_ptr<TProgressDialogState> state = state_;
    // Posted, so that the handler does not run inside the click or close event that caused it.
    messages::PostToMainThread([state] {
        std::function<void()> handler;
        {
            std::lock_guard<std::mutex> guard(state->Lock);
            // The proxy may have gone while this was queued; its handler must not run then.
            if (state->Closed)
                return;
            // Copied so that it runs without the lock; a handler that calls a setter would
            // otherwise block on it.
            handler = state->OnCancel;
        }
        if (handler)
            handler();
    });
}

// QDialog calls this for Escape. The base method is left out, since it would hide the window while
// the work is still running.
void TProgressDialogWindow::reject() {
    if (!closing_)
        CancelClick();
}

void TProgressDialogWindow::closeEvent(QCloseEvent* event) {
    if (closing_) {
        QDialog::closeEvent(event);
        return;
    }
    // The work decides when the dialog goes; closing it asks to cancel.
    event->ignore();
    CancelClick();
}
