#include "tests/common/ChildProcess.h"
#include "tests/common/TestSupport.h"

#include "core/Threads.h"
#include "ui/XVConsts.h"
#include "ui/XVTypes.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>
#include <QtTest/qtestspontaneevent.h>
#include <cstdlib>
#include <memory>

namespace {

// The design is process-wide: an application object of one test loads the sample design and
// turns the report of missing styles on, and a later test's window would then stop on a modal
// question that nobody answers. Every test starts without a design; a design question or notice
// that no test has asked to answer fails the test that caused it, and is answered "Yes".
const bool designReset = testsupport::AddStateReset([] {
    ClearAllStyles();
    ResetButtonStateIDs();
    PromptEnabled() = true;
    ReportMissingStyles() = false;
    SetStylePromptHandler([](const std::string& text) {
        ADD_FAILURE() << "the design asked a question that no one answers: " << text;
        return TPromptAnswer::Yes;
    });
    SetStyleMessageHandler([](const std::string& text, const std::string& caption) {
        ADD_FAILURE() << "the design showed a notice that no one closes: " << caption << ": " << text;
    });
});

// The program's start sets the language of numbers for the whole process (German: "12,99" in
// place of "12.99"); every test starts with the one the test program started with.
const bool numberLanguageReset = testsupport::AddStateReset([] {
    static const QLocale atStart = QLocale();  // taken before the first test
    QLocale::setDefault(atStart);
});

// The toolkit keeps the keys and buttons of the last input it saw: after a test's Ctrl-click or a
// press it never let go, the next test's drag would start as a copy or a held move. Every test
// starts with no key and no button held, as a hand lets go of them between two tests.
const bool inputReset = testsupport::AddStateReset([] {
    if (!qApp)
        return;
    QWidget receiver;  // never shown: only the application's record of the input sees these
    if (QGuiApplication::keyboardModifiers() != Qt::NoModifier) {
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier);
        QSpontaneKeyEvent::setSpontaneous(&release);
        qApp->notify(&receiver, &release);
    }
    const Qt::MouseButtons held = QGuiApplication::mouseButtons();
    for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        if (!(held & button))
            continue;
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(), QPointF(), button, Qt::NoButton, Qt::NoModifier);
        QSpontaneKeyEvent::setSpontaneous(&release);
        qApp->notify(&receiver, &release);
    }
    QTestPrivate::qtestMouseButtons = Qt::NoButton;
});

}  // namespace

int main(int argc, char** argv) {
    // A child of a test runs its role without an application object (it makes one if it needs it).
    if (int code = 0; testsupport::RunChildRole(argc, argv, code))
        return code;
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests must not need a display or an application object.
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::unique_ptr<QApplication> app = testsupport::ApplicationFactory()
                                            ? testsupport::ApplicationFactory()(argc, argv)
                                            : std::make_unique<QApplication>(argc, argv);
    testsupport::InstallSandbox();
    const int result = RUN_ALL_TESTS();
    // As the program does it: workers a test let go end while the application object lives,
    // before the exit takes the toolkit's globals they may still paint with.
    StopAllThreads();
    return result;
}
