#include "app/windows/Splash.h"
#include "platform/process/Process.h"
#include "ui/XVForms.h"
#include "ui/XVImage.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QPointer>
#include <QElapsedTimer>

namespace {
void Wait(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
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
    const uint64_t wrap = uint64_t(1) << 32;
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
    EXPECT_FALSE(step->isVisibleTo(splash));
    EXPECT_EQ(step->pos(), QPoint(14, 193));

    splash->show();
    EXPECT_FALSE(splash->close());
    EXPECT_TRUE(splash->isVisible());

    // No deadline yet: it stays.
    Wait(120);
    ASSERT_FALSE(splash.isNull());
    EXPECT_FALSE(mainWindow.isEnabled());

    splash->Tag = platform::process::GetTickCount64() + 100;
    Wait(50);
    ASSERT_FALSE(splash.isNull());
    for (int i = 0; i < 40 && !splash.isNull(); ++i)
        Wait(25);
    EXPECT_TRUE(splash.isNull());
    EXPECT_TRUE(mainWindow.isEnabled());
}

TEST(SplashForm, TakesItsFormConfiguration) {
    ReadFormsConfigText("<FormConfig><form name=\"TSplashForm\">"
                        "<control name=\"StepLabel\" visible=\"true\" left=\"20\" top=\"180\"/>"
                        "</form></FormConfig>");
    TSplashForm splash;
    ClearFormConfigs();
    const QWidget* step = splash.findChild<QWidget*>("StepLabel");
    ASSERT_NE(step, nullptr);
    EXPECT_TRUE(step->isVisibleTo(&splash));
    EXPECT_EQ(step->pos(), QPoint(20, 180));
    EXPECT_EQ(splash.size(), QSize(406, 226)) << "still the picture's size";
}
