/*
 * Checks when a start-up splash may go and that it then frees itself. Fixed ticks go through
 * SplashDeadline first; the form test then stores a tick in the splash's Tag, where 0 means no
 * deadline, and watches the timer act on it. The last test loads a form configuration before
 * building the splash, which takes its values during construction.
 */
#include "app/windows/Splash.h"
#include "platform/process/Process.h"
#include "tests/common/EventWaits.h"
#include "tests/common/Waits.h"
#include "ui/XVForms.h"
#include "ui/XVImage.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace {
// What was posted has run, deletions too.
void Settle() {
    QCoreApplication::processEvents();
    // processEvents does not delete objects given to deleteLater at this same loop level, so their
    // events are sent by hand; otherwise a doomed splash would still look alive.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
}  // namespace

TEST(SplashDeadline, LongerOfMinimumTimeAndOverlap) {
    struct TCase {
        const char* name;
        uint64_t start, now;
        int64_t minTime, overlap;
        uint64_t expected;
    };
    // A 32-bit tick count starts again at 0 here; a deadline cut to 32 bits would be 1100 instead
    // of wrap + 1100.
    const uint64_t wrap = uint64_t(1) << 32;
    // Expected is the later of start + minTime and now + overlap: 13'000 against 12'000 in the
    // first row, 13'000 against 16'000 in the second.
    const TCase cases[] = {
        {"short start-up keeps the minimum time", 10'000, 11'000, 3000, 1000, 13'000},
        {"long start-up keeps the overlap", 10'000, 15'000, 3000, 1000, 16'000},
        {"defaults", 0, 200, 1000, 1000, 1200},
        {"past the 32-bit tick range", wrap - 500, wrap + 100, 1000, 1000, wrap + 1100},
        {"negative settings count as zero", 10'000, 10'500, -5000, -1, 10'500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SplashDeadline(c.start, c.now, c.minTime, c.overlap), c.expected);
    }
    EXPECT_NE(SplashDeadline(0, 0, 0, 0), 0u) << "0 would mean: no deadline";
}

// The splash's timer looks at the deadline: before it (none yet, or one an hour ahead) the
// splash stays, however often the timer looks; once it has passed, the next look frees the
// splash and enables the main window.
TEST(SplashForm, RefusesToCloseAndFreesItselfAfterTheDeadlineEnablingTheMainWindow) {
    QWidget mainWindow;
    mainWindow.setEnabled(false);
    QPointer<TSplashForm> splash = new TSplashForm();
    splash->MainWindow = &mainWindow;
    EXPECT_EQ(splash->size(), QSize(406, 226));
    auto* step = dynamic_cast<TXVLabel*>(splash->findChild<QWidget*>("StepLabel"));
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->Caption(), "Produktdaten werden geladen...");
    EXPECT_TRUE(step->Transparent());
    // The splash is not shown yet, so isVisible() would be false even for a label set visible.
    EXPECT_FALSE(step->isVisibleTo(splash));
    EXPECT_EQ(step->pos(), QPoint(14, 193));
    ASSERT_NE(splash->SplashTimer, nullptr);
    EXPECT_TRUE(splash->SplashTimer->isActive()) << "the timer looks at the deadline from the start";

    splash->show();
    EXPECT_FALSE(splash->close());
    EXPECT_TRUE(splash->isVisible());

    // No deadline yet, then one not reached: it stays, the timer still looking.
    for (const uint64_t deadline : {uint64_t(0), platform::process::GetTickCount64() + 3'600'000}) {
        SCOPED_TRACE(deadline);
        splash->Tag = deadline;
        // Calling the handler directly needs no wait for the timer; Settle then carries out a
        // deletion queued by mistake, so that the null check would notice it.
        for (int look = 0; look < 3; ++look)
            splash->SplashTimerTimer();
        Settle();
        ASSERT_FALSE(splash.isNull());
        EXPECT_TRUE(splash->isVisible());
        EXPECT_TRUE(splash->SplashTimer->isActive());
        EXPECT_FALSE(mainWindow.isEnabled());
    }

    // The deadline passed: the timer's next look frees it.
    splash->Tag = platform::process::GetTickCount64();
    EXPECT_TRUE(testsupport::PumpUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return splash.isNull();
    })) << testsupport::Awaited("the splash's timer to free it after its deadline");
    EXPECT_TRUE(mainWindow.isEnabled());
}

TEST(SplashForm, TakesItsFormConfiguration) {
    ReadFormsConfigText("<FormConfig><form name=\"TSplashForm\">"
                        "<control name=\"StepLabel\" visible=\"true\" left=\"20\" top=\"180\"/>"
                        "</form></FormConfig>");
    TSplashForm splash;
    // Cleared only after construction, and before the checks, so later forms do not take these
    // values.
    ClearFormConfigs();
    const QWidget* step = splash.findChild<QWidget*>("StepLabel");
    ASSERT_NE(step, nullptr);
    EXPECT_TRUE(step->isVisibleTo(&splash));
    EXPECT_EQ(step->pos(), QPoint(20, 180));
    EXPECT_EQ(splash.size(), QSize(406, 226)) << "still the picture's size";
}
