// The slide show with a renderer of its own and a clock the test moves: stepping
// and wrapping, the window of five rendered slides, the automatic mode, the keys,
// the fade's opacity, and the error slide of the program's renderer.
#include "pictures/slideshow/SlideShow.h"

#include "platform/messages/Messages.h"
#include "tests/common/EventWaits.h"
#include "tests/common/TestSupport.h"
#include "ui/XVButton.h"
#include "ui/XVCtrls.h"
#include "ui/XVImage.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>

#include <cmath>
#include <condition_variable>
#include <mutex>

namespace {

// Runs the slide show form against a fake renderer and a clock that moves only when a test adds to
// it, so no image files are needed and fades can be stepped exactly. The fixture builds the form,
// and each test then pumps Qt events until the form reports the state it waits for, before
// checking slides, keys or opacity. The renderer is shared with the form's rendering thread, so
// its state sits behind a mutex, and its gate can hold a slide unfinished. The last test needs no
// form and calls the program's renderer directly.
constexpr QSize kSize(96, 64);

// Slides of one grey per index; a gate holds the rendering while closed.
class TFakeRenderer : public ISlideRenderer {
public:
    // Blocks at the gate, then records the name before drawing, so the list keeps the order in
    // which calls passed the gate.
    QImage Render(const std::string& fileName, QSize size) override {
        {
            std::unique_lock lock(mutex_);
            // The wait releases the mutex while blocked, which lets SetOpen take it. The predicate
            // covers spurious wakeups and a gate that is already open.
            opened_.wait(lock, [&] { return open_; });
            rendered_.push_back(fileName);
        }
        QImage slide(size, QImage::Format_RGB32);
        // "slide_12" has its underscore at 5, so "12" is parsed and gives 12. A name without a
        // number there makes stoi throw.
        const int index = std::stoi(fileName.substr(fileName.find('_') + 1));
        // Slide 0 is black, slide 1 has grey 10 and slide 12 grey 120; the fade test relies on the
        // first two being different.
        slide.fill(QColor(index * 10 % 256, index * 10 % 256, index * 10 % 256));
        return slide;
    }
    void SetOpen(bool open) {
        {
            std::lock_guard lock(mutex_);
            open_ = open;
        }
        // Notifies after the lock is released, so a woken render can take the mutex at once.
        opened_.notify_all();
    }
    // Returns a copy made under the lock, so a test can search it while rendering goes on.
    std::vector<std::string> Rendered() {
        std::lock_guard lock(mutex_);
        return rendered_;
    }

private:
    // Guards both open_ and rendered_.
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = true;
    std::vector<std::string> rendered_;
};

// Names count from 0, so the number in a name equals the slide's position in the list.
std::vector<std::string> Files(int count) {
    std::vector<std::string> files;
    for (int i = 0; i < count; ++i)
        files.push_back("slide_" + std::to_string(i));
    return files;
}

class SlideShow : public ::testing::Test {
protected:
    // The gate is set before the form receives the renderer, and renderer, size, fade and clock
    // are in place before SetSlides, so no slide is requested with other settings.
    void Start(int count, bool fade = false, bool open = true) {
        renderer = std::make_shared<TFakeRenderer>();
        renderer->SetOpen(open);
        show = std::make_unique<TSlideShowForm>();
        show->SetRenderer(renderer);
        show->SetRenderSize(kSize);
        show->FadeEnabled = fade;
        show->Clock = [this] { return now; };
        show->SetControlFrame();
        show->SetSlides(Files(count));
        show->show();
    }
    // Opens the gate before destroying the form, since a render still blocked there could never
    // finish. This also covers a test that an ASSERT ended early.
    void TearDown() override {
        if (renderer)
            renderer->SetOpen(true);
        show.reset();
    }
    // Says nothing about how many slides are held, so tests that need the neighbours also check
    // RenderedCount.
    bool Settled() { return show->Pending() == -1 && !show->Fading() && show->ThreadIdle(); }
    void Key(QEvent::Type type, int key) {
        // sendEvent delivers synchronously, so the event can live on the stack and its effect is
        // visible on return.
        QKeyEvent event(type, key, Qt::NoModifier);
        QApplication::sendEvent(show.get(), &event);
    }

    std::shared_ptr<TFakeRenderer> renderer;
    std::unique_ptr<TSlideShowForm> show;
    int64_t now = 0;
};

TEST_F(SlideShow, OnePictureWrapsOntoItselfAndPreviousDoesNothing) {
    Start(1, true);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return show->Pending() == -1 && !show->Fading(); }));
    EXPECT_EQ(show->Current(), 0);
    show->Previous();
    EXPECT_FALSE(show->Fading());
    show->Next();  // the same slide again, through a fade
    EXPECT_EQ(show->Current(), 0);
    EXPECT_TRUE(show->Fading());
    // 2000 is past the fade's length of 1500, so one step finishes it.
    now += 2000;
    show->FadeStep();
    EXPECT_FALSE(show->Fading());
    EXPECT_EQ(show->Shown(), show->Bitmap(0));
    // Wrapping onto the same slide reuses its bitmap: one render in all.
    EXPECT_EQ(renderer->Rendered(), (std::vector<std::string>{"slide_0"}));
}

TEST_F(SlideShow, RightWhileTheSlideIsRenderedIsIgnored) {
    Start(4, false, false);
    // The first slide is still on its way: stepping waits for it.
    EXPECT_EQ(show->Pending(), 0);
    for (int i = 0; i < 3; ++i)
        Key(QEvent::KeyRelease, Qt::Key_Right);
    EXPECT_EQ(show->Current(), 0);
    EXPECT_EQ(show->Pending(), 0);
    renderer->SetOpen(true);
    // Slides 0, 1 and 2 make three: the window reaches two ahead and does not wrap back to slide
    // 3.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return Settled() && show->RenderedCount() == 3; }));
    EXPECT_EQ(show->Current(), 0);
    Key(QEvent::KeyRelease, Qt::Key_Right);
    EXPECT_EQ(show->Current(), 1);
    Key(QEvent::KeyRelease, Qt::Key_Left);
    EXPECT_EQ(show->Current(), 0);
}

TEST_F(SlideShow, SteppingKeepsFiveSlidesAroundTheCurrentOne) {
    Start(20);
    show->ShowSlide(10);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return Settled() && show->RenderedCount() == 5; }));
    for (int i = 8; i <= 12; ++i)
        EXPECT_TRUE(show->HasBitmap(i)) << i;
    // The index that the first request after Next will have.
    const size_t before = show->RenderRequests().size();
    show->Next();
    EXPECT_EQ(show->Current(), 11);
    EXPECT_FALSE(show->HasBitmap(8));
    ASSERT_GT(show->RenderRequests().size(), before);
    // Moving from 10 to 11 shifts the window from 8..12 to 9..13, so 13 is the only new slide and
    // 8 is dropped.
    EXPECT_EQ(show->RenderRequests()[before], 13);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return show->HasBitmap(13) && show->ThreadIdle(); }));
    EXPECT_EQ(show->RenderedCount(), 5);
    // The slide asked for comes first, then its neighbours in order.
    const std::vector<std::string> rendered = renderer->Rendered();
    // Gives the position of the first render of that name, or the list's size if there was none.
    auto at = [&](const char* name) { return std::find(rendered.begin(), rendered.end(), name) - rendered.begin(); };
    EXPECT_LT(at("slide_10"), at("slide_8"));
    EXPECT_LT(at("slide_8"), at("slide_12"));
    EXPECT_EQ(rendered.back(), "slide_13");
}

TEST_F(SlideShow, AnEmptyListStaysBlackAndOnlyClosingWorks) {
    Start(0);
    testsupport::Settle();
    show->IntegrityTick();
    show->Next();
    show->Previous();
    EXPECT_TRUE(show->Shown().isNull());
    // The index stays 0 even though there is no slide 0.
    EXPECT_EQ(show->Current(), 0);
    EXPECT_TRUE(show->ThreadIdle());
    show->ControlFrame()->CloseClick();
    EXPECT_FALSE(show->isVisible());
}

TEST_F(SlideShow, EscapeInTheAutomaticModeOnlyStopsItAndASecondEscapeCloses) {
    Start(3);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return Settled(); }));
    TSlideControlFrame& strip = *show->ControlFrame();
    struct Case {
        int clicksMinus;
        int interval;
        bool timerRuns;
        int key;
    };
    // From "3": none, three and four presses of Minus ("0" stays "0").
    const std::vector<Case> cases = {
        {0, 3000, true, Qt::Key_Escape}, {3, 0, false, Qt::Key_Space}, {4, 0, false, Qt::Key_Escape}};
    for (const Case& c : cases) {
        // Each case starts again from "3", because MinusClick changes the caption.
        strip.AutoPlayTime->SetCaption("3");
        for (int i = 0; i < c.clicksMinus; ++i)
            strip.MinusClick();
        strip.StartAutoModeClick();
        EXPECT_TRUE(show->AutoMode());
        // The caption counts seconds and the interval milliseconds: "3" becomes 3000.
        EXPECT_EQ(show->AutoInterval(), c.interval);
        // With an interval of 0 the automatic mode is on, yet its timer does not run.
        EXPECT_EQ(show->AutoPlayTimer()->isActive(), c.timerRuns) << c.clicksMinus;
        EXPECT_FALSE(show->BottomPanel()->isVisible());
        // Any key, Escape too, only leaves the automatic mode.
        Key(QEvent::KeyPress, c.key);
        EXPECT_FALSE(show->AutoMode());
        EXPECT_FALSE(show->AutoPlayTimer()->isActive());
        EXPECT_TRUE(show->isVisible());
        EXPECT_TRUE(show->BottomPanel()->isVisible());
    }
    strip.PlusClick();
    // The last case left the caption at "0", so one Plus gives "1".
    EXPECT_EQ(strip.AutoPlayTime->Caption(), "1");
    // An interval of 0 never advances.
    show->SetAutoInterval(0);
    show->SetAutoMode(true);
    testsupport::Settle();
    EXPECT_EQ(show->Current(), 0);
    show->SetAutoMode(false);
    // A short interval does.
    show->SetAutoInterval(20);
    show->SetAutoMode(true);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return show->Current() == 1; }));
    // The first Escape stops the show playing by itself, the second closes it.
    ASSERT_TRUE(show->AutoMode());
    Key(QEvent::KeyPress, Qt::Key_Escape);
    EXPECT_FALSE(show->AutoMode());
    EXPECT_TRUE(show->isVisible());
    EXPECT_TRUE(show->BottomPanel()->isVisible());
    Key(QEvent::KeyPress, Qt::Key_Escape);
    EXPECT_FALSE(show->isVisible());
    EXPECT_FALSE(show->AutoPlayTimer()->isActive());
    EXPECT_EQ(show->RenderedCount(), 0);  // closing frees the slides
}

TEST_F(SlideShow, TheFadeOpacityFollowsTheClockInAtMostAHundredSteps) {
    Start(2, true);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return Settled() && show->RenderedCount() == 2; }));
    show->Next();
    ASSERT_TRUE(show->Fading());
    std::vector<int> opacities;
    int64_t elapsed = 0;
    // The limit of 200 ends the loop if the fade never finishes.
    while (show->Fading() && opacities.size() < 200) {
        now += 16;
        elapsed += 16;
        show->FadeStep();
        if (!show->Fading())
            break;
        opacities.push_back(show->LastOpacity());
        // The percentage is rounded up: 16 gives 1.07 and so 2, while 1488 gives 99.2 and so 100.
        EXPECT_EQ(show->LastOpacity(), int(std::ceil(elapsed / 1500.0 * 100))) << elapsed;
    }
    EXPECT_FALSE(show->Fading());
    EXPECT_LE(opacities.size(), 100u);
    // Steps of 16 reach 1488 after 93 rounds and the next, 1504, ends the fade, so 93 values are
    // collected.
    EXPECT_GE(opacities.size(), 90u);
    EXPECT_TRUE(std::is_sorted(opacities.begin(), opacities.end()));
    EXPECT_EQ(show->Shown(), show->Bitmap(1));

    // Half way the picture lies between the two greys.
    show->Previous();
    // Half of 1500, so slide 1 with grey 10 and slide 0 with grey 0 mix to about 5.
    now += 750;
    show->FadeStep();
    const int middle = qGray(show->Shown().pixel(10, 10));
    EXPECT_GT(middle, 0);
    EXPECT_LT(middle, 10);
}

TEST(SlideRendering, APictureIsCentredAndAFileThatIsNoPictureGivesTheErrorSlide) {
    const std::string noPicture = (testsupport::SandboxFolder() / "notes.jpg").string();
    testsupport::WriteFile(noPicture, "this is no picture");
    TImagingSlideRenderer renderer;
    const QImage error = renderer.Render(noPicture, QSize(400, 200));
    EXPECT_EQ(error, ErrorSlide(QSize(400, 200)));
    EXPECT_EQ(qGray(error.pixel(0, 0)), 0);
    bool white = false;
    // Looks for one bright pixel in rows 100 to 129 across the full width, so the check does not
    // depend on where exactly the font puts its strokes.
    for (int x = 0; x < error.width() && !white; ++x)
        for (int y = 100; y < 130 && !white; ++y)
            white = qGray(error.pixel(x, y)) > 200;
    EXPECT_TRUE(white);

    const std::string picture = (testsupport::SandboxFolder() / "red.jpg").string();
    QImage red(200, 100, QImage::Format_RGB888);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(QString::fromStdString(picture), "JPG", 95));
    // The 200 by 100 picture keeps its size and covers columns 100 to 299 and rows 150 to 249 of
    // the slide.
    const QImage slide = renderer.Render(picture, QSize(400, 400));
    ASSERT_EQ(slide.size(), QSize(400, 400));
    EXPECT_EQ(qGray(slide.pixel(200, 50)), 0);  // black above the picture
    // A threshold rather than exact red, because JPEG is lossy.
    EXPECT_GT(qRed(slide.pixel(200, 200)), 200);  // the picture, never enlarged, in the middle
}

}  // namespace
