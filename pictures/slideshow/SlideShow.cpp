/*
 * Shows a list of picture files full screen, one after another, with cross-fades and optional auto
 * play. ShowSlide moves to a slide: if its bitmap exists the transition starts, otherwise a render
 * thread draws it, with its neighbours, and posts the results to the main thread, where
 * SlideRendered resumes the move. The slide list, current_, pending_ and generation_ are touched
 * on the main thread alone, so they need no lock. SetSlides has to run before the form is first
 * shown, because that first show starts slide 0 and later ones do not.
 */
#include "pictures/slideshow/SlideShow.h"

#include "core/ResStrings.h"
#include "pictures/ImageUtils.h"
#include "platform/graphics/PictureFile.h"
#include "platform/messages/Messages.h"
#include "platform/process/Process.h"
#include "ui/XVButton.h"
#include "ui/XVCtrls.h"
#include "ui/XVForms.h"
#include "ui/XVImage.h"
#include "ui/XVLayout.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace {

constexpr int kFadeTickMs = 16;
constexpr int kIntegrityMs = 1000;
constexpr int kStripHeight = 48;

// First and last index of the slides worth keeping rendered, two to either side and clipped to the
// list. With 10 slides, index 0 gives 0 to 2 and index 9 gives 7 to 9. An empty list gives a last
// of -1, so loops over the range do not run.
std::pair<int32_t, int32_t> WindowAround(int32_t index, int32_t count) {
    return {std::max(index - 2, 0), std::min(count - 1, index + 2)};
}

}  // namespace

// --- Rendering ---------------------------------------------------------------------

QImage ErrorSlide(QSize size) {
    // At least one pixel each way, because a painter cannot open an empty image. The result is
    // therefore never null for an empty size.
    QImage slide(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    slide.fill(Qt::black);
    QPainter painter(&slide);
    QFont font("Arial");
    font.setPointSizeF(18);
    painter.setFont(font);
    painter.setPen(Qt::white);
    const QString text = QString::fromUtf8(kSlideErrorText);
    const QFontMetrics metrics(font, &slide);
    const int x = (slide.width() - metrics.horizontalAdvance(text)) / 2;
    const int y = slide.height() / 2;
    // drawText takes the baseline, so the ascent is added to make the middle line the top of the
    // text.
    painter.drawText(x, y + metrics.ascent(), text);
    return slide;
}

// The picture is placed at its own size, not scaled. One larger than the slide gets negative
// offsets and loses its edges evenly: 1000 pixels on a slide of 800 start at -100.
QImage ComposeSlide(const QImage& picture, QSize size) {
    if (picture.isNull() || size.isEmpty())
        return ErrorSlide(size);
    QImage slide(size, QImage::Format_RGB32);
    slide.fill(Qt::black);
    QPainter painter(&slide);
    // Division truncating towards zero, as for a picture larger than the screen.
    painter.drawImage((size.width() - picture.width()) / 2, (size.height() - picture.height()) / 2, picture);
    return slide;
}

// Tries the direct decoder first, unless an imaging object was supplied, and falls back to the
// imaging interface whenever that leaves no picture. If both fail, the null picture becomes an
// error slide in ComposeSlide.
QImage TImagingSlideRenderer::Render(const std::string& fileName, QSize size) {
    if (size.isEmpty())
        return ErrorSlide(size);
    QImage picture;
    if (!imaging_) {
        // The picture decoded no smaller than the screen needs (JPEG through its DCT
        // scaling), then fitted with the fast smooth scaling: a slide is shown once.
        platform::graphics::PictureHeader header;
        if (platform::graphics::ReadPictureHeader(fileName, header) && header.Width > 0 && header.Height > 0) {
            // Orientations 5 to 8 turn the picture on its side.
            const QSize natural = header.Orientation >= 5 ? QSize(header.Height, header.Width)
                                                          : QSize(header.Width, header.Height);
            // Bounded by the natural size, so a small picture is not enlarged. A 4000 x 3000 file
            // with orientation 6 counts as 3000 x 4000; on a 1920 x 1080 screen it is fitted to
            // 810 x 1080, a scale of 0.27.
            const QSize fitted = natural.scaled(size, Qt::KeepAspectRatio).boundedTo(natural);
            const double scale = double(fitted.width()) / natural.width();
            // Rounded up so that the decoder is not asked for a pixel too few, and at least 1
            // because a very narrow picture can shrink to nothing on one side.
            picture = platform::graphics::DecodePicture(fileName, std::max(1, int(std::ceil(natural.width() * scale))),
                                                        std::max(1, int(std::ceil(natural.height() * scale))));
            // The decoder may return more pixels than needed. The new size is computed from what
            // it did return and already keeps the proportions, hence IgnoreAspectRatio in the
            // scaling itself.
            if (!picture.isNull() && picture.size() != fitted)
                picture = picture.scaled(picture.size().scaled(size, Qt::KeepAspectRatio).boundedTo(picture.size()),
                                         Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
    }
    if (picture.isNull()) {
        // Everything else (JPEG 2000 through its converter) as the imaging interface loads it.
        TImageUtils* imaging = imaging_ ? imaging_ : GetImageUtils();
        try {
            int width = 0, height = 0;
            if (imaging)
                picture = imaging->LoadScaledBitmap(fileName, size.width(), size.height(), width, height);
        } catch (const std::exception&) {
            picture = QImage();  // a converter failure is an unreadable picture too
        }
    }
    return ComposeSlide(picture, size);
}

TRenderThread::TRenderThread(std::vector<TJob> jobs, QSize size, std::shared_ptr<ISlideRenderer> renderer,
                             std::function<void(int32_t, QImage)> deliver, std::function<void()> done,
                             int32_t priorityDrop)
    : TUVOThread("TSlideShowForm.StartThread"),
      jobs_(std::move(jobs)),
      size_(size),
      renderer_(std::move(renderer)),
      deliver_(std::move(deliver)),
      done_(std::move(done)),
      priorityDrop_(priorityDrop) {}

// Runs on the render thread and draws the jobs in the order given, so the caller puts the urgent
// slide first. A failure in one picture does not end the loop.
void TRenderThread::Execute() {
    // The lowest priority of the normal class: slides wait for everything else,
    // yet a busy machine does not starve the slide the user waits for.
    platform::process::LowerCurrentThreadPriority(priorityDrop_);
    for (const TJob& job : jobs_) {
        if (Terminated())
            break;
        QImage slide;
        try {
            slide = renderer_ ? renderer_->Render(job.FileName, size_) : QImage();
        } catch (...) {
            slide = QImage();
        }
        // A null bitmap means "not rendered yet" to the form. A failed picture must arrive as a
        // real image, or the integrity timer would request the same file again on its next tick.
        if (slide.isNull())
            slide = ErrorSlide(size_);
        // Checked a second time because drawing can take long, and a stop may have been asked for
        // meanwhile.
        if (Terminated())
            break;
        deliver_(job.Index, std::move(slide));
    }
    // Reached after an early stop too, so the receiver has to decide for itself whether the report
    // still counts.
    if (done_)
        done_();
}

// --- The picture area ----------------------------------------------------------------

// Paints the form's shown picture, which it reads in place (a fade step writes
// into that picture; a copy held here would make every step allocate anew).
class TSlideShowForm::TImageArea : public QWidget {
public:
    TImageArea(QWidget* parent, const QImage& image) : QWidget(parent), image_(image) {
        // The paint handler fills the whole area, so Qt need not erase it first; this avoids
        // flicker during a fade.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        if (image_.isNull())
            return;
        // Centred, proportional, stretched to the area.
        const QSize fitted = image_.size().scaled(size(), Qt::KeepAspectRatio);
        const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, fitted != image_.size());
        painter.drawImage(target, image_);
    }

private:
    // Refers to the form's shown_. Assigning a new image to that member is enough to change what
    // is painted, but the assignment has to be followed by update().
    const QImage& image_;
};

// --- The form --------------------------------------------------------------------------

TSlideShowForm::TSlideShowForm(QWidget* owner) : QDialog(owner) {
    setObjectName("SlideShowForm");
    SetFormClassName(this, "TSlideShowForm");
    setWindowFlag(Qt::FramelessWindowHint);
    setModal(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    topPanel_ = new TXVPanel(this);
    topPanel_->setObjectName("TopPanel");
    topPanel_->SetColor(0x000000);
    auto* topLayout = new QVBoxLayout(topPanel_);
    topLayout->setContentsMargins(0, 0, 0, 0);
    // The area keeps a reference to shown_, not a copy.
    image_ = new TImageArea(topPanel_, shown_);
    image_->setObjectName("Image");
    topLayout->addWidget(image_);
    layout->addWidget(topPanel_, 1);
    bottomPanel_ = new TXVPanel(this);
    bottomPanel_->setObjectName("BottomPanel");
    bottomPanel_->SetColor(0x000000);
    // No height until SetControlFrame puts a strip in, so the picture has the whole screen without
    // one.
    bottomPanel_->setFixedHeight(0);
    layout->addWidget(bottomPanel_, 0);

    integrityTimer_ = new QTimer(this);
    integrityTimer_->setInterval(kIntegrityMs);
    QObject::connect(integrityTimer_, &QTimer::timeout, this, [this] { IntegrityTick(); });
    autoPlayTimer_ = new QTimer(this);
    QObject::connect(autoPlayTimer_, &QTimer::timeout, this, [this] { Next(); });
    fadeTimer_ = new QTimer(this);
    fadeTimer_->setInterval(kFadeTickMs);
    fadeTimer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(fadeTimer_, &QTimer::timeout, this, [this] { FadeStep(); });

    renderer_ = std::make_shared<TImagingSlideRenderer>();
    // The whole of the owner's screen.
    if (QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen()) {
        setScreen(screen);
        setGeometry(screen->geometry());
    }
    setWindowState(Qt::WindowFullScreen);
    TFormConfig::ApplyFormConfig(this, 0);
}

TSlideShowForm::~TSlideShowForm() {
    // Reset before anything else: closures already posted to the main thread hold a weak pointer
    // to it and return once it has expired, without touching the destroyed form.
    alive_.reset();
    if (renderThread_) {
        std::shared_ptr<TRenderThread> thread = renderThread_;
        renderThread_.reset();
        thread->Terminate();
        // A slide being drawn ends within one picture; the thread reports to nothing now.
        thread->WaitFor(std::chrono::seconds(5));
    }
}

namespace {
TSlideControlFrameClass& PublishedControlFrameClass() {
    // Local to the function, so it is built on first use and can be set even while other globals
    // are still being initialised.
    static TSlideControlFrameClass frameClass;
    return frameClass;
}
}  // namespace

void SetSlideControlFrameClass(TSlideControlFrameClass frameClass) {
    PublishedControlFrameClass() = std::move(frameClass);
}
const TSlideControlFrameClass& SlideControlFrameClass() { return PublishedControlFrameClass(); }

// Takes effect once; later calls keep the frame already made. An empty factory, or one that
// returns null, gives the standard strip.
void TSlideShowForm::SetControlFrame(const TSlideControlFrameClass& frameClass) {
    if (controlFrame_)
        return;
    controlFrame_ = frameClass ? frameClass(this, bottomPanel_) : nullptr;
    if (!controlFrame_)
        controlFrame_ = new TSlideControlFrame(this, bottomPanel_);
    auto* strip = new QVBoxLayout(bottomPanel_);
    strip->setContentsMargins(0, 0, 0, 0);
    strip->addWidget(controlFrame_);
    // The panel takes its height from the frame, so a custom frame must have its final height when
    // the factory returns.
    bottomPanel_->setFixedHeight(controlFrame_->height());
}

void TSlideShowForm::SetSlides(const std::vector<std::string>& files) {
    slides_.clear();
    for (const std::string& file : files)
        slides_.push_back({file, {}});
}

QSize TSlideShowForm::RenderSize() const {
    if (!renderSize_.isEmpty())
        return renderSize_;
    const QScreen* screen = this->screen();
    if (!screen)
        return size();
    // Screen geometry is in logical pixels while slides are drawn in device pixels: 1280 x 720 at
    // a ratio of 1.5 gives 1920 x 1080.
    return (QSizeF(screen->geometry().size()) * screen->devicePixelRatio()).toSize();
}

QWidget* TSlideShowForm::ImageArea() const { return image_; }

bool TSlideShowForm::HasBitmap(int32_t index) const {
    return index >= 0 && index < SlideCount() && !slides_[size_t(index)].Bitmap.isNull();
}

// Returns a reference into the slide list, or to a lasting null image when there is no bitmap, so
// the reference is valid in both cases.
const QImage& TSlideShowForm::Bitmap(int32_t index) const {
    static const QImage none;
    return HasBitmap(index) ? slides_[size_t(index)].Bitmap : none;
}

int32_t TSlideShowForm::RenderedCount() const {
    return int32_t(std::count_if(slides_.begin(), slides_.end(), [](const TSlide& s) { return !s.Bitmap.isNull(); }));
}

int64_t TSlideShowForm::Now() const {
    if (Clock)
        return Clock();
    // The steady clock does not jump when the system time is changed, which would cut a fade short
    // or prolong it.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void TSlideShowForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A form that is hidden and shown again keeps its place instead of returning to slide 0.
    if (started_)
        return;
    started_ = true;
    if (controlFrame_)
        controlFrame_->show();
    integrityTimer_->start();
    setFocus();
    ShowSlide(0);
}

// An index outside the list changes no slide and ends auto play. For a slide without a bitmap the
// move is completed later, when SlideRendered calls this method again.
void TSlideShowForm::ShowSlide(int32_t index) {
    if (index < 0 || index >= SlideCount()) {
        autoPlayTimer_->stop();
        return;
    }
    current_ = index;
    if (HasBitmap(index)) {
        StartTransition();
        return;
    }
    StopThread();
    // Set before StartThread, which compares against it and may report the slide at once if
    // nothing is left to render.
    pending_ = index;
    StartThread(index);
    SetWaitCursor(true);
}

// Queues the missing bitmaps of the window around current_. With current_ and index both 5 and
// nothing rendered, the order is 5, 3, 4, 6, 7. Slides that already have a bitmap are left out.
void TSlideShowForm::StartThread(int32_t index) {
    const int32_t count = SlideCount();
    if (index < 0 || index >= count)
        return;
    // The slide asked for first, then the rest of the window around the current one.
    std::vector<TRenderThread::TJob> jobs;
    if (!HasBitmap(index))
        jobs.push_back({index, slides_[size_t(index)].FileName});
    const auto [first, last] = WindowAround(current_, count);
    for (int32_t i = first; i <= last; ++i)
        if (i != index && !HasBitmap(i))
            jobs.push_back({i, slides_[size_t(i)].FileName});
    if (jobs.empty()) {
        if (index == pending_)
            SlideRendered(index);
        return;
    }
    // The number is captured by both callbacks, so messages from an earlier thread no longer match
    // and are ignored.
    const uint64_t generation = ++generation_;
    const std::weak_ptr<bool> alive = alive_;
    // Called on the render thread, so it just posts; the slide list is changed inside the posted
    // closure. The alive_ test comes first there because the other tests read members of the form.
    auto deliver = [this, alive, generation](int32_t slide, QImage bitmap) {
        platform::messages::PostToMainThread([this, alive, generation, slide, bitmap = std::move(bitmap)]() mutable {
            if (alive.expired() || generation != generation_ || slide < 0 || slide >= SlideCount())
                return;
            // Only what stays near the current slide is kept.
            if (std::abs(slide - current_) > 2 && slide != pending_)
                return;
            slides_[size_t(slide)].Bitmap = std::move(bitmap);
            SlideRendered(slide);
        });
    };
    auto done = [this, alive, generation] {
        platform::messages::PostToMainThread([this, alive, generation] {
            if (alive.expired() || generation != generation_)
                return;
            threadIdle_ = true;
            renderThread_.reset();
        });
    };
    // Read here because the creation of the thread below moves the jobs away. RenderSize() is also
    // evaluated there, on the main thread, so the render thread asks no widget for its size.
    for (const auto& job : jobs)
        renderRequests_.push_back(job.Index);
    renderThread_ = TUVOThread::Create<TRenderThread>(true, std::move(jobs), RenderSize(), renderer_,
                                                      std::move(deliver), std::move(done), RenderPriorityDrop);
    threadIdle_ = false;
    renderThread_->Resume();
}

void TSlideShowForm::StopThread() {
    if (!renderThread_)
        return;
    // No waiting: the thread ends after the slide it draws, and what it still
    // delivers carries an old generation and is dropped.
    ++generation_;
    ::StopThread(renderThread_, false);
    // The form counts as idle although the old thread may still be finishing a picture, so a new
    // one can start at once.
    threadIdle_ = true;
}

void TSlideShowForm::SlideRendered(int32_t index) {
    if (index != pending_)
        return;
    // Cleared before ShowSlide, since Next and Previous refuse to move while a slide is pending.
    // Slides rendered ahead of need return above and just stay in the list.
    pending_ = -1;
    ShowSlide(index);
}

// The fade begins from whatever is on screen, even a half-blended picture if another fade was
// still running. The first slide has nothing to fade from and is shown directly.
void TSlideShowForm::StartTransition() {
    if (FadeEnabled && !shown_.isNull()) {
        fadeFrom_ = shown_.convertToFormat(QImage::Format_RGB32);
        fadeStart_ = Now();
        fadeSteps_ = 0;
        fading_ = true;
        fadeTimer_->start();
        return;
    }
    FadeEnd();
}

// Progress follows the clock and not the number of ticks, so a slow machine takes fewer steps in
// the same time. With a FadeDuration of 500, 125 ms elapsed give an opacity of 25 and 16 ms give
// 4.
void TSlideShowForm::FadeStep() {
    if (!fading_)
        return;
    try {
        // A duration of 0 or less yields 2.0, which ends the fade on its first tick and avoids a
        // division by zero.
        const double t = FadeDuration > 0 ? double(Now() - fadeStart_) / FadeDuration : 2.0;
        if (t > 1) {
            FadeEnd();
            return;
        }
        ++fadeSteps_;
        lastOpacity_ = std::clamp(int(std::ceil(t * 100)), 0, 100);
        if (!FadeEnabled || !HasBitmap(current_))
            return;
        // Each step blends the new slide over an untouched copy of the old one, in
        // one buffer of the fade's own.
        const QImage& target = Bitmap(current_);
        // The memcpy below needs both images to have the same size, and the old slide may have
        // been drawn for another one.
        if (fadeFrom_.size() != target.size())
            fadeFrom_ = fadeFrom_.scaled(target.size());
        // QImage shares its pixels between copies, and shown_ starts out sharing with fadeFrom_ or
        // a slide. Taking a fresh buffer avoids a needless copy when bits() would detach; the
        // following steps then reuse it.
        if (shown_.size() != target.size() || shown_.format() != QImage::Format_RGB32 ||
            shown_.constBits() == target.constBits() || shown_.constBits() == fadeFrom_.constBits())
            shown_ = QImage(target.size(), QImage::Format_RGB32);
        std::memcpy(shown_.bits(), fadeFrom_.constBits(), size_t(fadeFrom_.sizeInBytes()));
        TImageUtils::AlphaBlendBitmap(target, shown_, lastOpacity_);
        image_->update();
    } catch (...) {
        // A failed step leaves the picture as it was; the next step tries again.
    }
}

// Also the direct way to show a slide without a fade. Neighbours are rendered after the slide is
// on screen, so they do not delay it.
void TSlideShowForm::FadeEnd() {
    fadeTimer_->stop();
    fading_ = false;
    fadeFrom_ = QImage();
    SetWaitCursor(false);
    ShowImage(Bitmap(current_));
    PreloadNeighbours();
    FreeFarSlides();
}

void TSlideShowForm::ShowImage(const QImage& image) {
    // Shares the pixels of the slide, so releasing that slide's bitmap later does not affect what
    // is on screen.
    shown_ = image;
    image_->update();
}

void TSlideShowForm::PreloadNeighbours() {
    const auto [first, last] = WindowAround(current_, SlideCount());
    for (int32_t i = first; i <= last; ++i) {
        if (HasBitmap(i))
            continue;
        // One call is enough, because StartThread adds the other missing slides of the window
        // itself. If a thread is busy, the integrity timer comes back to it.
        if (threadIdle_)
            StartThread(i);
        return;
    }
}

// Keeps the range used by WindowAround, so with current_ at 5 slides 3 to 7 stay. This limits
// memory to a handful of screen-sized images however long the list is.
void TSlideShowForm::FreeFarSlides() {
    for (int32_t i = 0; i < SlideCount(); ++i)
        if ((i < current_ - 2 || i > current_ + 2) && i != pending_)
            slides_[size_t(i)].Bitmap = QImage();
}

// Catches up on work that found the thread busy. The second test applies when the preload started
// nothing, for instance because the window is complete; StartThread then reports the pending slide
// directly.
void TSlideShowForm::IntegrityTick() {
    PreloadNeighbours();
    if (pending_ != -1 && threadIdle_)
        StartThread(current_);
}

void TSlideShowForm::Next() {
    const int32_t count = SlideCount();
    // Steps taken while a slide is loading are dropped, not queued, so auto play on a slow disk
    // does not run ahead of the picture.
    if (pending_ != -1 || count == 0)
        return;
    if (current_ == count - 1 && !WrapAround)
        return;
    // The remainder does the wrapping: from slide 9 of 10, (9 + 1) % 10 is 0.
    ShowSlide((current_ + 1) % count);
}

void TSlideShowForm::Previous() {
    if (current_ > 0 && pending_ == -1)
        ShowSlide(current_ - 1);
}

// May be called while auto play runs; the countdown then starts over with the new interval, or
// stops for 0 and less.
void TSlideShowForm::SetAutoInterval(int32_t ms) {
    autoInterval_ = ms;
    autoPlayTimer_->setInterval(std::max(ms, 0));
    if (autoMode_ && ms <= 0)
        autoPlayTimer_->stop();
    else if (autoMode_)
        autoPlayTimer_->start();
}

void TSlideShowForm::SetAutoMode(bool on) {
    autoMode_ = on;
    if (on) {
        // Remembered so that leaving auto mode can give the strip its height back.
        savedBottomHeight_ = bottomPanel_->height();
        bottomPanel_->setFixedHeight(0);
        bottomPanel_->setVisible(false);
        // While this is set, SetWaitCursor just records the wanted state, and the cursor stays
        // hidden until auto mode ends and applies it.
        cursorHidden_ = true;
        setCursor(Qt::BlankCursor);
        // A timer of 0 ms would fire without end: an interval of 0 never advances.
        if (autoInterval_ > 0)
            autoPlayTimer_->start(autoInterval_);
        else
            autoPlayTimer_->stop();
    } else {
        autoPlayTimer_->stop();
        bottomPanel_->setFixedHeight(savedBottomHeight_);
        bottomPanel_->setVisible(true);
        cursorHidden_ = false;
        if (waitCursor_)
            setCursor(Qt::WaitCursor);
        else
            unsetCursor();
    }
}

void TSlideShowForm::SetWaitCursor(bool on) {
    waitCursor_ = on;
    if (cursorHidden_)
        return;
    if (on)
        setCursor(Qt::WaitCursor);
    else
        unsetCursor();
}

void TSlideShowForm::keyPressEvent(QKeyEvent* event) {
    // The base class is not called, so the usual dialog keys, such as Enter for a default button,
    // have no effect here.
    event->accept();
    // While the show plays by itself any key, Escape too, only stops it and brings the
    // strip back; Escape closes the show once it is stopped.
    if (autoMode_) {
        SetAutoMode(false);
        return;
    }
    if (event->key() == Qt::Key_Escape)
        reject();
}

// Arrow keys act on release. Qt also sends repeated releases while a key is held, and letting
// those through for the arrows makes a held key page on.
void TSlideShowForm::keyReleaseEvent(QKeyEvent* event) {
    event->accept();
    if (event->isAutoRepeat() && event->key() != Qt::Key_Left && event->key() != Qt::Key_Right)
        return;
    if (event->key() == Qt::Key_Left)
        Previous();
    else if (event->key() == Qt::Key_Right)
        Next();
}

// The thread and the timers are stopped before the bitmaps are released; otherwise a late slide or
// an integrity tick would fill the list again.
void TSlideShowForm::done(int result) {
    StopThread();
    fadeTimer_->stop();
    autoPlayTimer_->stop();
    integrityTimer_->stop();
    for (TSlide& slide : slides_)
        slide.Bitmap = QImage();
    fadeFrom_ = QImage();
    QDialog::done(result);
}

// --- The control strip -----------------------------------------------------------------

namespace {

TXVButton* StripButton(QWidget* parent, const char* name, const char* picture, int x) {
    auto* button = new TXVButton(parent);
    button->setObjectName(name);
    button->SetStyle("SlideTool");
    button->SetIndivImageID(picture);
    // The keyboard focus stays with the form, which handles the arrow keys and Escape.
    button->setFocusPolicy(Qt::NoFocus);
    SetControlBounds(button, QRect(x, 6, 36, 36));
    return button;
}

}  // namespace

TSlideControlFrame::TSlideControlFrame(TSlideShowForm* show, QWidget* parent) : QWidget(parent), show_(show) {
    setObjectName("SlideControlFrame");
    SetFormClassName(this, "TSlideControlFrame");
    resize(640, kStripHeight);
    setFixedHeight(kStripHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Panel = new TXVPanel(this);
    Panel->setObjectName("Panel");
    Panel->SetStyle("Slideshow");
    layout->addWidget(Panel);

    PreviousButton = StripButton(Panel, "PreviousButton", "ArrowLeft", 12);
    NextButton = StripButton(Panel, "NextButton", "ArrowRight", 52);
    StartAutoModeButton = StripButton(Panel, "StartAutoModeButton", "AutoPlay", 112);
    AutoPlayLabel = new TXVLabel(Panel);
    AutoPlayLabel->setObjectName("AutoPlayLabel");
    AutoPlayLabel->SetStyle("SlideshowText");
    AutoPlayLabel->SetCaption(ResString(311801, "Sekunden je Bild:"));
    SetControlBounds(AutoPlayLabel, QRect(156, 16, 96, 18));
    // The label as wide as its text (of any language); what follows moves along. Its
    // place is recorded at that width, or the strip's next layout cuts it back to 96.
    AutoPlayLabel->SetAutoSize(true);
    SetControlBounds(AutoPlayLabel, AutoPlayLabel->geometry());
    // A label 130 wide shifts the rest by 34, so the time stands at 290 instead of 256. A shorter
    // text shifts nothing.
    const int shift = std::max(AutoPlayLabel->width() - 96, 0);
    AutoPlayTime = new TXVLabel(Panel);
    AutoPlayTime->setObjectName("AutoPlayTime");
    AutoPlayTime->SetStyle("SlideshowText");
    // The caption is the sole store of the chosen seconds; the plus, minus and start handlers read
    // the number back from it.
    AutoPlayTime->SetCaption("3");
    SetControlBounds(AutoPlayTime, QRect(256 + shift, 16, 24, 18));
    MinusButton = StripButton(Panel, "MinusButton", "Minus", 284 + shift);
    PlusButton = StripButton(Panel, "PlusButton", "Plus", 324 + shift);
    CloseButton = new TXVButton(Panel);
    CloseButton->setObjectName("CloseButton");
    CloseButton->SetStyle("standard");
    CloseButton->SetCaption(ResString(311802, "Schließen"));
    CloseButton->setFocusPolicy(Qt::NoFocus);
    SetControlBounds(CloseButton, QRect(384 + shift, 9, 110, 30));

    PreviousButton->OnClick = [this](TXVButton*) {
        if (show_)
            show_->Previous();
    };
    NextButton->OnClick = [this](TXVButton*) {
        if (show_)
            show_->Next();
    };
    StartAutoModeButton->OnClick = [this](TXVButton*) { StartAutoModeClick(); };
    PlusButton->OnClick = [this](TXVButton*) { PlusClick(); };
    MinusButton->OnClick = [this](TXVButton*) { MinusClick(); };
    CloseButton->OnClick = [this](TXVButton*) { CloseClick(); };
    TFormConfig::ApplyFormConfig(this, 0);
}

void TSlideControlFrame::StartAutoModeClick() {
    if (!show_)
        return;
    const int seconds = QString::fromStdString(AutoPlayTime->Caption()).toInt();
    // Set before auto mode is switched on, which starts its timer with the stored interval; "3"
    // becomes 3000 ms. At "0" the strip and cursor are hidden, but the slides do not advance.
    show_->SetAutoInterval(seconds * 1000);
    show_->SetAutoMode(true);
}

void TSlideControlFrame::PlusClick() {
    const int seconds = QString::fromStdString(AutoPlayTime->Caption()).toInt();
    AutoPlayTime->SetCaption(std::to_string(seconds + 1));
}

void TSlideControlFrame::MinusClick() {
    if (AutoPlayTime->Caption() == "0")
        return;
    const int seconds = QString::fromStdString(AutoPlayTime->Caption()).toInt();
    // Stops at 0. As with plus, the new number reaches the form at the next start of auto mode.
    AutoPlayTime->SetCaption(std::to_string(std::max(seconds - 1, 0)));
}

void TSlideControlFrame::CloseClick() {
    hide();
    // Closing a visible dialog goes through reject(), so the cleanup in TSlideShowForm::done runs
    // here as it does for Escape.
    if (show_)
        show_->close();
}
