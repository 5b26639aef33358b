#pragma once
// The slide show: a list of picture files shown one at a time on the whole
// screen, with a cross-fade between pictures, stepping by keys and by the
// control strip, and an automatic mode with a chosen interval.
//
// A low-priority render thread draws the pictures to screen size; at most five
// around the current one are kept. The main thread only blends and shows ready
// bitmaps. The thread gets the indexes and files it is to render and never
// reads the form's slides; every rendered slide carries the generation of the
// thread that made it, and results of a thread that was stopped are dropped.
#include "core/Threads.h"

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QSize>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QTimer;
class TImageUtils;
class TSlideControlFrame;
class TXVButton;
class TXVLabel;
class TXVPanel;

// The text of a slide whose picture cannot be shown.
inline constexpr const char* kSlideErrorText = "Das Bild kann nicht angezeigt werden.";

// Draws one slide: the picture fitted into size and centred on black, or the
// error slide. Called on the render thread.
class ISlideRenderer {
public:
    virtual ~ISlideRenderer() = default;
    virtual QImage Render(const std::string& fileName, QSize size) = 0;
};

// The program's renderer, through the imaging interface (null: the global one).
class TImagingSlideRenderer : public ISlideRenderer {
public:
    explicit TImagingSlideRenderer(TImageUtils* imaging = nullptr) : imaging_(imaging) {}
    QImage Render(const std::string& fileName, QSize size) override;

private:
    TImageUtils* imaging_;
};

// A slide of size (RGB32): picture centred at ((w - pw) / 2, (h - ph) / 2); the
// error slide for a null picture.
QImage ComposeSlide(const QImage& picture, QSize size);
// Black with kSlideErrorText in white, 18 points, centred across and from the middle down.
QImage ErrorSlide(QSize size);

// Renders the slides it was given, in order, until it is asked to stop.
class TRenderThread : public TUVOThread {
public:
    struct TJob {
        int32_t Index = 0;
        std::string FileName;
    };
    // deliver runs on the render thread with each slide; done once at the end.
    TRenderThread(std::vector<TJob> jobs, QSize size, std::shared_ptr<ISlideRenderer> renderer,
                  std::function<void(int32_t index, QImage bitmap)> deliver, std::function<void()> done,
                  int32_t priorityDrop = 19);

protected:
    void Execute() override;

private:
    std::vector<TJob> jobs_;
    QSize size_;
    std::shared_ptr<ISlideRenderer> renderer_;
    std::function<void(int32_t, QImage)> deliver_;
    std::function<void()> done_;
    int32_t priorityDrop_;
};

class TSlideShowForm;
// Makes a show's control strip in its bottom panel.
using TSlideControlFrameClass = std::function<TSlideControlFrame*(TSlideShowForm* show, QWidget* panel)>;
// The strip class the main window publishes while it exists; empty before and after.
void SetSlideControlFrameClass(TSlideControlFrameClass frameClass);
const TSlideControlFrameClass& SlideControlFrameClass();

// The full-screen show. The caller sets the slides, gives it its control strip
// and shows it modally.
class TSlideShowForm : public QDialog {
public:
    explicit TSlideShowForm(QWidget* owner = nullptr);
    ~TSlideShowForm() override;

    // Creates the strip of that class (empty: TSlideControlFrame) inside the bottom
    // panel, which takes the strip's height.
    void SetControlFrame(const TSlideControlFrameClass& frameClass = {});
    TSlideControlFrame* ControlFrame() const { return controlFrame_; }
    void SetSlides(const std::vector<std::string>& files);
    int32_t SlideCount() const { return static_cast<int32_t>(slides_.size()); }

    void ShowSlide(int32_t index);
    void Next();
    void Previous();
    // Milliseconds; 0 starts no timer.
    void SetAutoInterval(int32_t ms);
    void SetAutoMode(bool on);

    // --- Settings (before the show starts).
    bool FadeEnabled = true;
    bool WrapAround = true;
    int32_t FadeDuration = 1500;  // ms
    // The size slides are rendered at; empty: the screen's geometry x device pixel ratio.
    void SetRenderSize(QSize size) { renderSize_ = size; }
    QSize RenderSize() const;
    void SetRenderer(std::shared_ptr<ISlideRenderer> renderer) { renderer_ = std::move(renderer); }
    // The clock of the fade (milliseconds); empty: a steady clock.
    std::function<int64_t()> Clock;
    // Steps the render thread's priority is lowered by (its nice value rises).
    int32_t RenderPriorityDrop = 19;

    // --- State.
    int32_t Current() const { return current_; }
    int32_t Pending() const { return pending_; }
    bool ThreadIdle() const { return threadIdle_; }
    bool AutoMode() const { return autoMode_; }
    int32_t AutoInterval() const { return autoInterval_; }
    bool HasBitmap(int32_t index) const;
    const QImage& Bitmap(int32_t index) const;
    int32_t RenderedCount() const;
    // What the picture area shows now (a fade step's blend during a fade).
    const QImage& Shown() const { return shown_; }
    bool Fading() const { return fading_; }
    int32_t FadeSteps() const { return fadeSteps_; }
    int32_t LastOpacity() const { return lastOpacity_; }
    // Every index handed to a render thread, in order (tests and measurements).
    const std::vector<int32_t>& RenderRequests() const { return renderRequests_; }
    QTimer* AutoPlayTimer() const { return autoPlayTimer_; }
    QTimer* IntegrityTimer() const { return integrityTimer_; }
    QTimer* FadeTimer() const { return fadeTimer_; }
    TXVPanel* BottomPanel() const { return bottomPanel_; }
    QWidget* ImageArea() const;

    // One step of the fade (the fade timer's tick).
    void FadeStep();
    // The integrity timer's tick: neighbours ahead, and a new thread for a slide still awaited.
    void IntegrityTick();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void done(int result) override;

private:
    struct TSlide {
        std::string FileName;
        QImage Bitmap;
    };
    class TImageArea;

    void StartThread(int32_t index);
    void StopThread();
    void SlideRendered(int32_t index);
    void StartTransition();
    void FadeEnd();
    void PreloadNeighbours();
    void FreeFarSlides();
    void ShowImage(const QImage& image);
    void SetWaitCursor(bool on);
    int64_t Now() const;

    TSlideControlFrame* controlFrame_ = nullptr;
    TXVPanel* topPanel_ = nullptr;
    TXVPanel* bottomPanel_ = nullptr;
    TImageArea* image_ = nullptr;
    QTimer* integrityTimer_ = nullptr;
    QTimer* autoPlayTimer_ = nullptr;
    QTimer* fadeTimer_ = nullptr;

    std::vector<TSlide> slides_;
    std::shared_ptr<TRenderThread> renderThread_;
    std::shared_ptr<ISlideRenderer> renderer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    uint64_t generation_ = 0;
    int32_t current_ = 0;
    bool threadIdle_ = true;
    int32_t autoInterval_ = 0;
    bool autoMode_ = false;
    int32_t savedBottomHeight_ = 0;
    QImage fadeFrom_;
    QImage shown_;
    bool fading_ = false;
    int64_t fadeStart_ = 0;
    int32_t fadeSteps_ = 0;
    int32_t lastOpacity_ = 0;
    int32_t pending_ = 0;
    bool started_ = false;
    bool cursorHidden_ = false;
    bool waitCursor_ = false;
    QSize renderSize_;
    std::vector<int32_t> renderRequests_;
};

// The strip under the show: previous, next, the automatic mode with its
// interval in seconds, and close.
class TSlideControlFrame : public QWidget {
public:
    explicit TSlideControlFrame(TSlideShowForm* show, QWidget* parent);

    void StartAutoModeClick();
    void PlusClick();
    void MinusClick();
    void CloseClick();

    TXVPanel* Panel = nullptr;
    TXVButton* PreviousButton = nullptr;
    TXVButton* NextButton = nullptr;
    TXVButton* StartAutoModeButton = nullptr;
    TXVLabel* AutoPlayLabel = nullptr;
    TXVLabel* AutoPlayTime = nullptr;
    TXVButton* MinusButton = nullptr;
    TXVButton* PlusButton = nullptr;
    TXVButton* CloseButton = nullptr;

private:
    QPointer<TSlideShowForm> show_;
};
