/*
 * Sends failing handlers and tool tips through TGuardedApplication, which a factory set during
 * static initialisation makes the application object of the test program. Clicks and failing calls
 * are queued rather than called, so their exceptions pass through the application's event dispatch
 * instead of the test's own call stack. What became of them is read from the message box or the
 * ShowException hook, from the last error record and from Reports.log. The application object is
 * shared by the tests, so a changed hook or pause is put back before a test ends.
 */
#include "app/GuardedApplication.h"
#include "app/windows/MessageBox.h"
#include "core/DebugUtils.h"
#include "core/SysUtils.h"
#include "core/UVOErrors.h"
#include "tests/common/TestSupport.h"
#include "tests/ui/UiWidgetSupport.h"
#include "ui/XVButton.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QHelpEvent>
#include <QToolTip>
#include <QMouseEvent>
#include <QTextBrowser>
#include <QTimer>

#include <filesystem>

namespace fs = std::filesystem;

namespace {
// The test program dispatches its events through the program's application class.
const bool factorySet = testsupport::SetApplicationFactory(
    [](int& argc, char** argv) { return std::unique_ptr<QApplication>(new TGuardedApplication(argc, argv)); });

// The event queue takes ownership of the event and delivers it only when the loop runs, so nothing
// happens to the widget inside this call.
void PostMouse(QWidget* widget, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QCoreApplication::postEvent(widget, new QMouseEvent(type, QPointF(pos), QPointF(widget->mapToGlobal(pos)),
                                                        button, buttons, Qt::NoModifier));
}

// An absent log reads as an empty text, so a search in it simply finds nothing.
std::string ReportLog() {
    const fs::path log = GetLogFolder() / "Reports.log";
    return fs::exists(log) ? testsupport::ReadFile(log) : std::string();
}

// Runs the event loop until done() holds or a minute has passed.
bool RunUntil(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    // processEvents returns early when nothing is pending, so this polls. The condition is asked
    // once more after the loop, so one that comes true in the last pass still counts.
    while (!done() && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}
}  // namespace

struct GuardedClickTest : SkinnedWidgetTest {};

TEST_F(GuardedClickTest, AThrowingClickHandlerIsRecordedAndShownAndTheProgramGoesOn) {
    ASSERT_TRUE(factorySet);
    // The style's mask has a %s where these state names stand in the file names, so each state
    // gets a picture: "Up" is B/TUp.png.
    for (const char* state : {"Up", "Focus", "High", "Press", "Down", "Dis"}) {
        QImage image(20, 20, QImage::Format_ARGB32);
        image.fill(Qt::darkBlue);
        PutPicture(std::string("B/T") + state + ".png", image);
    }
    Design(R"(<font style="f" name="DejaVu Sans" size="9"/><button style="t" image_id_mask="B\T%s.png" font="f"/>)");
    ASSERT_NE(dynamic_cast<TGuardedApplication*>(QCoreApplication::instance()), nullptr);
    QWidget window;
    window.resize(200, 100);
    auto* button = new TXVButton(&window);
    button->move(10, 10);
    button->SetStyle("t");
    int clicks = 0;
    button->OnClick = [&clicks](TXVButton*) {
        ++clicks;
        throw Exception("Die Aktion ist fehlgeschlagen");
    };
    window.show();

    // The program's message box comes up; it is answered once its modal loop runs.
    std::string shownText, shownHeader;
    // The box keeps its caller in a nested event loop, so code after the click could not answer
    // it. A timer still fires inside that loop.
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* box = dynamic_cast<TFormInfoBox*>(QApplication::activeModalWidget())) {
            // Both texts are read before done(1) ends the box's loop, after which the box may no
            // longer exist.
            shownText = box->Browser->toPlainText().toStdString();
            shownHeader = box->HeaderButton->Caption();
            box->done(1);
        }
    });
    answer.start();

    for (int round = 1; round <= 2; ++round) {
        // Without this the text of round 1 would satisfy the wait of round 2 before its own box
        // had been answered.
        shownText.clear();
        PostMouse(button, QEvent::MouseMove, {5, 10}, Qt::NoButton, Qt::NoButton);
        PostMouse(button, QEvent::MouseButtonPress, {5, 10}, Qt::LeftButton, Qt::LeftButton);
        PostMouse(button, QEvent::MouseButtonRelease, {5, 10}, Qt::LeftButton, Qt::NoButton);
        // The program still runs: the box was shown and answered, and the next click is served.
        ASSERT_TRUE(RunUntil([&] { return clicks == round && !shownText.empty(); })) << "round " << round;
        EXPECT_EQ(shownText, "Die Aktion ist fehlgeschlagen");
        EXPECT_EQ(shownHeader, "Fehler");
    }
    const TUVOError last = GetLastErrorRecord();
    EXPECT_EQ(last.Code, 2);
    EXPECT_EQ(last.Detail, "Die Aktion ist fehlgeschlagen");
    const std::string log = ReportLog();
    EXPECT_NE(log.find("Die Aktion ist fehlgeschlagen"), std::string::npos) << log;
    EXPECT_NE(log.find("GuardedApplication.TGuardedApplication.HandleException"), std::string::npos) << log;
}

// The hook queues a second failure and pumps events, so that one is thrown while the first is
// still being shown. The hook must not be entered again: shown stays 1, while the last record and
// the log carry the second text.
TEST(GuardedApplicationTest, AHandlerFailingWhileItsMessageIsUpIsOnlyRecorded) {
    auto* app = dynamic_cast<TGuardedApplication*>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    int shown = 0;
    // Receiver of the queued calls. Qt drops calls still pending for an object when it is
    // destroyed, so none can run after the test.
    QObject target;
    app->ShowException = [&](const std::string&) {
        ++shown;
        // Another failing handler runs while the message is up.
        QMetaObject::invokeMethod(&target, [] { throw Exception("zweiter Fehler"); }, Qt::QueuedConnection);
        QCoreApplication::processEvents();
    };
    QMetaObject::invokeMethod(&target, [] { throw Exception("erster Fehler"); }, Qt::QueuedConnection);
    QCoreApplication::processEvents();
    // The hook refers to locals of this test, while the application object lives on.
    app->ShowException = nullptr;
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(GetLastErrorRecord().Detail, "zweiter Fehler");
    EXPECT_NE(ReportLog().find("zweiter Fehler"), std::string::npos);
}

TEST(GuardedApplicationTest, AHintStaysUpForTheHintHidePause) {
    auto* app = dynamic_cast<TGuardedApplication*>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    const int pause = app->HintHidePause();
    EXPECT_EQ(pause, 2500);
    QWidget window;
    auto* own = new QWidget(&window);
    own->setToolTip("eigene Dauer");
    own->setToolTipDuration(900);
    auto* plain = new QWidget(&window);
    plain->setToolTip("Hinweis");
    window.show();
    auto hint = [](QWidget* widget) {
        // sendEvent delivers at once through the application's dispatch, which is where a widget
        // without a duration of its own is given the pause.
        QHelpEvent event(QEvent::ToolTip, QPoint(1, 1), widget->mapToGlobal(QPoint(1, 1)));
        QCoreApplication::sendEvent(widget, &event);
        QToolTip::hideText();
    };
    hint(plain);
    hint(own);
    EXPECT_EQ(plain->toolTipDuration(), 2500);
    // The entry triples it; hints shown from then on follow.
    app->SetHintHidePause(pause * 3);
    // The plain widget already carries 2500 from its first hint. The application has to tell that
    // value from one the widget's owner set: plain goes to 3 x 2500 = 7500 while the other keeps
    // 900.
    hint(plain);
    hint(own);
    app->SetHintHidePause(pause);
    EXPECT_EQ(plain->toolTipDuration(), 7500);
    EXPECT_EQ(own->toolTipDuration(), 900);
}
